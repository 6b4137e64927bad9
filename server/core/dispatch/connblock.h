// The connection set-up block every accepted client receives, and the
// wire records it is made of (in the server's byte order).
#pragma once

#include <cstddef>

#include "base/misc.h"

// What a client sends first.
struct xConnClientPrefix {
    CARD8 byteOrder;
    CARD8 pad;
    CARD16 majorVersion;
    CARD16 minorVersion;
    CARD16 nbytesAuthProto;
    CARD16 nbytesAuthString;
    CARD16 pad2;
};

struct xConnSetupPrefix {
    CARD8 success;
    CARD8 lengthReason;
    CARD16 majorVersion;
    CARD16 minorVersion;
    CARD16 length; // of what follows, in 4-byte units
};

struct xConnSetup {
    CARD32 release;
    CARD32 ridBase;
    CARD32 ridMask;
    CARD32 motionBufferSize;
    CARD16 nbytesVendor;
    CARD16 maxRequestSize;
    CARD8 numRoots;
    CARD8 numFormats;
    CARD8 imageByteOrder;
    CARD8 bitmapBitOrder;
    CARD8 bitmapScanlineUnit;
    CARD8 bitmapScanlinePad;
    CARD8 minKeyCode;
    CARD8 maxKeyCode;
    CARD32 pad2;
};

struct xPixmapFormat {
    CARD8 depth;
    CARD8 bitsPerPixel;
    CARD8 scanLinePad;
    CARD8 pad1;
    CARD32 pad2;
};

struct xWindowRoot {
    CARD32 windowId;
    CARD32 defaultColormap;
    CARD32 whitePixel;
    CARD32 blackPixel;
    CARD32 currentInputMask;
    CARD16 pixWidth;
    CARD16 pixHeight;
    CARD16 mmWidth;
    CARD16 mmHeight;
    CARD16 minInstalledMaps;
    CARD16 maxInstalledMaps;
    CARD32 rootVisualID;
    CARD8 backingStore;
    CARD8 saveUnders;
    CARD8 rootDepth;
    CARD8 nDepths;
};

struct xDepth {
    CARD8 depth;
    CARD8 pad1;
    CARD16 nVisuals;
    CARD32 pad2;
};

struct xVisualType {
    CARD32 visualID;
    CARD8 c_class;
    CARD8 bitsPerRGB;
    CARD16 colormapEntries;
    CARD32 redMask;
    CARD32 greenMask;
    CARD32 blueMask;
    CARD32 pad;
};

static_assert(sizeof(xConnClientPrefix) == 12);
static_assert(sizeof(xConnSetupPrefix) == 8);
static_assert(sizeof(xConnSetup) == 32);
static_assert(sizeof(xPixmapFormat) == 8);
static_assert(sizeof(xWindowRoot) == 40);
static_assert(sizeof(xDepth) == 8);
static_assert(sizeof(xVisualType) == 24);

constexpr CARD16 X_PROTOCOL = 11;
constexpr CARD16 X_PROTOCOL_REVISION = 0;
constexpr CARD16 MaxRequestUnits = 65535;

// The vendor string and release number the block announces.
extern const char VENDOR_STRING[];
constexpr CARD32 VENDOR_RELEASE = 1;

// The body of the set-up reply, its 8-byte prefix (length in units of the
// body), and the offset of the first root entry in the body.
extern char* ConnectionInfo;
extern xConnSetupPrefix connSetupPrefix;
extern int connBlockScreenStart;

// Builds the block from screenInfo, the root windows and the core devices;
// false when memory runs out.
bool CreateConnectionBlock();
void FreeConnectionBlock();
