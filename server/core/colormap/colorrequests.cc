// The colour requests: allocating read-only colours, writable cells and
// planes, freeing, storing, querying and looking up colours by name.
#include <algorithm>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/colormap/cmapreqpriv.h"
#include "core/colormap/cmaprequests.h"
#include "core/dispatch/lbxhooks.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/resource/dixutils.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "os/colors.h"

using namespace cmapreq;

namespace {

static_assert(sizeof(ColorItem) == 12 && offsetof(ColorItem, red) == 4 &&
                  offsetof(ColorItem, flags) == 10,
              "colour items are copied from the request as they are");
static_assert(sizeof(xrgb) == 8, "QueryColors entries go out as they are");

// A zeroed list of n (at least one) freed when the handler returns.
template <typename T> XPtr<T> HeapList(unsigned long n) {
    return XPtrCallocArray<T>(std::max(n, 1UL));
}

// The request's trailing 32-bit list from byte at: its length in words.
unsigned long TrailingWords(const RequestView& req, std::size_t at) {
    return req.Size() > at ? (req.Size() - at) / 4 : 0;
}

} // namespace

// cmap, red, green, blue.
int ProcAllocColor(Client* client) {
    RequestView req(client);
    Colormap* pmap = LookupColormap(client, req.Card32(4), SecurityWriteAccess);
    if (!pmap) return BadColor;
    if (lbxHooks.LbxCheckColorRequest(client, pmap, client->requestBuffer)) return Success;
    unsigned short red = req.Card16(8), green = req.Card16(10), blue = req.Card16(12);
    CARD32 pixel = 0;
    if (int result = AllocColor(pmap, &red, &green, &blue, &pixel, client->index);
        result != Success)
        return Outcome(client, result);
    auto reply = StartReply<AllocColorReply>(client);
    reply.red = red;
    reply.green = green;
    reply.blue = blue;
    reply.pixel = pixel;
    WriteReply(client, X_AllocColor, &reply);
    return client->exceptionStatus;
}

// cmap, name length, name.
int ProcAllocNamedColor(Client* client) {
    RequestView req(client);
    const CARD16 n = req.Card16(8);
    Colormap* pmap = LookupColormap(client, req.Card32(4), SecurityWriteAccess);
    if (!pmap) return BadColor;
    if (lbxHooks.LbxCheckColorRequest(client, pmap, client->requestBuffer)) return Success;
    auto reply = StartReply<AllocNamedColorReply>(client);
    const char* name = req.Array<char>(12, n);
    if (!OsLookupColor(pmap->pScreen->myNum, name, n, &reply.exactRed, &reply.exactGreen,
                       &reply.exactBlue))
        return BadName;
    reply.screenRed = reply.exactRed;
    reply.screenGreen = reply.exactGreen;
    reply.screenBlue = reply.exactBlue;
    CARD32 pixel = 0;
    if (int result = AllocColor(pmap, &reply.screenRed, &reply.screenGreen, &reply.screenBlue,
                                &pixel, client->index);
        result != Success)
        return Outcome(client, result);
    reply.pixel = pixel;
    WriteReply(client, X_AllocNamedColor, &reply);
    return client->exceptionStatus;
}

