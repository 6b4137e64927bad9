// Requests and replies of every opcode from clients of each form: a
// recording procedure stands in for the request procedures, sees the
// request in server form byte for byte and answers with a reply built in
// server form, which must reach the client in its own form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/resource/resource.h"
#include "pex/device/pulist.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexconvert.h"
#include "pex/protocol/pexfloat.h"
#include "pex/protocol/pexreply.h"
#include "pex/protocol/pexvalues.h"
#include "unit/pex/pexfixture.h"
#include "wire/pexcases.h"
#include "wire/pexforms.h"

namespace {

using pexforms::Bytes;
using pexforms::Form;
using pexforms::Message;

constexpr std::uint16_t kSequence = 0x1234;

// What the recording procedure saw, and what it answers with.
struct Recorder {
    bool called = false;
    Bytes request;
    std::optional<Message> reply; // answered when set
    Bytes sent;                   // the reply as the client gets it
    bool tailTouched = false;     // a byte behind the reply changed
    int result = Success;
};
Recorder recorder;

int Record(PexClientContext* ctx, CARD8* request) {
    recorder.called = true;
    recorder.request.assign(request, request + std::size_t{ctx->client->reqLen} * 4);
    if (!recorder.reply) return recorder.result;
    const Bytes server = recorder.reply->In(Form::Server);
    PexBeginReply(pPEXBuffer);
    if (puBuffRealloc(pPEXBuffer, server.size()) != Success) return BadAlloc;
    std::memcpy(pPEXBuffer->pBuf + 8, server.data() + 8, server.size() - 8);
    // Whatever lies behind the reply is no converter's.
    CARD8* tail = pPEXBuffer->pBuf + server.size();
    const std::size_t tailBytes = static_cast<std::size_t>(pPEXBuffer->bufSize) - server.size();
    std::memset(tail, 0xEE, tailBytes);
    const int size = PexFinishReply(ctx, pPEXBuffer, server.size() - 32);
    recorder.sent.assign(pPEXBuffer->pBuf, pPEXBuffer->pBuf + size);
    for (std::size_t i = 0; i < tailBytes; i++)
        if (tail[i] != 0xEE) recorder.tailTouched = true;
    return recorder.result;
}

class PexFormsTest : public PexFixture {
  protected:
    void SetUp() override {
        PexFixture::SetUp();
        pexConvertedRequestProc = Record;
        for (int i = 0; i < 4; i++) {
            clients_[i] = NewClient(i + 1);
            clients_[i]->swapped = pexforms::Swapped(static_cast<Form>(i));
            clients_[i]->sequence = kSequence;
        }
    }
    void TearDown() override {
        pexConvertedRequestProc = nullptr;
        recorder = Recorder{};
        PexFixture::TearDown();
    }

    Client* ClientOf(Form f) { return clients_[static_cast<int>(f)]; }

    // Dispatches the message as a client of the form sends it; the bytes
    // are a block of their own, so a step past them is the sanitizer's.
    int Send(Form f, const Message& m, std::optional<Message> reply = std::nullopt,
             Client* via = nullptr) {
        recorder = Recorder{};
        recorder.reply = std::move(reply);
        const Bytes bytes = m.In(f);
        request_.reset(static_cast<CARD8*>(Xalloc(bytes.size())));
        std::memcpy(request_.get(), bytes.data(), bytes.size());
        size_ = bytes.size();
        Client* c = via ? via : ClientOf(f);
        c->requestBuffer = request_.get();
        c->reqLen = static_cast<CARD32>(bytes.size() / 4);
        return ProcPEXDispatch(c);
    }
    // The request block after dispatch.
    Bytes Buffer() const { return Bytes(request_.get(), request_.get() + size_); }
    static Message Req(CARD8 minor, std::string_view fields) {
        return Message::Request(static_cast<std::uint8_t>(PexReqCode), minor).Fields(fields);
    }
    static Message Rep(std::string_view fields) { return Message::Reply(kSequence).Fields(fields); }

    struct Free {
        void operator()(CARD8* p) const { Xfree(p); }
    };
    std::unique_ptr<CARD8, Free> request_;
    std::size_t size_ = 0;
    Client* clients_[4] = {};
};

} // namespace

