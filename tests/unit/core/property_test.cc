// The property writer and the list in-process: size limits no request can
// reach, allocation failures, PropertyNotify and the window's optional
// record.
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/lbxhooks.h"
#include "core/property/property.h"
#include "support/window_screen.h"

namespace {

using namespace tsupport;

// All five numbers are predefined atoms of the protocol, so no test has to intern a name first.
constexpr Atom NameA = 1, NameB = 2, NameC = 3, TypeString = 31, TypeInteger = 19;

// Fails every fresh allocation of at least this many bytes.
unsigned long failFrom = 0;
// A failFrom of 0 turns the failures off, which is the state outside the tests that set it.
bool FailLarge(unsigned long size) {
    return failFrom && size >= failFrom;
}

class PropertyTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        win = Make(a, root, 0, 0, 10, 10);
        ASSERT_NE(win, nullptr);
        // Installed after the window exists. With failFrom at 0 it lets allocations through until
        // a test raises it.
        XallocFailureHook = FailLarge;
    }
    void TearDown() override {
        // Cleared before the base class cleans up, so that its allocations aren't failed too.
        failFrom = 0;
        XallocFailureHook = nullptr;
        WindowFixture::TearDown();
    }
    int Change(Atom name, Atom type, int format, int mode, std::vector<CARD8> bytes,
               Bool send = TRUE) {
        // The writer counts elements, not bytes: four bytes in format 32 are one element, and in
        // format 16 two.
        unsigned long count = bytes.size() / static_cast<unsigned>(format / 8);
        return ChangeWindowProperty(win, name, type, format, mode, count, bytes.data(), send);
    }
    static std::vector<CARD8> Bytes(const Property* p) {
        auto* d = static_cast<const CARD8*>(p->data);
        // size is a number of elements as well, so it is multiplied back to bytes here.
        return std::vector<CARD8>(d, d + p->size * static_cast<unsigned>(p->format / 8));
    }
    // (atom, state) of the PropertyNotify events client c received.
    static std::vector<std::pair<Atom, int>> Notifies(Client* c) {
        std::vector<std::pair<Atom, int>> seen;
        for (const xEvent& e : Events(c))
            if (e.u.u.type == PropertyNotify)
                seen.emplace_back(e.u.property.atom, e.u.property.state);
        // Reading also empties the client's queue. Some tests call this and ignore the result,
        // just to drop the events of their preparation.
        Events(c).clear();
        return seen;
    }
    Window* win = nullptr;
};

using Seen = std::vector<std::pair<Atom, int>>;

