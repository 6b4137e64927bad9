/*
 * Lets a proxy cache the keyboard map, the modifier map and font information, so that a reply
 * carries the data only when that proxy does not hold them yet. A tag is a server resource whose
 * proxies mask records the holders. The reply procedures find or make a tag, let SendData decide
 * and mark, then write the head and, if needed, the data. Deleting a tag tells its holders to drop
 * the data. A second list, queried_tags, keeps clients waiting for data that a proxy has to send
 * first. LbxDixInit must run before a tag is made.
 */
#include "extensions/lbx/lbxtags.h"

#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/font/dixfonts.h"
#include "core/font/fontgcrequests.h"
#include "core/input/devices.h"
#include "core/input/inputstr.h"
#include "core/property/property.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "extensions/lbx/lbxio.h"
#include "extensions/lbx/lbxproxy.h"
#include "fontutil/font.h"
#include "os/connection.h"
#include "os/io.h"

namespace {

// The keyboard map of a tag: the range asked for when it was made.
struct KeymapData {
    int first;
    int count;
    int width;
    // Allocated past its declared end to hold count * width symbols. The three numbers above are
    // compared with later requests to tell whether the tag fits them.
    CARD32 syms[1];
};

// A font's information as sent: the reply without its 8-byte head, or the
// squished form.
struct FontTagInfo {
    // TagSaveTag writes the id here and TagFree clears it, so the record must live as long as its
    // tag.
    XID tid;
    Bool compressed;
};

// Clients waiting for the data of a tag only a proxy holds.
struct QueryTag {
    QueryTag* next;
    XID tid;
    int count;
    Client** waiting;
};

RESTYPE TagResType;
QueryTag* queried_tags;
int lbx_font_private = -1;
XID modifier_map_tag;
XID keyboard_map_tag;
LbxTag* allTags;

int TagFree(pointer value, XID) {
    auto* tag = static_cast<LbxTag*>(value);
    // For a font tag, owner points into the FontTagInfo freed below, so it has to be cleared
    // first.
    if (tag->owner) *tag->owner = 0;
    if (tag->font && lbx_font_private >= 0) {
        auto* info = static_cast<FontTagInfo*>(FontGetPrivate(tag->font, lbx_font_private));
        // The font can outlive its tag; taking the record off it keeps the next ProcLbxQueryFont
        // from reading freed memory.
        if (info) {
            (void)_FontSetNewPrivate(tag->font, lbx_font_private, nullptr);
            Xfree(info);
        }
    }
    for (LbxTag** p = &allTags; *p; p = &(*p)->next)
        if (*p == tag) {
            *p = tag->next;
            break;
        }
    // A property is its own owner's; everything else belongs to the tag.
    if (tag->dtype != LbxTagTypeProperty) Xfree(tag->data);
    Xfree(tag);
    return Success;
}

// Meant for ids 1 to 63: id 0 means no proxy, and 64 would shift out of the word. Id 3 gives 8.
std::uint64_t Bit(int pid) {
    return std::uint64_t{1} << pid;
}

QueryTag* LbxFindQTag(XID tid) {
    for (QueryTag* q = queried_tags; q; q = q->next)
        if (q->tid == tid) return q;
    return nullptr;
}

void FreeQTag(QueryTag* q) {
    Xfree(q->waiting);
    Xfree(q);
}

} // namespace

LbxTag* TagGetTag(XID tid) {
    return tid ? static_cast<LbxTag*>(LookupIDByType(tid, TagResType)) : nullptr;
}

void TagMarkProxy(XID tid, int pid) {
    if (LbxTag* tag = TagGetTag(tid); tag && pid > 0 && pid < 64) tag->proxies |= Bit(pid);
}

void TagClearProxy(XID tid, int pid) {
    if (LbxTag* tag = TagGetTag(tid); tag && pid > 0 && pid < 64) tag->proxies &= ~Bit(pid);
}

Bool TagProxyMarked(XID tid, int pid) {
    LbxTag* tag = TagGetTag(tid);
    return tag && pid > 0 && pid < 64 && (tag->proxies & Bit(pid)) != 0;
}

int LbxProxyID(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    return lc ? lc->proxy->pid : 0;
}

