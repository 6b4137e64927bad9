// What the window-tree stand-ins of tree_double.h record and read: the
// events delivered, and each window's own colormap (windows without one
// use the nearest ancestor's).
#pragma once

#include <map>
#include <vector>

#include "core/screen.h"
#include "core/window.h"
#include "core/wintree.h"
#include "core/xevent.h"

namespace tsupport {

struct Delivered {
    Window* window;
    xEvent event;
};
inline std::vector<Delivered> delivered;
inline std::map<Window*, XID> ownColormaps;

} // namespace tsupport