TEST_F(PexFormsTest, EveryOpcodeReachesItsProcedureInServerFormAndAnswersInTheClientsForm) {
    for (const pexforms::Case& c :
         pexforms::OpcodeCases(static_cast<std::uint8_t>(PexReqCode), kSequence)) {
        const Bytes server = c.request.In(Form::Server);
        const CARD8 minor = server[1];
        for (Form f : pexforms::kClientForms) {
            SCOPED_TRACE(std::string(c.what) + " from a " + pexforms::Name(f) + " client");
            if (minor == 87) Send(f, Req(10, "V H W H X")); // the format UpdatePickMeasure uses
            const int result = Send(f, c.request, c.reply);
            if (!recorder.called) {
                // Nothing to convert: straight to the procedure, untouched.
                EXPECT_EQ(f, Form::NativeVax);
                EXPECT_EQ(c.request.In(f), server);
                EXPECT_EQ(Buffer(), server);
                // The procedure itself answers, as it answers a native IEEE
                // client.
                EXPECT_EQ(result, Send(Form::Server, c.request));
                continue;
            }
            EXPECT_EQ(result, Success);
            EXPECT_EQ(recorder.request, c.request.ServerFor(f));
            if (c.reply) {
                EXPECT_EQ(recorder.sent, c.reply->In(f));
                EXPECT_FALSE(recorder.tailTouched);
            }
        }
    }
}

TEST_F(PexFormsTest, EachOpcodeHasACase) {
    std::vector<bool> seen(PEX_TABLE_SLOTS);
    for (const pexforms::Case& c :
         pexforms::OpcodeCases(static_cast<std::uint8_t>(PexReqCode), kSequence))
        seen[c.request.In(Form::Server)[1]] = true;
    // SetTableEntries finds no table: its own test.
    seen[12] = true;
    for (int minor = 1; minor <= PEX_MAX_OPCODE; minor++)
        EXPECT_TRUE(seen[static_cast<std::size_t>(minor)]) << minor;
}

// A request whose walk would leave it is refused before its procedure runs,
// from every form; the sanitizer sees any byte read past it.
TEST_F(PexFormsTest, AWalkThatWouldLeaveTheRequestIsALengthError) {
    const Message cases[] = {
        Req(2, "W w1 w3 H H"),                         // three type numbers, room for two
        Req(2, "W w1 w4294967295 H H"),                // a count no request holds
        Req(3, "V X W w5 H H"),                        // five names, two there
        Req(32, "w3 W W"),                             // three structures, two there
        Req(67, "W w2 H H H H"),                       // two rectangles, one there
        Req(71, "V X W w2 H H F"),                     // two device points, one there
        Req(72, "V H W w1 F F"),                       // a point cut short
        Req(98, "W w2 W W"),                           // two references, one there
        Req(42, "W H X W W w1 w3 H X H H"),            // three exclusions, two there
        Req(28, "V X W w1"),                           // a command that is not there
        Req(28, "V X W w1 h2 h3 F"),                   // a command longer than the request
        Req(43, "V X W w2 h2 h2 F"),                   // the second command missing
        Req(19, "V X W W w2 w1073741824 W W"),         // renderer pairs past the end
        Req(14, "V X W w0 w2097152 Q w9 F F F F F F"), // half-spaces past the end
        Req(18, "V X W w4 w0 Q h1 X F F"),             // a colour cut short
        Req(83, "V X W H X w32 w4294967295 Q"),        // opaque pick data past the end
        Req(93, "V H H X W F F F H H w2 w1 H b0 B X h4 B B B B"), // a second string missing
        Req(93, "V H H X W F F F H H w1 w1 H b0 B X h9 B B B B"), // characters past the end
        Req(87, "W w24 F F"),                                     // a 24-byte record of 8
        Req(95, "w1 V X W h1 X F F"),                             // an echo colour cut short
        Req(73, "V X W H X H X F F F F F F"),                     // a view cut short
        Req(99, "V H W W W h2 X F F F"),                          // a pick record cut short
        Req(102, "V H B B X W W W W h1 X"),                       // likewise at its own place
    };
    for (const Message& m : cases) {
        for (Form f : pexforms::kClientForms) {
            SCOPED_TRACE(std::string("minor ") + std::to_string(m.In(Form::Server)[1]) +
                         " from a " + pexforms::Name(f) + " client");
            if (m.In(Form::Server)[1] == 87) Send(f, Req(10, "V H W H X"));
            const int result = Send(f, m);
            if (!recorder.called && result == BadRequest) {
                // No conversion for this form: the procedure's to refuse.
                EXPECT_EQ(f, Form::NativeVax);
                continue;
            }
            EXPECT_EQ(result, BadLength);
            EXPECT_FALSE(recorder.called);
        }
    }
}

