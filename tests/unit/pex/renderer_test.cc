// Renderers and their pipeline state on the test screen's pixmaps: the
// attributes drawing resolves, the attribute stack, GC clipping and the
// clear, the walk over output commands, filters and highlighting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "base/xallocpools.h"
#include "core/swap/swap.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/matrix.h"
#include "pex/device/nameset.h"
#include "pex/device/ocforms.h"
#include "pex/device/pcattr.h"
#include "pex/device/userends.h"
#include "pex/protocol/pexcontext.h"
#include "support/test_screen.h"
#include "unit/pex/ocbuild.h"
#include "unit/pex/pexalloc.h"

namespace {

using namespace pexdd;

// What the recording handlers and GC double saw.
struct Record {
    // Element types in the order their handlers ran, so a test can check both which commands ran
    // and their sequence.
    std::vector<int> types;
    std::vector<int> clipTypes;
    // Filled for ClipUnsorted alone, so its size can be smaller than that of clipTypes.
    std::vector<std::vector<::Rectangle>> clipRects;
    std::vector<::Rectangle> fills;
};
// Global because the handlers are plain function pointers with no argument to carry a test's
// state. SetUp clears it, and tests clear it again before the call they measure.
Record rec;

// Returns Success so that the walk goes on to the next command.
int RecordingHandler(ddRenderer*, ddElement* e) {
    rec.types.push_back(e->elementType);
    return Success;
}

// Copies the rectangles before passing the call on, since the array belongs to the caller. The
// real function still runs, so clientClipType changes as it would without the recording.
void RecordingChangeClip(GC* gc, int type, pointer value, int n) {
    rec.clipTypes.push_back(type);
    if (type == ClipUnsorted) {
        const auto* r = static_cast<const ::Rectangle*>(value);
        rec.clipRects.emplace_back(r, r + n);
    }
    tsupport::MemGCProcs().funcs.ChangeClip(gc, type, value, n);
}

// Forwards the fill as well as noting it, because tests read the resulting pixels back from the
// pixmap.
void RecordingFillRect(Drawable* d, GC* gc, int n, ::Rectangle* rects) {
    rec.fills.insert(rec.fills.end(), rects, rects + n);
    tsupport::MemGCProcs().ops.PolyFillRect(d, gc, n, rects);
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class RendererTest : public tsupport::TestScreenFixture {
  protected:
    // The recording functions go in before the renderer is made, so GC calls during its
    // initialisation pass through them too. Tests that count calls therefore reset rec first.
    void SetUp() override {
        TestScreenFixture::SetUp();
        rec = Record{};
        tsupport::testFuncs.ChangeClip = RecordingChangeClip;
        tsupport::testOps.PolyFillRect = RecordingFillRect;
        pixmap_ = pScreen->CreatePixmap(pScreen, 100, 100, 8);
        ASSERT_NE(pixmap_, nullptr);
        r_ = New(&pixmap_->drawable);
        ASSERT_NE(r_, nullptr);
    }
    // Order matters. The failure hook is cleared first in case a test stopped early with it set.
    // Tables drop their reference to the renderer while r_ still exists, and the pixmap goes after
    // the renderer whose drawable it is.
    void TearDown() override {
        XallocFailureHook = nullptr;
        for (DeviceHandle* h : sets_)
            FreeNameSet(h, 0);
        for (ddLUTResource* h : tables_) {
            UpdateLUTRefs(h, r_, LUT_RENDERER_REF, true);
            FreeLUT(h, 0);
        }
        for (DeviceHandle* h : structures_)
            DeleteStructure(h, h->id);
        Free(r_);
        if (pc_) {
            FreePCAttrLists(pc_);
            Xfree(pc_);
        }
        pScreen->DestroyPixmap(pixmap_);
        TestScreenFixture::TearDown();
    }

    // Makes a renderer in two stages and returns null on failure with nothing left allocated. The
    // caller owns the result and gives it back through Free.
    static ddRenderer* New(Drawable* d, DeviceHandle* pc = nullptr) {
        auto* r = static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer)));
        if (!r) return nullptr;
        // If the defaults fail, only the block itself is released. Once they have succeeded the
        // renderer owns parts, so the later failure path must use Free instead.
        if (miInitRendererDefaults(r) != Success) {
            Xfree(r);
            return nullptr;
        }
        // Both fields are set between the two calls because InitRenderer builds the context from
        // them: the resolved attributes come out of the pipeline context given here.
        r->drawable = d;
        r->pipelineContext = pc;
        if (InitRenderer(r) != Success) {
            Free(r);
            return nullptr;
        }
        return r;
    }
    static void Free(ddRenderer* r) {
        if (!r) return;
        miFreeRendererParts(r);
        Xfree(r);
    }

    // The set is kept in sets_ and freed by TearDown. The names travel as the raw bytes of the
    // CARD32 array, with the count given in names rather than bytes.
    DeviceHandle* NameSet(std::vector<CARD32> names) {
        auto* h = static_cast<DeviceHandle*>(Xalloc(sizeof(DeviceHandle)));
        h->id = 0x400001 + static_cast<XID>(sets_.size());
        EXPECT_EQ(CreateNameSet(h), Success);
        sets_.push_back(h);
        EXPECT_EQ(ChangeNameSet(h, PEXNSAdd, static_cast<CARD32>(names.size()),
                                reinterpret_cast<const CARD8*>(names.data())),
                  Success);
        return h;
    }
    // A pipeline context of the defaults, for the test to change.
    DeviceHandle* PipelineContext() {
        // Call this once per test: pc_ holds a single block, which TearDown frees. The handle is a
        // member, so its address stays good for the whole test.
        pc_ = static_cast<ddPCAttr*>(Xcalloc(sizeof(ddPCAttr)));
        DefaultPC(pc_);
        pcHandle_ = {0x500001, pc_};
        return &pcHandle_;
    }
    // Writes the mask of the top level directly, one bit per name: 200 is word 6, bit 8. No filter
    // is evaluated here, so a test must call ValidateFilters before the flags follow.
    void SetCurrentNames(std::vector<CARD32> names) {
        ddNameMask& m = r_->context->top->currentNameSet;
        std::memset(&m, 0, sizeof m);
        for (CARD32 n : names)
            m.bits[n / 32] |= CARD32{1} << (n % 32);
    }
    // The count is passed separately from the byte length, so a test can state how many commands
    // the buffer is said to hold.
    int Render(const std::vector<std::uint8_t>& ocs, CARD32 count) {
        return RenderOCs(r_, count, ocs.data(), ocs.size());
    }
    // Makes a table, puts it in the renderer's slot for its type and registers the renderer as a
    // user of it.
    ddLUTResource* Table(CARD16 type) {
        auto* h = static_cast<ddLUTResource*>(Xalloc(sizeof(ddLUTResource)));
        *h = ddLUTResource{0x600001 + static_cast<XID>(tables_.size()), type, nullptr};
        EXPECT_EQ(CreateLUT(&pixmap_->drawable, h), Success);
        tables_.push_back(h);
        r_->lookupTables[type - 1] = h;
        // Without this reference a later change to the table would not raise the renderer's
        // tablesChanged bit, which several tests check.
        EXPECT_EQ(UpdateLUTRefs(h, r_, LUT_RENDERER_REF, false), Success);
        return h;
    }
    static std::vector<CARD8> Words(std::vector<CARD32> words) {
        std::vector<CARD8> b(words.size() * 4);
        for (std::size_t i = 0; i < words.size(); i++)
            StoreAt<CARD32>(&b[i * 4], words[i]);
        return b;
    }
    // Stores the given commands as the elements of a new structure, numbered from 1 in the order
    // given. The structure is deleted by TearDown.
    DeviceHandle* Structure(const std::vector<std::vector<std::uint8_t>>& ocs) {
        auto* h = static_cast<DeviceHandle*>(Xalloc(sizeof(DeviceHandle)));
        h->id = 0x800001 + static_cast<XID>(structures_.size());
        EXPECT_EQ(CreateStructure(h), Success);
        structures_.push_back(h);
        std::vector<std::uint8_t> all;
        for (const auto& oc : ocs)
            all.insert(all.end(), oc.begin(), oc.end());
        CARD8* record = nullptr;
        // The resolver finds no structure for any ID, so these command lists cannot usefully refer
        // to other structures. The record that comes back belongs to the caller and is freed
        // below.
        EXPECT_EQ(StoreElements(
                      h, static_cast<CARD32>(ocs.size()), all.data(), all.size(),
                      [](XID) -> DeviceHandle* { return nullptr; }, &record),
                  Success);
        Xfree(record);
        return h;
    }
    // R() and P() look the pointers up at each call. P() goes through the top level, so after a
    // push or pop it means another attribute block, and a reference kept from before does not
    // follow.
    ddResolvedAttrs& R() { return *r_->context->resolvedAttrs; }
    ddPCAttr& P() { return *r_->context->top->pcAttr; }

    Pixmap* pixmap_ = nullptr;
    ddRenderer* r_ = nullptr;
    std::vector<DeviceHandle*> sets_;
    std::vector<ddLUTResource*> tables_;
    std::vector<DeviceHandle*> structures_;
    ddPCAttr* pc_ = nullptr;
    DeviceHandle pcHandle_{};
};

