// ConvertFromIndex and ConvertToIndex: parsers, preparation, the ALLOC-ALL
// technique and the engines.
#include "xie/elements/convindex.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/client.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/process.h"
#include "xie/elements/technq.h"
#include "xie/engines/bitops.h"
#include "xie/engines/engineslots.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/resources.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieclients.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Maps pixels through a colormap in both directions: index to colour through a table, and colour
// to index by allocating cells. For the first, initialization queries the map once into a
// power-of-two table that the line loop indexes. For the second, preparation takes a reference on
// the client's colour list, the engine allocates a cell when a new value turns up and remembers
// the answer, and reset hands the held pixels to the list, whose reference the debrief drops.
// Three-band sources with maps of class 4 or 5 scan the whole image for its values before
// allocating. Both directions look the map up again by ID after preparation, as it may have gone
// meanwhile.
const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

Colormap* ColormapOf(XID id) {
    return static_cast<Colormap*>(LookupIDByType(id, RT_COLORMAP));
}

// Bits for n values: ceil(log2 n), at least 1.
CARD8 BitsFor(std::uint64_t n) {
    // Starting at 1 gives one bit even to n = 1; 256 gives 8 and 257 gives 9. The bound of 63
    // keeps the 64-bit shift defined.
    CARD8 d = 1;
    while (d < 63 && (std::uint64_t{1} << d) < n)
        d++;
    return d;
}

// Levels of a band, 0 standing for 2^32.
std::uint64_t LevelsOfBand(CARD32 levels) {
    return levels ? std::uint64_t{levels} : std::uint64_t{1} << 32;
}

// Returns FALSE in every case, so that a caller can record the error and leave in one statement.
Bool Fail(FloDef* flo, PEDef* ped, int code) {
    ErrGeneric(flo, ped, code);
    return FALSE;
}

// ---------------------------------------------------------------------------
// ConvertFromIndex

struct CfromIDef {
    CARD32 size; // the definition's own first word
    XID mapID;
    Visual* visual;
    CARD16 mapClass;
    CARD16 entries;
    CARD32 mask[3];
    CARD8 offset[3];
    // 16 less the precision: the low bits dropped from a queried 16-bit channel.
    CARD8 shift;
};

struct Rgb16 {
    CARD16 c[3];
};

// The buffers belong to this state and are freed by ResetCfromI. A null unpack or pack also tells
// DoCfromI that the line needs no conversion from or to bits.
struct CfromIState {
    CARD32 n; // table entries, a power of two
    Rgb16* colours;
    CARD8* unpack;  // a bit source as bytes
    CARD8* pack[3]; // bit outputs as bytes
};

CfromIDef* CfromI(PEDef* ped) {
    return static_cast<CfromIDef*>(ped->elemPvt);
}
CARD8 OutputClass(const PEDef* ped) {
    // 1 asks for one output band and 2 for three; PrepConvertFromIndex refuses other values.
    return Raw(ped)[6];
}
CARD8 Precision(const PEDef* ped) {
    return Raw(ped)[7];
}
XID CfromIMap(const PEDef* ped) {
    return LoadAt<CARD32>(Raw(ped) + 8);
}

// Table entries for a map: the direct styles index each channel by its
// own field, the others by the pixel.
CARD32 TableEntries(const CfromIDef* d) {
    // For masks 0xf800, 0x07e0 and 0x001f the OR is 0xffff, giving 65536 entries, more than any
    // single channel field can index. An indexed map of 200 entries is rounded up to 256, so that
    // the line routine can mask its index.
    std::uint64_t n = IsDirectStyle(d->mapClass)
                          ? std::uint64_t{d->mask[0] | d->mask[1] | d->mask[2]} + 1
                          : d->entries;
    return static_cast<CARD32>(std::uint64_t{1} << BitsFor(n));
}

Bool PrepConvertFromIndex(FloDef* flo, PEDef* ped) {
    CARD8 cls = OutputClass(ped), precision = Precision(ped);
    if ((cls != 1 && cls != 2) || precision == 0 || precision > 16) {
        ErrValue(flo, ped, precision);
        return FALSE;
    }
    XID id = CfromIMap(ped);
    Colormap* cmap = ColormapOf(id);
    if (!cmap) {
        ErrResource(flo, ped, xieErrNoFloColormap, id);
        return FALSE;
    }
    CfromIDef* d = CfromI(ped);
    Visual* v = cmap->pVisual;
    d->mapID = id;
    d->visual = v;
    d->mapClass = static_cast<CARD16>(cmap->mapClass);
    d->entries = static_cast<CARD16>(v->ColormapEntries);
    d->mask[0] = v->redMask, d->mask[1] = v->greenMask, d->mask[2] = v->blueMask;
    d->offset[0] = static_cast<CARD8>(v->offsetRed);
    d->offset[1] = static_cast<CARD8>(v->offsetGreen);
    d->offset[2] = static_cast<CARD8>(v->offsetBlue);
    // The channels come back from the query with 16 bits. A precision of 8 shifts by 8, so 65535
    // becomes 255, the top of the 256 output levels.
    d->shift = static_cast<CARD8>(16 - precision);
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    std::uint64_t n = IsDirectStyle(d->mapClass)
                          ? std::uint64_t{d->mask[0] | d->mask[1] | d->mask[2]} + 1
                          : d->entries;
    // The source's levels must equal the map's size rounded up to a power of two, which is also
    // the size of the table built later: a 200-entry map takes a source of exactly 256 levels.
    if (!src || src->outBands != 1 || src->outFormat[0].dataClass >= UNCONSTRAINED ||
        src->outFormat[0].levels != (std::uint64_t{1} << BitsFor(n)))
        return Fail(flo, ped, xieErrNoFloMatch);
    in->bands = 1;
    in->inFormat[0] = src->outFormat[0];
    ped->outBands = cls == 1 ? 1 : 3;
    for (CARD8 b = 0; b < ped->outBands; b++) {
        // The copy supplies width and height. Its class and depth still describe the source until
        // UpdateFormatfromLevels has worked from the new levels.
        ped->outFormat[b] = src->outFormat[0];
        ped->outFormat[b].band = b;
        ped->outFormat[b].levels = 1u << precision;
    }
    if (!UpdateFormatfromLevels(ped)) return Fail(flo, ped, xieErrNoFloMatch);
    return TRUE;
}

CfromIState* CfromIPvt(PETex* pet) {
    return static_cast<CfromIState*>(pet->private_);
}

Bool CreateCfromI(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(CfromIState), FALSE, FALSE);
}

Bool ResetCfromI(FloDef* flo, PEDef* ped) {
    if (PETex* pet = ped->peTex) {
        // Some pointers are null if initialization stopped half way. Clearing the state afterwards
        // keeps a second reset from freeing the same blocks again.
        CfromIState* s = CfromIPvt(pet);
        XieFree(s->colours);
        XieFree(s->unpack);
        for (CARD8*& p : s->pack)
            p = static_cast<CARD8*>(XieFree(p));
        *s = CfromIState{};
    }
    return ResetReceptorsAndEmitter(flo, ped);
}

