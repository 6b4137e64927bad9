// Colormap grabs.  The grab state hangs on the map as a private made on
// its first grab; parked colour requests are resources of their clients,
// so a client that goes away takes its record with it.
#include "extensions/lbx/lbxcmap.h"

#include <algorithm>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/colormap/cmappriv.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/swap/swaprequests.h"
#include "extensions/lbx/lbxio.h"
#include "extensions/lbx/lbxproxy.h"
#include "os/connection.h"
#include "os/io.h"

namespace {

// Lets one proxy at a time hold a dynamic colormap while colour requests of others wait.
// ProcLbxGrabCmap records the grab in the map's private and in the proxy's grabbedCmaps list, then
// replies with the cell states. LbxCheckColorRequest parks a request that meets a grab, and
// WaitForServerCmapControl asks the holder for the map. LbxReleaseCmap undoes the grab in both
// places and frees the parked records, which wakes their clients to try again. LbxCmapInit must
// run first, since it sets the private indexes and wraps the screen hooks. Freed cells are
// gathered into runs in pixel_start and pixel_end.
enum : CARD8 { LbxReleaseCmapEvent = 8, LbxFreeCellsEvent = 9 };
enum : CARD8 { CmapFree = 0, CmapGrabbed = 1, CmapReleasing = 2 };
constexpr CARD8 SmartGrabFlag = 0x80;

// One parked client of a map. The id names the resource and is also the key by which
// LbxUnstallClient finds the record, so freeing the resource wakes the client.
struct LbxStalled {
    XID id;
    LbxStalled* next;
};

// Starts zero-filled, which reads as free, without grabber or credit. While grab_status is not
// CmapFree, grabber is set and next links the map into that proxy's grabbedCmaps list;
// LbxReleaseCmap ends all of this together.
struct LbxColormapPriv {
    CARD8 grab_status;
    CARD8 smart_grab; // the proxy with last_grabber's serial still has the cells
    LbxProxy* grabber;
    int last_grabber; // serial of the proxy that released with smart credit
    LbxStalled* stalled_clients;
    Colormap* next; // next map grabbed by the same proxy
};

struct LbxScreenPriv {
    CreateColormapProc CreateColormap;
    DestroyColormapProc DestroyColormap;
};

RESTYPE StalledResType;
int lbxColormapPrivIndex = -1;
int lbxScreenPrivIndex = -1;
LbxScreenPriv screenPrivs[MAXSCREENS];
Colormap* DefColormap;
// First and last pixel of the run being gathered; a negative start means no run is open. The pair
// is not kept per map, so one begin-to-end sequence must finish before another starts.
long pixel_start = -1;
long pixel_end = -1;

// Null until a proxy has asked for the map; callers treat that as not grabbed.
LbxColormapPriv* CmapPriv(const Colormap* pmap) {
    if (lbxColormapPrivIndex < 0 || !pmap->devPrivates) return nullptr;
    return static_cast<LbxColormapPriv*>(pmap->devPrivates[lbxColormapPrivIndex].ptr);
}

void SetCmapPriv(Colormap* pmap, LbxColormapPriv* priv) {
    if (lbxColormapPrivIndex >= 0 && pmap->devPrivates)
        pmap->devPrivates[lbxColormapPrivIndex].ptr = priv;
}

LbxScreenPriv* ScreenPriv(Screen* pScreen) {
    return static_cast<LbxScreenPriv*>(pScreen->devPrivates[lbxScreenPrivIndex].ptr);
}

Bool LbxGetDefCmap(Colormap* pmap) {
    DefColormap = pmap;
    return TRUE;
}

// Empties the private slot first, so a new map begins without a grab. The saved hook is put back
// for the call and ours is installed again afterwards; without that swap the call through pScreen
// would come straight back here.
Bool LbxCreateColormap(Colormap* pmap) {
    SetCmapPriv(pmap, nullptr);
    Screen* pScreen = pmap->pScreen;
    LbxScreenPriv* sp = ScreenPriv(pScreen);
    pScreen->CreateColormap = sp->CreateColormap;
    Bool ok = pScreen->CreateColormap(pmap);
    pScreen->CreateColormap = LbxCreateColormap;
    return ok;
}

void LbxDestroyColormap(Colormap* pmap) {
    // The grab goes first, while the private still holds the waiting list; otherwise the proxy's
    // list would keep a pointer to a destroyed map. The private itself is freed after the wrapped
    // hook has run.
    LbxReleaseCmap(pmap, FALSE);
    Screen* pScreen = pmap->pScreen;
    LbxScreenPriv* sp = ScreenPriv(pScreen);
    pScreen->DestroyColormap = sp->DestroyColormap;
    pScreen->DestroyColormap(pmap);
    pScreen->DestroyColormap = LbxDestroyColormap;
    Xfree(CmapPriv(pmap));
    SetCmapPriv(pmap, nullptr);
}

// The delete function of a parked client's record.
int LbxUnstallClient(pointer value, XID id) {
    auto* pmap = static_cast<Colormap*>(value);
    if (LbxColormapPriv* priv = CmapPriv(pmap)) {
        for (LbxStalled** link = &priv->stalled_clients; *link; link = &(*link)->next) {
            if ((*link)->id != id) continue;
            LbxStalled* gone = *link;
            *link = gone->next;
            Xfree(gone);
            break;
        }
    }
    // The client is found from the bits of the id. This also runs when a departing client's
    // resources are freed, and such a client must not be set to work again.
    Client* client = clients[CLIENT_ID(id)];
    if (client && !client->clientGone) AttendClient(client);
    return Success;
}

// Asks the grabber to give the map back and notes the client as waiting
// for it; false when the client could not be noted.
Bool WaitForServerCmapControl(Client* client, Colormap* pmap) {
    LbxColormapPriv* priv = CmapPriv(pmap);
    // The first waiter asks the holder and moves the status to CmapReleasing, so later waiters
    // queue up without sending a second event.
    if (priv->grab_status == CmapGrabbed) {
        LbxSendProxyEvent(priv->grabber, LbxReleaseCmapEvent, pmap->mid, 0, 0, TRUE);
        LbxForceOutput(priv->grabber);
        priv->grab_status = CmapReleasing;
    }
    auto* stalled = static_cast<LbxStalled*>(Xalloc(sizeof(LbxStalled)));
    if (!stalled) return FALSE;
    // The record is linked before it is registered, because the delete function searches this list
    // for it by id.
    stalled->id = FakeClientID(client->index);
    stalled->next = priv->stalled_clients;
    priv->stalled_clients = stalled;
    // A failure runs the delete function, which takes the record out.
    return AddResource(stalled->id, StalledResType, pmap);
}

LbxProxy* ProxyOf(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    return lc ? lc->proxy : nullptr;
}

Colormap* LookupMap(Client* client, XID id) {
    auto* pmap = static_cast<Colormap*>(
        SecurityLookupIDByType(client, id, RT_COLORMAP, SecurityWriteAccess));
    if (!pmap) client->errorValue = id;
    return pmap;
}

// Cell data: a sequence of items per list, pixel numbers and values in
// most-significant-first order.
class CellWriter {
  public:
    CellWriter(CARD8* out, bool widePixels, int valueField)
        : out_(out), wide_(widePixels), field_(valueField) {}
    // A null out_ still counts the byte, so one encoder serves both to measure the data and to
    // write them.
    void Byte(CARD8 b) {
        if (out_) out_[n_] = b;
        n_++;
    }
    void Pixel(int pixel) {
        if (wide_) Byte(static_cast<CARD8>(pixel >> 8));
        Byte(static_cast<CARD8>(pixel));
    }
    void Value(CARD16 v) {
        // The field is the number of bits less one. With 4 bits it is 3, so 0xABCD is shifted
        // right by 12 and goes out as 0x0A; above 8 bits the whole value takes two bytes.
        if (field_ <= 7) {
            Byte(static_cast<CARD8>(v >> (15 - field_)));
        } else {
            Byte(static_cast<CARD8>(v >> 8));
            Byte(static_cast<CARD8>(v));
        }
    }
    unsigned long Size() const { return n_; }

