// The data manager: PutClientData's bytes become strips of the client
// import, GetClientData takes bytes from the client export's lists, and
// QueryPhotoflo learns which of them still wait.
#include "xie/runtime/datamgr.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "xie/runtime/flo.h"
#include "xie/runtime/sched.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

bool Inside(const CARD8* p, const CARD8* data, CARD32 bytes) {
    // The addresses are compared as integers because p may belong to an unrelated buffer. An empty
    // range counts as one byte long, so a pointer equal to data still matches when bytes is 0.
    auto at = reinterpret_cast<std::uintptr_t>(p), from = reinterpret_cast<std::uintptr_t>(data);
    return at >= from && at - from < std::uintptr_t{bytes} + (bytes ? 0 : 1);
}

// Moves a pointer into the old buffer to the same place in the new one.
void Rebase(CARD8** p, const CARD8* old, CARD32 size, CARD8* fresh) {
    // The offset is kept: a pointer 12 bytes into the old buffer ends up 12 bytes into the new
    // one. Null and pointers outside the old buffer stay as they are.
    if (*p && Inside(*p, old, size)) *p = fresh + (*p - old);
}

// One pass of copying over a flo's strips for one request buffer. ok turns false at the first
// failed allocation, which stops the walks, and strips copied before that keep their copies.
struct Owner {
    FloDef* flo;
    const CARD8* data;
    CARD32 bytes;
    bool ok = true;

    // The strip's own copy of the request's bytes, with every band
    // pointer into them moved along.
    void Own(Strip* s, Band* bands[], int nbands) {
        // Only strips that borrow from this request's buffer are copied. Clearing external below
        // makes a later pass skip them.
        if (!s->external || !s->data || !Inside(s->data, data, bytes)) return;
        auto* copy = static_cast<CARD8*>(s->bufSize ? XieMalloc(std::size_t{s->bufSize}) : nullptr);
        if (s->bufSize && !copy) {
            ok = false;
            return;
        }
        if (s->bufSize) std::memcpy(copy, s->data, s->bufSize);
        BYTES += static_cast<std::int32_t>(s->bufSize);
        CARD8* old = s->data;
        for (int i = 0; i < nbands; i++) {
            Band* band = bands[i];
            // curData is moved only if the band's current strip is this one, but the line map is
            // searched entry by entry, since its lines may lie in several strips.
            if (band->curStrip == s) Rebase(&band->curData, old, s->bufSize, copy);
            for (CARD32 m = 0; band->lineMap && m < band->mapSize; m++)
                Rebase(&band->lineMap[m], old, s->bufSize, copy);
        }
        s->data = copy;
        s->external = 0;
        s->cacheable = 0;
        // With bytes of its own the strip no longer needs its parent, so it gives up its hold. The
        // link is cleared before the parent is handed to free_strip.
        if (Strip* up = s->parent) {
            s->parent = nullptr;
            free_strip(flo, up);
        }
    }
    void OwnList(StripLst* list, Band* bands[], int nbands) {
        for (Strip* s = ListFirst(list); s && ok; s = ListNext(list, s))
            Own(s, bands, nbands);
    }
};

// The bytes every client export holds.
std::uint64_t ClientHeld(FloDef* flo) {
    // unitCount is added up as bytes, the same reading export_data uses when it copies from these
    // strips.
    std::uint64_t held = 0;
    for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped))
        if (ped->peFlags & PE_CLIENT_EXPORT)
            for (StripLst& list : ped->outStrips)
                for (Strip* s = ListFirst(&list); s; s = ListNext(&list, s))
                    held += s->unitCount;
    return held;
}

