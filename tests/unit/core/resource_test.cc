/*
 * Drives the resource database through real client tables: adding, lookup by type and class,
 * freeing, ID allocation, type registration and the per-client caches. Most resources carry a
 * made-up pointer and a type whose delete function appends to deletedLog, so tests can check what
 * was freed and in which order. Other delete functions change the table from inside a free and
 * take their instructions from file-level variables, which must be set before the free. Expected
 * close-down orders are computed apart from the database, by Hash6 for a small table and by
 * ChainModel for one that has grown.
 */
#include <algorithm>
#include <vector>

#include "core/dispatch/dispatch.h"
#include "core_fixture.h"

namespace {

struct Deleted {
    pointer value;
    XID id;
};
std::vector<Deleted> deletedLog;
// The ID FreePartner frees on its next call; 0 means there is none.
XID partnerId;

int LogDelete(pointer value, XID id) {
    deletedLog.push_back({value, id});
    return 0;
}

// Hash of a 64-bucket table, the order FreeClientResources walks.
int Hash6(XID id) {
    // The client bits are dropped, so equal resource parts share a bucket whoever owns them. For
    // 0x41 the sum is 0x41 ^ 1 ^ 0 = 0x40, which masks to bucket 0.
    id &= RESOURCE_ID_MASK;
    return static_cast<int>((id ^ (id >> 6) ^ (id >> 12)) & 0x3f);
}

// The nth ID after id that falls in the same bucket of a 64-bucket table.
XID SameBucket(XID id, int nth) {
    // From resource part 1 (bucket 1) the first match is 0x40, as 0x40 ^ 1 = 0x41 masks to 1, and
    // the second is 0x83, as 0x83 ^ 2 = 0x81 does too.
    XID other = id;
    while (nth > 0) {
        other++;
        if (Hash6(other) == Hash6(id)) nth--;
    }
    return other;
}

// Makes a recognisable value that is compared but must not be dereferenced, so it suits types
// whose delete function ignores what it points to.
pointer V(std::uintptr_t n) {
    return reinterpret_cast<pointer>(n);
}

class ResourceTest : public CoreFixture {
  protected:
    // The base fixture comes first, because setting up the server client resets the type registry
    // and would forget types made before it. Zero from CreateNewResourceType means failure.
    void SetUp() override {
        CoreFixture::SetUp();
        deletedLog.clear();
        partnerId = 0;
        logType = CreateNewResourceType(LogDelete);
        otherType = CreateNewResourceType(LogDelete);
        ASSERT_NE(logType, 0u);
        ASSERT_NE(otherType, 0u);
    }
    RESTYPE logType = 0;
    RESTYPE otherType = 0;
};

TEST_F(ResourceTest, AddedResourceIsFoundByTypeAndClassOnly) {
    Client* c = NewClient(1);
    XID id = c->idBase | 5;
    ASSERT_TRUE(AddResource(id, logType, V(0x10)));
    EXPECT_EQ(LookupIDByType(id, logType), V(0x10));
    EXPECT_EQ(LookupIDByType(id, otherType), nullptr);
    EXPECT_EQ(LookupIDByClass(id, RC_ANY), V(0x10));
    // logType carries no class bits, so RC_ANY matches it and RC_DRAWABLE does not.
    EXPECT_EQ(LookupIDByClass(id, RC_DRAWABLE), nullptr);
    EXPECT_EQ(LookupIDByType(id + 1, logType), nullptr);
    EXPECT_EQ(LookupIDByType((5u << CLIENTOFFSET) | 5, logType), nullptr); // slot without a table
}

TEST_F(ResourceTest, TablesGrowAndKeepChainOrder) {
    Client* c = NewClient(2);
    XID shared = c->idBase | 7;
    // Same ID twice: a class lookup finds the newest, before and after growth.
    ASSERT_TRUE(AddResource(shared, logType, V(1)));
    ASSERT_TRUE(AddResource(shared, otherType, V(2)));
    // By the growth rule ChainModel follows, 2002 resources take the table from 64 to 512 chains,
    // so the shared ID is moved several times.
    for (XID i = 100; i < 100 + 2000; i++)
        ASSERT_TRUE(AddResource(c->idBase | i, logType, V(i)));
    for (XID i = 100; i < 100 + 2000; i++)
        ASSERT_EQ(LookupIDByType(c->idBase | i, logType), V(i)) << i;
    EXPECT_EQ(LookupIDByClass(shared, RC_ANY), V(2));
    EXPECT_EQ(LookupIDByType(shared, logType), V(1));
}

TEST_F(ResourceTest, The257thResourceRebuildsAndEveryEarlierOneIsFound) {
    Client* c = NewClient(3);
    // 256 resources are four a chain in 64 chains, the most it holds before growing. Multiples of
    // 64 leave ID 1 free for the addition that triggers the rebuild.
    for (XID i = 1; i <= 256; i++)
        ASSERT_TRUE(AddResource(c->idBase | (i * 64), logType, V(i)));
    ASSERT_TRUE(AddResource(c->idBase | 1, logType, V(999)));
    for (XID i = 1; i <= 256; i++)
        ASSERT_EQ(LookupIDByType(c->idBase | (i * 64), logType), V(i));
    EXPECT_EQ(LookupIDByType(c->idBase | 1, logType), V(999));
}

TEST_F(ResourceTest, FreeResourceRemovesEveryTypeAndFreeByTypeOnlyOne) {
    Client* c = NewClient(1);
    XID a = c->idBase | 1, b = c->idBase | 2;
    AddResource(a, logType, V(1));
    AddResource(a, otherType, V(2));
    AddResource(b, logType, V(3));
    AddResource(b, otherType, V(4));
    // RT_NONE names no type to skip, so the delete functions of both resources run.
    FreeResource(a, RT_NONE);
    EXPECT_EQ(deletedLog.size(), 2u);
    EXPECT_EQ(LookupIDByClass(a, RC_ANY), nullptr);

    deletedLog.clear();
    FreeResourceByType(b, logType, FALSE);
    ASSERT_EQ(deletedLog.size(), 1u);
    EXPECT_EQ(deletedLog[0].value, V(3));
    EXPECT_EQ(LookupIDByType(b, otherType), V(4));
    // Takes the resource out of the table without calling its delete function, so the log stays at
    // one.
    FreeResourceByType(b, otherType, TRUE); // skipFree
    EXPECT_EQ(deletedLog.size(), 1u);
    FreeResourceByType(b, otherType, FALSE); // gone already: nothing
    EXPECT_EQ(deletedLog.size(), 1u);
}

TEST_F(ResourceTest, FreeResourceSkipsTheGivenTypesDeleteFunction) {
    Client* c = NewClient(1);
    XID a = c->idBase | 1;
    AddResource(a, logType, V(1));
    AddResource(a, otherType, V(2));
    // The second argument is the type whose delete function is not called, so the log gets V(1)
    // alone.
    FreeResource(a, otherType);
    ASSERT_EQ(deletedLog.size(), 1u);
    EXPECT_EQ(deletedLog[0].value, V(1));
}

TEST_F(ResourceTest, FreeingAnIdThatIsNotThereIsFatal) {
    Client* c = NewClient(1);
    // Client 1's base is 0x400000, hence 400009 in the message. FreeResourceByType, by contrast,
    // quietly ignores a missing resource.
    EXPECT_DEATH(FreeResource(c->idBase | 9, RT_NONE),
                 "Freeing resource id=400009 which isn't there");
}

TEST_F(ResourceTest, AddingForASlotWithoutTableIsFatal) {
    EXPECT_DEATH(AddResource((9u << CLIENTOFFSET) | 1, logType, nullptr), "client not in use");
}

// Delete functions that change the same table while it is being walked.
int FreePartner(pointer, XID id) {
    deletedLog.push_back({nullptr, id});
    if (partnerId) {
        XID p = partnerId;
        // Cleared before the nested free, so that a partner of this same type would not try to
        // free the ID again.
        partnerId = 0;
        FreeResource(p, RT_NONE);
    }
    return 0;
}
// The ID base AddTwo adds to; a test sets it before freeing a resource of that type.
XID growBase;
int AddTwo(pointer, XID id) {
    deletedLog.push_back({nullptr, id});
    // Both get a null value, so a lookup cannot tell them from missing resources.
    AddResource(growBase | 0x300001, RT_NONE, nullptr);
    AddResource(growBase | 0x300002, RT_NONE, nullptr);
    return 0;
}

TEST_F(ResourceTest, DeleteFunctionMayFreeAnotherResourceOfTheSameChain) {
    Client* c = NewClient(1);
    RESTYPE partner = CreateNewResourceType(FreePartner);
    XID a = c->idBase | 1, b = SameBucket(a, 1), d = SameBucket(a, 2);
    // New nodes go to the head, so adding d, b, a gives the chain a, b, d. Freeing a then removes
    // b, the very node a walk would have saved as its next.
    AddResource(d, partner, nullptr);
    AddResource(b, logType, V(2));
    AddResource(a, partner, nullptr);
    partnerId = b;
    FreeResource(a, RT_NONE);
    ASSERT_EQ(deletedLog.size(), 2u);
    EXPECT_EQ(deletedLog[0].id, a);
    EXPECT_EQ(deletedLog[1].id, b);
    EXPECT_EQ(LookupIDByClass(b, RC_ANY), nullptr);
    deletedLog.clear();
    // partnerId is 0 again, so this logs d and frees nothing else. It would be fatal if d had been
    // lost with b.
    FreeResource(d, RT_NONE); // still there
    EXPECT_EQ(deletedLog.size(), 1u);
}

TEST_F(ResourceTest, DeleteFunctionThatGrowsTheTableDuringFreeResource) {
    Client* c = NewClient(1);
    growBase = c->idBase;
    RESTYPE adder = CreateNewResourceType(AddTwo);
    // 512 resources in 128 buckets: the adder's second addition rebuilds
    // the table while FreeResource is still looking for the second node.
    for (XID i = 1; i <= 510; i++)
        ASSERT_TRUE(AddResource(c->idBase | i, logType, V(i)));
    // Lies outside 1 to 510. The adder goes in last and is therefore met first, while the log
    // entry still waits in the table.
    XID victim = c->idBase | 0x2000;
    AddResource(victim, logType, V(7));
    AddResource(victim, adder, nullptr);
    // Taking out the adder leaves 511 resources. Its first addition makes 512, four for each of
    // 128 chains, so the second one grows the table.
    FreeResource(victim, RT_NONE);
    EXPECT_EQ(LookupIDByClass(victim, RC_ANY), nullptr);
    ASSERT_EQ(deletedLog.size(), 2u);
    EXPECT_EQ(deletedLog[1].value, V(7));
    for (XID i = 1; i <= 510; i++)
        ASSERT_EQ(LookupIDByType(c->idBase | i, logType), V(i));
    EXPECT_EQ(LookupIDByType(c->idBase | 0x300002, RT_NONE), nullptr);
    // The lookup above returns null for a null value as well as for a missing ID. FreeResource
    // dies on a missing ID, so getting past it proves the node survived the rebuild.
    FreeResource(c->idBase | 0x300002, RT_NONE); // exists (value none) and frees
}

TEST_F(ResourceTest, FreeClientResourcesFreesEachOnceInBucketAndChainOrder) {
    Client* c = NewClient(4);
    std::vector<XID> ids;
    // 200 stays below the 256 at which the table would grow, so Hash6 describes the buckets
    // throughout.
    for (XID i = 1; i <= 200; i++)
        ids.push_back(c->idBase | (i * 37));
    for (XID id : ids)
        AddResource(id, logType, V(id));
    std::vector<XID> expected;
    for (int bucket = 0; bucket < 64; bucket++) {
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) // newest first within a chain
            if (Hash6(*it) == bucket) expected.push_back(*it);
    }
    FreeClientResources(c);
    std::vector<XID> got;
    for (const Deleted& d : deletedLog)
        got.push_back(d.id);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(LookupIDByType(ids[0], logType), nullptr);
}

