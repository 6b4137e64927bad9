// Specifiers and ranges of the record extension's registrations.
#include "extensions/record/recordranges.h"

#include <algorithm>
#include <cstring>

#include "base/xalloc.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/reply.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "os/io.h"

namespace {

constexpr std::size_t RangeBytes = 24;

struct Range {
    CARD8 coreRequestsFirst, coreRequestsLast;
    CARD8 coreRepliesFirst, coreRepliesLast;
    CARD8 extRequestsMajorFirst, extRequestsMajorLast;
    CARD16 extRequestsMinorFirst, extRequestsMinorLast;
    CARD8 extRepliesMajorFirst, extRepliesMajorLast;
    CARD16 extRepliesMinorFirst, extRepliesMinorLast;
    CARD8 deliveredEventsFirst, deliveredEventsLast;
    CARD8 deviceEventsFirst, deviceEventsLast;
    CARD8 errorsFirst, errorsLast;
    CARD8 clientStarted, clientDied;
};

Range ReadRange(const CARD8* p) {
    return Range{p[0],
                 p[1],
                 p[2],
                 p[3],
                 p[4],
                 p[5],
                 LoadAt<CARD16>(p + 6),
                 LoadAt<CARD16>(p + 8),
                 p[10],
                 p[11],
                 LoadAt<CARD16>(p + 12),
                 LoadAt<CARD16>(p + 14),
                 p[16],
                 p[17],
                 p[18],
                 p[19],
                 p[20],
                 p[21],
                 p[22],
                 p[23]};
}

void WriteRange(const Range& r, CARD8* p) {
    p[0] = r.coreRequestsFirst;
    p[1] = r.coreRequestsLast;
    p[2] = r.coreRepliesFirst;
    p[3] = r.coreRepliesLast;
    p[4] = r.extRequestsMajorFirst;
    p[5] = r.extRequestsMajorLast;
    StoreAt<CARD16>(p + 6, r.extRequestsMinorFirst);
    StoreAt<CARD16>(p + 8, r.extRequestsMinorLast);
    p[10] = r.extRepliesMajorFirst;
    p[11] = r.extRepliesMajorLast;
    StoreAt<CARD16>(p + 12, r.extRepliesMinorFirst);
    StoreAt<CARD16>(p + 14, r.extRepliesMinorLast);
    p[16] = r.deliveredEventsFirst;
    p[17] = r.deliveredEventsLast;
    p[18] = r.deviceEventsFirst;
    p[19] = r.deviceEventsLast;
    p[20] = r.errorsFirst;
    p[21] = r.errorsLast;
    p[22] = r.clientStarted;
    p[23] = r.clientDied;
}

bool ExtMajorsValid(CARD8 first, CARD8 last) {
    return (first == 0 && last == 0) ||
           (first >= EXTENSION_BASE && last >= EXTENSION_BASE && first <= last);
}
bool EventsValid(CARD8 first, CARD8 last) {
    return (first == 0 && last == 0) || (first >= 2 && last >= 2 && first <= last);
}

int CheckRange(Client* client, const Range& r) {
    auto fail = [client](XID value) {
        client->errorValue = value;
        return BadValue;
    };
    if (r.coreRequestsFirst > r.coreRequestsLast) return fail(r.coreRequestsFirst);
    if (r.coreRepliesFirst > r.coreRepliesLast) return fail(r.coreRepliesFirst);
    if (!ExtMajorsValid(r.extRequestsMajorFirst, r.extRequestsMajorLast))
        return fail(r.extRequestsMajorFirst);
    if (r.extRequestsMinorFirst > r.extRequestsMinorLast) return fail(r.extRequestsMinorFirst);
    if (!ExtMajorsValid(r.extRepliesMajorFirst, r.extRepliesMajorLast))
        return fail(r.extRepliesMajorFirst);
    if (r.extRepliesMinorFirst > r.extRepliesMinorLast) return fail(r.extRepliesMinorFirst);
    if (!EventsValid(r.deliveredEventsFirst, r.deliveredEventsLast))
        return fail(r.deliveredEventsFirst);
    if (!EventsValid(r.deviceEventsFirst, r.deviceEventsLast)) return fail(r.deviceEventsFirst);
    if (r.errorsFirst > r.errorsLast) return fail(r.errorsFirst);
    if (r.clientStarted > 1) return fail(r.clientStarted);
    if (r.clientDied > 1) return fail(r.clientDied);
    return Success;
}

// Specifier values by client slot, with the three special values after the slots.
constexpr int SpecialKeys = 4;
constexpr int NumKeys = MAXCLIENTS + SpecialKeys;
int KeyOf(XID spec) {
    return spec <= XRecordAllClients ? MAXCLIENTS + static_cast<int>(spec) : CLIENT_ID(spec);
}

// A growable list of positions.
struct Positions {
    std::size_t* at = nullptr;
    std::size_t count = 0, size = 0;
    ~Positions() { Xfree(at); }
    bool Push(std::size_t p) {
        if (count == size) {
            std::size_t grown = std::max<std::size_t>(8, 2 * size);
            std::size_t* more = XreallocArray(at, grown);
            if (!more) return false;
            at = more;
            size = grown;
        }
        at[count++] = p;
        return true;
    }
};

int Expand(XID first, XID excluded, XPtr<XID>* out, std::size_t* outCount) {
    auto list = XPtrArray<XID>(static_cast<unsigned long>(MAXCLIENTS) + 1);
    if (!list) return BadAlloc;
    std::size_t n = 0;
    for (int i = 1; i < currentMaxClients; i++) {
        Client* c = clients[i];
        if (c && c->clientState == ClientStateRunning && c->idBase != excluded)
            list.get()[n++] = c->idBase;
    }
    if (first == XRecordAllClients) list.get()[n++] = XRecordFutureClients;
    *out = std::move(list);
    *outCount = n;
    return Success;
}

} // namespace

