// Within the colormap and colour requests: reading the request within its
// length, the colormap lookup and reply output.
#pragma once

#include <cstring>

#include "core/client.h"
#include "core/colormap.h"
#include "core/dispatch.h"
#include "core/resource.h"
#include "core/xerrors.h"
#include "core/xevent.h"
#include "os/io.h"

namespace cmapreq {

constexpr int X_CreateColormap = 78;
constexpr int X_FreeColormap = 79;
constexpr int X_CopyColormapAndFree = 80;
constexpr int X_InstallColormap = 81;
constexpr int X_UninstallColormap = 82;
constexpr int X_ListInstalledColormaps = 83;
constexpr int X_AllocColor = 84;
constexpr int X_AllocNamedColor = 85;
constexpr int X_AllocColorCells = 86;
constexpr int X_AllocColorPlanes = 87;
constexpr int X_FreeColors = 88;
constexpr int X_StoreColors = 89;
constexpr int X_StoreNamedColor = 90;
constexpr int X_QueryColors = 91;
constexpr int X_LookupColor = 92;

// The replies' wire layouts.
struct ListInstalledColormapsReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nColormaps;
    CARD8 pad[22];
};
struct AllocColorReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 red, green, blue;
    CARD16 pad2;
    CARD32 pixel;
    CARD8 pad[12];
};
struct AllocNamedColorReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 pixel;
    CARD16 exactRed, exactGreen, exactBlue;
    CARD16 screenRed, screenGreen, screenBlue;
    CARD8 pad[8];
};
struct AllocColorCellsReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nPixels, nMasks;
    CARD8 pad[20];
};
struct AllocColorPlanesReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nPixels;
    CARD16 pad2;
    CARD32 redMask, greenMask, blueMask;
    CARD8 pad[8];
};
struct QueryColorsReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nColors;
    CARD8 pad[22];
};
struct LookupColorReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 exactRed, exactGreen, exactBlue;
    CARD16 screenRed, screenGreen, screenBlue;
    CARD8 pad[12];
};
static_assert(sizeof(ListInstalledColormapsReply) == 32 && sizeof(AllocColorReply) == 32 &&
              sizeof(AllocNamedColorReply) == 32 && sizeof(AllocColorCellsReply) == 32 &&
              sizeof(AllocColorPlanesReply) == 32 && sizeof(QueryColorsReply) == 32 &&
              sizeof(LookupColorReply) == 32);
static_assert(offsetof(AllocNamedColorReply, screenBlue) == 22 &&
              offsetof(AllocColorPlanesReply, blueMask) == 20 &&
              offsetof(AllocColorReply, pixel) == 16 && offsetof(LookupColorReply, screenBlue) == 18);

// A zeroed reply of type Reply for the client's current request.
template <typename Reply> Reply StartReply(const Client* client, CARD32 length = 0) {
    Reply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = length;
    return reply;
}

// The current request as reqLen * 4 bytes; nothing past that is ever read.
class RequestView {
  public:
    explicit RequestView(const Client* client)
        : data_(client->requestBuffer), size_(std::size_t{client->reqLen} * 4) {}
    std::size_t Size() const { return size_; }
    CARD8 U8(std::size_t at) const { return at < size_ ? data_[at] : 0; }
    CARD16 U16(std::size_t at) const { return Read<CARD16>(at); }
    CARD32 U32(std::size_t at) const { return Read<CARD32>(at); }
    // n bytes from at, or null when they are not all inside the request.
    const CARD8* Bytes(std::size_t at, std::size_t n) const {
        return at <= size_ && n <= size_ - at ? data_ + at : nullptr;
    }

  private:
    template <typename T> T Read(std::size_t at) const {
        T v{};
        if (const CARD8* p = Bytes(at, sizeof v)) std::memcpy(&v, p, sizeof v);
        return v;
    }
    const CARD8* data_;
    std::size_t size_;
};

// The colormap id with the access asked for; on failure the Colormap error
// value is set.
inline Colormap* LookupColormap(Client* client, XID id, Mask access) {
    auto* pmap = static_cast<Colormap*>(SecurityLookupIDByType(client, id, RT_COLORMAP, access));
    if (!pmap) client->errorValue = id;
    return pmap;
}

// A reply record through the client's reply swapper when it is swapped.
template <typename Reply> void WriteReply(Client* client, int major, Reply* reply) {
    static_assert(sizeof(Reply) == 32, "core replies are 32 bytes");
    if (client->swapped)
        ReplySwapVector[major](client, sizeof(Reply), reply);
    else
        WriteToClient(client, sizeof(Reply), reinterpret_cast<const char*>(reply));
}

// Data after a reply, through the client's replySwapProc when swapped.
inline void WriteReplyData(Client* client, ReplySwapProc swapProc, int size, void* data) {
    if (size <= 0) return;
    if (client->swapped) {
        client->replySwapProc = swapProc;
        swapProc(client, size, data);
    } else {
        WriteToClient(client, size, static_cast<const char*>(data));
    }
}

// What a handler answers once the work was done: the exception status
// when it is set, else the work's result.
inline int Outcome(Client* client, int result) {
    return client->exceptionStatus != Success ? client->exceptionStatus : result;
}

} // namespace cmapreq
