// Hooks into the main loop (callback lists, block and wakeup handlers,
// work procedures, sleeping clients) and the lookups and time helpers that
// request handlers share.
#pragma once

#include <sys/time.h>

#include "core/dispatch/client.h"
#include "core/resource/timestamp.h"

// Callback lists: (procedure, data) pairs called newest first with one item
// of call data; deletions during a pass take effect when it ends.
using CallbackProcPtr = void (*)(CallbackList** pcbl, pointer data, pointer callData);
struct CallbackFuncs {
    Bool (*AddCallback)(CallbackList** pcbl, CallbackProcPtr callback, pointer data);
    Bool (*DeleteCallback)(CallbackList** pcbl, CallbackProcPtr callback, pointer data);
    void (*CallCallbacks)(CallbackList** pcbl, pointer callData);
    void (*DeleteCallbackList)(CallbackList** pcbl);
};
struct CallbackRec {
    CallbackProcPtr proc;
    pointer data;
    Bool deleted;
    CallbackRec* next;
};
struct CallbackList {
    CallbackFuncs funcs;
    int inCallback; // call passes in progress
    Bool deleted;   // the list was deleted during a pass
    int numDeleted; // records marked deleted during a pass
    CallbackRec* list;
};

Bool CreateCallbackList(CallbackList** pcbl, const CallbackFuncs* cbfuncs);
Bool AddCallback(CallbackList** pcbl, CallbackProcPtr callback, pointer data);
Bool DeleteCallback(CallbackList** pcbl, CallbackProcPtr callback, pointer data);
void CallCallbacks(CallbackList** pcbl, pointer callData);
void DeleteCallbackList(CallbackList** pcbl);
void InitCallbackManager();

// Block and wakeup handlers, called by the wait loop around its wait.
using BlockHandlerProcPtr = void (*)(pointer data, struct timeval** pTimeout, pointer pReadmask);
using WakeupHandlerProcPtr = void (*)(pointer data, int result, pointer pReadmask);
Bool RegisterBlockAndWakeupHandlers(BlockHandlerProcPtr blockHandler,
                                    WakeupHandlerProcPtr wakeupHandler, pointer data);
void RemoveBlockAndWakeupHandlers(BlockHandlerProcPtr blockHandler,
                                  WakeupHandlerProcPtr wakeupHandler, pointer data);
void InitBlockAndWakeupHandlers();
void BlockHandler(struct timeval** pTimeout, pointer pReadmask);
void WakeupHandler(int result, pointer pReadmask);

// Work procedures run by the wait loop until they answer true.
using WorkProcPtr = Bool (*)(Client* client, pointer closure);
Bool QueueWorkProc(WorkProcPtr function, Client* client, pointer closure);
void ProcessWorkQueue();
void ProcessWorkQueueZombies();

// Sleeping clients: ignored by the OS layer until signalled or woken.
using SleepProcPtr = Bool (*)(Client* client, pointer closure);
Bool ClientSleep(Client* client, SleepProcPtr function, pointer closure);
Bool ClientSignal(Client* client);
void ClientWakeup(Client* client);
Bool ClientIsAsleep(Client* client);

// Lookups with the per-client one-entry cache.
Window* SecurityLookupWindow(XID id, Client* client, Mask accessMode);
Window* LookupWindow(XID id, Client* client);
Drawable* SecurityLookupDrawable(XID id, Client* client, Mask accessMode);
Drawable* LookupDrawable(XID id, Client* client);
// As SecurityLookupDrawable, but input-only windows are found too (for
// requests that answer about any drawable).
Drawable* SecurityLookupAnyDrawable(XID id, Client* client, Mask accessMode);
// A GC by ID, through the client's one-entry cache for trusted clients.
GC* SecurityLookupAnyGC(XID id, Client* client, Mask accessMode);
Client* LookupClient(XID id, Client* client);

void CopyISOLatin1Lowered(unsigned char* dest, const unsigned char* source, int length);

constexpr int SetModeInsert = 0;
constexpr int SetModeDelete = 1;
int AlterSaveSetForClient(Client* client, Window* window, unsigned mode);
void DeleteWindowFromAnySaveSet(Window* window);

void NoopDDA();
// The same for a procedure slot of any signature that returns nothing.
template <typename... Args> void NoopDDA(Args...) {}

// The bad value of the current request's error, set by the GC and colormap
// code for the request handler to report.
extern XID clientErrorValue;
