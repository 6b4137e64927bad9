// StartProxy's option list: what is answered, where, and what makes the
// whole negotiation fail.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "extensions/lbx/lbxopts.h"
#include "extensions/lbx/lbxzlib.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Assembles option lists byte by byte, hands them to LbxOptionParse and compares both the reply
// and the state left in LbxNegOpts. Opt, Named, Cat and Delta make the pieces and List puts the
// option count in front. An answer in the reply starts with the position of its option in the
// list, not its code, and then its own length. The last test feeds random lists to the same parser
// and checks what must hold whatever the bytes are.
Bytes Opt(int code, const Bytes& data) {
    // The length byte counts the code and itself, hence the 2; an option with one data byte has
    // length 3.
    Bytes o = {static_cast<unsigned char>(code), static_cast<unsigned char>(data.size() + 2)};
    o.insert(o.end(), data.begin(), data.end());
    return o;
}
Bytes List(const std::vector<Bytes>& options) {
    Bytes l = {static_cast<unsigned char>(options.size())};
    for (const Bytes& o : options)
        l.insert(l.end(), o.begin(), o.end());
    return l;
}
// A name with its length byte, then extra bytes.
Bytes Named(const std::string& name, const Bytes& extra = {}) {
    Bytes b = {static_cast<unsigned char>(name.size())};
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}
Bytes Cat(std::vector<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
Bytes Delta(int count, int words) {
    // The last of each three bytes is the value wanted: the number of entries, then their size in
    // 4-byte words. The parser keeps the size in bytes, so 16 words become 64.
    return {0, 0, static_cast<unsigned char>(count), 0, 0, static_cast<unsigned char>(words)};
}

class LbxOptionsTest : public ::testing::Test {
  protected:
    // Every test starts from the defaults, and what a parse allocates is released by the matching
    // free.
    void SetUp() override { LbxOptionInit(&pno); }
    void TearDown() override { LbxOptionFree(&pno); }
    // The reply bytes, or {255} for a failed parse.
    Bytes Parse(const Bytes& list) {
        unsigned char reply[1024];
        int n =
            LbxOptionParse(&pno, list.data(), static_cast<int>(list.size()), reply, sizeof reply);
        // A shown reply is empty or at least three bytes long, so a lone 255 cannot be mistaken
        // for one.
        if (n < 0) return {255};
        return Bytes(reply, reply + n);
    }
    LbxNegOpts pno{};
};

// In the first row the option with code 9 gets no answer but still uses up position 1, so the
// answer to code 6 is marked 2. The stream row shows the same counting among methods: XC-ZLIB is
// the second one named, so its answer carries 1. An unmatched stream method gives no answer at
// all, whereas an unmatched bitmap method is answered with a count of 0 and so is still accepted.
TEST_F(LbxOptionsTest, AnswersByOptionPosition) {
    struct Case {
        const char* what;
        Bytes list;
        Bytes reply;
        int accepted;
    } cases[] = {
        {"unknown second option skipped",
         List({Opt(0, Delta(8, 16)), Opt(9, {1, 2, 3}), Opt(6, {0})}),
         {0, 4, 8, 16, 2, 3, 0},
         2},
        {"server cache off", List({Opt(1, Delta(16, 0))}), {0, 4, 0, 0}, 1},
        {"server cache too small", List({Opt(1, Delta(16, 3))}), {255}, 255},
        {"zlib level 10", List({Opt(2, Cat({{1}, Named("XC-ZLIB", {3, 1, 10})}))}), {255}, 255},
        {"zlib level 6 as the second method",
         List({Opt(5, {0}),
               Opt(2, Cat({{2}, Named("XC-LZW", {2, 0}), Named("XC-ZLIB", {3, 1, 6})}))}),
         {0, 3, 0, 1, 3, 1},
         2},
        {"no stream method known", List({Opt(2, Cat({{1}, Named("XC-ZLIBX", {3, 1, 6})}))}), {}, 0},
        {"fax as the second of two methods",
         List({Opt(3, Cat({{2}, Named("XC-Other"), Named("XC-FaxG42D")}))}),
         {0, 5, 1, 1, 2},
         1},
        {"no bitmap method", List({Opt(3, {0})}), {0, 3, 0}, 1},
        {"prefixes are not the name",
         List({Opt(3, Cat({{3}, Named("XC"), Named(""), Named("XC-FaxG42D-2")}))}),
         {0, 3, 0},
         1},
        {"pixmap methods are never taken",
         List({Opt(4, Cat({{1}, Named("XC-FaxG42D", {1, 2, 1, 8})}))}),
         {0, 3, 0},
         1},
        {"no XC-CMAP", List({Opt(7, Cat({{2}, Named("XC"), Named("XC-CMAPS")}))}), {0, 3, 0}, 1},
        {"XC-CMAP second", List({Opt(7, Cat({{2}, Named("a"), Named("XC-CMAP")}))}), {0, 3, 1}, 1},
        {"option running past the list", Bytes({1, 6, 5, 1}), {255}, 255},
        {"a name running past its option", List({Opt(3, {1, 9, 'X'})}), {255}, 255},
        {"fewer options than counted", Bytes({2, 6, 3, 1}), {255}, 255},
    };
    for (const Case& c : cases) {
        // The parser's results must not carry over from one row to the next, as the accepted count
        // is compared for each.
        LbxOptionFree(&pno);
        LbxOptionInit(&pno);
        EXPECT_EQ(c.reply, Parse(c.list)) << c.what;
        EXPECT_EQ(c.accepted, pno.nopts) << c.what;
    }
}

// Sizes are checked in bytes: 16 words give 64 and 10 give 40. A server cache of 0 entries keeps
// its entry size. The zlib level travels as the argument for the stream's init function.
TEST_F(LbxOptionsTest, NegotiatedValuesAreKept) {
    Parse(List({Opt(0, Delta(8, 16)), Opt(1, Delta(0, 10)), Opt(5, {0}), Opt(6, {0}),
                Opt(2, Cat({{1}, Named("XC-ZLIB", {3, 1, 6})})),
                Opt(3, Cat({{1}, Named("XC-FaxG42D")}))}));
    EXPECT_EQ(8, pno.proxyDeltaN);
    EXPECT_EQ(64, pno.proxyDeltaMaxLen);
    EXPECT_EQ(0, pno.serverDeltaN);
    EXPECT_EQ(40, pno.serverDeltaMaxLen);
    EXPECT_FALSE(pno.squish);
    EXPECT_FALSE(pno.useTags);
    EXPECT_EQ(ZlibInit, pno.streamOpts.streamCompInit);
    EXPECT_EQ(6, pno.streamOpts.streamCompInitArg);
    EXPECT_EQ(ZlibFree, pno.streamOpts.streamCompFreeHandle);
    ASSERT_EQ(1, pno.numBitmapCompMethods);
    EXPECT_EQ(0, pno.bitmapCompMethods[0]);
}

TEST_F(LbxOptionsTest, AFailedParseLeavesTheDefaults) {
    // The first two options are well formed, and the failure comes from the third, which has no
    // data byte. Had the first been kept, proxyDeltaN would be 4 and its length 32, so the checks
    // below show that nothing is stored from a list that fails later on.
    Parse(List({Opt(0, Delta(4, 8)), Opt(3, Cat({{1}, Named("XC-FaxG42D")})), Opt(5, {})}));
    EXPECT_EQ(255, pno.nopts);
    EXPECT_EQ(16, pno.proxyDeltaN);
    EXPECT_EQ(64, pno.proxyDeltaMaxLen);
    EXPECT_EQ(16, pno.serverDeltaN);
    EXPECT_EQ(0, pno.numBitmapCompMethods);
    EXPECT_TRUE(pno.squish);
    EXPECT_EQ(nullptr, pno.streamOpts.streamCompInit);
}

TEST_F(LbxOptionsTest, LongLengthFieldsAndTheReplyRoom) {
    // A zero length byte announces 65536 + the next two bytes.
    Bytes list = {1, 6, 0, 0, 0};
    EXPECT_EQ(Bytes({255}), Parse(list));
    // Answers that do not fit where they go fail the parse.
    Bytes fax =
        List({Opt(3, Cat({{3}, Named("XC-FaxG42D"), Named("XC-FaxG42D"), Named("XC-FaxG42D")}))});
    // One accepted fax method takes 5 bytes of reply, three of header and count and two for the
    // method; three would need 3 + 3 * 2 = 9, one more than there is here.
    unsigned char reply[8];
    EXPECT_EQ(-1,
              LbxOptionParse(&pno, fax.data(), static_cast<int>(fax.size()), reply, sizeof reply));
}

} // namespace

