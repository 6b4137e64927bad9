// The pick bracket of a renderer.
#include "pex/device/ddpick.h"

#include <cstring>

#include "pex/device/matrix.h"
#include "pex/device/nameset.h"
#include "pex/device/pickmeas.h"

namespace pexdd {

namespace {

void CopyMask(ddNameMask* into, const DeviceHandle* set) {
    std::memset(into, 0, sizeof *into);
    if (set && set->deviceData) std::memcpy(into->bits, NameSetOf(set)->names, sizeof into->bits);
}

} // namespace

int BeginPicking(ddRenderer* r, DeviceHandle* handle) {
    ddContext* context = r->context;
    const ddPickMeasure* m = PickMeasureOf(handle);
    if (!context || !m) return BadAlloc;
    context->pickDeviceType = m->deviceType;
    context->pickStatus = m->status;
    if (m->deviceType == PEXPickDeviceDC_HitBox || m->deviceType == PEXPickDeviceNPC_HitVolume) {
        context->pickAperture.echo = static_cast<CARD32>(m->echoSwitch);
        static_assert(sizeof m->aperture == sizeof context->pickAperture.values);
        std::memcpy(context->pickAperture.values, &m->aperture, sizeof m->aperture);
    }
    CopyMask(&context->pickInclusion, m->inclusion);
    CopyMask(&context->pickExclusion, m->exclusion);
    r->executeTable = PickExecuteOCTable;
    r->mode = MI_REND_PICKING;
    r->hitStatus = 1;
    context->primitives = PickPrimitiveTable;
    if (int err = init_pipeline(r)) return err;
    (void)miBldViewport_xform(r, r->drawable, context->npcToDc, context);
    std::memcpy(context->dcToNpc, context->npcToDc, sizeof context->dcToNpc);
    miMatInverse(context->dcToNpc);
    miMatIdent(context->npcToDc);
    miMatIdent(context->top->ccToDc);
    context->flags |= DD_DERIVED_STALE;
    r->state = PEXPicking;
    return Success;
}

int EndPicking(ddRenderer* r) {
    r->state = PEXIdle;
    r->mode = MI_REND_DRAWING;
    r->executeTable = InitExecuteOCTable;
    if (r->context) r->context->primitives = RenderPrimitiveTable;
    return Success;
}

} // namespace pexdd
