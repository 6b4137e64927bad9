// The colormap and colour request handlers driven in-process on a screen
// with dynamic visuals: writable cells and planes, storing, freeing, the
// checks and their order, and the reply bytes in both byte orders.
#include <cstring>
#include <string>
#include <vector>

#include "core/colormap/cmaprequests.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "core/swap/swap.h"
#include "os/colors.h"
#include "support/cmap_screen.h"
#include "unit/core/fontfront_fixture.h"

namespace {

using tsupport::CmapFixture;
using tsupport::storedColors;

// Major opcodes of the core protocol. Values after the first are implied by position, from 78 up
// to 92 for X_LookupColor, so the order must not change: the length test uses them as indexes into
// ProcVector.
enum : CARD8 {
    X_CreateColormap = 78,
    X_FreeColormap,
    X_CopyColormapAndFree,
    X_InstallColormap,
    X_UninstallColormap,
    X_ListInstalledColormaps,
    X_AllocColor,
    X_AllocNamedColor,
    X_AllocColorCells,
    X_AllocColorPlanes,
    X_FreeColors,
    X_StoreColors,
    X_StoreNamedColor,
    X_QueryColors,
    X_LookupColor,
};

// A request in server byte order.
struct Req {
    // Starts with the four-byte header. Its two length bytes stay zero, because Run gives the
    // handler the length through reqLen.
    std::vector<CARD8> bytes;
    explicit Req(CARD8 major, CARD8 data = 0) : bytes{major, data, 0, 0} {}
    Req& U8(CARD8 v) {
        bytes.push_back(v);
        return *this;
    }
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
    Req& Text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return Pad();
    }
    // Fills the whole request up to a multiple of four, so the three bytes of "red" gain one zero.
    // This pads the text correctly because the text begins on a four-byte boundary.
    Req& Pad() {
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }
    // A colour item: pixel, red, green, blue, flags, pad.
    Req& Item(CARD32 pixel, CARD16 r, CARD16 g, CARD16 b, CARD8 flags) {
        // Twelve bytes in all, or three units, which is the item size the StoreColors length must
        // divide into.
        return U32(pixel).U16(r).U16(g).U16(b).U8(flags).U8(0);
    }
};

// What a reply (and its data) looks like to the client.
struct Reply {
    std::string bytes;
    bool swapped;
    std::size_t Size() const { return bytes.size(); }
    // An offset outside the reply reads as zero instead of running past the string, so a short
    // reply shows up as a failed comparison.
    CARD16 U16(std::size_t at) const {
        CARD16 v = 0;
        if (at + 2 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 2);
        return swapped ? Swap16(v) : v;
    }
    CARD32 U32(std::size_t at) const {
        CARD32 v = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
        return swapped ? Swap32(v) : v;
    }
};

// Keeps the high byte and repeats it in the low one, as a channel with eight bits per colour
// reports it: 0x1234 becomes 0x1212, and 0xffff stays 0xffff.
unsigned Scale8(unsigned v) {
    return (v >> 8) * 257;
}

class CmapRequestsTest : public CmapFixture {
  protected:
    // The base fixture comes first, since the steps after it use its screen and visuals. Handler
    // vectors, colour names and an empty wire must be ready before a request is run.
    void SetUp() override {
        CmapFixture::SetUp();
        InitProcVectors();
        ASSERT_TRUE(OsInitColors()) << "the colour names come from the staged root";
        fontfront::wire = fontfront::Wire{};
        // A real default map owned by the server, installed.
        pScreen->defColormap = FakeClientID(0);
        ASSERT_EQ(CreateColormap(pScreen->defColormap, pScreen, VisualOf(PseudoColor), &defMap,
                                 AllocNone, 0),
                  Success);
        // Installed so that the list and uninstall tests start from a screen whose one installed
        // map is the default.
        pScreen->InstallColormap(defMap);
    }
    void TearDown() override {
        fontfront::wire = fontfront::Wire{};
        CmapFixture::TearDown();
    }

    // Runs the handler on the request as client c sends it.
    int Run(Client* c, RequestProc proc, const Req& r) {
        // The request length is counted in four-byte units, so a partial unit could not be
        // expressed and would be cut off by the division below.
        EXPECT_EQ(r.bytes.size() % 4, 0u);
        // A member rather than a local, because the client's requestBuffer still points here after
        // Run returns. Its CARD32 elements also give the handler the alignment that request
        // structures need.
        buffer_.assign(r.bytes.size() / 4, 0);
        std::memcpy(buffer_.data(), r.bytes.data(), r.bytes.size());
        c->requestBuffer = reinterpret_cast<CARD8*>(buffer_.data());
        c->reqLen = static_cast<CARD32>(buffer_.size());
        // ExpectHeader compares the reply's sequence number with this one, so a reply left from an
        // earlier request would not match.
        c->sequence++;
        // A marker no test expects, so a handler that returns an error without setting its value
        // is noticed.
        c->errorValue = 0xdeadbeef;
        // Dropping earlier output lets Out return the bytes of this request alone.
        fontfront::wire.writes.clear();
        // The procedure gets server-order bytes even when c->swapped is set, so that flag affects
        // the reply and not the parsing. A handler passed directly also bypasses the length check
        // that its ProcVector entry makes.
        return proc(c);
    }
    // Takes the byte order from the client at this moment, so it has to be called before the test
    // changes c->swapped.
    static Reply Out(Client* c) { return {fontfront::wire.BytesFor(c), c->swapped != 0}; }