Bool InitCfromI(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    CfromIState* s = CfromIPvt(pet);
    const CfromIDef* d = CfromI(ped);
    // The map is found again by its ID, so one freed since preparation shows up here as a missing
    // resource and not as a stale pointer.
    Colormap* cmap = ColormapOf(d->mapID);
    if (!cmap) {
        ErrResource(flo, ped, xieErrNoFloColormap, d->mapID);
        return FALSE;
    }
    CARD8 srcClass = ped->inFlo[0].inFormat[0].dataClass;
    if (srcClass > QUAD_PIXEL || ped->outFormat[0].dataClass > PAIR_PIXEL)
        return Fail(flo, ped, xieErrNoFloImplementation);
    std::size_t width = ped->inFlo[0].inFormat[0].width;
    s->n = TableEntries(d);
    auto* pixels = static_cast<CARD32*>(XieMalloc(std::size_t{s->n} * sizeof(CARD32)));
    auto* rgb = static_cast<xrgb*>(XieCalloc(std::size_t{s->n} * sizeof(xrgb)));
    s->colours = static_cast<Rgb16*>(XieCalloc(std::size_t{s->n} * sizeof(Rgb16)));
    bool ok = pixels && rgb && s->colours;
    // One byte per pixel; the 7 extra bytes leave room for a width rounded up to a multiple of 8,
    // such as 16 bytes for 10 pixels.
    if (ok && srcClass == BIT_PIXEL) ok = (s->unpack = static_cast<CARD8*>(XieMalloc(width + 7)));
    if (ped->outFormat[0].dataClass == BIT_PIXEL)
        for (CARD8 b = 0; ok && b < ped->outBands; b++)
            ok = (s->pack[b] = static_cast<CARD8*>(XieMalloc(width + 7)));
    // The two query arrays are local and have to be freed here, whereas buffers already stored in
    // the state stay there for ResetCfromI.
    if (!ok) {
        XieFree(pixels);
        XieFree(rgb);
        return Fail(flo, ped, xieErrNoFloAlloc);
    }
    for (CARD32 i = 0; i < s->n; i++) {
        pixels[i] = i;
        // With separate channel fields, entry i asks for the pixel whose three fields hold i, so
        // one query serves the three channels. For masks 0xf800, 0x07e0 and 0x001f at offsets 11,
        // 5 and 0, entry 3 queries 0x1863.
        if (d->mask[0])
            pixels[i] = ((i << d->offset[0]) & d->mask[0]) | ((i << d->offset[1]) & d->mask[1]) |
                        ((i << d->offset[2]) & d->mask[2]);
    }
    // Indexed maps have only their entries; the rest of the table reads
    // black rather than failing the query.
    CARD32 count = IsDirectStyle(d->mapClass) ? s->n : std::min<CARD32>(s->n, d->entries);
    int rc = QueryColors(cmap, static_cast<int>(count), pixels, rgb);
    XieFree(pixels);
    if (rc != Success) {
        XieFree(rgb);
        ErrResource(flo, ped, xieErrNoFloColormap, d->mapID);
        return FALSE;
    }
    for (CARD32 i = 0; i < s->n; i++) {
        s->colours[i].c[0] = static_cast<CARD16>(rgb[i].red >> d->shift);
        s->colours[i].c[1] = static_cast<CARD16>(rgb[i].green >> d->shift);
        s->colours[i].c[2] = static_cast<CARD16>(rgb[i].blue >> d->shift);
    }
    XieFree(rgb);
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, -1);
}

template <typename S, typename D>
void CfromILine(const CfromIDef* d, const CfromIState* s, const void* src, void* const* dst,
                CARD8 bands, CARD32 width) {
    const S* in = static_cast<const S*>(src);
    // n is a power of two, so this works as a mask that keeps an index inside the table whatever
    // the source holds.
    const CARD32 last = s->n - 1;
    const bool direct = IsDirectStyle(d->mapClass);
    // Classes 0 and 1 are the grey ones, where the red value serves for the three channels.
    const bool colour = d->mapClass >= 2;
    for (CARD32 x = 0; x < width; x++) {
        CARD32 p = in[x];
        CARD16 v[3];
        if (direct) {
            // Each channel by its own field, kept inside the table.
            for (int k = 0; k < 3; k++)
                v[k] = s->colours[((p & d->mask[k]) >> d->offset[k]) & last].c[k];
        } else {
            const Rgb16& c = s->colours[p & last];
            v[0] = c.c[0];
            v[1] = colour ? c.c[1] : c.c[0];
            v[2] = colour ? c.c[2] : c.c[0];
        }
        for (CARD8 b = 0; b < bands; b++)
            static_cast<D*>(dst[b])[x] = static_cast<D>(v[b]);
    }
}

using CfromIProc = void (*)(const CfromIDef*, const CfromIState*, const void*, void* const*, CARD8,
                            CARD32);

template <typename S> CfromIProc CfromIFor(CARD8 out) {
    // Bit outputs are made as bytes first and packed afterwards, so they share the byte routine.
    return out == PAIR_PIXEL ? CfromILine<S, CARD16> : CfromILine<S, CARD8>;
}

int DoCfromI(FloDef* flo, PEDef* ped, PETex* pet) {
    CfromIState* s = CfromIPvt(pet);
    const CfromIDef* d = CfromI(ped);
    Band* in = &pet->receptor[0].band[0];
    CARD8 bands = ped->outBands;
    CARD32 width = in->format->width;
    CARD8 srcClass = in->format->dataClass, outClass = ped->outFormat[0].dataClass;
    CfromIProc action = srcClass == QUAD_PIXEL   ? CfromIFor<CARD32>(outClass)
                        : srcClass == PAIR_PIXEL ? CfromIFor<CARD16>(outClass)
                                                 : CfromIFor<CARD8>(outClass);
    // Asks for the line of each band even after one has failed, so that the bands advance
    // together; the result is true only if there is a line for every band.
    auto outLines = [&](bool next, CARD8** lines) {
        bool all = true;
        for (CARD8 b = 0; b < bands; b++) {
            Band* out = &pet->emitter[b];
            lines[b] = next ? NextDstLine(flo, pet, out) : DstLine(flo, pet, out);
            all = all && lines[b];
        }
        return all;
    };
    CARD8* lines[3] = {};
    CARD8* src = SrcLine(flo, pet, in);
    bool dst = src && outLines(false, lines);
    while (src && dst && !FloErrorCode(flo)) {
        const void* from = src;
        // The routines read bytes or wider units, so a bit line is spread out to one byte per
        // pixel first. The buffer is reused for each line.
        if (s->unpack) {
            bitexpand(reinterpret_cast<const CARD32*>(src), s->unpack, width, 1, 0);
            from = s->unpack;
        }
        void* to[3];
        for (CARD8 b = 0; b < bands; b++)
            to[b] = s->pack[b] ? static_cast<void*>(s->pack[b]) : lines[b];
        action(d, s, from, to, bands, width);
        // The routine wrote bytes into pack, and the real output line is filled only now. This
        // must happen before outLines moves on and replaces the pointers.
        for (CARD8 b = 0; b < bands; b++)
            if (s->pack[b]) bitshrink(s->pack[b], reinterpret_cast<CARD32*>(lines[b]), width, 1);
        src = NextSrcLine(flo, pet, in);
        dst = outLines(true, lines);
    }
    // The input is released even after an error. An output band is finished only if no error
    // stands, its last line has been written and its bit in emitting is still set.
    flo->stripVec->free_data(flo, pet, in);
    for (CARD8 b = 0; b < bands && !FloErrorCode(flo); b++) {
        Band* out = &pet->emitter[b];
        if (out->curUnit >= out->format->height && (pet->emitting & (1u << b)))
            FinishOutput(flo, pet, out);
    }
    return !FloErrorCode(flo);
}

} // namespace

