// The selection table and SetSelectionOwner, GetSelectionOwner and
// ConvertSelection.
#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/events.h"
#include "core/property/atom.h"
#include "core/property/atomrequests.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "core/window/window.h"

// Records who owns each selection and when that last changed, and passes conversion requests on to
// the owner. Claiming a selection adds or updates its entry and tells a displaced owner; a
// conversion either reaches the owner as an event or is refused to the asking client. When a
// window or client goes away its entries lose their owner but stay, so the change time still
// guards against older claims. Entries are dropped only all at once, by InitSelections. The array
// may move when it grows, so a pointer into it must not be kept past the next new entry.
Selection* CurrentSelections;
int NumCurrentSelections;

namespace {

struct GetSelectionOwnerReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 owner;
    CARD8 pad[20];
};
static_assert(sizeof(GetSelectionOwnerReply) == 32);

// An atom has one entry at most, since ProcSetSelectionOwner adds one only after this has returned
// null.
Selection* FindSelection(Atom selection) {
    for (int i = 0; i < NumCurrentSelections; i++)
        if (CurrentSelections[i].selection == selection) return &CurrentSelections[i];
    return nullptr;
}

// Window, pointer and client are cleared together, as the rest of the code takes them to agree.
// The atom and lastTimeChanged stay.
void Disown(Selection& entry) {
    entry.window = None;
    entry.pWin = nullptr;
    entry.client = nullptr;
}

} // namespace

// This also forgets the change times, so the next claim on any atom is not measured against an
// earlier one.
void InitSelections() {
    Xfree(CurrentSelections);
    CurrentSelections = nullptr;
    NumCurrentSelections = 0;
}

// Has to run while pWin is still valid, as the entries hold bare pointers. One window can own
// several selections, so the loop does not stop at the first match. No event is sent.
void DeleteWindowFromAnySelections(Window* pWin) {
    for (int i = 0; i < NumCurrentSelections; i++)
        if (CurrentSelections[i].pWin == pWin) Disown(CurrentSelections[i]);
}

// Needed besides the window case: an entry's client is the one that made the claim, and nothing
// requires the window to be its own.
void DeleteClientFromAnySelections(Client* client) {
    for (int i = 0; i < NumCurrentSelections; i++)
        if (CurrentSelections[i].client == client) Disown(CurrentSelections[i]);
}

// Request: owner window, selection, time.
int ProcSetSelectionOwner(Client* client) {
    RequestView req(client);
    XID window = req.Card32(4);
    Atom selection = req.Card32(8);
    CARD32 clientTime = req.Card32(12);

    // The clock is brought up to date first; against a stale one, a recent client time would count
    // as future and the claim would be dropped.
    UpdateCurrentTime();
    TimeStamp time = ClientTimeToServerTime(clientTime);
    // A time in the future is ignored before anything else is looked at.
    if (CompareTimeStamps(time, currentTime) == LATER) return Success;

    Window* pWin = nullptr;
    if (window != None) {
        pWin = SecurityLookupWindow(window, client, SecurityReadAccess);
        if (!pWin) return BadWindow;
    }
    if (!ValidAtom(selection)) {
        client->errorValue = selection;
        return BadAtom;
    }

    Selection* entry = FindSelection(selection);
    if (entry) {
        // Equal times are accepted: after a change at 500, a claim at 499 is silently ignored and
        // one at 500 goes through.
        if (CompareTimeStamps(time, entry->lastTimeChanged) == EARLIER) return Success;
        // The owner is told when the selection is given up or another client takes it, not when
        // the same client merely moves it to another window. The event names the old window, so it
        // must be sent before the entry is overwritten below.
        if (entry->client && (!pWin || entry->client != client)) {
            xEvent event{};
            event.u.u.type = SelectionClear;
            event.u.selectionClear.time = time.milliseconds;
            event.u.selectionClear.window = entry->window;
            event.u.selectionClear.atom = selection;
            TryClientEvents(entry->client, &event, 1, NoEventMask, NoEventFilter, nullptr);
        }
    } else {
        // The result goes to a local first, so a failed allocation leaves the old table and its
        // count in place. An entry is added even when window is None, which records the time.
        Selection* grown =
            XreallocArray(CurrentSelections, static_cast<unsigned long>(NumCurrentSelections) + 1);
        if (!grown) return BadAlloc;
        CurrentSelections = grown;
        entry = &CurrentSelections[NumCurrentSelections++];
        *entry = Selection{};
        entry->selection = selection;
    }
    entry->lastTimeChanged = time;
    entry->window = window;
    entry->pWin = pWin;
    // Without a window there is no owning client either, so no later event goes to a client that
    // gave the selection up.
    entry->client = pWin ? client : nullptr;
    return client->exceptionStatus;
}

