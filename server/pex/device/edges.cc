// Edge-flag stages over explicit lists.
#include "pex/device/edges.h"

#include <cstring>

#include "pex/device/listgrow.h"

namespace pexdd {

namespace {

constexpr CARD32 AllVisible = 0xFFFFFFFFu;

} // namespace

// The input must have no flags yet, as AddEdgeFlagStep checks: the flag is appended behind the
// whole old vertex, so a 16-byte vertex becomes 20 bytes.
int AddEdgeFlags(const ddPointList* in, ddPointList* out) {
    if (int err = GrowSubListsBy16(out, in->numLists); err != Success) return err;
    const std::uint32_t size = LayoutOf(in->pointType).size;
    out->pointType = static_cast<CARD16>(in->pointType | DD_EDGE);
    out->flags = in->flags;
    out->numLists = 0;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& from = in->lists[s];
        if (from.numPoints < 2) continue;
        ddPointSubList& to = out->lists[out->numLists];
        to.numPoints = 0;
        // Widened to 64 bits before multiplying so a large count cannot wrap; the sum includes
        // room for one vertex more than is copied.
        const std::uint64_t bytes = (std::uint64_t{from.numPoints} + 1) * (size + 4);
        if (int err = miGrowSublistData(&to, bytes); err != Success) return err;
        const CARD8* v = from.points;
        CARD8* w = to.points;
        for (CARD32 i = 0; i < from.numPoints; i++, v += size, w += size + 4) {
            std::memcpy(w, v, size);
            std::memcpy(w + size, &AllVisible, 4);
        }
        to.numPoints = from.numPoints;
        out->numLists++;
    }
    return Success;
}

// Flags 1,0,0,1,1 give two sublists, vertices 0-1 and 3-4: vertex 1 ends the first run, and vertex
// 2 has no visible edge on either side.
int RemoveInvisibleEdges(const ddPointList* in, ddPointList* out) {
    if (int err = GrowSubListsBy16(out, in->numLists); err != Success) return err;
    const VertexLayout l = LayoutOf(in->pointType);
    out->pointType = in->pointType;
    out->flags = in->flags;
    out->numLists = 0;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& from = in->lists[s];
        if (from.numPoints < 2) continue;
        ddPointSubList* to = nullptr; // the current output sublist, once made
        CARD32 run = 0;
        const CARD8* v = from.points;
        for (CARD32 i = 0; i < from.numPoints; i++, v += l.size) {
            CARD32 flag;
            std::memcpy(&flag, v + l.edgeAt, 4);
            if (flag == 0 && run == 0) continue;
            if (!to) {
                // One input sublist can yield several runs, so the first reservation may not be
                // enough. The pointer is taken only after growing, which may move the array.
                if (int err = GrowSubListsBy16(out, std::uint64_t{out->numLists} + 1);
                    err != Success)
                    return err;
                to = &out->lists[out->numLists];
                to->numPoints = 0;
                const std::uint64_t rest = from.numPoints - i;
                if (int err = miGrowSublistData(to, (rest + 1) * l.size); err != Success)
                    return err;
            }
            std::memcpy(to->points + std::uint64_t{run} * l.size, v, l.size);
            run++;
            // The vertex is already copied, as it ends the edge before it. A run closed here has
            // at least two vertices, since a zero flag never opens one.
            if (flag == 0) {
                to->numPoints = run;
                out->numLists++;
                to = nullptr;
                run = 0;
            }
        }
        // A lone last vertex is dropped by leaving numLists alone, so the next run reuses its
        // slot.
        if (to && run >= 2) {
            to->numPoints = run;
            out->numLists++;
        }
    }
    return Success;
}

} // namespace pexdd