    // Checks the reply header: type, sequence, length, total size.
    static void ExpectHeader(Client* c, const Reply& r, CARD32 length) {
        // A failed assertion here returns from this helper and not from the test; the bounds
        // checks in Reply keep the reads that follow in the caller harmless.
        ASSERT_GE(r.Size(), 32u);
        EXPECT_EQ(static_cast<CARD8>(r.bytes[0]), 1);
        EXPECT_EQ(r.U16(2), static_cast<CARD16>(c->sequence));
        // The length counts the four-byte units after the fixed 32 bytes, so a length of 3 goes
        // with a reply of 44 bytes.
        EXPECT_EQ(r.U32(4), length);
        EXPECT_EQ(r.Size(), 32u + length * 4);
    }

    XID NewMap(Client* c, int visualClass, int alloc = AllocNone) {
        // The counter gives a new ID inside the client's own range on each call, so a loop that
        // makes a map per byte order does not meet BadIDChoice.
        XID id = c->idBase | mapId++;
        EXPECT_EQ(Run(c, ProcCreateColormap,
                      Req(X_CreateColormap, static_cast<CARD8>(alloc))
                          .U32(id)
                          .U32(root->drawable.id)
                          .U32(VisualOf(visualClass)->vid)),
                  Success);
        return id;
    }
    // Gives null once the map is freed. The tests look the map up again for each check instead of
    // holding a pointer across requests that may free it.
    static Colormap* Map(XID id) { return static_cast<Colormap*>(LookupIDByType(id, RT_COLORMAP)); }

    Colormap* defMap = nullptr;
    std::vector<CARD32> buffer_;
};

// Every request with one size too few or too many units, sent for a
// colormap that does not exist: the length is checked first.
TEST_F(CmapRequestsTest, WrongLengthsComeBeforeTheLookups) {
    const XID bad = 0x0bad0bad;
    struct Case {
        RequestProc proc;
        Req request;
    };
    // Units include the header. CreateColormap takes four and is sent three and five.
    // StoreNamedColor with a three-byte name takes five, but "redred" makes six; LookupColor
    // claiming nine name bytes takes six, but "gray" makes four.
    std::vector<Case> cases = {
        {ProcCreateColormap, Req(X_CreateColormap).U32(bad).U32(bad)},
        {ProcCreateColormap, Req(X_CreateColormap).U32(bad).U32(bad).U32(bad).U32(0)},
        {ProcFreeColormap, Req(X_FreeColormap)},
        {ProcFreeColormap, Req(X_FreeColormap).U32(bad).U32(0)},
        {ProcCopyColormapAndFree, Req(X_CopyColormapAndFree).U32(bad)},
        {ProcInstallColormap, Req(X_InstallColormap).U32(bad).U32(0)},
        {ProcUninstallColormap, Req(X_UninstallColormap)},
        {ProcListInstalledColormaps, Req(X_ListInstalledColormaps).U32(bad).U32(0)},
        {ProcAllocColor, Req(X_AllocColor).U32(bad).U16(1).U16(2)},
        {ProcAllocColor, Req(X_AllocColor).U32(bad).U32(0).U32(0).U32(0)},
        {ProcAllocNamedColor, Req(X_AllocNamedColor).U32(bad)},
        // Five name bytes need five units; four and six are wrong.
        {ProcAllocNamedColor, Req(X_AllocNamedColor).U32(bad).U16(5).U16(0).Text("red")},
        {ProcAllocNamedColor, Req(X_AllocNamedColor).U32(bad).U16(5).U16(0).Text("red1234567")},
        // A name length far past the request's end.
        {ProcAllocNamedColor, Req(X_AllocNamedColor).U32(bad).U16(0xffff).U16(0).Text("red")},
        {ProcAllocColorCells, Req(X_AllocColorCells).U32(bad).U32(1).U32(0)},
        {ProcAllocColorPlanes, Req(X_AllocColorPlanes).U32(bad).U32(1)},
        {ProcFreeColors, Req(X_FreeColors).U32(bad)},
        {ProcStoreColors, Req(X_StoreColors)},
        {ProcStoreNamedColor, Req(X_StoreNamedColor).U32(bad).U32(0)},
        {ProcStoreNamedColor, Req(X_StoreNamedColor).U32(bad).U32(0).U16(3).U16(0).Text("redred")},
        {ProcQueryColors, Req(X_QueryColors)},
        {ProcLookupColor, Req(X_LookupColor).U32(bad)},
        {ProcLookupColor, Req(X_LookupColor).U32(bad).U16(9).U16(0).Text("gray")},
    };
    // The length is checked by dispatch, from the request's description.
    for (std::size_t i = 0; i < cases.size(); i++) {
        // The first request byte is the major opcode, so it selects the entry that checks the
        // length before the handler is entered.
        EXPECT_EQ(Run(a, ProcVector[cases[i].request.bytes[0]], cases[i].request), BadLength)
            << "case " << i;
        // An error is handed back as the return code; nothing may have been written to the client
        // by then.
        EXPECT_TRUE(Out(a).bytes.empty()) << "case " << i;
    }
}

