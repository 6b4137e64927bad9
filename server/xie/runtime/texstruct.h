// The run-time records of a linked photoflo: the flo's, one per element
// with its receptors and emitter bands, and the operation vectors the flo
// manager, the scheduler, the strip manager and the engines provide.
#pragma once

#include <cstdint>

#include "base/misc.h"
#include "xie/runtime/flodef.h"
#include "xie/runtime/strips.h"

struct Band;
struct Receptor;

// Links of the scheduler's circular ready list.
struct TexLink {
    TexLink* flink;
    TexLink* blink;
};

struct FloTex {
    CARD32 importsPending; // client-import bands still expecting data
    CARD32 exportsPending; // client-export bands not yet drained
    CARD32 yieldCount;     // returns made to wait for the client
    TexLink readyList;
    StripLst stripCache;         // spare headers: with a buffer in front, bare behind
    CARD32 stripSize;            // 8192 while running, 0 after shutdown
    CARD32 stripMoves;           // strips queued anywhere: the stall guard's measure
    std::uint64_t clientHeld;    // bytes made for client exports and not yet taken
    std::uint64_t clientAllowed; // what they may hold before the flo waits
    CARD32 linkWord;             // cleared by every link
};

struct Band {
    StripLst strips; // oldest first
    Strip* curStrip;
    CARD8* curData; // the current unit's data, null while it is not mapped
    CARD32 keptStart;
    CARD32 stripStart;
    CARD32 curUnit;
    CARD32 stripEnd; // one past curStrip's last unit
    CARD32 keptEnd;  // one past the last unit held or made
    CARD32 unitBytes;
    CARD32 mapSize;
    CARD8** lineMap;
    CARD32 threshold;
    CARD32 unitsAvailable;
    CARD8 replicateMask;
    CARD8 bandNumber;
    CARD8 final;
    CARD8 isReceptorBand;
    Receptor* receptor;
    FormatRec* format;
    Band* inPlaceSource;
    // Process-domain state.
    pointer runSource;
    INT32 runIndex;
    INT32 runX;
    CARD8 lineEmpty;
    CARD8 inRun;
    CARD8 bandOutside;
};

struct Receptor {
    CARD8 pending;   // bands still expecting strips
    CARD8 ready;     // bands holding their threshold
    CARD8 accepting; // bands arriving strips are queued into
    CARD8 watched;   // bands whose readiness makes the element runnable
    CARD8 bypass;    // bands passed straight on (input 0 only)
    CARD8 forward;   // bands whose consumed strips go on downstream
    InputDef* inFlo;
    Band band[3];
};

struct PETex {
    TexLink texLink; // first, so that a link leads back to its record
    PEDef* peDef;
    InputDef** outFlo; // the definition's output section, from outChain on
    Receptor* receptor;
    pointer private_; // 8-byte aligned after the receptors, or null
    CARD32 startWord;
    CARD32 inputsPending; // receptors with a band still pending
    CARD8 syncInputs;
    CARD8 syncBands;
    CARD8 scheduledBands; // 0 while not scheduled
    CARD8 emitting;
    Band emitter[3];
    // Process-domain state.
    pointer domainRecord;
    Bool (*syncDomain)(FloDef* flo, PEDef* ped, Band* band, Bool purge);
    INT32 (*getRun)(FloDef* flo, PETex* pet, Band* band);
    INT32 domainOffsetX;
    INT32 domainOffsetY;
    // then the receptors and the private area
};

inline PETex* PETexOfLink(TexLink* link) {
    return reinterpret_cast<PETex*>(link);
}

struct EngineVector {
    Bool (*create)(FloDef* flo, PEDef* ped);
    Bool (*initialize)(FloDef* flo, PEDef* ped);
    int (*activate)(FloDef* flo, PEDef* ped, PETex* pet);
    Bool (*flush)(FloDef* flo, PEDef* ped);
    Bool (*reset)(FloDef* flo, PEDef* ped);
    Bool (*destroy)(FloDef* flo, PEDef* ped);
};

struct FloVector {
    Bool (*link)(FloDef* flo);
    Bool (*startup)(FloDef* flo);
    Bool (*resume)(FloDef* flo);
    Bool (*shutdown)(FloDef* flo);
    Bool (*destroy)(FloDef* flo);
};

struct SchedVector {
    int (*execute)(FloDef* flo, PETex* pet);
    CARD8 (*runnable)(FloDef* flo, PETex* pet);
};

struct StripVector {
    CARD8* (*make_bytes)(FloDef* flo, PETex* pet, Band* band, CARD32 bytes, Bool purge);
    CARD8* (*make_lines)(FloDef* flo, PETex* pet, Band* band, Bool purge);
    Bool (*map_data)(FloDef* flo, PETex* pet, Band* band, CARD32 map, CARD32 unit, CARD32 count,
                     Bool purge);
    CARD8* (*get_data)(FloDef* flo, PETex* pet, Band* band, CARD32 count, Bool purge);
    Bool (*put_data)(FloDef* flo, PETex* pet, Band* band);
    CARD8* (*free_data)(FloDef* flo, PETex* pet, Band* band);
    Bool (*pass_strip)(FloDef* flo, PETex* pet, Band* band, Strip* strip);
    Bool (*import_strips)(FloDef* flo, PETex* pet, Band* band, StripLst* strips);
    Bool (*alter_src)(FloDef* flo, PETex* pet, Strip* strip);
    void (*bypass_src)(FloDef* flo, PETex* pet, Band* band);
    void (*disable_src)(FloDef* flo, PETex* pet, Band* band, Bool purge);
    void (*disable_dst)(FloDef* flo, PETex* pet, Band* band);
};

struct DataVector {
    int (*import_data)(FloDef* flo, PEDef* ped, CARD8 band, CARD8* data, CARD32 bytes, Bool final);
    int (*export_data)(FloDef* flo, PEDef* ped, CARD8 band, CARD32 maxBytes, Bool terminate);
    Bool (*query_data)(FloDef* flo, CARD16** tags, CARD16* expected, CARD16* available);
};
