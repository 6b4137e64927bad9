// MIT-SHM over the local transport in both byte orders: the version reply,
// images put from and read into segments the test makes itself, shared
// pixmaps, the errors in their order, segments mapped once however many
// attach them, and attachments judged by the credentials of the process at
// the other end of the pipe.
#include <cstdint>
#include <cstring>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/os2/os2hooks.h"
#include "requests.h"

namespace {

using wire::Bytes;
using wiretest::Expect;
using wiretest::ExpectError;

enum : std::uint8_t {
    X_CreatePixmap = 53,
    X_FreePixmap = 54,
    X_CreateGC = 55,
    X_FreeGC = 60,
    X_CopyArea = 62,
    X_PolyFillRectangle = 70,
    X_PutImage = 72,
    X_GetImage = 73,
    X_QueryExtension = 98,
};
// The enumerators count up from 1, so ShmCreatePixmap is 5. Minor 0, the version query, has no
// name here and is passed as a plain 0.
enum : std::uint8_t { ShmAttach = 1, ShmDetach, ShmPutImage, ShmGetImage, ShmCreatePixmap };
// Core error codes. BadMatch has no name here and appears in the error table as a plain 8.
constexpr int BadValue = 2, BadAccess = 10, BadIDChoice = 14, BadLength = 16;
constexpr std::uint8_t XYBitmap = 0, XYPixmap = 1, ZPixmap = 2;
// CreateGC reads its values in ascending order of these bits, so each list passed to Gc must
// follow that order, whatever order the mask is written in.
constexpr std::uint32_t GCForeground = 1u << 2, GCBackground = 1u << 3, GCFillStyle = 1u << 8,
                        GCTile = 1u << 10, GCGraphicsExposures = 1u << 16;
// A width of 64 is a multiple of 32, so an XY line is exactly 8 bytes and a Z line has no padding
// at 16, 24 or 32 bits a pixel.
constexpr std::uint16_t W = 64, H = 32;

// A segment of the test's own, mapped into the test while it lives.
struct Segment {
    // Failure does not throw: id stays -1 if no segment could be made, and addr stays null if it
    // could not be mapped. Write, Read and direct use of addr need a mapped segment.
    explicit Segment(std::size_t bytes, int mode = 0600) : size(bytes) {
        id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | mode);
        if (id < 0) return;
        void* at = shmat(id, nullptr, 0);
        if (at != reinterpret_cast<void*>(-1)) addr = static_cast<std::uint8_t*>(at);
    }
    // IPC_RMID only marks the segment for removal. The kernel frees it at the last detach, so a
    // server that still has it mapped keeps valid memory.
    ~Segment() {
        if (addr) shmdt(addr);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    // The kernel's count covers every process, the test's own mapping included, so tests take a
    // baseline before the server attaches and compare against that. A failed query also gives 0.
    unsigned long Attached() const {
        shmid_ds status{};
        return shmctl(id, IPC_STAT, &status) == 0 ? status.shm_nattch : 0;
    }
    // Neither Write nor Read checks bounds: offset plus length must stay within size.
    void Write(std::size_t offset, const Bytes& bytes) const {
        std::memcpy(addr + offset, bytes.data(), bytes.size());
    }
    Bytes Read(std::size_t offset, std::size_t n) const {
        return Bytes(addr + offset, addr + offset + n);
    }
    int id = -1;
    std::uint8_t* addr = nullptr;
    std::size_t size;
};

// The fixture gives each test two local clients in the byte order of the test parameter, the codes
// the server assigned to MIT-SHM, and the pixel layout of the root depth. Builders that take a
// client only make a request, and the test decides whether it should succeed. The core helpers
// work on a_ and expect success themselves.
class ShmRequestsTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        // A fatal assertion inside OpenLocal returns only from OpenLocal, so the wrapper is needed
        // to stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(OpenLocal(a_));
        ASSERT_NO_FATAL_FAILURE(OpenLocal(b_));
        wire::Request q = a_.Make(X_QueryExtension);
        q.Put16(7).Put16(0).PutString("MIT-SHM").Pad();
        wire::Answer answer = a_.Ask(q);
        // Byte 8 of the reply says whether the extension is present. Bytes 9 to 11 hold its major
        // opcode, first event and first error, which every later request and comparison relies on.
        ASSERT_TRUE(answer.reply && answer.reply->U8(8)) << "no MIT-SHM";
        major_ = answer.reply->U8(9);
        event_ = answer.reply->U8(10);
        error_ = answer.reply->U8(11);
        depth_ = a_.setup.screens.at(0).rootDepth;
        // Finds the pixmap format for the root depth. If none matches, bpp_ stays 0 and the
        // assertion after the loop ends the test.
        for (const wire::Format& f : a_.setup.formats)
            if (f.depth == depth_) {
                bpp_ = f.bitsPerPixel;
                pad_ = f.scanlinePad;
            }
        // Pattern stores a pixel as bpp_ / 8 whole bytes, so it depends on one of these sizes.
        ASSERT_TRUE(bpp_ == 32 || bpp_ == 24 || bpp_ == 16);
    }
    void OpenLocal(wiretest::Client& c) const {
        ASSERT_TRUE(c.OpenPipe(server_->Display(), GetParam()));
    }

    wire::Request Shm(wiretest::Client& c, std::uint8_t minor) const {
        return c.Make(major_, minor);
    }
    // The shmid travels as 32 unsigned bits, so -1 goes out as 0xffffffff, which the error test
    // uses as an ID that names no segment. ro is sent unchecked so that a test can send 2.
    wire::Request Attach(wiretest::Client& c, std::uint32_t seg, int shmid, std::uint8_t ro) const {
        return Shm(c, ShmAttach)
            .Put32(seg)
            .Put32(static_cast<std::uint32_t>(shmid))
            .Put8(ro)
            .Put8(0)
            .Put16(0);
    }
    // The ID comes back even when the attach failed. That failure is recorded but does not stop
    // the test, so later errors may only be its consequence.
    std::uint32_t Attached(wiretest::Client& c, const Segment& s, std::uint8_t ro = 0) const {
        std::uint32_t seg = c.NewId();
        EXPECT_FALSE(c.Do(Attach(c, seg, s.id, ro)));
        return seg;
    }
    // Aggregate initialisers depend on this field order. totalW and totalH describe the whole
    // image in the segment, sx to sh the part to draw, and dx and dy where its corner lands in the
    // drawable.
    struct Put {
        std::uint32_t drawable, gc;
        std::uint16_t totalW, totalH, sx, sy, sw, sh;
        std::int16_t dx, dy;
        std::uint8_t depth, format, send;
        std::uint32_t seg, offset;
    };
    wire::Request PutImage(wiretest::Client& c, const Put& p) const {
        wire::Request r = Shm(c, ShmPutImage).Put32(p.drawable).Put32(p.gc);
        r.Put16(p.totalW).Put16(p.totalH).Put16(p.sx).Put16(p.sy).Put16(p.sw).Put16(p.sh);
        r.Put16(static_cast<std::uint16_t>(p.dx)).Put16(static_cast<std::uint16_t>(p.dy));
        return r.Put8(p.depth).Put8(p.format).Put8(p.send).Put8(0).Put32(p.seg).Put32(p.offset);
    }
    wire::Request GetImage(wiretest::Client& c, std::uint32_t drawable, std::uint16_t w,
                           std::uint16_t h, std::uint32_t mask, std::uint8_t format,
                           std::uint32_t seg, std::uint32_t offset) const {
        wire::Request r = Shm(c, ShmGetImage).Put32(drawable).Put16(0).Put16(0).Put16(w).Put16(h);
        return r.Put32(mask).Put8(format).Put8(0).Put16(0).Put32(seg).Put32(offset);
    }
    wire::Request CreatePixmap(wiretest::Client& c, std::uint32_t pid, std::uint16_t w,
                               std::uint16_t h, std::uint8_t depth, std::uint32_t seg,
                               std::uint32_t offset) const {
        wire::Request r = Shm(c, ShmCreatePixmap).Put32(pid).Put32(c.Root()).Put16(w).Put16(h);
        return r.Put8(depth).Put8(0).Put16(0).Put32(seg).Put32(offset);
    }

    // Core helpers on client a_.
    std::uint32_t Pixmap(std::uint16_t w, std::uint16_t h, std::uint8_t depth = 0) {
        // Depth 0 stands for the screen's depth.
        std::uint32_t pid = a_.NewId();
        EXPECT_FALSE(a_.Do(a_.Make(X_CreatePixmap, depth ? depth : depth_)
                               .Put32(pid)
                               .Put32(a_.Root())
                               .Put16(w)
                               .Put16(h)));
        return pid;
    }
    // The number of values must equal the number of bits set in mask; nothing here checks it.
    std::uint32_t Gc(std::uint32_t drawable, std::uint32_t mask,
                     const std::vector<std::uint32_t>& values) {
        std::uint32_t gc = a_.NewId();
        wire::Request r = a_.Make(X_CreateGC).Put32(gc).Put32(drawable).Put32(mask);
        for (std::uint32_t v : values)
            r.Put32(v);
        EXPECT_FALSE(a_.Do(r));
        return gc;
    }
    // A GC drawing in the two colours, without exposure events.
    std::uint32_t DrawingGc(std::uint32_t drawable) {
        // Masking keeps the colours inside the depth: at depth 16, 0x123456 becomes 0x3456. The
        // final 0 turns graphics exposures off, so CopyArea leaves no exposure events in the
        // client's queue.
        return Gc(drawable, GCForeground | GCBackground | GCGraphicsExposures,
                  {0x123456 & DepthMask(), 0x00abcd & DepthMask(), 0});
    }
    void Clear(std::uint32_t drawable, std::uint16_t w, std::uint16_t h) {
        std::uint32_t gc = Gc(drawable, GCForeground, {0});
        // The single 32-bit zero is the rectangle's x and y together, both 16-bit fields.
        EXPECT_FALSE(a_.Do(
            a_.Make(X_PolyFillRectangle).Put32(drawable).Put32(gc).Put32(0).Put16(w).Put16(h)));
        EXPECT_FALSE(a_.Do(a_.Make(X_FreeGC).Put32(gc)));
    }
    // The image is always W x H, so its bytes must be a full Pattern of the same format. An
    // XYBitmap goes with depth 1.
    void CorePut(std::uint32_t drawable, std::uint32_t gc, std::uint8_t format, std::uint8_t depth,
                 const Bytes& image) {
        wire::Request r = a_.Make(X_PutImage, format).Put32(drawable).Put32(gc).Put16(W).Put16(H);
        r.Put16(0).Put16(0).Put8(0).Put8(depth).Put16(0).PutBytes(image).Pad();
        EXPECT_FALSE(a_.Do(r));
    }
    // Without a reply the failure is recorded and an empty image returned, so a caller's
    // comparison fails instead of reading a missing reply.
    Bytes CoreGet(std::uint32_t drawable, std::uint16_t w, std::uint16_t h,
                  std::uint8_t format = ZPixmap, std::uint32_t mask = ~0u) {
        wire::Answer answer = a_.Ask(a_.Make(X_GetImage, format)
                                         .Put32(drawable)
                                         .Put16(0)
                                         .Put16(0)
                                         .Put16(w)
                                         .Put16(h)
                                         .Put32(mask));
        EXPECT_TRUE(answer.reply);
        if (!answer.reply) return {};
        auto extra = answer.reply->Extra();
        return Bytes(extra.begin(), extra.end());
    }
    void Copy(std::uint32_t from, std::uint32_t to, std::uint32_t gc, std::int16_t sx,
              std::int16_t sy, std::uint16_t w, std::uint16_t h, std::int16_t dx, std::int16_t dy) {
        wire::Request r = a_.Make(X_CopyArea).Put32(from).Put32(to).Put32(gc);
        r.Put16(static_cast<std::uint16_t>(sx)).Put16(static_cast<std::uint16_t>(sy));
        r.Put16(static_cast<std::uint16_t>(dx)).Put16(static_cast<std::uint16_t>(dy));
        EXPECT_FALSE(a_.Do(r.Put16(w).Put16(h)));
    }

    // Shifting a 32-bit value by 32 is undefined, so depth 32 gets its own branch. Depth 24 gives
    // 0xffffff.
    std::uint32_t DepthMask() const { return depth_ >= 32 ? ~0u : (1u << depth_) - 1; }
    std::size_t ZLine(std::uint16_t w) const {
        // Rounds the line's bits up to the scanline pad, then converts to bytes. With 16 bits a
        // pixel, a pad of 32 and a width of 65, 1040 bits become 1056, or 132 bytes.
        return (std::size_t{w} * bpp_ + pad_ - 1) / pad_ * pad_ / 8;
    }
    // One plane's line, padded to 32 bits: width 64 takes 8 bytes, width 65 takes 12.
    std::size_t XYLine(std::uint16_t w) const { return (std::size_t{w} + 31) / 32 * 4; }
    // A W x H image of the format: pixels of the screen's depth, in the
    // server's byte order, or arbitrary bits for the XY formats.
    Bytes Pattern(std::uint8_t format, unsigned seed = 0) const {
        if (format != ZPixmap) {
            // An XYPixmap carries one full plane for each bit of depth, an XYBitmap just one. At
            // depth 24 that is 8 * 32 * 24 = 6144 bytes against 256.
            std::size_t n = XYLine(W) * H * (format == XYPixmap ? depth_ : 1);
            Bytes b(n);
            // i * 37 alone would repeat every 256 bytes, the size of one plane. The i >> 5 term
            // shifts the values so that planes differ from each other.
            for (std::size_t i = 0; i < n; i++)
                b[i] = static_cast<std::uint8_t>(i * 37 + seed + (i >> 5));
            return b;
        }
        Bytes b(ZLine(W) * H, 0);
        const bool lsb = a_.setup.imageByteOrder == 0;
        for (unsigned y = 0; y < H; y++)
            for (unsigned x = 0; x < W; x++) {
                // Masking leaves the bits above the depth zero, which lets tests compare this
                // image directly with what GetImage returns. For x 1, y 0 and seed 1 the factor is
                // 8 and the pixel 0x081828.
                std::uint32_t v = ((x * 7 + y * 13 + seed) * 0x010305u) & DepthMask();
                for (unsigned k = 0; k < bpp_ / 8u; k++) {
                    // Picks which byte of the pixel is stored k-th. At 32 bits a pixel the first
                    // byte comes from shift 0 in LSB order and from shift 24 in MSB order.
                    unsigned shift = lsb ? 8 * k : bpp_ - 8 - 8 * k;
                    b[y * ZLine(W) + x * (bpp_ / 8) + k] = static_cast<std::uint8_t>(v >> shift);
                }
            }
        return b;
    }

    // a_ does nearly all the work. b_ serves where a second client's attachments matter.
    wiretest::Client a_, b_;
    std::uint8_t major_ = 0, event_ = 0, error_ = 0, depth_ = 0, bpp_ = 0, pad_ = 32;
};