TEST_F(CmapRequestsTest, UnknownColormapIsAColormapErrorWithTheId) {
    const XID bad = 0x0bad0bad;
    struct Case {
        RequestProc proc;
        Req request;
    };
    // Apart from the StoreColors case, these requests are well formed, so the colormap is what is
    // left to fail. The copy request names a new ID from the client's own range, because that ID
    // is checked before the source map.
    std::vector<Case> cases = {
        {ProcFreeColormap, Req(X_FreeColormap).U32(bad)},
        {ProcCopyColormapAndFree, Req(X_CopyColormapAndFree).U32(a->idBase | 9).U32(bad)},
        {ProcInstallColormap, Req(X_InstallColormap).U32(bad)},
        {ProcUninstallColormap, Req(X_UninstallColormap).U32(bad)},
        {ProcAllocColor, Req(X_AllocColor).U32(bad).U16(1).U16(2).U16(3).U16(0)},
        {ProcAllocNamedColor, Req(X_AllocNamedColor).U32(bad).U16(3).U16(0).Text("red")},
        {ProcAllocColorCells, Req(X_AllocColorCells).U32(bad).U16(0).U16(0)},
        {ProcAllocColorPlanes, Req(X_AllocColorPlanes).U32(bad).U16(1).U16(0).U16(0).U16(0)},
        {ProcFreeColors, Req(X_FreeColors).U32(bad).U32(0)},
        // Sixteen bytes of items: the Colormap error wins over the length.
        {ProcStoreColors, Req(X_StoreColors).U32(bad).U32(0).U32(0).U32(0).U32(0)},
        {ProcStoreNamedColor, Req(X_StoreNamedColor, 7).U32(bad).U32(0).U16(3).U16(0).Text("red")},
        {ProcQueryColors, Req(X_QueryColors).U32(bad)},
        {ProcLookupColor, Req(X_LookupColor).U32(bad).U16(3).U16(0).Text("red")},
    };
    for (std::size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(Run(a, cases[i].proc, cases[i].request), BadColor) << "case " << i;
        EXPECT_EQ(a->errorValue, bad) << "case " << i;
    }
}

// Each of the first four rows repairs the argument that failed in the row before and leaves the
// later ones wrong, so the error shows which check comes first. The fifth is valid in every
// argument, but asks for all cells of a TrueColor map, which has no writable cells to give.
TEST_F(CmapRequestsTest, CreateColormapChecksInOrder) {
    const XID id = a->idBase | 0x50;
    const XID wid = root->drawable.id;
    const CARD32 pseudo = VisualOf(PseudoColor)->vid;
    struct Case {
        CARD8 alloc;
        XID mid, window;
        CARD32 visual;
        int error;
        XID value; // ~0: the protocol leaves it open
    };
    const Case cases[] = {
        {2, b->idBase | 1, 0x99, 0x99, BadValue, 2},                // alloc first
        {0, b->idBase | 1, 0x99, 0x99, BadIDChoice, b->idBase | 1}, // then the ID
        {0, id, 0x99, 0x99, BadWindow, 0x99},                       // then the window
        {1, id, wid, 0x4321, BadValue, 0x4321},                     // then the visual
        {1, id, wid, VisualOf(TrueColor)->vid, BadMatch, ~0u},      // the layer refuses
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(a, ProcCreateColormap,
                      Req(X_CreateColormap, c.alloc).U32(c.mid).U32(c.window).U32(c.visual)),
                  c.error)
            << "visual " << c.visual;
        // ~0 marks the BadMatch row, for which no particular error value is required.
        if (c.value != ~0u) {
            EXPECT_EQ(a->errorValue, c.value);
        }
        EXPECT_EQ(Map(id), nullptr);
    }
    // Makes the screen's own creation step fail after the arguments have passed. The ID must then
    // be left unregistered, which the successful request below relies on when it uses the same ID
    // again.
    tsupport::failCreateColormap = true;
    EXPECT_EQ(Run(a, ProcCreateColormap, Req(X_CreateColormap).U32(id).U32(wid).U32(pseudo)),
              BadAlloc);
    EXPECT_EQ(Map(id), nullptr);
    tsupport::failCreateColormap = false;
    ASSERT_EQ(Run(a, ProcCreateColormap, Req(X_CreateColormap, 1).U32(id).U32(wid).U32(pseudo)),
              Success);
    ASSERT_NE(Map(id), nullptr);
    EXPECT_EQ(Map(id)->pVisual, VisualOf(PseudoColor));
    // The alloc byte of 1 is AllocAll, which marks the map as having its cells taken from the
    // start.
    EXPECT_TRUE(Map(id)->flags & AllAllocated);
    // The ID is taken now.
    EXPECT_EQ(Run(a, ProcCreateColormap, Req(X_CreateColormap).U32(id).U32(wid).U32(pseudo)),
              BadIDChoice);
}

