// Applying a request description: the length check and the swap.
#include "core/dispatch/requestspec.h"

#include <bit>
#include <cstdint>

#include "core/dispatch/dispatch.h"
#include "core/swap/swap.h"

namespace {

// Any width other than 1 or 2 is read as four bytes. Nothing here tests the request's size, so
// CheckRequestLength calls this only once the fixed part, where Consistent places the count, is
// known to be present. A one-byte count has no byte order, so swapped does not matter for it.
CARD32 ReadCount(const CARD8* request, CountField count, bool swapped) {
    switch (count.width) {
    case 1:
        return request[count.at];
    case 2: {
        const CARD16 v = LoadAt<CARD16>(request + count.at);
        return swapped ? Swap16(v) : v;
    }
    default: {
        const CARD32 v = LoadAt<CARD32>(request + count.at);
        return swapped ? Swap32(v) : v;
    }
    }
}

// Indexed by major opcode less 128. The spans only refer to the descriptions, so an extension's
// array has to outlive its entry here.
std::array<std::span<const RequestSpec>, 128> extensionSpecs;

void SwapField(CARD8* at, FieldKind kind) {
    if (kind == FieldKind::Card16)
        SwapFieldAt<CARD16>(at, 0);
    else
        SwapFieldAt<CARD32>(at, 0);
}

// Fields are packed from the first: the first None ends them.  Those
// beyond bytes are left alone.
template <std::size_t N>
void SwapFields(CARD8* request, std::size_t bytes, const std::array<RequestField, N>& fields) {
    for (RequestField f : fields) {
        if (f.kind == FieldKind::None) return;
        // A field that would straddle the end is skipped whole: a Card32 at 8 in a 10-byte request
        // needs 12 bytes and stays as sent. This matters when fields are swapped before the length
        // check.
        if (f.at + FieldWidth(f.kind) <= bytes) SwapField(request + f.at, f.kind);
    }
}

} // namespace

int CheckRequestLength(const RequestSpec& spec, const Client* client, bool swapped) {
    const std::uint64_t units = client->reqLen;
    switch (spec.rule) {
    case LengthRule::Any:
        return Success;
    case LengthRule::Exact:
        return units == spec.units ? Success : BadLength;
    case LengthRule::AtLeast:
        return units >= spec.units ? Success : BadLength;
    case LengthRule::Filled:
        // Tested first because the subtraction below is unsigned and would wrap for a short
        // request. With 2 fixed units, 5 units leave 12 bytes: two elements of 6 fit, while
        // elements of 8 give BadLength.
        if (units < spec.units) return BadLength;
        return ((units - spec.units) * 4) % spec.elementSize == 0 ? Success : BadLength;
    case LengthRule::Counted: {
        if (units < spec.units) return BadLength;
        const std::uint64_t n = ReadCount(client->requestBuffer, spec.count, swapped);
        // Worked out in 64 bits, so a CARD32 count times the element size cannot wrap round to a
        // small length that matches. For 2 fixed units and 5 one-byte elements, bytes is 13 and
        // the request must be (13 + 3) / 4 = 4 units.
        const std::uint64_t bytes = std::uint64_t{spec.units} * 4 + n * spec.elementSize;
        return units == (bytes + 3) / 4 ? Success : BadLength;
    }
    case LengthRule::Masked: {
        if (units < spec.units) return BadLength;
        const CARD32 mask = ReadCount(client->requestBuffer, spec.count, swapped);
        // With 2 fixed units and three bits set in the mask, only 5 units pass.
        return units == spec.units + static_cast<unsigned>(std::popcount(mask)) ? Success
                                                                                : BadLength;
    }
    }
    return BadLength;
}

namespace {
// One value shared by all clients, so it is cleared before a list swap and copied to the client
// right after a failure.
CARD32 listSwapErrorValue = 0;
} // namespace

void SetListSwapErrorValue(CARD32 value) {
    listSwapErrorValue = value;
}

CARD32 ListSwapErrorValue() {
    return listSwapErrorValue;
}

