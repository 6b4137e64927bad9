// ListComponents and GetKbdByName: component names read from the request,
// listed, or compiled and loaded into a new keyboard description that the
// reply shows in the forms of the other requests and that may replace the
// keyboard's own.
#include <algorithm>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/replyspec.h"
#include "core/dispatch/requestview.h"
#include "os/os.h"
#include "xkb/ddxload.h"
#include "xkb/xkbactions.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbleds.h"
#include "xkb/xkblist.h"
#include "xkb/xkbmapreply.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbreplies.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"

namespace {

constexpr CARD8 X_kbGetKbdByName = 23;

// Bytes legal in a component expression: those of a name, "%", "+" and
// "|" (bit c mod 8 of byte c / 8).
constexpr unsigned char componentExprLegal[32] = {
    0x00, 0x00, 0x00, 0x00, 0x20, 0xaf, 0xff, 0x83, 0xfe, 0xff, 0xff, 0x87, 0xfe, 0xff, 0xff, 0x17,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f, 0xff};

bool ExprCharLegal(unsigned char c) {
    return componentExprLegal[c >> 3] & (1u << (c & 7));
}

// GetKbdByName detail bits.
constexpr unsigned GBN_Types = 0x01, GBN_Compat = 0x02, GBN_ClientSyms = 0x04,
                   GBN_ServerSyms = 0x08, GBN_Indicators = 0x10, GBN_KeyNames = 0x20,
                   GBN_Geometry = 0x40, GBN_OtherNames = 0x80, GBN_All = 0xff;
constexpr unsigned XkmAllComponents = 0x7f;
constexpr CARD32 NamesKeyNames = 1u << 9, NamesKeyAliases = 1u << 10, NamesAll = 0x3fff;

std::size_t Pad4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// Reads the component specification at *at: its length byte and that many
// bytes, which must lie inside the request.  Keeps the legal bytes; none
// for an empty result.  *error gets BadLength or BadAlloc on failure.
char* GetComponentSpec(const RequestView& req, std::size_t* at, bool allowExpr, int* error) {
    const std::size_t size = req.Size();
    if (*at >= size) {
        *error = BadLength;
        return nullptr;
    }
    const std::size_t n = req.Card8(*at);
    const CARD8* bytes = req.Array<CARD8>(*at + 1, n);
    if (!bytes) {
        *error = BadLength;
        return nullptr;
    }
    *at += 1;
    if (n == 0) return nullptr;
    XPtr<char> str = XPtrArray<char>(n + 1);
    if (!str) {
        *error = BadAlloc;
        return nullptr;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; i++) {
        const CARD8 c = bytes[i];
        if (allowExpr ? ExprCharLegal(c) : XkbComponentCharLegal(c))
            str[kept++] = static_cast<char>(c);
    }
    *at += n;
    if (kept == 0) return nullptr;
    str[kept] = '\0';
    return str.release();
}

struct ListHolder {
    XkbComponentList list{};
    ~ListHolder() {
        for (char* p : list.patterns)
            Xfree(p);
        Xfree(list.pool);
    }
};

struct NamesHolder {
    XkbComponentNames names{};
    char** Field(int i) {
        char** const fields[] = {&names.keymap, &names.keycodes, &names.types,
                                 &names.compat, &names.symbols,  &names.geometry};
        return fields[i];
    }
    ~NamesHolder() {
        for (int i = 0; i < 6; i++)
            Xfree(*Field(i));
    }
};

char* Default() {
    char* s = XallocArray<char>(2);
    if (s) std::strcpy(s, "%");
    return s;
}

int MaxGroups(const XkbKeyboard* xkb) {
    int most = 0;
    if (!xkb->clientMap || !xkb->clientMap->keySymMap) return 0;
    for (int key = xkb->minKeyCode; key <= xkb->maxKeyCode; key++) {
        const int n = XkbNumGroups(xkb->clientMap->keySymMap[key].groupInfo);
        if (n > 3) return XkbNumKbdGroups;
        most = std::max(most, n);
    }
    return most;
}

// The embedded replies of one GetKbdByName, sized before any is written.
struct KbdByNamePlan {
    XkbMapReplyHeader map;
    std::size_t mapBytes = 0; // sections only
    CARD32 numSI = 0;
    XkbNamesLayout names;
    CARD8 firstKey = 0, nKeys = 0;
    std::size_t total = 32;
};

void PlanReplies(const XkbKeyboard* xkb, unsigned* reported, KbdByNamePlan* p) {
    const XkbMapRange whole{xkb->minKeyCode, static_cast<CARD8>(XkbNumKeys(xkb)), 0};
    if (!xkb->clientMap) {
        *reported &= ~(GBN_Types | GBN_ClientSyms | GBN_ServerSyms);
    } else if (*reported & (GBN_Types | GBN_ClientSyms | GBN_ServerSyms)) {
        XkbMapReplyHeader& m = p->map;
        m.minKeyCode = xkb->minKeyCode;
        m.maxKeyCode = xkb->maxKeyCode;
        if (*reported & (GBN_Types | GBN_ClientSyms)) {
            m.present |= XkbKeyTypesMask;
            m.nTypes = xkb->clientMap->numTypes;
        }
        if (*reported & GBN_ClientSyms) {
            m.present |= XkbKeySymsMask | XkbModifierMapMask;
            m.syms = m.modMap = whole;
        }
        if (*reported & GBN_ServerSyms) {
            m.present |= XkbExplicitComponentsMask | XkbKeyActionsMask | XkbKeyBehaviorsMask |
                         XkbVirtualModsMask | XkbVirtualModMapMask;
            m.explicitKeys = m.acts = m.behaviors = m.vmodMap = whole;
            m.virtualMods = 0xffff;
        }
        p->mapBytes = XkbSizeMapSections(xkb, &m);
        p->total += 40 + p->mapBytes;
    }
    if (!xkb->compatMap) {
        *reported &= ~GBN_Compat;
    } else if (*reported & GBN_Compat) {
        p->numSI = xkb->compatMap->numSI;
        p->total += XkbCompatMapReplySize(0x0f, p->numSI);
    }
    if (!xkb->indicators) {
        *reported &= ~GBN_Indicators;
    } else if (*reported & GBN_Indicators) {
        p->total += XkbIndicatorMapReplySize(0xffffffff);
    }
    if (!xkb->names) {
        *reported &= ~(GBN_KeyNames | GBN_OtherNames);
    } else if (*reported & (GBN_KeyNames | GBN_OtherNames)) {
        CARD32 which =
            (*reported & GBN_OtherNames) ? NamesAll & ~(NamesKeyNames | NamesKeyAliases) : 0;
        if (*reported & GBN_KeyNames) {
            which |= NamesKeyNames | NamesKeyAliases;
            p->firstKey = xkb->minKeyCode;
            p->nKeys = static_cast<CARD8>(XkbNumKeys(xkb));
        }
        p->names = XkbLayOutNames(xkb, which);
        p->total += XkbNamesReplySize(p->names);
    }
    if (!xkb->geometry) {
        *reported &= ~GBN_Geometry;
    } else if (*reported & GBN_Geometry) {
        p->total += XkbGeometryReplySize(xkb->geometry);
    }
}

// One embedded reply: where it lies in the whole, its size, and its head's
// size and layout.
struct EmbeddedReply {
    std::size_t at = 0, size = 0, head = 32;
    const ReplyLayout* layout = nullptr;
};
constexpr int MaxEmbedded = 5;

// Writes the embedded replies after the 32-byte head, their heads in the
// server's order and the rest in the client's; returns how many there are.
int WriteReplies(const XkbKeyboard* xkb, unsigned reported, const KbdByNamePlan& p, CARD8 id,
                 CARD16 sequence, bool swapped, CARD8* out, EmbeddedReply (&replies)[MaxEmbedded]) {
    int n = 0;
    std::size_t at = 32;
    auto add = [&](std::size_t size, std::size_t head, const ReplyLayout& layout) {
        replies[n++] = {at, size, head, &layout};
        at += size;
    };
    if (reported & (GBN_Types | GBN_ClientSyms | GBN_ServerSyms)) {
        XkbWriteMapSections(xkb, p.map, out + at + XkbMapHeaderSize, p.mapBytes, swapped);
        XkbPutMapHeader(p.map, id, sequence, static_cast<CARD32>(p.mapBytes / 4), out + at);
        add(XkbMapHeaderSize + p.mapBytes, XkbMapHeaderSize, xkbMapLayout);
    }
    if (reported & GBN_Compat) {
        XkbWriteCompatMapReply(XkbWireOut(out + at, swapped), id, sequence, xkb, 0x0f, 0, p.numSI);
        add(XkbCompatMapReplySize(0x0f, p.numSI), 32, xkbCompatMapLayout);
    }
    if (reported & GBN_Indicators) {
        XkbWriteIndicatorMapReply(XkbWireOut(out + at, swapped), id, sequence, xkb->indicators,
                                  0xffffffff);
        add(XkbIndicatorMapReplySize(0xffffffff), 32, xkbIndicatorMapLayout);
    }
    if (reported & (GBN_KeyNames | GBN_OtherNames)) {
        XkbWriteNamesReply(XkbWireOut(out + at, swapped), id, sequence, xkb, p.names, p.firstKey,
                           p.nKeys);
        add(XkbNamesReplySize(p.names), 32, xkbNamesLayout);
    }
    if (reported & GBN_Geometry) {
        XkbWriteGeometryReply(XkbWireOut(out + at, swapped), id, sequence, xkb->geometry->name,
                              xkb->geometry);
        add(XkbGeometryReplySize(xkb->geometry), 32, xkbGeometryLayout);
    }
    return n;
}

// The components found and those reported.
constexpr ReplyLayout kbdByNameLayout = ReplyLayout().Card16(12, 14);
static_assert(ReplyFits(kbdByNameLayout, 32));

// Ends what names keys of the description going away: the action
// filters and the software repeat, slow, bounce and mouse keys.
void CancelKeyActivity(XkbKeyboardServerInfo* xkbi) {
    XkbClearFilters(xkbi);
    for (OsTimerPtr timer :
         {xkbi->mouseKeyTimer, xkbi->slowKeysTimer, xkbi->bounceKeysTimer, xkbi->repeatKeyTimer})
        if (timer) TimerCancel(timer);
    xkbi->mouseKey = xkbi->slowKey = xkbi->inactiveKey = xkbi->repeatKey = 0;
}

// Puts the new description in place of the old, which is returned.
XkbKeyboard* Install(InputDevice* device, XkbKeyboard* fresh, bool geometryChanged) {
    XkbKeyboardServerInfo* xkbi = device->key->xkbInfo;
    XkbKeyboard* old = xkbi->description;
    CancelKeyActivity(xkbi);
    xkbi->description = fresh;
    if (device->kbdfeed && device->kbdfeed->xkb_sli) {
        XkbFreeSrvLedInfo(device->kbdfeed->xkb_sli);
        device->kbdfeed->xkb_sli = nullptr;
    }
    if (old->controls) *fresh->controls = *old->controls;
    fresh->controls->numGroups = static_cast<CARD8>(MaxGroups(fresh));
    if (fresh->clientMap && fresh->clientMap->modMap)
        std::memcpy(device->key->modifierMap, fresh->clientMap->modMap,
                    static_cast<std::size_t>(fresh->maxKeyCode) + 1);
    XkbUpdateCoreDescription(device, TRUE);
    XkbNewKeyboardNotify nkn{};
    nkn.deviceID = nkn.oldDeviceID = device->id;
    nkn.minKeyCode = fresh->minKeyCode;
    nkn.maxKeyCode = fresh->maxKeyCode;
    nkn.oldMinKeyCode = old->minKeyCode;
    nkn.oldMaxKeyCode = old->maxKeyCode;
    nkn.requestMajor = static_cast<CARD8>(XkbReqCode);
    nkn.requestMinor = X_kbGetKbdByName;
    nkn.changed = geometryChanged ? 3 : 1;
    XkbSendNewKeyboardNotify(device, &nkn);
    return old;
}

// UseExtension, then the keyboard.
int Prologue(Client* client, InputDevice** device) {
    *device = nullptr;
    if (!XkbUsedExtension(client)) return BadAccess;
    const CARD16 spec = RequestView(client).Card16(4);
    int why = 0;
    *device = _XkbLookupKeyboard(spec, &why);
    return *device ? Success : XkbBadKeyboard(client, why, spec);
}

} // namespace

