// Any stream of 3D-extension requests from one client, in either byte
// order, gives errors or replies only: no crash, no read past a request,
// nothing of the client's left once its resources go.
//
// Input: byte 0 bit 0 the client's byte order (1: other than the server's);
// the rest is requests, each a 4-byte header (byte 0 ignored, byte 1 the
// minor opcode, any value, bytes 2-3 the length in 4-byte units in the
// client's order, 0 read as 1) and its body, cut at the input's end.
// Requests with the format word 2 come from a VAX-float client, so the
// seeds reach the converters in every client form.  Minor opcode 0, which
// the extension has not, is the fuzzer's own: it destroys the drawable
// workstations are made on (ID 0x11, a pixmap of the memory screen), or
// makes it again, so that workstations lose their drawable mid-stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/screen/drawable.h"
#include "os/io.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "request_stream.h"
#include "support/mem_screen.h"

namespace {

int Discard(Client*, int count, const char*) {
    return count;
}

Client server;

// A drawable of the server's, ID 0x10, for the requests that name an
// example drawable (the table requests); it outlives every input.
constexpr XID ExampleDrawable = 0x10;
Drawable example{};

int KeepDrawable(pointer, XID) {
    return Success;
}

// The drawable workstations are drawn on, the server's.
constexpr XID ShownDrawable = 0x11;
Screen* screen = nullptr;
Depth depths[2];
VisualID visual = 0x21;

bool ShownExists() {
    return LookupIDByType(ShownDrawable, RT_PIXMAP) != nullptr;
}

void MakeShown() {
    Pixmap* p = screen->CreatePixmap(screen, 64, 48, 8);
    if (!p) std::abort();
    p->drawable.id = ShownDrawable;
    if (!AddResource(ShownDrawable, RT_PIXMAP, p)) std::abort();
}

// The fuzzer's own request: the drawable goes, or comes back.
void ToggleShown() {
    if (ShownExists())
        FreeResource(ShownDrawable, RT_NONE);
    else
        MakeShown();
}

bool SetUp() {
    if (!fuzzstream::StartServer(server)) return false;
    tsupport::NewPrivateGeneration();
    screen = tsupport::NewMemScreen(depths, &visual);
    if (!screen) return false;
    PexExtensionInit();
    const RESTYPE drawableType = CreateNewResourceType(KeepDrawable);
    example.id = ExampleDrawable;
    example.depth = 8;
    if (!drawableType || !AddResource(ExampleDrawable, drawableType | RC_DRAWABLE, &example))
        return false;
    unconnectedWriter = Discard;
    return PexReqCode != 0;
}

bool Allowed(int result) {
    // Success, a core error, or one of the extension's own.
    return (result >= 0 && result <= 17) ||
           (result >= PexErrorBase && result < PexErrorBase + PEX_NUM_ERRORS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = SetUp();
    if (!ready) std::abort();
    if (size < 1) return 0;
    if (!ShownExists()) MakeShown();
    Client* client = fuzzstream::NewClient(data);
    fuzzstream::ForEachRequest(
        client, data, size,
        [](std::vector<CARD8>& request) { request[0] = static_cast<CARD8>(PexReqCode); },
        [client] {
            if (client->requestBuffer[1] == 0) {
                ToggleShown();
                return;
            }
            if (!Allowed(ProcPEXDispatch(client))) std::abort();
        });
    fuzzstream::FreeClient(client);
    // The context went with the client.
    if (LookupIDByType(PexContextID(1), PEXContextType)) std::abort();
    return 0;
}
