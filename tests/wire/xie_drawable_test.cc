// Drawable import and export over the wire, in both byte orders, on
// screens of 8, 16, 24 and 32 bits a pixel: images drawn into windows and
// pixmaps through a GC and read back with core GetImage, windows and
// pixmaps read into photoflos, obscured parts filled and reported, planes
// in and out, and drawables and GCs that go away while a flo runs.
#include <bit>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "xie.h"

namespace {

using wire::Bytes;

constexpr std::uint8_t CreatePhotospace = 14, ExecuteImmediate = 16, CreatePhotoflo = 17,
                       ExecutePhotoflo = 19, PutClientData = 22, GetClientData = 23;
// Offsets from the extension's first error and first event, which the server assigns and SetUp
// queries.
constexpr std::uint8_t FloErrorOffset = 6, ImportObscured = 3;
constexpr std::uint8_t Drawable = 6, GCError = 8, Match = 12, Value = 18;
constexpr std::uint16_t ICPhoto = 2, IDraw = 4, IDrawP = 5, GeometryType = 22, PasteUpType = 26,
                        ECPhoto = 31, EDraw = 33, EDrawP = 34;
constexpr std::uint8_t PhotofloDone = 4;
// Core requests and values.
constexpr std::uint8_t CreateWindow = 1, DestroyWindow = 4, MapWindow = 8, ConfigureWindow = 12,
                       CreatePixmap = 53, FreePixmap = 54, CreateGC = 55, ChangeGC = 56,
                       SetClipRectangles = 59, FreeGC = 60, PolyFillRectangle = 70, PutImage = 72,
                       GetImage = 73;
// Bits of a GC's value mask. The values that follow a mask go from its lowest bit to its highest,
// so callers of Gc and Change must list them in that order.
constexpr std::uint32_t GCFunction = 0x1, GCPlaneMask = 0x2, GCForeground = 0x4, GCBackground = 0x8,
                        GCFillStyle = 0x100, GCStipple = 0x800;
constexpr std::uint32_t GXcopy = 3, GXxor = 6, FillSolid = 0, FillStippled = 2;
constexpr std::uint32_t CWBackPixel = 0x2, CWBackingStore = 0x40, CWOverrideRedirect = 0x200;
constexpr std::uint8_t XYPixmap = 1, ZPixmap = 2;

// A rectangle of pixel values, row by row.
struct Pixels {
    // The pixel (x, y) is at y * width + x. Values hold the pixel in their low bits, whatever the
    // screen's packing, so images from different sources compare directly.
    int width = 0, height = 0;
    std::vector<std::uint32_t> v;
    Pixels() = default;
    Pixels(int w, int h, std::uint32_t fill = 0)
        : width(w), height(h), v(std::size_t(w) * h, fill) {}
    // No range check: callers keep x and y inside the rectangle.
    std::uint32_t& at(int x, int y) { return v[std::size_t(y) * width + x]; }
    std::uint32_t at(int x, int y) const { return v[std::size_t(y) * width + x]; }
    bool operator==(const Pixels&) const = default;
};

struct Rect {
    int x, y, w, h;
    // The right and lower edges are outside: {4, 2, 70, 100} has columns 4 to 73 and rows 2 to
    // 101.
    bool Has(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The servers, one per pixel size, started when first needed.
std::map<int, std::unique_ptr<wiretest::ServerProcess>>& Servers() {
    // The map outlives the single test, so both byte orders and all tests of one pixel size share
    // a server. Tests therefore have to free or keep apart what they put on the screen.
    static std::map<int, std::unique_ptr<wiretest::ServerProcess>> servers;
    return servers;
}

class XieDrawableTest : public ::testing::TestWithParam<std::tuple<int, wire::ByteOrder>> {
  protected:
    static void TearDownTestSuite() {
        // A server that died during some test is noticed here at the latest, before it is stopped.
        for (auto& [bpp, server] : Servers()) {
            EXPECT_TRUE(server->Running()) << bpp << " bits a pixel";
            server->Stop();
        }
        Servers().clear();
    }
    void SetUp() override {
        // The lookup makes an empty entry for a new pixel size, which the reference then fills.
        auto& server = Servers()[Bpp()];
        if (!server) {
            server = std::make_unique<wiretest::ServerProcess>();
            ASSERT_TRUE(server->Start({"-bpp", std::to_string(Bpp())}));
        }
        // The client is new for each test even though the server is shared, so resource IDs and
        // events start afresh.
        ASSERT_TRUE(a_.Open(server->Display(), Order()));
        codes_ = wirexie::Query(a_);
        ASSERT_TRUE(codes_.present);
        ASSERT_EQ(a_.setup.screens.at(0).rootDepth, Depth());
        // Start, Send and Fetch name their flos within this photospace, so it has to exist before
        // any of them runs.
        space_ = a_.NewId();
        ASSERT_FALSE(a_.Do(Req(CreatePhotospace).Put32(space_)));
    }
    int Bpp() const { return std::get<0>(GetParam()); }
    wire::ByteOrder Order() const { return std::get<1>(GetParam()); }
    // Screens of 24 and of 32 bits a pixel both have depth 24; they differ just in how core images
    // are packed.
    unsigned Depth() const { return Bpp() == 32 ? 24 : static_cast<unsigned>(Bpp()); }
    // The shift stays within 32 bits because the depth is at most 24, where the mask is 0xffffff.
    std::uint32_t Mask() const { return (1u << Depth()) - 1; }
    // The canonical pixel size of the screen's depth.
    unsigned Stride() const { return Depth() <= 8 ? 8 : Depth() <= 16 ? 16 : 32; }

    wire::Request Req(std::uint8_t minor) const { return wirexie::Request(a_, codes_, minor); }
    wirexie::Element Element(std::uint16_t type) const { return wirexie::Element(Order(), type); }

    // Core set-up.
    std::uint32_t Window(int x, int y, int w, int h, std::uint32_t background,
                         std::uint32_t backingStore = 0, bool inputOnly = false,
                         std::uint32_t id = 0) {
        // A caller may pass the ID of a window it has destroyed, to make that ID name a new
        // window; 0 asks for a fresh one.
        if (!id) id = a_.NewId();
        wire::Request r = a_.Make(CreateWindow, 0);
        // Negative positions go out as their 16-bit two's complement.
        r.Put32(id).Put32(a_.Root()).Put16(static_cast<std::uint16_t>(x));
        r.Put16(static_cast<std::uint16_t>(y)).Put16(static_cast<std::uint16_t>(w));
        r.Put16(static_cast<std::uint16_t>(h)).Put16(0).Put16(inputOnly ? 2 : 1).Put32(0);
        // An input-only window has no background or backing store, and the X protocol refuses
        // those attributes for it, so just override-redirect is sent.
        if (inputOnly) {
            r.Put32(CWOverrideRedirect).Put32(1);
        } else {
            // The three values below follow the mask bits from low to high: background, backing
            // store, override-redirect.
            r.Put32(CWBackPixel | CWBackingStore | CWOverrideRedirect);
            r.Put32(background).Put32(backingStore).Put32(1);
        }
        EXPECT_FALSE(a_.Do(r));
        // A new window is on top of its siblings, so mapping it covers what lies under it. The
        // obscured-parts test depends on this.
        EXPECT_FALSE(a_.Do(a_.Make(MapWindow).Put32(id)));
        return id;
    }
    std::uint32_t Pixmap(int w, int h, unsigned depth) {
        std::uint32_t id = a_.NewId();
        // The depth travels in the request's second byte; 1 makes a bitmap.
        wire::Request r = a_.Make(CreatePixmap, static_cast<std::uint8_t>(depth));
        r.Put32(id).Put32(a_.Root()).Put16(static_cast<std::uint16_t>(w));
        r.Put16(static_cast<std::uint16_t>(h));
        EXPECT_FALSE(a_.Do(r));
        return id;
    }
    // A GC for the drawable with the values, in mask order.
    std::uint32_t Gc(std::uint32_t drawable, std::uint32_t mask,
                     const std::vector<std::uint32_t>& values) {
        // The drawable fixes the root and depth the GC may be used with. Fields not in the mask
        // keep the protocol's defaults, such as copy and all planes.
        std::uint32_t id = a_.NewId();
        wire::Request r = a_.Make(CreateGC);
        r.Put32(id).Put32(drawable).Put32(mask);
        for (std::uint32_t v : values)
            r.Put32(v);
        EXPECT_FALSE(a_.Do(r));
        return id;
    }
    void Change(std::uint32_t gc, std::uint32_t mask, const std::vector<std::uint32_t>& values) {
        wire::Request r = a_.Make(ChangeGC);
        r.Put32(gc).Put32(mask);
        for (std::uint32_t v : values)
            r.Put32(v);
        // ASSERT returns from this helper alone, which is why it gives back void; the test itself
        // goes on with the failure recorded.
        ASSERT_FALSE(a_.Do(r));
    }
    void Fill(std::uint32_t drawable, std::uint32_t gc, Rect r) {
        wire::Request q = a_.Make(PolyFillRectangle);
        q.Put32(drawable).Put32(gc).Put16(static_cast<std::uint16_t>(r.x));
        q.Put16(static_cast<std::uint16_t>(r.y)).Put16(static_cast<std::uint16_t>(r.w));
        q.Put16(static_cast<std::uint16_t>(r.h));
        ASSERT_FALSE(a_.Do(q));
    }

    // ZPixmap lines of the screen's pixel size, least significant byte
    // first, padded to 32 bits.
    std::size_t LineBytes(int w) const { return (std::size_t(w) * Bpp() / 8 + 3) / 4 * 4; }
    Bytes ZLines(const Pixels& p) const {
        // The pitch is rounded up to four bytes: 77 pixels take 80 bytes at 8 bits and 232 at 24
        // bits, where 231 are used.
        std::size_t pitch = LineBytes(p.width);
        Bytes out(pitch * p.height, 0);
        // The byte order within a pixel does not follow Order(), so the same bytes are sent by
        // LSB-first and MSB-first clients.
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
                for (int b = 0; b < Bpp() / 8; b++)
                    out[y * pitch + std::size_t(x) * Bpp() / 8 + b] =
                        static_cast<std::uint8_t>(p.at(x, y) >> (8 * b));
        return out;
    }
    void Put(std::uint32_t drawable, std::uint32_t gc, const Pixels& p, int x, int y) {
        wire::Request r = a_.Make(PutImage, ZPixmap);
        r.Put32(drawable).Put32(gc).Put16(static_cast<std::uint16_t>(p.width));
        r.Put16(static_cast<std::uint16_t>(p.height)).Put16(static_cast<std::uint16_t>(x));
        r.Put16(static_cast<std::uint16_t>(y)).Put8(0).Put8(static_cast<std::uint8_t>(Depth()));
        // No extra padding is needed, since the lines are already whole 32-bit words.
        r.Put16(0).PutBytes(ZLines(p));
        ASSERT_FALSE(a_.Do(r));
    }
    Pixels Get(std::uint32_t drawable, Rect r) {
        wire::Request q = a_.Make(GetImage, ZPixmap);
        q.Put32(drawable)
            .Put16(static_cast<std::uint16_t>(r.x))
            .Put16(static_cast<std::uint16_t>(r.y));
        q.Put16(static_cast<std::uint16_t>(r.w)).Put16(static_cast<std::uint16_t>(r.h));
        // All planes are asked for; bits beyond the depth are masked off below.
        q.Put32(0xffffffff);
        wire::Answer a = a_.Ask(q);
        Pixels p(r.w, r.h);
        EXPECT_TRUE(a.reply);
        // Without a reply the image stays all zero. The failure is already recorded, and the
        // caller still gets the size it asked for.
        if (!a.reply) return p;
        auto data = a.reply->Extra();
        std::size_t pitch = LineBytes(r.w);
        for (int y = 0; y < r.h; y++)
            for (int x = 0; x < r.w; x++) {
                std::uint32_t v = 0;
                for (int b = 0; b < Bpp() / 8; b++) {
                    std::size_t i = y * pitch + std::size_t(x) * Bpp() / 8 + b;
                    // A reply that is too short leaves zero bytes instead of being read past its
                    // end.
                    if (i < data.size()) v |= std::uint32_t{data[i]} << (8 * b);
                }
                // At 32 bits a pixel the top byte is no part of the depth and may hold anything,
                // so it must not enter comparisons.
                p.at(x, y) = v & Mask();
            }
        return p;
    }
    Pixels Random(int w, int h, std::uint32_t mask) {
        // The mask sets the range: 1 gives bit images, 0xff bytes, Mask() whole pixels. The
        // generator starts from the same seed in each test, so failures can be repeated.
        Pixels p(w, h);
        for (auto& v : p.v)
            v = rng_() & mask;
        return p;
    }

    // Photoflo elements.  Images travel as canonical pixels of the screen's
    // depth, or one bit a pixel.
    wirexie::Element ImportPhoto(int w, int h, bool bits) const {
        wirexie::Element e = Element(ICPhoto);
        e.U8(0).U8(1).U16(0);
        // Width, height and levels each come as a triple, one value per band, with just the first
        // band in use. Levels are 2 for bits and 2 to the depth for pixels, so 65536 at depth 16.
        for (std::uint32_t v : {std::uint32_t(w), 0u, 0u, std::uint32_t(h), 0u, 0u,
                                bits ? 2u : 1u << Depth(), 0u, 0u})
            e.U32(v);
        e.U16(2).U16(2);
        for (unsigned v : {1u, 1u, bits ? 1u : Stride(), 0u, 4u, 0u, 0u, 0u})
            e.U8(static_cast<std::uint8_t>(v));
        return e;
    }
    wirexie::Element ExportPhoto(std::uint16_t src, bool bits) const {
        wirexie::Element e = Element(ECPhoto);
        e.U16(src).U8(1).U8(0).U16(2).U16(1);
        // The pixel size is the one ImportPhoto uses, so fetched data can be compared byte for
        // byte with Canonical or BitLines.
        for (unsigned v : {1u, 1u, bits ? 1u : Stride(), 4u})
            e.U8(static_cast<std::uint8_t>(v));
        return e;
    }
    wirexie::Element ImportDrawable(std::uint32_t d, Rect r, std::uint32_t fill, bool notify,
                                    std::uint32_t plane = 0) const {
        // A plane of 0 means whole pixels. Otherwise the plane variant of the element is used, and
        // its bit mask follows the fill value.
        wirexie::Element e = Element(plane ? IDrawP : IDraw);
        // A position of -1 goes out as 0xffff; the refusal test expects the server to report it
        // sign-extended, as 0xffffffff.
        e.U32(d).U16(static_cast<std::uint16_t>(r.x)).U16(static_cast<std::uint16_t>(r.y));
        e.U16(static_cast<std::uint16_t>(r.w)).U16(static_cast<std::uint16_t>(r.h)).U32(fill);
        if (plane) e.U32(plane);
        e.U8(notify).U8(0).U16(0);
        return e;
    }
    wirexie::Element ExportDrawable(std::uint16_t src, std::uint32_t d, std::uint32_t gc, int x,
                                    int y, bool plane = false) const {
        // Both variants have the same layout, so plane changes the element type alone. Position is
        // relative to the drawable and may be negative.
        wirexie::Element e = Element(plane ? EDrawP : EDraw);
        e.U16(src).U16(static_cast<std::uint16_t>(x)).U16(static_cast<std::uint16_t>(y)).U16(0);
        e.U32(d).U32(gc);
        return e;
    }

    // Nearest-neighbour Geometry of every band to w x h, X = a x, Y = d y.
    wirexie::Element Geometry(std::uint16_t src, std::uint32_t w, std::uint32_t h, float a,
                              float d) const {
        wirexie::Element e = Element(GeometryType);
        e.U16(src).U8(7).U8(0).U32(w).U32(h);
        // The coefficients go out as the bits of single-precision floats. With a and d both 0
        // every output pixel reads source pixel (0, 0), so a 1 x 1 image can fill any size.
        for (float v : {a, 0.0f, 0.0f, d, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})
            e.U32(std::bit_cast<std::uint32_t>(v));
        e.U16(12).U16(0);
        return e;
    }
    // The flo's PhotofloDone has come (seen by a round trip after it).
    bool Done(std::uint32_t flo) {
        // The server answers requests in order, so once the round trip is back, an event sent
        // earlier has arrived too. A false result thus means not done yet, not merely not seen
        // yet.
        a_.Sync();
        // Events of earlier flos may still be in the list; the flo ID tells them apart.
        for (const auto& e : a_.events)
            if (e.EventCode() == codes_.event + PhotofloDone && e.U32(12) == flo) return true;
        return false;
    }

    // Canonical lines of the image as the client sends and fetches them.
    Bytes Canonical(const Pixels& p) const {
        // At depth 24 a pixel takes four bytes here even when the screen packs it into three: 70
        // pixels make lines of 280 bytes, where ZLines makes 212 on a 24-bit screen.
        std::size_t pitch = (std::size_t(p.width) * Stride() / 8 + 3) / 4 * 4;
        Bytes out(pitch * p.height, 0);
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
                for (unsigned b = 0; b < Stride() / 8; b++)
                    out[y * pitch + std::size_t(x) * Stride() / 8 + b] =
                        static_cast<std::uint8_t>(p.at(x, y) >> (8 * b));
        return out;
    }
    static Bytes BitLines(const Pixels& p) {
        // Lines are padded to 32 bits, so 70 pixels take 12 bytes. The leftmost pixel is the
        // lowest bit: pixel 9 is 0x02 in byte 1.
        std::size_t pitch = (std::size_t(p.width) + 31) / 32 * 4;
        Bytes out(pitch * p.height, 0);
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
                if (p.at(x, y) & 1)
                    out[y * pitch + x / 8] |= static_cast<std::uint8_t>(1u << (x % 8));
        return out;
    }

    // Runs the elements at once and returns the error if the flo is refused. Their place in the
    // list, counted from 1, is the number that src and tag arguments refer to. Notify is on, since
    // Done relies on the final event.
    std::optional<wire::Message> Start(std::uint32_t flo,
                                       const std::vector<wirexie::Element>& list) {
        wire::Request r = Req(ExecuteImmediate);
        r.Put32(space_).Put32(flo).Put16(static_cast<std::uint16_t>(list.size())).Put8(1).Put8(0);
        for (const auto& e : list)
            wirexie::Put(r, e);
        return a_.Do(r);
    }
    // Gives one piece of data to an import element. A flo advances as data arrives, so an error
    // met while running comes back from here as well as from Start; final says that no more data
    // follows.
    std::optional<wire::Message> Send(std::uint32_t flo, std::uint16_t tag, const Bytes& data,
                                      bool final = true) {
        wire::Request r = Req(PutClientData);
        r.Put32(space_).Put32(flo).Put16(tag).Put8(final).Put8(0);
        // The count is that of the data itself, without the padding that rounds the request to
        // whole words.
        r.Put32(static_cast<std::uint32_t>(data.size())).PutBytes(data).Pad();
        return a_.Do(r);
    }
    // Fetches the export's data; the events that came with each answer go
    // to seen, one list per answer.
    Bytes Fetch(std::uint32_t flo, std::uint16_t tag,
                std::vector<std::vector<wire::Message>>* seen = nullptr) {
        Bytes out;
        // The bound on rounds turns an export that does not finish into a failed comparison
        // instead of a hang.
        for (int round = 0; round < 10000; round++) {
            wire::Request r = Req(GetClientData);
            r.Put32(space_).Put32(flo).Put32(1 << 20).Put16(tag).Put8(0).Put8(0);
            wire::Answer a = a_.Ask(r);
            if (seen) seen->push_back(a.events);
            if (!a.reply) break;
            std::uint32_t n = a.reply->U32(8);
            auto extra = a.reply->Extra();
            // The reply is padded to whole words, so n and not the size of the extra data says how
            // much is image. The minimum keeps a wrong count from reading past the reply.
            out.insert(out.end(), extra.begin(),
                       extra.begin() + std::min<std::size_t>(n, extra.size()));
            std::uint8_t state = a.reply->U8(1);
            // State 1 ends the export. State 3 with no bytes means nothing is ready, and asking
            // again without sending more input would just repeat that answer.
            if (state == 1 || (state == 3 && n == 0)) break;
        }
        return out;
    }
    void ExpectFloError(const std::optional<wire::Message>& e, int code,
                        std::uint32_t value) const {
        // The test for an error has to be fatal here, as the lines below dereference it.
        ASSERT_TRUE(e) << "no flo error " << code;
        // All flo errors share one protocol error; the kind is in byte 11 and the offending value
        // at byte 20.
        EXPECT_EQ(e->ErrorCode(), codes_.error + FloErrorOffset);
        EXPECT_EQ(e->U8(11), code);
        EXPECT_EQ(e->U32(20), value);
    }
    std::vector<wire::Message> Obscured(const std::vector<wire::Message>& events) const {
        std::vector<wire::Message> out;
        for (const auto& e : events)
            if (e.EventCode() == codes_.event + ImportObscured) out.push_back(e);
        return out;
    }

    std::mt19937 rng_{87};
    wiretest::Client a_;
    wirexie::Codes codes_;
    std::uint32_t space_ = 0;
    // Raised before each immediate flo, so the IDs start at 1 and do not repeat within a test.
    std::uint32_t flo_ = 0;
};

// What a ZPixmap PutImage of src at (dx, dy) does to dst through the GC's
// function (copy or xor), plane mask and one clip rectangle.
void Model(Pixels& dst, const Pixels& src, int dx, int dy, bool xorFunction, std::uint32_t planes,
           Rect clip) {
    for (int y = 0; y < src.height; y++)
        for (int x = 0; x < src.width; x++) {
            int px = dx + x, py = dy + y;
            // The clip is in the drawable's coordinates, not the image's. Bounds come first so
            // that at() is not reached with an outside pixel.
            if (px < 0 || py < 0 || px >= dst.width || py >= dst.height || !clip.Has(px, py))
                continue;
            std::uint32_t& d = dst.at(px, py);
            // For xor the old pixel has to be read before the masked store changes it.
            std::uint32_t v = xorFunction ? src.at(x, y) ^ d : src.at(x, y);
            // At depth 8 with planes 0xf3, copying 0x0f onto 0x5a keeps 0x08 and takes 0x03,
            // giving 0x0b; xor gives 0x51 | 0x08 = 0x59.
            d = (d & ~planes) | (v & planes);
        }
}

TEST_P(XieDrawableTest, ClientImagesAreDrawnThroughTheGC) {
    const int W = 80, H = 120;
    // The plane mask leaves out some bits at each depth, 0xf3 at depth 8, so a GC whose mask was
    // ignored would show.
    const std::uint32_t base = 0x5a5a5a & Mask(), planes = 0xf0f0f3 & Mask();
    const Rect clip{4, 2, 70, 100};
    struct Case {
        const char* what;
        bool window;
        bool xorFunction;
        int x, y;
    };
    const Case cases[] = {{"pixmap, copy", false, false, 3, 5},
                          {"pixmap, xor, partly outside", false, true, 30, -20},
                          {"window, xor, partly outside", true, true, -25, 40},
                          {"window, copy", true, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t d = c.window ? Window(40, 40, W, H, base) : Pixmap(W, H, Depth());
        // The GC first serves to paint a pixmap, whose contents start undefined, with the base
        // colour. Function and planes must be set after that fill; a window gets the base from its
        // background.
        std::uint32_t gc = Gc(d, GCForeground, {base});
        if (!c.window) Fill(d, gc, {0, 0, W, H});
        Change(gc, GCFunction | GCPlaneMask, {c.xorFunction ? GXxor : GXcopy, planes});
        wire::Request clipping = a_.Make(SetClipRectangles, 0);
        // The clip origin is (0, 0), so the rectangle goes to the server in the coordinates Model
        // uses.
        clipping.Put32(gc).Put16(0).Put16(0).Put16(static_cast<std::uint16_t>(clip.x));
        clipping.Put16(static_cast<std::uint16_t>(clip.y))
            .Put16(static_cast<std::uint16_t>(clip.w));
        clipping.Put16(static_cast<std::uint16_t>(clip.h));
        ASSERT_FALSE(a_.Do(clipping));
        // Several strips at every pixel size.
        Pixels image = Random(70, 110, Mask());
        std::uint32_t flo = ++flo_;
        ASSERT_FALSE(Start(flo, {ImportPhoto(image.width, image.height, false),
                                 ExportDrawable(1, d, gc, c.x, c.y)}));
        ASSERT_FALSE(Send(flo, 1, Canonical(image)));
        Pixels want(W, H, base);
        Model(want, image, c.x, c.y, c.xorFunction, planes, clip);
        // GetImage comes after the final piece on the same connection, so it sees the finished
        // drawing.
        EXPECT_TRUE(Get(d, {0, 0, W, H}) == want);
        ASSERT_FALSE(a_.Do(a_.Make(FreeGC).Put32(gc)));
        // Destroying the window leaves the same place on the screen free for the next case.
        ASSERT_FALSE(a_.Do(a_.Make(c.window ? DestroyWindow : FreePixmap).Put32(d)));
    }
}

TEST_P(XieDrawableTest, PixmapsAreReadIntoClientImages) {
    std::uint32_t pix = Pixmap(90, 130, Depth());
    std::uint32_t gc = Gc(pix, 0, {});
    Pixels all = Random(90, 130, Mask());
    Put(pix, gc, all, 0, 0);
    // The rectangle lies inside the pixmap but touches none of its edges, and its odd origin and
    // width bring out mistakes in offsets and line padding.
    const Rect r{7, 3, 77, 121};
    std::uint32_t flo = ++flo_;
    // Notify is requested on purpose: even so, a pixmap must yield no event.
    ASSERT_FALSE(Start(flo, {ImportDrawable(pix, r, 0, true), ExportPhoto(1, false)}));
    std::vector<std::vector<wire::Message>> seen;
    Pixels want(r.w, r.h);
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++)
            want.at(x, y) = all.at(r.x + x, r.y + y);
    EXPECT_EQ(Fetch(flo, 2, &seen), Canonical(want));
    a_.Sync();
    // Events may come with an answer or after the last one, so both places are checked.
    for (const auto& list : seen)
        EXPECT_TRUE(Obscured(list).empty()) << "a pixmap has no obscured parts";
    EXPECT_TRUE(Obscured(a_.events).empty());
}

TEST_P(XieDrawableTest, ObscuredPartsAreFilledAndReportedAfterTheData) {
    const int W = 60, H = 100;
    const std::uint32_t fill = 0x123456 & Mask();
    // The expected fill and the expected event are separate because they are independent: without
    // notify, covered parts are still filled but not reported.
    struct Case {
        const char* what;
        std::uint32_t backingStore; // 2: Always
        bool notify;
        bool filled, reported;
        int covered; // the first column covered
    };
    const Case cases[] = {{"no backing store, notify", 0, true, true, true, 30},
                          {"no backing store, no notify", 0, false, true, false, 30},
                          {"backing store", 2, true, false, false, 30},
                          {"all covered", 0, true, true, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Backing store 2 makes the server keep covered pixels, so in that case the import must
        // find the drawn image whole.
        std::uint32_t win = Window(300, 300, W, H, 0, c.backingStore);
        std::uint32_t gc = Gc(win, 0, {});
        Pixels drawn = Random(W, H, Mask());
        // The image is drawn while the window is still uncovered; drawing later would not reach
        // the covered part unless there is backing store.
        Put(win, gc, drawn, 0, 0);
        // Covered from the column on.
        std::uint32_t cover = Window(300 + c.covered, 290, 100, 200, 0);
        a_.Sync();
        std::uint32_t flo = ++flo_;
        ASSERT_FALSE(
            Start(flo, {ImportDrawable(win, {0, 0, W, H}, fill, c.notify), ExportPhoto(1, false)}));
        std::vector<std::vector<wire::Message>> seen;
        Bytes got = Fetch(flo, 2, &seen);
        a_.Sync();
        Pixels want = drawn;
        if (c.filled)
            for (int y = 0; y < H; y++)
                for (int x = c.covered; x < W; x++)
                    want.at(x, y) = fill;
        EXPECT_EQ(got, Canonical(want));
        // Nothing before the last of the data.
        for (std::size_t i = 0; i + 1 < seen.size(); i++)
            EXPECT_TRUE(Obscured(seen[i]).empty());
        std::vector<wire::Message> events =
            seen.empty() ? std::vector<wire::Message>{} : Obscured(seen.back());
        // The event may arrive with the last answer or after it, so the two lists are joined
        // before counting.
        for (const auto& e : Obscured(a_.events))
            events.push_back(e);
        if (c.reported) {
            ASSERT_EQ(events.size(), 1u);
            const wire::Message& e = events[0];
            // The event names the flo, the import's place and type and the window, then the hidden
            // rectangle in window coordinates: for a cover from column 30 that is 30, 0, 30, 100.
            EXPECT_EQ(e.U32(12), flo);
            EXPECT_EQ(e.U16(16), 1);
            EXPECT_EQ(e.U16(18), IDraw);
            EXPECT_EQ(e.U32(20), win);
            EXPECT_EQ((std::vector<int>{e.U16(24), e.U16(26), e.U16(28), e.U16(30)}),
                      (std::vector<int>{c.covered, 0, W - c.covered, H}));
        } else {
            EXPECT_TRUE(events.empty());
        }
        // Events left here would be counted against the next case.
        a_.events.clear();
        ASSERT_FALSE(a_.Do(a_.Make(DestroyWindow).Put32(cover)));
        ASSERT_FALSE(a_.Do(a_.Make(DestroyWindow).Put32(win)));
    }
}

TEST_P(XieDrawableTest, PlanesComeInAsBitmaps) {
    std::uint32_t bitmap = Pixmap(16, 16, 1);
    std::uint32_t flo = ++flo_;
    // The bitmap has depth 1, so bit 1, the mask 2, is already beyond it. The error carries the
    // refused mask back.
    ExpectFloError(
        Start(flo, {ImportDrawable(bitmap, {0, 0, 16, 16}, 0, false, 2), ExportPhoto(1, true)}),
        Value, 2);
    // Beyond the depth, and not a single bit.
    ExpectFloError(Start(++flo_, {ImportDrawable(bitmap, {0, 0, 16, 16}, 0, false, 1u << Depth()),
                                  ExportPhoto(1, true)}),
                   Value, 1u << Depth());
    std::uint32_t pix = Pixmap(70, 150, Depth());
    // 6 has two bits set, and a plane must be exactly one.
    ExpectFloError(
        Start(++flo_, {ImportDrawable(pix, {0, 0, 16, 16}, 0, false, 6), ExportPhoto(1, true)}),
        Value, 6);
    std::uint32_t gc = Gc(pix, 0, {});
    Pixels all = Random(70, 150, Mask());
    Put(pix, gc, all, 0, 0);
    // The third bit from the top, 0x20 at depth 8 and 0x200000 at depth 24, so reading the lowest
    // plane by mistake would not pass.
    const std::uint32_t plane = 1u << (Depth() - 3);
    flo = ++flo_;
    ASSERT_FALSE(
        Start(flo, {ImportDrawable(pix, {0, 0, 70, 150}, 0, false, plane), ExportPhoto(1, true)}));
    Pixels want(70, 150);
    for (std::size_t i = 0; i < want.v.size(); i++)
        want.v[i] = (all.v[i] & plane) ? 1 : 0;
    EXPECT_EQ(Fetch(flo, 2), BitLines(want));
}

TEST_P(XieDrawableTest, PlanesGoOutOpaqueOrThroughTheStipple) {
    const int W = 70, H = 150;
    // The three colours stay different after masking at each depth: at depth 8 they are 0xff, 0xaa
    // and 0x0f.
    const std::uint32_t fg = 0x00c0ff & Mask(), bg = 0x3300aa & Mask(), base = 0x0f0f0f & Mask();
    // A checkered stipple, so that drawing with the GC afterwards shows
    // its fill style.
    std::uint32_t stipple = Pixmap(2, 2, 1);
    std::uint32_t ones = Gc(stipple, GCForeground, {1});
    // The stipple is set to ones and then cleared at (0, 0) and (1, 1), which leaves ones where x
    // + y is odd. The check after the drawing uses that same parity.
    Fill(stipple, ones, {0, 0, 2, 2});
    Change(ones, GCForeground, {0});
    Fill(stipple, ones, {0, 0, 1, 1});
    Fill(stipple, ones, {1, 1, 1, 1});
    Pixels bits = Random(W, H, 1);
    struct Case {
        const char* what;
        bool window;
        std::uint32_t fillStyle;
    };
    const Case cases[] = {{"window, solid", true, FillSolid},
                          {"window, stippled", true, FillStippled},
                          {"pixmap of the screen's depth, solid", false, FillSolid}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t d = c.window ? Window(20, 300, W, H, base) : Pixmap(W, H, Depth());
        std::uint32_t gc = Gc(d, GCForeground, {base});
        if (!c.window) Fill(d, gc, {0, 0, W, H});
        // The GC changes only after the base colour is down, because the fill above needs a solid
        // style with the base as foreground.
        Change(gc, GCForeground | GCBackground | GCFillStyle | GCStipple,
               {fg, bg, c.fillStyle, stipple});
        std::uint32_t flo = ++flo_;
        ASSERT_FALSE(Start(flo, {ImportPhoto(W, H, true), ExportDrawable(1, d, gc, 0, 0, true)}));
        ASSERT_FALSE(Send(flo, 1, BitLines(bits)));
        Pixels want(W, H);
        // A set bit gives the foreground in both styles. A clear bit gives the background when
        // solid, but leaves the base untouched when stippled.
        for (std::size_t i = 0; i < want.v.size(); i++)
            want.v[i] = bits.v[i] ? fg : c.fillStyle == FillStippled ? base : bg;
        EXPECT_TRUE(Get(d, {0, 0, W, H}) == want);
        if (c.fillStyle == FillStippled) {
            // Still stippled: a fill sets only the stipple's set bits.
            Fill(d, gc, {0, 0, 4, 4});
            // Reading back a few pixels shows that the export left the GC's own fill style and
            // stipple as the client set them.
            Pixels after = Get(d, {0, 0, 4, 4});
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++)
                    EXPECT_EQ(after.at(x, y), (x + y) % 2 ? fg : want.at(x, y)) << x << "," << y;
        }
        ASSERT_FALSE(a_.Do(a_.Make(FreeGC).Put32(gc)));
        ASSERT_FALSE(a_.Do(a_.Make(c.window ? DestroyWindow : FreePixmap).Put32(d)));
    }
    // A bitmap takes the bits themselves, through the GC's function.
    std::uint32_t bitmap = Pixmap(W, H, 1);
    std::uint32_t gc = Gc(bitmap, GCForeground, {1});
    Fill(bitmap, gc, {0, 0, W, H});
    // Foreground and background are both 0: if the bits went through those colours, xor would
    // leave all ones. Taking the bits themselves flips each one instead, as the loop below
    // expects.
    Change(gc, GCFunction | GCForeground | GCBackground, {GXxor, 0, 0});
    std::uint32_t flo = ++flo_;
    ASSERT_FALSE(Start(flo, {ImportPhoto(W, H, true), ExportDrawable(1, bitmap, gc, 0, 0, true)}));
    ASSERT_FALSE(Send(flo, 1, BitLines(bits)));
    Pixels flipped = bits;
    for (auto& v : flipped.v)
        v ^= 1;
    // Get assumes the screen's depth, so the bitmap needs its own request. At depth 1 the ZPixmap
    // lines have the form BitLines makes.
    wire::Request q = a_.Make(GetImage, ZPixmap);
    q.Put32(bitmap).Put32(0).Put16(W).Put16(H).Put32(1);
    wire::Answer a = a_.Ask(q);
    ASSERT_TRUE(a.reply);
    Bytes got(a.reply->Extra().begin(), a.reply->Extra().end());
    EXPECT_EQ(got, BitLines(flipped));
}

TEST_P(XieDrawableTest, PreparationRefusesWhatCannotBeRead) {
    constexpr std::uint8_t Length = 10, Source = 16;
    std::uint32_t pix = Pixmap(40, 30, Depth()), bitmap = Pixmap(8, 8, 1);
    std::uint32_t gc = Gc(pix, 0, {}), bitmapGc = Gc(bitmap, 0, {});
    // Built by hand because Window also maps what it creates, and this one has to stay unmapped.
    std::uint32_t unmapped = a_.NewId();
    wire::Request r = a_.Make(CreateWindow, 0);
    r.Put32(unmapped).Put32(a_.Root()).Put32(0).Put16(10).Put16(10).Put16(0).Put16(1).Put32(0);
    r.Put32(0);
    ASSERT_FALSE(a_.Do(r));
    // The ID is allocated but nothing is created under it, so it is a valid number that names no
    // resource.
    std::uint32_t missing = a_.NewId();
    wirexie::Element longer = ImportDrawable(pix, {0, 0, 4, 4}, 0, false);
    // One word more than the element's type allows makes its length wrong while its other fields
    // stay valid.
    longer.U32(0);
    // The value is what the error must carry, and the tag is the place of the element at fault: 1
    // for a bad import, 2 for a bad export.
    struct Case {
        const char* what;
        std::vector<wirexie::Element> list;
        std::uint8_t code;
        std::uint32_t value;
        std::uint16_t tag;
    };
    const Case cases[] = {
        {"no such drawable",
         {ImportDrawable(missing, {0, 0, 4, 4}, 0, false), ExportPhoto(1, false)},
         Drawable,
         missing,
         1},
        {"unmapped window",
         {ImportDrawable(unmapped, {0, 0, 4, 4}, 0, false), ExportPhoto(1, false)},
         Drawable,
         unmapped,
         1},
        {"negative x",
         {ImportDrawable(pix, {-1, 0, 4, 4}, 0, false), ExportPhoto(1, false)},
         Value,
         0xffffffff,
         1},
        {"beyond the height",
         {ImportDrawable(pix, {0, 20, 4, 11}, 0, false), ExportPhoto(1, false)},
         Value,
         11,
         1},
        {"element too long", {longer, ExportPhoto(1, false)}, Length, 0, 1},
        {"no source", {ImportPhoto(4, 4, false), ExportDrawable(0, pix, gc, 0, 0)}, Source, 0, 2},
        {"no such GC",
         {ImportPhoto(4, 4, false), ExportDrawable(1, pix, missing, 0, 0)},
         GCError,
         missing,
         2},
        {"GC of another depth",
         {ImportPhoto(4, 4, false), ExportDrawable(1, pix, bitmapGc, 0, 0)},
         Match,
         0,
         2},
        {"image of another depth",
         {ImportPhoto(4, 4, true), ExportDrawable(1, pix, gc, 0, 0)},
         Match,
         0,
         2},
        {"plane of pixels",
         {ImportPhoto(4, 4, false), ExportDrawable(1, pix, gc, 0, 0, true)},
         Match,
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<wire::Message> e = Start(++flo_, c.list);
        ExpectFloError(e, c.code, c.value);
        // ExpectFloError has already recorded a missing error; this just avoids dereferencing it.
        if (e) {
            EXPECT_EQ(e->U16(16), c.tag);
        }
    }
}

TEST_P(XieDrawableTest, LookupsAreRedoneAtEachActivation) {
    Pixels image = Random(64, 200, Mask());
    Bytes data = Canonical(image);
    // Half of 200 equal lines is 100 whole lines, so the flo has something to draw from the first
    // piece and still waits for the second.
    Bytes first(data.begin(), data.begin() + static_cast<long>(data.size() / 2));
    Bytes rest(data.begin() + static_cast<long>(data.size() / 2), data.end());
    struct Case {
        const char* what;
        bool freePixmap;
        std::uint8_t code;
    };
    const Case cases[] = {{"GC freed", false, GCError}, {"GC, then pixmap freed", true, Drawable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t pix = Pixmap(64, 200, Depth());
        std::uint32_t gc = Gc(pix, 0, {});
        std::uint32_t flo = ++flo_;
        ASSERT_FALSE(Start(flo, {ImportPhoto(64, 200, false), ExportDrawable(1, pix, gc, 0, 0)}));
        // The first piece goes in while GC and pixmap exist and is not final, so the flo is left
        // waiting and has to look them up again afterwards.
        ASSERT_FALSE(Send(flo, 1, first, false));
        ASSERT_FALSE(a_.Do(a_.Make(FreeGC).Put32(gc)));
        if (c.freePixmap) {
            ASSERT_FALSE(a_.Do(a_.Make(FreePixmap).Put32(pix)));
        }
        // When both are gone the error names the pixmap, which shows that the drawable is looked
        // up before the GC.
        ExpectFloError(Send(flo, 1, rest), c.code, c.code == GCError ? gc : pix);
    }
}

TEST_P(XieDrawableTest, WindowsThatChangeUnderARunningImportEndIt) {
    // The client import keeps the flo waiting, so the drawable import reads
    // one strip per PutClientData.
    struct Case {
        const char* what;
        int change; // 0: shrunk, 1: destroyed, 2: its ID now an input-only window
        std::uint8_t code;
    };
    const Case cases[] = {
        {"shrunk", 0, Drawable}, {"destroyed", 1, Drawable}, {"input-only", 2, Match}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t win = Window(500, 20, 100, 200, 0);
        std::uint32_t flo = ++flo_;
        // Two separate chains share the flo: elements 1 and 2 pass client data through, 3 and 4
        // read the window.
        ASSERT_FALSE(
            Start(flo, {ImportPhoto(4, 400, false), ExportPhoto(1, false),
                        ImportDrawable(win, {0, 0, 100, 200}, 0, false), ExportPhoto(3, false)}));
        // 16 bytes are one line of four pixels at depth 24, two at depth 16 and four at depth 8.
        // At most 21 sends give 84 of the 400 lines, so the client import cannot finish before the
        // window's change is noticed.
        Bytes line(16, 0);
        ASSERT_FALSE(Send(flo, 1, line, false));
        if (c.change == 0) {
            wire::Request r = a_.Make(ConfigureWindow);
            // The mask 0xc stands for width and height. At 50 x 50 the window no longer holds the
            // 100 x 200 rectangle being read.
            r.Put32(win).Put16(0xc).Put16(0).Put32(50).Put32(50);
            ASSERT_FALSE(a_.Do(r));
        } else {
            ASSERT_FALSE(a_.Do(a_.Make(DestroyWindow).Put32(win)));
            // The same ID now names a window that has no pixels to read, so the lookup succeeds
            // and the mismatch has to be found by class.
            if (c.change == 2) Window(0, 0, 10, 10, 0, 0, true, win);
        }
        std::optional<wire::Message> error;
        // Several sends may pass before the window import runs its next strip, so the loop goes on
        // until an error comes or 20 tries are used up.
        for (int i = 0; i < 20 && !error; i++)
            error = Send(flo, 1, line, false);
        ExpectFloError(error, c.code, c.code == Drawable ? win : 0);
        // In the destroyed case nothing is left to free; in the input-only case the ID belongs to
        // the replacement window.
        if (c.change != 1) {
            ASSERT_FALSE(a_.Do(a_.Make(DestroyWindow).Put32(win)));
        }
    }
}

TEST_P(XieDrawableTest, StoredFlosCopyBetweenWindows) {
    const int W = 64, H = 90;
    std::uint32_t from = Window(600, 300, W, H, 0), to = Window(700, 300, W, H, 0);
    // One GC serves for both windows because they have the same root and depth.
    std::uint32_t gc = Gc(from, 0, {});
    Pixels drawn = Random(W, H, Mask());
    Put(from, gc, drawn, 0, 0);
    // A stored flo is a server resource of its own, so its ID comes from the client's range and
    // not from the flo counter of the photospace.
    std::uint32_t flo = a_.NewId();
    wire::Request create = Req(CreatePhotoflo);
    create.Put32(flo).Put16(2).Put16(0);
    wirexie::Put(create, ImportDrawable(from, {0, 0, W, H}, 0, false));
    wirexie::Put(create, ExportDrawable(1, to, gc, 0, 0));
    ASSERT_FALSE(a_.Do(create));
    // The stored flo has no client data, so this one request runs it from end to end and the
    // result can be read straight after.
    wire::Request run = Req(ExecutePhotoflo);
    run.Put32(flo).Put8(1).Put8(0).Put16(0);
    ASSERT_FALSE(a_.Do(run));
    EXPECT_TRUE(Get(to, {0, 0, W, H}) == drawn);
}

TEST_P(XieDrawableTest, PointAndPasteUpDrawIntoWindows) {
    constexpr std::uint16_t ICLUT = 1, PasteUp = 26, Point = 27;
    const std::uint32_t base = 0x2468ac & Mask();
    // Byte pixels through a table of the screen's depth.
    const int W = 50, H = 40;
    std::uint32_t win = Window(100, 500, 80, 60, base);
    std::uint32_t gc = Gc(win, 0, {});
    Pixels bytes = Random(W, H, 0xff);
    std::vector<std::uint32_t> table(256);
    for (auto& v : table)
        v = rng_() & Mask();
    // ImportPhoto would give the pixels the screen's levels; the table needs 8-bit indexes with
    // 256 levels, so the element is written out here.
    wirexie::Element image = Element(ICPhoto);
    image.U8(0).U8(1).U16(0);
    for (std::uint32_t v : {std::uint32_t(W), 0u, 0u, std::uint32_t(H), 0u, 0u, 256u, 0u, 0u})
        image.U32(v);
    image.U16(2).U16(2);
    for (std::uint8_t v : {1, 1, 8, 0, 4, 0, 0, 0})
        image.U8(v);
    wirexie::Element lut = Element(ICLUT);
    // One table entry per index level, each ranging up to the screen's depth, so that the result
    // fits the window.
    lut.U8(1).U8(1).U16(0).U32(256).U32(0).U32(0).U32(1u << Depth()).U32(0).U32(0);
    wirexie::Element point = Element(Point);
    // Takes its pixels from element 1 and its table from element 2, so the export must name
    // element 3.
    point.U16(1).U16(2).U32(0).U32(0).U16(0).U8(1).U8(0);
    std::uint32_t flo = ++flo_;
    ASSERT_FALSE(Start(flo, {image, lut, point, ExportDrawable(3, win, gc, 5, 7)}));
    // A line of 50 bytes is padded to 52.
    Bytes pixels((W + 3) / 4 * 4 * std::size_t(H), 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            pixels[std::size_t(y) * ((W + 3) / 4 * 4) + x] =
                static_cast<std::uint8_t>(bytes.at(x, y));
    // The pixels are sent before the table, so nothing can be drawn until the second Send supplies
    // it.
    ASSERT_FALSE(Send(flo, 1, pixels));
    // Entries of 1, 2 or 4 bytes in the client's order.
    unsigned entry = Depth() <= 8 ? 1 : Depth() <= 16 ? 2 : 4;
    wiretest::Expect entries(Order());
    for (std::uint32_t v : table) {
        // Unlike the image bytes, entries of two and four bytes depend on the client's byte order,
        // so they are built with the order-aware writer.
        if (entry == 1) entries.U8(static_cast<std::uint8_t>(v));
        if (entry == 2) entries.U16(static_cast<std::uint16_t>(v));
        if (entry == 4) entries.U32(v);
    }
    ASSERT_FALSE(Send(flo, 2, entries.Get()));
    Pixels want(80, 60, base);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W && 5 + x < 80; x++)
            if (7 + y < 60) want.at(5 + x, 7 + y) = table[bytes.at(x, y)];
    EXPECT_TRUE(Get(win, {0, 0, 80, 60}) == want);

    // A tile pasted over a constant.
    Pixels tile = Random(30, 20, Mask());
    const std::uint32_t constant = 0x13579b & Mask();
    wirexie::Element paste = Element(PasteUp);
    paste.U16(1).U16(0).U32(60).U32(50);
    // Constants are sent as floats. The mask leaves at most 24 bits, which a single-precision
    // float holds exactly, so no colour is rounded.
    paste.U32(std::bit_cast<std::uint32_t>(static_cast<float>(constant))).U32(0).U32(0);
    // One tile, element 1, at (10, 12): its 30 x 20 pixels cover columns 10 to 39 and rows 12 to
    // 31.
    paste.U16(1).U16(0).U32(10).U32(12);
    flo = ++flo_;
    ASSERT_FALSE(Start(flo, {ImportPhoto(30, 20, false), paste, ExportDrawable(2, win, gc, 0, 0)}));
    ASSERT_FALSE(Send(flo, 1, Canonical(tile)));
    // The pasted image is 60 x 50 on a window of 80 x 60, so the margin must still show what the
    // table test drew.
    Pixels pasted = want;
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 60; x++)
            pasted.at(x, y) =
                x >= 10 && x < 40 && y >= 12 && y < 32 ? tile.at(x - 10, y - 12) : constant;
    EXPECT_TRUE(Get(win, {0, 0, 80, 60}) == pasted);
}

// One pixel scaled, or pasted on a constant, to 2^32 - 16 lines: only the
// lines the drawable shows are made, and the flo ends at its foot.
TEST_P(XieDrawableTest, TallImagesAreMadeOnlyDownToTheDrawablesFoot) {
    struct Case {
        const char* what;
        bool pasted, plane;
        int y;
    };
    const Case cases[] = {{"image", false, false, 0},
                          {"image from above", false, false, -5},
                          {"plane", false, true, 0},
                          {"pasted", true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The plane's set bits are drawn in the foreground.
        const std::uint32_t v = 0x00a5c3e1 & Mask();
        std::uint32_t pix = Pixmap(16, 16, Depth());
        // For the plane case the bit 1 turns into the foreground v, so all cases share one
        // expected image.
        std::uint32_t gc = Gc(pix, GCForeground | GCBackground, {v, 0});
        Pixels one(1, 1, c.plane ? 1 : v);
        // Zero coefficients stretch the single pixel over 16 columns and 4294967280 lines.
        wirexie::Element tall = Geometry(1, 16, 0xfffffff0u, 0, 0);
        if (c.pasted) {
            tall = Element(PasteUpType);
            // The pasted case has the same size, with a constant equal to the tile's colour.
            tall.U16(1).U16(0).U32(16).U32(0xfffffff0u);
            tall.U32(std::bit_cast<std::uint32_t>(static_cast<float>(v))).U32(0).U32(0);
            tall.U16(1).U16(0).U32(0).U32(0);
        }
        std::uint32_t flo = ++flo_;
        ASSERT_FALSE(Start(
            flo, {ImportPhoto(1, 1, c.plane), tall, ExportDrawable(2, pix, gc, 0, c.y, c.plane)}));
        ASSERT_FALSE(Send(flo, 1, c.plane ? BitLines(one) : Canonical(one)));
        // Making the lines in full would take far too long, so a flo that is done right after the
        // data shows that it stopped at the foot.
        EXPECT_TRUE(Done(flo));
        EXPECT_EQ(Get(pix, {0, 0, 16, 16}), Pixels(16, 16, v));
        ASSERT_FALSE(a_.Do(a_.Make(FreeGC).Put32(gc)));
        ASSERT_FALSE(a_.Do(a_.Make(FreePixmap).Put32(pix)));
    }
}

// A client image cut off at the drawable's foot still takes the rest of its
// data, and the flo ends with the last piece.
TEST_P(XieDrawableTest, ClientImagesPastTheFootStillTakeTheirData) {
    Pixels image = Random(16, 4096, Mask());
    Bytes data = Canonical(image);
    // Half the data is 2048 lines, far past the 16 the pixmap shows.
    auto half = static_cast<long>(data.size() / 2);
    std::uint32_t pix = Pixmap(16, 16, Depth());
    std::uint32_t gc = Gc(pix, 0, {});
    std::uint32_t flo = ++flo_;
    ASSERT_FALSE(Start(flo, {ImportPhoto(16, 4096, false), ExportDrawable(1, pix, gc, 0, 0)}));
    ASSERT_FALSE(Send(flo, 1, Bytes(data.begin(), data.begin() + half), false));
    // The drawing is complete by now, but the import has not had its last piece, so the flo must
    // not have ended.
    EXPECT_FALSE(Done(flo));
    ASSERT_FALSE(Send(flo, 1, Bytes(data.begin() + half, data.end())));
    EXPECT_TRUE(Done(flo));
    Pixels top(16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            top.at(x, y) = image.at(x, y);
    EXPECT_EQ(Get(pix, {0, 0, 16, 16}), top);
}

// A client export holds about a megabyte ahead of what its client took:
// the drawable export of the same image gets its last lines only once the
// client has fetched the rest.
TEST_P(XieDrawableTest, ClientExportsHoldOnlyAMegabyteAhead) {
    // Even at depth 8 the image has 64 * 32767 = 2097088 bytes, about twice what may be held
    // ahead; at depth 24 it has four times that.
    constexpr int W = 64, H = 32767;
    std::uint32_t pix = Pixmap(W, H, Depth());
    std::uint32_t gc = Gc(pix, GCForeground, {0});
    // The pixmap starts at 0, and the colour drawn is not 0 at any depth, so the last line tells
    // whether it has been reached.
    Fill(pix, gc, {0, 0, W, H});
    Pixels one(1, 1, 0x00a5c3e1 & Mask());
    std::uint32_t flo = ++flo_;
    ASSERT_FALSE(Start(flo, {ImportPhoto(1, 1, false), Geometry(1, W, H, 0, 0),
                             ExportPhoto(2, false), ExportDrawable(2, pix, gc, 0, 0)}));
    ASSERT_FALSE(Send(flo, 1, Canonical(one)));
    EXPECT_FALSE(Done(flo));
    // The last line is still blank because the client export holds back the source that the
    // drawable export shares.
    EXPECT_EQ(Get(pix, {0, H - 1, W, 1}), Pixels(W, 1, 0));
    // Fetching everything is what lets the flo go on. Lines of 64 pixels need no padding, so the
    // size is the plain product.
    EXPECT_EQ(Fetch(flo, 3).size(), std::size_t{W} * H * Stride() / 8);
    EXPECT_TRUE(Done(flo));
    EXPECT_EQ(Get(pix, {0, H - 1, W, 1}), Pixels(W, 1, one.at(0, 0)));
}

TEST_P(XieDrawableTest, MadeLinesWiderThanTwoToTheEighteenthAreRefused) {
    constexpr std::uint32_t Widest = 1u << 18;
    // A pasted image of the given width and two lines, with the one-pixel tile in its corner.
    auto paste = [&](std::uint32_t width) {
        wirexie::Element e = Element(PasteUpType);
        e.U16(1).U16(0).U32(width).U32(2).U32(0).U32(0).U32(0);
        e.U16(1).U16(0).U32(0).U32(0);
        return e;
    };
    // One past the limit, 262145, is refused at the start, and the error gives that width.
    ExpectFloError(Start(++flo_, {ImportPhoto(1, 1, false), Geometry(1, Widest + 1, 2, 0, 0),
                                  ExportPhoto(2, false)}),
                   Value, Widest + 1);
    ExpectFloError(
        Start(++flo_, {ImportPhoto(1, 1, false), paste(Widest + 1), ExportPhoto(2, false)}), Value,
        Widest + 1);
    // Exactly the limit must still work, for scaled and pasted lines alike. At depth 8 the two
    // lines make 524288 bytes.
    for (bool pasted : {false, true}) {
        SCOPED_TRACE(pasted ? "pasted" : "scaled");
        std::uint32_t flo = ++flo_;
        ASSERT_FALSE(Start(flo, {ImportPhoto(1, 1, false),
                                 pasted ? paste(Widest) : Geometry(1, Widest, 2, 0, 0),
                                 ExportPhoto(2, false)}));
        ASSERT_FALSE(Send(flo, 1, Canonical(Pixels(1, 1, 1))));
        EXPECT_EQ(Fetch(flo, 3).size(), std::size_t{Widest} * 2 * Stride() / 8);
        EXPECT_TRUE(Done(flo));
    }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<int, wire::ByteOrder>>& info) {
    // Gives names such as 24bppMSB. GoogleTest wants them unique and made of letters, digits or
    // underscores.
    return std::to_string(std::get<0>(info.param)) + "bpp" +
           (std::get<1>(info.param) == wire::ByteOrder::LSBFirst ? "LSB" : "MSB");
}

// Four pixel sizes in two byte orders run each test eight times.
INSTANTIATE_TEST_SUITE_P(PixelSizes, XieDrawableTest,
                         ::testing::Combine(::testing::Values(8, 16, 24, 32),
                                            ::testing::Values(wire::ByteOrder::LSBFirst,
                                                              wire::ByteOrder::MSBFirst)),
                         Name);

} // namespace
