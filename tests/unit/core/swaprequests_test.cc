// Requests of the other byte order: each case is a request as a
// most-significant-byte-first client sends it and the bytes the ordinary
// handler must then see.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/protocol.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/input/xevent.h"
#include "core/swap/swaprequests.h"

namespace {

// A request in the client's order (in) and in the server's (out): fields
// marked kept stay as sent.  Swapped fields take distinct values so that a
// missed or misplaced swap shows.
class Wire {
  public:
    // The header starts as the same four bytes in both forms. The last two are a placeholder for
    // the request length, which Done() overwrites, so a chain that leaves out Done() keeps a
    // length of zero.
    Wire(CARD8 major, CARD8 data = 0) { B(major).B(data).B(0).B(0); }
    Wire& B(CARD8 v) {
        in.push_back(v);
        out.push_back(v);
        return *this;
    }
    // Put() picks the value, so this suits fields whose number does not matter to the swapping
    // handler. The first one in a request is 0x3345, sent as 33 45 and expected as 45 33.
    Wire& S16() { return Put(2, true); }
    Wire& S32() { return Put(4, true); }
    // For pad bytes and for 16-bit data that must stay in the client's order. The bytes are still
    // nonzero and distinct, so a handler that swaps them by mistake is caught.
    Wire& K16() { return Put(2, false); }
    // A swapped field of the given value: counts and masks.
    Wire& N16(CARD16 v) { return Value(v, 2); }
    // Used where the number must agree with what follows. In ChangeKeyboardControl the mask 3 has
    // two bits set, and two values come after it.
    Wire& N32(CARD32 v) { return Value(v, 4); }
    Wire& K32() { return Put(4, false); }
    // Takes a new value for each field, so two neighbouring fields that trade places also show up
    // as a difference.
    Wire& S16s(int n) {
        for (int i = 0; i < n; i++)
            S16();
        return *this;
    }
    Wire& S32s(int n) {
        for (int i = 0; i < n; i++)
            S32();
        return *this;
    }
    // Goes through B(), so the characters are the same in both forms. The string is not padded
    // here; Done() does that at the end of the request.
    Wire& Str(std::string_view s) {
        for (char c : s)
            B(static_cast<CARD8>(c));
        return *this;
    }
    // Pads with zeros and fills in the length in both forms.
    Wire& Done() {
        // Both vectors always grow by the same number of bytes, so testing the size of one is
        // enough to pad both.
        while (in.size() % 4)
            B(0);
        // The length counts four-byte units, header included, so Done() has to come last in the
        // chain. InternAtom with "WM_NAME" has 4 + 4 + 7 = 15 bytes, is padded to 16 and gets
        // length 4: in holds 00 04 and out holds 04 00.
        CARD16 units = static_cast<CARD16>(in.size() / 4);
        in[2] = static_cast<CARD8>(units >> 8);
        in[3] = static_cast<CARD8>(units);
        std::memcpy(&out[2], &units, 2);
        return *this;
    }

    // Byte 0 of either vector is the major opcode, which the tests use to look up the handler.
    std::vector<CARD8> in, out;

