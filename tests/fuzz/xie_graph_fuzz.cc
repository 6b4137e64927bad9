// Any stream of image-extension requests from one client, in either byte
// order, is answered without a crash, a leak, a strip left behind or a
// block of the extension's still held once the client's resources go.
//
// Input: byte 0 bit 0 the client's byte order (1: other than the server's);
// the rest is requests, each a 4-byte header (byte 0 ignored, byte 1 the
// minor opcode taken modulo 28, bytes 2-3 the length in 4-byte units in
// the client's order, 0 read as 1) and its body, cut at the input's end.
// Element types whose parser is not built are parsed by a stand-in of the
// same class (an input count and that many sources), so that graphs are
// ordered, edited and prepared before every element exists; types 2 and
// 30 become the tests' client import and client export, so that client
// data reaches a running photoflo.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/resource/resource.h"
#include "os/io.h"
#include "request_stream.h"
#include "tests/support/xie_elements.h"
#include "tests/support/xie_engines.h"
#include "xie/request/flomanager.h"
#include "xie/request/xiedispatch.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/strips.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"
#include "xie/xie.h"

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

// Lines of a few bytes: the width and height from the phototag.
Bool LinesPrep(FloDef*, PEDef* ped) {
    FormatRec f = tengine::Lines(1 + ped->phototag % 7, 1 + ped->phototag % 300);
    ped->outBands = 1;
    ped->outFormat[0] = f;
    for (CARD16 i = 0; i < ped->inCnt; i++) {
        ped->inFlo[i].bands = 1;
        ped->inFlo[i].inFormat[0] = f;
    }
    ped->swapUnit[0] = static_cast<CARD8>(1u << (ped->phototag % 5));
    return TRUE;
}
const DIVector linesVec = {LinesPrep, nullptr};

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
PEDef* ClientLines(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    PEDef* ped = tsupport::ParseTestElement(flo, tag, pe, ClassOf(pe->elemType), &linesVec);
    // The tests' engines take one input each.
    if (ped && ped->inCnt != 1) {
        FloError(flo, tag, pe->elemType, xieErrNoFloSource);
        return FreePEDef(ped);
    }
    return ped;
}

int Discard(Client*, int count, const char*) {
    return count;
}

Client server;

bool SetUp() {
    if (!fuzzstream::StartServer(server)) return false;
    XieInit();
    unconnectedWriter = Discard;
    for (int type = 1; type < xieNumElementTypes; type++)
        if (MakeTable[type] == ElementNotImplemented) MakeTable[type] = StandIn;
    MakeTable[tengine::kClientImport] = ClientLines;
    MakeTable[tengine::kClientExport] = ClientLines;
    AnalyzeTable[tengine::kClientImport] = tengine::AnalyzeImport;
    AnalyzeTable[tengine::kClientExport] = tengine::AnalyzeCopy;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = SetUp();
    if (!ready) std::abort();
    if (size < 1) return 0;
    std::int32_t allocs = ALLOCS;
    Client* client = fuzzstream::NewClient(data);
    fuzzstream::ForEachRequest(
        client, data, size, [](std::vector<CARD8>& request) { request[1] %= 28; },
        [client] {
            if (client->swapped)
                SXieDispatch(client);
            else
                XieDispatch(client);
        });
    fuzzstream::FreeClient(client);
    if (ALLOCS != allocs || STRIPS || BYTES) {
        std::fprintf(stderr, "xie fuzzer: %d blocks, %d strips, %d bytes left\n", ALLOCS - allocs,
                     STRIPS, BYTES);
        std::abort();
    }
    return 0;
}
