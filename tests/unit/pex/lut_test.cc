// Lookup tables in the device layer: the kinds' limits against what a
// fresh table holds, exact capacity, slots by the table's own kind, the
// last colour, deferred freeing and the float checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/dispatch/extension.h"
#include "core/swap/swap.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddpex.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexlut.h"
#include "pex/protocol/pexreply.h"
#include "unit/pex/pexfixture.h"

namespace {

using namespace pexdd;

// Entries in server form.
struct Entries {
    // Values are packed with no padding of their own, so each builder below writes its pad fields
    // as explicit zeros. The size of this vector is the length handed to the table.
    std::vector<CARD8> bytes;
    Entries& U16(CARD16 v) {
        // The offset is remembered, not a pointer, because resize may move the buffer.
        const std::size_t at = bytes.size();
        bytes.resize(at + 2);
        StoreAt<CARD16>(bytes.data() + at, v);
        return *this;
    }
    Entries& U32(CARD32 v) {
        const std::size_t at = bytes.size();
        bytes.resize(at + 4);
        StoreAt<CARD32>(bytes.data() + at, v);
        return *this;
    }
    Entries& F(float v) {
        CARD32 w;
        // Copies the bits, so a NaN reaches the table as a NaN.
        std::memcpy(&w, &v, 4);
        return U32(w);
    }
    // Eight bytes, against sixteen for RgbF. Entries with colours thus vary in length, and a
    // reader must look at the colour type to find the next entry.
    Entries& Indexed(CARD16 i) { return U16(0).U16(0).U16(i).U16(0); }
    Entries& RgbF(float r, float g, float b) { return U16(1).U16(0).F(r).F(g).F(b); }
    Entries& Line(INT16 type) {
        return U16(static_cast<CARD16>(type)).U16(1).U16(1).U16(0).F(1).F(1).Indexed(1);
    }
    Entries& View(const float limits[6]) {
        U16(7).U16(0);
        for (int i = 0; i < 6; i++)
            F(limits[i]);
        // Two identity matrices: in a 4 x 4 matrix stored row by row, the diagonal sits at 0, 5,
        // 10 and 15, the multiples of 5.
        for (int m = 0; m < 2; m++)
            for (int i = 0; i < 16; i++)
                F(i % 5 == 0 ? 1.0f : 0.0f);
        return *this;
    }
    Entries& Light(INT16 type, float spread) {
        U16(static_cast<CARD16>(type)).U16(0);
        // Seven zero floats come before the spread, so apart from the type the spread is the one
        // value a test varies.
        for (int i = 0; i < 7; i++)
            F(0);
        return F(spread).F(1).F(0).RgbF(1, 1, 1);
    }
    Entries& DepthCue(float front, float back, float frontScale, float backScale) {
        return U16(1).U16(0).F(front).F(back).F(frontScale).F(backScale).Indexed(1);
    }
};

// Calls the device layer directly on handles. Tables from Make are freed in TearDown, while a test
// that allocates its own handle must see to its release itself.
class LutTest : public PexFixture {
  protected:
    void SetUp() override {
        PexFixture::SetUp();
        screen_.rootDepth = 24;
        screen_.rootVisual = 0x21;
        // CreateLUT is given a drawable, so this bare one gets a screen and a depth that agree
        // with each other.
        drawable_.pScreen = &screen_;
        drawable_.depth = 24;
    }
    void TearDown() override {
        // Tables go before the base fixture takes down what its SetUp prepared. Freeing with no
        // reference left releases them at once.
        for (ddLUTResource* h : made_)
            FreeLUT(h, 0);
        PexFixture::TearDown();
    }
    ddLUTResource* Make(CARD16 type) {
        auto* h = static_cast<ddLUTResource*>(Xalloc(sizeof(ddLUTResource)));
        *h = ddLUTResource{0x1000, type, nullptr};
        EXPECT_EQ(CreateLUT(&drawable_, h), Success);
        made_.push_back(h);
        return h;
    }
    std::vector<CARD16> Indices(ddLUTResource* h) {
        // Starts the shared reply buffer afresh, so the indices are read from its head and not
        // after an earlier reply.
        PexBeginReply(pPEXBuffer);
        CARD32 n = 0;
        EXPECT_EQ(InquireLUTIndices(h, &n, pPEXBuffer), Success);
        // Kept in the table's own order, which need not be ascending: a new entry can take a slot
        // freed earlier and come out ahead of lower indices.
        std::vector<CARD16> out;
        for (CARD32 i = 0; i < n; i++)
            out.push_back(LoadAt<CARD16>(pPEXBuffer->pHead + 2 * i));
        return out;
    }
    int Set(ddLUTResource* h, CARD16 start, CARD16 count, const Entries& e) {
        return SetLUTEntries(h, start, count, e.bytes.data(), e.bytes.size());
    }