TEST_F(PropertyTest, ModesBuildTheValueAndNotify) {
    Select(win, b, PropertyChangeMask);
    ASSERT_EQ(Change(NameA, TypeString, 8, PropModeReplace, {'b', 'c'}), Success);
    ASSERT_EQ(Change(NameA, TypeString, 8, PropModeAppend, {'d'}), Success);
    ASSERT_EQ(Change(NameA, TypeString, 8, PropModePrepend, {'a'}), Success);
    // Appending nothing leaves the value alone but still sends an event, which is why four are
    // expected below.
    ASSERT_EQ(Change(NameA, TypeString, 8, PropModeAppend, {}), Success);
    Property* p = FindProperty(win, NameA);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p), (std::vector<CARD8>{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(p->size, 4u);
    // State 0 is PropertyNewValue; a deletion has state 1.
    EXPECT_EQ(Notifies(b), (Seen{{NameA, 0}, {NameA, 0}, {NameA, 0}, {NameA, 0}}));

    // Replace to nothing leaves no data behind; without sendEvent nobody hears.
    ASSERT_EQ(Change(NameA, TypeInteger, 16, PropModeReplace, {}, FALSE), Success);
    // p still points to the same record: a replace changes the property in place and doesn't make
    // a new one.
    EXPECT_EQ(p->data, nullptr);
    EXPECT_EQ(p->size, 0u);
    EXPECT_EQ(p->format, 16);
    EXPECT_EQ(p->type, TypeInteger);
    EXPECT_TRUE(Notifies(b).empty());
    // The property is now an empty 16-bit INTEGER. This call has the right type but the wrong
    // format, the next one the right format but the wrong type. Either difference is a BadMatch,
    // even though there is no stored data to mix with.
    EXPECT_EQ(Change(NameA, TypeInteger, 8, PropModeAppend, {1}), BadMatch);
    EXPECT_EQ(Change(NameA, TypeString, 16, PropModePrepend, {1, 2}), BadMatch);
    EXPECT_TRUE(Notifies(b).empty());
}

TEST_F(PropertyTest, EventCarriesWindowAtomAndCurrentTime) {
    Select(win, b, PropertyChangeMask);
    // Set by hand so that the event's time can be compared with a known number.
    currentTime.milliseconds = 12345;
    ASSERT_EQ(Change(NameB, TypeString, 8, PropModeReplace, {'x'}), Success);
    ASSERT_EQ(Events(b).size(), 1u);
    const xEvent& e = Events(b)[0];
    EXPECT_EQ(e.u.u.type, PropertyNotify);
    EXPECT_EQ(e.u.property.window, win->drawable.id);
    EXPECT_EQ(e.u.property.atom, NameB);
    EXPECT_EQ(e.u.property.time, 12345u);
    EXPECT_EQ(e.u.property.state, PropertyNewValue);
}

TEST_F(PropertyTest, DeletionNotifiesAndDropsTheOptionalRecord) {
    EXPECT_EQ(win->optional, nullptr);
    Select(win, b, PropertyChangeMask); // another client's selection needs the record
    // Nobody selects events on this window, so its property is the only reason for the optional
    // record.
    Window* quiet = Make(a, root, 0, 0, 5, 5);
    ASSERT_EQ(ChangeWindowProperty(quiet, NameA, TypeString, 8, PropModeReplace, 1,
                                   const_cast<char*>("q"), TRUE),
              Success);
    ASSERT_NE(quiet->optional, nullptr);
    EXPECT_EQ(DeleteProperty(quiet, NameA), Success);
    EXPECT_EQ(quiet->optional, nullptr); // nothing else needed it

    ASSERT_EQ(Change(NameA, TypeString, 8, PropModeReplace, {'1'}), Success);
    ASSERT_EQ(Change(NameB, TypeString, 8, PropModeReplace, {'2'}), Success);
    ASSERT_EQ(Change(NameC, TypeString, 8, PropModeReplace, {'3'}), Success);
    Notifies(b);
    // Deleting a property that isn't there succeeds and sends nothing, so the events checked below
    // hold only the deletion of NameB.
    EXPECT_EQ(DeleteProperty(win, NameC + 10), Success); // missing: quiet success
    EXPECT_EQ(DeleteProperty(win, NameB), Success);
    EXPECT_EQ(Notifies(b), (Seen{{NameB, 1}}));
    DeleteAllWindowProperties(win);
    // New properties go to the front of the list. With NameB gone it reads NameC, NameA, and the
    // events follow that order.
    EXPECT_EQ(Notifies(b), (Seen{{NameC, 1}, {NameA, 1}})); // list order: newest first
    EXPECT_EQ(wUserProps(win), nullptr);
}

TEST_F(PropertyTest, DestroyedWindowTakesItsPropertiesAlong) {
    ASSERT_EQ(Change(NameA, TypeString, 8, PropModeReplace, std::vector<CARD8>(5000, 7)), Success);
    ASSERT_EQ(Change(NameB, TypeString, 32, PropModeReplace, {1, 2, 3, 4}), Success);
    FreeResource(win->drawable.id, RT_NONE);
    win = nullptr; // the sanitizer reports anything left behind
}

// Sizes no request can carry: the writer refuses them before it reads the
// data or touches the stored value.
TEST_F(PropertyTest, SizesPastOneAllocationAreAlloc) {
    // Only 8 bytes are really there, so reading as much as the counts below claim would run far
    // past the end.
    CARD8 small[8] = {};
    struct Case {
        const char* name;
        int format;
        unsigned long count;
    };
    const Case fresh[] = {
        {"8-bit, 2^31 bytes", 8, 0x80000000UL},
        {"16-bit, 2^31 bytes", 16, 0x40000000UL},
        {"32-bit, 2^31 bytes", 32, 0x20000000UL},
        {"32-bit, count wraps 32 bits when multiplied", 32, 0x40000000UL},
        {"count past 32 bits", 8, 0x100000001UL},
    };
    // 0x40000000 elements of 4 bytes make 2^32, which is 0 in 32 bits, and a count of 0x100000001
    // cut to 32 bits is 1. Either would look like a small, valid request if the limit were checked
    // after the wrap.
    for (const auto& k : fresh) {
        EXPECT_EQ(ChangeWindowProperty(win, NameA, TypeString, k.format, PropModeReplace, k.count,
                                       small, FALSE),
                  BadAlloc)
            << k.name;
        EXPECT_EQ(FindProperty(win, NameA), nullptr) << k.name;
    }

    // A stored value near the limit, its bytes not really there: growing it
    // must fail on the arithmetic alone.
    ASSERT_EQ(Change(NameA, TypeString, 32, PropModeReplace, {1, 2, 3, 4}), Success);
    Property* p = FindProperty(win, NameA);
    ASSERT_NE(p, nullptr);
    pointer data = p->data;
    // Only the recorded size is raised; the buffer still holds one element. Any attempt to copy
    // the old value would read far outside it.
    p->size = 0x1fffffff; // 0x7ffffffc bytes
    // One more element passes the limit; 0x20000001 more makes the byte
    // total exactly 2^32, which is 0 in 32 bits.
    for (unsigned long more : {1UL, 0x20000001UL}) {
        for (int mode : {PropModeAppend, PropModePrepend}) {
            EXPECT_EQ(ChangeWindowProperty(win, NameA, TypeString, 32, mode, more, small, FALSE),
                      BadAlloc)
                << mode << " " << more;
            // Size and data pointer must both be untouched, so the refusal has to come before the
            // record is changed.
            EXPECT_EQ(p->size, 0x1fffffffu);
            EXPECT_EQ(p->data, data);
        }
    }
    // Puts the true size back, as the buffer holds a single element.
    p->size = 1;
}

TEST_F(PropertyTest, FailedAllocationLeavesThePropertyAsItWas) {
    Select(win, b, PropertyChangeMask);
    ASSERT_EQ(Change(NameA, TypeString, 8, PropModeReplace, {'o', 'l', 'd'}), Success);
    Notifies(b);
    // Set only after the old value is stored. The replace asks for exactly 4096 bytes and the
    // other two modes for 4099, so all three reach the threshold.
    failFrom = 4096;
    std::vector<CARD8> big(4096, 'n');
    for (int mode : {PropModeReplace, PropModeAppend, PropModePrepend}) {
        EXPECT_EQ(Change(NameA, TypeString, 8, mode, big), BadAlloc) << mode;
        Property* p = FindProperty(win, NameA);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Bytes(p), (std::vector<CARD8>{'o', 'l', 'd'})) << mode;
    }
    EXPECT_EQ(Change(NameB, TypeString, 8, PropModeReplace, big), BadAlloc);
    EXPECT_EQ(FindProperty(win, NameB), nullptr);
    // NameA is still the only entry: the failed new property left no half-made record in the list.
    EXPECT_EQ(wUserProps(win)->next, nullptr);
    // A write that fails must not announce a change.
    EXPECT_TRUE(Notifies(b).empty());

    Window* bare = Make(a, root, 0, 0, 5, 5);
    EXPECT_EQ(ChangeWindowProperty(bare, NameA, TypeString, 8, PropModeReplace, big.size(),
                                   big.data(), FALSE),
              BadAlloc);
    // The first property of a window needs the optional record. When its data can't be allocated,
    // that record must not stay behind either.
    EXPECT_EQ(bare->optional, nullptr);
}