// Hash of a table of 2^bits chains, for 6 to 11 bits.
unsigned HashBits(int bits, XID id) {
    id &= RESOURCE_ID_MASK;
    if (bits == 6) return (id ^ (id >> 6) ^ (id >> 12)) & 0x3f;
    if (bits == 7) return (id ^ (id >> 7) ^ (id >> 13)) & 0x7f;
    if (bits == 8) return (id ^ (id >> 8) ^ (id >> 16)) & 0xff;
    // From 9 to 11 bits one fold is enough: with 11 bits 0x801 becomes 0x801 ^ 1 = 0x800, chain 0.
    // The shifts must match those of the table, or the predicted order is wrong.
    return (id ^ (id >> bits)) & ((1u << bits) - 1);
}

// The close-down order of a table of 64 chains that doubles at an average
// of four a chain until 2048: new nodes at their chain's head, growth
// moving each old chain (from the first, head first) to the tails of the
// new ones.  Chains are kept newest last here.
class ChainModel {
  public:
    void Add(XID id) {
        // Tested before inserting, so with 64 chains it is the 257th addition that grows them. At
        // 11 bits the chains just get longer.
        if (count_ >= 4 * chains_.size() && bits_ < 11) Grow();
        chains_[HashBits(bits_, id)].push_back(id);
        count_++;
    }
    void Remove(XID id) {
        auto& chain = chains_[HashBits(bits_, id)];
        // The ID must be present, since erasing at end() is undefined. Chains are not merged again
        // when the count falls.
        chain.erase(std::find(chain.begin(), chain.end(), id));
        count_--;
    }
    std::vector<XID> Order() const {
        std::vector<XID> order;
        // The newest node is stored last, so reading backwards gives the chain from its head.
        for (const auto& chain : chains_)
            order.insert(order.end(), chain.rbegin(), chain.rend());
        return order;
    }