// Data other than a property's are taken over and freed with the tag, or
// at once when no tag could be made.
XID TagSaveTag(CARD16 dtype, int size, pointer data, XID* owner) {
    auto* tag = static_cast<LbxTag*>(Xcalloc(sizeof(LbxTag)));
    if (!tag) {
        if (dtype != LbxTagTypeProperty) Xfree(data);
        if (owner) *owner = 0;
        return 0;
    }
    // The id is taken from client 0, the server itself, so a tag survives the client whose request
    // made it.
    tag->tid = FakeClientID(0);
    tag->dtype = dtype;
    tag->size = size;
    tag->data = data;
    tag->owner = owner;
    tag->next = allTags;
    allTags = tag;
    if (!AddResource(tag->tid, TagResType, tag)) {
        if (owner) *owner = 0;
        return 0;
    }
    if (owner) *owner = tag->tid;
    return tag->tid;
}

namespace {

LbxProxy* ProxyOf(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    return lc ? lc->proxy : nullptr;
}

// Whether the data must go with the reply; the proxy holds them afterwards.
bool SendData(LbxTag* tag, LbxProxy* proxy) {
    if (!tag) return true;
    // Marks the proxy while deciding, so a caller that gets true must send the data. The first
    // request through proxy 3 finds bit 3 clear, sets it and returns true; the next one returns
    // false.
    bool send = !(tag->proxies & Bit(proxy->pid));
    tag->proxies |= Bit(proxy->pid);
    return send;
}

// Bits for v with its sign, reckoned from the magnitude: 31 needs 5 + 1 = 6, while -32 counts as 7
// although six bits of two's complement would hold it. Zero is handled first because
// __builtin_clz(0) is undefined.
int BitSize(int v) {
    if (v == 0) return 1;
    unsigned a = static_cast<unsigned>(v < 0 ? -v : v);
    return 1 + (32 - __builtin_clz(a));
}

// These widths are the fields of the word squish_font_info packs: 6 + 6 + 7 + 6 + 7 = 32 bits.
bool MetricsFit(const xCharInfo& c) {
    return BitSize(c.characterWidth) <= 6 && BitSize(c.leftSideBearing) <= 6 &&
           BitSize(c.rightSideBearing) <= 7 && BitSize(c.ascent) <= 6 && BitSize(c.descent) <= 7;
}

constexpr int FontInfoHead = 8; // the reply head in front of the information
constexpr int FontFixedPart = 52;

} // namespace

// Reads the whole reply, but the result leaves out its 8-byte head. With 2 properties and 95
// glyphs, head is 52 + 16 = 68 and *size is 68 + 380 = 448, against 1208 bytes unsquished. The
// caller owns the block.
CARD8* squish_font_info(const CARD8* reply, int nprops, int glyphs, int* size) {
    xCharInfo minb, maxb;
    std::memcpy(&minb, reply + 8, sizeof minb);
    std::memcpy(&maxb, reply + 24, sizeof maxb);
    // Testing the two bounds is enough, as they enclose the metrics of the single glyphs. The
    // packed word has no field for attributes.
    if (glyphs < 1 || minb.attributes != maxb.attributes || !MetricsFit(minb) || !MetricsFit(maxb))
        return nullptr;
    const int head = FontFixedPart + 8 * nprops;
    *size = head + 4 * glyphs;
    auto* out = static_cast<CARD8*>(Xalloc(static_cast<unsigned long>(*size)));
    if (!out) return nullptr;
    std::memcpy(out, reply + FontInfoHead, static_cast<size_t>(head));
    const CARD8* ci = reply + FontInfoHead + head;
    for (int i = 0; i < glyphs; i++, ci += sizeof(xCharInfo)) {
        xCharInfo c;
        std::memcpy(&c, ci, sizeof c);
        // Masking keeps the low bits, so negative metrics stay in two's complement. Width 6, left
        // bearing 0, right bearing 5, ascent 9 and descent 2 give 0x1800A482.
        CARD32 w = (static_cast<CARD32>(c.characterWidth) & 0x3f) << 26 |
                   (static_cast<CARD32>(c.leftSideBearing) & 0x3f) << 20 |
                   (static_cast<CARD32>(c.rightSideBearing) & 0x7f) << 13 |
                   (static_cast<CARD32>(c.ascent) & 0x3f) << 7 |
                   (static_cast<CARD32>(c.descent) & 0x7f);
        std::memcpy(out + head + 4 * i, &w, 4);
    }
    return out;
}

