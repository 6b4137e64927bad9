// The strip manager's band operations: output strips grow at a band's end
// and are handed on from its start; input strips queue at a receptor
// band's end and are released from its start as the element consumes them.
#include "xie/runtime/stripmgr.h"

#include <algorithm>
#include <cstring>

#include "xie/runtime/datamgr.h"
#include "xie/runtime/sched.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

constexpr CARD32 kStandardStrip = 8192;
// Xalloc's ceiling: no buffer is asked above it.
constexpr std::uint64_t kLargestBuffer = 0x7fffffffULL;

CARD8 BitOf(const Band* band) {
    return static_cast<CARD8>(1u << band->bandNumber);
}

void AllocError(FloDef* flo, PETex* pet) {
    ErrGeneric(flo, pet->peDef, xieErrNoFloAlloc);
}

// bytes rounded up to whole standard strips (at least one); 0 when the
// result would pass the allocator's ceiling.
CARD32 StripBytes(FloDef* flo, std::uint64_t bytes) {
    std::uint64_t size = flo->floTex->stripSize ? flo->floTex->stripSize : kStandardStrip;
    // With the standard size, 0 bytes give 8192 and 8193 give 16384.
    std::uint64_t rounded = bytes <= size ? size : (bytes + size - 1) / size * size;
    return rounded > kLargestBuffer ? 0 : static_cast<CARD32>(rounded);
}

// The unit must not lie before unitStart, since the subtraction is unsigned.
CARD8* UnitAddress(const Strip* s, std::uint64_t unit, CARD32 unitBytes) {
    return s->data + (unit - s->unitStart) * unitBytes;
}

// limit is the first unit past the strip, while unitEnd is the last one inside: a strip from 80
// cut at 100 has count 20 and end 99.
void SetLimit(Strip* s, std::uint64_t limit) {
    s->unitCount = static_cast<CARD32>(limit - s->unitStart);
    s->unitEnd = static_cast<CARD32>(limit - 1);
}

// Makes s the band's current strip and maps curUnit when s holds it.
CARD8* SetCurrent(Band* band, Strip* s) {
    band->curStrip = s;
    // Units before keptStart have been given up already, so they are not mapped even if the strip
    // still holds them.
    band->stripStart = std::max(s->unitStart, band->keptStart);
    band->stripEnd = static_cast<CARD32>(StripLimit(s));
    bool mapped = band->stripStart <= band->curUnit && band->curUnit < band->stripEnd && s->data;
    band->curData = mapped ? UnitAddress(s, band->curUnit, band->unitBytes) : nullptr;
    return band->curData;
}

void Unlink(Band* band, Strip* s) {
    ListUnlink(s);
    // The caller may free the strip next, so the band must not keep pointing at it.
    if (band->curStrip == s) {
        band->curStrip = nullptr;
        band->curData = nullptr;
    }
}

// The first strip when the current unit lies beyond it, or when the band
// has no data end.
Strip* Consumed(Band* band) {
    Strip* first = ListFirst(&band->strips);
    if (first && (band->curUnit >= StripLimit(first) || band->keptEnd == 0)) return first;
    return nullptr;
}

void UpdateReady(Band* band) {
    Receptor* r = band->receptor;
    CARD8 m = BitOf(band);
    // A threshold of 0 makes the band ready even with no units at all.
    if (band->unitsAvailable >= band->threshold)
        r->ready |= m;
    else
        r->ready &= static_cast<CARD8>(~m);
}

void Unpend(PETex* pet, Receptor* r, CARD8 m) {
    if (!(r->pending & m)) return;
    r->pending &= static_cast<CARD8>(~m);
    // An input counts once however many bands it has, so the count drops only with its last
    // pending band.
    if (!r->pending && pet->inputsPending) pet->inputsPending--;
}

// Delivers s and drops it when nobody queued it.
CARD8 Deliver(FloDef* flo, PETex* pet, Strip* s) {
    // The first taker queues s itself and later ones get clones, so a strip in no list afterwards
    // has no owner. Callers must not use s after this.
    CARD8 mask = put_strip(flo, pet, s);
    if (!InList(s)) free_strip(flo, s);
    return mask;
}

// The strip of the band holding unit, searching from the current one.
Strip* FindStrip(Band* band, std::uint64_t unit) {
    Strip* s = band->curStrip ? band->curStrip : ListFirst(&band->strips);
    // Strips lie in ascending order, so the search goes forward past those that end too early and
    // then back past those that start too late. A unit in a gap between strips gives null.
    while (s && unit >= StripLimit(s))
        s = ListNext(&band->strips, s);
    while (s && unit < s->unitStart)
        s = ListPrev(&band->strips, s);
    return s && unit < StripLimit(s) ? s : nullptr;
}

