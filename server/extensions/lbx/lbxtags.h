// Tags the low-bandwidth extension keeps for data its proxies cache: the
// keyboard and modifier maps and font information.  A proxy that holds the
// tagged data gets the tag alone; when the data change, every holder is told
// to drop them.
#pragma once

#include "base/misc.h"

struct Client;
struct Font;
struct LbxProxy;
struct Property;

// Forgets the font's tag; called when the font is closed for good.
void LbxFreeFontTag(Font* pFont);
// Tells the proxies holding the tagged data to drop it, and frees the tag.
void TagDeleteTag(XID tag);
// Fetches a proxy-held value: the client's request is re-read once the
// value has arrived.
void LbxStallPropRequest(Client* client, Property* pProp);
// The core changed a map.
void LbxFlushModifierMapTag();
void LbxFlushKeyboardMapTag();

// A QueryFont reply's information (nprops properties, glyphs metrics) with
// one 32-bit word per glyph, in a new block of *size bytes; null when there
// is no glyph, the attributes differ or a bound needs more bits than a
// word's field holds.
CARD8* squish_font_info(const CARD8* reply, int nprops, int glyphs, int* size);

void LbxDixInit();
void LbxResetTags();
// The proxy is gone: it holds nothing any more.
void LbxFlushTags(LbxProxy* proxy);

int ProcLbxGetModifierMapping(Client* client);
int ProcLbxGetKeyboardMapping(Client* client);
int ProcLbxQueryFont(Client* client);
int ProcLbxInvalidateTag(Client* client);
