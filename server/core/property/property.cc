// A window's property list: lookup, the server's own setter, deletion of
// one or all properties, and PropertyNotify.
#include "core/property/property.h"

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/lbxhooks.h"
#include "core/input/events.h"
#include "core/window/window.h"

void DeliverPropertyEvent(Window* pWin, Atom name, int state) {
    // Unselected, the event reaches nobody: skip it and the clock read.
    if (!((pWin->eventMask | wOtherEventMasks(pWin)) & PropertyChangeMask)) return;
    UpdateDeferredCurrentTime();
    xEvent event{};
    event.u.u.type = PropertyNotify;
    event.u.property.window = pWin->drawable.id;
    event.u.property.atom = name;
    event.u.property.time = currentTime.milliseconds;
    event.u.property.state = static_cast<BYTE>(state);
    DeliverEvents(pWin, &event, 1, nullptr);
}

int ChangeWindowProperty(Window* pWin, Atom property, Atom type, int format, int mode,
                         unsigned long len, pointer value, Bool sendevent) {
    return LbxChangeWindowProperty(nullptr, pWin, property, type, format, mode, len, TRUE, value,
                                   sendevent, nullptr);
}

namespace {

// Takes the record out of the list; the optional record goes when nothing
// else needs it.
void UnlinkProperty(Window* pWin, Property* pProp) {
    Property** link = &pWin->optional->userProps;
    while (*link != pProp)
        link = &(*link)->next;
    *link = pProp->next;
    if (!pWin->optional->userProps) CheckWindowOptionalNeed(pWin);
}

void FreeProperty(Property* pProp) {
    Xfree(pProp->data);
    Xfree(pProp);
}

} // namespace

int DeleteProperty(Window* pWin, Atom propName) {
    Property* pProp = FindProperty(pWin, propName);
    if (!pProp) return Success;
    UnlinkProperty(pWin, pProp);
    if (pProp->tagId) lbxHooks.TagDeleteTag(pProp->tagId);
    DeliverPropertyEvent(pWin, pProp->propertyName, PropertyDelete);
    FreeProperty(pProp);
    return Success;
}

// Removes a property the caller has already announced as deleted.
void RemoveProperty(Window* pWin, Property* pProp) {
    UnlinkProperty(pWin, pProp);
    if (pProp->tagId) lbxHooks.TagDeleteTag(pProp->tagId);
    FreeProperty(pProp);
}

void DeleteAllWindowProperties(Window* pWin) {
    if (!pWin->optional) return;
    Property* pProp = pWin->optional->userProps;
    pWin->optional->userProps = nullptr;
    while (pProp) {
        Property* next = pProp->next;
        if (pProp->tagId) lbxHooks.TagDeleteTag(pProp->tagId);
        DeliverPropertyEvent(pWin, pProp->propertyName, PropertyDelete);
        FreeProperty(pProp);
        pProp = next;
    }
}
