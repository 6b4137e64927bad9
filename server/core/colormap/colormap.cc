// Colormap records: creation, freeing, copying a client's cells into a new
// map, loading a map into the screen, and the notices windows get.
#include "core/colormap/colormap.h"

#include <algorithm>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/colormap/cmappriv.h"
#include "core/dispatch/lbxhooks.h"
#include "core/input/events.h"
#include "core/input/xevent.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/window/window.h"

namespace {

// The mask shifted down is the highest index of the channel, so one more is its number of cells:
// mask 0xF800 with shift 11 gives 31 + 1 = 32.
int ChannelSize(CARD32 mask, int shift) {
    return static_cast<int>(mask >> shift) + 1;
}

// Cells of each table of a map: direct-style tables are as long as the
// visual's entries, or as their channel when that is longer.
int TableSize(const Visual* pVisual, int channel) {
    int entries = VisualEntries(pVisual);
    if (!IsDirectStyle(pVisual->visualClass)) return entries;
    CARD32 mask = channel == REDMAP     ? pVisual->redMask
                  : channel == GREENMAP ? pVisual->greenMask
                                        : pVisual->blueMask;
    int shift = channel == REDMAP     ? pVisual->offsetRed
                : channel == GREENMAP ? pVisual->offsetGreen
                                      : pVisual->offsetBlue;
    // With 64 entries and a red mask of 0xF800 the red table gets 64 cells, although ChannelOf
    // reports only 32 of them for REDMAP. The longer length also covers a PSEUDOMAP lookup on a
    // direct-style map, which spans VisualEntries cells of the red table.
    return std::max(entries, ChannelSize(mask, shift));
}

// One table with its per-client lists and counts, as laid out in the block.
constexpr unsigned long ChannelBytes(int cells) {
    // These three terms must match the steps PlaceChannel takes, in size as well as number, or the
    // last channel would run past the end of the block CreateColormap allocates.
    return static_cast<unsigned long>(cells) * sizeof(ColormapEntry) +
           MAXCLIENTS * sizeof(CARD32*) + MAXCLIENTS * sizeof(INT32);
}

// Lays out a channel's table, lists and counts from p; returns what follows.
char* PlaceChannel(char* p, int cells, ColormapEntry** table, CARD32*** lists, INT32** counts) {
    *table = reinterpret_cast<ColormapEntry*>(p);
    p += static_cast<unsigned long>(cells) * sizeof(ColormapEntry);
    *lists = reinterpret_cast<CARD32**>(p);
    p += MAXCLIENTS * sizeof(CARD32*);
    *counts = reinterpret_cast<INT32*>(p);
    return p + MAXCLIENTS * sizeof(INT32);
}

// Every cell writable and in the client's list.
bool AllocateAll(const CmapChannel& ch, int client) {
    // The list is allocated before any cell is touched, so a failure leaves the channel as it was.
    auto* list = XallocArray<CARD32>(static_cast<unsigned long>(ch.size));
    if (!list) return false;
    for (int i = 0; i < ch.size; i++) {
        ch.table[i].refcnt = AllocPrivate;
        list[i] = static_cast<CARD32>(i);
    }
    ch.clientPixels[client] = list;
    ch.numPixels[client] = ch.size;
    *ch.freeCount = 0;
    return true;
}

// Each cell in shared form holds one reference on each of its three records. A record used by four
// cells starts at 4 and is freed when the fourth cell lets go.
void FreeSharedColor(SharedCellColor* shared) {
    if (--shared->refcnt <= 0) Xfree(shared);
}

void SendColormapNotify(Window* pWin, XID colormap, Bool isNew, CARD8 state) {
    xEvent ev{};
    ev.u.u.type = ColormapNotify;
    ev.u.colormap.window = pWin->drawable.id;
    ev.u.colormap.colormap = colormap;
    ev.u.colormap.c_new = static_cast<BOOL>(isNew);
    ev.u.colormap.state = state;
    DeliverEvents(pWin, &ev, 1, nullptr);
}

// WalkTree callback for a map that is being destroyed. A window with its own optional record has
// its colormap reset to None, so that it no longer names a dead id. The walk goes on into the
// children, since they may name the same map.
int TellNoMap(Window* pWin, pointer value) {
    XID mid = *static_cast<XID*>(value);
    if (wColormap(pWin) == mid) {
        SendColormapNotify(pWin, None, TRUE, ColormapUninstalled);
        if (pWin->optional) {
            pWin->optional->colormap = None;
            CheckWindowOptionalNeed(pWin);
        }
    }
    return WT_WALKCHILDREN;
}

// Loads every cell in use into the screen in one call.
void UpdateColors(Colormap* pmap) {
    bool direct = IsDirectStyle(pmap->mapClass);
    CmapChannel chans[3];
    int n = 0;
    if (direct) {
        for (int c = 0; c < 3; c++) {
            chans[c] = ChannelOf(pmap, c);
            n = std::max(n, chans[c].size);
        }
    } else {
        chans[0] = ChannelOf(pmap, PSEUDOMAP);
        n = chans[0].size;
    }
    // The pass is sized for the longest channel, though fewer items may be filled in. When the
    // memory is not there the screen is left unloaded and the caller is not told.
    XPtr<ColorItem> defs = XPtrArray<ColorItem>(static_cast<unsigned long>(n));
    if (!defs) return;
    int used = 0;
    for (int i = 0; i < n; i++) {
        ColorItem item{};
        if (!direct) {
            const ColormapEntry& ent = pmap->red[i];
            if (ent.refcnt == 0) continue;
            LocalColor rgb = CellColor(ent);
            item = {static_cast<CARD32>(i),   rgb.red, rgb.green, rgb.blue,
                    DoRed | DoGreen | DoBlue, 0};
        } else {
            // A channel shorter than i has no cell there and stays out of
            // the pixel, so that i never spills into a neighbour's bits.
            bool inUse = false;
            CARD16 value[3] = {0, 0, 0};
            for (int c = 0; c < 3; c++) {
                if (i >= chans[c].size) continue;
                const ColormapEntry& ent = chans[c].table[i];
                if (ent.refcnt != 0) inUse = true;
                LocalColor rgb = CellColor(ent);
                value[c] = c == REDMAP ? rgb.red : c == GREENMAP ? rgb.green : rgb.blue;
                // Index i goes into every channel that has it. With 5-6-5 masks, i = 5 gives 5<<11
                // | 5<<5 | 5 = 0x28A5 with all three flags set, while i = 40 exists only in green
                // and gives pixel 0x500 with DoGreen alone.
                item.pixel |= static_cast<CARD32>(i) << chans[c].shift;
                item.flags |= static_cast<CARD8>(1 << c);
            }
            if (!inUse) continue;
            item.red = value[0];
            item.green = value[1];
            item.blue = value[2];
        }
        defs[used++] = item;
    }
    if (used) pmap->pScreen->StoreColors(pmap, used, defs.get());
}

// Moves the client's cells of one channel from the source into the copy.
void CopyFree(int channel, int client, Colormap* pSrc, Colormap* pDst) {
    // The copy must be freshly made for the same visual. Cells go over one by one and are released
    // in the source as they go, then the client's pixel list itself changes hands. On a static
    // class no cell is touched and only the list moves.
    CmapChannel src = ChannelOf(pSrc, channel);
    CmapChannel dst = ChannelOf(pDst, channel);
    int npix = src.numPixels[client];
    CARD32* ppix = src.clientPixels[client];
    int nalloc = 0;
    if (IsDynamicClass(pSrc->mapClass)) {
        for (int z = 0; z < npix; z++) {
            CARD32 idx = ppix[z];
            if (idx >= static_cast<CARD32>(src.size) || idx >= static_cast<CARD32>(dst.size))
                continue;
            ColormapEntry& s = src.table[idx];
            ColormapEntry& d = dst.table[idx];
            // A read-only cell appears in the list once for each allocation the client made. The
            // first occurrence copies the cell and sets its count to 1, and later ones only raise
            // it. A source count of 5 with two of them this client's ends as 2 in the copy and 3
            // in the source.
            if (d.refcnt > 0) {
                d.refcnt++;
            } else {
                d = s;
                // Only the first copy of a cell takes one from the free count, so repeated list
                // entries are not charged twice.
                nalloc++;
                if (s.refcnt > 0)
                    d.refcnt = 1;
                else
                    s.fShared = FALSE; // the shared records now belong to the copy
            }
            FreeCell(pSrc, idx, channel);
        }
    }
    *dst.freeCount -= nalloc;
    Xfree(dst.clientPixels[client]);
    dst.clientPixels[client] = ppix;
    dst.numPixels[client] = npix;
    // The list now belongs to the copy. Clearing the source's slot keeps FreePixels and
    // FreeColormap from freeing it a second time.
    src.clientPixels[client] = nullptr;
    src.numPixels[client] = 0;
}

} // namespace

