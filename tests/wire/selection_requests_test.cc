// Atoms, selections and the server grab over the wire, byte for byte, in
// both byte orders: replies, the selection events, errors, and a grabbed
// server holding other clients' requests back.
#include <chrono>
#include <string>
#include <thread>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;

constexpr std::uint8_t X_CreateWindow = 1;
constexpr std::uint8_t X_DestroyWindow = 4;
constexpr std::uint8_t X_InternAtom = 16;
constexpr std::uint8_t X_GetAtomName = 17;
constexpr std::uint8_t X_SetSelectionOwner = 22;
constexpr std::uint8_t X_GetSelectionOwner = 23;
constexpr std::uint8_t X_ConvertSelection = 24;
constexpr std::uint8_t X_GrabServer = 36;
constexpr std::uint8_t X_UngrabServer = 37;

// Core error codes. A Length error is checked by code and major opcode, most others by their value
// as well.
constexpr int BadValue = 2, BadWindow = 3, BadAtom = 5, BadLength = 16;
// Predefined atoms have fixed numbers that need no request. They end at 68, so an atom made by a
// test must be greater.
constexpr std::uint32_t PRIMARY = 1, STRING = 31, LastPredefined = 68;
constexpr std::uint8_t SelectionClear = 29, SelectionRequest = 30, SelectionNotify = 31;

using wiretest::Expect;

// The helpers that take a client build or run one request for it. Tests open their own clients, as
// many as they need, so there is no SetUp. What the clients share is the server, which keeps atoms
// and selection owners from one test to the next.
class SelectionRequestsTest : public wiretest::ServerSuite {
  protected:
    // A name no other test (nor the other byte order) interns.
    std::string Unique(const std::string& what) const {
        // The server keeps interned atoms, and both byte orders use the same server. The test's
        // name ends in the index of its parameter, as in InternAtomReplies/0, which keeps the
        // names of the two runs apart.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("XC_") + info->name() + "_" + what;
    }

    // Only builds the request, so that callers can choose to wait for the reply, expect an error
    // or just send it. Tests with a grabbed server depend on the last.
    static wire::Request InternAtom(wiretest::Client& c, const std::string& name,
                                    std::uint8_t onlyIfExists) {
        wire::Request r = c.Make(X_InternAtom, onlyIfExists);
        r.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name);
        return r;
    }
    static std::uint32_t Intern(wiretest::Client& c, const std::string& name) {
        wire::Answer a = c.Ask(InternAtom(c, name, 0));
        EXPECT_TRUE(a.reply);
        // 0 means no atom in the protocol and is never a valid one, so later checks notice a
        // failed call.
        return a.reply ? a.reply->U32(8) : 0;
    }
    // Time 0 stands for the server's current time, and window 0 gives the selection up.
    static wire::Request SetOwner(wiretest::Client& c, std::uint32_t window,
                                  std::uint32_t selection, std::uint32_t time = 0) {
        wire::Request r = c.Make(X_SetSelectionOwner);
        r.Put32(window).Put32(selection).Put32(time);
        return r;
    }
    static wire::Request GetOwner(wiretest::Client& c, std::uint32_t selection) {
        wire::Request r = c.Make(X_GetSelectionOwner);
        r.Put32(selection);
        return r;
    }
    static std::uint32_t Owner(wiretest::Client& c, std::uint32_t selection) {
        wire::Answer a = c.Ask(GetOwner(c, selection));
        EXPECT_TRUE(a.reply);
        // Failure is not reported as 0, because 0 is the proper answer for a selection without
        // owner and some tests expect it.
        return a.reply ? a.reply->U32(8) : 0xffffffff;
    }
    // Property 0 means that the requestor names none. The target and the selection must be real
    // atoms.
    static wire::Request Convert(wiretest::Client& c, std::uint32_t requestor,
                                 std::uint32_t selection, std::uint32_t target,
                                 std::uint32_t property, std::uint32_t time) {
        wire::Request r = c.Make(X_ConvertSelection);
        r.Put32(requestor).Put32(selection).Put32(target).Put32(property).Put32(time);
        return r;
    }
    // A 1x1 input-output child of c's root.
    static std::uint32_t NewWindow(wiretest::Client& c) {
        std::uint32_t wid = c.NewId();
        wire::Request r = c.Make(X_CreateWindow, 0);
        // The first zero word covers x and y, two 16-bit fields at once; being zero it reads the
        // same in both byte orders. The two zero words at the end are the visual and an empty
        // attribute mask.
        r.Put32(wid).Put32(c.Root()).Put32(0).Put16(1).Put16(1).Put16(0).Put16(1);
        r.Put32(0).Put32(0);
        EXPECT_FALSE(c.Do(r));
        return wid;
    }
    // The events of one code that reached c, after a round trip.
    static std::vector<wire::Message> Take(wiretest::Client& c, std::uint8_t code) {
        return wiretest::TakeEvents(c, code);
    }
    // True when nothing at all arrives for a while.
    static bool Silent(wiretest::Client& c, int ms = 300) {
        std::optional<wire::Message> m;
        return c.conn.ReadMessage(m, wire::Millis{ms}) == wire::Status::Timeout;
    }

    // The value field of a Length error carries nothing: not checked.
    static void ExpectLength(const std::optional<wire::Message>& error, std::uint8_t major) {
        wiretest::ExpectCode(error, BadLength, major);
    }
};