  private:
    void Grow() {
        // Raised first, because HashBits below must pick chains of the new size.
        bits_++;
        std::vector<std::vector<XID>> grown(chains_.size() * 2);
        // Growth can mix old chains, so the result is not simply newest first. 1 and 0x80 sit in
        // chains 1 and 2 of 64 but both land in chain 1 of 128; 1 then comes first even if it is
        // the older.
        for (const auto& chain : chains_)
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                grown[HashBits(bits_, *it)].push_back(*it); // head first
        // The new chains were filled head first; turning them restores the newest-last form that
        // Add and Order rely on.
        for (auto& chain : grown)
            std::reverse(chain.begin(), chain.end());
        chains_ = std::move(grown);
    }
    // chains_ has 2^bits_ entries; Grow changes both together.
    int bits_ = 6;
    std::size_t count_ = 0;
    std::vector<std::vector<XID>> chains_ = std::vector<std::vector<XID>>(64);
};

// A million resources of one client: each is found, and close-down frees
// them in the order of 2048 chains, however many lookup chains there are.
TEST_F(ResourceTest, AMillionResourcesAreFoundAndFreedInChainOrder) {
    Client* c = NewClient(5);
    ChainModel model;
    std::vector<XID> ids;
    // The dense part ends at 900000, below 0x100000. The sparse part ends at 0x100000 + 100000 *
    // 29 = 3948576, still within the 22-bit resource part, so no ID repeats or spills into the
    // client bits.
    for (XID i = 1; i <= 1000000; i++) // dense from the base, and a sparse stride above
        ids.push_back(c->idBase | (i <= 900000 ? i : 0x100000 + (i - 900000) * 29));
    for (XID id : ids) {
        ASSERT_TRUE(AddResource(id, logType, V(id)));
        model.Add(id);
    }
    for (XID id : ids)
        ASSERT_EQ(LookupIDByType(id, logType), V(id)) << std::hex << id;
    // Holes are made in table and model alike, so close-down is also compared for chains that lost
    // nodes.
    for (std::size_t i = 0; i < ids.size(); i += 997) {
        FreeResource(ids[i], RT_NONE);
        model.Remove(ids[i]);
        EXPECT_EQ(LookupIDByClass(ids[i], RC_ANY), nullptr);
    }
    // Drops the entries of the single frees, leaving the log to close-down.
    deletedLog.clear();
    FreeClientResources(c);
    std::vector<XID> got;
    got.reserve(deletedLog.size());
    for (const Deleted& d : deletedLog)
        got.push_back(d.id);
    EXPECT_TRUE(got == model.Order());
    // The stride hits indices 0 to 999991, which is 1004 of them by the rounded-up division, so
    // 998996 remain.
    EXPECT_EQ(got.size(), ids.size() - (ids.size() + 996) / 997);
}

