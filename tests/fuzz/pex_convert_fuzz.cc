// Any output-command list, in any client form, through both converter
// tables: every walk ends, no byte outside the list is touched, and a list
// the incoming walk accepts is accepted back by the outgoing one (restoring
// it exactly for IEEE clients of the other byte order).
//
// Input: byte 0 bits 0-1 the client's form (0 and 3: other byte order,
// IEEE; 1: same order, VAX; 2: other order, VAX), byte 1 the number of
// commands, the rest the list, in a block of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexfloat.h"
#include "pex/protocol/pexoc.h"

namespace {

const PexSwapProcs kForms[] = {
    {SwapCARD16, SwapCARD32, SwapFLOAT, SwapFLOAT},
    {nullptr, nullptr, ConvertVaxToIEEE, ConvertIEEEToVax},
    {SwapCARD16, SwapCARD32, SwapVaxToIEEE, SwapIEEEToVax},
    {SwapCARD16, SwapCARD32, SwapFLOAT, SwapFLOAT},
};

std::unique_ptr<CARD8[]> Copy(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<CARD8[]> b(new CARD8[size ? size : 1]);
    if (size) std::memcpy(b.get(), data, size);
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int form = data[0] & 3;
    const PexSwapProcs* swap = &kForms[form];
    const CARD32 count = data[1];
    data += 2;
    size -= 2;

    // The bytes as a server-order list on their way out.
    auto out = Copy(data, size);
    WalkOutputCommands(swap, uPEXOutputCmd.data(), out.get(), out.get() + size, count, false);

    auto in = Copy(data, size);
    CARD8* end = in.get() + size;
    CARD8* behind = WalkOutputCommands(swap, cPEXOutputCmd.data(), in.get(), end, count, true);
    if (!behind) return 0;
    // Accepted: the server-order list has the same extent, and goes back.
    if (WalkOutputCommands(swap, nullptr, in.get(), end, count, true) != behind) std::abort();
    if (WalkOutputCommands(swap, uPEXOutputCmd.data(), in.get(), end, count, false) != behind)
        std::abort();
    if (form == 0 || form == 3) {
        if (std::memcmp(in.get(), data, size) != 0) std::abort();
    }
    return 0;
}