// The tests whose clients receive selection events.
class SelectionEventsTest : public SelectionRequestsTest {};

TEST_P(SelectionRequestsTest, InternAtomReplies) {
    wiretest::Client c;
    Open(c);
    // Only fresh is ever created. The name in unknown is asked for with only-if-exists alone, and
    // so must stay unknown to the end.
    std::string fresh = Unique("fresh"), unknown = Unique("unknown");
    std::uint32_t made = Intern(c, fresh);
    EXPECT_GT(made, LastPredefined);
    struct Case {
        std::string name;
        std::uint8_t onlyIfExists;
        std::uint32_t atom;
    } cases[] =
        {
            {"PRIMARY", 0, PRIMARY}, {"PRIMARY", 1, PRIMARY}, {"STRING", 1, STRING},
            {fresh, 0, made},        {fresh, 1, made},        {unknown, 1, 0},
            {"primary", 1, 0}, // names are case-sensitive
        };
    // A known name gives its atom whatever the flag is. An unknown one with the flag set gives a
    // normal reply with atom 0, not an error.
    for (const Case& k : cases) {
        wire::Answer a = c.Ask(InternAtom(c, k.name, k.onlyIfExists));
        ASSERT_TRUE(a.reply) << k.name;
        Expect e(GetParam());
        e.U8(1).U8(0).U16(c.conn.LastSequence()).U32(0).U32(k.atom).ZerosTo(32);
        EXPECT_EQ(a.reply->Raw(), e.Get()) << k.name << " " << int(k.onlyIfExists);
    }
    // Only-if-exists made nothing: the name is still unknown.
    wire::Answer a = c.Ask(InternAtom(c, unknown, 1));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U32(8), 0u);
}

TEST_P(SelectionRequestsTest, InternAtomErrors) {
    wiretest::Client c;
    Open(c);
    // The flag is a boolean of which only 0 and 1 are valid. The name is a known one, so nothing
    // but the flag can be wrong, and the error's value repeats it.
    for (std::uint8_t flag : {2, 255})
        wiretest::ExpectError(c.Do(InternAtom(c, "PRIMARY", flag)), BadValue, flag, X_InternAtom);
    // A name length that does not match the request length.
    wire::Request longer = c.Make(X_InternAtom);
    // 4 bytes are announced and 8 sent, then 9 announced and 5 sent. The last request is just the
    // header, without even the length field.
    longer.Put16(4).Put16(0).PutString("PRIMARY!");
    ExpectLength(c.Do(longer), X_InternAtom);
    wire::Request shorter = c.Make(X_InternAtom);
    shorter.Put16(9).Put16(0).PutString("PRIMA");
    ExpectLength(c.Do(shorter), X_InternAtom);
    ExpectLength(c.Do(c.Make(X_InternAtom)), X_InternAtom);
}