TEST_P(ShmRequestsTest, VersionReportsSharedPixmapsInZFormat) {
    Bytes version = wiretest::ReplyBytes(a_, Shm(a_, 0));
    // The head announces no extra data and carries 1 in its second byte, the shared-pixmaps flag.
    // Version 1.1 and the effective IDs, cut to 16 bits, follow.
    Expect want = wiretest::ReplyHead(a_, 0, 1);
    want.U16(1).U16(1).U16(static_cast<std::uint16_t>(geteuid()));
    want.U16(static_cast<std::uint16_t>(getegid())).U8(ZPixmap).ZerosTo(32);
    EXPECT_EQ(version, want.Get());
}

// Every way a put can go (straight from the segment, through a pixmap laid
// over it, through a scratch pixmap) gives the pixels of the whole image put
// by the core and the part of it copied.
TEST_P(ShmRequestsTest, PutImageGivesThePixelsOfTheCopiedPart) {
    Segment s(64 * 1024);
    ASSERT_TRUE(s.addr);
    std::uint32_t seg = Attached(a_, s);
    struct Case {
        std::uint8_t format;
        std::uint16_t sx, sy, sw, sh;
    };
    // The parts start at byte boundaries (8), inside a byte (5 and 31), and at the last row. Some
    // reach the right edge of the image and some stop short of it.
    const Case cases[] = {
        {ZPixmap, 0, 0, W, H},        {ZPixmap, 8, 2, W - 8, 20},  {XYPixmap, 8, 0, W - 8, H},
        {XYPixmap, 8, 2, 40, 20},     {XYBitmap, 8, 2, W - 8, 20}, {XYBitmap, 5, 3, 40, 20},
        {XYPixmap, 31, 0, W - 31, H}, {ZPixmap, 0, 31, W, 1},
    };
    // The 80 x 40 targets are larger than the image. At 3,1 a full image ends at 67,33, so stray
    // pixels on any side show up in the comparison.
    std::uint32_t source = Pixmap(W, H), want = Pixmap(80, 40), got = Pixmap(80, 40);
    std::uint32_t gc = DrawingGc(want);
    unsigned seed = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "format " << int(k.format) << " source x " << k.sx << " y " << k.sy);
        const std::uint8_t depth = k.format == XYBitmap ? 1 : depth_;
        // A new seed for each case keeps an earlier case's pixels from passing for this one's.
        Bytes image = Pattern(k.format, ++seed);
        Clear(want, 80, 40);
        Clear(got, 80, 40);
        Clear(source, W, H);
        CorePut(source, gc, k.format, depth, image);
        // This is the reference: the core draws the whole image into source and copies just the
        // chosen part to 3,1, the same place the shared put aims at.
        Copy(source, want, gc, static_cast<std::int16_t>(k.sx), static_cast<std::int16_t>(k.sy),
             k.sw, k.sh, 3, 1);
        // The nonzero offset shows that the server adds it to the segment's start. It has to be a
        // multiple of 4, as the error test demands.
        s.Write(256, image);
        Put p{got, gc, W, H, k.sx, k.sy, k.sw, k.sh, 3, 1, depth, k.format, 0, seg, 256};
        EXPECT_FALSE(a_.Do(PutImage(a_, p)));
        EXPECT_EQ(CoreGet(got, 80, 40), CoreGet(want, 80, 40));
    }
}