// The counts of the six kinds, then those left out.
constexpr ReplyLayout listComponentsLayout = ReplyLayout().Card16(8, 10, 12, 14, 16, 18, 20);
static_assert(XkbComponentKinds == 6 && ReplyFits(listComponentsLayout, 32));

int ProcXkbListComponents(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, &device); rc != Success) return rc;
    RequestView req(client);
    ListHolder held;
    XkbComponentList& list = held.list;
    list.maxNames = req.Card16(6);
    std::size_t at = 8;
    for (char*& pattern : list.patterns) {
        int error = Success;
        pattern = GetComponentSpec(req, &at, false, &error);
        if (error != Success) return error;
    }
    if (Pad4(at) != req.Size()) return BadLength;
    if (int rc = XkbDDXList(device, &list, client); rc != Success) return rc;
    XkbWireReply reply(client, 32 + Pad4(static_cast<std::size_t>(list.nPool)));
    if (!reply) return BadAlloc;
    XkbWireOut head = reply.Head();
    head.Put8(1, device->id);
    for (int kind = 0; kind < XkbComponentKinds; kind++)
        head.Put16(8 + 2 * static_cast<std::size_t>(kind), static_cast<CARD16>(list.counts[kind]));
    head.Put16(20,
               static_cast<CARD16>(list.nFound > list.maxNames ? list.nFound - list.maxNames : 0));
    if (list.nPool) std::memcpy(reply.Data() + 32, list.pool, static_cast<std::size_t>(list.nPool));
    return reply.Send(client, listComponentsLayout);
}

