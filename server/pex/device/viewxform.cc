// NPC to DC, the view table's NPC to CC, the composites of the current
// level and the GC clip of the viewport.
#include "pex/device/viewxform.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "core/screen/drawable.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddrender.h"
#include "pex/device/matrix.h"

namespace pexdd {

namespace {

// Upper bound in bytes for one rectangle block. The count is checked against it by division,
// before the multiplication that sizes the block.
constexpr std::uint64_t kMaxBlock = 0x7fffffff;
// Lookup tables are kept by table type minus one; the view table is type 9.
constexpr int kViewTableSlot = 9 - 1;

// Takes 0..1 to -1..1 on x, y and z, and back: 0.25 becomes 2 * 0.25 - 1 = -0.5, and 0.5 * -0.5 +
// 0.5 is 0.25 again. Translations sit in column 3.
void UnitMap(float npcToCc[4][4], float ccToNpc[4][4]) {
    miMatIdent(npcToCc);
    miMatIdent(ccToNpc);
    for (int i = 0; i < 3; i++) {
        npcToCc[i][i] = 2.0f;
        npcToCc[i][3] = -1.0f;
        ccToNpc[i][i] = 0.5f;
        ccToNpc[i][3] = 0.5f;
    }
}

// Replaces one axis of both maps so that lo goes to -1 and hi to 1. For 0.2 and 0.6 the scale is 5
// and the offset -2. It writes only the diagonal and the translation, so the rest must already be
// set, and lo must differ from hi.
void AxisMap(int axis, float lo, float hi, float npcToCc[4][4], float ccToNpc[4][4]) {
    npcToCc[axis][axis] = 2.0f / (hi - lo);
    npcToCc[axis][3] = (hi + lo) / (lo - hi);
    ccToNpc[axis][axis] = (hi - lo) / 2.0f;
    ccToNpc[axis][3] = (hi + lo) / 2.0f;
}

} // namespace

// Starts from the unit map, so an axis without its flag keeps the full range. The limits hold the
// three minima first, then the three maxima.
void miViewClipMatrices(const ddViewEntry* entry, float npcToCc[4][4], float ccToNpc[4][4]) {
    UnitMap(npcToCc, ccToNpc);
    if (!entry || entry->clipFlags == 0) return;
    const CARD16 f = entry->clipFlags;
    const float* l = entry->clipLimits;
    if (f & 0x1) {
        AxisMap(0, l[0], l[3], npcToCc, ccToNpc);
        AxisMap(1, l[1], l[4], npcToCc, ccToNpc);
    }
    // Back clipping bounds z above, front clipping below; an axis that is
    // not clipped maps the whole unit range.
    const bool back = (f & 0x2) != 0, front = (f & 0x4) != 0;
    // With front clipping alone and a limit of 0.5, z 0.5 goes to -1 and z 1 to 1.
    if (back && front)
        AxisMap(2, l[2], l[5], npcToCc, ccToNpc);
    else if (front)
        AxisMap(2, l[2], 1.0f, npcToCc, ccToNpc);
    else if (back)
        AxisMap(2, 0.0f, l[5], npcToCc, ccToNpc);
}

int miViewportClipRects(const ddRenderer* r, int height, ::Rectangle** rects, int* count) {
    *rects = nullptr;
    *count = 0;
    const ddViewport& v = r->viewport;
    // In int: 16-bit corners cannot overflow.
    const int w = v.maxX - v.minX, h = v.maxY - v.minY;
    // The viewport counts y from the bottom, GC rectangles from the top. On a drawable 100 high,
    // minY 10 and maxY 30 give ry 70 and rows 70 to 89; the viewport's maximum itself is outside.
    const int rx = v.minX, ry = height - v.minY - h;
    const CARD32 n = r->clipList ? r->clipList->numObj : 0;
    // Each clip rectangle yields at most one output, and an empty list yields the viewport, so
    // this many slots suffice.
    const std::uint64_t slots = n == 0 ? 1 : n;
    if (slots > kMaxBlock / sizeof(::Rectangle)) return BadAlloc;
    auto* out = static_cast<::Rectangle*>(Xalloc(slots * sizeof(::Rectangle)));
    if (!out) return BadAlloc;
    int made = 0;
    // Cuts a rectangle, its right and bottom edges exclusive, to the viewport. Empty results are
    // dropped before the narrowing, since a negative width would turn into a huge CARD16.
    auto put = [&](int x1, int y1, int x2, int y2) {
        x1 = std::max(x1, rx);
        y1 = std::max(y1, ry);
        x2 = std::min(x2, rx + w);
        y2 = std::min(y2, ry + h);
        if (x2 <= x1 || y2 <= y1) return;
        out[made++] = {static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<CARD16>(x2 - x1),
                       static_cast<CARD16>(y2 - y1)};
    };
    if (n == 0) {
        put(rx, ry, rx + w, ry + h);
    } else {
        const auto* in = static_cast<const ddDeviceRect*>(r->clipList->pList);
        for (CARD32 i = 0; i < n; i++) {
            if (in[i].xmax < in[i].xmin || in[i].ymax < in[i].ymin) continue;
            // Device row 0 is the drawable's bottom row, as for the clear.
            const int x = in[i].xmin, y = height - 1 - in[i].ymax;
            // Clip rectangles include their maxima, hence the added 1: ymin 10 and ymax 29 on a
            // height of 100 give y 70 and an end of 90, which is 20 rows.
            put(x, y, x + in[i].xmax - in[i].xmin + 1, y + in[i].ymax - in[i].ymin + 1);
        }
    }
    if (made == 0) {
        Xfree(out);
        out = nullptr;
    }
    *rects = out;
    *count = made;
    return Success;
}

// Builds NPC to DC in m. Without a context or when picking, y grows upwards; when drawing, y is
// flipped to count from the top, and the context's GCs also get the viewport's clip. The subvolume
// must have a nonzero extent on each axis, as the scales divide by it.
int miBldViewport_xform(ddRenderer* r, Drawable* drawable, float m[4][4], ddContext* context) {
    miMatIdent(m);
    const float* S = r->npcSubvolume;
    const ddViewport& v = r->viewport;
    const bool rendering = context && r->mode == MI_REND_DRAWING;
    const bool upwards = !context || r->mode == MI_REND_PICKING;
    float sx = 1.0f / (S[3] - S[0]), sy = 1.0f / (S[4] - S[1]);
    const float sz = 1.0f / (S[5] - S[2]);
    float tx = 0, ty = 0;
    const int dh = drawable ? drawable->height : 0;
    if (!v.useDrawable) {
        const int w = v.maxX - v.minX, h = v.maxY - v.minY;
        sx *= static_cast<float>(w);
        sy *= static_cast<float>(h);
        tx = v.minX;
        ty = upwards ? v.minY : (drawable ? static_cast<float>(dh - v.minY) : 0.0f);
    } else {
        sx *= drawable ? drawable->width : 0;
        sy *= static_cast<float>(dh);
        ty = upwards ? 0.0f : static_cast<float>(dh);
    }
    // One scale serves x and y, so shapes keep their proportions: a unit subvolume in a 200 by 100
    // viewport is scaled by 100 and fills only the left half.
    const float s = std::min(sx, sy);
    if (rendering && drawable && !v.useDrawable) {
        ::Rectangle* rects;
        int n;
        if (miViewportClipRects(r, dh, &rects, &n) != Success) return BadAlloc;
        // A failure here leaves the GCs already visited with the new clip and m still the
        // identity.
        for (GC* gc : context->gcs) {
            if (!gc) continue;
            // The viewport alone is a single rectangle and so trivially banded; clip list
            // rectangles come in whatever order the list has.
            if (SetClipRects(gc, 0, 0, n, rects, r->clipList->numObj == 0 ? YXBanded : Unsorted) !=
                Success) {
                Xfree(rects);
                return BadAlloc;
            }
        }
        Xfree(rects);
    }
    m[0][0] = s;
    m[0][3] = tx - S[0] * s;
    m[2][2] = sz;
    m[2][3] = -S[2] * sz;
    if (upwards) {
        m[1][1] = s;
        m[1][3] = ty - S[1] * s;
    } else if (rendering) {
        // The subvolume's lower edge lands on ty and higher points on smaller rows: with height
        // 300, minY 20, scale 100 and S[1] 0, y 0 goes to 280 and y 1 to 180.
        m[1][1] = -s;
        m[1][3] = ty + S[1] * s;
    }
    if (context) context->flags |= DD_CCTODC_NORMAL_STALE;
    return Success;
}

namespace {

// The level's matrices miBldCC_xform writes, in the order of its memo.
template <typename Each> void ViewOutputs(DynamicDDContext* level, Each each) {
    // Saving and restoring both walk this list, so a matrix always returns to the place it was
    // saved from.
    int i = 0;
    for (auto* m : {level->wcToNpc, level->npcToCc, level->ccToDc, level->wcToCc, level->mcToWc,
                    level->mcToNpc, level->mcToCc, level->mcToDc})
        each(m, i++);
}

// Compares bytes, not numbers: 0 and -0 count as different, which merely costs a rebuild.
bool SameMatrix(const float a[4][4], const float b[4][4]) {
    return std::memcmp(a, b, sizeof(float[4][4])) == 0;
}

} // namespace

// Fills the matrices of the context's top level from its attributes, the view table and npcToDc,
// which must already be current.
int miBldCC_xform(ddRenderer* r, ddContext* context) {
    DynamicDDContext* level = context->top;
    const ddPCAttr* p = level->pcAttr;
    ddLUTResource* views = r->lookupTables[kViewTableSlot];
    // Everything below follows from these alone: the same inputs as last
    // time give the same matrices, copied instead of multiplied again.
    ddViewMemo scratch;
    // A context without memos fills the scratch one, which is then dropped, so both cases share
    // the code below.
    ddViewMemo& memo = context->memos ? context->memos->view : scratch;
    const std::uint64_t epoch = LUTEpoch();
    if (context->memos && memo.valid && memo.epoch == epoch && memo.views == views &&
        memo.viewIndex == p->viewIndex && SameMatrix(memo.npcToDc, context->npcToDc) &&
        SameMatrix(memo.transforms[0], p->localTransform) &&
        SameMatrix(memo.transforms[1], p->globalTransform)) {
        ViewOutputs(level, [&](float(*m)[4], int i) { miMatCopy(memo.out[i], m); });
        level->viewClipFlags = memo.viewClipFlags;
    } else {
        float ccToNpc[4][4];
        if (!views) {
            miMatIdent(level->wcToNpc);
            miViewClipMatrices(nullptr, level->npcToCc, ccToNpc);
            level->viewClipFlags = 0;
        } else {
            CARD16 status = 0;
            ddLUTSlotHead* head = nullptr;
            const ddViewSlot* slot = nullptr;
            if (InquireLUTEntryAddress(9, views, static_cast<CARD16>(p->viewIndex), &status,
                                       &head) == Success &&
                head)
                slot = reinterpret_cast<const ddViewSlot*>(head);
            // A view without an entry is treated like a missing table: identity orientation, unit
            // clip map and no clip flags.
            if (slot) {
                miMatCopy(slot->composite, level->wcToNpc);
                level->viewClipFlags = static_cast<INT16>(slot->entry.clipFlags);
                miViewClipMatrices(&slot->entry, level->npcToCc, ccToNpc);
            } else {
                miMatIdent(level->wcToNpc);
                miViewClipMatrices(nullptr, level->npcToCc, ccToNpc);
                level->viewClipFlags = 0;
            }
        }
        // Each product applies its right factor first. The order matters: mcToNpc and mcToCc need
        // mcToWc, and mcToDc needs both ccToDc and mcToCc.
        miComposeMatrices(level->ccToDc, context->npcToDc, ccToNpc);
        miComposeMatrices(level->wcToCc, level->npcToCc, level->wcToNpc);
        miComposeMatrices(level->mcToWc, p->globalTransform, p->localTransform);
        miComposeMatrices(level->mcToNpc, level->wcToNpc, level->mcToWc);
        miComposeMatrices(level->mcToCc, level->wcToCc, level->mcToWc);
        miComposeMatrices(level->mcToDc, level->ccToDc, level->mcToCc);
        memo.epoch = epoch;
        memo.views = views;
        memo.viewIndex = p->viewIndex;
        miMatCopy(context->npcToDc, memo.npcToDc);
        miMatCopy(p->localTransform, memo.transforms[0]);
        miMatCopy(p->globalTransform, memo.transforms[1]);
        ViewOutputs(level, [&](const float(*m)[4], int i) { miMatCopy(m, memo.out[i]); });
        memo.viewClipFlags = level->viewClipFlags;
        memo.valid = 1;
    }
    // Also set when the memo was used, because the level's matrices were overwritten in that case
    // too.
    context->flags |=
        DD_DEPTHCUE_STALE | DD_WCTOCC_NORMAL_STALE | DD_MCTOCC_NORMAL_STALE | DD_WCEYE_STALE;
    return Success;
}

} // namespace pexdd
