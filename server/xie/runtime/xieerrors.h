// The extension's errors and events: resource, FloID and flo errors, the
// recorders elements call, and the event sender.
#pragma once

#include "base/misc.h"
#include "xie/runtime/flodef.h"

struct Client;

// Offsets from the extension's first error code.
constexpr int xieErrNoColorList = 0;
constexpr int xieErrNoLUT = 1;
constexpr int xieErrNoPhotoflo = 2;
constexpr int xieErrNoPhotomap = 3;
constexpr int xieErrNoPhotospace = 4;
constexpr int xieErrNoROI = 5;
constexpr int xieErrNoFlo = 6;
constexpr int xieNumErrors = 7;

// Flo error codes.
constexpr int xieErrNoFloAccess = 1;
constexpr int xieErrNoFloAlloc = 2;
constexpr int xieErrNoFloColormap = 3;
constexpr int xieErrNoFloColorList = 4;
constexpr int xieErrNoFloDomain = 5;
constexpr int xieErrNoFloDrawable = 6;
constexpr int xieErrNoFloElement = 7;
constexpr int xieErrNoFloGC = 8;
constexpr int xieErrNoFloID = 9;
constexpr int xieErrNoFloLength = 10;
constexpr int xieErrNoFloLUT = 11;
constexpr int xieErrNoFloMatch = 12;
constexpr int xieErrNoFloOperator = 13;
constexpr int xieErrNoFloPhotomap = 14;
constexpr int xieErrNoFloROI = 15;
constexpr int xieErrNoFloSource = 16;
constexpr int xieErrNoFloTechnique = 17;
constexpr int xieErrNoFloValue = 18;
constexpr int xieErrNoFloImplementation = 19;

// Offsets from the extension's first event code.
constexpr int xieEvnNoColorAlloc = 0;
constexpr int xieEvnNoDecodeNotify = 1;
constexpr int xieEvnNoExportAvailable = 2;
constexpr int xieEvnNoImportObscured = 3;
constexpr int xieEvnNoPhotofloDone = 4;
constexpr int xieNumEvents = 5;

// Each returns 0, so that the handler reports success to the core.
int SendResourceError(Client* client, int offset, XID id);
int SendFloIDError(Client* client, XID spaceID, XID floID);
// 0 when sent (or the client is gone); BadImplementation, nothing sent,
// for a recorded code of 0, 9 or above 19.
int SendFloError(Client* client, FloDef* flo);
void SendFloEvent(FloDef* flo);
// The client while it is still connected, else null.  A client that ran a
// photoflo of another's may have gone since: its record is not read.
Client* LiveClient(Client* client);

void FloError(FloDef* flo, CARD16 phototag, CARD16 elemType, int code);
void ErrGeneric(FloDef* flo, const PEDef* ped, int code);
void ErrResource(FloDef* flo, const PEDef* ped, int code, XID id);
void ErrDomain(FloDef* flo, const PEDef* ped, CARD16 domainTag);
void ErrOperator(FloDef* flo, const PEDef* ped, CARD8 op);
void ErrTechnique(FloDef* flo, const PEDef* ped, CARD8 group, CARD16 number, CARD16 length);
void ErrValue(FloDef* flo, const PEDef* ped, CARD32 value);

// The packets as sent, in the client's byte order (the senders use these;
// they are exposed for their tests).
void BuildResourceError(const Client* client, int offset, XID id, CARD8 out[32]);
void BuildFloIDError(const Client* client, XID spaceID, XID floID, CARD8 out[32]);
bool BuildFloError(const Client* client, const FloDef* flo, CARD8 out[32]);
bool BuildFloEvent(const FloDef* flo, CARD32 time, CARD8 out[32]);