TEST_F(CmapRequestsTest, FreeAndUninstallLeaveTheDefaultMapAlone) {
    const XID def = pScreen->defColormap;
    EXPECT_EQ(Run(a, ProcUninstallColormap, Req(X_UninstallColormap).U32(def)), Success);
    EXPECT_EQ(Run(a, ProcFreeColormap, Req(X_FreeColormap).U32(def)), Success);
    // Both requests report success, yet the same default map object is still registered under its
    // ID.
    EXPECT_EQ(Map(def), defMap);
    ASSERT_EQ(
        Run(a, ProcListInstalledColormaps, Req(X_ListInstalledColormaps).U32(root->drawable.id)),
        Success);
    Reply r = Out(a);
    ExpectHeader(a, r, 1);
    // The count is at offset 8 and the IDs start at 32, after the fixed part of the reply.
    EXPECT_EQ(r.U16(8), 1);
    EXPECT_EQ(r.U32(32), def);

    const XID mine = NewMap(a, PseudoColor);
    EXPECT_EQ(Run(a, ProcFreeColormap, Req(X_FreeColormap).U32(mine)), Success);
    EXPECT_EQ(Map(mine), nullptr);
}

TEST_F(CmapRequestsTest, InstallListAndUninstallInBothByteOrders) {
    // Installing this map displaces the default, since the list below still holds a single entry;
    // uninstalling it brings the default back.
    const XID mine = NewMap(a, DirectColor);
    ASSERT_EQ(Run(a, ProcInstallColormap, Req(X_InstallColormap).U32(mine)), Success);
    for (Bool swapped : {FALSE, TRUE}) {
        // The byte order is switched on the second client, so requests from the first are
        // unaffected and the installed state is seen to be shared by both.
        b->swapped = swapped;
        ASSERT_EQ(Run(b, ProcListInstalledColormaps,
                      Req(X_ListInstalledColormaps).U32(root->drawable.id)),
                  Success);
        Reply r = Out(b);
        ExpectHeader(b, r, 1);
        EXPECT_EQ(r.U16(8), 1);
        EXPECT_EQ(r.U32(32), mine) << "swapped " << swapped;
    }
    b->swapped = FALSE;
    ASSERT_EQ(Run(a, ProcUninstallColormap, Req(X_UninstallColormap).U32(mine)), Success);
    ASSERT_EQ(
        Run(a, ProcListInstalledColormaps, Req(X_ListInstalledColormaps).U32(root->drawable.id)),
        Success);
    EXPECT_EQ(Out(a).U32(32), pScreen->defColormap);
    EXPECT_EQ(Run(a, ProcListInstalledColormaps, Req(X_ListInstalledColormaps).U32(0x77777)),
              BadWindow);
    EXPECT_EQ(a->errorValue, 0x77777u);
}

TEST_F(CmapRequestsTest, AllocColorCellsReturnsPixelsThenMasks) {
    for (Bool swapped : {FALSE, TRUE}) {
        a->swapped = swapped;
        // A new map for each byte order makes the pixel numbers start from 0 again.
        const XID id = NewMap(a, PseudoColor);
        ASSERT_EQ(Run(a, ProcAllocColorCells, Req(X_AllocColorCells, 0).U32(id).U16(2).U16(1)),
                  Success);
        Reply r = Out(a);
        ExpectHeader(a, r, 3);
        EXPECT_EQ(r.U16(8), 2);  // pixels
        EXPECT_EQ(r.U16(10), 1); // masks
        EXPECT_EQ(r.U32(32), 0u);
        // One mask doubles the two pixels to four cells. Pixels 0 and 2 combined with mask 1 cover
        // cells 0 to 3 without overlap, and the loop below finds those four private.
        EXPECT_EQ(r.U32(36), 2u);
        EXPECT_EQ(r.U32(40), 1u);
        for (int cell = 0; cell < 4; cell++)
            EXPECT_EQ(Map(id)->red[cell].refcnt, AllocPrivate);
    }
}

