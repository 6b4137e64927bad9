// The photomap engines: an import hands the stored strips on, as they are
// or unpacked into canonical lines; an export packs its input into the
// stored form or keeps strips already in it.
#include "core/swap/swap.h"
#include "xie/engines/clientdata.h"
#include "xie/engines/engineslots.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/resources.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Band masks use bit b for band b, so band 2 is 4; the cast narrows the int that the shift yields.
CARD8 Bit(CARD8 b) {
    return static_cast<CARD8>(1u << b);
}

PixelUnpackRec* Unpackers(PETex* pet) {
    return static_cast<PixelUnpackRec*>(pet->private_);
}

PixelPackRec* Packers(PETex* pet) {
    return static_cast<PixelPackRec*>(pet->private_);
}

// Reserves three unpack records in private_, one per possible band. The by-plane and by-pixel
// imports share this and ResetIPhoto, so both may rely on the records being there.
Bool CreateIPhotoUncom(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 3 * sizeof(PixelUnpackRec), FALSE, FALSE);
}

Bool CreateIPhotoStream(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 0, FALSE, FALSE);
}

// peTex is tested because a reset may find no engine state; the receptors and the emitter are
// reset either way.
Bool ResetIPhoto(FloDef*, PEDef* ped) {
    if (ped->peTex) ResetUnpack(Unpackers(ped->peTex));
    ResetReceptors(ped);
    ResetEmitter(ped);
    return TRUE;
}

// The notify flag of an ImportPhotomap.
bool Notify(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw)[8] != 0;
}

// Hands the photomap's strips of the bands to the receptor; false after a
// flo error.
bool ImportStored(FloDef* flo, PETex* pet, PhotomapRec* map, CARD8 mask) {
    // The index is the stored band on both sides: list i of the photomap goes to band i of
    // receptor 0. Any reordering of bands happens later, on the emitter side.
    for (CARD8 i = 0; i < map->bands && i < 3; i++)
        if ((mask & Bit(i)) &&
            !flo->stripVec->import_strips(flo, pet, &pet->receptor[0].band[i], &map->strips[i]))
            return false;
    return true;
}

// Sorts the stored bands into two groups. Canonical ones get just a list cursor and are passed on
// in ActivateIPhotoUncomByPlane; the others are imported through receptor 0, with an unpacker
// where canonical output is wanted.
Bool InitializeIPhotoUncomByPlane(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    PhotomapRec* map = GetImportPhotomap(ped);
    PixelUnpackRec* rec = Unpackers(pet);
    const auto* p = static_cast<const CARD8*>(map->tecParms);
    bool single = map->technique == xieTecUncompressedSingle;
    // The two techniques lay out their parameters differently: the fill order is byte 0 for the
    // single-band one and byte 3 for the other, the pixel order byte 1 or byte 7.
    CARD8 fill = single ? p[0] : p[3], pixel = single ? p[1] : p[7];
    CARD8 order = single ? 1 : p[11];
    CARD8 canonic = miImportCanonic(flo, ped), stream = miImportStream(flo, ped);
    CARD8 imported = 0, active = 0;
    for (CARD8 i = 0; i < map->bands && i < 3; i++) {
        rec[i] = PixelUnpackRec{};
        rec[i].nextStrip = ListFirst(&map->strips[i]);
        // rec[i].band is the output band for stored band i. With most significant band first,
        // stored bands 0, 1, 2 become 2, 1, 0; a single band keeps its index whatever the order.
        rec[i].band = single || order != xieValMSFirst ? i : static_cast<CARD8>(2 - i);
        // The cursor and the output band are set before this test because a canonical band needs
        // both, although it never enters the imported mask.
        if (!(map->format[i].dataClass & NON_CANONIC)) continue;
        imported |= Bit(i);
        // canonic is indexed by output band, imported by stored band, hence the two different
        // bits. A band skipped here stays imported but gets no unpacker.
        if (!(canonic & Bit(rec[i].band))) continue;
        int err = ChooseUnpackByPlane(&rec[i], ped->inFlo[0].inFormat[i], rec[i].band,
                                      single ? p[3] : p[i], fill, pixel);
        if (err) {
            ErrGeneric(flo, ped, err);
            return FALSE;
        }
        active |= Bit(i);
    }
    if (imported) {
        // The receptor has to be set up before ImportStored, which puts strips into its bands. If
        // stored bands 0 and 2 need import and just 0 has an unpacker, imported is 5 and the last
        // mask is 4.
        Receptor* rcp = &pet->receptor[0];
        rcp->forward = stream;
        if (!InitReceptor(flo, ped, rcp, 0, 1, imported, static_cast<CARD8>(imported & ~active)))
            return FALSE;
        if (!ImportStored(flo, pet, map, imported)) return FALSE;
    }
    return InitEmitter(flo, ped, 0, -1);
}

