// Lookups with the per-client cache, server time, name lower-casing and save sets.
#include "core/resource/dixutils.h"

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/resource.h"
#include "core/screen/drawable.h"

// Turns the IDs in requests into windows, drawables, GCs and clients, and adds helpers for time,
// names and save sets. For trusted clients the lookups try the one-entry cache in the client
// record before searching the resource table; other clients skip the cache, so each of their
// lookups reaches the access check made there. Only this window lookup fills the cache, while the
// drawable and GC lookups just read it. The time helpers extend the 32-bit millisecond clock with
// a count of its wraps.
Window* SecurityLookupWindow(XID id, Client* client, Mask accessMode) {
    // Set before the search, so that a handler given null already has the bad ID for its error.
    client->errorValue = id;
    if (id == None) return nullptr;
    if (client->trustLevel != XSecurityClientTrusted)
        return static_cast<Window*>(SecurityLookupIDByType(client, id, RT_WINDOW, accessMode));
    if (client->lastDrawableID == id) {
        Drawable* cached = client->lastDrawable;
        if (cached && cached->type == DrawableWindow) return reinterpret_cast<Window*>(cached);
        return nullptr;
    }
    pointer value = SecurityLookupIDByType(client, id, RT_WINDOW, accessMode);
    // Input-only windows are found but never cached.
    if (value && DrawableOf(value)->type == DrawableWindow) {
        client->lastDrawable = DrawableOf(value);
        client->lastDrawableID = id;
        // The cached GC is dropped along with the drawable it was used with.
        client->lastGCID = 0;
        client->lastGC = nullptr;
    }
    return static_cast<Window*>(value);
}

Window* LookupWindow(XID id, Client* client) {
    return SecurityLookupWindow(id, client, SecurityUnknownAccess);
}

Drawable* SecurityLookupDrawable(XID id, Client* client, Mask accessMode) {
    if (id == None) return nullptr;
    if (client->trustLevel != XSecurityClientTrusted)
        return DrawableOf(SecurityLookupIDByClass(client, id, RC_DRAWABLE, accessMode));
    if (client->lastDrawableID == id) return client->lastDrawable;
    Drawable* drawable = DrawableOf(SecurityLookupIDByClass(client, id, RC_DRAWABLE, accessMode));
    // Needed only after a search: SecurityLookupWindow caches no input-only window, so a cache hit
    // has no such test.
    if (drawable && drawable->type == UndrawableWindow) return nullptr;
    return drawable;
}

Drawable* SecurityLookupAnyDrawable(XID id, Client* client, Mask accessMode) {
    if (client->trustLevel == XSecurityClientTrusted && id != None && client->lastDrawableID == id)
        return client->lastDrawable;
    return DrawableOf(SecurityLookupIDByClass(client, id, RC_DRAWABLE, accessMode));
}

// lastGC is tested as well as the ID, because a cleared cache has lastGCID 0 and would otherwise
// match ID 0.
GC* SecurityLookupAnyGC(XID id, Client* client, Mask accessMode) {
    if (client->trustLevel == XSecurityClientTrusted && client->lastGC && client->lastGCID == id)
        return client->lastGC;
    return static_cast<GC*>(SecurityLookupIDByType(client, id, RT_GC, accessMode));
}

Drawable* LookupDrawable(XID id, Client* client) {
    return SecurityLookupDrawable(id, client, SecurityUnknownAccess);
}

// Finds the client that owns an existing resource. IDs of the server client and IDs the server
// made for a client (SERVER_BIT) give null.
Client* LookupClient(XID id, Client* client) {
    pointer value = SecurityLookupIDByClass(client, id, RC_ANY, SecurityReadAccess);
    int owner = CLIENT_ID(id);
    if (value && owner && clients[owner] && !(id & SERVER_BIT)) return clients[owner];
    return nullptr;
}

int CompareTimeStamps(TimeStamp a, TimeStamp b) {
    if (a.months < b.months) return EARLIER;
    if (a.months > b.months) return LATER;
    if (a.milliseconds < b.milliseconds) return EARLIER;
    if (a.milliseconds > b.milliseconds) return LATER;
    return SAMETIME;
}

// Picks the months value that puts ms closest to ref, using the signed 32-bit difference. With ref
// at month 5 and 0xFFFFFFF0 ms, an ms of 0x10 differs by +0x20 yet is the smaller number, so the
// clock has wrapped and the result is month 6.
TimeStamp TimeStampNear(TimeStamp ref, CARD32 ms) {
    TimeStamp t{ref.months, ms};
    auto delta = static_cast<INT32>(ms - ref.milliseconds);
    if (delta < 0 && ms > ref.milliseconds)
        t.months--; // before ref, across a wrap
    else if (delta >= 0 && ms < ref.milliseconds)
        t.months++; // after ref, across a wrap
    return t;
}

TimeStamp ClientTimeToServerTime(CARD32 c) {
    // Zero is the protocol's CurrentTime, not a moment on the clock.
    if (c == 0) return currentTime;
    return TimeStampNear(currentTime, c);
}

void CopyISOLatin1Lowered(unsigned char* dest, const unsigned char* source, int length) {
    for (int i = 0; i < length; i++) {
        unsigned char c = source[i];
        // Leaves out 0xD7, the multiplication sign, which sits among the capitals but has no lower
        // case. 0xC9 becomes 0xE9.
        if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE))
            c += 0x20;
        dest[i] = c;
    }
    // dest needs room for length + 1 bytes. A negative length gives an empty string.
    dest[length > 0 ? length : 0] = 0;
}

// Keeps each window at most once: inserting a present window or deleting an absent one succeeds
// and changes nothing.
int AlterSaveSetForClient(Client* client, Window* window, unsigned mode) {
    int count = client->numSaved;
    int j = 0;
    while (j < count && client->saveSet[j] != window)
        j++;
    if (mode == SetModeInsert) {
        if (j < count) return Success;
        Window** grown = XreallocArray(client->saveSet, static_cast<unsigned long>(count) + 1);
        if (!grown) return BadAlloc;
        grown[count] = window;
        client->saveSet = grown;
        client->numSaved = count + 1;
    } else if (mode == SetModeDelete) {
        if (j == count) return Success;
        for (int k = j; k + 1 < count; k++)
            client->saveSet[k] = client->saveSet[k + 1];
        count--;
        if (count) {
            Window** shrunk = XreallocArray(client->saveSet, static_cast<unsigned long>(count));
            // Failing to shrink is no error, as the larger old array still holds the set.
            if (shrunk) client->saveSet = shrunk;
        } else {
            Xfree(client->saveSet);
            client->saveSet = nullptr;
        }
        client->numSaved = count;
    }
    return Success;
}

// One delete per client is enough, since a save set holds no duplicates.
void DeleteWindowFromAnySaveSet(Window* window) {
    for (int i = 0; i < currentMaxClients; i++) {
        Client* client = clients[i];
        if (client && client->numSaved) AlterSaveSetForClient(client, window, SetModeDelete);
    }
}

void NoopDDA() {}

XID clientErrorValue;
