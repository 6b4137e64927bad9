// The drawing requests in-process on the test screen (depths 1 and 8 at 32
// bits per pixel), for what the real server cannot show: the exposure
// region a copy returns going to the screen and being freed, when the GC
// is validated, the sizes and bands of images, and GetImage into a buffer.
#include <cstring>
#include <vector>

#include "base/protocol.h"
#include "core/gc/drawrequests.h"
#include "support/test_screen.h"

namespace {

using tsupport::counters;

struct Req {
    std::vector<CARD8> bytes;
    explicit Req(CARD8 major, CARD8 data = 0) : bytes{major, data, 0, 0} {}
    Req& U16(CARD16 v) {
        const auto* p = reinterpret_cast<const CARD8*>(&v);
        bytes.insert(bytes.end(), p, p + 2);
        return *this;
    }
    Req& U32(CARD32 v) {
        const auto* p = reinterpret_cast<const CARD8*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
};

struct SentExposure {
    int calls = 0;
    Client* client = nullptr;
    std::vector<Box> boxes;
    XID drawable = 0;
    int major = 0, minor = -1;
};
SentExposure sent;

void RecordGraphicsExpose(Client* client, Region* pRgn, XID drawable, int major, int minor) {
    sent.calls++;
    sent.client = client;
    sent.boxes.clear();
    if (pRgn) sent.boxes.assign(RegionRects(pRgn), RegionRects(pRgn) + RegionNumRects(pRgn));
    sent.drawable = drawable;
    sent.major = major;
    sent.minor = minor;
}

// A copy that could not read two pieces of its source.
Region* CopyLeavingTwoHoles(Drawable*, Drawable*, GC*, int, int, int, int, int, int) {
    Region* r = miRegionCreate(nullptr, 1);
    Box a{0, 0, 2, 1}, b{5, 5, 6, 7};
    Region ra, rb;
    miRegionInit(&ra, &a, 1);
    miRegionInit(&rb, &b, 1);
    miUnion(r, &ra, &rb);
    miRegionUninit(&ra);
    miRegionUninit(&rb);
    return r;
}

int polylineCalls = 0;
void CountPolylines(Drawable*, GC*, int, int, Point*) {
    polylineCalls++;
}

class DrawRequestsTest : public tsupport::TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        c = NewClient(1);
        sent = SentExposure{};
        polylineCalls = 0;
        pScreen->SendGraphicsExpose = RecordGraphicsExpose;
        deep = MakePixmap(8, 16, 16);
        shallow = MakePixmap(1, 40, 3);
        gc = MakeGC(deep);
    }
    XID MakePixmap(int depth, int w, int h) {
        Pixmap* p = pScreen->CreatePixmap(pScreen, w, h, depth);
        EXPECT_NE(p, nullptr);
        p->drawable.serialNumber = NextSerialNumber();
        p->drawable.id = c->idBase | next_++;
        EXPECT_TRUE(AddResource(p->drawable.id, RT_PIXMAP, p));
        return p->drawable.id;
    }
    XID MakeGC(XID drawable) {
        int status = Success;
        GC* g = CreateGC(DrawableOf(LookupIDByClass(drawable, RC_DRAWABLE)), 0, nullptr, &status);
        EXPECT_NE(g, nullptr);
        XID id = c->idBase | next_++;
        EXPECT_TRUE(AddResource(id, RT_GC, g));
        return id;
    }
    GC* GCOf(XID id) { return static_cast<GC*>(LookupIDByType(id, RT_GC)); }
    Pixmap* PixmapOf(XID id) { return static_cast<Pixmap*>(LookupIDByType(id, RT_PIXMAP)); }
    int Run(RequestProc proc, const Req& r) {
        buffer_.assign(r.bytes.size() / 4, 0);
        std::memcpy(buffer_.data(), r.bytes.data(), r.bytes.size());
        c->requestBuffer = reinterpret_cast<CARD8*>(buffer_.data());
        c->reqLen = static_cast<CARD32>(buffer_.size());
        c->errorValue = 0xdeadbeef;
        return proc(c);
    }
    Req CopyArea(XID src, XID dst, XID g) const {
        return std::move(
            Req(X_CopyArea).U32(src).U32(dst).U32(g).U16(0).U16(0).U16(1).U16(1).U16(4).U16(4));
    }