TEST_F(RendererTest, WithoutAPipelineContextTheDefaultsAreResolved) {
    EXPECT_EQ(R().markerType, 3);
    EXPECT_FLOAT_EQ(R().markerScale, 1.0f);
    EXPECT_EQ(R().lineType, 1);
    EXPECT_FLOAT_EQ(R().charHeight, 0.01f);
    EXPECT_EQ(r_->state, PEXIdle);
    // The OR is zero only if none of the three masks has a bit pending, so creation leaves nothing
    // to validate.
    EXPECT_EQ(r_->tablesChanged | r_->nameSetsChanged | r_->attributesChanged, 0u);
    EXPECT_EQ(r_->context->top->drawFlag, 1);
    EXPECT_EQ(r_->context->searchStatus, 1);
}

// Builds one renderer with the aspect flag set and one with it clear from the same pipeline
// context. The first takes the individual type 5, the second the bundle's 3.
TEST_F(RendererTest, AClearAspectFlagTakesTheBundlesEntry) {
    ddRenderer* other = nullptr;
    DeviceHandle* pc = PipelineContext();
    pc_->markerType = 5;
    pc_->markerBundleIndex = 40; // no table: the built-in entry
    other = New(&pixmap_->drawable, pc);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->context->resolvedAttrs->markerType, 5);
    Free(other);
    // Bit 0 is the flag for the marker type. Only this bit changes between the two renderers, so
    // the difference in the result comes from it alone.
    pc_->asfValues &= ~CARD32{1};
    other = New(&pixmap_->drawable, pc);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->context->resolvedAttrs->markerType, 3);
    Free(other);
}

// Walks the whole fallback: index 9 is not defined, so entry 1 supplies type 4 and scale 2. When
// entry 1 is deleted as well, the built-in type 3 and scale 1 take over.
TEST_F(RendererTest, AnUndefinedBundleIndexYieldsTheDefaultIndexThenTheBuiltIn) {
    ddLUTResource* markers = Table(PEXMarkerBundleLUT);
    std::vector<CARD8> entry = Words({5, 0, 0, 0});
    const float scale = 2.0f;
    // Copied as raw float bits, because Words would turn 2.0 into the integer 2.
    std::memcpy(&entry[4], &scale, 4);
    StoreAt<CARD16>(&entry[0], 4); // marker type 4, scale 2, Indexed 0
    ASSERT_EQ(SetLUTEntries(markers, 1, 1, entry.data(), entry.size()), Success);
    EXPECT_EQ(r_->tablesChanged & PEXDynMarkerBundle, PEXDynMarkerBundle);
    // Clears two flags, for marker type and marker scale, so both values are taken from the
    // bundle.
    P().asfValues &= ~CARD32{0x3};
    P().markerBundleIndex = 9;
    ASSERT_EQ(ValidateRenderer(r_), Success);
    EXPECT_EQ(R().markerType, 4);
    EXPECT_FLOAT_EQ(R().markerScale, 2.0f);
    // Deleting an entry has to raise the change bit just as setting one does, or the next
    // validation would keep the deleted values.
    ASSERT_EQ(DeleteLUTEntries(markers, 1, 1), Success);
    EXPECT_EQ(r_->tablesChanged & PEXDynMarkerBundle, PEXDynMarkerBundle);
    ASSERT_EQ(ValidateRenderer(r_), Success);
    EXPECT_EQ(R().markerType, 3);
    EXPECT_FLOAT_EQ(R().markerScale, 1.0f);
}