    Screen screen_{};
    Drawable drawable_{};
    std::vector<ddLUTResource*> made_;
};

TEST_F(LutTest, AFreshTableDefinesWhatItsInformationSays) {
    // Goes through every table kind, so a kind whose announced limits and predefined entries drift
    // apart fails under its own number.
    for (CARD16 type = 1; type <= PEX_LUT_TYPES; type++) {
        CARD16 info[4] = {};
        ASSERT_EQ(InquireLUTInfo(&drawable_, type, info), Success);
        ddLUTResource* h = Make(type);
        // The information words are used as: 0 the capacity, 1 the number of predefined entries, 2
        // and 3 the lowest and highest predefined index.
        const std::vector<CARD16> defined = Indices(h);
        EXPECT_EQ(defined.size(), info[1]) << "type " << type;
        for (CARD16 index : defined) {
            EXPECT_GE(index, info[2]) << "type " << type;
            EXPECT_LE(index, info[3]) << "type " << type;
        }
        EXPECT_LE(info[1], info[0]) << "type " << type;
        EXPECT_EQ(h->lut->maxEntries, info[0]);
    }
    CARD16 info[4];
    // A kind just past the last one is refused instead of being answered with some other kind's
    // limits.
    EXPECT_EQ(InquireLUTInfo(&drawable_, 13, info), BadValue);
}

TEST_F(LutTest, ACapacityShortageChangesNothing) {
    Entries twentyOne;
    for (int i = 0; i < 21; i++)
        twentyOne.Line(2);
    // The table holds 20 and has index 1 predefined. From 1, one entry overwrites and 20 need
    // slots, but 19 are free; from 20, all 21 are new. Room must therefore be counted before the
    // first entry is stored, or a part of them would stay behind.
    for (CARD16 start : {1, 20}) {
        ddLUTResource* h = Make(PEXLineBundleLUT);
        EXPECT_EQ(Set(h, start, 21, twentyOne), BadAlloc) << start;
        EXPECT_EQ(Indices(h), std::vector<CARD16>{1}) << start;
        EXPECT_EQ(h->lut->numDefined, 1);
    }
    // Twenty fit: the predefined one is overwritten, nineteen take slots.
    ddLUTResource* h = Make(PEXLineBundleLUT);
    Entries twenty;
    for (int i = 0; i < 20; i++)
        twenty.Line(2);
    EXPECT_EQ(Set(h, 1, 20, twenty), Success);
    EXPECT_EQ(Indices(h).size(), 20u);
}

TEST_F(LutTest, ASlotIsReadByTheTablesOwnKind) {
    ddLUTResource* colours = Make(PEXColourLUT);
    // Starts at a value that no answer uses, so a status of 0 or 1 must have been written by the
    // call.
    CARD16 status = 9;
    ddLUTSlotHead* slot = nullptr;
    // The caller casts the slot to the type of the kind it asked for, so a table of another kind
    // must give no slot at all.
    EXPECT_EQ(InquireLUTEntryAddress(PEXViewLUT, colours, 0, &status, &slot), BadMatch);
    EXPECT_EQ(slot, nullptr);
    ASSERT_EQ(InquireLUTEntryAddress(PEXColourLUT, colours, 2, &status, &slot), Success);
    EXPECT_EQ(status, 1);
    // Index 2 of a fresh colour table is red, which shows that the address belongs to the index
    // asked for and not to the first slot.
    const auto* red = reinterpret_cast<ddColourSlot*>(slot);
    EXPECT_EQ(red->colour.colour.floats[0], 1.0f);
    EXPECT_EQ(red->colour.colour.floats[1], 0.0f);
    // No table: the static default of the kind asked for.
    ASSERT_EQ(InquireLUTEntryAddress(PEXViewLUT, nullptr, 3, &status, &slot), Success);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reinterpret_cast<ddViewSlot*>(slot)->entry.clipFlags, 7);
}