int RecordSanityCheckClientSpecifiers(Client* client, const CARD8* specs, std::size_t count,
                                      XID excluded) {
    for (std::size_t i = 0; i < count; i++) {
        XID spec = LoadAt<CARD32>(specs + 4 * i);
        if (spec >= XRecordCurrentClients && spec <= XRecordAllClients) continue;
        int index = CLIENT_ID(spec);
        Client* named = clients[index];
        if ((excluded && ClientBase(spec) == excluded) || index == 0 || !named ||
            named->clientState != ClientStateRunning ||
            (spec != named->idBase && !LookupIDByClass(spec, RC_ANY))) {
            client->errorValue = spec;
            return BadMatch;
        }
    }
    return Success;
}

// Each specifier in turn drops its later duplicates, the last specifier
// taking a dropped one's place; positions are kept per client slot so that
// every specifier is visited a bounded number of times.
int RecordCanonicalizeClientSpecifiers(const CARD8* specs, std::size_t count, XID excluded,
                                       XPtr<XID>* out, std::size_t* outCount) {
    auto a = XPtrArray<XID>(count ? count : 1);
    if (!a) return BadAlloc;
    XID* v = a.get();
    Positions positions[NumKeys];
    for (std::size_t i = 0; i < count; i++) {
        XID spec = LoadAt<CARD32>(specs + 4 * i);
        v[i] = spec > XRecordAllClients ? ClientBase(spec) : spec;
        if (!positions[KeyOf(v[i])].Push(i)) return BadAlloc;
    }
    std::size_t n = count;
    for (std::size_t i = 0; i < n; i++) {
        XID value = v[i];
        if (value == XRecordCurrentClients || value == XRecordAllClients)
            return Expand(value, excluded, out, outCount);
        Positions& mine = positions[KeyOf(value)];
        std::size_t later = 0;
        for (std::size_t k = 0; k < mine.count; k++) {
            std::size_t p = mine.at[k];
            if (p > i && p < n && v[p] == value) mine.at[later++] = p;
        }
        std::sort(mine.at, mine.at + later);
        for (std::size_t k = 0; k < later; k++) {
            std::size_t slot = mine.at[k];
            while (n > i + 1 && v[n - 1] == value)
                n--;
            if (slot >= n) break;
            v[slot] = v[--n];
            if (!positions[KeyOf(v[slot])].Push(slot)) return BadAlloc;
        }
        mine.count = 0;
    }
    *out = std::move(a);
    *outCount = n;
    return Success;
}

