// The structure requests through the dispatcher: a store leaves its
// request as it came, lists and commands past the request are length
// errors with nothing done, and a client's structures go with it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "pex/device/ddstruct.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "unit/pex/pexfixture.h"

namespace {

using pexdd::DeviceHandle;

class PexStructTest : public PexClientFixture {
  protected:
    // A request of the given minor and body words.
    static std::vector<CARD8> Req(CARD8 minor, std::vector<CARD32> words) {
        return Request(minor, words);
    }
    int Run(std::vector<CARD8>& r) {
        c_->sequence++;
        return Dispatch(c_, r);
    }
    DeviceHandle* Handle(XID id) {
        return static_cast<DeviceHandle*>(LookupIDByType(id, PEXStructType));
    }
    CARD32 Elements(XID id) { return pexdd::StructOf(Handle(id))->numElements; }
};

TEST_F(PexStructTest, AStoreLeavesItsRequestAsItCame) {
    const XID a = Id(1), b = Id(2);
    auto create = Req(30, {a});
    ASSERT_EQ(Run(create), Success);
    create = Req(30, {b});
    ASSERT_EQ(Run(create), Success);
    // Format 1, structure a, two commands: ExecuteStructure b, a label.
    auto store = Req(43, {1, a, 2, 75 | 2 << 16, b, 76 | 2 << 16, 7});
    const std::vector<CARD8> sent = store;
    ASSERT_EQ(Run(store), Success);
    EXPECT_EQ(store, sent) << "no handle written into the request";
    EXPECT_EQ(Elements(a), 2u);
    EXPECT_EQ(pexdd::StructOf(Handle(b))->parents->numObj, 1u);
    // Format 3 is refused (by the format step) before anything is stored.
    auto badFormat = Req(43, {3, a, 1, 76 | 2 << 16, 7});
    EXPECT_EQ(Run(badFormat), BadValue);
    EXPECT_EQ(Elements(a), 2u);
}

TEST_F(PexStructTest, ListsAndCommandsPastTheRequestAreLengthErrors) {
    const XID a = Id(1);
    auto create = Req(30, {a});
    ASSERT_EQ(Run(create), Success);
    std::vector<std::vector<CARD8>> cases = {
        Req(32, {2, a}),                                         // two IDs, one there
        Req(32, {0x40000000, a}),                                // a count no request holds
        Req(42, {a, 0, 0, 0, 3, 0, 76 | 76 << 16}),              // three types, two there
        Req(42, {a, 0, 0, 0, 1, 3, 76, 76}),                     // exclusions past the end
        Req(43, {1, a, 2, 76 | 2 << 16, 7}),                     // the second command missing
        Req(43, {1, a, 1, 76 | 3 << 16, 7}),                     // a command longer than the rest
        Req(43, {1, a, 1, 76}),                                  // a command of length 0
        Req(43, {1, a, 2, 76 | 2 << 16, 7, 76 | 0xffffu << 16}), // a length no request holds
    };
    for (auto& r : cases) {
        SCOPED_TRACE(int(r[1]));
        EXPECT_EQ(Run(r), BadLength);
        EXPECT_EQ(Elements(a), 0u);
        EXPECT_TRUE(Handle(a));
    }
}

TEST_F(PexStructTest, AClientsStructuresGoWithItWhateverExecutesThem) {
    Client* other = NewClient(2);
    const XID mine = Id(1), theirs = other->idBase | 1;
    auto create = Req(30, {mine});
    ASSERT_EQ(Run(create), Success);
    std::swap(c_, other);
    create = Req(30, {theirs});
    ASSERT_EQ(Run(create), Success);
    auto store = Req(43, {1, theirs, 2, 75 | 2 << 16, mine, 75 | 2 << 16, mine});
    ASSERT_EQ(Run(store), Success);
    std::swap(c_, other);
    store = Req(43, {1, mine, 1, 76 | 2 << 16, 1});
    ASSERT_EQ(Run(store), Success);
    FreeClientResources(c_);
    EXPECT_FALSE(Handle(mine));
    EXPECT_EQ(pexdd::StructOf(Handle(theirs))->numElements, 0u);
    EXPECT_EQ(pexdd::StructOf(Handle(theirs))->children->numObj, 0u);
}

} // namespace