TEST_P(SelectionRequestsTest, GetAtomNameSendsTheName) {
    wiretest::Client c;
    Open(c);
    std::string fresh = Unique("name_of_atom");
    std::uint32_t made = Intern(c, fresh);
    // A name holding a NUL byte is its own atom and comes back whole.
    std::string withNul = fresh + std::string("\0tail", 5);
    std::uint32_t madeWithNul = Intern(c, withNul);
    EXPECT_NE(madeWithNul, made);
    // Names of different lengths try the padding: PRIMARY has 7 bytes and needs one more, while
    // WM_TRANSIENT_FOR has 16 and needs none.
    for (auto [atom, name] : {std::pair<std::uint32_t, std::string>{PRIMARY, "PRIMARY"},
                              {68, "WM_TRANSIENT_FOR"},
                              {made, fresh},
                              {madeWithNul, withNul}}) {
        wire::Request r = c.Make(X_GetAtomName);
        r.Put32(atom);
        wire::Answer a = c.Ask(r);
        ASSERT_TRUE(a.reply) << name;
        Expect e(GetParam());
        // The reply length counts the words after the first 32 bytes, rounded up: 7 bytes give 2
        // words and 16 give 4.
        e.U8(1)
            .U8(0)
            .U16(c.conn.LastSequence())
            .U32(static_cast<std::uint32_t>((name.size() + 3) / 4));
        e.U16(static_cast<std::uint16_t>(name.size())).ZerosTo(32).Str(name);
        // The name starts at byte 32, so the total for PRIMARY is 32 + 7 + 1 = 40. The NUL in one
        // of the names is compared like any other byte, since sizes and not terminators set the
        // ends.
        e.ZerosTo(32 + name.size() + wire::Pad4(name.size()));
        EXPECT_EQ(a.reply->Raw(), e.Get()) << name;
    }
}

TEST_P(SelectionRequestsTest, GetAtomNameOfNoAtomIsAtomError) {
    wiretest::Client c;
    Open(c);
    // Zero, which is no atom, then two numbers far above those in use. The error's value must
    // repeat the atom in the client's byte order.
    for (std::uint32_t atom : {0u, 0x0fffffffu, 0xffffffffu}) {
        wire::Request r = c.Make(X_GetAtomName);
        r.Put32(atom);
        wire::Answer a = c.Ask(r);
        ASSERT_TRUE(a.error) << atom;
        EXPECT_EQ(a.error->ErrorCode(), BadAtom);
        EXPECT_EQ(a.error->BadValue(), atom);
        EXPECT_EQ(a.error->MajorOpcode(), X_GetAtomName);
    }
    // PRIMARY is valid, so only the surplus word can cause the error.
    wire::Request r = c.Make(X_GetAtomName);
    r.Put32(PRIMARY).Put32(0);
    ExpectLength(c.Do(r), X_GetAtomName);
}

TEST_P(SelectionRequestsTest, OwnershipIsRecordedAndReported) {
    wiretest::Client c;
    Open(c);
    std::uint32_t selection = Intern(c, Unique("sel"));
    // The atom is new, so nobody has owned this selection. The answer is a normal reply with
    // window 0.
    wire::Answer a = c.Ask(GetOwner(c, selection));
    ASSERT_TRUE(a.reply);
    Expect none(GetParam());
    none.U8(1).U8(0).U16(c.conn.LastSequence()).U32(0).U32(0).ZerosTo(32);
    EXPECT_EQ(a.reply->Raw(), none.Get()) << "never owned";

    // The root serves as the owner window, which saves creating one. A client need not have
    // created the window it names as owner.
    EXPECT_FALSE(c.Do(SetOwner(c, c.Root(), selection)));
    a = c.Ask(GetOwner(c, selection));
    ASSERT_TRUE(a.reply);
    Expect owned(GetParam());
    owned.U8(1).U8(0).U16(c.conn.LastSequence()).U32(0).U32(c.Root()).ZerosTo(32);
    EXPECT_EQ(a.reply->Raw(), owned.Get());
    // The owner setting itself again is told nothing.
    EXPECT_FALSE(c.Do(SetOwner(c, c.Root(), selection)));
    EXPECT_TRUE(Take(c, SelectionClear).empty());
}