  private:
    // Writes the most significant byte first to one vector and the least significant first to the
    // other, using shifts alone. N16(7) gives 00 07 and 07 00.
    Wire& Value(CARD32 v, int width) {
        for (int i = width - 1; i >= 0; i--)
            in.push_back(static_cast<CARD8>(v >> (8 * i)));
        for (int i = 0; i < width; i++)
            out.push_back(static_cast<CARD8>(v >> (8 * i)));
        return *this;
    }
    // Makes up the next test value and appends it to both forms, either reversed or as it was
    // sent.
    Wire& Put(int width, bool swapped) {
        next_ += 0x01020305;
        // A 16-bit field takes the low half of the counter. Setting bit 8 keeps its high byte from
        // being zero, so the second step, 0x1224364a, gives 0x374a when it falls on a 16-bit
        // field.
        CARD32 v = width == 2 ? (next_ & 0xffff) | 0x100 : next_;
        for (int i = width - 1; i >= 0; i--)
            in.push_back(static_cast<CARD8>(v >> (8 * i)));
        CARD8 host[4];
        std::memcpy(host, &v, 4); // little-endian host
        // For a swapped field the low bytes of host come first, which is also right for width 2,
        // as a little-endian host stores the low half of v first. For a kept field the bytes just
        // added to in are copied in their order.
        for (int i = 0; i < width; i++)
            out.push_back(swapped ? host[i] : in[in.size() - width + i]);
        return *this;
    }
    // Each Wire starts from the same number, so a request has the same bytes on every run and
    // whatever cases stand before it.
    CARD32 next_ = 0x10203040;
};

// Tells the length test which wrong sizes to try: None skips the case, Exact tries one unit too
// few and one too many, and AtLeast tries only one too few, since a longer request is allowed.
enum class Check { None, Exact, AtLeast };

struct Case {
    const char* name;
    Check check;
    // For Exact this is the whole length of the sample request. For AtLeast it is the smallest
    // accepted length, so the sample may be longer: CreateWindow needs 8 units and its sample has
    // 10.
    int units; // the length check's size
    Wire wire;
};

// Builds the table afresh on each call, so a test may not keep references into it past its loop.
// Masks made with S16 or S32 need not match the values after them: ConfigureWindow sends mask
// 0x374a, with eight bits set, and only two values. Both must be swapped, so the number of
// trailing values has to come from the request length and not from the mask.
std::vector<Case> Cases() {
    using C = Check;
    std::vector<Case> cases = {
        {"GrabServer", C::Exact, 1, Wire(36).Done()},
        {"GetInputFocus", C::Exact, 1, Wire(43).Done()},
        {"GetKeyboardMapping", C::Exact, 2, Wire(101).B(8).B(100).K16().Done()},
        {"GetModifierMapping", C::Exact, 1, Wire(119).Done()},
        {"DestroyWindow", C::Exact, 2, Wire(4).S32().Done()},
        {"FreePixmap", C::Exact, 2, Wire(54).S32().Done()},
        {"KillClient", C::Exact, 2, Wire(113).S32().Done()},
        {"CreateWindow", C::AtLeast, 8,
         Wire(1, 24).S32().S32().S16s(6).S32().S32().S32().S32().Done()},
        {"ChangeWindowAttributes", C::AtLeast, 3, Wire(2).S32().S32().S32s(3).Done()},
        {"ReparentWindow", C::Exact, 4, Wire(7).S32().S32().S16().S16().Done()},
        {"ConfigureWindow", C::AtLeast, 3, Wire(12).S32().S16().K16().S32s(2).Done()},
        {"InternAtom", C::Exact, 4, Wire(16, 1).N16(7).K16().Str("WM_NAME").Done()},
        {"ChangePropertyFormat8", C::AtLeast, 6,
         Wire(18).S32().S32().S32().B(8).B(0).B(0).B(0).S32().Str("hello").Done()},
        // The padding unit after the third 16-bit unit is swapped too.
        {"ChangePropertyFormat16Odd", C::AtLeast, 6,
         Wire(18).S32().S32().S32().B(16).B(0).B(0).B(0).S32().S16s(4).Done()},
        {"ChangePropertyFormat32", C::AtLeast, 6,
         Wire(18).S32().S32().S32().B(32).B(0).B(0).B(0).S32().S32s(2).Done()},
        {"ChangePropertyFormat7", C::AtLeast, 6,
         Wire(18).S32().S32().S32().B(7).B(0).B(0).B(0).S32().K32().K32().Done()},
        {"DeleteProperty", C::Exact, 3, Wire(19).S32().S32().Done()},
        {"GetProperty", C::Exact, 6, Wire(20, 1).S32s(5).Done()},
        {"SetSelectionOwner", C::Exact, 4, Wire(22).S32s(3).Done()},
        {"ConvertSelection", C::Exact, 6, Wire(24).S32s(5).Done()},
        {"GrabPointer", C::Exact, 6, Wire(26, 1).S32().S16().B(1).B(0).S32().S32().S32().Done()},
        {"GrabButton", C::Exact, 6,
         Wire(28, 1).S32().S16().B(1).B(0).S32().S32().B(3).B(0).S16().Done()},
        {"UngrabButton", C::Exact, 3, Wire(29, 2).S32().S16().K16().Done()},
        {"ChangeActivePointerGrab", C::Exact, 4, Wire(30).S32().S32().S16().K16().Done()},
        {"GrabKeyboard", C::Exact, 4, Wire(31, 1).S32().S32().B(1).B(1).K16().Done()},
        {"GrabKey", C::Exact, 4, Wire(33, 1).S32().S16().B(38).B(1).B(1).B(0).K16().Done()},
        {"UngrabKey", C::Exact, 3, Wire(34, 38).S32().S16().K16().Done()},
        {"GetMotionEvents", C::Exact, 4, Wire(39).S32s(3).Done()},
        {"TranslateCoords", C::Exact, 4, Wire(40).S32().S32().S16().S16().Done()},
        {"WarpPointer", C::Exact, 6, Wire(41).S32().S32().S16s(6).Done()},
        {"SetInputFocus", C::Exact, 3, Wire(42, 2).S32().S32().Done()},
        {"OpenFont", C::Exact, 5, Wire(45).S32().N16(5).K16().Str("fixed").Done()},
        {"ListFonts", C::Exact, 3, Wire(49).S16().N16(3).Str("*x*").Done()},
        {"ListFontsWithInfo", C::Exact, 3, Wire(50).S16().N16(4).Str("fix*").Done()},
        {"SetFontPath", C::AtLeast, 2, Wire(51).S16().K16().B(4).Str("a/b/").Done()},
        {"CreatePixmap", C::Exact, 4, Wire(53, 24).S32().S32().S16().S16().Done()},
        {"CreateGC", C::AtLeast, 4, Wire(55).S32s(3).S32s(2).Done()},
        {"ChangeGC", C::AtLeast, 3, Wire(56).S32().S32().S32().Done()},
        {"CopyGC", C::Exact, 4, Wire(57).S32s(3).Done()},
        {"SetDashes", C::Exact, 4, Wire(58).S32().S16().N16(3).Str("\x01\x02\x03").Done()},
        {"SetClipRectangles", C::AtLeast, 3, Wire(59, 1).S32().S16().S16().S16s(8).Done()},
        {"ClearToBackground", C::Exact, 4, Wire(61, 1).S32().S16s(4).Done()},
        {"CopyArea", C::Exact, 7, Wire(62).S32s(3).S16s(6).Done()},
        {"CopyPlane", C::Exact, 8, Wire(63).S32s(3).S16s(6).S32().Done()},
        {"PolyPoint", C::AtLeast, 3, Wire(64, 1).S32().S32().S16s(4).Done()},
        {"PolySegment", C::AtLeast, 3, Wire(66).S32().S32().S16s(4).Done()},
        {"PolyFillArc", C::AtLeast, 3, Wire(71).S32().S32().S16s(6).Done()},
        {"FillPoly", C::AtLeast, 4, Wire(69).S32().S32().B(0).B(1).K16().S16s(6).Done()},
        {"PutImage", C::AtLeast, 6,
         Wire(72, 2).S32().S32().S16s(4).B(0).B(24).K16().K32().K32().Done()},
        {"GetImage", C::Exact, 5, Wire(73, 2).S32().S16s(4).S32().Done()},
        // Items stay: a font switch (255 then an ID most significant byte
        // first) and a string.
        {"PolyText8", C::AtLeast, 4,
         Wire(74).S32().S32().S16().S16().B(255).K32().B(3).B(0).Str("abc").Done()},
        {"PolyText16", C::AtLeast, 4,
         Wire(75).S32().S32().S16().S16().B(2).B(0).K16().K16().Done()},
        {"ImageText8", C::Exact, 5, Wire(76, 3).S32().S32().S16().S16().Str("abc").Done()},
        {"ImageText16", C::Exact, 5, Wire(77, 2).S32().S32().S16().S16().K16().K16().Done()},
        {"CreateColormap", C::Exact, 4, Wire(78, 1).S32s(3).Done()},
        {"CopyColormapAndFree", C::Exact, 3, Wire(80).S32().S32().Done()},
        {"AllocColor", C::Exact, 4, Wire(84).S32().S16s(3).K16().Done()},
        {"AllocNamedColor", C::Exact, 4, Wire(85).S32().N16(3).K16().Str("red").Done()},
        {"AllocColorCells", C::Exact, 3, Wire(86, 1).S32().S16().S16().Done()},
        {"AllocColorPlanes", C::Exact, 4, Wire(87, 1).S32().S16s(4).Done()},
        {"FreeColors", C::AtLeast, 3, Wire(88).S32().S32().S32s(3).Done()},
        {"StoreColorsTwoItems", C::AtLeast, 2,
         Wire(89).S32().S32().S16s(3).B(7).B(0).S32().S16s(3).B(1).B(0).Done()},
        // (24 - 8) / 12 rounds down to one item; the last word stays.
        {"StoreColorsPartialItem", C::AtLeast, 2,
         Wire(89).S32().S32().S16s(3).B(7).B(0).K32().Done()},
        {"StoreColorsNoItems", C::AtLeast, 2, Wire(89).S32().Done()},
        {"StoreNamedColor", C::Exact, 5, Wire(90, 7).S32().S32().N16(4).K16().Str("blue").Done()},
        {"QueryColors", C::AtLeast, 2, Wire(91).S32().S32s(3).Done()},
        {"LookupColor", C::Exact, 4, Wire(92).S32().N16(4).K16().Str("gray").Done()},
        {"CreateCursor", C::Exact, 8, Wire(93).S32s(3).S16s(8).Done()},
        {"CreateGlyphCursor", C::Exact, 8, Wire(94).S32s(3).S16s(8).Done()},
        {"RecolorCursor", C::Exact, 5, Wire(96).S32().S16s(6).Done()},
        {"QueryBestSize", C::Exact, 3, Wire(97, 1).S32().S16().S16().Done()},
        {"QueryExtension", C::Exact, 4, Wire(98).N16(5).K16().Str("SHAPE").Done()},
        {"ChangeKeyboardMapping", C::AtLeast, 2, Wire(100, 2).B(8).B(1).K16().S32s(2).Done()},
        {"ChangeKeyboardControl", C::Exact, 4, Wire(102).N32(3).S32s(2).Done()},
        {"ChangePointerControl", C::Exact, 3, Wire(105).S16s(3).B(1).B(1).Done()},
        {"SetScreenSaver", C::Exact, 3, Wire(107).S16().S16().B(1).B(1).K16().Done()},
        {"ChangeHosts", C::Exact, 3, Wire(109).B(0).B(0).N16(4).K32().Done()},
        {"RotateProperties", C::Exact, 6, Wire(114).S32().N16(3).S16().S32s(3).Done()},
        {"NoOperation", C::None, 0, Wire(127).Done()},
        {"NoOperationLonger", C::None, 0, Wire(127).K32().K32().Done()},
    };
    return cases;
}

// Lies outside the core error codes and is not Success, so getting it back proves that the
// swapping handler returned the ordinary handler's own result.
constexpr int RecordedStatus = 123;

// Global because a request handler is a plain function that receives only the client. SetUp()
// clears it, and each Record() call replaces what was there.
std::vector<CARD8> recorded;
int recordedCalls = 0;

// Stands in for an ordinary handler in ProcVector. It copies the request at the moment of the
// call, sized by reqLen in four-byte units, so the tests compare what the handler saw and not what
// the buffer holds later.
int Record(Client* client) {
    recordedCalls++;
    recorded.assign(client->requestBuffer, client->requestBuffer + client->reqLen * 4);
    return RecordedStatus;
}

class SwapRequestsTest : public ::testing::Test {
  protected:
    // Fills the global dispatch and swap vectors once for the suite. SetUp() then saves the filled
    // ProcVector, so this has to run before it.
    static void SetUpTestSuite() { InitProcVectors(); }
    // Tests overwrite entries of global tables, so the ones they change are saved here and put
    // back in TearDown(). SwappedProcVector is not among them; a test that reinstalls it must
    // restore it itself.
    void SetUp() override {
        saved_ = ProcVector;
        savedEvents_ = EventSwapVector[Expose];
        recorded.clear();
        recordedCalls = 0;
        client_ = Client{};
        client_.swapped = TRUE;
        // A recognisable mark: a handler that reports no bad value must leave it as it is.
        client_.errorValue = 0x5a5a;
    }
    void TearDown() override {
        ProcVector = saved_;
        EventSwapVector[Expose] = savedEvents_;
    }
    // Copies bytes into word-aligned storage the handler works on.
    CARD8* Load(const std::vector<CARD8>& bytes, CARD32 units) {
        // CARD32 elements give the alignment that word access needs. The extra element leaves room
        // when the size is not a multiple of four and means the buffer is never empty: 24 bytes
        // take 7 words.
        buffer_.assign(bytes.size() / 4 + 1, 0);
        std::memcpy(buffer_.data(), bytes.data(), bytes.size());
        client_.requestBuffer = reinterpret_cast<CARD8*>(buffer_.data());
        // The length is passed separately from the bytes so that a test can claim a length of zero
        // while a full header is in the buffer.
        client_.reqLen = units;
        return client_.requestBuffer;
    }
    // Sets reqLen from the number of bytes and not from the header, so a test that changes the
    // size must also rewrite the header's length field to keep the two in step.
    int Run(RequestProc handler, const std::vector<CARD8>& bytes) {
        Load(bytes, static_cast<CARD32>(bytes.size() / 4));
        return handler(&client_);
    }
    // Reads the buffer after the handler has worked on it in place. This is how the tests see the
    // bytes when the recording handler was not reached.
    std::vector<CARD8> Now(std::size_t size) const {
        const auto* p = reinterpret_cast<const CARD8*>(buffer_.data());
        return {p, p + size};
    }

