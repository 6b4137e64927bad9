// The stepping record of a filled ellipse, shared by the framebuffers' arc
// fills.
#include "render/midraw.h"

void miFillArcSetup(const Arc* arc, FillArcInfo* info) {
    const int w = arc->width, h = arc->height;
    info->y = h >> 1;
    info->dy = h & 1;
    info->yorg = arc->y + info->y;
    info->dx = 1 - (w & 1);
    info->xorg = arc->x + (w >> 1) + (w & 1);
    if (w == h) {
        info->ym = 8;
        info->xm = 8;
        info->yk = info->y << 3;
        if (w & 1) {
            info->xk = 0;
            info->e = -1;
        } else {
            info->y++;
            info->yk += 4;
            info->xk = -4;
            info->e = -(info->y << 3);
        }
        return;
    }
    info->ym = 8 * w * w;
    info->xm = 8 * h * h;
    info->yk = info->y * info->ym;
    if (!info->dy) info->yk -= info->ym >> 1;
    if (w & 1) {
        info->xk = 0;
        info->e = -(info->xm >> 3);
    } else {
        info->y++;
        info->yk += info->ym;
        info->xk = -(info->xm >> 1);
        info->e = info->xk - info->yk;
    }
}
