// Private indices and the layout of private areas behind their records:
// record, pointer array, then one area per index with a size, each of them
// starting on a PrivateAlign boundary.
#include "core/resource/privates.h"

#include "base/xalloc.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/client.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"

// Hands out private indices and works out how much room they need. An allocator of indices only
// raises a counter; for clients, windows, GCs and pixmaps a size is then registered in a
// PrivateSizes table, whose totalSize is kept up to date for whoever allocates the record.
// InitPrivateBlock later turns the same table into pointers within that allocation. Screens and
// colormaps have no sizes, so their existing pointer arrays are enlarged on the spot. The reset
// functions return the counters to zero.
int clientPrivateCount;
// Starts at the rounded record size, so a client can be allocated before any private is
// registered.
PrivateSizes clientPrivates = {0, nullptr, PrivateRound(sizeof(Client))};
int windowPrivateCount;
int gcPrivateCount;
int pixmapPrivateCount;
int screenPrivateCount;
int colormapPrivateCount;

namespace {

// serverClient has no room behind its record; its block stands alone.
pointer serverClientPrivateBlock;

unsigned long PointerArraySize(int length) {
    return PrivateRound(static_cast<unsigned long>(length) * sizeof(DevUnion));
}

} // namespace

void InitPrivateSizes(PrivateSizes* table, unsigned long recordSize) {
    table->length = 0;
    table->sizes = nullptr;
    table->totalSize = PrivateRound(recordSize);
}

void FreePrivateSizes(PrivateSizes* table, unsigned long recordSize) {
    Xfree(table->sizes);
    InitPrivateSizes(table, recordSize);
}

// Keeps totalSize equal to the record, the pointer array and all areas, each rounded to 16. With
// 8-byte pointers, index 2 in an empty table adds 32 for three pointers (24 rounded up), and a
// size of 20 adds another 32. Asking for 40 later adds 16 more, from 32 to 48.
Bool AllocatePrivateSize(PrivateSizes* table, int index, unsigned size) {
    if (index < 0) return FALSE;
    if (index >= table->length) {
        unsigned long length = static_cast<unsigned long>(index) + 1;
        unsigned* sizes = XreallocArray(table->sizes, length);
        if (!sizes) return FALSE;
        // Indices passed over get size 0, which means a pointer slot without an area.
        for (int i = table->length; i <= index; i++)
            sizes[i] = 0;
        table->sizes = sizes;
        // Adds the difference of the rounded arrays, not of the raw ones: going from one 8-byte
        // pointer to two adds nothing, as both round to 16.
        table->totalSize += PointerArraySize(index + 1) - PointerArraySize(table->length);
        table->length = index + 1;
    }
    unsigned old = table->sizes[index];
    if (size > old) {
        table->totalSize += PrivateRound(size) - PrivateRound(old);
        table->sizes[index] = size;
    }
    return TRUE;
}

// The table must not have grown since the record was allocated, or the areas would run past its
// end.
DevUnion* InitPrivateBlock(pointer record, unsigned long recordSize, const PrivateSizes& table) {
    if (table.length == 0) return nullptr;
    auto* array =
        reinterpret_cast<DevUnion*>(static_cast<char*>(record) + PrivateRound(recordSize));
    char* area = reinterpret_cast<char*>(array) + PointerArraySize(table.length);
    for (int i = 0; i < table.length; i++) {
        if (table.sizes[i]) {
            array[i].ptr = area;
            area += PrivateRound(table.sizes[i]);
        } else {
            // No area was asked for; the slot is left for its user to fill.
            array[i].ptr = nullptr;
        }
    }
    return array;
}

void ResetClientPrivates() {
    clientPrivateCount = 0;
    FreePrivateSizes(&clientPrivates, sizeof(Client));
}

// Only reserves a number. The size table does not cover it until AllocateClientPrivate is called
// with it.
int AllocateClientPrivateIndex() {
    return clientPrivateCount++;
}