namespace {

constexpr ReplyLayout tagReplyLayout = ReplyLayout().Card32(8);

// The reply head of a tag request: data1, tag, and the length of data that
// follow (0 when only the tag goes).
void WriteTagReply(Client* client, CARD8 data1, CARD32 dataBytes, XID tid) {
    ExtReply reply(client, dataBytes / 4);
    reply.Put8(1, data1);
    reply.Put32(8, tid);
    reply.Send(client, tagReplyLayout);
}

} // namespace

void LbxDixInit() {
    TagResType = CreateNewResourceType(TagFree);
    lbx_font_private = AllocateFontPrivateIndex();
    modifier_map_tag = 0;
    keyboard_map_tag = 0;
    allTags = nullptr;
}

void LbxResetTags() {
    modifier_map_tag = 0;
    keyboard_map_tag = 0;
    while (QueryTag* q = queried_tags) {
        queried_tags = q->next;
        FreeQTag(q);
    }
}

Bool LbxQueryTagData(Client* client, int owner_pid, XID tid, int type) {
    LbxProxy* owner = LbxPidToProxy(owner_pid);
    if (!owner) return FALSE;
    QueryTag* q = LbxFindQTag(tid);
    bool fresh = !q;
    if (fresh) {
        q = static_cast<QueryTag*>(Xcalloc(sizeof(QueryTag)));
        if (!q) return FALSE;
        q->tid = tid;
    }
    // Growing comes before linking and sending: if it fails, a fresh entry is dropped without
    // trace and an older one keeps its waiters.
    auto* grown = XreallocArray(q->waiting, static_cast<unsigned long>(q->count) + 1);
    if (!grown) {
        if (fresh) FreeQTag(q);
        return FALSE;
    }
    q->waiting = grown;
    q->waiting[q->count++] = client;
    // Later clients join the entry and share the answer to this one event.
    if (fresh) {
        q->next = queried_tags;
        queried_tags = q;
        LbxSendProxyEvent(owner, LbxSendTagDataEvent, tid, static_cast<CARD32>(type), 0, TRUE);
        LbxForceOutput(owner);
    }
    return TRUE;
}

// The entry leaves the list before the clients are woken, so one that asks again later gets a new
// entry and causes a new event to the proxy.
Bool LbxFlushQTag(XID tid) {
    for (QueryTag** link = &queried_tags; *link; link = &(*link)->next) {
        QueryTag* q = *link;
        if (q->tid != tid) continue;
        *link = q->next;
        for (int i = 0; i < q->count; i++)
            if (!q->waiting[i]->clientGone) AttendClient(q->waiting[i]);
        FreeQTag(q);
        return TRUE;
    }
    return FALSE;
}

// Gone clients must not be woken: their records are about to be reused.
void ProcessQTagZombies() {
    for (QueryTag* q = queried_tags; q; q = q->next) {
        int kept = 0;
        for (int i = 0; i < q->count; i++)
            if (!q->waiting[i]->clientGone) q->waiting[kept++] = q->waiting[i];
        // An entry left with no clients stays listed: the proxy has been asked already, and a
        // newcomer can still share its answer.
        q->count = kept;
    }
}

void TagDeleteTag(XID tid) {
    LbxTag* tag = TagGetTag(tid);
    if (!tag) return;
    for (int pid = 1; pid <= 63; pid++) {
        if (!(tag->proxies & Bit(pid))) continue;
        if (LbxProxy* proxy = LbxPidToProxy(pid))
            LbxSendProxyEvent(proxy, LbxInvalidateTagEvent, tid, tag->dtype, 0, TRUE);
        tag->proxies &= ~Bit(pid);
    }
    // The proxy's TagData may still be on its way: the tag stays, cut off
    // from its property, until it arrives.
    if (tag->dtype == LbxTagTypeProperty && LbxFlushQTag(tid)) {
        // With the owner's id cleared, the property no longer refers to this tag. The null owner
        // then keeps TagFree from writing through a pointer to a property that may be gone by that
        // time.
        if (tag->owner) *tag->owner = 0;
        tag->owner = nullptr;
        tag->data = nullptr;
        return;
    }
    FreeResource(tid, 0);
}

