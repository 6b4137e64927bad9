// Replies for clients of the other byte order: each reply as the handler
// builds it and the bytes written for such a client.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/dispatch/dispatch.h"
#include "core/swap/swap.h"
#include "unit/core/fontfront_fixture.h"

namespace {

// A reply in server order (in) and as written (out).  Kept bytes (K) are
// written as they are.
class Reply {
  public:
    // Writes the four bytes that open every reply: type 1, the data byte and the sequence number.
    // Rows continue with S32 for the length.
    explicit Reply(CARD8 data) { B(1).B(data).S16(); }
    Reply& B(CARD8 v) {
        in.push_back(v);
        out.push_back(v);
        return *this;
    }
    // The bytes count up from 0xc0, so kept data that was moved or swapped by mistake differs from
    // out.
    Reply& K(int n) {
        for (int i = 0; i < n; i++)
            B(static_cast<CARD8>(0xc0 + i));
        return *this;
    }
    Reply& S16() { return Put(2); }
    Reply& S32() { return Put(4); }
    Reply& S16s(int n) {
        for (int i = 0; i < n; i++)
            S16();
        return *this;
    }
    // Fills with kept bytes up to a total size: QueryPointer has 30 bytes of fields, so To(32)
    // adds 2.
    Reply& To(std::size_t size) { return K(static_cast<int>(size - in.size())); }

    std::vector<CARD8> in, out;

  private:
    // Both vectors grow by width first, so the reversed bytes can be stored by index. The first
    // value is 0x22344659, so the sequence number is 59 46 in and 46 59 out.
    Reply& Put(int width) {
        next_ += 0x01020305;
        std::size_t at = in.size();
        for (int i = 0; i < width; i++) {
            in.push_back(static_cast<CARD8>(next_ >> (8 * i))); // little-endian host
            out.push_back(0);
        }
        for (int i = 0; i < width; i++)
            out[at + width - 1 - i] = in[at + i];
        return *this;
    }
    CARD32 next_ = 0x21324354;
};

// The request's major opcode is the index under which ReplySwapVector must hold this swapper.
struct Case {
    const char* name;
    int major;
    ReplySwapPtr swap;
    Reply reply;
};

// The sequence number and the length are swapped in every reply.
std::vector<Case> Cases() {
    // Four requests share SGenericReply, which swaps nothing past the length. QueryKeymap runs to
    // 40 bytes and GetKeyboardControl to 52, each ending in 32 kept bytes.
    return {
        {"GrabPointer", 26, SGenericReply, Reply(0).S32().K(24)},
        {"GrabKeyboard", 31, SGenericReply, Reply(1).S32().K(24)},
        {"SetPointerMapping", 116, SGenericReply, Reply(0).S32().K(24)},
        {"SetModifierMapping", 118, SGenericReply, Reply(2).S32().K(24)},
        {"QueryPointer", 38, SQueryPointerReply, Reply(1).S32().S32().S32().S16s(4).S16().To(32)},
        {"GetMotionEvents", 39, SGetMotionEventsReply, Reply(0).S32().S32().To(32)},
        {"GetInputFocus", 43, SGetInputFocusReply, Reply(2).S32().S32().To(32)},
        {"QueryKeymap", 44, SQueryKeymapReply, Reply(0).S32().To(40)},
        {"GetFontPath", 52, SGetFontPathReply, Reply(0).S32().S16().To(32)},
        {"GetImage", 73, SGetImageReply, Reply(24).S32().S32().To(32)},
        {"QueryBestSize", 97, SQueryBestSizeReply, Reply(0).S32().S16().S16().To(32)},
        {"GetKeyboardMapping", 101, SGetKeyboardMappingReply, Reply(2).S32().To(32)},
        {"GetKeyboardControl", 103, SGetKeyboardControlReply,
         Reply(1).S32().S32().B(50).B(60).S16().S16().K(2).To(52)},
        {"GetPointerControl", 106, SGetPointerControlReply, Reply(0).S32().S16s(3).To(32)},
        {"GetScreenSaver", 108, SGetScreenSaverReply, Reply(0).S32().S16().S16().B(1).B(0).To(32)},
        {"GetPointerMapping", 117, SGetPointerMappingReply, Reply(3).S32().To(32)},
        {"GetModifierMapping", 119, SGetModifierMappingReply, Reply(2).S32().To(32)},
    };
}

class SwapRepliesTest : public ::testing::Test {
  protected:
    // fontfront::wire is a global that collects what is written to clients, so it is emptied on
    // both sides of each test.
    void SetUp() override { fontfront::wire = {}; }
    void TearDown() override { fontfront::wire = {}; }
    Client client_{};
};

TEST_F(SwapRepliesTest, EachReplySwappedAndWrittenWhole) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        fontfront::wire = {};
        // The swapper gets a writable copy because it may swap in place, while the row stays as it
        // was for comparison.
        std::vector<CARD8> reply = c.reply.in;
        c.swap(&client_, static_cast<int>(reply.size()), reply.data());
        std::string written = fontfront::wire.BytesFor(&client_);
        EXPECT_EQ(std::vector<CARD8>(written.begin(), written.end()), c.reply.out);
    }
}

TEST_F(SwapRepliesTest, TableHoldsTheReplySwappers) {
    // Fills ReplySwapVector, so the check does not depend on an earlier test having done it.
    InitProcVectors();
    for (const Case& c : Cases())
        EXPECT_EQ(ReplySwapVector[c.major], c.swap) << c.name;
}

// A reply shorter than its layout has only the fields it holds swapped.
TEST_F(SwapRepliesTest, FieldsPastTheSizeAreLeftAlone) {
    Reply r = Reply(1).S32().S32().B(50).B(60).S16().S16().K(2).To(52);
    std::vector<CARD8> reply = r.in;
    // Twelve bytes cover the opening four, the length and one 32-bit field. The next 16-bit
    // fields, at 14 and 16, lie past the size.
    SGetKeyboardControlReply(&client_, 12, reply.data());
    std::string written = fontfront::wire.BytesFor(&client_);
    EXPECT_EQ(std::vector<CARD8>(written.begin(), written.end()),
              std::vector<CARD8>(r.out.begin(), r.out.begin() + 12));
    // Checks the buffer as well as the output, since a swapper could write only 12 bytes and still
    // have changed those behind them.
    EXPECT_TRUE(std::equal(reply.begin() + 12, reply.end(), r.in.begin() + 12));
}

} // namespace
