// Writable colour cells and planes, and freeing a client's colours.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/colormap/cmappriv.h"
#include "core/dispatch/lbxhooks.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"

namespace {

using U64 = std::uint64_t;

// Sub-combinations of mask in increasing order: s = NextSubset(s, mask)
// until it wraps back to 0.
constexpr U64 NextSubset(U64 s, U64 mask) {
    return (s - mask) & mask;
}

// Planes a channel table spans.
int ChannelPlanes(const Colormap* pmap, const CmapChannel& ch, int channel) {
    if (channel == PSEUDOMAP) return pmap->pVisual->nplanes;
    return std::popcount(ch.mask);
}

bool GroupFree(const CmapChannel& ch, U64 base, U64 mask) {
    U64 s = 0;
    do {
        if (ch.table[base + s].refcnt != 0) return false;
        s = NextSubset(s, mask);
    } while (s != 0);
    return true;
}

// Takes the groups of the found bases: the bases first, then the other
// cells of each group, last group first.
void TakeGroups(const CmapChannel& ch, const U64* bases, int count, U64 mask, CARD32* out) {
    CARD32* p = out;
    for (int i = 0; i < count; i++)
        *p++ = static_cast<CARD32>(bases[i]);
    for (int i = count - 1; i >= 0; i--) {
        U64 s = NextSubset(0, mask);
        while (s != 0) {
            *p++ = static_cast<CARD32>(bases[i] + s);
            s = NextSubset(s, mask);
        }
    }
    CARD32 n = static_cast<CARD32>(p - out);
    for (CARD32 i = 0; i < n; i++) {
        ch.table[out[i]].refcnt = AllocPrivate;
        ch.table[out[i]].fShared = FALSE;
    }
}

// Looks for count free groups over mask; true when found and taken.
bool TryMask(const CmapChannel& ch, int count, U64 mask, U64* bases, CARD32* out) {
    const long long limit = static_cast<long long>(ch.size) - static_cast<long long>(mask);
    int found = 0;
    // Bases have none of the mask's bits: the next one is the next number
    // clear of the mask (for a contiguous mask, candidate + 1 moved past it).
    for (U64 base = 0; static_cast<long long>(base) < limit && found < count;
         base = ((base | mask) + 1) & ~mask) {
        if (GroupFree(ch, base, mask)) bases[found++] = base;
    }
    if (found < count) return false;
    TakeGroups(ch, bases, count, mask, out);
    return true;
}

// Chooses count groups of free cells over a mask of planes bits; the cells
// go to out (count << planes of them) and become writable.
bool AllocCP(Colormap* pmap, const CmapChannel& ch, int channel, int count, int planes, Bool contig,
             CARD32* out, CARD32* pMask) {
    const int dplanes = ChannelPlanes(pmap, ch, channel);
    if (planes == 0) {
        int found = 0;
        for (int i = 0; i < ch.size && found < count; i++)
            if (ch.table[i].refcnt == 0) out[found++] = static_cast<CARD32>(i);
        if (found < count) return false;
        for (int i = 0; i < count; i++) {
            ch.table[out[i]].refcnt = AllocPrivate;
            ch.table[out[i]].fShared = FALSE;
        }
        *pMask = 0;
        return true;
    }
    if (planes > dplanes) return false;
    XPtr<U64> bases = XPtrArray<U64>(static_cast<unsigned long>(std::max(count, 1)));
    if (!bases) return false;
    bool ok = false;
    for (int k = 0; k <= dplanes - planes && !ok; k++) {
        U64 mask = ((U64{1} << planes) - 1) << k;
        if (TryMask(ch, count, mask, bases.get(), out)) {
            *pMask = static_cast<CARD32>(mask);
            ok = true;
        }
    }
    // Masks with gaps.  With as many planes as the visual has, the only
    // mask is the contiguous one already tried.
    if (!ok && !contig && planes > 1 && dplanes >= 3 && planes < dplanes) {
        U64 first = (U64{3} << (planes - 1)) - 1;
        U64 last = (((U64{1} << (planes - 1)) - 1) << (dplanes - planes + 1)) +
                   (U64{1} << (dplanes - planes - 1));
        for (U64 mask = first; mask <= last && !ok; mask++) {
            if (std::popcount(mask) != planes) continue;
            if (TryMask(ch, count, mask, bases.get(), out)) {
                *pMask = static_cast<CARD32>(mask);
                ok = true;
            }
        }
    }
    return ok;
}

void UndoChosen(const CmapChannel& ch, const CARD32* cells, U64 n) {
    for (U64 i = 0; i < n; i++)
        ch.table[cells[i]].refcnt = 0;
}

void AppendCells(const CmapChannel& ch, int client, const CARD32* cells, U64 n) {
    CARD32* list = ch.clientPixels[client] + ch.numPixels[client];
    std::copy(cells, cells + n, list);
    ch.numPixels[client] += static_cast<INT32>(n);
}

int AllocPseudo(int client, Colormap* pmap, int c, int r, Bool contig, CARD32* pixels,
                CARD32* pMask) {
    if (c < 0 || r < 0 || r >= 32) return BadAlloc;
    U64 n = static_cast<U64>(c) << r;
    if (n > static_cast<U64>(std::max(pmap->freeRed, 0))) return BadAlloc;
    CmapChannel ch = ChannelOf(pmap, PSEUDOMAP);
    XPtr<CARD32> temp = XPtrArray<CARD32>(std::max<unsigned long>(n, 1));
    if (!temp) return BadAlloc;
    if (!AllocCP(pmap, ch, PSEUDOMAP, c, r, contig, temp.get(), pMask)) return BadAlloc;
    if (!GrowClientList(ch, client, static_cast<int>(n))) {
        UndoChosen(ch, temp.get(), n);
        return BadAlloc;
    }
    AppendCells(ch, client, temp.get(), n);
    std::copy(temp.get(), temp.get() + c, pixels);
    pmap->freeRed -= static_cast<INT32>(n);
    return Success;
}

int AllocDirect(int client, Colormap* pmap, int c, int r, int g, int b, Bool contig, CARD32* pixels,
                CARD32* prmask, CARD32* pgmask, CARD32* pbmask) {
    const int planes[3] = {r, g, b};
    CmapChannel chans[3] = {ChannelOf(pmap, REDMAP), ChannelOf(pmap, GREENMAP),
                            ChannelOf(pmap, BLUEMAP)};
    U64 n[3];
    if (c < 0) return BadAlloc;
    for (int i = 0; i < 3; i++) {
        if (planes[i] < 0 || planes[i] >= 32) return BadAlloc;
        n[i] = static_cast<U64>(c) << planes[i];
        if (n[i] > static_cast<U64>(std::max(*chans[i].freeCount, 0))) return BadAlloc;
    }
    XPtr<CARD32> cells[3];
    CARD32 masks[3] = {};
    bool chosen[3] = {};
    bool ok = true;
    for (int i = 0; i < 3; i++) {
        cells[i] = XPtrArray<CARD32>(std::max<unsigned long>(n[i], 1));
        chosen[i] =
            cells[i] && AllocCP(pmap, chans[i], i, c, planes[i], contig, cells[i].get(), &masks[i]);
        ok = ok && chosen[i];
    }
    if (ok)
        for (int i = 0; i < 3; i++)
            ok = GrowClientList(chans[i], client, static_cast<int>(n[i])) && ok;
    if (!ok) {
        for (int i = 0; i < 3; i++) {
            if (chosen[i]) UndoChosen(chans[i], cells[i].get(), n[i]);
        }
        return BadAlloc;
    }
    CARD32* outMasks[3] = {prmask, pgmask, pbmask};
    std::fill(pixels, pixels + c, 0u);
    for (int i = 0; i < 3; i++) {
        *outMasks[i] = masks[i] << chans[i].shift;
        AppendCells(chans[i], client, cells[i].get(), n[i]);
        for (int k = 0; k < c; k++)
            pixels[k] |= cells[i][k] << chans[i].shift;
        *chans[i].freeCount -= static_cast<INT32>(n[i]);
    }
    return Success;
}

// Index of a sub-combination of mask among all of them (its bits packed).
U64 SubsetIndex(U64 s, U64 mask) {
    U64 index = 0;
    int bit = 0;
    for (U64 m = mask; m; m &= m - 1, bit++)
        if (s & (m & (~m + 1))) index |= U64{1} << bit;
    return index;
}

// Links the cells of each group to shared channel records: cells that
// agree outside the other two channels' masks share that channel's value.
bool AllocShared(Colormap* pmap, const CARD32* pixels, int c, int r, int g, int b, CARD32 rmask,
                 CARD32 gmask, CARD32 bmask) {
    const U64 per[3] = {U64{1} << r, U64{1} << g, U64{1} << b};
    // A record is shared by the cells of all the other channels' planes;
    // counts beyond what a cell count holds are refused.
    if (g + b > 14 || r + b > 14 || r + g > 14) return false;
    const U64 total = static_cast<U64>(c) * (per[0] + per[1] + per[2]);
    XPtr<SharedCellColor*> recs = XPtrArray<SharedCellColor*>(std::max<unsigned long>(total, 1));
    if (!recs) return false;
    const INT16 counts[3] = {static_cast<INT16>(1 << (g + b)), static_cast<INT16>(1 << (r + b)),
                             static_cast<INT16>(1 << (r + g))};
    U64 made = 0;
    for (int k = 0; k < c; k++)
        for (int channel = 0; channel < 3; channel++)
            for (U64 j = 0; j < per[channel]; j++) {
                SharedCellColor* rec = XallocArray<SharedCellColor>(1);
                if (!rec) {
                    for (U64 i = 0; i < made; i++)
                        Xfree(recs[i]);
                    return false;
                }
                *rec = {0, counts[channel]};
                recs[made++] = rec;
            }
    const U64 mask = U64{rmask} | gmask | bmask;
    for (int k = 0; k < c; k++) {
        SharedCellColor** base = recs.get() + static_cast<U64>(k) * (per[0] + per[1] + per[2]);
        U64 s = 0;
        do {
            ColormapEntry& ent = pmap->red[pixels[k] | s];
            ent.fShared = TRUE;
            ent.co.shco.red = base[SubsetIndex(s & rmask, rmask)];
            ent.co.shco.green = base[per[0] + SubsetIndex(s & gmask, gmask)];
            ent.co.shco.blue = base[per[0] + per[1] + SubsetIndex(s & bmask, bmask)];
            s = NextSubset(s, mask);
        } while (s != 0);
    }
    return true;
}

// The i-th lowest set bit of mask.
CARD32 NthBit(CARD32 mask, int i) {
    for (; mask; mask &= mask - 1)
        if (i-- == 0) return mask & (~mask + 1);
    return 0;
}

// Takes the lowest n set bits out of *mask.
CARD32 TakeLowBits(CARD32* mask, int n) {
    CARD32 out = 0;
    while (n-- > 0 && *mask) {
        CARD32 bit = *mask & (~*mask + 1);
        out |= bit;
        *mask &= ~bit;
    }
    return out;
}

// A client taking cells in a map it does not own needs a link first.
bool NeedsLink(const Colormap* pmap, int client) {
    INT32 held = pmap->numPixelsRed[client];
    if (pmap->mapClass == DirectColor)
        held += pmap->numPixelsGreen[client] + pmap->numPixelsBlue[client];
    return held == 0 && CLIENT_ID(pmap->mid) != client;
}

int FinishLink(XPtr<ColormapClientLink> link, Colormap* pmap, int client, int result) {
    if (!link || result != Success) return result;
    link->mid = pmap->mid;
    link->client = client;
    // On failure the link's delete function has freed the new cells.
    if (!AddResource(FakeClientID(client), RT_CMAPENTRY, link.release())) return BadAlloc;
    return Success;
}

} // namespace

