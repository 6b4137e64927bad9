/*
 * Exercises the atom table through a fixture that builds it before each test and frees it
 * afterwards, so a test begins with the 68 predefined atoms and its first new name gets 69. Names
 * go in through MakeAtom with an explicit length and come back through NameForAtom as terminated
 * strings, while lastAtom and tableLength show how the table fills and grows. Numbers are handed
 * out in sequence, so the expected values depend on the order of the creating calls within a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/property/atom.h"

namespace {

class AtomTest : public ::testing::Test {
  protected:
    void SetUp() override { InitAtoms(); }
    void TearDown() override { FreeAllAtoms(); }
    // With makeit FALSE this is a pure lookup that yields None for an unknown name.
    static Atom Make(const std::string& name, Bool makeit = TRUE) {
        return MakeAtom(name.data(), static_cast<unsigned>(name.size()), makeit);
    }
};

TEST_F(AtomTest, PredefinedAtomsHaveTheProtocolsNamesAndNumbers) {
    EXPECT_EQ(lastAtom, 68u);
    for (const PredefinedAtom& p : predefinedAtoms) {
        EXPECT_STREQ(NameForAtom(p.atom), p.name);
        EXPECT_EQ(Make(p.name, FALSE), p.atom);
    }
    EXPECT_EQ(Make("PRIMARY", FALSE), 1u);
    EXPECT_EQ(Make("CUT_BUFFER7", FALSE), 16u);
    EXPECT_EQ(Make("RGB_GREEN_MAP", FALSE), 29u);
    EXPECT_EQ(Make("WM_TRANSIENT_FOR", FALSE), 68u);
    EXPECT_STREQ(NameForAtom(XA_WM_CLASS), "WM_CLASS");
}

TEST_F(AtomTest, NewAtomsAreNumberedFrom69AndInternedOnce) {
    EXPECT_EQ(Make("_NET_WM_NAME"), 69u);
    EXPECT_EQ(Make("_NET_WM_NAME"), 69u);
    EXPECT_EQ(Make("UTF8_STRING"), 70u);
    EXPECT_EQ(Make("_NET_WM_NAME", FALSE), 69u);
    EXPECT_STREQ(NameForAtom(70), "UTF8_STRING");
}

TEST_F(AtomTest, OnlyIfExistsCreatesNothing) {
    EXPECT_EQ(Make("NOT_THERE", FALSE), None);
    EXPECT_EQ(lastAtom, 68u);
    EXPECT_EQ(Make("NOT_THERE"), 69u);
}

TEST_F(AtomTest, NamesAreComparedOverTheGivenLengthOnly) {
    EXPECT_EQ(MakeAtom("PRIMARY", 3, FALSE), None);
    Atom pri = MakeAtom("PRIMARY", 3, TRUE);
    EXPECT_EQ(pri, 69u);
    EXPECT_STREQ(NameForAtom(pri), "PRI");
    EXPECT_EQ(Make("PRIMARY", FALSE), 1u);
    // Prefixes and extensions of one another are all distinct.
    EXPECT_EQ(Make("PRIMARYX"), 70u);
    EXPECT_EQ(Make("PRIMAR"), 71u);
    EXPECT_EQ(Make(""), 72u);
    EXPECT_EQ(Make("", FALSE), 72u);
}

TEST_F(AtomTest, TableGrowsPast100AndEveryAtomStillAnswers) {
    // The 31 names take 69 to 99, the last index a table of 100 entries can hold, so atom 100
    // forces the growth to 200.
    for (int i = 0; i < 31; i++)
        Make("grow" + std::to_string(i));
    EXPECT_EQ(tableLength, 100u);
    EXPECT_EQ(Make("grow31"), 100u); // the 32nd new atom
    EXPECT_EQ(tableLength, 200u);
    for (int i = 32; i < 5000; i++)
        ASSERT_EQ(Make("grow" + std::to_string(i)), static_cast<Atom>(69 + i));
    for (int i = 0; i < 5000; i++) {
        std::string name = "grow" + std::to_string(i);
        ASSERT_EQ(Make(name, FALSE), static_cast<Atom>(69 + i));
        ASSERT_STREQ(NameForAtom(69 + i), name.c_str());
    }
    for (const PredefinedAtom& p : predefinedAtoms)
        ASSERT_EQ(Make(p.name, FALSE), p.atom);
}

// Names in sorted order would make an unbalanced search tree a list as deep
// as the atom count; lookups and the reset must still be cheap and safe.
TEST_F(AtomTest, ManySortedNamesWithSharedPrefixes) {
    std::string name(200, 'a');
    for (int i = 0; i < 20000; i++) {
        // Nine digits fill offsets 190 to 198 and the terminator lands on 199, hence the length of
        // 199 passed below. The names differ only in their tail.
        std::snprintf(name.data() + 190, 11, "%09d", i);
        ASSERT_EQ(MakeAtom(name.c_str(), 199, TRUE), static_cast<Atom>(69 + i));
    }
    std::snprintf(name.data() + 190, 11, "%09d", 12345);
    EXPECT_EQ(MakeAtom(name.c_str(), 199, FALSE), static_cast<Atom>(69 + 12345));
    FreeAllAtoms();
    // The table is built again so that TearDown has one to free.
    InitAtoms();
    EXPECT_EQ(lastAtom, 68u);
}

TEST_F(AtomTest, ValidAtomAndNameForAtomBounds) {
    EXPECT_FALSE(ValidAtom(None));
    EXPECT_TRUE(ValidAtom(1));
    EXPECT_TRUE(ValidAtom(68));
    EXPECT_FALSE(ValidAtom(69));
    EXPECT_EQ(NameForAtom(None), nullptr);
    EXPECT_EQ(NameForAtom(lastAtom + 1), nullptr);
    EXPECT_EQ(NameForAtom(0xffffffff), nullptr);
}

TEST_F(AtomTest, ANewGenerationStartsAgainAt69) {
    Make("ONE");
    Make("TWO");
    // There is no FreeAllAtoms before this call: InitAtoms itself has to drop the old names and
    // return the table to its first size.
    InitAtoms();
    EXPECT_EQ(lastAtom, 68u);
    EXPECT_EQ(Make("ONE", FALSE), None);
    EXPECT_EQ(Make("TWO"), 69u);
    EXPECT_EQ(tableLength, 100u);
}

TEST_F(AtomTest, NamesAreCopied) {
    char buffer[] = "TRANSIENT_NAME";
    Atom a = MakeAtom(buffer, static_cast<unsigned>(std::strlen(buffer)), TRUE);
    // The size less one keeps the terminator, so the buffer stays a valid string with other
    // contents.
    std::memset(buffer, 'x', sizeof buffer - 1);
    EXPECT_STREQ(NameForAtom(a), "TRANSIENT_NAME");
}

} // namespace
