// MIT-SHM: images and pixmaps in shared-memory segments of local clients,
// and the per-screen operations screen set-up registers for it.
#pragma once

#include <sys/ipc.h>

#include "base/misc.h"

struct Screen;
struct Drawable;
struct GC;
struct Pixmap;

// A screen's shared-memory operations.  ShmCreatePixmap may be null: the
// screen then has no shared pixmaps.
struct ShmFuncs {
    Pixmap* (*ShmCreatePixmap)(Screen* pScreen, int width, int height, int depth, char* addr);
    void (*ShmPutImage)(Drawable* dst, GC* pGC, int depth, unsigned format, int w, int h, int sx,
                        int sy, int sw, int sh, int dx, int dy, char* data);
};

// Gives the screen the framebuffer's shared-memory operations.
void ShmRegisterFbFuncs(Screen* pScreen);
void ShmRegisterFuncs(Screen* pScreen, ShmFuncs* funcs);
// 0: no preference, 1 XYPixmap, 2 ZPixmap.
void ShmSetPixmapFormat(Screen* pScreen, int format);
// Points screen set-up's shared-memory hook at this extension.
void ShmInstallHooks();

// The put and pixmap operations of framebuffer screens, and the generic put.
void fbShmPutImage(Drawable* dst, GC* pGC, int depth, unsigned format, int w, int h, int sx, int sy,
                   int sw, int sh, int dx, int dy, char* data);
void miShmPutImage(Drawable* dst, GC* pGC, int depth, unsigned format, int w, int h, int sx, int sy,
                   int sw, int sh, int dx, int dy, char* data);
Pixmap* fbShmCreatePixmap(Screen* pScreen, int width, int height, int depth, char* addr);

// Who asks for a segment, as the client's transport reports it.
struct ShmPeer {
    bool known; // false: the transport cannot tell (TCP)
    CARD32 uid;
    CARD32 gid;
};
// Whether the peer may attach a segment with that permission record, read
// only or read and write.  An unknown peer never may.
bool ShmAccessAllowed(const ShmPeer& peer, const ipc_perm& perm, bool readOnly);
