// PHIGS workstations over the wire from each kind of client (either byte
// order, IEEE or VAX floats): creation and the order of its refusals, the
// state a new workstation answers, and the workstation's life against its
// drawable's, across clients; single and double buffering.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "pex.h"

namespace {

using pexwire::FloatFormat;
using pexwire::PexRequest;
using namespace pexwire::op;

constexpr int BadLength = 16;
constexpr int LookupTableError = 4, NameSetError = 5, PhigsWksError = 8, StructureError = 13;
constexpr int BadValue = 2, BadMatch = 8, BadDrawable = 9, BadAlloc = 11, BadIDChoice = 14;
constexpr std::uint16_t kSingle = 0, kDouble = 1;
constexpr std::uint8_t X_ConfigureWindow = 12;
constexpr std::uint32_t kDrawableItem = 0x2000, kPostingsItem = 0x20000000, kViewsItem = 0x10;

// A view representation: clip limits and the two matrices (row-major).
struct View {
    std::array<float, 6> limits = {0, 0, 0, 1, 1, 1};
    std::array<float, 16> orientation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 16> mapping = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
// A matrix scaling x and y by s and moving x by dx.
std::array<float, 16> ScaleMove(float s, float dx) {
    return {s, 0, 0, dx, 0, s, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// One filled polygon or polyline in one of the colours below, in world
// coordinates (z 0).
struct Shape {
    std::uint16_t colour;
    bool filled;
    std::vector<std::array<float, 2>> points;
};
// The default colour table's colours, and their pixels through the default
// approximation (a 6 x 6 x 6 cube above 16).
constexpr std::array<std::array<float, 3>, 8> kColours = {
    {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}}};
constexpr std::array<std::uint32_t, 8> kColourPixels = {16, 231, 21, 46, 196, 51, 226, 201};

using pexwire::Form;

struct Tables {
    std::array<std::uint32_t, 11> tables;
    std::array<std::uint32_t, 4> nameSets;
};

class PexWksTest : public pexwire::FormSuite {
  protected:
    // Another client of the server that has asked for the extension.
    void Open(wiretest::Client& c) {
        ASSERT_TRUE(c.Open(server_->Display(), Order()));
        pexwire::QueryPex(c, major_, error_);
    }
    PexRequest Make(std::uint8_t minor, wiretest::Client* c = nullptr) {
        return PexRequest(c ? *c : c_, major_, minor, Format());
    }
    void ExpectOk(const wire::Request& r, wiretest::Client* c = nullptr) {
        std::optional<wire::Message> e = (c ? *c : c_).Do(r);
        EXPECT_FALSE(e) << "error " << int(e->ErrorCode());
    }

    // A mapped 100 x 80 window of client c at x, background pixel 0.
    std::uint32_t NewWindow(wiretest::Client& c, std::uint16_t x = 0) {
        return pexwire::MappedWindow(c, static_cast<std::int16_t>(x), 100, 80);
    }
    wire::Bytes Image(std::uint32_t drawable) {
        return pexwire::WindowImage(c_, drawable, 100, 80);
    }
    // A structure of one Marker command at NPC points (z 0).
    std::uint32_t MarkerStructure(const std::vector<std::array<float, 2>>& points) {
        const std::uint32_t s = NewStructure();
        PexRequest store = Make(StoreElements);
        store.PutFormat().Put32(s).Put32(1);
        store.BeginCommand(79, static_cast<std::uint16_t>(1 + 3 * points.size()));
        for (const auto& p : points)
            store.PutFloat(p[0]).PutFloat(p[1]).PutFloat(0);
        ExpectOk(store);
        return s;
    }
    // Tables and name sets of client c (the suite's own when null).
    Tables NewTables(wiretest::Client* c = nullptr) {
        wiretest::Client& client = c ? *c : c_;
        Tables s{};
        for (std::size_t i = 0; i < s.tables.size(); i++) {
            s.tables[i] = client.NewId();
            ExpectOk(Make(CreateLookupTable, c)
                         .Put32(client.Root())
                         .Put32(s.tables[i])
                         .Put16(pexwire::kWksTableTypes[i])
                         .Put16(0),
                     c);
        }
        for (std::uint32_t& n : s.nameSets) {
            n = client.NewId();
            ExpectOk(Make(CreateNameSet, c).Put32(n), c);
        }
        return s;
    }
    PexRequest Create(std::uint32_t id, std::uint32_t drawable, const Tables& s,
                      wiretest::Client* c = nullptr, std::uint16_t bufferMode = kSingle) {
        PexRequest r = Make(CreatePhigsWks, c);
        r.Put32(id).Put32(drawable);
        for (std::uint32_t t : s.tables)
            r.Put32(t);
        for (std::uint32_t n : s.nameSets)
            r.Put32(n);
        r.Put16(bufferMode).Put16(0);
        return r;
    }
    wire::Bytes Info(std::uint32_t wks, std::uint32_t mask0, std::uint32_t mask1 = 0) {
        return ReplyBody(Make(GetWksInfo).PutFormat().Put32(wks).Put32(mask0).Put32(mask1));
    }
    PexRequest Post(std::uint32_t wks, std::uint32_t structure, float priority) {
        return std::move(
            Make(PostStructure).PutFormat().Put32(wks).Put32(structure).PutFloat(priority));
    }
    // The postings item: structure and priority pairs.
    wire::Bytes Postings(const std::vector<std::pair<std::uint32_t, float>>& list) const {
        wiretest::Expect e(Order());
        e.U32(static_cast<std::uint32_t>(list.size()));
        for (const auto& [s, p] : list)
            e.U32(s).U32(FloatBits(p));
        return e.Get();
    }
    wire::Bytes Word(std::uint32_t v) const { return Words({v}); }
    wire::Bytes Words(std::initializer_list<std::uint32_t> words) const {
        wiretest::Expect e(Order());
        for (std::uint32_t v : words)
            e.U32(v);
        return e.Get();
    }

    PexRequest ViewRepRequest(std::uint32_t wks, std::uint16_t index, const View& v) {
        PexRequest r = Make(SetViewRep);
        r.PutFormat().Put32(wks).Put16(index).Put16(0).Put16(7).Put16(0);
        for (float f : v.limits)
            r.PutFloat(f);
        for (float f : v.orientation)
            r.PutFloat(f);
        for (float f : v.mapping)
            r.PutFloat(f);
        return r;
    }
    // The protocol form of a view representation as replies carry it.
    wire::Bytes ViewRepBytes(std::uint16_t index, const View& v) const {
        wiretest::Expect e(Order());
        e.U16(index).U16(0).U16(7).U16(0);
        for (float f : v.limits)
            e.U32(FloatBits(f));
        for (float f : v.orientation)
            e.U32(FloatBits(f));
        for (float f : v.mapping)
            e.U32(FloatBits(f));
        return e.Get();
    }
    wire::Bytes ViewsItem(const std::vector<std::uint32_t>& views) const {
        wiretest::Expect e(Order());
        e.U32(static_cast<std::uint32_t>(views.size()));
        for (std::uint32_t v : views)
            e.U32(v);
        return e.Get();
    }
    PexRequest Mode(std::uint32_t wks, std::uint16_t mode) {
        return std::move(Make(SetDisplayUpdateMode).Put32(wks).Put16(mode).Put16(0));
    }
    // A structure drawing the shapes, fill areas solid.
    std::uint32_t ShapeStructure(const std::vector<Shape>& shapes) {
        const std::uint32_t s = NewStructure();
        PexRequest store = Make(StoreElements);
        store.PutFormat().Put32(s).Put32(static_cast<std::uint32_t>(1 + 2 * shapes.size()));
        store.BeginCommand(29, 2).Put16(2).Put16(0); // solid interiors
        for (const Shape& shape : shapes) {
            const auto n = static_cast<std::uint16_t>(shape.points.size());
            // Fill colours direct, line colours by index into the table.
            if (shape.filled) {
                store.BeginCommand(32, 5).Put16(1).Put16(0);
                for (float f : kColours[shape.colour])
                    store.PutFloat(f);
            } else {
                store.BeginCommand(24, 2).Put16(shape.colour).Put16(0);
            }
            if (shape.filled)
                store.BeginCommand(89, static_cast<std::uint16_t>(2 + 3 * n)).Put16(2).Put16(0);
            else
                store.BeginCommand(85, static_cast<std::uint16_t>(1 + 3 * n));
            for (const auto& p : shape.points)
                store.PutFloat(p[0]).PutFloat(p[1]).PutFloat(0);
        }
        ExpectOk(store);
        return s;
    }
    // A StoreElements adding to s a fill area of the square from (0.5, 0.5)
    // to (0.875, 0.875).
    PexRequest StoreUpperSquare(std::uint32_t s) {
        PexRequest store = Make(StoreElements);
        store.PutFormat().Put32(s).Put32(1);
        store.BeginCommand(89, 14).Put16(2).Put16(0);
        for (const auto& p : std::vector<std::array<float, 2>>{
                 {0.5f, 0.5f}, {0.875f, 0.5f}, {0.875f, 0.875f}, {0.5f, 0.875f}})
            store.PutFloat(p[0]).PutFloat(p[1]).PutFloat(0);
        return store;
    }
    // The shapes drawn with core requests, world (x, y) at device
    // (scale x, 80 - scale y).
    void DrawReference(std::uint32_t drawable, const std::vector<Shape>& shapes, float scale) {
        for (const Shape& shape : shapes) {
            const std::uint32_t gc = NewGC(drawable, kColourPixels[shape.colour]);
            wire::Request draw =
                shape.filled
                    ? c_.Make(X_FillPoly).Put32(drawable).Put32(gc).Put8(2).Put8(0).Put16(0)
                    : c_.Make(X_PolyLine, 0).Put32(drawable).Put32(gc);
            for (const auto& p : shape.points)
                draw.Put16(static_cast<std::uint16_t>(scale * p[0]))
                    .Put16(static_cast<std::uint16_t>(80 - scale * p[1]));
            EXPECT_FALSE(c_.Do(draw));
        }
    }
    void Clear(std::uint32_t drawable, std::uint32_t pixel) {
        const std::uint32_t gc = NewGC(drawable, pixel);
        EXPECT_FALSE(c_.Do(c_.Make(X_PolyFillRectangle)
                               .Put32(drawable)
                               .Put32(gc)
                               .Put16(0)
                               .Put16(0)
                               .Put16(100)
                               .Put16(80)));
    }
    // Where two 100 x 80 images of 32-bit pixels first differ, for messages.
    static std::string Differences(const wire::Bytes& a, const wire::Bytes& b) {
        if (a.size() != b.size()) return "sizes differ";
        std::string out;
        int shown = 0;
        for (std::size_t i = 0; i + 4 <= a.size() && shown < 8; i += 4)
            if (std::memcmp(&a[i], &b[i], 4) != 0) {
                out += "(" + std::to_string(i / 4 % 100) + "," + std::to_string(i / 400) +
                       "): " + std::to_string(a[i]) + " vs " + std::to_string(b[i]) + "; ";
                shown++;
            }
        return out;
    }
    void ExpectSameImage(std::uint32_t drawn, std::uint32_t reference) {
        const wire::Bytes a = Image(drawn), b = Image(reference);
        EXPECT_NE(a, wire::Bytes(a.size(), 0));
        EXPECT_TRUE(a == b) << Differences(a, b);
    }
    // A workstation of the suite's client on the drawable in a buffer mode.
    std::uint32_t NewWks(std::uint32_t drawable, std::uint16_t bufferMode) {
        const std::uint32_t w = c_.NewId();
        ExpectOk(Create(w, drawable, NewTables(), nullptr, bufferMode));
        return w;
    }
    void Resize(std::uint32_t wid, std::uint16_t width, std::uint16_t height) {
        constexpr std::uint16_t CWWidth = 0x4, CWHeight = 0x8;
        EXPECT_FALSE(c_.Do(c_.Make(X_ConfigureWindow)
                               .Put32(wid)
                               .Put16(CWWidth | CWHeight)
                               .Put16(0)
                               .Put32(width)
                               .Put32(height)));
    }
    float Float(const wire::Message& reply, std::size_t at) const {
        return pexwire::ReplyFloat(reply, at, Format());
    }
};

TEST_P(PexWksTest, CreationRefusesInLookupOrderAndCreatesNothing) {
    const std::uint32_t wid = NewWindow(c_);
    const Tables good = NewTables();
    const std::uint32_t id = c_.NewId();
    const std::uint32_t missing = c_.NewId(), missing2 = c_.NewId();

    ExpectCore(Create(id, missing, good), BadDrawable, missing);
    // Unknown marker (slot 0) and line (slot 2) bundles: the line bundle
    // is looked up first.
    Tables s = good;
    s.tables[0] = missing;
    s.tables[2] = missing2;
    ExpectPexError(Create(id, wid, s), LookupTableError, missing2);
    // A table of another kind in a place: BadMatch with its ID.
    for (std::size_t slot : {std::size_t{0}, std::size_t{2}, std::size_t{10}}) {
        s = good;
        s.tables[slot] = good.tables[(slot + 1) % 11];
        ExpectCore(Create(id, wid, s), BadMatch, s.tables[slot]);
    }
    s = good;
    s.nameSets[3] = missing;
    ExpectPexError(Create(id, wid, s), NameSetError, missing);
    ExpectPexError(Make(GetWksInfo).PutFormat().Put32(id).Put32(1).Put32(0), PhigsWksError, id);

    ExpectOk(Create(id, wid, good));
    ExpectCore(Create(id, wid, good), BadIDChoice, id);
    ExpectOk(Make(FreePhigsWks).Put32(id));
    ExpectPexError(Make(FreePhigsWks).Put32(id), PhigsWksError, id);
    ExpectOk(Create(id, wid, good)); // the ID is free again
}

TEST_P(PexWksTest, ANewWorkstationAnswersItsState) {
    const std::uint32_t wid = NewWindow(c_);
    const Tables s = NewTables();
    const std::uint32_t id = c_.NewId();
    ExpectOk(Create(id, wid, s));
    wiretest::Expect e(Order());
    e.U32(1).U32(0).U32(0).U32(0); // VisualizeEach, Correct, Empty, no view update
    e.U32(1).U32(0);               // defined views: view 0
    e.U32(0);                      // workstation update
    for (int twice = 0; twice < 2; twice++)
        for (float f : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f})
            e.U32(FloatBits(f));
    for (int twice = 0; twice < 2; twice++)
        e.U16(0).U16(0).U32(FloatBits(0)).U16(100).U16(80).U32(FloatBits(1)).U8(1).Zeros(3);
    e.U32(0).U32(1).U32(1); // HLHSR update, requested and current mode
    e.U32(wid);
    // Tables in inquiry order: marker, text, line, interior, edge, colour,
    // depth cue, light, colour approximation, pattern, text font.
    for (std::uint32_t t : s.tables)
        e.U32(t);
    for (std::uint32_t n : s.nameSets)
        e.U32(n);
    e.U32(0).U32(0).U32(0); // postings, priorities, buffer update
    e.U32(0).U32(0);        // requested and current buffer mode
    EXPECT_EQ(Info(id, 0xffffffff, 0x3), e.Get());
}

TEST_P(PexWksTest, DestroyingTheWindowDetachesItsWorkstations) {
    const Tables s = NewTables();
    // A lone workstation: it outlives its window and frees after it.
    std::uint32_t wid = NewWindow(c_);
    const std::uint32_t a = c_.NewId();
    ExpectOk(Create(a, wid, s));
    EXPECT_FALSE(c_.Do(c_.Make(X_DestroyWindow).Put32(wid)));
    EXPECT_EQ(Info(a, kDrawableItem), Word(1));
    ExpectOk(Make(FreePhigsWks).Put32(a));

    // Two on one window: the one freed first is not told again.
    wid = NewWindow(c_);
    const std::uint32_t b = c_.NewId(), c = c_.NewId();
    ExpectOk(Create(b, wid, s));
    ExpectOk(Create(c, wid, s));
    ExpectOk(Make(FreePhigsWks).Put32(b));
    EXPECT_EQ(Info(c, kDrawableItem), Word(wid));
    EXPECT_FALSE(c_.Do(c_.Make(X_DestroyWindow).Put32(wid)));
    EXPECT_EQ(Info(c, kDrawableItem), Word(1));
    ExpectOk(Make(FreePhigsWks).Put32(c));
}

TEST_P(PexWksTest, AnotherClientsWindowTellsTheWorkstationWhenItGoes) {
    wiretest::Client other;
    Open(other);
    const Tables s = NewTables();
    const std::uint32_t theirs = NewWindow(other);
    const std::uint32_t kept = c_.NewId(), freed = c_.NewId();
    ExpectOk(Create(kept, theirs, s));
    ExpectOk(Create(freed, theirs, s));
    ExpectOk(Make(FreePhigsWks).Put32(freed));
    // The owner's window goes with its client.
    other.conn.Close();
    // The server learns of the close in its own time.
    bool lost = false;
    for (int i = 0; i < 200 && !lost; i++) {
        lost = Info(kept, kDrawableItem) == Word(1);
        if (!lost) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(lost);
    ExpectOk(Make(FreePhigsWks).Put32(kept));

    // This client leaves with a workstation on a window that outlives it.
    wiretest::Client owner, user;
    Open(owner);
    Open(user);
    const std::uint32_t wid = NewWindow(owner);
    const Tables us = NewTables(&user);
    ExpectOk(Create(user.NewId(), wid, us, &user), &user);
    user.conn.Close();
    EXPECT_FALSE(owner.Do(owner.Make(X_DestroyWindow).Put32(wid)));
    EXPECT_TRUE(server_->Running());
}

TEST_P(PexWksTest, PostingsKeepPriorityOrderAndOneReferenceEach) {
    const std::uint32_t wid = NewWindow(c_);
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, wid, NewTables()));
    const std::uint32_t a = NewStructure(), b = NewStructure(), c = NewStructure();
    ExpectOk(Post(w, a, 1.0f));
    ExpectOk(Post(w, b, 0.5f));
    EXPECT_EQ(Info(w, kPostingsItem), Postings({{b, 0.5f}, {a, 1.0f}}));
    // Equal priorities keep posting order; a lower one goes first.
    ExpectOk(Post(w, b, 1.0f));
    ExpectOk(Post(w, c, 0.0f));
    EXPECT_EQ(Info(w, kPostingsItem), Postings({{c, 0.0f}, {a, 1.0f}, {b, 1.0f}}));
    // Reposting moves the posting; one unpost then removes it for good.
    ExpectOk(Post(w, a, 2.0f));
    EXPECT_EQ(Info(w, kPostingsItem), Postings({{c, 0.0f}, {b, 1.0f}, {a, 2.0f}}));
    ExpectOk(Make(UnpostStructure).Put32(w).Put32(a));
    ExpectOk(Make(UnpostStructure).Put32(w).Put32(a));
    EXPECT_EQ(Info(w, kPostingsItem), Postings({{c, 0.0f}, {b, 1.0f}}));
    // A destroyed structure leaves the list.
    ExpectOk(Make(DestroyStructures).Put32(1).Put32(c));
    EXPECT_EQ(Info(w, kPostingsItem), Postings({{b, 1.0f}}));

