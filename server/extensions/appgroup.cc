// Application groups: their requests, the membership of clients admitted
// with an authorization that names a group, and the hooks that answer for
// a client's group.
#include "extensions/appgroup.h"

#include <array>
#include <bit>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/dispatch/xaghooks.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "extensions/appgrouppriv.h"
#include "extensions/extinit.h"
#include "extensions/securitypriv.h"
#include "os/auth.h"
#include "os/connection.h"

AppGroup* appGrpList;
RESTYPE RT_APPGROUP;
int XagCallbackRefCount;

namespace {

constexpr CARD16 XagMajorVersion = 1;
constexpr CARD16 XagMinorVersion = 0;
constexpr int XagNumberErrors = 1;
constexpr int XagBadAppGroup = 0;

// XagCreate's attribute bits, in the order of their values.
constexpr Mask XagSingleScreenMask = 1 << 0;
constexpr Mask XagDefaultRootMask = 1 << 1;
constexpr Mask XagRootVisualMask = 1 << 2;
constexpr Mask XagDefaultColormapMask = 1 << 3;
constexpr Mask XagBlackPixelMask = 1 << 4;
constexpr Mask XagWhitePixelMask = 1 << 5;
constexpr Mask XagAppGroupLeaderMask = 1 << 6;
constexpr Mask XagAllAttributes = 0x7f;

int XagReqCode;
int XagErrorBase;

struct XagQueryVersionReply {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 serverMajorVersion;
    CARD16 serverMinorVersion;
    CARD8 pad[20];
};
static_assert(sizeof(XagQueryVersionReply) == 32);
constexpr ReplyLayout xagQueryVersionLayout =
    ReplyLayout().Card16(offsetof(XagQueryVersionReply, serverMajorVersion),
                         offsetof(XagQueryVersionReply, serverMinorVersion));
static_assert(ReplyFits(xagQueryVersionLayout, sizeof(XagQueryVersionReply)));

struct XagGetAttrReply {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 defaultRoot;
    CARD32 rootVisual;
    CARD32 defaultColormap;
    CARD32 blackPixel;
    CARD32 whitePixel;
    CARD8 singleScreen;
    CARD8 appGroupLeader;
    CARD16 pad2;
};
static_assert(sizeof(XagGetAttrReply) == 32);
constexpr ReplyLayout xagGetAttrLayout = ReplyLayout().Card32(
    offsetof(XagGetAttrReply, defaultRoot), offsetof(XagGetAttrReply, rootVisual),
    offsetof(XagGetAttrReply, defaultColormap), offsetof(XagGetAttrReply, blackPixel),
    offsetof(XagGetAttrReply, whitePixel));
static_assert(ReplyFits(xagGetAttrLayout, sizeof(XagGetAttrReply)));

struct XagQueryReply {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 appGroup;
    CARD8 pad[20];
};
static_assert(sizeof(XagQueryReply) == 32);
constexpr ReplyLayout xagQueryLayout = ReplyLayout().Card32(offsetof(XagQueryReply, appGroup));
static_assert(ReplyFits(xagQueryLayout, sizeof(XagQueryReply)));

AppGroup* GroupOf(Client* client) {
    return client ? client->appgroup : nullptr;
}

bool IsMember(const AppGroup* pAppGrp, const Client* client) {
    for (int i = 0; i < pAppGrp->nclients; i++)
        if (pAppGrp->clients[i] == client) return true;
    return false;
}

// Whether the record is still a live client's; compares pointers only, so
// a record freed meanwhile is never read.
bool StillConnected(const Client* client) {
    for (int i = 1; i < currentMaxClients; i++)
        if (clients[i] == client) return !client->clientGone;
    return false;
}

// The group the authorization the client connected with names, if any.
AppGroup* GroupOfAuthorization(Client* client, XID authId) {
    if (!SecurityAuthorizationResType || authId == 0 || authId == authNoID) return nullptr;
    auto* pAuth = static_cast<SecurityAuthorization*>(
        SecurityLookupIDByType(client, authId, SecurityAuthorizationResType, SecurityReadAccess));
    if (!pAuth || pAuth->group == None) return nullptr;
    for (AppGroup* pAppGrp = appGrpList; pAppGrp; pAppGrp = pAppGrp->next)
        if (pAppGrp->appgroupId == pAuth->group) return pAppGrp;
    return nullptr;
}

// The member list only ever holds whole entries: a client is added with
// its group pointer, or not at all.
void AddMember(AppGroup* pAppGrp, Client* client) {
    if (IsMember(pAppGrp, client)) return;
    auto* grown =
        XreallocArray(pAppGrp->clients, static_cast<unsigned long>(pAppGrp->nclients) + 1);
    if (!grown) return;
    pAppGrp->clients = grown;
    pAppGrp->clients[pAppGrp->nclients++] = client;
    client->appgroup = pAppGrp;
}

void RemoveMember(AppGroup* pAppGrp, Client* client) {
    for (int i = 0; i < pAppGrp->nclients; i++) {
        if (pAppGrp->clients[i] != client) continue;
        std::memmove(pAppGrp->clients + i, pAppGrp->clients + i + 1,
                     sizeof(Client*) * static_cast<std::size_t>(pAppGrp->nclients - i - 1));
        pAppGrp->nclients--;
        client->appgroup = nullptr;
        return;
    }
}

void Unlink(AppGroup* pAppGrp) {
    for (AppGroup** link = &appGrpList; *link; link = &(*link)->next) {
        if (*link == pAppGrp) {
            *link = pAppGrp->next;
            return;
        }
    }
}

AppGroup* CreateAppGroup(XID id) {
    auto* pAppGrp = XcallocArray<AppGroup>(1);
    if (!pAppGrp) return nullptr;
    pAppGrp->appgroupId = id;
    pAppGrp->blackPixel = XagPixelNotGiven;
    pAppGrp->whitePixel = XagPixelNotGiven;
    pAppGrp->next = appGrpList;
    appGrpList = pAppGrp;
    return pAppGrp;
}

// Applies the attributes in bit order, one value per set bit; the leader
// bit's value is not read.
void ProcessAttr(AppGroup* pAppGrp, Client* client, Mask mask, const RequestView& req,
                 std::size_t at) {
    for (Mask bit = 1; bit & XagAllAttributes; bit <<= 1) {
        if (!(mask & bit)) continue;
        CARD32 value = req.Card32(at);
        at += 4;
        switch (bit) {
        case XagSingleScreenMask:
            pAppGrp->singleScreen = value != 0;
            break;
        case XagDefaultRootMask:
            pAppGrp->defaultRoot = value;
            break;
        case XagRootVisualMask:
            pAppGrp->rootVisual = value;
            break;
        case XagDefaultColormapMask:
            pAppGrp->defaultColormap = value;
            break;
        case XagBlackPixelMask:
            pAppGrp->blackPixel = value;
            break;
        case XagWhitePixelMask:
            pAppGrp->whitePixel = value;
            break;
        case XagAppGroupLeaderMask:
            pAppGrp->leader = client;
            break;
        default:
            break;
        }
    }
}

bool ScreenHasVisual(const Screen* pScreen, VisualID vid) {
    for (int d = 0; d < pScreen->numDepths; d++) {
        const Depth& depth = pScreen->allowedDepths[d];
        for (int v = 0; v < depth.numVids; v++)
            if (depth.vids[v] == vid) return true;
    }
    return false;
}

int AttrValidate(Client* client, const AppGroup* pAppGrp) {
    Window* pWin = SecurityLookupWindow(pAppGrp->defaultRoot, client, SecurityReadAccess);
    Screen* pScreen = pWin ? pWin->drawable.pScreen : nullptr;
    if (!pWin || !pScreen || WindowTable[pScreen->myNum] != pWin) {
        client->errorValue = pAppGrp->defaultRoot;
        return BadWindow;
    }
    if (pAppGrp->rootVisual && !ScreenHasVisual(pScreen, pAppGrp->rootVisual)) {
        client->errorValue = pAppGrp->rootVisual;
        return BadMatch;
    }
    if (pAppGrp->defaultColormap) {
        auto* pColormap = static_cast<Colormap*>(SecurityLookupIDByType(
            client, pAppGrp->defaultColormap, RT_COLORMAP, SecurityReadAccess));
        if (!pColormap || pColormap->pScreen != pScreen) {
            client->errorValue = pAppGrp->defaultColormap;
            return BadColor;
        }
        VisualID expected = pAppGrp->rootVisual ? pAppGrp->rootVisual : pScreen->rootVisual;
        if (!pColormap->pVisual || pColormap->pVisual->vid != expected) {
            client->errorValue = pAppGrp->defaultColormap;
            return BadMatch;
        }
    }
    return Success;
}

int ProcXagQueryVersion(Client* client) {
    auto reply = StartReply<XagQueryVersionReply>(client);
    reply.serverMajorVersion = XagMajorVersion;
    reply.serverMinorVersion = XagMinorVersion;
    SendReply(client, xagQueryVersionLayout, &reply);
    return client->exceptionStatus;
}

int ProcXagCreate(Client* client) {
    RequestView req(client);
    XID id = req.Card32(4);
    Mask mask = req.Card32(8);
    if (client->reqLen < 3u + static_cast<unsigned>(std::popcount(mask & XagAllAttributes)))
        return BadLength;
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    if (!RT_APPGROUP) return BadAlloc;
    AppGroup* pAppGrp = CreateAppGroup(id);
    if (!pAppGrp) return BadAlloc;
    ProcessAttr(pAppGrp, client, mask, req, 12);
    int status = AttrValidate(client, pAppGrp);
    if (status != Success) {
        XagAppGroupFree(pAppGrp, id);
        return status;
    }
    if (pAppGrp->singleScreen &&
        !CreateConnectionInfo(pAppGrp, connSetupPrefix, ConnectionInfo, connBlockScreenStart,
                              screenInfo.numVideoScreens)) {
        XagAppGroupFree(pAppGrp, id);
        return BadAlloc;
    }
    // On failure the delete procedure has released the group.
    if (!AddResource(id, RT_APPGROUP, pAppGrp)) return BadAlloc;
    pAppGrp->counted = TRUE;
    if (++XagCallbackRefCount == 1 &&
        !AddCallback(&ClientStateCallback, XagClientStateChange, nullptr)) {
        FreeResource(id, RT_NONE);
        return BadAlloc;
    }
    return client->exceptionStatus;
}

AppGroup* LookupGroup(Client* client, XID id) {
    if (!RT_APPGROUP) return nullptr;
    return static_cast<AppGroup*>(
        SecurityLookupIDByType(client, id, RT_APPGROUP, SecurityReadAccess));
}

int BadAppGroupError(Client* client, XID id) {
    client->errorValue = id;
    return XagErrorBase + XagBadAppGroup;
}

int ProcXagDestroy(Client* client) {
    XID id = RequestView(client).Card32(4);
    if (!LookupGroup(client, id)) return BadAppGroupError(client, id);
    FreeResource(id, RT_NONE);
    // A member destroying its own group with a leader goes when the
    // request ends.
    return client->exceptionStatus;
}

int ProcXagGetAttr(Client* client) {
    XID id = RequestView(client).Card32(4);
    AppGroup* pAppGrp = LookupGroup(client, id);
    if (!pAppGrp) return BadAppGroupError(client, id);
    auto reply = StartReply<XagGetAttrReply>(client);
    reply.defaultRoot = pAppGrp->defaultRoot;
    reply.rootVisual = pAppGrp->rootVisual;
    reply.defaultColormap = pAppGrp->defaultColormap;
    reply.blackPixel = pAppGrp->blackPixel;
    reply.whitePixel = pAppGrp->whitePixel;
    reply.singleScreen = pAppGrp->singleScreen ? 1 : 0;
    reply.appGroupLeader = pAppGrp->leader ? 1 : 0;
    SendReply(client, xagGetAttrLayout, &reply);
    return client->exceptionStatus;
}

int ProcXagQuery(Client* client) {
    XID id = RequestView(client).Card32(4);
    // The owner through the resource tables: an ID of no resource, or of
    // an empty slot, has none.
    Client* owner = LookupClient(id, client);
    AppGroup* found = nullptr;
    for (AppGroup* pAppGrp = appGrpList; owner && pAppGrp && !found; pAppGrp = pAppGrp->next)
        if (IsMember(pAppGrp, owner)) found = pAppGrp;
    if (!found) {
        client->errorValue = id;
        return BadMatch;
    }
    auto reply = StartReply<XagQueryReply>(client);
    reply.appGroup = found->appgroupId;
    SendReply(client, xagQueryLayout, &reply);
    return client->exceptionStatus;
}

int ProcXagCreateAssoc(Client* client) {
    // Only X11 windows, and there is nothing to keep for them.
    if (RequestView(client).Card16(8) != 0) return BadMatch;
    return client->exceptionStatus;
}

int ProcXagDestroyAssoc(Client* client) {
    return client->exceptionStatus;
}

// Create has one value per attribute bit of its mask, checked by the
// handler.
constexpr std::array xagRequests = {
    Request(0, ProcXagQueryVersion).Exact(2),
    Request(1, ProcXagCreate).AtLeast(3).Card32(4, 8).List(ListKind::Values),
    Request(2, ProcXagDestroy).Exact(2).Card32(4),
    Request(3, ProcXagGetAttr).Exact(2).Card32(4),
    Request(4, ProcXagQuery).Exact(2).Card32(4),
    Request(5, ProcXagCreateAssoc).Exact(3).Card32(4).Card16(8, 10),
    Request(6, ProcXagDestroyAssoc).Exact(2).Card32(4),
};
static_assert(AllConsistent(xagRequests) && OpcodesDistinct(xagRequests));

int ProcXagDispatch(Client* client) {
    return DispatchMinor(client, xagRequests);
}

int SProcXagDispatch(Client* client) {
    return SwappedDispatchMinor(client, xagRequests);
}

void XagResetProc(Extension*) {
    DeleteCallback(&ClientStateCallback, XagClientStateChange, nullptr);
    XagCallbackRefCount = 0;
    for (AppGroup* pAppGrp = appGrpList; pAppGrp; pAppGrp = pAppGrp->next)
        pAppGrp->counted = FALSE;
    // Through their resources, so that freeing all resources next does not
    // release them again.
    while (AppGroup* pAppGrp = appGrpList) {
        XID id = pAppGrp->appgroupId;
        FreeResource(id, RT_NONE);
        if (appGrpList == pAppGrp) XagAppGroupFree(pAppGrp, id);
    }
}

} // namespace

