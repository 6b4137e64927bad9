// PolyText and ImageText through a GC whose text operations record their
// calls: items, font shifts, errors after the items before them, and the
// wait for glyphs with the request copied and drawn through a scratch GC.
#include <memory>

#include "unit/core/fontfront_fixture.h"

using namespace fontfront;

namespace {

// Runs PolyText, ImageText and LoadGlyphs with real fonts and checks what reaches the GC's text
// operations. SetUp swaps recorders into tsupport::testOps that append to the global calls, and
// Items builds the request bytes that Poly hands to PolyText. The font tiny comes from a wrapped
// directory, so wrap.suspendGlyphs can put the client to sleep until ClientSignal and
// ProcessWorkQueue resume it. Protocol errors appear in wire.errors, not in PolyText's return
// value. Both records keep growing, so a test has to clear them before it counts a later request
// on its own.
struct TextCall {
    char kind; // 'p' PolyText, 'i' ImageText
    GC* gc;
    Font* font;
    int x, y;
    std::vector<unsigned> chars;
};
std::vector<TextCall> calls;

// Pretends that each character is 10 wide, which makes the start of the next item predictable: two
// characters at 102 return 122.
int RecordPoly8(Drawable*, GC* pGC, int x, int y, int count, char* chars) {
    calls.push_back({'p', pGC, pGC->font, x, y, {}});
    for (int i = 0; i < count; i++)
        calls.back().chars.push_back(static_cast<unsigned char>(chars[i]));
    return x + 10 * count;
}
int RecordPoly16(Drawable*, GC* pGC, int x, int y, int count, unsigned short* chars) {
    calls.push_back({'p', pGC, pGC->font, x, y, {}});
    // Characters arrive as byte pairs with the high byte first whatever the host's order, so they
    // are put together from bytes: 01 41 becomes 0x141.
    auto* bytes = reinterpret_cast<unsigned char*>(chars);
    for (int i = 0; i < count; i++)
        calls.back().chars.push_back(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return x + 10 * count;
}
void RecordImage8(Drawable*, GC* pGC, int x, int y, int count, char* chars) {
    calls.push_back({'i', pGC, pGC->font, x, y, {}});
    for (int i = 0; i < count; i++)
        calls.back().chars.push_back(static_cast<unsigned char>(chars[i]));
}
void RecordImage16(Drawable*, GC* pGC, int x, int y, int count, unsigned short* chars) {
    calls.push_back({'i', pGC, pGC->font, x, y, {}});
    auto* bytes = reinterpret_cast<unsigned char*>(chars);
    for (int i = 0; i < count; i++)
        calls.back().chars.push_back(bytes[2 * i] << 8 | bytes[2 * i + 1]);
}

// Text items as the request carries them.
struct Items {
    std::string bytes;
    // Writes the character count, the signed delta and the characters. With itemSize 2, four bytes
    // count as 2 characters. The count must stay below 255, since that value introduces a font
    // shift.
    Items& Text(int delta, const std::string& chars, int itemSize = 1) {
        bytes += static_cast<char>(chars.size() / itemSize);
        bytes += static_cast<char>(delta);
        bytes += chars;
        return *this;
    }
    // A shift is the byte 255 and the font id, most significant byte first, five bytes in all.
    Items& Shift(XID font) {
        bytes += '\xff';
        for (int s = 24; s >= 0; s -= 8)
            bytes += static_cast<char>(font >> s);
        return *this;
    }
    Items& Pad(int n) {
        bytes.append(static_cast<std::size_t>(n), '\0');
        return *this;
    }
};

class FontTextTest : public FontFrontFixture {
  protected:
    void SetUp() override {
        FontFrontFixture::SetUp();
        calls.clear();
        // testOps is global, so the operations are saved here and put back in TearDown for tests
        // that run later.
        saved = tsupport::testOps;
        tsupport::testOps.PolyText8 = RecordPoly8;
        tsupport::testOps.PolyText16 = RecordPoly16;
        tsupport::testOps.ImageText8 = RecordImage8;
        tsupport::testOps.ImageText16 = RecordImage16;
        AliasDir* d = new AliasDir;
        dir.reset(d);
        // Only the first directory is wrapped: tiny can be suspended while loading glyphs, but
        // fixed, from the plain element, cannot.
        ASSERT_EQ(SetPath({"wrap:" + d->Name(), MiscDir}), Success);
        client = NewClient(1);
        tinyId = client->idBase | 1;
        fixedId = client->idBase | 2;
        tiny = Open(client, tinyId, "tiny");
        fixed = Open(client, fixedId, "fixed");
        ASSERT_TRUE(tiny && fixed);
        ASSERT_EQ(tiny->fpe->type, wrapType) << "its glyphs are loaded through the wrap element";
        pixmap = tsupport::TestCreatePixmap(pScreen, 8, 8, 8);
        // The pixmap needs an id because a request that has slept finds its drawable again through
        // did.
        did = PixmapResource(pixmap);
        int status;
        CARD32 font = fixedId;
        gc = CreateGC(&pixmap->drawable, GCFont, &font, &status);
        ASSERT_EQ(status, Success);
        ValidateGC(&pixmap->drawable, gc);
    }
    // The GC goes first because it holds a font reference, and the directory last because the font
    // path refers to it until the fixture is torn down.
    void TearDown() override {
        FreeGC(gc, 0);
        tsupport::testOps = saved;
        FontFrontFixture::TearDown();
        dir.reset();
    }
    // Expects Success even where the items are malformed, since those errors are reported through
    // wire.errors.
    void Poly(const Items& items, int reqType = X_PolyText8, int x = 100) {
        auto* p = reinterpret_cast<const unsigned char*>(items.bytes.data());
        // A copy on the heap, as request buffers are, so reads past it show.
        std::vector<unsigned char> req(p, p + items.bytes.size());
        EXPECT_EQ(PolyText(client, &pixmap->drawable, gc, req.data(), req.data() + req.size(), x,
                           20, reqType, did),
                  Success);
    }

    std::unique_ptr<AliasDir> dir;
    GCOps saved{};
    Client* client = nullptr;
    XID tinyId = 0, fixedId = 0, did = 0;
    Font* tiny = nullptr;
    Font* fixed = nullptr;
    Pixmap* pixmap = nullptr;
    GC* gc = nullptr;
};

TEST_F(FontTextTest, ItemsDrawInOrderWithDeltasAndFontShifts) {
    // Starts at 100: delta 2 draws "ab" at 102, the recorder returns 122, and delta -1 puts "c" at
    // 121 in the new font.
    Poly(Items().Text(2, "ab").Shift(tinyId).Text(-1, "c"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].x, 102);
    EXPECT_EQ(calls[0].font, fixed);
    EXPECT_EQ(calls[0].chars, (std::vector<unsigned>{'a', 'b'}));
    EXPECT_EQ(calls[1].x, 102 + 20 - 1) << "x follows what the drawing returned";
    EXPECT_EQ(calls[1].font, tiny);
    EXPECT_EQ(gc->font, tiny) << "the GC keeps the last font";
    EXPECT_TRUE(wire.errors.empty());
    EXPECT_GE(wrap.loadGlyphCalls, 1);
}

TEST_F(FontTextTest, TrailingPaddingIsIgnored) {
    // Two zero bytes have the shape of an item with no characters, and must not cause a second
    // drawing call.
    for (int pad : {1, 2}) {
        calls.clear();
        Poly(Items().Text(0, "x").Pad(pad));
        EXPECT_EQ(calls.size(), 1u) << pad;
        EXPECT_TRUE(wire.errors.empty()) << pad;
    }
}

TEST_F(FontTextTest, ErrorsComeAfterTheItemsBeforeThem) {
    XID unknown = client->idBase | 99;
    struct Case {
        const char* what;
        Items items;
        int code;
        XID value;
    } cases[] = {
        {"unknown font", Items().Text(0, "a").Shift(unknown).Text(0, "b"), BadFont, unknown},
        {"string past the end", Items().Text(0, "a").Text(0, "bc").Pad(0), BadLength, 0},
        {"short font shift", Items().Text(0, "a"), BadLength, 0},
    };
    // A string claiming more characters than follow, and a shift cut short.
    cases[1].items.bytes.back() = 'c';
    // The first item takes bytes 0 to 2, so byte 3 is the second item's count. It now claims 5
    // characters where 2 follow.
    cases[1].items.bytes[3] = 5;
    // The shift has only two of its four id bytes.
    cases[2].items.bytes += std::string("\xff\x00\x00", 3);
    for (Case& c : cases) {
        calls.clear();
        wire.errors.clear();
        Poly(c.items);
        // The "a" ahead of the fault is still drawn, and nothing after the fault is.
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0].chars, std::vector<unsigned>{'a'}) << c.what;
        ASSERT_EQ(wire.errors.size(), 1u) << c.what;
        EXPECT_EQ(wire.errors[0].code, c.code) << c.what;
        EXPECT_EQ(wire.errors[0].major, X_PolyText8) << c.what;
        EXPECT_EQ(wire.errors[0].resource, c.value) << c.what;
    }
}