int AllocColorCells(int client, Colormap* pmap, int colors, int planes, Bool contig,
                    CARD32* ppixels, CARD32* masks) {
    if (!IsDynamicClass(pmap->mapClass)) return BadAlloc;
    XPtr<ColormapClientLink> link;
    if (NeedsLink(pmap, client) && !(link = XPtrArray<ColormapClientLink>(1))) return BadAlloc;
    int result;
    if (pmap->mapClass == DirectColor) {
        CARD32 rmask, gmask, bmask;
        result = AllocDirect(client, pmap, colors, planes, planes, planes, contig, ppixels, &rmask,
                             &gmask, &bmask);
        if (result == Success)
            for (int i = 0; i < planes; i++)
                masks[i] = NthBit(rmask, i) | NthBit(gmask, i) | NthBit(bmask, i);
    } else {
        CARD32 mask;
        result = AllocPseudo(client, pmap, colors, planes, contig, ppixels, &mask);
        if (result == Success)
            for (int i = 0; i < planes; i++)
                masks[i] = NthBit(mask, i);
    }
    return FinishLink(std::move(link), pmap, client, result);
}

int AllocColorPlanes(int client, Colormap* pmap, int colors, int r, int g, int b, Bool contig,
                     CARD32* pixels, CARD32* prmask, CARD32* pgmask, CARD32* pbmask) {
    if (!IsDynamicClass(pmap->mapClass)) return BadAlloc;
    XPtr<ColormapClientLink> link;
    if (NeedsLink(pmap, client) && !(link = XPtrArray<ColormapClientLink>(1))) return BadAlloc;
    int result;
    if (pmap->mapClass == DirectColor) {
        result = AllocDirect(client, pmap, colors, r, g, b, contig, pixels, prmask, pgmask, pbmask);
    } else if (r < 0 || g < 0 || b < 0 || r + g + b >= 32) {
        result = BadAlloc;
    } else {
        CARD32 mask;
        result = AllocPseudo(client, pmap, colors, r + g + b, contig, pixels, &mask);
        if (result == Success) {
            CARD32 rest = mask;
            *prmask = TakeLowBits(&rest, r);
            *pgmask = TakeLowBits(&rest, g);
            *pbmask = TakeLowBits(&rest, b);
            if (!AllocShared(pmap, pixels, colors, r, g, b, *prmask, *pgmask, *pbmask)) {
                FreeColors(pmap, client, colors, pixels, mask);
                result = BadAlloc;
            }
        }
    }
    return FinishLink(std::move(link), pmap, client, result);
}