TEST_F(LutTest, TheLastColourIsTheHighestDefinedIndexAboveZero) {
    ddColourSpecifier c{};
    ddLUTResource* h = Make(PEXColourLUT);
    inq_last_colour_entry(h, &c);
    EXPECT_EQ(c.colourType, PEXRgbFloatColour);
    // A fresh table ends at index 7, which is magenta.
    EXPECT_EQ(c.colour.floats[0], 1.0f);
    EXPECT_EQ(c.colour.floats[1], 0.0f);
    EXPECT_EQ(c.colour.floats[2], 1.0f);
    // Removes seven entries from index 1 on, leaving 0 alone. Index 0 does not count as a last
    // colour, so the fixed fallback comes back, the same one as for no table.
    ASSERT_EQ(DeleteLUTEntries(h, 1, 7), Success);
    EXPECT_EQ(Indices(h), std::vector<CARD16>{0});
    for (ddLUTResource* table : {h, static_cast<ddLUTResource*>(nullptr)}) {
        inq_last_colour_entry(table, &c);
        EXPECT_EQ(c.colourType, PEXRgbFloatColour);
        EXPECT_EQ(c.colour.floats[0], 1.0f);
        EXPECT_FLOAT_EQ(c.colour.floats[1], 0.41f);
        EXPECT_FLOAT_EQ(c.colour.floats[2], 0.71f);
    }
}

TEST_F(LutTest, AFreedTableAnswersTheRendererThatHoldsIt) {
    // Allocated here and not through Make, because the last UpdateLUTRefs releases the handle and
    // TearDown would then free it again.
    auto* h = static_cast<ddLUTResource*>(Xalloc(sizeof(ddLUTResource)));
    *h = ddLUTResource{0x2000, PEXColourLUT, nullptr};
    ASSERT_EQ(CreateLUT(&drawable_, h), Success);
    // Only its address matters, as the identity of the user that holds the reference.
    int renderer = 0;
    ASSERT_EQ(UpdateLUTRefs(h, &renderer, LUT_RENDERER_REF, false), Success);
    // An unknown kind of reference is refused and must not be counted, or the single release at
    // the end would leave the table alive.
    EXPECT_EQ(UpdateLUTRefs(h, &renderer, 3, false), BadValue);
    ASSERT_EQ(FreeLUT(h, 0x2000), Success);
    // The holder keeps the same handle, but the handle no longer carries its resource ID. The
    // slots stay until the reference goes.
    EXPECT_EQ(h->id, 1u);
    EXPECT_TRUE(h->lut->freed);
    CARD16 status = 0;
    ddLUTSlotHead* slot = nullptr;
    // Lookups still reach the table's own entries, not the defaults: index 4 is found, and it is
    // blue.
    ASSERT_EQ(InquireLUTEntryAddress(PEXColourLUT, h, 4, &status, &slot), Success);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(reinterpret_cast<ddColourSlot*>(slot)->colour.colour.floats[2], 1.0f);
    // The last user lets go: everything goes (the leak checker sees it).
    EXPECT_EQ(UpdateLUTRefs(h, &renderer, LUT_RENDERER_REF, true), Success);
}