// Gives one view of a channel whatever the class, so callers need not choose between the red,
// green and blue fields. The view is a copy, but its pointers lead into the map, so writes through
// table, freeCount or the per-client arrays change the map itself.
CmapChannel ChannelOf(Colormap* pmap, int channel) {
    Visual* v = pmap->pVisual;
    // In a one-table map the whole pixel is the index, hence the full mask and a shift of 0.
    if (!IsDirectStyle(pmap->mapClass) || channel == PSEUDOMAP)
        return {pmap->red,
                &pmap->freeRed,
                pmap->numPixelsRed,
                pmap->clientPixelsRed,
                VisualEntries(v),
                ~0u,
                0};
    switch (channel) {
    case REDMAP:
        return {pmap->red,
                &pmap->freeRed,
                pmap->numPixelsRed,
                pmap->clientPixelsRed,
                ChannelSize(v->redMask, v->offsetRed),
                v->redMask,
                v->offsetRed};
    case GREENMAP:
        return {pmap->green,
                &pmap->freeGreen,
                pmap->numPixelsGreen,
                pmap->clientPixelsGreen,
                ChannelSize(v->greenMask, v->offsetGreen),
                v->greenMask,
                v->offsetGreen};
    default:
        return {pmap->blue,
                &pmap->freeBlue,
                pmap->numPixelsBlue,
                pmap->clientPixelsBlue,
                ChannelSize(v->blueMask, v->offsetBlue),
                v->blueMask,
                v->offsetBlue};
    }
}