// Some consumer of the element still takes band b: an export keeps it, a
// consumer that bypasses it passes the question on.
bool Wanted(const PEDef* ped, CARD8 m, int depth = 0) {
    if (ped->peFlags & PE_EXPORT) return true;
    for (const InputDef* in = ped->outChain; in; in = in->nextConsumer) {
        // Consumers without a run-time record take nothing and are passed over. An element with no
        // consumer left is therefore unwanted unless it is an export.
        const PETex* dst = in->ownDef ? in->ownDef->peTex : nullptr;
        if (!dst || in->index >= in->ownDef->inCnt) continue;
        const Receptor& r = dst->receptor[in->index];
        if (r.pending & m) return true;
        // Deep bypass chains are taken as wanted rather than walked.
        if ((r.bypass & m) && (depth > 16 || Wanted(in->ownDef, m, depth + 1))) return true;
    }
    return false;
}

// Nobody but the holder sees the buffer.
bool Private(const Strip* s) {
    if (!s->data || s->external) return false;
    // Clones share a buffer through their parents, so a second reference anywhere up the chain
    // means that somebody else can see the data.
    for (; s; s = s->parent)
        if (s->refCount != 1) return false;
    return true;
}

CARD8* make_bytes(FloDef* flo, PETex* pet, Band* band, CARD32 bytes, Bool purge);
CARD8* make_lines(FloDef* flo, PETex* pet, Band* band, Bool purge);
Bool map_data(FloDef* flo, PETex* pet, Band* band, CARD32 map, CARD32 unit, CARD32 count,
              Bool purge);
CARD8* get_data(FloDef* flo, PETex* pet, Band* band, CARD32 count, Bool purge);
Bool put_data(FloDef* flo, PETex* pet, Band* band);
CARD8* free_data(FloDef* flo, PETex* pet, Band* band);
Bool pass_strip(FloDef* flo, PETex* pet, Band* band, Strip* strip);
Bool import_strips(FloDef* flo, PETex* pet, Band* band, StripLst* strips);
Bool alter_src(FloDef* flo, PETex* pet, Strip* strip);
void bypass_src(FloDef* flo, PETex* pet, Band* band);
void disable_src(FloDef* flo, PETex* pet, Band* band, Bool purge);
void disable_dst(FloDef* flo, PETex* pet, Band* band);

// Ends the bands of the element nobody takes any more and then, at once,
// those of every producer upstream left without a taker: a stop carries up
// a whole chain in one walk.  The list runs through the elements.
void StopUnwanted(FloDef* flo, PEDef* first) {
    PEDef* work = first;
    first->stopNext = nullptr;
    first->stopQueued = true;
    while (PEDef* ped = work) {
        // The link is read and the mark cleared before the element is looked at, so that it can be
        // queued again. A producer with two consumers may still be wanted at the first look and
        // unwanted once the second has stopped.
        work = ped->stopNext;
        ped->stopQueued = false;
        PETex* pet = ped->peTex;
        if (!pet) continue;
        for (CARD8 b = 0; b < 3; b++) {
            auto m = static_cast<CARD8>(1u << b);
            // Ending the last band also clears the pending bits of the element's inputs through
            // disable_src. That is what makes Wanted answer no for the producers queued below.
            if ((pet->emitting & m) && !Wanted(ped, m)) disable_dst(flo, pet, &pet->emitter[b]);
        }
        // An element that still makes one band needs its inputs, so the stop goes no further up
        // from here.
        if (pet->emitting) continue;
        for (CARD16 i = 0; i < ped->inCnt; i++) {
            PEDef* src = ped->inFlo[i].srcDef;
            if (!src || src->stopQueued || !src->peTex || !src->peTex->emitting) continue;
            src->stopNext = work;
            src->stopQueued = true;
            work = src;
        }
    }
}

