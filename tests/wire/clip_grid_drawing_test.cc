// Drawing through a clip of many boxes, over the wire in both byte orders,
// on the board and on the memory screen, on a window, a pixmap and a
// bitmap: a grid of one-pixel rows and columns (every other one), whose
// region holds a box for every other pixel of every other row.  Each item
// is drawn through the grid on one drawable and unclipped on another; the
// first must hold exactly the second's pixels on the grid and nothing off
// it, whatever the number of items.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;

enum : std::uint8_t {
    X_CreateWindow = 1,
    X_MapWindow = 8,
    X_OpenFont = 45,
    X_CreatePixmap = 53,
    X_CreateGC = 55,
    X_ChangeGC = 56,
    X_SetClipRectangles = 59,
    X_PolyPoint = 64,
    X_PolyLine = 65,
    X_PolySegment = 66,
    X_PolyRectangle = 67,
    X_PolyArc = 68,
    X_PolyFillRectangle = 70,
    X_GetImage = 73,
    X_PolyText8 = 74,
    X_ImageText8 = 76,
};
// In a value list the values follow the order of their mask bits, lowest first: foreground,
// background, line style, font, dashes. Every list built below keeps to that.
constexpr std::uint32_t GCForeground = 1u << 2, GCBackground = 1u << 3, GCLineStyle = 1u << 5,
                        GCFont = 1u << 14, GCDashList = 1u << 21;
constexpr std::uint32_t LineOnOffDash = 1, LineDoubleDash = 2;
constexpr std::uint32_t CWBackPixel = 1u << 1;
constexpr std::uint8_t ZPixmap = 2;

// The drawables: small enough for two windows side by side on any mode.
constexpr int W = 300, H = 200;

// A pixel is off the grid only when both coordinates are odd: (1,1) is hidden, (1,2) and (2,1)
// show. That leaves 45000 of the 60000 pixels visible.
bool InGrid(int x, int y) {
    return x % 2 == 0 || y % 2 == 0;
}

enum class Screen { Board, Memory };
enum class Target { Window, Pixmap, Bitmap };
using Param = std::tuple<ByteOrder, Screen, Target>;

// The staged configuration with the screen in plain memory and the
// keyboard's built-in defaults; empty when there is none.
std::string MemoryConfigIn(const std::string& dir) {
    const char* root = std::getenv("X11ROOT");
    if (!root) return {};
    std::ifstream in(std::string(root) + "/Corvane/lib/X11/CVNConfig");
    if (!in) return {};
    const std::string path = dir + "/CVNConfig";
    std::ofstream out(path);
    auto swap = [](std::string& line, const std::string& from, const std::string& to) {
        // Replaces the first match, and leaves the line alone if there is none. The blanks inside
        // the searched text must match the configuration exactly.
        if (size_t at = line.find(from); at != std::string::npos) line.replace(at, from.size(), to);
    };
    for (std::string line; std::getline(in, line);) {
        size_t first = line.find_first_not_of(" \t");
        // Leaving out the lines that begin with Xkb is what brings the keyboard's defaults into
        // play.
        if (first != std::string::npos && line.compare(first, 3, "Xkb") == 0) continue;
        swap(line, "Driver       \"glint\"", "Driver       \"memory\"");
        swap(line, "Device       \"Board\"", "Device       \"Memory\"");
        out << line << '\n';
    }
    return out ? path : std::string();
}

