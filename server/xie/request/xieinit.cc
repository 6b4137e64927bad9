// Start-up and reset of the image extension: resource types, registration,
// the technique registry and the leak report.
#include "xie/xie.h"

#include "base/protocol.h"
#include "codec/codecalloc.h"
#include "core/dispatch/extension.h"
#include "core/resource/resource.h"
#include "os/os.h"
#include "xie/elements/technq.h"
#include "xie/request/photoflo.h"
#include "xie/request/xiedispatch.h"
#include "xie/runtime/resources.h"
#include "xie/runtime/strips.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

RESTYPE XieType(DeleteType deleteFunction) {
    RESTYPE type = CreateNewResourceType(deleteFunction);
    // A failed creation stays 0. With the class bits added it would be non-zero and pass the test
    // in XieInit.
    return type ? type | RC_XIE : 0;
}

void XieReset(Extension*) {
    // The client table is cleared before the counters are read. The counters are only reported
    // here, not set back to zero.
    ClearXieClients();
    if (ALLOCS) ErrorF("XieReset: %d allocs still outstanding.\n", ALLOCS);
    if (codecBlocks) ErrorF("XieReset: %d codec blocks still outstanding.\n", codecBlocks);
    if (STRIPS || BYTES)
        ErrorF("XieReset: %d strips with %d data bytes still outstanding.\n", STRIPS, BYTES);
}

} // namespace

int DdxInit() {
    return 0;
}

void XieInit() {
    // The class comes first because XieType adds RC_XIE to each type it makes.
    RC_XIE = CreateNewResourceClass();
    RT_COLORLIST = XieType(DeleteColorList);
    RT_LUT = XieType(DeleteLUT);
    RT_PHOTOFLO = XieType(DeletePhotoflo);
    RT_PHOTOMAP = XieType(DeletePhotomap);
    RT_PHOTOSPACE = XieType(DeletePhotospace);
    RT_ROI = XieType(DeleteROI);
    RT_XIE_CLIENT = XieType(DeleteXieClient);
    // Without its types the extension cannot be registered.
    extEntry = nullptr;
    if (RC_XIE && RT_COLORLIST && RT_LUT && RT_PHOTOFLO && RT_PHOTOMAP && RT_PHOTOSPACE && RT_ROI &&
        RT_XIE_CLIENT)
        extEntry = AddExtension("XIE", xieNumEvents, xieNumErrors, XieDispatch, SXieDispatch,
                                XieReset, StandardMinorOpcode);
    // The next line reads extEntry->base, so start-up must not go on past a null entry.
    if (!extEntry) FatalError(" could not add Xie as an extension\n");
    // The requests are described under the major number that AddExtension gave the entry, so this
    // cannot move above the registration.
    DescribeXieRequests(extEntry->base);
    ClearXieClients();
    // technique_init gives 0 when a group's default names none of its techniques, and that ends
    // start-up. DdxInit is called only after it succeeds.
    if (!technique_init() || DdxInit() != 0) FatalError(" could not add Xie as an extension\n");
}