CARD8* make_bytes(FloDef* flo, PETex* pet, Band* band, CARD32 bytes, Bool purge) {
    // Tells whether the request ends within the last strip's buffer. Units are bytes here, so
    // bufSize compares with them directly.
    auto fits = [&] {
        Strip* last = ListLast(&band->strips);
        return last && band->curUnit >= last->unitStart &&
               std::uint64_t{band->curUnit} + bytes <=
                   std::uint64_t{last->unitStart} + last->bufSize;
    };
    // When handing on finished strips made a consumer runnable, null without an error tells the
    // engine to give up its turn; it asks again on its next run.
    if (purge && !fits() && put_data(flo, pet, band)) return band->curData = nullptr;
    if (BandHolds(band)) return get_data(flo, pet, band, bytes, FALSE);
    if (band->curUnit < band->keptStart) return nullptr;
    std::uint64_t need = std::uint64_t{band->curUnit} + bytes;
    if (need > kUnitLimit) {
        AllocError(flo, pet);
        return nullptr;
    }
    Strip* last = ListLast(&band->strips);
    if (fits()) {
        // Only units past keptEnd are new: with keptEnd 100 and need 130, a request from unit 90
        // adds 30.
        band->unitsAvailable += static_cast<CARD32>(need - band->keptEnd);
        band->keptEnd = static_cast<CARD32>(need);
        SetLimit(last, need);
    } else {
        // The new strip starts at keptEnd, not at curUnit, so skipping forward leaves no gap. With
        // keptEnd 100, curUnit 150 and bytes 50 it covers units 100 to 199.
        std::uint64_t missing = need - band->keptEnd;
        CARD32 size = StripBytes(flo, missing);
        Strip* s = size ? make_strip(flo, band->format, band->keptEnd, static_cast<CARD32>(missing),
                                     size, TRUE)
                        : nullptr;
        if (!s) {
            AllocError(flo, pet);
            return nullptr;
        }
        ListAppend(&band->strips, s);
        band->unitsAvailable += s->unitCount;
        band->keptEnd = static_cast<CARD32>(StripLimit(s));
        last = s;
    }
    return SetCurrent(band, last);
}

CARD8* make_lines(FloDef* flo, PETex* pet, Band* band, Bool purge) {
    // As in make_bytes, null here can mean that a consumer should run first. Callers tell this
    // from a failure by the flo's error code.
    if (purge && Consumed(band) && put_data(flo, pet, band)) return band->curData = nullptr;
    if (BandHolds(band)) return get_data(flo, pet, band, 1, FALSE);
    // A band nobody takes any more is not made further.
    if (!(pet->emitting & BitOf(band))) return band->curData = nullptr;
    CARD32 height = band->format->height;
    // Lines already handed on cannot be made again.
    if (band->curUnit >= height || band->curUnit < band->keptStart) return nullptr;
    FloTex* tex = flo->floTex;
    Strip* s = nullptr;
    // A curUnit further ahead takes several strips, since the lines skipped over must exist as
    // well.
    while (band->keptEnd <= band->curUnit) {
        s = band->inPlaceSource ? alter_data(flo, pet, band) : nullptr;
        // alter_data also returns null when the input's strip cannot be reused, which is no error;
        // then a new strip is made.
        if (!s && FloErrorCode(flo)) return nullptr;
        if (!s) {
            CARD32 lines;
            CARD32 bytes;
            if (band->unitBytes > tex->stripSize) {
                // A line longer than a standard strip gets a strip of its own.
                lines = 1;
                bytes = band->unitBytes;
            } else {
                // Only whole lines go into a strip: 8192 bytes at 100 bytes a line hold 81. Lines
                // of no bytes all fit into one strip.
                lines = band->unitBytes ? tex->stripSize / band->unitBytes : height;
                bytes = tex->stripSize;
            }
            // The last strip stops at the band's height, which is what lets keptEnd mark it final
            // below.
            lines = std::min(lines, height - band->keptEnd);
            s = make_strip(flo, band->format, band->keptEnd, lines, bytes, TRUE);
            if (!s) {
                AllocError(flo, pet);
                return nullptr;
            }
        }
        band->unitsAvailable += s->unitCount;
        band->keptEnd = static_cast<CARD32>(StripLimit(s));
        // This is set for an in-place clone too, replacing whatever the flag was on the input's
        // strip.
        s->final = band->keptEnd >= height;
        if (s->final) band->final = 1;
        ListAppend(&band->strips, s);
    }
    return SetCurrent(band, s);
}