    RequestTable saved_;
    EventSwapPtr savedEvents_;
    Client client_;
    std::vector<CARD32> buffer_;
};

TEST_F(SwapRequestsTest, HandlerSeesTheRequestInServerOrder) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Puts back the recorder of the previous case, so that only the opcode under test records.
        // A swapping handler that passes its request to another opcode then leaves the call count
        // at zero.
        ProcVector = saved_;
        CARD8 major = c.wire.in[0];
        ProcVector[major] = Record;
        recordedCalls = 0;
        EXPECT_EQ(Run(CoreSwappedHandler(c.wire.in[0]), c.wire.in), RecordedStatus);
        ASSERT_EQ(recordedCalls, 1);
        EXPECT_EQ(recorded, c.wire.out);
        // The mark from SetUp() must survive, because a successful swap has no bad value to
        // report.
        EXPECT_EQ(client_.errorValue, 0x5a5au);
    }
}

// A refused request must not reach the ordinary handler, and nothing but its length field may have
// been turned round. For CreateWindow the short form has 7 units: the header's 00 07 becomes 07 00
// and the other 26 bytes stay as sent.
TEST_F(SwapRequestsTest, LengthFailuresSwapOnlyTheLength) {
    for (const Case& c : Cases()) {
        if (c.check == Check::None) continue;
        SCOPED_TRACE(c.name);
        ProcVector[c.wire.in[0]] = Record;
        recordedCalls = 0;
        std::vector<std::vector<CARD8>> bad;
        // A one-unit request has no shorter form with a header.
        if (c.units > 1) bad.emplace_back(c.wire.in.begin(), c.wire.in.begin() + (c.units - 1) * 4);
        if (c.check == Check::Exact) {
            bad.push_back(c.wire.in);
            // The added unit is filled with 0xee, so it can be told from zero padding if a handler
            // touches it.
            bad.back().resize(c.wire.in.size() + 4, 0xee);
        }
        for (auto& request : bad) {
            // The header gets the new size, most significant byte first, so that it agrees with
            // the reqLen that Run() derives. The request is then wrong only in its size for this
            // opcode.
            CARD16 units = static_cast<CARD16>(request.size() / 4);
            request[2] = static_cast<CARD8>(units >> 8);
            request[3] = static_cast<CARD8>(units);
            EXPECT_EQ(Run(CoreSwappedHandler(c.wire.in[0]), request), BadLength) << units;
            std::vector<CARD8> expected = request;
            std::memcpy(&expected[2], &units, 2);
            EXPECT_EQ(Now(request.size()), expected) << units;
        }
        EXPECT_EQ(recordedCalls, 0);
    }
}