TEST_P(ShmRequestsTest, CompletionIsSentWhenAsked) {
    // Exactly one image long, which leaves no slack for the second put at a nonzero offset.
    Segment s(ZLine(W) * H);
    std::uint32_t seg = Attached(a_, s);
    std::uint32_t target = Pixmap(W, H);
    std::uint32_t gc = DrawingGc(target);
    Put p{target, gc, W, H, 0, 0, W, H, 0, 0, depth_, ZPixmap, 0, seg, 0};
    EXPECT_FALSE(a_.Do(PutImage(a_, p)));
    EXPECT_TRUE(wiretest::TakeEvents(a_, event_).empty());
    p.send = 1;
    p.offset = 4;
    // Moving the start by 4 bytes means the image must lose a row, or it would run 4 bytes past
    // the end of the segment.
    p.totalH = p.sh = H - 1;
    EXPECT_FALSE(a_.Do(PutImage(a_, p)));
    // Do follows the request with a round trip of its own, so the put is the request before the
    // last one sent.
    const std::uint16_t sequence = static_cast<std::uint16_t>(a_.conn.LastSequence() - 1);
    std::vector<wire::Message> got = wiretest::TakeEvents(a_, event_);
    ASSERT_EQ(got.size(), 1u);
    Expect want(a_.Order());
    // After the drawable come the minor opcode as 16 bits and the major as 8, then the segment and
    // the offset exactly as the request gave them.
    want.U8(event_).U8(0).U16(sequence).U32(target).U16(ShmPutImage).U8(major_).U8(0);
    want.U32(seg).U32(4).ZerosTo(32);
    EXPECT_EQ(got[0].Raw(), want.Get());
}