TEST_F(PropertyTest, WriterRefusesWhatItCannotStore) {
    CARD8 one[4] = {};
    // Formats other than 8, 16 and 32 are refused.
    EXPECT_EQ(ChangeWindowProperty(win, NameA, TypeString, 24, PropModeReplace, 1, one, FALSE),
              BadValue);
    // The modes are Replace 0, Prepend 1 and Append 2, so 3 is the first invalid one.
    EXPECT_EQ(ChangeWindowProperty(win, NameA, TypeString, 8, 3, 1, one, FALSE), BadValue);
    XID tag = 99;
    // A write without data only makes sense for a value held by a proxy, and with no client there
    // is no proxy to hold it.
    EXPECT_EQ(LbxChangeWindowProperty(nullptr, win, NameA, TypeString, 8, PropModeReplace, 1, FALSE,
                                      nullptr, FALSE, &tag),
              BadImplementation);
    EXPECT_EQ(LbxChangeWindowProperty(nullptr, win, NameA, TypeString, 8, PropModeReplace, 1, TRUE,
                                      one, FALSE, &tag),
              Success);
    // A write that carries its data leaves the caller's tag alone, so the 99 set above is still
    // there.
    EXPECT_EQ(tag, 99u); // no tag to give
    EXPECT_EQ(FindProperty(win, NameA)->tagId, 0u);
}

