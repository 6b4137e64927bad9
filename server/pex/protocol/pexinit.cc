// The extension's entry, reset and dispatcher, and the clients' contexts.
#include <cstdio>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/xevent.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "os/os.h"
#include "pex/device/ddpex.h"
#include "pex/device/pulist.h"
#include "pex/fonts/pexfont.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexconvert.h"
#include "pex/protocol/pexfloat.h"
#include "pex/protocol/pexlut.h"
#include "pex/protocol/pexpick.h"
#include "pex/protocol/pexrequests.h"

// Filled in by PexExtensionInit; a value of 0 means that the type could not be created.
RESTYPE PEXStructType, PEXSearchType, PEXRendType, PEXPickType, PEXWksType, PEXPipeType,
    PEXNameType, PEXLutType, PEXFontType, PEXContextType, PEXWksDrawableType;
RESTYPE PEXClass;
int PexReqCode, PexEventBase;
// The float format each client slot last named in a request of its own, for requests that hold
// floats but no format word. Only an accepted format is stored.
CARD16 lastfp[MAXCLIENTS];
// Names the one start-up step that is to act as if it had failed; with None, start-up runs
// normally.
PexInitStep pexFailingInitStep = PexInitStep::None;

namespace {

// Each slot's context, as its resource holds it: found without a lookup.
PexClientContext* contexts[MAXCLIENTS];

bool Failing(PexInitStep step) {
    return pexFailingInitStep == step;
}

// Clears defaultPEXFont before freeing the font, so the global does not point at a freed handle.
// The font goes through its resource ID, which runs FreePEXFont, and does so before the device
// layer is reset.
void PEXResetProc(Extension*) {
    PexFontHandle* font = defaultPEXFont;
    defaultPEXFont = nullptr;
    if (font) FreeResource(font->id, RT_NONE);
    pexdd::ddpexReset();
    diFreePEXBuffer(pPEXBuffer);
    pPEXBuffer = nullptr;
}

void FreeBuffer() {
    diFreePEXBuffer(pPEXBuffer);
    pPEXBuffer = nullptr;
}

void FreeDefaultFontHandle() {
    PexFontHandle* handle = defaultPEXFont;
    defaultPEXFont = nullptr;
    FreePEXFont(handle, 0);
}

// The format word at bytes 4-5 in the client's order.
CARD16 FormatWord(const PexClientContext* ctx, const CARD8* request) {
    CARD16 word = LoadAt<CARD16>(request + 4);
    return ctx->client->swapped ? Swap16(word) : word;
}

// Inlined into each case of the format step, its arguments known: a call
// here costs a refused request an eighth of its time.
[[gnu::always_inline]] inline int SelectTables(PexClientContext* ctx, CARD16 format,
                                               bool withFormat) {
    const bool swapped = ctx->client->swapped;
    PexSwapProcs* swap = ctx->swap;
    // Checked before anything in ctx changes, so a refused format leaves the tables as they were.
    // The error value is sign-extended: format 0xFFFF is reported as 0xFFFFFFFF.
    if (withFormat && format != PEXIeee_754_32 && format != PEXDEC_F_Floating) {
        ctx->client->errorValue = static_cast<XID>(static_cast<INT16>(format));
        return BadValue;
    }
    const bool vax = withFormat && format == PEXDEC_F_Floating;
    // VAX floats need the converting tables even when the byte order matches the server's. Null
    // reply and output-command tables mean that nothing is converted.
    const bool convert = swapped || vax;
    ctx->requestTable = convert ? cPEXRequest.data() : PEXRequest.data();
    ctx->replyTable = convert ? uPEXReply.data() : nullptr;
    ctx->ocInTable = convert ? cPEXOutputCmd.data() : nullptr;
    ctx->ocOutTable = convert ? uPEXOutputCmd.data() : nullptr;
    // With no format known the float procedures are cleared, so none is left over from the
    // client's previous request; a swapped client still gets the converting tables.
    if (!withFormat) {
        swap->ConvertFLOAT = swap->ConvertFLOATOut = nullptr;
    } else if (vax) {
        swap->ConvertFLOAT = swapped ? SwapVaxToIEEE : ConvertVaxToIEEE;
        swap->ConvertFLOATOut = swapped ? SwapIEEEToVax : ConvertIEEEToVax;
    } else {
        // Reversing four bytes undoes itself, so one procedure serves both directions.
        swap->ConvertFLOAT = swap->ConvertFLOATOut = swapped ? SwapFLOAT : nullptr;
    }
    return Success;
}

// Chooses the request's tables by its float format.
int FloatStep(PexClientContext* ctx, PexFloatWord word, const CARD8* request) {
    switch (word) {
    case PexFloatWord::None:
        return SelectTables(ctx, 0, false);
    case PexFloatWord::Own: {
        const CARD16 format = FormatWord(ctx, request);
        const int result = SelectTables(ctx, format, true);
        // Stored after the check, so a refused format does not replace the last good one.
        if (result == Success) lastfp[ctx->client->index] = format;
        return result;
    }
    case PexFloatWord::Last:
        // The stored word passes the same check as one from a request, so a value that is neither
        // format gives BadValue.
        return SelectTables(ctx, lastfp[ctx->client->index], true);
    case PexFloatWord::Escape: {
        CARD32 id = LoadAt<CARD32>(request + 4);
        if (ctx->client->swapped) id = Swap32(id);
        // reqLen counts 4-byte units: the format word at bytes 8 and 9 needs 3 units, or 12 bytes.
        // Shorter requests and other escapes are taken as having no floats.
        if (id != 1 || ctx->client->reqLen < 3) return SelectTables(ctx, 0, false);
        CARD16 format = LoadAt<CARD16>(request + 8);
        if (ctx->client->swapped) format = Swap16(format);
        // The word is the escape's own: the slot's last format stays.
        return SelectTables(ctx, format, true);
    }
    }
    return SelectTables(ctx, 0, false);
}

} // namespace

