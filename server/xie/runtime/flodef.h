// The records of a photoflo: the graph, its element definitions with their
// inputs, and the format of one band.
#pragma once

#include "base/misc.h"
#include "xie/runtime/strips.h"

struct Client;
struct FloDef;
struct PEDef;
struct TechniqueEntry;
struct FloTex;
struct PETex;
struct EngineVector;
struct FloVector;
struct DataVector;
struct SchedVector;
struct StripVector;
struct XieClientRef;

// The head every element of a photoflo starts with.
struct xieTypElement {
    CARD16 elemType;
    CARD16 elemLength; // in 4-byte units, the header included
};

// Data classes of a band.
constexpr CARD8 BIT_PIXEL = 1;
constexpr CARD8 BYTE_PIXEL = 2;
constexpr CARD8 PAIR_PIXEL = 3;
constexpr CARD8 QUAD_PIXEL = 4;
constexpr CARD8 UNCONSTRAINED = 16;
constexpr CARD8 LUT_DATA = 32;
constexpr CARD8 ROI_DATA = 64;
constexpr CARD8 STREAM_DATA = 128;
// Classes moved in bytes rather than in pixel lines.
constexpr CARD8 NON_CANONIC = 0xE0;

struct FormatRec {
    CARD8 dataClass;
    CARD8 band;
    CARD8 interleave;
    CARD8 depth;  // bits per pixel
    CARD32 width; // pixels or units
    CARD32 height;
    CARD32 levels; // 0 stands for 2^32
    CARD32 stride; // bits from one pixel to the next
    CARD32 pitch;  // bits from one line to the next
};

struct InputDef {
    CARD8 bands;
    CARD8 index;
    CARD16 srcTag; // 0: none
    PEDef* srcDef;
    PEDef* ownDef;
    InputDef* nextConsumer; // next input fed by the same source
    FormatRec inFormat[3];
};

// Per element type: its preparation and the optional step run when the
// photoflo ends.
struct DIVector {
    Bool (*prep)(FloDef* flo, PEDef* ped);
    Bool (*debrief)(FloDef* flo, PEDef* ped, Bool ok);
};

// Links of a circular list with a head of the same kind.
struct PELink {
    PELink* flink;
    PELink* blink;
};

// peFlags bits.
constexpr CARD8 PE_IMPORT = 0x01;
constexpr CARD8 PE_PROCESS = 0x02;
constexpr CARD8 PE_EXPORT = 0x04;
constexpr CARD8 PE_CLIENT_EXPORT = 0x08;
constexpr CARD8 PE_CLIENT_IMPORT = 0x10;
constexpr CARD8 PE_MODIFIED = 0x20;
constexpr CARD8 PE_VISITING = 0x40;

struct PEDef {
    PELink peLink; // first, so that a link leads back to its definition
    PEDef* chain;
    xieTypElement* elemRaw; // the element in host order
    pointer elemPvt;        // first word: its size in bytes
    pointer techPvt;
    TechniqueEntry* techVec;
    PETex* peTex;
    InputDef* inFlo;
    CARD16 inCnt;
    CARD16 phototag;
    CARD8 peFlags;
    CARD8 swapUnit[3];
    const DIVector* diVec;
    const EngineVector* ddVec;
    // What the element puts out.
    InputDef* outChain; // first input fed by this element
    CARD8 outActive;
    CARD8 outAvail;
    CARD8 outBands;
    StripLst outStrips[3];
    FormatRec outFormat[3];
    // Pixels of its output made larger than all its inputs together, here
    // or upstream: none of them came from the client or a resource.
    std::uint64_t madeArea;
    // The stop walk's list of producers still to look at.
    PEDef* stopNext;
    bool stopQueued;
    // then the InputDef array
};

// floFlags bits.
constexpr CARD8 FLO_ACTIVE = 0x01;
constexpr CARD8 FLO_MODIFIED = 0x02;
constexpr CARD8 FLO_NOTIFY = 0x04;
constexpr CARD8 FLO_ABORTED = 0x08;

struct FloDef {
    struct {
        FloDef* flink;
        FloDef* blink;
    } spaceLink;
    Client* execClient;
    Client* reqClient;
    XieClientRef* awaitList; // clients held by Await, by identity
    CARD16 awaitCount;
    XID floID;
    XID spaceID; // 0 for a stored photoflo
    pointer space;
    FloTex* floTex;
    const FloVector* floVec;
    const DataVector* dataVec;
    const SchedVector* schedVec;
    const StripVector* stripVec;
    PELink defDAG; // sources before their consumers
    PEDef** peArray;
    CARD16 peCount;
    CARD8 floFlags;
    // The next event, in host order, its code an offset from the base.
    CARD8 eventImage[32];
    // A flo error packet in host order; byte 11 (the code) is the
    // photoflo's error state.
    CARD8 errorImage[32];
    // then the element-pointer array, entry 0 empty
};

// The photoflo's recorded error code, 0 while none.
inline CARD8 FloErrorCode(const FloDef* flo) {
    return flo->errorImage[11];
}

inline PEDef* PEDefOfLink(PELink* link) {
    return reinterpret_cast<PEDef*>(link);
}
// The first element in dependency order, or null.
inline PEDef* DAGFirst(FloDef* flo) {
    return flo->defDAG.flink == &flo->defDAG ? nullptr : PEDefOfLink(flo->defDAG.flink);
}
inline PEDef* DAGNext(FloDef* flo, PEDef* ped) {
    return ped->peLink.flink == &flo->defDAG ? nullptr : PEDefOfLink(ped->peLink.flink);
}
