// "Corvane-Misc": the mouse and keyboard settings of the display layer,
// read by any client and changed by local ones, and two screen-saver
// requests answered without effect.
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/dispatch/client.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/screen/screen.h"
#include "extensions/extinit.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/ext/cvnExtensions.h"
#include "hw/corvane/os2/os2console.h"
#include "os/access.h"
#include "os/io.h"
#include "os/os.h"

CARD8 CVNMiscReqCode;
int miscErrorBase;

namespace {

constexpr int MiscBadMouseProtocol = 0, MiscBadMouseBaudRate = 1, MiscBadMouseFlags = 2,
              MiscBadMouseCombo = 3, MiscBadKbdType = 4, MiscModInDevDisabled = 5,
              MiscModInDevClientNotLocal = 6, MiscNumberErrors = 7;

constexpr int OsMouseProtocol = 126, NoDeviceProtocol = 127;
constexpr CARD32 MouseClearDTR = 0x1, MouseClearRTS = 0x2, MouseReopen = 0x80;

constexpr CARD8 X_SetMouseSettings = 5;

int Error(int offset) {
    return miscErrorBase + offset;
}

// The screen at byte 4 of the saver requests, checked before their length.
int ScreenFirst(Client* client) {
    CARD16 screen = RequestView(client).Card16(4);
    if (screen >= screenInfo.numScreens) {
        client->errorValue = screen;
        return BadValue;
    }
    return Success;
}

constexpr ReplyLayout cvnMiscQueryVersionLayout = ReplyLayout().Card16(8, 10);

int ProcCVNMiscQueryVersion(Client* client) {
    ExtReply reply(client);
    reply.Put16(8, 0);
    reply.Put16(10, 4);
    reply.Send(client, cvnMiscQueryVersionLayout);
    return Success;
}

constexpr ReplyLayout cvnMiscGetSaverLayout = ReplyLayout().Card32(8, 12);

int ProcCVNMiscGetSaver(Client* client) {
    ExtReply reply(client);
    reply.Send(client, cvnMiscGetSaverLayout);
    return Success;
}

// The times are not applied: the server's own saver governs the screen.
int ProcCVNMiscSetSaver(Client*) {
    return Success;
}

int MouseProtocol(const MouseDeviceRec* mouse) {
    return mouse->mseProc == cvnOsMouseProc ? OsMouseProtocol : mouse->mseType;
}

constexpr ReplyLayout cvnMiscGetMouseSettingsLayout =
    ReplyLayout().Card32(8, 12, 16, 20, 24, 32, 36, 40);

int ProcCVNMiscGetMouseSettings(Client* client) {
    const MouseDeviceRec* mouse = cvnInfo.mouseDev ? cvnInfo.mouseDev : &mouse_dev;
    const CARD32 nameLength =
        mouse->mseDevice ? static_cast<CARD32>(std::strlen(mouse->mseDevice)) : 0;
    const CARD32 padded = (nameLength + 3) & ~3u;
    ExtReplyOf<44> reply(client, (padded + 12) / 4);
    reply.Put32(8, static_cast<CARD32>(MouseProtocol(mouse)));
    reply.Put32(12, static_cast<CARD32>(mouse->baudRate));
    reply.Put32(16, static_cast<CARD32>(mouse->sampleRate));
    reply.Put32(20, static_cast<CARD32>(mouse->resolution));
    reply.Put32(24, static_cast<CARD32>(mouse->buttons));
    reply.Put8(28, mouse->emulate3Buttons ? 1 : 0);
    reply.Put8(29, mouse->chordMiddle ? 1 : 0);
    reply.Put32(32, static_cast<CARD32>(mouse->emulate3Timeout));
    reply.Put32(36, static_cast<CARD32>(mouse->mouseFlags));
    reply.Put32(40, nameLength);
    reply.Send(client, cvnMiscGetMouseSettingsLayout);
    if (padded) {
        std::vector<char> name(padded, 0);
        std::memcpy(name.data(), mouse->mseDevice, nameLength);
        WriteReplyData(client, static_cast<int>(padded), name.data());
    }
    return Success;
}

constexpr ReplyLayout cvnMiscGetKbdSettingsLayout = ReplyLayout().Card32(8, 12, 16);

int ProcCVNMiscGetKbdSettings(Client* client) {
    ExtReply reply(client);
    reply.Put32(8, static_cast<CARD32>(cvnInfo.kbdType));
    reply.Put32(12, static_cast<CARD32>(cvnInfo.kbdRate));
    reply.Put32(16, static_cast<CARD32>(cvnInfo.kbdDelay));
    reply.Put8(20, cvnInfo.serverNumLock ? 1 : 0);
    reply.Send(client, cvnMiscGetKbdSettingsLayout);
    return Success;
}

bool TakesNoBaudRate(int protocol) {
    switch (protocol) {
    case OsMouseProtocol:
    case NoDeviceProtocol:
    case 4:
    case 6:
    case 20:
        return true;
    default:
        return protocol >= 11 && protocol <= 17;
    }
}

int ProcCVNMiscSetMouseSettings(Client* client) {
    RequestView req(client);
    const CARD32 protocol = req.Card32(4), baudRate = req.Card32(8), sampleRate = req.Card32(12),
                 resolution = req.Card32(16), timeout = req.Card32(28);
    CARD32 flags = req.Card32(32);
    const bool emulate3 = req.Card8(24) != 0, chordMiddle = req.Card8(25) != 0;
    if (cvnVerbose) {
        ErrorF("SetMouseSettings - type: %d brate: %d srate: %d chdmid: %d\n",
               static_cast<int>(protocol), static_cast<int>(baudRate), static_cast<int>(sampleRate),
               chordMiddle);
        ErrorF("                   em3but: %d em3tim: %d res: %d flags: %d\n", emulate3,
               static_cast<int>(timeout), static_cast<int>(resolution), static_cast<int>(flags));
    }
    // The OS/2 mouse is the only one this server drives.
    MouseDeviceRec* mouse = cvnInfo.mouseDev ? cvnInfo.mouseDev : &mouse_dev;
    if (protocol != OsMouseProtocol) return Error(MiscBadMouseProtocol);
    if (static_cast<CARD32>(MouseProtocol(mouse)) != protocol) return Error(MiscBadMouseProtocol);
    // A reopen counts as a change of the settings below, which only a serial
    // mouse would act on.
    flags &= ~MouseReopen;
    const int type = static_cast<int>(protocol);
    if (!TakesNoBaudRate(type) && (baudRate % 1200 != 0 || baudRate < 1200 || baudRate > 9600))
        return Error(MiscBadMouseBaudRate);
    if ((flags & (MouseClearDTR | MouseClearRTS)) && type != 1) return Error(MiscBadMouseFlags);
    if (chordMiddle && (emulate3 || (type != 0 && type != 5))) return Error(MiscBadMouseCombo);
    mouse->chordMiddle = chordMiddle;
    mouse->emulate3Buttons = emulate3;
    mouse->emulate3Timeout = static_cast<int>(timeout);
    // Baud rate, sample rate, resolution and flags would mean reopening a
    // serial mouse; the OS/2 mouse, the only one accepted above, keeps them.
    if (cvnVerbose) ErrorF("SetMouseSettings - Succeeded\n");
    return Success;
}

int ProcCVNMiscSetKbdSettings(Client* client) {
    RequestView req(client);
    const CARD32 type = req.Card32(4), rate = req.Card32(8), delay = req.Card32(12);
    const CARD8 serverNumLock = req.Card8(16);
    if (cvnVerbose)
        ErrorF("SetKbdSettings - type: %d rate: %d delay: %d snumlk: %d\n", static_cast<int>(type),
               static_cast<int>(rate), static_cast<int>(delay), serverNumLock);
    if (type > 4) return Error(MiscBadKbdType);
    if (static_cast<int>(rate) != cvnInfo.kbdRate || static_cast<int>(delay) != cvnInfo.kbdDelay) {
        cvnInfo.kbdRate = static_cast<int>(rate);
        cvnInfo.kbdDelay = static_cast<int>(delay);
        cvnSetKbdRepeat(static_cast<char>(cvnTypematicByte(cvnInfo.kbdRate, cvnInfo.kbdDelay)));
    }
    if (cvnVerbose) ErrorF("SetKbdSettings - Succeeded\n");
    return Success;
}

// From SetMouseSettings on, a request changes a device.
constexpr std::array miscRequests = {
    Request(0, ProcCVNMiscQueryVersion).Exact(1),
    Request(1, ProcCVNMiscGetSaver).CheckFirst(ScreenFirst).Exact(2).Card16(4),
    Request(2, ProcCVNMiscSetSaver).CheckFirst(ScreenFirst).Exact(4).Card16(4).Card32(8, 12),
    Request(3, ProcCVNMiscGetMouseSettings).Exact(1),
    Request(4, ProcCVNMiscGetKbdSettings).Exact(1),
    Request(X_SetMouseSettings, ProcCVNMiscSetMouseSettings)
        .Exact(9)
        .Card32(4, 8, 12, 16, 20, 28, 32),
    Request(6, ProcCVNMiscSetKbdSettings).Exact(5).Card32(4, 8, 12),
};
static_assert(AllConsistent(miscRequests) && OpcodesDistinct(miscRequests));

// Whether devices may be changed, and by this client, is told before the
// length, and to an unknown request as well.
const RequestSpec* FindRequest(Client* client, int* rc) {
    const RequestSpec* spec = FindMinorSpec(client, miscRequests);
    *rc = Success;
    if (spec && spec->opcode < X_SetMouseSettings) return spec;
    if (!cvnMiscModInDevEnabled)
        *rc = Error(MiscModInDevDisabled);
    else if (!cvnMiscModInDevAllowNonLocal && !LocalClient(client))
        *rc = Error(MiscModInDevClientNotLocal);
    else if (!spec)
        *rc = BadRequest;
    return *rc == Success ? spec : nullptr;
}

int ProcCVNMiscDispatch(Client* client) {
    int rc;
    const RequestSpec* spec = FindRequest(client, &rc);
    return spec ? RunRequest(*spec, client) : rc;
}

int SProcCVNMiscDispatch(Client* client) {
    int rc;
    const RequestSpec* spec = FindRequest(client, &rc);
    return spec ? RunSwappedRequest(*spec, client) : rc;
}

void CVNMiscResetProc(Extension*) {}

} // namespace

void CorvaneMiscExtensionInit() {
    Extension* extension =
        AddExtension("Corvane-Misc", 0, MiscNumberErrors, ProcCVNMiscDispatch, SProcCVNMiscDispatch,
                     CVNMiscResetProc, StandardMinorOpcode);
    if (!extension) return;
    CVNMiscReqCode = static_cast<CARD8>(extension->base);
    miscErrorBase = extension->errorBase;
    DescribeExtensionRequests(extension->base, miscRequests);
}
