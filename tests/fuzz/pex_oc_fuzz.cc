// Any output command, of any type, in a buffer of exactly its size, is
// refused or parsed into a stored form whose inquiry, copy and destruction
// are clean: the copy inquires as the original, the inquired bytes parse
// again into the same bytes, and no block is left behind.
//
// Input: byte 0 picks the type (0: a proprietary one, 1..104 their own,
// 105: one no table has), byte 1 the proprietary type's number; the rest
// is the command after its header, cut to whole 4-byte words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pex/device/ocforms.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexreply.h"

namespace {

using namespace pexdd;

std::vector<CARD8> Inquired(const ddElement* e, PexReplyBuffer* buffer) {
    PexBeginReply(buffer);
    CARD8* at = buffer->pHead;
    if (InquireOutputCommand(e, buffer, &at) != Success) std::abort();
    return std::vector<CARD8>(at, at + std::size_t{e->length} * 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PexReplyBuffer* buffer = diInitPEXBuffer();
    if (!buffer || size < 2) return 0;
    const int pick = data[0] % 106;
    const INT16 type =
        pick == 0 ? static_cast<INT16>(-1 - data[1] % 100) : static_cast<INT16>(pick);
    std::size_t body = (size - 2) & ~std::size_t{3};
    if (body > 65534 * 4) body = 65534 * 4;
    const std::size_t bytes = 4 + body;
    // Exactly the command's bytes: a read past them is a heap overflow.
    std::unique_ptr<CARD8[]> oc(new CARD8[bytes]);
    const CARD16 words = static_cast<CARD16>(bytes / 4);
    std::memcpy(oc.get(), &type, 2);
    std::memcpy(oc.get() + 2, &words, 2);
    std::memcpy(oc.get() + 4, data + 2, body);

    const std::int64_t blocks = ocOutstandingBlocks;
    ddElement* e = nullptr;
    const int result = ParseOutputCommand(oc.get(), bytes, &e);
    if (result != Success) {
        if (result != BadValue && result != BadAlloc) std::abort();
        if (ocOutstandingBlocks != blocks) std::abort();
        return 0;
    }
    const std::vector<CARD8> first = Inquired(e, buffer);
    ddElement* copy = nullptr;
    if (CopyOutputCommand(e, &copy) == Success) {
        if (Inquired(copy, buffer) != first) std::abort();
        // Rebuilt in place from its own command: the same bytes again.
        if (ReplaceOutputCommand(oc.get(), bytes, copy) == Success &&
            Inquired(copy, buffer) != first)
            std::abort();
        DestroyOutputCommand(copy);
    }
    DestroyOutputCommand(e);
    // What an inquiry writes is a command of its own that parses back.
    ddElement* again = nullptr;
    if (ParseOutputCommand(first.data(), first.size(), &again) != Success) std::abort();
    if (Inquired(again, buffer) != first) std::abort();
    DestroyOutputCommand(again);
    if (ocOutstandingBlocks != blocks) std::abort();
    return 0;
}
