// Every core drawing request on a window of the accelerated screen gives,
// through GetImage, the pixels the same request gives on a pixmap (drawn by
// the colour framebuffer): over the simulated GLINT 500TX (which has no 24
// bit mode) and Permedia 2 boards and over the mock engine with every
// capability, at 8, 16, 24 and 32 bits per pixel, in both byte orders.  One GC draws on both, so it
// moves between the two kinds of table.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kaa_server.h"
#include "server_process.h"

namespace {

using kaawire::Engine;
using kaawire::ScreenChoice;
using wire::ByteOrder;

enum : std::uint8_t {
    X_CreateWindow = 1,
    X_MapWindow = 8,
    X_OpenFont = 45,
    X_CreatePixmap = 53,
    X_CreateGC = 55,
    X_ChangeGC = 56,
    X_SetDashes = 58,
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
    X_ImageText8 = 76,
    X_ImageText16 = 77,
};
constexpr std::uint8_t XYBitmap = 0, ZPixmap = 2;
constexpr std::uint32_t GCFunction = 1u << 0, GCPlaneMask = 1u << 1, GCForeground = 1u << 2,
                        GCBackground = 1u << 3, GCLineWidth = 1u << 4, GCLineStyle = 1u << 5,
                        GCCapStyle = 1u << 6, GCJoinStyle = 1u << 7, GCFillStyle = 1u << 8,
                        GCTile = 1u << 10, GCStipple = 1u << 11, GCTileStipXOrigin = 1u << 12,
                        GCTileStipYOrigin = 1u << 13, GCFont = 1u << 14, GCClipMask = 1u << 19,
                        GCArcMode = 1u << 22;
constexpr std::uint32_t CWOverrideRedirect = 1u << 9;
constexpr std::uint32_t GXclear = 0, GXcopy = 3, GXxor = 6, GXor = 7, GXequiv = 9,
                        GXcopyInverted = 12, GXset = 15;
constexpr std::uint32_t FillSolid = 0, FillTiled = 1, FillStippled = 2, FillOpaqueStippled = 3;
constexpr std::uint32_t LineSolid = 0, LineOnOffDash = 1, LineDoubleDash = 2;
constexpr std::uint32_t CapNotLast = 0, CapButt = 1, CapRound = 2;
// SetUp asserts that this font opens, so the server under test has to provide it.
const std::string FixedName = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1";

// The window and the pixmap share this size, and the coordinates in Drawings() are chosen for it:
// (119, 79) is the last pixel. A full image at 32 bits is 120 * 4 * 80 = 38400 bytes, and a larger
// size has to stay below the 262140 bytes of a core request.
constexpr std::uint16_t W = 120, H = 80;

// One GC state: the values of a ChangeGC, and clip rectangles when set.
struct GCState {
    // Printed in failures, and also compared as a pointer by the main test to recognise the first
    // state.
    const char* name;
    // The server reads one value for each set bit, from the lowest bit up. In "tiled" bits 8, 10,
    // 12 and 13 give fill style, tile, x origin 3 and y origin 5.
    std::uint32_t mask;
    std::vector<std::uint32_t> values; // in mask order; placeholders resolved by the test
    bool clipped = false;
};
// Placeholders for values the test makes.
constexpr std::uint32_t Fg = 0xF0000001, Bg = 0xF0000002, Tile = 0xF0000003, OddTile = 0xF0000004,
                        Stipple = 0xF0000005, OddStipple = 0xF0000006, SomePlanes = 0xF0000007,
                        Font = 0xF0000008;

// Apply puts a state on top of the defaults, so an entry lists just what differs. Keep "solid"
// first: the main test expects engine work for States()[0], and the request order test draws with
// it. The vector is static, so the name pointers stay the same from call to call.
const std::vector<GCState>& States() {
    static const std::vector<GCState> states = {
        {"solid", GCFunction | GCForeground, {GXcopy, Fg}},
        {"xor", GCFunction | GCForeground, {GXxor, Fg}},
        {"some planes", GCFunction | GCPlaneMask | GCForeground, {GXor, SomePlanes, Fg}},
        {"tiled",
         GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin,
         {FillTiled, Tile, 3, 5}},
        {"odd tile, equiv", GCFunction | GCFillStyle | GCTile, {GXequiv, FillTiled, OddTile}},
        {"stippled", GCFillStyle | GCStipple | GCTileStipXOrigin, {FillStippled, Stipple, 7}},
        {"opaque stippled",
         GCBackground | GCFillStyle | GCStipple,
         {Bg, FillOpaqueStippled, Stipple}},
        {"odd opaque stipple",
         GCBackground | GCFillStyle | GCStipple | GCTileStipYOrigin,
         {Bg, FillOpaqueStippled, OddStipple, 2}},
        {"dashed", GCBackground | GCLineStyle, {Bg, LineOnOffDash}},
        {"double dashed", GCBackground | GCLineStyle | GCCapStyle, {Bg, LineDoubleDash, CapButt}},
        {"wide", GCLineWidth | GCCapStyle | GCJoinStyle, {5, CapRound, 1}},
        // Runs of many rows, between the joins.
        {"very wide, mitred", GCLineWidth | GCJoinStyle, {19, 0}},
        {"cap not last", GCCapStyle, {CapNotLast}},
        {"chord arcs", GCArcMode, {0}},
        {"clipped", GCForeground, {Fg}, true},
        {"clipped tiled", GCFillStyle | GCTile, {FillTiled, Tile}, true},
        // Functions that reduce to a copy of another colour: opaque text
        // still copies the GC's own colours.
        {"clear", GCFunction | GCForeground, {GXclear, Fg}},
        {"set", GCFunction | GCForeground, {GXset, Fg}},
        {"copy inverted", GCFunction | GCForeground, {GXcopyInverted, Fg}},
        {"set, some planes", GCFunction | GCPlaneMask | GCForeground, {GXset, SomePlanes, Fg}},
        {"clipped copy inverted", GCFunction | GCForeground, {GXcopyInverted, Fg}, true},
        {"tiled, set", GCFunction | GCFillStyle | GCTile, {GXset, FillTiled, Tile}},
    };
    return states;
}

// What every state starts from.
const GCState defaults = {
    "defaults",
    GCFunction | GCPlaneMask | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
        GCCapStyle | GCJoinStyle | GCFillStyle | GCTileStipXOrigin | GCTileStipYOrigin | GCFont |
        GCClipMask | GCArcMode,
    {GXcopy, 0xFFFFFFFF, Fg, Bg, 0, LineSolid, CapButt, 0, FillSolid, 0, 0, Font, 0, 1}};

using Build = std::function<void(wire::Request&)>;
// The body is null for PutImage, ImageText8 and ImageText16, which Draw builds itself and returns
// from before it would call the body; calling an empty std::function throws. At most one of copy
// and plane is set in an entry, and they choose which drawables go before the GC.
struct Drawing {
    const char* name;
    std::uint8_t major;
    Build body;         // after drawable and GC
    bool copy = false;  // CopyArea within the drawable
    bool plane = false; // CopyPlane from the bitmap
};

// Also used for sizes and angles, since those are 16-bit fields as well. Negative numbers go out
// in two's complement, so -20 becomes 0xFFEC. A full circle of 360 * 64 = 23040 still fits a
// signed field.
void Points(wire::Request& r, std::initializer_list<int> xy) {
    for (int v : xy)
        r.Put16(static_cast<std::uint16_t>(v));
}

const std::vector<Drawing>& Drawings() {
    static const std::vector<Drawing> drawings = {
        {"PolyPoint", X_PolyPoint,
         [](wire::Request& r) {
             Points(r, {0, 0, 5, 5, 119, 79, 60, 3});
         }},
        {"PolyLine", X_PolyLine,
         [](wire::Request& r) {
             // The path ends where it began, so wide lines get a join there instead of two caps.
             // One segment is exactly vertical, from (40, 70) to (40, 20).
             Points(r, {2, 3, 100, 9, 40, 70, 40, 20, 117, 77, 3, 60, 2, 3});
         }},
        {"PolySegment", X_PolySegment,
         [](wire::Request& r) {
             // Five segments: corner to corner, horizontal, vertical, one from x -20 to 150 that
             // leaves the drawable on both sides, and one running down to the left.
             Points(r, {0,  0,  119, 79, 10,  70, 110, 70, 30, 5,
                        30, 75, -20, 40, 150, 45, 90,  10, 15, 60});
         }},
        {"PolyRectangle", X_PolyRectangle,
         [](wire::Request& r) {
             // The third rectangle starts at (100, 60) and is 40 by 40, so it runs past the right
             // and bottom edges.
             Points(r, {4, 4, 50, 30, 30, 20, 80, 50, 100, 60, 40, 40});
         }},
        {"PolyArc", X_PolyArc,
         [](wire::Request& r) {
             // Angles are in 64ths of a degree: a whole ellipse, then an arc that starts at 45
             // degrees and turns through 200.
             Points(r, {10, 10, 60, 40, 0, 360 * 64, 50, 20, 50, 50, 45 * 64, 200 * 64});
         }},
        {"FillPoly", X_FillPoly,
         [](wire::Request& r) {
             r.Put8(0).Put8(0).Put16(0); // complex, origin
             Points(r, {5, 5, 110, 20, 20, 75, 100, 70, 60, 2});
         }},
        {"FillPoly convex", X_FillPoly,
         [](wire::Request& r) {
             // Shape 2 is Convex, a promise to the server about the points, so any new points here
             // must keep it.
             r.Put8(2).Put8(0).Put16(0);
             Points(r, {10, 10, 90, 15, 100, 60, 20, 70});
         }},
        {"FillPoly small triangle", X_FillPoly,
         [](wire::Request& r) {
             r.Put8(2).Put8(0).Put16(0);
             Points(r, {31, 40, 38, 44, 27, 47});
         }},
        // Taller than the processor's share: the engine's trapezoids, with
        // steep, shallow and upright edges, and chains that cross.
        {"FillPoly tall convex", X_FillPoly,
         [](wire::Request& r) {
             r.Put8(2).Put8(0).Put16(0);
             Points(r, {40, 1, 117, 9, 118, 50, 61, 79, 3, 66, 4, 20});
         }},
        {"FillPoly tall crossing chains", X_FillPoly,
         [](wire::Request& r) {
             r.Put8(1).Put8(0).Put16(0); // nonconvex
             // The edge from (60, 0) to (20, 79) and the one from (100, 40) to (0, 79) meet near
             // row 69. Below that the left and right sides have changed places.
             Points(r, {60, 0, 20, 79, 0, 79, 100, 40});
         }},
        {"PolyLine short", X_PolyLine,
         [](wire::Request& r) {
             Points(r, {50, 50, 53, 50, 53, 54, 57, 56});
         }},
        {"PolyFillRectangle", X_PolyFillRectangle,
         [](wire::Request& r) {
             // The whole drawable, a column one pixel wide, a row one pixel high, a plain block,
             // and a square that hangs over the left and bottom edges. They overlap, so functions
             // such as xor see some pixels more than once.
             Points(r, {0, 0, 120, 80, 3, 5, 1, 60, 7, 9, 97, 1, 33, 17, 61, 43, -5, 70, 20, 20});
         }},
        {"PolyFillArc", X_PolyFillArc,
         [](wire::Request& r) {
             Points(r, {5, 5, 70, 50, 0, 360 * 64, 60, 30, 50, 45, 30 * 64, 250 * 64});
         }},
        {"CopyArea down right", X_CopyArea,
         [](wire::Request& r) {
             // Source (0, 0) and destination (9, 5) overlap, so pixels must be read before the
             // copy overwrites them. The next entry moves the other way, which needs the opposite
             // order of rows and columns.
             Points(r, {0, 0, 9, 5, 100, 70});
         },
         true},
        {"CopyArea up left", X_CopyArea,
         [](wire::Request& r) {
             Points(r, {13, 11, 1, 2, 101, 60});
         },
         true},
        {"CopyPlane", X_CopyPlane,
         [](wire::Request& r) {
             // The bitmap is 40 by 30, but 50 by 40 are asked for from (3, 1), so part of the
             // source is missing. A window with a background would have that part painted; the
             // test window has none, so it is left alone as on a pixmap.
             Points(r, {3, 1, 7, 9, 50, 40});
             // The only plane of a depth 1 source.
             r.Put32(1);
         },
         false, true},
        {"PutImage bitmap", X_PutImage, nullptr},
        {"PolyText8", X_PolyText8,
         [](wire::Request& r) {
             Points(r, {3, 20});
             // One text item: its length 11, a delta of 0 and the characters. The count must
             // follow the string if that is changed.
             r.Put8(11).Put8(0).PutString("Accelerate!").Pad();
         }},
        {"ImageText8", X_ImageText8, nullptr},
        {"ImageText16", X_ImageText16, nullptr},
    };
    return drawings;
}

// Each test gets a server with the chosen screen and one client in the chosen byte order. The same
// requests go to pixmap and to window, and the two images are read back and compared, so the
// pixmap serves as the reference and no expected pixels are stored. The GC draw is the one under
// test; plain and plain1 stay at their defaults and carry images in.
class AcceleratedDrawing : public testing::TestWithParam<std::tuple<ScreenChoice, ByteOrder>> {
  protected:
    void SetUp() override {
        server = std::make_unique<kaawire::Generation>(std::get<0>(GetParam()));
        ASSERT_TRUE(server->Ok());
        ASSERT_TRUE(c.Open(server->Display(), std::get<1>(GetParam())));
        depth = c.setup.screens.at(0).rootDepth;
        // Depth and bits per pixel can differ, so the size comes from the format listed for the
        // root's depth. bpp stays 0 if none is listed, and the check below stops the test.
        for (const wire::Format& f : c.setup.formats)
            if (f.depth == depth) bpp = f.bitsPerPixel;
        ASSERT_NE(bpp, 0);
        // Shifting a 32-bit 1 by 32 is undefined, so depth 32 is handled apart. Depth 16 gives
        // 0xFFFF.
        pixelMask = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;

        window = c.NewId();
        // Placed at (13, 7), so window and screen coordinates differ and a mix-up in drawing or
        // pattern origins shows. The one attribute is override-redirect; no background is set, so
        // the server has none to paint where a copy lacks its source.
        ASSERT_FALSE(c.Do(c.Make(X_CreateWindow, 0)
                              .Put32(window)
                              .Put32(c.Root())
                              .Put16(13)
                              .Put16(7)
                              .Put16(W)
                              .Put16(H)
                              .Put16(0)
                              .Put16(1)
                              .Put32(0)
                              .Put32(CWOverrideRedirect)
                              .Put32(1)));
        ASSERT_FALSE(c.Do(c.Make(X_MapWindow).Put32(window)));
        pixmap = NewPixmap(depth, W, H);
        // Patterns come in two kinds, with sides that are powers of two (8 by 8, 16 by 16) and
        // sides that are not (7 by 5, 5 by 3).
        tile = NewPixmap(depth, 8, 8);
        oddTile = NewPixmap(depth, 7, 5);
        stipple = NewPixmap(1, 16, 16);
        oddStipple = NewPixmap(1, 5, 3);
        bitmap = NewPixmap(1, 40, 30);
        // A GC works only with drawables of the depth it was made for, hence one for the root
        // depth and one for depth 1. Both must exist before Seed. plain1 keeps the default
        // foreground 0 and background 1, so seeded bitmaps hold the inverse of the random bits,
        // which doesn't matter for random patterns.
        plain = NewGC(pixmap, 0, {});
        plain1 = NewGC(bitmap, 0, {});
        font = c.NewId();
        ASSERT_FALSE(c.Do(c.Make(X_OpenFont)
                              .Put32(font)
                              .Put16(static_cast<std::uint16_t>(FixedName.size()))
                              .Put16(0)
                              .PutString(FixedName)
                              .Pad()));
        // A new pixmap's contents are undefined, so the patterns are filled before a GC uses them.
        Seed(tile, depth, 8, 8);
        Seed(oddTile, depth, 7, 5);
        Seed(stipple, 1, 16, 16);
        Seed(oddStipple, 1, 5, 3);
        Seed(bitmap, 1, 40, 30);
        // Made on the pixmap but valid for the window too, as both have the same root and depth.
        draw = NewGC(pixmap, 0, {});
    }
    // Runs even when an ASSERT in SetUp gave up early. The client's connection is closed before
    // the server is destroyed.
    void TearDown() override {
        c.conn.Close();
        server.reset();
    }

