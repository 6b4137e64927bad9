// The lookup-table requests: resolve IDs, check what the framework does
// not, and answer from the reply buffer.  Text-font entries name fonts by
// ID here and by handle in the table; the request is never rewritten.
#include "pex/protocol/pexlut.h"

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "pex/device/ddlut.h"
#include "pex/device/pulist.h"
#include "pex/fonts/pexfont.h"
#include "pex/protocol/pexreply.h"

using pexdd::ddLUTResource;

namespace {

// Sets the error value and hands the error back, so a caller can refuse a request in one return
// statement.
int Fail(PexClientContext* ctx, int error, XID value) {
    ctx->client->errorValue = value;
    return error;
}

// The framework's errors go with error value 0.
int Passed(PexClientContext* ctx, int error) {
    return error ? Fail(ctx, error, 0) : Success;
}

// Writes *handle even on failure, when it is null; callers return the error before using it.
int LookupTable(PexClientContext* ctx, XID id, ddLUTResource** handle) {
    *handle = static_cast<ddLUTResource*>(LookupIDByType(id, PEXLutType));
    return *handle ? Success : Fail(ctx, PexErrorBase + PEXLookupTableError, id);
}

// Looks up by class, not type, so windows and pixmaps are both found.
int LookupDrawable(PexClientContext* ctx, XID id, Drawable** drawable) {
    *drawable = DrawableOf(LookupIDByClass(id, RC_DRAWABLE));
    return *drawable ? Success : Fail(ctx, BadDrawable, id);
}

// Types count from 1; 0 is what PexLookupTableKind gives for no table.
bool TypeOk(CARD16 type) {
    return type >= 1 && type <= pexdd::PEX_LUT_TYPES;
}

// The handles of the fonts that count text-font entries name, in order;
// Success, BadValue for an entry of more than 16 fonts, BadLength for one
// past the request, or the Font error with the unknown ID.
int ResolveFonts(PexClientContext* ctx, CARD16 count, const CARD8* entries, std::size_t length,
                 PexFontHandle*** fonts, std::size_t* numFonts) {
    *fonts = nullptr;
    *numFonts = 0;
    // Two passes: the first checks each entry's size and counts the names, the second looks them
    // up, so the array is allocated once at its exact size. at never exceeds length, which keeps
    // length - at from wrapping.
    std::size_t at = 0, named = 0;
    for (std::uint32_t k = 0; k < count; k++) {
        if (length - at < 4) return Fail(ctx, BadLength, 0);
        const auto n = LoadAt<CARD32>(entries + at);
        if (n > pexdd::PEX_TEXT_FONTS) return Fail(ctx, BadValue, n);
        // Dividing the room left avoids multiplying a client's number. With length 20 and a first
        // entry of 3 fonts, (20 - 0 - 4) / 4 = 4 is enough and at becomes 16; the 4 bytes left
        // hold one more entry, of 0 fonts.
        if ((length - at - 4) / 4 < n) return Fail(ctx, BadLength, 0);
        at += 4 + 4 * std::size_t{n};
        named += n;
    }
    // Entries that name no fonts are valid: the caller gets a null array and a count of 0.
    if (!named) return Success;
    XPtr<PexFontHandle*> handles(
        static_cast<PexFontHandle**>(Xalloc(named * sizeof(PexFontHandle*))));
    if (!handles) return Fail(ctx, BadAlloc, 0);
    at = 0;
    std::size_t next = 0;
    for (std::uint32_t k = 0; k < count; k++) {
        // Needs no checks of its own, as the first pass has walked the same entries.
        const auto n = LoadAt<CARD32>(entries + at);
        for (CARD32 i = 0; i < n; i++) {
            const auto id = LoadAt<CARD32>(entries + at + 4 + 4 * i);
            auto* font = static_cast<PexFontHandle*>(LookupIDByType(id, PEXFontType));
            // On an unknown ID the XPtr frees the array and the outputs stay null and 0, so the
            // caller has nothing to release.
            if (!font) return Fail(ctx, PexErrorBase + PEXFontError, id);
            // Handles are borrowed: no reference is counted here, and a font named twice appears
            // twice.
            handles[next++] = font;
        }
        at += 4 + 4 * std::size_t{n};
    }
    *fonts = handles.release();
    *numFonts = named;
    return Success;
}

} // namespace

// Reads the kind from the handle, which is what the resource of a table points to; a null table
// gives 0.
int PexLookupTableKind(const void* table) {
    return table ? static_cast<const ddLUTResource*>(table)->lutType : 0;
}