    const std::uint32_t missing = c_.NewId();
    ExpectPexError(Post(w, missing, 1.0f), StructureError, missing);
    ExpectPexError(Post(missing, b, 1.0f), PhigsWksError, missing);
    ExpectPexError(Make(UnpostStructure).Put32(w).Put32(missing), StructureError, missing);
    ExpectPexError(Make(UnpostAllStructures).Put32(missing), PhigsWksError, missing);
    ExpectOk(Post(w, a, 3.0f));
    ExpectOk(Make(UnpostAllStructures).Put32(w));
    EXPECT_EQ(Info(w, kPostingsItem), Postings({}));

    // Freeing a workstation with postings lets its structures go cleanly.
    ExpectOk(Post(w, a, 1.0f));
    ExpectOk(Post(w, b, 1.0f));
    ExpectOk(Make(FreePhigsWks).Put32(w));
    ExpectOk(Make(DestroyStructures).Put32(2).Put32(a).Put32(b));
}

TEST_P(PexWksTest, ARedrawDrawsThePostingsAsANetworkDoesUntilTheWindowGoes) {
    const std::uint32_t reference = NewWindow(c_, 0), wid = NewWindow(c_, 120);
    const std::uint32_t s = MarkerStructure({{0.125f, 0.25f}, {0.625f, 0.875f}});
    const std::uint32_t r = c_.NewId();
    ExpectOk(Make(CreateRenderer).PutFormat().Put32(r).Put32(reference).Put32(0));
    // The redraw clears to colour-table entry 0 first.
    Clear(reference, kColourPixels[0]);
    ExpectOk(Make(RenderNetwork).Put32(r).Put32(reference).Put32(s));
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, wid, NewTables()));
    ExpectOk(Post(w, s, 1.0f));
    ExpectOk(Make(RedrawAllStructures).Put32(w));
    const wire::Bytes drawn = Image(wid);
    EXPECT_NE(drawn, wire::Bytes(drawn.size(), 0));
    EXPECT_EQ(drawn, Image(reference));

    ExpectCore(Make(SetDisplayUpdateMode).Put32(w).Put16(6).Put16(0), BadValue, 0);
    ExpectOk(Make(SetDisplayUpdateMode).Put32(w).Put16(3).Put16(0));
    ExpectOk(Make(UpdateWorkstation).Put32(w));
    EXPECT_EQ(Info(w, 0x1), Word(3));

    EXPECT_FALSE(c_.Do(c_.Make(X_DestroyWindow).Put32(wid)));
    ExpectCore(Make(RedrawAllStructures).Put32(w), BadDrawable, 0);
    ExpectCore(Make(UpdateWorkstation).Put32(w), BadDrawable, 0);
    ExpectOk(Make(FreePhigsWks).Put32(w));
}