const DIVector pCfromIVec = {PrepConvertFromIndex, nullptr};
const EngineVector mpCfromIVec = {CreateCfromI, InitCfromI,  DoCfromI,
                                  NoFlush,      ResetCfromI, DestroyEngine};

PEDef* MakeConvertFromIndex(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    // Three words hold the whole element, up to the map ID at offset 8, so a shorter one is
    // refused before the definition is made.
    if (pe->elemLength < 3) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    PEDef* ped =
        MakeClientDef(flo, tag, pe, 1, 12, sizeof(CfromIDef), PE_PROCESS, &pCfromIVec, {4}, {8});
    if (!ped) return nullptr;
    CARD16 src = LoadAt<CARD16>(Raw(ped) + 4);
    // Tag 0 names no source. The definition is not handed to the caller on this path, so it has to
    // be freed here.
    if (!src) {
        FloError(flo, tag, pe->elemType, xieErrNoFloSource);
        FreePEDef(ped);
        return nullptr;
    }
    ped->inFlo[0].srcTag = src;
    return ped;
}

Bool miAnalyzeCvtFromInd(FloDef*, PEDef* ped) {
    ped->ddVec = &mpCfromIVec;
    return TRUE;
}

namespace {

// ---------------------------------------------------------------------------
// ConvertToIndex

constexpr std::size_t kCtoIHeader = 20;
// Hash slots per map entry: a 256-entry map gets 257 * 59 = 15163 of them.
constexpr CARD32 kHashProbe = 59;

// ALLOC-ALL's parameters.
struct AllocAllPvt {
    // The pixel written where no cell could be had; it stays 0 for the default technique, which
    // brings no parameter.
    CARD32 fill;
    CARD8 isDefault;
};

// What preparation found out about the map and the list. list counts as a reference from the
// moment it is set until DebriefConvertToIndex clears it; counts holds the number of levels in
// each of the map's channel fields.
struct CtoIDef {
    CARD32 size;        // the definition's own first word
    ColorListRec* list; // with the reference this element holds, or null
    XID mapID;
    Colormap* cmap;
    Visual* visual;
    CARD32 mask[3];
    CARD16 entries;
    CARD8 offset[3];
    CARD8 mapClass;
    CARD8 depth;
    CARD8 bitsPerRGB;
    CARD8 oneBand;
    CARD8 dynamic;
    CARD32 counts[3];
};

struct CtoIState;
using Allocator = int (*)(Colormap* cmap, CARD16* r, CARD16* g, CARD16* b, CARD32* pixel,
                          int client, CtoIState* s);
using CtoILine = void (*)(CtoIState* s, const void* const* src, void* dst);

struct HashEntry {
    CARD32 key, pixel;
};

// The state of one run. Its blocks are freed by ResetCtoIAll, except that held may pass to the
// colour list first. One kind of lookup is present, depending on the source and the map: map, hash
// or the three bandMap arrays. allocStatus stays nonzero after the first failure and stops further
// allocation.
struct CtoIState {
    CtoILine action;
    Colormap* cmap;
    int allocStatus;
    int client;
    Allocator allocator;
    // Counts uses by pixel in AllocNearest, but lists the allocated pixels in order of allocation
    // for AllocGray3 and AllocDirect.
    CARD32* usage; // entries + 1 words
    CARD32* held;  // every pixel allocated for the client, one per reference
    std::size_t heldCount, heldRoom;
    CARD32 entries;
    CARD32 allocCount, substituted, reused;
    CARD32 width;
    CARD32 fill;
    bool hashed;
    CARD8 shift[3];
    CARD32 mask[3];
    CARD32 offset[3];
    float scale[3];
    std::size_t mapEntries;
    INT32* map;         // gray or direct three-band map, -1 for none
    HashEntry* hash;    // hashed three-band map
    CARD8* widen[3];    // bands of another class in the common unit
    CARD32* bandMap[3]; // decomposed maps: marks, then channel fields
    CARD32 channel[3];  // the map's channel masks
    bool decomposed;
    CARD8 bandClass[3];
    CARD8 common;
    CARD32 yieldCount;
};

CtoIDef* CtoI(PEDef* ped) {
    return static_cast<CtoIDef*>(ped->elemPvt);
}
CtoIState* CtoIPvt(PETex* pet) {
    return static_cast<CtoIState*>(pet->private_);
}
CARD8 Notify(const PEDef* ped) {
    return Raw(ped)[6];
}
XID CtoIMap(const PEDef* ped) {
    return LoadAt<CARD32>(Raw(ped) + 8);
}
XID ListID(const PEDef* ped) {
    return LoadAt<CARD32>(Raw(ped) + 12);
}
CARD16 CtoITechnique(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 16);
}
CARD16 CtoIParmWords(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 18);
}

