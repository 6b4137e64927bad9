// Option negotiation of StartProxy: what the proxy proposes, what the
// server takes, and the image compression methods agreed on.
#pragma once

#include "base/misc.h"
#include "extensions/lbx/lbxstream.h"

struct LbxProxy;

using LbxImageEncodeProc = int (*)(unsigned char* in, unsigned char* out, int outspace, int inbytes,
                                   int width, int bytesPerLine, Bool reverse, int* outlen);
using LbxImageDecodeProc = int (*)(const unsigned char* in, int inbytes, unsigned char* out,
                                   int outbytes, int width, int bytesPerLine, Bool reverse);
using LbxImageInitProc = void (*)();

struct LbxBitmapCompMethod {
    const char* methodName;
    Bool inited;
    int methodOpCode;
    LbxImageInitProc compInit;
    LbxImageEncodeProc compFunc;
    LbxImageDecodeProc decompFunc;
};

struct LbxPixmapCompMethod {
    const char* methodName;
    unsigned formatMask;
    int depthCount;
    const int* depths;
    Bool inited;
    int methodOpCode;
    LbxImageInitProc compInit;
    LbxImageEncodeProc compFunc;
    LbxImageDecodeProc decompFunc;
};

extern LbxBitmapCompMethod LbxBitmapCompMethods[];
extern const int LbxNumBitmapCompMethods;
// This server has no pixmap method.
extern LbxPixmapCompMethod* const LbxPixmapCompMethods;
extern const int LbxNumPixmapCompMethods;

struct LbxNegOpts {
    int nopts; // 255 after a failed parse
    short proxyDeltaN;
    short proxyDeltaMaxLen;
    short serverDeltaN;
    short serverDeltaMaxLen;
    LbxStreamOpts streamOpts;
    int numBitmapCompMethods;
    unsigned char* bitmapCompMethods; // rows of LbxBitmapCompMethods
    int numPixmapCompMethods;
    unsigned char* pixmapCompMethods;
    int** pixmapCompDepths; // per method: the count, then the depths
    Bool squish;
    Bool useTags;
};

void LbxOptionInit(LbxNegOpts* pno);
// Frees the method lists a parse allocated.
void LbxOptionFree(LbxNegOpts* pno);
// Reply bytes written into reply (at most replyRoom), or -1 when the
// options are malformed or their answers do not fit.
int LbxOptionParse(LbxNegOpts* pno, const unsigned char* popt, int optlen, unsigned char* reply,
                   int replyRoom);

LbxBitmapCompMethod* LbxSrvrLookupBitmapCompMethod(LbxProxy* proxy, int methodOpCode);
LbxPixmapCompMethod* LbxSrvrLookupPixmapCompMethod(LbxProxy* proxy, int methodOpCode);
LbxBitmapCompMethod* LbxSrvrFindPreferredBitmapCompMethod(LbxProxy* proxy);
LbxPixmapCompMethod* LbxSrvrFindPreferredPixmapCompMethod(LbxProxy* proxy, int format, int depth);