int XagAppGroupFree(pointer value, XID) {
    auto* pAppGrp = static_cast<AppGroup*>(value);
    // Unlinked and emptied first: members closed below find no group to
    // leave.
    Unlink(pAppGrp);
    if (pAppGrp->counted) {
        pAppGrp->counted = FALSE;
        if (XagCallbackRefCount > 0 && --XagCallbackRefCount == 0)
            DeleteCallback(&ClientStateCallback, XagClientStateChange, nullptr);
    }
    Client** members = pAppGrp->clients;
    int count = pAppGrp->nclients;
    pAppGrp->clients = nullptr;
    pAppGrp->nclients = 0;
    for (int i = 0; i < count; i++)
        members[i]->appgroup = nullptr;
    // Members of a group with a leader live only as long as the group.
    if (pAppGrp->leader) {
        for (int i = 0; i < count; i++) {
            Client* member = members[i];
            if (!StillConnected(member)) continue;
            if (member == requestingClient)
                MarkClientException(member);
            else
                CloseDownClient(member);
        }
    }
    Xfree(members);
    Xfree(pAppGrp->ConnectionInfo);
    Xfree(pAppGrp);
    return Success;
}

void XagClientStateChange(CallbackList**, pointer, pointer callData) {
    Client* client = static_cast<NewClientInfo*>(callData)->client;
    switch (client->clientState) {
    case ClientStateInitial:
    case ClientStateCheckedSecurity: {
        if (client->appgroup) return;
        if (AppGroup* pAppGrp = GroupOfAuthorization(client, AuthorizationIDOfClient(client)))
            AddMember(pAppGrp, client);
        break;
    }
    case ClientStateRetained:
    case ClientStateGone:
        // Only a member has a group to leave.
        if (AppGroup* pAppGrp = client->appgroup) RemoveMember(pAppGrp, client);
        break;
    default:
        break;
    }
}