    std::uint32_t NewPixmap(std::uint8_t d, std::uint16_t w, std::uint16_t h) {
        const std::uint32_t id = c.NewId();
        EXPECT_FALSE(c.Do(c.Make(X_CreatePixmap, d).Put32(id).Put32(c.Root()).Put16(w).Put16(h)));
        return id;
    }
    // The values must be in the order of the mask's bits, one for each set bit. A mask of 0 with
    // no values gives the protocol's default GC.
    std::uint32_t NewGC(std::uint32_t drawable, std::uint32_t mask,
                        const std::vector<std::uint32_t>& values) {
        const std::uint32_t id = c.NewId();
        wire::Request r = c.Make(X_CreateGC).Put32(id).Put32(drawable).Put32(mask);
        for (std::uint32_t v : values)
            r.Put32(v);
        EXPECT_FALSE(c.Do(r));
        return id;
    }
    // Keeps the bits above the depth at zero. The generator has a fixed seed and belongs to the
    // fixture, so each test instance starts the same sequence and a failure can be repeated.
    std::uint32_t Pixel() { return static_cast<std::uint32_t>(rng()) & pixelMask; }
    std::size_t RowBytes(int d, int w) const {
        const int bits = d == 1 ? 1 : bpp;
        // Rows are padded to 32 bits. Seven pixels at 24 bits are 168 bits, so 6 units or 24
        // bytes; five pixels at 1 bit take 4 bytes.
        return static_cast<std::size_t>((w * bits + 31) / 32 * 4);
    }
    // Random pixels of the depth (whole bytes of them, in the client's order).
    std::vector<std::uint8_t> RandomImage(int d, int w, int h) {
        std::vector<std::uint8_t> bytes(RowBytes(d, w) * static_cast<std::size_t>(h));
        const int bits = d == 1 ? 1 : bpp;
        // Here there is no whole pixel value to swap or mask, so the bytes are filled directly,
        // row padding included. The other sizes go pixel by pixel below, and there the padding
        // stays zero.
        if (bits < 8 || bits == 24) {
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(rng());
            return bytes;
        }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                std::uint8_t* at = &bytes[RowBytes(d, w) * static_cast<std::size_t>(y) +
                                          static_cast<std::size_t>(x * bits / 8)];
                const std::uint32_t v = Pixel();
                if (bits == 8)
                    *at = static_cast<std::uint8_t>(v);
                else if (bits == 16)
                    wire::Put16(c.Order(), at, static_cast<std::uint16_t>(v));
                else
                    wire::Put32(c.Order(), at, v);
            }
        return bytes;
    }
    // Covers the drawable from (0, 0) with no left pad. The bytes must be RowBytes(d, w) * h long,
    // as the server checks the request's length against the sizes given, and the GC must be of the
    // drawable's depth.
    void PutImage(std::uint32_t drawable, std::uint32_t gc, std::uint8_t format, int d, int w,
                  int h, const std::vector<std::uint8_t>& bytes) {
        wire::Request r = c.Make(X_PutImage, format)
                              .Put32(drawable)
                              .Put32(gc)
                              .Put16(static_cast<std::uint16_t>(w))
                              .Put16(static_cast<std::uint16_t>(h))
                              .Put16(0)
                              .Put16(0)
                              .Put8(0)
                              .Put8(static_cast<std::uint8_t>(d))
                              .Put16(0);
        r.PutBytes(bytes);
        EXPECT_FALSE(c.Do(r));
    }
    void Seed(std::uint32_t drawable, int d, int w, int h) {
        PutImage(drawable, d == 1 ? plain1 : plain, d == 1 ? XYBitmap : ZPixmap, d == 1 ? 1 : d, w,
                 h, RandomImage(d, w, h));
    }
    // For a window, GetImage needs it mapped and wholly on the screen. A missing reply gives an
    // empty vector; two of those would compare equal, so the EXPECT here is what reports the
    // failure.
    std::vector<std::uint8_t> GetImage(std::uint32_t drawable) {
        wire::Request r = c.Make(X_GetImage, ZPixmap)
                              .Put32(drawable)
                              .Put16(0)
                              .Put16(0)
                              .Put16(W)
                              .Put16(H)
                              .Put32(0xFFFFFFFF);
        const wire::Answer a = c.Ask(r);
        EXPECT_TRUE(a.reply) << "GetImage";
        if (!a.reply) return {};
        const auto extra = a.reply->Extra();
        return {extra.begin(), extra.end()};
    }

