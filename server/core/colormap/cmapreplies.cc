// The colormap and colour replies for clients of the other byte order.
#include <initializer_list>

#include "core/colormap/cmapreqpriv.h"
#include "core/colormap/cmaprequests.h"
#include "core/swap/swap.h"
#include "os/io.h"

using namespace cmapreq;

namespace {

constexpr std::size_t SequenceAt = 2;
constexpr std::size_t LengthAt = 4;

// Swaps the sequence number, the 16-bit fields at at16 and the 32-bit ones
// at at32, and writes the reply.
void SwapAndWrite(Client* client, int size, void* reply, std::initializer_list<std::size_t> at16,
                  std::initializer_list<std::size_t> at32) {
    SwapFieldAt<CARD16>(reply, SequenceAt);
    for (std::size_t at : at16)
        SwapFieldAt<CARD16>(reply, at);
    for (std::size_t at : at32)
        SwapFieldAt<CARD32>(reply, at);
    WriteToClient(client, size, static_cast<const char*>(reply));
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
    SwapAndWrite(
        client, size, reply,
        {offsetof(AllocNamedColorReply, exactRed), offsetof(AllocNamedColorReply, exactGreen),
         offsetof(AllocNamedColorReply, exactBlue), offsetof(AllocNamedColorReply, screenRed),
         offsetof(AllocNamedColorReply, screenGreen), offsetof(AllocNamedColorReply, screenBlue)},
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

void SQueryColorsReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, {offsetof(QueryColorsReply, nColors)}, {LengthAt});
}

void SLookupColorReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply,
                 {offsetof(LookupColorReply, exactRed), offsetof(LookupColorReply, exactGreen),
                  offsetof(LookupColorReply, exactBlue), offsetof(LookupColorReply, screenRed),
                  offsetof(LookupColorReply, screenGreen), offsetof(LookupColorReply, screenBlue)},
                 {});
}
