// SYNC: 64-bit counters, the triggers that watch them, awaits, alarms,
// system counters (SERVERTIME) and client priorities.
#pragma once

#include <cstdint>

#include "base/misc.h"
#include "core/dispatch/client.h"

// Counter values: exact signed 64-bit; on the wire the high word (INT32)
// comes before the low word (CARD32).
using SyncValue = std::int64_t;
constexpr SyncValue SyncMaxValue = INT64_MAX;
constexpr SyncValue SyncMinValue = INT64_MIN;

constexpr SyncValue SyncValueFromWords(CARD32 hi, CARD32 lo) {
    return static_cast<SyncValue>((static_cast<std::uint64_t>(hi) << 32) | lo);
}
constexpr INT32 SyncValueHigh(SyncValue v) {
    return static_cast<INT32>(static_cast<std::uint64_t>(v) >> 32);
}
constexpr CARD32 SyncValueLow(SyncValue v) {
    return static_cast<CARD32>(static_cast<std::uint64_t>(v));
}

// Value types and test types.
constexpr CARD32 XSyncAbsolute = 0;
constexpr CARD32 XSyncRelative = 1;
constexpr CARD32 XSyncPositiveTransition = 0;
constexpr CARD32 XSyncNegativeTransition = 1;
constexpr CARD32 XSyncPositiveComparison = 2;
constexpr CARD32 XSyncNegativeComparison = 3;

// Trigger and alarm attribute bits.
constexpr Mask XSyncCACounter = 1;
constexpr Mask XSyncCAValueType = 2;
constexpr Mask XSyncCAValue = 4;
constexpr Mask XSyncCATestType = 8;
constexpr Mask XSyncCADelta = 16;
constexpr Mask XSyncCAEvents = 32;
constexpr Mask XSyncCATrigger = 15;

// Alarm states.
constexpr CARD8 XSyncAlarmActive = 0;
constexpr CARD8 XSyncAlarmInactive = 1;
constexpr CARD8 XSyncAlarmDestroyed = 2;

// Events and errors, from the extension's bases.
constexpr int XSyncCounterNotify = 0;
constexpr int XSyncAlarmNotify = 1;
constexpr int XSyncBadCounter = 0;
constexpr int XSyncBadAlarm = 1;

struct SyncCounter;
struct SyncSystemCounter;
struct SyncTriggerList;

struct SyncTrigger {
    SyncCounter* pCounter;
    SyncValue wait_value; // as the client gave it
    CARD32 value_type;
    CARD32 test_type;
    SyncValue test_value; // the absolute value compared with
    Bool (*CheckTrigger)(SyncTrigger* trigger, SyncValue oldval);
    void (*TriggerFired)(SyncTrigger* trigger);
    void (*CounterDestroyed)(SyncTrigger* trigger);
    // Its node in pCounter's list, so that leaving the list costs no walk;
    // null while on none.
    SyncTriggerList* node;
};

// A node whose trigger was removed while the list was being walked keeps a
// null trigger until the walk ends.
struct SyncTriggerList {
    SyncTrigger* pTrigger;
    SyncTriggerList* next;
    SyncTriggerList* prev;
};

struct SyncCounter {
    Client* client; // none for a system counter
    XID id;
    SyncValue value;
    SyncTriggerList* pTriglist; // newest first
    Bool beingDestroyed;
    SyncSystemCounter* pSysCounterInfo;
    int walking; // passes over pTriglist in progress
};

enum SyncCounterType : CARD32 {
    XSyncCounterNeverChanges = 0,
    XSyncCounterNeverIncreases = 1,
    XSyncCounterNeverDecreases = 2,
    XSyncCounterUnrestricted = 3,
};

using SyncQueryValueProc = void (*)(SyncCounter* counter, SyncValue* value);
// Either bracket may be null: no trigger waits on that side.
using SyncBracketValuesProc = void (*)(SyncCounter* counter, const SyncValue* less,
                                       const SyncValue* greater);

struct SyncSystemCounter {
    const char* name;
    SyncValue resolution;
    SyncValue bracket_greater;
    SyncValue bracket_less;
    SyncCounterType counterType;
    SyncQueryValueProc QueryValue;
    SyncBracketValuesProc BracketValues;
};