Bool PrepConvertToIndex(FloDef* flo, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    CARD8 bands = TakeSourceBands(flo, ped);
    if (!bands) return FALSE;
    for (CARD8 b = 0; b < bands; b++) {
        const FormatRec& f = src->outFormat[b];
        const FormatRec& f0 = src->outFormat[0];
        // The bands are read line against line, so they must agree in size. Unconstrained bands
        // are refused because the values serve as indexes.
        if (f.dataClass >= UNCONSTRAINED || f.width != f0.width || f.height != f0.height)
            return Fail(flo, ped, xieErrNoFloMatch);
        in->inFormat[b] = f;
    }
    ped->outBands = 1;
    ped->outFormat[0] = src->outFormat[0];
    CtoIDef* d = CtoI(ped);
    if (XID listID = ListID(ped)) {
        ColorListRec* list = LookupColorList(listID);
        if (!list) {
            ErrResource(flo, ped, xieErrNoFloColorList, listID);
            return FALSE;
        }
        // A count other than 1 means that the list is in use elsewhere. Storing it in the
        // definition at once lets the debrief drop the count again if a later check fails.
        if (list->refCnt != 1) return Fail(flo, ped, xieErrNoFloAccess);
        list->refCnt = 2;
        d->list = list;
    }
    XID mapID = CtoIMap(ped);
    Colormap* cmap = ColormapOf(mapID);
    if (!cmap) {
        ErrResource(flo, ped, xieErrNoFloColormap, mapID);
        return FALSE;
    }
    Visual* v = cmap->pVisual;
    d->mapID = mapID;
    d->cmap = cmap;
    d->visual = v;
    d->mask[0] = v->redMask, d->mask[1] = v->greenMask, d->mask[2] = v->blueMask;
    d->offset[0] = static_cast<CARD8>(v->offsetRed);
    d->offset[1] = static_cast<CARD8>(v->offsetGreen);
    d->offset[2] = static_cast<CARD8>(v->offsetBlue);
    d->entries = static_cast<CARD16>(v->ColormapEntries);
    d->mapClass = static_cast<CARD8>(cmap->mapClass);
    d->bitsPerRGB = static_cast<CARD8>(v->bitsPerRGBValue);
    d->oneBand = bands == 1;
    d->dynamic = IsDynamicClass(cmap->mapClass);
    std::uint64_t levels = std::uint64_t{1} << BitsFor(d->entries);
    // Stays nonzero only while the three fields, moved down to bit 0, share a set bit, which rules
    // out a visual with an empty channel mask.
    CARD32 fields = ~0u;
    for (int k = 0; k < 3; k++) {
        CARD32 field = d->mask[k] >> d->offset[k];
        // A mask of 0xf800 at offset 11 leaves 31, which makes 32 levels.
        d->counts[k] = field + 1;
        fields &= field;
    }
    // Classes 0 and 1 hold greys, so three separate bands have no match there.
    if (d->mapClass <= 1 && bands == 3) return Fail(flo, ped, xieErrNoFloMatch);
    if ((d->mapClass == 2 || d->mapClass >= 4) && fields) {
        // A grey source needs channels with equally many levels, except in class 5. With 5, 6 and
        // 5 bits the counts are 32, 64 and 32, so one band is refused in class 4, while three
        // bands go on to 32 * 64 * 32 = 65536 output levels.
        if (bands == 1 && d->mapClass != 5 &&
            (d->counts[0] != d->counts[1] || d->counts[1] != d->counts[2]))
            return Fail(flo, ped, xieErrNoFloMatch);
        levels = std::uint64_t{d->counts[0]} * d->counts[1] * d->counts[2];
        // The output levels are stored in 32 bits, so a product of 2^32 or more is refused rather
        // than cut short.
        if (levels > 0xffffffffu) return Fail(flo, ped, xieErrNoFloMatch);
    }
    d->depth = BitsFor(levels);
    ped->outFormat[0].levels = static_cast<CARD32>(levels);
    if (!UpdateFormatfromLevels(ped)) return Fail(flo, ped, xieErrNoFloMatch);
    // ALLOC-ALL's check reads the input depths, the dynamic flag and the list set above, so it has
    // to come after them. It refuses an element without a list, and the lines below rely on that.
    if (!ped->techVec || !ped->techVec->prepfnc(flo, ped, ped->techPvt)) {
        if (!FloErrorCode(flo))
            ErrTechnique(flo, ped, xieGroupColorAlloc, CtoITechnique(ped), CtoIParmWords(ped));
        return FALSE;
    }
    // Cells left from an earlier use are let go while the list still names its old map; only then
    // is it tied to the new map and client.
    ResetColorList(d->list, d->list->mapPtr);
    d->list->mapID = mapID;
    d->list->mapPtr = cmap;
    d->list->client = XieClientRefOf(flo->execClient);
    return TRUE;
}

// The colour list takes the pixels in ascending order, each as often as
// the client holds it, so that emptying the list frees every reference.
void GiveCells(CtoIState* s, ColorListRec* list) {
    if (!s->heldCount || s->heldCount > 0xffffffffu) return;
    std::sort(s->held, s->held + s->heldCount);
    list->cellPtr = s->held;
    list->cellCnt = static_cast<CARD32>(s->heldCount);
    // The array now belongs to the list. Without this, ResetCtoIAll would free memory that the
    // list still points to.
    s->held = nullptr;
    s->heldCount = 0;
}

// Records a reference allocated for the client.  Each map value allocates
// at most once, so the room the map gives is never passed.
void Hold(CtoIState* s, CARD32 pixel) {
    if (s->heldCount < s->heldRoom) s->held[s->heldCount++] = pixel;
}

int AllocPlain(Colormap* cmap, CARD16* r, CARD16* g, CARD16* b, CARD32* pixel, int client,
               CtoIState* s) {
    int rc = AllocColor(cmap, r, g, b, pixel, client);
    // Recorded per call and not per pixel: the same cell allocated twice is two references, and
    // both have to be freed later.
    if (rc == Success) Hold(s, *pixel);
    return rc;
}

// The default allocators: an exact colour, else the nearest one the map
// holds, allocated again exactly, or shared with an earlier value.
template <bool RGB>
int AllocNearest(Colormap* cmap, CARD16* r, CARD16* g, CARD16* b, CARD32* pixel, int client,
                 CtoIState* s) {
    int first = AllocColor(cmap, r, g, b, pixel, client);
    if (first == Success) {
        Hold(s, *pixel);
        // Marks the cell as one the client already holds, so that a later value which lands on it
        // by nearness can share it. usage has entries + 1 words, so an index equal to entries is
        // still inside.
        if (*pixel <= s->entries) s->usage[*pixel]++;
        return Success;
    }
    ColorItem item{0, *r, *g, *b, static_cast<CARD8>(DoRed | DoGreen | DoBlue), 0};
    // Takes a temporary hold on the nearest cell, which each of the paths below gives back with
    // FakeFreeColor.
    FakeAllocColor(cmap, &item);
    CARD32 p = item.pixel;
    if (p >= s->entries) {
        FakeFreeColor(cmap, p);
        return first;
    }
    *pixel = p;
    // A first use means that the client has no recorded reference on this cell, so its actual
    // colour is read and allocated exactly. From the second use on, the reference already held is
    // enough.
    if (++s->usage[p] == 1) {
        xrgb c{};
        QueryColors(cmap, 1, &p, &c);
        FakeFreeColor(cmap, p);
        *r = c.red, *g = c.green, *b = c.blue;
        int rc = AllocColor(cmap, r, g, b, pixel, client);
        if (rc != Success) {
            // No reference was obtained, so the cell must not look shareable to later values.
            s->usage[p] = 0;
            return rc;
        }
        Hold(s, *pixel);
        s->substituted++;
        return Success;
    }
    // Sharing is bounded by the hashed map's room for new keys.
    if (RGB && s->hashed && !(std::uint64_t{s->reused} * 2 < s->mapEntries)) {
        // With 15163 slots, sharing ends once 7582 values have been shared. The use counted above
        // is taken back, and the caller sees the original failure.
        s->usage[p]--;
        FakeFreeColor(cmap, p);
        return first;
    }
    FakeFreeColor(cmap, p);
    s->reused++;
    // NewPixel adds one on success, so taking one off first keeps allocCount at the number of
    // allocations really made.
    s->allocCount--;
    return Success;
}

// The default allocators of the direct-style maps: the exact colour, else
// the nearest one the map holds, allocated exactly.
int AllocRGB3(Colormap* cmap, CARD16* r, CARD16* g, CARD16* b, CARD32* pixel, int client,
              CtoIState* s) {
    int rc = AllocColor(cmap, r, g, b, pixel, client);
    if (rc != Success) {
        ColorItem item{0, *r, *g, *b, static_cast<CARD8>(DoRed | DoGreen | DoBlue), 0};
        FakeAllocColor(cmap, &item);
        CARD32 p = item.pixel;
        xrgb c{};
        // The colour is read while the temporary hold still keeps the cell. The hold is dropped
        // before the result is looked at, so a failed query does not leave it behind.
        int queried = QueryColors(cmap, 1, &p, &c);
        FakeFreeColor(cmap, p);
        if (queried != Success) return rc;
        *r = c.red, *g = c.green, *b = c.blue;
        rc = AllocColor(cmap, r, g, b, pixel, client);
        if (rc != Success) return rc;
        s->substituted++;
    }
    Hold(s, *pixel);
    return Success;
}