TEST_F(FontTextTest, SixteenBitItemsAfterAFontShiftKeepTheirCharacters) {
    // The shift takes 5 bytes and the item's head 2, so the 16-bit characters start at the odd
    // offset 7.
    Poly(Items().Shift(tinyId).Text(0, std::string("\x01\x41\x00\x42", 4), 2), X_PolyText16);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].chars, (std::vector<unsigned>{0x141, 0x42}));
}

TEST_F(FontTextTest, ImageTextDrawsOnce) {
    std::vector<unsigned char> chars = {'h', 'i'};
    ImageText(client, &pixmap->drawable, gc, 2, chars.data(), 5, 6, X_ImageText8, did);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, 'i');
    EXPECT_EQ(calls[0].x, 5);
    EXPECT_EQ(calls[0].chars, (std::vector<unsigned>{'h', 'i'}));
    std::vector<unsigned char> wide = {0, 'h', 1, 'i'};
    ImageText(client, &pixmap->drawable, gc, 2, wide.data(), 5, 6, X_ImageText16, did);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].chars, (std::vector<unsigned>{'h', 0x169}));
}

TEST_F(FontTextTest, LoadGlyphsAsksOnlyTypesThatLoadGlyphs) {
    // The font's element type loads no glyphs, so the answer is success without a call that wrap
    // would count.
    EXPECT_EQ(LoadGlyphs(client, fixed, 1, 1, reinterpret_cast<const unsigned char*>("a")),
              FONT_SUCCESS);
    EXPECT_EQ(wrap.loadGlyphCalls, 0);
    wrap.suspendGlyphs = 1;
    EXPECT_EQ(LoadGlyphs(client, tiny, 1, 1, reinterpret_cast<const unsigned char*>("a")),
              FONT_SUSPENDED);
    EXPECT_EQ(LoadGlyphs(client, tiny, 1, 1, reinterpret_cast<const unsigned char*>("a")),
              FONT_SUCCESS);
    // The suspended attempt and its successful repeat both count.
    EXPECT_EQ(wrap.loadGlyphCalls, 2);
}

