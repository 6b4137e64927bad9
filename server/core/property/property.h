// Window properties: the per-window list, the server-internal setter,
// deletion, PropertyNotify and the five property requests.
#pragma once

#include "base/misc.h"
#include "core/window/window.h"

struct Client;
struct Window;

// Modes of ChangeProperty.
constexpr int PropModeReplace = 0;
constexpr int PropModePrepend = 1;
constexpr int PropModeAppend = 2;

// States of PropertyNotify.
constexpr int PropertyNewValue = 0;
constexpr int PropertyDelete = 1;

// The largest value a property may hold, in bytes: what one allocation
// can take.
constexpr unsigned long MaxPropertyBytes = 0x7fffffffUL;

struct Property {
    Property* next; // newest first
    Atom propertyName;
    Atom type;
    INT16 format;     // 8, 16 or 32 bits per element
    CARD32 size;      // elements, not bytes
    pointer data;     // size * format / 8 bytes; null when empty
    INT16 ownerProxy; // non-zero while a proxy holds the current value
    XID tagId;        // non-zero while proxies cache the value
};

// The window's own list; a window without an optional record has none.
// Inline: a stream of ChangeProperty requests pays the lookup per request.
inline Property* wUserProps(const Window* pWin) {
    return pWin->optional ? pWin->optional->userProps : nullptr;
}
inline Property* FindProperty(const Window* pWin, Atom name) {
    for (Property* pProp = wUserProps(pWin); pProp; pProp = pProp->next)
        if (pProp->propertyName == name) return pProp;
    return nullptr;
}
// PropertyNotify with the current time, delivered on the window.
void DeliverPropertyEvent(Window* pWin, Atom name, int state);

// The one writer of property values, shared with the proxies that cache
// them.  Changes or creates the property; client is null for the server's
// own changes, tag receives the value's tag when one is asked for.  Answers
// 0 or an error code; on Alloc the property is as it was.
int LbxChangeWindowProperty(Client* client, Window* pWin, Atom property, Atom type, int format,
                            int mode, unsigned long len, Bool have_data, pointer value,
                            Bool sendevent, XID* tag);
// LbxChangeWindowProperty for ChangeProperty, whose format and mode are
// checked already: the client's data, the event sent, no tag asked for.
int WriteClientProperty(Client* client, Window* pWin, Atom property, Atom type, int format,
                        int mode, unsigned long len, pointer value);
int ChangeWindowProperty(Window* pWin, Atom property, Atom type, int format, int mode,
                         unsigned long len, pointer value, Bool sendevent);
int DeleteProperty(Window* pWin, Atom propName);
void DeleteAllWindowProperties(Window* pWin);
// Unlinks and frees a property whose deletion was already announced.
void RemoveProperty(Window* pWin, Property* pProp);

// A property write's checks of its target, in their order: the window
// (write access), the property and type atoms, then the site policy, whose
// ignore sets *ignored and is no error.
int CheckPropertyWrite(Client* client, XID wid, Atom property, Atom type, Window** pWin,
                       bool* ignored);
int ProcChangeProperty(Client* client);
int ProcDeleteProperty(Client* client);
int ProcGetProperty(Client* client);
int ProcListProperties(Client* client);
int ProcRotateProperties(Client* client);

// WriteToClient under the reply-data writer's signature.
void fWriteToClient(Client* client, int size, void* data);

// The GetProperty and ListProperties headers for clients of the other byte
// order.
void SGetPropertyReply(Client* client, int size, void* reply);
void SListPropertiesReply(Client* client, int size, void* reply);