int PEXCreateLookupTable(PexClientContext* ctx, CARD8* request) {
    const auto example = LoadAt<CARD32>(request + 4);
    const auto id = LoadAt<CARD32>(request + 8);
    const auto type = LoadAt<CARD16>(request + 12);
    // The type is checked first, then the ID, then the drawable, so a request with several faults
    // reports the first of these.
    if (!TypeOk(type)) return Fail(ctx, BadValue, type);
    if (!LegalNewID(id, ctx->client)) return Fail(ctx, BadIDChoice, id);
    Drawable* drawable = nullptr;
    if (int err = LookupDrawable(ctx, example, &drawable)) return err;
    // The XPtr owns the handle until it is released to AddResource; if CreateLUT fails, it frees
    // the handle's memory on return.
    XPtr<ddLUTResource> handle(static_cast<ddLUTResource*>(Xalloc(sizeof(ddLUTResource))));
    if (!handle) return Fail(ctx, BadAlloc, 0);
    *handle = ddLUTResource{id, type, nullptr};
    if (int err = pexdd::CreateLUT(drawable, handle.get())) return Passed(ctx, err);
    // From here the resource owns the handle: if AddResource fails, it frees it through the type's
    // delete function, so nothing is freed here.
    if (!AddResource(id, PEXLutType, handle.release())) return Fail(ctx, BadAlloc, 0);
    return Success;
}

// The source is looked up first, so when both IDs are unknown the error names the source. One ID
// given for both is passed on as it is.
int PEXCopyLookupTable(PexClientContext* ctx, CARD8* request) {
    ddLUTResource *src = nullptr, *dst = nullptr;
    if (int err = LookupTable(ctx, LoadAt<CARD32>(request + 4), &src)) return err;
    if (int err = LookupTable(ctx, LoadAt<CARD32>(request + 8), &dst)) return err;
    return Passed(ctx, pexdd::CopyLUT(src, dst));
}

int PEXFreeLookupTable(PexClientContext* ctx, CARD8* request) {
    const auto id = LoadAt<CARD32>(request + 4);
    ddLUTResource* handle = nullptr;
    // The lookup proves that the ID names a lookup table; FreeResource goes by ID alone and would
    // free a resource of another type as well.
    if (int err = LookupTable(ctx, id, &handle)) return err;
    FreeResource(id, RT_NONE);
    return Success;
}

int PEXGetTableInfo(PexClientContext* ctx, CARD8* request) {
    const auto example = LoadAt<CARD32>(request + 4);
    const auto type = LoadAt<CARD16>(request + 8);
    if (!TypeOk(type)) return Fail(ctx, BadValue, type);
    Drawable* drawable = nullptr;
    if (int err = LookupDrawable(ctx, example, &drawable)) return err;
    PexBeginReply(pPEXBuffer);
    CARD16 info[4] = {};
    // The answer is four 16-bit words that fit in the reply header, at bytes 10, 12, 14 and 16, so
    // the reply is sent with no data behind it.
    if (int err = pexdd::InquireLUTInfo(drawable, type, info)) return Passed(ctx, err);
    for (int i = 0; i < 4; i++)
        StoreAt<CARD16>(pPEXBuffer->pBuf + 10 + 2 * i, info[i]);
    return PexSendReply(ctx, 0);
}