TEST_F(LutTest, NaNFailsEveryBoundedFloat) {
    // Each comparison with NaN is false, so a check that rejects only on "below minimum" or "above
    // maximum" would let it in. The checks must ask whether the value lies inside.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 1e30f;
    ddLUTResource* views = Make(PEXViewLUT);
    // The third and sixth limits are both 0.5, so a view volume with no depth is accepted.
    const float good[6] = {0, 0, 0.5f, 1, 1, 0.5f};
    EXPECT_EQ(Set(views, 1, 1, Entries{}.View(good)), Success);
    // Puts the NaN in each of the six places in turn, since a check on one limit says nothing
    // about the other five.
    for (int i = 0; i < 6; i++) {
        float limits[6] = {0, 0, 0, 1, 1, 1};
        limits[i] = nan;
        EXPECT_EQ(Set(views, 2, 1, Entries{}.View(limits)), BadValue) << i;
    }
    ddLUTResource* lights = Make(PEXLightLUT);
    EXPECT_EQ(Set(lights, 2, 1, Entries{}.Light(4, nan)), BadValue);
    // The spread is checked for type 4 but not for type 1, which has no use for it, so the same
    // NaN is accepted.
    EXPECT_EQ(Set(lights, 2, 1, Entries{}.Light(1, nan)), Success);
    ddLUTResource* cues = Make(PEXDepthCueLUT);
    EXPECT_EQ(Set(cues, 1, 1, Entries{}.DepthCue(nan, 0, 1, 0.5f)), BadValue);
    EXPECT_EQ(Set(cues, 1, 1, Entries{}.DepthCue(1, 0, 1, nan)), BadValue);
    // Finite values nothing bounds are kept as they are.
    ddLUTResource* lines = Make(PEXLineBundleLUT);
    Entries wide;
    wide.U16(1).U16(1).U16(1).U16(0).F(big).F(-big).Indexed(1);
    EXPECT_EQ(Set(lines, 2, 1, wide), Success);
    // Only accepted entries are there. Light 2 comes from the type 1 entry, and the depth cue
    // table keeps just its predefined 0.
    EXPECT_EQ(Indices(views), (std::vector<CARD16>{0, 1}));
    EXPECT_EQ(Indices(lights), (std::vector<CARD16>{1, 2}));
    EXPECT_EQ(Indices(cues), std::vector<CARD16>{0});
}

