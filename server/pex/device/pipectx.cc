/*
 * Builds and destroys pipeline contexts and tracks the references around them. A context counts as
 * a user of its name set, while the renderers that use the context are kept in its own list.
 * Destruction follows a failed build, or comes from UpdatePCRefs when a context marked freed loses
 * its last renderer.
 */
#include "pex/device/pipectx.h"

#include <cstring>

#include "base/xalloc.h"
#include "pex/device/nameset.h"

namespace pexdd {

namespace {

// Pipeline contexts count among a set's plain uses.
constexpr int kNameSetUse = PEXNSPickRef;

} // namespace

ddPipeContext* CreatePipeContext(XID id) {
    auto* c = static_cast<ddPipeContext*>(Xcalloc(sizeof(ddPipeContext)));
    if (!c) return nullptr;
    c->handle.id = id;
    c->handle.deviceData = &c->attr;
    c->renderers = puCreateList(PU_RENDERER_REFS);
    DefaultPC(&c->attr);
    if (!c->renderers || !c->attr.modelClipVolume || !c->attr.lightState) {
        DestroyPipeContext(c);
        return nullptr;
    }
    return c;
}

void DestroyPipeContext(ddPipeContext* c) {
    if (!c) return;
    (void)SetPipeNameSet(c, nullptr);
    puDeleteList(c->renderers);
    FreePCAttrLists(&c->attr);
    Xfree(c->intersections);
    Xfree(c);
}

int SetPipeNameSet(ddPipeContext* c, DeviceHandle* set) {
    DeviceHandle* old = c->attr.nameSet;
    if (set == old) return Success;
    // The new set's use is taken before the old one's is dropped, so a failure leaves the context
    // as it was.
    if (set)
        if (int err = UpdateNSRefs(set, c, kNameSetUse, false)) return err;
    c->attr.nameSet = set;
    if (old) (void)UpdateNSRefs(old, c, kNameSetUse, true);
    return Success;
}

int SetPipeIntersections(ddPipeContext* c, const void* values, CARD32 count) {
    float* block = nullptr;
    if (count) {
        block = static_cast<float*>(Xalloc(std::size_t{count} * sizeof(float)));
        if (!block) return BadAlloc;
        std::memcpy(block, values, std::size_t{count} * sizeof(float));
    }
    // The old block goes only after the copy, so values may even point into it.
    Xfree(c->intersections);
    c->intersections = block;
    return Success;
}

CARD32 PipeIntersectionCount(const ddPCAttr* attr) {
    const ddPSCharacteristics& p = attr->parametricSurfaceCharacteristics;
    // For other types the data bytes are not read as a count.
    if (p.type != 4 && p.type != 5) return 0;
    CARD32 n;
    std::memcpy(&n, p.data + 24, sizeof n);
    return n;
}

int UpdatePCRefs(DeviceHandle* handle, void* renderer, int action) {
    if (!handle) return Success;
    ddPipeContext* c = PipeContextOf(handle);
    if (action == 0) return puAddToList(&renderer, 1, c->renderers) == Success ? Success : BadAlloc;
    (void)puRemoveFromList(&renderer, c->renderers);
    // The context may be gone after this, so a caller that dropped its use must not touch the
    // handle again.
    if (c->freed && c->renderers->numObj == 0) DestroyPipeContext(c);
    return Success;
}

} // namespace pexdd
