// Errors and events of the extension: recorded into the photoflo's images
// by elements, built whole and swapped for the client when sent.
#include "xie/runtime/xieerrors.h"

#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "os/os.h"
#include "xie/runtime/xieclients.h"

namespace {

// Header of every error: code, sequence, the ID, the failing request.
void ErrorHead(const Client* client, int offset, XID id, CARD8 out[32]) {
    // Writes only into the bytes it owns, so the caller must have zeroed or copied the packet
    // first. Values go in server order and the caller swaps them afterwards. With an error base of
    // 130, for example, offset 6 gives code 136.
    out[0] = X_Error;
    out[1] = static_cast<CARD8>(extEntry->errorBase + offset);
    StoreAt<CARD16>(out + 2, static_cast<CARD16>(client->sequence));
    StoreAt<CARD32>(out + 4, id);
    // Without a current request, bytes 8 to 10 keep what the caller put there.
    if (!client->requestBuffer) return;
    StoreAt<CARD16>(out + 8, MinorOpcodeOfRequest(const_cast<Client*>(client)));
    out[10] = client->requestBuffer[0];
}

void Send(Client* client, const CARD8 packet[32]) {
    WriteToClient(client, 32, reinterpret_cast<const char*>(packet));
    // Ends the client's turn in the dispatcher, so the others are looked at soon after an error.
    isItTimeToYield = true;
}

// The header fields every recorder overwrites.
void Record(FloDef* flo, CARD16 phototag, CARD16 elemType, int code) {
    flo->errorImage[11] = static_cast<CARD8>(code);
    StoreAt<CARD16>(flo->errorImage + 16, phototag);
    StoreAt<CARD16>(flo->errorImage + 18, elemType);
}

void RecordFor(FloDef* flo, const PEDef* ped, int code) {
    // An element without its raw request is recorded with type 0.
    Record(flo, ped->phototag, ped->elemRaw ? ped->elemRaw->elemType : 0, code);
}

} // namespace

void BuildResourceError(const Client* client, int offset, XID id, CARD8 out[32]) {
    // All 32 bytes go to the client, so the ones no field covers must be zero and not stack
    // contents.
    std::memset(out, 0, 32);
    ErrorHead(client, offset, id, out);
    if (client->swapped) {
        // Offsets 2 and 8 hold the sequence and minor opcode, offset 4 the ID. The code and major
        // opcode are single bytes and need no swap.
        SwapFields16(out, 2, 8);
        SwapFields32(out, 4);
    }
}

void BuildFloIDError(const Client* client, XID spaceID, XID floID, CARD8 out[32]) {
    std::memset(out, 0, 32);
    // Built from the two IDs alone, as there need be no FloDef to take an image from.
    ErrorHead(client, xieErrNoFlo, floID, out);
    out[11] = xieErrNoFloID;
    StoreAt<CARD32>(out + 12, spaceID);
    if (client->swapped) {
        SwapFields16(out, 2, 8);
        SwapFields32(out, 4, 12);
    }
}

bool BuildFloError(const Client* client, const FloDef* flo, CARD8 out[32]) {
    int code = FloErrorCode(flo);
    // Accepts codes 1 to 8 and 10 to 19. Code 9 has its own packet, made by BuildFloIDError. On
    // false, out is left untouched.
    if (code == 0 || code == xieErrNoFloID || code > xieErrNoFloImplementation) return false;
    // Works on a copy, so the recorded image stays in server order and can be built again for a
    // client of either byte order.
    std::memcpy(out, flo->errorImage, 32);
    ErrorHead(client, xieErrNoFlo, flo->floID, out);
    StoreAt<CARD32>(out + 12, flo->spaceID);
    if (!client->swapped) return true;
    SwapFields16(out, 2, 8, 16, 18);
    SwapFields32(out, 4, 12);
    // The bytes from 20 on depend on the code, so each case must match the recorder that stored
    // them: ErrResource and ErrValue store 32 bits there, ErrDomain 16, ErrTechnique two 16-bit
    // values. A new code with wide fields needs a case here too.
    switch (code) {
    case xieErrNoFloColormap:
    case xieErrNoFloColorList:
    case xieErrNoFloDrawable:
    case xieErrNoFloGC:
    case xieErrNoFloLUT:
    case xieErrNoFloPhotomap:
    case xieErrNoFloROI:
    case xieErrNoFloValue:
        SwapFields32(out, 20);
        break;
    case xieErrNoFloDomain:
        SwapFields16(out, 20);
        break;
    case xieErrNoFloTechnique:
        SwapFields16(out, 20, 22);
        break;
    default:
        break;
    }
    return true;
}

