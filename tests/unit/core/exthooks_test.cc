// The core's extension hook tables: with no extension filling them the core
// treats clients as trusted, and what an extension fills in is what the
// request code consults.
#include <cstring>
#include <vector>

#include "core/property/atom.h"
#include "core/property/property.h"
#include "os/securityhooks.h"
#include "support/window_screen.h"

namespace {

using namespace tsupport;

// Sends ChangeProperty requests straight to ProcChangeProperty for a small window of client a, and
// looks at the window's properties to see what the global securityHooks let through. ChangeName
// builds and submits the request; Ignore and Refuse are the answers a test can plug into the
// property check. SetUp saves the hook table before any test touches it and TearDown puts it back
// first, so a replaced hook reaches neither the base teardown nor the next test.
class ExtensionHooksTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        InitAtoms();
        saved_ = securityHooks;
        win_ = Make(a, root, 0, 0, 10, 10);
        ASSERT_NE(win_, nullptr);
    }
    void TearDown() override {
        securityHooks = saved_;
        WindowFixture::TearDown();
        FreeAllAtoms();
    }
    // ChangeProperty replacing WM_NAME with four 8-bit elements.
    int ChangeName(Client* c) {
        // A 24-byte fixed part plus the four bytes of the name: 28 bytes, so reqLen becomes 7
        // words.
        std::vector<CARD8> request(28, 0);
        const XID wid = win_->drawable.id;
        const CARD32 count = 4;
        request[0] = 18;
        request[1] = PropModeReplace;
        request[16] = 8;
        std::memcpy(&request[4], &wid, 4);
        std::memcpy(&request[8], &XA_WM_NAME, 4);
        std::memcpy(&request[12], &XA_STRING, 4);
        // The count is in elements of the format given at byte 16; with format 8 it equals the
        // bytes.
        std::memcpy(&request[20], &count, 4);
        std::memcpy(&request[24], "name", 4);
        c->requestBuffer = request.data();
        c->reqLen = static_cast<CARD32>(request.size() / 4);
        return ProcChangeProperty(c);
    }
    static int Ignore(Client*, Window*, Atom, Mask) { return SecurityIgnoreOperation; }
    static int Refuse(Client*, Window*, Atom, Mask) { return SecurityErrorOperation; }

    SecurityHooks saved_{};
    Window* win_ = nullptr;
};

TEST_F(ExtensionHooksTest, WithoutTheSecurityExtensionAnUntrustedClientMayWrite) {
    a->trustLevel = XSecurityClientUntrusted;
    EXPECT_EQ(ChangeName(a), Success);
    Property* pProp = FindProperty(win_, XA_WM_NAME);
    ASSERT_NE(pProp, nullptr);
    EXPECT_EQ(std::memcmp(pProp->data, "name", 4), 0);
}

TEST_F(ExtensionHooksTest, TheRequestsAskWhatTheExtensionFilledIn) {
    securityHooks.SecurityCheckPropertyAccess = Ignore;
    EXPECT_EQ(ChangeName(a), Success);
    EXPECT_EQ(FindProperty(win_, XA_WM_NAME), nullptr) << "an ignored change stores nothing";
    // Nothing was stored under Ignore, so the null lookup below also shows that the refused change
    // left no property.
    securityHooks.SecurityCheckPropertyAccess = Refuse;
    EXPECT_EQ(ChangeName(a), BadAtom);
    EXPECT_EQ(a->errorValue, XA_WM_NAME);
    EXPECT_EQ(FindProperty(win_, XA_WM_NAME), nullptr);
}

} // namespace