VisualID XagRootVisual(Client* client) {
    AppGroup* pAppGrp = GroupOf(client);
    return pAppGrp ? pAppGrp->rootVisual : 0;
}

XID XagDefaultColormap(Client* client) {
    AppGroup* pAppGrp = GroupOf(client);
    return pAppGrp ? pAppGrp->defaultColormap : 0;
}

Client* XagLeader(Client* client) {
    AppGroup* pAppGrp = GroupOf(client);
    return pAppGrp ? pAppGrp->leader : nullptr;
}

Bool XagIsControlledRoot(Client* client, Window* pWin) {
    AppGroup* pAppGrp = GroupOf(client);
    if (!pAppGrp || !pWin) return FALSE;
    if (pAppGrp->singleScreen && pWin->drawable.id == pAppGrp->defaultRoot) return TRUE;
    return pWin->parent == nullptr;
}

XID XagId(Client* client) {
    AppGroup* pAppGrp = GroupOf(client);
    return pAppGrp ? pAppGrp->appgroupId : 0;
}

void XagConnectionInfo(Client* client, xConnSetupPrefix** prefix, char** block, int* numScreens) {
    AppGroup* pAppGrp = GroupOf(client);
    if (!pAppGrp || !pAppGrp->ConnectionInfo) return;
    *prefix = &pAppGrp->connSetupPrefix;
    *block = pAppGrp->ConnectionInfo;
    *numScreens = static_cast<CARD8>(pAppGrp->ConnectionInfo[offsetof(xConnSetup, numRoots)]);
}