TEST_F(ResourceTest, FreeClientResourcesWhileADeleteFunctionFreesOthers) {
    Client* c = NewClient(4);
    RESTYPE partner = CreateNewResourceType(FreePartner);
    XID a = c->idBase | 1, b = SameBucket(a, 1);
    // b is added before a and so follows it in the chain: freeing a removes the next node during
    // the close-down walk. b's resource part is 0x40, clear of the 2 to 39 added below.
    AddResource(b, logType, V(2));
    AddResource(a, partner, nullptr);
    for (XID i = 2; i < 40; i++)
        AddResource(c->idBase | i, logType, V(i));
    partnerId = b;
    FreeClientResources(c);
    std::vector<XID> got;
    for (const Deleted& d : deletedLog)
        got.push_back(d.id);
    // a, b and 38 others make 40; a repeated or skipped free would change the count.
    EXPECT_EQ(got.size(), 40u);
    EXPECT_EQ(std::count(got.begin(), got.end(), b), 1);
}

TEST_F(ResourceTest, NeverRetainResourcesGoAndOthersStay) {
    Client* c = NewClient(1);
    // The flag is part of the type value itself, so resources must be added with the combined
    // value.
    RESTYPE never = CreateNewResourceType(LogDelete) | RC_NEVERRETAIN;
    AddResource(c->idBase | 1, never, V(1));
    AddResource(c->idBase | 2, logType, V(2));
    // 0x41 falls in bucket 0 and 1 in bucket 1, so the sweep has to visit more than one chain.
    AddResource(c->idBase | 0x41, never, V(3));
    FreeClientNeverRetainResources(c);
    EXPECT_EQ(deletedLog.size(), 2u);
    EXPECT_EQ(LookupIDByType(c->idBase | 2, logType), V(2));
    EXPECT_EQ(LookupIDByClass(c->idBase | 1, RC_ANY), nullptr);
}

