// The drawing, image and text requests over the wire in both byte orders:
// their length, lookup, match and value errors in order, GetImage replies
// byte for byte (images of many bands included), PutImage's checks, the
// NoExpose that follows a copy, and the parsing of PolyText items.
#include <cstdint>
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;
using wiretest::Expect;
using wiretest::ExpectCode;
using wiretest::ExpectError;

// Protocol opcodes, unscoped and one byte wide, so they pass directly as the first byte of a
// request and as the major opcode expected in errors and events.
enum : std::uint8_t {
    X_CreateWindow = 1,
    X_MapWindow = 8,
    X_OpenFont = 45,
    X_CreatePixmap = 53,
    X_CreateGC = 55,
    X_ChangeGC = 56,
    X_SetClipRectangles = 59,
    X_CopyArea = 62,
    X_CopyPlane = 63,
    X_PolyPoint = 64,
    X_PolyLine = 65,
    X_PolySegment = 66,
    X_PolyRectangle = 67,
    X_PolyArc = 68,
    X_FillPoly = 69,
    X_PolyFillRectangle = 70,
    X_PolyFillArc = 71,
    X_PutImage = 72,
    X_GetImage = 73,
    X_PolyText8 = 74,
    X_PolyText16 = 75,
    X_ImageText8 = 76,
    X_ImageText16 = 77,
};
// Core protocol error codes, compared with the code byte of the error a request brings back.
constexpr int BadValue = 2, BadFont = 7, BadAlloc = 11, BadMatch = 8, BadDrawable = 9, BadGC = 13,
              BadLength = 16;
constexpr std::uint8_t XYBitmap = 0, XYPixmap = 1, ZPixmap = 2;
constexpr std::uint8_t NoExpose = 14;
// Bits of the GC value mask. The values after the mask go in order from the lowest bit to the
// highest, so a foreground comes before a font and a font before graphics exposures.
constexpr std::uint32_t GCForeground = 1u << 2, GCFont = 1u << 14, GCGraphicsExposures = 1u << 16;
constexpr std::uint32_t CWBackPixel = 1u << 1;

// Fixture whose tests run once for each byte order. Every test starts with two drawables of
// different depth and a GC for each. A GC may be used with any drawable of its depth, not just the
// one it was created on, and the match checks rest on that pairing.
class DrawingRequestsTest : public wiretest::ServerSuite {
  protected:
    // Open fills c.setup, which the next line reads, so a fatal failure there ends the set-up
    // early. The depth has to be known before the first pixmap is created, and the pixmaps have to
    // exist before the GCs.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ServerSuite::Open(c));
        depth = c.setup.screens.at(0).rootDepth;
        pixmap = CreatePixmap(depth, 100, 100);
        bitmap = CreatePixmap(1, 16, 16);
        gc = CreateGC(pixmap);
        gc1 = CreateGC(bitmap);
    }

    std::uint32_t CreatePixmap(std::uint8_t d, std::uint16_t w, std::uint16_t h) {
        // The ID is chosen on the client's side, so it is returned even when the request fails;
        // the failed expectation is what reports that.
        std::uint32_t pid = c.NewId();
        EXPECT_FALSE(c.Do(c.Make(X_CreatePixmap, d).Put32(pid).Put32(c.Root()).Put16(w).Put16(h)));
        return pid;
    }
    // One value is needed for each bit set in the mask, lowest bit first. A mask of 0 with no
    // values gives a GC with the protocol's defaults, among them foreground 0 and graphics
    // exposures on.
    std::uint32_t CreateGC(std::uint32_t drawable, std::uint32_t mask = 0,
                           const std::vector<std::uint32_t>& values = {}) {
        std::uint32_t id = c.NewId();
        wire::Request r = c.Make(X_CreateGC).Put32(id).Put32(drawable).Put32(mask);
        for (std::uint32_t v : values)
            r.Put32(v);
        EXPECT_FALSE(c.Do(r));
        return id;
    }
    // Changes the GC for the rest of the test, so a later drawing through it uses this pixel until
    // it is set again.
    void SetForeground(std::uint32_t g, std::uint32_t pixel) {
        EXPECT_FALSE(c.Do(c.Make(X_ChangeGC).Put32(g).Put32(GCForeground).Put32(pixel)));
    }
    // A mapped window of the root's depth, background 0.
    std::uint32_t MappedWindow(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h,
                               std::uint16_t border = 0, bool map = true) {
        std::uint32_t wid = c.NewId();
        wire::Request r = c.Make(X_CreateWindow).Put32(wid).Put32(c.Root());
        // The casts keep the two's complement bits, so -1 goes out as 0xffff and the server reads
        // it back as a signed position.
        r.Put16(static_cast<std::uint16_t>(x)).Put16(static_cast<std::uint16_t>(y));
        // Class 1 is InputOutput and visual 0 copies the parent's. The border width comes after
        // the size, and the position given is that of the border's outer corner.
        r.Put16(w).Put16(h).Put16(border).Put16(1).Put32(0).Put32(CWBackPixel).Put32(0);
        EXPECT_FALSE(c.Do(r));
        if (map) {
            EXPECT_FALSE(c.Do(c.Make(X_MapWindow).Put32(wid)));
        }
        return wid;
    }
    // Builds the request without sending it, so a test can hand it to Ask for an error or to
    // ReplyBytes for the raw reply. The default mask asks for all planes.
    wire::Request GetImage(std::uint8_t format, std::uint32_t drawable, std::int16_t x,
                           std::int16_t y, std::uint16_t w, std::uint16_t h,
                           std::uint32_t planes = 0xffffffff) const {
        return c.Make(X_GetImage, format)
            .Put32(drawable)
            .Put16(static_cast<std::uint16_t>(x))
            .Put16(static_cast<std::uint16_t>(y))
            .Put16(w)
            .Put16(h)
            .Put32(planes);
    }
    // The size of the data is not compared with w, h and d here, which lets the checks send too
    // little or too much. Pad fills up the last word, so data meant to be short has to be short by
    // whole words.
    wire::Request PutImage(std::uint8_t format, std::uint32_t drawable, std::uint32_t g,
                           std::uint16_t w, std::uint16_t h, std::int16_t x, std::int16_t y,
                           std::uint8_t leftPad, std::uint8_t d, const Bytes& data) const {
        wire::Request r = c.Make(X_PutImage, format).Put32(drawable).Put32(g).Put16(w).Put16(h);
        r.Put16(static_cast<std::uint16_t>(x)).Put16(static_cast<std::uint16_t>(y));
        r.Put8(leftPad).Put8(d).Put16(0).PutBytes(data);
        return r.Pad();
    }
    // The image data of a GetImage reply (after its 32-byte header).
    Bytes ImageOf(const wire::Request& r) {
        Bytes reply = wiretest::ReplyBytes(c, r);
        // A reply without a full header gives an empty image. Callers therefore compare the size
        // before they index into the result.
        if (reply.size() < 32) return {};
        return Bytes(reply.begin() + 32, reply.end());
    }
    // Pixels in the server's image byte order, 32 bits each.
    std::uint32_t PixelIn(const Bytes& data, std::size_t index) const {
        // The index counts pixels, not bytes. The byte that lands in bits 24 to 31 is widened to
        // 32 bits unsigned first, because as a promoted int a value of 0x80 or more would be
        // shifted into the sign bit.
        const std::uint8_t* p = data.data() + index * 4;
        return c.setup.imageByteOrder == 0
                   ? p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24
                   : p[3] | p[2] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[0]) << 24;
    }
    // A ZPixmap of w x h pixels, each different from its neighbours.
    static Bytes Pattern(std::uint16_t w, std::uint16_t h, unsigned seed) {
        Bytes b;
        for (unsigned i = 0; i < static_cast<unsigned>(w) * h; i++) {
            // The product wraps modulo 2^32, and as the multiplier is odd, pixels stay distinct
            // within the low 24 bits for any image under 2^24 pixels. With seed 7, pixel 0 is
            // 0x000007 and pixel 1 is 0x3779b8, stored as b8 79 37 00. The bytes are laid down in
            // this order whatever the server's image order is, so tests read them back through
            // PixelIn.
            std::uint32_t v = (i * 2654435761u + seed) & 0xffffff;
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v >> 16));
            b.push_back(0);
        }
        return b;
    }

    wiretest::Client c;
    std::uint8_t depth = 0;
    // gc has the depth of pixmap and gc1 that of bitmap, which is 1. Crossing them is how the
    // tests provoke BadMatch.
    std::uint32_t pixmap = 0, bitmap = 0, gc = 0, gc1 = 0;
};