TEST_F(SwapRequestsTest, NoOperationHasNoLengthCheckOfItsOwn) {
    ProcVector[127] = Record;
    std::vector<CARD8> request = {127, 0, 0, 0};
    // Uses Load() directly because Run() would work out a length of one unit from the four bytes.
    Load(request, 0);
    EXPECT_EQ(CoreSwappedHandler(X_NoOperation)(&client_), RecordedStatus);
    EXPECT_EQ(recordedCalls, 1);
    // Through the ordinary handler a zero length is its Length error.
    ProcVector = saved_;
    Load(request, 0);
    EXPECT_EQ(CoreSwappedHandler(X_NoOperation)(&client_), BadLength);
}

// Marks what it swapped so the test sees the copy written back.
void FakeExposeSwap(xEvent* from, xEvent* to) {
    // Copies first and then swaps inside the copy, so the source event stays unchanged. The bytes
    // 1 2 3 4 at offset 4 become 4 3 2 1, and the last byte is set as a mark.
    std::memcpy(to, from, sizeof *to);
    auto* bytes = reinterpret_cast<CARD8*>(to);
    std::swap(bytes[4], bytes[7]);
    std::swap(bytes[5], bytes[6]);
    bytes[31] = 0xab;
}

std::vector<CARD8> SendEventRequest(CARD8 type) {
    // A 12-byte head and a 32-byte event make 44 bytes, hence the length 11. The two words after
    // the header are 0x00400005 and 0x00008000, most significant byte first.
    std::vector<CARD8> r = {25, 1, 0, 11, 0x00, 0x40, 0x00, 0x05, 0x00, 0x00, 0x80, 0x00};
    std::vector<CARD8> event(32, 0);
    event[0] = type;
    event[4] = 1, event[5] = 2, event[6] = 3, event[7] = 4;
    r.insert(r.end(), event.begin(), event.end());
    return r;
}

