// Runs the compiler's program in this process, on memory streams.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xkbcomp.h"

namespace xkbcomptest {

// Runs the compiler once per call, feeding the input string through a memory stream and returning
// the exit status with the captured output and error text.
struct Result {
    int status;
    std::string out, err;
};

inline Result RunTool(const std::vector<std::string>& args, std::string input = "") {
    std::vector<const char*> argv{"xkbcomp"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    input += '\n'; // a memory stream needs a byte
    FILE* in = fmemopen(input.data(), input.size(), "r");
    char *out = nullptr, *err = nullptr;
    size_t outLen = 0, errLen = 0;
    FILE* outf = open_memstream(&out, &outLen);
    FILE* errf = open_memstream(&err, &errLen);
    Result r;
    r.status = xkbcomp::Run(static_cast<int>(argv.size()), argv.data(), in, outf, errf);
    fclose(in);
    // Closing flushes the streams and settles the buffer pointers and lengths, so the copies below
    // must come after it; the buffers are then ours to free.
    fclose(outf);
    fclose(errf);
    r.out.assign(out, outLen);
    r.err.assign(err, errLen);
    std::free(out);
    std::free(err);
    return r;
}

} // namespace xkbcomptest
