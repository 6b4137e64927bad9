// Block and wakeup handlers.  Removal during a pass only marks the entry;
// the outermost pass compacts the table when it ends.
#include <cstring>

#include "base/xalloc.h"
#include "core/resource/dixutils.h"
#include "core/screen/screen.h"

namespace {

// Runs two sets of hooks around the server's wait: those of each screen and those registered in a
// growing table. BlockHandler calls the screens first and then the table from first to last;
// WakeupHandler goes through both in the opposite order, so the hooks nest like brackets. Both
// passes raise inHandler, which tells RemoveBlockAndWakeupHandlers to mark an entry instead of
// moving the table under a running loop. The marks are cleared away by RemoveDeletedHandlers at
// the end of the outermost pass.
struct BlockHandlerEntry {
    BlockHandlerProcPtr BlockHandler;
    WakeupHandlerProcPtr WakeupHandler;
    pointer blockData;
    Bool deleted;
};

BlockHandlerEntry* handlers;
int numHandlers;
int sizeHandlers;
// Depth of passes in progress, since a handler may itself start another pass.
int inHandler;
Bool handlerDeleted;

void RemoveDeletedHandlers() {
    // Runs before the caller lowers inHandler, so 1 means the outermost pass. At 2 an outer loop
    // still holds an index into the table, and compacting would shift entries under it.
    if (inHandler != 1 || !handlerDeleted) return;
    int kept = 0;
    for (int i = 0; i < numHandlers; i++) {
        if (!handlers[i].deleted) handlers[kept++] = handlers[i];
    }
    numHandlers = kept;
    handlerDeleted = FALSE;
}

} // namespace

Bool RegisterBlockAndWakeupHandlers(BlockHandlerProcPtr blockHandler,
                                    WakeupHandlerProcPtr wakeupHandler, pointer data) {
    // The table grows by one entry at a time. A failed allocation leaves the old table and its
    // count as they were.
    if (numHandlers >= sizeHandlers) {
        BlockHandlerEntry* grown =
            XreallocArray(handlers, static_cast<unsigned long>(numHandlers) + 1);
        if (!grown) return FALSE;
        handlers = grown;
        sizeHandlers = numHandlers + 1;
    }
    handlers[numHandlers++] = BlockHandlerEntry{blockHandler, wakeupHandler, data, FALSE};
    return TRUE;
}

void RemoveBlockAndWakeupHandlers(BlockHandlerProcPtr blockHandler,
                                  WakeupHandlerProcPtr wakeupHandler, pointer data) {
    for (int i = 0; i < numHandlers; i++) {
        BlockHandlerEntry& entry = handlers[i];
        // All three values must match, so one procedure may be registered several times with
        // different data. Only the first match is removed per call.
        if (entry.deleted || entry.BlockHandler != blockHandler ||
            entry.WakeupHandler != wakeupHandler || entry.blockData != data)
            continue;
        if (inHandler) {
            entry.deleted = TRUE;
            handlerDeleted = TRUE;
        } else {
            std::memmove(&handlers[i], &handlers[i + 1],
                         sizeof(BlockHandlerEntry) * (numHandlers - i - 1));
            numHandlers--;
        }
        return;
    }
}

void InitBlockAndWakeupHandlers() {
    Xfree(handlers);
    handlers = nullptr;
    numHandlers = 0;
    sizeHandlers = 0;
    handlerDeleted = FALSE;
}

void BlockHandler(struct timeval** pTimeout, pointer pReadmask) {
    ++inHandler;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        Screen* pScreen = screenInfo.screens[i];
        if (pScreen->BlockHandler)
            pScreen->BlockHandler(i, pScreen->blockData, pTimeout, pReadmask);
    }
    // Handlers registered during the pass are reached too.
    for (int i = 0; i < numHandlers; i++)
        handlers[i].BlockHandler(handlers[i].blockData, pTimeout, pReadmask);
    RemoveDeletedHandlers();
    --inHandler;
}

void WakeupHandler(int result, pointer pReadmask) {
    ++inHandler;
    for (int i = numHandlers - 1; i >= 0; i--)
        handlers[i].WakeupHandler(handlers[i].blockData, result, pReadmask);
    for (int i = 0; i < screenInfo.numScreens; i++) {
        Screen* pScreen = screenInfo.screens[i];
        if (pScreen->WakeupHandler)
            pScreen->WakeupHandler(i, pScreen->wakeupData, result, pReadmask);
    }
    RemoveDeletedHandlers();
    --inHandler;
}