// Alarms and awaits.
struct SyncAlarmClient {
    Client* client;
    XID delete_id;
    SyncAlarmClient* next;
};

struct SyncAlarm {
    SyncTrigger trigger; // first
    Client* client;
    XID alarm_id;
    SyncValue delta;
    Bool events;
    CARD8 state;
    SyncAlarmClient* pEventClients;
};

struct SyncAwaitHeader {
    Client* client;
    XID delete_id;
    int num_waitconditions;
};

struct SyncAwait {
    SyncTrigger trigger; // first
    SyncValue event_threshold;
    SyncAwaitHeader* pHeader;
};

// One Await request's block: the header, then its conditions.
union SyncAwaitUnion {
    SyncAwaitHeader header;
    SyncAwait await;
};

extern RESTYPE RTCounter;
extern RESTYPE RTAlarm;
extern RESTYPE RTAwait;
extern RESTYPE RTAlarmClient;
extern int SyncEventBase;
extern int SyncErrorBase;
extern int SyncReqCode;

void SyncExtensionInit();

// Counters and triggers.
SyncCounter* SyncCreateCounter(Client* client, XID id, SyncValue initialvalue);
void SyncChangeCounter(SyncCounter* counter, SyncValue newval);
int FreeCounter(pointer value, XID id);
int SyncInitTrigger(Client* client, SyncTrigger* trigger, XID counter, Mask changes);
int SyncAddTriggerToCounter(SyncTrigger* trigger);
void SyncDeleteTriggerFromCounter(SyncTrigger* trigger);
Bool SyncCheckTriggerPositiveTransition(SyncTrigger* trigger, SyncValue oldval);
Bool SyncCheckTriggerNegativeTransition(SyncTrigger* trigger, SyncValue oldval);
Bool SyncCheckTriggerPositiveComparison(SyncTrigger* trigger, SyncValue oldval);
Bool SyncCheckTriggerNegativeComparison(SyncTrigger* trigger, SyncValue oldval);

// Awaits and alarms.
int FreeAlarm(pointer value, XID id);
int FreeAlarmClient(pointer value, XID id);
int FreeAwait(pointer value, XID id);
void SyncAlarmTriggerFired(SyncTrigger* trigger);
void SyncAlarmCounterDestroyed(SyncTrigger* trigger);
void SyncAwaitTriggerFired(SyncTrigger* trigger);
int SyncChangeAlarmAttributes(Client* client, SyncAlarm* alarm, Mask mask, const CARD32* values,
                              unsigned long nvalues);
int SyncEventSelectForAlarm(SyncAlarm* alarm, Client* client, Bool wantevents);
// The value the alarm tests next after it fired: false when the step leaves
// the 64-bit range (the alarm then goes inactive).
bool SyncAlarmNextTestValue(const SyncAlarm* alarm, SyncValue current, SyncValue* next);
int ProcSyncAwait(Client* client);
int ProcSyncCreateAlarm(Client* client);
int ProcSyncChangeAlarm(Client* client);
int ProcSyncQueryAlarm(Client* client);
int ProcSyncDestroyAlarm(Client* client);

// System counters and SERVERTIME.
extern SyncCounter** SysCounterList;
extern int SyncNumSystemCounters;
SyncCounter* SyncCreateSystemCounter(const char* name, SyncValue initial, SyncValue resolution,
                                     SyncCounterType counterType, SyncQueryValueProc QueryValue,
                                     SyncBracketValuesProc BracketValues);
void SyncDestroySystemCounter(SyncCounter* counter);
void SyncComputeBracketValues(SyncCounter* counter);
// Narrows the brackets to one trigger's test value where it is nearer.
void SyncOfferBracketValue(SyncCounter* counter, const SyncTrigger* trigger);
void SyncRemoveSystemCounter(SyncCounter* counter);
void SyncInitServerTime();
void SyncResetServerTime();
// The millisecond clock SERVERTIME samples (GetTimeInMillis unless a test
// replaces it); returns the one it replaced.
using SyncClockProc = CARD32 (*)();
SyncClockProc SyncSetClock(SyncClockProc clock);