// First checks the colour used when the table has no entries at all, then the one taken from the
// single entry at index 6.
TEST_F(RendererTest, TheHighlightColourIsTheLastDefinedColourEntry) {
    ddLUTResource* colours = Table(PEXColourLUT);
    ASSERT_EQ(DeleteLUTEntries(colours, 0, 1000), Success); // the predefined ones too
    ASSERT_TRUE(r_->tablesChanged & PEXDynColourTable);
    // Wiped so that the checks below can pass only if the validation writes the colour anew.
    r_->context->highlightColour = ddColourSpecifier{};
    ASSERT_EQ(ValidateRenderer(r_), Success);
    EXPECT_EQ(r_->context->highlightColour.colourType, PEXRgbFloatColour);
    EXPECT_FLOAT_EQ(r_->context->highlightColour.colour.floats[1], 0.41f);
    std::vector<CARD8> entry = Words({1, 0, 0, 0});
    const float rgb[3] = {0.5f, 0.25f, 0.125f};
    // The three floats fill the last 12 bytes of the 16-byte entry, after the colour type in the
    // first word.
    std::memcpy(&entry[4], rgb, 12);
    ASSERT_EQ(SetLUTEntries(colours, 6, 1, entry.data(), entry.size()), Success);
    EXPECT_TRUE(r_->tablesChanged & PEXDynColourTable);
    ASSERT_EQ(ValidateRenderer(r_), Success);
    EXPECT_FLOAT_EQ(r_->context->highlightColour.colour.floats[0], 0.5f);
    EXPECT_FLOAT_EQ(r_->context->highlightColour.colour.floats[2], 0.125f);
}

// Leaves a line type and a marker scale waiting in the attributes and then announces a colour
// table change alone. The colours must be resolved again while the other two keep their old
// resolved values.
TEST_F(RendererTest, AColourTableChangeReconvertsColoursOnly) {
    P().lineType = 4;
    P().markerScale = 2.5f;
    const struct {
        ddColourSpecifier ddPCAttr::*attr;
        ddColourSpecifier ddResolvedAttrs::*resolved;
    } groups[] = {
        {&ddPCAttr::markerColour, &ddResolvedAttrs::markerColour},
        {&ddPCAttr::textColour, &ddResolvedAttrs::textColour},
        {&ddPCAttr::lineColour, &ddResolvedAttrs::lineColour},
        {&ddPCAttr::surfaceColour, &ddResolvedAttrs::surfaceColour},
        {&ddPCAttr::bfSurfaceColour, &ddResolvedAttrs::bfSurfaceColour},
        {&ddPCAttr::surfaceEdgeColour, &ddResolvedAttrs::surfaceEdgeColour},
    };
    // Byte colours, each its own, come back as RGB floats.
    CARD8 red = 7;
    // Each group gets its own red value, 7 to 12, so a colour resolved into the wrong group shows
    // up.
    for (const auto& g : groups) {
        (P().*g.attr).colourType = PEXRgb8Colour;
        (P().*g.attr).colour.bytes[0] = red++;
    }
    // Cleared so that the stale bit checked later can only come from this validation.
    r_->context->flags = 0;
    ASSERT_EQ(ValidateDDContextAttrs(r_, r_->context, PEXDynColourTable, 0, 0), Success);
    red = 7;
    for (const auto& g : groups) {
        EXPECT_EQ((R().*g.resolved).colourType, PEXRgbFloatColour);
        // The byte value is carried over unscaled: 7 becomes 7.0, not a fraction of 255.
        EXPECT_EQ((R().*g.resolved).colour.floats[0], float(red++));
    }
    EXPECT_EQ(R().lineType, 1);
    EXPECT_FLOAT_EQ(R().markerScale, 1.0f);
    EXPECT_EQ(r_->context->flags & DD_GC_STALE, DD_GC_STALE);
    // The same bit in the upper half counts alike; a group's own bit
    // brings its other attributes.
    ASSERT_EQ(ValidateDDContextAttrs(r_, r_->context, PEXDynLineBundle << 16, 0, 0), Success);
    // The line group's bit now brings in the waiting type 4, while the marker scale of 2.5 still
    // waits because its group was not named.
    EXPECT_EQ(R().lineType, 4);
    EXPECT_FLOAT_EQ(R().markerScale, 1.0f);
}

// Name 200 is in the inclusion set, so giving it to the current set starts highlighting; adding it
// to an exclusion set later ends it, since exclusion wins over inclusion.
TEST_F(RendererTest, HighlightingReplacesTheColoursUntilItEnds) {
    r_->nameSets[DD_HIGH_INCL_NS] = NameSet({3, 200});
    // Marks the colour table as changed so that the validation works out highlightColour before it
    // is copied for comparison.
    r_->tablesChanged = PEXDynColourTable;
    ASSERT_EQ(ValidateRenderer(r_), Success);
    const ddColourSpecifier h = r_->context->highlightColour;
    ASSERT_EQ(h.colourType, PEXRgbFloatColour);
    EXPECT_FLOAT_EQ(h.colour.floats[0], 1.0f);
    EXPECT_FLOAT_EQ(h.colour.floats[1], 0.41f);
    EXPECT_FLOAT_EQ(h.colour.floats[2], 0.71f);

    SetCurrentNames({200});
    ASSERT_EQ(ValidateFilters(r_, r_->context, PEXDynHighlightFilter), Success);
    EXPECT_TRUE(r_->context->top->filterFlags & DD_HIGHLIGHTED);
    for (const ddColourSpecifier* c : {&R().markerColour, &R().textColour, &R().lineColour,
                                       &R().surfaceColour, &R().surfaceEdgeColour})
        EXPECT_EQ(std::memcmp(c, &h, sizeof h), 0);
    // A validation of every group keeps the highlight colour in place.
    ASSERT_EQ(ValidateDDContextAttrs(r_, r_->context, 0x5f, 0, 0), Success);
    // Highlighting has to survive a later attribute validation, which would otherwise overwrite
    // the highlight colour with the line's own.
    EXPECT_EQ(std::memcmp(&R().lineColour, &h, sizeof h), 0);

    // An exclusion set that matches ends it: the colours come back.
    r_->nameSets[DD_HIGH_EXCL_NS] = NameSet({200});
    ASSERT_EQ(ValidateFilters(r_, r_->context, 0x10000), Success);
    EXPECT_FALSE(r_->context->top->filterFlags & DD_HIGHLIGHTED);
    ddColourSpecifier line{};
    // The expected colour is produced with the renderer's own conversion, so the check does not
    // depend on what the default line colour is.
    ASSERT_EQ(miConvertColor(r_, &P().lineColour, P().renderingColourModel, &line), Success);
    EXPECT_EQ(R().lineColour.colourType, PEXRgbFloatColour);
    EXPECT_EQ(std::memcmp(&R().lineColour, &line, sizeof line), 0);
    EXPECT_NE(std::memcmp(&R().lineColour, &h, sizeof h), 0);
}

