// Stroke-font files: the font directory, names matched against its
// listing, and the reader of one ".phont" file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/protocol.h"

struct PexFontHandle;
struct ddPEXFontChar;

// The directory fonts are read from: PEX_FONTPATH as it stands, else the
// installation's own, decided on first use and kept for the process; null
// while its copy cannot be had.
const char* pex_get_font_directory_path();
// For tests: the next font operation decides the directory again.
void PexForgetFontDirectory();

// 1 with the entry's font name (without ".phont", lower-cased) in output,
// which holds at least as many bytes as the entry's name, when the entry
// is a font file; else 0 with output untouched.
int get_lowered_truncated_entry(const char* entry, char* output);

// Reads the font of that name into the handle's record: Success, BadAlloc
// or the Font error.  Whatever it allocated is gone again on an error.
int LoadPEXFontFile(CARD32 length, const char* name, PexFontHandle* handle);

// The paths of one glyph, the file positioned behind the glyph header;
// the file's size bounds every count.  0, -1 (no memory or a short read)
// or -2 (a count the file cannot hold).
int get_stroke(ddPEXFontChar* ch, std::FILE* file, std::uint64_t fileSize);

// The font names matching the pattern, at most maximum (and at most 200),
// in directory order: 1 with a new array of new strings the caller frees
// (each with Xfree, then the array), or 0.
int pex_get_matching_names(CARD16 length, const char* pattern, CARD16 maximum, CARD32* count,
                           char*** names);

// The two halves of the wildcard test: "*" any run, "?" one character.
void pex_setup_wild_match(const char* pattern, int* head, int* tail, int* length);
bool pex_is_matching(const char* name, const char* pattern, int head, int tail, int length);

void ClosePEXFontFile(std::FILE* file);
// Success or -1.
int SetPEXFontFilePtr(std::FILE* file, std::uint64_t offset);