TEST_F(CmapRequestsTest, AllocColorCellsOnDirectColorTakesAPlaneOfEachChannel) {
    const XID id = NewMap(a, DirectColor);
    const Visual* v = VisualOf(DirectColor);
    // Isolates the lowest set bit: for 0xe0 the negated value ends in 0x20, and the AND leaves
    // 0x20.
    auto low = [](CARD32 m) { return m & (~m + 1); };
    ASSERT_EQ(Run(a, ProcAllocColorCells, Req(X_AllocColorCells).U32(id).U16(1).U16(1)), Success);
    Reply r = Out(a);
    ExpectHeader(a, r, 2);
    EXPECT_EQ(r.U32(32), 0u);
    // A single mask on a DirectColor map carries one bit in each of the three channels, combined
    // into one word.
    EXPECT_EQ(r.U32(36), low(v->redMask) | low(v->greenMask) | low(v->blueMask));
    ASSERT_EQ(
        Run(a, ProcAllocColorPlanes, Req(X_AllocColorPlanes).U32(id).U16(1).U16(1).U16(0).U16(0)),
        Success);
    r = Out(a);
    ExpectHeader(a, r, 1);
    // The three masks follow one another at 12, 16 and 20. Just red planes were requested, so
    // green and blue must be zero.
    EXPECT_NE(r.U32(12), 0u);
    EXPECT_EQ(r.U32(12) & ~v->redMask, 0u) << "the red mask lies in the red channel";
    EXPECT_EQ(r.U32(16), 0u);
    EXPECT_EQ(r.U32(20), 0u);
}

// A count of zero colours and a contiguous byte other than 0 or 1 are both BadValue, and the error
// value is the offending number itself.
TEST_F(CmapRequestsTest, AllocColorCellsValueAndAllocErrors) {
    const XID id = NewMap(a, PseudoColor);
    EXPECT_EQ(Run(a, ProcAllocColorCells, Req(X_AllocColorCells, 0).U32(id).U16(0).U16(1)),
              BadValue);
    EXPECT_EQ(a->errorValue, 0u);
    EXPECT_EQ(Run(a, ProcAllocColorCells, Req(X_AllocColorCells, 2).U32(id).U16(1).U16(0)),
              BadValue);
    EXPECT_EQ(a->errorValue, 2u);
    EXPECT_EQ(Run(a, ProcAllocColorPlanes,
                  Req(X_AllocColorPlanes, 0).U32(id).U16(0).U16(1).U16(1).U16(1)),
              BadValue);
    EXPECT_EQ(a->errorValue, 0u);
    EXPECT_EQ(Run(a, ProcAllocColorPlanes,
                  Req(X_AllocColorPlanes, 3).U32(id).U16(1).U16(1).U16(1).U16(1)),
              BadValue);
    EXPECT_EQ(a->errorValue, 3u);
    // More cells than the map holds, and any cell of a static map.
    EXPECT_EQ(Run(a, ProcAllocColorCells, Req(X_AllocColorCells).U32(id).U16(65535).U16(8)),
              BadAlloc);
    EXPECT_TRUE(Out(a).bytes.empty());
    // The request for too many cells is refused as a whole: no cell has been taken from the map.
    EXPECT_EQ(Map(id)->freeRed, 256);
    const XID fixed = NewMap(a, StaticColor);
    EXPECT_EQ(Run(a, ProcAllocColorCells, Req(X_AllocColorCells).U32(fixed).U16(1).U16(0)),
              BadAlloc);
    EXPECT_EQ(Run(a, ProcAllocColorPlanes,
                  Req(X_AllocColorPlanes).U32(fixed).U16(1).U16(0).U16(0).U16(0)),
              BadAlloc);
}

TEST_F(CmapRequestsTest, AllocColorPlanesSplitsTheMaskByChannel) {
    for (Bool swapped : {FALSE, TRUE}) {
        a->swapped = swapped;
        const XID id = NewMap(a, PseudoColor);
        ASSERT_EQ(Run(a, ProcAllocColorPlanes,
                      Req(X_AllocColorPlanes, 0).U32(id).U16(1).U16(1).U16(1).U16(1)),
                  Success);
        Reply r = Out(a);
        ExpectHeader(a, r, 1);
        EXPECT_EQ(r.U16(8), 1);
        // One plane per channel comes out as the bits 1, 2 and 4. The one pixel combined with
        // these three planes uses 2 to the power 3, or 8, cells, which is what freeRed has lost.
        EXPECT_EQ(r.U32(12), 1u);
        EXPECT_EQ(r.U32(16), 2u);
        EXPECT_EQ(r.U32(20), 4u);
        EXPECT_EQ(r.U32(32), 0u);
        EXPECT_EQ(Map(id)->freeRed, 256 - 8);
    }
}