TEST_P(ShmRequestsTest, GetImageWritesWhatTheCoreReads) {
    Segment s(64 * 1024);
    std::uint32_t seg = Attached(a_, s);
    std::uint32_t source = Pixmap(W, H);
    CorePut(source, DrawingGc(source), ZPixmap, depth_, Pattern(ZPixmap));
    struct Case {
        std::uint8_t format;
        std::uint32_t mask;
    };
    // At depth 24 the mask 0x00f0f0 selects 8 planes of 256 bytes, 2048 in all. Mask 0 selects
    // none, so the reply must give size 0 and the segment must stay untouched.
    const Case cases[] = {{ZPixmap, ~0u}, {XYPixmap, ~0u}, {XYPixmap, 0x00f0f0}, {XYPixmap, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(k.format) << " mask " << k.mask);
        // A known fill makes any byte written outside the image visible, and keeps the previous
        // case's image from matching.
        std::memset(s.addr, 0xee, s.size);
        Bytes core = CoreGet(source, W, H, k.format, k.mask);
        Bytes reply =
            wiretest::ReplyBytes(a_, GetImage(a_, source, W, H, k.mask, k.format, seg, 8));
        // The depth sits in the head and the first field is the visual, 0 for a pixmap. The size
        // is that of the data in the segment, while the reply itself has no extra data.
        Expect want = wiretest::ReplyHead(a_, 0, depth_);
        want.U32(0).U32(static_cast<std::uint32_t>(core.size())).ZerosTo(32);
        EXPECT_EQ(reply, want.Get());
        EXPECT_EQ(s.Read(8, core.size()), core);
        // Nothing around the image is touched.
        EXPECT_EQ(s.Read(0, 8), Bytes(8, 0xee));
        EXPECT_EQ(s.addr[8 + core.size()], 0xee);
    }
    // A window reports its visual.
    Bytes reply = wiretest::ReplyBytes(a_, GetImage(a_, a_.Root(), 4, 4, ~0u, ZPixmap, seg, 0));
    // The size must be confirmed before the visual is read at byte 8.
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(wire::Message(a_.Order(), reply).U32(8), a_.setup.screens.at(0).rootVisual);
}

