// Any bytes given to the configuration reader are read or refused with a
// message naming the line; nothing lands outside a table, and freeing puts
// the records back as built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/config/cvnConfig.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvnVerbose = 0;
    char error[512];
    Bool ok = cvnReadConfig("fuzz", reinterpret_cast<const char*>(data), size, error, sizeof error);
    if (!ok && std::strncmp(error, "fuzz:", 5) != 0) std::abort();
    const ScreenDriverRec& d = cvnMemDriver;
    if (d.clocks < 0 || d.clocks > MAXCLOCKS || d.modes) std::abort();
    if (const MonitorRec* m = d.monitor) {
        if (m->n_hsync < 0 || m->n_hsync > MAX_HSYNC || m->n_vrefresh < 0 ||
            m->n_vrefresh > MAX_VREFRESH)
            std::abort();
        for (const ModeLineRec* mode = m->Modes; mode; mode = mode->next)
            if (mode->SynthClock < 0) std::abort();
    }
    for (int i = 0; i < d.numModeNames; i++)
        if (!d.modeNames[i] || std::strlen(d.modeNames[i]) > 255) std::abort();
    cvnFreeConfig();
    if (cvnMemDriver.configured || cvnInfo.dontZap) std::abort();
    return 0;
}
