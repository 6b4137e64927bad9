// GetImage: the rectangle checked against its drawable, then read through
// the screen in bands of about 8 KB, each censored for an untrusted client,
// and sent a group of bands at a time.
#include <algorithm>
#include <bit>
#include <cstring>

#include "base/protocol.h"
#include "base/xptr.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/gc/drawrequests.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "os/io.h"
#include "os/securityhooks.h"
#include "region/regionstr.h"

// Reads a rectangle of a window or pixmap and delivers it as a GetImage reply, either straight to
// the client or into a buffer handed to an internal caller. ProcGetImage unpacks the request and
// DoGetImage does the work: it checks access and RectangleReadable, then sizes the reply with
// GetImageBands. All checks and allocations come before the reply header is written, because no
// error can replace a reply already begun. The pixels then follow band by band, once for ZPixmap
// or once per selected plane for XYPixmap. VisibleRegion holds what an untrusted client may see
// while the bands are read.
bool RectangleReadable(Drawable* pDraw, long x, long y, long width, long height) {
    if (pDraw->type == DrawablePixmap)
        return x >= 0 && y >= 0 && x + width <= pDraw->width && y + height <= pDraw->height;
    // A window drawable is the start of its Window, which is what makes this cast valid.
    auto* pWin = reinterpret_cast<Window*>(pDraw);
    const Screen* pScreen = pDraw->pScreen;
    const long border = pWin->borderWidth;
    if (!pWin->viewable) return false;
    // The rectangle is relative to the window, so the window's own position is added before
    // comparing with the screen edges.
    if (pDraw->x + x < 0 || pDraw->x + x + width > pScreen->width || pDraw->y + y < 0 ||
        pDraw->y + y + height > pScreen->height)
        return false;
    // The border may be read too: with width 100 and border 2, x may start at -2 and the right
    // edge may reach 102.
    return x >= -border && x + width <= pDraw->width + border && y >= -border &&
           y + height <= pDraw->height + border;
}

namespace {

constexpr unsigned XYPixmap = 1, ZPixmap = 2;

// The part of a window an untrusted client may see, in window coordinates.
struct VisibleRegion {
    Region* region = nullptr;
    VisibleRegion(Client* client, Drawable* pDraw) {
        // For these clients and drawables region stays null, and readPlane then skips the
        // censoring step.
        if (client->trustLevel == XSecurityClientTrusted || pDraw->type != DrawableWindow) return;
        region = NotClippedByChildren(reinterpret_cast<Window*>(pDraw));
        // The region arrives in screen coordinates, while the image rectangle is given relative to
        // the window.
        if (region) miTranslateRegion(region, -pDraw->x, -pDraw->y);
    }
    ~VisibleRegion() {
        if (region) miRegionDestroy(region);
    }
    // The destructor frees the region, so a copy would free it a second time.
    VisibleRegion(const VisibleRegion&) = delete;
    VisibleRegion& operator=(const VisibleRegion&) = delete;
};

} // namespace

// Works out the bytes per line, the bytes of the whole image and the lines read at once. An empty
// image leaves bandLines at 0, which callers must take as nothing to read.
ImageBands GetImageBands(unsigned format, unsigned depth, unsigned width, unsigned height,
                         unsigned planes) {
    ImageBands b{};
    if (format == ZPixmap) {
        b.lineBytes = static_cast<std::uint64_t>(
            PixmapBytePad(static_cast<int>(width), static_cast<int>(depth)));
        b.totalBytes = b.lineBytes * height;
    } else {
        // Each plane holds one bit per pixel, padded to 32 bits: a width of 100 gives 131 / 32 = 4
        // words, or 16 bytes.
        b.lineBytes = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
        b.totalBytes = b.lineBytes * height * planes;
    }
    if (b.lineBytes == 0 || height == 0) return b;
    // A line longer than a band is still read whole, as a band of one line.
    std::uint64_t lines = b.lineBytes >= ImageBandBytes ? 1 : ImageBandBytes / b.lineBytes;
    if (lines > height) lines = height;
    if (lines < height) {
        // Bands that are not the last should end on a 4-byte boundary. With 6-byte lines, 7 lines
        // make 42 bytes and drop to 6 lines, 36 bytes; if only 1 line fits, the second loop raises
        // it to 2 lines, 12 bytes.
        while ((lines * b.lineBytes) % 4 && lines > 1)
            lines--;
        while ((lines * b.lineBytes) % 4)
            lines++;
    }
    b.bandLines = static_cast<unsigned>(lines);
    return b;
}

