// What the device layer offers the protocol side at start-up and reset,
// and the delete functions of the resources it owns.
#pragma once

#include "base/protocol.h"
#include "core/dispatch/client.h"

struct PexFontHandle;

namespace pexdd {

// Built once per generation, at first use: the predefined lookup-table
// entries, the default pipeline attributes (pcflag, pcattr.h) and the pick
// devices' defaults.  Init clears the flags; reset frees what was built.
extern bool predef_initialized;
extern bool init_pick_flag;

// Success or an error code.
int ddpexInit();
void ddpexReset();

// What the device layer calls in the layers above it, installed by the
// protocol layer when the extension starts (null before: nothing is sent
// and no font is counted).
struct ddUpperHooks {
    // The MaxHitsReached event for the renderer, to its client.
    int (*maxHitsReached)(Client* client, XID rendererId);
    // A text-font entry starts (remove 0) or stops holding the font.
    int (*updateFontRefs)(PexFontHandle* handle, int remove);
};
extern ddUpperHooks upperHooks;

} // namespace pexdd

// Resource delete functions (pointer value, XID id) of device-layer objects.
// Each frees the handle it is given as well, at once or when its last user
// lets go of it, so the handle must come from Xalloc.
int DeleteStructure(pointer value, XID id);
int FreePickMeasure(pointer value, XID id);
int FreeNameSet(pointer value, XID id);
int FreeLUT(pointer value, XID id);

// The font a text-font entry holds where it names none; opened when the
// extension starts.
extern PexFontHandle* defaultPEXFont;