TEST_F(FontTextTest, AWaitingPolyTextDrawsThroughAScratchGCAfterTheWait) {
    CARD32 font = tinyId;
    // The GC must start with tiny, so that the very first item runs into the suspended glyph load.
    ASSERT_EQ(ChangeGC(gc, GCFont, &font), Success);
    ValidateGC(&pixmap->drawable, gc);
    // Taken after ChangeGC, so tiny's count already includes the GC's reference.
    int fixedRefs = fixed->refcnt, tinyRefs = tiny->refcnt;
    wrap.suspendGlyphs = 1;
    // The two closing shifts draw nothing but still decide which font the GC ends up with.
    Poly(Items().Text(1, "ab").Shift(fixedId).Text(0, "c").Shift(tinyId).Shift(fixedId));
    EXPECT_TRUE(ClientIsAsleep(client));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(gc->font, fixed) << "the client's GC has the request's last font at once";

    ClientSignal(client);
    ProcessWorkQueue();
    EXPECT_FALSE(ClientIsAsleep(client));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].gc, gc) << "drawn through a scratch GC";
    EXPECT_EQ(calls[0].font, tiny);
    EXPECT_EQ(calls[0].x, 101);
    EXPECT_EQ(calls[0].chars, (std::vector<unsigned>{'a', 'b'}));
    EXPECT_EQ(calls[1].font, fixed);
    EXPECT_EQ(calls[1].x, 121);
    EXPECT_TRUE(wire.errors.empty());
    // The GC's reference moved from tiny to fixed. Any other difference would mean that the
    // sleeping request or its scratch GC kept one.
    EXPECT_EQ(fixed->refcnt, fixedRefs + 1) << "the GC holds it now";
    EXPECT_EQ(tiny->refcnt, tinyRefs - 1);
}

TEST_F(FontTextTest, AnErrorFoundWhileCopyingComesAfterTheWait) {
    CARD32 font = tinyId;
    ASSERT_EQ(ChangeGC(gc, GCFont, &font), Success);
    int fixedRefs = fixed->refcnt;
    wrap.suspendGlyphs = 1;
    XID unknown = client->idBase | 77;
    Poly(Items().Text(0, "a").Shift(fixedId).Text(0, "b").Shift(unknown).Text(0, "c"));
    // The bad font is already known while copying, but reporting it now would put the error ahead
    // of the drawing that comes before it.
    EXPECT_TRUE(wire.errors.empty());
    ClientSignal(client);
    ProcessWorkQueue();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(wire.errors.size(), 1u);
    EXPECT_EQ(wire.errors[0].code, BadFont);
    EXPECT_EQ(wire.errors[0].resource, unknown);
    EXPECT_EQ(fixed->refcnt, fixedRefs + 1);

    // A bad length found while copying waits too.
    calls.clear();
    wire.errors.clear();
    wrap.suspendGlyphs = 1;
    // The previous request left fixed in the GC, which would not suspend, so tiny is set again.
    ASSERT_EQ(ChangeGC(gc, GCFont, &font), Success);
    Items cut = Items().Text(0, "a").Text(0, "bc");
    cut.bytes[3] = 9;
    Poly(cut);
    EXPECT_TRUE(wire.errors.empty());
    ClientSignal(client);
    ProcessWorkQueue();
    EXPECT_EQ(calls.size(), 1u);
    ASSERT_EQ(wire.errors.size(), 1u);
    EXPECT_EQ(wire.errors[0].code, BadLength);
}

