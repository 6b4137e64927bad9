// Vertex layouts and sublist growth by sixteens.
#include "pex/device/listgrow.h"

namespace pexdd {

int GrowSubListsBy16(ddPointList* list, std::uint64_t want) {
    return miGrowPointSublists(list, (want + 15) & ~std::uint64_t{15});
}

} // namespace pexdd
