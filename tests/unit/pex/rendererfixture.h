// A renderer on a small pixmap of the test screen, with its pipeline
// context, for the output-pipeline units.
#pragma once

#include <gtest/gtest.h>

#include "base/xalloc.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddrender.h"
#include "support/test_screen.h"

namespace pextest {

class PixmapRendererFixture : public tsupport::TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        BindRenderer(64, 64);
    }
    void TearDown() override {
        pexdd::miFreeRendererParts(r_);
        Xfree(r_);
        pScreen->DestroyPixmap(pixmap_);
        TestScreenFixture::TearDown();
    }
    // Apart from SetUp for the units that change the screen's drawing ops
    // first or want another pixmap size.
    void BindRenderer(int width, int height) {
        pixmap_ = pScreen->CreatePixmap(pScreen, width, height, 8);
        ASSERT_NE(pixmap_, nullptr);
        r_ = static_cast<pexdd::ddRenderer*>(Xalloc(sizeof(pexdd::ddRenderer)));
        ASSERT_EQ(pexdd::miInitRendererDefaults(r_), Success);
        r_->drawable = &pixmap_->drawable;
        ASSERT_EQ(pexdd::InitRenderer(r_), Success);
        c_ = r_->context;
        ASSERT_NE(c_, nullptr);
    }
    // A table made on the pixmap and bound to the renderer; null (and a
    // failure) when it cannot be made.
    pexdd::ddLUTResource* BindTable(XID id, CARD16 type) {
        auto* h = static_cast<pexdd::ddLUTResource*>(Xalloc(sizeof(pexdd::ddLUTResource)));
        *h = pexdd::ddLUTResource{id, type, nullptr};
        if (pexdd::CreateLUT(&pixmap_->drawable, h) != Success) {
            ADD_FAILURE() << "table of type " << type << " not made";
            Xfree(h);
            return nullptr;
        }
        r_->lookupTables[type - 1] = h;
        return h;
    }
    Pixmap* pixmap_ = nullptr;
    pexdd::ddRenderer* r_ = nullptr;
    pexdd::ddContext* c_ = nullptr;
};

} // namespace pextest
