// Per-client resource tables.  Each table keeps two sets of chains over
// the same nodes: walk chains, which double at an average length of four up
// to 2048 and fix the order of every walk (close-down, searches, free
// ranges), and lookup chains, which keep doubling so that finding an ID
// stays cheap however many resources a client makes.
#include "core/resource/resource.h"

#include <cinttypes>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "os/os.h"

// Maps IDs to typed values, one table per client, with the owner's number held in the ID itself.
// AddResource puts a node on both kinds of chain, lookups go through FindNode, and removals end in
// DropNode, which unlinks the node before running the delete function of its type. Delete
// functions may add or free resources themselves, so every loop that removes nodes reads the
// chains afresh after each removal. InitClientResources must have run for a client before anything
// is added, and its run for client 0 also resets the types.
RESTYPE lastResourceType;
RESTYPE lastResourceClass;
// The bits below the lowest class bit. They give a type's index in DeleteFuncs once its class bits
// are masked off.
RESTYPE TypeMask;

namespace {

constexpr int INITBUCKETS = 64;
constexpr int INITHASHSIZE = 6;
constexpr int MAXHASHSIZE = 11;
// Lookup chains double at one node a chain on average; a client names at
// most 2^22 IDs of its own and as many internal ones.
constexpr int MAXINDEXSIZE = 22;

struct ResourceNode {
    ResourceNode* next;   // walk chain
    // Allows unlinking from a walk chain without knowing the bucket. PushWalk, UnlinkWalk and
    // RebuildWalkChains must all keep it right.
    ResourceNode** link;  // what points at this node in its walk chain
    ResourceNode* lookup; // lookup chain
    XID id;
    RESTYPE type;
    pointer value;
};

struct ClientResourceTable {
    ResourceNode** resources; // walk chains
    ResourceNode** index;     // lookup chains
    int elements;
    int buckets; // 0: the slot has no table
    int hashsize;
    int indexsize; // log2 of the lookup chains
    XID fakeID;
    XID endFakeID;
    XID expectID;
};

ClientResourceTable clientTable[MAXCLIENTS];
DeleteType* DeleteFuncs;

int NoopDelete(pointer, XID) {
    NoopDDA();
    return 0;
}

constexpr DeleteType PredefinedDeleteFuncs[RT_LASTPREDEF + 1] = {
    NoopDelete, DeleteWindow, dixDestroyPixmap, FreeGC,          CloseFont,
    FreeCursor, FreeColormap, FreeClientPixels, OtherClientGone, DeletePassiveGrab,
};

// The chain of an ID in a table of 2^bits chains.
unsigned Hash(int bits, XID id) {
    // The client's number is the same throughout a table, so only the remaining bits take part.
    // With 6 bits, 0x40 goes to chain 1 and 0x41 to chain 0.
    id &= RESOURCE_ID_MASK;
    switch (bits) {
    case 6:
        return (id ^ (id >> 6) ^ (id >> 12)) & 0x3f;
    case 7:
        return (id ^ (id >> 7) ^ (id >> 13)) & 0x7f;
    case 8:
        return (id ^ (id >> 8) ^ (id >> 16)) & 0xff;
    default:
        return (id ^ (id >> bits)) & ((1u << bits) - 1);
    }
}

// The lookup chain of an ID: any hash keeps an ID's nodes together, and
// this one spreads the IDs clients hand out in sequence.
unsigned LookupHash(int bits, XID id) {
    id &= RESOURCE_ID_MASK;
    return (id ^ (id >> bits)) & ((1u << bits) - 1);
}

ClientResourceTable* TableOf(XID id) {
    ClientResourceTable* table = &clientTable[CLIENT_ID(id)];
    // A bucket count of 0 marks a slot without a table, so IDs of absent clients are simply not
    // found.
    return table->buckets ? table : nullptr;
}

ResourceNode** LookupChainOf(ClientResourceTable* table, XID id) {
    return &table->index[LookupHash(table->indexsize, id)];
}

void CallDelete(const ResourceNode& node) {
    RESTYPE index = node.type & TypeMask;
    // Guards against type numbers beyond those registered and against types with no delete
    // function.
    if (DeleteFuncs && index <= lastResourceType && DeleteFuncs[index])
        DeleteFuncs[index](node.value, node.id);
}

void PushWalk(ResourceNode** head, ResourceNode* node) {
    node->next = *head;
    node->link = head;
    if (*head) (*head)->link = &node->next;
    *head = node;
}

void UnlinkWalk(ResourceNode* node) {
    *node->link = node->next;
    if (node->next) node->next->link = node->link;
}

// Unlinks the node (its lookup link given, or found) and releases it:
// caches first, then the delete function.
void DropNode(ClientResourceTable* table, ResourceNode* node, ResourceNode** lookupLink,
              Bool callDelete) {
    if (!lookupLink) {
        lookupLink = LookupChainOf(table, node->id);
        while (*lookupLink != node)
            lookupLink = &(*lookupLink)->lookup;
    }
    *lookupLink = node->lookup;
    // The node is off both chains and out of the count before any outside code runs, so the delete
    // function cannot find the resource again by its ID. The node itself is freed last, because
    // its value and ID are still needed.
    UnlinkWalk(node);
    table->elements--;
    if (node->type & RC_CACHED) FlushClientCaches(node->id);
    if (callDelete) CallDelete(*node);
    Xfree(node);
}

// By class, one shared bit is enough; by type, the whole value must be equal, class bits included.
// One ID may have several nodes, and the newest match wins because AddResource adds at the head.
ResourceNode* FindNode(XID id, RESTYPE type, bool byClass) {
    ClientResourceTable* table = TableOf(id);
    if (!table) return nullptr;
    for (ResourceNode* node = *LookupChainOf(table, id); node; node = node->lookup) {
        if (node->id == id && (byClass ? (node->type & type) != 0 : node->type == type))
            return node;
    }
    return nullptr;
}

// Both kinds of chain double the same way: every node of the old chains,
// bucket by bucket and each chain from its head, goes to the tail of its
// new chain, so nodes that share a chain keep their order.
void RebuildWalkChains(ClientResourceTable& table) {
    // Both arrays are obtained before the table is touched, so a failure leaves it whole. hashsize
    // and buckets change together, as Hash works from the one and the walks from the other.
    int count = table.buckets * 2;
    auto fresh = XPtrArray<ResourceNode*>(count);
    auto tails = XPtrArray<ResourceNode**>(count);
    if (!fresh || !tails) return; // keep the old table; chains just get longer
    for (int i = 0; i < count; i++) {
        fresh[i] = nullptr;
        tails[i] = &fresh[i];
    }
    ResourceNode** old = table.resources;
    int oldCount = table.buckets;
    table.hashsize++;
    for (int i = 0; i < oldCount; i++) {
        ResourceNode* next;
        for (ResourceNode* node = old[i]; node; node = next) {
            // Saved first, because the next statement cuts the node from its old chain.
            next = node->next;
            node->next = nullptr;
            ResourceNode*** tail = &tails[Hash(table.hashsize, node->id)];
            node->link = *tail;
            **tail = node;
            *tail = &node->next;
        }
    }
    table.buckets = count;
    table.resources = fresh.release();
    Xfree(old);
}

// Touches only the lookup links. The walk chains and their back pointers stay valid.
void RebuildLookupChains(ClientResourceTable& table) {
    unsigned long oldCount = 1UL << table.indexsize;
    unsigned long count = oldCount * 2;
    auto fresh = XPtrArray<ResourceNode*>(count);
    auto tails = XPtrArray<ResourceNode**>(count);
    if (!fresh || !tails) return;
    for (unsigned long i = 0; i < count; i++) {
        fresh[i] = nullptr;
        tails[i] = &fresh[i];
    }
    ResourceNode** old = table.index;
    table.indexsize++;
    for (unsigned long i = 0; i < oldCount; i++) {
        ResourceNode* next;
        for (ResourceNode* node = old[i]; node; node = next) {
            next = node->lookup;
            node->lookup = nullptr;
            ResourceNode*** tail = &tails[LookupHash(table.indexsize, node->id)];
            **tail = node;
            *tail = &node->lookup;
        }
    }
    table.index = fresh.release();
    Xfree(old);
}

// The owner's one-entry drawable cache must not keep a freed ID.
void ForgetOwnersCache(XID id) {
    Client* owner = clients[CLIENT_ID(id)];
    if (owner && owner->lastDrawableID == id) ClientCacheToRoot(owner, id);
}

Bool IdInUse(XID id) {
    return FindNode(id, RC_ANY, true) != nullptr;
}

// A free ID in [lo, hi]: the one found last time when it still fits, else the lowest.
Bool AvailableID(XID lo, XID hi, XID* good, Bool haveGood) {
    if (lo > hi) return FALSE;
    // Saves a search while GetXIDRange narrows its range, as no resource is added in the meantime.
    if (haveGood && *good >= lo && *good <= hi) return TRUE;
    for (XID id = lo;; id++) {
        if (!IdInUse(id)) {
            *good = id;
            return TRUE;
        }
        // Tested at the end of the loop, so a hi at the top of the XID range cannot make id wrap
        // and run on.
        if (id == hi) return FALSE;
    }
}

// Frees the bucket arrays only, so every node must be gone already. A second call does no harm,
// since the pointers are cleared.
void ReleaseTable(ClientResourceTable& table) {
    Xfree(table.resources);
    Xfree(table.index);
    table.resources = nullptr;
    table.index = nullptr;
    table.buckets = 0;
    table.elements = 0;
}

// A bucket array of n empty chains.
ResourceNode** EmptyChains(unsigned long n) {
    auto* chains = XallocArray<ResourceNode*>(n);
    if (chains)
        for (unsigned long i = 0; i < n; i++)
            chains[i] = nullptr;
    return chains;
}

} // namespace

