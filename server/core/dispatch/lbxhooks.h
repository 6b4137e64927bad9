// What the core asks of the low-bandwidth extension.  The extension fills
// lbxHooks at start-up; until then, and in a server built without it, the
// entries answer as when no proxy is connected.
#pragma once

#include "base/misc.h"

struct Client;
struct Colormap;
struct Font;
struct Property;

struct LbxHooks {
    // The extension's own list of extensions, kept in step with the registry.
    Bool (*LbxAddExtension)(const char* name, int majorOpcode, int firstEvent, int firstError);
    Bool (*LbxAddExtensionAlias)(int index, const char* alias);
    Bool (*LbxDeclareExtensionSecurity)(const char* name, Bool secure);
    void (*LbxCloseDownExtensions)();
    // Frees tags waiting for clients that are gone.
    void (*ProcessQTagZombies)();

    // Proxies holding a grab on a map are told which cells became free.
    Bool (*LbxCheckCmapGrabbed)(Colormap* pmap);
    void (*LbxDisableSmartGrab)(Colormap* pmap);
    void (*LbxBeginFreeCellsEvent)(Colormap* pmap);
    void (*LbxAddFreeCellToEvent)(Colormap* pmap, CARD32 pixel);
    void (*LbxEndFreeCellsEvent)(Colormap* pmap);
    void (*LbxSortPixelList)(CARD32* pixels, int count);
    // Non-zero when the extension has answered an AllocColor,
    // AllocNamedColor, AllocColorCells or AllocColorPlanes request of a
    // proxied client itself; the core then sends nothing.
    int (*LbxCheckColorRequest)(Client* client, Colormap* pmap, const CARD8* request);

    // Forgets the font's tag; called when the font is closed for good.
    void (*LbxFreeFontTag)(Font* pFont);
    // Tells the proxies holding the tagged data to drop it, and frees the tag.
    void (*TagDeleteTag)(XID tag);
    // Fetches a proxy-held value: the client's request is re-read once the
    // value has arrived.
    void (*LbxStallPropRequest)(Client* client, Property* pProp);
    // A new tag over the data (of the given type and byte size), its id
    // also written to *owner; 0 when none could be made.
    XID (*TagSaveTag)(CARD16 dtype, int size, pointer data, XID* owner);
    // Records that proxy pid holds the tagged data.
    void (*TagMarkProxy)(XID tag, int pid);
    // The id of the proxy carrying the client, 0 for none.
    int (*LbxProxyID)(Client* client);
    // The core changed the modifier or the keyboard map.
    void (*LbxFlushModifierMapTag)();
    void (*LbxFlushKeyboardMapTag)();
};

extern LbxHooks lbxHooks;