int import_data(FloDef* flo, PEDef* ped, CARD8 b, CARD8* data, CARD32 bytes, Bool final) {
    PETex* pet = ped->peTex;
    // Data for an element without run state or inputs, or for a band above 2, is dropped and still
    // counts as success. So is data for a band that is neither pending nor bypassed.
    if (!pet || !ped->inCnt || b > 2) return TRUE;
    Receptor* rcp = &pet->receptor[0];
    CARD8 m = static_cast<CARD8>(1u << b);
    if (!((rcp->pending | rcp->bypass) & m)) return TRUE;
    Band* band = &rcp->band[b];
    CARD32 ub = band->unitBytes ? band->unitBytes : 1;
    // The strip begins where the band's data ended so far, and its length is in units: 12 bytes of
    // 4-byte units make 3.
    Strip* s = make_strip(flo, band->format, band->keptEnd, bytes / ub, bytes, FALSE);
    if (!s) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return FALSE;
    }
    s->data = data;
    s->final = final ? 1 : 0;
    if (rcp->bypass & m) {
        put_strip(flo, pet, s);
        // If put_strip left the strip in no list, nothing holds it and it is freed here.
        if (!InList(s)) free_strip(flo, s);
    } else {
        band->keptEnd = static_cast<CARD32>(StripLimit(s));
        band->unitsAvailable += s->unitCount;
        rcp->ready |= m;
        ListAppend(&band->strips, s);
        flo->floTex->stripMoves++;
        band->final = s->final;
        if (final) {
            // importsPending falls for each finished band, inputsPending only when the receptor's
            // last band ends. With pending 7, a final band 0 leaves 6, and inputsPending waits for
            // bands 1 and 2.
            rcp->pending &= static_cast<CARD8>(~m);
            if (!rcp->pending && pet->inputsPending) pet->inputsPending--;
            if (flo->floTex->importsPending) flo->floTex->importsPending--;
        }
    }
    // The run comes before the copying, so strips used up by it need no copy. floTex is tested
    // again afterwards because it may be gone by then.
    int result = flo->schedVec->execute(flo, pet);
    // The request's buffer goes when it returns: what still refers to it
    // is copied now.
    if (flo->floTex && !OwnExternalStrips(flo, data, bytes)) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return FALSE;
    }
    return result;
}

int export_data(FloDef* flo, PEDef* ped, CARD8 b, CARD32 n, Bool terminate) {
    PETex* pet = ped->peTex;
    if (!pet || b > 2) return TRUE;
    CARD8 m = static_cast<CARD8>(1u << b);
    CARD8 unit = ped->swapUnit[b];
    StripLst* list = &ped->outStrips[b];
    std::uint64_t held = 0;
    // Counting stops once n bytes are found, so held may be less than the total but is enough for
    // the minimum taken below.
    for (Strip* s = ListFirst(list); s && held < n; s = ListNext(list, s))
        held += s->unitCount;
    // A flo held back for its client makes what this answer asks for first
    // (at least a megabyte, at most kClientAsked): the band asked for may
    // be empty while the others the client has not read yet fill.
    FloTex* tex = flo->floTex;
    if (!terminate && held < n && (ped->outActive & m) && tex->clientHeld >= tex->clientAllowed) {
        std::uint64_t more = std::clamp<std::uint64_t>(n - held, kClientAhead, kClientAsked);
        tex->clientAllowed = tex->clientHeld + more;
        flo->schedVec->execute(flo, nullptr);
        if (FloErrorCode(flo)) return FALSE;
        // The run may have added strips, so the count starts afresh.
        held = 0;
        for (Strip* s = ListFirst(list); s && held < n; s = ListNext(list, s))
            held += s->unitCount;
    }
    // One reply takes what the waiting strips hold, up to the maximum.
    n = static_cast<CARD32>(std::min<std::uint64_t>(n, held));
    // Only whole units go out, so that they can be swapped: 10 bytes of 4-byte units become 8, and
    // the other 2 stay listed.
    if (unit > 1) n -= n % unit;
    Strip* first = ListFirst(list);
    CARD8* data = nullptr;
    CARD8* gathered = nullptr;
    // Bytes lying within the first strip are sent from where they are. Only an answer that spans
    // strips needs a buffer.
    if (first && n > first->unitCount) {
        gathered = static_cast<CARD8*>(XieMalloc(std::size_t{n}));
        // Without room for them all, the first strip's bytes go alone.
        if (!gathered) n = first->unitCount - (unit > 1 ? first->unitCount % unit : 0);
    }
    StripLst taken;
    ListInit(&taken);
    bool finalTaken = false;
    // With strips of 100 and 50 bytes and n of 120, the first is emptied and moved to taken. The
    // second gives 20, so its bitOffset grows by 160 and 30 bytes stay listed.
    for (CARD32 left = n; left > 0;) {
        Strip* s = ListFirst(list);
        CARD32 k = std::min(left, s->unitCount);
        CARD8* from = s->data + s->bitOffset / 8;
        if (gathered)
            std::memcpy(gathered + (n - left), from, k);
        else
            data = from;
        s->unitStart += k;
        s->unitCount -= k;
        s->bitOffset += 8 * k;
        left -= k;
        // An emptied strip is set aside, not freed, because data may point into it until the
        // answer is sent.
        if (!s->unitCount) {
            ListUnlink(s);
            ListAppend(&taken, s);
            finalTaken = finalTaken || s->final;
        }
    }
    if (gathered) data = gathered;
    if (n > 0 && ListEmpty(list)) ped->outAvail &= static_cast<CARD8>(~m);
    // The export is counted as done when its final strip is used up. The terminate branch is an
    // alternative to this, so one export is not counted off twice.
    if (finalTaken) {
        if (tex->exportsPending) tex->exportsPending--;
    } else if (terminate) {
        bool held = ped->outAvail & m;
        ped->outAvail &= static_cast<CARD8>(~m);
        // The bytes sent may lie in the first strip still listed: it goes
        // with the strips taken, which outlive the answer.
        if (n > 0 && !gathered)
            if (Strip* s = ListFirst(list)) {
                ListUnlink(s);
                ListAppend(&taken, s);
            }
        FreeStrips(list);
        if (pet->emitting & m)
            flo->stripVec->disable_dst(flo, pet, &pet->emitter[b]);
        else if (held && !(ped->outActive & m) && tex->exportsPending)
            tex->exportsPending--;
    }
    // 2 means bytes still wait, 3 that none wait but the band is still active, 1 that neither
    // holds. It is worked out after the termination above, which clears outAvail.
    CARD8 state = (ped->outAvail & m) ? 2 : (ped->outActive & m) ? 3 : 1;
    SendClientData(flo, ped, data, n, unit, state);
    while (Strip* s = ListFirst(&taken)) {
        ListUnlink(s);
        free_strip(flo, s);
    }
    XieFree(gathered);
    // What is held is counted again before the run below, so that the flo is measured against what
    // is left after this answer, with the usual allowance back in place.
    tex->clientHeld = ClientHeld(flo);
    tex->clientAllowed = kClientAhead;
    return n > 0 ? flo->schedVec->execute(flo, nullptr) : TRUE;
}