    // The GC of the state, reset to the defaults first.
    void Apply(const GCState& s, const std::vector<std::uint32_t>& colours) {
        // Swaps placeholders for this run's ids and colours and passes other numbers through, so a
        // literal in the tables must not equal a placeholder. SomePlanes is cut to the depth: 0x5A
        // at 8 bits, 0x5A5A at 16.
        auto resolve = [&](std::uint32_t v) -> std::uint32_t {
            switch (v) {
            case Fg:
                return colours[0];
            case Bg:
                return colours[1];
            case Tile:
                return tile;
            case OddTile:
                return oddTile;
            case Stipple:
                return stipple;
            case OddStipple:
                return oddStipple;
            case SomePlanes:
                return 0x5A5A5A5A & pixelMask;
            case Font:
                return font;
            default:
                return v;
            }
        };
        // The defaults go first so that nothing is left over from the state before. Their clip
        // mask of None also removes earlier clip rectangles, which is why the rectangles are set
        // after this loop.
        for (const GCState* g : {&defaults, &s}) {
            wire::Request r = c.Make(X_ChangeGC).Put32(draw).Put32(g->mask);
            for (std::uint32_t v : g->values)
                r.Put32(resolve(v));
            EXPECT_FALSE(c.Do(r)) << s.name;
        }
        // Offset 1 and three lengths, 3, 1 and 5. An odd list is used twice over, giving 3 on, 1
        // off, 5 on, 3 off, 1 on, 5 off, a period of 18 pixels.
        EXPECT_FALSE(
            c.Do(c.Make(X_SetDashes).Put32(draw).Put16(1).Put16(3).Put8(3).Put8(1).Put8(5).Pad()));
        if (s.clipped) {
            // Ordering 0 is UnSorted, and the clip origin (2, 1) shifts the three rectangles, so
            // the first covers 50 by 30 pixels from (2, 1).
            wire::Request r = c.Make(X_SetClipRectangles, 0).Put32(draw).Put16(2).Put16(1);
            Points(r, {0, 0, 50, 30, 60, 10, 40, 60, 5, 50, 30, 25});
            EXPECT_FALSE(c.Do(r));
        }
    }