// contiguous in the data byte; cmap, colours, planes.
int ProcAllocColorCells(Client* client) {
    RequestView req(client);
    Colormap* pmap = LookupColormap(client, req.Card32(4), SecurityWriteAccess);
    if (!pmap) return BadColor;
    if (lbxHooks.LbxCheckColorRequest(client, pmap, client->requestBuffer)) return Success;
    const CARD8 contig = req.Card8(1);
    const CARD16 colors = req.Card16(8), planes = req.Card16(10);
    if (colors == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    if (contig > 1) {
        client->errorValue = contig;
        return BadValue;
    }
    const unsigned long words = static_cast<unsigned long>(colors) + planes;
    XPtr<CARD32> list = HeapList<CARD32>(words);
    if (!list) return BadAlloc;
    if (int result = AllocColorCells(client->index, pmap, colors, planes, contig, list.get(),
                                     list.get() + colors);
        result != Success)
        return Outcome(client, result);
    auto reply = StartReply<AllocColorCellsReply>(client, static_cast<CARD32>(words));
    reply.nPixels = colors;
    reply.nMasks = planes;
    WriteReply(client, X_AllocColorCells, &reply);
    WriteReplyData(client, Swap32Write, static_cast<int>(words * 4), list.get());
    return client->exceptionStatus;
}

// contiguous in the data byte; cmap, colours, reds, greens, blues.
int ProcAllocColorPlanes(Client* client) {
    RequestView req(client);
    Colormap* pmap = LookupColormap(client, req.Card32(4), SecurityWriteAccess);
    if (!pmap) return BadColor;
    if (lbxHooks.LbxCheckColorRequest(client, pmap, client->requestBuffer)) return Success;
    const CARD8 contig = req.Card8(1);
    const CARD16 colors = req.Card16(8);
    if (colors == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    if (contig > 1) {
        client->errorValue = contig;
        return BadValue;
    }
    XPtr<CARD32> pixels = HeapList<CARD32>(colors);
    if (!pixels) return BadAlloc;
    auto reply = StartReply<AllocColorPlanesReply>(client, colors);
    if (int result = AllocColorPlanes(client->index, pmap, colors, req.Card16(10), req.Card16(12),
                                      req.Card16(14), contig, pixels.get(), &reply.redMask,
                                      &reply.greenMask, &reply.blueMask);
        result != Success)
        return Outcome(client, result);
    reply.nPixels = colors;
    WriteReply(client, X_AllocColorPlanes, &reply);
    WriteReplyData(client, Swap32Write, colors * 4, pixels.get());
    return client->exceptionStatus;
}

// cmap, plane mask, pixels.
int ProcFreeColors(Client* client) {
    RequestView req(client);
    const XID id = req.Card32(4);
    Colormap* pmap = LookupColormap(client, id, SecurityWriteAccess);
    if (!pmap) return BadColor;
    if (pmap->flags & AllAllocated) {
        client->errorValue = id;
        return BadAccess;
    }
    const unsigned long count = TrailingWords(req, 12);
    XPtr<CARD32> pixels = HeapList<CARD32>(count);
    if (!pixels) return BadAlloc;
    if (count) std::memcpy(pixels.get(), req.Array<CARD8>(12, count * 4), count * 4);
    int result =
        FreeColors(pmap, client->index, static_cast<int>(count), pixels.get(), req.Card32(8));
    client->errorValue = clientErrorValue;
    return Outcome(client, result);
}

// cmap, items of 12 bytes.
int ProcStoreColors(Client* client) {
    RequestView req(client);
    Colormap* pmap = LookupColormap(client, req.Card32(4), SecurityWriteAccess);
    if (!pmap) return BadColor;
    const std::size_t bytes = req.Size() - 8;
    if (bytes % sizeof(ColorItem)) return BadLength;
    const unsigned long count = bytes / sizeof(ColorItem);
    XPtr<ColorItem> items = HeapList<ColorItem>(count);
    if (!items) return BadAlloc;
    if (count) std::memcpy(items.get(), req.Array<CARD8>(8, bytes), bytes);
    int result = StoreColors(pmap, static_cast<int>(count), items.get());
    client->errorValue = clientErrorValue;
    return Outcome(client, result);
}

// flags in the data byte; cmap, pixel, name length, name.
int ProcStoreNamedColor(Client* client) {
    RequestView req(client);
    const CARD16 n = req.Card16(12);
    Colormap* pmap = LookupColormap(client, req.Card32(4), SecurityWriteAccess);
    if (!pmap) return BadColor;
    ColorItem item{};
    const char* name = req.Array<char>(16, n);
    if (!OsLookupColor(pmap->pScreen->myNum, name, n, &item.red, &item.green, &item.blue))
        return BadName;
    item.pixel = req.Card32(8);
    item.flags = req.Card8(1) & (DoRed | DoGreen | DoBlue);
    int result = StoreColors(pmap, 1, &item);
    // A bad or read-only pixel is reported with its value.
    if (result != Success) client->errorValue = clientErrorValue;
    return Outcome(client, result);
}

// cmap, pixels.
int ProcQueryColors(Client* client) {
    RequestView req(client);
    Colormap* pmap = LookupColormap(client, req.Card32(4), SecurityReadAccess);
    if (!pmap) return BadColor;
    const unsigned long count = TrailingWords(req, 8);
    XPtr<CARD32> pixels = HeapList<CARD32>(count);
    XPtr<xrgb> colors = HeapList<xrgb>(count);
    if (!pixels || !colors) return BadAlloc;
    if (count) std::memcpy(pixels.get(), req.Array<CARD8>(8, count * 4), count * 4);
    if (int result = QueryColors(pmap, static_cast<int>(count), pixels.get(), colors.get());
        result != Success) {
        client->errorValue = clientErrorValue;
        return Outcome(client, result);
    }
    auto reply = StartReply<QueryColorsReply>(client, static_cast<CARD32>(count * 2));
    reply.nColors = static_cast<CARD16>(count);
    WriteReply(client, X_QueryColors, &reply);
    WriteReplyData(client, SQColorsExtend, static_cast<int>(count * sizeof(xrgb)), colors.get());
    return client->exceptionStatus;
}

// cmap, name length, name.
int ProcLookupColor(Client* client) {
    RequestView req(client);
    const CARD16 n = req.Card16(8);
    Colormap* pmap = LookupColormap(client, req.Card32(4), SecurityReadAccess);
    if (!pmap) return BadColor;
    auto reply = StartReply<LookupColorReply>(client);
    const char* name = req.Array<char>(12, n);
    if (!OsLookupColor(pmap->pScreen->myNum, name, n, &reply.exactRed, &reply.exactGreen,
                       &reply.exactBlue))
        return BadName;
    reply.screenRed = reply.exactRed;
    reply.screenGreen = reply.exactGreen;
    reply.screenBlue = reply.exactBlue;
    pmap->pScreen->ResolveColor(&reply.screenRed, &reply.screenGreen, &reply.screenBlue,
                                pmap->pVisual);
    WriteReply(client, X_LookupColor, &reply);
    return client->exceptionStatus;
}
