/*
 * Converts one 16- or 32-bit field in place; pexfield::Floats recognises the float procedures by
 * address and runs equivalent loops, so both must change together.
 */
#include "pex/protocol/pexfloat.h"

#include <utility>

namespace {

// Bytewise, so neither the field's alignment nor the host's byte order matters.
CARD32 Load(const CARD8* p) {
    return CARD32{p[0]} | CARD32{p[1]} << 8 | CARD32{p[2]} << 16 | CARD32{p[3]} << 24;
}

void Store(CARD8* p, CARD32 v) {
    p[0] = static_cast<CARD8>(v);
    p[1] = static_cast<CARD8>(v >> 8);
    p[2] = static_cast<CARD8>(v >> 16);
    p[3] = static_cast<CARD8>(v >> 24);
}

} // namespace

void SwapCARD16(CARD8* field) {
    std::swap(field[0], field[1]);
}

void SwapCARD32(CARD8* field) {
    std::swap(field[0], field[3]);
    std::swap(field[1], field[2]);
}

void SwapFLOAT(CARD8* field) {
    SwapCARD32(field);
}

void ConvertVaxToIEEE(CARD8* field) {
    Store(field, VaxToIeeeWord(Load(field)));
}

void ConvertIEEEToVax(CARD8* field) {
    Store(field, IeeeToVaxWord(Load(field)));
}

// Reversal comes first: VaxToIeeeWord needs the word in server order.
void SwapVaxToIEEE(CARD8* field) {
    Store(field, VaxToIeeeWord(ByteReversed(Load(field))));
}

// The mirror order: convert while still in server order, then reverse for the client.
void SwapIEEEToVax(CARD8* field) {
    Store(field, ByteReversed(IeeeToVaxWord(Load(field))));
}
