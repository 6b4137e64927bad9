// The compact drawing requests: ids named by small caches, coordinates as
// short deltas, images perhaps compressed.  Each is expanded into the core
// request and run by the core's own handler for the carried client.
#include "extensions/lbx/lbxgfx.h"

#include <bit>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/replyspec.h"
#include "core/dispatch/requestview.h"
#include "core/gc/drawrequests.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "extensions/lbx/lbxio.h"
#include "extensions/lbx/lbxopts.h"
#include "extensions/lbx/lbxproxy.h"
#include "os/io.h"

namespace {

constexpr CARD8 kPrevious = 1; // CoordModePrevious
// A cache index is four bits wide: 0 to 14 name a slot, and 15 says that a 4-byte id comes with
// the request.
constexpr int kIdFollows = 15;
constexpr int kXYBitmap = 0, kXYPixmap = 1;

// The id at index moves to the front.
XID use(XID* cache, int index) {
    // The id is saved first because the move overwrites its slot. Using index 2 of A, B, C, D
    // gives C, A, B, D; index 0 moves nothing.
    XID id = cache[index];
    std::memmove(cache + 1, cache, static_cast<std::size_t>(index) * sizeof(XID));
    cache[0] = id;
    return id;
}

// A new id goes to the front; the last one drops out.
void push(XID* cache, XID id) {
    // The id is not looked for first, so one that is cached already takes a second slot.
    std::memmove(cache + 1, cache, (GFX_CACHE_SIZE - 1) * sizeof(XID));
    cache[0] = id;
}

// Ids begin at whatever byte the preceding field ended on, so the value is loaded through a byte
// pointer. It is in the client's byte order and is turned round when that differs from the
// server's.
CARD32 Load32(const Client* client, const CARD8* p) {
    CARD32 v = LoadAt<CARD32>(p);
    return client->swapped ? Swap32(v) : v;
}

// One half of a cache byte: bytes of id used (0 or 4), or -1 when the id
// that follows would lie past end.
int DecodeCacheHalf(const Client* client, XID* cache, int index, const CARD8* ids, const CARD8* end,
                    XID* out) {
    if (index != kIdFollows) {
        *out = use(cache, index);
        return 0;
    }
    // Checked before anything is stored: an id cut short leaves this cache and *out as they were.
    if (end - ids < 4) return -1;
    *out = Load32(client, ids);
    // The id enters the cache as it is read, so a later request can name it by index without
    // sending it again.
    push(cache, *out);
    return 4;
}

// GetImage's reply: the image's own length and its visual.
constexpr ReplyLayout getImageLayout = ReplyLayout().Card32(8, 12);

// Keeps the low 16 bits, so -5 is stored as 0xFFFB, and does no byte swapping.
void Put16(CARD8* p, int v) {
    StoreAt(p, static_cast<CARD16>(v));
}

// The core request the compact one became runs as the client's current
// request; the compact request is current again after.
int RunCore(Client* client, CARD8* req, CARD32 units) {
    // The handler finds its request through the client, so buffer and length are replaced for the
    // call and put back whatever it returns. req has to live just until then: callers pass a stack
    // array, a block freed on return or the shared graphics buffer.
    CARD8* savedBuffer = client->requestBuffer;
    CARD32 savedLen = client->reqLen;
    // Past 16 bits the length field is 0, as the reader leaves a big
    // request.
    Put16(req + 2, units > 0xFFFF ? 0 : static_cast<int>(units));
    client->requestBuffer = req;
    client->reqLen = units;
    // The first byte of the expanded request picks the handler, so it must be set before this
    // call.
    int rc = ProcVector[req[0]](client);
    client->requestBuffer = savedBuffer;
    client->reqLen = savedLen;
    return rc;
}

LbxClient* CarriedOf(Client* client) {
    // The callers use the entry without a null check: the client must have one.
    return lbxClients[client->index];
}

// The body of a compact request: its bytes and their end.
struct Body {
    const CARD8* at;
    const CARD8* end;
};

Body BodyOf(Client* client) {
    const CARD8* base = client->requestBuffer;
    // reqLen counts 4-byte units from the start of the request, header included, so the end also
    // takes in any padding bytes.
    return {base, base + 4 * static_cast<std::size_t>(client->reqLen)};
}

} // namespace

