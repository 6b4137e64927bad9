// The element tables: one handler per element type for each of create,
// destroy, copy, replace and inquire.  They keep a structure's counts and,
// for ExecuteStructure elements, the links between structures.
#pragma once

#include <array>
#include <cstddef>

#include "pex/device/dderror.h"
#include "pex/device/ddstruct.h"

namespace pexdd {

using CreateCSSElement = int (*)(DeviceHandle* structure, const CARD8* oc, std::size_t bytes,
                                 StructureResolver resolve, ddElement** out);
using DestroyCSSElement = int (*)(DeviceHandle* structure, ddElement* element);
using CopyCSSElement = int (*)(ddElement* element, DeviceHandle* destination, ddElement** out);
using ReplaceCSSElement = int (*)(DeviceHandle* structure, ddElement* element, const CARD8* oc,
                                  StructureResolver resolve);
using InquireCSSElement = int (*)(ddElement* element, PexReplyBuffer* buffer, CARD8** at);

// Slot 0 for proprietary commands, 1-104 by type.
extern const std::array<CreateCSSElement, PEX_TABLE_SLOTS> CreateCSSElementTable;
extern const std::array<DestroyCSSElement, PEX_TABLE_SLOTS> DestroyCSSElementTable;
extern const std::array<CopyCSSElement, PEX_TABLE_SLOTS> CopyCSSElementTable;
extern const std::array<ReplaceCSSElement, PEX_TABLE_SLOTS> ReplaceCSSElementTable;
extern const std::array<InquireCSSElement, PEX_TABLE_SLOTS> InquireCSSElementTable;

// Success, or the OutputCommand error when p executing q would close a
// cycle or make a chain longer than kMaxNetworkDepth.
int CheckExecute(DeviceHandle* p, DeviceHandle* q);

} // namespace pexdd
