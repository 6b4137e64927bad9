// The structure store's view of stored forms, over the output-command
// tables.
#include "pex/device/elemdata.h"

#include "core/swap/swap.h"

namespace pexdd {

int ElementParse(const CARD8* oc, std::size_t bytes, ddElement** out) {
    *out = nullptr;
    return ParseOutputCommand(oc, bytes, out);
}

void ElementDestroy(ddElement* element) {
    DestroyOutputCommand(element);
}

int ElementCopy(const ddElement* element, ddElement** out) {
    *out = nullptr;
    if (int err = CopyOutputCommand(element, out)) return err;
    (*out)->prev = (*out)->next = nullptr;
    return Success;
}

int ElementReplace(const CARD8* oc, ddElement* element) {
    return ReplaceOutputCommand(oc, std::size_t{LoadAt<CARD16>(oc + 2)} * 4, element);
}

int ElementInquire(const ddElement* element, PexReplyBuffer* buffer, CARD8** at) {
    return InquireOutputCommand(element, buffer, at);
}

StructureRef* ElementExecuted(ddElement* element) {
    return &FormOf<ddExecuteStructure>(element)->structure;
}

// Label and PickId are kept as given: the value is the word after the
// command's header.
INT32 ElementLabel(const ddElement* element) {
    return static_cast<INT32>(LoadAt<CARD32>(FormOf<CARD8>(element) + 4));
}

INT32 ElementPickId(const ddElement* element) {
    return static_cast<INT32>(LoadAt<CARD32>(FormOf<CARD8>(element) + 4));
}

} // namespace pexdd