// A push folds the local transform into the new level's global one and starts with an identity
// local transform. A pop brings back the level below with both of its matrices as they were.
TEST_F(RendererTest, PushComposesTheTransformsAndPopRestoresThem) {
    float g[4][4], l[4][4];
    miMatIdent(g);
    miMatIdent(l);
    g[0][3] = 5.0f; // translate x by 5
    l[0][0] = 2.0f; // scale x by 2
    miMatCopy(g, P().globalTransform);
    miMatCopy(l, P().localTransform);
    miComposeMatrices(r_->context->top->mcToWc, g, l);
    // Kept to show that the push leaves the combined matrix alone: global times local before
    // equals the new global times identity after.
    float below[4][4];
    miMatCopy(r_->context->top->mcToWc, below);
    DynamicDDContext* first = r_->context->top;

    ASSERT_EQ(PushddContext(r_), Success);
    DynamicDDContext* top = r_->context->top;
    ASSERT_NE(top, first);
    EXPECT_EQ(top->next, first);
    // x' = 5 + 2x: the local transform applies first.
    EXPECT_FLOAT_EQ(P().globalTransform[0][0], 2.0f);
    EXPECT_FLOAT_EQ(P().globalTransform[0][3], 5.0f);
    EXPECT_EQ(std::memcmp(P().localTransform, ident4x4, sizeof ident4x4), 0);
    EXPECT_EQ(std::memcmp(top->mcToWc, below, sizeof below), 0);
    // The new level needs a clip volume list of its own, or a half-space added inside a structure
    // would remain after the pop.
    EXPECT_NE(P().modelClipVolume, first->pcAttr->modelClipVolume);

    // Cleared first, so the check below proves that the pop itself marks the derived values stale.
    r_->context->flags = 0;
    ASSERT_EQ(PopddContext(r_), Success);
    EXPECT_EQ(r_->context->top, first);
    EXPECT_FLOAT_EQ(P().globalTransform[0][0], 1.0f);
    EXPECT_EQ(std::memcmp(P().localTransform, l, sizeof l), 0);
    EXPECT_EQ(r_->context->flags & DD_DERIVED_STALE, DD_DERIVED_STALE);
    // The first level stays.
    ASSERT_EQ(PopddContext(r_), Success);
    EXPECT_EQ(r_->context->top, first);
}

// Changes a pushed level in three ways, pops it and pushes again. A new level must copy the one
// below and show nothing of what an earlier level at that depth held.
TEST_F(RendererTest, ALevelPushedAfterAPopStartsFromTheLevelBelow) {
    const CARD32 below = P().modelClipVolume->numObj;
    const float width = P().lineWidth;
    ASSERT_EQ(PushddContext(r_), Success);
    const ddHalfSpace half{};
    // The list now has one object more than the level below, which the loop would see if a later
    // push kept it.
    ASSERT_EQ(puAddToList(&half, 1, P().modelClipVolume), Success);
    P().lineWidth = width + 3.0f;
    P().localTransform[0][3] = 7.0f;
    ASSERT_EQ(PopddContext(r_), Success);
    // Several rounds, so that storage used again for a level is also checked after more than one
    // reuse.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(PushddContext(r_), Success);
        EXPECT_EQ(P().modelClipVolume->numObj, below);
        EXPECT_EQ(P().lineWidth, width);
        EXPECT_EQ(std::memcmp(P().localTransform, ident4x4, sizeof ident4x4), 0);
        ASSERT_EQ(PopddContext(r_), Success);
    }
}

// The inputs are the same in both validations, so skipping the second as unchanged would leave the
// altered values in place. It must write the results again.
TEST_F(RendererTest, ValidatingAgainPutsBackWhatTheAttributesGive) {
    // The same inputs a second time, over resolved values changed between.
    const CARD32 all = ~CARD32{0};
    ASSERT_EQ(ValidateDDContextAttrs(r_, r_->context, all, 0, all), Success);
    const ddResolvedAttrs first = R();
    float mcToDc[4][4];
    miMatCopy(r_->context->top->mcToDc, mcToDc);
    // The alterations cover a number, a type, a colour and the device matrix, so each kind of
    // result is checked for being rewritten.
    R().lineWidth = first.lineWidth + 5.0f;
    R().markerType = static_cast<INT16>(first.markerType + 1);
    R().surfaceEdgeColour.colour.floats[0] = 0.25f;
    r_->context->top->mcToDc[0][0] = 9.0f;
    r_->context->flags = 0;
    ASSERT_EQ(ValidateDDContextAttrs(r_, r_->context, all, 0, all), Success);
    EXPECT_EQ(R().lineWidth, first.lineWidth);
    EXPECT_EQ(R().markerType, first.markerType);
    EXPECT_EQ(std::memcmp(&R().surfaceEdgeColour, &first.surfaceEdgeColour,
                          sizeof first.surfaceEdgeColour),
              0);
    EXPECT_EQ(std::memcmp(r_->context->top->mcToDc, mcToDc, sizeof mcToDc), 0);
    EXPECT_EQ(r_->context->flags & DD_GC_STALE, DD_GC_STALE);
}

TEST_F(RendererTest, PushesStopAtTheNestingBound) {
    int pushed = 0;
    // The push is tried before the counter is tested, and the first refusal ends the loop. The
    // limit of 100000 only keeps the test finite if no bound is enforced.
    while (PushddContext(r_) == Success && pushed < 100000)
        pushed++;
    // One push per structure of the longest chain the store allows.
    EXPECT_EQ(pushed, static_cast<int>(kMaxNetworkDepth));
    // One more than the number of pushes, because the level the renderer starts with counts as
    // depth 1.
    EXPECT_EQ(r_->context->depth, kMaxNetworkDepth + 1);
    // Pops down to the first level, which has no next, to show that a refused push does not
    // prevent later ones.
    while (r_->context->top->next)
        PopddContext(r_);
    EXPECT_EQ(PushddContext(r_), Success);
}