TEST_F(CmapRequestsTest, StoredColoursComeBackFromQueryColors) {
    const XID id = NewMap(a, PseudoColor);
    ASSERT_EQ(Run(a, ProcAllocColorCells, Req(X_AllocColorCells).U32(id).U16(2).U16(0)), Success);
    ASSERT_EQ(Run(a, ProcStoreColors,
                  Req(X_StoreColors)
                      .U32(id)
                      .Item(0, 0x1234, 0x5678, 0x9abc, DoRed | DoGreen | DoBlue)
                      .Item(1, 0xffff, 0xffff, 0xffff, DoGreen)),
              Success);
    // storedColors records what reaches the screen. The second item arrives there with just its
    // green flag, as it was sent.
    ASSERT_EQ(storedColors.size(), 2u);
    EXPECT_EQ(storedColors[1].pixel, 1u);
    EXPECT_EQ(storedColors[1].flags, DoGreen);
    for (Bool swapped : {FALSE, TRUE}) {
        a->swapped = swapped;
        ASSERT_EQ(Run(a, ProcQueryColors, Req(X_QueryColors).U32(id).U32(0).U32(1)), Success);
        Reply r = Out(a);
        // A colour takes eight bytes in the reply, three channels and a pad, so two colours make
        // four units.
        ExpectHeader(a, r, 4);
        EXPECT_EQ(r.U16(8), 2);
        EXPECT_EQ(r.U16(32), Scale8(0x1234));
        EXPECT_EQ(r.U16(34), Scale8(0x5678));
        EXPECT_EQ(r.U16(36), Scale8(0x9abc));
        EXPECT_EQ(r.U16(38), 0);
        // The item for cell 1 had 0xffff in all three channels but flagged green alone, so red and
        // blue keep their initial zero.
        EXPECT_EQ(r.U16(40), 0);
        EXPECT_EQ(r.U16(42), 0xffff);
        EXPECT_EQ(r.U16(44), 0);
    }
}

TEST_F(CmapRequestsTest, StoreColorsReportsTheBadItemsAndStoresTheRest) {
    const XID id = NewMap(a, PseudoColor);
    ASSERT_EQ(Run(a, ProcAllocColor, Req(X_AllocColor).U32(id).U16(0).U16(0).U16(0).U16(0)),
              Success);
    // AllocColor gives a read-only cell that clients may share, with its pixel at offset 16 of the
    // reply; AllocColorCells below gives a private, writable one.
    const CARD32 shared = Out(a).U32(16);
    ASSERT_EQ(Run(a, ProcAllocColorCells, Req(X_AllocColorCells).U32(id).U16(1).U16(0)), Success);
    const CARD32 writable = Out(a).U32(32);
    ASSERT_NE(shared, writable);
    // Clears what was recorded so far, so the count below covers this request alone.
    storedColors.clear();
    EXPECT_EQ(Run(a, ProcStoreColors,
                  Req(X_StoreColors)
                      .U32(id)
                      .Item(shared, 1, 1, 1, DoRed)
                      .Item(writable, 0x4000, 0x4000, 0x4000, DoRed | DoGreen | DoBlue)),
              BadAccess);
    EXPECT_EQ(a->errorValue, shared);
    // The refused item comes first, which shows that the work goes on past an error: the writable
    // cell is stored although the request returns BadAccess.
    ASSERT_EQ(storedColors.size(), 1u);
    EXPECT_EQ(storedColors[0].pixel, writable);
    EXPECT_EQ(Run(a, ProcStoreColors, Req(X_StoreColors).U32(id).Item(300, 1, 1, 1, DoRed)),
              BadValue);
    // The map has 256 cells, so pixel 300 is out of range, a different error from a cell that
    // exists but may not be written.
    EXPECT_EQ(a->errorValue, 300u);
    // Items must be whole; the map was found first.
    EXPECT_EQ(Run(a, ProcStoreColors, Req(X_StoreColors).U32(id).U32(0).U32(0).U32(0).U32(0)),
              BadLength);
    // No items is no change.
    storedColors.clear();
    EXPECT_EQ(Run(a, ProcStoreColors, Req(X_StoreColors).U32(id)), Success);
    EXPECT_TRUE(storedColors.empty());
}

TEST_F(CmapRequestsTest, StoreNamedColorStoresTheFlaggedChannels) {
    const XID id = NewMap(a, PseudoColor);
    ASSERT_EQ(Run(a, ProcAllocColorCells, Req(X_AllocColorCells).U32(id).U16(1).U16(0)), Success);
    const CARD32 cell = Out(a).U32(32);
    storedColors.clear();
    // "Red" with do-red and do-blue (the unused flag bits are dropped).
    ASSERT_EQ(Run(a, ProcStoreNamedColor,
                  Req(X_StoreNamedColor, 0xf0 | DoRed | DoBlue)
                      .U32(id)
                      .U32(cell)
                      .U16(3)
                      .U16(0)
                      .Text("Red")),
              Success);
    ASSERT_EQ(storedColors.size(), 1u);
    EXPECT_EQ(storedColors[0].pixel, cell);
    EXPECT_EQ(storedColors[0].flags, DoRed | DoBlue);
    // The name gives full red and no blue. Green was not flagged, so its value is not looked at
    // here.
    EXPECT_EQ(storedColors[0].red, 0xffff);
    EXPECT_EQ(storedColors[0].blue, 0);
    // The map's own cell must change along with what is sent to the screen, because the map is
    // what later queries report from.
    EXPECT_EQ(Map(id)->red[cell].co.local.red, 0xffff);

    EXPECT_EQ(Run(a, ProcStoreNamedColor,
                  Req(X_StoreNamedColor, DoRed).U32(id).U32(cell).U16(7).U16(0).Text("nocolor")),
              BadName);
    // A pixel past the map is reported with its value.
    EXPECT_EQ(Run(a, ProcStoreNamedColor,
                  Req(X_StoreNamedColor, DoRed).U32(id).U32(999).U16(3).U16(0).Text("red")),
              BadValue);
    EXPECT_EQ(a->errorValue, 999u);
    // A read-only cell of the default map.
    EXPECT_EQ(Run(a, ProcStoreNamedColor,
                  Req(X_StoreNamedColor, DoRed)
                      .U32(pScreen->defColormap)
                      .U32(pScreen->whitePixel)
                      .U16(3)
                      .U16(0)
                      .Text("red")),
              BadAccess);
}

