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

void LbxDixInit();
void LbxResetTags();
// The proxy is gone: it holds nothing any more.
void LbxFlushTags(LbxProxy* proxy);

int ProcLbxGetModifierMapping(Client* client);
int ProcLbxGetKeyboardMapping(Client* client);
int ProcLbxQueryFont(Client* client);
int ProcLbxInvalidateTag(Client* client);
