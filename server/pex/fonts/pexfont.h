// Stroke fonts as resources: opening, freeing with the text-font tables'
// references, and what the font requests answer.
#pragma once

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "pex/device/ddfont.h"
#include "pex/device/ddpex.h"

struct PexReplyBuffer;

// Loads the font name (length bytes) into the handle: Success or an
// error, after which nothing of the font remains.
int OpenPEXFont(CARD32 length, const char* name, PexFontHandle* handle);
// The delete function of PEXFontType; leaves the default font alone while
// it is the default.
int FreePEXFont(pointer value, XID id);
// A text-font entry starts (remove 0) or stops holding the font; the
// last to let go of a closed font releases it.  Success.
int UpdateFontRefs(PexFontHandle* handle, int remove);

// Releases the font data of a record (not the record); for a record the
// loader filled, also half-way.
void PexReleaseFontData(ddPEXFont* font);
// First and last glyph, default glyph, all-exist and stroke flag from the
// loaded characters.
void PexCompleteFontInfo(ddPEXFont* font);

// Writes the information block and property pairs at the buffer's write
// position and sets its data size: Success or BadAlloc.
int QueryPEXFont(const PexFontHandle* handle, PexReplyBuffer* buffer);
// The matching names as STRINGs; with info, then their count and each
// one's information.  Success or an error; data size 0 on an error.
int ListPEXFonts(CARD16 length, const char* pattern, CARD16 maximum, CARD32* count,
                 PexReplyBuffer* buffer);
int ListPEXFontsPlus(CARD16 length, const char* pattern, CARD16 maximum, CARD32* count,
                     PexReplyBuffer* buffer);