// Each request, shorter than its fixed part, and the exact ones longer too.
TEST_P(DrawingRequestsTest, LengthErrors) {
    // The units count the whole request in 4-byte words, its header included. CopyArea, CopyPlane
    // and GetImage have fixed lengths of 7, 8 and 5, so they are tried one word below and one
    // above; the others carry lists or data and are tried one below their minimum.
    struct Case {
        std::uint8_t major;
        std::uint32_t units;
    };
    for (Case k : std::vector<Case>{{X_CopyArea, 6},
                                    {X_CopyArea, 8},
                                    {X_CopyPlane, 7},
                                    {X_CopyPlane, 9},
                                    {X_PolyPoint, 2},
                                    {X_PolyLine, 2},
                                    {X_PolySegment, 2},
                                    {X_PolyRectangle, 2},
                                    {X_PolyArc, 2},
                                    {X_FillPoly, 3},
                                    {X_PolyFillRectangle, 2},
                                    {X_PolyFillArc, 2},
                                    {X_PutImage, 5},
                                    {X_GetImage, 4},
                                    {X_GetImage, 6},
                                    {X_PolyText8, 3},
                                    {X_PolyText16, 3},
                                    {X_ImageText8, 3},
                                    {X_ImageText16, 3}}) {
        wire::Request r = c.Make(k.major);
        // Starts at 1 because the header is the first unit. All fields are zero and name no
        // drawable, so BadLength also shows that the length is checked before any lookup.
        for (std::uint32_t i = 1; i < k.units; i++)
            r.Put32(0);
        // GetImage is the one request here that is answered with a reply, so it goes through Ask;
        // the rest go through Do.
        auto error = k.major == X_GetImage ? c.Ask(r).error : c.Do(r);
        ExpectCode(error, BadLength, k.major);
    }
    // Lists that are not whole records: found after the drawable and GC.
    const std::vector<std::uint8_t> bytes(20, 0);
    // 20 bytes are two and a half records of 8 bytes, or one and two thirds of an arc's 12. With a
    // drawable that does not exist the same list gives BadDrawable instead, which fixes the order
    // of the two checks.
    for (std::uint8_t major :
         {X_PolySegment, X_PolyRectangle, X_PolyArc, X_PolyFillRectangle, X_PolyFillArc}) {
        ExpectCode(c.Do(c.Make(major).Put32(pixmap).Put32(gc).PutBytes(bytes)), BadLength, major);
        ExpectError(c.Do(c.Make(major).Put32(0x0bad).Put32(gc).PutBytes(bytes)), BadDrawable,
                    0x0bad, major);
    }
    // The string lengths of the image text requests.
    for (auto [major, units] : {std::pair{X_ImageText8, 5u}, std::pair{X_ImageText16, 6u}}) {
        // The data byte announces 3 characters: 3 bytes take one word after the four fixed units,
        // and 6 bytes take two, hence 5 and 6. The loop adds 2 or 3 words, so each request is one
        // word longer than its string allows.
        wire::Request r = c.Make(major, 3).Put32(pixmap).Put32(gc).Put32(0);
        for (std::uint32_t i = 4; i < units + 1; i++)
            r.Put32(0);
        ExpectCode(c.Do(r), BadLength, major);
    }
}