  private:
    CARD8* out_;
    bool wide_;
    int field_;
    unsigned long n_ = 0;
};

// One list over a channel's table: runs of writable cells, and runs of
// read-only cells with their values (all three for a one-table map, the
// channel's own for the others).
void EncodeList(CellWriter& w, const ColormapEntry* table, int size, int channel, bool dynamic) {
    // Every cell of a static map shows its fixed colour, whether or not an
    // allocation has counted it.
    auto kind = [&](int i) {
        if (!dynamic) return 2;
        INT16 rc = table[i].refcnt;
        // A temporary allocation is left out of the list just as a free cell is.
        if (rc == 0 || rc == AllocTemporary) return 0;
        return rc == AllocPrivate ? 1 : 2;
    };
    auto values = [&](int i) {
        LocalColor c = CellColor(table[i]);
        if (channel == PSEUDOMAP || channel == REDMAP) w.Value(c.red);
        if (channel == PSEUDOMAP || channel == GREENMAP) w.Value(c.green);
        if (channel == PSEUDOMAP || channel == BLUEMAP) w.Value(c.blue);
    };
    // Example with one-byte pixels and four cells: 0 free, 1 and 2 writable, 3 read-only. The
    // bytes are 3, 1, 2 for the writable run, then 2, 3 and the values of cell 3.
    for (int i = 0; i < size;) {
        int k = kind(i);
        if (!k) {
            i++;
            continue;
        }
        int last = i;
        while (last + 1 < size && kind(last + 1) == k)
            last++;
        if (k == 1) {
            w.Byte(i == last ? 1 : 3);
            w.Pixel(i);
            if (last != i) w.Pixel(last);
        } else {
            w.Byte(i == last ? 2 : 4);
            w.Pixel(i);
            if (last != i) w.Pixel(last);
            for (int p = i; p <= last; p++)
                values(p);
        }
        i = last + 1;
    }
}

void SendFreeCells(Colormap* pmap) {
    LbxColormapPriv* priv = CmapPriv(pmap);
    // Without an open run or a grabber nothing is sent, so the functions that gather pixels need
    // no grab check of their own.
    if (pixel_start < 0 || !priv || !priv->grabber) return;
    LbxSendProxyEvent(priv->grabber, LbxFreeCellsEvent, pmap->mid, static_cast<CARD32>(pixel_start),
                      static_cast<CARD32>(pixel_end), TRUE);
}

// GrabCmap's reply: the flags, then cell data as bytes from byte 8 on.
constexpr ReplyLayout grabCmapLayout = ReplyLayout();

void WriteSmallReply(Client* client, CARD8 flags) {
    ExtReply reply(client);
    reply.Put8(1, flags);
    reply.Send(client, grabCmapLayout);
}

// Takes an allocation the proxy announced; a pixel other than the one the
// proxy gave out is given back.
int TakeColor(Client* client, Colormap* pmap, CARD16 red, CARD16 green, CARD16 blue, CARD32 pixel) {
    CARD32 got = pixel;
    if (int result = AllocColor(pmap, &red, &green, &blue, &got, client->index); result != Success)
        return result;
    // If the proxy gave out pixel 12 but the map yields 15, the new reference to 15 is freed and
    // the client gets BadAlloc; the two ends would otherwise disagree about which cell is in use.
    if (got != pixel) {
        (void)FreeColors(pmap, client->index, 1, &got, 0);
        return BadAlloc;
    }
    return Success;
}

} // namespace

