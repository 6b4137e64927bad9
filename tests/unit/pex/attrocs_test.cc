// The attribute commands run inside a rendering bracket: what each leaves
// in the current level's attributes, the resolved attributes, the level's
// matrices and the context's stale flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/xalloc.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddrender.h"
#include "pex/device/matrix.h"
#include "pex/device/ocforms.h"
#include "pex/device/pcattr.h"
#include "support/test_screen.h"
#include "unit/pex/ocbuild.h"

namespace {

using namespace pexdd;
using Matrix = std::array<std::array<float, 4>, 4>;

// Plain row-by-column product, a on the left, summed in k order from zero. The tests compare its
// result with exact float equality, so a different order of summing could round differently and
// fail them.
Matrix Product(const float a[4][4], const float b[4][4]) {
    Matrix m{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}
Matrix Of(const float a[4][4]) {
    Matrix m;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            m[i][j] = a[i][j];
    return m;
}

// The 16-bit value is followed by 16 bits of zero, which fill the body up to four bytes.
ocbuild::Oc Value16(int type, std::uint16_t v) {
    ocbuild::Oc oc(type);
    oc.U16(v).U16(0);
    return oc;
}
// Only the local forms, 57 and 58, carry a composition word; for 59 and 60 the argument is
// ignored. The caller passes 16 floats for 57 and 59 and 9 for the 3 x 3 forms 58 and 60, row by
// row.
ocbuild::Oc Transform(int type, std::uint16_t composition, const std::vector<float>& m) {
    ocbuild::Oc oc(type);
    if (type == 57 || type == 58) oc.U16(composition).U16(0);
    for (float v : m)
        oc.F(v);
    return oc;
}
ocbuild::Oc Asf(std::uint32_t mask, std::uint8_t source) {
    ocbuild::Oc oc(56);
    oc.U32(mask).U8(source).Pad(3);
    return oc;
}
// Half-space i is the point (i, 0, 0) with the vector (1, 0, 0), 24 bytes each, so a stored entry
// can be told by its x. The count must fit 16 bits.
ocbuild::Oc Volume(std::uint16_t op, int count) {
    ocbuild::Oc oc(62);
    oc.U16(op).U16(static_cast<std::uint16_t>(count));
    for (int i = 0; i < count; i++)
        oc.F(static_cast<float>(i)).F(0).F(0).F(1).F(0).F(0);
    return oc;
}

class AttrOCTest : public tsupport::TestScreenFixture {
  protected:
    // The order matters: the defaults are filled in before the drawable is set, and the drawable
    // before InitRenderer and BeginRendering use it. Each test body therefore starts inside the
    // rendering bracket.
    void SetUp() override {
        TestScreenFixture::SetUp();
        pixmap_ = pScreen->CreatePixmap(pScreen, 100, 100, 8);
        ASSERT_NE(pixmap_, nullptr);
        r_ = static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer)));
        ASSERT_EQ(miInitRendererDefaults(r_), Success);
        r_->drawable = &pixmap_->drawable;
        ASSERT_EQ(InitRenderer(r_), Success);
        ASSERT_EQ(BeginRendering(r_, r_->drawable), Success);
    }
    // Undoes SetUp backwards. The pixmap goes last because the renderer's drawable points into it.
    void TearDown() override {
        EXPECT_EQ(EndRendering(r_), Success);
        miFreeRendererParts(r_);
        Xfree(r_);
        pScreen->DestroyPixmap(pixmap_);
        TestScreenFixture::TearDown();
    }
    // Runs a single command. The encoded bytes belong to this call and are gone when it returns,
    // so the tests look only at what the context has kept.
    int Run(ocbuild::Oc oc) {
        const std::vector<std::uint8_t> b = oc.Done();
        return RenderOCs(r_, 1, b.data(), b.size());
    }
    ddContext* C() { return r_->context; }
    // Goes through the top level on each call, so it gives the attributes of whichever level is
    // current at that moment.
    ddPCAttr& P() { return *C()->top->pcAttr; }
    ddResolvedAttrs& R() { return *C()->resolvedAttrs; }

    Pixmap* pixmap_ = nullptr;
    ddRenderer* r_ = nullptr;
};