// Types count upwards from the low end while classes take single bits downwards. Running into the
// lowest class bit gives 0, meaning no type is left. A failed allocation also gives 0 and changes
// nothing.
RESTYPE CreateNewResourceType(DeleteType deleteFunction) {
    RESTYPE next = lastResourceType + 1;
    if (next & lastResourceClass) return 0;
    DeleteType* funcs = XreallocArray(DeleteFuncs, static_cast<unsigned long>(next) + 1);
    if (!funcs) return 0;
    lastResourceType = next;
    DeleteFuncs = funcs;
    DeleteFuncs[next] = deleteFunction;
    return next;
}

RESTYPE CreateNewResourceClass() {
    RESTYPE next = lastResourceClass >> 1;
    // Fails when the next bit down is already used by type numbers, or when no bit is left.
    if (next == 0 || (next & lastResourceType)) return 0;
    lastResourceClass = next;
    TypeMask = next - 1;
    return next;
}

Bool InitClientResources(Client* client) {
    // Types and classes belong to the whole server, so starting client 0 drops those registered
    // earlier and restores the predefined ones.
    if (client->index == 0) {
        lastResourceType = RT_LASTPREDEF;
        lastResourceClass = RC_LASTPREDEF;
        TypeMask = RC_LASTPREDEF - 1;
        Xfree(DeleteFuncs);
        DeleteFuncs = XallocArray<DeleteType>(RT_LASTPREDEF + 1);
        if (!DeleteFuncs) return FALSE;
        for (RESTYPE i = 0; i <= RT_LASTPREDEF; i++)
            DeleteFuncs[i] = PredefinedDeleteFuncs[i];
    }
    ClientResourceTable& table = clientTable[client->index];
    table.resources = EmptyChains(INITBUCKETS);
    table.index = EmptyChains(INITBUCKETS);
    if (!table.resources || !table.index) {
        ReleaseTable(table);
        return FALSE;
    }
    table.buckets = INITBUCKETS;
    table.elements = 0;
    table.hashsize = INITHASHSIZE;
    table.indexsize = INITHASHSIZE;
    // The server client starts its internal IDs at 0x20, which leaves the lower ones alone. Other
    // clients use SERVER_BIT to keep IDs made for them apart from IDs they choose.
    table.fakeID = client->idBase | (client->index ? SERVER_BIT : 0x20);
    // One past the last ID of the range.
    table.endFakeID = (table.fakeID | RESOURCE_ID_MASK) + 1;
    table.expectID = client->idBase;
    return TRUE;
}

