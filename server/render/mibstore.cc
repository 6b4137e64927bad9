// Backing store screen set-up.  Stand-in until backing store lands: the
// screen saves nothing, so every area a window gets back is exposed.
#include "render/mibstore.h"

namespace {

void SaveNothing(Window*, Region*, int, int) {}
Region* RestoreNothing(Window*, Region* prgnRestore) {
    return prgnRestore;
}
void ExposeCopyNothing(Window*, Drawable*, GC*, Region*, int, int, int, int, unsigned long) {}
void TranslateNothing(Window*, int, int, Region*, int, int) {}
void ClearNothing(Window*, int, int, int, int, Bool) {}
void GuaranteeNothing(Window*, GC*, int) {}

} // namespace

void miInitializeBackingStore(Screen* pScreen, BSFuncRec*) {
    pScreen->SaveDoomedAreas = SaveNothing;
    pScreen->RestoreAreas = RestoreNothing;
    pScreen->ExposeCopy = ExposeCopyNothing;
    pScreen->TranslateBackingStore = TranslateNothing;
    pScreen->ClearBackingStore = ClearNothing;
    pScreen->DrawGuarantee = GuaranteeNothing;
}