// Allocates the context and its swap procedures as one zeroed block, so a client of the server's
// byte order starts with null integer procedures.
PexClientContext* InitPexClient(Client* client) {
    struct Block {
        PexClientContext ctx;
        PexSwapProcs swap;
    };
    auto* block = static_cast<Block*>(Xcalloc(sizeof(Block)));
    if (!block) return nullptr;
    PexClientContext* ctx = &block->ctx;
    ctx->swap = &block->swap;
    ctx->client = client;
    ctx->requestTable = PEXRequest.data();
    if (client->swapped) {
        ctx->swap->ConvertCARD16 = SwapCARD16;
        ctx->swap->ConvertCARD32 = SwapCARD32;
    }
    // If this fails, AddResource has already freed the block through DeletePexClient. The slot is
    // filled only afterwards, so it cannot keep a pointer to the freed context.
    if (!AddResource(PexContextID(client->index), PEXContextType, ctx)) return nullptr;
    contexts[client->index] = ctx;
    // The slot's format belongs to the client before, not to this one.
    lastfp[client->index] = 0;
    return ctx;
}

int DeletePexClient(pointer value, XID) {
    auto* ctx = static_cast<PexClientContext*>(value);
    if (!ctx) return Success;
    // Clears the slot only if it still holds this context. The client must still exist here, as
    // its index is read.
    if (contexts[ctx->client->index] == ctx) contexts[ctx->client->index] = nullptr;
    // The context and its procedures are one block.
    Xfree(ctx);
    return Success;
}

int ProcPEXDispatch(Client* client) {
    PexClientContext* ctx = contexts[client->index];
    // A client gets its context with its first request to the extension, not when it connects.
    if (!ctx && !(ctx = InitPexClient(client))) return BadAlloc;
    CARD8* request = client->requestBuffer;
    const int minor = request[1];
    client->errorValue = 0;
    // Must come before the row lookup and the table call, which both use minor as an index. It is
    // a single byte, so byte order does not matter.
    if (minor < 1 || minor > PEX_MAX_OPCODE) return BadRequest;
    const PexRequestRow& row = PexRequestRowOf(minor);
    // The length check comes before the format step, which reads fields beyond the request's first
    // 4 bytes.
    if (CheckRequestLength(row.spec, client, client->swapped) != Success) return BadLength;
    if (int err = FloatStep(ctx, row.floatWord, request)) return err;
    ctx->currentRequest = request;
    return ctx->requestTable[minor](ctx, request);
}

// Swaps the copy, so the event passed in stays in server form for other clients.
void SwapPEXMaxHitsReachedEvent(xEvent* from, xEvent* to) {
    std::memcpy(to, from, sizeof *to);
    SwapFields16(to, 2);
    SwapFields32(to, 4);
}