int ProcXkbGetKbdByName(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, &device); rc != Success) return rc;
    RequestView req(client);
    NamesHolder held;
    XkbComponentNames& names = held.names;
    std::size_t at = 12;
    for (int i = 0; i < 6; i++) {
        int error = Success;
        *held.Field(i) = GetComponentSpec(req, &at, true, &error);
        if (error != Success) return error;
    }
    if (Pad4(at) != req.Size()) return BadLength;
    const unsigned need = req.Card16(6), asked = req.Card16(8);
    const bool load = req.Card8(10);
    if (asked & ~GBN_All)
        return XkbRequestFailure(client, BadValue, 0x01000000u | (asked & 0xff00));
    if (need & ~GBN_All) return XkbRequestFailure(client, BadValue, 0x02000000u | (need & 0xff00));
    const unsigned want = load ? GBN_All : asked | need;
    bool geometryChanged = false;
    char** defaults[4] = {};
    int nDefaults = 0;
    if (names.keymap) {
        geometryChanged = true;
    } else {
        if (!names.compat && (want & (GBN_Compat | GBN_Indicators)))
            defaults[nDefaults++] = &names.compat;
        if (!names.types && (want & GBN_Types)) defaults[nDefaults++] = &names.types;
        if (!names.symbols && (want & (GBN_ClientSyms | GBN_ServerSyms)))
            defaults[nDefaults++] = &names.symbols;
        geometryChanged = names.geometry && std::strcmp(names.geometry, "%") != 0;
        if (!names.geometry && (want & GBN_Geometry)) defaults[nDefaults++] = &names.geometry;
    }
    for (int i = 0; i < nDefaults; i++)
        if (!(*defaults[i] = Default())) return BadAlloc;
    unsigned fwant = XkbConvertGetByNameComponents(TRUE, want) | XkmVirtualModsMask;
    unsigned fneed = XkbConvertGetByNameComponents(TRUE, need);
    unsigned reported = XkbConvertGetByNameComponents(FALSE, fwant | fneed);
    if (load) {
        fwant |= XkmAllComponents;
        fneed |= XkmTypesMask | XkmCompatMapMask | XkmSymbolsMask | XkmKeyNamesMask;
    }
    if ((fwant | fneed) & XkmSymbolsMask) {
        fneed |= XkmSymbolsMask;
        fwant |= XkmTypesMask | XkmCompatMapMask;
    }
    XkbFileInfo finfo{};
    char mapName[1024] = {};
    const unsigned found =
        XkbDDXLoadKeymapByNames(device, &names, fwant, fneed, &finfo, mapName, sizeof mapName);
    XkbKeyboard* fresh = finfo.xkb;
    bool loaded = false;
    KbdByNamePlan plan;
    if (!fresh) {
        reported = 0;
    } else {
        loaded = load;
        // The new description takes the keyboard's controls: room for them
        // first, so that installing cannot fail.
        if (loaded && !fresh->controls && SrvXkbAllocControls(fresh, 0) != Success) {
            SrvXkbFreeKeyboard(fresh, 0, TRUE);
            return BadAlloc;
        }
        if ((load || (reported & (GBN_ClientSyms | GBN_ServerSyms))) && fresh->compatMap) {
            XkbChanges changes{};
            XkbUpdateDescActions(fresh, fresh->minKeyCode, static_cast<CARD8>(XkbNumKeys(fresh)),
                                 &changes);
        }
        SrvXkbApplyBoundVirtualMods(fresh, nullptr);
        PlanReplies(fresh, &reported, &plan);
    }
    const XkbKeyboard* current = device->key->xkbInfo->description;
    XPtr<CARD8> out(XcallocArray<CARD8>(plan.total));
    if (!out) {
        SrvXkbFreeKeyboard(fresh, 0, TRUE);
        return BadAlloc;
    }
    const bool swapped = client->swapped;
    const CARD16 sequence = static_cast<CARD16>(client->sequence);
    // The head in the server's order: its layout swaps it as it goes.
    XkbWireOut head(out.get(), false);
    head.PutReplyHead(sequence, plan.total);
    head.Put8(1, device->id);
    head.Put8(8, current->minKeyCode);
    head.Put8(9, current->maxKeyCode);
    head.Put8(10, loaded ? 1 : 0);
    head.Put16(12, static_cast<CARD16>(fresh ? found : 0));
    head.Put16(14, static_cast<CARD16>(reported));
    EmbeddedReply embedded[MaxEmbedded];
    const int nEmbedded = fresh ? WriteReplies(fresh, reported, plan, device->id, sequence, swapped,
                                               out.get(), embedded)
                                : 0;
    // One reply: its head, then each embedded one, head by its own layout.
    SendReply(client, kbdByNameLayout, out.get(), 32);
    for (int i = 0; i < nEmbedded; i++)
        XkbSendBuiltReply(client, *embedded[i].layout, out.get() + embedded[i].at, embedded[i].head,
                          embedded[i].size);
    XkbKeyboard* leftOver = loaded ? Install(device, fresh, geometryChanged) : fresh;
    SrvXkbFreeKeyboard(leftOver, 0, TRUE);
    return client->exceptionStatus;
}