namespace {

// An interval list under construction.
struct IntervalList {
    XPtr<RecordSetInterval> at;
    std::size_t count = 0;
    bool Init(std::size_t capacity) {
        at = XPtrArray<RecordSetInterval>(capacity ? capacity : 1);
        return static_cast<bool>(at);
    }
    void Add(CARD16 first, CARD16 last) { at.get()[count++] = {first, last}; }
    const RecordSetInterval* Data() const { return at.get(); }
    int Count() const { return static_cast<int>(count); }
};

// The minor-opcode intervals of each distinct extension major pair.
struct MinorLists {
    XPtr<int> pairIndex; // by (first - 128) * 128 + last - 128, -1 when unseen
    XPtr<RecordMinorOpEntry> pairs;
    std::size_t numPairs = 0;
    XPtr<int> owner; // pair of each minor interval
    IntervalList minors;
    XPtr<RecordSetInterval> grouped; // minors, by pair
    XPtr<std::size_t> start;         // first of each pair's in grouped; numPairs + 1 entries

    bool Init(std::size_t capacity) {
        pairIndex = XPtrArray<int>(128 * 128);
        pairs = XPtrArray<RecordMinorOpEntry>(capacity ? capacity : 1);
        owner = XPtrArray<int>(capacity ? capacity : 1);
        if (!pairIndex || !pairs || !owner || !minors.Init(capacity)) return false;
        std::fill(pairIndex.get(), pairIndex.get() + 128 * 128, -1);
        return true;
    }
    void Add(CARD8 first, CARD8 last, CARD16 minorFirst, CARD16 minorLast) {
        int& index = pairIndex.get()[(first - 128) * 128 + last - 128];
        if (index < 0) {
            index = static_cast<int>(numPairs);
            pairs.get()[numPairs++] = {first, last, nullptr};
        }
        owner.get()[minors.count] = index;
        minors.Add(minorFirst, minorLast);
    }
    // Groups the minor intervals by pair, keeping their order.
    bool Group() {
        grouped = XPtrArray<RecordSetInterval>(minors.count ? minors.count : 1);
        start = XPtrArray<std::size_t>(numPairs + 1);
        if (!grouped || !start) return false;
        std::fill(start.get(), start.get() + numPairs + 1, 0);
        for (std::size_t i = 0; i < minors.count; i++)
            start.get()[owner.get()[i] + 1]++;
        for (std::size_t p = 0; p < numPairs; p++)
            start.get()[p + 1] += start.get()[p];
        auto fill = XPtrArray<std::size_t>(numPairs ? numPairs : 1);
        if (!fill) return false;
        std::copy(start.get(), start.get() + numPairs, fill.get());
        for (std::size_t i = 0; i < minors.count; i++)
            grouped.get()[fill.get()[owner.get()[i]]++] = minors.Data()[i];
        return true;
    }
    const RecordSetInterval* Of(std::size_t p) const { return grouped.get() + start.get()[p]; }
    int CountOf(std::size_t p) const {
        return static_cast<int>(start.get()[p + 1] - start.get()[p]);
    }
};

std::size_t AlignUp(std::size_t size, int alignment) {
    std::size_t a = static_cast<std::size_t>(alignment);
    return (size + a - 1) / a * a;
}

// Reserves room for a set of the list, none when the list is empty.
void SizeSet(std::size_t* total, const RecordSetInterval* list, int count, std::size_t* offset) {
    if (!count) {
        *offset = 0;
        return;
    }
    int alignment;
    std::size_t size = RecordSetMemoryRequirements(list, count, &alignment);
    *offset = AlignUp(*total, alignment);
    *total = *offset + size;
}

RecordSetPtr PlaceSet(CARD8* base, std::size_t offset, std::size_t total,
                      const RecordSetInterval* list, int count) {
    if (!count) return nullptr;
    return RecordCreateSet(list, count, base + offset, total - offset);
}

} // namespace

