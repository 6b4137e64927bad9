// The window test screen with the colour framebuffer's visuals (depth 8,
// every class, 8 bits per value; the PseudoColor one is the windows'
// visual), the memory screen's colormap procedures, a CreateColormap that
// can be told to fail and a recording StoreColors.
#pragma once

#include <vector>

#include "core/colormap/colormap.h"
#include "core/resource/dixutils.h"
#include "framebuffer/color/cfbcmap.h"
#include "support/window_screen.h"

namespace tsupport {

inline std::vector<ColorItem> storedColors;
inline void RecordStoreColors(Colormap* pmap, int n, ColorItem* defs) {
    storedColors.insert(storedColors.end(), defs, defs + n);
    MemScreenProcs().StoreColors(pmap, n, defs);
}
inline bool failCreateColormap = false;
inline Bool TestCreateColormap(Colormap* pmap) {
    return failCreateColormap ? FALSE : MemScreenProcs().CreateColormap(pmap);
}

class CmapFixture : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        storedColors.clear();
        failCreateColormap = false;
        ResetColormapPrivates();
        int rootDepth = 0;
        VisualID defVis = 0;
        // Depth 8 is held in 32-bit pixels.
        ASSERT_TRUE(cfbInitVisuals(&visuals, &cdepths, &nvisuals, &ndepths, &rootDepth, &defVis,
                                   1ul << 31, 8));
        VisualOf(PseudoColor)->vid = visualId; // the visual of the root and its children
        pScreen->visuals = visuals;
        pScreen->numVisuals = static_cast<INT16>(nvisuals);
        pScreen->minInstalledCmaps = pScreen->maxInstalledCmaps = 1;
        pScreen->CreateColormap = TestCreateColormap;
        pScreen->ListInstalledColormaps = MemScreenProcs().ListInstalledColormaps;
        pScreen->StoreColors = RecordStoreColors;
    }

    void TearDown() override {
        WindowFixture::TearDown();
        for (int i = 0; i < ndepths; i++)
            Xfree(cdepths[i].vids);
        Xfree(cdepths);
        Xfree(visuals);
    }

    Visual* VisualOf(int visualClass) {
        for (int i = 0; i < nvisuals; i++)
            if (visuals[i].visualClass == visualClass) return &visuals[i];
        return nullptr;
    }

    // A map owned by the client, under the next of its IDs.
    Colormap* MakeMap(int visualClass, int alloc = AllocNone, int client = 1) {
        XID id = clients[client]->idBase | mapId++;
        Colormap* pmap = nullptr;
        EXPECT_EQ(CreateColormap(id, pScreen, VisualOf(visualClass), &pmap, alloc, client),
                  Success);
        return pmap;
    }

    // A child of parent for client c that watches its colormap, using cmap
    // (0: the parent's).
    Window* MapUser(Client* c, Window* parent, XID cmap) {
        Window* w =
            Make(c, parent, 0, 0, 10, 10, 0, CWEventMask | CWColormap, {ColormapChangeMask, cmap});
        delivered.clear();
        return w;
    }

    // ColormapNotify events the client received, in order.
    static std::vector<xEvent> Notices(Client* c) {
        std::vector<xEvent> out;
        for (const xEvent& e : delivered[c->index])
            if (e.u.u.type == ColormapNotify) out.push_back(e);
        return out;
    }

    Visual* visuals = nullptr;
    Depth* cdepths = nullptr;
    int nvisuals = 0, ndepths = 0;
    XID mapId = 0x1000;
};

} // namespace tsupport