TEST_P(ShmRequestsTest, SharedPixmapShowsTheSegment) {
    Segment s(ZLine(W) * H + 64);
    std::uint32_t seg = Attached(a_, s);
    std::uint32_t shared = a_.NewId();
    s.Write(64, Pattern(ZPixmap, 1));
    EXPECT_FALSE(a_.Do(CreatePixmap(a_, shared, W, H, depth_, seg, 64)));
    std::uint32_t target = Pixmap(W, H);
    std::uint32_t gc = DrawingGc(target);
    for (unsigned seed : {1u, 2u}) {
        // No request tells the server of this write, so the second round passes only if the pixmap
        // reads the segment itself and not a copy taken at creation. The round trip inside Copy
        // ensures the server has finished reading before the next write.
        s.Write(64, Pattern(ZPixmap, seed));
        Copy(shared, target, gc, 0, 0, W, H, 0, 0);
        EXPECT_EQ(CoreGet(target, W, H), Pattern(ZPixmap, seed));
    }
}

// The pixmap's pixels stay mapped while a GC tiles with it, after its ID
// and the client's attachment are gone.
TEST_P(ShmRequestsTest, PixmapHeldByAGcKeepsItsSegmentMapped) {
    Segment s(ZLine(W) * H);
    // Taken before the server attaches, so mine + 1 below means that the server holds exactly one
    // mapping.
    const unsigned long mine = s.Attached();
    std::uint32_t seg = Attached(a_, s);
    s.Write(0, Pattern(ZPixmap, 3));
    std::uint32_t shared = a_.NewId();
    EXPECT_FALSE(a_.Do(CreatePixmap(a_, shared, W, H, depth_, seg, 0)));
    std::uint32_t target = Pixmap(W, H);
    // Fill style 1 is tiled. Its bit is lower than GCTile, so it comes first in the list.
    std::uint32_t tiler = Gc(target, GCFillStyle | GCTile, {1, shared});
    EXPECT_FALSE(a_.Do(a_.Make(X_FreePixmap).Put32(shared)));
    EXPECT_FALSE(a_.Do(Shm(a_, ShmDetach).Put32(seg)));
    // The ID and the attachment are both gone, so only the GC's reference to the pixmap can hold
    // this mapping.
    EXPECT_EQ(s.Attached(), mine + 1);
    EXPECT_FALSE(
        a_.Do(a_.Make(X_PolyFillRectangle).Put32(target).Put32(tiler).Put32(0).Put16(W).Put16(H)));
    // The tile is as large as the target and starts at 0,0, so one fill reproduces the pattern
    // exactly.
    EXPECT_EQ(CoreGet(target, W, H), Pattern(ZPixmap, 3));
    EXPECT_FALSE(a_.Do(a_.Make(X_FreeGC).Put32(tiler)));
    // No waiting is needed: the round trip in Do ends after the server has handled FreeGC, which
    // drops the last reference.
    EXPECT_EQ(s.Attached(), mine);
}

