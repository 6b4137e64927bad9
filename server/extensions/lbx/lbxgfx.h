// The compact drawing requests of LBX and the value encodings they use.
#pragma once

#include "base/misc.h"
#include "core/dispatch/client.h"

constexpr CARD8 X_LbxPolyText8 = 28;
constexpr CARD8 X_LbxImageText16 = 31;

// Decoders of one encoded value at p (not past end): bytes used, -1 when
// the value runs past end.
int LbxDecodeDelta(const CARD8* p, const CARD8* end, int* value);
int LbxDecodePosition(const CARD8* p, const CARD8* end, int* value);
int LbxDecodeSize(const CARD8* p, const CARD8* end, int* value);
int LbxDecodeAngle(const CARD8* p, const CARD8* end, int* value);

// The ids a cache byte names, from the caches or from ids (read in the
// client's byte order, never past end); bytes of ids used, -1 when one
// would lie past end.
int LbxDecodeGFXCache(Client* client, CARD8 cacheByte, const CARD8* ids, const CARD8* end,
                      XID* drawable, XID* gc);
int LbxDecodeDrawableCache(Client* client, int index, const CARD8* ids, const CARD8* end,
                           XID* drawable);
int LbxDecodeGCCache(Client* client, int index, const CARD8* ids, const CARD8* end, XID* gc);

// Encoded values from in to end into the core request's 16-bit fields at
// out; bytes written, -1 when the values end inside an item.
using LbxPolyDecoder = int (*)(const CARD8* in, const CARD8* end, CARD8* out);
int LbxDecodePoints(const CARD8* in, const CARD8* end, CARD8* out);
int LbxDecodeSegment(const CARD8* in, const CARD8* end, CARD8* out);
int LbxDecodeRectangle(const CARD8* in, const CARD8* end, CARD8* out);
int LbxDecodeArc(const CARD8* in, const CARD8* end, CARD8* out);

// Request handlers of a carried client; each answers as the core request
// it becomes.  Dispatch has checked the fixed part's length and swapped
// its fields (CopyPlane's plane, GetImage's); the encoded ids and values
// after it are read and checked here.
int LbxDecodePoly(Client* client, CARD8 opcode, LbxPolyDecoder decode);
int LbxDecodeFillPoly(Client* client);
int LbxDecodeCopyArea(Client* client);
int LbxDecodeCopyPlane(Client* client);
int LbxDecodePolyText(Client* client);
int LbxDecodeImageText(Client* client);
int LbxDecodePutImage(Client* client);
int LbxDecodeGetImage(Client* client);