// The shared drawable-and-GC check: missing drawable, missing GC, and a GC
// of another depth; values of the point modes and polygon shapes first.
TEST_P(DrawingRequestsTest, DrawableGCAndValueErrors) {
    // An ID taken from the client's range but not given to any resource, so a lookup of it must
    // fail and the error must carry it back.
    const std::uint32_t none = c.NewId();
    // A list of whole records for each of them.
    const std::vector<std::uint8_t> list(24, 0);
    // 24 bytes divide evenly into points of 4 bytes, segments and rectangles of 8 and arcs of 12,
    // so no length error can hide the lookup errors. For PolyText8 the first 4 bytes are the
    // position and the rest are empty items.
    for (std::uint8_t major : {X_PolyPoint, X_PolyLine, X_PolySegment, X_PolyRectangle, X_PolyArc,
                               X_PolyFillRectangle, X_PolyFillArc, X_PolyText8}) {
        ExpectError(c.Do(c.Make(major).Put32(none).Put32(gc).PutBytes(list)), BadDrawable, none,
                    major);
        ExpectError(c.Do(c.Make(major).Put32(pixmap).Put32(none).PutBytes(list)), BadGC, none,
                    major);
        // Both IDs exist here and just the depths differ. The next line sends the same list with
        // the GC of depth 1 and must succeed, which pins the error on the GC.
        ExpectCode(c.Do(c.Make(major).Put32(bitmap).Put32(gc).PutBytes(list)), BadMatch, major);
        EXPECT_FALSE(c.Do(c.Make(major).Put32(bitmap).Put32(gc1).PutBytes(list)));
    }
    // Mode and shape are checked before the lookups.
    ExpectError(c.Do(c.Make(X_PolyPoint, 2).Put32(none).Put32(gc).Put32(0)), BadValue, 2,
                X_PolyPoint);
    ExpectError(c.Do(c.Make(X_PolyLine, 7).Put32(none).Put32(gc).Put32(0)), BadValue, 7,
                X_PolyLine);
    // Shape 3 is one above the highest, 2. The next request has a valid shape and a bad coordinate
    // mode, and the one after has both at their highest valid values, so the error moves on to the
    // drawable.
    ExpectError(c.Do(c.Make(X_FillPoly).Put32(none).Put32(gc).Put8(3).Put8(0).Put16(0)), BadValue,
                3, X_FillPoly);
    ExpectError(c.Do(c.Make(X_FillPoly).Put32(none).Put32(gc).Put8(2).Put8(2).Put16(0)), BadValue,
                2, X_FillPoly);
    ExpectError(c.Do(c.Make(X_FillPoly).Put32(none).Put32(gc).Put8(2).Put8(1).Put16(0)),
                BadDrawable, none, X_FillPoly);
    // A single point encloses nothing, yet the request is valid and must be accepted without an
    // error.
    EXPECT_FALSE(
        c.Do(c.Make(X_FillPoly).Put32(pixmap).Put32(gc).Put8(0).Put8(1).Put16(0).Put32(0)));
    // An input-only window has no depth a GC could match.
    std::uint32_t inputOnly = c.NewId();
    // Class 2 is InputOnly, for which the protocol demands border width 0; x and y are sent
    // together as one zero word.
    EXPECT_FALSE(c.Do(c.Make(X_CreateWindow)
                          .Put32(inputOnly)
                          .Put32(c.Root())
                          .Put32(0)
                          .Put16(10)
                          .Put16(10)
                          .Put16(0)
                          .Put16(2)
                          .Put32(0)
                          .Put32(0)));
    // The list of rectangles is empty, so the match check has to come before any shortcut for
    // having nothing to draw.
    ExpectCode(c.Do(c.Make(X_PolyFillRectangle).Put32(inputOnly).Put32(gc)), BadMatch,
               X_PolyFillRectangle);
    // The server survives drawing with a cached GC whose drawable has gone.
    std::uint32_t gone = CreatePixmap(1, 4, 4);
    // Draws once with gc1 on the small pixmap, so that the GC was last used with the drawable
    // freed by the next request.
    EXPECT_FALSE(c.Do(c.Make(X_PolyPoint).Put32(gone).Put32(gc1).Put32(0)));
    // Opcode 54 is FreePixmap.
    EXPECT_FALSE(c.Do(c.Make(54).Put32(gone)));
    // The GC outlives the pixmap it last drew on. It is still found, so the answer is BadMatch for
    // the root's depth and not BadGC.
    ExpectCode(c.Do(c.Make(X_PolyPoint).Put32(c.Root()).Put32(gc1).Put32(0)), BadMatch,
               X_PolyPoint);
}

