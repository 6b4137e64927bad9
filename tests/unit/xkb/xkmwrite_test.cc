// The compiled keymap writer's layout: contents entries that chain through
// the file, headers that repeat them, and sections in byte form.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "core/property/atom.h"
#include "xkb/xkballoc.h"
#include "xkb/xkmwrite.h"

namespace {

// Reads the low byte first, so bytes 08 00 give 8. There is no range check: both at and at + 1
// must lie inside b.
unsigned Get16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}

// Passes the length without the terminator; TRUE makes the atom when the name has none yet.
Atom A(const char* s) {
    return MakeAtom(s, std::strlen(s), TRUE);
}

class XkmWrite : public ::testing::Test {
  protected:
    // Names are stored as atoms, so the atom table must exist before a test calls A().
    void SetUp() override { InitAtoms(); }
};

TEST_F(XkmWrite, ContentsEntriesChainThroughTheFileAndHeadersRepeatThem) {
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();
    xkb->minKeyCode = 8;
    xkb->maxKeyCode = 20;
    ASSERT_EQ(SrvXkbAllocClientMap(xkb, XkbAllClientInfoMask, XkbNumRequiredTypes), Success);
    ASSERT_EQ(SrvXkbInitCanonicalKeyTypes(xkb, 0xf, -1), Success);
    ASSERT_EQ(SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0), Success);
    ASSERT_EQ(SrvXkbAllocNames(xkb, XkbAllNamesMask, 0, 0), Success);
    ASSERT_EQ(SrvXkbAllocIndicatorMaps(xkb), Success);
    XkbFileInfo info{XkmKeymapFile, 0, xkb};
    std::vector<uint8_t> file;
    unsigned written = 0;
    // ~0u asks for all sections at once. The writer leaves out those without data and reports the
    // rest in written, which must match the present bits in the header.
    ASSERT_TRUE(XkmWriteBuffer(&info, ~0u, &file, &written));
    // No compatibility map and no geometry: those are left out.
    EXPECT_EQ(written, XkmTypesMask | XkmSymbolsMask | XkmIndicatorsMask | XkmKeyNamesMask |
                           XkmVirtualModsMask);
    ASSERT_GE(file.size(), 12u);
    // The cast to unsigned keeps the shift of the fourth byte from running into the sign bit of
    // int.
    EXPECT_EQ(file[0] | file[1] << 8 | file[2] << 16 | unsigned(file[3]) << 24, XkmFileMagic);
    EXPECT_EQ(file[4], XkmKeymapFile);
    EXPECT_EQ(file[5], 8);
    EXPECT_EQ(file[6], 20);
    unsigned entries = file[7];
    EXPECT_EQ(entries, 5u);
    EXPECT_EQ(Get16(file, 8), written);
    // A 12-byte header and 8 bytes for each contents entry come before the first section. With
    // five entries that section starts at 52.
    size_t next = 12 + 8 * entries;
    for (unsigned i = 0; i < entries; ++i) {
        size_t toc = 12 + 8 * i;
        // An entry holds its section's offset at byte 6 and its size at byte 4. The offset is
        // asserted before next is used as an index, because a wrong one would make the comparison
        // below read the wrong place.
        ASSERT_EQ(Get16(file, toc + 6), next) << i;
        EXPECT_EQ(std::memcmp(&file[toc], &file[next], 8), 0) << i;
        // The size counts the section's own 8-byte header, so adding it lands on the next section.
        // After the last one the sum must be the file size, which leaves no room for gaps or
        // trailing bytes.
        next += Get16(file, toc + 4);
    }
    EXPECT_EQ(next, file.size());
    // The sections come in the reader's order.
    EXPECT_EQ(Get16(file, 12), XkmVirtualModsIndex);
    EXPECT_EQ(Get16(file, 20), XkmKeyNamesIndex);
    EXPECT_EQ(Get16(file, 28), XkmTypesIndex);
    SrvXkbFreeKeyboard(xkb, XkbAllComponentsMask, TRUE);
}