TEST_P(SelectionEventsTest, OwnerMovingToAnotherWindowIsNotCleared) {
    wiretest::Client c;
    Open(c);
    std::uint32_t selection = Intern(c, Unique("sel"));
    std::uint32_t first = NewWindow(c), second = NewWindow(c);
    EXPECT_FALSE(c.Do(SetOwner(c, first, selection)));
    // SelectionClear tells a client that another one took its selection. Here the owner window
    // changes but the client does not, so no event is due.
    EXPECT_FALSE(c.Do(SetOwner(c, second, selection)));
    EXPECT_TRUE(Take(c, SelectionClear).empty());
    EXPECT_EQ(Owner(c, selection), second);
}

TEST_P(SelectionEventsTest, DestroyedOwnerWindowLeavesNoOwnerAndNoEvent) {
    wiretest::Client owner, other;
    Open(owner);
    Open(other);
    std::uint32_t selection = Intern(owner, Unique("sel"));
    // A second selection held on the root shows that only the one tied to the destroyed window
    // loses its owner. Its atom also serves as the property in the conversion below.
    std::uint32_t keep = Intern(owner, Unique("kept"));
    std::uint32_t wid = NewWindow(owner);
    EXPECT_FALSE(owner.Do(SetOwner(owner, wid, selection)));
    EXPECT_FALSE(owner.Do(SetOwner(owner, owner.Root(), keep)));
    wire::Request destroy = owner.Make(X_DestroyWindow);
    destroy.Put32(wid);
    EXPECT_FALSE(owner.Do(destroy));
    // Asked through the other client, so the loss is visible to everybody and not just to the
    // former owner.
    EXPECT_EQ(Owner(other, selection), 0u);
    EXPECT_EQ(Owner(other, keep), owner.Root());
    EXPECT_TRUE(Take(owner, SelectionClear).empty());
    // Nobody to ask any more: the requestor is answered at once.
    EXPECT_FALSE(other.Do(Convert(other, other.Root(), selection, STRING, keep, 0)));
    // With no owner left, the server itself answers the requestor, and no request may reach the
    // client that used to own the selection.
    EXPECT_EQ(Take(other, SelectionNotify).size(), 1u);
    EXPECT_TRUE(Take(owner, SelectionRequest).empty());
}

TEST_P(SelectionRequestsTest, SelectionErrors) {
    wiretest::Client c;
    Open(c);
    // Far above the atoms the tests create, so no atom has this number.
    std::uint32_t bad = 0x0ffffff0;
    wiretest::ExpectError(c.Do(SetOwner(c, c.Root(), 0)), BadAtom, 0, X_SetSelectionOwner);
    wiretest::ExpectError(c.Do(SetOwner(c, c.Root(), bad)), BadAtom, bad, X_SetSelectionOwner);
    // Reserved on the client's side but never sent in a CreateWindow, so the server knows no such
    // window.
    std::uint32_t noWindow = c.NewId();
    // The window is checked before the atom.
    wiretest::ExpectError(c.Do(SetOwner(c, noWindow, bad)), BadWindow, noWindow,
                          X_SetSelectionOwner);
    wiretest::ExpectError(c.Do(GetOwner(c, 0)), BadAtom, 0, X_GetSelectionOwner);
    wiretest::ExpectError(c.Do(GetOwner(c, bad)), BadAtom, bad, X_GetSelectionOwner);

    struct Length {
        std::uint8_t major;
        // One word too few or too many around the right count: 3 for SetSelectionOwner, 1 for
        // GetSelectionOwner, 5 for ConvertSelection and 0 for the two grab requests.
        int words; // after the header
    } lengths[] = {{X_SetSelectionOwner, 2}, {X_SetSelectionOwner, 4}, {X_GetSelectionOwner, 0},
                   {X_GetSelectionOwner, 2}, {X_ConvertSelection, 4},  {X_ConvertSelection, 6},
                   {X_GrabServer, 1},        {X_UngrabServer, 1}};
    for (const Length& l : lengths) {
        wire::Request r = c.Make(l.major);
        for (int i = 0; i < l.words; i++)
            r.Put32(PRIMARY);
        // The GrabServer with a surplus word must also fail without grabbing, or the later
        // requests in this suite would be at risk of waiting.
        ExpectLength(c.Do(r), l.major);
    }
}