int FreeColors(Colormap* pmap, int client, int count, const CARD32* pixels, CARD32 mask) {
    if (pmap->flags & AllAllocated) return BadAccess;
    Visual* pVisual = pmap->pVisual;
    int result;
    CARD32 usable;
    if (IsDirectStyle(pmap->mapClass)) {
        int rval = FreeCo(pmap, client, REDMAP, count, pixels, mask & pVisual->redMask);
        int gval = FreeCo(pmap, client, GREENMAP, count, pixels, mask & pVisual->greenMask);
        int bval = FreeCo(pmap, client, BLUEMAP, count, pixels, mask & pVisual->blueMask);
        result = bval != Success ? bval : gval != Success ? gval : rval;
        usable = mask & (pVisual->redMask | pVisual->greenMask | pVisual->blueMask);
    } else {
        int planes = std::clamp<int>(pVisual->nplanes, 0, 32);
        usable = mask & static_cast<CARD32>((U64{1} << planes) - 1);
        result = FreeCo(pmap, client, PSEUDOMAP, count, pixels, usable);
    }
    if (count != 0 && (mask & ~usable)) {
        clientErrorValue = pixels[0] | mask;
        result = BadValue;
    }
    return result;
}

namespace {

// What freeing the pairs pixels[i] | s, for every subset s of mask in
// increasing order and every i, comes to when taken one by one: how often
// each cell is met, and the last pair that fails (a bad pixel, or a cell
// met more often than the client holds it).  Pixels of one cell key are
// taken together, so the work is keys x subsets, not pixels x subsets.
struct FreePlan {
    XPtr<CARD32> met;     // per cell: pairs that meet it
    XPtr<U64> lastMet;    // per cell: place of the last of them, plus one
    XPtr<CARD32> lastPix; // per cell: that pair's pixel
    U64 failAt = 0;       // place of the last failing pair, plus one
    CARD32 failPix = 0;
    int failCode = Success;

