// The store of "MIT-MAGIC-COOKIE-1": cookies, newest first.
#include <cstring>

#include "base/xalloc.h"
#include "os/authpriv.h"

namespace {

struct MitAuth {
    MitAuth* next;
    unsigned short len;
    char* data;
    XID id;
};

// Lookups start here and stop at the first match, so when a cookie is stored twice the newer
// entry's id wins.
MitAuth* mit_auth = nullptr;

// Compares every byte whatever the first difference, so that the time a
// refusal takes tells nothing about how much of a guess was right.
bool SameCookie(const MitAuth* entry, unsigned short length, const char* data) {
    // Equal lengths are needed before the loop, which reads length bytes from both sides.
    if (entry->len != length) return false;
    unsigned char diff = 0;
    for (unsigned i = 0; i < length; i++)
        diff |= static_cast<unsigned char>(entry->data[i] ^ data[i]);
    // One differing bit is enough: 0x41 against 0x43 leaves 0x02 in diff, and later equal bytes
    // cannot clear it.
    return diff == 0;
}

void FreeEntry(MitAuth* entry) {
    // Wiped before release so the key does not linger in freed memory; explicit_bzero because a
    // plain memset here could be optimized away.
    if (entry->data) explicit_bzero(entry->data, entry->len);
    Xfree(entry->data);
    Xfree(entry);
}

// The 16 bytes of the last generated cookie; new data accumulates into them.
char cookie[16];

} // namespace

// Stores its own copy, so the caller keeps data. Returns 0 when memory runs out, with the list
// unchanged, since the entry is linked in last.
int MitAddCookie(unsigned short dataLength, const char* data, XID id) {
    auto* entry = XallocArray<MitAuth>(1);
    if (!entry) return 0;
    entry->data = nullptr;
    if (dataLength) {
        entry->data = XallocArray<char>(dataLength);
        if (!entry->data) {
            Xfree(entry);
            return 0;
        }
        std::memcpy(entry->data, data, dataLength);
    }
    entry->len = dataLength;
    entry->id = id;
    entry->next = mit_auth;
    mit_auth = entry;
    return 1;
}

XID MitToID(unsigned short dataLength, const char* data) {
    for (MitAuth* entry = mit_auth; entry; entry = entry->next)
        if (SameCookie(entry, dataLength, data)) return entry->id;
    return authNoID;
}

// Sets *reason only on refusal; on success it is left as it was.
XID MitCheckCookie(unsigned short dataLength, const char* data, Client*, const char** reason) {
    XID id = MitToID(dataLength, data);
    if (id == authNoID) *reason = "Invalid MIT-MAGIC-COOKIE-1 key";
    return id;
}

void MitResetCookie() {
    while (mit_auth) {
        MitAuth* next = mit_auth->next;
        FreeEntry(mit_auth);
        mit_auth = next;
    }
}

// On success *data points into the entry itself and is valid only until that cookie is removed or
// the store is reset.
int MitFromID(XID id, unsigned short* dataLength, const char** data) {
    for (MitAuth* entry = mit_auth; entry; entry = entry->next) {
        if (entry->id == id) {
            *dataLength = entry->len;
            *data = entry->data;
            return 1;
        }
    }
    return 0;
}

int MitRemoveCookie(unsigned short dataLength, const char* data) {
    // link addresses the pointer leading to the entry, so the head needs no special case. One
    // entry goes per call; an older duplicate still matches.
    for (MitAuth** link = &mit_auth; *link; link = &(*link)->next) {
        MitAuth* entry = *link;
        if (SameCookie(entry, dataLength, data)) {
            *link = entry->next;
            FreeEntry(entry);
            return 1;
        }
    }
    return 0;
}

XID MitGenerateCookie(unsigned short dataLength, const char* data, XID id,
                      unsigned short* dataLengthOut, const char** dataOut) {
    // Input past 16 bytes wraps round: byte 16 is added to cookie[0].
    for (unsigned i = 0; i < dataLength; i++)
        cookie[i % sizeof cookie] = static_cast<char>(cookie[i % sizeof cookie] + data[i]);
    if (!GenerateRandomData(sizeof cookie, cookie)) return authNoID;
    // The store copies the bytes; the caller gets the shared buffer, which the next call changes.
    if (!MitAddCookie(sizeof cookie, cookie, id)) return authNoID;
    *dataLengthOut = sizeof cookie;
    *dataOut = cookie;
    return id;
}