// Builds a copy of 4 x 4 pixels from (0, 0) to (1, 1). That area lies inside both pixmaps, so a
// valid copy leaves nothing to expose, and it overlaps itself when source and destination are the
// same. The plane is used by CopyPlane alone, which has one word more than CopyArea.
wire::Request Copy(const wiretest::Client& c, std::uint8_t major, std::uint32_t src,
                   std::uint32_t dst, std::uint32_t g, std::uint32_t plane = 0) {
    wire::Request r = c.Make(major).Put32(src).Put32(dst).Put32(g);
    r.Put16(0).Put16(0).Put16(1).Put16(1).Put16(4).Put16(4);
    if (major == X_CopyPlane) r.Put32(plane);
    return r;
}

TEST_P(DrawingRequestsTest, CopyChecks) {
    const std::uint32_t none = c.NewId();
    // These GCs have graphics exposures turned off, so the copies that succeed below must not send
    // an event; the last line of the test checks that none arrived.
    const std::uint32_t quiet = CreateGC(pixmap, GCGraphicsExposures, {0});
    const std::uint32_t quiet1 = CreateGC(bitmap, GCGraphicsExposures, {0});
    for (std::uint8_t major : {X_CopyArea, X_CopyPlane}) {
        ExpectError(c.Do(Copy(c, major, none, pixmap, quiet, 1)), BadDrawable, none, major);
        ExpectError(c.Do(Copy(c, major, pixmap, none, quiet, 1)), BadDrawable, none, major);
        ExpectError(c.Do(Copy(c, major, pixmap, pixmap, none, 1)), BadGC, none, major);
        // The GC is compared with the destination: quiet has the depth of pixmap and not that of
        // bitmap.
        ExpectCode(c.Do(Copy(c, major, pixmap, bitmap, quiet, 1)), BadMatch, major);
    }
    // Depths must agree for an area copy, not for a plane copy.
    ExpectError(c.Do(Copy(c, X_CopyArea, bitmap, pixmap, quiet)), BadMatch, pixmap, X_CopyArea);
    EXPECT_FALSE(c.Do(Copy(c, X_CopyPlane, bitmap, pixmap, quiet, 1)));
    // The highest plane of the source, 0x800000 at depth 24. The GC changes to quiet1 because the
    // destination is now the bitmap.
    EXPECT_FALSE(c.Do(Copy(c, X_CopyPlane, pixmap, bitmap, quiet1, 1u << (depth - 1))));
    // A plane must be exactly one bit within the source's depth: 0 has no bit, 3 has two, and 1 <<
    // depth is the first bit past the end.
    for (std::uint32_t plane : {0u, 3u, 1u << depth, 0x80000000u})
        ExpectError(c.Do(Copy(c, X_CopyPlane, pixmap, pixmap, quiet, plane)), BadValue, plane,
                    X_CopyPlane);
    // The limit comes from the source, so 2 is already out of range for a bitmap of depth 1.
    ExpectError(c.Do(Copy(c, X_CopyPlane, bitmap, bitmap, quiet1, 2)), BadValue, 2, X_CopyPlane);
    EXPECT_TRUE(c.events.empty());
}

// With graphics exposures (a new GC's default) a copy is followed by
// NoExpose where nothing of the destination was left unpainted.
TEST_P(DrawingRequestsTest, CopyIsFollowedByNoExpose) {
    // Drops whatever arrived during set-up, since the test counts the events that follow.
    c.events.clear();
    EXPECT_FALSE(c.Do(Copy(c, X_CopyArea, pixmap, pixmap, gc)));
    // The copy is the last request but one, as Do itself sends another after it. The number has to
    // be taken before the next Do moves it on, and the cast keeps the 16 bits that an event
    // carries.
    std::uint16_t areaSequence = static_cast<std::uint16_t>(c.conn.LastSequence() - 1);
    EXPECT_FALSE(c.Do(Copy(c, X_CopyPlane, bitmap, pixmap, gc, 1)));
    std::uint16_t planeSequence = static_cast<std::uint16_t>(c.conn.LastSequence() - 1);
    auto events = wiretest::TakeEvents(c, NoExpose);
    ASSERT_EQ(events.size(), 2u);
    for (auto [event, sequence, major] : {std::tuple{events[0], areaSequence, X_CopyArea},
                                          std::tuple{events[1], planeSequence, X_CopyPlane}}) {
        Expect want(c.Order());
        // The event names the destination, not the source: pixmap in both cases, although the
        // plane copy reads from bitmap. The minor opcode before the major one is 0 for core
        // requests.
        want.U8(NoExpose).U8(0).U16(sequence).U32(pixmap).U16(0).U8(major).ZerosTo(32);
        EXPECT_EQ(event.Raw(), want.Get());
    }
}

