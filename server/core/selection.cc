// The selection table and SetSelectionOwner, GetSelectionOwner and
// ConvertSelection.
#include <cstring>

#include "core/atom.h"
#include "core/atomrequests.h"
#include "core/client.h"
#include "core/dispatch.h"
#include "core/dixutils.h"
#include "core/events.h"
#include "core/resource.h"
#include "core/swap.h"
#include "core/window.h"
#include "core/xerrors.h"
#include "core/xevent.h"
#include "os/io.h"
#include "os/xalloc.h"

Selection* CurrentSelections;
int NumCurrentSelections;

namespace {

constexpr int X_GetSelectionOwner = 23;

struct GetSelectionOwnerReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 owner;
    CARD8 pad[20];
};
static_assert(sizeof(GetSelectionOwnerReply) == 32);

CARD32 Read32(const CARD8* at) {
    CARD32 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

Selection* FindSelection(Atom selection) {
    for (int i = 0; i < NumCurrentSelections; i++)
        if (CurrentSelections[i].selection == selection) return &CurrentSelections[i];
    return nullptr;
}

void Disown(Selection& entry) {
    entry.window = None;
    entry.pWin = nullptr;
    entry.client = nullptr;
}

} // namespace

void InitSelections() {
    Xfree(CurrentSelections);
    CurrentSelections = nullptr;
    NumCurrentSelections = 0;
}

void DeleteWindowFromAnySelections(Window* pWin) {
    for (int i = 0; i < NumCurrentSelections; i++)
        if (CurrentSelections[i].pWin == pWin) Disown(CurrentSelections[i]);
}

void DeleteClientFromAnySelections(Client* client) {
    for (int i = 0; i < NumCurrentSelections; i++)
        if (CurrentSelections[i].client == client) Disown(CurrentSelections[i]);
}

// Request: owner window, selection, time.
int ProcSetSelectionOwner(Client* client) {
    if (client->reqLen != 4) return BadLength;
    const CARD8* request = client->requestBuffer;
    XID window = Read32(request + 4);
    Atom selection = Read32(request + 8);
    CARD32 clientTime = Read32(request + 12);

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
        if (CompareTimeStamps(time, entry->lastTimeChanged) == EARLIER) return Success;
        if (entry->client && (!pWin || entry->client != client)) {
            xEvent event{};
            event.u.u.type = SelectionClear;
            event.u.selectionClear.time = time.milliseconds;
            event.u.selectionClear.window = entry->window;
            event.u.selectionClear.atom = selection;
            TryClientEvents(entry->client, &event, 1, NoEventMask, NoEventFilter, nullptr);
        }
    } else {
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
    entry->client = pWin ? client : nullptr;
    return client->exceptionStatus;
}

int ProcGetSelectionOwner(Client* client) {
    if (client->reqLen != 2) return BadLength;
    Atom selection = Read32(client->requestBuffer + 4);
    if (!ValidAtom(selection)) {
        client->errorValue = selection;
        return BadAtom;
    }
    const Selection* entry = FindSelection(selection);
    GetSelectionOwnerReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.owner = entry ? entry->window : None;
    if (client->swapped)
        ReplySwapVector[X_GetSelectionOwner](client, sizeof reply, &reply);
    else
        WriteToClient(client, sizeof reply, reinterpret_cast<const char*>(&reply));
    return client->exceptionStatus;
}

// Request: requestor window, selection, target, property, time.
int ProcConvertSelection(Client* client) {
    if (client->reqLen != 6) return BadLength;
    const CARD8* request = client->requestBuffer;
    XID requestor = Read32(request + 4);
    Atom selection = Read32(request + 8);
    Atom target = Read32(request + 12);
    Atom property = Read32(request + 16);
    CARD32 time = Read32(request + 20);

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
        if (TryClientEvents(entry->client, &event, 1, NoEventMask, NoEventFilter, nullptr) > 0)
            return client->exceptionStatus;
    }
    xEvent event{};
    event.u.u.type = SelectionNotify;
    event.u.selectionNotify.time = time;
    event.u.selectionNotify.requestor = requestor;
    event.u.selectionNotify.selection = selection;
    event.u.selectionNotify.target = target;
    event.u.selectionNotify.property = None;
    TryClientEvents(client, &event, 1, NoEventMask, NoEventFilter, nullptr);
    return client->exceptionStatus;
}

void SGetSelectionOwnerReply(Client* client, int size, void* reply) {
    auto* bytes = static_cast<char*>(reply);
    CARD16 sequence;
    CARD32 owner;
    std::memcpy(&sequence, bytes + 2, sizeof sequence);
    std::memcpy(&owner, bytes + 8, sizeof owner);
    sequence = Swap16(sequence);
    owner = Swap32(owner);
    std::memcpy(bytes + 2, &sequence, sizeof sequence);
    std::memcpy(bytes + 8, &owner, sizeof owner);
    WriteToClient(client, size, bytes);
}