TEST_P(PexWksTest, WindowAndViewportAreCheckedAndDeferredOutsideVisualizeEach) {
    const std::uint32_t wid = NewWindow(c_);
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, wid, NewTables()));
    auto window = [&](std::array<float, 6> v) {
        PexRequest r = Make(SetWksWindow);
        r.PutFormat().Put32(w);
        for (float f : v)
            r.PutFloat(f);
        return r;
    };
    auto viewport = [&](std::int16_t x0, std::int16_t x1, float z0, float z1) {
        PexRequest r = Make(SetWksViewport);
        r.PutFormat().Put32(w).Put16(static_cast<std::uint16_t>(x0)).Put16(0).PutFloat(z0);
        r.Put16(static_cast<std::uint16_t>(x1)).Put16(50).PutFloat(z1).Put16(0).Put16(0);
        return r;
    };
    ExpectCore(window({0.5f, 0, 0, 0.5f, 1, 1}), BadValue, 0);
    {
        PexRequest r = Make(SetWksWindow);
        r.PutFormat(3).Put32(w);
        for (int i = 0; i < 6; i++)
            r.Put32(0);
        // The dispatcher refuses the format before the request is reached.
        ExpectCore(r, BadValue, 3);
    }
    ExpectCore(viewport(10, 10, 0, 1), BadValue, 0);
    ExpectCore(viewport(0, 10, 1, 0.5f), BadValue, 0);
    // NaN: the VAX form has none, so only IEEE clients send it.
    if (Format() == FloatFormat::Ieee) {
        PexRequest r = Make(SetWksWindow);
        r.PutFormat().Put32(w).Put32(0x7fc00000).Put32(0).Put32(0);
        r.PutFloat(1).PutFloat(1).PutFloat(1);
        ExpectCore(r, BadValue, 0);
    }
    const std::uint32_t kWindowItems = 0x20 | 0x40 | 0x80;
    auto state = [&](std::uint32_t update, std::array<float, 6> requested,
                     std::array<float, 6> current) {
        wiretest::Expect e(Order());
        e.U32(update);
        for (float f : requested)
            e.U32(FloatBits(f));
        for (float f : current)
            e.U32(FloatBits(f));
        return e.Get();
    };
    const std::array<float, 6> unit = {0, 0, 0, 1, 1, 1}, half = {0, 0, 0, 0.5f, 0.5f, 1};
    // VisualizeEach: applied at once.
    ExpectOk(window(half));
    EXPECT_EQ(Info(w, kWindowItems), state(0, half, half));
    // VisualizeNone: only requested, and Deferred until the update.
    ExpectOk(Make(SetDisplayUpdateMode).Put32(w).Put16(3).Put16(0));
    ExpectOk(window(unit));
    EXPECT_EQ(Info(w, kWindowItems), state(1, unit, half));
    EXPECT_EQ(Info(w, 0x2), Word(1));
    ExpectOk(Make(UpdateWorkstation).Put32(w));
    EXPECT_EQ(Info(w, kWindowItems), state(0, unit, unit));
    EXPECT_EQ(Info(w, 0x2), Word(0));
    // Switching back to VisualizeEach with a change deferred redraws at once.
    ExpectOk(window(half));
    ExpectOk(viewport(0, 60, 0, 1));
    ExpectOk(Make(SetDisplayUpdateMode).Put32(w).Put16(1).Put16(0));
    EXPECT_EQ(Info(w, kWindowItems), state(0, half, half));
    EXPECT_EQ(Info(w, 0x2), Word(0));
}