TEST_F(ResourceTest, FreeAllResourcesEmptiesEveryTable) {
    Client* c = NewClient(5);
    AddResource(c->idBase | 1, logType, V(1));
    AddResource(FakeClientID(0), logType, V(2));
    FreeAllResources();
    EXPECT_EQ(deletedLog.size(), 2u);
    ASSERT_TRUE(InitClientResources(&server_)); // the fixture frees again
}

TEST_F(ResourceTest, LegalNewID) {
    Client* c = NewClient(6);
    // Adding 0x100 makes 0x101 the expected next ID. Neither freeing it nor adding the lower 0x80
    // moves that back, so IDs below 0x101 are legal just when they are unused.
    AddResource(c->idBase | 0x100, logType, V(1));
    FreeResource(c->idBase | 0x100, RT_NONE);
    AddResource(c->idBase | 0x80, logType, V(1));
    struct Case {
        XID id;
        Bool legal;
    } cases[] = {
        {c->idBase | 0x101, TRUE},             // at the expected next ID
        {c->idBase | 0x3fffff, TRUE},          // above it
        {c->idBase | 0x80, FALSE},             // below it and in use
        {c->idBase | 0x81, TRUE},              // below it and unused
        {c->idBase | 0x100, TRUE},             // freed again
        {c->idBase | SERVER_BIT | 1, FALSE},   // server-internal bit: another base
        {(7u << CLIENTOFFSET) | 0x200, FALSE}, // another client's ID
    };
    for (const Case& k : cases)
        EXPECT_EQ(LegalNewID(k.id, c), k.legal) << std::hex << k.id;
    // Server-internal IDs do not move the expected next ID.
    AddResource(FakeClientID(6), logType, V(2));
    EXPECT_FALSE(LegalNewID(c->idBase | 0x80, c));
}

TEST_F(ResourceTest, FakeClientIdsStartWhereTheRangesBegin) {
    Client* c = NewClient(3);
    // The server's own slot starts at 0x20, while a client's slot starts at its base with
    // SERVER_BIT set.
    EXPECT_EQ(FakeClientID(0), 0x20u);
    EXPECT_EQ(FakeClientID(0), 0x21u);
    EXPECT_EQ(FakeClientID(3), c->idBase | SERVER_BIT);
    // The slot's reserved ID is never handed out.
    EXPECT_EQ(ReservedServerID(3), (c->idBase | SERVER_BIT) + 1);
    EXPECT_EQ(FakeClientID(3), (c->idBase | SERVER_BIT) + 2);
}

