// The protocol layer's own state: the generation's private indices and
// resource types, the lookups of the two privates, and the request
// handlers' helpers shared by its files.
#pragma once

#include <span>

#include "extensions/dbe/dbestruct.h"

struct Extension;
struct RequestSpec;

extern int dbeScreenPrivIndex;
extern int dbeWindowPrivIndex;
extern RESTYPE dbeDrawableResType;
extern RESTYPE dbeWindowPrivResType;
extern int dbeErrorBase;

// None on a screen the extension does not serve.
DbeScreenPrivate* DbeScreenPriv(const Screen* pScreen);
// None on a window without back-buffer names.
DbeWindowPrivate* DbeWindowPriv(const Window* pWin);
void DbeSetWindowPriv(Window* pWin, DbeWindowPrivate* pDbeWindowPriv);

// Services handed to the back ends.
Bool DbeSetupBackgroundPainter(Window* pWin, GC* pGC);
DbeWindowPrivate* DbeAllocWinPriv(Screen* pScreen);
int DbeAllocWinPrivPrivIndex();
Bool DbeAllocWinPrivPriv(Screen* pScreen, int index, unsigned size);

// The dispatchers of the requests, and the requests' descriptions.
int ProcDbeDispatch(Client* client);
int SProcDbeDispatch(Client* client);
std::span<const RequestSpec> DbeRequestSpecs();