// Makes the allocations of a level fail and checks that neither top nor depth has moved, so that a
// caller can carry on or try again.
TEST_F(RendererTest, AFailedPushLeavesTheStackAsItWas) {
    DynamicDDContext* top = r_->context->top;
    {
        // Lasts for the inner block only; the push after it can allocate again.
        pextest::Starved starved({sizeof(DynamicDDContext), sizeof(ddPCAttr), sizeof(puList)});
        EXPECT_EQ(PushddContext(r_), BadAlloc);
    }
    EXPECT_EQ(r_->context->top, top);
    EXPECT_EQ(r_->context->depth, 1u);
    EXPECT_EQ(PushddContext(r_), Success);
}

// Device rectangles have inclusive corners and count y from the bottom, while X counts from the
// top. On the 100-pixel drawable, 0..9 becomes x 0, y 100 - 1 - 9 = 90, width 10 and height 10.
TEST_F(RendererTest, TheClipListReachesEveryGCFromTheBottom) {
    const ddDeviceRect rect{0, 0, 9, 9};
    ASSERT_EQ(puAddToList(&rect, 1, r_->clipList), Success);
    rec = Record{};
    ASSERT_EQ(ValidateDDContextAttrs(r_, r_->context, 0, 0, PEXDynClipList), Success);
    // One clip call for each of the context's GCs; one left out would draw unclipped.
    ASSERT_EQ(rec.clipRects.size(), 5u);
    for (const auto& rects : rec.clipRects) {
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].x, 0);
        EXPECT_EQ(rects[0].y, 90);
        EXPECT_EQ(rects[0].width, 10);
        EXPECT_EQ(rects[0].height, 10);
    }
    for (GC* gc : r_->context->gcs)
        EXPECT_NE(gc->clientClipType, ClipNone);

    // Setting the count to 0 empties the list but keeps its storage. An empty list means no
    // clipping, so the GCs go back to ClipNone instead of receiving zero rectangles, which would
    // clip everything away.
    r_->clipList->numObj = 0;
    rec = Record{};
    ASSERT_EQ(ValidateDDContextAttrs(r_, r_->context, 0, 0, PEXDynClipList), Success);
    EXPECT_TRUE(rec.clipRects.empty());
    for (GC* gc : r_->context->gcs)
        EXPECT_EQ(gc->clientClipType, ClipNone);
}

// The clip list keeps its rectangle through the failure, so the same call succeeds as soon as
// memory is to be had.
TEST_F(RendererTest, AClipArrayThatCannotBeHadIsBadAllocAndTheNextWorks) {
    const ddDeviceRect rect{0, 0, 9, 9};
    ASSERT_EQ(puAddToList(&rect, 1, r_->clipList), Success);
    {
        pextest::Starved starved({sizeof(::Rectangle)});
        EXPECT_EQ(ValidateDDContextAttrs(r_, r_->context, 0, 0, PEXDynClipList), BadAlloc);
    }
    EXPECT_EQ(ValidateDDContextAttrs(r_, r_->context, 0, 0, PEXDynClipList), Success);
}

// With no clip list the whole 100 by 100 drawable is cleared to 5. With one rectangle only columns
// 0 to 9 of rows 90 to 99 become 9.
TEST_F(RendererTest, BeginRenderingClearsTheDrawableOrTheClipList) {
    r_->clearImage = 1;
    r_->backgroundColour.colour.index = 5;
    ASSERT_EQ(BeginRendering(r_, &pixmap_->drawable), Success);
    EXPECT_EQ(r_->state, PEXRendering);
    ASSERT_EQ(rec.fills.size(), 1u);
    EXPECT_EQ(rec.fills[0].width, 100);
    EXPECT_EQ(rec.fills[0].height, 100);
    EXPECT_EQ(tsupport::PixelAt(pixmap_, 50, 50), 5u);

    const ddDeviceRect rect{0, 0, 9, 9};
    ASSERT_EQ(puAddToList(&rect, 1, r_->clipList), Success);
    r_->backgroundColour.colour.index = 9;
    ASSERT_EQ(BeginRendering(r_, &pixmap_->drawable), Success);
    EXPECT_EQ(tsupport::PixelAt(pixmap_, 0, 99), 9u);
    EXPECT_EQ(tsupport::PixelAt(pixmap_, 9, 90), 9u);
    // One pixel to the right of the rectangle and, in the next check, one row above it: both keep
    // the 5 of the first clear, so the edges are exact.
    EXPECT_EQ(tsupport::PixelAt(pixmap_, 10, 90), 5u);
    EXPECT_EQ(tsupport::PixelAt(pixmap_, 0, 89), 5u);
    EXPECT_EQ(EndRendering(r_), Success);
    EXPECT_EQ(r_->state, PEXIdle);
}

// No BeginRendering has been called, so the command is dropped with Success and its handler does
// not run.
TEST_F(RendererTest, CommandsWhileIdleAreIgnored) {
    r_->executeTable[1] = RecordingHandler;
    EXPECT_EQ(Render(ocbuild::Attribute(1), 1), Success);
    EXPECT_TRUE(rec.types.empty());
}

// Invisibility holds back primitives but not attributes, since later drawing depends on those.
// Skipped primitives do not advance the element offset either.
TEST_F(RendererTest, InvisiblePrimitivesAreSkippedAndNotCounted) {
    r_->nameSets[DD_INVIS_INCL_NS] = NameSet({7});
    ASSERT_EQ(BeginRendering(r_, &pixmap_->drawable), Success);
    ASSERT_EQ(BeginStructure(r_, 0x700001), Success);
    // Must follow BeginStructure, which pushes a level: names set earlier would belong to the
    // level below.
    SetCurrentNames({7});
    ASSERT_EQ(ValidateFilters(r_, r_->context, PEXDynInvisibilityFilter), Success);
    EXPECT_EQ(r_->context->top->drawFlag, 0);
    r_->executeTable[1] = r_->executeTable[OcPolyline] = r_->executeTable[OcMarker] =
        RecordingHandler;
    // Compared after each walk to show that the blocks parsed commands take are given back,
    // whether a command ran or was skipped.
    const std::int64_t blocks = ocOutstandingBlocks;
    const auto ocs = Join({ocbuild::Points(OcPolyline, 3, false), ocbuild::Attribute(1),
                           ocbuild::Points(OcMarker, 2, false)});
    ASSERT_EQ(Render(ocs, 3), Success);
    EXPECT_EQ(rec.types, std::vector<int>{1});
    // Read again at the end of the test, which relies on no structure being begun in between,
    // since a longer path could move the list.
    const auto* path = static_cast<const ddElementRef*>(r_->currentPath->pList);
    ASSERT_EQ(r_->currentPath->numObj, 1u);
    // Of the three commands only the attribute counted, so the offset is 1. The second walk adds
    // all three and brings it to 4.
    EXPECT_EQ(path[0].offset, 1u);
    EXPECT_EQ(ocOutstandingBlocks, blocks);

    // Visible again: every command runs and counts.
    SetCurrentNames({});
    ASSERT_EQ(ValidateFilters(r_, r_->context, PEXDynInvisibilityFilter), Success);
    rec.types.clear();
    ASSERT_EQ(Render(ocs, 3), Success);
    EXPECT_EQ(rec.types, (std::vector<int>{OcPolyline, 1, OcMarker}));
    EXPECT_EQ(path[0].offset, 4u);
    EXPECT_EQ(ocOutstandingBlocks, blocks);
}