int LbxDecodeDrawableCache(Client* client, int index, const CARD8* ids, const CARD8* end,
                           XID* drawable) {
    return DecodeCacheHalf(client, CarriedOf(client)->drawableCache, index, ids, end, drawable);
}

int LbxDecodeGCCache(Client* client, int index, const CARD8* ids, const CARD8* end, XID* gc) {
    return DecodeCacheHalf(client, CarriedOf(client)->gcontextCache, index, ids, end, gc);
}

// The low half of the cache byte is the drawable, the high half the gc. Ids that follow come in
// the same order: 0xF2 takes the drawable from slot 2 and reads the gc's id from ids. The result,
// 0, 4 or 8, tells the caller where the next field starts.
int LbxDecodeGFXCache(Client* client, CARD8 cacheByte, const CARD8* ids, const CARD8* end,
                      XID* drawable, XID* gc) {
    int d = LbxDecodeDrawableCache(client, cacheByte & 0x0F, ids, end, drawable);
    if (d < 0) return -1;
    // ids + d steps over the drawable's id if there was one.
    int g = LbxDecodeGCCache(client, cacheByte >> 4, ids + d, end, gc);
    if (g < 0) return -1;
    return d + g;
}

int LbxDecodeDelta(const CARD8* p, const CARD8* end, int* value) {
    if (p >= end) return -1;
    // First bytes 0x80 to 0x8F mark the two-byte form; the rest are the value itself as a signed
    // byte, -112 to 127.
    if ((p[0] & 0xF0) != 0x80) {
        *value = static_cast<INT8>(p[0]);
        return 1;
    }
    if (end - p < 2) return -1;
    // The 12-bit value continues where the short form stops: below 0x800 it gives 128 to 2175,
    // from 0x800 up -2160 to -113. So 0x80 0x05 is 133 and 0x8F 0xFF is -113.
    int v = (p[0] & 0x0F) << 8 | p[1];
    *value = v & 0x800 ? v - 4208 : v + 128;
    return 2;
}

int LbxDecodePosition(const CARD8* p, const CARD8* end, int* value) {
    if (p >= end) return -1;
    // One byte holds 0 to 239; a top half of 0xF starts the two-byte form.
    if (p[0] < 0xF0) {
        *value = p[0];
        return 1;
    }
    if (end - p < 2) return -1;
    // Values up to 0xDFF give 240 to 3823; the top 512 are small negative positions, -512 to -1.
    // So 0xF0 0x00 is 240 and 0xFF 0xFF is -1.
    int v = (p[0] & 0x0F) << 8 | p[1];
    *value = v > 0xDFF ? static_cast<INT16>(v | 0xF000) : v + 240;
    return 2;
}

// Coded like a position but without negative values: 0 to 239 in one byte, 240 to 4335 in two.
int LbxDecodeSize(const CARD8* p, const CARD8* end, int* value) {
    if (p >= end) return -1;
    if (p[0] < 0xF0) {
        *value = p[0];
        return 1;
    }
    if (end - p < 2) return -1;
    *value = ((p[0] & 0x0F) << 8 | p[1]) + 240;
    return 2;
}

int LbxDecodeAngle(const CARD8* p, const CARD8* end, int* value) {
    if (p >= end) return -1;
    // Angles are in 1/64 degree, and the one-byte forms cover round values: 90 to 109 are 0 to 95
    // degrees in steps of 5, 110 to 127 are 105 to 360 in steps of 15. The negative side runs from
    // -5 to -100 in steps of 5, then from -105 to -360 in steps of 15. Byte 96 gives 6 * 320 =
    // 1920, or 30 degrees.
    const int b = static_cast<INT8>(p[0]);
    if (b >= 90 && b <= 109) {
        *value = (b - 90) * 320;
    } else if (b >= 110) {
        *value = (b - 103) * 960;
    } else if (b >= -110 && b <= -91) {
        *value = (b + 90) * 320;
    } else if (b <= -111) {
        *value = (b + 104) * 960;
    } else {
        // A first byte of -90 to 89 is the high half of the plain 16-bit angle, most significant
        // byte first whatever the client's byte order. Those values run from -23040 to 23039, so
        // they do not collide with the one-byte forms.
        if (end - p < 2) return -1;
        *value = static_cast<INT16>(p[0] << 8 | p[1]);
        return 2;
    }
    return 1;
}