namespace {

// Hands out IDs in sequence until the range is used up, then asks GetXIDRange for another free
// stretch. The first ID of that stretch is returned at once, so counting goes on from the second.
XID NextFakeID(int clientIndex) {
    ClientResourceTable& table = clientTable[clientIndex];
    XID id = table.fakeID++;
    if (id != table.endFakeID) return id;
    XID first, last;
    GetXIDRange(clientIndex, TRUE, &first, &last);
    if (!first) {
        // With no free ID left the server itself cannot go on, but a client is only marked for
        // closing. It still gets an ID from a separate emergency range, so the current caller can
        // finish.
        if (!clientIndex) FatalError("FakeClientID: server internal ids exhausted\n");
        if (clients[clientIndex]) MarkClientException(clients[clientIndex]);
        first = (static_cast<XID>(clientIndex) << CLIENTOFFSET) | EMERGENCY_ID_BITS;
        last = first | RESOURCE_ID_MASK;
    }
    table.fakeID = first + 1;
    table.endFakeID = last + 1;
    return first;
}

} // namespace

XID FakeClientID(int clientIndex) {
    XID id = NextFakeID(clientIndex);
    // Steps over the one ID held back for this client.
    if (id == ReservedServerID(clientIndex)) id = NextFakeID(clientIndex);
    return id;
}