    void Draw(const Drawing& d, std::uint32_t target) {
        if (d.major == X_PutImage) {
            // A bitmap drawn in the GC's colours.
            wire::Request r = c.Make(X_PutImage, XYBitmap)
                                  .Put32(target)
                                  .Put32(draw)
                                  .Put16(37)
                                  .Put16(21)
                                  .Put16(5)
                                  .Put16(9)
                                  .Put8(3)
                                  .Put8(1)
                                  .Put16(0);
            // A left pad of 3 skips the first three bits of each row, so 37 pixels need 40 bits.
            // That is why bitmapImage is made 40 wide and 21 high; change these numbers together.
            r.PutBytes(bitmapImage);
            EXPECT_FALSE(c.Do(r)) << d.name;
            return;
        }
        if (d.major == X_ImageText8) {
            // The second byte is the number of characters, 9 for this string. ImageText16 below
            // counts characters as well, not bytes.
            wire::Request r = c.Make(X_ImageText8, 9).Put32(target).Put32(draw);
            Points(r, {7, 60});
            r.PutString("Glyphs 42").Pad();
            EXPECT_FALSE(c.Do(r)) << d.name;
            return;
        }
        if (d.major == X_ImageText16) {
            wire::Request r = c.Make(X_ImageText16, 5).Put32(target).Put32(draw);
            // Starts two pixels left of the drawable, so the first glyph cell is cut. Each
            // character is two bytes with the high one first, whatever the client's byte order, so
            // they are written with Put8.
            Points(r, {-2, 75});
            for (char ch : std::string("Wide!"))
                r.Put8(0).Put8(static_cast<std::uint8_t>(ch));
            r.Pad();
            EXPECT_FALSE(c.Do(r)) << d.name;
            return;
        }
        // CopyArea takes the target as both source and destination, and CopyPlane reads from the
        // bitmap. The GC follows the drawables in each case, then the body.
        wire::Request r = c.Make(d.major);
        if (d.copy)
            r.Put32(target).Put32(target);
        else if (d.plane)
            r.Put32(bitmap).Put32(target);
        else
            r.Put32(target);
        r.Put32(draw);
        d.body(r);
        EXPECT_FALSE(c.Do(r)) << d.name;
    }