namespace {

using ValueDecoder = int (*)(const CARD8*, const CARD8*, int*);

// Values of the kinds given, in turn, into 16-bit fields; bytes written,
// -1 when the encoded values end inside one.
template <std::size_t N>
int DecodeValues(const CARD8* in, const CARD8* end, CARD8* out, const ValueDecoder (&kinds)[N],
                 int (*combine)(int*, int*, std::size_t)) {
    // out is not bounds-checked: the caller must supply 2 bytes for each byte of input, which is
    // enough because a value uses at least one byte.
    CARD8* start = out;
    // Carries the last absolute position from one group of N values to the next; it starts at 0,
    // so the first group's deltas are absolute.
    int carry[N] = {};
    while (in < end) {
        int v[N];
        for (std::size_t i = 0; i < N; i++) {
            int n = kinds[i](in, end, &v[i]);
            // Also ends a request that stops between the values of one group, as the decoders fail
            // at end. Empty input skips the loop and gives 0 bytes.
            if (n < 0) return -1;
            in += n;
        }
        // Has to follow the whole group, since a segment's second point is computed from its
        // first.
        if (combine) combine(v, carry, N);
        for (std::size_t i = 0; i < N; i++, out += 2)
            Put16(out, v[i]);
    }
    return static_cast<int>(out - start);
}

// Segments: x1, y1 from the previous segment's, x2, y2 from x1, y1.
int CombineSegment(int* v, int* carry, std::size_t) {
    // The start must be made absolute before the end is added to it. Deltas 10, 20, 5, 0 and then
    // 1, 1, 5, 0 become 10, 20, 15, 20 and 11, 21, 16, 21: the carry follows the start points, not
    // the end points.
    v[0] = carry[0] += v[0];
    v[1] = carry[1] += v[1];
    v[2] += v[0];
    v[3] += v[1];
    return 0;
}

// Rectangles and arcs: x and y from the previous one's.
int CombineCorner(int* v, int* carry, std::size_t) {
    // Sizes, and an arc's angles, are not deltas and stay as decoded.
    v[0] = carry[0] += v[0];
    v[1] = carry[1] += v[1];
    return 0;
}

} // namespace

// The deltas are not summed here: the requests built from points are marked as relative to the
// previous point, and the core does the adding.
int LbxDecodePoints(const CARD8* in, const CARD8* end, CARD8* out) {
    static constexpr ValueDecoder kinds[] = {LbxDecodeDelta, LbxDecodeDelta};
    return DecodeValues(in, end, out, kinds, nullptr);
}

int LbxDecodeSegment(const CARD8* in, const CARD8* end, CARD8* out) {
    static constexpr ValueDecoder kinds[] = {LbxDecodeDelta, LbxDecodeDelta, LbxDecodeDelta,
                                             LbxDecodeDelta};
    return DecodeValues(in, end, out, kinds, CombineSegment);
}

int LbxDecodeRectangle(const CARD8* in, const CARD8* end, CARD8* out) {
    static constexpr ValueDecoder kinds[] = {LbxDecodeDelta, LbxDecodeDelta, LbxDecodeSize,
                                             LbxDecodeSize};
    return DecodeValues(in, end, out, kinds, CombineCorner);
}

int LbxDecodeArc(const CARD8* in, const CARD8* end, CARD8* out) {
    static constexpr ValueDecoder kinds[] = {LbxDecodeDelta, LbxDecodeDelta, LbxDecodeSize,
                                             LbxDecodeSize,  LbxDecodeAngle, LbxDecodeAngle};
    return DecodeValues(in, end, out, kinds, CombineCorner);
}

