// How requests of the clients behind a proxy are told apart on its one
// connection, and how their output is queued on it.
#pragma once

#include "base/misc.h"

struct Client;
struct ClientConnection;
struct LbxClient;
struct LbxProxy;

int LbxReadRequestFromClient(Client* client);
int ProcLbxSwitch(Client* client);
void LbxSwitchRecv(LbxProxy* proxy, LbxClient* lc);
void LbxSetForBlock(LbxClient* lc);
Bool LbxIsClientBlocked(const LbxClient* lc);
void LbxServerGrab(LbxProxy* proxy);
Bool LbxCheckCompressInput(Client* client, pointer closure);
// Bytes a proxy's connection already read past StartProxy go to its
// decompressor.
void LbxPrimeInput(Client* client, LbxProxy* proxy);

int LbxFlushClient(Client* client, ClientConnection* oc, const char* extra, int extraCount);
int LbxClientOutput(Client* client, ClientConnection* oc, const char* data, int count,
                    Bool nocompress);
// As WriteToClient, for data the stream must not compress again.
int UncompressedWriteToClient(Client* client, int count, const char* data);
Bool LbxAppendOutput(LbxProxy* proxy, Client* client, struct ReplyBuffer* buffer);
void LbxForceOutput(LbxProxy* proxy);
void LbxFreeOsBuffers(LbxProxy* proxy);
// Installs the OS layer's view of carried clients.
void LbxInstallOsHooks();

extern int lbxCompressWorkProcCount;