// Each test gets its own client, two drawables of the same kind and three GCs, while the server is
// shared by all tests on the same screen. A test hands Compare a function that writes the items;
// Compare draws them on clipped through gridGC and on plain through plainGC, then checks one image
// against the other.
class ClipGridTest : public ::testing::TestWithParam<Param> {
  protected:
    static void TearDownTestSuite() {
        for (auto& [screen, server] : servers_) {
            // A server that died during the tests is reported here, even if no single request
            // showed it.
            EXPECT_TRUE(server->Running());
            server->Stop();
            delete server;
        }
        servers_.clear();
    }
    static wiretest::ServerProcess* ServerFor(Screen screen) {
        if (servers_.count(screen)) return servers_[screen];
        auto* server = new wiretest::ServerProcess;
        // Entered in the map before it is started, so that TearDownTestSuite stops and deletes it
        // however the start turns out.
        servers_[screen] = server;
        bool started = false;
        if (screen == Screen::Memory) {
            // An array and not a pointer to a literal, because mkdtemp writes the final name over
            // the X's.
            char dir[] = "/tmp/xcorvane-clipgrid-XXXXXX";
            if (!mkdtemp(dir)) return nullptr;
            const std::string config = MemoryConfigIn(dir);
            if (config.empty()) return nullptr;
            // Set just around Start, so that a board server started later by this process does not
            // pick up the memory configuration.
            setenv("CVNCONFIG", config.c_str(), 1);
            started = server->Start();
            unsetenv("CVNCONFIG");
            // The file goes first, as rmdir removes empty directories only. From here on nothing
            // may rely on the configuration still being on disk.
            std::remove(config.c_str());
            rmdir(dir);
        } else {
            started = server->Start();
        }
        return started ? server : nullptr;
    }

    void SetUp() override {
        const auto [order, screen, target] = GetParam();
        wiretest::ServerProcess* server = ServerFor(screen);
        ASSERT_TRUE(server);
        ASSERT_TRUE(c.Open(server->Display(), order));
        // A bitmap is a pixmap of depth 1; the other two targets take the depth of the root
        // window.
        depth = target == Target::Bitmap ? 1 : c.setup.screens.at(0).rootDepth;
        // Cut down to the bits the drawable has: at depth 16 it becomes 0x3c96, at depth 8 it is
        // 0x96. It must not be zero, since zero is the cleared background and Compare counts the
        // other pixels as drawn.
        fg = depth == 1 ? 1 : 0x5a3c96 & ((1u << depth) - 1);
        for (const wire::Format& f : c.setup.formats)
            if (f.depth == depth) format = f;
        // Fails when the server lists no format for this depth, as format then keeps its initial
        // depth of 0. Pixels needs the right one to find its way through an image.
        ASSERT_EQ(format.depth, depth);
        clipped = Drawable(target, 0);
        // The second window starts at x 320, clear of the first, which ends at 299. Overlapping
        // windows would hide each other's pixels. For pixmaps the position is ignored.
        plain = Drawable(target, W + 20);
        font = c.NewId();
        ASSERT_FALSE(
            c.Do(c.Make(X_OpenFont).Put32(font).Put16(5).Put16(0).PutString("fixed").Pad()));
        const std::uint32_t mask = GCForeground | GCBackground | GCFont;
        // Foreground 0 and no clip: this GC must reach the pixels off the grid too, or leftovers
        // from one case would show up in the next.
        clear = GC(clipped, mask, {0, 0, font});
        gridGC = GC(clipped, mask, {fg, 0, font});
        plainGC = GC(plain, mask, {fg, 0, font});
        // The 0 after the opcode declares the rectangles unsorted, which they have to be, as rows
        // and columns cross. There are 100 rows and 150 columns, 250 rectangles in all, for the
        // server to merge into one region.
        wire::Request r = c.Make(X_SetClipRectangles, 0).Put32(gridGC).Put16(0).Put16(0);
        for (int y = 0; y < H; y += 2)
            r.Put16(0).Put16(static_cast<std::uint16_t>(y)).Put16(W).Put16(1);
        for (int x = 0; x < W; x += 2)
            r.Put16(static_cast<std::uint16_t>(x)).Put16(0).Put16(1).Put16(H);
        ASSERT_FALSE(c.Do(r));
    }

