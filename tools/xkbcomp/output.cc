// The compiled keymap's bytes, laid out by the server's compiled-file
// writer: every section the description holds.
#include "xkb/xkmwrite.h"
#include "xkbcomp.h"

namespace xkbcomp {

bool SerialiseKeymap(const XkbFileInfo& info, std::vector<uint8_t>* out) {
    constexpr unsigned AllSections = XkmTypesMask | XkmCompatMapMask | XkmSymbolsMask |
                                     XkmIndicatorsMask | XkmKeyNamesMask | XkmGeometryMask |
                                     XkmVirtualModsMask;
    if (!XkmWriteBuffer(&info, info.defined & AllSections, out)) {
        out->clear();
        return false;
    }
    return out->size() <= MaxCompiledBytes;
}

} // namespace xkbcomp