void LbxFlushTags(LbxProxy* proxy) {
    for (LbxTag* tag = allTags; tag;) {
        // Fetched first, because FreeResource ends in TagFree, which frees the tag.
        LbxTag* next = tag->next;
        auto* pProp =
            tag->dtype == LbxTagTypeProperty ? static_cast<Property*>(tag->data) : nullptr;
        if (pProp && pProp->ownerProxy == proxy->pid) {
            // The value went with the proxy.
            (void)LbxFlushQTag(tag->tid);
            Xfree(pProp->data);
            pProp->data = nullptr;
            pProp->size = 0;
            pProp->ownerProxy = 0;
            FreeResource(tag->tid, 0);
        } else {
            // A tag that no proxy holds saves nothing and is freed. Held by 2 and 3 the mask is
            // 12; without proxy 3 it is 4 and the tag stays, and without proxy 2 as well it
            // reaches 0.
            tag->proxies &= ~Bit(proxy->pid);
            if (!tag->proxies) FreeResource(tag->tid, 0);
        }
        tag = next;
    }
}

void LbxFlushModifierMapTag() {
    if (modifier_map_tag) TagDeleteTag(modifier_map_tag);
}

void LbxFlushKeyboardMapTag() {
    if (keyboard_map_tag) TagDeleteTag(keyboard_map_tag);
}

void LbxFreeFontTag(Font* pFont) {
    if (lbx_font_private < 0) return;
    auto* info = static_cast<FontTagInfo*>(FontGetPrivate(pFont, lbx_font_private));
    // The FontTagInfo is not freed here: TagFree does that when the tag goes.
    if (info && info->tid) TagDeleteTag(info->tid);
}

int ProcLbxGetModifierMapping(Client* client) {
    LbxProxy* proxy = ProxyOf(client);
    InputDevice* keybd = inputInfo.keyboard;
    if (!proxy) return BadLbxClientCode;
    if (!keybd || !keybd->key) return BadImplementation;
    KeyClass* key = keybd->key;
    const int size = NumModifiers * key->maxKeysPerModifier;
    LbxTag* tag = TagGetTag(modifier_map_tag);
    // Failing to copy the map or make the tag is no error: the map then goes out with tag id 0,
    // and the next request tries again.
    if (!tag && size) {
        auto* copy = static_cast<CARD8*>(Xalloc(static_cast<unsigned long>(size)));
        if (copy) {
            std::memcpy(copy, key->modifierKeyMap, static_cast<size_t>(size));
            tag = TagGetTag(TagSaveTag(LbxTagTypeModmap, size, copy, &modifier_map_tag));
        }
    }
    const bool send = SendData(tag, proxy);
    WriteTagReply(client, key->maxKeysPerModifier, send ? size : 0, tag ? tag->tid : 0);
    // Written from the live map, not from the tag's copy; the two agree as long as a change of the
    // map is followed by LbxFlushModifierMapTag.
    if (send) WriteReplyData(client, size, key->modifierKeyMap);
    return client->exceptionStatus;
}

int ProcLbxGetKeyboardMapping(Client* client) {
    LbxProxy* proxy = ProxyOf(client);
    InputDevice* keybd = inputInfo.keyboard;
    if (!proxy) return BadLbxClientCode;
    if (!keybd || !keybd->key) return BadImplementation;
    KeySyms& cur = keybd->key->curKeySyms;
    RequestView req(client);
    const int first = req.Card8(4);
    const int count = req.Card8(5);
    if (first < cur.minKeyCode || first > cur.maxKeyCode) {
        client->errorValue = static_cast<XID>(first);
        return BadValue;
    }
    // The sum is one past the last key wanted. With maxKeyCode 255, first 250 and count 6 give 256
    // and pass; count 7 gives 257 and is refused.
    if (first + count > cur.maxKeyCode + 1) {
        client->errorValue = static_cast<XID>(count);
        return BadValue;
    }
    const int width = cur.mapWidth;
    const int n = count * width;
    const KeySym* syms = cur.map + (first - cur.minKeyCode) * width;
    LbxTag* tag = TagGetTag(keyboard_map_tag);
    if (!tag) {
        auto* data = static_cast<KeymapData*>(
            Xalloc(sizeof(KeymapData) + sizeof(CARD32) * static_cast<unsigned long>(n)));
        if (data) {
            *data = KeymapData{first, count, width, {0}};
            for (int i = 0; i < n; i++)
                data->syms[i] = static_cast<CARD32>(syms[i]);
            tag = TagGetTag(TagSaveTag(LbxTagTypeKeymap, 4 * n, data, &keyboard_map_tag));
        }
    }
    // The tag stands for the keys it was made for only.
    if (tag) {
        const auto* held = static_cast<const KeymapData*>(tag->data);
        // Dropping only the local pointer leaves the held tag in place: this reply goes out
        // untagged, and the proxy's mark is not touched.
        if (held->first != first || held->count != count || held->width != width) tag = nullptr;
    }
    const bool send = SendData(tag, proxy);
    WriteTagReply(client, static_cast<CARD8>(width), send ? 4 * n : 0, tag ? tag->tid : 0);
    // The copying writer leaves the map as it is.
    if (send) WriteReplyData(client, CopySwap32Write, 4 * n, const_cast<KeySym*>(syms));
    return client->exceptionStatus;
}

