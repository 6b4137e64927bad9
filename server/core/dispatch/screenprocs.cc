// Procedures registered by name per screen, for extensions to find.
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/extension.h"
#include "core/gc/gc.h"
#include "core/screen/screen.h"

// Keeps a growing array of name and procedure pairs for each screen number. Registration fills it
// and lookup scans it front to back by exact, case-sensitive name; the GC variants find the screen
// through gc->pScreen. A name occurs at most once per screen, since registering it again replaces
// its procedure in place.
ScreenProcEntry AuxillaryScreenProcs[MAXSCREENS];

Bool RegisterScreenProc(const char* name, Screen* screen, ExtensionLookupProc proc) {
    if (!name || !screen || screen->myNum < 0 || screen->myNum >= MAXSCREENS) return FALSE;
    ScreenProcEntry& entry = AuxillaryScreenProcs[screen->myNum];
    for (int i = 0; i < entry.num; i++) {
        if (std::strcmp(entry.procList[i].name, name) == 0) {
            entry.procList[i].proc = proc;
            return TRUE;
        }
    }
    std::size_t length = std::strlen(name);
    XPtr<char> copy = XPtrArray<char>(length + 1);
    if (!copy) return FALSE;
    std::memcpy(copy.get(), name, length + 1);
    // The copied name stays with its smart pointer until the array has grown, so a failure here
    // frees the copy and leaves the entry unchanged; num rises only once the slot is filled.
    ProcEntry* grown = XreallocArray(entry.procList, static_cast<unsigned long>(entry.num) + 1);
    if (!grown) return FALSE;
    entry.procList = grown;
    entry.procList[entry.num++] = ProcEntry{copy.release(), proc};
    return TRUE;
}

Bool RegisterProc(const char* name, GC* gc, ExtensionLookupProc proc) {
    return RegisterScreenProc(name, gc->pScreen, proc);
}

ExtensionLookupProc LookupProc(const char* name, GC* gc) {
    Screen* screen = gc->pScreen;
    if (!name || !screen || screen->myNum < 0 || screen->myNum >= MAXSCREENS) return nullptr;
    const ScreenProcEntry& entry = AuxillaryScreenProcs[screen->myNum];
    for (int i = 0; i < entry.num; i++)
        if (std::strcmp(entry.procList[i].name, name) == 0) return entry.procList[i].proc;
    return nullptr;
}

Bool XpClientIsBitmapClient(Client*) {
    return TRUE;
}

Bool XpClientIsPrintClient(Client*, FontPathElement*) {
    return FALSE;
}
