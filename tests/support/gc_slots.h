// The slots of a GC's operation table by name: which ones a validation
// chose again, and slot-by-slot comparison of two tables.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <type_traits>

#include "core/gc/gc.h"

#define XC_GC_SLOTS(X)                                                                             \
    X(FillSpans)                                                                                   \
    X(SetSpans)                                                                                    \
    X(PutImage)                                                                                    \
    X(CopyArea)                                                                                    \
    X(CopyPlane)                                                                                   \
    X(PolyPoint)                                                                                   \
    X(Polylines)                                                                                   \
    X(PolySegment)                                                                                 \
    X(PolyRectangle)                                                                               \
    X(PolyArc)                                                                                     \
    X(FillPolygon)                                                                                 \
    X(PolyFillRect)                                                                                \
    X(PolyFillArc)                                                                                 \
    X(PolyText8)                                                                                   \
    X(PolyText16)                                                                                  \
    X(ImageText8)                                                                                  \
    X(ImageText16)                                                                                 \
    X(ImageGlyphBlt)                                                                               \
    X(PolyGlyphBlt)                                                                                \
    X(PushPixels)

namespace tsupport {

// A routine no layer installs, of any slot's type.
template <class R, class... A> R NoSlotRoutine(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
}

// The slots of the GC's table that run() set: every slot is first given a
// routine of no layer, so a slot that still has it was left alone.  The
// table must be the GC's own and stay so.
inline std::set<std::string> SlotsChosen(GC* pGC, const std::function<void()>& run) {
    GCOps* ops = pGC->ops;
#define XC_MARK(s) ops->s = &NoSlotRoutine;
    XC_GC_SLOTS(XC_MARK)
#undef XC_MARK
    run();
    if (pGC->ops != ops) return {"(another table)"};
    std::set<std::string> chosen;
#define XC_SEEN(s)                                                                                 \
    if (ops->s != static_cast<decltype(ops->s)>(&NoSlotRoutine)) chosen.insert(#s);
    XC_GC_SLOTS(XC_SEEN)
#undef XC_SEEN
    return chosen;
}

inline std::string Slots(const std::set<std::string>& s) {
    std::string out;
    for (const std::string& n : s)
        out += (out.empty() ? "" : " ") + n;
    return out;
}

} // namespace tsupport