TEST_F(FontTextTest, AClientGoneAfterAWaitDrawsNothingAndKeepsCounts) {
    CARD32 font = tinyId;
    ASSERT_EQ(ChangeGC(gc, GCFont, &font), Success);
    int fixedRefs = fixed->refcnt;
    wrap.suspendGlyphs = 1;
    Poly(Items().Text(0, "a").Shift(fixedId).Text(0, "b"));
    client->clientGone = TRUE;
    ClientSignal(client);
    ProcessWorkQueue();
    EXPECT_FALSE(ClientIsAsleep(client));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(wire.errors.empty());
    // The GC took the new font before the sleep, so the reference stays although nothing was
    // drawn.
    EXPECT_EQ(fixed->refcnt, fixedRefs + 1) << "only the client's GC holds more";
    ASSERT_FALSE(wrap.died.empty());
    client->clientGone = FALSE;
}

TEST_F(FontTextTest, ImageTextWhoseDrawableGoesWhileWaitingDrawsNothing) {
    CARD32 font = tinyId;
    ASSERT_EQ(ChangeGC(gc, GCFont, &font), Success);
    ValidateGC(&pixmap->drawable, gc);
    // The round that destroys the pixmap has to come last, since its id is gone afterwards.
    for (bool destroy : {false, true}) {
        calls.clear();
        wrap.died.clear();
        wrap.suspendGlyphs = 1;
        std::vector<unsigned char> chars = {'o', 'k'};
        ImageText(client, &pixmap->drawable, gc, 2, chars.data(), 1, 2, X_ImageText8, did);
        // Drawing "ok" after this proves that the characters were copied before the request went
        // to sleep.
        chars.assign({'x', 'x'}); // the request buffer is reused meanwhile
        EXPECT_TRUE(ClientIsAsleep(client));
        if (destroy) FreeResource(did, RT_NONE);
        ClientSignal(client);
        ProcessWorkQueue();
        EXPECT_FALSE(ClientIsAsleep(client));
        EXPECT_TRUE(wire.errors.empty());
        if (destroy) {
            EXPECT_TRUE(calls.empty());
            // The element is told that the wait was given up, even though the client itself is
            // still there.
            EXPECT_EQ(wrap.died.size(), 1u);
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].chars, (std::vector<unsigned>{'o', 'k'}));
            EXPECT_NE(calls[0].gc, gc);
        }
    }
}

// Makes blocks above 264 bytes fail. The first request below has 2 + 200 + 5 + 2 + 200 = 409 bytes
// and the second 400 bytes of characters, so neither can be copied, while small allocations still
// succeed.
bool FailLarge(unsigned long size) {
    return size > 264;
}

TEST_F(FontTextTest, ARequestThatCannotBeCopiedForTheWaitIsAnAllocError) {
    CARD32 font = tinyId;
    ASSERT_EQ(ChangeGC(gc, GCFont, &font), Success);
    ValidateGC(&pixmap->drawable, gc);
    int tinyRefs = tiny->refcnt;
    XallocFailureHook = FailLarge; // the copies below are large blocks
    wrap.suspendGlyphs = 1;
    Poly(Items().Text(0, std::string(200, 'a')).Shift(fixedId).Text(0, std::string(200, 'b')));
    // The first request used up the suspension, so it is set again for ImageText.
    wrap.suspendGlyphs = 1;
    std::vector<unsigned char> chars(2 * 200, 'c');
    ImageText(client, &pixmap->drawable, gc, 200, chars.data(), 1, 2, X_ImageText16, did);
    XallocFailureHook = nullptr;
    EXPECT_FALSE(ClientIsAsleep(client));
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(wire.errors.size(), 2u);
    EXPECT_EQ(wire.errors[0].code, BadAlloc);
    EXPECT_EQ(wire.errors[1].code, BadAlloc);
    // The shift to fixed must not take effect when the request fails before it could wait.
    EXPECT_EQ(gc->font, tiny) << "the client's GC is as it was";
    EXPECT_EQ(tiny->refcnt, tinyRefs);

    // Nothing was left asleep: the next request draws at once.
    Poly(Items().Text(0, "z"));
    ASSERT_EQ(calls.size(), 1u);
    // Drawn with the client's own GC, which shows that no wait and no scratch GC were involved.
    EXPECT_EQ(calls[0].gc, gc);
}

} // namespace
