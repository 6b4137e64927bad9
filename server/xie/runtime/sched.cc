// The scheduler.  Elements made ready while another runs are pushed at the
// head of the ready list, so data is consumed downstream as soon as a strip
// of it is complete.
#include "xie/runtime/sched.h"

#include <cassert>

#include "xie/runtime/xieerrors.h"

namespace {

constexpr int kStallLimit = 10000;

// execute runs to its end before anything calls it again; an engine or the
// strip manager only pushes elements on the list.
bool executing = false;

struct ExecuteGuard {
    ExecuteGuard() { executing = true; }
    ~ExecuteGuard() { executing = false; }
};

bool ReadyEmpty(const FloTex* tex) {
    return tex->readyList.flink == &tex->readyList;
}

void ReadyUnlink(PETex* pet) {
    TexLink* l = &pet->texLink;
    l->blink->flink = l->flink;
    l->flink->blink = l->blink;
    l->flink = l->blink = nullptr;
}

// Which sync rule applies: no / bands only / inputs and bands / inputs only.
CARD8 RunnableMask(PETex* pet) {
    PEDef* ped = pet->peDef;
    CARD8 result = pet->syncInputs ? 0xff : 0;
    bool anyAdmitted = false;
    for (CARD16 i = 0; i < ped->inCnt; i++) {
        const Receptor& r = pet->receptor[i];
        CARD8 wr = r.watched & r.ready;
        CARD8 wa = r.watched & r.accepting;
        if (!pet->syncInputs) {
            if (pet->syncBands && wa != wr) return 0;
            result |= wr;
        } else if (pet->syncBands) {
            if (wa != wr) return 0;
            result &= wr;
            if (!result) return 0;
        } else if (wa) {
            if (!wr) return 0;
            result &= wr;
            anyAdmitted = true;
        } else if (!anyAdmitted) {
            result = 0;
        }
    }
    return result;
}

// A client import whose output nobody takes any more still takes its
// client's data, up to the final piece, and drops it.
void DropInput(FloDef* flo, PETex* pet) {
    if (ReadyQueued(pet)) ReadyUnlink(pet);
    pet->scheduledBands = 0;
    if (!pet->peDef->inCnt) return;
    for (Band& band : pet->receptor[0].band) {
        band.curUnit = band.keptEnd;
        band.curData = nullptr;
        flo->stripVec->free_data(flo, pet, &band);
    }
}

} // namespace

const SchedVector schedulerVec = {execute, runnable};

bool ReadyQueued(const PETex* pet) {
    return pet->texLink.flink != nullptr;
}

void ReadyPush(FloTex* tex, PETex* pet) {
    // Queued twice would tie the list in a knot: move it to the head.
    if (ReadyQueued(pet)) ReadyUnlink(pet);
    TexLink* head = &tex->readyList;
    pet->texLink.flink = head->flink;
    pet->texLink.blink = head;
    head->flink->blink = &pet->texLink;
    head->flink = &pet->texLink;
}

void EmptyReadyList(FloTex* tex) {
    if (!tex->readyList.flink) {
        tex->readyList.flink = tex->readyList.blink = &tex->readyList;
        return;
    }
    while (!ReadyEmpty(tex)) {
        PETex* pet = PETexOfLink(tex->readyList.flink);
        ReadyUnlink(pet);
        pet->scheduledBands = 0;
    }
}

Bool InitScheduler(FloDef* flo) {
    flo->schedVec = &schedulerVec;
    EmptyReadyList(flo->floTex);
    return TRUE;
}

CARD8 runnable(FloDef* flo, PETex* pet) {
    if (FloErrorCode(flo)) return 0;
    return RunnableMask(pet);
}

int execute(FloDef* flo, PETex* pet) {
    assert(!executing);
    if (executing) {
        FloError(flo, 0, 0, xieErrNoFloImplementation);
        return 0;
    }
    ExecuteGuard guard;
    FloTex* tex = flo->floTex;
    if (FloErrorCode(flo)) {
        flo->floFlags &= static_cast<CARD8>(~FLO_ACTIVE);
        return 0;
    }
    int stall = kStallLimit;
    CARD32 moves = tex->stripMoves;
    if (pet) {
        ReadyPush(tex, pet);
        pet->scheduledBands = pet->peDef->inCnt ? pet->receptor[0].ready : 0;
    }
    for (;;) {
        while (!ReadyEmpty(tex)) {
            if (tex->clientHeld > tex->clientAllowed) {
                tex->yieldCount++;
                return flo->floFlags & FLO_ACTIVE;
            }
            PETex* run = PETexOfLink(tex->readyList.flink);
            PEDef* ped = run->peDef;
            // Nothing runs once the flo has failed.
            assert(!FloErrorCode(flo));
            if ((ped->peFlags & PE_CLIENT_IMPORT) && !run->emitting) {
                DropInput(flo, run);
                continue;
            }
            CARD8 mask = 0;
            if (ped->ddVec && ped->ddVec->activate(flo, ped, run)) mask = runnable(flo, run);
            if (mask) {
                run->scheduledBands = mask;
            } else {
                if (ReadyQueued(run)) ReadyUnlink(run);
                run->scheduledBands = 0;
                if (FloErrorCode(flo)) {
                    flo->floFlags &= static_cast<CARD8>(~FLO_ACTIVE);
                    return 0;
                }
            }
            if (tex->stripMoves == moves) {
                if (--stall == 0) {
                    ErrGeneric(flo, ped, xieErrNoFloImplementation);
                    return 0;
                }
            } else {
                stall = kStallLimit;
                moves = tex->stripMoves;
            }
        }
        for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped)) {
            PETex* t = ped->peTex;
            if (t && t->emitting && !t->inputsPending) ReadyPush(tex, t);
        }
        if (tex->importsPending) {
            tex->yieldCount++;
            return flo->floFlags & FLO_ACTIVE;
        }
        if (!ReadyEmpty(tex)) continue;
        if (tex->exportsPending) {
            tex->yieldCount++;
            return flo->floFlags & FLO_ACTIVE;
        }
        if (flo->floVec && flo->floVec->shutdown) flo->floVec->shutdown(flo);
        return flo->floFlags & FLO_ACTIVE;
    }
}