TEST_P(ShmRequestsTest, ErrorsInTheirOrder) {
    // At 32 bits a pixel the 16 x 16 base image takes 1024 bytes and fits, while a 64 x 32 image
    // takes 8192 and does not.
    Segment s(4096);
    std::uint32_t seg = Attached(a_, s);
    std::uint32_t readOnly = Attached(a_, s, 1);
    // This attachment belongs to b_. When a_ names it, the server must answer as for an ID that
    // does not exist.
    std::uint32_t others = Attached(b_, s);
    std::uint32_t target = Pixmap(W, H);
    std::uint32_t gc = DrawingGc(target);
    const std::uint32_t size = static_cast<std::uint32_t>(s.size), none = a_.NewId();
    const Put base{target, gc, 16, 16, 0, 0, 16, 16, 0, 0, depth_, ZPixmap, 0, seg, 0};
    // Each case starts from a copy of the valid base, so the fields its lambda changes are the
    // sole cause of the error.
    auto put = [&](auto change) {
        Put p = base;
        change(p);
        return PutImage(a_, p);
    };
    struct Case {
        wire::Request request;
        int code;
        std::uint32_t value;
    };
    Segment other(4096);
    // An offset equal to the size passes the offset check but leaves no room, hence BadAccess;
    // size + 4 is itself out of range and is returned as the value. With sx 1 the start is valid
    // but 1 + 16 exceeds 16, so the width is reported. In the 65535 case, 32-bit pixels need
    // 17179344900 bytes. Held in a signed 32-bit integer that would be -524284 and seem to fit.
    const Case cases[] = {
        {put([](Put& p) { p.offset = 2; }), BadValue, 2},
        {put([&](Put& p) { p.offset = size; }), BadAccess, 0},
        {put([&](Put& p) { p.offset = size + 4; }), BadValue, size + 4},
        {put([&](Put& p) { p.seg = none; }), error_, none},
        {put([&](Put& p) { p.seg = others; }), error_, others},
        {put([](Put& p) { p.send = 2; }), BadValue, 2},
        {put([](Put& p) { p.format = 3; }), BadValue, 3},
        {put([](Put& p) { p.sx = 17; }), BadValue, 17},
        {put([](Put& p) { p.sy = 17; }), BadValue, 17},
        {put([](Put& p) { p.sx = 1; }), BadValue, 16},
        {put([](Put& p) { p.sh = 17; }), BadValue, 17},
        // 64-bit sizes: a line of 65535 pixels times 65535 lines.
        {put([](Put& p) { p.totalW = p.totalH = 65535; }), BadAccess, 0},
        {Attach(a_, a_.NewId(), s.id, 2), BadValue, 2},
        {Attach(a_, a_.Root(), s.id, 0), BadIDChoice, a_.Root()},
        {Attach(a_, a_.NewId(), -1, 0), BadAccess, 0},
        {Shm(a_, ShmDetach).Put32(none), error_, none},
        {Shm(a_, ShmDetach).Put32(seg).Put32(0), BadLength, 0},
        {GetImage(a_, target, W, H, ~0u, ZPixmap, readOnly, 0), BadAccess, 0},
        {GetImage(a_, target, W, H, ~0u, ZPixmap, seg, 0), BadAccess, 0},
        {GetImage(a_, target, W + 1, 1, ~0u, ZPixmap, seg, 0), 8, 0},
        {GetImage(a_, target, 1, 1, ~0u, XYBitmap, seg, 0), BadValue, XYBitmap},
        {CreatePixmap(a_, a_.NewId(), 0, 4, depth_, seg, 0), BadValue, 0},
        {CreatePixmap(a_, a_.NewId(), 4, 4, 7, seg, 0), BadValue, 7},
        {CreatePixmap(a_, a_.NewId(), 4, 4, depth_, readOnly, 0), BadAccess, 0},
        {CreatePixmap(a_, a_.NewId(), W, H, depth_, seg, 0), BadAccess, 0},
    };
    for (const Case& k : cases) {
        // The finished bytes are needed here just for byte 1, the minor opcode, which labels the
        // trace and chooses how to send the request.
        wire::Bytes bytes = k.request.Finish();
        SCOPED_TRACE(testing::Message() << "minor " << int(bytes[1]) << " code " << k.code);
        // GetImage has a reply, so it goes through Ask; the other requests in the table have none
        // and go through Do.
        std::optional<wire::Message> error =
            bytes[1] == ShmGetImage ? a_.Ask(k.request).error : a_.Do(k.request);
        // For these two codes only the code is compared, so the 0 in their table rows is a filler.
        if (k.code == BadAccess || k.code == 8) {
            wiretest::ExpectCode(error, k.code, major_);
        } else {
            ExpectError(error, k.code, k.value, major_);
        }
    }
    // An empty image at the very end is no error.
    EXPECT_FALSE(a_.Do(put([&](Put& p) {
        // Offset 4096 plus zero lines still ends within the segment, so the same offset that gave
        // BadAccess above is accepted here.
        p.offset = size;
        p.totalH = p.sh = 0;
    })));
    // A segment attached read-only cannot be attached read-write beside it.
    EXPECT_FALSE(a_.Do(Attach(a_, a_.NewId(), other.id, 1)));
    // The order matters: s was attached read-write first, and a read-only attachment could then
    // join it. Here the one mapping is read-only and cannot serve a writer.
    wiretest::ExpectCode(a_.Do(Attach(a_, a_.NewId(), other.id, 0)), BadAccess, major_);
}