TEST_F(XkmWrite, VirtualModifiersInByteForm) {
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();
    xkb->minKeyCode = 8;
    xkb->maxKeyCode = 9;
    ASSERT_EQ(SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0), Success);
    ASSERT_EQ(SrvXkbAllocNames(xkb, XkbAllNamesMask, 0, 0), Success);
    xkb->serverMap->vmods[1] = 0x08;
    xkb->serverMap->vmods[3] = 0x10;
    xkb->names->vmods[3] = A("NumLock");
    XkbFileInfo info{XkmKeymapFile, 0, xkb};
    std::vector<uint8_t> file;
    ASSERT_TRUE(XkmWriteBuffer(&info, XkmVirtualModsMask, &file));
    // Skips the 12-byte header, the single 8-byte contents entry and the section's 8-byte header.
    // The fixed offset holds because just one section was asked for.
    const std::vector<uint8_t> body(file.begin() + 20 + 8, file.end());
    // The masks are 1 << 1 | 1 << 3 = 0x0a and 1 << 3 = 0x08, both low byte first. The name takes
    // 2 bytes of count and 7 of text, 9 in all, and so 3 of padding.
    const std::vector<uint8_t> expect = {0x0a, 0x00, 0x08, 0x00, 0x08, 0x10, 0,   0, 7, 0,
                                         'N',  'u',  'm',  'L',  'o',  'c',  'k', 0, 0, 0};
    // bound 1 and 3, named 3; two masks padded to 4; "NumLock" counted and
    // padded to 12 bytes.
    EXPECT_EQ(body, expect);
    SrvXkbFreeKeyboard(xkb, XkbAllComponentsMask, TRUE);
}

TEST_F(XkmWrite, AssembledFilesRefuseWhatSixteenBitsCannotHold) {
    std::vector<uint8_t> out;
    // Section sizes are 16-bit, with 65535 as the largest, so 70000 must be refused and out left
    // empty.
    EXPECT_FALSE(XkmAssembleFile(XkmKeymapFile, 8, 9, {{0, std::vector<uint8_t>(70000)}}, &out));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(XkmAssembleFile(XkmKeymapFile, 8, 9, {{40, {1, 2, 3, 4}}}, &out));
    EXPECT_EQ(Get16(out, 8), 0u); // a type above 15 has no present bit
    EXPECT_EQ(out.size(), 12u + 8 + 8 + 4);
}

TEST_F(XkmWrite, FilesAreCreatedExclusivelyAndNeverThroughALink) {
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();
    xkb->minKeyCode = 8;
    xkb->maxKeyCode = 9;
    ASSERT_EQ(SrvXkbAllocNames(xkb, XkbAllNamesMask, 0, 0), Success);
    XkbFileInfo info{XkmKeymapFile, 0, xkb};
    char dir[] = "/tmp/xkmwrite-test.XXXXXX";
    // mkdtemp writes the directory's name into dir, which is why it is an array and not a pointer
    // to a literal. The directory is new, so nothing is at path before the first write.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/out.xkm", link = std::string(dir) + "/link.xkm";
    ASSERT_TRUE(XkmWriteFile(&info, XkmKeyNamesMask, path.c_str()));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), {}};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(XkmWriteBuffer(&info, XkmKeyNamesMask, &bytes));
    EXPECT_EQ(written, bytes);
    EXPECT_FALSE(XkmWriteFile(&info, XkmKeyNamesMask, path.c_str()));
    // The link's target does not exist. Opening through the link would create it, and the access
    // check below would then find it.
    ASSERT_EQ(symlink((std::string(dir) + "/elsewhere").c_str(), link.c_str()), 0);
    EXPECT_FALSE(XkmWriteFile(&info, XkmKeyNamesMask, link.c_str()));
    EXPECT_NE(access((std::string(dir) + "/elsewhere").c_str(), F_OK), 0);
    // rmdir removes an empty directory only, so the file and the link go first.
    unlink(path.c_str());
    unlink(link.c_str());
    rmdir(dir);
    SrvXkbFreeKeyboard(xkb, XkbAllComponentsMask, TRUE);
}

} // namespace