// Takes charge of the value even on failure: when no node can be allocated the delete function is
// run on it, so the caller must not free it again.
Bool AddResource(XID id, RESTYPE type, pointer value) {
    int client = CLIENT_ID(id);
    ClientResourceTable& table = clientTable[client];
    if (!table.buckets) {
        ErrorF("AddResource(%x, %x, %" PRIxPTR "), client=%d \n", id, type,
               reinterpret_cast<std::uintptr_t>(value), client);
        FatalError("client not in use\n");
    }
    // Walk chains double at four nodes each, so 64 buckets become 128 when the 257th resource is
    // added. Lookup chains double at one each, here on the 65th.
    if (table.elements >= 4 * table.buckets && table.hashsize < MAXHASHSIZE)
        RebuildWalkChains(table);
    if (table.elements >= (1 << table.indexsize) && table.indexsize < MAXINDEXSIZE)
        RebuildLookupChains(table);
    auto* node = XallocArray<ResourceNode>(1);
    if (!node) {
        ResourceNode lost{nullptr, nullptr, nullptr, id, type, value};
        CallDelete(lost);
        return FALSE;
    }
    // Looked up after the rebuilds, which replace the bucket arrays.
    ResourceNode** lookup = LookupChainOf(&table, id);
    *node = ResourceNode{nullptr, nullptr, *lookup, id, type, value};
    *lookup = node;
    PushWalk(&table.resources[Hash(table.hashsize, id)], node);
    table.elements++;
    // Keeps expectID above every ID the client has used itself, which is what lets LegalNewID skip
    // its search.
    if (!(id & SERVER_BIT) && id >= table.expectID) table.expectID = id + 1;
    return TRUE;
}