int ProcGetSelectionOwner(Client* client) {
    Atom selection = RequestView(client).Card32(4);
    if (!ValidAtom(selection)) {
        client->errorValue = selection;
        return BadAtom;
    }
    const Selection* entry = FindSelection(selection);
    auto reply = StartReply<GetSelectionOwnerReply>(client);
    // A selection never claimed and one whose owner has gone both answer None.
    reply.owner = entry ? entry->window : None;
    WriteReply(client, X_GetSelectionOwner, &reply);
    return client->exceptionStatus;
}

// Request: requestor window, selection, target, property, time.
int ProcConvertSelection(Client* client) {
    RequestView req(client);
    XID requestor = req.Card32(4);
    Atom selection = req.Card32(8);
    Atom target = req.Card32(12);
    Atom property = req.Card32(16);
    CARD32 time = req.Card32(20);

    if (!SecurityLookupWindow(requestor, client, SecurityReadAccess)) return BadWindow;
    // The error names the atom that is actually wrong.
    for (Atom atom : {selection, target}) {
        if (!ValidAtom(atom)) {
            client->errorValue = atom;
            return BadAtom;
        }
    }
    if (property != None && !ValidAtom(property)) {
        client->errorValue = property;
        return BadAtom;
    }

    const Selection* entry = FindSelection(selection);
    // An owner window this client may not read is treated like no owner at all; without a
    // checkAccessProc no such test is made.
    if (entry && entry->window != None &&
        (!client->checkAccessProc || client->checkAccessProc(client, entry->window, RT_WINDOW,
                                                             SecurityReadAccess, entry->pWin))) {
        xEvent event{};
        event.u.u.type = SelectionRequest;
        event.u.selectionRequest.time = time;
        event.u.selectionRequest.owner = entry->window;
        event.u.selectionRequest.requestor = requestor;
        event.u.selectionRequest.selection = selection;
        event.u.selectionRequest.target = target;
        event.u.selectionRequest.property = property;
        // Once the event has reached the owner, the answer is up to the owner and the server sends
        // none itself. If it reached nobody, the refusal below follows.
        if (TryClientEvents(entry->client, &event, 1, NoEventMask, NoEventFilter, nullptr) > 0)
            return client->exceptionStatus;
    }
    xEvent event{};
    event.u.u.type = SelectionNotify;
    event.u.selectionNotify.time = time;
    event.u.selectionNotify.requestor = requestor;
    event.u.selectionNotify.selection = selection;
    event.u.selectionNotify.target = target;
    // Property None marks the conversion as refused, whatever property the client asked for.
    event.u.selectionNotify.property = None;
    TryClientEvents(client, &event, 1, NoEventMask, NoEventFilter, nullptr);
    return client->exceptionStatus;
}

namespace {

// The offset of owner in GetSelectionOwnerReply.
constexpr ReplyLayout getSelectionOwnerLayout = ReplyLayout().Card32(8);

} // namespace

void SGetSelectionOwnerReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getSelectionOwnerLayout, reply, size);
}