TEST_P(DrawingRequestsTest, GetImageRepliesAndBands) {
    // 100 lines of 400 bytes: five bands of 20 lines.
    const Bytes image = Pattern(100, 100, 7);
    EXPECT_FALSE(c.Do(PutImage(ZPixmap, pixmap, gc, 100, 100, 0, 0, 0, depth, image)));
    Bytes reply = wiretest::ReplyBytes(c, GetImage(ZPixmap, pixmap, 0, 0, 100, 100));
    // The reply length counts 4-byte units after the header: 100 x 100 pixels of 4 bytes are 40000
    // bytes, or 10000 units. The visual that follows is 0, as a pixmap has none.
    Expect head = wiretest::ReplyHead(c, 10000, depth);
    head.U32(0).Zeros(20);
    ASSERT_EQ(reply.size(), 32u + 40000u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 32), head.Get());
    // Pixels come back with the bits of the depth only.
    for (std::size_t i = 0; i < 10000; i++)
        ASSERT_EQ(PixelIn(reply, 8 + i), PixelIn(image, i) & 0xffffff) << i;
    // A part, through a plane mask.
    Bytes part = ImageOf(GetImage(ZPixmap, pixmap, 30, 41, 7, 50, 0x00ff00));
    ASSERT_EQ(part.size(), 7u * 50 * 4);
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 7; x++)
            ASSERT_EQ(PixelIn(part, y * 7 + x), PixelIn(image, (41 + y) * 100 + 30 + x) & 0x00ff00);
    // XYPixmap: one plane after another from the top, 16 bytes a line.
    Bytes planes = ImageOf(GetImage(XYPixmap, pixmap, 0, 0, 100, 100, 0xff800001));
    ASSERT_EQ(planes.size(), 2u * 16 * 100);
    for (int p = 0; p < 2; p++) {
        const int bit = p == 0 ? 23 : 0;
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 100; x++) {
                // The leftmost pixel is the lowest bit of its byte. For plane 1, y = 2 and x = 10
                // this reads byte 1600 + 32 + 1 and its bit 2.
                int got = planes[p * 1600 + y * 16 + x / 8] >> (x % 8) & 1;
                ASSERT_EQ(got, static_cast<int>(PixelIn(image, y * 100 + x) >> bit & 1))
                    << p << " " << x << "," << y;
            }
    }
    // No planes, no data.
    Bytes none = wiretest::ReplyBytes(c, GetImage(XYPixmap, pixmap, 0, 0, 100, 100, 0));
    EXPECT_EQ(none, wiretest::ReplyHead(c, 0, depth).U32(0).Zeros(20).Get());
    // A zero-sized rectangle.
    EXPECT_EQ(ImageOf(GetImage(ZPixmap, pixmap, 5, 5, 0, 9)).size(), 0u);
}

// An XYPixmap plane of 600 lines of 28 bytes is read in three bands; the
// whole ZPixmap (sixty bands) is sent in several writes, the last one short.
TEST_P(DrawingRequestsTest, GetImageOfManyBands) {
    const std::uint32_t tall = CreatePixmap(depth, 200, 600);
    Bytes all;
    // The whole image is 120000 units, more than a 16-bit request length can hold, so it goes in
    // as six strips of 100 lines. Each strip has its own seed, so a band returned from the wrong
    // strip shows up. gc serves here because tall has the same depth as pixmap.
    for (int strip = 0; strip < 6; strip++) {
        Bytes part = Pattern(200, 100, static_cast<unsigned>(strip));
        EXPECT_FALSE(c.Do(PutImage(ZPixmap, tall, gc, 200, 100, 0,
                                   static_cast<std::int16_t>(strip * 100), 0, depth, part)));
        all.insert(all.end(), part.begin(), part.end());
    }
    // One plane, bit 5. A line of 200 bits is padded to 224, which is 28 bytes.
    Bytes plane = ImageOf(GetImage(XYPixmap, tall, 0, 0, 200, 600, 1u << 5));
    ASSERT_EQ(plane.size(), 28u * 600);
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 200; x++)
            ASSERT_EQ(plane[y * 28 + x / 8] >> (x % 8) & 1,
                      static_cast<int>(PixelIn(all, y * 200 + x) >> 5 & 1))
                << x << "," << y;
    // 480000 bytes in one reply, compared pixel by pixel so that a band lost, repeated or cut
    // short is found at its index.
    Bytes whole = ImageOf(GetImage(ZPixmap, tall, 0, 0, 200, 600));
    ASSERT_EQ(whole.size(), all.size());
    for (std::size_t i = 0; i < 200 * 600; i++)
        ASSERT_EQ(PixelIn(whole, i), PixelIn(all, i) & 0xffffff) << i;
}