namespace {

// Poly requests: cache byte at ids - 2 (FillPoly: ids - 3), pad count at
// ids - 1; header bytes of the core request.
int DecodePolyBody(Client* client, CARD8 opcode, LbxPolyDecoder decode, const CARD8* ids,
                   CARD8 cacheByte, int headerBytes, CARD8 byte1, CARD8* extra) {
    // Cuts the padding off, resolves the ids, then decodes the rest of the request as values
    // behind a core header. It serves each poly request through the decode function it is given.
    const Body body = BodyOf(client);
    const int pad = ids[-1];
    // The pad bytes must come off before decoding, because a zero byte is a valid delta and would
    // add points or spoil the last group.
    if (body.end - ids < pad) return BadLength;
    const CARD8* end = body.end - pad;
    XID drawable = 0, gc = 0;
    int idBytes = LbxDecodeGFXCache(client, cacheByte, ids, end, &drawable, &gc);
    if (idBytes < 0) return BadLength;
    const CARD8* values = ids + idBytes;
    const long encoded = end - values;
    // Every value becomes at most a 16-bit field, from at least one byte.
    XPtr<CARD8> req(
        static_cast<CARD8*>(Xalloc(static_cast<unsigned long>(headerBytes + 2 * encoded + 4))));
    // The block is freed when this function returns, after RunCore is done with it.
    if (!req) return BadAlloc;
    int n = decode(values, end, req.get() + headerBytes);
    if (n < 0) return BadLength;
    CARD8* r = req.get();
    r[0] = opcode;
    r[1] = byte1;
    StoreAt(r + 4, static_cast<CARD32>(drawable));
    StoreAt(r + 8, static_cast<CARD32>(gc));
    // FillPoly's extra header word lies between the gc and the points; with the 12-byte header the
    // values start there instead.
    if (extra) std::memcpy(r + 12, extra, 4);
    // The decoders here write groups of 2, 4 or 6 fields, so n is a multiple of 4. Two segments
    // give (12 + 16) / 4 = 7 units.
    const CARD32 units = static_cast<CARD32>((headerBytes + n) / 4);
    return RunCore(client, r, units);
}

} // namespace

int LbxDecodePoly(Client* client, CARD8 opcode, LbxPolyDecoder decode) {
    const CARD8* p = client->requestBuffer;
    // Points and lines are sent on as relative coordinates; for the other requests this byte is
    // unused and 0.
    const CARD8 byte1 = opcode == X_PolyPoint || opcode == X_PolyLine ? kPrevious : 0;
    return DecodePolyBody(client, opcode, decode, p + 6, p[4], 12, byte1, nullptr);
}

int LbxDecodeFillPoly(Client* client) {
    const CARD8* p = client->requestBuffer;
    // Byte 5 is the shape, byte 6 the pad count, so the ids start one byte later than in the other
    // poly requests.
    CARD8 extra[4] = {p[5], kPrevious, 0, 0};
    return DecodePolyBody(client, X_FillPoly, LbxDecodePoints, p + 7, p[4], 16, 0, extra);
}