// Its procedure refuses a command of an unknown type, as it does a native
// client's: only its header is converted.
TEST_F(PexFormsTest, ACommandOfAnUnknownTypeKeepsItsContents) {
    for (Form f : pexforms::kClientForms) {
        SCOPED_TRACE(pexforms::Name(f));
        const Message m = Req(43, "V X W w3 h1 h2 H X h300 h3 Q Q h2 h2 F");
        EXPECT_EQ(Send(f, m), Success);
        EXPECT_EQ(recorder.request, m.ServerFor(f));
        EXPECT_EQ(Send(f, Req(43, "V X W w1 h300 h0 Q")), BadLength);
        EXPECT_FALSE(recorder.called);
    }
}

TEST_F(PexFormsTest, APickMeasureRecordOfAnyOtherSizeIsRefusedBeforeAFloatIsTouched) {
    for (Form f : pexforms::kClientForms) {
        SCOPED_TRACE(pexforms::Name(f));
        Send(f, Req(10, "V H W H X"));
        const Message twelve = Req(87, "W w12 F F F");
        EXPECT_EQ(Send(f, twelve), BadLength);
        EXPECT_FALSE(recorder.called);
        // The floats as the client sent them.
        const Bytes sent = twelve.In(f);
        const Bytes now = Buffer();
        EXPECT_TRUE(std::equal(sent.begin() + 12, sent.end(), now.begin() + 12));
        const Message six = Req(87, "W w24 F F F F F F");
        EXPECT_EQ(Send(f, six), Success);
        EXPECT_EQ(recorder.request, six.ServerFor(f));
    }
}

TEST_F(PexFormsTest, ANameSetChangeOfNoNamesIsNeverANegativeCount) {
    for (Form f : pexforms::kClientForms) {
        SCOPED_TRACE(pexforms::Name(f));
        const Message none = Req(53, "W H X");
        const int result = Send(f, none);
        if (f == Form::NativeVax) {
            // Nothing to convert: the procedure finds no such set.
            EXPECT_EQ(result, PexErrorBase + PEXNameSetError);
            continue;
        }
        EXPECT_EQ(result, Success);
        EXPECT_EQ(recorder.request, none.ServerFor(f));
        // Two units: short of the fixed part.
        EXPECT_EQ(Send(f, Req(53, "W")), BadLength);
        EXPECT_FALSE(recorder.called);
    }
}

TEST_F(PexFormsTest, TableEntriesAreLookedUpBeforeTheyAreWalked) {
    for (Form f : pexforms::kClientForms) {
        SCOPED_TRACE(pexforms::Name(f));
        const Message m = Req(12, "V X w7340033 h8 h1 h1 X F F F");
        EXPECT_EQ(Send(f, m), PexErrorBase + PEXLookupTableError);
        EXPECT_EQ(ClientOf(f)->errorValue, 7340033u);
        EXPECT_FALSE(recorder.called);
    }
}

