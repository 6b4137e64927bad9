// Stored forms kept as the protocol command itself behind the header; an
// ExecuteStructure keeps its executed structure as a typed reference.
#include "pex/device/elemdata.h"

#include <cstring>

#include "base/xalloc.h"
#include "core/swap/swap.h"

namespace pexdd {

namespace {

struct ExecuteForm {
    ddElement head;
    StructureRef structure;
};

CARD8* Body(ddElement* e) {
    return reinterpret_cast<CARD8*>(e + 1);
}
const CARD8* Body(const ddElement* e) {
    return reinterpret_cast<const CARD8*>(e + 1);
}

std::size_t BlockSize(INT16 type, CARD16 length) {
    if (type == kElementExecuteStructure) return sizeof(ExecuteForm);
    return sizeof(ddElement) + std::size_t{length} * 4;
}

// The commands whose layout is fixed here: ExecuteStructure and Label are
// two words.
bool Acceptable(INT16 type, CARD16 length) {
    if (length < 1) return false;
    if (type == kElementExecuteStructure || type == kElementLabel) return length == 2;
    return true;
}

void Fill(ddElement* e, const CARD8* oc, INT16 type, CARD16 length) {
    if (type == kElementExecuteStructure) {
        auto* form = reinterpret_cast<ExecuteForm*>(e);
        form->structure = StructureRef::ById(LoadAt<CARD32>(oc + 4));
    } else {
        std::memcpy(Body(e), oc, std::size_t{length} * 4);
    }
}

} // namespace

int ElementParse(const CARD8* oc, std::size_t bytes, ddElement** out) {
    *out = nullptr;
    if (bytes < 4) return 1;
    const auto type = static_cast<INT16>(LoadAt<CARD16>(oc));
    const CARD16 length = LoadAt<CARD16>(oc + 2);
    if (!Acceptable(type, length) || std::size_t{length} * 4 > bytes) return 1;
    auto* e = static_cast<ddElement*>(Xcalloc(static_cast<unsigned long>(BlockSize(type, length))));
    if (!e) return BadAlloc;
    e->elementType = type;
    e->length = length;
    Fill(e, oc, type, length);
    *out = e;
    return Success;
}

void ElementDestroy(ddElement* element) {
    Xfree(element);
}

int ElementCopy(const ddElement* element, ddElement** out) {
    const std::size_t size = BlockSize(element->elementType, element->length);
    auto* e = static_cast<ddElement*>(Xalloc(static_cast<unsigned long>(size)));
    if (!e) {
        *out = nullptr;
        return BadAlloc;
    }
    std::memcpy(e, element, size);
    e->prev = e->next = nullptr;
    *out = e;
    return Success;
}

int ElementReplace(const CARD8* oc, ddElement* element) {
    const auto type = static_cast<INT16>(LoadAt<CARD16>(oc));
    const CARD16 length = LoadAt<CARD16>(oc + 2);
    if (type != element->elementType || length != element->length || !Acceptable(type, length))
        return BadAlloc;
    Fill(element, oc, type, length);
    return Success;
}

int ElementInquire(const ddElement* element, PexReplyBuffer* buffer, CARD8** at) {
    const std::size_t bytes = std::size_t{element->length} * 4;
    const std::size_t used = static_cast<std::size_t>(*at - buffer->pHead);
    const std::size_t room = static_cast<std::size_t>(buffer->bufSize) -
                             static_cast<std::size_t>(buffer->pHead - buffer->pBuf);
    if (room < used + bytes) {
        // Doubling keeps a long fetch linear.
        std::uint64_t want = std::uint64_t{used} + bytes;
        if (want < std::uint64_t{room} * 2) want = std::uint64_t{room} * 2;
        if (puBuffRealloc(buffer, want) != Success &&
            puBuffRealloc(buffer, std::uint64_t{used} + bytes) != Success)
            return BadAlloc;
        *at = buffer->pHead + used;
    }
    CARD8* p = *at;
    StoreAt<CARD16>(p, static_cast<CARD16>(element->elementType));
    StoreAt<CARD16>(p + 2, element->length);
    if (element->elementType == kElementExecuteStructure) {
        const auto* form = reinterpret_cast<const ExecuteForm*>(element);
        const StructureRef& ref = form->structure;
        StoreAt<CARD32>(p + 4, ref.kind == StructureRef::Kind::Handle && ref.handle
                                   ? static_cast<CARD32>(ref.handle->id)
                                   : static_cast<CARD32>(ref.id));
    } else if (bytes > 4) {
        std::memcpy(p + 4, Body(element) + 4, bytes - 4);
    }
    return Success;
}

StructureRef* ElementExecuted(ddElement* element) {
    return &reinterpret_cast<ExecuteForm*>(element)->structure;
}

INT32 ElementLabel(const ddElement* element) {
    return static_cast<INT32>(LoadAt<CARD32>(Body(element) + 4));
}

INT32 ElementPickId(const ddElement* element) {
    return element->length >= 2 ? static_cast<INT32>(LoadAt<CARD32>(Body(element) + 4)) : 0;
}

} // namespace pexdd