// Grey values: each allocation takes the next usage slot, up to the end
// mark.
int AllocGray3(Colormap* cmap, CARD16* r, CARD16* g, CARD16* b, CARD32* pixel, int client,
               CtoIState* s) {
    // allocCount is the next free slot, because NewPixel advances it only after a success. A
    // nonzero slot is the end mark, and running into it counts as a full map.
    if (s->allocCount >= s->entries || s->usage[s->allocCount] != 0) return BadAlloc;
    int rc = AllocRGB3(cmap, r, g, b, pixel, client, s);
    if (rc == Success) s->usage[s->allocCount] = *pixel;
    return rc;
}

// The colour of a map entry: trunc(v x scale) per band.
CARD16 Intensity(const CtoIState* s, int k, CARD32 v) {
    // With 256 levels the scale is 257, so 128 becomes 32896 and 255 becomes 65535.
    return static_cast<CARD16>(static_cast<float>(v) * s->scale[k]);
}

// The pixel of a new colour, or the fill pixel once allocation failed.
std::int64_t NewPixel(CtoIState* s, CARD16 r, CARD16 g, CARD16 b) {
    // The first failure is final: later new values get the fill pixel without asking the map
    // again, while values already mapped keep their pixels.
    if (s->allocStatus) return -1;
    CARD32 pixel = 0;
    // r, g and b are this function's own copies, so the allocator may overwrite them with the
    // colour it settled for.
    int rc = s->allocator(s->cmap, &r, &g, &b, &pixel, s->client, s);
    if (rc != Success) {
        s->allocStatus = rc;
        return -1;
    }
    s->allocCount++;
    return pixel;
}

template <typename S, typename D> void GrayLine(CtoIState* s, const void* const* src, void* dst) {
    const S* in = static_cast<const S*>(src[0]);
    D* out = static_cast<D*>(dst);
    for (CARD32 x = 0; x < s->width; x++) {
        // The shift drops the bits that the map cannot resolve, and the mask keeps the index
        // inside the map's entries.
        CARD32 v = (CARD32{in[x]} >> s->shift[0]) & s->mask[0];
        INT32& entry = s->map[v];
        // A negative entry has no pixel yet, so the cell is allocated when a value is first met.
        // After a failure the entry stays negative, and the fill pixel is written without being
        // recorded as the value's own.
        if (entry < 0) {
            CARD16 i = Intensity(s, 0, v);
            std::int64_t p = NewPixel(s, i, i, i);
            if (p >= 0) entry = static_cast<INT32>(p);
        }
        out[x] = static_cast<D>(entry >= 0 ? static_cast<CARD32>(entry) : s->fill);
    }
}

template <typename S, typename D, bool Hashed>
void RGB1Line(CtoIState* s, const void* const* src, void* dst) {
    const S* in[3] = {static_cast<const S*>(src[0]), static_cast<const S*>(src[1]),
                      static_cast<const S*>(src[2])};
    D* out = static_cast<D*>(dst);
    const std::size_t size = s->mapEntries;
    for (CARD32 x = 0; x < s->width; x++) {
        CARD32 v[3];
        for (int k = 0; k < 3; k++)
            v[k] = (CARD32{in[k][x]} >> s->shift[k]) & s->mask[k];
        // Packs the bands side by side. With offsets 5 and 10, the values 1, 2 and 3 give 1 + 64 +
        // 3072 = 3137, and different triples give different indexes.
        CARD32 index = v[0] | v[1] << s->offset[1] | v[2] << s->offset[2];
        CARD32 pixel = s->fill;
        auto fresh = [&]() {
            return NewPixel(s, Intensity(s, 0, v[0]), Intensity(s, 1, v[1]), Intensity(s, 2, v[2]));
        };
        if constexpr (Hashed) {
            // The index takes at most 31 bits: the top bit marks a key.
            CARD32 key = 0x80000000u | index;
            // The starting slot: the values 1, 2 and 3 give 19 + 46 + 51 = 116, reduced modulo the
            // table size. Different triples may share it, so the full key decides in the search
            // below.
            std::size_t at =
                (19 * std::size_t{v[0]} + 23 * std::size_t{v[1]} + 17 * std::size_t{v[2]}) % size;
            std::size_t probes = 0;
            // Linear probing that wraps at the end of the table. A key of 0 is an empty slot, and
            // since slots are not emptied during a run, reaching one proves that the key is
            // absent. The probe count ends the search in a full table.
            while (probes < size && s->hash[at].key && s->hash[at].key != key) {
                at = at + 1 == size ? 0 : at + 1;
                probes++;
            }
            if (probes < size && s->hash[at].key == key) {
                pixel = s->hash[at].pixel;
            } else if (probes < size) {
                // The search stopped at an empty slot, which takes the new key. If the allocation
                // fails the slot stays empty and the pixel stays the fill value.
                std::int64_t p = fresh();
                if (p >= 0) {
                    s->hash[at] = {key, static_cast<CARD32>(p)};
                    pixel = static_cast<CARD32>(p);
                }
            } else if (!s->allocStatus) {
                // A full table is a failed allocation.
                s->allocStatus = BadAlloc;
            }
        } else {
            INT32& entry = s->map[index];
            if (entry < 0) {
                std::int64_t p = fresh();
                if (p >= 0) entry = static_cast<INT32>(p);
            }
            if (entry >= 0) pixel = static_cast<CARD32>(entry);
        }
        out[x] = static_cast<D>(pixel);
    }
}

// Picks the output unit for one kind of line. Bit output has no routine, and the null result makes
// InitializeCtoIAll refuse the element.
template <template <typename, typename> class Line, typename S> CtoILine Into(CARD8 out) {
    switch (out) {
    case BYTE_PIXEL:
        return Line<S, CARD8>::run;
    case PAIR_PIXEL:
        return Line<S, CARD16>::run;
    case QUAD_PIXEL:
        return Line<S, CARD32>::run;
    default:
        return nullptr;
    }
}
// This wrapper and the two after it put a function template inside a class template, the only form
// that can be passed as the Line argument of Choose and Into.
template <typename S, typename D> struct Gray { static constexpr CtoILine run = GrayLine<S, D>; };
template <typename S, typename D> struct RGBDirect {
    static constexpr CtoILine run = RGB1Line<S, D, false>;
};
template <typename S, typename D> struct RGBHashed {
    static constexpr CtoILine run = RGB1Line<S, D, true>;
};

template <template <typename, typename> class Line> CtoILine Choose(CARD8 common, CARD8 out) {
    // common is at least BYTE_PIXEL, because bit bands are widened before a line routine sees
    // them.
    if (common == BYTE_PIXEL) return Into<Line, CARD8>(out);
    if (common == PAIR_PIXEL) return Into<Line, CARD16>(out);
    return nullptr;
}

bool ColormapStands(FloDef* flo, PEDef* ped, CtoIState* s);
const void* Widened(CtoIState* s, CARD8 b, const CARD8* line);