TEST_F(SwapRequestsTest, SendEventSwapsItsEventByType) {
    ProcVector[25] = Record;
    EventSwapVector[Expose] = FakeExposeSwap;
    // The high bit marks an event as sent by a client. It must not take part in the choice of
    // swapper, yet must still be there in the type byte that the ordinary handler sees.
    for (CARD8 type : {CARD8(Expose), CARD8(Expose | 0x80)}) {
        SCOPED_TRACE(int(type));
        recordedCalls = 0;
        EXPECT_EQ(Run(CoreSwappedHandler(X_SendEvent), SendEventRequest(type)), RecordedStatus);
        ASSERT_EQ(recordedCalls, 1);
        const std::vector<CARD8> head = {25,   1,    11,   0,    0x05, 0x00,
                                         0x40, 0x00, 0x00, 0x80, 0x00, 0x00};
        EXPECT_EQ(std::vector<CARD8>(recorded.begin(), recorded.begin() + 12), head);
        EXPECT_EQ(recorded[12], type);
        // The event begins at byte 12 of the request, so its bytes 4, 7 and 31 are found at 16, 19
        // and 43.
        EXPECT_EQ(recorded[16], 4);
        EXPECT_EQ(recorded[19], 1);
        EXPECT_EQ(recorded[43], 0xab);
    }
}