    // Makes a window or a pixmap of W by H at the fixture's depth, which SetUp must have settled
    // before. The pixmap's contents are undefined at first; Compare clears both drawables before
    // each drawing.
    std::uint32_t Drawable(Target target, int x) {
        const std::uint32_t id = c.NewId();
        if (target == Target::Window) {
            wire::Request r = c.Make(X_CreateWindow, depth).Put32(id).Put32(c.Root());
            r.Put16(static_cast<std::uint16_t>(x)).Put16(0).Put16(W).Put16(H);
            // No border, class InputOutput, the parent's visual, and one attribute: a background
            // pixel of 0.
            r.Put16(0).Put16(1).Put32(0).Put32(CWBackPixel).Put32(0);
            EXPECT_FALSE(c.Do(r));
            // An image can be fetched only from a window that is viewable, so it has to be mapped.
            EXPECT_FALSE(c.Do(c.Make(X_MapWindow).Put32(id)));
        } else {
            EXPECT_FALSE(
                c.Do(c.Make(X_CreatePixmap, depth).Put32(id).Put32(c.Root()).Put16(W).Put16(H)));
        }
        return id;
    }
    // The values must be as many as the bits in mask, and in bit order, because they are sent just
    // as given.
    std::uint32_t GC(std::uint32_t drawable, std::uint32_t mask,
                     const std::vector<std::uint32_t>& values) {
        const std::uint32_t id = c.NewId();
        wire::Request r = c.Make(X_CreateGC).Put32(id).Put32(drawable).Put32(mask);
        for (std::uint32_t v : values)
            r.Put32(v);
        EXPECT_FALSE(c.Do(r));
        return id;
    }

    // The drawable's pixels, one value each (any fixed packing will do:
    // they are only compared and tested for zero).
    std::vector<std::uint32_t> Pixels(std::uint32_t d) {
        wire::Request r = c.Make(X_GetImage, ZPixmap).Put32(d).Put16(0).Put16(0).Put16(W).Put16(H);
        // The plane mask of all ones asks for every plane.
        const Bytes reply = wiretest::ReplyBytes(c, r.Put32(0xffffffff));
        const int bpp = format.bitsPerPixel, pad = format.scanlinePad;
        // A row is rounded up to a whole number of pad units. With 1 bit per pixel and a pad of
        // 32, 300 bits become 10 units, or 40 bytes; with 32 bits per pixel it is 1200 bytes.
        const size_t stride = static_cast<size_t>((W * bpp + pad - 1) / pad * pad / 8);
        std::vector<std::uint32_t> out;
        // The pixels start after the 32-byte reply head. A short reply, such as an error in place
        // of the image, gives an empty result that Compare turns into 0.
        if (reply.size() < 32 + stride * H) {
            ADD_FAILURE() << "short image";
            return out;
        }
        for (int y = 0; y < H; y++) {
            const std::uint8_t* row = reply.data() + 32 + stride * static_cast<size_t>(y);
            for (int x = 0; x < W; x++) {
                std::uint32_t v = 0;
                if (bpp == 1) {
                    // Pixel 10 is in byte 1: bit 2 when the lowest bit is leftmost, bit 5 when the
                    // highest is.
                    const int bit = c.setup.bitmapBitOrder == 0 ? x % 8 : 7 - x % 8;
                    v = (row[x / 8] >> bit) & 1;
                } else {
                    for (int k = 0; k < bpp / 8; k++)
                        v = v << 8 | row[x * (bpp / 8) + k];
                }
                out.push_back(v);
            }
        }
        return out;
    }

