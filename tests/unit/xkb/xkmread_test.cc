// The compiled keymap reader over files built in memory with the writer:
// what it reads back, the failures it reports, and broken files it
// refuses without leaving a half-read component.
#include <gtest/gtest.h>

#include <string>

#include "unit/xkb/xkm_keymap.h"
#include "xkb/xkbtext.h"
#include "xkb/xkmread.h"

namespace {

using xkmtest::A;
using xkmtest::AllSections;
using xkmtest::MemFile;

// The file is little-endian: bytes 0x34, 0x12 give 0x1234. The caller makes sure that at + 1 is
// inside the file.
unsigned Get16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}
void Put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
    b[at] = v & 0xff;
    b[at + 1] = (v >> 8) & 0xff;
}

// Offset just after the counted string at at.
size_t SkipString(const std::vector<uint8_t>& b, size_t at) {
    // A string is a two-byte count and its characters, padded to a multiple of four. A count of 6
    // gives (2 + 6 + 3) & ~3 = 8 bytes, and an empty string still takes 4.
    return at + ((2 + Get16(b, at) + 3) & ~size_t(3));
}

// Offset of the body of the file's section of that type.
size_t BodyOf(const std::vector<uint8_t>& file, unsigned type) {
    // Byte 7 holds the number of contents entries, which start at byte 12 and take eight bytes
    // each: the type at 0, the size at 4 and the offset at 6. The section starts with a repeat of
    // its entry, so the body is eight bytes further on.
    for (unsigned i = 0; i < file[7]; i++)
        if (Get16(file, 12 + 8 * i) == type) return Get16(file, 12 + 8 * i + 6) + 8;
    // Fails the test but does not stop it, so the caller goes on with offset 0.
    ADD_FAILURE() << "no section " << type;
    return 0;
}

// Owns the last keyboard read, in result, and frees it before the next read and at the end of the
// test. Keyboards that a test builds itself are freed by that test.
class XkmRead : public ::testing::Test {
  protected:
    void SetUp() override {
        InitAtoms();
        // The error variables are global, so an earlier test's failure would otherwise still be
        // seen here.
        _XkbErrCode = 0;
        _XkbErrLocation = nullptr;
        _XkbErrData = 0;
    }
    void TearDown() override { Free(); }
    void Free() {
        SrvXkbFreeKeyboard(result.xkb, 0, TRUE);
        // Emptying the result keeps the keyboard from being freed twice and lets the next read
        // start from nothing.
        result = XkbFileInfo{};
    }
    // Returns the mask of sections that were asked for but not read, so 0 means complete success.
    // By default all are wanted and none is needed.
    unsigned Read(const std::vector<uint8_t>& bytes, unsigned need = 0,
                  unsigned want = AllSections) {
        Free();
        MemFile file(bytes);
        return XkmReadFile(file.get(), need, want, &result);
    }
    // The keyboard stays the caller's. EXPECT is used because a gtest ASSERT cannot return from a
    // function that has a result.
    std::vector<uint8_t> Write(XkbKeyboard* xkb, unsigned sections = AllSections) {
        XkbFileInfo info{XkmKeymapFile, 0, xkb};
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(XkmWriteBuffer(&info, sections, &bytes));
        return bytes;
    }
    std::string Message() const {
        // Guards the message table against a code beyond its end.
        return _XkbErrCode < XkbNumErrMessages ? _XkbErrMessages[_XkbErrCode] : "?";
    }

    XkbFileInfo result{};
};

