// The colormap and colour replies for clients of the other byte order.
#include <cstddef>

#include "core/colormap/cmapreqpriv.h"
#include "core/colormap/cmaprequests.h"
#include "core/dispatch/replyspec.h"

using namespace cmapreq;

namespace {

// Describes the multi-byte fields of each colormap and colour reply as a constant layout, then
// sends swapped replies through one shared routine. The seven functions share the signature that
// WriteReply calls through ReplySwapVector, and differ only in the layout they hand to
// WriteSwappedReply. A layout holds offsets grouped by field width, so a field added to a reply
// struct or given another width needs the same change here.
constexpr ReplyLayout listInstalledColormapsLayout =
    ReplyLayout().Card16(offsetof(ListInstalledColormapsReply, nColormaps));
constexpr ReplyLayout allocColorLayout =
    ReplyLayout()
        .Card16(offsetof(AllocColorReply, red), offsetof(AllocColorReply, green),
                offsetof(AllocColorReply, blue))
        .Card32(offsetof(AllocColorReply, pixel));
// Offsets are grouped by width and not by position: pixel sits at offset 8, ahead of the colours
// at 12 to 23, yet is listed last.
constexpr ReplyLayout allocNamedColorLayout =
    ReplyLayout()
        .Card16(
            offsetof(AllocNamedColorReply, exactRed), offsetof(AllocNamedColorReply, exactGreen),
            offsetof(AllocNamedColorReply, exactBlue), offsetof(AllocNamedColorReply, screenRed),
            offsetof(AllocNamedColorReply, screenGreen), offsetof(AllocNamedColorReply, screenBlue))
        .Card32(offsetof(AllocNamedColorReply, pixel));
constexpr ReplyLayout allocColorCellsLayout = ReplyLayout().Card16(
    offsetof(AllocColorCellsReply, nPixels), offsetof(AllocColorCellsReply, nMasks));
// The pad2 field between nPixels and redMask is left out, as padding carries no value to convert.
// The three masks are full 32-bit fields at offsets 12, 16 and 20.
constexpr ReplyLayout allocColorPlanesLayout =
    ReplyLayout()
        .Card16(offsetof(AllocColorPlanesReply, nPixels))
        .Card32(offsetof(AllocColorPlanesReply, redMask),
                offsetof(AllocColorPlanesReply, greenMask),
                offsetof(AllocColorPlanesReply, blueMask));
// Only the count in the fixed record is named; the colours that follow a reply are not part of
// this layout.
constexpr ReplyLayout queryColorsLayout = ReplyLayout().Card16(offsetof(QueryColorsReply, nColors));
constexpr ReplyLayout lookupColorLayout = ReplyLayout().Card16(
    offsetof(LookupColorReply, exactRed), offsetof(LookupColorReply, exactGreen),
    offsetof(LookupColorReply, exactBlue), offsetof(LookupColorReply, screenRed),
    offsetof(LookupColorReply, screenGreen), offsetof(LookupColorReply, screenBlue));

} // namespace

// The layouts name neither sequenceNumber nor length, here or in the functions below. Note that
// WriteSwappedReply takes the record before the size, the reverse of this signature.
void SListInstalledColormapsReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, listInstalledColormapsLayout, reply, size);
}

void SAllocColorReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, allocColorLayout, reply, size);
}

void SAllocNamedColorReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, allocNamedColorLayout, reply, size);
}

void SAllocColorCellsReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, allocColorCellsLayout, reply, size);
}

void SAllocColorPlanesReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, allocColorPlanesLayout, reply, size);
}

void SQueryColorsReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, queryColorsLayout, reply, size);
}

void SLookupColorReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, lookupColorLayout, reply, size);
}