// Remap of the decomposed maps: the OR of each band's channel field.
template <typename S> void RGB3Remap(CtoIState* s, const void* const* src, void* dst, CARD8 out) {
    const S* in[3] = {static_cast<const S*>(src[0]), static_cast<const S*>(src[1]),
                      static_cast<const S*>(src[2])};
    for (CARD32 x = 0; x < s->width; x++) {
        // A bandMap entry holds bits of its own channel alone, so the OR of three entries is a
        // complete pixel.
        CARD32 p = 0;
        for (int k = 0; k < 3; k++)
            p |= s->bandMap[k][(CARD32{in[k][x]} >> s->shift[k]) & s->mask[k]];
        if (out == BYTE_PIXEL)
            static_cast<CARD8*>(dst)[x] = static_cast<CARD8>(p);
        else if (out == PAIR_PIXEL)
            static_cast<CARD16*>(dst)[x] = static_cast<CARD16>(p);
        else
            static_cast<CARD32*>(dst)[x] = p;
    }
}

// The decomposed case has its own activation; this only marks it served.
void RGB3Line(CtoIState*, const void* const*, void*) {}

// Marks the values a band line holds.
template <typename S> void MarkValues(CtoIState* s, CARD8 b, const void* line) {
    const S* in = static_cast<const S*>(line);
    for (CARD32 x = 0; x < s->width; x++)
        s->bandMap[b][(CARD32{in[x]} >> s->shift[b]) & s->mask[b]] = 1;
}

// One colour for each step through the marked values of the three bands
// together; each band keeps its channel field of the pixel.
void AllocDirect(CtoIState* s) {
    std::uint64_t value[3];
    CARD16 intensity[3] = {};
    // Finds the next marked value from a starting point, or gives mask + 1 when none is left. 64
    // bits keep that sum from wrapping.
    auto next = [&](int k, std::uint64_t from) {
        while (from <= s->mask[k] && !s->bandMap[k][from])
            from++;
        return from;
    };
    for (int k = 0; k < 3; k++)
        value[k] = next(k, 0);
    auto done = [&](int k) { return value[k] > s->mask[k]; };
    // The bands step together, and one that has run out keeps its last intensity. With red values
    // 0 and 5, green 7, and blue 0, 1 and 2, the colours are (0, 7, 0), (5, 7, 1) and (5, 7, 2):
    // three cells, where separate combinations would take six.
    while (!done(0) || !done(1) || !done(2)) {
        for (int k = 0; k < 3; k++)
            if (!done(k)) intensity[k] = Intensity(s, k, static_cast<CARD32>(value[k]));
        // Once allocation has failed, the remaining values take the channel fields of the fill
        // pixel.
        CARD32 slot = s->fill;
        // Slots stay inside the entries + 1 words of usage.
        if (!s->allocStatus && s->allocCount > s->entries) s->allocStatus = 1;
        if (!s->allocStatus) {
            CARD16 r = intensity[0], g = intensity[1], b = intensity[2];
            CARD32* at = &s->usage[s->allocCount];
            int rc = s->allocator(s->cmap, &r, &g, &b, at, s->client, s);
            if (rc == Success) {
                slot = *at;
                s->allocCount++;
            } else {
                s->allocStatus = rc;
            }
        }
        for (int k = 0; k < 3; k++) {
            if (done(k)) continue;
            // The channel field replaces the mark. That does not disturb the scan, which only
            // moves upwards, and the values still ahead keep their marks.
            s->bandMap[k][value[k]] = slot & s->channel[k];
            value[k] = next(k, value[k] + 1);
        }
    }
}

int DoRGB3CtoIAll(FloDef* flo, PEDef* ped, PETex* pet) {
    CtoIState* s = CtoIPvt(pet);
    if (!ColormapStands(flo, ped, s)) return 0;
    Band* in[3];
    for (CARD8 b = 0; b < 3; b++) {
        in[b] = &pet->receptor[0].band[b];
        // This pass only marks values and does not call free_data, because the same lines are read
        // again for the remap.
        CARD32 first = in[b]->curUnit;
        for (CARD8* line = SrcLine(flo, pet, in[b]); line && !FloErrorCode(flo);
             line = NextSrcLine(flo, pet, in[b])) {
            const void* v = Widened(s, b, line);
            if (s->common == PAIR_PIXEL)
                MarkValues<CARD16>(s, b, v);
            else
                MarkValues<CARD8>(s, b, v);
        }
        if (FloErrorCode(flo)) return 0;
        // Back to the first line for the remap.
        in[b]->curUnit = first;
        // Cleared along with the step back, so that no pointer to the last line read survives into
        // the second pass.
        in[b]->curData = nullptr;
    }
    // Allocation has to wait for the marks of all three bands, since a cell combines a value from
    // each.
    AllocDirect(s);
    Band* out = &pet->emitter[0];
    CARD8 outClass = out->format->dataClass;
    CARD8* lines[3];
    auto srcLines = [&](bool next) {
        bool all = true;
        for (CARD8 b = 0; b < 3; b++) {
            lines[b] = next ? NextSrcLine(flo, pet, in[b]) : SrcLine(flo, pet, in[b]);
            all = all && lines[b];
        }
        return all;
    };
    bool have = srcLines(false);
    CARD8* dst = have ? DstLine(flo, pet, out) : nullptr;
    while (have && dst && !FloErrorCode(flo)) {
        const void* from[3];
        for (CARD8 b = 0; b < 3; b++)
            from[b] = Widened(s, b, lines[b]);
        if (s->common == PAIR_PIXEL)
            RGB3Remap<CARD16>(s, from, dst, outClass);
        else
            RGB3Remap<CARD8>(s, from, dst, outClass);
        have = srcLines(true);
        dst = NextDstLine(flo, pet, out);
    }
    for (CARD8 b = 0; b < 3; b++)
        flo->stripVec->free_data(flo, pet, in[b]);
    if (!FloErrorCode(flo) && out->curUnit >= out->format->height && (pet->emitting & 1u))
        FinishOutput(flo, pet, out);
    return !FloErrorCode(flo);
}

Bool CreateCtoIAll(FloDef* flo, PEDef* ped) {
    const CtoIDef* d = CtoI(ped);
    bool unsynced = d->oneBand && d->mapClass == 5;
    return MakePETex(flo, ped, sizeof(CtoIState), FALSE, unsynced ? FALSE : TRUE);
}