    std::unique_ptr<kaawire::Generation> server;
    wiretest::Client c;
    std::mt19937 rng{1234};
    std::uint8_t depth = 0, bpp = 0;
    std::uint32_t pixelMask = 0;
    std::uint32_t window = 0, pixmap = 0, tile = 0, oddTile = 0, stipple = 0, oddStipple = 0,
                  bitmap = 0, plain = 0, plain1 = 0, draw = 0, font = 0;
    std::vector<std::uint8_t> bitmapImage;
};

TEST_P(AcceleratedDrawing, WindowAndPixmapGetTheSamePixels) {
    // Must be set before the first Draw, since the PutImage entry sends it. The width is the 37
    // pixels plus the left pad of 3.
    bitmapImage = RandomImage(1, 40, 21);
    int mismatches = 0;
    for (const GCState& s : States())
        for (const Drawing& d : Drawings()) {
            // Drawn once for both targets, so they start from the same pixels and colours and can
            // differ only through the drawing.
            const std::vector<std::uint8_t> start = RandomImage(depth, W, H);
            const std::vector<std::uint32_t> colours = {Pixel(), Pixel()};
            std::vector<std::uint8_t> got[2];
            int k = 0;
            for (std::uint32_t target : {pixmap, window}) {
                // Replaces the result of the previous round. It uses plain, whose default copy
                // function and missing clip let the whole image through.
                PutImage(target, plain, ZPixmap, depth, W, H, start);
                Apply(s, colours);
                // Discards the work counted for the image just put, so that the second call
                // reports what Draw caused. That call comes before GetImage, which keeps the
                // reading out of the count.
                server->TakeEngineWork();
                Draw(d, target);
                const std::size_t work = server->TakeEngineWork();
                // The pixmap is the framebuffer's; solid fills and copies
                // on the window are the engine's.
                if (target == pixmap) {
                    EXPECT_EQ(work, 0u) << s.name << " / " << d.name;
                } else if (s.name == States()[0].name &&
                           (d.major == X_PolyFillRectangle || d.major == X_CopyArea)) {
                    EXPECT_GT(work, 0u) << d.name;
                }
                got[k++] = GetImage(target);
            }
            ASSERT_EQ(got[0].size(), got[1].size());
            if (got[0] == got[1]) continue;
            std::size_t at = 0;
            // Needs no bound: the sizes were asserted equal and the contents are known to differ.
            while (got[0][at] == got[1][at])
                at++;
            // Turns a byte index into a pixel. At 16 bits a row is 240 bytes, so index 487 is row
            // 2, byte 7, and x is 7 * 8 / 16 = 3.
            const std::size_t row = RowBytes(depth, W);
            ADD_FAILURE() << s.name << " / " << d.name << ": first difference at x "
                          << (at % row) * 8 / bpp << ", y " << at / row << ", byte " << at % row
                          << ": was " << int(start[at]) << ", pixmap " << int(got[0][at])
                          << ", window " << int(got[1][at]) << ", foreground " << colours[0];
            // Gives up at the 21st mismatch, so that one broken operation doesn't flood the log.
            if (++mismatches > 20) return;
        }
}