int RecordRegisterClients(RecordContext* ctx, Client* client, CARD8 elemHeaders, CARD32 nClients,
                          CARD32 nRanges, const CARD8* data) {
    unsigned long long expected = 20ULL + 4ULL * nClients + 24ULL * nRanges;
    if (expected != 4ULL * client->reqLen) return BadLength;
    if (elemHeaders &
        ~(XRecordFromServerTime | XRecordFromClientTime | XRecordFromClientSequence)) {
        client->errorValue = elemHeaders;
        return BadValue;
    }
    XID excluded = ctx->pRecordingClient ? ctx->pRecordingClient->idBase : 0;
    int err = RecordSanityCheckClientSpecifiers(client, data, nClients, excluded);
    if (err != Success) return err;
    const CARD8* rangeData = data + 4ULL * nClients;
    for (CARD32 i = 0; i < nRanges; i++) {
        err = CheckRange(client, ReadRange(rangeData + RangeBytes * i));
        if (err != Success) return err;
    }
    if (elemHeaders != ctx->elemHeaders) {
        RecordFlushReplyBuffer(ctx);
        ctx->bufCategory = -1;
        ctx->elemHeaders = elemHeaders;
    }
    if (nClients == 0) return Success;

    XPtr<XID> specs;
    std::size_t numSpecs = 0;
    err = RecordCanonicalizeClientSpecifiers(data, nClients, excluded, &specs, &numSpecs);
    if (err != Success) return err;
    if (numSpecs == 0) return Success;

    IntervalList requests, replies, errors, delivered, device;
    MinorLists extRequests, extReplies;
    bool started = false, died = false;
    bool anyExtRequests = false, anyExtReplies = false;
    for (CARD32 i = 0; i < nRanges; i++) {
        Range r = ReadRange(rangeData + RangeBytes * i);
        anyExtRequests |= r.extRequestsMajorFirst != 0 || r.extRequestsMajorLast != 0;
        anyExtReplies |= r.extRepliesMajorFirst != 0 || r.extRepliesMajorLast != 0;
    }
    if (!requests.Init(2ULL * nRanges) || !replies.Init(2ULL * nRanges) || !errors.Init(nRanges) ||
        !delivered.Init(nRanges) || !device.Init(nRanges) ||
        (anyExtRequests && !extRequests.Init(nRanges)) ||
        (anyExtReplies && !extReplies.Init(nRanges)))
        return BadAlloc;
    for (CARD32 i = 0; i < nRanges; i++) {
        Range r = ReadRange(rangeData + RangeBytes * i);
        auto add = [](IntervalList& list, CARD8 first, CARD8 last) {
            if (first || last) list.Add(first, last);
        };
        add(requests, r.coreRequestsFirst, r.coreRequestsLast);
        add(replies, r.coreRepliesFirst, r.coreRepliesLast);
        if (r.extRequestsMajorFirst) {
            requests.Add(r.extRequestsMajorFirst, r.extRequestsMajorLast);
            extRequests.Add(r.extRequestsMajorFirst, r.extRequestsMajorLast,
                            r.extRequestsMinorFirst, r.extRequestsMinorLast);
        }
        if (r.extRepliesMajorFirst) {
            replies.Add(r.extRepliesMajorFirst, r.extRepliesMajorLast);
            extReplies.Add(r.extRepliesMajorFirst, r.extRepliesMajorLast, r.extRepliesMinorFirst,
                           r.extRepliesMinorLast);
        }
        add(errors, r.errorsFirst, r.errorsLast);
        add(delivered, r.deliveredEventsFirst, r.deliveredEventsLast);
        add(device, r.deviceEventsFirst, r.deviceEventsLast);
        started |= r.clientStarted != 0;
        died |= r.clientDied != 0;
    }
    if ((anyExtRequests && !extRequests.Group()) || (anyExtReplies && !extReplies.Group()))
        return BadAlloc;

    // One allocation: the registration, its clients, the minor-opcode
    // entries, then every set.
    std::size_t sizeClients = numSpecs + 4;
    std::size_t total = sizeof(RecordRegistration);
    std::size_t clientsAt = AlignUp(total, alignof(XID));
    total = clientsAt + sizeof(XID) * sizeClients;
    std::size_t reqInfoAt = AlignUp(total, alignof(RecordMinorOpEntry));
    total = reqInfoAt + sizeof(RecordMinorOpEntry) * extRequests.numPairs;
    std::size_t repInfoAt = total;
    total += sizeof(RecordMinorOpEntry) * extReplies.numPairs;
    std::size_t reqAt, repAt, errAt, delAt, devAt;
    SizeSet(&total, requests.Data(), requests.Count(), &reqAt);
    SizeSet(&total, replies.Data(), replies.Count(), &repAt);
    SizeSet(&total, errors.Data(), errors.Count(), &errAt);
    SizeSet(&total, delivered.Data(), delivered.Count(), &delAt);
    SizeSet(&total, device.Data(), device.Count(), &devAt);
    auto reqMinorAt = XPtrArray<std::size_t>(extRequests.numPairs + 1);
    auto repMinorAt = XPtrArray<std::size_t>(extReplies.numPairs + 1);
    if (!reqMinorAt || !repMinorAt) return BadAlloc;
    for (std::size_t p = 0; p < extRequests.numPairs; p++)
        SizeSet(&total, extRequests.Of(p), extRequests.CountOf(p), &reqMinorAt.get()[p]);
    for (std::size_t p = 0; p < extReplies.numPairs; p++)
        SizeSet(&total, extReplies.Of(p), extReplies.CountOf(p), &repMinorAt.get()[p]);

    auto* base = static_cast<CARD8*>(Xcalloc(total));
    if (!base) return BadAlloc;
    auto* rcap = reinterpret_cast<RecordRegistration*>(base);
    rcap->pContext = ctx;
    rcap->pClientIDs = reinterpret_cast<XID*>(base + clientsAt);
    rcap->sizeClients = sizeClients;
    rcap->clientStarted = started;
    rcap->clientDied = died;
    for (std::size_t i = 0; i < numSpecs; i++) {
        std::size_t at;
        if (RecordRegistration* old = RecordFindClientOnContext(ctx, specs.get()[i], &at))
            RecordDeleteClientFromRCAP(old, at);
        rcap->pClientIDs[i] = specs.get()[i];
    }
    rcap->numClients = numSpecs;
    rcap->pRequestMajorOpSet = PlaceSet(base, reqAt, total, requests.Data(), requests.Count());
    rcap->pReplyMajorOpSet = PlaceSet(base, repAt, total, replies.Data(), replies.Count());
    rcap->pErrorSet = PlaceSet(base, errAt, total, errors.Data(), errors.Count());
    rcap->pDeliveredEventSet = PlaceSet(base, delAt, total, delivered.Data(), delivered.Count());
    rcap->pDeviceEventSet = PlaceSet(base, devAt, total, device.Data(), device.Count());
    rcap->pRequestMinOpInfo = reinterpret_cast<RecordMinorOpEntry*>(base + reqInfoAt);
    rcap->numRequestMinOp = extRequests.numPairs;
    for (std::size_t p = 0; p < extRequests.numPairs; p++) {
        rcap->pRequestMinOpInfo[p] = extRequests.pairs.get()[p];
        rcap->pRequestMinOpInfo[p].pMinOpSet =
            PlaceSet(base, reqMinorAt.get()[p], total, extRequests.Of(p), extRequests.CountOf(p));
    }
    rcap->pReplyMinOpInfo = reinterpret_cast<RecordMinorOpEntry*>(base + repInfoAt);
    rcap->numReplyMinOp = extReplies.numPairs;
    for (std::size_t p = 0; p < extReplies.numPairs; p++) {
        rcap->pReplyMinOpInfo[p] = extReplies.pairs.get()[p];
        rcap->pReplyMinOpInfo[p].pMinOpSet =
            PlaceSet(base, repMinorAt.get()[p], total, extReplies.Of(p), extReplies.CountOf(p));
    }
    rcap->pNextRCAP = ctx->pListOfRCAP;
    ctx->pListOfRCAP = rcap;
    if (ctx->pRecordingClient) {
        err = RecordInstallHooks(rcap, 0);
        if (err != Success) {
            ctx->pListOfRCAP = rcap->pNextRCAP;
            Xfree(rcap);
            return err;
        }
    }
    return Success;
}