// Each faulty command stands between two good ones. The first must have run, the third must not,
// and the walk returns the output command error without leaving blocks behind.
TEST_F(RendererTest, ABadCommandStopsTheWalkAfterTheEarlierOnesTookEffect) {
    ASSERT_EQ(BeginRendering(r_, &pixmap_->drawable), Success);
    r_->executeTable[1] = RecordingHandler;
    const std::int64_t blocks = ocOutstandingBlocks;
    // Every case alters one byte of a well-formed command: bytes 0 and 1 hold the type and byte 2
    // the low part of the length. The lambdas run at once and return the altered copy.
    const struct {
        const char* what;
        std::vector<std::uint8_t> command;
    } cases[] = {
        {"type 0",
         [] {
             auto c = ocbuild::Attribute(1);
             c[0] = 0;
             return c;
         }()},
        {"type 105",
         [] {
             auto c = ocbuild::Attribute(1);
             c[0] = 105;
             return c;
         }()},
        {"length 0",
         [] {
             auto c = ocbuild::Attribute(1);
             // With a length of 0 the walk could never move past the command, so it has to be
             // refused rather than skipped.
             c[2] = 0;
             return c;
         }()},
        {"past the end",
         [] {
             auto c = ocbuild::Attribute(1);
             c[2] = 9;
             return c;
         }()},
        {"unparsable",
         [] {
             auto c = ocbuild::Points(OcPolyline, 2, false);
             // The shortened length still lies inside the buffer but leaves no room for the
             // polyline's two points, so the refusal comes from parsing the body.
             c[2] = 1;
             return c;
         }()},
    };
    for (const auto& c : cases) {
        rec.types.clear();
        const auto ocs = Join({ocbuild::Attribute(1), c.command, ocbuild::Attribute(1)});
        EXPECT_EQ(Render(ocs, 3), PexErrorBase + PEXOutputCommandError) << c.what;
        EXPECT_EQ(rec.types, std::vector<int>{1}) << c.what;
        EXPECT_EQ(ocOutstandingBlocks, blocks) << c.what;
    }
    // A proprietary command only counts.
    ASSERT_EQ(BeginStructure(r_, 0x700001), Success);
    auto own = ocbuild::Attribute(1);
    // Sets the top bit of the type, making it 0x8001. Its low byte is still 1, yet the handler for
    // type 1 must not run.
    own[1] = 0x80;
    rec.types.clear();
    EXPECT_EQ(Render(own, 1), Success);
    EXPECT_TRUE(rec.types.empty());
    EXPECT_EQ(static_cast<const ddElementRef*>(r_->currentPath->pList)[0].offset, 1u);
}

// The structure's elements are attribute 1, attribute 2, a polyline and attribute 22, at positions
// 1 to 4. Each end of a range is a base and an offset: base 0 counts from the start, base 2 from
// the last element.
TEST_F(RendererTest, ElementRangesRunAscendingAndOnlyInABracket) {
    DeviceHandle* s = Structure({ocbuild::Attribute(1), ocbuild::Attribute(2),
                                 ocbuild::Points(OcPolyline, 2, false), ocbuild::Attribute(22)});
    for (int t : {1, 2, 22, int{OcPolyline}})
        r_->executeTable[t] = RecordingHandler;
    const ddElementRange all{{0, 1}, {2, 0}};
    // Outside a rendering bracket the range is ignored and the call still succeeds.
    EXPECT_EQ(RenderElements(r_, s, all), Success);
    EXPECT_TRUE(rec.types.empty());
    ASSERT_EQ(BeginRendering(r_, &pixmap_->drawable), Success);
    // Position 0 lies before the first element, so this range is valid and runs nothing.
    ASSERT_EQ(RenderElements(r_, s, {{0, 0}, {0, 0}}), Success);
    EXPECT_TRUE(rec.types.empty());
    // The ends are given backwards, 3 then 2, and the elements still run in ascending order.
    ASSERT_EQ(RenderElements(r_, s, {{0, 3}, {0, 2}}), Success);
    EXPECT_EQ(rec.types, (std::vector<int>{2, OcPolyline}));
    rec.types.clear();
    // From the last element, 4, back to position 0: the whole structure runs, first to last.
    ASSERT_EQ(RenderElements(r_, s, {{2, 0}, {0, 0}}), Success);
    EXPECT_EQ(rec.types, (std::vector<int>{1, 2, OcPolyline, 22}));
    rec.types.clear();
    // 3 is not a known base, so the call fails before any element runs, although the other end is
    // valid.
    EXPECT_EQ(RenderElements(r_, s, {{3, 0}, {0, 2}}), BadValue);
    EXPECT_TRUE(rec.types.empty());
    // Running elements from a structure directly does not add it to the current path.
    EXPECT_EQ(r_->currentPath->numObj, 0u);

    // Accumulation runs the attributes only, of the first offset elements.
    ddElementRef ref{StructureRef::ByHandle(s), 3};
    puList* refs = puCreateList(PU_ELEMENT_REFS);
    ASSERT_EQ(puAddToList(&ref, 1, refs), Success);
    rec.types.clear();
    EXPECT_EQ(AccumulateState(r_, refs), Success);
    // Offset 3 covers the first three elements, but the polyline is left out because only state is
    // gathered.
    EXPECT_EQ(rec.types, (std::vector<int>{1, 2}));
    ref.structure = StructureRef::ById(s->id);
    // The count is reset so that the new reference replaces the old one. It names the structure by
    // ID instead of by handle, which accumulation rejects.
    refs->numObj = 0;
    ASSERT_EQ(puAddToList(&ref, 1, refs), Success);
    EXPECT_EQ(AccumulateState(r_, refs), PexErrorBase + PEXStructureError);
    puDeleteList(refs);
}