Bool InitializeCtoIAll(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    CtoIState* s = CtoIPvt(pet);
    const CtoIDef* d = CtoI(ped);
    const auto* tech = static_cast<const AllocAllPvt*>(ped->techPvt);
    InputDef* in = &ped->inFlo[0];
    CARD8 bands = in->bands;
    *s = CtoIState{};
    s->cmap = d->cmap;
    s->client = flo->execClient ? flo->execClient->index : 0;
    s->entries = d->entries;
    s->width = in->inFormat[0].width;
    s->fill = tech ? tech->fill : 0;
    s->yieldCount = flo->floTex->yieldCount;
    // The extra word holds AllocGray3's end mark and gives AllocDirect one more slot. From here
    // on, a failure leaves the blocks already obtained in the state, where ResetCtoIAll frees
    // them.
    s->usage = static_cast<CARD32*>(XieCalloc(std::uint64_t{s->entries} + 1, sizeof(CARD32)));
    if (!s->usage) return Fail(flo, ped, xieErrNoFloAlloc);
    s->common = BYTE_PIXEL;
    for (CARD8 b = 0; b < bands; b++) {
        s->bandClass[b] = in->inFormat[b].dataClass;
        // The widest band sets the unit that the line routine reads; narrower ones get a buffer
        // below and are converted line by line.
        s->common = std::max(s->common, s->bandClass[b]);
    }
    // A 32-bit source has no routine.
    if (s->common > PAIR_PIXEL) return Fail(flo, ped, xieErrNoFloImplementation);
    std::size_t unit = s->common == PAIR_PIXEL ? 2 : 1;
    for (CARD8 b = 0; b < bands; b++) {
        const FormatRec& f = in->inFormat[b];
        if (s->bandClass[b] != s->common) {
            s->widen[b] = static_cast<CARD8*>(XieMalloc(std::uint64_t{s->width} + 7, unit));
            if (!s->widen[b]) return Fail(flo, ped, xieErrNoFloAlloc);
        }
        // Source bits beyond the map's precision are dropped: a depth of 12 with 8 bits per
        // channel shifts by 4 and leaves a mask of 255.
        s->shift[b] = f.depth > d->bitsPerRGB ? static_cast<CARD8>(f.depth - d->bitsPerRGB) : 0;
        s->mask[b] = static_cast<CARD32>((std::uint64_t{1} << (f.depth - s->shift[b])) - 1);
        std::uint64_t top = (LevelsOfBand(f.levels) >> s->shift[b]);
        // For that 12-bit band, 4096 >> 4 is 256 levels and the scale is 65535 / 255 = 257. The
        // test on top avoids a division by zero when one level remains.
        s->scale[b] = 65535.0f / static_cast<float>(top > 1 ? top - 1 : 1);
    }
    bool byDefault = tech && tech->isDefault;
    CARD8 out = ped->outFormat[0].dataClass;
    if (bands == 1) {
        s->mapEntries = std::size_t{s->mask[0]} + 1;
        s->map = static_cast<INT32*>(XieMalloc(s->mapEntries, sizeof(INT32)));
        s->action = Choose<Gray>(s->common, out);
        if (!byDefault) {
            s->allocator = AllocPlain;
        } else if (d->mapClass < 4) {
            // Classes below 4 have one cell per pixel value, so usage can count by pixel. The
            // other classes record their pixels in order of allocation instead.
            s->allocator = AllocNearest<false>;
        } else {
            s->allocator = AllocGray3;
            s->usage[s->entries] = ~0u; // the end mark
        }
    } else if (d->mapClass >= 4) {
        // One map per band, of marks and then of channel fields.
        for (CARD8 b = 0; b < 3; b++) {
            s->bandMap[b] = static_cast<CARD32*>(XieCalloc(std::uint64_t{s->mask[b]} + 1, 4));
            if (!s->bandMap[b]) return Fail(flo, ped, xieErrNoFloAlloc);
            s->channel[b] = d->mask[b];
        }
        s->decomposed = true;
        s->allocator = byDefault ? AllocRGB3 : AllocPlain;
        s->action = out == BIT_PIXEL ? nullptr : RGB3Line;
    } else {
        CARD32 total = 0;
        for (CARD8 b = 0; b < 3; b++) {
            s->offset[b] = total;
            total += BitsFor(std::uint64_t{s->mask[b]} + 1);
        }
        // Up to 14 bits, a direct table of at most 16384 entries serves. Three bands of 5 bits
        // make 15 and go to the hash, whose size depends on the colormap and not on the source.
        s->hashed = total > 14;
        if (s->hashed) {
            s->mapEntries = (std::size_t{s->entries} + 1) * kHashProbe;
            s->hash = static_cast<HashEntry*>(XieCalloc(s->mapEntries, sizeof(HashEntry)));
        } else {
            s->mapEntries = std::size_t{1} << total;
            s->map = static_cast<INT32*>(XieMalloc(s->mapEntries, sizeof(INT32)));
        }
        s->action = out == QUAD_PIXEL ? nullptr
                    : s->hashed       ? Choose<RGBHashed>(s->common, out)
                                      : Choose<RGBDirect>(s->common, out);
        s->allocator = byDefault ? AllocNearest<true> : AllocPlain;
    }
    if (!s->action) return Fail(flo, ped, xieErrNoFloImplementation);
    // Room for one reference per lookup entry. The decomposed case leaves mapEntries at 0 and is
    // bounded by the entries + 1 slots that AllocDirect may fill.
    s->heldRoom = std::max<std::size_t>(s->mapEntries, std::size_t{s->entries} + 1);
    s->held = static_cast<CARD32*>(XieMalloc(s->heldRoom, sizeof(CARD32)));
    if ((!s->map && !s->hash && !s->decomposed) || !s->held)
        return Fail(flo, ped, xieErrNoFloAlloc);
    if (s->map) std::fill_n(s->map, s->mapEntries, -1);
    // The decomposed maps need every line of every band before the first
    // pixel: the element runs once all are here.
    CARD32 threshold = s->decomposed ? std::max<CARD32>(in->inFormat[0].height, 1) : 1;
    return InitReceptors(flo, ped, 0, threshold) && InitEmitter(flo, ped, 0, -1);
}

// The map the flo allocates in is still there for its client.
bool ColormapStands(FloDef* flo, PEDef* ped, CtoIState* s) {
    CARD32 now = flo->floTex->yieldCount;
    // The lookups are repeated only when the yield count has moved since the last check.
    if (now == s->yieldCount) return true;
    s->yieldCount = now;
    const CtoIDef* d = CtoI(ped);
    // Finding a map under the ID is not enough, since the ID may name a new one by now; the
    // pointer must still be the map in which the cells were allocated.
    if (LiveClient(flo->execClient) && ColormapOf(d->mapID) == s->cmap) return true;
    ErrResource(flo, ped, xieErrNoFloColormap, d->mapID);
    return false;
}

// A line of band b in the common unit.
const void* Widened(CtoIState* s, CARD8 b, const CARD8* line) {
    // The result is either the line itself or the band's buffer, which the next call for the same
    // band overwrites.
    if (!s->widen[b]) return line;
    // With bytes as the common unit, a band that differs can only be bits.
    if (s->common == BYTE_PIXEL) {
        bitexpand(reinterpret_cast<const CARD32*>(line), s->widen[b], s->width, 0, 1);
        return s->widen[b];
    }
    auto* wide = reinterpret_cast<CARD16*>(s->widen[b]);
    for (CARD32 x = 0; x < s->width; x++)
        wide[x] = s->bandClass[b] == BIT_PIXEL
                      ? static_cast<CARD16>(
                            (reinterpret_cast<const CARD32*>(line)[x >> 5] >> (x & 31)) & 1u)
                      : line[x];
    return wide;
}

int DoCtoIAll(FloDef* flo, PEDef* ped, PETex* pet) {
    CtoIState* s = CtoIPvt(pet);
    // Must come first: the action set for decomposed maps is an empty routine, and the loop below
    // would leave the output lines unwritten.
    if (s->decomposed) return DoRGB3CtoIAll(flo, ped, pet);
    if (!ColormapStands(flo, ped, s)) return 0;
    CARD8 bands = ped->inFlo[0].bands;
    Band* in[3] = {};
    CARD8* lines[3] = {};
    auto srcLines = [&](bool next) {
        bool all = true;
        for (CARD8 b = 0; b < bands; b++) {
            lines[b] = next ? NextSrcLine(flo, pet, in[b]) : SrcLine(flo, pet, in[b]);
            all = all && lines[b];
        }
        return all;
    };
    for (CARD8 b = 0; b < bands; b++)
        in[b] = &pet->receptor[0].band[b];
    Band* out = &pet->emitter[0];
    bool have = srcLines(false);
    CARD8* dst = have ? DstLine(flo, pet, out) : nullptr;
    while (have && dst && !FloErrorCode(flo)) {
        const void* from[3] = {};
        for (CARD8 b = 0; b < bands; b++)
            from[b] = Widened(s, b, lines[b]);
        s->action(s, from, dst);
        have = srcLines(true);
        dst = NextDstLine(flo, pet, out);
    }
    for (CARD8 b = 0; b < bands; b++)
        flo->stripVec->free_data(flo, pet, in[b]);
    if (!FloErrorCode(flo) && out->curUnit >= out->format->height && (pet->emitting & 1u))
        FinishOutput(flo, pet, out);
    return !FloErrorCode(flo);
}