TEST_F(SwapRequestsTest, SendEventWithoutSwapperIsValueError) {
    ProcVector[25] = Record;
    // An empty slot and the NotImplemented placeholder both count as having no swapper, and the
    // request is refused before the ordinary handler runs.
    for (EventSwapPtr missing : {EventSwapPtr(nullptr), EventSwapPtr(NotImplemented)}) {
        EventSwapVector[Expose] = missing;
        EXPECT_EQ(Run(CoreSwappedHandler(X_SendEvent), SendEventRequest(Expose | 0x80)), BadValue);
        // The type byte as sent, not what an earlier request left.
        EXPECT_EQ(client_.errorValue, CARD32(Expose | 0x80));
    }
    EXPECT_EQ(recordedCalls, 0);
}

TEST_F(SwapRequestsTest, OnlyOpcodesWithHandlersGetSwappingHandlers) {
    for (int op = 0; op < 256; op++) {
        SCOPED_TRACE(op);
        if (ProcVector[op] == ProcBadRequest) {
            EXPECT_EQ(SwappedProcVector[op], ProcBadRequest);
        } else if (op < 128) {
            EXPECT_EQ(SwappedProcVector[op], CoreSwappedHandler(op));
        }
    }
    // A handler registered before the install step is picked up by it.
    ProcVector[55] = Record;
    // The swapped table is worked out from ProcVector when this is called. A later change to
    // ProcVector has no effect on which slots are filled until the next call.
    InstallSwappedRequests();
    EXPECT_EQ(SwappedProcVector[55], CoreSwappedHandler(55));
    // ...and one taken away loses its swapping handler.
    ProcVector[55] = ProcBadRequest;
    InstallSwappedRequests();
    EXPECT_EQ(SwappedProcVector[55], ProcBadRequest);
    // Restoring ProcVector alone would leave slot 55 empty in the swapped table for later tests,
    // so the install step is run again.
    ProcVector = saved_;
    InstallSwappedRequests();
    EXPECT_EQ(SwappedProcVector[127], CoreSwappedHandler(127));
}

