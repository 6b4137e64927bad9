// ChangeProperty, DeleteProperty, GetProperty, ListProperties and
// RotateProperties, their reply swappers and their registration.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/lbxhooks.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/property/atom.h"
#include "core/property/property.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "os/securityhooks.h"

namespace {

// Turns property requests into reads and changes of a window's property list. A handler looks up
// its window with the access it needs, checks what else the request names, and only then touches
// the list, so a bad window, atom or value is refused before any property changes. Writes and
// deletions go through the property functions, which also send PropertyNotify; reads walk the list
// directly. Replies start as a fixed 32-byte header, and a value or atom list follows it through
// WriteReplyData. The layouts at the end describe those headers by byte offset for clients of the
// other byte order.
constexpr Atom AnyPropertyType = 0;
// The largest element count whose request length can be expressed.
constexpr CARD32 MaxChangeCount = 0x3ffffff9;

struct xGetPropertyReply {
    BYTE type;
    CARD8 format;
    CARD16 sequenceNumber;
    CARD32 length;
    Atom propertyType;
    CARD32 bytesAfter;
    CARD32 nItems;
    CARD32 pad1, pad2, pad3;
};
static_assert(sizeof(xGetPropertyReply) == 32);

struct xListPropertiesReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nProperties;
    CARD16 pad2;
    CARD32 pad3, pad4, pad5, pad6, pad7;
};
static_assert(sizeof(xListPropertiesReply) == 32);

// A GetProperty reply with no data: the property is missing, hidden, or of
// another type than asked for.
void WriteEmptyGetPropertyReply(Client* client, Atom type, int format, CARD32 bytesAfter) {
    auto reply = StartReply<xGetPropertyReply>(client);
    reply.format = static_cast<CARD8>(format);
    reply.propertyType = type;
    // Only a type mismatch passes a size here, that of the whole value; a missing or hidden
    // property reports 0.
    reply.bytesAfter = bytesAfter;
    WriteReply(client, X_GetProperty, &reply);
}

} // namespace

void fWriteToClient(Client* client, int size, void* data) {
    WriteToClient(client, size, static_cast<const char*>(data));
}

// Request: mode, window, property, type, format, three unused bytes,
// element count, data.
int CheckPropertyWrite(Client* client, XID wid, Atom property, Atom type, Window** pWin,
                       bool* ignored) {
    *pWin = SecurityLookupWindow(wid, client, SecurityWriteAccess);
    if (!*pWin) return BadWindow;
    if (!ValidAtom(property)) {
        client->errorValue = property;
        return BadAtom;
    }
    if (!ValidAtom(type)) {
        client->errorValue = type;
        return BadAtom;
    }
    // The policy is asked only once both atoms are known to be valid. An answer other than the two
    // cases below lets the write go on.
    switch (
        securityHooks.SecurityCheckPropertyAccess(client, *pWin, property, SecurityWriteAccess)) {
    case SecurityErrorOperation:
        client->errorValue = property;
        return BadAtom;
    // The result is still Success, so a caller has to test the flag as well. It is only ever set
    // here, never cleared: the caller must start it at false.
    case SecurityIgnoreOperation:
        *ignored = true;
        break;
    }
    return Success;
}

