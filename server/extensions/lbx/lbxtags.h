// Tags the low-bandwidth extension keeps for data its proxies cache: the
// keyboard and modifier maps and font information.  A proxy that holds the
// tagged data gets the tag alone; when the data change, every holder is told
// to drop them.
#pragma once

#include <cstdint>

#include "base/misc.h"

struct Client;
struct Font;
struct LbxProxy;
struct Property;

enum : CARD16 {
    LbxTagTypeModmap = 1,
    LbxTagTypeKeymap = 2,
    LbxTagTypeProperty = 3,
    LbxTagTypeFont = 4
};

struct LbxTag {
    LbxTag* next; // every live tag
    XID tid;
    CARD16 dtype;
    std::uint64_t proxies; // bit n: proxy id n holds the data
    int size;
    pointer data; // owned, except a property (null once cut off from it)
    XID* owner;   // where the owner keeps the id
    Font* font;   // for font information
};

// A tag over the data, its id also written to *owner; 0 when none could be
// made.
XID TagSaveTag(CARD16 dtype, int size, pointer data, XID* owner);
LbxTag* TagGetTag(XID tid);
void TagMarkProxy(XID tid, int pid);
void TagClearProxy(XID tid, int pid);
Bool TagProxyMarked(XID tid, int pid);
// The id of the proxy carrying the client, 0 for none.
int LbxProxyID(Client* client);

// Puts the client among those waiting for the tagged data; the first one
// makes the owning proxy send them.  False when nothing was queued.
Bool LbxQueryTagData(Client* client, int owner_pid, XID tid, int type);
// Wakes the clients waiting for the tag; whether there were any.
Bool LbxFlushQTag(XID tid);
void ProcessQTagZombies();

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