namespace {

// Positions then sizes, as many as out holds; bytes used or -1.
int DecodeGeometry(const CARD8* in, const CARD8* end, int positions, int sizes, int* out) {
    // Positions come before sizes; a caller whose request has them the other way round makes two
    // calls. Bytes after the last value are left to the caller.
    const CARD8* start = in;
    for (int i = 0; i < positions + sizes; i++) {
        int n = (i < positions ? LbxDecodePosition : LbxDecodeSize)(in, end, &out[i]);
        if (n < 0) return -1;
        in += n;
    }
    return static_cast<int>(in - start);
}

int DecodeCopy(Client* client, CARD8 opcode, const CARD8* cacheBytes, const CARD8* ids,
               CARD32 plane) {
    const Body body = BodyOf(client);
    XID src = 0, dst = 0, gc = 0;
    // Source and destination share one cache, so the destination's index counts after the source
    // has moved to the front. With A, B, C cached and index 1 for both, the source is B, the cache
    // becomes B, A, C, and the destination is A. Exchanging the two calls would resolve other ids.
    int s = LbxDecodeDrawableCache(client, cacheBytes[0] & 0x0F, ids, body.end, &src);
    if (s < 0) return BadLength;
    int d = LbxDecodeGFXCache(client, cacheBytes[1], ids + s, body.end, &dst, &gc);
    if (d < 0) return BadLength;
    int g[6];
    // The values come in the order of the core's fields: source x and y, destination x and y,
    // width, height.
    if (DecodeGeometry(ids + s + d, body.end, 4, 2, g) < 0) return BadLength;
    CARD8 r[32] = {};
    r[0] = opcode;
    StoreAt(r + 4, static_cast<CARD32>(src));
    StoreAt(r + 8, static_cast<CARD32>(dst));
    StoreAt(r + 12, static_cast<CARD32>(gc));
    for (int i = 0; i < 6; i++)
        Put16(r + 16 + 2 * i, g[i]);
    // The plane is the eighth unit, which CopyArea does not have.
    if (opcode == X_CopyPlane) StoreAt(r + 28, plane);
    return RunCore(client, r, opcode == X_CopyPlane ? 8 : 7);
}

// The client's graphics buffer, grown to size; null when it cannot be.
CARD8* get_gfx_buffer(Client* client, unsigned long size) {
    LbxClient* lc = CarriedOf(client);
    // The buffer grows and does not shrink, so it is reused from one text request to the next.
    // Pointer and size change together, after the allocation succeeded. A later growth may move
    // the block, so the result must not be kept across requests.
    if (lc->gb_size < size) {
        pointer grown = Xrealloc(lc->gfx_buffer, size);
        if (!grown) return nullptr;
        lc->gfx_buffer = grown;
        lc->gb_size = size;
    }
    return static_cast<CARD8*>(lc->gfx_buffer);
}

// Text: the core request's 16-byte header, then the rest of the compact
// request from rest on, padded to 4 bytes.
int DecodeText(Client* client, CARD8 opcode, CARD8 byte1, XID drawable, XID gc, const int* xy,
               const CARD8* rest, const CARD8* end) {
    const unsigned long restBytes = static_cast<unsigned long>(end - rest);
    // Rounds up to whole units: 5 bytes of text make 16 + 5 = 21, padded to 24 bytes or 6 units.
    const unsigned long bytes = (16 + restBytes + 3) & ~3UL;
    CARD8* r = get_gfx_buffer(client, bytes);
    if (!r) return BadAlloc;
    // The buffer still holds an earlier request, whose bytes would otherwise show up in the
    // padding. rest must not point into this buffer, as it is copied after the clearing.
    std::memset(r, 0, bytes);
    r[0] = opcode;
    r[1] = byte1;
    StoreAt(r + 4, static_cast<CARD32>(drawable));
    StoreAt(r + 8, static_cast<CARD32>(gc));
    Put16(r + 12, xy[0]);
    Put16(r + 14, xy[1]);
    std::memcpy(r + 16, rest, restBytes);
    return RunCore(client, r, static_cast<CARD32>(bytes / 4));
}

} // namespace

int LbxDecodeCopyArea(Client* client) {
    const CARD8* p = client->requestBuffer;
    // The two cache bytes are at 4 and 5, with the ids right behind them.
    return DecodeCopy(client, X_CopyArea, p + 4, p + 6, 0);
}

int LbxDecodeCopyPlane(Client* client) {
    const CARD8* p = client->requestBuffer;
    // The plane takes bytes 4 to 7, which moves the cache bytes to 8 and 9.
    return DecodeCopy(client, X_CopyPlane, p + 8, p + 10, RequestView(client).Card32(4));
}

int LbxDecodePolyText(Client* client) {
    const Body body = BodyOf(client);
    const CARD8* p = client->requestBuffer;
    XID drawable = 0, gc = 0;
    int idBytes = LbxDecodeGFXCache(client, p[4], p + 5, body.end, &drawable, &gc);
    if (idBytes < 0) return BadLength;
    int xy[2];
    int n = DecodeGeometry(p + 5 + idBytes, body.end, 2, 0, xy);
    if (n < 0) return BadLength;
    const CARD8 opcode = p[1] == X_LbxPolyText8 ? X_PolyText8 : X_PolyText16;
    // The text items are not parsed here. They go on up to the end of the request, padding
    // included, and the core's handler takes them apart.
    return DecodeText(client, opcode, 0, drawable, gc, xy, p + 5 + idBytes + n, body.end);
}