TEST_F(CmapRequestsTest, FreeColorsFreesWhatItCanAndReportsTheLastError) {
    const XID id = NewMap(a, PseudoColor);
    ASSERT_EQ(Run(a, ProcAllocColorCells, Req(X_AllocColorCells).U32(id).U16(2).U16(0)), Success);
    const CARD32 p0 = Out(a).U32(32), p1 = Out(a).U32(36);
    // 200 was never allocated by this client.
    EXPECT_EQ(Run(a, ProcFreeColors, Req(X_FreeColors).U32(id).U32(0).U32(p0).U32(200)), BadAccess);
    EXPECT_EQ(a->errorValue, 200u);
    // The bad pixel comes after this one in the request, and the good one has been freed all the
    // same.
    EXPECT_EQ(Map(id)->red[p0].refcnt, 0);
    // A plane bit past the visual's eight planes.
    EXPECT_EQ(Run(a, ProcFreeColors, Req(X_FreeColors).U32(id).U32(0x100).U32(p1)), BadValue);
    // The plane mask yields both p1 and p1 with the mask bit added. The first is freed, and the
    // second is out of range, so the error value is the combined pixel and not the one sent.
    EXPECT_EQ(a->errorValue, p1 | 0x100);
    EXPECT_EQ(Map(id)->red[p1].refcnt, 0);
    EXPECT_EQ(Map(id)->freeRed, 256);
    // No pixels: nothing to do.
    EXPECT_EQ(Run(a, ProcFreeColors, Req(X_FreeColors).U32(id).U32(0x100)), Success);

    // A read-only colour allocated twice takes two frees.
    ASSERT_EQ(Run(a, ProcAllocColor, Req(X_AllocColor).U32(id).U16(5).U16(5).U16(5).U16(0)),
              Success);
    const CARD32 ro = Out(a).U32(16);
    ASSERT_EQ(Run(a, ProcAllocColor, Req(X_AllocColor).U32(id).U16(5).U16(5).U16(5).U16(0)),
              Success);
    EXPECT_EQ(Run(a, ProcFreeColors, Req(X_FreeColors).U32(id).U32(0).U32(ro)), Success);
    // The second allocation of the same colour shares the cell and raises its count to 2, so one
    // free leaves 1 and the cell becomes free at the second.
    EXPECT_EQ(Map(id)->red[ro].refcnt, 1);
    EXPECT_EQ(Run(a, ProcFreeColors, Req(X_FreeColors).U32(id).U32(0).U32(ro)), Success);
    EXPECT_EQ(Map(id)->red[ro].refcnt, 0);
}

TEST_F(CmapRequestsTest, FreeColorsOnAnAllocAllMapIsAccess) {
    const XID id = NewMap(a, PseudoColor, AllocAll);
    EXPECT_EQ(Run(a, ProcFreeColors, Req(X_FreeColors).U32(id).U32(0).U32(3)), BadAccess);
    // The refusal must change nothing: the cell stays private, and the client is still counted as
    // holding all 256.
    EXPECT_EQ(Map(id)->red[3].refcnt, AllocPrivate);
    EXPECT_EQ(Map(id)->numPixelsRed[a->index], 256);
    // Its cells are writable all the same.
    EXPECT_EQ(Run(a, ProcStoreColors, Req(X_StoreColors).U32(id).Item(3, 0x100, 0, 0, DoRed)),
              Success);
}

TEST_F(CmapRequestsTest, CopyColormapAndFreeMovesTheClientsCells) {
    const XID src = NewMap(a, PseudoColor, AllocAll);
    const XID copy = a->idBase | 0x777;
    // The ID is checked before the source.
    EXPECT_EQ(
        Run(a, ProcCopyColormapAndFree, Req(X_CopyColormapAndFree).U32(b->idBase | 1).U32(0x0bad)),
        BadIDChoice);
    EXPECT_EQ(a->errorValue, b->idBase | 1);
    ASSERT_EQ(Run(a, ProcCopyColormapAndFree, Req(X_CopyColormapAndFree).U32(copy).U32(src)),
              Success);
    ASSERT_NE(Map(copy), nullptr);
    EXPECT_TRUE(Map(copy)->flags & AllAllocated);
    // Ownership moves instead of being shared. The source loses its mark and the client's pixel
    // count falls to 0, while the copy holds the private cells, up to the last one, 255.
    EXPECT_FALSE(Map(src)->flags & AllAllocated);
    EXPECT_EQ(Map(src)->numPixelsRed[a->index], 0);
    EXPECT_EQ(Map(copy)->red[255].refcnt, AllocPrivate);
}