namespace {

// The ranges that read a registration back.
struct RangeList {
    XPtr<Range> at;
    std::size_t count = 0, size = 0;
    Range* Nth(std::size_t n) {
        if (n >= size) {
            std::size_t grown = std::max(n + 1, size + 8);
            auto more = XPtrArray<Range>(grown);
            if (!more) return nullptr;
            std::memset(static_cast<void*>(more.get()), 0, sizeof(Range) * grown);
            if (count) std::memcpy(static_cast<void*>(more.get()), at.get(), sizeof(Range) * count);
            at = std::move(more);
            size = grown;
        }
        count = std::max(count, n + 1);
        return at.get() + n;
    }
};

template <typename Store>
bool FromSet(RangeList& ranges, RecordSetPtr set, int limit, Store store) {
    if (!set) return true;
    RecordSetInterval interval;
    std::size_t n = 0;
    for (RecordSetIteratePtr c = RecordIterateSet(set, nullptr, &interval); c;
         c = RecordIterateSet(set, c, &interval)) {
        if (interval.first > limit) break;
        Range* r = ranges.Nth(n++);
        if (!r) return false;
        store(*r, static_cast<CARD8>(interval.first),
              static_cast<CARD8>(std::min<int>(interval.last, limit)));
    }
    return true;
}

template <typename Store>
bool FromMinorInfo(RangeList& ranges, const RecordMinorOpEntry* info, std::size_t count,
                   Store store) {
    std::size_t n = 0;
    for (std::size_t e = 0; e < count; e++) {
        RecordSetInterval interval;
        for (RecordSetIteratePtr c = RecordIterateSet(info[e].pMinOpSet, nullptr, &interval); c;
             c = RecordIterateSet(info[e].pMinOpSet, c, &interval)) {
            Range* r = ranges.Nth(n++);
            if (!r) return false;
            store(*r, info[e], interval);
        }
    }
    return true;
}

bool RebuildRanges(const RecordRegistration* rcap, RangeList& ranges) {
    bool ok = FromSet(ranges, rcap->pRequestMajorOpSet, 127,
                      [](Range& r, CARD8 f, CARD8 l) {
                          r.coreRequestsFirst = f, r.coreRequestsLast = l;
                      }) &&
              FromSet(ranges, rcap->pReplyMajorOpSet, 127,
                      [](Range& r, CARD8 f, CARD8 l) {
                          r.coreRepliesFirst = f, r.coreRepliesLast = l;
                      }) &&
              FromSet(ranges, rcap->pDeliveredEventSet, 255,
                      [](Range& r, CARD8 f, CARD8 l) {
                          r.deliveredEventsFirst = f, r.deliveredEventsLast = l;
                      }) &&
              FromSet(ranges, rcap->pDeviceEventSet, 255,
                      [](Range& r, CARD8 f, CARD8 l) {
                          r.deviceEventsFirst = f, r.deviceEventsLast = l;
                      }) &&
              FromSet(ranges, rcap->pErrorSet, 255,
                      [](Range& r, CARD8 f, CARD8 l) { r.errorsFirst = f, r.errorsLast = l; }) &&
              FromMinorInfo(ranges, rcap->pRequestMinOpInfo, rcap->numRequestMinOp,
                            [](Range& r, const RecordMinorOpEntry& e, const RecordSetInterval& i) {
                                r.extRequestsMajorFirst = static_cast<CARD8>(e.first);
                                r.extRequestsMajorLast = static_cast<CARD8>(e.last);
                                r.extRequestsMinorFirst = i.first;
                                r.extRequestsMinorLast = i.last;
                            }) &&
              FromMinorInfo(ranges, rcap->pReplyMinOpInfo, rcap->numReplyMinOp,
                            [](Range& r, const RecordMinorOpEntry& e, const RecordSetInterval& i) {
                                r.extRepliesMajorFirst = static_cast<CARD8>(e.first);
                                r.extRepliesMajorLast = static_cast<CARD8>(e.last);
                                r.extRepliesMinorFirst = i.first;
                                r.extRepliesMinorLast = i.last;
                            });
    if (!ok) return false;
    if (rcap->clientStarted || rcap->clientDied) {
        Range* r = ranges.Nth(0);
        if (!r) return false;
        r->clientStarted = rcap->clientStarted;
        r->clientDied = rcap->clientDied;
    }
    return true;
}

} // namespace

