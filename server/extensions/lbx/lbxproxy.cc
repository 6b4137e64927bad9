// The extension's globals.  No proxy connects until StartProxy exists, so
// the table stays empty and the codes are those of an unregistered
// extension.
#include "extensions/lbx/lbxproxy.h"

LbxClient* lbxClients[MAXCLIENTS];
int LbxReqCode;
int LbxEventCode;
int BadLbxClientCode;