TEST_F(XkmRead, WhatIsReadWritesTheSameFileAgain) {
    const std::vector<uint8_t> file = xkmtest::SampleFile();
    // The checks below follow result.xkb, so the test has to stop here if the read fails.
    ASSERT_EQ(Read(file), 0u);
    EXPECT_EQ(result.type, XkmKeymapFile);
    EXPECT_EQ(result.defined, AllSections);
    // Writing the result again and comparing the bytes covers the file as a whole. The single
    // checks below catch what the reader and the writer could both get wrong in the same way.
    EXPECT_EQ(Write(result.xkb), file);

    XkbKeyboard* xkb = result.xkb;
    EXPECT_EQ(xkb->minKeyCode, xkmtest::MinKey);
    EXPECT_EQ(xkb->maxKeyCode, xkmtest::MaxKey);
    // Explicit types and the three-level type, its map and names.
    EXPECT_EQ(xkb->serverMap->explicitComponents[13] & 0x0f, 0x03);
    EXPECT_EQ(xkb->clientMap->keySymMap[15].ktIndex[0], 4);
    const XkbKeyType& three = xkb->clientMap->types[4];
    EXPECT_EQ(three.name, A("THREE_LEVEL"));
    EXPECT_EQ(three.numLevels, 3);
    EXPECT_TRUE(three.map[0].active);
    EXPECT_FALSE(three.map[1].active);
    EXPECT_EQ(three.levelNames[2], A("Third"));
    // Repeat, behaviors and actions.
    EXPECT_FALSE(xkb->controls->perKeyRepeat[17 / 8] & (1u << (17 % 8)));
    EXPECT_EQ(xkb->serverMap->behaviors[14].type, XkbKB_Lock);
    EXPECT_EQ(XkbKeyActionsPtr(xkb, 14)->any.type, XkbSA_LockMods);
    EXPECT_EQ(xkb->controls->numGroups, 2);
    // The group compatibility mask takes in its virtual modifier's mapping.
    EXPECT_EQ(xkb->compatMap->groups[2].mask, 0x10 | 0x10);
    // Geometry pointers land inside their arrays.
    const XkbGeometry* g = xkb->geometry;
    // The addresses are compared within the keyboard that was read, so a pointer kept as an offset
    // or aimed at another array would fail.
    EXPECT_EQ(g->baseColor, &g->colors[0]);
    EXPECT_EQ(g->shapes[0].approx, &g->shapes[0].outlines[1]);
    EXPECT_EQ(g->shapes[1].bounds.x1, -3);
    EXPECT_EQ(g->sections[0].overlays[0].rows[0].numKeys, 1);
}

TEST_F(XkmRead, KeysWithoutExplicitTypesGetThemFromEachGroupsSymbols) {
    XkbKeyboard* xkb = xkmtest::SampleKeymap();
    // Two groups of width 2: letters, then keypad symbols.
    xkmtest::SetKey(xkb, 18, XkbTwoLevelIndex, {0x62, 0x42, 0xffb1, 0xff9c}, 2);
    // The key has room for two symbols but the second is NoSymbol, so it is expected to come back
    // as ONE_LEVEL although it was set up as TWO_LEVEL.
    xkmtest::SetKey(xkb, 19, XkbTwoLevelIndex, {0x31, NoSymbol}, 1);
    // With no explicit bits the reader has to choose the types. Both groups are set up as
    // TWO_LEVEL, so ALPHABETIC and KEYPAD below can only come from the symbols.
    xkb->serverMap->explicitComponents[18] = 0;
    const std::vector<uint8_t> file = Write(xkb);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
    ASSERT_EQ(Read(file), 0u);
    const XkbSymMap& m = result.xkb->clientMap->keySymMap[18];
    EXPECT_EQ(m.ktIndex[0], XkbAlphabeticIndex);
    EXPECT_EQ(m.ktIndex[1], XkbKeypadIndex);
    EXPECT_EQ(result.xkb->clientMap->keySymMap[19].ktIndex[0], XkbOneLevelIndex);
    EXPECT_EQ(result.xkb->clientMap->keySymMap[11].ktIndex[0], XkbAlphabeticIndex);
}