int LbxDecodeImageText(Client* client) {
    const Body body = BodyOf(client);
    const CARD8* p = client->requestBuffer;
    XID drawable = 0, gc = 0;
    int idBytes = LbxDecodeGFXCache(client, p[4], p + 6, body.end, &drawable, &gc);
    if (idBytes < 0) return BadLength;
    int xy[2];
    int n = DecodeGeometry(p + 6 + idBytes, body.end, 2, 0, xy);
    if (n < 0) return BadLength;
    const CARD8* string = p + 6 + idBytes + n;
    const bool wide = p[1] == X_LbxImageText16;
    // Byte 5 counts characters, and a wide one takes two bytes. The exact length keeps the compact
    // request's own padding out of the string.
    const long stringBytes = (wide ? 2L : 1L) * p[5];
    if (body.end - string < stringBytes) return BadLength;
    return DecodeText(client, wide ? X_ImageText16 : X_ImageText8, p[5], drawable, gc, xy, string,
                      string + stringBytes);
}

namespace {

// Bitmap images: those coded with the bitmap methods, with lines padded
// to 32 bits.
bool IsBitmapImage(int format, int depth) {
    // The XY formats count whatever their depth; another format counts at depth 1 if the server's
    // first pixmap format stores one bit per pixel.
    return format == kXYBitmap || format == kXYPixmap ||
           (depth == 1 && screenInfo.formats[0].bitsPerPixel == 1);
}

// The planes an XYPixmap of the depth holds, as the core counts them.
Mask PlanesOf(int format, unsigned depth, Mask planemask) {
    // Mask bits above the depth name no plane and must not be counted: depth 8 with all bits set
    // leaves 0xFF, 8 planes. A depth of 32 is left out because the shift could be as wide as the
    // type.
    if (format == kXYPixmap && depth < 32) planemask &= (Mask{1} << depth) - 1;
    return planemask;
}

Bool ReverseBits() {
    // Becomes the coders' reverse argument, which says that the leftmost pixel is in the least
    // significant bit.
    return screenInfo.bitmapBitOrder == LSBFirst;
}

} // namespace