    Client* c = nullptr;
    XID deep = 0, shallow = 0, gc = 0;
    std::vector<CARD32> buffer_;
    XID next_ = 1;
};

TEST_F(DrawRequestsTest, CopyHandsItsExposuresToTheScreenAndFreesThem) {
    tsupport::testOps.CopyArea = CopyLeavingTwoHoles;
    ASSERT_EQ(Run(ProcCopyArea, CopyArea(deep, deep, gc)), Success);
    EXPECT_EQ(sent.calls, 1);
    EXPECT_EQ(sent.client, c);
    EXPECT_EQ(sent.drawable, deep);
    EXPECT_EQ(sent.major, X_CopyArea);
    EXPECT_EQ(sent.minor, 0);
    ASSERT_EQ(sent.boxes.size(), 2u);
    EXPECT_EQ(sent.boxes[1].x1, 5);
    EXPECT_EQ(sent.boxes[1].y2, 7);
    // Without graphics exposures nothing is sent, and the region is still
    // freed (the leak checker sees it otherwise).
    GCOf(gc)->graphicsExposures = FALSE;
    ASSERT_EQ(Run(ProcCopyArea, CopyArea(deep, deep, gc)), Success);
    EXPECT_EQ(sent.calls, 1);
    // A copy that reads everything sends the screen no region.
    GCOf(gc)->graphicsExposures = TRUE;
    tsupport::testOps.CopyArea = tsupport::MemGCProcs().ops.CopyArea;
    ASSERT_EQ(Run(ProcCopyArea, CopyArea(deep, deep, gc)), Success);
    EXPECT_EQ(sent.calls, 2);
    EXPECT_TRUE(sent.boxes.empty());
}

// The GC is validated once for its drawable; the cached pair is taken
// again without a lookup, and a line of one point draws nothing.
TEST_F(DrawRequestsTest, ValidationAndTheCachedPair) {
    tsupport::testOps.Polylines = CountPolylines;
    const int before = counters.validations;
    ASSERT_EQ(Run(ProcPolyLine, Req(X_PolyLine).U32(deep).U32(gc).U16(1).U16(1)), Success);
    EXPECT_EQ(counters.validations, before + 1);
    EXPECT_EQ(polylineCalls, 0);
    EXPECT_EQ(c->lastGCID, gc);
    EXPECT_EQ(c->lastDrawableID, deep);
    ASSERT_EQ(Run(ProcPolyLine, Req(X_PolyLine).U32(deep).U32(gc).U16(1).U16(1).U16(2).U16(2)),
              Success);
    EXPECT_EQ(counters.validations, before + 1);
    EXPECT_EQ(polylineCalls, 1);
    // Another drawable of the same depth needs the GC validated again.
    const XID other = MakePixmap(8, 4, 4);
    ASSERT_EQ(Run(ProcPolyLine, Req(X_PolyLine).U32(other).U32(gc).U16(1).U16(1)), Success);
    EXPECT_EQ(counters.validations, before + 2);
    // When the cached drawable goes, the cached GC goes with it.
    FreeResource(other, RT_NONE);
    EXPECT_EQ(c->lastGC, nullptr);
    EXPECT_EQ(c->lastGCID, 0u);
}

TEST_F(DrawRequestsTest, PutImageBytesDoNotWrap) {
    struct Case {
        unsigned format, depth, width, height, leftPad;
        std::uint64_t bytes;
    };
    for (Case k : {Case{0, 1, 31, 1, 1, 4}, Case{0, 1, 32, 1, 1, 8}, Case{1, 8, 2, 3, 0, 96},
                   Case{2, 1, 33, 2, 0, 16}, Case{2, 8, 3, 2, 0, 24},
                   Case{2, 8, 32768, 32768, 0, std::uint64_t{1} << 32},
                   Case{1, 8, 65535, 65535, 31, std::uint64_t{2049} * 4 * 8 * 65535}})
        EXPECT_EQ(PutImageBytes(k.format, k.depth, k.width, k.height, k.leftPad), k.bytes)
            << k.format << " " << k.width << "x" << k.height;
}