// Rows and columns across each other: their union holds about n * n boxes.
// A list whose region would take millions of boxes is refused and the GC
// keeps its clip; a smaller one of the same kind clips as given.
TEST_P(DrawingRequestsTest, ClipListsOfTooManyBoxesAreRefused) {
    // A separate GC without a clip, so that clearing reaches the whole bitmap whatever clip gc1
    // has at the time.
    const std::uint32_t clear = CreateGC(bitmap, GCForeground, {0});
    // The default foreground is 0, which would not show on the cleared bitmap.
    SetForeground(gc1, 1);
    // Builds n rows and n columns, each 1 thick and 2n long, at -n, -n + 2 and so on up to n - 2.
    // For an even n they cover the even coordinates. Each odd line between the rows is cut into n
    // separate boxes, so n = 64 gives about 4096 boxes and n = 2048 about four million, from a
    // list of just 2n rectangles.
    auto clip = [&](int n) {
        wire::Request r = c.Make(X_SetClipRectangles, 0).Put32(gc1).Put16(0).Put16(0);
        for (int i = 0; i < n; i++) {
            // Negative coordinates are sent as their 16-bit two's complement.
            const auto far = static_cast<std::uint16_t>(-n),
                       at = static_cast<std::uint16_t>(2 * i - n);
            r.Put16(far).Put16(at).Put16(static_cast<std::uint16_t>(2 * n)).Put16(1);
            r.Put16(at).Put16(far).Put16(1).Put16(static_cast<std::uint16_t>(2 * n));
        }
        return r;
    };
    // The rows of the bitmap filled through gc1, as counts of set pixels.
    auto filledRows = [&] {
        // Clears first, so that pixels from an earlier call cannot be counted again.
        wire::Request fill = c.Make(X_PolyFillRectangle).Put32(bitmap).Put32(clear);
        EXPECT_FALSE(c.Do(fill.Put16(0).Put16(0).Put16(16).Put16(16)));
        wire::Request draw = c.Make(X_PolyFillRectangle).Put32(bitmap).Put32(gc1);
        EXPECT_FALSE(c.Do(draw.Put16(0).Put16(0).Put16(16).Put16(16)));
        const Bytes image = ImageOf(GetImage(ZPixmap, bitmap, 0, 0, 16, 16));
        std::vector<int> rows;
        // The line length is taken from the reply, as lines are padded. An empty image gives a
        // stride of 0 and no rows, and the comparison then fails without reading past the end.
        const std::size_t stride = image.size() / 16;
        for (std::size_t y = 0; y < 16 && stride; y++) {
            int n = 0;
            // The 16 pixels of a line fill its first 2 bytes and the rest is padding. Counting
            // bits makes the result independent of their order within a byte.
            for (std::size_t i = 0; i < 2; i++)
                n += __builtin_popcount(image[y * stride + i]);
            rows.push_back(n);
        }
        return rows;
    };
    // A known clip of 4 x 4 pixels in the corner, set before the refused list. If the failed
    // request had removed or replaced it, the counts would differ from four rows of 4 and twelve
    // rows of 0.
    wire::Request corner = c.Make(X_SetClipRectangles, 0).Put32(gc1).Put16(0).Put16(0);
    EXPECT_FALSE(c.Do(corner.Put16(0).Put16(0).Put16(4).Put16(4)));
    std::vector<int> cornerRows(16, 0);
    std::fill(cornerRows.begin(), cornerRows.begin() + 4, 4);

    ExpectCode(c.Do(clip(2048)), BadAlloc, X_SetClipRectangles);
    EXPECT_EQ(filledRows(), cornerRows);

    EXPECT_FALSE(c.Do(clip(64)));
    std::vector<int> gridRows;
    // An even line lies under a clip row and is filled across, 16 pixels. An odd line shows just
    // the even columns, 8 pixels.
    for (int y = 0; y < 16; y++)
        gridRows.push_back(y % 2 ? 8 : 16);
    EXPECT_EQ(filledRows(), gridRows);
}

TEST_P(DrawingRequestsTest, GetImageChecks) {
    const std::uint32_t none = c.NewId();
    // Format 0 is valid for PutImage but not for GetImage. The next line adds a missing drawable
    // to a bad format, and the format must win.
    ExpectError(c.Ask(GetImage(0, pixmap, 0, 0, 1, 1)).error, BadValue, 0, X_GetImage);
    ExpectError(c.Ask(GetImage(3, none, 0, 0, 1, 1)).error, BadValue, 3, X_GetImage);
    ExpectError(c.Ask(GetImage(ZPixmap, none, 0, 0, 1, 1)).error, BadDrawable, none, X_GetImage);
    struct Rect {
        std::int16_t x, y;
        std::uint16_t w, h;
    };
    // Each rectangle leaves the 100 x 100 pixmap by one pixel: left, top, right by its width,
    // right by its position, and bottom.
    for (Rect r : {Rect{-1, 0, 1, 1}, Rect{0, -1, 1, 1}, Rect{0, 0, 101, 1}, Rect{99, 0, 2, 1},
                   Rect{0, 99, 1, 2}})
        ExpectCode(c.Ask(GetImage(ZPixmap, pixmap, r.x, r.y, r.w, r.h)).error, BadMatch,
                   X_GetImage);
    // A window may be read with its border, but only where the screen is.
    const std::uint16_t screenWidth = c.setup.screens.at(0).width;
    // The border's outer corner is 20 pixels from the right edge of the screen, so the inside
    // starts 18 pixels from it. Reading 18 pixels from -2 stays on the screen, while 100 from 0
    // runs off it. Starting at -3 is on the screen but one pixel outside the border.
    const std::uint32_t edge =
        MappedWindow(static_cast<std::int16_t>(screenWidth - 20), 10, 100, 10, 2);
    EXPECT_EQ(ImageOf(GetImage(ZPixmap, edge, -2, -2, 18, 14)).size(), 18u * 14 * 4);
    ExpectCode(c.Ask(GetImage(ZPixmap, edge, 0, 0, 100, 10)).error, BadMatch, X_GetImage);
    ExpectCode(c.Ask(GetImage(ZPixmap, edge, -3, 0, 4, 4)).error, BadMatch, X_GetImage);
    // With its border of 1 the window measures 32 x 22 from (-1, -1), the largest rectangle that
    // can be read.
    const std::uint32_t win = MappedWindow(10, 10, 30, 20, 1);
    Bytes reply = wiretest::ReplyBytes(c, GetImage(ZPixmap, win, -1, -1, 32, 22));
    ASSERT_GE(reply.size(), 12u);
    // Bytes 8 to 11 of the reply hold the visual, which for a window is its own and not 0.
    EXPECT_EQ(wire::Get32(c.Order(), reply.data() + 8), c.setup.screens.at(0).rootVisual);
    ExpectCode(c.Ask(GetImage(ZPixmap, win, -2, 0, 4, 4)).error, BadMatch, X_GetImage);
    // The width is allowed, since 31 from 0 ends with the right border, but 22 lines from 0 go one
    // past the bottom border.
    ExpectCode(c.Ask(GetImage(ZPixmap, win, 0, 0, 31, 22)).error, BadMatch, X_GetImage);
    // The same place and size but not mapped, so the window has no contents on the screen to read.
    const std::uint32_t unmapped = MappedWindow(10, 10, 30, 20, 0, false);
    ExpectCode(c.Ask(GetImage(ZPixmap, unmapped, 0, 0, 1, 1)).error, BadMatch, X_GetImage);
}