TEST_F(PexFormsTest, EachTableKindWalksItsOwnEntries) {
    struct Kind {
        int type;
        std::string entries; // two entries
        std::size_t bytes;
    };
    const std::string colour = " h1 X F F F", indexed = " h0 X H X";
    const std::string reflection = " F F F F F" + colour;
    const std::string view =
        " H X F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F";
    const Kind kinds[] = {
        {1, "H H H X F F" + colour + " H H H X F F" + indexed, 32 + 24},
        {2, "H X F" + colour + " H X F" + indexed, 24 + 16},
        {3, "H H F F" + colour + " H H F F" + indexed, 28 + 20},
        {4,
         "H H H H H H H H H X F F" + colour + reflection + indexed + reflection +
             " H H H H H H H H H X F F" + indexed + " F F F F F" + indexed + indexed +
             " F F F F F" + indexed,
         124 + 100},
        // 2 x 2 RGB 16-bit colours, then a 1 x 1 indexed one.
        {6, "h6 h2 h2 X H H H X H H H X H H H X H H H X h0 h1 h1 X H X", 8 + 32 + 8 + 4},
        // Three fonts: the next entry 16 bytes on.
        {7, "w3 W W W w1 W", 16 + 8},
        {8, colour + indexed, 16 + 8},
        {9, view + view, 2 * 156},
        {10, "H X F F F F F F F F F F" + colour + " H X F F F F F F F F F F" + indexed,
         44 + 16 + 44 + 8},
        {11, "Q F F F F" + colour + " Q F F F F" + indexed, 36 + 28},
        {12, "H H H H H X W W W F F F W H H H H H X W W W F F F W", 80},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.type);
        Message m;
        m.Fields(k.entries);
        ASSERT_EQ(m.Size(), k.bytes);
        for (Form f : pexforms::kClientForms) {
            PexClientContext* ctx = static_cast<PexClientContext*>(
                LookupIDByType(PexContextID(ClientOf(f)->index), PEXContextType));
            Send(f, Req(10, "V H W H X"));
            ctx = static_cast<PexClientContext*>(
                LookupIDByType(PexContextID(ClientOf(f)->index), PEXContextType));
            ASSERT_TRUE(ctx);
            Bytes in = m.In(f);
            const Bytes out = m.ServerFor(f);
            CARD8* end = in.data() + in.size();
            EXPECT_EQ(cSwapTable(ctx->swap, k.type, 2, in.data(), end), end);
            EXPECT_EQ(in, out);
            // And back for the reply, in the client's form again.
            const PexSwapProcs back = PexOutgoing(ctx->swap);
            EXPECT_EQ(uSwapTable(&back, k.type, 2, in.data(), end), end);
            EXPECT_EQ(in, m.In(f));
            // One byte short: the walk does not fit.
            EXPECT_EQ(cSwapTable(ctx->swap, k.type, 2, in.data(), end - 1), nullptr);
        }
    }
}

TEST_F(PexFormsTest, OnlyTheSurfaceCharacteristicsOfBit63AreConverted) {
    for (Form f : pexforms::kClientForms) {
        SCOPED_TRACE(pexforms::Name(f));
        const Message m = Req(14, "V X W w0 w2147483648 Q h4 H F F F F F F h2 X F F");
        EXPECT_EQ(Send(f, m), Success);
        EXPECT_EQ(recorder.request, m.ServerFor(f));
    }
}

TEST_F(PexFormsTest, TheSecondStringOfTextExtentsIsFoundBehindTheFirstsEncodings) {
    // Three encodings of widths 0, 1 and 2, then a string of one encoding.
    const Message m = Req(93, "V H H X W F F F H H w2"
                              " w3 H b0 B X h4 B B B B H b1 B X h3 H H H X H b2 B X h1 W"
                              " w1 H b0 B X h2 B B X");
    for (Form f : pexforms::kClientForms) {
        SCOPED_TRACE(pexforms::Name(f));
        EXPECT_EQ(Send(f, m), Success);
        EXPECT_EQ(recorder.request, m.ServerFor(f));
    }
}

TEST_F(PexFormsTest, EscapeConvertsItsEchoColourByItsOwnWord) {
    for (Form f : pexforms::kClientForms) {
        SCOPED_TRACE(pexforms::Name(f));
        Client* c = ClientOf(f);
        // The word of another format: refused with the word.
        Message bad = Req(95, "w1 h3 X W h1 X F F F");
        EXPECT_EQ(Send(f, bad), BadValue);
        EXPECT_EQ(c->errorValue, 3u);
        // The word is the escape's own: the slot's last format stays.
        Send(f, Req(10, "V H W H X"));
        const CARD16 last = lastfp[c->index];
        const Message echo = Req(95, "w1 V X W h1 X F F F");
        EXPECT_EQ(Send(f, echo), Success);
        EXPECT_EQ(recorder.request, echo.ServerFor(f));
        EXPECT_EQ(lastfp[c->index], last);
        // Other escapes carry only their identifier.
        const Message other = Req(95, "w2 Q Q Q");
        const int result = Send(f, other);
        if (f == Form::NativeVax) {
            // Nothing to convert: the procedure knows no escape 2.
            EXPECT_EQ(result, BadValue);
        } else {
            EXPECT_EQ(result, Success);
            EXPECT_EQ(recorder.request, other.ServerFor(f));
        }
    }
}