TEST_P(PexWksTest, TextExtentsNamingAWorkstationUseItsTextFontTable) {
    Tables t = NewTables();
    const std::uint32_t table = t.tables[10], font = c_.NewId();
    ASSERT_NO_FATAL_FAILURE(SetRomanFont(font, table));
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, NewWindow(c_), t));
    const wire::Bytes byTable = CodeExtents(table);
    ASSERT_EQ(byTable.size(), 24u + 24u);
    EXPECT_EQ(CodeExtents(w), byTable);
}

// Two structures of fill areas and polylines through a view, a workstation
// window and a viewport: the 0.5 posting is drawn first, under the 1.0 one,
// and the image is what core requests draw at the device points.
TEST_P(PexWksTest, TwoPostingsDrawLowerPriorityFirstAsCoreRequestsDo) {
    const std::uint32_t wid = NewWindow(c_, 0), reference = NewWindow(c_, 120);
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, wid, NewTables()));
    // World (0 .. 1) to NPC (0 .. 0.5), the workstation window, onto the
    // viewport's 80 x 80 pixels: 80 pixels per world unit.
    View half;
    half.mapping = ScaleMove(0.5f, 0);
    ExpectOk(ViewRepRequest(w, 0, half));
    ExpectOk(Make(SetWksWindow)
                 .PutFormat()
                 .Put32(w)
                 .PutFloat(0)
                 .PutFloat(0)
                 .PutFloat(0)
                 .PutFloat(0.5f)
                 .PutFloat(0.5f)
                 .PutFloat(1));
    ExpectOk(Make(SetWksViewport)
                 .PutFormat()
                 .Put32(w)
                 .Put16(0)
                 .Put16(0)
                 .PutFloat(0)
                 .Put16(80)
                 .Put16(80)
                 .PutFloat(1)
                 .Put16(0)
                 .Put16(0));
    const std::vector<Shape> low = {
        {2, true, {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}}},
        {3, false, {{0.125f, 0.625f}, {0.875f, 0.625f}}}};
    const std::vector<Shape> high = {
        {4, true, {{0.5f, 0.5f}, {0.875f, 0.5f}, {0.875f, 0.875f}, {0.5f, 0.875f}}},
        {5, false, {{0.25f, 0.375f}, {0.75f, 0.375f}, {0.625f, 0.125f}}}};
    const std::uint32_t a = ShapeStructure(high), b = ShapeStructure(low);
    ExpectOk(Post(w, a, 1.0f));
    ExpectOk(Post(w, b, 0.5f));
    ExpectOk(Make(RedrawAllStructures).Put32(w));
    Clear(reference, kColourPixels[0]);
    DrawReference(reference, low, 80);
    DrawReference(reference, high, 80);
    ExpectSameImage(wid, reference);
    EXPECT_EQ(Info(w, kPostingsItem), Postings({{b, 0.5f}, {a, 1.0f}}));
    // The structures' side: each lists the workstation.
    for (std::uint32_t st : {a, b}) {
        wire::Answer q = c_.Ask(Make(GetWksPostings).Put32(st));
        ASSERT_TRUE(q.reply);
        EXPECT_EQ(wire::Bytes(q.reply->Raw().begin() + 32, q.reply->Raw().end()), Word(w));
    }
}