// Takes one of three routes per stored band: pass the strips on untouched, drop data that needs no
// unpacking here, or unpack it into lines.
int ActivateIPhotoUncomByPlane(FloDef* flo, PEDef* ped, PETex* pet) {
    PhotomapRec* map = GetImportPhotomap(ped);
    PixelUnpackRec* rec = Unpackers(pet);
    Receptor* rcp = &pet->receptor[0];
    for (CARD8 i = 0; map && i < map->bands && i < 3; i++) {
        Band* in = &rcp->band[i];
        // A clear accepting bit marks a band that Initialize left out of the import, so its data
        // is still in the photomap's own list.
        if (!(rcp->accepting & Bit(i))) {
            // Stored canonical: the strips go on as they are.
            if (!(pet->emitting & Bit(rec[i].band))) continue;
            for (;;) {
                auto* s = static_cast<Strip*>(rec[i].nextStrip);
                // The list must end in a strip marked final. Running out before that is reported
                // as an error, since the loop has no other way to know the band is complete.
                if (!s) {
                    ErrGeneric(flo, ped, xieErrNoFloAccess);
                    return 0;
                }
                // The cursor moves on before the strip is passed, so a later activation starts at
                // the next strip and does not send this one twice.
                rec[i].nextStrip = ListNext(&map->strips[i], s);
                if (!flo->stripVec->pass_strip(flo, pet, &pet->emitter[rec[i].band], s)) return 0;
                if (s->final) break;
            }
        } else if (!rec[i].active) {
            // No unpacker was chosen, so the band is marked as read up to the end of what it holds
            // and then released.
            in->curUnit = in->keptEnd;
            flo->stripVec->free_data(flo, pet, in);
        } else if (!UnpackPlaneBand(flo, ped, pet, i, map->technique, Notify(ped))) {
            return 0;
        }
    }
    // The strip calls whose results are not tested may still raise a flo error, so success is
    // judged by the error code.
    return !FloErrorCode(flo);
}

// The bands are interleaved in one stored stream, so strip list 0, receptor band 0 and mask 1
// stand for the whole image, while the unpacker chosen here serves all output bands.
Bool InitializeIPhotoUncomByPixel(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    PhotomapRec* map = GetImportPhotomap(ped);
    const auto* p = static_cast<const CARD8*>(map->tecParms);
    PixelUnpackRec* rec = Unpackers(pet);
    rec[0].nextStrip = ListFirst(&map->strips[0]);
    int err = ChooseUnpackByPixel(rec, ped->inFlo[0].inFormat[0], ped->outFormat, p[0], p[3], p[7],
                                  p[11]);
    if (err) {
        ErrGeneric(flo, ped, err);
        return FALSE;
    }
    Receptor* rcp = &pet->receptor[0];
    rcp->forward = miImportStream(flo, ped);
    if (!InitReceptor(flo, ped, rcp, 0, 1, 1, 0) || !ImportStored(flo, pet, map, 1)) return FALSE;
    return InitEmitter(flo, ped, 0, -1);
}

int ActivateIPhotoUncomByPixel(FloDef* flo, PEDef* ped, PETex* pet) {
    PhotomapRec* map = GetImportPhotomap(ped);
    return map && UnpackPixelBands(flo, ped, pet, map->technique, Notify(ped)) ? 1 : 0;
}

// Splits the bands by the stream mask alone; no unpacker is involved. The cast matters because ~
// works on int: a mask of 0x03 must become 0xFC.
Bool InitializeIPhotoStream(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    PhotomapRec* map = GetImportPhotomap(ped);
    CARD8 stream = miImportStream(flo, ped);
    Receptor* rcp = &pet->receptor[0];
    rcp->forward = stream;
    if (!InitReceptor(flo, ped, rcp, 0, 1, stream, static_cast<CARD8>(~stream)) ||
        !ImportStored(flo, pet, map, stream))
        return FALSE;
    return InitEmitter(flo, ped, 0, -1);
}

// Produces no data itself. It releases what each accepted band holds and, once that band's strip
// list is empty, disables the matching emitter band.
int ActivateIPhotoStream(FloDef* flo, PEDef* ped, PETex* pet) {
    Receptor* rcp = &pet->receptor[0];
    for (CARD8 i = 0; i < ped->inFlo[0].bands && i < 3; i++) {
        Band* in = &rcp->band[i];
        if (!(rcp->accepting & Bit(i))) continue;
        in->curUnit = in->keptEnd;
        flo->stripVec->free_data(flo, pet, in);
        if (ListEmpty(&in->strips)) flo->stripVec->disable_dst(flo, pet, &pet->emitter[i]);
    }
    return !FloErrorCode(flo);
}

// ExportPhotomap.

Bool CreateEPhotoUncom(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 3 * sizeof(PixelPackRec), FALSE, FALSE);
}