// The outgoing float form is the current request's, whatever came before.
TEST_F(PexFormsTest, ARepliesFloatsFollowItsOwnRequestsFormat) {
    Client* c = ClientOf(Form::SwappedIeee);
    const Message extents = Req(93, "V H H X W F F F H H w0");
    const Message reply = Rep("Q Q Q Q Q Q F F F F F F");
    for (Form f : {Form::SwappedVax, Form::SwappedIeee, Form::SwappedVax}) {
        SCOPED_TRACE(pexforms::Name(f));
        EXPECT_EQ(Send(f, extents, reply, c), Success);
        EXPECT_EQ(recorder.sent, reply.In(f));
    }
    // A request without floats answers with none converted.
    const Message postings = Req(81, "W");
    const Message ids = Rep("Q Q Q Q Q Q W W");
    EXPECT_EQ(Send(Form::SwappedVax, postings, ids, c), Success);
    EXPECT_EQ(recorder.sent, ids.In(Form::SwappedIeee));
}

TEST_F(PexFormsTest, ARepliesCountsNeverTakeItsWalkPastItsEnd) {
    const Message cases[][2] = {
        {Req(9, "W"), Rep("w100 Q Q Q Q Q H H")},
        {Req(52, "W"), Rep("w1000 Q Q Q Q Q W")},
        {Req(91, "H H B B B B"), Rep("w9 Q Q Q Q Q h5 B B B B B B")},
        {Req(91, "H H B B B B"), Rep("w1 Q Q Q Q Q h200 B B")},
        {Req(104, "V H W W W h1 X H H F"), Rep("w2 H H Q Q Q Q w9 W W W")},
        {Req(36, "W H X W"), Rep("Q Q Q w3 Q Q w4294967295 W W")},
        {Req(38, "V X W H X W H X W"), Rep("w3 Q Q Q Q Q h1 h2 H X h2 h9 F")},
        {Req(2, "W w2 w1 H X"), Rep("w5 Q Q Q Q Q w2 h9 B B B B B B")},
        {Req(90, "W"), Rep("W Q Q Q Q Q W W W Q w7 W W")},
    };
    for (const auto& [request, reply] : cases) {
        for (Form f : pexforms::kClientForms) {
            SCOPED_TRACE(std::string("minor ") + std::to_string(request.In(Form::Server)[1]) +
                         " from a " + pexforms::Name(f) + " client");
            if (Send(f, request, reply) != Success) continue;
            EXPECT_FALSE(recorder.tailTouched);
            ASSERT_EQ(recorder.sent.size(), reply.In(f).size());
        }
    }
}

// Byte by byte: what a conversion changes and what it leaves.
TEST_F(PexFormsTest, OnlyTheDescribedFieldsChange) {
    // A swapped FreeRenderer: the length and the ID, nothing else.
    const Message free = Req(20, "W");
    EXPECT_EQ(Send(Form::SwappedIeee, free), Success);
    Bytes sent = free.In(Form::SwappedIeee);
    std::swap(sent[2], sent[3]);
    std::reverse(sent.begin() + 4, sent.begin() + 8);
    EXPECT_EQ(recorder.request, sent);
    // A native VAX PostStructure: the priority alone.
    const Message post = Req(78, "V X W W F");
    EXPECT_EQ(Send(Form::NativeVax, post), Success);
    sent = post.In(Form::NativeVax);
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 16, recorder.request.begin()));
    float priority;
    std::memcpy(&priority, recorder.request.data() + 16, 4);
    EXPECT_EQ(priority, 1.25f + 0.5f * 3);
    // Constants 22 (the last integer) and 23 (the first float).
    const Message constants = Req(3, "V X W w2 h22 h23");
    const Message values = Rep("Q Q Q Q Q Q W F");
    for (Form f : {Form::SwappedIeee, Form::NativeVax}) {
        SCOPED_TRACE(pexforms::Name(f));
        EXPECT_EQ(Send(f, constants, values), Success);
        const Bytes server = values.In(Form::Server);
        ASSERT_EQ(recorder.sent.size(), server.size());
        Bytes wantInt(server.begin() + 32, server.begin() + 36);
        Bytes wantFloat(server.begin() + 36, server.begin() + 40);
        if (f == Form::SwappedIeee) {
            std::reverse(wantInt.begin(), wantInt.end());
            std::reverse(wantFloat.begin(), wantFloat.end());
        } else {
            float v;
            std::memcpy(&v, wantFloat.data(), 4);
            const std::uint32_t vax = pexforms::VaxWord(v);
            std::memcpy(wantFloat.data(), &vax, 4);
        }
        EXPECT_EQ(Bytes(recorder.sent.begin() + 32, recorder.sent.begin() + 36), wantInt);
        EXPECT_EQ(Bytes(recorder.sent.begin() + 36, recorder.sent.begin() + 40), wantFloat);
    }
}
