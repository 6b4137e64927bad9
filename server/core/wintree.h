// What colormaps and cursors need of the window tree and event delivery.
#pragma once

#include "core/misc.h"

struct Screen;
struct Window;
struct xEvent;

// Answers of a tree-walk visit.
constexpr int WT_STOPWALKING = 0;
constexpr int WT_WALKCHILDREN = 1;
constexpr int WT_DONTWALKCHILDREN = 2;
constexpr int WT_NOMATCH = 3;

using VisitWindowProcPtr = int (*)(Window* pWin, pointer data);

// Pre-order over the window and its inferiors, children from the top.
int TraverseTree(Window* pWin, VisitWindowProcPtr func, pointer data);
// The same from the screen's root window.
int WalkTree(Screen* pScreen, VisitWindowProcPtr func, pointer data);
// Structure and other non-device events; the number of deliveries.
int DeliverEvents(Window* pWin, xEvent* events, int count, Window* otherParent);

// The colormap a window uses: its own or the nearest ancestor's.
XID WindowColormap(Window* pWin);
// Drops the colormap the window's own optional record holds (it becomes
// None), and the record when nothing else needs it.
void ClearWindowColormap(Window* pWin);
