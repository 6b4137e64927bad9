// The font path, screen-saver, close-down and KillClient requests.
#pragma once

#include "core/dispatch/client.h"

int ProcSetFontPath(Client* client);
int ProcGetFontPath(Client* client);
int ProcSetScreenSaver(Client* client);
int ProcGetScreenSaver(Client* client);
int ProcForceScreenSaver(Client* client);
int ProcChangeCloseDownMode(Client* client);
int ProcKillClient(Client* client);