Bool map_data(FloDef* flo, PETex* pet, Band* band, CARD32 map, CARD32 unit, CARD32 count,
              Bool purge) {
    if (!count || !band->lineMap || std::uint64_t{map} + count > band->mapSize) return FALSE;
    std::uint64_t last = std::uint64_t{unit} + count - 1;
    if (last >= kUnitLimit) return FALSE;
    // The last unit is fetched or made first, so that the whole range is there before any entry is
    // written.
    band->curUnit = static_cast<CARD32>(last);
    CARD8* at = nullptr;
    if (band->curStrip && band->stripStart <= last && last < band->stripEnd)
        at = SetCurrent(band, band->curStrip);
    else if (band->isReceptorBand)
        at = BandHolds(band) ? get_data(flo, pet, band, 1, FALSE) : nullptr;
    else
        at = make_lines(flo, pet, band, FALSE);
    if (!at) return FALSE;
    // Purging waits until the band stands at the first unit again. Done at the last one, it would
    // release strips the map is about to point into.
    band->curUnit = unit;
    band->curData = nullptr;
    at = band->isReceptorBand ? get_data(flo, pet, band, 1, purge)
                              : make_lines(flo, pet, band, purge);
    if (!at) return FALSE;
    Strip* s = band->curStrip;
    // The range may span strips, so the walk moves along the list; a gap ends it with FALSE and
    // leaves the earlier entries written.
    for (std::uint64_t u = unit; u <= last; u++) {
        while (s && u >= StripLimit(s))
            s = ListNext(&band->strips, s);
        if (!s || u < s->unitStart || !s->data) return FALSE;
        band->lineMap[map + (u - unit)] = UnitAddress(s, u, band->unitBytes);
    }
    return TRUE;
}

CARD8* get_data(FloDef* flo, PETex* pet, Band* band, CARD32 count, Bool purge) {
    if (purge && Consumed(band)) free_data(flo, pet, band);
    Strip* s = FindStrip(band, band->curUnit);
    if (!s) return band->curData = nullptr;
    std::uint64_t need = std::uint64_t{band->curUnit} + count;
    if (need > StripLimit(s)) {
        // The units asked for run past this strip, so they are gathered into one buffer.
        s = contig_data(flo, pet, band, s, count);
        if (!s) return band->curData = nullptr;
    }
    SetCurrent(band, s);
    // Fewer than count units are not handed out: the result is null even when the current unit
    // itself is held.
    if (!(band->stripStart <= band->curUnit && need <= band->stripEnd)) band->curData = nullptr;
    return band->curData;
}

Bool put_data(FloDef* flo, PETex* pet, Band* band) {
    CARD8 scheduled = 0;
    while (Strip* s = Consumed(band)) {
        // The strip has to leave this list first, because put_strip clones any strip that is still
        // in one.
        Unlink(band, s);
        band->unitsAvailable -= std::min(s->unitCount, band->unitsAvailable);
        band->keptStart = static_cast<CARD32>(StripLimit(s));
        if (pet->emitting & BitOf(band))
            scheduled |= Deliver(flo, pet, s);
        else
            free_strip(flo, s);
    }
    if (ListEmpty(&band->strips)) {
        band->curStrip = nullptr;
        band->curData = nullptr;
        // The band ends only after its final strip has been handed on, since put_data frees strips
        // of an ended band instead of delivering them.
        if (band->final) disable_dst(flo, pet, band);
    }
    // The rest of a band whose consumers have all stopped is never made.
    if ((pet->emitting & BitOf(band)) && !Wanted(pet->peDef, BitOf(band)))
        StopUnwanted(flo, pet->peDef);
    // TRUE means a consumer has been scheduled, which make_bytes and make_lines take as the sign
    // to give up the turn.
    return scheduled != 0;
}

CARD8* free_data(FloDef* flo, PETex* pet, Band* band) {
    Receptor* r = band->receptor;
    CARD8 m = BitOf(band);
    while (Strip* s = Consumed(band)) {
        Unlink(band, s);
        // Units before keptStart were taken off the count earlier. For a strip of units 0 to 99
        // with keptStart 40, only 60 are still to be subtracted.
        std::uint64_t from = std::max(s->unitStart, band->keptStart);
        std::uint64_t held = StripLimit(s) > from ? StripLimit(s) - from : 0;
        band->unitsAvailable -=
            static_cast<CARD32>(std::min<std::uint64_t>(held, band->unitsAvailable));
        band->keptStart = std::max(band->keptStart, static_cast<CARD32>(StripLimit(s)));
        // A forwarding receptor passes its used strips on instead of freeing them; either way the
        // strip is gone from here.
        if (r && (r->forward & m))
            forward_strip(flo, pet, s);
        else
            free_strip(flo, s);
    }
    // The current strip stays, but its units before curUnit no longer count as available, so
    // readiness depends on what is still unread.
    if (band->curUnit > band->keptStart) {
        CARD32 used = band->curUnit - band->keptStart;
        band->unitsAvailable -= std::min(used, band->unitsAvailable);
        band->keptStart = band->curUnit;
    }
    if (r && band->isReceptorBand) {
        UpdateReady(band);
        if (band->final && ListEmpty(&band->strips)) {
            // An input that has ended leaves both masks, so that the scheduler's sync rules stop
            // waiting for it.
            r->accepting &= static_cast<CARD8>(~m);
            r->watched &= static_cast<CARD8>(~m);
        }
    }
    if (band->curStrip) SetCurrent(band, band->curStrip);
    if (!band->curData) band->curStrip = nullptr;
    return band->curData;
}

