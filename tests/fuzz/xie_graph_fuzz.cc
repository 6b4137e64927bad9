// Any element list, in either byte order, is made into a photoflo graph,
// edited, prepared and freed without a crash, a leak or a block of the
// extension's left behind.
//
// Input: byte 0 bit 0 the client's byte order (1: other than the
// server's); bytes 1-2 the element count, 3-4 the first phototag and 5 the
// number of elements to edit, 6 a 4-byte offset into the list where the
// replacements start; the rest is the element list.  Element types whose
// parser is not built are parsed here by a stand-in of the same class (an
// input count and that many sources), so that ordering, editing and
// preparation are reached before every element exists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dispatch/client.h"
#include "tests/support/xie_elements.h"
#include "xie/request/flo.h"
#include "xie/request/xieerrors.h"
#include "xie/request/xiemalloc.h"

namespace {

Bool StandInPrep(FloDef* flo, PEDef* ped) {
    // Every other preparation of a consumer reads its sources' formats.
    for (CARD16 i = 0; i < ped->inCnt; i++) {
        const PEDef* src = ped->inFlo[i].srcDef;
        if (src) ped->inFlo[i].inFormat[0] = src->outFormat[0];
    }
    ped->outBands = 1;
    ped->outFormat[0].levels = ped->phototag;
    ped->outFormat[0].width = 0xffffffffu / (ped->phototag | 1);
    if (UpdateFormatfromLevels(ped)) return TRUE;
    ErrGeneric(flo, ped, xieErrNoFloMatch);
    return FALSE;
}
const DIVector standInVec = {StandInPrep, nullptr};

CARD8 ClassOf(CARD16 type) {
    if (type >= 1 && type <= 3) return PE_IMPORT | PE_CLIENT_IMPORT;
    if (type >= 4 && type <= 8) return PE_IMPORT;
    if (type >= 9 && type <= 28) return PE_PROCESS;
    if (type >= 29 && type <= 32) return PE_EXPORT | PE_CLIENT_EXPORT;
    return PE_EXPORT;
}

PEDef* StandIn(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return tsupport::ParseTestElement(flo, tag, pe, ClassOf(pe->elemType), &standInVec);
}

void InstallStandIns() {
    for (int type = 1; type < xieNumElementTypes; type++)
        if (MakeTable[type] == ElementNotImplemented) MakeTable[type] = StandIn;
}

CARD16 Little16(const std::uint8_t* p) {
    return static_cast<CARD16>(p[0] | (p[1] << 8));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool installed = (InstallStandIns(), true);
    (void)installed;
    if (size < 7) return 0;
    Client client{};
    client.index = 1;
    client.swapped = (data[0] & 1) ? TRUE : FALSE;
    CARD16 count = Little16(data + 1);
    CARD16 first = Little16(data + 3);
    CARD16 last = static_cast<CARD16>(first + data[5] - 1);
    std::size_t editAt = std::size_t{data[6]} * 4;
    // Copies of their own, so that a read past the end is the sanitizer's.
    std::vector<CARD8> list(data + 7, data + size);
    std::vector<CARD8> edits(
        list.begin() + static_cast<std::ptrdiff_t>(editAt < list.size() ? editAt : list.size()),
        list.end());
    std::int32_t before = ALLOCS;

    Bool badLength = FALSE;
    FloDef* flo = MakeFlo(&client, count, list.data(), list.size(), &badLength);
    if (flo && !FloErrorCode(flo)) {
        if (data[5]) EditFlo(flo, first, last, edits.data(), edits.size(), &badLength);
        std::memset(flo->errorImage, 0, sizeof flo->errorImage);
        PrepFlo(flo);
    }
    FreeFlo(flo);
    if (ALLOCS != before) {
        std::fprintf(stderr, "xie graph fuzzer: %d blocks left\n", ALLOCS - before);
        std::abort();
    }
    return 0;
}
