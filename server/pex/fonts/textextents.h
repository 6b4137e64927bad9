// Text laid out in font units along a path, its bounds, concatenation
// point and alignment point.
#pragma once

#include <cstddef>

#include "base/protocol.h"
#include "pex/device/ddfont.h"

struct PexReplyBuffer;

// The kinds of object a text-extents query may name.
constexpr int PexExtentsOfWks = 0, PexExtentsOfLut = 6, PexExtentsOfRenderer = 9;

// The strings of a request lie inside its bytes: count strings of a
// 32-bit fragment count and the fragments, each an 8-byte header, its
// codes and their padding; a code width other than 1, 2 or 4 bytes has no
// size.  Success or BadLength.
int PexCheckTextStrings(const CARD8* strings, std::size_t bytes, CARD32 count);

// One 24-byte extent record per string, from the entry's fonts, into the
// buffer at its write position; the strings checked already.  Success or
// BadAlloc.
int PexTextExtentsOfEntry(const PexTextFontEntry& entry, CARD16 path, float expansion,
                          float spacing, float height, PexTextAlignment alignment, CARD32 count,
                          const CARD8* strings, PexReplyBuffer* buffer);

// The extents through the text-font table of an object of the given kind
// (its entry at fontIndex).  Success or an error code.
int QueryPEXTextExtents(void* object, int kind, CARD16 fontIndex, CARD16 path, float expansion,
                        float spacing, float height, PexTextAlignment alignment, CARD32 count,
                        const CARD8* strings, PexReplyBuffer* buffer);