int ProcChangeProperty(Client* client) {
    DeferCurrentTimeUpdate();
    // Its description holds the request to its six fixed units at least:
    // they are read as they lie, once the length is known to reach them.
    if (client->reqLen < 6) return BadLength;
    const CARD8* req = client->requestBuffer;
    // Copies the four bytes out, so the buffer needs no particular alignment. It does no bounds
    // check of its own; the length test above covers offsets up to 23.
    auto card32 = [req](std::size_t at) {
        CARD32 v;
        std::memcpy(&v, req + at, 4);
        return v;
    };
    int mode = req[1];
    XID wid = card32(4);
    Atom property = card32(8);
    Atom type = card32(12);
    int format = req[16];
    CARD32 count = card32(20);
    // Mode and format come before the length test, because the expected length cannot be worked
    // out from a format that is not 8, 16 or 32.
    if (mode != PropModeReplace && mode != PropModePrepend && mode != PropModeAppend) {
        client->errorValue = static_cast<XID>(mode);
        return BadValue;
    }
    if (format != 8 && format != 16 && format != 32) {
        client->errorValue = static_cast<XID>(format);
        return BadValue;
    }
    // At format 32 this limit means 0xffffffe4 data bytes; with the 24 fixed bytes and 3 for
    // rounding that is 0xffffffff, the most 32 bits can hold.
    if (count > MaxChangeCount) return BadLength;
    std::uint64_t bytes = static_cast<std::uint64_t>(count) * (static_cast<unsigned>(format) / 8);
    // The data is padded to whole units: 5 elements of format 8 give (24 + 5 + 3) / 4 = 8 units.
    // The match must be exact, since the write below copies as many bytes as the count says from
    // the request buffer.
    if (client->reqLen != (24 + bytes + 3) / 4) return BadLength;
    Window* pWin = nullptr;
    bool ignored = false;
    if (int rc = CheckPropertyWrite(client, wid, property, type, &pWin, &ignored); rc != Success)
        return rc;
    // To the client an ignored write looks like one that worked, but nothing is stored and no
    // event is sent.
    if (ignored) return Success;
    int err = WriteClientProperty(client, pWin, property, type, format, mode, count,
                                  client->requestBuffer + 24);
    if (err != Success) return err;
    return client->exceptionStatus;
}

int ProcDeleteProperty(Client* client) {
    DeferCurrentTimeUpdate();
    RequestView req(client);
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityWriteAccess);
    if (!pWin) return BadWindow;
    Atom property = req.Card32(8);
    if (!ValidAtom(property)) {
        client->errorValue = property;
        return BadAtom;
    }
    // The window lookup asked for write access; removing the property itself needs destroy access
    // from the policy.
    switch (
        securityHooks.SecurityCheckPropertyAccess(client, pWin, property, SecurityDestroyAccess)) {
    case SecurityErrorOperation:
        client->errorValue = property;
        return BadAtom;
    case SecurityIgnoreOperation:
        return Success;
    }
    // A property that does not exist also gives Success, without an event.
    int result = DeleteProperty(pWin, property);
    return Outcome(client, result);
}