// Makes room for n more pixels but leaves numPixels alone, so the new slots are not counted until
// the caller fills them and raises it. On failure the list pointer and count in the map are
// unchanged.
bool GrowClientList(const CmapChannel& ch, int client, int n) {
    long total = static_cast<long>(ch.numPixels[client]) + n;
    if (n < 0 || total > 0x7fffffffL) return false;
    auto* grown = XreallocArray(ch.clientPixels[client], static_cast<unsigned long>(total));
    // A null result counts as failure only when something was asked for; a total of 0 may rightly
    // give null.
    if (!grown && total) return false;
    ch.clientPixels[client] = grown;
    return true;
}

// Builds the record, its tables and its per-client arrays in one zeroed block, registers it as a
// resource, then lets the screen set it up. The result is stored through ppcmap only on Success.
int CreateColormap(XID mid, Screen* pScreen, Visual* pVisual, Colormap** ppcmap, int alloc,
                   int client) {
    int mapClass = pVisual->visualClass;
    // A client may not ask for all cells of a map whose cells are not writable. Client 0, the
    // server itself, may.
    if (client != 0 && alloc == AllocAll && !IsDynamicClass(mapClass)) return BadMatch;
    bool direct = IsDirectStyle(mapClass);

    int cells[3] = {TableSize(pVisual, REDMAP), 0, 0};
    unsigned long size = sizeof(Colormap) + ChannelBytes(cells[0]);
    if (direct) {
        cells[1] = TableSize(pVisual, GREENMAP);
        cells[2] = TableSize(pVisual, BLUEMAP);
        size += ChannelBytes(cells[1]) + ChannelBytes(cells[2]);
    }
    // Zeroed memory is the valid empty state: reference count 0 means a free cell, and the clients
    // start with no list and no pixels.
    auto* pmap = static_cast<Colormap*>(Xcalloc(size));
    if (!pmap) return BadAlloc;
    XPtr<Colormap> owned(pmap); // until the resource holds it
    char* p = reinterpret_cast<char*>(pmap + 1);
    p = PlaceChannel(p, cells[0], &pmap->red, &pmap->clientPixelsRed, &pmap->numPixelsRed);
    if (direct) {
        p = PlaceChannel(p, cells[1], &pmap->green, &pmap->clientPixelsGreen,
                         &pmap->numPixelsGreen);
        PlaceChannel(p, cells[2], &pmap->blue, &pmap->clientPixelsBlue, &pmap->numPixelsBlue);
    }
    pmap->mid = mid;
    pmap->pScreen = pScreen;
    pmap->pVisual = pVisual;
    pmap->mapClass = static_cast<INT16>(mapClass);
    pmap->flags = mid == pScreen->defColormap ? IsDefault : 0;

    CmapChannel red = ChannelOf(pmap, direct ? REDMAP : PSEUDOMAP);
    // The free count follows the size ChannelOf reports, not the table length, which may be
    // longer. Cells beyond that size are never handed out or counted.
    pmap->freeRed = red.size;
    if (alloc == AllocAll) {
        if (IsDynamicClass(mapClass)) pmap->flags |= AllAllocated;
        if (!AllocateAll(red, client)) return BadAlloc;
    }
    if (direct) {
        CmapChannel green = ChannelOf(pmap, GREENMAP);
        CmapChannel blue = ChannelOf(pmap, BLUEMAP);
        pmap->freeGreen = green.size;
        pmap->freeBlue = blue.size;
        if (alloc == AllocAll) {
            if (!AllocateAll(green, client)) {
                // The pixel lists are separate allocations that the owning pointer to the block
                // does not cover, so those already made are freed by hand.
                Xfree(pmap->clientPixelsRed[client]);
                return BadAlloc;
            }
            if (!AllocateAll(blue, client)) {
                Xfree(pmap->clientPixelsRed[client]);
                Xfree(pmap->clientPixelsGreen[client]);
                return BadAlloc;
            }
        }
    }

    // A failing AddResource has already freed the map through FreeColormap.
    if (!AddResource(mid, RT_COLORMAP, owned.release())) return BadAlloc;
    // From here the resource owns the map, so failures go through FreeResource and thus
    // FreeColormap. The flag stays set during that, which lets the screen's hooks tell a
    // half-built map from a finished one.
    pmap->flags |= BeingCreated;
    if (colormapPrivateCount > 0) {
        pmap->devPrivates =
            XcallocArray<DevUnion>(static_cast<unsigned long>(colormapPrivateCount));
        if (!pmap->devPrivates) {
            FreeResource(mid, RT_NONE);
            return BadAlloc;
        }
    }
    if (!pScreen->CreateColormap(pmap)) {
        FreeResource(mid, RT_NONE);
        return BadAlloc;
    }
    pmap->flags &= ~BeingCreated;
    *ppcmap = pmap;
    return Success;
}