TEST_F(SwapRequestsTest, HandlerTableCoversTheCoreOpcodes) {
    for (int op = 0; op < 128; op++)
        EXPECT_EQ(CoreSwappedHandler(op) != ProcBadRequest, IsCoreOpcode(op)) << op;
    // Values just outside the core range, and a negative one, must give ProcBadRequest and not
    // index past the table.
    for (int op : {-1, 128, 255})
        EXPECT_EQ(CoreSwappedHandler(op), ProcBadRequest) << op;
    for (const Case& c : Cases())
        EXPECT_NE(CoreSwappedHandler(c.wire.in[0]), ProcBadRequest) << c.name;
}

// A request parked after its handler turned it round is read again as the
// client sent it, and only the requests that may be parked are turned back.
TEST_F(SwapRequestsTest, HeldRequestsAreTurnedBackExactlyOnce) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ProcVector = saved_;
        ProcVector[c.wire.in[0]] = Record;
        ASSERT_EQ(Run(CoreSwappedHandler(c.wire.in[0]), c.wire.in), RecordedStatus);
        // The recorder does not change the request, so the buffer still holds the server's order
        // here, as it would for a request that is put aside.
        const Bool held = UnswapHeldRequest(&client_);
        switch (c.wire.in[0]) {
        case X_ChangeProperty:
        case X_GetProperty:
        case X_AllocColor:
        case X_AllocNamedColor:
        case X_AllocColorCells:
        case X_AllocColorPlanes:
            // Turning back must follow the same layout rules as the swap. The ChangeProperty cases
            // cover this with formats 8, 16, 32 and an unknown 7, whose data was never swapped.
            EXPECT_TRUE(held);
            EXPECT_EQ(Now(c.wire.in.size()), c.wire.in);
            break;
        default:
            // For other opcodes the call must report FALSE and leave the buffer in the server's
            // order.
            EXPECT_FALSE(held);
            EXPECT_EQ(Now(c.wire.out.size()), c.wire.out);
        }
    }
}

TEST(SwapColorItem, SwapsPixelAndColoursOnly) {
    // Every multi-byte field has different bytes, so a missing swap shows. The last two members
    // are single bytes and have no order to change.
    ColorItem item{0x01020304, 0x0506, 0x0708, 0x090a, 7, 9};
    SwapColorItem(&item);
    EXPECT_EQ(item.pixel, 0x04030201u);
    EXPECT_EQ(item.red, 0x0605);
    EXPECT_EQ(item.green, 0x0807);
    EXPECT_EQ(item.blue, 0x0a09);
    EXPECT_EQ(item.flags, 7);
    EXPECT_EQ(item.pad, 9);
}

} // namespace
