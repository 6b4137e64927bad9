// System counters, their brackets, and SERVERTIME: the millisecond clock
// as a 64-bit counter that wakes the server only when a trigger is due.
#include <cstring>
#include <sys/time.h>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "extensions/sync.h"
#include "os/os.h"

SyncCounter** SysCounterList;
int SyncNumSystemCounters;

namespace {

SyncValue Now;
SyncCounter* ServertimeCounter;
SyncValue nextTime;
bool haveNextTime; // pnext_time is set
SyncClockProc syncClock = GetTimeInMillis;

// The longest wait a block handler asks for; farther brackets are met by
// a later wait.
constexpr std::uint64_t LongestWaitMs = 0x7fffffff;

void SampleClock() {
    CARD32 ms = syncClock();
    auto hi = static_cast<std::uint64_t>(Now) >> 32;
    if (ms < SyncValueLow(Now)) hi++;
    Now = static_cast<SyncValue>((hi << 32) | ms);
}

void ServertimeBlockHandler(pointer, struct timeval** wt, pointer) {
    if (!haveNextTime) return;
    SampleClock();
    std::uint64_t delay = 0;
    if (Now < nextTime) {
        delay = static_cast<std::uint64_t>(nextTime) - static_cast<std::uint64_t>(Now);
        if (delay > LongestWaitMs) delay = LongestWaitMs;
    }
    AdjustWaitForDelay(wt, static_cast<unsigned long>(delay));
}

void ServertimeWakeupHandler(pointer, int, pointer) {
    if (!haveNextTime) return;
    SampleClock();
    if (Now >= nextTime) SyncChangeCounter(ServertimeCounter, Now);
}

void ServertimeQueryValue(SyncCounter*, SyncValue* value) {
    SampleClock();
    *value = Now;
}

// Only a bracket above matters: the clock never goes back.  Without one the
// handlers go, so the server does not wake for SERVERTIME at all.
void ServertimeBracketValues(SyncCounter*, const SyncValue*, const SyncValue* greater) {
    if (greater && !haveNextTime) {
        RegisterBlockAndWakeupHandlers(ServertimeBlockHandler, ServertimeWakeupHandler, nullptr);
    } else if (!greater && haveNextTime) {
        RemoveBlockAndWakeupHandlers(ServertimeBlockHandler, ServertimeWakeupHandler, nullptr);
    }
    haveNextTime = greater != nullptr;
    if (greater) nextTime = *greater;
}

} // namespace

SyncClockProc SyncSetClock(SyncClockProc clock) {
    SyncClockProc old = syncClock;
    syncClock = clock ? clock : GetTimeInMillis;
    return old;
}

SyncCounter* SyncCreateSystemCounter(const char* name, SyncValue initial, SyncValue resolution,
                                     SyncCounterType counterType, SyncQueryValueProc QueryValue,
                                     SyncBracketValuesProc BracketValues) {
    SyncCounter** grown =
        XreallocArray(SysCounterList, static_cast<unsigned long>(SyncNumSystemCounters) + 1);
    if (!grown) return nullptr;
    SysCounterList = grown;
    if (RTCounter == 0) {
        RTCounter = CreateNewResourceType(FreeCounter);
        if (RTCounter == 0) return nullptr;
    }
    SyncCounter* counter = SyncCreateCounter(nullptr, FakeClientID(0), initial);
    if (!counter) return nullptr;
    auto* info = XallocArray<SyncSystemCounter>(1);
    if (!info) {
        FreeResource(counter->id, RT_NONE);
        return nullptr;
    }
    *info = SyncSystemCounter{name,        resolution, SyncMaxValue, SyncMinValue,
                              counterType, QueryValue, BracketValues};
    counter->pSysCounterInfo = info;
    SysCounterList[SyncNumSystemCounters++] = counter;
    return counter;
}

void SyncDestroySystemCounter(SyncCounter* counter) {
    FreeResource(counter->id, RT_NONE);
}

void SyncRemoveSystemCounter(SyncCounter* counter) {
    SyncSystemCounter* info = counter->pSysCounterInfo;
    // No trigger is left, so nothing may wake the server for it.
    if (info->BracketValues) info->BracketValues(counter, nullptr, nullptr);
    Xfree(info);
    counter->pSysCounterInfo = nullptr;
    for (int i = 0; i < SyncNumSystemCounters; i++) {
        if (SysCounterList[i] != counter) continue;
        std::memmove(&SysCounterList[i], &SysCounterList[i + 1],
                     sizeof(SyncCounter*) *
                         static_cast<std::size_t>(SyncNumSystemCounters - i - 1));
        SyncNumSystemCounters--;
        break;
    }
    if (counter == ServertimeCounter) ServertimeCounter = nullptr;
}

namespace {

// Narrows the brackets to the trigger's test value where it lies nearer the
// counter's value on its side; whether it did.
bool Narrow(const SyncCounter* counter, SyncSystemCounter* info, const SyncTrigger* trigger) {
    const SyncValue test = trigger->test_value;
    if (trigger->test_type == XSyncPositiveComparison ||
        trigger->test_type == XSyncPositiveTransition) {
        if (info->counterType == XSyncCounterNeverIncreases || counter->value >= test ||
            test >= info->bracket_greater)
            return false;
        info->bracket_greater = test;
        return true;
    }
    if (info->counterType == XSyncCounterNeverDecreases || counter->value <= test ||
        test <= info->bracket_less)
        return false;
    info->bracket_less = test;
    return true;
}

// A bracket still at its end of the range has no trigger behind it.
void TellBrackets(SyncCounter* counter, SyncSystemCounter* info) {
    if (!info->BracketValues) return;
    info->BracketValues(counter, info->bracket_less != SyncMinValue ? &info->bracket_less : nullptr,
                        info->bracket_greater != SyncMaxValue ? &info->bracket_greater : nullptr);
}

} // namespace

void SyncComputeBracketValues(SyncCounter* counter) {
    SyncSystemCounter* info = counter->pSysCounterInfo;
    if (!info || info->counterType == XSyncCounterNeverChanges) return;
    info->bracket_greater = SyncMaxValue;
    info->bracket_less = SyncMinValue;
    for (SyncTriggerList* node = counter->pTriglist; node; node = node->next)
        if (const SyncTrigger* trigger = node->pTrigger) Narrow(counter, info, trigger);
    // Told with no bracket too, so that a counter whose last trigger went
    // stops watching.
    TellBrackets(counter, info);
}

void SyncOfferBracketValue(SyncCounter* counter, const SyncTrigger* trigger) {
    SyncSystemCounter* info = counter->pSysCounterInfo;
    if (!info || info->counterType == XSyncCounterNeverChanges) return;
    if (Narrow(counter, info, trigger)) TellBrackets(counter, info);
}

void SyncInitServerTime() {
    Now = 0;
    SampleClock();
    Now = SyncValueLow(Now);
    haveNextTime = false;
    ServertimeCounter = SyncCreateSystemCounter("SERVERTIME", Now, 4, XSyncCounterNeverDecreases,
                                                ServertimeQueryValue, ServertimeBracketValues);
    haveNextTime = false;
}

void SyncResetServerTime() {
    Xfree(SysCounterList);
    SysCounterList = nullptr;
    SyncNumSystemCounters = 0;
}