Bool pass_strip(FloDef* flo, PETex* pet, Band* band, Strip* strip) {
    // An ended output is reported as success, since there is nothing to pass on and no error to
    // handle.
    if (!(pet->emitting & BitOf(band))) return TRUE;
    // The receptor keeps its own strip and releases it in the usual way; the consumers get a
    // clone.
    Strip* c = clone_strip(flo, strip);
    if (!c) {
        AllocError(flo, pet);
        return FALSE;
    }
    // put_strip picks the band and checks the data class from the strip's format, so it must be
    // the output's before delivery.
    c->format = band->format;
    Deliver(flo, pet, c);
    band->final = strip->final;
    if (strip->final) disable_dst(flo, pet, band);
    return TRUE;
}

Bool import_strips(FloDef* flo, PETex* pet, Band* band, StripLst* strips) {
    Strip* last = nullptr;
    for (Strip* s = ListFirst(strips); s; s = ListNext(strips, s)) {
        // The resource keeps its list and the band gets clones. After a failure, those already
        // queued stay until the band is reset.
        Strip* c = clone_strip(flo, s);
        if (!c) {
            AllocError(flo, pet);
            return FALSE;
        }
        c->format = band->format;
        ListAppend(&band->strips, c);
        band->unitsAvailable += c->unitCount;
        last = c;
    }
    // A resource without strips has no data to wait for.
    band->final = last ? last->final : 1;
    if (last) band->keptEnd = static_cast<CARD32>(StripLimit(last));
    // All the data are here at once and no producer will send more, so the input stops counting as
    // pending.
    Unpend(pet, band->receptor, BitOf(band));
    UpdateReady(band);
    return TRUE;
}

// True when an engine may write into the strip without anybody else seeing the change.
Bool alter_src(FloDef*, PETex*, Strip* strip) {
    return Private(strip);
}

// Takes the element out of the path of one band. Lines already queued at the input are copied to
// the output first, then the bypass bit makes put_strip send later strips directly to the
// consumers.
void bypass_src(FloDef* flo, PETex* pet, Band* band) {
    Receptor* r = band->receptor;
    CARD8 m = BitOf(band);
    if (!(r->accepting & m)) return;
    Band* out = &pet->emitter[band->bandNumber];
    // Input and output lines may differ in padding, so only the shorter length is copied.
    CARD32 bytes = std::min(out->unitBytes, band->unitBytes);
    auto source = [&]() -> CARD8* {
        if (band->curData) return band->curData;
        return BandHolds(band) ? get_data(flo, pet, band, 1, FALSE) : nullptr;
    };
    CARD8* src = source();
    CARD8* dst = src ? DstLine(flo, pet, out) : nullptr;
    while (src && dst && !FloErrorCode(flo)) {
        // An output made in place has the same address as its input, and memcpy must not be given
        // overlapping memory.
        if (src != dst) std::memcpy(dst, src, bytes);
        band->curUnit++;
        band->curData = band->curData && band->curUnit < band->stripEnd
                            ? band->curData + band->unitBytes
                            : nullptr;
        src = source();
        out->curUnit++;
        if (out->curData && out->curUnit < out->stripEnd) {
            dst = out->curData += out->unitBytes;
        } else {
            out->curData = nullptr;
            // Once the input has run out, finished output strips are handed on here as well.
            dst = make_lines(flo, pet, out, src ? FALSE : TRUE);
        }
    }
    Strip* last = ListLast(&out->strips);
    if (last && last->unitStart < out->curUnit && out->curUnit < StripLimit(last)) {
        CARD32 cut = static_cast<CARD32>(StripLimit(last) - out->curUnit);
        SetLimit(last, out->curUnit);
        out->unitsAvailable -= std::min(cut, out->unitsAvailable);
        out->keptEnd = out->curUnit;
        last->final = out->keptEnd >= out->format->height;
        out->final = last->final;
        out->curStrip = nullptr;
        out->curData = nullptr;
        put_data(flo, pet, out);
    }
    // With other bands still being made, only this input band is released. For the last band
    // disable_dst releases all the inputs.
    if (pet->emitting & static_cast<CARD8>(~m)) {
        pet->emitting &= static_cast<CARD8>(~m);
        disable_src(flo, pet, band, TRUE);
    } else {
        disable_dst(flo, pet, out);
    }
    // From here on Wanted also looks through this element to its consumers, so the producer goes
    // on even though this input is no longer pending.
    r->bypass |= m;
}

