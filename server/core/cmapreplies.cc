// The colormap and colour replies for clients of the other byte order.
#include <initializer_list>

#include "core/cmapreqpriv.h"
#include "core/cmaprequests.h"
#include "core/swap.h"

using namespace cmapreq;

namespace {

// Converts colormap and colour replies to the client's byte order and sends them. WriteReply
// reaches these functions through ReplySwapVector, passing the record and its size. Each one only
// lists the offsets of its 16-bit and 32-bit fields, and SwapAndWrite reverses those in the
// caller's record before writing it. A field missing from the lists goes out in host order, so a
// change to a reply struct has to be matched here.
void Swap16At(char* reply, std::size_t at) {
    CARD16 v;
    std::memcpy(&v, reply + at, sizeof v);
    v = Swap16(v);
    std::memcpy(reply + at, &v, sizeof v);
}

void Swap32At(char* reply, std::size_t at) {
    CARD32 v;
    std::memcpy(&v, reply + at, sizeof v);
    v = Swap32(v);
    std::memcpy(reply + at, &v, sizeof v);
}

// These two header fields have the same offsets in all the reply structs of cmapreqpriv.h, so they
// need no offsetof per type.
constexpr std::size_t SequenceAt = 2;
constexpr std::size_t LengthAt = 4;

// Swaps the sequence number, the 16-bit fields at at16 and the 32-bit ones
// at at32, and writes the reply.
void SwapAndWrite(Client* client, int size, void* reply, std::initializer_list<std::size_t> at16,
                  std::initializer_list<std::size_t> at32) {
    auto* bytes = static_cast<char*>(reply);
    // The sequence number is swapped for all callers, but the length only for those that pass
    // LengthAt. A reply whose swapper leaves it out must have length 0, which StartReply sets by
    // default.
    Swap16At(bytes, SequenceAt);
    for (std::size_t at : at16)
        Swap16At(bytes, at);
    for (std::size_t at : at32)
        Swap32At(bytes, at);
    // The record now holds swapped values, so running it through a swapper again would undo the
    // conversion.
    WriteToClient(client, size, bytes);
}

} // namespace

void SListInstalledColormapsReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, {offsetof(ListInstalledColormapsReply, nColormaps)},
                 {LengthAt});
}

void SAllocColorReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply,
                 {offsetof(AllocColorReply, red), offsetof(AllocColorReply, green),
                  offsetof(AllocColorReply, blue)},
                 {offsetof(AllocColorReply, pixel)});
}

void SAllocNamedColorReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply,
                 {offsetof(AllocNamedColorReply, exactRed),
                  offsetof(AllocNamedColorReply, exactGreen),
                  offsetof(AllocNamedColorReply, exactBlue),
                  offsetof(AllocNamedColorReply, screenRed),
                  offsetof(AllocNamedColorReply, screenGreen),
                  offsetof(AllocNamedColorReply, screenBlue)},
                 {offsetof(AllocNamedColorReply, pixel)});
}

void SAllocColorCellsReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply,
                 {offsetof(AllocColorCellsReply, nPixels), offsetof(AllocColorCellsReply, nMasks)},
                 {LengthAt});
}

void SAllocColorPlanesReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, {offsetof(AllocColorPlanesReply, nPixels)},
                 {LengthAt, offsetof(AllocColorPlanesReply, redMask),
                  offsetof(AllocColorPlanesReply, greenMask),
                  offsetof(AllocColorPlanesReply, blueMask)});
}

// This covers the 32-byte record alone. Data after a reply goes through WriteReplyData, which
// takes a swap procedure of its own.
void SQueryColorsReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, {offsetof(QueryColorsReply, nColors)}, {LengthAt});
}

// The six colour values fill offsets 8 to 19 with no pixel among them, so the 32-bit list is
// empty.
void SLookupColorReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply,
                 {offsetof(LookupColorReply, exactRed), offsetof(LookupColorReply, exactGreen),
                  offsetof(LookupColorReply, exactBlue), offsetof(LookupColorReply, screenRed),
                  offsetof(LookupColorReply, screenGreen),
                  offsetof(LookupColorReply, screenBlue)},
                 {});
}