CARD8 LbxCmapFlags(const Colormap* pmap) {
    const Visual* pVisual = pmap->pVisual;
    // With 8 bits per channel the low four bits are 7; a static direct-style map of 256 entries
    // adds 0x20 and 0x40, giving 0x67. LbxCmapCellData takes its pixel width and value size from
    // this same byte, so the two cannot differ.
    CARD8 flags = static_cast<CARD8>((pVisual->bitsPerRGBValue - 1) & 0x0F);
    if (VisualEntries(pVisual) > 256) flags |= 0x10;
    if (IsDirectStyle(pmap->mapClass)) flags |= 0x20;
    if (!IsDynamicClass(pmap->mapClass)) flags |= 0x40;
    return flags;
}

unsigned long LbxCmapCellData(Colormap* pmap, CARD8* out) {
    const CARD8 flags = LbxCmapFlags(pmap);
    CellWriter w(out, (flags & 0x10) != 0, flags & 0x0F);
    const bool dynamic = IsDynamicClass(pmap->mapClass);
    if (IsDirectStyle(pmap->mapClass)) {
        for (int c = REDMAP; c <= BLUEMAP; c++) {
            CmapChannel ch = ChannelOf(pmap, c);
            EncodeList(w, ch.table, ch.size, c, dynamic);
            // A 5 closes the red and green lists and a 0 the blue one, which tells the reader when
            // the channel changes.
            w.Byte(c == BLUEMAP ? 0 : 5);
        }
    } else {
        CmapChannel ch = ChannelOf(pmap, PSEUDOMAP);
        EncodeList(w, ch.table, ch.size, PSEUDOMAP, dynamic);
        w.Byte(0);
    }
    return w.Size();
}