// Each removal may run a delete function that changes this table (frees
// other resources, or adds some and rebuilds it), so the search starts
// again from the chain's current head after every one.
void FreeResource(XID id, RESTYPE skipDeleteFuncType) {
    Bool gotOne = FALSE;
    while (ClientResourceTable* table = TableOf(id)) {
        ResourceNode** link = LookupChainOf(table, id);
        while (*link && (*link)->id != id)
            link = &(*link)->lookup;
        if (!*link) break;
        DropNode(table, *link, link, (*link)->type != skipDeleteFuncType);
        gotOne = TRUE;
    }
    ForgetOwnersCache(id);
    // Freeing an ID that has no resource means the server's records are out of step, so it stops
    // here.
    if (!gotOne) FatalError("Freeing resource id=%X which isn't there", id);
}

// Removes at most one node. Resources of other types under the same ID stay, and a missing one is
// not an error.
void FreeResourceByType(XID id, RESTYPE type, Bool skipFree) {
    if (ClientResourceTable* table = TableOf(id)) {
        ResourceNode** link = LookupChainOf(table, id);
        while (*link && !((*link)->id == id && (*link)->type == type))
            link = &(*link)->lookup;
        if (*link) DropNode(table, *link, link, !skipFree);
    }
    ForgetOwnersCache(id);
}

Bool ChangeResourceValue(XID id, RESTYPE type, pointer value) {
    ResourceNode* node = FindNode(id, type, false);
    if (!node) return FALSE;
    // Flushed first, as the client caches may still hold the old value.
    if (type & RC_CACHED) FlushClientCaches(id);
    node->value = value;
    return TRUE;
}

// Calls function for each resource of one type, or for all of them when type is 0. A null client
// means the server's own table.
void FindClientResourcesByType(Client* client, RESTYPE type, FindResType function, pointer data) {
    ClientResourceTable& table = clientTable[client ? client->index : 0];
    for (int i = 0; i < table.buckets; i++) {
        ResourceNode* node = table.resources[i];
        while (node) {
            ResourceNode* next = node->next;
            if (!type || node->type == type) {
                int elements = table.elements;
                function(node->value, node->id, data);
                // A changed count shows that the callback added or removed something, so the saved
                // next node may be gone and the bucket is started again. The callback may
                // therefore see a surviving node twice.
                if (table.elements != elements)
                    next = i < table.buckets ? table.resources[i] : nullptr;
            }
            node = next;
        }
    }
}

void FreeClientNeverRetainResources(Client* client) {
    if (!client) return;
    ClientResourceTable& table = clientTable[client->index];
    for (int i = 0; i < table.buckets; i++) {
        ResourceNode** link = &table.resources[i];
        while (*link) {
            if ((*link)->type & RC_NEVERRETAIN) {
                DropNode(&table, *link, nullptr, TRUE);
                // The delete function may have released the table, leaving no bucket to read.
                if (i >= table.buckets) break;
                // Back to the head of the bucket, because the delete function may have freed the
                // node that link pointed into. Nodes kept are passed over again.
                link = &table.resources[i];
            } else {
                link = &(*link)->next;
            }
        }
    }
}

void FreeClientResources(Client* client) {
    if (!client) return;
    // Comes before the sweep, while the client's windows still exist.
    HandleSaveSet(client);
    ClientResourceTable& table = clientTable[client->index];
    if (!table.buckets) return;
    // Delete functions may add resources of this client behind the sweep.
    while (table.elements > 0) {
        for (int i = 0; i < table.buckets; i++) {
            // Takes the head each time instead of following next, which stays right when a delete
            // function frees neighbours or rebuilds the chains. The outer loop repeats until a
            // full sweep leaves nothing behind.
            while (i < table.buckets && table.resources[i])
                DropNode(&table, table.resources[i], nullptr, TRUE);
        }
    }
    ReleaseTable(table);
}