void XagGetDeltaInfo(Client* client, CARD32* info) {
    AppGroup* pAppGrp = GroupOf(client);
    if (!pAppGrp) return;
    info[0] = pAppGrp->defaultRoot;
    info[1] = pAppGrp->rootVisual;
    info[2] = pAppGrp->defaultColormap;
    info[3] = pAppGrp->blackPixel;
    info[4] = pAppGrp->whitePixel;
}

void XagCallClientStateChange(Client* client) {
    if (!appGrpList) return;
    NewClientInfo info{client, nullptr, nullptr};
    XagClientStateChange(nullptr, nullptr, &info);
}

// Not declared safe: untrusted clients never reach these requests.
void XagExtensionInit() {
    Extension* extension = AddExtension("XC-APPGROUP", 0, XagNumberErrors, ProcXagDispatch,
                                        SProcXagDispatch, XagResetProc, StandardMinorOpcode);
    if (!extension) return;
    XagReqCode = extension->base;
    XagErrorBase = extension->errorBase;
    DescribeExtensionRequests(extension->base, xagRequests);
    RT_APPGROUP = CreateNewResourceType(XagAppGroupFree);
}

void XagInstallHooks() {
    xagHooks = XagHooks{
        .XagRootVisual = XagRootVisual,
        .XagDefaultColormap = XagDefaultColormap,
        .XagLeader = XagLeader,
        .XagIsControlledRoot = XagIsControlledRoot,
        .XagId = XagId,
        .XagConnectionInfo = XagConnectionInfo,
        .XagCallClientStateChange = XagCallClientStateChange,
        .XagGetDeltaInfo = XagGetDeltaInfo,
    };
}