Bool LbxCheckCmapGrabbed(Colormap* pmap) {
    LbxColormapPriv* priv = CmapPriv(pmap);
    return priv && priv->grab_status != CmapFree;
}

void LbxDisableSmartGrab(Colormap* pmap) {
    if (LbxColormapPriv* priv = CmapPriv(pmap)) priv->smart_grab = FALSE;
}

void LbxBeginFreeCellsEvent(Colormap*) {
    pixel_start = pixel_end = -1;
}

void LbxAddFreeCellToEvent(Colormap* pmap, CARD32 pixel) {
    // Pixels 4, 5, 6, 9 send the run 4 to 6 when 9 arrives, and LbxEndFreeCellsEvent sends 9 to 9.
    // A pixel at or below the end of the run adds nothing, so duplicates are harmless but the
    // pixels must come in ascending order, as LbxSortPixelList leaves them.
    const long p = pixel;
    if (pixel_start < 0) {
        pixel_start = pixel_end = p;
    } else if (p == pixel_end + 1) {
        pixel_end = p;
    } else if (p > pixel_end + 1) {
        SendFreeCells(pmap);
        pixel_start = pixel_end = p;
    }
}

void LbxEndFreeCellsEvent(Colormap* pmap) {
    SendFreeCells(pmap);
    pixel_start = pixel_end = -1;
}

void LbxSortPixelList(CARD32* pixels, int count) {
    if (count > 1) std::sort(pixels, pixels + count);
}

int LbxCheckColorRequest(Client* client, Colormap* pmap, const CARD8*) {
    LbxColormapPriv* priv = CmapPriv(pmap);
    if (!priv) return FALSE;
    if (priv->grab_status == CmapFree) {
        LbxProxy* proxy = ProxyOf(client);
        // Nothing to wait for, but a request from outside the last holder may change cells, so
        // that proxy's remembered copy can no longer stand in for a full reply.
        if (!proxy || proxy->uid != priv->last_grabber) priv->smart_grab = FALSE;
        return FALSE;
    }
    // The grabber's own connection could not hear its own release: it
    // knows what it asks for, so its request runs.
    LbxClient* lc = lbxClients[client->index];
    if (lc && lc->proxy == priv->grabber && lc == lc->proxy->lbxClients[0]) return FALSE;
    // When the client cannot be noted the request runs at once, since a client put to sleep
    // without a record would not be woken by the release.
    if (!WaitForServerCmapControl(client, pmap)) return FALSE;
    // The same request will be dispatched again after the release. Its bytes go back to the
    // client's order, and the sequence number steps back so that the retry is not counted twice.
    if (client->swapped) (void)LbxUnswapHeldRequest(client);
    ResetCurrentRequest(client);
    client->sequence--;
    IgnoreClient(client);
    return TRUE;
}

Bool LbxCmapInit() {
    StalledResType = CreateNewResourceType(LbxUnstallClient);
    if (!StalledResType) return FALSE;
    lbxScreenPrivIndex = AllocateScreenPrivateIndex();
    if (lbxScreenPrivIndex < 0) return FALSE;
    // Cleared beforehand so that the test below sees a map only if this index allocation passed
    // one to LbxGetDefCmap.
    DefColormap = nullptr;
    lbxColormapPrivIndex = AllocateColormapPrivateIndex(LbxGetDefCmap);
    if (lbxColormapPrivIndex < 0) return FALSE;
    if (DefColormap) SetCmapPriv(DefColormap, nullptr);
    pixel_start = pixel_end = -1;
    for (int i = 0; i < screenInfo.numScreens && i < MAXSCREENS; i++) {
        Screen* pScreen = screenInfo.screens[i];
        LbxScreenPriv* sp = &screenPrivs[i];
        pScreen->devPrivates[lbxScreenPrivIndex].ptr = sp;
        // The current hooks are saved before ours replace them, because our wrappers call through
        // the saved pair.
        sp->CreateColormap = pScreen->CreateColormap;
        sp->DestroyColormap = pScreen->DestroyColormap;
        pScreen->CreateColormap = LbxCreateColormap;
        pScreen->DestroyColormap = LbxDestroyColormap;
    }
    return TRUE;
}