// Offset of key type t's record in the types section.
size_t TypeRecord(const std::vector<uint8_t>& f, unsigned t) {
    // The section's name is followed by four bytes that begin with the type count, and then by the
    // records.
    size_t at = SkipString(f, BodyOf(f, XkmTypesIndex)) + 4;
    for (unsigned i = 0; i < t; i++) {
        // The lengths of a record's variable parts stand in its eight fixed bytes, so each earlier
        // record has to be walked to find the next.
        unsigned entries = f[at + 4], levelNames = f[at + 5], preserve = f[at + 6];
        // Skips the fixed bytes, four bytes for each map entry and the type's name. Preserve
        // entries, if there are any, take another four bytes per map entry, and the level names
        // come last.
        at = SkipString(f, at + 8 + 4 * entries);
        if (preserve) at += 4 * entries;
        for (unsigned l = 0; l < levelNames; l++)
            at = SkipString(f, at);
    }
    return at;
}

TEST_F(XkmRead, FailuresReportTheirCodeAndData) {
    // A row breaks the file in one of two ways: change edits the keyboard before it is written, so
    // the layout stays consistent, and patch edits the finished bytes. The unused one is null. The
    // data of the magic row is the first four bytes read as a little-endian number: 0x0f, 'm',
    // 'k', 'y' give 0x796b6d0f.
    struct Case {
        const char* what;
        void (*change)(XkbKeyboard* xkb);
        void (*patch)(std::vector<uint8_t>& file);
        const char* message;
        unsigned data;
    } cases[] = {
        {"file version 14", nullptr, [](std::vector<uint8_t>& f) { f[0] = 14; }, "bad file version",
         14},
        {"another magic", nullptr, [](std::vector<uint8_t>& f) { f[3] = 'y'; }, "bad file type",
         0x796b6d0f},
        {"three types", nullptr,
         [](std::vector<uint8_t>& f) { Put16(f, SkipString(f, BodyOf(f, XkmTypesIndex)), 3); },
         "required key types not present", 3},
        {"type 1 of three levels", nullptr,
         [](std::vector<uint8_t>& f) { f[TypeRecord(f, 1) + 1] = 3; }, "illegal width for type", 1},
        {"a required type misnamed",
         [](XkbKeyboard* x) { x->clientMap->types[2].name = A("ALPHA"); }, nullptr,
         "illegal name for type", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XkbKeyboard* xkb = xkmtest::SampleKeymap();
        if (c.change) c.change(xkb);
        std::vector<uint8_t> file = Write(xkb);
        SrvXkbFreeKeyboard(xkb, 0, TRUE);
        if (c.patch) c.patch(file);
        // Cleared so that the message checked below comes from this row's read and not from an
        // earlier one.
        _XkbErrCode = 0;
        EXPECT_NE(Read(file), 0u);
        EXPECT_EQ(Message(), c.message);
        EXPECT_EQ(_XkbErrData, c.data);
    }
}

TEST_F(XkmRead, ALongCountedStringKeepsNinetyNineCharactersAndReadsOnAfterIt) {
    XkbKeyboard* xkb = xkmtest::SampleKeymap();
    const std::string longName(200, 'k');
    xkb->names->types = A(longName.c_str());
    // Only the types section is written, so only that one is asked for below; others would be
    // reported as missing.
    const std::vector<uint8_t> file = Write(xkb, XkmTypesMask);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
    ASSERT_EQ(Read(file, 0, XkmTypesMask), 0u);
    // The name is cut to 99 characters, but the reader must still pass all 200 and their padding
    // to find the count of types.
    EXPECT_STREQ(NameForAtom(result.xkb->names->types), longName.substr(0, 99).c_str());
    // The types after it were read from the right place.
    EXPECT_EQ(result.xkb->clientMap->numTypes, 5);
    EXPECT_EQ(result.xkb->clientMap->types[4].name, A("THREE_LEVEL"));
}

TEST_F(XkmRead, AMissingNeededSectionFailsBeforeAnythingIsRead) {
    const std::vector<uint8_t> file = xkmtest::SampleFile(AllSections & ~XkmGeometryMask);
    // A needed section is absent, so the result names everything asked for, even the types and
    // symbols that the file does contain.
    EXPECT_EQ(Read(file, XkmGeometryMask | XkmTypesMask, XkmSymbolsMask),
              XkmGeometryMask | XkmTypesMask | XkmSymbolsMask);
    EXPECT_EQ(_XkbErrCode, 12u);
    // The data names only the needed section that is absent.
    EXPECT_EQ(_XkbErrData, XkmGeometryMask);
    EXPECT_EQ(result.xkb, nullptr);
    // Only wanted, it is simply left in the result.
    EXPECT_EQ(Read(file, XkmTypesMask, XkmGeometryMask | XkmSymbolsMask), XkmGeometryMask);
    EXPECT_EQ(result.defined, XkmTypesMask | XkmSymbolsMask);
}

// Broken sections: each fails, its component is gone and out of the
// defined mask, and the other sections are still read.
TEST_F(XkmRead, ABrokenSectionLeavesNoComponentBehind) {
    struct Case {
        const char* what;
        // An index, not a mask; it is shifted into a bit for the comparisons below.
        unsigned section;
        void (*change)(XkbKeyboard* xkb);
        void (*patch)(std::vector<uint8_t>& file);
        // Tells whether the broken component is gone from the keyboard. Types and symbols are
        // parts of the client map, so there a member is checked and not the map itself.
        bool (*absent)(const XkbKeyboard* xkb);
    } cases[] = {
        {"indicator number 33", XkmIndicatorsIndex, nullptr,
         [](std::vector<uint8_t>& f) { f[SkipString(f, BodyOf(f, XkmIndicatorsIndex) + 8)] = 33; },
         [](const XkbKeyboard* x) { return x->indicators == nullptr; }},
        {"indicator number 0", XkmIndicatorsIndex, nullptr,
         [](std::vector<uint8_t>& f) { f[SkipString(f, BodyOf(f, XkmIndicatorsIndex) + 8)] = 0; },
         [](const XkbKeyboard* x) { return x->indicators == nullptr; }},
        {"five groups", XkmSymbolsIndex, nullptr,
         [](std::vector<uint8_t>& f) {
             // Key 8 has no symbols: its record follows the group names.
             size_t at = SkipString(f, BodyOf(f, XkmSymbolsIndex)) + 4;
             // The sample has two group names, English and Greek.
             for (int g = 0; g < 2; g++)
                 at = SkipString(f, at);
             // The group count of key 8. A key can have four groups at most.
             f[at + 1] = 5;
         },
         [](const XkbKeyboard* x) { return x->clientMap->keySymMap == nullptr; }},
        {"a map entry beyond its type's levels", XkmTypesIndex,
         [](XkbKeyboard* x) { x->clientMap->types[4].map[1].level = 3; }, nullptr,
         [](const XkbKeyboard* x) { return x->clientMap->types == nullptr; }},
        {"a key shape outside the shapes", XkmGeometryIndex,
         [](XkbKeyboard* x) { x->geometry->sections[0].rows[0].keys[0].shapeIndex = 2; }, nullptr,
         [](const XkbKeyboard* x) { return x->geometry == nullptr; }},
        {"a key colour outside the colours", XkmGeometryIndex,
         [](XkbKeyboard* x) { x->geometry->sections[0].rows[0].keys[1].colorIndex = 9; }, nullptr,
         [](const XkbKeyboard* x) { return x->geometry == nullptr; }},
        {"a doodad colour outside the colours", XkmGeometryIndex,
         [](XkbKeyboard* x) { x->geometry->doodads[2].colorIndex = 2; }, nullptr,
         [](const XkbKeyboard* x) { return x->geometry == nullptr; }},
        {"an indicator doodad's shape outside the shapes", XkmGeometryIndex,
         [](XkbKeyboard* x) { x->geometry->doodads[0].shapeIndex = 5; }, nullptr,
         [](const XkbKeyboard* x) { return x->geometry == nullptr; }},
        {"an approximating outline outside the outlines", XkmGeometryIndex, nullptr,
         [](std::vector<uint8_t>& f) {
             // Name, the fixed part, label font, one property, two colours,
             // then the first shape's name and its outline count.
             size_t at = SkipString(f, BodyOf(f, XkmGeometryIndex)) + 20;
             // The six strings are the label font, the property's name and value, the two colours
             // and the shape's name.
             for (int i = 0; i < 6; i++)
                 at = SkipString(f, at);
             // NORM has outlines 0 and 1, so 2 is the first index outside.
             f[at + 2] = 2;
         },
         [](const XkbKeyboard* x) { return x->geometry == nullptr; }},
        {"an overlay row under no row", XkmGeometryIndex,
         [](XkbKeyboard* x) { x->geometry->sections[0].overlays[0].rows[0].rowUnder = 2; }, nullptr,
         [](const XkbKeyboard* x) { return x->geometry == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XkbKeyboard* xkb = xkmtest::SampleKeymap();
        if (c.change) c.change(xkb);
        std::vector<uint8_t> file = Write(xkb);
        SrvXkbFreeKeyboard(xkb, 0, TRUE);
        if (c.patch) c.patch(file);
        // Exactly one bit may be reported: the other sections must be read although one of them
        // failed.
        EXPECT_EQ(Read(file), 1u << c.section);
        // Stops before absent follows the pointer.
        ASSERT_NE(result.xkb, nullptr);
        EXPECT_EQ(result.defined, AllSections & ~(1u << c.section));
        EXPECT_TRUE(c.absent(result.xkb));
    }
}

// Sizes, offsets and counts that point outside the file or the section.
TEST_F(XkmRead, LayoutFieldsOutsideTheFileAreRefused) {
    const std::vector<uint8_t> good = xkmtest::SampleFile();
    struct Case {
        const char* what;
        void (*patch)(std::vector<uint8_t>& file);
        // The sections expected to be unread. It can be 0 although an error is reported, as for
        // the size beyond the end.
        unsigned missing;
    } cases[] = {
        // The first entry's offset beyond the end: no header matches, so
        // reading stops there.
        {"an offset beyond the end", [](std::vector<uint8_t>& f) { Put16(f, 12 + 6, 0xfff0); },
         AllSections},
        // The header repeats the entry, and the body, all there, is read;
        // the sizes that differ are reported.
        {"a size beyond the end",
         [](std::vector<uint8_t>& f) {
             // The last entry's size is changed both in the contents table and in the section's
             // own header, so that the two still agree.
             size_t last = 12 + 8 * (f[7] - 1);
             Put16(f, last + 4, 0xffff);
             Put16(f, Get16(f, last + 6) + 4, 0xffff);
         },
         0},
        {"a counted string longer than its section",
         [](std::vector<uint8_t>& f) { Put16(f, BodyOf(f, XkmKeyNamesIndex), 0x7fff); },
         XkmKeyNamesMask},
        {"a type count beyond the section",
         [](std::vector<uint8_t>& f) {
             size_t at = BodyOf(f, XkmTypesIndex);
             // Steps over the section's name, with the same rounding as SkipString, to the
             // two-byte count of types.
             Put16(f, at + ((2 + Get16(f, at) + 3) & ~3u), 200);
         },
         XkmTypesMask},
        {"a truncated file", [](std::vector<uint8_t>& f) { f.resize(f.size() - 30); },
         XkmGeometryMask},
        {"contents entries beyond the file", [](std::vector<uint8_t>& f) { f.resize(20); },
         AllSections},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = good;
        c.patch(file);
        _XkbErrCode = 0;
        EXPECT_EQ(Read(file), c.missing);
        // Checked for each row, because a read that returns 0 must still leave an error code when
        // the layout was wrong.
        EXPECT_NE(_XkbErrCode, 0u);
    }
}

TEST_F(XkmRead, AtMostSixteenContentsEntriesAreRead) {
    // Twenty entries are more than the reader takes. All but one are empty virtual modifier
    // sections, so reading several of the same type must work too.
    std::vector<XkmSectionBody> sections(20, XkmSectionBody{XkmVirtualModsIndex, {0, 0, 0, 0}});
    // Entry 17 is past the sixteen that are read, so the types count as missing although the file
    // has them.
    sections[17] = XkmSectionBody{XkmTypesIndex, {0, 0, 0, 0, 0, 0, 0, 0}};
    std::vector<uint8_t> file;
    ASSERT_TRUE(XkmAssembleFile(XkmKeymapFile, 8, 9, sections, &file));
    EXPECT_EQ(Read(file, 0, XkmVirtualModsMask | XkmTypesMask), XkmTypesMask);
    MemFile f(file);
    XkmFileInfo info;
    // The same constant sizes the array and is passed as the limit, so a larger count in the file
    // cannot write past its end.
    XkmSectionInfo toc[XkmMaxTOCEntries];
    ASSERT_TRUE(XkmReadTOC(f.get(), &info, XkmMaxTOCEntries, toc));
    // The search must stay within the entries that were read as well.
    EXPECT_EQ(XkmFindTOCEntry(&info, toc, XkmTypesIndex), nullptr);
}

TEST_F(XkmRead, SectionsAndTheirNamesOneByOne) {
    const std::vector<uint8_t> file = xkmtest::SampleFile();
    MemFile f(file);
    EXPECT_TRUE(XkmProbe(f.get()));
    // The probe has moved the stream, and the contents are read from the start of the file.
    std::rewind(f.get());
    XkmFileInfo info;
    XkmSectionInfo toc[XkmMaxTOCEntries];
    ASSERT_TRUE(XkmReadTOC(f.get(), &info, XkmMaxTOCEntries, toc));
    // Points into toc, so it is valid only as long as that array.
    XkmSectionInfo* geom = XkmFindTOCEntry(&info, toc, XkmGeometryIndex);
    ASSERT_NE(geom, nullptr);
    char* name = XkmReadFileSectionName(f.get(), geom);
    EXPECT_STREQ(name, "sample(pc)");
    // The name belongs to the caller.
    Xfree(name);
    // The indicators section has no name of its own, which is reported as null.
    EXPECT_EQ(XkmReadFileSectionName(f.get(), XkmFindTOCEntry(&info, toc, XkmIndicatorsIndex)),
              nullptr);
    // A single section is read into a keyboard that already exists. The fixture frees it at the
    // end.
    result.xkb = SrvXkbAllocKeyboard();
    unsigned loaded = 0;
    EXPECT_TRUE(XkmReadFileSection(f.get(), geom, &result, &loaded));
    EXPECT_EQ(loaded, XkmGeometryMask);
    EXPECT_EQ(result.xkb->geometry->numSections, 1);
    // A header that does not repeat its entry.
    XkmSectionInfo moved = *geom;
    // Four bytes further on lies the middle of the section's header, so what is read there cannot
    // match the entry.
    moved.offset += 4;
    EXPECT_FALSE(XkmReadFileSection(f.get(), &moved, &result, &loaded));
    EXPECT_EQ(_XkbErrCode, 12u);
    EXPECT_STREQ(_XkbErrLocation, "XkmReadFileSection");
}

// Every prefix of a file and every byte changed: refused or read, never a
// fault (the sanitizers watch).
TEST_F(XkmRead, EveryTruncationAndEveryChangedByteIsSafe) {
    const std::vector<uint8_t> good = xkmtest::SampleFile();
    // Starts with the empty file, for which MemFile uses a temporary one, and steps by three to
    // keep the number of reads down.
    for (size_t n = 0; n < good.size(); n += 3) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        // Each cut loses part of a section or of the contents, so at least one section must be
        // reported.
        EXPECT_NE(Read(cut), 0u) << n;
    }
    // Changes one byte at a time to three values. Zero or 0xff may equal the old byte, but adding
    // one always differs, with 0xff wrapping to 0.
    for (size_t at = 0; at < good.size(); at++)
        for (uint8_t v : {uint8_t(0), uint8_t(0xff), uint8_t(good[at] + 1)}) {
            std::vector<uint8_t> changed = good;
            changed[at] = v;
            // The result is not checked, because many changes, such as a different colour or
            // position, still give a file that reads completely. The next read frees the keyboard.
            Read(changed);
        }
}

} // namespace
