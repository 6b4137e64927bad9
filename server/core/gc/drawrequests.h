// The core drawing, image and text requests: checks in front of the GC's
// drawing operations, and GetImage read in bands.
#pragma once

#include <cstdint>

#include "base/misc.h"

struct Client;
struct Drawable;
struct GC;

// The destination and GC of a drawing request, through the client's
// one-entry caches; the GC is validated for the drawable.  0 or the error.
int DrawableAndGC(Client* client, XID drawID, XID gcID, Drawable** ppDraw, GC** ppGC);
// Whether GetImage may read the rectangle: inside the drawable, a window's
// border included, and only where a viewable window is on its screen.
bool RectangleReadable(Drawable* pDraw, long x, long y, long width, long height);

// The reply header of GetImage.
struct xGetImageReply {
    CARD8 type;
    CARD8 depth;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 visual;
    CARD32 pad[5];
};
static_assert(sizeof(xGetImageReply) == 32);

// Image bytes are read from the screen this many at a time.
constexpr unsigned long ImageBandBytes = 8192;
// At most this much of a GetImage reply is gathered before it is written.
constexpr std::uint64_t ImageGroupBytes = 64 * 1024;

// Bytes of a PutImage's data for the format (0 XYBitmap, 1 XYPixmap,
// 2 ZPixmap), in 64 bits so that no 16-bit dimensions can wrap it.
std::uint64_t PutImageBytes(unsigned format, unsigned depth, unsigned width, unsigned height,
                            unsigned leftPad);

// How a GetImage of width x height is cut: bytes per line, total bytes and
// lines per band.
struct ImageBands {
    std::uint64_t lineBytes;
    std::uint64_t totalBytes;
    unsigned bandLines;
};
// format 1 XYPixmap (planes: bits set in the restricted plane mask) or
// 2 ZPixmap.
ImageBands GetImageBands(unsigned format, unsigned depth, unsigned width, unsigned height,
                         unsigned planes);

// GetImage with the request's fields.  With imOut null the reply and its
// data go to the client; otherwise *imOut receives one buffer with the
// reply header followed by the whole image.  0 or an error.
int DoGetImage(Client* client, int format, XID drawable, int x, int y, int width, int height,
               Mask planemask, char** imOut);

int ProcCopyArea(Client* client);
int ProcCopyPlane(Client* client);
int ProcPolyPoint(Client* client);
int ProcPolyLine(Client* client);
int ProcPolySegment(Client* client);
int ProcPolyRectangle(Client* client);
int ProcPolyArc(Client* client);
int ProcFillPoly(Client* client);
int ProcPolyFillRectangle(Client* client);
int ProcPolyFillArc(Client* client);
int ProcPutImage(Client* client);
int ProcGetImage(Client* client);
int ProcPolyText(Client* client);
int ProcImageText(Client* client);