TEST_P(SelectionEventsTest, NewOwnerClearsTheOldOne) {
    wiretest::Client a, b;
    Open(a);
    Open(b);
    std::uint32_t selection = Intern(a, Unique("sel"));
    // Both clients name the same root window as owner. The clear event is therefore due to the
    // change of client, not of window.
    EXPECT_FALSE(a.Do(SetOwner(a, a.Root(), selection)));
    // The event carries the last request a had sent when it was made.
    std::uint16_t aSequence = a.conn.LastSequence();
    EXPECT_FALSE(b.Do(SetOwner(b, b.Root(), selection)));
    auto clears = Take(a, SelectionClear);
    ASSERT_EQ(clears.size(), 1u);
    // Time 0 is the server's time: learn it from the event.
    std::uint32_t serverTime = clears[0].U32(4);
    Expect first(GetParam());
    first.U8(SelectionClear).U8(0).U16(aSequence).U32(serverTime);
    first.U32(a.Root()).U32(selection).ZerosTo(32);
    EXPECT_EQ(clears[0].Raw(), first.Get());
    EXPECT_TRUE(Take(b, SelectionClear).empty());

    // An explicit time in the past, but not before the last change.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The 20 ms pause puts this time behind the server's clock, while it is still 5 ms after the
    // change made by b. Without the pause it could lie in the future, and such a request is
    // ignored.
    std::uint32_t later = serverTime + 5;
    std::uint16_t bSequence = b.conn.LastSequence();
    EXPECT_FALSE(a.Do(SetOwner(a, a.Root(), selection, later)));
    auto back = Take(b, SelectionClear);
    ASSERT_EQ(back.size(), 1u);
    Expect second(GetParam());
    // The event repeats the time given in the request, not the time at which the server handled
    // it.
    second.U8(SelectionClear).U8(0).U16(bSequence).U32(later);
    second.U32(b.Root()).U32(selection).ZerosTo(32);
    EXPECT_EQ(back[0].Raw(), second.Get());

    // Earlier than the last change: nothing changes, nobody is told.
    EXPECT_FALSE(b.Do(SetOwner(b, b.Root(), selection, later - 1)));
    EXPECT_TRUE(Take(a, SelectionClear).empty());
    EXPECT_EQ(Owner(b, selection), a.Root());
    // The current owner giving it up with window 0 is told so too.
    EXPECT_FALSE(a.Do(SetOwner(a, 0, selection)));
    EXPECT_EQ(Take(a, SelectionClear).size(), 1u);
    EXPECT_EQ(Owner(b, selection), 0u);
}

TEST_P(SelectionEventsTest, FutureTimeChangesNothingEvenForABadWindow) {
    wiretest::Client a, b;
    Open(a);
    Open(b);
    std::uint32_t selection = Intern(a, Unique("sel"));
    EXPECT_FALSE(a.Do(SetOwner(a, a.Root(), selection)));
    EXPECT_FALSE(b.Do(SetOwner(b, b.Root(), selection)));
    auto clears = Take(a, SelectionClear);
    ASSERT_EQ(clears.size(), 1u);
    // A million milliseconds, about 17 minutes, past the time b took the selection, which no run
    // of the test can reach.
    std::uint32_t future = clears[0].U32(4) + 1000000;
    // The window does not exist, yet no Window error comes: the time is checked first and ends the
    // request. The next line shows that the selection cannot be given up with a future time
    // either.
    EXPECT_FALSE(a.Do(SetOwner(a, a.NewId(), selection, future)));
    EXPECT_FALSE(a.Do(SetOwner(a, 0, selection, future)));
    EXPECT_TRUE(Take(b, SelectionClear).empty());
    EXPECT_EQ(Owner(a, selection), b.Root());
}

