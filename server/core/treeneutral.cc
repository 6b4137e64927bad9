// The window tree and event delivery arrive with the window module.  Until
// then no window exists, so walks visit nothing and nothing is delivered.
#include "core/wintree.h"

int TraverseTree(Window*, VisitWindowProcPtr, pointer) {
    return WT_NOMATCH;
}
int WalkTree(Screen*, VisitWindowProcPtr, pointer) {
    return WT_NOMATCH;
}
int DeliverEvents(Window*, xEvent*, int, Window*) {
    return 0;
}
XID WindowColormap(Window*) {
    return None;
}
void ClearWindowColormap(Window*) {}