// Small triangles and short polylines left to the engine, then processor
// drawing over them (zero-width arcs, points) and a copy to a pixmap, with
// no read in between: every pixel still comes out in request order.
TEST_P(AcceleratedDrawing, EngineAndProcessorDrawingKeepRequestOrder) {
    const std::vector<std::uint8_t> start = RandomImage(depth, W, H);
    std::vector<std::uint32_t> colours;
    // Two colours for each of the 12 rounds, and the last two for the foreground and background
    // given to Apply.
    for (int i = 0; i < 26; i++)
        colours.push_back(Pixel());
    std::vector<std::uint8_t> got[2];
    int k = 0;
    for (std::uint32_t target : {pixmap, window}) {
        PutImage(target, plain, ZPixmap, depth, W, H, start);
        Apply(States()[0], {colours[24], colours[25]});
        for (int i = 0; i < 12; i++) {
            // Rounds are 8 pixels apart but a triangle is 12 wide, so neighbours overlap and a
            // late or early drawing leaves the wrong colour. The largest coordinates, x + 12 = 100
            // and y + 9 = 38, stay inside the drawable.
            const int x = 8 * i, y = 4 + 5 * (i % 6);
            EXPECT_FALSE(
                c.Do(c.Make(X_ChangeGC).Put32(draw).Put32(GCForeground).Put32(colours[2 * i])));
            wire::Request tri = c.Make(X_FillPoly).Put32(target).Put32(draw);
            tri.Put8(2).Put8(0).Put16(0);
            Points(tri, {x + 4, y, x + 12, y + 6, x, y + 9});
            EXPECT_FALSE(c.Do(tri));
            wire::Request line = c.Make(X_PolyLine).Put32(target).Put32(draw);
            Points(line, {x, y + 3, x + 10, y + 3, x + 10, y + 8});
            EXPECT_FALSE(c.Do(line));
            EXPECT_FALSE(
                c.Do(c.Make(X_ChangeGC).Put32(draw).Put32(GCForeground).Put32(colours[2 * i + 1])));
            // Crosses the triangle and line just drawn, in another colour. The point (x + 2, y +
            // 3) below lies right on the line's first segment.
            wire::Request arc = c.Make(X_PolyArc).Put32(target).Put32(draw);
            Points(arc, {x + 1, y + 1, 9, 7, 0, 360 * 64});
            EXPECT_FALSE(c.Do(arc));
            wire::Request point = c.Make(X_PolyPoint, 0).Put32(target).Put32(draw);
            Points(point, {x + 6, y + 4, x + 2, y + 3});
            EXPECT_FALSE(c.Do(point));
        }
        // The processor reads the window for a copy into the pixmap.
        const std::uint32_t copy = NewPixmap(depth, W, H);
        wire::Request r = c.Make(X_CopyArea).Put32(target).Put32(copy).Put32(plain);
        Points(r, {0, 0, 0, 0, W, H});
        EXPECT_FALSE(c.Do(r));
        got[k++] = GetImage(copy);
    }
    // A plain comparison, as EXPECT_EQ would print both images on failure.
    EXPECT_TRUE(got[0] == got[1]);
}

