// Who may attach a shared-memory segment: the peer's IDs against the
// segment's owner, creator and groups, the read and write bits of the class
// that matches first, root always, and a peer of unknown identity never.
#include <gtest/gtest.h>

#include "extensions/shm.h"

namespace {

ipc_perm Perm(unsigned mode) {
    ipc_perm p{};
    p.uid = 1000;  // owner
    p.cuid = 1001; // creator
    p.gid = 100;
    p.cgid = 101;
    p.mode = mode;
    return p;
}

TEST(ShmAccess, TheFirstMatchingClassDecides) {
    struct Case {
        ShmPeer peer;
        unsigned mode;
        bool readOnly, allowed;
    };
    const ShmPeer owner{true, 1000, 5}, creator{true, 1001, 5}, group{true, 7, 100},
        creatorGroup{true, 7, 101}, other{true, 7, 5}, root{true, 0, 0}, unknown{false, 0, 0};
    const Case cases[] = {
        {owner, 0400, true, true},
        {owner, 0400, false, false},
        {owner, 0600, false, true},
        {owner, 0200, false, false},
        {creator, 0600, false, true},
        {creator, 0066, true, false},
        {group, 0040, true, true},
        {group, 0040, false, false},
        {creatorGroup, 0060, false, true},
        {group, 0606, true, false},
        {other, 0004, true, true},
        {other, 0004, false, false},
        {other, 0006, false, true},
        {other, 0660, true, false},
        // The owner's class decides even where others' bits would allow.
        {owner, 0066, true, false},
        {root, 0000, false, true},
        {unknown, 0666, true, false},
        {unknown, 0666, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "uid " << k.peer.uid << " gid " << k.peer.gid << " mode "
                                        << std::oct << k.mode << " read-only " << k.readOnly);
        EXPECT_EQ(ShmAccessAllowed(k.peer, Perm(k.mode), k.readOnly), k.allowed);
    }
}

} // namespace
