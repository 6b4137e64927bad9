// Writers for the variable data after a reply, for clients of the other
// byte order: each swaps its units and hands the bytes to WriteToClient.
#include <algorithm>
#include <cstring>

#include "core/colormap/colormap.h"
#include "core/swap/swap.h"
#include "os/io.h"

namespace {

// Swapped copies are built in a bounded stack buffer and written in pieces,
// so no reply size can grow the stack.
constexpr int CopyChunk = 4096;

// Copies data in pieces of at most 4096 bytes and swaps each Unit in the copy, so the caller's
// buffer keeps the server's order. The count of whole units decides what is swapped: 6 bytes of
// CARD16 make 3 units in a zero-filled piece of 8, of which 6 are written.
template <typename Unit, Unit (*Swap)(Unit)>
void CopySwapWrite(Client* client, int size, const char* data) {
    if (size <= 0) return;
    alignas(4) char buffer[CopyChunk];
    int units = size / static_cast<int>(sizeof(Unit));
    int total = (size + 3) & ~3;
    int done = 0;
    while (done < total) {
        int piece = std::min(CopyChunk, total - done);
        std::memset(buffer, 0, piece);
        for (int at = 0; at + static_cast<int>(sizeof(Unit)) <= piece; at += sizeof(Unit)) {
            int index = (done + at) / static_cast<int>(sizeof(Unit));
            if (index >= units) break;
            Unit v;
            // memcpy lets data start at any address. CopyChunk is a multiple of both unit sizes,
            // so no unit straddles two pieces.
            std::memcpy(&v, data + done + at, sizeof v);
            v = Swap(v);
            std::memcpy(buffer + at, &v, sizeof v);
        }
        // A piece may end in up to 3 bytes of padding, which are not passed on. For 5000 bytes the
        // writes are 4096 and then 904.
        int write = std::min(piece, size - done);
        if (write > 0) WriteToClient(client, write, buffer);
        done += piece;
    }
}

} // namespace

// Swaps in place, eight at a time and then the rest: 19 values take two blocks and three single
// steps.
void SwapLongs(CARD32* list, unsigned long count) {
    while (count >= 8) {
        for (int i = 0; i < 8; i++)
            list[i] = Swap32(list[i]);
        list += 8;
        count -= 8;
    }
    while (count--) {
        *list = Swap32(*list);
        list++;
    }
}

void SwapShorts(CARD16* list, unsigned long count) {
    while (count >= 16) {
        for (int i = 0; i < 16; i++)
            list[i] = Swap16(list[i]);
        list += 16;
        count -= 16;
    }
    while (count--) {
        *list = Swap16(*list);
        list++;
    }
}

// Swaps the caller's own buffer, so the server cannot use the values afterwards; CopySwap32Write
// spares its source. A size of 10 is cut to 8.
void Swap32Write(Client* client, int size, void* data) {
    if (size <= 0) return;
    size &= ~3;
    SwapLongs(static_cast<CARD32*>(data), static_cast<unsigned long>(size) / 4);
    WriteToClient(client, size, static_cast<const char*>(data));
}

void CopySwap32Write(Client* client, int size, void* data) {
    CopySwapWrite<CARD32, Swap32>(client, size & ~3, static_cast<const char*>(data));
}

void CopySwap16Write(Client* client, int size, void* data) {
    CopySwapWrite<CARD16, Swap16>(client, size & ~1, static_cast<const char*>(data));
}

void SwapTimecoord(xTimecoord* coord) {
    coord->time = Swap32(coord->time);
    // The coordinates go through CARD16 so that the bits are swapped whatever the sign: -2 is FFFE
    // and goes out as FEFF.
    coord->x = static_cast<INT16>(Swap16(static_cast<CARD16>(coord->x)));
    coord->y = static_cast<INT16>(Swap16(static_cast<CARD16>(coord->y)));
}

void SwapTimeCoordWrite(Client* client, int size, void* data) {
    if (size <= 0) return;
    auto* coords = static_cast<xTimecoord*>(data);
    // Only whole records are swapped, yet size bytes are written, so size has to be a multiple of
    // the record's.
    for (int i = 0; i < size / static_cast<int>(sizeof(xTimecoord)); i++)
        SwapTimecoord(&coords[i]);
    WriteToClient(client, size, static_cast<const char*>(data));
}

void SwapRGB(xrgb* rgb) {
    rgb->red = Swap16(rgb->red);
    rgb->green = Swap16(rgb->green);
    rgb->blue = Swap16(rgb->blue);
}

void SQColorsExtend(Client* client, int size, void* data) {
    if (size <= 0) return;
    auto* colors = static_cast<xrgb*>(data);
    for (int i = 0; i < size / static_cast<int>(sizeof(xrgb)); i++)
        SwapRGB(&colors[i]);
    WriteToClient(client, size, static_cast<const char*>(data));
}