    void Fail(U64 at, CARD32 pix, int code) {
        if (at + 1 <= failAt) return;
        failAt = at + 1;
        failPix = pix;
        failCode = code;
    }
};

// False when memory is short.
bool PlanFree(const CmapChannel& ch, int channel, bool direct, CARD32 allMasks, int count,
              const CARD32* pixels, CARD32 mask, const CARD32* held, FreePlan* plan) {
    const bool pseudo = channel == PSEUDOMAP;
    const auto size = static_cast<U64>(ch.size);
    const U64 keys = pseudo ? size : (static_cast<U64>(ch.mask) >> ch.shift) + 1;
    XPtr<CARD32> mult(XcallocArray<CARD32>(static_cast<unsigned long>(keys)));
    XPtr<int> lastI(XallocArray<int>(static_cast<unsigned long>(keys)));
    XPtr<CARD32> distinct(XallocArray<CARD32>(static_cast<unsigned long>(keys)));
    plan->met.reset(XcallocArray<CARD32>(static_cast<unsigned long>(size)));
    plan->lastMet.reset(XcallocArray<U64>(static_cast<unsigned long>(size)));
    plan->lastPix.reset(XallocArray<CARD32>(static_cast<unsigned long>(size)));
    if (!mult || !lastI || !distinct || !plan->met || !plan->lastMet || !plan->lastPix)
        return false;
    int numDistinct = 0, badLast = -1;
    for (int i = 0; i < count; i++) {
        const CARD32 p = pixels[i];
        const U64 key = pseudo ? p : (p & ch.mask) >> ch.shift;
        // A pixel off the visual, or past the map, is bad with every subset.
        if ((direct && (p & ~allMasks)) || key >= keys) {
            badLast = i;
            continue;
        }
        if (mult.get()[key]++ == 0) distinct.get()[numDistinct++] = static_cast<CARD32>(key);
        lastI.get()[key] = i;
    }
    U64 rank = 0, s = 0, lastS = 0;
    do {
        const U64 sKey = pseudo ? s : s >> ch.shift;
        for (int d = 0; d < numDistinct; d++) {
            const CARD32 key = distinct.get()[d];
            const U64 idx = key | sKey;
            const int i = lastI.get()[key];
            const U64 at = rank * static_cast<U64>(count) + static_cast<U64>(i);
            const CARD32 pix = pixels[i] | static_cast<CARD32>(s);
            if (idx >= size) {
                plan->Fail(at, pix, BadValue);
                continue;
            }
            plan->met.get()[idx] += mult.get()[key];
            if (at + 1 > plan->lastMet.get()[idx]) {
                plan->lastMet.get()[idx] = at + 1;
                plan->lastPix.get()[idx] = pix;
            }
        }
        lastS = s;
        rank++;
        s = NextSubset(s, mask);
    } while (s != 0);
    if (badLast >= 0)
        plan->Fail((rank - 1) * static_cast<U64>(count) + static_cast<U64>(badLast),
                   pixels[badLast] | static_cast<CARD32>(lastS), BadValue);
    for (U64 idx = 0; idx < size; idx++)
        if (plan->met.get()[idx] > held[idx])
            plan->Fail(plan->lastMet.get()[idx] - 1, plan->lastPix.get()[idx], BadAccess);
    return true;
}

} // namespace