void disable_src(FloDef* flo, PETex* pet, Band* band, Bool purge) {
    Receptor* r = band->receptor;
    CARD8 m = BitOf(band);
    FloTex* tex = flo->floTex;
    // The import count must be settled before Unpend, which clears the bit tested here.
    if ((r->pending & m) && (pet->peDef->peFlags & PE_CLIENT_IMPORT) && tex->importsPending)
        tex->importsPending--;
    Unpend(pet, r, m);
    band->final = 1;
    if (purge) {
        // Moving to the end makes every queued strip count as consumed. Without purge the queued
        // strips stay readable.
        band->curUnit = band->keptEnd;
        free_data(flo, pet, band);
    }
}

void disable_dst(FloDef* flo, PETex* pet, Band* band) {
    CARD8 m = BitOf(band);
    // Ending a band twice would take its counts down twice.
    if (!(pet->emitting & m)) return;
    pet->emitting &= static_cast<CARD8>(~m);
    PEDef* ped = pet->peDef;
    // With no output left the inputs are of no use and are dropped. A client import keeps its
    // input, since the client's data must still be taken up to the final piece.
    if (!pet->emitting && !(ped->peFlags & PE_CLIENT_IMPORT)) {
        for (CARD16 i = 0; i < ped->inCnt; i++) {
            Receptor* r = &pet->receptor[i];
            for (Band& in : r->band)
                if (r->accepting & BitOf(&in)) disable_src(flo, pet, &in, TRUE);
        }
    }
    if ((ped->peFlags & PE_CLIENT_EXPORT) && (ped->outActive & m)) {
        ped->outActive &= static_cast<CARD8>(~m);
        // A band with strips waiting in outStrips stays counted, so the flo does not end before
        // the client has had them.
        if (!(ped->outAvail & m) && flo->floTex->exportsPending) flo->floTex->exportsPending--;
    }
}

} // namespace

const StripVector stripManagerVec = {make_bytes, make_lines, map_data,    get_data,
                                     put_data,   free_data,  pass_strip,  import_strips,
                                     alter_src,  bypass_src, disable_src, disable_dst};

Bool InitStripManager(FloDef* flo) {
    flo->dataVec = &dataManagerVec;
    flo->stripVec = &stripManagerVec;
    FloTex* tex = flo->floTex;
    // Strips cached by an earlier run are released before the flo starts anew.
    FreeStrips(&tex->stripCache);
    tex->stripSize = kStandardStrip;
    // The scheduler compares this count between turns to notice elements that run without moving
    // any data.
    tex->stripMoves = 0;
    return TRUE;
}