// Priorities 1, 1, 0: the 0 posting first, then the two others in posting
// order.
TEST_P(PexWksTest, EqualPrioritiesDrawInPostingOrderAfterLowerOnes) {
    const std::uint32_t wid = NewWindow(c_, 0), reference = NewWindow(c_, 120);
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, wid, NewTables()));
    auto square = [](std::uint16_t colour, float x) {
        return std::vector<Shape>{
            {colour, true, {{x, 0.25f}, {x + 0.375f, 0.25f}, {x + 0.375f, 0.75f}, {x, 0.75f}}}};
    };
    const std::vector<Shape> p = square(2, 0.25f), q = square(3, 0.375f), r = square(4, 0.125f);
    const std::uint32_t sp = ShapeStructure(p), sq = ShapeStructure(q), sr = ShapeStructure(r);
    ExpectOk(Mode(w, 3));
    ExpectOk(Post(w, sp, 1.0f));
    ExpectOk(Post(w, sq, 1.0f));
    ExpectOk(Post(w, sr, 0.0f));
    ExpectOk(Make(UpdateWorkstation).Put32(w));
    Clear(reference, kColourPixels[0]);
    for (const auto* shapes : {&r, &p, &q})
        DrawReference(reference, *shapes, 80);
    ExpectSameImage(wid, reference);
}

// VisualizeEach shows a view change at once; VisualizeNone only marks the
// state Deferred until the update; switching back to VisualizeEach with a
// change deferred redraws at once.
TEST_P(PexWksTest, AViewChangeIsShownAsTheUpdateModeSays) {
    const std::uint32_t wid = NewWindow(c_, 0);
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, wid, NewTables()));
    const std::uint32_t s = ShapeStructure(
        {{2, true, {{0.125f, 0.125f}, {0.5f, 0.125f}, {0.5f, 0.5f}, {0.125f, 0.5f}}}});
    ExpectOk(Post(w, s, 1.0f)); // drawn at once
    const wire::Bytes plain = Image(wid);
    EXPECT_NE(plain, wire::Bytes(plain.size(), 0));
    View moved;
    moved.orientation = ScaleMove(1, 0.25f);
    const View identity;

    ExpectOk(Mode(w, 3));
    ExpectOk(ViewRepRequest(w, 0, moved));
    EXPECT_EQ(Image(wid), plain);
    EXPECT_EQ(Info(w, 0x2 | 0x8), Words({1, 1})); // Deferred, a view waits
    ExpectOk(Make(UpdateWorkstation).Put32(w));
    const wire::Bytes shifted = Image(wid);
    EXPECT_NE(shifted, plain);
    EXPECT_EQ(Info(w, 0x2 | 0x8), Words({0, 0}));

    ExpectOk(Mode(w, 1));
    ExpectOk(ViewRepRequest(w, 0, identity));
    EXPECT_EQ(Image(wid), plain);

    ExpectOk(Mode(w, 3));
    ExpectOk(ViewRepRequest(w, 0, moved));
    EXPECT_EQ(Image(wid), plain);
    ExpectOk(Mode(w, 1));
    EXPECT_EQ(Image(wid), shifted);
    EXPECT_EQ(Info(w, 0x2), Word(0));
}

TEST_P(PexWksTest, ViewsAreListedByIndexAndAnswerRequestedAndCurrent) {
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, NewWindow(c_), NewTables()));
    View v[4];
    for (int i = 1; i < 4; i++)
        v[i].orientation = ScaleMove(1, 0.125f * static_cast<float>(i));
    for (std::uint16_t i : {3, 1, 2})
        ExpectOk(ViewRepRequest(w, i, v[i]));
    EXPECT_EQ(Info(w, kViewsItem), ViewsItem({0, 1, 2, 3}));

    auto ask = [&](std::uint16_t index) {
        PexRequest q = Make(GetViewRep);
        q.Put16(static_cast<std::uint16_t>(Format())).Put16(index).Put32(w);
        return c_.Ask(q);
    };
    wire::Answer a = ask(2);
    ASSERT_TRUE(a.reply);
    const wire::Bytes& raw = a.reply->Raw();
    ASSERT_EQ(raw.size(), 352u);
    EXPECT_EQ(a.reply->U32(4), 80u);
    EXPECT_EQ(a.reply->U16(8), 0); // nothing waits
    wire::Bytes both = ViewRepBytes(2, v[2]);
    const wire::Bytes again = both;
    both.insert(both.end(), again.begin(), again.end());
    EXPECT_EQ(wire::Bytes(raw.begin() + 32, raw.end()), both);

    // Outside VisualizeEach the requested view waits for the update.
    ExpectOk(Mode(w, 3));
    View changed;
    changed.limits = {0, 0, 0, 0.5f, 1, 1};
    ExpectOk(ViewRepRequest(w, 1, changed));
    a = ask(1);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U16(8), 1);
    wire::Bytes waiting = ViewRepBytes(1, changed);
    const wire::Bytes current = ViewRepBytes(1, v[1]);
    waiting.insert(waiting.end(), current.begin(), current.end());
    EXPECT_EQ(wire::Bytes(a.reply->Raw().begin() + 32, a.reply->Raw().end()), waiting);
    EXPECT_EQ(Info(w, 0x8), Word(1));
    ExpectOk(Make(UpdateWorkstation).Put32(w));
    EXPECT_EQ(Info(w, 0x8), Word(0));
    a = ask(1);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U16(8), 0);

    // Priorities: moving 2 just below 1 where it is changes nothing.
    auto priority = [&](std::uint16_t v1, std::uint16_t v2, std::uint16_t relation) {
        return std::move(
            Make(SetViewPriority).Put32(w).Put16(v1).Put16(v2).Put16(relation).Put16(0));
    };
    ExpectOk(priority(2, 1, 1));
    EXPECT_EQ(Info(w, kViewsItem), ViewsItem({0, 1, 2, 3}));
    ExpectOk(priority(3, 0, 0));
    EXPECT_EQ(Info(w, kViewsItem), ViewsItem({3, 0, 1, 2}));
    ExpectOk(priority(3, 2, 1));
    EXPECT_EQ(Info(w, kViewsItem), ViewsItem({0, 1, 2, 3}));
    ExpectCore(priority(3, 1, 2), BadValue, 0);
    ExpectCore(priority(5, 1, 0), BadValue, 0);

    // The view table holds views 0 to 5.
    ExpectCore(ViewRepRequest(w, 6, v[1]), BadValue, 0);
    {
        PexRequest q = Make(GetViewRep);
        q.Put16(static_cast<std::uint16_t>(Format())).Put16(6).Put32(w);
        ExpectCore(q, BadValue, 0);
    }
    View empty;
    empty.limits = {0.5f, 0, 0, 0.25f, 1, 1};
    ExpectCore(ViewRepRequest(w, 4, empty), BadValue, 0);
    EXPECT_EQ(Info(w, kViewsItem), ViewsItem({0, 1, 2, 3}));
    const std::uint32_t missing = c_.NewId();
    ExpectPexError(ViewRepRequest(missing, 1, v[1]), PhigsWksError, missing);
}