// The writer's side of values held by a proxy, with the proxy played by
// hooks that record what the writer asks of it.
class ProxyValueTest : public PropertyTest {
  protected:
    void SetUp() override {
        PropertyTest::SetUp();
        // The hook table is global; it is copied here and put back in TearDown.
        saved_ = lbxHooks;
        deleted.clear();
        marked.clear();
        stalls = 0;
        nextTag = 0x500;
        lbxHooks.TagDeleteTag = [](XID tag) { deleted.push_back(tag); };
        lbxHooks.LbxStallPropRequest = [](Client*, Property*) { stalls++; };
        // Any client counts as coming through proxy 5; a null client, meaning the server itself,
        // has no proxy.
        lbxHooks.LbxProxyID = [](Client* c) { return c ? 5 : 0; };
        // Hands out a fixed tag and also writes it through owner, which is how it reaches the
        // property's tagId.
        lbxHooks.TagSaveTag = [](CARD16, int, pointer, XID* owner) {
            *owner = nextTag;
            return nextTag;
        };
        lbxHooks.TagMarkProxy = [](XID tag, int pid) { marked.emplace_back(tag, pid); };
    }
    void TearDown() override {
        // Restored before the base class cleans up, so that the recorders aren't called for its
        // work.
        lbxHooks = saved_;
        PropertyTest::TearDown();
    }
    // The value as a proxy's ChangeProperty leaves it: a description only.
    Property* HeldByProxy(Atom name, unsigned long count) {
        // Written on behalf of a, so the proxy is 5. The data flag is FALSE and the value pointer
        // null: only type, format and count are stored.
        XID tag = 0;
        EXPECT_EQ(LbxChangeWindowProperty(a, win, name, TypeString, 8, PropModeReplace, count,
                                          FALSE, nullptr, FALSE, &tag),
                  Success);
        EXPECT_EQ(tag, nextTag);
        return FindProperty(win, name);
    }
    // Static because the hooks are plain function pointers, so the lambdas can't capture the
    // fixture. SetUp therefore clears them for each test.
    static inline std::vector<XID> deleted;
    static inline std::vector<std::pair<XID, int>> marked;
    static inline int stalls;
    static inline XID nextTag;
    LbxHooks saved_{};
};