// Takes over the strip if it is in no list yet: the first taker queues it and the others queue
// clones. Returns the scheduled bands of the consumers reached, or 0 when none has to run.
CARD8 put_strip(FloDef* flo, PETex* pet, Strip* strip) {
    PEDef* ped = pet->peDef;
    FloTex* tex = flo->floTex;
    CARD8 b = strip->format->band;
    if (b > 2) return 0;
    CARD8 m = static_cast<CARD8>(1u << b);
    if (ped->peFlags & PE_EXPORT) {
        Strip* s = InList(strip) ? clone_strip(flo, strip) : strip;
        if (!s) {
            AllocError(flo, pet);
            return 0;
        }
        ped->outAvail |= m;
        ListAppend(&ped->outStrips[b], s);
        tex->stripMoves++;
        // This is what makes execute yield once more is held than the client has been allowed.
        if (ped->peFlags & PE_CLIENT_EXPORT) tex->clientHeld += s->unitCount;
        return 0;
    }
    CARD8 result = 0;
    for (InputDef* in = ped->outChain; in; in = in->nextConsumer) {
        // A consumer that expects another data class for this band gets nothing.
        if (in->inFormat[b].dataClass != strip->format->dataClass) continue;
        PETex* dst = in->ownDef ? in->ownDef->peTex : nullptr;
        if (!dst || in->index >= in->ownDef->inCnt) continue;
        Receptor* r = &dst->receptor[in->index];
        if (r->bypass & m) {
            // The bypassing element is stepped over and its own consumers are served instead.
            result |= put_strip(flo, dst, strip);
            continue;
        }
        if (!(r->pending & m)) continue;
        // The input must stop being pending before readiness is judged, as this is its last strip.
        if (strip->final) Unpend(dst, r, m);
        // Normally one round. When band 0 replicates, the same strip also goes to the higher bands
        // that accept data, each with its own counts.
        for (unsigned t = m, i = b; t <= r->accepting && i < 3; t <<= 1, i++) {
            if (r->accepting & t) {
                Band* band = &r->band[i];
                bool wasReady = r->ready & t;
                band->final = strip->final;
                band->keptEnd = static_cast<CARD32>(StripLimit(strip));
                band->unitsAvailable += strip->unitCount;
                UpdateReady(band);
                bool nowReady = r->ready & t;
                CARD8 want = r->ready & r->watched;
                // An element is scheduled when a band becomes ready, not with each further strip.
                // One that has scheduled bands is left where it is in the list.
                if (!(wasReady && nowReady) && want && !dst->scheduledBands) {
                    CARD8 mask = 0;
                    // With synchronised inputs the other receptors matter too, so runnable
                    // decides. With synchronised bands, every band still accepting must be ready.
                    if (dst->syncInputs)
                        mask = runnable(flo, dst);
                    else if (!dst->syncBands || want == (r->accepting & r->watched))
                        mask = want;
                    if (mask) {
                        dst->scheduledBands = mask;
                        // The strip joins the band only below, which is early enough: pushing does
                        // not run the element, and execute gets to it after this call has
                        // returned.
                        ReadyPush(tex, dst);
                    }
                }
                Strip* s = InList(strip) ? clone_strip(flo, strip) : strip;
                if (!s) {
                    AllocError(flo, pet);
                    break;
                }
                ListAppend(&band->strips, s);
                tex->stripMoves++;
            }
            if (!r->band[0].replicateMask) break;
        }
        result |= dst->scheduledBands;
    }
    return result;
}

// Takes over the strip. Ordinary elements hand it on unchanged, while a client import gathers the
// pieces its client sent into larger strips, kept in outStrips until full or final.
void forward_strip(FloDef* flo, PETex* pet, Strip* strip) {
    PEDef* ped = pet->peDef;
    if (!(ped->peFlags & PE_CLIENT_IMPORT)) {
        Deliver(flo, pet, strip);
        return;
    }
    CARD8 b = strip->format ? strip->format->band : 3;
    if (b > 2) {
        free_strip(flo, strip);
        return;
    }
    StripLst* list = &ped->outStrips[b];
    const FormatRec* f = strip->format;
    CARD32 ub = (f->dataClass & NON_CANONIC) ? 1 : f->pitch / 8;
    if (!ub) ub = 1;
    std::uint64_t u = strip->unitStart;
    std::uint64_t end = StripLimit(strip);
    Strip* acc = ListFirst(list);
    // Units the gathering strip already holds are skipped, so an overlapping piece is not copied
    // twice.
    if (acc) u = std::max(u, StripLimit(acc));
    while (u < end) {
        if (!acc) {
            CARD32 size = StripBytes(flo, ub);
            acc = size ? make_strip(flo, strip->format, static_cast<CARD32>(u), 0, size, TRUE)
                       : nullptr;
            if (!acc) {
                free_strip(flo, strip);
                AllocError(flo, pet);
                return;
            }
            acc->canonic = strip->canonic;
            ListAppend(list, acc);
        }
        // Room is counted in whole units: 8192 bytes at 100 a unit hold 81, so a strip with 80
        // takes one more.
        std::uint64_t room = acc->bufSize / ub - acc->unitCount;
        std::uint64_t take = std::min(room, end - u);
        std::memcpy(acc->data + std::uint64_t{acc->unitCount} * ub, UnitAddress(strip, u, ub),
                    take * ub);
        SetLimit(acc, StripLimit(acc) + take);
        u += take;
        // Full means that one more unit would not fit: with 81 units of 100 bytes, 8200 is past
        // 8192.
        bool full = std::uint64_t{acc->unitCount + 1} * ub > acc->bufSize;
        // The final piece sends the strip out however little is in it, as nothing more will come
        // to fill it.
        if (full || (strip->final && u >= end)) {
            acc->final = strip->final && u >= end;
            // Taken off the list first, so that the consumer can queue this strip itself rather
            // than a clone.
            ListUnlink(acc);
            Deliver(flo, pet, acc);
            acc = nullptr;
        }
    }
    free_strip(flo, strip);
}