TEST_P(AcceleratedDrawing, DepthOneIsListedAndDrawsBitmaps) {
    const wire::Screen& screen = c.setup.screens.at(0);
    int ones = 0, roots = 0;
    for (const wire::Depth& d : screen.depths) {
        if (d.depth == 1) {
            ones++;
            EXPECT_TRUE(d.visuals.empty()); // no window visual of depth 1
        }
        if (d.depth == depth) {
            roots++;
            bool rootVisual = false;
            // The root's visual must be listed under the root's depth; other visuals may stand
            // beside it.
            for (const wire::Visual& v : d.visuals)
                rootVisual |= v.id == screen.rootVisual;
            EXPECT_TRUE(rootVisual);
        }
    }
    EXPECT_EQ(ones, 1);
    EXPECT_EQ(roots, 1);

    // A bitmap made, drawn into and read back.
    const std::uint32_t bits = NewPixmap(1, 19, 3);
    const std::uint32_t gc = NewGC(bits, GCForeground, {0});
    // A new pixmap's contents are undefined, so it is cleared before the zero pixels can be
    // checked.
    wire::Request clear = c.Make(X_PolyFillRectangle).Put32(bits).Put32(gc);
    Points(clear, {0, 0, 19, 3});
    EXPECT_FALSE(c.Do(clear));
    EXPECT_FALSE(c.Do(c.Make(X_ChangeGC).Put32(gc).Put32(GCForeground).Put32(1)));
    wire::Request fill = c.Make(X_PolyFillRectangle).Put32(bits).Put32(gc);
    Points(fill, {2, 1, 15, 1});
    EXPECT_FALSE(c.Do(fill));
    const wire::Answer a = c.Ask(
        c.Make(X_GetImage, ZPixmap).Put32(bits).Put16(0).Put16(0).Put16(19).Put16(3).Put32(1));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U8(1), 1); // depth
    const auto extra = a.reply->Extra();
    // 19 pixels at 1 bit fit one 32-bit unit, so three rows take 12 bytes.
    ASSERT_EQ(extra.size(), 12u);
    // Rows of one 32-bit unit, least significant bit first as the set-up
    // says; the middle row has bits 2 to 16.
    const std::uint32_t middle = c.setup.bitmapBitOrder == 0 ? 0x1FFFCu : 0x3FFF8000u;
    for (int row = 0; row < 3; row++) {
        std::uint32_t unit = 0;
        for (int i = 0; i < 4; i++) {
            // Collects the unit from its most significant byte down: bytes 3 to 0 when the image
            // order is least significant first, 0 to 3 otherwise. The whole unit is compared, so
            // the padding after pixel 18 must be zero too.
            const int at = c.setup.imageByteOrder == 0 ? 3 - i : i;
            unit = unit << 8 | extra[static_cast<std::size_t>(row * 4 + at)];
        }
        EXPECT_EQ(unit, row == 1 ? middle : 0u) << "row " << row;
    }
}

// googletest needs names that are unique and made of letters, digits and underscores, so the byte
// order is added to the screen's name.
std::string CaseName(const testing::TestParamInfo<std::tuple<ScreenChoice, ByteOrder>>& info) {
    return kaawire::Name(std::get<0>(info.param)) +
           (std::get<1>(info.param) == ByteOrder::LSBFirst ? "_lsb" : "_msb");
}

// Eleven screens in two byte orders make 22 instances of each test, and each starts its own server
// in SetUp.
INSTANTIATE_TEST_SUITE_P(
    Screens, AcceleratedDrawing,
    testing::Combine(
        testing::Values(ScreenChoice{Engine::Glint, 8}, ScreenChoice{Engine::Glint, 16},
                        ScreenChoice{Engine::Glint, 32}, ScreenChoice{Engine::Permedia2, 8},
                        ScreenChoice{Engine::Permedia2, 16}, ScreenChoice{Engine::Permedia2, 24},
                        ScreenChoice{Engine::Permedia2, 32}, ScreenChoice{Engine::Mock, 8},
                        ScreenChoice{Engine::Mock, 16}, ScreenChoice{Engine::Mock, 24},
                        ScreenChoice{Engine::Mock, 32}),
        testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst)),
    CaseName);

} // namespace