TEST_F(ProxyValueTest, AProxyWriteKeepsOnlyTheDescription) {
    ASSERT_EQ(Change(NameA, TypeString, 8, PropModeReplace, {'o', 'l', 'd'}), Success);
    // Plants a tag by hand, so that the replace has an old one to delete.
    FindProperty(win, NameA)->tagId = 0x77;
    // Even a count no buffer could hold costs nothing until data come.
    Property* p = HeldByProxy(NameA, 0x3ffffff9);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->data, nullptr);
    EXPECT_EQ(p->size, 0x3ffffff9u);
    EXPECT_EQ(p->ownerProxy, 5);
    EXPECT_EQ(p->tagId, nextTag);
    // The tag of the replaced value is dropped, and the new one is marked as held by proxy 5.
    EXPECT_EQ(deleted, (std::vector<XID>{0x77}));
    EXPECT_EQ(marked, (std::vector<std::pair<XID, int>>{{nextTag, 5}}));
    // Prepending or appending without data has nothing to add.
    EXPECT_EQ(LbxChangeWindowProperty(a, win, NameA, TypeString, 8, PropModeAppend, 1, FALSE,
                                      nullptr, FALSE, nullptr),
              BadImplementation);
    // An ordinary client's append waits for the value.
    CARD8 more = 'x';
    EXPECT_EQ(LbxChangeWindowProperty(b, win, NameA, TypeString, 8, PropModeAppend, 1, TRUE, &more,
                                      FALSE, nullptr),
              Success);
    EXPECT_EQ(stalls, 1);
    // The call reports Success, but the append hasn't happened: the size is the same as before,
    // and only the stall was recorded.
    EXPECT_EQ(p->size, 0x3ffffff9u);
}

TEST_F(ProxyValueTest, TheServersOwnAppendCountsTheHeldValueAsEmpty) {
    Property* p = HeldByProxy(NameB, 4);
    // This goes through ChangeWindowProperty, which has no client that could be made to wait. The
    // held value of 4 elements is given up, and the result is the two new bytes, not six.
    ASSERT_EQ(Change(NameB, TypeString, 8, PropModeAppend, {'x', 'y'}), Success);
    EXPECT_EQ(stalls, 0);
    EXPECT_EQ(deleted, (std::vector<XID>{nextTag}));
    // Once the server holds the data itself, the property must name neither a proxy nor a tag.
    EXPECT_EQ(p->ownerProxy, 0);
    EXPECT_EQ(p->tagId, 0u);
    EXPECT_EQ(Bytes(p), (std::vector<CARD8>{'x', 'y'}));
    // A replace with data over a held value fills a fresh buffer.
    p = HeldByProxy(NameB, 2);
    // The held value has the same size as the new one, 2, but no buffer. Equal sizes must not lead
    // the writer to reuse a data pointer that is null.
    ASSERT_EQ(Change(NameB, TypeString, 8, PropModeReplace, {'p', 'q'}), Success);
    EXPECT_EQ(Bytes(p), (std::vector<CARD8>{'p', 'q'}));
    EXPECT_EQ(p->ownerProxy, 0);
}

TEST_F(ProxyValueTest, AValueWhoseTagCannotBeMadeIsRemoved) {
    Select(win, b, PropertyChangeMask);
    ASSERT_EQ(Change(NameC, TypeString, 8, PropModeReplace, {'k'}), Success);
    Notifies(b);
    // Plays a tag table that can't make an entry: the tag written and the tag returned are both 0.
    lbxHooks.TagSaveTag = [](CARD16, int, pointer, XID* owner) {
        *owner = 0;
        return XID{0};
    };
    EXPECT_EQ(LbxChangeWindowProperty(a, win, NameC, TypeString, 8, PropModeReplace, 3, FALSE,
                                      nullptr, TRUE, nullptr),
              BadAlloc);
    // Without a tag nobody could fetch the value from the proxy, so the property is removed and
    // not left as a description without data. Clients that had seen the old value are told of the
    // deletion.
    EXPECT_EQ(FindProperty(win, NameC), nullptr);
    EXPECT_EQ(Notifies(b), (Seen{{NameC, PropertyDelete}}));
    // A new one is not made at all.
    EXPECT_EQ(LbxChangeWindowProperty(a, win, NameA, TypeString, 8, PropModeReplace, 3, FALSE,
                                      nullptr, TRUE, nullptr),
              BadAlloc);
    EXPECT_EQ(FindProperty(win, NameA), nullptr);
    // Neither the replaced property nor the new one is left in the list.
    EXPECT_EQ(wUserProps(win), nullptr);
}

} // namespace