// Brings count units from curUnit on into one buffer. With strips 0 to 99 and 100 to 199, curUnit
// 90 and count 20, a new strip takes 90 to 99 from the first and 100 to 109 from the second.
Strip* contig_data(FloDef* flo, PETex* pet, Band* band, Strip* s, CARD32 count) {
    CARD32 ub = band->unitBytes ? band->unitBytes : 1;
    std::uint64_t cur = band->curUnit;
    std::uint64_t need = cur + count;
    if (need > kUnitLimit) {
        AllocError(flo, pet);
        return nullptr;
    }
    std::uint64_t h = StripLimit(s) - cur;
    Strip* target = s;
    // Growing in place needs room and a buffer nobody else sees.
    bool room = (need - s->unitStart) * ub <= s->bufSize;
    if (!room || !Private(s)) {
        std::uint64_t bytes = std::uint64_t{count} * ub;
        CARD32 size = StripBytes(flo, bytes);
        target = size ? make_strip(flo, band->format, static_cast<CARD32>(cur),
                                   static_cast<CARD32>(h), size, TRUE)
                      : nullptr;
        if (!target) {
            AllocError(flo, pet);
            return nullptr;
        }
        // The new strip follows s, which is cut at curUnit below, so the list stays in ascending
        // order.
        ListInsertAfter(&s->link, target);
        std::memcpy(target->data, UnitAddress(s, cur, ub), h * ub);
        target->final = s->final;
        // The final mark moves with the end of the data; the shortened s is no longer the last
        // part.
        s->final = 0;
        SetLimit(s, cur);
        if (!s->unitCount) {
            Unlink(band, s);
            free_strip(flo, s);
        }
    }
    while (StripLimit(target) < need && StripLimit(target) < band->keptEnd) {
        Strip* next = ListNext(&band->strips, target);
        std::uint64_t at = StripLimit(target);
        // A gap or a strip without data ends the gathering, and the result then holds fewer units
        // than asked.
        if (!next || next->unitStart > at || !next->data) break;
        std::uint64_t left = StripLimit(next) > at ? StripLimit(next) - at : 0;
        std::uint64_t take = std::min(need - at, left);
        if (take) {
            std::memcpy(target->data + (at - target->unitStart) * ub, UnitAddress(next, at, ub),
                        take * ub);
            SetLimit(target, at + take);
        }
        // A strip copied whole is dropped and its final mark taken over. One copied in part stays
        // whole, so its first units are held twice; free_data counts from keptStart so as not to
        // subtract them twice.
        if (StripLimit(next) <= StripLimit(target)) {
            target->final = next->final;
            Unlink(band, next);
            free_strip(flo, next);
        }
    }
    // An output band may extend the strip over units not yet made, as the engine is about to write
    // them. A receptor band gets a short strip, for which get_data returns null.
    if (!band->isReceptorBand && StripLimit(target) < need) {
        band->unitsAvailable += static_cast<CARD32>(need - StripLimit(target));
        SetLimit(target, need);
        band->keptEnd = static_cast<CARD32>(need);
    }
    return target;
}

Strip* alter_data(FloDef* flo, PETex* pet, Band* band) {
    Band* src = band->inPlaceSource;
    if (!src) return nullptr;
    // The input must hold the very line the output is about to make, since both use the same unit
    // numbers.
    Strip* s = FindStrip(src, band->curUnit);
    if (!s || !Private(s)) return nullptr;
    Strip* c = clone_strip(flo, s);
    if (!c) {
        AllocError(flo, pet);
        return nullptr;
    }
    // The clone holds the buffer's owner rather than s: a chain of in-place
    // elements would otherwise grow a chain of headers its length, walked
    // at every look at who shares the buffer.
    if (Strip* owner = s->parent) {
        while (owner->parent)
            owner = owner->parent;
        // The clone's reference moves from s to the owner. The owner then counts two, so Private
        // refuses the buffer to others until the input's strip is released.
        c->parent = owner;
        owner->refCount++;
        s->refCount--;
    }
    return c;
}