// With imOut null the reply goes to the client. Otherwise *imOut receives one block holding the
// header and the pixels, which the caller then owns; it is set only on success.
int DoGetImage(Client* client, int format, XID drawable, int x, int y, int width, int height,
               Mask planemask, char** imOut) {
    if (format != XYPixmap && format != ZPixmap) {
        client->errorValue = static_cast<XID>(format);
        return BadValue;
    }
    Drawable* pDraw = SecurityLookupAnyDrawable(drawable, client, SecurityReadAccess);
    if (!pDraw) {
        client->errorValue = drawable;
        return BadDrawable;
    }
    if (pDraw->type == UndrawableWindow) return BadMatch;
    if (!RectangleReadable(pDraw, x, y, width, height)) return BadMatch;

    const unsigned depth = pDraw->depth;
    // Bits above the depth name no plane and must not be counted: at depth 4 a mask of 0xff
    // becomes 0x0f, so four planes are sized and sent.
    if (format == XYPixmap && depth < 32) planemask &= (Mask{1} << depth) - 1;
    const ImageBands bands = GetImageBands(
        static_cast<unsigned>(format), depth, static_cast<unsigned>(width),
        static_cast<unsigned>(height), static_cast<unsigned>(std::popcount(planemask)));
    // The reply counts 4-byte units in 32 bits.
    const std::uint64_t units = (bands.totalBytes + 3) / 4;
    if (units > 0xffffffffu) return BadAlloc;

    auto reply = StartReply<xGetImageReply>(client, static_cast<CARD32>(units));
    reply.depth = static_cast<CARD8>(depth);
    if (pDraw->type == DrawableWindow) reply.visual = wVisual(reinterpret_cast<Window*>(pDraw));

    const std::uint64_t bandBytes = bands.lineBytes * bands.bandLines;
    // Bands are read one by one but sent several at a time: one write per
    // 8 KB band would cost more than reading it.
    const std::uint64_t planeBytes = bands.lineBytes * static_cast<unsigned>(height);
    // The buffer holds a whole number of bands, at least one, but no more than one plane needs. If
    // the group limit were 30000 bytes and a band 8000, it would be 24000.
    const std::uint64_t groupBytes =
        bandBytes
            ? std::min(planeBytes, std::max(bandBytes, ImageGroupBytes / bandBytes * bandBytes))
            : 0;
    XPtr<char> image;
    XPtr<char> band;
    char* out = nullptr;
    if (imOut) {
        // Header and pixels share one block here, so their sum must also fit in 32 bits.
        if (bands.totalBytes > 0xffffffffu - sizeof reply) return BadAlloc;
        image = XPtrArray<char>(static_cast<unsigned long>(sizeof reply + bands.totalBytes));
        if (!image) return BadAlloc;
        std::memcpy(image.get(), &reply, sizeof reply);
        out = image.get() + sizeof reply;
    } else {
        if (groupBytes) {
            band = XPtrArray<char>(static_cast<unsigned long>(groupBytes));
            if (!band) return BadAlloc;
        }
        // The header announces the full length, so exactly that much data has to follow it.
        WriteReply(client, X_GetImage, &reply);
    }

    VisibleRegion visible(client, pDraw);
    Screen* pScreen = pDraw->pScreen;
    // One plane (XYPixmap) or all of them (ZPixmap), band by band.
    auto readPlane = [&](unsigned long mask) {
        std::size_t held = 0; // bytes of read bands not yet sent
        for (int done = 0; done < height;) {
            const int lines = std::min(static_cast<int>(bands.bandLines), height - done);
            const auto bytes = static_cast<std::size_t>(bands.lineBytes) * lines;
            char* dst = imOut ? out : band.get() + held;
            pScreen->GetImage(pDraw, x, y + done, width, lines, static_cast<unsigned>(format), mask,
                              dst);
            // Censoring works on the band in place, before any of it can be sent.
            if (visible.region)
                securityHooks.SecurityCensorImage(
                    client, visible.region, static_cast<long>(bands.lineBytes), pDraw, x, y + done,
                    width, lines, static_cast<unsigned>(format), dst);
            done += lines;
            if (imOut) {
                out += bytes;
                continue;
            }
            held += bytes;
            // Send when another full band might not fit, or when the plane is finished. This keeps
            // the next read inside the buffer and leaves nothing held over between planes.
            if (held + bandBytes > groupBytes || done == height) {
                WriteReplyData(client, static_cast<int>(held), band.get());
                held = 0;
            }
        }
    };
    if (bands.bandLines) {
        if (format == ZPixmap) {
            readPlane(planemask);
        } else {
            // Planes go out from the highest bit down, at depth 4 as 8, 4, 2, 1. A mask with no
            // valid bits sends the header alone.
            for (unsigned long bit = 1ul << (depth - 1); bit; bit >>= 1)
                if (planemask & bit) readPlane(bit);
        }
    }
    // Releasing passes ownership on; without it the block would be freed on return.
    if (imOut) *imOut = image.release();
    return client->exceptionStatus;
}

// format in the data byte; drawable, x, y, width, height, plane mask.
int ProcGetImage(Client* client) {
    RequestView req(client);
    return DoGetImage(client, req.Card8(1), req.Card32(4), req.Int16(8), req.Int16(10),
                      req.Card16(12), req.Card16(14), req.Card32(16), nullptr);
}
