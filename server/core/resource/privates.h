// Per-generation private indices on clients, screens, windows, GCs,
// pixmaps and colormaps, and the layout of private areas behind a record.
#pragma once

#include "base/misc.h"

struct Client;
struct Screen;
struct Colormap;

union DevUnion {
    pointer ptr;
    long val;
    unsigned long uval;
};

// Every part of a private block starts on this boundary, so that a layer
// may keep any type in its area.
constexpr unsigned long PrivateAlign = 16;
constexpr unsigned long PrivateRound(unsigned long n) {
    return (n + PrivateAlign - 1) & ~(PrivateAlign - 1);
}

// Sizes registered for one kind of record: the registered length, a size
// per index, and the laid-out size of record plus privates.
struct PrivateSizes {
    int length;
    unsigned* sizes;
    unsigned long totalSize;
};

void InitPrivateSizes(PrivateSizes* table, unsigned long recordSize);
void FreePrivateSizes(PrivateSizes* table, unsigned long recordSize);
// The largest size asked for an index wins; false only when the table cannot grow.
Bool AllocatePrivateSize(PrivateSizes* table, int index, unsigned size);
// Lays the pointer array and the areas out behind a record of recordSize
// whose allocation is table.totalSize bytes long; returns the pointer array.
DevUnion* InitPrivateBlock(pointer record, unsigned long recordSize, const PrivateSizes& table);

// Clients.
extern int clientPrivateCount;
extern PrivateSizes clientPrivates; // totalSize: what NextAvailableClient allocates
void ResetClientPrivates();
int AllocateClientPrivateIndex();
Bool AllocateClientPrivate(int index, unsigned size);
Bool InitClientPrivates(Client* client);
void FreeServerClientPrivates();

// Windows, GCs and pixmaps: one index count, sizes per screen.
extern int windowPrivateCount;
extern int gcPrivateCount;
extern int pixmapPrivateCount;
void ResetWindowPrivates();
void ResetGCPrivates();
void ResetPixmapPrivates();
int AllocateWindowPrivateIndex();
int AllocateGCPrivateIndex();
int AllocatePixmapPrivateIndex();
Bool AllocateWindowPrivate(Screen* pScreen, int index, unsigned size);
Bool AllocateGCPrivate(Screen* pScreen, int index, unsigned size);
Bool AllocatePixmapPrivate(Screen* pScreen, int index, unsigned size);

// Screens and colormaps: pointer arrays only, filled by their users.
extern int screenPrivateCount;
extern int colormapPrivateCount;
using InitCmapPrivFunc = Bool (*)(Colormap*);
void ResetScreenPrivates();
void ResetColormapPrivates();
int AllocateScreenPrivateIndex();
int AllocateColormapPrivateIndex(InitCmapPrivFunc initialise);