TEST_F(CmapRequestsTest, AllocColorAndNamedColorRepliesInBothByteOrders) {
    for (Bool swapped : {FALSE, TRUE}) {
        a->swapped = swapped;
        const XID id = NewMap(a, PseudoColor);
        ASSERT_EQ(Run(a, ProcAllocColor,
                      Req(X_AllocColor).U32(id).U16(0x1234).U16(0x56ff).U16(0x9a00).U16(0)),
                  Success);
        Reply r = Out(a);
        ExpectHeader(a, r, 0);
        // The reply gives the colour as the eight-bit channels hold it. The low byte is dropped
        // rather than rounded, so 0x56ff comes back as 0x5656.
        EXPECT_EQ(r.U16(8), Scale8(0x1234));
        EXPECT_EQ(r.U16(10), Scale8(0x56ff));
        EXPECT_EQ(r.U16(12), Scale8(0x9a00));
        EXPECT_EQ(r.U32(16), 0u);

        ASSERT_EQ(Run(a, ProcAllocNamedColor,
                      Req(X_AllocNamedColor).U32(id).U16(6).U16(0).Text("GRAY50")),
                  Success);
        r = Out(a);
        ExpectHeader(a, r, 0);
        EXPECT_EQ(r.U32(8), 1u); // the next free cell
        // Six values, the exact colour followed by the one on the screen. They agree because
        // 0x8080 already has equal bytes and so survives the eight-bit scaling.
        for (int at = 12; at <= 22; at += 2)
            EXPECT_EQ(r.U16(at), 0x8080) << at;
        EXPECT_EQ(Run(a, ProcAllocNamedColor,
                      Req(X_AllocNamedColor).U32(id).U16(7).U16(0).Text("nocolor")),
                  BadName);
    }
}

TEST_F(CmapRequestsTest, LookupColorGivesTheExactAndTheVisualsColour) {
    const XID id = NewMap(a, TrueColor);
    for (Bool swapped : {FALSE, TRUE}) {
        a->swapped = swapped;
        ASSERT_EQ(Run(a, ProcLookupColor, Req(X_LookupColor).U32(id).U16(6).U16(0).Text("gray50")),
                  Success);
        Reply r = Out(a);
        ExpectHeader(a, r, 0);
        EXPECT_EQ(r.U16(8), 0x8080);
        EXPECT_EQ(r.U16(10), 0x8080);
        EXPECT_EQ(r.U16(12), 0x8080);
        // 3 bits of red and green, 2 of blue: step 4 of 7 and 2 of 3.
        EXPECT_EQ(r.U16(14), Scale8(4 * 65535 / 7));
        EXPECT_EQ(r.U16(16), Scale8(4 * 65535 / 7));
        EXPECT_EQ(r.U16(18), Scale8(2 * 65535 / 3));
    }
    EXPECT_TRUE(Map(id)->numPixelsRed[a->index] == 0) << "looking up allocates nothing";
}

TEST_F(CmapRequestsTest, QueryColorsWithNoPixelsAndWithABadOne) {
    const XID id = NewMap(a, PseudoColor);
    ASSERT_EQ(Run(a, ProcQueryColors, Req(X_QueryColors).U32(id)), Success);
    Reply r = Out(a);
    ExpectHeader(a, r, 0);
    EXPECT_EQ(r.U16(8), 0);
    EXPECT_EQ(Run(a, ProcQueryColors, Req(X_QueryColors).U32(id).U32(256).U32(1).U32(4096)),
              BadValue);
    // Both 256 and 4096 are out of range and the value reported is that of the later one. One bad
    // pixel is enough to withhold the whole reply, even though pixel 1 is valid.
    EXPECT_EQ(a->errorValue, 4096u);
    EXPECT_TRUE(Out(a).bytes.empty());
}

TEST_F(CmapRequestsTest, ExceptionStatusIsAnsweredOnceTheWorkIsDone) {
    const XID id = NewMap(a, PseudoColor);
    // Set by hand to stand for a failure noted on the client while a request is being handled.
    a->exceptionStatus = BadImplementation;
    EXPECT_EQ(Run(a, ProcAllocColorCells, Req(X_AllocColorCells).U32(id).U16(1).U16(0)),
              BadImplementation);
    // The cell was allocated although the request returned an error, so the status does not stop
    // the work.
    EXPECT_EQ(Map(id)->freeRed, 255);
    // Pixel 77 was never allocated, which on its own gives BadAccess; the pending status takes
    // precedence over it.
    EXPECT_EQ(Run(a, ProcFreeColors, Req(X_FreeColors).U32(id).U32(0).U32(77)), BadImplementation);
    // Cleared so that nothing done with this client during teardown meets the pending status.
    a->exceptionStatus = Success;
}

} // namespace