    // Draws the request (its drawable and GC left for this to fill) through
    // the grid and unclipped, each on a cleared drawable, and checks every
    // pixel.  Answers the pixels the grid shows.
    int Compare(const std::string& what, std::uint8_t major, std::uint8_t data,
                const std::function<void(wire::Request&)>& body) {
        for (std::uint32_t d : {clipped, plain}) {
            // One GC serves both drawables, which is allowed because they share root and depth.
            wire::Request r = c.Make(X_PolyFillRectangle).Put32(d).Put32(clear);
            EXPECT_FALSE(c.Do(r.Put16(0).Put16(0).Put16(W).Put16(H)));
        }
        for (const auto& [d, g] : {std::pair{clipped, gridGC}, std::pair{plain, plainGC}}) {
            // Each request tried here starts with the drawable and the GC, so body adds only what
            // comes after them. The padding at the end matters for text, whose length need not be
            // a multiple of four.
            wire::Request r = c.Make(major, data).Put32(d).Put32(g);
            body(r);
            EXPECT_FALSE(c.Do(r.Pad())) << what;
        }
        const std::vector<std::uint32_t> a = Pixels(clipped), b = Pixels(plain);
        // Returning 0 also fails the caller's check that enough pixels were drawn.
        if (a.size() != b.size() || a.empty()) return 0;
        int shown = 0, wrong = 0;
        std::string where;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const size_t i = static_cast<size_t>(y * W + x);
                // On the grid the unclipped drawing is the model; off it the pixel must still have
                // its cleared value.
                const std::uint32_t want = InGrid(x, y) ? b[i] : 0;
                // Counts each difference but names the first eight, so that a drawing gone wholly
                // wrong does not flood the log.
                if (a[i] != want && wrong++ < 8)
                    where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
                // Guards against an empty success: if nothing were drawn at all, both images would
                // agree.
                if (InGrid(x, y) && b[i]) shown++;
            }
        EXPECT_EQ(wrong, 0) << what << ": pixels differ at" << where;
        return shown;
    }

    static inline std::map<Screen, wiretest::ServerProcess*> servers_;
    wiretest::Client c;
    std::uint8_t depth = 0;
    std::uint32_t fg = 0, font = 0, clipped = 0, plain = 0, clear = 0, gridGC = 0, plainGC = 0;
    wire::Format format;
};

// Coordinates may be negative. The cast keeps their low 16 bits, so -40 is sent as 65496 and read
// by the server as -40 again.
void PutSegment(wire::Request& r, int x1, int y1, int x2, int y2) {
    r.Put16(static_cast<std::uint16_t>(x1)).Put16(static_cast<std::uint16_t>(y1));
    r.Put16(static_cast<std::uint16_t>(x2)).Put16(static_cast<std::uint16_t>(y2));
}
void PutRect(wire::Request& r, int x, int y, int w, int h) {
    r.Put16(static_cast<std::uint16_t>(x)).Put16(static_cast<std::uint16_t>(y));
    r.Put16(static_cast<std::uint16_t>(w)).Put16(static_cast<std::uint16_t>(h));
}