int FreeCo(Colormap* pmap, int client, int channel, int count, const CARD32* pixels, CARD32 mask) {
    if (count <= 0) return Success;
    Visual* pVisual = pmap->pVisual;
    CmapChannel ch = ChannelOf(pmap, channel);
    const bool direct = IsDirectStyle(pmap->mapClass);
    const bool dynamic = IsDynamicClass(pmap->mapClass);
    const CARD32 allMasks = pVisual->redMask | pVisual->greenMask | pVisual->blueMask;
    CARD32* list = ch.clientPixels[client];
    const int n = ch.numPixels[client];

    // How often the client holds each cell, then the plan, before anything
    // is freed.
    XPtr<CARD32> held(XcallocArray<CARD32>(static_cast<unsigned long>(ch.size)));
    if (!held) return BadAlloc;
    for (int i = 0; i < n; i++)
        if (list[i] < static_cast<CARD32>(ch.size)) held.get()[list[i]]++;
    FreePlan plan;
    if (!PlanFree(ch, channel, direct, allMasks, count, pixels, mask, held.get(), &plan))
        return BadAlloc;

    const bool hooks = dynamic && (channel == PSEUDOMAP || channel == REDMAP);
    const bool grabbed = hooks && lbxHooks.LbxCheckCmapGrabbed(pmap);
    if (grabbed) lbxHooks.LbxBeginFreeCellsEvent(pmap);
    bool anyFree = false;
    // Cells in increasing order, each as often as it was met and is held.
    for (CARD32 idx = 0; idx < static_cast<CARD32>(ch.size); idx++) {
        const CARD32 times = std::min(plan.met.get()[idx], held.get()[idx]);
        held.get()[idx] = times; // now: how many of its entries go
        if (!dynamic) continue;
        for (CARD32 t = 0; t < times; t++) {
            FreeCell(pmap, idx, channel);
            if (hooks && ch.table[idx].refcnt == 0) {
                anyFree = true;
                if (grabbed) lbxHooks.LbxAddFreeCellToEvent(pmap, idx);
            }
        }
    }
    if (grabbed)
        lbxHooks.LbxEndFreeCellsEvent(pmap);
    else if (anyFree)
        lbxHooks.LbxDisableSmartGrab(pmap);

    int left = 0;
    for (int i = 0; i < n; i++) {
        const CARD32 idx = list[i];
        if (idx < static_cast<CARD32>(ch.size) && held.get()[idx]) {
            held.get()[idx]--;
            continue;
        }
        list[left++] = idx;
    }
    if (left != n) {
        if (left == 0) {
            Xfree(list);
            ch.clientPixels[client] = nullptr;
        } else if (CARD32* shrunk = XreallocArray(list, static_cast<unsigned long>(left))) {
            ch.clientPixels[client] = shrunk;
        }
        ch.numPixels[client] = left;
    }
    if (plan.failCode != Success) clientErrorValue = plan.failPix;
    return plan.failCode;
}