int ProcLbxQueryFont(Client* client) {
    LbxProxy* proxy = ProxyOf(client);
    if (!proxy) return BadLbxClientCode;
    const XID id = RequestView(client).Card32(4);
    Font* pFont = LookupFontOrGCFont(client, id);
    if (!pFont) {
        client->errorValue = id;
        return BadFont;
    }
    // Font information of the other byte order is not produced yet.
    if (client->swapped) return BadImplementation;
    auto* info = static_cast<FontTagInfo*>(FontGetPrivate(pFont, lbx_font_private));
    LbxTag* tag = info ? TagGetTag(info->tid) : nullptr;
    XPtr<CARD8> untagged;
    const CARD8* data;
    int size;
    Bool compressed;
    if (tag) {
        data = static_cast<const CARD8*>(tag->data);
        size = tag->size;
        compressed = info->compressed;
    } else {
        const FontInfo& fi = pFont->info;
        const unsigned long glyphs = CharInfoCount(fi);
        const unsigned long nprops = fi.nprops > 0 ? static_cast<unsigned long>(fi.nprops) : 0;
        const unsigned long total = 60 + 8 * nprops + 12 * glyphs;
        XPtr<CARD8> reply(static_cast<CARD8*>(Xcalloc(total)));
        if (!reply) return BadAlloc;
        QueryFont(pFont, reinterpret_cast<xQueryFontReply*>(reply.get()), static_cast<int>(glyphs));
        int squished = 0;
        CARD8* sq = squish_font_info(reply.get(), static_cast<int>(nprops),
                                     static_cast<int>(glyphs), &squished);
        CARD8* owned;
        if (sq) {
            owned = sq;
            size = squished;
            compressed = TRUE;
        } else {
            size = static_cast<int>(total) - FontInfoHead;
            owned = static_cast<CARD8*>(Xalloc(static_cast<unsigned long>(size)));
            if (!owned) return BadAlloc;
            std::memcpy(owned, reply.get() + FontInfoHead, static_cast<size_t>(size));
            compressed = FALSE;
        }
        auto* record = static_cast<FontTagInfo*>(Xcalloc(sizeof(FontTagInfo)));
        // If the record cannot be attached to the font, the data go out untagged, and the smart
        // pointer owns the block until the return.
        if (record && _FontSetNewPrivate(pFont, lbx_font_private, record)) {
            record->compressed = compressed;
            XID tid = TagSaveTag(LbxTagTypeFont, size, owned, &record->tid);
            tag = TagGetTag(tid);
            if (tag) {
                // A set font is what makes TagFree free the record. It is set once the tag exists;
                // without a tag, the branch below frees the record.
                tag->font = pFont;
            } else {
                (void)_FontSetNewPrivate(pFont, lbx_font_private, nullptr);
                Xfree(record);
            }
            data = tag ? static_cast<const CARD8*>(tag->data) : nullptr;
        } else {
            Xfree(record);
            untagged.reset(owned);
            data = owned;
        }
        if (!tag && !untagged) {
            // The tag could not be kept: its data went with it; send afresh.
            return BadAlloc;
        }
    }
    const bool send = SendData(tag, proxy);
    WriteTagReply(client, static_cast<CARD8>(compressed), send ? size : 0, tag ? tag->tid : 0);
    if (send) WriteReplyData(client, size, data);
    return client->exceptionStatus;
}

int ProcLbxInvalidateTag(Client* client) {
    LbxProxy* proxy = ProxyOf(client);
    if (!proxy) return BadLbxClientCode;
    const XID tid = RequestView(client).Card32(4);
    // Only this proxy's bit goes; the tag stays even with no holder left, and the next matching
    // request through the proxy sends the data again. An unknown id is ignored.
    if (LbxTag* tag = TagGetTag(tid)) tag->proxies &= ~Bit(proxy->pid);
    return Success;
}
