// The keymap compiler's program: its command line, list mode and the
// compiled file it leaves behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "xkb/xkbfile.h"

namespace xkbcomp {

struct Options {
    int warningLevel = 0;
    std::string root;                // "-R": sources are read under it only
    bool xkm = false;                // "-xkm": write a compiled keymap
    std::string map;                 // "-m"
    std::string first, prefix, last; // "-em1", "-emp", "-eml" message framing
    bool list = false;               // "-l"
    std::string listFlags;           // "-v" letters
    std::vector<std::string> args;   // source and output, or list patterns
    bool help = false;               // "-help": the usage lines only
};

// What "-help" prints and a bad command line is told.
extern const char* const Usage;

// False with a message for a command line the program does not take.
bool ParseArguments(int argc, const char* const* argv, Options* out, std::string* error);

// The listing lines ("flags flags name\n") of every section under root
// whose name matches pattern (every one for an empty pattern).
// Subdirectories are read with the "R" flag, or when the pattern names one
// ("symbols/*").
bool ListComponents(const std::string& root, const std::string& pattern, const std::string& flags,
                    std::string* out, std::string* error);

// The compiled keymap's bytes; false when the description does not fit
// the format (past 64 KiB among others).
bool SerialiseKeymap(const XkbFileInfo& info, std::vector<uint8_t>* out);
constexpr size_t MaxCompiledBytes = 0xffff;

// Creates path (never an existing file or a link), mode 0600, with the
// bytes; nothing is left behind on failure.
bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// The whole program on the given streams; the exit status (0 or 1).
int Run(int argc, const char* const* argv, FILE* in, FILE* out, FILE* err);

} // namespace xkbcomp
