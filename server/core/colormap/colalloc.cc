// Read-only colour allocation, temporary cells, storing and querying.
#include <cstdint>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/colormap/cmappriv.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"

namespace {

// Any channel other than red or green reads as blue, so PSEUDOMAP must be handled before coming
// here, as Matches does.
CARD16 ChannelValue(const LocalColor& c, int channel) {
    return channel == REDMAP ? c.red : channel == GREENMAP ? c.green : c.blue;
}
void SetChannelValue(LocalColor* c, int channel, CARD16 v) {
    (channel == REDMAP ? c->red : channel == GREENMAP ? c->green : c->blue) = v;
}

// In a PSEUDOMAP table one cell holds a whole colour, so all three parts must agree. In a split
// table only the channel's own part counts, and the other two parts of the cell are ignored.
bool Matches(const LocalColor& cell, const LocalColor& rgb, int channel) {
    if (channel == PSEUDOMAP)
        return cell.red == rgb.red && cell.green == rgb.green && cell.blue == rgb.blue;
    return ChannelValue(cell, channel) == ChannelValue(rgb, channel);
}

// With mask 0x00ff00 and shift 8, pixel 0x123456 gives index 0x34. The result can still exceed the
// table when the mask spans more values than there are entries, so callers handling client pixels
// compare it with ch.size.
CARD32 ChannelIndex(const CmapChannel& ch, CARD32 pixel) {
    return (pixel & ch.mask) >> ch.shift;
}

// The first time a client takes cells in a map another client owns it
// gets a link, whose deletion at its close-down frees those cells.
int LinkClient(Colormap* pmap, int client, CARD32* pPix) {
    auto* link = XallocArray<ColormapClientLink>(1);
    if (!link) {
        // Without a link nothing would release the cell when the client goes away, so the
        // allocation just made is undone.
        FreeColors(pmap, client, 1, pPix, 0);
        return BadAlloc;
    }
    link->mid = pmap->mid;
    link->client = client;
    // On failure the link's delete function has freed the client's cells.
    if (!AddResource(FakeClientID(client), RT_CMAPENTRY, link)) return BadAlloc;
    return Success;
}

} // namespace

// Linear search for the smallest squared distance over the channels asked for. Comparison is
// strict, so the lowest index wins a tie, and an empty table yields 0. The starting minimum is
// 2^40 - 1, above the largest possible distance of 3 * 65535^2 (about 1.3 * 10^10), so the first
// entry is always taken as a candidate.
CARD32 FindBestPixel(const ColormapEntry* table, int size, const LocalColor& rgb, int channel) {
    // Three squares of 16-bit differences fit 64 bits exactly.
    std::uint64_t minDist = (std::uint64_t{65535} << 24) + ((1u << 24) - 1);
    CARD32 best = 0;
    for (int i = 0; i < size; i++) {
        LocalColor c = CellColor(table[i]);
        std::uint64_t dist = 0;
        for (int k = REDMAP; k <= BLUEMAP; k++) {
            if (channel != PSEUDOMAP && channel != k) continue;
            // The subtraction is done in 64 bits because a difference may be negative and its
            // square may reach 65535^2, which does not fit a signed 32-bit int.
            std::int64_t d = static_cast<std::int64_t>(ChannelValue(c, k)) - ChannelValue(rgb, k);
            dist += static_cast<std::uint64_t>(d * d);
        }
        if (dist < minDist) {
            minDist = dist;
            best = static_cast<CARD32>(i);
        }
    }
    return best;
}