TEST_F(AttrOCTest, IndividualValuesReachTheMarkerAndBundledOnesStayInTheAttributes) {
    ASSERT_EQ(Run(Value16(1, 2)), Success);
    EXPECT_EQ(P().markerType, 2);
    EXPECT_EQ(R().markerType, 2);
    // Marker type from the bundle: the entry's type is resolved again.
    ASSERT_EQ(Run(Asf(0x1, 0)), Success);
    // The bundle's type is noted rather than assumed; the next command then sets 5, which has to
    // land in the level's attributes alone.
    const INT16 bundled = R().markerType;
    ASSERT_EQ(Run(Value16(1, 5)), Success);
    EXPECT_EQ(P().markerType, 5);
    EXPECT_EQ(R().markerType, bundled);
    // Without this a bundle that happened to hold type 5 would let the check above pass even if
    // the individual value had leaked through.
    EXPECT_NE(bundled, 5);
}

// The index forms keep the index they carry, whatever colour command it
// is, and resolve it to the table's colour.
TEST_F(AttrOCTest, ColourIndexCommandsKeepTheirIndexAndResolveItsEntry) {
    // Pairs each command with its field in the level's attributes and the matching field in the
    // resolved attributes, as member pointers, so one loop body covers them all.
    const struct {
        int type;
        ddColourSpecifier ddPCAttr::*own;
        ddColourSpecifier ddResolvedAttrs::*resolved;
    } cases[] = {
        {3, &ddPCAttr::markerColour, &ddResolvedAttrs::markerColour},
        {10, &ddPCAttr::textColour, &ddResolvedAttrs::textColour},
        {24, &ddPCAttr::lineColour, &ddResolvedAttrs::lineColour},
        {31, &ddPCAttr::surfaceColour, &ddResolvedAttrs::surfaceColour},
        {53, &ddPCAttr::surfaceEdgeColour, &ddResolvedAttrs::surfaceEdgeColour},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(Value16(c.type, 2)), Success) << c.type;
        EXPECT_EQ((P().*c.own).colourType, PEXIndexedColour) << c.type;
        EXPECT_EQ((P().*c.own).colour.index, 2) << c.type;
        // The resolved side no longer holds an index: its type has become float RGB while the
        // level's own colour stays indexed.
        EXPECT_EQ((R().*c.resolved).colourType, PEXRgbFloatColour) << c.type;
    }
}

TEST_F(AttrOCTest, BundleIndicesValidateOnlyWhenTheyChange) {
    const INT16 current = P().markerBundleIndex;
    // Cleared first, so that a stale bit seen below can only come from the command just run.
    C()->flags = 0;
    ASSERT_EQ(Run(Value16(5, static_cast<std::uint16_t>(current))), Success);
    EXPECT_FALSE(C()->flags & DD_MARKER_GC_STALE);
    ASSERT_EQ(Run(Value16(5, static_cast<std::uint16_t>(current + 1))), Success);
    EXPECT_EQ(P().markerBundleIndex, current + 1);
    EXPECT_TRUE(C()->flags & DD_MARKER_GC_STALE);
}

TEST_F(AttrOCTest, AsfValuesFromTheBundleReResolveOnlyTheMarkerGroup) {
    const CARD32 before = P().asfValues;
    C()->flags = 0;
    ASSERT_EQ(Run(Asf(0x7, 0)), Success);
    // Source 0 clears the masked bits and source 1 sets them. Ending with the starting value also
    // shows that the three low bits were set to begin with: 111 becomes 000, then 111 again.
    EXPECT_EQ(P().asfValues, before & ~CARD32{0x7});
    EXPECT_TRUE(C()->flags & DD_MARKER_GC_STALE);
    EXPECT_EQ(C()->flags & (DD_POLYLINE_GC_STALE | DD_FILLAREA_GC_STALE | DD_EDGE_GC_STALE), 0u);
    ASSERT_EQ(Run(Asf(0x7, 1)), Success);
    EXPECT_EQ(P().asfValues, before);
}

TEST_F(AttrOCTest, ALineColourWhileHighlightedKeepsTheResolvedColour) {
    const ddColourSpecifier was = R().lineColour;
    // Set directly on the level, without a command, so the line colour is the only attribute sent
    // while it holds.
    C()->top->filterFlags |= DD_HIGHLIGHTED;
    ocbuild::Oc oc(25);
    oc.U16(PEXRgbFloatColour).U16(0).F(0.5f).F(0.25f).F(1);
    ASSERT_EQ(Run(std::move(oc)), Success);
    EXPECT_EQ(P().lineColour.colourType, PEXRgbFloatColour);
    // 0.5, 0.25 and 1 are exact in binary, so the float comparison needs no tolerance.
    EXPECT_EQ(P().lineColour.colour.floats[1], 0.25f);
    EXPECT_EQ(std::memcmp(&R().lineColour, &was, sizeof was), 0);
}

