// GetMap: the checks of the parts and ranges asked for, then one reply
// sized and written into one buffer.
#include <cstring>

#include "base/protocol.h"
#include "base/xptr.h"
#include "core/dispatch/requestview.h"
#include "os/os.h"
#include "xkb/xkbmapreply.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"
#include "xkb/xkbwirereply.h"

namespace {

// Answers a request for parts of the keyboard map. ProcXkbGetMap finds the keyboard, checks the
// two part masks and then the ranges, and gathers the result in one XkbMapReplyHeader; KeyRange
// fills a key range there or fails through RangeFailure, which packs the number of the failed
// check into the top byte of the error value. Sizing, writing and building the header then run in
// that order over the same XkbMapReplyHeader.
int RangeFailure(Client* client, CARD32 detail, CARD32 value) {
    return XkbRequestFailure(client, BadValue, (detail << 24) | value);
}

// A part's key range: the whole keyboard when full, else the range asked
// for, checked against the keycode range.
int KeyRange(Client* client, const XkbKeyboard* xkb, CARD16 full, CARD16 partial, CARD16 part,
             CARD8 first, CARD8 count, CARD32 detail, XkbMapRange* range) {
    if (full & part) {
        range->first = xkb->minKeyCode;
        range->count = static_cast<CARD8>(XkbNumKeys(xkb));
        return Success;
    }
    if (!(partial & part)) return Success;
    // Unsigned, so an empty range at key 0 is refused too.
    if (static_cast<unsigned>(first + count - 1) > xkb->maxKeyCode)
        return RangeFailure(client, detail,
                            (CARD32{first} << 16) | (CARD32{count} << 8) | xkb->maxKeyCode);
    // With keycodes 8 to 255, first 250 and count 10 would end at 259 and fail above, for the key
    // symbols with the value 0x05fa0aff; first 5 with count 1 fails here with 0x06050008.
    if (first < xkb->minKeyCode)
        return RangeFailure(client, detail + 1, (CARD32{first} << 16) | xkb->minKeyCode);
    range->first = first;
    range->count = count;
    return Success;
}

} // namespace

int ProcXkbGetMap(Client* client) {
    if (!XkbUsedExtension(client)) return BadAccess;
    RequestView req(client);
    const CARD16 spec = req.Card16(4), full = req.Card16(6), partial = req.Card16(8);
    int why = 0;
    InputDevice* device = _XkbLookupKeyboard(spec, &why);
    if (!device) return XkbBadKeyboard(client, why, spec);
    if (full & partial) return XkbRequestFailure(client, BadMatch, 0x01000000u | (full & partial));
    if (full & ~XkbMapAllParts)
        return XkbRequestFailure(client, BadValue, 0x02000000u | (full & 0xff00));
    if (partial & ~XkbMapAllParts)
        return XkbRequestFailure(client, BadValue, 0x03000000u | (partial & 0xff00));
    const XkbKeyboard* xkb = device->key->xkbInfo->description;
    XkbMapReplyHeader rep;
    rep.minKeyCode = xkb->minKeyCode;
    rep.maxKeyCode = xkb->maxKeyCode;
    rep.present = full | partial;
    // Without a client map there are no types: a non-empty type range is refused below, while a
    // request for all types goes on with none and the sizing drops the part.
    const CARD8 numTypes = xkb->clientMap ? xkb->clientMap->numTypes : 0;
    if (full & XkbKeyTypesMask) {
        rep.nTypes = numTypes;
    } else if (partial & XkbKeyTypesMask) {
        const CARD8 first = req.Card8(10), count = req.Card8(11);
        // The sum is an int and does not wrap at 256: 200 + 100 is compared as 300.
        if (first + count > numTypes)
            return XkbRequestFailure(client, BadValue,
                                     0x04000000u | (CARD32{numTypes} << 16) | (CARD32{first} << 8) |
                                         count);
        rep.firstType = first;
        rep.nTypes = count;
    }
    struct Part {
        CARD16 part;
        std::size_t at;
        // Number of the upper-bound check; the lower-bound check reports detail + 1, so the
        // numbers in the tables go up by two.
        CARD32 detail;
        XkbMapRange* range;
    };
    const Part before[] = {{XkbKeySymsMask, 12, 0x05, &rep.syms},
                           {XkbKeyActionsMask, 14, 0x07, &rep.acts},
                           {XkbKeyBehaviorsMask, 16, 0x09, &rep.behaviors}};
    // The virtual modifier mask lies between the two groups, at byte 18 of the request, and is a
    // plain mask without a key range.
    const Part after[] = {{XkbExplicitComponentsMask, 20, 0x0b, &rep.explicitKeys},
                          {XkbModifierMapMask, 22, 0x0d, &rep.modMap},
                          {XkbVirtualModMapMask, 24, 0x0f, &rep.vmodMap}};
    for (const Part& p : before)
        if (int rc = KeyRange(client, xkb, full, partial, p.part, req.Card8(p.at),
                              req.Card8(p.at + 1), p.detail, p.range);
            rc != Success)
            return rc;
    if (full & XkbVirtualModsMask)
        rep.virtualMods = 0xffff;
    else if (partial & XkbVirtualModsMask)
        rep.virtualMods = req.Card16(18);
    for (const Part& p : after)
        if (int rc = KeyRange(client, xkb, full, partial, p.part, req.Card8(p.at),
                              req.Card8(p.at + 1), p.detail, p.range);
            rc != Success)
            return rc;
    const std::size_t size = XkbSizeMapSections(xkb, &rep);
    XkbWireReply reply(client, XkbMapHeaderSize + size);
    if (!reply) return BadAlloc;
    const std::size_t written =
        XkbWriteMapSections(xkb, rep, reply.Data() + XkbMapHeaderSize, size, client->swapped);
    // The length sent in the header comes from size, so sections of another length would put the
    // client out of step with the replies that follow.
    if (written != size) {
        ErrorF("BOGUS LENGTH in write keyboard desc, expected %d, got %d\n", static_cast<int>(size),
               static_cast<int>(written));
        return BadImplementation;
    }
    XkbPutMapHeader(rep, device->id, static_cast<CARD16>(client->sequence),
                    static_cast<CARD32>(size / 4), reply.Data());
    // The sections are already in the client's byte order, so the layout covers the header alone.
    return reply.Send(client, xkbMapLayout, XkbMapHeaderSize);
}
