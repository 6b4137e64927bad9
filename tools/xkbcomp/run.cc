// The compiler's command line, its messages and its one output file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "compiler.h"
#include "core/property/atom.h"
#include "xkb/xkballoc.h"
#include "xkbcomp.h"

namespace xkbcomp {

namespace {

bool Starts(const char* arg, const char* prefix) {
    return std::strncmp(arg, prefix, std::strlen(prefix)) == 0;
}

// The report of a failure, framed as the caller asked.
void Report(const Options& o, const std::vector<std::string>& lines, FILE* err) {
    if (!o.first.empty()) fprintf(err, "%s\n", o.first.c_str());
    for (const std::string& line : lines)
        fprintf(err, "%s%s\n", o.prefix.c_str(), line.c_str());
    if (!o.last.empty()) fprintf(err, "%s\n", o.last.c_str());
}

bool ReadStream(FILE* in, std::string* text) {
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
        // Checked before the append, so text never grows past MaxSourceBytes; input of exactly
        // that size is still accepted.
        if (text->size() + n > MaxSourceBytes) return false;
        text->append(buf, n);
    }
    // fread returns 0 both at end of input and on a read error, and only ferror tells them apart.
    return !ferror(in);
}

} // namespace

const char* const Usage = "usage: xkbcomp [-w level] [-Rdir] -xkm [-m map] source output\n"
                          "       xkbcomp [-Rdir] -l [-vflags] [pattern ...]\n";

bool ParseArguments(int argc, const char* const* argv, Options* o, std::string* error) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // Takes the next argument as the option's value. It captures i by reference and advances
        // it, so the loop doesn't read the value again as an option or a file name.
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) {
                *error = std::string("\"") + a + "\" needs a value";
                return false;
            }
            *into = argv[++i];
            return true;
        };
        // Accepts "-w 3" and "-w3". A form such as "-wx" doesn't match and ends up as an unknown
        // option.
        if (std::strcmp(a, "-w") == 0 || (Starts(a, "-w") && a[2] >= '0' && a[2] <= '9')) {
            std::string v = a + 2;
            if (v.empty() && !value(&v)) return false;
            char* end = nullptr;
            long level = std::strtol(v.c_str(), &end, 10);
            // *end rejects trailing characters, as in "3x". A number too large for long is clamped
            // by strtol and so fails the range check.
            if (v.empty() || *end || level < 0 || level > 10) {
                *error = "bad warning level \"" + v + "\"";
                return false;
            }
            o->warningLevel = static_cast<int>(level);
        } else if (Starts(a, "-R")) {
            o->root = a + 2;
            if (o->root.empty() && !value(&o->root)) return false;
        } else if (std::strcmp(a, "-xkm") == 0) {
            o->xkm = true;
        } else if (std::strcmp(a, "-m") == 0) {
            if (!value(&o->map)) return false;
        } else if (std::strcmp(a, "-em1") == 0) {
            if (!value(&o->first)) return false;
        } else if (std::strcmp(a, "-emp") == 0) {
            if (!value(&o->prefix)) return false;
        } else if (std::strcmp(a, "-eml") == 0) {
            if (!value(&o->last)) return false;
        } else if (std::strcmp(a, "-help") == 0 || std::strcmp(a, "-h") == 0) {
            // Returns at once, so help works without the source, output and -xkm that the checks
            // after the loop demand.
            o->help = true;
            return true;
        } else if (std::strcmp(a, "-l") == 0) {
            o->list = true;
        } else if (Starts(a, "-v")) {
            o->listFlags = a + 2;
        } else if (a[0] == '-' && a[1] != '\0') {
            *error = std::string("unknown option \"") + a + "\"";
            return false;
        } else {
            o->args.push_back(a);
        }
    }
    // Listing returns here, before the checks on the argument count and -xkm, which apply only to
    // compiling.
    if (o->list) {
        // Without a pattern: every component under the root.
        if (o->args.empty()) {
            o->args.push_back("");
            if (o->listFlags.find('R') == std::string::npos) o->listFlags += 'R';
        }
        return true;
    }
    if (o->args.size() != 2) {
        *error = "usage: xkbcomp [-w level] [-Rdir] -xkm [-m map] source output";
        return false;
    }
    if (!o->xkm) {
        *error = "only compiled keymaps (-xkm) are written";
        return false;
    }
    return true;
}

bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    // O_EXCL makes the open fail if the path already exists, so an existing file is never
    // overwritten. It also means that any file unlinked below is one this call created.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // write may accept fewer bytes than asked, so done tracks the progress and the loop resumes
    // from there. An interrupted call is retried; a return of 0 counts as failure, which keeps the
    // loop from spinning.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = "cannot write \"" + path + "\"";
            close(fd);
            unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so success is not claimed until close
    // has succeeded.
    if (close(fd) != 0) {
        *error = "cannot write \"" + path + "\"";
        unlink(path.c_str());
        return false;
    }
    return true;
}

int Run(int argc, const char* const* argv, FILE* in, FILE* out, FILE* err) {
    Options o;
    std::string error;
    if (!ParseArguments(argc, argv, &o, &error)) {
        Report(o, {error}, err);
        return 1;
    }
    if (o.help) {
        fputs(Usage, out);
        return 0;
    }
    // The atom table is set up only if a predefined atom has no name yet, so a table already in
    // place is kept.
    if (!NameForAtom(XA_PRIMARY)) InitAtoms();
    if (o.list) {
        bool ok = true;
        std::string lines;
        for (const std::string& pattern : o.args)
            ok = ListComponents(o.root.empty() ? "." : o.root, pattern, o.listFlags, &lines,
                                &error) &&
                 ok;
        fputs(lines.c_str(), out);
        if (!ok) Report(o, {error}, err);
        return ok ? 0 : 1;
    }

    Compiler compiler(o.root.empty() ? "." : o.root);
    std::string source = o.args[0], map = o.map;
    bool ok;
    if (source == "-") {
        std::string text;
        ok = ReadStream(in, &text) ? compiler.CompileText(text, "stdin", map)
                                   : (error = "cannot read the standard input", false);
    } else {
        // "file(map)" names the map in the source name itself.
        size_t open = source.rfind('(');
        // With "us(intl)", open is 2 and the size is 8, so map becomes the 4 characters "intl" and
        // source shrinks to "us". When -m gave a map, the name is left whole.
        if (open != std::string::npos && source.back() == ')' && map.empty()) {
            map = source.substr(open + 1, source.size() - open - 2);
            source.resize(open);
        }
        ok = compiler.CompileFile(source, map);
    }
    unsigned defined = 0;
    XkbKeyboard* xkb = ok ? compiler.Build(&defined) : nullptr;
    // Keeps an error already set, such as the one for standard input, and asks the compiler only
    // when there is none.
    if (!xkb && error.empty()) error = compiler.Error();
    std::vector<std::string> lines;
    if (o.warningLevel > 1)
        for (const std::string& w : compiler.Warnings())
            lines.push_back("Warning: " + w);
    std::vector<uint8_t> bytes;
    if (xkb) {
        XkbFileInfo info{XkmKeymapFile, defined, xkb};
        constexpr unsigned Complete =
            XkmTypesMask | XkmCompatMapMask | XkmSymbolsMask | XkmKeyNamesMask;
        // With all four Complete parts defined the type stays XkmKeymapFile. Otherwise it is
        // worked out from the parts present, falling back to XkmKeymapFile if that fails.
        if ((defined & Complete) != Complete && !XkbDetermineFileType(&info, 2, nullptr))
            info.type = XkmKeymapFile;
        info.defined = defined;
        if (!SerialiseKeymap(info, &bytes) || bytes.size() > MaxCompiledBytes) {
            error = "the keymap does not fit a compiled keymap file";
            // Empty bytes are the sign of failure from here on: they skip the writing and lead to
            // the report at the end.
            bytes.clear();
        }
        SrvXkbFreeKeyboard(xkb, XkbAllComponentsMask, TRUE);
    }
    std::string output = o.args[1];
    if (!bytes.empty()) {
        const bool relative = output[0] != '/';
        // Only a relative name is checked and then joined to the root, "." by default; an absolute
        // one is used as given.
        if (relative && !SafeRelative(output)) {
            error = "\"" + output + "\" is not a name under the root";
        } else {
            if (relative) output = (o.root.empty() ? "." : o.root) + "/" + output;
            if (WriteNewFile(output, bytes, &error)) {
                if (!lines.empty()) Report(o, lines, err);
                return 0;
            }
        }
    }
    // Reached by every compile failure, including a failed write. Any warnings collected come
    // first in lines, then the error.
    lines.push_back(error.empty() ? "compilation failed" : error);
    lines.push_back("No compiled keymap written");
    Report(o, lines, err);
    return 1;
}

} // namespace xkbcomp