// Finds a shared cell with this colour or claims a free one. On entry *pPixel is an unshifted
// index to start from; on success it becomes the pixel bits, shifted into place for a split
// channel. A client of -1 asks for a temporary cell: it is neither counted against freeCount nor
// entered in a client's list.
int FindColor(Colormap* pmap, const CmapChannel& ch, const LocalColor& rgb, CARD32* pPixel,
              int channel, int client) {
    const bool creating = pmap->flags & BeingCreated;
    const int shift = channel == PSEUDOMAP ? 0 : ch.shift;
    // The index is only a hint, so one beyond the table starts the search at 0. The loop then
    // visits each cell once and wraps: a hint of 254 in a table of 256 goes 254, 255, 0, 1 and so
    // on.
    CARD32 pixel = *pPixel < static_cast<CARD32>(ch.size) ? *pPixel : 0;
    long freeCell = -1;
    bool taken = false;
    CARD32 cell = 0;
    bool found = false;
    for (int n = 0; n < ch.size; n++, pixel = (pixel + 1) % static_cast<CARD32>(ch.size)) {
        ColormapEntry& ent = ch.table[pixel];
        // Only cells with a positive count may be shared; writable cells are passed over even if
        // their colour matches, because their holder can change them.
        if (ent.refcnt > 0 && Matches(CellColor(ent), rgb, channel)) {
            if (client >= 0) {
                // Counts stop short of wrapping into the reserved values.
                if (ent.refcnt >= MaxSharedRefcnt) return BadAlloc;
                ent.refcnt++;
            }
            cell = pixel;
            found = true;
            break;
        }
        // The first free cell is remembered but the search goes on, since a match further along is
        // preferred. While the map is being created the search stops here instead.
        if (freeCell < 0 && ent.refcnt == 0) {
            freeCell = pixel;
            if (creating) break;
        }
    }
    if (!found) {
        if (freeCell < 0) return BadAlloc;
        cell = static_cast<CARD32>(freeCell);
        ColormapEntry& ent = ch.table[cell];
        // Must be cleared before the colour is written, because it decides whether the cell's
        // union is read as local values or as shared records.
        ent.fShared = FALSE;
        ent.refcnt = client == -1 ? AllocTemporary : 1;
        ColorItem def{};
        if (channel == PSEUDOMAP) {
            ent.co.local = rgb;
            def = {cell, rgb.red, rgb.green, rgb.blue, DoRed | DoGreen | DoBlue, 0};
        } else {
            SetChannelValue(&ent.co.local, channel, ChannelValue(rgb, channel));
            def.pixel = cell << shift;
            // def.pixel carries only this channel's bits, so its index in the other two channels
            // is 0. Their values are therefore taken from entry 0, and flags limits the store to
            // this channel.
            def.red = channel == REDMAP ? rgb.red : pmap->red[0].co.local.red;
            def.green = channel == GREENMAP ? rgb.green : pmap->green[0].co.local.green;
            def.blue = channel == BLUEMAP ? rgb.blue : pmap->blue[0].co.local.blue;
            def.flags = static_cast<CARD8>(1 << channel);
        }
        // Temporary cells leave the free count alone, which is why FakeFreeColor can reset them
        // without adjusting it.
        if (client != -1) (*ch.freeCount)--;
        taken = true;
        pmap->pScreen->StoreColors(pmap, 1, &def);
    }
    *pPixel = cell << shift;
    // Cells taken during creation or for temporary use are not recorded for a client, so no list
    // has to grow.
    if (creating || client == -1) return Success;
    if (!GrowClientList(ch, client, 1)) {
        // Undoes exactly what was done above: a shared cell loses the added reference, while a
        // newly taken one goes from 1 back to 0 and is also returned to the free count.
        ch.table[cell].refcnt--;
        if (taken) (*ch.freeCount)++;
        return BadAlloc;
    }
    // The list holds the unshifted index, not the pixel, and a cell appears once for each time the
    // client allocated it. FreeCo counts these entries to decide how often the client may free it.
    ch.clientPixels[client][ch.numPixels[client]++] = cell;
    return Success;
}

