// Callback lists.  Records marked deleted during a pass are still called in
// that pass and freed when the outermost pass ends.
#include "base/xalloc.h"
#include "core/resource/dixutils.h"

namespace {

// Addresses of every list pointer made by CreateCallbackList.
CallbackList*** listsToCleanup;
// Counts slots, including those emptied when their list was deleted.
int numCallbackListsToCleanup;

// Puts the new record at the head. A pass already under way has gone past the head, so it does not
// call the new record.
Bool DefaultAddCallback(CallbackList** pcbl, CallbackProcPtr callback, pointer data) {
    auto* rec = XallocArray<CallbackRec>(1);
    if (!rec) return FALSE;
    *rec = CallbackRec{callback, data, FALSE, (*pcbl)->list};
    (*pcbl)->list = rec;
    return TRUE;
}

Bool DefaultDeleteCallback(CallbackList** pcbl, CallbackProcPtr callback, pointer data) {
    CallbackList* cbl = *pcbl;
    // Walks the links rather than the records, so unlinking the first record needs no special
    // case.
    for (CallbackRec** link = &cbl->list; *link; link = &(*link)->next) {
        CallbackRec* rec = *link;
        // A record already marked in this pass is not found again, so the
        // count of marked records stays exact.
        if (rec->deleted || rec->proc != callback || rec->data != data) continue;
        if (cbl->inCallback) {
            rec->deleted = TRUE;
            cbl->numDeleted++;
        } else {
            *link = rec->next;
            Xfree(rec);
        }
        return TRUE;
    }
    return FALSE;
}

void DefaultCallCallbacks(CallbackList** pcbl, pointer callData) {
    CallbackList* cbl = *pcbl;
    // A depth, not a flag: a callback may call the same list again.
    cbl->inCallback++;
    for (CallbackRec* rec = cbl->list; rec; rec = rec->next)
        rec->proc(pcbl, rec->data, callData);
    // An inner pass leaves the marked records alone, because an outer pass may be standing on one
    // and still has to read its next pointer.
    if (--cbl->inCallback) return;
    // The count is now zero, so this second request really frees the list. cbl is gone afterwards,
    // hence the return before the sweep.
    if (cbl->deleted) {
        DeleteCallbackList(pcbl);
        return;
    }
    // Stops as soon as numDeleted reaches zero, so a pass without deletions costs no second walk.
    for (CallbackRec** link = &cbl->list; cbl->numDeleted > 0 && *link;) {
        CallbackRec* rec = *link;
        if (rec->deleted) {
            *link = rec->next;
            Xfree(rec);
            cbl->numDeleted--;
        } else {
            link = &rec->next;
        }
    }
}

void DefaultDeleteCallbackList(CallbackList** pcbl) {
    CallbackList* cbl = *pcbl;
    // Records and list are still in use by the running pass, so only a mark is left for
    // DefaultCallCallbacks to act on.
    if (cbl->inCallback) {
        cbl->deleted = TRUE;
        return;
    }
    for (int i = 0; i < numCallbackListsToCleanup; i++) {
        if (listsToCleanup[i] == pcbl) {
            // The slot is emptied, not closed up, so InitCallbackManager can keep counting through
            // the array while lists vanish. CreateCallbackList fills such slots again.
            listsToCleanup[i] = nullptr;
            break;
        }
    }
    CallbackRec* next;
    for (CallbackRec* rec = cbl->list; rec; rec = next) {
        next = rec->next;
        Xfree(rec);
    }
    Xfree(cbl);
    *pcbl = nullptr;
}

constexpr CallbackFuncs DefaultCallbackFuncs = {
    DefaultAddCallback,
    DefaultDeleteCallback,
    DefaultCallCallbacks,
    DefaultDeleteCallbackList,
};

} // namespace

// The procedures are copied into the list, so the caller's cbfuncs need not outlive the call. A
// null cbfuncs selects the default set.
Bool CreateCallbackList(CallbackList** pcbl, const CallbackFuncs* cbfuncs) {
    if (!pcbl) return FALSE;
    auto* cbl = XallocArray<CallbackList>(1);
    if (!cbl) return FALSE;
    *cbl = CallbackList{cbfuncs ? *cbfuncs : DefaultCallbackFuncs, 0, FALSE, 0, nullptr};
    *pcbl = cbl;
    for (int i = 0; i < numCallbackListsToCleanup; i++) {
        if (!listsToCleanup[i]) {
            listsToCleanup[i] = pcbl;
            return TRUE;
        }
    }
    listsToCleanup = static_cast<CallbackList***>(XNFrealloc(
        listsToCleanup,
        sizeof(CallbackList**) * (static_cast<unsigned long>(numCallbackListsToCleanup) + 1)));
    listsToCleanup[numCallbackListsToCleanup++] = pcbl;
    return TRUE;
}

Bool AddCallback(CallbackList** pcbl, CallbackProcPtr callback, pointer data) {
    if (!pcbl) return FALSE;
    // The first callback creates its list, so owners of a hook can start with a null pointer.
    if (!*pcbl && !CreateCallbackList(pcbl, nullptr)) return FALSE;
    return (*pcbl)->funcs.AddCallback(pcbl, callback, data);
}

Bool DeleteCallback(CallbackList** pcbl, CallbackProcPtr callback, pointer data) {
    if (!pcbl || !*pcbl) return FALSE;
    return (*pcbl)->funcs.DeleteCallback(pcbl, callback, data);
}

void CallCallbacks(CallbackList** pcbl, pointer callData) {
    if (!pcbl || !*pcbl) return;
    (*pcbl)->funcs.CallCallbacks(pcbl, callData);
}

void DeleteCallbackList(CallbackList** pcbl) {
    if (!pcbl || !*pcbl) return;
    (*pcbl)->funcs.DeleteCallbackList(pcbl);
}

void InitCallbackManager() {
    // Emptied slots hold null, which DeleteCallbackList ignores.
    for (int i = 0; i < numCallbackListsToCleanup; i++)
        DeleteCallbackList(listsToCleanup[i]);
    Xfree(listsToCleanup);
    listsToCleanup = nullptr;
    numCallbackListsToCleanup = 0;
}