// Request: delete flag, window, property, type, long offset, long length.
// Offsets and lengths are counted in 64 bits, so no request can wrap them.
int ProcGetProperty(Client* client) {
    RequestView req(client);
    CARD8 deleteFlag = req.Card8(1);
    // Only a deletion sends an event stamped with the current time, so a plain read does not ask
    // for a clock update.
    if (deleteFlag) DeferCurrentTimeUpdate();
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    Atom property = req.Card32(8);
    Atom type = req.Card32(12);
    CARD32 longOffset = req.Card32(16);
    CARD32 longLength = req.Card32(20);
    if (!ValidAtom(property)) {
        client->errorValue = property;
        return BadAtom;
    }
    if (deleteFlag > 1) {
        client->errorValue = deleteFlag;
        return BadValue;
    }
    if (type != AnyPropertyType && !ValidAtom(type)) {
        client->errorValue = type;
        return BadAtom;
    }

    Property* pProp = FindProperty(pWin, property);
    // Type None and format 0 tell the client that there is no such property. The policy is not
    // asked in this case.
    if (!pProp) {
        WriteEmptyGetPropertyReply(client, None, 0, 0);
        return client->exceptionStatus;
    }
    Mask access = SecurityReadAccess | (deleteFlag ? SecurityDestroyAccess : 0);
    switch (securityHooks.SecurityCheckPropertyAccess(client, pWin, property, access)) {
    case SecurityErrorOperation:
        client->errorValue = property;
        return BadAtom;
    case SecurityIgnoreOperation:
        // An ignored read still reports type and format, but no size and no data, and the property
        // stays even if the delete flag is set.
        WriteEmptyGetPropertyReply(client, pProp->type, pProp->format, 0);
        return client->exceptionStatus;
    }

    std::uint64_t unit = static_cast<std::uint64_t>(pProp->format) / 8;
    std::uint64_t n = unit * pProp->size;
    // This needs only the description, which the server keeps even when a proxy holds the bytes,
    // so it comes before the stall below. The property is not deleted.
    if (type != pProp->type && type != AnyPropertyType) {
        WriteEmptyGetPropertyReply(client, pProp->type, pProp->format, static_cast<CARD32>(n));
        return Success;
    }
    // The bytes are with the proxy and data is null here, so this must return before a reply is
    // begun.
    if (pProp->tagId && pProp->ownerProxy) {
        lbxHooks.LbxStallPropRequest(client, pProp);
        return client->exceptionStatus;
    }

    // Offset and length count 4-byte units whatever the format. An offset equal to the end is
    // allowed and yields an empty reply; only one beyond it is an error.
    std::uint64_t start = 4 * static_cast<std::uint64_t>(longOffset);
    if (start > n) {
        client->errorValue = longOffset;
        return BadValue;
    }
    // For 10 bytes of format 8, offset 1 and length 1 give start 4, len 4, bytesAfter 2 and one
    // unit of data. Length 2 gives len 6, bytesAfter 0 and two units, the last one padded. As
    // start is a multiple of 4 and n of the element size, len always holds whole elements.
    std::uint64_t len = std::min(n - start, 4 * static_cast<std::uint64_t>(longLength));
    auto reply = StartReply<xGetPropertyReply>(client);
    reply.bytesAfter = static_cast<CARD32>(n - start - len);
    reply.format = static_cast<CARD8>(pProp->format);
    reply.length = static_cast<CARD32>((len + 3) / 4);
    reply.nItems = static_cast<CARD32>(len / unit);
    reply.propertyType = pProp->type;

    // The property goes only when this read reaches the end of the value; a client reading in
    // pieces can set the flag each time and lose nothing before the last piece.
    bool deleting = deleteFlag && reply.bytesAfter == 0;
    if (deleting) DeliverPropertyEvent(pWin, pProp->propertyName, PropertyDelete);
    WriteReply(client, X_GetProperty, &reply);
    // The writer follows the element width, as swapping has to keep to whole elements; single
    // bytes go out unchanged. The length fits an int because no value exceeds MaxPropertyBytes.
    WriteReplyData(client,
                   pProp->format == 32   ? CopySwap32Write
                   : pProp->format == 16 ? CopySwap16Write
                                         : fWriteToClient,
                   static_cast<int>(len), static_cast<char*>(pProp->data) + start);
    // The record must last until its data has been written above. DeleteProperty would not do
    // here, as it would announce the deletion a second time.
    if (deleting) RemoveProperty(pWin, pProp);
    return client->exceptionStatus;
}