// Allocates a read-only cell for the colour and reports the pixel and the colour actually
// obtained. Static classes pick the nearest existing entry, while dynamic ones go through
// FindColor, which needs an exact match or a free cell.
int AllocColor(Colormap* pmap, unsigned short* pred, unsigned short* pgreen, unsigned short* pblue,
               CARD32* pPix, int client) {
    Visual* pVisual = pmap->pVisual;
    pmap->pScreen->ResolveColor(pred, pgreen, pblue, pVisual);
    LocalColor rgb = {*pred, *pgreen, *pblue};
    int mapClass = pmap->mapClass;
    // Setting the low bit turns each static class into its dynamic counterpart (StaticGray 0 to
    // GrayScale 1, StaticColor 2 to PseudoColor 3, TrueColor 4 to DirectColor 5), so a static map
    // can be filled while it is being created.
    if (pmap->flags & BeingCreated) mapClass |= 1;

    switch (mapClass) {
    case StaticGray:
    case StaticColor: {
        CmapChannel ch = ChannelOf(pmap, PSEUDOMAP);
        CARD32 pixel = FindBestPixel(ch.table, ch.size, rgb, PSEUDOMAP);
        LocalColor c = CellColor(ch.table[pixel]);
        *pred = c.red;
        *pgreen = c.green;
        *pblue = c.blue;
        // Static cells are not reference counted here, but the allocation is still entered in the
        // client's list so that a later free finds it.
        if (!GrowClientList(ch, client, 1)) return BadAlloc;
        ch.clientPixels[client][ch.numPixels[client]++] = pixel;
        *pPix = pixel;
        break;
    }
    case TrueColor: {
        CmapChannel chans[3] = {ChannelOf(pmap, REDMAP), ChannelOf(pmap, GREENMAP),
                                ChannelOf(pmap, BLUEMAP)};
        CARD32 index[3];
        CARD32 pixel = 0;
        for (int c = 0; c < 3; c++) {
            index[c] = FindBestPixel(chans[c].table, chans[c].size, rgb, c);
            pixel |= index[c] << chans[c].shift;
        }
        *pred = pmap->red[index[0]].co.local.red;
        *pgreen = pmap->green[index[1]].co.local.green;
        *pblue = pmap->blue[index[2]].co.local.blue;
        // All three lists are grown before any is appended to, so a failure leaves every channel's
        // count as it was.
        for (const CmapChannel& ch : chans)
            if (!GrowClientList(ch, client, 1)) return BadAlloc;
        for (int c = 0; c < 3; c++)
            chans[c].clientPixels[client][chans[c].numPixels[client]++] = index[c];
        *pPix = pixel;
        break;
    }
    case GrayScale:
    case PseudoColor: {
        CmapChannel ch = ChannelOf(pmap, PSEUDOMAP);
        CARD32 pixel = *pPix;
        if (FindColor(pmap, ch, rgb, &pixel, PSEUDOMAP, client) != Success) return BadAlloc;
        *pPix = pixel;
        break;
    }
    case DirectColor: {
        CARD32 got[3];
        for (int c = 0; c < 3; c++) {
            CmapChannel ch = ChannelOf(pmap, c);
            // got[c] goes in as an index and comes back from FindColor as shifted pixel bits, so
            // the three results can simply be combined with OR.
            got[c] = ChannelIndex(ch, *pPix);
            if (FindColor(pmap, ch, rgb, &got[c], c, client) != Success) {
                // Channels already taken are given back, last first. got[undo] is in shifted form
                // by now, which is what FreeCo expects, and a mask of 0 frees just that one cell.
                for (int undo = c - 1; undo >= 0; undo--)
                    FreeCo(pmap, client, undo, 1, &got[undo], 0);
                return BadAlloc;
            }
        }
        *pPix = got[0] | got[1] | got[2];
        break;
    }
    }

    // The count is read after the allocation, so 1 means that the client held nothing in this
    // channel before. Looking at red alone is enough, since the split classes add one entry to
    // each channel together. The map's owner needs no link.
    if (!(pmap->flags & BeingCreated) && CLIENT_ID(pmap->mid) != client &&
        pmap->numPixelsRed[client] == 1)
        return LinkClient(pmap, client, pPix);
    return Success;
}

// Replaces item->pixel with a pixel for the colour without charging any client. It cannot fail:
// where no cell can be found or claimed, the nearest entry is used. Pass the pixel to
// FakeFreeColor afterwards, or a claimed cell stays taken.
void FakeAllocColor(Colormap* pmap, ColorItem* item) {
    Visual* pVisual = pmap->pVisual;
    unsigned short r = item->red, g = item->green, b = item->blue;
    pmap->pScreen->ResolveColor(&r, &g, &b, pVisual);
    LocalColor rgb = {r, g, b};
    CARD32 pixel = 0;
    switch (pmap->mapClass) {
    case GrayScale:
    case PseudoColor: {
        CmapChannel ch = ChannelOf(pmap, PSEUDOMAP);
        if (FindColor(pmap, ch, rgb, &pixel, PSEUDOMAP, -1) != Success)
            pixel = FindBestPixel(ch.table, ch.size, rgb, PSEUDOMAP);
        break;
    }
    case DirectColor:
        for (int c = 0; c < 3; c++) {
            CmapChannel ch = ChannelOf(pmap, c);
            CARD32 got = ChannelIndex(ch, item->pixel);
            // FindColor leaves got untouched on failure and shifts it on success, so only the
            // fallback has to do its own shift.
            if (FindColor(pmap, ch, rgb, &got, c, -1) != Success)
                got = FindBestPixel(ch.table, ch.size, rgb, c) << ch.shift;
            pixel |= got;
        }
        break;
    case TrueColor:
        for (int c = 0; c < 3; c++) {
            CmapChannel ch = ChannelOf(pmap, c);
            pixel |= FindBestPixel(ch.table, ch.size, rgb, c) << ch.shift;
        }
        break;
    default: {
        CmapChannel ch = ChannelOf(pmap, PSEUDOMAP);
        pixel = FindBestPixel(ch.table, ch.size, rgb, PSEUDOMAP);
        break;
    }
    }
    item->pixel = pixel;
}

