// List mode: every section of the source files under the root whose name
// ("file(map)") matches a pattern, one listing line each.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "compiler.h"
#include "xkbcomp.h"

namespace xkbcomp {

namespace {

// Collect starts at depth 0 in the root and enters a subdirectory only while depth is below 4, so
// a listed file lies at most four directories down, as in a/b/c/d/file.
constexpr int MaxListDepth = 4;
constexpr size_t MaxListFiles = 4096;

// Regular files under dir (relative names, sorted), into subdirectories
// only when recursing; links are not followed.
void Collect(const std::string& root, const std::string& dir, bool recurse, int depth,
             std::vector<std::string>* out) {
    std::string path = dir.empty() ? root : root + "/" + dir;
    DIR* d = opendir(path.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        names.push_back(e->d_name);
        // Bounds the names held for one directory. The test comes after the push, so up to 4097
        // are kept, and which ones depends on readdir order because sorting happens later.
        if (names.size() > MaxListFiles) break;
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        if (out->size() >= MaxListFiles) return;
        std::string rel = dir.empty() ? n : dir + "/" + n;
        struct stat st;
        // lstat describes a link itself, so a link is neither a directory nor a regular file here
        // and drops out of both branches below.
        if (lstat((root + "/" + rel).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && recurse && depth < MaxListDepth)
            Collect(root, rel, recurse, depth + 1, out);
        else if (S_ISREG(st.st_mode) && !(n.size() > 4 && n.compare(n.size() - 4, 4, ".dir") == 0))
            out->push_back(rel);
    }
}

// Builds a fixed eight-column field: a default hidden section gives "d-h-----".
std::string Flags(unsigned flags) {
    std::string s = "--------";
    if (flags & SectionDefault) s[0] = 'd';
    if (flags & SectionPartial) s[1] = 'p';
    if (flags & SectionHidden) s[2] = 'h';
    return s;
}

} // namespace

bool ListComponents(const std::string& root, const std::string& pattern, const std::string& flags,
                    std::string* out, std::string* error) {
    // A slash in the pattern can only match names inside subdirectories, so it turns recursion on
    // even without the R flag.
    const bool recurse =
        flags.find('R') != std::string::npos || pattern.find('/') != std::string::npos;
    const bool hidden = flags.find('h') != std::string::npos;
    std::vector<std::string> files;
    Collect(root, "", recurse, 0, &files);
    Compiler reader(root);
    for (const std::string& file : files) {
        std::string text;
        std::vector<Token> toks;
        std::vector<Section> sections;
        std::string err;
        if (!reader.ReadRootFile(file, &text) || !Tokenise(text, &toks, &err) ||
            !FindSections(toks, 0, toks.size(), &sections, &err))
            continue; // not a source file
        for (const Section& s : sections) {
            if ((s.flags & SectionHidden) && !hidden) continue;
            std::string name = s.name.empty() ? file : file + "(" + s.name + ")";
            // A pattern without "(" may match the file name alone, which lists every visible
            // section of that file. With "(" it must match the full name: "us(intl)" does not list
            // "us(basic)".
            if (!pattern.empty() && !XkbNameMatchesPattern(name.c_str(), pattern.c_str()) &&
                (pattern.find('(') != std::string::npos ||
                 !XkbNameMatchesPattern(file.c_str(), pattern.c_str())))
                continue;
            *out += Flags(s.flags) + " -------- " + name + "\n";
        }
    }
    (void)error;
    return true;
}

} // namespace xkbcomp