// Sets things up in order of need: resource types, reply buffer, device layer, default font, and
// last the extension itself. A failure on the way logs a message and returns before AddExtension,
// so clients do not see the extension at all.
void PexExtensionInit() {
    PEXStructType = CreateNewResourceType(DeleteStructure);
    PEXSearchType = CreateNewResourceType(FreeSearchContext);
    PEXRendType = CreateNewResourceType(FreeRenderer);
    PEXPickType = CreateNewResourceType(FreePickMeasure);
    PEXWksType = CreateNewResourceType(dipexFreePhigsWks);
    PEXPipeType = CreateNewResourceType(FreePipelineContext);
    PEXNameType = CreateNewResourceType(FreeNameSet);
    PEXLutType = CreateNewResourceType(FreeLUT);
    // Hands the device layer its ways back into this layer, before ddpexInit runs.
    pexTableKind = PexLookupTableKind;
    pexdd::upperHooks = {PEXMaxHitsReachedNotify, UpdateFontRefs};
    PEXFontType = CreateNewResourceType(FreePEXFont);
    PEXContextType = CreateNewResourceType(DeletePexClient);
    PEXClass = CreateNewResourceClass();
    PEXWksDrawableType = CreateNewResourceType(FreeWksDrawable);
    if (!PEXStructType || !PEXSearchType || !PEXRendType || !PEXPickType || !PEXWksType ||
        !PEXPipeType || !PEXNameType || !PEXLutType || !PEXFontType || !PEXContextType ||
        !PEXClass || !PEXWksDrawableType || Failing(PexInitStep::ResourceTypes)) {
        ErrorF("PEXExtensionInit: Could not create PEX resource types\n");
        return;
    }

    pPEXBuffer = Failing(PexInitStep::Buffer) ? nullptr : diInitPEXBuffer();
    if (!pPEXBuffer) {
        ErrorF("PEXExtensionInit: failed to alloc buffer\n");
        return;
    }

    // ddpexInit returns nonzero on failure. It runs first, so a forced failure here still leaves
    // the device layer set up.
    if (pexdd::ddpexInit() || Failing(PexInitStep::DeviceLayer)) {
        ErrorF("PEXExtensionInit: Couldn't init ddPEX!\n");
        FreeBuffer();
        return;
    }

    auto* handle = Failing(PexInitStep::FontHandle)
                       ? nullptr
                       : static_cast<PexFontHandle*>(Xalloc(sizeof(PexFontHandle)));
    if (!handle) {
        ErrorF("PEXExtensionInit: Memory error--could not allocate default PEX font\n");
        FreeBuffer();
        return;
    }
    handle->refcnt = 1;
    handle->font = nullptr;
    // An ID from the server's own range (client 0), so it cannot clash with one a client picks.
    handle->id = FakeClientID(0);
    defaultPEXFont = handle;

    static const char fontName[] = "Roman_M";
    // 7 is the length of "Roman_M" without its terminating NUL.
    if (Failing(PexInitStep::FontOpen) || OpenPEXFont(7, fontName, handle)) {
        static const char message[] = "PEXExtensionInit: Couldn't open default PEX font file ";
        // The 9 covers the space in the format, the 7 letters of the font name and the NUL.
        const std::size_t size = sizeof message - 1 + 9;
        // Without memory for the text the name is left out, but the line is still ended below.
        if (const XPtr<char> text(static_cast<char*>(Xalloc(size))); text) {
            std::snprintf(text.get(), size, "%s %s", message, fontName);
            ErrorF("%s", text.get());
        }
        ErrorF("\n");
        FreeDefaultFontHandle();
        FreeBuffer();
        return;
    }

    if (Failing(PexInitStep::FontResource) || !AddResource(handle->id, PEXFontType, handle)) {
        ErrorF("PEXExtensionInit: Couldn't add default PEX font resource.\n");
        FreeDefaultFontHandle();
        FreeBuffer();
        return;
    }

    // The same dispatcher serves both byte orders, since SelectTables picks the converting tables
    // for swapped clients.
    Extension* extension = Failing(PexInitStep::Extension)
                               ? nullptr
                               : AddExtension("X3D-PEX", 1, PEX_NUM_ERRORS, ProcPEXDispatch,
                                              ProcPEXDispatch, PEXResetProc, StandardMinorOpcode);
    if (!extension) {
        ErrorF("PEXExtensionInit: AddExtensions failed\n");
        // As at reset, but the device layer keeps what it made.
        defaultPEXFont = nullptr;
        FreeResource(handle->id, RT_NONE);
        FreeBuffer();
        return;
    }
    PexReqCode = extension->base;
    PexErrorBase = extension->errorBase;
    PexEventBase = extension->eventBase;
    DescribeExtensionRequests(extension->base, pexRequests);
    // The extension has one event, so its code is the event base itself.
    EventSwapVector[static_cast<std::size_t>(PexEventBase)] = SwapPEXMaxHitsReachedEvent;
}