int FreeColormap(pointer value, XID mid) {
    auto* pmap = static_cast<Colormap*>(value);
    Screen* pScreen = pmap->pScreen;
    // Maps with a server id skip the uninstalling and the walk over the windows. For the rest,
    // both run while the record is still whole, and DestroyColormap also comes before any of its
    // memory goes.
    if (CLIENT_ID(mid) != 0) {
        pScreen->UninstallColormap(pmap);
        WalkTree(pScreen, TellNoMap, &mid);
    }
    pScreen->DestroyColormap(pmap);

    for (int i = 0; i < MAXCLIENTS; i++)
        Xfree(pmap->clientPixelsRed[i]);
    if (!IsDirectStyle(pmap->mapClass)) {
        int n = VisualEntries(pmap->pVisual);
        for (int i = 0; i < n; i++) {
            ColormapEntry& ent = pmap->red[i];
            if (!ent.fShared) continue;
            FreeSharedColor(ent.co.shco.red);
            FreeSharedColor(ent.co.shco.green);
            FreeSharedColor(ent.co.shco.blue);
        }
    } else {
        for (int i = 0; i < MAXCLIENTS; i++) {
            Xfree(pmap->clientPixelsGreen[i]);
            Xfree(pmap->clientPixelsBlue[i]);
        }
    }
    Xfree(pmap->devPrivates);
    // The tables, list pointers and counts lie in this same block, so this must come last.
    Xfree(pmap);
    return Success;
}

// Unlike TellNoMap, this leaves the window attached to the map: the event still names it, with
// c_new false, because only its installed state changed.
int TellLostMap(Window* pWin, pointer value) {
    XID mid = *static_cast<XID*>(value);
    if (wColormap(pWin) == mid) SendColormapNotify(pWin, mid, FALSE, ColormapUninstalled);
    return WT_WALKCHILDREN;
}

int TellGainedMap(Window* pWin, pointer value) {
    XID mid = *static_cast<XID*>(value);
    if (wColormap(pWin) == mid) SendColormapNotify(pWin, mid, FALSE, ColormapInstalled);
    return WT_WALKCHILDREN;
}

int CopyColormapAndFree(XID mid, Colormap* pSrc, int client) {
    // The whole map is taken over only if it was created with every cell allocated and this client
    // created it. Otherwise just the cells on the client's own lists move.
    int alloc =
        (pSrc->flags & AllAllocated) && CLIENT_ID(pSrc->mid) == client ? AllocAll : AllocNone;
    Colormap* pmap = nullptr;
    int result = CreateColormap(mid, pSrc->pScreen, pSrc->pVisual, &pmap, alloc, client);
    if (result != Success) return result;
    bool direct = IsDirectStyle(pSrc->mapClass);
    if (alloc == AllocAll) {
        int channels = direct ? 3 : 1;
        for (int c = 0; c < channels; c++) {
            CmapChannel s = ChannelOf(pSrc, direct ? c : PSEUDOMAP);
            CmapChannel d = ChannelOf(pmap, direct ? c : PSEUDOMAP);
            std::memcpy(d.table, s.table, static_cast<size_t>(s.size) * sizeof(ColormapEntry));
        }
        // The cells were copied with their counts and colours above, so the client's hold on the
        // source can now be dropped.
        pSrc->flags &= ~AllAllocated;
        FreePixels(pSrc, client);
        UpdateColors(pmap);
        return Success;
    }
    if (direct) {
        CopyFree(REDMAP, client, pSrc, pmap);
        CopyFree(GREENMAP, client, pSrc, pmap);
        CopyFree(BLUEMAP, client, pSrc, pmap);
    } else {
        CopyFree(PSEUDOMAP, client, pSrc, pmap);
    }
    if (IsDynamicClass(pmap->mapClass)) UpdateColors(pmap);
    return Success;
}