// Fills one array with the tags of imports still waiting for data, then those of exports with data
// to read. The array passes to the caller. On failure it is null and both counts are 0.
Bool query_data(FloDef* flo, CARD16** tags, CARD16* expected, CARD16* available) {
    *expected = *available = 0;
    *tags = static_cast<CARD16*>(XieCalloc(std::uint64_t{flo->peCount} + 2, sizeof(CARD16)));
    if (!*tags) {
        FloError(flo, 0, 0, xieErrNoFloAlloc);
        return FALSE;
    }
    PEDef* first = DAGFirst(flo);
    // This walk stops at the first element that is not an import, so it relies on the imports
    // leading the order.
    for (PEDef* ped = first; ped && (ped->peFlags & PE_IMPORT); ped = ped->chain)
        if ((ped->peFlags & PE_CLIENT_IMPORT) && ped->peTex && ped->peTex->inputsPending)
            (*tags)[(*expected)++] = ped->phototag;
    // The second list starts at an even index, which is a 4-byte boundary: 3 expected tags put it
    // at 4 and leave slot 3 zero. The two extra entries allocated leave room for this.
    CARD16 at = static_cast<CARD16>((*expected + 1) & ~1);
    for (PEDef* ped = first; ped; ped = DAGNext(flo, ped))
        if ((ped->peFlags & PE_CLIENT_EXPORT) && ped->outAvail) {
            (*tags)[at + *available] = ped->phototag;
            (*available)++;
        }
    return TRUE;
}

} // namespace

const DataVector dataManagerVec = {import_data, export_data, query_data};

Bool OwnExternalStrips(FloDef* flo, const CARD8* data, CARD32 bytes) {
    Owner owner{flo, data, bytes};
    for (PEDef* ped = DAGFirst(flo); ped && owner.ok; ped = DAGNext(flo, ped)) {
        // These lists belong to no band, so there are no band pointers to move along with the
        // bytes.
        for (StripLst& list : ped->outStrips)
            owner.OwnList(&list, nullptr, 0);
        PETex* pet = ped->peTex;
        // An element without run state has no emitter or receptor bands to search, but its output
        // strips above were still handled.
        if (!pet) continue;
        for (Band& band : pet->emitter) {
            Band* one[] = {&band};
            owner.OwnList(&band.strips, one, 1);
        }
        for (CARD16 i = 0; i < ped->inCnt; i++)
            for (Band& band : pet->receptor[i].band) {
                Band* one[] = {&band};
                owner.OwnList(&band.strips, one, 1);
            }
    }
    return owner.ok;
}
