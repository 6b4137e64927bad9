// The test screen with the colour framebuffer's visuals (depth 8, every
// class, 8 bits per value) and colormap procedures, a recording StoreColors,
// two clients and a small window tree for colormap notices.
#pragma once

#include <memory>
#include <vector>

#include "core/colormap.h"
#include "core/dixutils.h"
#include "framebuffer/color/cfbcmap.h"
#include "support/test_screen.h"
#include "support/tree_record.h"

namespace tsupport {

inline std::vector<ColorItem> storedColors;
inline void RecordStoreColors(Colormap*, int n, ColorItem* defs) {
    storedColors.insert(storedColors.end(), defs, defs + n);
}
inline bool failCreateColormap = false;
inline Bool TestCreateColormap(Colormap* pmap) {
    return failCreateColormap ? FALSE : cfbInitializeColormap(pmap);
}

class CmapFixture : public TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        delivered.clear();
        ownColormaps.clear();
        storedColors.clear();
        failCreateColormap = false;
        ResetColormapPrivates();
        screenInfo.numPixmapFormats = 2;
        screenInfo.formats[0] = {1, 1, 32};
        screenInfo.formats[1] = {8, 8, 32};
        int rootDepth = 0;
        VisualID defVis = 0;
        ASSERT_TRUE(
            cfbInitVisuals(&visuals, &cdepths, &nvisuals, &ndepths, &rootDepth, &defVis, 0x80, 8));
        pScreen->visuals = visuals;
        pScreen->numVisuals = static_cast<INT16>(nvisuals);
        pScreen->rootVisual = defVis;
        pScreen->defColormap = FakeClientID(0);
        pScreen->minInstalledCmaps = pScreen->maxInstalledCmaps = 1;
        pScreen->CreateColormap = TestCreateColormap;
        pScreen->DestroyColormap = NoopDDA<Colormap*>;
        pScreen->InstallColormap = cfbInstallColormap;
        pScreen->UninstallColormap = cfbUninstallColormap;
        pScreen->ListInstalledColormaps = cfbListInstalledColormaps;
        pScreen->StoreColors = RecordStoreColors;
        pScreen->ResolveColor = cfbResolveColor;
        NewClient(1);
        NewClient(2);
    }

    void TearDown() override {
        TestScreenFixture::TearDown();
        WindowTable[0] = nullptr;
        windows.clear();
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
        XID id = clients[client]->idBase | nextId++;
        Colormap* pmap = nullptr;
        EXPECT_EQ(CreateColormap(id, pScreen, VisualOf(visualClass), &pmap, alloc, client),
                  Success);
        return pmap;
    }

    // A window below parent (the root when parent is null) with its own
    // colormap unless it is None.
    Window* AddWindow(Window* parent, XID colormap, bool inputOnly = false) {
        windows.push_back(std::make_unique<Window>());
        Window* w = windows.back().get();
        w->drawable.type = inputOnly ? UndrawableWindow : DrawableWindow;
        w->drawable.id = FakeClientID(0);
        w->drawable.pScreen = pScreen;
        w->parent = parent;
        if (!parent) {
            WindowTable[0] = w;
        } else if (!parent->firstChild) {
            parent->firstChild = parent->lastChild = w;
        } else {
            parent->lastChild->nextSib = w;
            w->prevSib = parent->lastChild;
            parent->lastChild = w;
        }
        if (colormap != None) ownColormaps[w] = colormap;
        return w;
    }

    // ColormapNotify events delivered, in order.
    static std::vector<Delivered> Notices() {
        std::vector<Delivered> out;
        for (const Delivered& d : delivered)
            if (d.event.u.u.type == ColormapNotify) out.push_back(d);
        return out;
    }

    Visual* visuals = nullptr;
    Depth* cdepths = nullptr;
    int nvisuals = 0, ndepths = 0;
    XID nextId = 0x100;
    std::vector<std::unique_ptr<Window>> windows;
};

} // namespace tsupport
