// Any stroke-font file gives a font or an error: no read past the file,
// nothing left allocated once the font is freed or the load has failed.
//
// Input: the whole file, read as the only font of a directory of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/xalloc.h"
#include "core/property/atom.h"
#include "pex/fonts/pexfont.h"
#include "pex/fonts/phont.h"

namespace {

std::string file;

bool SetUp() {
    char dir[] = "/tmp/xcorvane-phont-fuzz-XXXXXX";
    if (!mkdtemp(dir)) return false;
    setenv("PEX_FONTPATH", dir, 1);
    file = std::string(dir) + "/Fuzzed.phont";
    InitAtoms();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = SetUp();
    if (!ready) std::abort();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) std::abort();
    if (size && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
    auto* handle = static_cast<PexFontHandle*>(Xalloc(sizeof(PexFontHandle)));
    *handle = PexFontHandle{1, 1, nullptr};
    if (OpenPEXFont(7, "fuzzeD", handle) != Success) {
        // Nothing of the font is left; only the handle is the caller's.
        Xfree(handle);
        return 0;
    }
    const ddPEXFont* font = handle->font;
    // Every stroke the loader kept is there to be read.
    volatile float sum = 0;
    for (CARD32 i = 0; i < font->numChars; i++)
        if (const ddPEXFontChar* ch = font->chars[i])
            for (CARD32 p = 0; p < ch->strokes.numLists; p++)
                for (CARD32 k = 0; k < ch->strokes.ddList[p].numPoints; k++)
                    sum = sum + ch->strokes.ddList[p].pts[k].x;
    FreePEXFont(handle, 1);
    return 0;
}
