// DPMS registration and requests over the power-saving settings the wait
// loop acts on; the level itself is set through the display layer.
#include "extensions/dpms.h"

#include <array>
#include <cstddef>

#include "base/protocol.h"
#include "core/dispatch/ddx.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/generation.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/resource/timestamp.h"
#include "core/swap/swap.h"
#include "core/window/screensaver.h"
#include "extensions/extinit.h"
#include "os/io.h"
#include "os/osdep.h"

// Answers the DPMS requests from global settings: three timeouts kept in milliseconds, a
// capability flag, an enabled flag and the power level. A single request table drives both
// dispatchers, the plain one and the one for byte-swapped clients, and also describes the requests
// at registration. Replies share one 32-byte shape, each with a layout naming the 16-bit fields to
// swap. Forcing a level needs DPMS enabled first, and it moves the last input time as well as the
// display.
CARD8 DPMSCode;

namespace {

constexpr CARD16 DPMSMajorVersion = 1;
constexpr CARD16 DPMSMinorVersion = 1;

// Every reply: 32 bytes, the fields from byte 8 on.
struct DPMSReply {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD8 data[24];
};
static_assert(sizeof(DPMSReply) == 32);

// The one answer is a single byte, so there is no field to swap.
constexpr ReplyLayout capableLayout = ReplyLayout();
constexpr ReplyLayout timeoutsLayout = ReplyLayout().Card16(8, 10, 12);
constexpr ReplyLayout infoLayout = ReplyLayout().Card16(8);
static_assert(ReplyFits(timeoutsLayout, sizeof(DPMSReply)) &&
              ReplyFits(infoLayout, sizeof(DPMSReply)));

// The offset counts from the start of the reply, not of its data: 8 is data[0].
void Put16(DPMSReply* reply, std::size_t at, CARD16 value) {
    StoreAt<CARD16>(reinterpret_cast<CARD8*>(reply) + at, value);
}

int ProcDPMSGetVersion(Client* client) {
    WriteVersionReply(client, DPMSMajorVersion, DPMSMinorVersion);
    return Success;
}

int ProcDPMSCapable(Client* client) {
    auto reply = StartReply<DPMSReply>(client);
    reply.data[0] = DPMSCapableFlag ? 1 : 0;
    SendReply(client, capableLayout, &reply);
    return Success;
}

int ProcDPMSGetTimeouts(Client* client) {
    auto reply = StartReply<DPMSReply>(client);
    Put16(&reply, 8, static_cast<CARD16>(DPMSStandbyTime / 1000));
    Put16(&reply, 10, static_cast<CARD16>(DPMSSuspendTime / 1000));
    Put16(&reply, 12, static_cast<CARD16>(DPMSOffTime / 1000));
    SendReply(client, timeoutsLayout, &reply);
    return Success;
}

// Takes seconds and stores milliseconds; the largest value, 65535, becomes 65535000 and fits 32
// bits. Both checks come before the first store, so a refused request changes no timeout.
int ProcDPMSSetTimeouts(Client* client) {
    RequestView req(client);
    const CARD16 standby = req.Card16(4), suspend = req.Card16(6), off = req.Card16(8);
    // Zero is exempt from the order check. With standby 600, a suspend of 300 is refused and
    // reported as 300, while a suspend of 0 passes.
    if (off && off < suspend) {
        client->errorValue = off;
        return BadValue;
    }
    if (suspend && suspend < standby) {
        client->errorValue = suspend;
        return BadValue;
    }
    DPMSStandbyTime = standby * 1000u;
    DPMSSuspendTime = suspend * 1000u;
    DPMSOffTime = off * 1000u;
    return Success;
}

int ProcDPMSEnable(Client*) {
    // On an incapable display the request still succeeds but leaves the flag as it was.
    if (DPMSCapableFlag) DPMSEnabled = TRUE;
    return Success;
}

int ProcDPMSDisable(Client*) {
    // Once the flag is down, ProcDPMSForceLevel answers BadMatch, so the level is returned to 0
    // here.
    ddxProcs.DPMSSet(0);
    DPMSEnabled = FALSE;
    return Success;
}

int ProcDPMSForceLevel(Client* client) {
    if (!DPMSEnabled) return BadMatch;
    const CARD16 level = RequestView(client).Card16(4);
    // Indexed by level; level 0 has no timeout and means no idle time.
    constexpr const CARD32* idleFor[] = {nullptr, &DPMSStandbyTime, &DPMSSuspendTime, &DPMSOffTime};
    if (level >= std::size(idleFor)) {
        client->errorValue = level;
        return BadValue;
    }
    // The idle clock is made to agree with the level; the stamp is placed by
    // signed difference, so that a clock near its wrap keeps it in order.
    UpdateCurrentTimeIf();
    const CARD32 back = idleFor[level] ? *idleFor[level] : 0;
    // Level 2 with a suspend time of 900000 puts the last input 900000 ms ago. The subtraction may
    // wrap below zero, which the unsigned type allows.
    lastDeviceEventTime = TimeStampNear(currentTime, OsTimeInMillis() - back);
    ddxProcs.DPMSSet(level);
    return Success;
}

int ProcDPMSInfo(Client* client) {
    auto reply = StartReply<DPMSReply>(client);
    Put16(&reply, 8, DPMSPowerLevel);
    // Byte 10 of the reply, just after the 16-bit level.
    reply.data[2] = DPMSEnabled ? 1 : 0;
    SendReply(client, infoLayout, &reply);
    return Success;
}

// The 16-bit fields fill each request after its header.
constexpr std::array dpmsRequests = {
    Request(0, ProcDPMSGetVersion).Exact(2).Card16(4, 6),
    Request(1, ProcDPMSCapable).Exact(1),
    Request(2, ProcDPMSGetTimeouts).Exact(1),
    Request(3, ProcDPMSSetTimeouts).Exact(3).Card16(4, 6, 8, 10),
    Request(4, ProcDPMSEnable).Exact(1),
    Request(5, ProcDPMSDisable).Exact(1),
    Request(6, ProcDPMSForceLevel).Exact(2).Card16(4, 6),
    Request(7, ProcDPMSInfo).Exact(1),
};
static_assert(AllConsistent(dpmsRequests) && OpcodesDistinct(dpmsRequests));

int ProcDPMSDispatch(Client* client) {
    return DispatchMinor(client, dpmsRequests);
}

int SProcDPMSDispatch(Client* client) {
    return SwappedDispatchMinor(client, dpmsRequests);
}

void DPMSResetProc(Extension*) {}

} // namespace

void DPMSExtensionInit() {
    Extension* extension = AddExtension("DPMS", 0, 0, ProcDPMSDispatch, SProcDPMSDispatch,
                                        DPMSResetProc, StandardMinorOpcode);
    // On failure DPMSCode keeps its value and no requests are described.
    if (!extension) return;
    DPMSCode = static_cast<CARD8>(extension->base);
    DescribeExtensionRequests(extension->base, dpmsRequests);
}