Bool AllocateClientPrivate(int index, unsigned size) {
    return AllocatePrivateSize(&clientPrivates, index, size);
}

Bool InitClientPrivates(Client* client) {
    if (client != serverClient) {
        client->devPrivates = InitPrivateBlock(client, sizeof(Client), clientPrivates);
        return TRUE;
    }
    // Drops the block of an earlier call and clears devPrivates, so the early return below leaves
    // no stale pointer.
    FreeServerClientPrivates();
    if (clientPrivates.length == 0) return TRUE;
    // totalSize counts a client record in front, which this separate block lacks, so its rounded
    // size is taken off. For the same reason the layout below gets a record size of 0.
    serverClientPrivateBlock = Xcalloc(clientPrivates.totalSize - PrivateRound(sizeof(Client)));
    if (!serverClientPrivateBlock) return FALSE;
    client->devPrivates = InitPrivateBlock(serverClientPrivateBlock, 0, clientPrivates);
    return TRUE;
}

// The server client's privates live in a block of their own, made again
// each generation.
void FreeServerClientPrivates() {
    Xfree(serverClientPrivateBlock);
    serverClientPrivateBlock = nullptr;
    if (serverClient) serverClient->devPrivates = nullptr;
}

void ResetWindowPrivates() {
    windowPrivateCount = 0;
}
void ResetGCPrivates() {
    gcPrivateCount = 0;
}
void ResetPixmapPrivates() {
    pixmapPrivateCount = 0;
}
int AllocateWindowPrivateIndex() {
    return windowPrivateCount++;
}
int AllocateGCPrivateIndex() {
    return gcPrivateCount++;
}
int AllocatePixmapPrivateIndex() {
    return pixmapPrivateCount++;
}

// The index is shared by all screens, but the size is registered for one, so a layer has to call
// this for each screen it serves.
Bool AllocateWindowPrivate(Screen* pScreen, int index, unsigned size) {
    return AllocatePrivateSize(&pScreen->windowPrivates, index, size);
}
Bool AllocateGCPrivate(Screen* pScreen, int index, unsigned size) {
    return AllocatePrivateSize(&pScreen->gcPrivates, index, size);
}
Bool AllocatePixmapPrivate(Screen* pScreen, int index, unsigned size) {
    return AllocatePrivateSize(&pScreen->pixmapPrivates, index, size);
}

void ResetScreenPrivates() {
    screenPrivateCount = 0;
}
void ResetColormapPrivates() {
    colormapPrivateCount = 0;
}

// Enlarges the array of every screen, and returns -1 if one of them fails.
int AllocateScreenPrivateIndex() {
    int index = screenPrivateCount++;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        Screen* pScreen = screenInfo.screens[i];
        DevUnion* grown =
            XreallocArray(pScreen->devPrivates, static_cast<unsigned long>(screenPrivateCount));
        if (!grown) {
            // Gives the number back. Screens already enlarged just keep the spare slot, which the
            // next call reuses.
            screenPrivateCount--;
            return -1;
        }
        grown[index].ptr = nullptr;
        pScreen->devPrivates = grown;
    }
    return index;
}

// The new slot is cleared and stored before initialise runs, so the callback can use it through
// the colormap. A failure there gives the number back as well.
int AllocateColormapPrivateIndex(InitCmapPrivFunc initialise) {
    int index = colormapPrivateCount++;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        auto* pmap =
            static_cast<Colormap*>(LookupIDByType(screenInfo.screens[i]->defColormap, RT_COLORMAP));
        if (!pmap) continue; // no default colormap yet: later ones get the full array
        DevUnion* grown =
            XreallocArray(pmap->devPrivates, static_cast<unsigned long>(colormapPrivateCount));
        if (!grown) {
            colormapPrivateCount--;
            return -1;
        }
        grown[index].ptr = nullptr;
        pmap->devPrivates = grown;
        if (initialise && !initialise(pmap)) {
            colormapPrivateCount--;
            return -1;
        }
    }
    return index;
}