bool BuildFloEvent(const FloDef* flo, CARD32 time, CARD8 out[32]) {
    // Byte 0 of the image holds the offset from the first event code, 0 to 4, not the code itself.
    int offset = flo->eventImage[0];
    if (offset > xieEvnNoPhotofloDone) return false;
    std::memcpy(out, flo->eventImage, 32);
    // Read without a check: the caller must know that execClient is set and still connected, as
    // SendFloEvent does through LiveClient.
    const Client* client = flo->execClient;
    StoreAt<CARD16>(out + 2, static_cast<CARD16>(client->sequence));
    StoreAt<CARD32>(out + 4, time);
    StoreAt<CARD32>(out + 8, flo->spaceID);
    StoreAt<CARD32>(out + 12, flo->floID);
    if (client->swapped) {
        SwapFields16(out, 2);
        SwapFields32(out, 4, 8, 12);
        // Each event lays out its bytes from 16 on differently, so the widths are chosen by
        // offset. The fields up to 15 are common and already swapped.
        switch (offset) {
        case xieEvnNoColorAlloc:
            SwapFields16(out, 16, 18, 24);
            SwapFields32(out, 20, 28);
            break;
        case xieEvnNoDecodeNotify:
            SwapFields16(out, 16, 18, 20);
            SwapFields32(out, 24, 28);
            break;
        case xieEvnNoExportAvailable:
            SwapFields16(out, 16, 18);
            SwapFields32(out, 20, 24, 28);
            break;
        case xieEvnNoImportObscured:
            SwapFields16(out, 16, 18, 24, 26, 28, 30);
            SwapFields32(out, 20);
            break;
        default:
            break;
        }
    }
    // Replaces the offset copied from the image with the real code: an event base of 90 and offset
    // 4 give 94.
    out[0] = static_cast<CARD8>(extEntry->eventBase + offset);
    return true;
}

int SendResourceError(Client* client, int offset, XID id) {
    if (client->clientGone) return Success;
    CARD8 packet[32];
    BuildResourceError(client, offset, id, packet);
    Send(client, packet);
    return Success;
}

int SendFloIDError(Client* client, XID spaceID, XID floID) {
    if (client->clientGone) return Success;
    CARD8 packet[32];
    BuildFloIDError(client, spaceID, floID, packet);
    Send(client, packet);
    return Success;
}

int SendFloError(Client* client, FloDef* flo) {
    int code = FloErrorCode(flo);
    // Tested before the connection, so an unusable code is reported even when the client has gone.
    // It is the same test BuildFloError makes, so the result of that call can be ignored below.
    if (code == 0 || code == xieErrNoFloID || code > xieErrNoFloImplementation)
        return BadImplementation;
    if (client->clientGone) return Success;
    CARD8 packet[32];
    BuildFloError(client, flo, packet);
    Send(client, packet);
    return Success;
}

Client* LiveClient(Client* client) {
    // The pointer is compared with the table before anything is read through it, since a departed
    // client's memory may be freed. A null client ends the loop at once.
    for (int i = 0; client && i < currentMaxClients; i++)
        if (clients[i] == client) return client->clientGone ? nullptr : client;
    return nullptr;
}

void SendFloEvent(FloDef* flo) {
    // The executing client may not be the one that owns the photoflo, so it is looked up afresh at
    // each send.
    Client* client = LiveClient(flo->execClient);
    if (!client) return;
    CARD8 packet[32];
    if (!BuildFloEvent(flo, GetTimeInMillis(), packet)) return;
    WriteToClient(client, 32, reinterpret_cast<const char*>(packet));
}

void FloError(FloDef* flo, CARD16 phototag, CARD16 elemType, int code) {
    // For callers that have a phototag and type but no element definition.
    Record(flo, phototag, elemType, code);
}

void ErrGeneric(FloDef* flo, const PEDef* ped, int code) {
    RecordFor(flo, ped, code);
}

void ErrResource(FloDef* flo, const PEDef* ped, int code, XID id) {
    RecordFor(flo, ped, code);
    StoreAt<CARD32>(flo->errorImage + 20, id);
}

void ErrDomain(FloDef* flo, const PEDef* ped, CARD16 domainTag) {
    RecordFor(flo, ped, xieErrNoFloDomain);
    StoreAt<CARD16>(flo->errorImage + 20, domainTag);
}

void ErrOperator(FloDef* flo, const PEDef* ped, CARD8 op) {
    RecordFor(flo, ped, xieErrNoFloOperator);
    flo->errorImage[20] = op;
}

void ErrTechnique(FloDef* flo, const PEDef* ped, CARD8 group, CARD16 number, CARD16 length) {
    RecordFor(flo, ped, xieErrNoFloTechnique);
    StoreAt<CARD16>(flo->errorImage + 20, number);
    // The length goes at 22 and the group at 24. BuildFloError swaps 20 and 22 and leaves the
    // group byte alone.
    StoreAt<CARD16>(flo->errorImage + 22, length);
    flo->errorImage[24] = group;
}

void ErrValue(FloDef* flo, const PEDef* ped, CARD32 value) {
    RecordFor(flo, ped, xieErrNoFloValue);
    StoreAt<CARD32>(flo->errorImage + 20, value);
}
