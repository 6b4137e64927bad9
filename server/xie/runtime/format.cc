// Band formats from levels, and the reply that carries client data.
#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/reply.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "xie/runtime/flo.h"

namespace {

// The count of bytes at byte 8; the data follow the head.
constexpr ReplyLayout getClientDataLayout = ReplyLayout().Card32(8);

// Client data swapped in place by 2- or 4-byte units; a last part shorter
// than a unit goes out as it is.
template <typename Unit> void SwapUnitsWrite(Client* client, int size, void* data) {
    auto* bytes = static_cast<CARD8*>(data);
    // A size of 7 with 4-byte units swaps bytes 0 to 3 and leaves bytes 4 to 6 alone.
    for (int i = 0; i + static_cast<int>(sizeof(Unit)) <= size; i += static_cast<int>(sizeof(Unit)))
        SwapFieldAt<Unit>(bytes, static_cast<std::size_t>(i));
    // The swap was done in the caller's own buffer, which stays in the client's byte order after
    // this call.
    WriteToClient(client, size, static_cast<const char*>(data));
}
void SwapPairsWrite(Client* client, int size, void* data) {
    SwapUnitsWrite<CARD16>(client, size, data);
}
void SwapQuadsWrite(Client* client, int size, void* data) {
    SwapUnitsWrite<CARD32>(client, size, data);
}

} // namespace

CARD8 DepthFromLevels(CARD32 levels) {
    if (levels == 0) return 32;
    if (levels <= 2) return 1;
    CARD8 depth = 0;
    // Finds the smallest depth whose power of two reaches levels: 256 gives 8, 257 gives 9. The
    // shift is 64 bits wide because levels above 2^31 need 1 << 32.
    while ((std::uint64_t{1} << depth) < levels)
        depth++;
    return depth;
}

// Bands are updated one after the other, so a FALSE for a later band leaves the earlier ones
// already changed.
Bool UpdateFormatfromLevels(PEDef* ped) {
    CARD8 bands = ped->outBands < 3 ? ped->outBands : 3;
    CARD8 deepest = ped->outBands == 1 ? 24 : 16;
    for (CARD8 b = 0; b < bands; b++) {
        FormatRec& fmt = ped->outFormat[b];
        // DepthFromLevels would answer 1 for a single level, so that count has to be refused
        // before the call.
        if (fmt.levels == 1) return FALSE;
        CARD8 depth = DepthFromLevels(fmt.levels);
        if (depth > deepest) return FALSE;
        CARD8 dataClass;
        CARD32 stride;
        if (depth == 1) {
            dataClass = BIT_PIXEL;
            stride = 1;
        } else if (depth <= 8) {
            dataClass = BYTE_PIXEL;
            stride = 8;
        } else if (depth <= 16) {
            dataClass = PAIR_PIXEL;
            stride = 16;
        } else {
            dataClass = QUAD_PIXEL;
            stride = 32;
        }
        // Lines are padded to whole 32-bit words: width 10 at stride 8 is 80 bits and gives a
        // pitch of 96. The 64-bit product keeps a large width from wrapping before the check
        // below.
        std::uint64_t pitch = (std::uint64_t{fmt.width} * stride + 31) & ~std::uint64_t{31};
        if (pitch > 0xffffffffu) return FALSE;
        fmt.depth = depth;
        fmt.dataClass = dataClass;
        fmt.stride = stride;
        fmt.pitch = static_cast<CARD32>(pitch);
    }
    return TRUE;
}

void SendClientData(FloDef* flo, PEDef*, CARD8* data, CARD32 count, CARD8 swapUnit, CARD8 state) {
    Client* client = flo->reqClient;
    // A count the output layer cannot take is never sent in part.
    if (!client || client->clientGone || count > 0x7fffffffu) return;
    // The reply length counts 4-byte units, rounded up: 5 bytes of data make 2.
    ExtReply reply(client, static_cast<CARD32>((std::uint64_t{count} + 3) / 4));
    reply.Put8(1, state);
    reply.Put32(8, count);
    reply.Send(client, getClientDataLayout);
    if (swapUnit == 2)
        WriteReplyData(client, SwapPairsWrite, static_cast<int>(count), data);
    else if (swapUnit == 4 || swapUnit == 8 || swapUnit == 16)
        WriteReplyData(client, SwapQuadsWrite, static_cast<int>(count), data);
    else
        WriteReplyData(client, static_cast<int>(count), data);
}