TEST_P(DrawingRequestsTest, PutImageChecks) {
    // One word of data, the right amount for a single pixel in the formats below, so that the
    // match errors are not mixed up with length errors.
    const Bytes row(4, 0xff);
    ExpectError(c.Do(PutImage(3, pixmap, gc, 1, 1, 0, 0, 0, depth, row)), BadValue, 3, X_PutImage);
    // An XYBitmap must be given as depth 1 whatever the depth of the drawable. The two other
    // formats must be given the depth of the drawable, and a ZPixmap allows no left pad.
    ExpectCode(c.Do(PutImage(XYBitmap, pixmap, gc, 1, 1, 0, 0, 0, depth, row)), BadMatch,
               X_PutImage);
    ExpectCode(c.Do(PutImage(XYBitmap, pixmap, gc, 1, 1, 0, 0, 32, 1, row)), BadMatch, X_PutImage);
    ExpectCode(c.Do(PutImage(XYPixmap, pixmap, gc, 1, 1, 0, 0, 0, 1, row)), BadMatch, X_PutImage);
    ExpectCode(c.Do(PutImage(ZPixmap, pixmap, gc, 1, 1, 0, 0, 1, depth, row)), BadMatch,
               X_PutImage);
    ExpectCode(c.Do(PutImage(ZPixmap, pixmap, gc, 1, 1, 0, 0, 0, 1, row)), BadMatch, X_PutImage);
    // The bitmap of one 31-pixel line after a left pad of 1 takes one word.
    EXPECT_FALSE(c.Do(PutImage(XYBitmap, pixmap, gc, 31, 1, 0, 0, 1, 1, row)));
    // The left pad counts towards the line: 1 + 32 bits need two words, and one is sent.
    ExpectCode(c.Do(PutImage(XYBitmap, pixmap, gc, 32, 1, 0, 0, 1, 1, row)), BadLength, X_PutImage);
    // XYPixmap: a word a line for each plane.
    EXPECT_FALSE(c.Do(PutImage(XYPixmap, pixmap, gc, 2, 1, 0, 0, 0, depth, Bytes(4u * depth))));
    // One word less than needed, so the last plane is missing.
    ExpectCode(c.Do(PutImage(XYPixmap, pixmap, gc, 2, 1, 0, 0, 0, depth, Bytes(4u * depth - 4))),
               BadLength, X_PutImage);
    ExpectCode(c.Do(PutImage(ZPixmap, pixmap, gc, 2, 1, 0, 0, 0, depth, row)), BadLength,
               X_PutImage);
    // Too much data is refused as well as too little: one pixel takes 4 bytes and 8 are sent.
    ExpectCode(c.Do(PutImage(ZPixmap, pixmap, gc, 1, 1, 0, 0, 0, depth, Bytes(8))), BadLength,
               X_PutImage);
    // 32768 x 32768 pixels of four bytes are 2^32 bytes: a six-unit
    // request must not pass for them.
    ExpectCode(c.Do(PutImage(ZPixmap, pixmap, gc, 32768, 32768, 0, 0, 0, depth, {})), BadLength,
               X_PutImage);
    // A line of 65535 bits takes 8192 bytes, so 24 planes of 65535 lines come to about 12.9
    // thousand million bytes, again more than 32 bits can count.
    ExpectCode(c.Do(PutImage(XYPixmap, pixmap, gc, 65535, 65535, 0, 0, 0, depth, {})), BadLength,
               X_PutImage);
    // Fatal, because the checks after it need a server that is still there.
    ASSERT_TRUE(server_->Running());
    // The bitmap painted in the foreground and background.
    EXPECT_FALSE(c.Do(c.Make(X_ChangeGC)
                          .Put32(gc)
                          .Put32(GCForeground | (1u << 3))
                          .Put32(0x123456)
                          .Put32(0x654321)));
    Bytes bits(4, 0);
    // Binary 101 with the leftmost pixel in the lowest bit: pixels 0 and 2 take the foreground and
    // pixel 1 the background.
    bits[0] = 0x05;
    EXPECT_FALSE(c.Do(PutImage(XYBitmap, pixmap, gc, 3, 1, 10, 10, 0, 1, bits)));
    Bytes got = ImageOf(GetImage(ZPixmap, pixmap, 10, 10, 3, 1));
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(PixelIn(got, 0), 0x123456u);
    EXPECT_EQ(PixelIn(got, 1), 0x654321u);
    EXPECT_EQ(PixelIn(got, 2), 0x123456u);
}