// Goes from the highest client down, so the server client's own resources are freed last.
void FreeAllResources() {
    for (int i = currentMaxClients - 1; i >= 0; i--) {
        if (!clientTable[i].buckets) continue;
        if (clients[i]) {
            FreeClientResources(clients[i]);
        } else {
            Client stray{}; // a table whose client record is already gone
            stray.index = i;
            stray.idBase = static_cast<XID>(i) << CLIENTOFFSET;
            FreeClientResources(&stray);
        }
    }
}

Bool LegalNewID(XID id, Client* client) {
    // An ID at or above expectID has not been used yet, so the table is searched only for lower
    // ones. Clients that number upwards never pay for a search.
    return (id & RESOURCE_AND_CLIENT_COUNT) == client->idBase &&
           (clientTable[client->index].expectID <= id || !IdInUse(id));
}

// When the client has a checkAccessProc, its answer is the result, so it can refuse by returning
// null. A null client skips the check.
pointer SecurityLookupIDByType(Client* client, XID id, RESTYPE type, Mask accessMode) {
    ResourceNode* node = FindNode(id, type, false);
    if (!node) return nullptr;
    if (client && client->checkAccessProc)
        return client->checkAccessProc(client, id, type, accessMode, node->value);
    return node->value;
}

pointer SecurityLookupIDByClass(Client* client, XID id, RESTYPE classes, Mask accessMode) {
    ResourceNode* node = FindNode(id, classes, true);
    if (!node) return nullptr;
    if (client && client->checkAccessProc)
        return client->checkAccessProc(client, id, node->type, accessMode, node->value);
    return node->value;
}

pointer LookupIDByType(XID id, RESTYPE type) {
    return SecurityLookupIDByType(nullptr, id, type, SecurityUnknownAccess);
}

pointer LookupIDByClass(XID id, RESTYPE classes) {
    return SecurityLookupIDByClass(nullptr, id, classes, SecurityUnknownAccess);
}

// Finds a stretch of free IDs by cutting the full range at each used one. The larger side is kept
// if it has a free ID, otherwise the other side. With 100 to 199 and 130 in use, 131 to 199
// remains; 190 in use then cuts it to 131 to 189. The result holds no used ID, but depends on the
// walk order and need not be the longest stretch.
void GetXIDRange(int clientIndex, Bool server, XID* minp, XID* maxp) {
    XID base = static_cast<XID>(clientIndex) << CLIENTOFFSET;
    if (server) base |= clientIndex ? SERVER_BIT : 0x20;
    XID first = base;
    XID last = base | RESOURCE_ID_MASK;
    XID good = 0;
    Bool haveGood = FALSE;
    const ClientResourceTable& table = clientTable[clientIndex];
    for (int i = 0; i < table.buckets && first <= last; i++) {
        for (ResourceNode* node = table.resources[i]; node && first <= last; node = node->next) {
            XID id = node->id;
            // Already cut off by an earlier step.
            if (id < first || id > last) continue;
            if (id - first >= last - id) {
                // id > first is tested beforehand, since id - 1 would wrap for ID 0.
                haveGood = id > first && AvailableID(first, id - 1, &good, haveGood);
                if (haveGood)
                    last = id - 1;
                else
                    first = id + 1;
            } else {
                haveGood = AvailableID(id + 1, last, &good, haveGood);
                if (haveGood)
                    first = id + 1;
                else
                    last = id - 1;
            }
        }
    }
    // Nothing is free. NextFakeID recognises this by the zero minimum.
    if (first > last) first = last = 0;
    *minp = first;
    *maxp = last;
}

// Collects free IDs from the lowest up, so they need not be adjacent. The result may be less than
// count when the range runs out, and only that many entries of ids are filled.
unsigned GetXIDList(Client* client, unsigned count, XID* ids) {
    unsigned found = 0;
    XID last = client->idBase | RESOURCE_ID_MASK;
    for (XID id = client->idBase; found < count; id++) {
        if (!IdInUse(id)) ids[found++] = id;
        if (id == last) break;
    }
    return found;
}