TEST_F(ResourceTest, FakeClientIdRangeEndFindsANewFreeRange) {
    Client* c = NewClient(3);
    XID start = c->idBase | SERVER_BIT;
    XID id = 0;
    // The whole range but the reserved ID.
    for (XID n = 0; n < RESOURCE_ID_MASK; n++) {
        id = FakeClientID(3);
        ASSERT_NE(id, ReservedServerID(3));
    }
    // The range has 0x400000 IDs; without the reserved one, RESOURCE_ID_MASK calls use it up and
    // end on its last ID.
    EXPECT_EQ(id, start | RESOURCE_ID_MASK);
    AddResource(start, logType, V(1)); // keep the first one in use
    // Handing out an ID adds no resource, so the rest of the range counts as free again. start is
    // now in use and start + 1 is reserved, which leaves start + 2.
    EXPECT_EQ(FakeClientID(3), start + 2);
    EXPECT_EQ(c->exceptionStatus, 0);
}

TEST_F(ResourceTest, GetXIDRangeAndList) {
    Client* c = NewClient(8);
    AddResource(c->idBase | 10, logType, V(1));
    AddResource(c->idBase | 20, logType, V(2));
    XID first, last;
    GetXIDRange(8, FALSE, &first, &last);
    // Of the free stretches 0 to 9, 11 to 19 and 21 upwards, the last is by far the longest.
    EXPECT_EQ(first, c->idBase | 21);
    EXPECT_EQ(last, c->idBase | RESOURCE_ID_MASK);
    GetXIDRange(8, TRUE, &first, &last);
    EXPECT_EQ(first, c->idBase | SERVER_BIT);
    EXPECT_EQ(last, c->idBase | SERVER_BIT | RESOURCE_ID_MASK);

    AddResource(c->idBase | 0, logType, V(3));
    AddResource(c->idBase | 1, logType, V(4));
    XID ids[3];
    // 0, 1, 10 and 20 are in use, so the three lowest free IDs are 2, 3 and 4.
    ASSERT_EQ(GetXIDList(c, 3, ids), 3u);
    EXPECT_EQ(ids[0], c->idBase | 2);
    EXPECT_EQ(ids[1], c->idBase | 3);
    EXPECT_EQ(ids[2], c->idBase | 4);
}

TEST_F(ResourceTest, ResourceTypesAndClassesDoNotCollide) {
    // Classes take bits from 28 down until they meet the type indices (11 = 0b1011 here).
    RESTYPE cls = 0, lastGood = 0;
    int made = 0;
    while ((cls = CreateNewResourceClass()) != 0) {
        lastGood = cls;
        made++;
    }
    // Bits 28 down to 4 give 25 classes, the last being 0x10. Bits 0 to 3 remain for type indices,
    // hence the mask 0xf.
    EXPECT_EQ(lastGood, 0x10u);
    EXPECT_EQ(made, 25);
    EXPECT_EQ(TypeMask, 0xfu);
    EXPECT_EQ(CreateNewResourceType(LogDelete), 12u);
    EXPECT_EQ(CreateNewResourceType(LogDelete), 13u);
    EXPECT_EQ(CreateNewResourceType(LogDelete), 14u);
    EXPECT_EQ(CreateNewResourceType(LogDelete), 15u);
    // Index 16 would need bit 4, which now belongs to a class, so creation fails with 0.
    EXPECT_EQ(CreateNewResourceType(LogDelete), 0u);
}

TEST_F(ResourceTest, RegistryIsResetWithTheServerClient) {
    // The two types made in SetUp are the latest ones.
    EXPECT_EQ(lastResourceType, 11u);
    FreeAllResources();
    ASSERT_TRUE(InitClientResources(&server_));
    EXPECT_EQ(lastResourceType, RT_LASTPREDEF);
    EXPECT_EQ(lastResourceClass, RC_LASTPREDEF);
    // Bits 0 to 28 are open again to types and classes.
    EXPECT_EQ(TypeMask, 0x1fffffffu);
}

TEST_F(ResourceTest, ChangeResourceValue) {
    Client* c = NewClient(1);
    AddResource(c->idBase | 1, logType, V(1));
    EXPECT_TRUE(ChangeResourceValue(c->idBase | 1, logType, V(9)));
    // The type must match as well as the ID; a mismatch leaves the stored value alone, as the
    // lookup below shows.
    EXPECT_FALSE(ChangeResourceValue(c->idBase | 1, otherType, V(9)));
    EXPECT_EQ(LookupIDByType(c->idBase | 1, logType), V(9));
}

// data must point to a vector of pointers, handed through by FindClientResourcesByType.
void Collect(pointer value, XID, pointer data) {
    static_cast<std::vector<pointer>*>(data)->push_back(value);
}