TEST_P(ClipGridTest, ItemsThroughTheGridKeepTheirPixelsOnIt) {
    struct Case {
        const char* what;
        std::uint8_t major, data;
        std::function<void(wire::Request&)> body;
    };
    // The number after the opcode goes into the request's second byte. For points and polylines 0
    // means absolute coordinates; for image text it is the length of the string, 22, and must
    // change with it.
    const std::vector<Case> cases = {
        {"small rectangles", X_PolyFillRectangle, 0,
         [](wire::Request& r) {
             // The odd step of 7 puts the tops on even and odd rows in turn, and starting at -3
             // leaves the first row and column of squares cut by the edge. This makes 986 squares,
             // plus the large one below.
             for (int y = -3; y < H; y += 7)
                 for (int x = -3; x < W; x += 9)
                     PutRect(r, x, y, 4, 4);
             PutRect(r, 40, 30, 123, 77);
         }},
        {"points", X_PolyPoint, 0,
         [](wire::Request& r) {
             // Begins at -1 and goes on to row 200, so some points lie just outside the drawable
             // and must vanish.
             for (int y = -1; y <= H; y += 3)
                 for (int x = -1; x <= W; x += 5)
                     r.Put16(static_cast<std::uint16_t>(x)).Put16(static_cast<std::uint16_t>(y));
         }},
        {"segments", X_PolySegment, 0,
         [](wire::Request& r) {
             // Long ones sloped both ways, steep and shallow, past the edges.
             PutSegment(r, 0, 0, W - 1, H - 1);
             PutSegment(r, W - 1, 0, 0, H - 1);
             PutSegment(r, -40, 10, W + 40, 60);
             PutSegment(r, 5, H + 30, 80, -30);
             PutSegment(r, 290, 3, 7, 190);
             PutSegment(r, 150, 0, 160, H - 1);
             // Short ones of every octant.
             for (int k = 0; k < 64; k++) {
                 // Sixteen to a row, 18 pixels apart, in four rows 45 apart: the last starts at
                 // (280,145).
                 const int x = 10 + (k % 16) * 18, y = 10 + (k / 16) * 45;
                 const int dx[] = {4, 3, -3, -4, 1, -1, 2, -2}, dy[] = {1, 4, 4, 1, -4, -3, -1, -1};
                 PutSegment(r, x, y, x + dx[k % 8], y + dy[k % 8]);
             }
             // Horizontal and vertical, on and off the grid's rows and columns.
             for (int k = 0; k < 6; k++) {
                 // The rows are 20, 51, 82 and so on, even and odd in turn. An even row shows
                 // whole, an odd one every other pixel. The columns in the next line, 30, 77, 124,
                 // alternate likewise.
                 PutSegment(r, 3 + k, 20 + k * 31, W - 3 - k, 20 + k * 31);
                 PutSegment(r, 30 + k * 47, 2 + k, 30 + k * 47, H - 3 - k);
                 PutSegment(r, 61 + k, 7 + k * 2, 64 + k, 7 + k * 2);
             }
         }},
        {"polyline", X_PolyLine, 0,
         [](wire::Request& r) {
             // A zigzag of 39 joined lines between the upper and the lower part, the lower ends
             // climbing as k grows.
             for (int k = 0; k < 40; k++)
                 r.Put16(static_cast<std::uint16_t>(k * 7 + (k % 3)))
                     .Put16(static_cast<std::uint16_t>(k % 2 ? 10 + k : H - 10 - 3 * k));
         }},
        {"rectangle outlines", X_PolyRectangle, 0,
         [](wire::Request& r) {
             PutRect(r, 1, 1, W - 3, H - 3);
             PutRect(r, -5, -5, 50, 40);
             // The sizes include zero in either direction: k = 0 gives 0 by 0, k = 5 gives 0 by 1
             // and k = 7 gives 2 by 0, outlines that shrink to a point or a line.
             for (int k = 0; k < 30; k++)
                 PutRect(r, 11 + k * 9, 60 + k * 4, k % 5, (k * 3) % 7);
         }},
        {"thin circles", X_PolyArc, 0,
         [](wire::Request& r) {
             for (int k = 0; k < 24; k++) {
                 // The box of the arc. The first four are true circles; later ones grow wider up
                 // to 43 while the height stays between 20 and 23. Those at the left start at x -5
                 // and are cut by the edge.
                 PutRect(r, (k % 8) * 37 - 5, (k / 8) * 66 + 3, 20 + k, 20 + k % 4);
                 // Angles are in 64ths of a degree, so this is a full turn starting at 0.
                 r.Put16(0).Put16(static_cast<std::uint16_t>(360 * 64));
             }
         }},
        {"text", X_PolyText8, 0,
         [](wire::Request& r) {
             r.Put16(3).Put16(12);
             const std::string line = "The quick brown fox jumps over 13 lazy dogs";
             // A text item is a length byte, a shift in x and the characters. The length has to
             // stay below 255, which would announce a change of font instead.
             r.Put8(static_cast<std::uint8_t>(line.size())).Put8(0).PutString(line);
             for (int k = 0; k < 12; k++) {
                 // Shifts forward by 9 or back by 120 in turn, so that later items overprint
                 // earlier ones. The length of 5 holds because k % 10 keeps the number to one
                 // digit.
                 r.Put8(5).Put8(static_cast<std::uint8_t>(k % 2 ? 9 : -120));
                 r.PutString("gRID" + std::to_string(k % 10));
             }
         }},
        {"image text", X_ImageText8, 22,
         [](wire::Request& r) { r.Put16(1).Put16(150).PutString("Image text: 0123456789"); }},
    };
    // Besides matching the model, each case must light more than 20 pixels on the grid.
    for (const Case& k : cases)
        EXPECT_GT(Compare(k.what, k.major, k.data, k.body), 20) << k.what;
}

