// Local font directories: the table read from "fonts.dir" and "fonts.alias",
// and XLFD name matching.
#pragma once

#include <ctime>

#include "fontutil/font.h"

// Longest font or alias name a directory holds (the protocol's name length).
constexpr int MAXFONTNAMELEN = 255;

enum FontEntryType { FONT_ENTRY_BITMAP, FONT_ENTRY_ALIAS };

struct FontEntry {
    char* name; // lower case
    int nameLength;
    FontEntryType type;
    char* fileName; // bitmap: the file within the directory
    char* resolved; // alias: the target name, lower case, NUL-terminated
    int resolvedLength;
    Font* font; // bitmap: the font while it is open
    int order;  // position of the line that made it, for ties
};

struct FontDirectory {
    char* directory; // as found on disk, with a trailing '/'
    time_t dirTime;
    time_t aliasTime;
    int nentries;
    FontEntry* entries; // sorted by name
};

// Reads "fonts.dir" (required) and "fonts.alias" (optional) of a directory
// given by its full path.  FONT_BAD_PATH when it is not a readable font
// directory.
int FontFileReadDirectory(const char* directory, FontDirectory** pDir);
void FontFileFreeDir(FontDirectory* dir);
// True when the directory's files have changed since it was read.
Bool FontFileDirectoryChanged(const FontDirectory* dir);

// Case-insensitive XLFD matching: '*' any run of characters, '?' any one.
Bool FontFileMatchName(const char* name, int nameLength, const char* pattern, int patternLength);
// The entry of that exact (lower-case) name, or null.
FontEntry* FontFileFindName(FontDirectory* dir, const char* name, int length);
// Copies lower-cased; dst holds length + 1 bytes.
void CopyISOLatin1Lowered(char* dst, const char* src, int length);