constexpr ReplyLayout recordSendContextLayout = ReplyLayout().Card32(12);

int RecordSendContext(RecordContext* ctx, Client* client) {
    std::size_t numRCAPs = 0;
    for (RecordRegistration* rcap = ctx->pListOfRCAP; rcap; rcap = rcap->pNextRCAP)
        numRCAPs++;
    auto lists = XPtrArray<RangeList>(numRCAPs ? numRCAPs : 1);
    if (!lists) return BadAlloc;
    for (std::size_t i = 0; i < numRCAPs; i++)
        new (&lists.get()[i]) RangeList();
    struct Cleanup {
        RangeList* l;
        std::size_t n;
        ~Cleanup() {
            for (std::size_t i = 0; i < n; i++)
                l[i].~RangeList();
        }
    } cleanup{lists.get(), numRCAPs};

    unsigned long long words = 0, numClientRecords = 0;
    std::size_t k = 0;
    for (RecordRegistration* rcap = ctx->pListOfRCAP; rcap; rcap = rcap->pNextRCAP, k++) {
        if (!RebuildRanges(rcap, lists.get()[k])) return BadAlloc;
        words += (2ULL + 6ULL * lists.get()[k].count) * rcap->numClients;
        numClientRecords += rcap->numClients;
    }
    if (words > 0xffffffffULL / 4 || 4 * words > 0x7fffffffULL - 32) return BadAlloc;
    auto body = XPtrArray<CARD8>(words ? 4 * words : 4);
    if (!body) return BadAlloc;
    CARD8* p = body.get();
    k = 0;
    for (RecordRegistration* rcap = ctx->pListOfRCAP; rcap; rcap = rcap->pNextRCAP, k++) {
        const RangeList& ranges = lists.get()[k];
        for (std::size_t c = 0; c < rcap->numClients; c++) {
            StoreAt<CARD32>(p, rcap->pClientIDs[c]);
            StoreAt<CARD32>(p + 4, static_cast<CARD32>(ranges.count));
            if (client->swapped) SwapFields32(p, 0, 4);
            p += 8;
            for (std::size_t r = 0; r < ranges.count; r++, p += RangeBytes) {
                WriteRange(ranges.at.get()[r], p);
                if (client->swapped) SwapFields16(p, 6, 8, 12, 14);
            }
        }
    }
    ExtReply reply(client, static_cast<CARD32>(words));
    reply.Put8(1, ctx->pRecordingClient != nullptr);
    reply.Put8(8, ctx->elemHeaders);
    reply.Put32(12, static_cast<CARD32>(numClientRecords));
    reply.Send(client, recordSendContextLayout);
    // The records are built in the client's order.
    WriteReplyData(client, static_cast<int>(4 * words), body.get());
    return Success;
}
