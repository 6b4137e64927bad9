// What the device layer supports: the enumerated types with their
// mnemonics, the implementation constants and the drawables a renderer can
// draw to.  Answers go to the shared reply buffer behind its pHead.
#pragma once

#include <cstdint>

#include "base/protocol.h"
#include "pex/device/pulist.h"

struct Screen;

namespace pexdd {

struct ddEnumTypeEntry {
    INT16 value;
    const char* mnemonic;
};
struct ddEnumTypeTable {
    const ddEnumTypeEntry* entries;
    CARD16 count;
};

constexpr CARD16 PEX_ENUM_TYPES = 30;
// The table of an enumerated-type number; none outside 1..30.
const ddEnumTypeTable* EnumTypeTable(CARD32 type);
// The first and last value of a type, as range checks use them; false for
// a type without values.
bool EnumTypeRange(CARD32 type, INT16* first, INT16* last);

constexpr CARD32 PEX_IMP_DEP_CONSTANTS = 34;
// Constants 23 to 34 are single-precision floats, the others integers.
constexpr bool ImpDepIsFloat(CARD32 number) {
    return number >= 23 && number <= PEX_IMP_DEP_CONSTANTS;
}
// The 32-bit word of a constant; 0 for a number without one.
CARD32 ImpDepConstant(CARD32 number);

// count CARD16 constant numbers at names: one 32-bit word each, in order.
int InquireImpDepConstants(CARD32 count, const CARD8* names, PexReplyBuffer* buffer);
// count CARD16 type numbers at types: for each known type its count and the
// entries in the form the item mask selects.
int InquireEnumTypeInfo(CARD32 itemMask, CARD32 count, const CARD8* types, CARD32* numLists,
                        PexReplyBuffer* buffer);
// Triplets {depth, pad, type, visual} of the screen's targets that match
// (0 matches any), at most maxTriplets of them.
int MatchRendererTargets(const Screen* screen, CARD8 depth, CARD16 type, CARD32 visual,
                         CARD32 maxTriplets, PexReplyBuffer* buffer);

} // namespace pexdd