TEST_P(SelectionRequestsTest, OwnerDisconnectLeavesNoOwner) {
    wiretest::Client b;
    Open(b);
    std::uint32_t selection = Intern(b, Unique("sel"));
    {
        // The owner lives in an inner block and closes its connection there, without giving the
        // selection up.
        wiretest::Client a;
        Open(a);
        EXPECT_FALSE(a.Do(SetOwner(a, a.Root(), selection)));
        EXPECT_EQ(Owner(b, selection), a.Root());
        a.conn.Close();
    }
    // Starts as nonzero so that the loop runs at least once.
    std::uint32_t owner = 1;
    // The server notices the closed connection in its own time, so b asks repeatedly: up to 100
    // times with 20 ms between, about two seconds in all.
    for (int i = 0; i < 100 && owner != 0; i++) {
        owner = Owner(b, selection);
        if (owner) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(owner, 0u);
}

TEST_P(SelectionEventsTest, ConvertWithoutOwnerNotifiesTheRequestor) {
    wiretest::Client c;
    Open(c);
    std::uint32_t selection = Intern(c, Unique("sel"));
    std::uint32_t property = Intern(c, Unique("prop"));
    // With and without a property the event must say property 0, which tells the requestor that
    // the conversion failed.
    for (std::uint32_t prop : {property, 0u}) {
        // The time has four different bytes, so a wrong byte order would show when the event
        // repeats it.
        EXPECT_FALSE(c.Do(Convert(c, c.Root(), selection, STRING, prop, 0x12345678)));
        // Do follows the request with one of its own to learn whether an error came. The
        // conversion's number, which the event carries, is therefore one less than the last.
        std::uint16_t sequence = c.conn.LastSequence() - 1;
        auto notes = Take(c, SelectionNotify);
        ASSERT_EQ(notes.size(), 1u);
        Expect e(GetParam());
        e.U8(SelectionNotify).U8(0).U16(sequence).U32(0x12345678).U32(c.Root());
        e.U32(selection).U32(STRING).U32(0).ZerosTo(32);
        EXPECT_EQ(notes[0].Raw(), e.Get());
    }
    // Given up with window 0: still no owner to ask.
    EXPECT_FALSE(c.Do(SetOwner(c, c.Root(), selection)));
    // The owner gives the selection up itself, so the atom is known to the server and has been
    // owned, unlike in the loop above.
    EXPECT_FALSE(c.Do(SetOwner(c, 0, selection)));
    EXPECT_FALSE(c.Do(Convert(c, c.Root(), selection, STRING, property, 0)));
    EXPECT_EQ(Take(c, SelectionNotify).size(), 1u);
    EXPECT_TRUE(Take(c, SelectionRequest).empty());
}

TEST_P(SelectionEventsTest, ConvertWithOwnerAsksTheOwner) {
    wiretest::Client owner, requestor;
    Open(owner);
    Open(requestor);
    std::uint32_t selection = Intern(owner, Unique("sel"));
    std::uint32_t property = Intern(owner, Unique("prop"));
    EXPECT_FALSE(owner.Do(SetOwner(owner, owner.Root(), selection)));
    // Taken before the conversion: the event goes to the owner and carries the owner's sequence
    // number, not that of the requestor.
    std::uint16_t ownerSequence = owner.conn.LastSequence();
    EXPECT_FALSE(
        requestor.Do(Convert(requestor, requestor.Root(), selection, STRING, property, 777)));
    // Answering is now up to the owner, so the server must not send the requestor a notification
    // itself. Nothing in this test answers, and the request stays open.
    EXPECT_TRUE(Take(requestor, SelectionNotify).empty());
    auto asks = Take(owner, SelectionRequest);
    ASSERT_EQ(asks.size(), 1u);
    Expect e(GetParam());
    // The fields are the time, the owner window, the requestor, the selection, the target and the
    // property. The first four of the request's values pass through unchanged, and so does the
    // property.
    e.U8(SelectionRequest)
        .U8(0)
        .U16(ownerSequence)
        .U32(777)
        .U32(owner.Root())
        .U32(requestor.Root());
    e.U32(selection).U32(STRING).U32(property).ZerosTo(32);
    EXPECT_EQ(asks[0].Raw(), e.Get());
}

TEST_P(SelectionRequestsTest, ConvertErrorsNameTheBadValue) {
    wiretest::Client c;
    Open(c);
    std::uint32_t bad = 0x0ffffff1, root = c.Root();
    std::uint32_t noWindow = c.NewId();
    // In the first case everything is wrong and the window is the one named, so it is checked
    // before the atoms. The others have one wrong atom each, at varying places; property 0 is
    // allowed, while selection 0 and target 0 are not.
    struct Case {
        std::uint32_t requestor, selection, target, property;
        int code;
        std::uint32_t value;
    } cases[] = {
        {noWindow, bad, bad, bad, BadWindow, noWindow},
        {root, bad, STRING, 0, BadAtom, bad},
        {root, 0, STRING, 0, BadAtom, 0},
        {root, PRIMARY, bad, 0, BadAtom, bad},
        {root, PRIMARY, 0, PRIMARY, BadAtom, 0},
        {root, PRIMARY, STRING, bad, BadAtom, bad},
        {root, bad, STRING, PRIMARY, BadAtom, bad},
    };
    for (const Case& k : cases)
        wiretest::ExpectError(c.Do(Convert(c, k.requestor, k.selection, k.target, k.property, 0)),
                              k.code, k.value, X_ConvertSelection);
    // A refused conversion ends with its error and must not send a notification as well.
    EXPECT_TRUE(Take(c, SelectionNotify).empty());
}

TEST_P(SelectionRequestsTest, GrabHoldsOtherClientsUntilUngrab) {
    wiretest::Client a, b;
    Open(a);
    Open(b);
    EXPECT_FALSE(a.Do(a.Make(X_GrabServer)));
    std::uint16_t waiting = 0;
    // Sent without waiting, since the reply is held back for as long as a has the grab and waiting
    // for it here would block the test. The sequence number is kept to find the reply later.
    ASSERT_EQ(b.conn.Send(InternAtom(b, "PRIMARY", 1), &waiting), wire::Status::Ok);
    EXPECT_TRUE(Silent(b));
    // The holder is served as usual, a second grab included.
    EXPECT_FALSE(a.Do(a.Make(X_GrabServer)));
    EXPECT_EQ(Intern(a, "STRING"), STRING);
    // One ungrab is enough after two grabs: grabs are not counted.
    EXPECT_FALSE(a.Do(a.Make(X_UngrabServer)));
    // The request from b was kept, not dropped, and is answered under its own number.
    wire::Answer answer = b.conn.WaitFor(waiting);
    ASSERT_TRUE(answer.reply);
    EXPECT_EQ(answer.reply->Sequence(), waiting);
    EXPECT_EQ(answer.reply->U32(8), PRIMARY);
}

TEST_P(SelectionRequestsTest, WaitingGrabTakesOverWithSequenceNumbersRight) {
    wiretest::Client a, b;
    Open(a);
    Open(b);
    EXPECT_FALSE(a.Do(a.Make(X_GrabServer)));
    std::uint16_t grab = 0, after = 0;
    // Both requests wait in the server's queue for b, so its grab is followed at once by a request
    // that b as the holder may have answered.
    ASSERT_EQ(b.conn.Send(b.Make(X_GrabServer), &grab), wire::Status::Ok);
    ASSERT_EQ(b.conn.Send(InternAtom(b, "PRIMARY", 1), &after), wire::Status::Ok);
    EXPECT_TRUE(Silent(b));
    // No round trip for a: b may grab before a's next request is read.
    ASSERT_EQ(a.conn.Send(a.Make(X_UngrabServer)), wire::Status::Ok);
    wire::Answer answer = b.conn.WaitFor(after);
    ASSERT_TRUE(answer.reply);
    // The number is that of the second request, one after the grab. The cast keeps the sum in 16
    // bits, where sequence numbers wrap from 65535 to 0.
    EXPECT_EQ(answer.reply->Sequence(), static_cast<std::uint16_t>(grab + 1));
    // Now b holds the grab and a waits.
    std::uint16_t held = 0;
    ASSERT_EQ(a.conn.Send(InternAtom(a, "STRING", 1), &held), wire::Status::Ok);
    // The silence of a proves that the queued grab took effect and was not lost while b waited.
    EXPECT_TRUE(Silent(a));
    EXPECT_FALSE(b.Do(b.Make(X_UngrabServer)));
    answer = a.conn.WaitFor(held);
    ASSERT_TRUE(answer.reply);
    EXPECT_EQ(answer.reply->Sequence(), held);
}

TEST_P(SelectionRequestsTest, NewGrabEndsTheRoundOfReadyClients) {
    // a and b are connected after c, so their descriptors are higher: once
    // c's grab ends both are ready in one round, served from b down to a.
    wiretest::Client c, a, b;
    Open(c);
    Open(a);
    Open(b);
    EXPECT_FALSE(c.Do(c.Make(X_GrabServer)));
    std::uint16_t waiting = 0;
    // This request is sent before the grab by b and is still served after it. The order in which
    // the server visits its clients decides, not the order of sending.
    ASSERT_EQ(a.conn.Send(InternAtom(a, "PRIMARY", 1), &waiting), wire::Status::Ok);
    ASSERT_EQ(b.conn.Send(b.Make(X_GrabServer)), wire::Status::Ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // No round trip for c: once b holds the grab, c would wait with a.
    ASSERT_EQ(c.conn.Send(c.Make(X_UngrabServer)), wire::Status::Ok);
    // b grabbed first; a, ready in the same round, was not served after it.
    EXPECT_TRUE(Silent(a));
    // Once b lets go, the postponed request is answered as usual, so ending the round early loses
    // nothing.
    EXPECT_FALSE(b.Do(b.Make(X_UngrabServer)));
    wire::Answer answer = a.conn.WaitFor(waiting);
    ASSERT_TRUE(answer.reply);
    EXPECT_EQ(answer.reply->U32(8), PRIMARY);
}

TEST_P(SelectionRequestsTest, GrabEndsWhenItsHolderDisconnects) {
    wiretest::Client b;
    // Connected before the grab, so that b is an established client whose request is held back,
    // and not one still connecting.
    Open(b);
    std::uint16_t waiting = 0;
    {
        wiretest::Client a;
        Open(a);
        EXPECT_FALSE(a.Do(a.Make(X_GrabServer)));
        ASSERT_EQ(b.conn.Send(InternAtom(b, "PRIMARY", 1), &waiting), wire::Status::Ok);
        EXPECT_TRUE(Silent(b));
        // No ungrab is sent. Losing the holder's connection alone has to end the grab, or b would
        // wait forever.
        a.conn.Close();
    }
    wire::Answer answer = b.conn.WaitFor(waiting);
    ASSERT_TRUE(answer.reply);
    EXPECT_EQ(answer.reply->Sequence(), waiting);
    // And anyone may connect again.
    wiretest::Client c;
    Open(c);
    EXPECT_EQ(Intern(c, "STRING"), STRING);
}

TEST_P(SelectionRequestsTest, UngrabWithoutGrabIsHarmless) {
    wiretest::Client c;
    Open(c);
    // The client holds no grab, and the request still raises no error. The intern that follows
    // shows that the server goes on serving.
    EXPECT_FALSE(c.Do(c.Make(X_UngrabServer)));
    EXPECT_EQ(Intern(c, "PRIMARY"), PRIMARY);
}

// The two suites each get a server of their own, while the two byte orders within a suite share
// one.
INSTANTIATE_TEST_SUITE_P(BothOrders, SelectionRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));
// Deriving from the other fixture brings its helpers but neither its tests nor its parameters, so
// this suite has to name the byte orders itself.
INSTANTIATE_TEST_SUITE_P(BothOrders, SelectionEventsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