// ResetPack frees the scratch lines that a by-pixel packer may own, so it has to run while the
// private records still exist.
Bool ResetEPhoto(FloDef*, PEDef* ped) {
    if (ped->peTex) ResetPack(Packers(ped->peTex));
    ResetReceptors(ped);
    ResetEmitter(ped);
    return TRUE;
}

Bool InitializeEPhotoUncomByPlane(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    if (!ChooseEncodeByPlane(flo, ped, kEPhotoHeader, TRUE)) return FALSE;
    PixelPackRec* rec = Packers(pet);
    CARD8 packed = 0, kept = 0;
    // k is the place in the packing order and src the input band found there. Masks and formats go
    // by src, the records by k.
    for (CARD8 k = 0; k < ped->outBands && k < 3; k++) {
        CARD8 src = rec[k].band;
        if (rec[k].canonic) {
            // Stored as the canonical lines it arrives in.
            ped->outFormat[src] = ped->inFlo[0].inFormat[src];
            kept |= Bit(src);
        } else {
            packed |= Bit(src);
        }
    }
    // Each plane is packed on its own and may run ahead of the others. The by-pixel export sets
    // this to 1, because one output pixel needs a sample from all three bands.
    pet->syncBands = 0;
    if (!InitReceptor(flo, ped, &pet->receptor[0], 0, 1, packed, kept)) return FALSE;
    return InitEmitter(flo, ped, 0, -1);
}

// Canonical bands are skipped, as the receptor was told to keep their strips. The first plane that
// fails ends the activation with 0.
int ActivateEPhotoUncomByPlane(FloDef* flo, PEDef* ped, PETex* pet) {
    for (CARD8 k = 0; k < ped->outBands && k < 3; k++)
        if (!Packers(pet)[k].canonic && !PackPlaneBand(flo, pet, k)) return 0;
    return !FloErrorCode(flo);
}

Bool InitializeEPhotoUncomByPixel(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    if (!ChooseEncodeByPixel(flo, ped, kEPhotoHeader)) return FALSE;
    pet->syncBands = 1;
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, -1);
}

int ActivateEPhotoUncomByPixel(FloDef* flo, PEDef*, PETex* pet) {
    return PackPixelBands(flo, pet) ? 1 : 0;
}

// Nothing is asked for processing: the active mask is 0, and 0xff puts every possible band bit in
// the mask that the by-plane export uses for kept bands.
Bool InitializeEPhotoBypass(FloDef* flo, PEDef* ped) {
    return InitReceptor(flo, ped, &ped->peTex->receptor[0], 0, 1, 0, 0xff);
}

int NoActivate(FloDef*, PEDef*, PETex*) {
    return 0;
}

} // namespace

// The slots are positional: create, initialize, activate, flush, reset, destroy. Create and reset
// must stay paired, since the reset reads the private records that the create reserved.
const EngineVector IPhotoUncomByPlaneVec = {CreateIPhotoUncom,
                                            InitializeIPhotoUncomByPlane,
                                            ActivateIPhotoUncomByPlane,
                                            NoFlush,
                                            ResetIPhoto,
                                            DestroyEngine};
const EngineVector IPhotoUncomByPixelVec = {CreateIPhotoUncom,
                                            InitializeIPhotoUncomByPixel,
                                            ActivateIPhotoUncomByPixel,
                                            NoFlush,
                                            ResetIPhoto,
                                            DestroyEngine};
// This engine has no private records, so it takes the plain reset; ResetIPhoto would hand
// ResetUnpack records that were not allocated.
const EngineVector IPhotoStreamVec = {CreateIPhotoStream,       InitializeIPhotoStream,
                                      ActivateIPhotoStream,     NoFlush,
                                      ResetReceptorsAndEmitter, DestroyEngine};
const EngineVector EPhotoUncomByPlaneVec = {CreateEPhotoUncom,
                                            InitializeEPhotoUncomByPlane,
                                            ActivateEPhotoUncomByPlane,
                                            NoFlush,
                                            ResetEPhoto,
                                            DestroyEngine};
const EngineVector EPhotoUncomByPixelVec = {CreateEPhotoUncom,
                                            InitializeEPhotoUncomByPixel,
                                            ActivateEPhotoUncomByPixel,
                                            NoFlush,
                                            ResetEPhoto,
                                            DestroyEngine};
const EngineVector EPhotoBypassVec = {
    CreateEPhotoUncom, InitializeEPhotoBypass, NoActivate, NoFlush, ResetEPhoto, DestroyEngine};

// Gives null for a missing element or one of another type. The type test must come first, because
// elemPvt is cast to IPhotoPvt with no other check.
PhotomapRec* GetImportPhotomap(PEDef* ped) {
    if (!ped || !ped->elemRaw || ped->elemRaw->elemType != xieElemImportPhotomap) return nullptr;
    return static_cast<IPhotoPvt*>(ped->elemPvt)->photomap;
}
