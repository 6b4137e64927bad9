/*
 * Lowers ISO 8859-1 names, matches them against wildcard patterns and finds exact names by binary
 * search. Matching ignores case by itself, while the search compares bytes and so needs a lowered
 * name and the sorted table that FontFileReadDirectory builds.
 */
#include <cstring>

#include "fonts/catalogue/fontdir.h"

namespace {
unsigned char Lower(unsigned char c) {
    // ISO 8859-1: A-Z, and the accented capitals except the multiplication sign.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7)) return c + 0x20;
    return c;
}
} // namespace

void CopyISOLatin1Lowered(char* dst, const char* src, int length) {
    for (int i = 0; i < length; i++)
        dst[i] = static_cast<char>(Lower(static_cast<unsigned char>(src[i])));
    dst[length] = '\0';
}

Bool FontFileMatchName(const char* name, int nameLength, const char* pattern, int patternLength) {
    // Greedy with one backtrack point: the last '*' seen.
    int n = 0, p = 0, starP = -1, starN = 0;
    while (n < nameLength) {
        if (p < patternLength && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < patternLength &&
                   (pattern[p] == '?' || Lower(static_cast<unsigned char>(pattern[p])) ==
                                             Lower(static_cast<unsigned char>(name[n])))) {
            p++;
            n++;
        } else if (starP >= 0) {
            // Lets the last '*' take one more character and retries. For "*ab" on "aab", the 'b'
            // fails at the second 'a', the star takes the first 'a', and "ab" then matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return FALSE;
        }
    }
    while (p < patternLength && pattern[p] == '*')
        p++;
    return p == patternLength;
}

FontEntry* FontFileFindName(FontDirectory* dir, const char* name, int length) {
    int lo = 0, hi = dir->nentries - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        FontEntry* e = &dir->entries[mid];
        int common = length < e->nameLength ? length : e->nameLength;
        int c = std::memcmp(name, e->name, static_cast<size_t>(common));
        // With equal leading bytes the shorter name sorts first, as in the table.
        if (c == 0) c = length - e->nameLength;
        if (c == 0) return e;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}