TEST_F(ResourceTest, FindClientResourcesByType) {
    Client* c = NewClient(1);
    AddResource(c->idBase | 1, logType, V(1));
    AddResource(c->idBase | 2, otherType, V(2));
    AddResource(FakeClientID(0), logType, V(3));
    std::vector<pointer> found;
    FindClientResourcesByType(c, logType, Collect, &found);
    EXPECT_EQ(found, std::vector<pointer>{V(1)});
    found.clear();
    // Type 0 matches resources of both types, but still just those of this client, so V(3) is not
    // among them.
    FindClientResourcesByType(c, 0, Collect, &found);
    EXPECT_EQ(found.size(), 2u);
    found.clear();
    FindClientResourcesByType(nullptr, logType, Collect, &found); // the server client
    EXPECT_EQ(found, std::vector<pointer>{V(3)});
}

Client* checkedClient;
Mask checkedMode;
// Notes who asked and for what, then answers with the value to hand out; null refuses the access.
pointer DenyWrites(Client* client, XID, RESTYPE, Mask mode, pointer value) {
    checkedClient = client;
    checkedMode = mode;
    return mode & SecurityWriteAccess ? nullptr : value;
}

TEST_F(ResourceTest, SecurityLookupsAskTheClientsAccessCheck) {
    Client* owner = NewClient(1);
    Client* asker = NewClient(2);
    asker->checkAccessProc = DenyWrites;
    AddResource(owner->idBase | 1, logType, V(1));
    EXPECT_EQ(SecurityLookupIDByType(asker, owner->idBase | 1, logType, SecurityReadAccess), V(1));
    EXPECT_EQ(checkedClient, asker);
    EXPECT_EQ(SecurityLookupIDByType(asker, owner->idBase | 1, logType, SecurityWriteAccess),
              nullptr);
    EXPECT_EQ(SecurityLookupIDByClass(asker, owner->idBase | 1, RC_ANY, SecurityWriteAccess),
              nullptr);
    EXPECT_EQ(checkedMode, SecurityWriteAccess);
    // The check belongs to the asking client. owner has no DenyWrites, so its write lookup gets
    // the value.
    EXPECT_EQ(SecurityLookupIDByType(owner, owner->idBase | 1, logType, SecurityWriteAccess), V(1));
}

TEST_F(ResourceTest, FreeingTheCachedDrawablePointsTheCacheAtTheRoot) {
    Drawable root{};
    root.id = 0x44;
    // A bare Drawable stands in for the root window, so nothing past that header may be read
    // through the table.
    WindowTable[0] = reinterpret_cast<Window*>(&root);
    Drawable other{};
    Client* c = NewClient(1);
    XID id = c->idBase | 3;
    AddResource(id, logType, &other);
    c->lastDrawable = &other;
    c->lastDrawableID = id;
    FreeResource(id, RT_NONE);
    // The cache gets both the root's pointer and its ID, so the pair still agrees.
    EXPECT_EQ(c->lastDrawable, &root);
    EXPECT_EQ(c->lastDrawableID, 0x44u);
}

TEST_F(ResourceTest, FreeingTheRootItselfEmptiesCachesThatHeldIt) {
    Drawable root{};
    root.id = FakeClientID(0);
    WindowTable[0] = reinterpret_cast<Window*>(&root);
    Client* c = NewClient(1);
    AddResource(root.id, RT_WINDOW, &root);
    c->lastDrawable = &root;
    c->lastDrawableID = root.id;
    // The root cannot replace itself in the cache here, so pointer and ID are both emptied.
    FreeResource(root.id, RT_WINDOW); // a bare header: skip the window's delete function
    EXPECT_EQ(c->lastDrawable, nullptr);
    EXPECT_EQ(c->lastDrawableID, 0u);
}

TEST_F(ResourceTest, CachedTypesFlushEveryClientsCaches) {
    Client* a = NewClient(1);
    Client* b = NewClient(2);
    XID gc = a->idBase | 9;
    AddResource(gc, RT_GC, V(1));
    // The GC belongs to a but is cached by b, so clearing the owner's cache alone would leave b
    // with a stale pointer.
    b->lastGC = static_cast<GC*>(V(1));
    b->lastGCID = gc;
    FreeResource(gc, RT_GC); // the value is no GC record: skip its delete function
    EXPECT_EQ(b->lastGC, nullptr);
    EXPECT_EQ(b->lastGCID, 0u);
}

} // namespace
