// The connection block of a single-screen group: the server's block cut
// down to the group's root, with the group's colormap, pixels and visual.
#include <cstring>

#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "extensions/appgrouppriv.h"

namespace {

// Builds a group's own copy of the server's connection block, keeping one video screen's root and
// the roots that follow the video screens. CreateConnectionInfo first walks the block with
// MeasureRoot to learn where each root starts, then picks the group's root, then copies the pieces
// and patches the copy. The group's record is changed only once the new block is complete, so a
// FALSE return leaves it as it was.
constexpr std::size_t RootEntrySize = sizeof(xWindowRoot);
constexpr std::size_t DepthEntrySize = sizeof(xDepth);
constexpr std::size_t VisualEntrySize = sizeof(xVisualType);
constexpr std::size_t NumRootsAt = offsetof(xConnSetup, numRoots);
// The walk steps over raw bytes by these sizes, so a struct with extra padding would put every
// later offset wrong.
static_assert(RootEntrySize == 40 && DepthEntrySize == 8 && VisualEntrySize == 24);
static_assert(NumRootsAt == 20);

struct RootSpan {
    std::size_t at;
    std::size_t size;
};

// The size of the root entry at `at`, with its depths and visuals; 0 when
// it runs past the end of the block.
std::size_t MeasureRoot(const char* block, std::size_t total, std::size_t at) {
    if (at > total || total - at < RootEntrySize) return 0;
    std::size_t size = RootEntrySize;
    unsigned nDepths = static_cast<CARD8>(block[at + offsetof(xWindowRoot, nDepths)]);
    for (unsigned d = 0; d < nDepths; d++) {
        // size does not exceed total - at here, so the unsigned subtraction can't wrap; testing
        // the visuals by division likewise avoids an overflowing product. One depth with 2 visuals
        // gives 40 + 8 + 2 * 24 = 96 bytes.
        if (total - at - size < DepthEntrySize) return 0;
        std::size_t visuals = LoadAt<CARD16>(block + at + size + offsetof(xDepth, nVisuals));
        size += DepthEntrySize;
        if (visuals > (total - at - size) / VisualEntrySize) return 0;
        size += visuals * VisualEntrySize;
    }
    return size;
}

} // namespace

Bool CreateConnectionInfo(AppGroup* pAppGrp, const xConnSetupPrefix& serverPrefix,
                          const char* serverBlock, int screenStart, int videoScreens) {
    const std::size_t total = 4 * static_cast<std::size_t>(serverPrefix.length);
    // The prefix counts 4-byte units. screenStart must lie past the fixed set-up part and within
    // the block, which keeps the read of the root count below in bounds.
    if (!serverBlock || screenStart < static_cast<int>(sizeof(xConnSetup)) || screenStart % 4 ||
        static_cast<std::size_t>(screenStart) > total)
        return FALSE;
    const int numRoots = static_cast<CARD8>(serverBlock[NumRootsAt]);
    if (videoScreens < 1 || videoScreens > numRoots) return FALSE;

    RootSpan roots[256];
    std::size_t at = static_cast<std::size_t>(screenStart);
    for (int i = 0; i < numRoots; i++) {
        std::size_t size = MeasureRoot(serverBlock, total, at);
        if (!size) return FALSE;
        roots[i] = {at, size};
        at += size;
    }

    // A group without a default root gets the first video screen. Roots from videoScreens on are
    // not searched, as they are kept in any case.
    int chosen = -1;
    for (int i = 0; i < videoScreens && chosen < 0; i++) {
        XID root = LoadAt<CARD32>(serverBlock + roots[i].at + offsetof(xWindowRoot, windowId));
        if (pAppGrp->defaultRoot == 0 || root == pAppGrp->defaultRoot) chosen = i;
    }
    if (chosen < 0) return FALSE;

    // Every piece is whole 4-byte units and the result no longer than the
    // server's block, so its length fits the prefix.
    std::size_t size = static_cast<std::size_t>(screenStart) + roots[chosen].size;
    for (int i = videoScreens; i < numRoots; i++)
        size += roots[i].size;
    if (size % 4 || size / 4 > 0xFFFF) return FALSE;
    auto* block = static_cast<char*>(Xalloc(size));
    if (!block) return FALSE;

    std::memcpy(block, serverBlock, static_cast<std::size_t>(screenStart));
    char* out = block + screenStart;
    char* root = out;
    std::memcpy(out, serverBlock + roots[chosen].at, roots[chosen].size);
    out += roots[chosen].size;
    for (int i = videoScreens; i < numRoots; i++) {
        std::memcpy(out, serverBlock + roots[i].at, roots[i].size);
        out += roots[i].size;
    }
    // With 3 roots of which 2 are video screens, the copy holds 1 + 3 - 2 = 2 roots.
    block[NumRootsAt] = static_cast<char>(1 + numRoots - videoScreens);

    if (pAppGrp->defaultColormap) {
        StoreAt<CARD32>(root + offsetof(xWindowRoot, defaultColormap), pAppGrp->defaultColormap);
        StoreAt<CARD32>(root + offsetof(xWindowRoot, whitePixel), pAppGrp->whitePixel);
        StoreAt<CARD32>(root + offsetof(xWindowRoot, blackPixel), pAppGrp->blackPixel);
    }
    if (pAppGrp->rootVisual)
        StoreAt<CARD32>(root + offsetof(xWindowRoot, rootVisualID), pAppGrp->rootVisual);

    Xfree(pAppGrp->ConnectionInfo);
    pAppGrp->ConnectionInfo = block;
    pAppGrp->connSetupPrefix = serverPrefix;
    pAppGrp->connSetupPrefix.length = static_cast<CARD16>(size / 4);
    return TRUE;
}
