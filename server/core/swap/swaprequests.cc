// Swapping of the request parts shared beyond one request's description.
#include "core/swap/swaprequests.h"

#include "core/colormap/colormap.h"
#include "core/swap/swap.h"

void SwapColorItem(ColorItem* item) {
    item->pixel = Swap32(item->pixel);
    item->red = Swap16(item->red);
    item->green = Swap16(item->green);
    item->blue = Swap16(item->blue);
}