TEST_F(DrawRequestsTest, GetImageBandsOfAbout8K) {
    struct Case {
        unsigned format, depth, width, height, planes;
        std::uint64_t line, total;
        unsigned band;
    };
    // Depth 8 is kept in 32 bits a pixel here.
    for (Case k : {Case{2, 8, 100, 100, 0, 400, 40000, 20}, Case{2, 8, 2048, 3, 0, 8192, 24576, 1},
                   Case{2, 8, 3000, 2, 0, 12000, 24000, 1}, Case{2, 1, 100, 10, 0, 16, 160, 10},
                   Case{1, 8, 100, 100, 0, 16, 0, 100}, Case{1, 8, 100, 600, 2, 16, 19200, 512},
                   Case{2, 8, 0, 5, 0, 0, 0, 0}, Case{2, 8, 5, 0, 0, 20, 0, 0},
                   Case{2, 8, 65535, 65535, 0, 262140, std::uint64_t{262140} * 65535, 1}}) {
        ImageBands b = GetImageBands(k.format, k.depth, k.width, k.height, k.planes);
        EXPECT_EQ(b.lineBytes, k.line) << k.width << "x" << k.height;
        EXPECT_EQ(b.totalBytes, k.total) << k.width << "x" << k.height;
        EXPECT_EQ(b.bandLines, k.band) << k.width << "x" << k.height;
    }
    // At 8 bits a pixel, 100-byte lines go 81 to a band.
    ASSERT_TRUE(SetPixmapWidthPadding(PixmapFormat{8, 8, 32}));
    EXPECT_EQ(GetImageBands(2, 8, 100, 100, 0).bandLines, 81u);
    // A 24-bit format of three bytes a pixel: 30-byte lines are cut to a
    // band whose size is a multiple of four.
    ASSERT_TRUE(SetPixmapWidthPadding(PixmapFormat{8, 24, 32}));
    ImageBands odd = GetImageBands(2, 8, 9, 1000, 0);
    EXPECT_EQ(odd.lineBytes * odd.bandLines % 4, 0u);
    EXPECT_LE(odd.lineBytes * odd.bandLines, ImageBandBytes + odd.lineBytes);
}

// With an out buffer the reply header and the whole image come back in
// one allocation, plane after plane.
TEST_F(DrawRequestsTest, GetImageIntoABuffer) {
    Pixmap* p = PixmapOf(shallow);
    for (int x = 0; x < 40; x++)
        tsupport::SetPixel(p, x, 1, x % 3 == 0);
    char* out = nullptr;
    ASSERT_EQ(DoGetImage(c, 2, shallow, 0, 0, 40, 3, ~0u, &out), Success);
    ASSERT_NE(out, nullptr);
    xGetImageReply head;
    std::memcpy(&head, out, sizeof head);
    EXPECT_EQ(head.type, X_Reply);
    EXPECT_EQ(head.depth, 1);
    EXPECT_EQ(head.length, 6u);
    EXPECT_EQ(head.visual, 0u);
    for (int x = 0; x < 40; x++)
        EXPECT_EQ((out[32 + 8 + x / 8] >> (x % 8)) & 1, x % 3 == 0) << x;
    Xfree(out);

    Pixmap* d = PixmapOf(deep);
    tsupport::SetPixel(d, 3, 2, 0x81);
    ASSERT_EQ(DoGetImage(c, 1, deep, 0, 0, 16, 16, 0x181, &out), Success);
    std::memcpy(&head, out, sizeof head);
    EXPECT_EQ(head.depth, 8);
    // The mask keeps the depth's planes: 0x80 and 0x01, four bytes a line.
    EXPECT_EQ(head.length, 2u * 16);
    EXPECT_EQ(out[32 + 2 * 4] & 0xff, 1 << 3);
    EXPECT_EQ(out[32 + 64 + 2 * 4] & 0xff, 1 << 3);
    Xfree(out);

    EXPECT_EQ(DoGetImage(c, 2, deep, 1, 0, 16, 16, ~0u, &out), BadMatch);
    EXPECT_EQ(DoGetImage(c, 0, deep, 0, 0, 1, 1, ~0u, &out), BadValue);
    EXPECT_EQ(c->errorValue, 0u);
}

} // namespace