void SendColorAlloc(FloDef* flo, PEDef* ped, const CtoIState* s) {
    // allocCount includes the substituted cells, so taking them off leaves those allocated in the
    // colour asked for.
    CARD32 value = s->allocCount - s->substituted;
    // After a run without failure the upper 16 bits carry the values that got another colour or a
    // shared cell. With 200 allocations, 10 of them substituted, and 5 values reused, the word is
    // 190 + 15 * 65536 = 983230. After a failure the low part stands alone.
    if (!s->allocStatus) value += (s->substituted + s->reused) << 16;
    std::memset(flo->eventImage, 0, sizeof flo->eventImage);
    flo->eventImage[0] = xieEvnNoColorAlloc;
    StoreAt<CARD16>(flo->eventImage + 16, ped->phototag);
    StoreAt<CARD16>(flo->eventImage + 18, ped->elemRaw->elemType);
    StoreAt<CARD32>(flo->eventImage + 20, CtoI(ped)->mapID);
    StoreAt<CARD16>(flo->eventImage + 24, CtoITechnique(ped));
    StoreAt<CARD32>(flo->eventImage + 28, value);
    SendFloEvent(flo);
}

Bool ResetCtoIAll(FloDef* flo, PEDef* ped) {
    if (PETex* pet = ped->peTex) {
        CtoIState* s = CtoIPvt(pet);
        const CtoIDef* d = CtoI(ped);
        ColorListRec* list = d->list;
        // The cells go to the list while their map is still the one the
        // list names.
        if (s->held && list && !list->cellPtr && ColormapOf(d->mapID) == s->cmap) {
            list->mapID = d->mapID;
            list->mapPtr = s->cmap;
            list->client = XieClientRefOf(flo->execClient);
            // This clears held, so the free below has nothing left to release. If the map has gone
            // or the list already has cells, only the array of pixel numbers is dropped.
            GiveCells(s, list);
        }
        // Has to come before the state is cleared, as the event is made from its counters. Nothing
        // is sent after an error or an abort, or when nothing was substituted, shared or refused.
        if ((Notify(ped) && !FloErrorCode(flo) && !(flo->floFlags & FLO_ABORTED)) &&
            (s->allocStatus || s->substituted || s->reused))
            SendColorAlloc(flo, ped, s);
        XieFree(s->usage);
        XieFree(s->held);
        XieFree(s->map);
        XieFree(s->hash);
        for (CARD32* m : s->bandMap)
            XieFree(m);
        for (CARD8* w : s->widen)
            XieFree(w);
        *s = CtoIState{};
    }
    return ResetReceptorsAndEmitter(flo, ped);
}

Bool DebriefConvertToIndex(FloDef*, PEDef* ped, Bool ok) {
    CtoIDef* d = CtoI(ped);
    ColorListRec* list = d ? d->list : nullptr;
    if (!list) return TRUE;
    // Cleared before the count is dropped, so that a second call finds no list and cannot release
    // the reference twice.
    d->list = nullptr;
    if (list->refCnt > 1) {
        // After a failed run the list is emptied, so that the client is not left with cells from
        // an unfinished image.
        if (!ok || !list->cellCnt) ResetColorList(list, list->mapPtr);
        list->refCnt--;
    } else {
        // The list was destroyed while the flo ran: this is the last
        // reference, whatever its ID names now.
        DeleteColorList(list, list->ID);
    }
    return TRUE;
}

} // namespace

const DIVector pCtoIVec = {PrepConvertToIndex, DebriefConvertToIndex};
const EngineVector mpCtoIAllVec = {CreateCtoIAll, InitializeCtoIAll, DoCtoIAll,
                                   NoFlush,       ResetCtoIAll,      DestroyEngine};

Bool CopyCtoIAllocAll(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    bool byDefault = CtoITechnique(ped) == 0;
    // Technique 0 is the default and takes no words; otherwise there must be exactly one, the fill
    // pixel.
    if (byDefault ? length != 0 : length != 1) return FALSE;
    auto* p = static_cast<AllocAllPvt*>(XieCalloc(sizeof(AllocAllPvt)));
    // Accepted, so that the Alloc error stands alone.
    if (!p) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return TRUE;
    }
    if (!byDefault) {
        CARD32 fill = LoadAt<CARD32>(static_cast<const CARD8*>(sparms));
        // The word is still in the client's byte order, so it is swapped here for a client of the
        // other order.
        p->fill = flo->reqClient && flo->reqClient->swapped ? Swap32(fill) : fill;
    }
    p->isDefault = byDefault;
    XieFree(ped->techPvt);
    ped->techPvt = p;
    return TRUE;
}

Bool PrepCtoIAllocAll(FloDef*, PEDef* ped, pointer) {
    const CtoIDef* d = CtoI(ped);
    const InputDef* in = &ped->inFlo[0];
    if (!d->dynamic || !d->list) return FALSE;
    // 16 bits keep the one-band map at no more than 65536 entries.
    if (in->bands == 1) return in->inFormat[0].depth <= 16;
    // The limit leaves bit 31 of the packed index free for the mark that RGB1Line puts on its
    // keys.
    return in->inFormat[0].depth + in->inFormat[1].depth + in->inFormat[2].depth <= 31;
}

PEDef* MakeConvertToIndex(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    CARD16 src = SourceOfTechniqueElement(flo, tag, pe, kCtoIHeader, 18);
    if (!src) return nullptr;
    PEDef* ped = MakeClientDef(flo, tag, pe, 1, std::size_t{pe->elemLength} * 4, sizeof(CtoIDef),
                               PE_PROCESS, &pCtoIVec, {4, 16, 18}, {8, 12});
    if (!ped) return nullptr;
    ped->inFlo[0].srcTag = src;
    // A refused technique is recorded; the definition goes with the flo.
    CopyTechnique(flo, ped, pe, kCtoIHeader, xieGroupColorAlloc, 16);
    return ped;
}

Bool miAnalyzeCvtToInd(FloDef* flo, PEDef* ped) {
    // The number comes from the technique's vector and not from the element, so an element sent
    // with the default, 0, is accepted once that has been resolved to ALLOC-ALL.
    CARD16 number = ped->techVec ? ped->techVec->number : 0;
    if (number != xieTecColorAllocAll) {
        ErrTechnique(flo, ped, xieGroupColorAlloc, CtoITechnique(ped), CtoIParmWords(ped));
        return FALSE;
    }
    ped->ddVec = &mpCtoIAllVec;
    return TRUE;
}