TEST_F(RendererTest, StructureBracketsNestAndAnUnmatchedEndIsHarmless) {
    ASSERT_EQ(BeginRendering(r_, &pixmap_->drawable), Success);
    // An end without a begin succeeds but must not pop the only level, so the depth stays at 1.
    EXPECT_EQ(EndStructure(r_), Success);
    EXPECT_EQ(r_->context->depth, 1u);
    ASSERT_EQ(BeginStructure(r_, 0x700001), Success);
    ASSERT_EQ(BeginStructure(r_, 0x700002), Success);
    ASSERT_EQ(r_->currentPath->numObj, 2u);
    // Fetched after both begins, because adding to the path could move its storage.
    const auto* path = static_cast<const ddElementRef*>(r_->currentPath->pList);
    EXPECT_EQ(path[0].offset, 1u); // the inner structure counts in its parent
    EXPECT_EQ(path[1].structure, StructureRef::ById(0x700002));
    // The first level plus one for each open structure.
    EXPECT_EQ(r_->context->depth, 3u);
    ASSERT_EQ(EndStructure(r_), Success);
    ASSERT_EQ(EndStructure(r_), Success);
    EXPECT_EQ(r_->currentPath->numObj, 0u);
    EXPECT_EQ(r_->context->depth, 1u);
    // A begin empties the path.
    ASSERT_EQ(BeginStructure(r_, 0x700003), Success);
    ASSERT_EQ(BeginRendering(r_, &pixmap_->drawable), Success);
    EXPECT_EQ(r_->currentPath->numObj, 0u);
}

// Searching uses the same rendering state as drawing; the mode and the execute table tell them
// apart. EndSearching has to put both back, or later drawing would run the search handlers.
TEST_F(RendererTest, SearchingSwitchesTheTablesAndBack) {
    const DeviceHandle* normal[2] = {NameSet({1}), nullptr};
    ddSearchSetup s{{1, 2, 3}, 0.5f, 1, normal, 1, nullptr, 0};
    ASSERT_EQ(BeginSearching(r_, s), Success);
    EXPECT_EQ(r_->state, PEXRendering);
    EXPECT_EQ(r_->mode, MI_REND_SEARCHING);
    EXPECT_TRUE(r_->executeTable == SearchExecuteOCTable);
    EXPECT_FLOAT_EQ(r_->context->searchDistance, 0.5f);
    // The inclusion set holds name 1 alone, which is bit 1 of the first word, so the value is 2.
    EXPECT_EQ(r_->context->searchNormalInclusion.bits[0], 2u);
    // No name in the current set: not detectable, nothing drawn.
    EXPECT_EQ(r_->context->top->drawFlag, 0);
    ASSERT_EQ(EndSearching(r_), Success);
    EXPECT_EQ(r_->state, PEXIdle);
    EXPECT_EQ(r_->mode, MI_REND_DRAWING);
    EXPECT_TRUE(r_->executeTable == InitExecuteOCTable);
}

// Both sets are registered with the renderer, but only the highlight set feeds a filter that
// drawing validates. A change to the pick set therefore raises no bit.
TEST_F(RendererTest, NameSetChangesReachTheFiltersThatUseThem) {
    DeviceHandle* highlight = NameSet({1});
    DeviceHandle* pick = NameSet({2});
    r_->nameSets[DD_HIGH_INCL_NS] = highlight;
    r_->nameSets[DD_PICK_INCL_NS] = pick;
    ASSERT_EQ(UpdateNSRefs(highlight, r_, PEXNSRendererRef, false), Success);
    ASSERT_EQ(UpdateNSRefs(pick, r_, PEXNSRendererRef, false), Success);
    const CARD32 name = 9;
    // Cleared after the references are added, so that only the two changes below can raise bits.
    r_->nameSetsChanged = 0;
    ASSERT_EQ(ChangeNameSet(pick, PEXNSAdd, 1, reinterpret_cast<const CARD8*>(&name)), Success);
    EXPECT_EQ(r_->nameSetsChanged, 0u);
    ASSERT_EQ(ChangeNameSet(highlight, PEXNSAdd, 1, reinterpret_cast<const CARD8*>(&name)),
              Success);
    EXPECT_EQ(r_->nameSetsChanged, PEXDynHighlightFilter);
    // Dropped here while the renderer and the sets both exist; TearDown frees the sets without
    // removing references.
    ASSERT_EQ(UpdateNSRefs(highlight, r_, PEXNSRendererRef, true), Success);
    ASSERT_EQ(UpdateNSRefs(pick, r_, PEXNSRendererRef, true), Success);
}

TEST_F(RendererTest, WhileRenderingABitWithItsDynamicsSetWaits) {
    // Start at 1 so that the zeros expected afterwards must have been written by the call.
    CARD32 t = 1, n = 1, a = 1;
    ASSERT_EQ(InquireRendererDynamics(r_, &t, &n, &a), Success);
    EXPECT_EQ(t | n | a, 0u);
    ASSERT_EQ(BeginRendering(r_, &pixmap_->drawable), Success);
    // A set dynamics bit holds back that kind of change while rendering is in progress.
    r_->tablesDynamics = PEXDynLineBundle;
    P().lineType = 4;
    // Two changes are pending but only the line bundle has its dynamics bit. The marker change is
    // applied and its bit cleared; the line bit stays and the resolved line type is still 1.
    r_->tablesChanged = PEXDynLineBundle | PEXDynMarkerBundle;
    ASSERT_EQ(ValidateRenderer(r_), Success);
    EXPECT_EQ(r_->tablesChanged, PEXDynLineBundle);
    EXPECT_EQ(R().lineType, 1);
    // Outside rendering everything pending is applied.
    ASSERT_EQ(EndRendering(r_), Success);
    ASSERT_EQ(ValidateRenderer(r_), Success);
    EXPECT_EQ(r_->tablesChanged, 0u);
    EXPECT_EQ(R().lineType, 4);
}

// Setting the colour alone is not enough: it reaches the resolved attributes at the next
// validation, still as index 12.
TEST_F(RendererTest, TheEchoColourIsStoredAndCopiedAtValidation) {
    ddColourSpecifier c{};
    c.colourType = PEXIndexedColour;
    c.colour.index = 12;
    miSetEchoColour(r_, c);
    ASSERT_EQ(ValidateRenderer(r_), Success);
    EXPECT_EQ(R().echoColour.colour.index, 12);
}

