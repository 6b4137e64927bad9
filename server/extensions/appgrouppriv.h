// The application-group records the extension's files share.
#pragma once

#include "core/dispatch/client.h"
#include "core/dispatch/connblock.h"

struct CallbackList;

// A pixel value the group's creator did not give.
constexpr CARD32 XagPixelNotGiven = 0xFFFFFFFF;

struct AppGroup {
    AppGroup* next;
    XID appgroupId;
    Client** clients; // members, in order of joining
    int nclients;
    Client* leader;
    Bool singleScreen;
    XID defaultRoot;
    VisualID rootVisual;
    XID defaultColormap;
    CARD32 blackPixel;
    CARD32 whitePixel;
    xConnSetupPrefix connSetupPrefix;
    char* ConnectionInfo; // own connection block, or null
    // Registered, so its release lowers XagCallbackRefCount.
    Bool counted;
};

extern AppGroup* appGrpList;
extern RESTYPE RT_APPGROUP;
extern int XagCallbackRefCount;

// The server's connection block as the group's members see it: only the
// group's root among the video screens.  Every size read from the server's
// block is checked against its length; FALSE when the block is malformed,
// the group's root is not in it or no memory.
Bool CreateConnectionInfo(AppGroup* pAppGrp, const xConnSetupPrefix& serverPrefix,
                          const char* serverBlock, int screenStart, int videoScreens);

int XagAppGroupFree(pointer value, XID id);
void XagClientStateChange(CallbackList** pcbl, pointer data, pointer callData);