// Clipping takes pixels from a dashed line and leaves its dashes where
// they were.
TEST_P(ClipGridTest, DashedLinesThroughTheGridKeepTheirDashes) {
    // Not zero on deeper drawables, so the gaps that a double-dashed line fills with the
    // background can be told from cleared pixels. On a bitmap the foreground is 1, which leaves 0
    // as the other colour.
    const std::uint32_t bg = depth == 1 ? 0 : 0x1e7f20 & ((1u << depth) - 1);
    for (const std::uint32_t style : {LineOnOffDash, LineDoubleDash}) {
        // Both GCs get the same change, or the two drawings would differ for reasons other than
        // the clip. The clip of gridGC is not in the mask and stays. The last value, 3, is the
        // length of dashes and gaps alike.
        for (std::uint32_t g : {gridGC, plainGC})
            ASSERT_FALSE(c.Do(c.Make(X_ChangeGC)
                                  .Put32(g)
                                  .Put32(GCBackground | GCLineStyle | GCDashList)
                                  .Put32(bg)
                                  .Put32(style)
                                  .Put32(3)));
        const std::string what = style == LineOnOffDash ? "on-off" : "double";
        EXPECT_GT(Compare(what + " segments", X_PolySegment, 0,
                          [](wire::Request& r) {
                              PutSegment(r, 0, 0, W - 1, H - 1);
                              PutSegment(r, W - 1, 3, 2, H - 1);
                              // Row 51 and, in the next line, column 77 are odd, so the grid
                              // passes every other pixel of them. A pattern begun afresh at each
                              // box would not match the unclipped line.
                              PutSegment(r, 4, 51, W - 4, 51);
                              PutSegment(r, 77, 2, 77, H - 2);
                              for (int k = 0; k < 40; k++)
                                  PutSegment(r, 5 + k * 7, 120 + k % 9, 12 + k * 7, 130 - k % 5);
                          }),
                  20);
        EXPECT_GT(Compare(what + " polyline", X_PolyLine, 0,
                          [](wire::Request& r) {
                              // In a polyline the dashes run on through the joints, so a mistake
                              // in one piece would shift those after it.
                              for (int k = 0; k < 30; k++)
                                  r.Put16(static_cast<std::uint16_t>(k * 10))
                                      .Put16(static_cast<std::uint16_t>(k % 2 ? 5 + k : H - 5 - k));
                          }),
                  20);
    }
}

// More rectangles than the product of their count and the clip's boxes
// can be listed for: the request is drawn all the same.
TEST_P(ClipGridTest, LongFillRequestsThroughTheGridAreDrawn) {
    // The request takes 12 + 20000 * 8 = 160012 bytes, or 40003 units, which still fits the 16-bit
    // length, so Finish uses the ordinary form.
    const int shown = Compare("20000 rectangles", X_PolyFillRectangle, 0, [](wire::Request& r) {
        // Squares of 4 by 4 march right in steps of 5 and move down 5 after each pass: k = 0 is at
        // (-2,-2), k = 61 at (-1,3). The passes run over the whole area several times.
        for (int k = 0; k < 20000; k++)
            PutRect(r, (k * 5) % (W + 4) - 2, (k * 5 / (W + 4) * 5) % (H + 4) - 2, 4, 4);
    });
    // More than 20000 lit pixels are asked for, out of the 45000 the grid can show.
    EXPECT_GT(shown, W * H / 3);
}

// Test names may hold letters and digits only and must differ, hence joined words such as
// LsbBoardWindow.
std::string Name(const ::testing::TestParamInfo<Param>& info) {
    const auto [order, screen, target] = info.param;
    return std::string(order == ByteOrder::LSBFirst ? "Lsb" : "Msb") +
           (screen == Screen::Board ? "Board" : "Memory") +
           (target == Target::Window   ? "Window"
            : target == Target::Pixmap ? "Pixmap"
                                       : "Bitmap");
}

// Two byte orders, two screens and three targets make 12 variants of each test.
INSTANTIATE_TEST_SUITE_P(
    Grid, ClipGridTest,
    ::testing::Combine(::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                       ::testing::Values(Screen::Board, Screen::Memory),
                       ::testing::Values(Target::Window, Target::Pixmap, Target::Bitmap)),
    Name);

} // namespace
