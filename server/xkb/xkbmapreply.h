// The keyboard map reply: its 40-byte header and the eight sections, sized
// and written by one walk each over the same counts.  GetMap sends it; the
// keymap-by-name reply embeds it.
#pragma once

#include <cstddef>

#include "core/dispatch/client.h"
#include "core/dispatch/replyspec.h"
#include "xkb/xkbstr.h"

// The map parts are the map-change kinds of xkbstr.h.
constexpr CARD16 XkbMapAllParts = 0xff;

// A key range of one part: first key, number of keys, entries sent.
struct XkbMapRange {
    CARD8 first = 0, count = 0;
    CARD16 total = 0;
};

// What the header carries besides the reply's own fields.
struct XkbMapReplyHeader {
    CARD8 minKeyCode = 0, maxKeyCode = 0;
    CARD16 present = 0;
    CARD8 firstType = 0, nTypes = 0, totalTypes = 0;
    XkbMapRange syms, acts, behaviors, explicitKeys, modMap, vmodMap;
    CARD16 virtualMods = 0;
};

// Drops the parts the description cannot supply and sets the totals;
// returns the section bytes (a multiple of 4).
std::size_t XkbSizeMapSections(const XkbKeyboard* xkb, XkbMapReplyHeader* rep);
// Writes the sections of the present parts into out (size bytes) in the
// client's byte order; returns the bytes written, which differ from size
// only when the two walks disagree.
std::size_t XkbWriteMapSections(const XkbKeyboard* xkb, const XkbMapReplyHeader& rep, CARD8* out,
                                std::size_t size, bool swap);
// The 40-byte header (type 1, device id, sequence, length 2 + words) in
// the server's order; the layout swaps it as it is sent.
void XkbPutMapHeader(const XkbMapReplyHeader& rep, CARD8 deviceId, CARD16 sequence, CARD32 words,
                     CARD8 out[40]);
constexpr std::size_t XkbMapHeaderSize = 40;
// present, the key symbols' and actions' totals, the virtual modifiers.
constexpr ReplyLayout xkbMapLayout = ReplyLayout().Card16(12, 18, 22, 38);
static_assert(ReplyFits(xkbMapLayout, XkbMapHeaderSize));

int ProcXkbGetMap(Client* client);
int ProcXkbSetMap(Client* client);
