// The scheduler: runs the elements on a flo's ready list, depth first,
// until nothing is ready, then waits for the client or ends the flo.
#pragma once

#include "base/misc.h"
#include "xie/runtime/texstruct.h"

// Bytes the client exports may hold ahead of what the client has taken;
// past them the flo waits for GetClientData.
constexpr std::uint64_t kClientAhead = 1u << 20;
// The most one GetClientData has made for it past what is held.
constexpr std::uint64_t kClientAsked = 1u << 24;

extern const SchedVector schedulerVec;

// Installs the scheduler and empties the ready list; 1.
Bool InitScheduler(FloDef* flo);
// Runs the flo, pet first when given; the flo's active bit: 1 while it
// waits for the client, 0 once it ended or failed.
int execute(FloDef* flo, PETex* pet);
// The bands the element can run on now; 0 when none or the flo failed.
CARD8 runnable(FloDef* flo, PETex* pet);

// Puts the element at the head of the ready list (moving it there when it
// is queued already).
void ReadyPush(FloTex* tex, PETex* pet);
bool ReadyQueued(const PETex* pet);
// Takes every element off the ready list.
void EmptyReadyList(FloTex* tex);