// With column vectors the product t * s scales first: x' = 2x + 5. Swapped, it translates first:
// x' = 2(x + 5) = 2x + 10, hence the 10 in the last check.
TEST(RendererMatrices, TheRightHandFactorAppliesFirst) {
    float t[4][4], s[4][4], p[4][4];
    miMatIdent(t);
    miMatIdent(s);
    t[0][3] = 5.0f;
    s[0][0] = 2.0f;
    miComposeMatrices(p, t, s); // scale, then translate
    EXPECT_FLOAT_EQ(p[0][0], 2.0f);
    EXPECT_FLOAT_EQ(p[0][3], 5.0f);
    miComposeMatrices(p, s, t); // translate, then scale
    EXPECT_FLOAT_EQ(p[0][3], 10.0f);
}

// Checks that scratch buffers keep their pointer and size when growth fails, and do not shrink
// when a smaller request follows.
TEST_F(RendererTest, ScratchGrowthIsBadAllocWithoutHarmAndOnlyGrows) {
    ddContext* c = r_->context;
    ddPointList* list = miNextPointList(c);
    // Each call hands out the next list, so the second call returns index 1. Facet lists are
    // counted apart and still begin at 0.
    EXPECT_EQ(miNextPointList(c), &c->pointLists[1]);
    EXPECT_EQ(miNextFacetList(c), &c->facetLists[0]);
    ASSERT_EQ(miGrowPointSublists(list, 16), Success);
    ddPointSubList* sub = &list->lists[0];
    ASSERT_EQ(miGrowSublistPoints(sub, DD_3D_POINT, 10), Success);
    CARD8* kept = sub->points;
    const CARD32 room = sub->maxData;
    // Ten points were asked for, but there must be room for at least eleven of 12 bytes each, 132
    // bytes in all.
    EXPECT_GE(room, 11u * 12u);
    // Counts this large give byte sizes beyond 32 bits. They must be refused before narrowing,
    // since a wrapped size would allocate too little and report success.
    EXPECT_EQ(miGrowSublistPoints(sub, DD_3D_POINT, 0xffffffffull * 3), BadAlloc);
    EXPECT_EQ(miGrowPointSublists(list, std::uint64_t{1} << 40), BadAlloc);
    EXPECT_EQ(miGrowFacets(&c->facetLists[0], DD_FACET_RGBFLOAT_NORM, std::uint64_t{1} << 33),
              BadAlloc);
    {
        pextest::Starved starved({2000});
        EXPECT_EQ(miGrowSublistData(sub, 2000), BadAlloc);
    }
    EXPECT_EQ(sub->points, kept);
    EXPECT_EQ(sub->maxData, room);
    EXPECT_EQ(list->maxLists, 16u);
    // Four points fit in the room already there, so the size stays as it was.
    ASSERT_EQ(miGrowSublistPoints(sub, DD_3D_POINT, 4), Success);
    EXPECT_EQ(sub->maxData, room);
    ASSERT_EQ(miGrowSublistData(sub, 2000), Success);
    ASSERT_EQ(miGrowFacets(&c->facetLists[0], DD_FACET_RGBFLOAT, 4), Success);
}

// Every allocation a renderer's making reaches fails in turn; each
// failure must free what was made, once.
TEST_F(RendererTest, AHalfMadeRendererFreesWhatItMade) {
    // Static because the hook is a plain function pointer, and a lambda that captured locals could
    // not be converted to one.
    static int calls, failAt;
    int failures = 0;
    // Each round lets failAt - 1 allocations through and fails the next, which moves the failure
    // one step further into the making of the renderer.
    for (failAt = 1; failAt < 200; failAt++) {
        calls = 0;
        ddRenderer* r;
        {
            pextest::Starved starved({8, 16, 24, 32, 48, 64, 96, 128, 192, 256, 264});
            // Blocks the core must have are not ours to fail.
            XallocFailureHook = [](unsigned long) {
                // The order of the test matters: required blocks are let through without raising
                // calls, so failAt counts only the allocations that may fail.
                return !Must_have_memory && ++calls == failAt;
            };
            r = New(&pixmap_->drawable);
            XallocFailureHook = [](unsigned long) { return true; };
        }
        if (r) {
            Free(r);
            // Fewer calls than failAt means nothing failed in this round, so every allocation has
            // had its turn. Otherwise one did fail and the renderer was made in spite of it, and
            // the search goes on.
            if (calls < failAt) break;
            continue;
        }
        failures++;
    }
    EXPECT_GT(failures, 5);
    // Shows that the loop ended through the break above and not by running out of rounds with
    // allocations still untested.
    EXPECT_LT(failAt, 200);
}

// Goes through the two stages by hand, because New would free the renderer on failure and the
// context could not be looked at afterwards.
TEST_F(RendererTest, AScratchGCThatCannotBeHadFailsTheContextWhole) {
    ddRenderer* r = static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer)));
    ASSERT_EQ(miInitRendererDefaults(r), Success);
    r->drawable = &pixmap_->drawable;
    const int before = tsupport::counters.createGCCalls;
    tsupport::counters.failCreateGC = true;
    EXPECT_EQ(InitRenderer(r), BadAlloc);
    tsupport::counters.failCreateGC = false;
    // Proves that GC creation was really reached, so the BadAlloc comes from there and not from an
    // earlier step.
    EXPECT_GT(tsupport::counters.createGCCalls, before);
    EXPECT_EQ(r->context, nullptr);
    // Freeing has to cope with a renderer whose context is null but whose defaults are in place.
    Free(r);
}

// Reads the second number of the process's statm, the resident size in pages. Returns 0 if the
// file cannot be opened or parsed.
long ResidentPages() {
    long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident;
}

TEST_F(RendererTest, CreateAndFreeCyclesKeepMemoryFlat) {
    XallocPoolsOn pools; // the server's own reuse is what is measured
    // These first cycles fill the pools, so their growth is already part of the figure taken next
    // and does not count as a leak.
    for (int i = 0; i < 100; i++)
        Free(New(&pixmap_->drawable));
    const long before = ResidentPages();
    pextest::FreshSmallBlocks fresh;
    // With so many cycles even a small block lost per renderer adds up and shows in the checks
    // below.
    for (int i = 0; i < 10000; i++) {
        ddRenderer* r = New(&pixmap_->drawable);
        ASSERT_NE(r, nullptr);
        Free(r);
    }
    EXPECT_EQ(fresh.Count(), 0);
    // Allows fewer than 256 pages of growth, since the resident size also moves for reasons other
    // than the renderer.
    EXPECT_LT(ResidentPages() - before, 256);
}

} // namespace
