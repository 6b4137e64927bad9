// Swapped copies of the connection set-up and of errors and the generic
// replies.
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/replyspec.h"
#include "core/input/xevent.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "os/io.h"

namespace {

constexpr unsigned long Pad4(unsigned long n) {
    return (n + 3) & ~3UL;
}

} // namespace

void SwapConnClientPrefix(xConnClientPrefix* prefix) {
    prefix->majorVersion = Swap16(prefix->majorVersion);
    prefix->minorVersion = Swap16(prefix->minorVersion);
    prefix->nbytesAuthProto = Swap16(prefix->nbytesAuthProto);
    prefix->nbytesAuthString = Swap16(prefix->nbytesAuthString);
}

void SwapConnSetupPrefix(const xConnSetupPrefix* from, xConnSetupPrefix* to) {
    to->success = from->success;
    to->lengthReason = from->lengthReason;
    to->majorVersion = Swap16(from->majorVersion);
    to->minorVersion = Swap16(from->minorVersion);
    to->length = Swap16(from->length);
}

void WriteSConnSetupPrefix(Client* client, const xConnSetupPrefix* prefix) {
    xConnSetupPrefix swapped;
    SwapConnSetupPrefix(prefix, &swapped);
    WriteToClient(client, sizeof swapped, reinterpret_cast<const char*>(&swapped));
}

void SwapConnSetup(const xConnSetup* from, xConnSetup* to) {
    to->release = Swap32(from->release);
    to->ridBase = Swap32(from->ridBase);
    to->ridMask = Swap32(from->ridMask);
    to->motionBufferSize = Swap32(from->motionBufferSize);
    to->nbytesVendor = Swap16(from->nbytesVendor);
    to->maxRequestSize = Swap16(from->maxRequestSize);
    to->numRoots = from->numRoots;
    to->numFormats = from->numFormats;
    to->imageByteOrder = from->imageByteOrder;
    to->bitmapBitOrder = from->bitmapBitOrder;
    to->bitmapScanlineUnit = from->bitmapScanlineUnit;
    to->bitmapScanlinePad = from->bitmapScanlinePad;
    to->minKeyCode = from->minKeyCode;
    to->maxKeyCode = from->maxKeyCode;
    to->pad2 = 0;
}

void SwapWinRoot(const xWindowRoot* from, xWindowRoot* to) {
    to->windowId = Swap32(from->windowId);
    to->defaultColormap = Swap32(from->defaultColormap);
    to->whitePixel = Swap32(from->whitePixel);
    to->blackPixel = Swap32(from->blackPixel);
    to->currentInputMask = Swap32(from->currentInputMask);
    to->pixWidth = Swap16(from->pixWidth);
    to->pixHeight = Swap16(from->pixHeight);
    to->mmWidth = Swap16(from->mmWidth);
    to->mmHeight = Swap16(from->mmHeight);
    to->minInstalledMaps = Swap16(from->minInstalledMaps);
    to->maxInstalledMaps = Swap16(from->maxInstalledMaps);
    to->rootVisualID = Swap32(from->rootVisualID);
    to->backingStore = from->backingStore;
    to->saveUnders = from->saveUnders;
    to->rootDepth = from->rootDepth;
    to->nDepths = from->nDepths;
}

void SwapVisual(const xVisualType* from, xVisualType* to) {
    to->visualID = Swap32(from->visualID);
    to->c_class = from->c_class;
    to->bitsPerRGB = from->bitsPerRGB;
    to->colormapEntries = Swap16(from->colormapEntries);
    to->redMask = Swap32(from->redMask);
    to->greenMask = Swap32(from->greenMask);
    to->blueMask = Swap32(from->blueMask);
    to->pad = 0;
}

void SwapConnSetupInfo(const char* from, char* to) {
    const auto setup = LoadAt<xConnSetup>(from);
    xConnSetup swapped{};
    SwapConnSetup(&setup, &swapped);
    StoreAt(to, swapped);
    from += sizeof(xConnSetup);
    to += sizeof(xConnSetup);
    unsigned long copied =
        Pad4(setup.nbytesVendor) +
        sizeof(xPixmapFormat) * static_cast<unsigned long>(screenInfo.numPixmapFormats);
    std::memcpy(to, from, copied);
    from += copied;
    to += copied;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        const Screen* pScreen = screenInfo.screens[i];
        const auto root = LoadAt<xWindowRoot>(from);
        xWindowRoot swappedRoot{};
        SwapWinRoot(&root, &swappedRoot);
        StoreAt(to, swappedRoot);
        from += sizeof(xWindowRoot);
        to += sizeof(xWindowRoot);
        for (int d = 0; d < pScreen->numDepths; d++) {
            const auto depth = LoadAt<xDepth>(from);
            xDepth swappedDepth{};
            swappedDepth.depth = depth.depth;
            swappedDepth.nVisuals = Swap16(depth.nVisuals);
            StoreAt(to, swappedDepth);
            from += sizeof(xDepth);
            to += sizeof(xDepth);
            // The block holds the visuals it found, which its count says.
            for (int v = 0; v < depth.nVisuals; v++) {
                const auto visual = LoadAt<xVisualType>(from);
                xVisualType swappedVisual{};
                SwapVisual(&visual, &swappedVisual);
                StoreAt(to, swappedVisual);
                from += sizeof(xVisualType);
                to += sizeof(xVisualType);
            }
        }
    }
}

void WriteSConnectionInfo(Client* client, unsigned long size, const char* info) {
    // The copy is as large as the block, so it lives on the heap.
    XPtr<char> copy = XPtrCallocArray<char>(Pad4(size));
    if (!copy) {
        MarkClientException(client);
        return;
    }
    SwapConnSetupInfo(info, copy.get());
    WriteToClient(client, static_cast<int>(size), copy.get());
}

void SErrorEvent(xEvent* from, xEvent* to) {
    xError source;
    std::memcpy(&source, from, sizeof source);
    xError swapped{};
    swapped.type = X_Error;
    swapped.errorCode = source.errorCode;
    swapped.sequenceNumber = Swap16(source.sequenceNumber);
    swapped.resourceID = Swap32(source.resourceID);
    swapped.minorCode = Swap16(source.minorCode);
    swapped.majorCode = source.majorCode;
    std::memcpy(to, &swapped, sizeof swapped);
}

// Every reply starts with type, one byte, the sequence number and the length.
void SGenericReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, ReplyLayout(), reply, size);
}

void SListExtensionsReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, ReplyLayout(), reply, size);
}
