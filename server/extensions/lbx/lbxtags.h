// Tags the low-bandwidth extension keeps for data its proxies cache.
#pragma once

#include "base/misc.h"

struct Client;
struct Font;
struct Property;

// Forgets the font's tag; called when the font is closed for good.
void LbxFreeFontTag(Font* pFont);
// Tells the proxies holding the tagged data to drop it, and frees the tag.
void TagDeleteTag(XID tag);
// Fetches a proxy-held value: the client's request is re-read once the
// value has arrived.
void LbxStallPropRequest(Client* client, Property* pProp);