namespace {

// The list after the fixed fields.
int SwapList(const RequestSpec& spec, CARD8* request, CARD32 units) {
    const std::size_t bytes = std::size_t{units} * 4;
    // The procedure gets the request from its first byte and the size of the whole, not of the
    // list. It is called before the test for a short request, so it must respect bytes itself
    // where checkFirst lets the swap precede the length check.
    if (spec.swapList) return spec.swapList(request, bytes);
    const std::size_t start = std::size_t{spec.units} * 4;
    if (spec.list == ListKind::None || start >= bytes) return Success;
    CARD8* list = request + start;
    std::size_t listBytes = bytes - start;
    switch (spec.list) {
    case ListKind::None:
    case ListKind::Bytes:
        break;
    case ListKind::Card16s:
    case ListKind::Points:
    case ListKind::Segments:
    case ListKind::Rectangles:
    case ListKind::Arcs:
        SwapShorts(reinterpret_cast<CARD16*>(list), listBytes / 2);
        break;
    case ListKind::Card32s:
    case ListKind::Floats:
    case ListKind::Values:
        SwapLongs(reinterpret_cast<CARD32*>(list), listBytes / 4);
        break;
    case ListKind::Records:
        // A tail shorter than an element is left alone: 28 bytes of 12-byte records swap two and
        // leave 4. A zero elementSize would never advance, which Consistent rules out.
        for (std::size_t e = 0; e + spec.elementSize <= listBytes; e += spec.elementSize)
            SwapFields(list + e, spec.elementSize, spec.element);
        break;
    }
    return Success;
}

} // namespace

int SwapRequestFields(const RequestSpec& spec, CARD8* request, CARD32 units) {
    // The fields go first, so a list procedure sees them in the server's order on the way in but
    // in the client's when a request is swapped back. Only single bytes read the same both times.
    SwapFields(request, std::size_t{units} * 4, spec.fields);
    return SwapList(spec, request, units);
}

int SwapRequestList(const RequestSpec& spec, Client* client) {
    listSwapErrorValue = 0;
    const int r = SwapList(spec, client->requestBuffer, client->reqLen);
    if (r != Success) client->errorValue = listSwapErrorValue;
    return r;
}

int RunRequest(const RequestSpec& spec, Client* client) {
    if (spec.checkFirst)
        if (int r = spec.checkFirst(client); r != Success) return r;
    if (int r = CheckRequestLength(spec, client, false); r != Success) return r;
    return spec.handler(client);
}

namespace {
int SwapCurrentRequest(const RequestSpec& spec, Client* client) {
    listSwapErrorValue = 0;
    const int r = SwapRequestFields(spec, client->requestBuffer, client->reqLen);
    if (r != Success) client->errorValue = listSwapErrorValue;
    return r;
}
} // namespace

// The length is swapped and checked before any other field is touched,
// but where checks come before the length: they read the fields swapped
// as far as the request reaches.
int RunSwappedRequest(const RequestSpec& spec, Client* client, RequestProc next) {
    if (spec.swappedBy) return spec.swappedBy(client);
    SwapFields16(client->requestBuffer, 2);
    if (spec.checkFirst) {
        // These checks read the fields, so the swap has to come first. The count is then in the
        // server's order as well, hence false in the length check below.
        if (int r = SwapCurrentRequest(spec, client); r != Success) return r;
        if (int r = spec.checkFirst(client); r != Success) return r;
        if (int r = CheckRequestLength(spec, client, false); r != Success) return r;
    } else {
        // The count is still in the client's order here, hence true.
        if (int r = CheckRequestLength(spec, client, true); r != Success) return r;
        if (int r = SwapCurrentRequest(spec, client); r != Success) return r;
    }
    return (next ? next : spec.handler)(client);
}

void DescribeExtensionRequests(int major, std::span<const RequestSpec> specs) {
    if (major >= 128 && major < 256) extensionSpecs[major - 128] = specs;
}

std::span<const RequestSpec> ExtensionRequestSpecs(int major) {
    if (major < 128 || major >= 256) return {};
    return extensionSpecs[major - 128];
}