void LbxReleaseCmap(Colormap* pmap, Bool smart) {
    LbxColormapPriv* priv = CmapPriv(pmap);
    if (!priv || priv->grab_status == CmapFree) return;
    LbxProxy* proxy = priv->grabber;
    // Walking by the address of the link lets the head and an inner map be taken out in the same
    // way. Maps on this list have a private, so p is used unchecked.
    for (Colormap** link = &proxy->grabbedCmaps; *link;) {
        LbxColormapPriv* p = CmapPriv(*link);
        if (*link == pmap) {
            *link = p->next;
            break;
        }
        link = &p->next;
    }
    priv->next = nullptr;
    // FreeResource runs LbxUnstallClient, which removes the record and wakes its client, so the
    // head is read afresh on each pass.
    while (LbxStalled* stalled = priv->stalled_clients) {
        FreeResource(stalled->id, RT_NONE);
        // Not found as a resource: take the record out here.
        if (priv->stalled_clients == stalled) {
            priv->stalled_clients = stalled->next;
            Xfree(stalled);
        }
    }
    priv->grab_status = CmapFree;
    // A smart release keeps the proxy's serial, so that its next grab can be answered briefly; any
    // other release drops the serial along with the credit.
    priv->last_grabber = smart ? proxy->uid : 0;
    priv->grabber = nullptr;
    priv->smart_grab = smart;
}

// Request: colormap.  Not counted.
int ProcLbxGrabCmap(Client* client) {
    client->sequence--;
    LbxProxy* proxy = ProxyOf(client);
    if (!proxy) return BadLbxClientCode;
    RequestView req(client);
    Colormap* pmap = LookupMap(client, req.Card32(4));
    if (!pmap) return BadColor;
    LbxColormapPriv* priv = CmapPriv(pmap);
    if (!priv) {
        if (lbxColormapPrivIndex < 0 || !pmap->devPrivates) return BadAlloc;
        priv = static_cast<LbxColormapPriv*>(Xcalloc(sizeof(LbxColormapPriv)));
        if (!priv) return BadAlloc;
        SetCmapPriv(pmap, priv);
    }
    // A repeated grab first drops the old one. Otherwise the map would be put on the proxy's list
    // twice and its next would point to itself. The credit goes too, so the proxy receives the
    // full cell data.
    if (priv->grabber == proxy) LbxReleaseCmap(pmap, FALSE);
    if (priv->last_grabber != proxy->uid) priv->smart_grab = FALSE;
    if (priv->grab_status != CmapFree &&
        !(priv->grab_status == CmapReleasing && priv->grabber == proxy)) {
        // Another proxy holds it: ask again once it has given it back.
        if (!WaitForServerCmapControl(client, pmap)) return BadAlloc;
        // The sequence number was already stepped back at the top, so unlike LbxCheckColorRequest
        // this path does not lower it again.
        if (client->swapped) (void)LbxUnswapHeldRequest(client);
        ResetCurrentRequest(client);
        IgnoreClient(client);
        return client->exceptionStatus;
    }
    const bool dynamic = IsDynamicClass(pmap->mapClass);
    // A static map's cells do not change, so its data are sent without recording a grab and nobody
    // has to wait for it.
    if (dynamic) {
        priv->grab_status = CmapGrabbed;
        priv->grabber = proxy;
        priv->next = proxy->grabbedCmaps;
        proxy->grabbedCmaps = pmap;
        // The proxy still has the cells from its last grab, so the flag alone is enough.
        if (priv->smart_grab) {
            WriteSmallReply(client, SmartGrabFlag);
            return client->exceptionStatus;
        }
    }
    const unsigned long data = LbxCmapCellData(pmap, nullptr);
    // The first 24 data bytes fit in the 32-byte reply, and the rest is rounded up to 4-byte
    // units. For 30 bytes extra is 2 and total 40; for 24 or fewer extra is 0.
    const unsigned long extra = data > 24 ? (data - 24 + 3) / 4 : 0;
    const unsigned long total = 32 + 4 * extra;
    XPtr<CARD8> reply(static_cast<CARD8*>(Xcalloc(total)));
    if (!reply) {
        // The grab was recorded before the allocation, so a failed request has to take it back or
        // the map would stay held by a proxy that got no reply.
        if (dynamic) LbxReleaseCmap(pmap, FALSE);
        return BadAlloc;
    }
    reply[0] = X_Reply;
    reply[1] = LbxCmapFlags(pmap);
    StoreAt<CARD16>(reply.get() + 2, static_cast<CARD16>(client->sequence));
    StoreAt<CARD32>(reply.get() + 4, static_cast<CARD32>(extra));
    (void)LbxCmapCellData(pmap, reply.get() + 8);
    SendReply(client, grabCmapLayout, reply.get(), 32);
    WriteReplyData(client, static_cast<int>(total) - 32, reply.get() + 32);
    return client->exceptionStatus;
}