// Text items: a length byte, a delta and the string; 255 shifts to the font
// whose ID follows, most significant byte first.
class PolyTextTest : public DrawingRequestsTest {
  protected:
    void SetUp() override {
        // The base set-up has to run first, since it opens the connection and creates the pixmap
        // that the text GC is made for.
        DrawingRequestsTest::SetUp();
        font = c.NewId();
        EXPECT_FALSE(
            c.Do(c.Make(X_OpenFont).Put32(font).Put16(5).Put16(0).PutString("fixed").Pad()));
        // gc cannot serve for the text, because Drawn sets its foreground to 0 to clear the area.
        text = CreateGC(pixmap, GCForeground | GCFont, {0xffffff, font});
    }
    // The pixels of the request's drawing on a cleared 60 x 20 area.
    Bytes Drawn(wire::Request r, std::optional<int> error = std::nullopt) {
        // Every drawing starts from the same cleared area, so two results are equal exactly when
        // the requests left the same pixels there.
        SetForeground(gc, 0);
        EXPECT_FALSE(c.Do(c.Make(X_PolyFillRectangle)
                              .Put32(pixmap)
                              .Put32(gc)
                              .Put16(0)
                              .Put16(0)
                              .Put16(60)
                              .Put16(20)));
        auto e = c.Do(r);
        // The first byte of the encoded request is its major opcode. The image is read back after
        // an expected error too, which shows what was drawn before the request stopped.
        if (error)
            ExpectCode(e, *error, r.Finish()[0]);
        else
            EXPECT_FALSE(e);
        return ImageOf(GetImage(ZPixmap, pixmap, 0, 0, 60, 20));
    }
    // Pad adds up to 3 zero bytes after the items, and the server has to take them as the end of
    // the list and not as an error.
    wire::Request Text(std::uint8_t major, const Bytes& items) const {
        return c.Make(major).Put32(pixmap).Put32(text).Put16(2).Put16(14).PutBytes(items).Pad();
    }
    // The ID is written byte by byte because its order is fixed, while Put32 would follow the
    // order of the connection.
    Bytes ShiftTo(std::uint32_t fid) const {
        return {255, static_cast<std::uint8_t>(fid >> 24), static_cast<std::uint8_t>(fid >> 16),
                static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid)};
    }
    std::uint32_t font = 0, text = 0;
};

// Different item lists that should put the same letters in the same places are compared by their
// pixels. The last one moves back 6 and draws a blank before the 'i', so it matches when the
// blank's advance in this font is 6 pixels as well.
TEST_P(PolyTextTest, ItemsDeltasAndFontShifts) {
    const Bytes blank = Drawn(Text(X_PolyText8, {}));
    // Length 2 and delta 3: the string starts at x = 2 + 3 = 5. The next list splits it into two
    // items, and a delta of 0 has to carry on where the 'H' ended.
    const Bytes hi = Drawn(Text(X_PolyText8, {2, 3, 'H', 'i'}));
    EXPECT_NE(hi, blank);
    EXPECT_EQ(Drawn(Text(X_PolyText8, {1, 3, 'H', 1, 0, 'i'})), hi);
    Bytes shifted = ShiftTo(font);
    shifted.insert(shifted.end(), {2, 3, 'H', 'i'});
    EXPECT_EQ(Drawn(Text(X_PolyText8, shifted)), hi);
    // 16-bit characters are byte pairs, first byte first in either order.
    EXPECT_EQ(Drawn(Text(X_PolyText16, {2, 3, 0, 'H', 0, 'i'})), hi);
    // The length byte counts characters, not bytes, so a 1 is followed by two bytes.
    EXPECT_EQ(Drawn(Text(X_PolyText16, {1, 3, 0, 'H', 1, 0, 0, 'i'})), hi);
    // A negative delta moves back.
    EXPECT_EQ(
        Drawn(Text(X_PolyText8, {1, 3, 'H', 1, static_cast<std::uint8_t>(-6), ' ', 1, 0, 'i'})),
        hi);
}

TEST_P(PolyTextTest, BadItemsStopTheRequest) {
    // The reference for the two lists below, whose first item is the same and whose second must
    // leave no trace.
    const Bytes h = Drawn(Text(X_PolyText8, {1, 3, 'H'}));
    // A string running past the end: what came before is drawn.
    EXPECT_EQ(Drawn(Text(X_PolyText8, {1, 3, 'H', 5, 0, 'i', 'i'}), BadLength), h);
    // The second item claims 4 characters, or 8 bytes, while 6 are left with the padding counted.
    EXPECT_EQ(Drawn(Text(X_PolyText16, {1, 3, 0, 'H', 4, 0, 0, 'i', 0}), BadLength), h);
    // A font shift cut short.
    const Bytes hi = Drawn(Text(X_PolyText8, {2, 3, 'H', 'i'}));
    // Three of the four ID bytes are there. The list is 8 bytes long, so no padding is added that
    // could pass for the fourth.
    EXPECT_EQ(Drawn(Text(X_PolyText8, {2, 3, 'H', 'i', 255, 0, 0, 0}), BadLength), hi);
    // A font that does not exist.
    const std::uint32_t none = c.NewId();
    Bytes bad{1, 3, 'H'};
    Bytes shift = ShiftTo(none);
    bad.insert(bad.end(), shift.begin(), shift.end());
    bad.insert(bad.end(), {1, 0, 'i'});
    SetForeground(gc, 0);
    wire::Request r = Text(X_PolyText8, bad);
    // The error carries the ID as the server put it together, so a wrong byte order in reading the
    // shift would show here.
    ExpectError(c.Do(r), BadFont, none, X_PolyText8);
    // Image text needs no items.
    EXPECT_FALSE(c.Do(c.Make(X_ImageText8, 2)
                          .Put32(pixmap)
                          .Put32(text)
                          .Put16(2)
                          .Put16(14)
                          .PutString("Hi")
                          .Pad()));
    // The data byte counts characters, 1 for the pair. The pair is written as two single bytes
    // because it must not be swapped with the byte order.
    EXPECT_FALSE(c.Do(c.Make(X_ImageText16, 1)
                          .Put32(pixmap)
                          .Put32(text)
                          .Put16(2)
                          .Put16(14)
                          .Put8(0)
                          .Put8('H')
                          .Pad()));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, DrawingRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));
// A derived fixture is a test suite of its own and needs its own instantiation. It runs the
// PolyTextTest tests and does not repeat those of the base.
INSTANTIATE_TEST_SUITE_P(BothOrders, PolyTextTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