TEST_F(AttrOCTest, LocalCompositionsAndTheProductsAfterThem) {
    // In t the fourth column holds the translation (1, 2, 3); s scales by 2, 3 and 4. The two
    // products differ only in that column: t times s keeps 1, 2, 3, while s times t scales it to
    // 2, 6, 12.
    const std::vector<float> t = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    const std::vector<float> s = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    const Matrix ts = {{{2, 0, 0, 1}, {0, 3, 0, 2}, {0, 0, 4, 3}, {0, 0, 0, 1}}};
    const Matrix st = {{{2, 0, 0, 2}, {0, 3, 0, 6}, {0, 0, 4, 12}, {0, 0, 0, 1}}};
    for (auto [composition, want] : {std::pair{0, ts}, std::pair{1, st}}) {
        // Composition 2 replaces the matrix, so each round starts from t alone. Then 0 gives old
        // times new, and 1 gives new times old.
        ASSERT_EQ(Run(Transform(57, 2, t)), Success);
        ASSERT_EQ(Run(Transform(57, static_cast<std::uint16_t>(composition), s)), Success);
        EXPECT_EQ(Of(P().localTransform), want) << composition;
    }
    ASSERT_EQ(Run(Transform(59, 0, t)), Success);
    DynamicDDContext* l = C()->top;
    // The local matrix is still s times t from the last round. Each later matrix is built on the
    // one before it, model to world first, so a stale link would show in the products that follow.
    EXPECT_EQ(Of(l->mcToWc), Product(P().globalTransform, P().localTransform));
    EXPECT_EQ(Of(l->mcToNpc), Product(l->wcToNpc, l->mcToWc));
    EXPECT_EQ(Of(l->mcToCc), Product(l->wcToCc, l->mcToWc));
    EXPECT_EQ(Of(l->mcToDc), Product(l->ccToDc, l->mcToCc));
    EXPECT_TRUE(C()->flags & DD_MCVOLUME_STALE);
    // The 3 x 3 identity is the 4 x 4 identity.
    ASSERT_EQ(Run(Transform(58, 2, {1, 0, 0, 0, 1, 0, 0, 0, 1})), Success);
    EXPECT_EQ(Of(P().localTransform), Of(ident4x4));
    // A 2D translation lands in the fourth column.
    ASSERT_EQ(Run(Transform(60, 0, {1, 0, 5, 0, 1, 6, 0, 0, 1})), Success);
    EXPECT_EQ(P().globalTransform[0][3], 5);
    EXPECT_EQ(P().globalTransform[1][3], 6);
    // The 3 x 3 form has no z, so the z row must stay that of the identity.
    EXPECT_EQ(P().globalTransform[2][2], 1);
}

TEST_F(AttrOCTest, HostileMatricesAreStoredAsSentAndMarkersStillRun) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // An infinity equals itself and can be compared directly; a NaN equals nothing, itself
    // included, and needs isnan.
    ASSERT_EQ(Run(Transform(57, 2, {nan, 0, 0, inf, 0, -inf, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1})),
              Success);
    EXPECT_TRUE(std::isnan(P().localTransform[0][0]));
    EXPECT_EQ(P().localTransform[0][3], inf);
    // The volume is sent while the modelling matrix holds NaN and infinity, and it must still be
    // accepted.
    ASSERT_EQ(Run(Volume(1, 2)), Success);
    ocbuild::Oc height(12);
    height.F(nan);
    ASSERT_EQ(Run(std::move(height)), Success);
    EXPECT_TRUE(std::isnan(P().charHeight));
    ocbuild::Oc marker(OcMarker);
    marker.F(0.5f).F(0.5f).F(0);
    EXPECT_EQ(Run(Value16(61, 0)), Success);
    // Only the status is checked; where such a marker would land is left open.
    EXPECT_EQ(Run(std::move(marker)), Success);
}