// Device points go back through the view of highest priority holding the
// most of them; world points forward through a given view.
TEST_P(PexWksTest, PointsMapThroughTheViewHoldingMostOfThem) {
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, NewWindow(c_), NewTables()));
    // 100 x 80 window: NPC is device / 80, y up.  View 0 holds x up to 0.5,
    // view 1 from 0.5 on and sees the world moved by 0.25 in x.
    View left, right;
    left.limits = {0, 0, 0, 0.5f, 1, 1};
    right.limits = {0.5f, 0, 0, 1, 1, 1};
    right.orientation = ScaleMove(1, 0.25f);
    ExpectOk(ViewRepRequest(w, 0, left));
    ExpectOk(ViewRepRequest(w, 1, right));
    auto toWorld = [&](const std::vector<std::int16_t>& xs) {
        PexRequest q = Make(MapDCtoWC);
        q.PutFormat().Put32(w).Put32(static_cast<std::uint32_t>(xs.size()));
        for (std::int16_t x : xs)
            q.Put16(static_cast<std::uint16_t>(x)).Put16(40).PutFloat(0.5f);
        return c_.Ask(q);
    };
    struct Case {
        std::vector<std::int16_t> xs;
        std::uint16_t view;
        std::vector<float> worldX;
    };
    const Case before[] = {
        {{8, 16, 48, 56, 64}, 1, {0.35f, 0.45f, 0.55f}},
        {{8, 16, 48, 56}, 0, {0.1f, 0.2f}}, // a tie: the higher view
        {{200, -5}, 0, {}},                 // none holds a point: view 0
    };
    auto check = [&](const Case& c) {
        wire::Answer a = toWorld(c.xs);
        ASSERT_TRUE(a.reply);
        EXPECT_EQ(a.reply->U16(8), c.view);
        ASSERT_EQ(a.reply->U32(12), c.worldX.size());
        ASSERT_EQ(a.reply->Raw().size(), 32 + 12 * c.worldX.size());
        for (std::size_t i = 0; i < c.worldX.size(); i++) {
            EXPECT_NEAR(Float(*a.reply, 32 + 12 * i), c.worldX[i], 1e-4f);
            EXPECT_NEAR(Float(*a.reply, 36 + 12 * i), 0.5f, 1e-4f);
            EXPECT_NEAR(Float(*a.reply, 40 + 12 * i), 0.5f, 1e-4f);
        }
    };
    for (const Case& c : before)
        check(c);
    ExpectOk(Make(SetViewPriority).Put32(w).Put16(1).Put16(0).Put16(0).Put16(0));
    check({{8, 16, 48, 56}, 1, {0.35f, 0.45f}});

    auto toDevice = [&](std::uint16_t view, const std::vector<std::array<float, 3>>& points) {
        PexRequest r = Make(MapWCtoDC);
        r.Put16(static_cast<std::uint16_t>(Format())).Put16(view).Put32(w);
        r.Put32(static_cast<std::uint32_t>(points.size()));
        for (const auto& p : points)
            r.PutFloat(p[0]).PutFloat(p[1]).PutFloat(p[2]);
        return r;
    };
    // On the clip limit maps; beyond it does not.
    wire::Answer a = c_.Ask(toDevice(0, {{0.75f, 0.5f, 0.5f}, {0.5f, 1, 1}}));
    ASSERT_TRUE(a.reply);
    ASSERT_EQ(a.reply->U32(12), 1u);
    ASSERT_EQ(a.reply->Raw().size(), 40u);
    EXPECT_EQ(a.reply->U16(32), 40);
    EXPECT_EQ(a.reply->U16(34), 80);
    EXPECT_NEAR(Float(*a.reply, 36), 1.0f, 1e-6f);

    // A singular view maps through the identity, both ways.
    View flat;
    flat.mapping = {};
    ExpectOk(ViewRepRequest(w, 2, flat));
    ExpectOk(Make(SetViewPriority).Put32(w).Put16(2).Put16(1).Put16(0).Put16(0));
    a = c_.Ask(toDevice(2, {{0.3f, 0.6f, 0.9f}}));
    ASSERT_TRUE(a.reply);
    ASSERT_EQ(a.reply->U32(12), 1u);
    EXPECT_EQ(a.reply->U16(32), 0);
    EXPECT_EQ(a.reply->U16(34), 0);
    check({{40}, 2, {0.5f}});

    // Counts the request cannot hold, and views beyond the table.
    PexRequest shortDc = Make(MapDCtoWC);
    shortDc.PutFormat().Put32(w).Put32(3).Put16(1).Put16(1).PutFloat(0);
    ExpectCore(shortDc, BadLength, 0);
    PexRequest shortWc = Make(MapWCtoDC);
    shortWc.Put16(static_cast<std::uint16_t>(Format())).Put16(0).Put32(w).Put32(0x40000000);
    shortWc.PutFloat(0).PutFloat(0).PutFloat(0);
    ExpectCore(shortWc, BadLength, 0);
    ExpectCore(toDevice(6, {{0.5f, 0.5f, 0.5f}}), BadValue, 0);
}