// Request: colormap.
int ProcLbxReleaseCmap(Client* client) {
    LbxProxy* proxy = ProxyOf(client);
    if (!proxy) return BadLbxClientCode;
    RequestView req(client);
    Colormap* pmap = LookupMap(client, req.Card32(4));
    if (!pmap) return BadColor;
    LbxColormapPriv* priv = CmapPriv(pmap);
    // Releasing a map the proxy does not hold is accepted and changes nothing.
    if (priv && priv->grab_status != CmapFree && priv->grabber == proxy) LbxReleaseCmap(pmap, TRUE);
    return Success;
}

// Request: colormap, pixel, red, green, blue: a colour the grabbing proxy
// has given its client.
int ProcLbxAllocColor(Client* client) {
    LbxProxy* proxy = ProxyOf(client);
    if (!proxy) return BadLbxClientCode;
    RequestView req(client);
    Colormap* pmap = LookupMap(client, req.Card32(4));
    if (!pmap) return BadColor;
    LbxColormapPriv* priv = CmapPriv(pmap);
    // A grab in the CmapReleasing state still passes, so colours the proxy gave out before it
    // handed the map back can be recorded.
    if (!priv || priv->grab_status == CmapFree || priv->grabber != proxy) return BadAccess;
    return TakeColor(client, pmap, req.Card16(12), req.Card16(14), req.Card16(16), req.Card32(8));
}

// Request: colormap, pixel: one more reference to a cell's colour.
int ProcLbxIncrementPixel(Client* client) {
    if (!ProxyOf(client)) return BadLbxClientCode;
    RequestView req(client);
    Colormap* pmap = LookupMap(client, req.Card32(4));
    if (!pmap) return BadColor;
    const CARD32 pixel = req.Card32(8);
    LocalColor c;
    if (IsDirectStyle(pmap->mapClass)) {
        CmapChannel r = ChannelOf(pmap, REDMAP), g = ChannelOf(pmap, GREENMAP),
                    b = ChannelOf(pmap, BLUEMAP);
        // With a mask of 0xFF00 and a shift of 8, pixel 0x123456 gives index 0x34. A mask can name
        // more cells than the table has, hence the size checks before the tables are read.
        const CARD32 ri = (pixel & r.mask) >> r.shift, gi = (pixel & g.mask) >> g.shift,
                     bi = (pixel & b.mask) >> b.shift;
        if (ri >= static_cast<CARD32>(r.size) || gi >= static_cast<CARD32>(g.size) ||
            bi >= static_cast<CARD32>(b.size)) {
            client->errorValue = pixel;
            return BadValue;
        }
        c = {CellColor(r.table[ri]).red, CellColor(g.table[gi]).green, CellColor(b.table[bi]).blue};
    } else {
        CmapChannel ch = ChannelOf(pmap, PSEUDOMAP);
        if (pixel >= static_cast<CARD32>(ch.size)) {
            client->errorValue = pixel;
            return BadValue;
        }
        c = CellColor(ch.table[pixel]);
    }
    // Allocating the cell's own colour again adds the reference; if the colour lands on another
    // pixel, TakeColor gives it back and fails.
    return TakeColor(client, pmap, c.red, c.green, c.blue, pixel);
}