namespace {

// Lists of random bytes, each in a block of exactly its size, so that a read
// past the end is caught; shaped like option lists often enough to reach the
// handlers.
TEST(LbxOptionsRobustness, ArbitraryListsStayInsideTheirBytes) {
    // The fixed seed makes each run try the same lists, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; round++) {
        size_t size = rng() % 40;
        std::vector<unsigned char> list(size);
        for (auto& b : list)
            b = static_cast<unsigned char>(rng() % 4 ? rng() % 12 : rng());
        // Three of four bytes are below 12 and so pass for codes and short lengths. The count is
        // held to 0 to 3, which also keeps the number of accepted options away from 255, the mark
        // of a failed parse.
        if (size) list[0] = static_cast<unsigned char>(rng() % 4);
        LbxNegOpts pno;
        LbxOptionInit(&pno);
        // The reply room varies from 0 to 63 bytes, so the limit on the output is tried along with
        // that on the input.
        std::vector<unsigned char> reply(rng() % 64);
        int n = LbxOptionParse(&pno, list.data(), static_cast<int>(size), reply.data(),
                               static_cast<int>(reply.size()));
        EXPECT_LE(n, static_cast<int>(reply.size()));
        // The return value and the 255 in nopts must agree both ways: neither may report a failure
        // without the other.
        EXPECT_EQ(n < 0, pno.nopts == 255);
        LbxOptionFree(&pno);
    }
}

} // namespace