TEST_P(PexWksTest, AClipRegionRedrawDrawsInsideItsRectanglesOnly) {
    const std::uint32_t wid = NewWindow(c_);
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, wid, NewTables()));
    ExpectOk(Mode(w, 3));
    ExpectOk(Post(w, ShapeStructure({{2, true, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}}), 1.0f));
    auto pixel = [](const wire::Bytes& image, int x, int y) {
        return image[static_cast<std::size_t>(4 * (y * 100 + x))];
    };
    EXPECT_EQ(pixel(Image(wid), 20, 60), 0); // not drawn yet
    // Device rectangles, y from the bottom: x 10 .. 30, y 10 .. 30.
    PexRequest clip = Make(RedrawClipRegion);
    clip.Put32(w).Put32(1).Put16(10).Put16(10).Put16(30).Put16(30);
    ExpectOk(clip);
    const wire::Bytes inside = Image(wid);
    EXPECT_EQ(pixel(inside, 20, 60), kColourPixels[2]);
    EXPECT_EQ(pixel(inside, 5, 60), 0);  // no clear outside
    EXPECT_EQ(pixel(inside, 50, 20), 0); // the square is there, the region not
    ExpectOk(Make(RedrawAllStructures).Put32(w));
    EXPECT_EQ(pixel(Image(wid), 50, 20), kColourPixels[2]);

    PexRequest cut = Make(RedrawClipRegion);
    cut.Put32(w).Put32(2).Put16(10).Put16(10).Put16(30).Put16(30);
    ExpectCore(cut, BadLength, 0);
    const std::uint32_t missing = c_.NewId();
    ExpectPexError(Make(RedrawClipRegion).Put32(missing).Put32(0), PhigsWksError, missing);
}

// Edits of what a workstation draws: shown at once in VisualizeEach,
// deferred in VisualizeNone.
TEST_P(PexWksTest, EditsOfPostedStructuresAndTablesRedrawAsTheModeSays) {
    const std::uint32_t wid = NewWindow(c_);
    const Tables t = NewTables();
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, wid, t));
    const std::uint32_t s =
        ShapeStructure({{2, true, {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}}}});
    ExpectOk(Post(w, s, 1.0f));
    const wire::Bytes one = Image(wid);
    ExpectOk(StoreUpperSquare(s));
    const wire::Bytes two = Image(wid);
    EXPECT_NE(two, one);

    ExpectOk(Mode(w, 3));
    ExpectOk(StoreUpperSquare(s));
    EXPECT_EQ(Image(wid), two);
    EXPECT_EQ(Info(w, 0x2), Word(1));
    // Entry 0 of the colour table is what the redraw clears with.
    PexRequest entry = Make(SetTableEntries);
    entry.PutFormat().Put32(t.tables[5]).Put16(0).Put16(1).Put16(1).Put16(0);
    entry.PutFloat(0).PutFloat(0).PutFloat(1);
    ExpectOk(entry);
    EXPECT_EQ(Image(wid), two);
    ExpectOk(Make(UpdateWorkstation).Put32(w));
    const wire::Bytes blue = Image(wid);
    EXPECT_EQ(blue[0], kColourPixels[4]);
    EXPECT_EQ(Info(w, 0x2), Word(0));
}

TEST_P(PexWksTest, ModesAndDynamicsAnswerAndRefuse) {
    const std::uint32_t wid = NewWindow(c_);
    const std::uint32_t w = c_.NewId();
    ExpectOk(Create(w, wid, NewTables()));
    wire::Answer d = c_.Ask(Make(GetDynamics).Put32(wid));
    ASSERT_TRUE(d.reply);
    EXPECT_EQ(d.reply->Raw().size(), 32u);
    for (std::size_t i = 8; i < 29; i++)
        EXPECT_EQ(d.reply->U8(i), 1) << i;
    const std::uint32_t missing = c_.NewId();
    ExpectCore(Make(GetDynamics).Put32(missing), BadDrawable, missing);

    ExpectCore(Make(SetHlhsrMode).Put32(w).Put16(2).Put16(0), BadValue, 0);
    ExpectOk(Make(SetHlhsrMode).Put32(w).Put16(1).Put16(0));
    EXPECT_EQ(Info(w, 0x400 | 0x800 | 0x1000), Words({0, 1, 1}));
    ExpectCore(Make(SetWksBufferMode).Put32(w).Put16(2).Put16(0), BadValue, 0);
    // With something drawn the buffer mode waits for the redraw.
    ExpectOk(Post(w, ShapeStructure({{2, true, {{0, 0}, {1, 0}, {1, 1}}}}), 1.0f));
    ExpectOk(Make(SetWksBufferMode).Put32(w).Put16(1).Put16(0));
    EXPECT_EQ(Info(w, 0x80000000, 0x3), Words({1, 1, 0}));
    ExpectOk(Make(RedrawAllStructures).Put32(w));
    EXPECT_EQ(Info(w, 0x80000000, 0x3), Words({0, 1, 1}));
    ExpectOk(Make(ExecuteDeferredActions).Put32(w));
    ExpectPexError(Make(ExecuteDeferredActions).Put32(missing), PhigsWksError, missing);
    ExpectPexError(Make(SetHlhsrMode).Put32(missing).Put16(1).Put16(0), PhigsWksError, missing);
    ExpectPexError(Make(GetWksPostings).Put32(missing), StructureError, missing);
}

