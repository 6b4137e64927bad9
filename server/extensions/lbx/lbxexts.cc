// Until the low-bandwidth extension exists no proxy can connect, so there
// is no list of its own to keep; its answers are the registry's.
#include "extensions/lbx/lbxexts.h"

#include <cstring>

#include "core/dispatch/extension.h"
#include "core/dispatch/lbxhooks.h"
#include "extensions/lbx/lbxcmap.h"
#include "extensions/lbx/lbxtags.h"

Bool LbxAddExtension(const char*, int, int, int) {
    return TRUE;
}

Bool LbxAddExtensionAlias(int, const char*) {
    return TRUE;
}

// Its list would mirror the registry, so a name is known exactly when the
// registry knows it.
Bool LbxDeclareExtensionSecurity(const char* name, Bool) {
    return name && FindExtension(name, static_cast<int>(std::strlen(name))) >= 0;
}

void LbxCloseDownExtensions() {}

// Without proxies no tag waits for anyone.
void ProcessQTagZombies() {}

// Registers nothing until the extension lands.
void LbxExtensionInit() {}

void LbxInstallHooks() {
    lbxHooks = LbxHooks{
        .LbxAddExtension = LbxAddExtension,
        .LbxAddExtensionAlias = LbxAddExtensionAlias,
        .LbxDeclareExtensionSecurity = LbxDeclareExtensionSecurity,
        .LbxCloseDownExtensions = LbxCloseDownExtensions,
        .ProcessQTagZombies = ProcessQTagZombies,
        .LbxCheckCmapGrabbed = LbxCheckCmapGrabbed,
        .LbxDisableSmartGrab = LbxDisableSmartGrab,
        .LbxBeginFreeCellsEvent = LbxBeginFreeCellsEvent,
        .LbxAddFreeCellToEvent = LbxAddFreeCellToEvent,
        .LbxEndFreeCellsEvent = LbxEndFreeCellsEvent,
        .LbxSortPixelList = LbxSortPixelList,
        .LbxCheckColorRequest = LbxCheckColorRequest,
        .LbxFreeFontTag = LbxFreeFontTag,
        .TagDeleteTag = TagDeleteTag,
        .LbxStallPropRequest = LbxStallPropRequest,
    };
}
