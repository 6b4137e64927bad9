// Replies that the keymap-by-name reply embeds as well as sending them on
// their own: each is sized first, then written whole, head included, into
// bytes the caller owns.
#pragma once

#include <cstddef>

#include "core/dispatch/replyspec.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbstr.h"
#include "xkb/xkbwirereply.h"

// GetCompatMap: number interpretations from first and the groups' entries.
// The head: first, number and the total of interpretations.
constexpr ReplyLayout xkbCompatMapLayout = ReplyLayout().Card16(10, 12, 14);
std::size_t XkbCompatMapReplySize(CARD8 groups, CARD32 number);
void XkbWriteCompatMapReply(XkbWireOut out, CARD8 deviceId, CARD16 sequence, const XkbKeyboard* xkb,
                            CARD8 groups, CARD32 first, CARD32 number);

// GetIndicatorMap: the maps named by which.  The head: which and the
// physical indicators.
constexpr ReplyLayout xkbIndicatorMapLayout = ReplyLayout().Card32(8, 12);
std::size_t XkbIndicatorMapReplySize(CARD32 which);
void XkbWriteIndicatorMapReply(XkbWireOut out, CARD8 deviceId, CARD16 sequence,
                               const XkbIndicators* leds, CARD32 which);

// GetNames: the parts a reply carries and their counts.
struct XkbNamesLayout {
    CARD32 which = 0;
    CARD8 numTypes = 0, groups = 0, numAliases = 0, numRadioGroups = 0;
    CARD16 vmods = 0, levelNames = 0;
    CARD32 indicators = 0;
    std::size_t words = 0;
};
// The head: which, the virtual modifiers and the level names; the
// indicators.
constexpr ReplyLayout xkbNamesLayout = ReplyLayout().Card16(16, 26).Card32(8, 20);
XkbNamesLayout XkbLayOutNames(const XkbKeyboard* xkb, CARD32 which);
std::size_t XkbNamesReplySize(const XkbNamesLayout& layout);
void XkbWriteNamesReply(XkbWireOut out, CARD8 deviceId, CARD16 sequence, const XkbKeyboard* xkb,
                        const XkbNamesLayout& layout, CARD8 firstKey, CARD8 nKeys);

// GetGeometry: found when g is given, else name alone.  The head: the
// name, the size in millimetres and the eight counts.
constexpr ReplyLayout xkbGeometryLayout =
    ReplyLayout().Card16(14, 16, 18, 20, 22, 24, 26, 28).Card32(8);
std::size_t XkbGeometryReplySize(const XkbGeometry* g);
void XkbWriteGeometryReply(XkbWireOut out, CARD8 deviceId, CARD16 sequence, Atom name,
                           const XkbGeometry* g);

static_assert(ReplyFits(xkbCompatMapLayout, 32) && ReplyFits(xkbIndicatorMapLayout, 32) &&
              ReplyFits(xkbNamesLayout, 32) && ReplyFits(xkbGeometryLayout, 32));
