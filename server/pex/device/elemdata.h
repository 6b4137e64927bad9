// What an element holds behind its header, as the structure store sees it:
// build it from a command, destroy, copy, rebuild in place, write back.
// The store never looks into a stored form except through these, which
// hand the work to the stored output-command forms.
#pragma once

#include <cstddef>

#include "pex/device/ddstruct.h"
#include "pex/device/ocforms.h"

namespace pexdd {

// Builds a new element (header and stored form) from the protocol command
// at oc, which holds bytes bytes (at least its length); 0 or an error.
int ElementParse(const CARD8* oc, std::size_t bytes, ddElement** out);
// Frees the element and all it holds; null is ignored.
void ElementDestroy(ddElement* element);
int ElementCopy(const ddElement* element, ddElement** out);
// Rebuilds the element from a command of its own type and length; non-zero
// when it cannot, and the store recreates it instead.
int ElementReplace(const CARD8* oc, ddElement* element);
// Writes the protocol form at *at, growing the buffer when needed (*at
// then moves with it); 0 or BadAlloc.
int ElementInquire(const ddElement* element, PexReplyBuffer* buffer, CARD8** at);
// The executed structure of an ExecuteStructure element.
StructureRef* ElementExecuted(ddElement* element);
// The label value of a Label element, the pick ID of a PickId element.
INT32 ElementLabel(const ddElement* element);
INT32 ElementPickId(const ddElement* element);

} // namespace pexdd