TEST_F(AttrOCTest, VolumesAppendOrReplaceAndRestoringTheFirstLevelEmpties) {
    // Operation 1 replaces the list and 2 appends to it, so the counts run 2, then 2 + 1 = 3, then
    // 1.
    ASSERT_EQ(Run(Volume(1, 2)), Success);
    EXPECT_EQ(P().modelClipVolume->numObj, 2u);
    ASSERT_EQ(Run(Volume(2, 1)), Success);
    EXPECT_EQ(P().modelClipVolume->numObj, 3u);
    ASSERT_EQ(Run(Volume(1, 1)), Success);
    EXPECT_EQ(P().modelClipVolume->numObj, 1u);
    // Fixed in world coordinates by the modelling matrix of the moment.
    ASSERT_EQ(Run(Transform(57, 2, {1, 0, 0, 4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})), Success);
    ASSERT_EQ(Run(Volume(2, 1)), Success);
    const auto* h = static_cast<const ddHalfSpace*>(P().modelClipVolume->pList);
    EXPECT_EQ(h[0].point.x, 0);
    // The point was sent as (0, 0, 0) and the matrix moves x by 4. The earlier entry keeps x = 0,
    // as a later matrix does not touch stored half-spaces, and a translation leaves the vector
    // alone.
    EXPECT_EQ(h[1].point.x, 4);
    EXPECT_EQ(h[1].vector.x, 1);
    ocbuild::Oc restore(64);
    ASSERT_EQ(Run(std::move(restore)), Success);
    EXPECT_EQ(P().modelClipVolume->numObj, 0u);
}

// Each clipped vertex is tested against every half-space of the level: a
// volume past the reported maximum is refused and the level keeps its own.
TEST_F(AttrOCTest, AVolumePastTheMaximumIsRefusedAndChangesNothing) {
    const int max = static_cast<int>(kMaxModelClipPlanes);
    ASSERT_EQ(Run(Volume(1, max)), Success);
    EXPECT_EQ(P().modelClipVolume->numObj, CARD32(max));
    ASSERT_EQ(Run(Volume(1, 3)), Success);
    // The accepted volumes may have set the bit; it is cleared so that a refused command that sets
    // it is noticed.
    C()->flags &= ~DD_MCVOLUME_STALE;
    // With three half-spaces held, appending max - 2 makes max + 1, one too many. Replacing with
    // max + 1 is too many whatever is held, and operation 7, neither replace nor append, is
    // refused at that count too.
    struct Case {
        std::uint16_t op;
        int count;
    } cases[] = {{2, max - 2}, {1, max + 1}, {2, 10000}, {7, max + 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Run(Volume(c.op, c.count)), BadAlloc) << c.op << " " << c.count;
        EXPECT_EQ(P().modelClipVolume->numObj, 3u) << c.op << " " << c.count;
        EXPECT_FALSE(C()->flags & DD_MCVOLUME_STALE);
    }
    // Up to the maximum is kept.
    EXPECT_EQ(Run(Volume(2, max - 3)), Success);
    EXPECT_EQ(P().modelClipVolume->numObj, CARD32(max));
}

TEST_F(AttrOCTest, NamesAboveTheRangeAreIgnoredAndLightsMergeWithoutRepeats) {
    ocbuild::Oc add(73);
    add.U32(3).U32(300).U32(31);
    ASSERT_EQ(Run(std::move(add)), Success);
    const ddNameMask& n = C()->top->currentNameSet;
    // Each word holds 32 names, so 3 and 31 are bits of word 0. Name 300 would fall in word 9,
    // past the eight words of the mask.
    EXPECT_EQ(n.bits[0], (CARD32{1} << 3) | (CARD32{1} << 31));
    for (int w = 1; w < 8; w++)
        EXPECT_EQ(n.bits[w], 0u) << w;
    ocbuild::Oc remove(74);
    remove.U32(3);
    ASSERT_EQ(Run(std::move(remove)), Success);
    EXPECT_EQ(n.bits[0], CARD32{1} << 31);

    // The body is the count to enable, the count to disable, then the light numbers, with a zero
    // word where their number is odd.
    ocbuild::Oc one(66);
    one.U16(1).U16(0).U16(1).U16(0);
    ASSERT_EQ(Run(std::move(one)), Success);
    ocbuild::Oc more(66);
    // Enables 1, 2 and 2 while 1 is already on: the list must become 1, 2, with neither the old
    // light nor the repeat added again.
    more.U16(3).U16(0).U16(1).U16(2).U16(2).U16(0);
    ASSERT_EQ(Run(std::move(more)), Success);
    const puList* lights = P().lightState;
    ASSERT_EQ(lights->numObj, 2u);
    const auto* on = static_cast<const CARD16*>(lights->pList);
    EXPECT_EQ(on[0], 1);
    EXPECT_EQ(on[1], 2);
    ocbuild::Oc off(66);
    off.U16(0).U16(1).U16(1).U16(0);
    ASSERT_EQ(Run(std::move(off)), Success);
    // The same list is read again through the earlier pointer; taking out light 1 leaves 2 as its
    // first entry.
    ASSERT_EQ(lights->numObj, 1u);
    EXPECT_EQ(static_cast<const CARD16*>(lights->pList)[0], 2);
}

} // namespace