TEST_F(LutTest, StoredExtrasFollowTheEntry) {
    ddLUTResource* lights = Make(PEXLightLUT);
    // Both lights carry the same spread of 1 radian. The stored cosine is worked out for type 4
    // and stays 0 for type 2.
    ASSERT_EQ(Set(lights, 2, 2, Entries{}.Light(4, 1.0f).Light(2, 1.0f)), Success);
    CARD16 status = 0;
    ddLUTSlotHead* slot = nullptr;
    ASSERT_EQ(InquireLUTEntryAddress(PEXLightLUT, lights, 2, &status, &slot), Success);
    EXPECT_FLOAT_EQ(reinterpret_cast<ddLightSlot*>(slot)->cosSpread, std::cos(1.0f));
    ASSERT_EQ(InquireLUTEntryAddress(PEXLightLUT, lights, 3, &status, &slot), Success);
    EXPECT_EQ(reinterpret_cast<ddLightSlot*>(slot)->cosSpread, 0.0f);

    ddLUTResource* views = Make(PEXViewLUT);
    Entries e;
    // Written out by hand because the View builder only gives identity matrices, and with those
    // the order of multiplication would not show.
    e.U16(0).U16(0);
    for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f})
        e.F(v);
    // Orientation scales x by 2, mapping moves x by 3: x' = 2x + 3.
    const float orientation[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float mapping[16] = {1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (float v : orientation)
        e.F(v);
    for (float v : mapping)
        e.F(v);
    ASSERT_EQ(Set(views, 1, 1, e), Success);
    ASSERT_EQ(InquireLUTEntryAddress(PEXViewLUT, views, 1, &status, &slot), Success);
    const auto* view = reinterpret_cast<ddViewSlot*>(slot);
    // The composite is mapping times orientation: 1 x 2 = 2 for the scale and 3 for the shift. The
    // other order would scale the shift too and give 6.
    EXPECT_EQ(view->composite[0][0], 2.0f);
    EXPECT_EQ(view->composite[0][3], 3.0f);
    // Setting an entry does not work out the inverse, so the flag must be 0 for a reader to know
    // that there is none yet.
    EXPECT_EQ(view->inverseValid, 0u);
}

TEST_F(LutTest, ACopyTakesEverySlotAndNeedsTheSameKind) {
    ddLUTResource* a = Make(PEXColourLUT);
    ddLUTResource* b = Make(PEXColourLUT);
    ddLUTResource* view = Make(PEXViewLUT);
    // Makes the source differ from the fresh target in both ways: indices 0 to 3 are gone and 300
    // is new. A copy that merged into the target would keep its 0 to 3.
    ASSERT_EQ(DeleteLUTEntries(a, 0, 4), Success);
    ASSERT_EQ(Set(a, 300, 1, Entries{}.RgbF(0.25f, 0.5f, 0.75f)), Success);
    EXPECT_EQ(CopyLUT(a, view), BadMatch);
    ASSERT_EQ(CopyLUT(a, b), Success);
    EXPECT_EQ(Indices(b), Indices(a));
    // 300 comes first because it took a slot freed by the deletion, and the copy keeps that order.
    EXPECT_EQ(Indices(b), (std::vector<CARD16>{300, 4, 5, 6, 7}));
}

TEST_F(LutTest, EntriesMustLieInsideTheRequest) {
    ddLUTResource* colours = Make(PEXColourLUT);
    Entries one;
    one.RgbF(0.5f, 0.5f, 0.5f);
    // Two Indexed colours would fit 16 bytes; the walk finds one RGB.
    EXPECT_EQ(Set(colours, 8, 2, one), BadLength);
    EXPECT_EQ(SetLUTEntries(colours, 8, 3, one.bytes.data(), one.bytes.size()), BadLength);
    // A single byte short is enough to refuse the last entry; otherwise its blue value would be
    // read past the request's end.
    EXPECT_EQ(SetLUTEntries(colours, 8, 1, one.bytes.data(), one.bytes.size() - 1), BadLength);
    // The eight predefined colours are still all there is, so the first entry of a bad request,
    // though complete, was not stored either.
    EXPECT_EQ(Indices(colours).size(), 8u);
    // 65535 is no valid index, and 65534 is the highest one that can be set.
    EXPECT_EQ(SetLUTEntries(colours, 65535, 1, one.bytes.data(), one.bytes.size()), BadValue);
    EXPECT_EQ(Set(colours, 65534, 1, one), Success);
}

TEST_F(LutTest, APatternTableHasNoSlotsAndAnswersTheZeroDefault) {
    ddLUTResource* h = Make(PEXPatternLUT);
    Entries pattern;
    pattern.U16(0).U16(1).U16(1).U16(0).U16(3).U16(0);
    // The entry is well formed, but the table has no capacity, so the failure is one of room and
    // not of value.
    EXPECT_EQ(Set(h, 1, 1, pattern), BadAlloc);
    for (CARD16 index : {1, 9}) {
        PexBeginReply(pPEXBuffer);
        CARD16 status = 9;
        ASSERT_EQ(InquireLUTEntry(h, index, PEXSetValue, &status, pPEXBuffer), Success);
        EXPECT_EQ(status, 0);
        // The default is eight zero bytes whichever index is asked for. The size is asserted first
        // so that the loop reads only bytes of this reply.
        ASSERT_EQ(pPEXBuffer->dataSize, 8);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(pPEXBuffer->pHead[i], 0) << i;
    }
}

TEST_F(LutTest, TextFontPlacesBeyondTheCountHoldTheDefaultFont) {
    ddLUTResource* h = Make(PEXTextFontLUT);
    // Plain handles on the stack: the table stores their addresses and reads their IDs back, so
    // they must outlive its use of them.
    PexFontHandle a{0x3000, 1, nullptr}, b{0x3001, 1, nullptr};
    PexFontHandle* const fonts[] = {&a, &b};
    Entries two;
    two.U32(2).U32(a.id).U32(b.id);
    // The bytes hold the count and the IDs, while the handles come alongside in the same order and
    // number, already looked up by the caller.
    ASSERT_EQ(SetLUTEntries(h, 1, 1, two.bytes.data(), two.bytes.size(), fonts, 2), Success);
    CARD16 status = 0;
    ddLUTSlotHead* slot = nullptr;
    ASSERT_EQ(InquireLUTEntryAddress(PEXTextFontLUT, h, 1, &status, &slot), Success);
    const auto* entry = reinterpret_cast<ddTextFontSlot*>(slot);
    EXPECT_EQ(entry->count, 2u);
    EXPECT_EQ(entry->fonts[0], &a);
    EXPECT_EQ(entry->fonts[1], &b);
    ASSERT_TRUE(defaultPEXFont);
    // With every place filled, a text font number beyond the entry's count finds the default font
    // instead of a null handle.
    for (CARD32 i = 2; i < PEX_TEXT_FONTS; i++)
        EXPECT_EQ(entry->fonts[i], defaultPEXFont) << i;
    // Read back as the IDs.
    PexBeginReply(pPEXBuffer);
    ASSERT_EQ(InquireLUTEntry(h, 1, PEXSetValue, &status, pPEXBuffer), Success);
    // The count word and two IDs, 4 + 2 x 4 bytes. The default fonts that fill the other places
    // are not reported.
    ASSERT_EQ(pPEXBuffer->dataSize, 12);
    EXPECT_EQ(LoadAt<CARD32>(pPEXBuffer->pHead + 4), a.id);
    EXPECT_EQ(LoadAt<CARD32>(pPEXBuffer->pHead + 8), b.id);
    // 17 fonts, or handles that do not match the entries: nothing stored.
    Entries many;
    many.U32(17);
    for (int i = 0; i < 17; i++)
        many.U32(a.id);
    EXPECT_EQ(SetLUTEntries(h, 2, 1, many.bytes.data(), many.bytes.size(), fonts, 2), BadValue);
    EXPECT_EQ(SetLUTEntries(h, 2, 1, two.bytes.data(), two.bytes.size(), fonts, 1), BadValue);
    EXPECT_EQ(Indices(h), std::vector<CARD16>{1});
}

TEST_F(LutTest, ASetRequestIsNeverRewritten) {
    Client* client = NewClient(1);
    PexClientContext* ctx = InitPexClient(client);
    ASSERT_TRUE(ctx);
    auto* h = static_cast<ddLUTResource*>(Xalloc(sizeof(ddLUTResource)));
    // A request names its table by ID, so the handle needs one from the client's own range and an
    // entry in the resource database, unlike the handles from Make.
    const XID id = client->idBase | 7;
    *h = ddLUTResource{id, PEXTextFontLUT, nullptr};
    ASSERT_EQ(CreateLUT(&drawable_, h), Success);
    ASSERT_TRUE(AddResource(id, PEXLutType, h));
    Entries request;
    request.U16(0).U16(0).U16(1).U16(0).U32(id).U16(2).U16(1);
    request.U32(2).U32(defaultPEXFont->id).U32(defaultPEXFont->id);
    // Request lengths count 4-byte units: the 28 bytes here make 7.
    client->reqLen = static_cast<CARD32>(request.bytes.size() / 4);
    // Turning font IDs into handles in place would change the request, so a copy is kept to
    // compare byte by byte.
    const std::vector<CARD8> before = request.bytes;
    ASSERT_EQ(PEXSetTableEntries(ctx, request.bytes.data()), Success);
    EXPECT_EQ(request.bytes, before);
    // An unknown font: its ID as the error value, nothing stored.
    StoreAt<CARD32>(request.bytes.data() + 24, 0x4444);
    StoreAt<CARD16>(request.bytes.data() + 12, 3);
    EXPECT_EQ(PEXSetTableEntries(ctx, request.bytes.data()), PexErrorBase + PEXFontError);
    EXPECT_EQ(client->errorValue, 0x4444u);
    EXPECT_EQ(Indices(h), (std::vector<CARD16>{2, 1}));
}

} // namespace