// Releases only cells still marked AllocTemporary. A pixel from FakeAllocColor may instead name a
// matching shared cell or a nearest entry, and those must keep their counts. Static classes never
// claim cells, so nothing is done for them.
void FakeFreeColor(Colormap* pmap, CARD32 pixel) {
    switch (pmap->mapClass) {
    case GrayScale:
    case PseudoColor:
        if (pixel < static_cast<CARD32>(VisualEntries(pmap->pVisual)) &&
            pmap->red[pixel].refcnt == AllocTemporary)
            pmap->red[pixel].refcnt = 0;
        break;
    case DirectColor:
        for (int c = 0; c < 3; c++) {
            CmapChannel ch = ChannelOf(pmap, c);
            CARD32 idx = ChannelIndex(ch, pixel);
            if (idx < static_cast<CARD32>(ch.size) && ch.table[idx].refcnt == AllocTemporary)
                ch.table[idx].refcnt = 0;
        }
        break;
    default:
        break;
    }
}

namespace {

// Checks all three channels first and only then writes, so an item is stored as a whole or not at
// all. The screen is not told here; StoreColors does that for the accepted items together.
int StoreDirect(Colormap* pmap, ColorItem* item) {
    Visual* pVisual = pmap->pVisual;
    pmap->pScreen->ResolveColor(&item->red, &item->green, &item->blue, pVisual);
    if (item->pixel & ~(pVisual->redMask | pVisual->greenMask | pVisual->blueMask)) return BadValue;
    CmapChannel chans[3] = {ChannelOf(pmap, REDMAP), ChannelOf(pmap, GREENMAP),
                            ChannelOf(pmap, BLUEMAP)};
    int error = Success;
    // The loop does not stop at the first failure, so the last failing channel sets the code: red
    // past its table and blue not writable gives BadAccess.
    for (const CmapChannel& ch : chans) {
        CARD32 idx = ChannelIndex(ch, item->pixel);
        if (idx >= static_cast<CARD32>(ch.size))
            error = BadValue;
        else if (ch.table[idx].refcnt != AllocPrivate)
            error = BadAccess;
    }
    // An item with a failing channel changes nothing.
    if (error != Success) return error;
    CARD16* values[3] = {&item->red, &item->green, &item->blue};
    for (int c = 0; c < 3; c++) {
        ColormapEntry& ent = chans[c].table[ChannelIndex(chans[c], item->pixel)];
        // A channel whose flag is off is left alone and its current value is copied into the item,
        // so the item describes the full colour of the cell when it reaches the screen.
        if (item->flags & (1 << c))
            SetChannelValue(&ent.co.local, c, *values[c]);
        else
            *values[c] = ChannelValue(ent.co.local, c);
    }
    return Success;
}

// The same job for maps where one cell holds all three channels. A cell may point at shared
// channel records, made for plane allocations, so one store can change the look of several cells.
int StorePseudo(Colormap* pmap, ColorItem* item) {
    int entries = VisualEntries(pmap->pVisual);
    if (item->pixel >= static_cast<CARD32>(entries)) return BadValue;
    ColormapEntry& ent = pmap->red[item->pixel];
    // Only a cell allocated as writable can be stored to; read-only and free cells are refused.
    if (ent.refcnt != AllocPrivate) return BadAccess;
    pmap->pScreen->ResolveColor(&item->red, &item->green, &item->blue, pmap->pVisual);
    CARD16* values[3] = {&item->red, &item->green, &item->blue};
    bool sharedChanged = false;
    for (int c = 0; c < 3; c++) {
        bool doIt = item->flags & (1 << c);
        if (ent.fShared) {
            SharedCellColor* shared = c == REDMAP     ? ent.co.shco.red
                                      : c == GREENMAP ? ent.co.shco.green
                                                      : ent.co.shco.blue;
            if (doIt) {
                // Writing the record changes this channel for every cell that points to it. A
                // count above 1 means that such cells exist and the screen must hear of them as
                // well.
                shared->color = *values[c];
                if (shared->refcnt > 1) sharedChanged = true;
            } else {
                *values[c] = shared->color;
            }
        } else if (doIt) {
            SetChannelValue(&ent.co.local, c, *values[c]);
        } else {
            *values[c] = ChannelValue(ent.co.local, c);
        }
    }
    if (!sharedChanged) return Success;
    // Other cells showing a changed shared value change with it.
    for (int j = 0; j < entries; j++) {
        const ColormapEntry& other = pmap->red[j];
        if (static_cast<CARD32>(j) == item->pixel || !other.fShared) continue;
        // Shared records are compared by address, not by colour: two cells with equal values but
        // separate records are independent. Only channels that this item really set are flagged.
        CARD8 flags = 0;
        if ((item->flags & DoRed) && other.co.shco.red == ent.co.shco.red) flags |= DoRed;
        if ((item->flags & DoGreen) && other.co.shco.green == ent.co.shco.green) flags |= DoGreen;
        if ((item->flags & DoBlue) && other.co.shco.blue == ent.co.shco.blue) flags |= DoBlue;
        if (!flags) continue;
        // Read after the records were updated, so the neighbour is sent with its new colour. The
        // item's own cell is skipped above because StoreColors sends it later.
        LocalColor c = CellColor(other);
        ColorItem def = {static_cast<CARD32>(j), c.red, c.green, c.blue, flags, 0};
        pmap->pScreen->StoreColors(pmap, 1, &def);
    }
    return Success;
}

} // namespace

