// Band formats from levels, and the reply that carries client data.
#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "xie/request/flo.h"

// Gives the smallest number of bits that can hold the values 0 to levels - 1, with 0 standing for
// the full 32 bits. 256 levels give 8, and 257 give 9.
CARD8 DepthFromLevels(CARD32 levels) {
    if (levels == 0) return 32;
    if (levels <= 2) return 1;
    CARD8 depth = 0;
    while ((std::uint64_t{1} << depth) < levels)
        depth++;
    return depth;
}

// Derives depth, class, stride and pitch from levels and width for at most three bands. On FALSE
// the bands before the failing one have already been updated.
Bool UpdateFormatfromLevels(PEDef* ped) {
    CARD8 bands = ped->outBands < 3 ? ped->outBands : 3;
    // A single band may be up to 24 bits deep, but the bands of a multi-band output only 16, so
    // QUAD_PIXEL arises for single-band output alone.
    CARD8 deepest = ped->outBands == 1 ? 24 : 16;
    for (CARD8 b = 0; b < bands; b++) {
        FormatRec& fmt = ped->outFormat[b];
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
        // Rows are padded to 32 bits: width 10 at stride 8 is 80 bits, and (80 + 31) with the low
        // five bits cleared gives 96. The 64-bit sum lets the next test see an overflow.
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
    CARD8 reply[32] = {};
    reply[0] = X_Reply;
    reply[1] = state;
    StoreAt<CARD16>(reply + 2, static_cast<CARD16>(client->sequence));
    // The reply length counts 4-byte units rounded up, so 5 bytes of data give 2, while the field
    // at 8 keeps the exact count.
    StoreAt<CARD32>(reply + 4, static_cast<CARD32>((std::uint64_t{count} + 3) / 4));
    StoreAt<CARD32>(reply + 8, count);
    if (client->swapped) {
        SwapFields16(reply, 2);
        SwapFields32(reply, 4, 8);
    }
    WriteToClient(client, sizeof reply, reinterpret_cast<const char*>(reply));
    if (count == 0) return;
    // The data is swapped in place, so the caller's buffer is changed for a swapped client. Units
    // of 8 and 16 are swapped as separate 32-bit words, and an incomplete unit at the end is left
    // as it is.
    if (client->swapped) {
        if (swapUnit == 2) {
            for (CARD32 i = 0; i + 1 < count; i += 2)
                SwapFieldAt<CARD16>(data, i);
        } else if (swapUnit == 4 || swapUnit == 8 || swapUnit == 16) {
            for (CARD32 i = 0; i + 3 < count; i += 4)
                SwapFieldAt<CARD32>(data, i);
        }
    }
    WriteToClient(client, static_cast<int>(count), reinterpret_cast<const char*>(data));
}