TEST_P(ShmRequestsTest, ASegmentIsMappedOnceUntilItsLastDetach) {
    Segment s(4096);
    const unsigned long mine = s.Attached();
    // Two clients and both access modes share one mapping, so the count rises by 1 and not by 3.
    std::uint32_t first = Attached(a_, s), second = Attached(b_, s), third = Attached(a_, s, 1);
    EXPECT_EQ(s.Attached(), mine + 1);
    // After both detaches, the read-only attachment of a_ is the one left, and it must keep the
    // mapping alive.
    for (auto [client, seg] : {std::pair{&a_, first}, std::pair{&b_, second}}) {
        EXPECT_FALSE(client->Do(Shm(*client, ShmDetach).Put32(seg)));
        EXPECT_EQ(s.Attached(), mine + 1);
    }
    // The last attachment goes with its client.
    a_.conn.Close();
    // Closing a connection gives no reply to wait for, so the count is polled for up to 200 * 10
    // ms, about two seconds.
    for (int i = 0; i < 200 && s.Attached() != mine; i++)
        usleep(10000);
    EXPECT_EQ(s.Attached(), mine);
    (void)third;
}

TEST_P(ShmRequestsTest, ATcpClientCannotAttach) {
    // Mode 0666 lets anyone read and write, and the request asks only to read, so the refusal
    // cannot come from the permission bits.
    Segment s(4096, 0666);
    wiretest::Client tcp;
    ASSERT_TRUE(tcp.Open(server_->Display(), GetParam()));
    wiretest::ExpectCode(tcp.Do(Attach(tcp, tcp.NewId(), s.id, 1)), BadAccess, major_);
}