// Drops one allocation of a cell. A count of 3 becomes 2 and the cell stays in use; a count of 1
// or a negative, private one frees it. The cell must be in use on entry, since the free count
// rises whatever refcnt held.
void FreeCell(Colormap* pmap, CARD32 index, int channel) {
    CmapChannel ch = ChannelOf(pmap, channel);
    if (index >= static_cast<CARD32>(ch.size)) return;
    ColormapEntry& ent = ch.table[index];
    if (ent.refcnt > 1) {
        ent.refcnt--;
        return;
    }
    if (ent.fShared) {
        // The free cell keeps its last colour, not the shared records'
        // addresses, for QueryColors to report.
        const LocalColor last = CellColor(ent);
        FreeSharedColor(ent.co.shco.red);
        FreeSharedColor(ent.co.shco.green);
        FreeSharedColor(ent.co.shco.blue);
        ent.fShared = FALSE;
        ent.co.local = last;
    }
    ent.refcnt = 0;
    (*ch.freeCount)++;
}

void FreePixels(Colormap* pmap, int client) {
    bool direct = IsDirectStyle(pmap->mapClass);
    int channels = direct ? 3 : 1;
    for (int c = 0; c < channels; c++) {
        CmapChannel ch = ChannelOf(pmap, direct ? c : PSEUDOMAP);
        CARD32* list = ch.clientPixels[client];
        int n = ch.numPixels[client];
        if (IsDynamicClass(pmap->mapClass) && n > 0) {
            // The hooks are told about the first channel only, which is the sole one in a
            // one-table map.
            bool grabbed = c == 0 && lbxHooks.LbxCheckCmapGrabbed(pmap);
            bool anyFree = false;
            if (grabbed) {
                lbxHooks.LbxBeginFreeCellsEvent(pmap);
                lbxHooks.LbxSortPixelList(list, n);
            }
            for (int i = 0; i < n; i++) {
                FreeCell(pmap, list[i], direct ? c : PSEUDOMAP);
                // FreeCell ignores an index out of range, so the bound is tested again before the
                // table is read. A cell still held by another allocation has a count above 0 here
                // and is not reported as freed.
                if (c == 0 && list[i] < static_cast<CARD32>(ch.size) &&
                    ch.table[list[i]].refcnt == 0) {
                    anyFree = true;
                    if (grabbed) lbxHooks.LbxAddFreeCellToEvent(pmap, list[i]);
                }
            }
            if (grabbed)
                lbxHooks.LbxEndFreeCellsEvent(pmap);
            else if (c == 0 && anyFree)
                lbxHooks.LbxDisableSmartGrab(pmap);
        }
        Xfree(list);
        ch.clientPixels[client] = nullptr;
        ch.numPixels[client] = 0;
    }
}

int FreeClientPixels(pointer value, XID) {
    auto* link = static_cast<ColormapClientLink*>(value);
    // The link keeps the map's id rather than a pointer, because the map may have been freed
    // before the client's link. The lookup then finds nothing and only the link is released.
    if (auto* pmap = static_cast<Colormap*>(LookupIDByType(link->mid, RT_COLORMAP)))
        FreePixels(pmap, link->client);
    Xfree(link);
    return Success;
}

Bool IsMapInstalled(XID map, Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    // At least one slot is allocated, and the count that comes back is capped at the buffer's
    // length so the search stays inside it. If memory runs out, the map is reported as not
    // installed.
    int max = std::max<int>(pScreen->maxInstalledCmaps, 1);
    XPtr<XID> maps = XPtrArray<XID>(static_cast<unsigned long>(max));
    if (!maps) return FALSE;
    int n = std::min(pScreen->ListInstalledColormaps(pScreen, maps.get()), max);
    Bool found = FALSE;
    for (int i = 0; i < n; i++)
        if (maps[i] == map) found = TRUE;
    return found;
}
