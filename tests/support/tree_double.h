// Stand-ins for the window tree and event delivery, for tests of code that
// walks windows and delivers to them: a pre-order walk over the Window
// records a test links up from WindowTable.  Include from exactly one
// source file of a test executable.
#pragma once

#include "support/tree_record.h"

int TraverseTree(Window* pWin, VisitWindowProcPtr func, pointer data) {
    if (!pWin) return WT_NOMATCH;
    int result = func(pWin, data);
    if (result == WT_STOPWALKING) return WT_STOPWALKING;
    if (result == WT_WALKCHILDREN)
        for (Window* child = pWin->firstChild; child; child = child->nextSib)
            if (TraverseTree(child, func, data) == WT_STOPWALKING) return WT_STOPWALKING;
    return WT_NOMATCH;
}

int WalkTree(Screen* pScreen, VisitWindowProcPtr func, pointer data) {
    return TraverseTree(WindowTable[pScreen->myNum], func, data);
}

int DeliverEvents(Window* pWin, xEvent* events, int count, Window*) {
    for (int i = 0; i < count; i++)
        tsupport::delivered.push_back({pWin, events[i]});
    return count;
}

XID WindowColormap(Window* pWin) {
    for (Window* w = pWin; w; w = w->parent) {
        auto it = tsupport::ownColormaps.find(w);
        if (it != tsupport::ownColormaps.end()) return it->second;
    }
    return None;
}

void ClearWindowColormap(Window* pWin) {
    auto it = tsupport::ownColormaps.find(pWin);
    if (it != tsupport::ownColormaps.end()) it->second = None;
}