// Items are handled independently: a bad one is skipped and the rest are still stored. The result
// and clientErrorValue come from the last item that failed.
int StoreColors(Colormap* pmap, int count, ColorItem* defs) {
    if (!IsDynamicClass(pmap->mapClass) && !(pmap->flags & BeingCreated)) return BadAccess;
    bool direct = IsDirectStyle(pmap->mapClass);
    int result = Success;
    int accepted = 0;
    for (int i = 0; i < count; i++) {
        // Works on a copy, so a rejected item does not alter defs.
        ColorItem item = defs[i];
        int error = direct ? StoreDirect(pmap, &item) : StorePseudo(pmap, &item);
        if (error != Success) {
            result = error;
            clientErrorValue = item.pixel;
            continue;
        }
        // Accepted items are packed to the front of the caller's array; accepted never exceeds i,
        // so no unread item is overwritten. If item 1 of 0, 1, 2 fails, item 2 moves to slot 1 and
        // the screen gets two items. Callers must not expect defs to be unchanged.
        defs[accepted++] = item;
    }
    if (accepted) pmap->pScreen->StoreColors(pmap, accepted, defs);
    return result;
}

// Fills one output per input even when some pixels are bad: those get an all-zero entry, the
// others are still answered, and the last bad pixel is the one reported.
int QueryColors(Colormap* pmap, int count, const CARD32* ppixIn, xrgb* prgbList) {
    Visual* pVisual = pmap->pVisual;
    int result = Success;
    for (int i = 0; i < count; i++) {
        CARD32 pixel = ppixIn[i];
        xrgb out{};
        bool bad = false;
        if (IsDirectStyle(pmap->mapClass)) {
            // Bits outside the three masks make the pixel invalid. They have to be tested
            // separately, since ChannelIndex masks them away.
            if (pixel & ~(pVisual->redMask | pVisual->greenMask | pVisual->blueMask)) bad = true;
            CARD32 idx[3];
            for (int c = 0; c < 3 && !bad; c++) {
                CmapChannel ch = ChannelOf(pmap, c);
                idx[c] = ChannelIndex(ch, pixel);
                // A channel can have fewer entries than its mask could address, so each index is
                // checked before any table is read.
                if (idx[c] >= static_cast<CARD32>(ch.size)) bad = true;
            }
            if (!bad) {
                out.red = CellColor(pmap->red[idx[0]]).red;
                out.green = CellColor(pmap->green[idx[1]]).green;
                out.blue = CellColor(pmap->blue[idx[2]]).blue;
            }
        } else if (pixel >= static_cast<CARD32>(VisualEntries(pVisual))) {
            bad = true;
        } else {
            // CellColor gives the visible colour whether the cell holds its own values or points
            // to shared records.
            LocalColor c = CellColor(pmap->red[pixel]);
            out = {c.red, c.green, c.blue, 0};
        }
        if (bad) {
            clientErrorValue = pixel;
            result = BadValue;
        }
        prgbList[i] = out;
    }
    return result;
}