int PEXGetPredefinedEntries(PexClientContext* ctx, CARD8* request) {
    const auto example = LoadAt<CARD32>(request + 8);
    const auto type = LoadAt<CARD16>(request + 12);
    const auto start = LoadAt<CARD16>(request + 14);
    const auto count = LoadAt<CARD16>(request + 16);
    if (!TypeOk(type)) return Fail(ctx, BadValue, type);
    Drawable* drawable = nullptr;
    if (int err = LookupDrawable(ctx, example, &drawable)) return err;
    PexBeginReply(pPEXBuffer);
    // Starts at the count asked for, unlike the other inquiries here, which start at 0. The reply
    // reports whatever the device layer leaves in it.
    CARD32 number = count;
    if (int err = pexdd::InquireLUTPredEntries(drawable, type, start, count, &number, pPEXBuffer))
        return Passed(ctx, err);
    StoreAt<CARD32>(pPEXBuffer->pBuf + 12, number);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

int PEXGetDefinedIndices(PexClientContext* ctx, CARD8* request) {
    ddLUTResource* handle = nullptr;
    if (int err = LookupTable(ctx, LoadAt<CARD32>(request + 4), &handle)) return err;
    PexBeginReply(pPEXBuffer);
    CARD32 number = 0;
    if (int err = pexdd::InquireLUTIndices(handle, &number, pPEXBuffer)) return Passed(ctx, err);
    // The number of indices, not their size in bytes, which dataSize gives.
    StoreAt<CARD32>(pPEXBuffer->pBuf + 8, number);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

int PEXGetTableEntry(PexClientContext* ctx, CARD8* request) {
    const auto valueType = LoadAt<CARD16>(request + 6);
    const auto index = LoadAt<CARD16>(request + 12);
    ddLUTResource* handle = nullptr;
    if (int err = LookupTable(ctx, LoadAt<CARD32>(request + 8), &handle)) return err;
    PexBeginReply(pPEXBuffer);
    CARD16 status = 0;
    if (int err = pexdd::InquireLUTEntry(handle, index, valueType, &status, pPEXBuffer))
        return Passed(ctx, err);
    // The header differs from that of PEXGetTableEntries: here the status is at byte 8 and the
    // table type at byte 10, there the type is at byte 8 and the entry count at byte 12.
    StoreAt<CARD16>(pPEXBuffer->pBuf + 8, status);
    StoreAt<CARD16>(pPEXBuffer->pBuf + 10, handle->lutType);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

int PEXGetTableEntries(PexClientContext* ctx, CARD8* request) {
    const auto valueType = LoadAt<CARD16>(request + 6);
    const auto start = LoadAt<CARD16>(request + 12);
    const auto count = LoadAt<CARD16>(request + 14);
    ddLUTResource* handle = nullptr;
    if (int err = LookupTable(ctx, LoadAt<CARD32>(request + 8), &handle)) return err;
    PexBeginReply(pPEXBuffer);
    CARD32 number = 0;
    // start and count go on unchecked against the table; which entries are returned, and how many,
    // is up to the device layer.
    if (int err = pexdd::InquireLUTEntries(handle, start, count, valueType, &number, pPEXBuffer))
        return Passed(ctx, err);
    StoreAt<CARD16>(pPEXBuffer->pBuf + 8, handle->lutType);
    StoreAt<CARD32>(pPEXBuffer->pBuf + 12, number);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

int PEXSetTableEntries(PexClientContext* ctx, CARD8* request) {
    const auto format = LoadAt<CARD16>(request + 4);
    const auto id = LoadAt<CARD32>(request + 8);
    const auto start = LoadAt<CARD16>(request + 12);
    const auto count = LoadAt<CARD16>(request + 14);
    ddLUTResource* handle = nullptr;
    // Comes before the format check, so an unknown table is reported even when the format is bad
    // too. The format is only checked here; nothing below converts floats by it.
    if (int err = LookupTable(ctx, id, &handle)) return err;
    if (format != PEXIeee_754_32 && format != PEXDEC_F_Floating)
        return Fail(ctx, PexErrorBase + PEXFloatingPointFormatError, 0);
    const CARD8* entries = request + 16;
    // What follows the 16-byte header. The length goes along with the entries, because count alone
    // does not say how many bytes the request holds.
    const std::size_t length = PexRequestBytes(ctx) - 16;
    PexFontHandle** fonts = nullptr;
    std::size_t numFonts = 0;
    // Only text-font entries refer to other resources, so only they are resolved; tables of other
    // types pass a null array and 0 fonts.
    if (handle->lutType == pexdd::PEXTextFontLUT)
        if (int err = ResolveFonts(ctx, count, entries, length, &fonts, &numFonts)) return err;
    // Frees the array, not the fonts, once SetLUTEntries has returned, so the device layer must
    // not keep a pointer to the array itself.
    const XPtr<PexFontHandle*> heldFonts(fonts);
    return Passed(ctx,
                  pexdd::SetLUTEntries(handle, start, count, entries, length, fonts, numFonts));
}

int PEXDeleteTableEntries(PexClientContext* ctx, CARD8* request) {
    ddLUTResource* handle = nullptr;
    if (int err = LookupTable(ctx, LoadAt<CARD32>(request + 4), &handle)) return err;
    // Takes a start index and a count, not a first and last index.
    return Passed(ctx, pexdd::DeleteLUTEntries(handle, LoadAt<CARD16>(request + 8),
                                               LoadAt<CARD16>(request + 10)));
}