int LbxDecodePutImage(Client* client) {
    LbxClient* lc = CarriedOf(client);
    const Body body = BodyOf(client);
    const CARD8* p = client->requestBuffer;
    const CARD8 method = p[4];
    const CARD8 cacheByte = p[5];
    const CARD8 h = p[6];
    int format, depth, leftPad;
    const CARD8* at = p + 7;
    // The short header packs format and a depth of 1 to 8 into one byte, with no left pad: 0xDC is
    // format 2, depth 8.
    if (h & 0x80) {
        format = (h >> 5) & 0x03;
        depth = ((h >> 2) & 0x07) + 1;
        leftPad = 0;
    } else {
        // The long header has room for depths 1 to 32 and puts format and left pad in a second
        // byte: 0x5C 0x40 is depth 24, format 2, pad 0.
        depth = ((h >> 2) & 0x1F) + 1;
        format = (at[0] >> 5) & 0x03;
        leftPad = at[0] & 0x1F;
        at++;
    }
    int g[4];
    // The size comes before the position here, hence two calls; g ends up as width, height, x, y.
    int n = DecodeGeometry(at, body.end, 0, 2, g);
    if (n < 0) return BadLength;
    at += n;
    n = DecodeGeometry(at, body.end, 2, 0, g + 2);
    if (n < 0) return BadLength;
    at += n;
    XID drawable = 0, gc = 0;
    n = LbxDecodeGFXCache(client, cacheByte, at, body.end, &drawable, &gc);
    if (n < 0) return BadLength;
    at += n;
    const int width = g[0], height = g[1];
    const bool bitmap = IsBitmapImage(format, depth);
    // The left pad's pixels are part of each line's data. In a bitmap, 30 pixels with a pad of 3
    // need 33 bits, so 8 bytes a line.
    const long pixels = static_cast<long>(width) + leftPad;
    const long bytesPerLine =
        bitmap ? (pixels + 31) / 32 * 4 : PixmapBytePad(static_cast<int>(pixels), depth);
    // An XYPixmap's planes follow each other: to the coder they are one
    // bitmap of planes x height lines, as GetImage codes them.
    const unsigned planes = format == kXYPixmap ? static_cast<unsigned>(depth) : 1;
    // At most 4335 + 31 pixels of 32 planes by 4335 lines: no overflow.
    const unsigned long long imageBytes =
        static_cast<unsigned long long>(bytesPerLine) * static_cast<unsigned>(height) * planes;
    // Six units of header, then the image rounded up to whole units. The limit is checked before
    // the allocation, so a few bytes of request cannot ask for an unbounded block.
    const unsigned long long units = (imageBytes + 3) / 4 + 6;
    if (units > MaxBigRequestUnits) return BadLength;
    // Zeroed, so the padding after the image and the header bytes not set below are 0.
    XPtr<CARD8> req(static_cast<CARD8*>(Xcalloc(static_cast<unsigned long>(units * 4))));
    if (!req) return BadAlloc;
    CARD8* r = req.get();
    CARD8* image = r + 24;
    const long data = body.end - at;
    if (method == 0) {
        // More data than the image needs is accepted, since the request itself is padded to 4
        // bytes; just the image's bytes are copied.
        if (static_cast<unsigned long long>(data) < imageBytes) return BadLength;
        std::memcpy(image, at, static_cast<std::size_t>(imageBytes));
    } else {
        // Bitmap and pixmap methods have different types, so the parts needed are picked out here
        // and the code below serves both. init and inited point into the method's entry, so that
        // the flag set below lasts beyond this request.
        LbxImageDecodeProc decode = nullptr;
        LbxImageInitProc* init = nullptr;
        Bool* inited = nullptr;
        if (bitmap) {
            if (LbxBitmapCompMethod* m = LbxSrvrLookupBitmapCompMethod(lc->proxy, method)) {
                decode = m->decompFunc;
                init = &m->compInit;
                inited = &m->inited;
            }
        } else if (LbxPixmapCompMethod* m = LbxSrvrLookupPixmapCompMethod(lc->proxy, method)) {
            decode = m->decompFunc;
            init = &m->compInit;
            inited = &m->inited;
        }
        // A method number the proxy's tables do not have is reported back as the bad value.
        if (!decode) {
            client->errorValue = method;
            return BadValue;
        }
        // A method is initialised at its first use. Bitmap methods share the flag with
        // LbxDecodeGetImage, so whichever comes first does it.
        if (!*inited) {
            if (*init) (*init)();
            *inited = TRUE;
        }
        // A code that does not decode draws nothing.
        if (decode(at, static_cast<int>(data), image, static_cast<int>(imageBytes),
                   static_cast<int>(pixels), static_cast<int>(bytesPerLine), ReverseBits()) <= 0) {
            client->errorValue = method;
            return BadValue;
        }
    }
    // The image is already in place at byte 24, so the header is filled in last, once nothing can
    // fail before the handler runs.
    r[0] = X_PutImage;
    r[1] = static_cast<CARD8>(format);
    StoreAt(r + 4, static_cast<CARD32>(drawable));
    StoreAt(r + 8, static_cast<CARD32>(gc));
    Put16(r + 12, width);
    Put16(r + 14, height);
    Put16(r + 16, g[2]);
    Put16(r + 18, g[3]);
    r[20] = static_cast<CARD8>(leftPad);
    r[21] = static_cast<CARD8>(depth);
    return RunCore(client, r, static_cast<CARD32>(units));
}