// Run as root, a child that gives up root for nobody's IDs is judged by
// the bits for others; run as anyone else, the owner's bits decide.
TEST_P(ShmRequestsTest, AttachIsJudgedByThePeersCredentials) {
    if (geteuid() != 0) {
        // The owner may only read, so Segment's own read-write mapping fails and addr stays null.
        // The test needs nothing but the id.
        Segment s(4096, 0400);
        wiretest::ExpectCode(a_.Do(Attach(a_, a_.NewId(), s.id, 0)), BadAccess, major_);
        EXPECT_FALSE(a_.Do(Attach(a_, a_.NewId(), s.id, 1)));
        return;
    }
    Segment closed(4096, 0600), readable(4096, 0604);
    // The server has the readable segment mapped read-write for a_.
    std::uint32_t rootSeg = Attached(a_, readable);
    // Fetched before the fork so that the child can set the same directory again after changing
    // its identity.
    const std::string dir = os2PrivateDirectory();
    // Carries the child's error codes back, since a failed expectation in the child would not
    // reach the parent's results.
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves through _exit, which skips destructors; otherwise its copies of the
        // segments would remove them while the parent still uses them. Exit codes 2, 3 and 4 tell
        // which step failed.
        close(results[0]);
        // Groups are dropped before the user ID, because changing them needs the privilege that
        // setresuid gives up.
        constexpr uid_t nobody = 65534;
        // The file-system identity stays root's, only to reach the pipe
        // directory, which no other user may enter; the pipe records the
        // effective IDs.
        if (setgroups(0, nullptr) || setresgid(nobody, nobody, nobody) ||
            setresuid(nobody, nobody, 0))
            _exit(2);
        // Allowed because the saved user ID is still 0; with all three IDs set to nobody this call
        // would have no effect.
        setfsuid(0);
        os2SetPrivateDirectory(dir.c_str());
        wiretest::Client c;
        if (!c.OpenPipe(server_->Display(), GetParam())) _exit(3);
        // Both IDs are taken in advance because ro appears in two of the requests below.
        std::uint32_t ro = c.NewId();
        std::uint32_t fresh = c.NewId();
        std::vector<wire::Request> asks = {
            Attach(c, c.NewId(), closed.id, 0), Attach(c, c.NewId(), closed.id, 1),
            Attach(c, c.NewId(), readable.id, 0), Attach(c, ro, readable.id, 1),
            // Read-only for this client, whoever else writes the segment.
            CreatePixmap(c, fresh, 4, 4, depth_, ro, 0),
            CreatePixmap(c, c.NewId(), 4, 4, depth_, rootSeg, 0)};
        std::vector<std::uint8_t> codes;
        for (const wire::Request& r : asks) {
            std::optional<wire::Message> e = c.Do(r);
            // 0 stands for success, so every request adds exactly one byte.
            codes.push_back(e ? e->ErrorCode() : 0);
        }
        if (write(results[1], codes.data(), codes.size()) != static_cast<ssize_t>(codes.size()))
            _exit(4);
        _exit(0);
    }
    // With the parent's write end closed, the read below returns at end of file if the child dies
    // without writing.
    close(results[1]);
    // The 0xff fill cannot be mistaken for success or for an expected code.
    std::vector<std::uint8_t> codes(6, 0xff);
    ssize_t n = read(results[0], codes.data(), codes.size());
    close(results[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(n, 6);
    // In request order: closed refuses both modes, readable refuses writing and grants reading, a
    // pixmap on the read-only attachment is refused, and root's attachment is unknown to this
    // client.
    const std::vector<std::uint8_t> want = {BadAccess, BadAccess, BadAccess, 0, BadAccess, error_};
    EXPECT_EQ(codes, want);
}

// Each test runs once with LSB-first and once with MSB-first clients.
INSTANTIATE_TEST_SUITE_P(BothOrders, ShmRequestsTest,
                         testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
