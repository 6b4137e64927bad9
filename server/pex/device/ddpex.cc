// Set-up and reset of the device layer: what it builds once per generation
// is built at first use, behind these flags.
#include "pex/device/ddpex.h"

#include "pex/device/pcattr.h"

int PexErrorBase;
PexFontHandle* defaultPEXFont = nullptr;

namespace pexdd {

bool predef_initialized = false;
bool init_pick_flag = false;
ddUpperHooks upperHooks = {};

int ddpexInit() {
    // A generation ended without a reset leaves its defaults behind.
    ddpexReset();
    predef_initialized = false;
    init_pick_flag = false;
    return Success;
}

void ddpexReset() {
    if (pcflag) FreePCAttrLists(&defaultPCAttr);
    pcflag = false;
}

} // namespace pexdd