int LbxDecodeGetImage(Client* client) {
    LbxClient* lc = CarriedOf(client);
    RequestView req(client);
    const int format = req.Card8(20);
    const XID drawable = req.Card32(4);
    const int width = req.Card16(12), height = req.Card16(14);
    const Mask planemask = req.Card32(16);
    char* got = nullptr;
    // The core's reply comes back in got, head first and image behind it, so that the image can be
    // coded before anything is sent.
    int rc = DoGetImage(client, format, drawable, req.Int16(8), req.Int16(10), width, height,
                        planemask, &got);
    if (rc != Success) return rc;
    XPtr<char> whole(got);
    xGetImageReply core;
    std::memcpy(&core, got, sizeof core);
    const CARD32 imageUnits = core.length;
    // The image itself, without the reply's padding to 4 bytes.
    const unsigned long imageBytes = static_cast<unsigned long>(
        GetImageBands(static_cast<unsigned>(format), core.depth, static_cast<unsigned>(width),
                      static_cast<unsigned>(height),
                      static_cast<unsigned>(std::popcount(PlanesOf(format, core.depth, planemask))))
            .totalBytes);
    // The total length is handled as an int further down, so head and image together must stay
    // within 31 bits.
    if (4UL * imageUnits > 0x7FFFFFFFUL - 32) return BadAlloc;
    // Sized for the uncompressed image, which is the largest that can be sent. Zeroing makes the
    // padding after compressed data go out as zeros.
    XPtr<CARD8> reply(static_cast<CARD8*>(Xcalloc(4UL * imageUnits + 32)));
    if (!reply) return BadAlloc;
    unsigned char* image = reinterpret_cast<unsigned char*>(got + sizeof core);
    CARD8 methodOpCode = 0;
    int compressed = 0;
    // Other images get no method in this function and are sent as they are.
    if (IsBitmapImage(format, core.depth)) {
        if (LbxBitmapCompMethod* m = LbxSrvrFindPreferredBitmapCompMethod(lc->proxy)) {
            if (!m->inited) {
                if (m->compInit) m->compInit();
                m->inited = TRUE;
            }
            // Lines are padded to 32 bits as in LbxDecodePutImage, but a fetched image has no left
            // pad.
            const int bytesPerLine = (width + 31) / 32 * 4;
            // The space offered is the image's own size, so a code that would be larger fails.
            // methodOpCode then stays 0 and the image goes uncompressed.
            if (m->compFunc(image, reply.get() + 32, static_cast<int>(imageBytes),
                            static_cast<int>(imageBytes), width, bytesPerLine, ReverseBits(),
                            &compressed) == 0)
                methodOpCode = static_cast<CARD8>(m->methodOpCode);
        }
    }
    // A code of 5 bytes takes 2 units, the last 3 bytes being zero padding.
    const CARD32 dataUnits = methodOpCode ? static_cast<CARD32>((compressed + 3) / 4) : imageUnits;
    // Also overwrites whatever a failed coder left in the reply.
    if (!methodOpCode) std::memcpy(reply.get() + 32, image, imageBytes);
    CARD8* r = reply.get();
    r[0] = X_Reply;
    r[1] = core.depth;
    StoreAt<CARD16>(r + 2, static_cast<CARD16>(client->sequence));
    // The length of what follows the head, as the client must read it; the next field is the
    // length of the uncompressed image. The two are equal when no method was used.
    StoreAt<CARD32>(r + 4, dataUnits);
    StoreAt<CARD32>(r + 8, imageUnits);
    StoreAt<CARD32>(r + 12, core.visual);
    r[16] = methodOpCode;
    // For an image of 100 units, a code of up to 25 goes outside the stream's compression, and one
    // of 26 goes through SendReply.
    const int total = 32 + 4 * static_cast<int>(dataUnits);
    // The head and the image (bytes) go out as one piece.  Well compressed
    // data gain nothing from the stream's compression and go outside it.
    if (methodOpCode && dataUnits <= imageUnits / 4) {
        // This path does not pass through SendReply, so the head is put into the client's byte
        // order here.
        if (client->swapped) SwapReplyFields(getImageLayout, r, 32);
        (void)UncompressedWriteToClient(client, total, reinterpret_cast<const char*>(r));
    } else {
        SendReply(client, getImageLayout, r, total);
    }
    return Success;
}
