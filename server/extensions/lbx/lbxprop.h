// Window properties whose values proxies keep: the LBX ChangeProperty,
// GetProperty and TagData requests.
#pragma once

#include "base/misc.h"

struct Client;

int ProcLbxChangeProperty(Client* client);
int ProcLbxGetProperty(Client* client);
int ProcLbxTagData(Client* client);