// The same structures on a single- and a double-buffered workstation: every
// redraw leaves the same picture on both windows.
TEST_P(PexWksTest, ADoubleBufferedWindowShowsTheFramesASingleOneDraws) {
    const std::uint32_t single = NewWindow(c_, 0), dbl = NewWindow(c_, 120);
    const std::uint32_t ws = NewWks(single, kSingle), wd = NewWks(dbl, kDouble);
    // Buffer update, requested and current buffer mode.
    EXPECT_EQ(Info(ws, 0x80000000, 0x3), Words({0, kSingle, kSingle}));
    EXPECT_EQ(Info(wd, 0x80000000, 0x3), Words({0, kDouble, kDouble}));
    const std::uint32_t s = ShapeStructure({{2, true, {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}}},
                                            {5, false, {{0.125f, 0.875f}, {0.875f, 0.125f}}}});
    ExpectOk(Post(ws, s, 1.0f));
    ExpectOk(Post(wd, s, 1.0f)); // VisualizeEach: a posting redraws
    ExpectSameImage(dbl, single);
    const wire::Bytes posted = Image(dbl);

    ExpectOk(StoreUpperSquare(s)); // an edit redraws both
    ExpectSameImage(dbl, single);
    EXPECT_NE(Image(dbl), posted);
    for (std::uint32_t w : {ws, wd})
        ExpectOk(Mode(w, 3));
    ExpectOk(StoreUpperSquare(s));
    EXPECT_EQ(Image(dbl), Image(single)); // neither shows it yet
    for (std::uint32_t w : {ws, wd})
        ExpectOk(Make(UpdateWorkstation).Put32(w));
    ExpectSameImage(dbl, single);
    EXPECT_EQ(Info(wd, 0x2), Word(0));
    for (std::uint32_t w : {ws, wd})
        ExpectOk(Make(RedrawAllStructures).Put32(w));
    ExpectSameImage(dbl, single);
    const wire::Bytes frame = Image(dbl);

    // Over a scribble, a region redraw draws the single-buffered
    // primitives on what is there; the double-buffered window gets the
    // region of its last frame back, and keeps the scribble outside it.
    for (std::uint32_t wid : {single, dbl})
        Clear(wid, kColourPixels[1]);
    const wire::Bytes scribble = Image(dbl);
    for (std::uint32_t w : {ws, wd}) {
        PexRequest clip = Make(RedrawClipRegion);
        clip.Put32(w).Put32(1).Put16(0).Put16(0).Put16(49).Put16(79); // the left half
        ExpectOk(clip);
    }
    const wire::Bytes a = Image(single), b = Image(dbl);
    bool singleKeptScribble = false;
    for (std::size_t i = 0; i < b.size(); i += 4) {
        const bool inside = i / 4 % 100 < 50;
        const wire::Bytes& expect = inside ? frame : scribble;
        EXPECT_EQ(std::memcmp(&b[i], &expect[i], 4), 0) << "pixel " << i / 4;
        if (inside && frame[i] == kColourPixels[0] && a[i] == kColourPixels[1])
            singleKeptScribble = true;
    }
    EXPECT_TRUE(singleKeptScribble);

    // Back to single buffering (nothing drawn: at once), the region redraw
    // draws on the window as the single-buffered one does.
    ExpectOk(Make(UnpostAllStructures).Put32(wd));
    ExpectOk(Make(RedrawAllStructures).Put32(wd));
    ExpectOk(Make(SetWksBufferMode).Put32(wd).Put16(kSingle).Put16(0));
    EXPECT_EQ(Info(wd, 0x80000000, 0x3), Words({0, kSingle, kSingle}));
    ExpectOk(Post(wd, s, 1.0f));
    ExpectOk(Make(RedrawAllStructures).Put32(wd));
    for (std::uint32_t wid : {single, dbl})
        Clear(wid, kColourPixels[1]);
    for (std::uint32_t w : {ws, wd}) {
        PexRequest clip = Make(RedrawClipRegion);
        clip.Put32(w).Put32(1).Put16(0).Put16(0).Put16(49).Put16(79);
        ExpectOk(clip);
    }
    ExpectSameImage(dbl, single);
    for (std::uint32_t w : {ws, wd})
        ExpectOk(Make(FreePhigsWks).Put32(w));
}

// The back buffer follows the window's size: each redraw after a resize
// shows what a single-buffered workstation draws on a window of that size.
TEST_P(PexWksTest, ADoubleBufferedFrameFollowsItsWindowsSize) {
    const std::uint32_t dbl = NewWindow(c_, 0);
    const std::uint32_t wd = NewWks(dbl, kDouble);
    const std::uint32_t s = ShapeStructure(
        {{3, true, {{0.125f, 0.125f}, {0.75f, 0.125f}, {0.75f, 0.625f}, {0.125f, 0.625f}}}});
    ExpectOk(Post(wd, s, 1.0f));
    for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{60, 50}, {100, 80}}) {
        Resize(dbl, w, h);
        ExpectOk(Make(RedrawAllStructures).Put32(wd));
        const std::uint32_t single = pexwire::MappedWindow(c_, 120, w, h);
        const std::uint32_t ws = NewWks(single, kSingle);
        ExpectOk(Post(ws, s, 1.0f));
        const wire::Bytes drawn = pexwire::WindowImage(c_, dbl, w, h);
        EXPECT_NE(drawn, wire::Bytes(drawn.size(), 0));
        EXPECT_TRUE(drawn == pexwire::WindowImage(c_, single, w, h)) << w << " x " << h;
        ExpectOk(Make(FreePhigsWks).Put32(ws));
        EXPECT_FALSE(c_.Do(c_.Make(X_DestroyWindow).Put32(single)));
    }
    // Freed with its workstation; the window stays as last shown.
    const wire::Bytes last = Image(dbl);
    ExpectOk(Make(FreePhigsWks).Put32(wd));
    EXPECT_EQ(Image(dbl), last);
}

// A window too large for a back buffer: a double-buffered workstation is
// refused on it; one whose window grows so is drawn single-buffered until
// a back buffer fits again.
TEST_P(PexWksTest, WithoutRoomForABackBufferCreationIsRefusedAndRedrawsDrawDirectly) {
    ASSERT_EQ(Image(NewWindow(c_)).size(), 100u * 80 * 4); // 32 bits a pixel
    constexpr std::uint16_t kHuge = 32767;                 // a buffer of 4 GiB: never made
    const std::uint32_t huge = pexwire::MappedWindow(c_, 0, kHuge, kHuge);
    const Tables t = NewTables();
    const std::uint32_t refused = c_.NewId();
    ExpectCore(Create(refused, huge, t, nullptr, kDouble), BadAlloc, 0);
    ExpectPexError(Make(GetWksInfo).PutFormat().Put32(refused).Put32(1).Put32(0), PhigsWksError,
                   refused);
    ExpectOk(Create(refused, huge, t, nullptr, kSingle));
    ExpectOk(Make(FreePhigsWks).Put32(refused));

    const std::uint32_t dbl = NewWindow(c_, 0), single = NewWindow(c_, 120);
    const std::uint32_t wd = NewWks(dbl, kDouble), ws = NewWks(single, kSingle);
    const std::uint32_t s = ShapeStructure(
        {{4, true, {{0.125f, 0.125f}, {0.5f, 0.125f}, {0.5f, 0.5f}, {0.125f, 0.5f}}}});
    Resize(dbl, kHuge, kHuge);
    Resize(single, kHuge, kHuge);
    for (std::uint32_t w : {ws, wd})
        ExpectOk(Post(w, s, 1.0f));
    ExpectSameImage(dbl, single);
    EXPECT_EQ(Info(wd, 0x3, 0x2), Words({1, 0, kDouble})); // Correct, still double
    Resize(dbl, 100, 80);
    Resize(single, 100, 80);
    for (std::uint32_t w : {ws, wd})
        ExpectOk(Make(RedrawAllStructures).Put32(w));
    ExpectSameImage(dbl, single);
    for (std::uint32_t w : {ws, wd})
        ExpectOk(Make(FreePhigsWks).Put32(w));
}

INSTANTIATE_TEST_SUITE_P(ClientForms, PexWksTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
