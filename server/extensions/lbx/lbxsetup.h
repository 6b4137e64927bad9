// Connection set-up of the clients a proxy carries.
#pragma once

#include "base/misc.h"
#include "core/dispatch/dispatch.h"

// The request vector of a carried client in set-up.
extern RequestTable LbxInitialVector;

int ProcLbxEstablishConnection(Client* client);
// The refusal, or the set-up reply in its short form for a proxy.
int LbxSendConnSetup(Client* client, const char* reason);
void LbxSetupInit();