int ProcListProperties(Client* client) {
    Window* pWin = SecurityLookupWindow(RequestView(client).Card32(4), client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    unsigned long count = 0;
    for (Property* pProp = wUserProps(pWin); pProp; pProp = pProp->next)
        count++;
    // The names are gathered, newest property first, because the reply data is written from one
    // block. A window without properties allocates nothing and writes zero bytes.
    XPtr<Atom> atoms;
    if (count) {
        atoms.reset(XallocArray<Atom>(count));
        if (!atoms) return BadAlloc;
        unsigned long i = 0;
        for (Property* pProp = wUserProps(pWin); pProp; pProp = pProp->next)
            atoms[i++] = pProp->propertyName;
    }
    auto reply = StartReply<xListPropertiesReply>(client, static_cast<CARD32>(count));
    reply.nProperties = static_cast<CARD16>(count);
    WriteReply(client, X_ListProperties, &reply);
    WriteReplyData(client, Swap32Write, static_cast<int>(count * sizeof(Atom)), atoms.get());
    return client->exceptionStatus;
}

// Request: window, atom count, delta, atoms.  The named records are found
// through a table sorted by name, and repeated atoms through the atoms
// sorted, so a long list costs n log n.
int ProcRotateProperties(Client* client) {
    RequestView req(client);
    unsigned count = req.Card16(8);
    int delta = req.Int16(10);
    DeferCurrentTimeUpdate();
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityWriteAccess);
    if (!pWin) return BadWindow;
    // An empty list ends here, after the window check; further down, count is the divisor of two
    // remainders.
    if (count == 0) return Success;

    struct Entry {
        Atom name;
        Property* pProp;
    };
    unsigned long nProps = 0;
    for (Property* pProp = wUserProps(pWin); pProp; pProp = pProp->next)
        nProps++;
    XPtr<Entry> table;
    if (nProps) {
        table.reset(XallocArray<Entry>(nProps));
        if (!table) return BadAlloc;
        unsigned long i = 0;
        for (Property* pProp = wUserProps(pWin); pProp; pProp = pProp->next)
            table[i++] = Entry{pProp->propertyName, pProp};
        // A name occurs once in a window's list, so the binary search below finds the one record
        // that bears it.
        std::sort(table.get(), table.get() + nProps,
                  [](const Entry& x, const Entry& y) { return x.name < y.name; });
    }

    // The atoms follow at byte 12.
    auto atomAt = [&req](unsigned i) -> Atom { return req.Card32(12 + 4 * std::size_t{i}); };
    // An atom that comes again later in the list fails where it first
    // appears, so mark every place but the last of each atom.
    struct Place {
        Atom name;
        unsigned index;
        // The index breaks ties, so equal atoms stay in request order and the last of a run is the
        // last in the request.
        bool operator<(const Place& o) const {
            return name != o.name ? name < o.name : index < o.index;
        }
    };
    XPtr<Place> places(XallocArray<Place>(count));
    XPtr<bool> repeatedLater(XallocArray<bool>(count));
    XPtr<Property*> records(XallocArray<Property*>(count));
    if (!places || !repeatedLater || !records) return BadAlloc;
    for (unsigned i = 0; i < count; i++)
        places[i] = Place{atomAt(i), i};
    std::sort(places.get(), places.get() + count);
    // Atoms 7, 9, 7 sort to (7,0), (7,2), (9,1), which marks place 0 and leaves 1 and 2 unmarked.
    for (unsigned k = 0; k < count; k++)
        repeatedLater[places[k].index] = k + 1 < count && places[k + 1].name == places[k].name;

    // Every atom is checked and its record found before the first rename, so a failure halfway
    // leaves the list untouched. The first bad place in the list decides the error.
    for (unsigned i = 0; i < count; i++) {
        Atom atom = atomAt(i);
        if (!ValidAtom(atom)) {
            client->errorValue = atom;
            return BadAtom;
        }
        switch (securityHooks.SecurityCheckPropertyAccess(
            client, pWin, atom, SecurityReadAccess | SecurityWriteAccess)) {
        case SecurityErrorOperation:
            client->errorValue = atom;
            return BadAtom;
        case SecurityIgnoreOperation:
            // One ignored atom drops the whole rotation, not just its own part.
            return Success;
        }
        if (repeatedLater[i]) return BadMatch;
        Entry* end = table.get() + nProps;
        Entry* found = std::lower_bound(table.get(), end, atom,
                                        [](const Entry& e, Atom a) { return e.name < a; });
        // With no properties the table is null and empty, so found equals end and this answers
        // BadMatch.
        if (found == end || found->name != atom) return BadMatch;
        records[i] = found->pProp;
    }

    // Any delta, INT16_MIN included, reduced to 0 .. count - 1.
    int shift = delta % static_cast<int>(count);
    // The remainder takes the sign of delta: -1 with 3 atoms gives -1, which becomes 2.
    if (shift < 0) shift += static_cast<int>(count);
    if (shift == 0) return Success;
    // With atoms A, B, C and delta 1, the value named A becomes B, B becomes C and C becomes A.
    // Only names move, never data. The records had to be collected beforehand, since a lookup by
    // name in mid-loop could find one already renamed.
    for (unsigned i = 0; i < count; i++) {
        DeliverPropertyEvent(pWin, atomAt(i), PropertyNewValue);
        records[i]->propertyName = atomAt((i + static_cast<unsigned>(shift)) % count);
    }
    return Success;
}

namespace {

// The offsets of propertyType, bytesAfter and nItems in xGetPropertyReply; a field moved there has
// to move here too.
constexpr ReplyLayout getPropertyLayout = ReplyLayout().Card32(8, 12, 16);
// The 16-bit nProperties. The atoms after the header are not covered by this layout;
// ProcListProperties hands them to Swap32Write.
constexpr ReplyLayout listPropertiesLayout = ReplyLayout().Card16(8);

} // namespace

void SGetPropertyReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getPropertyLayout, reply, size);
}

void SListPropertiesReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, listPropertiesLayout, reply, size);
}
