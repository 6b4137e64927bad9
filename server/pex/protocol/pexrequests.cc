#include "pex/protocol/pexrequests.h"

#include "pex/protocol/pexfloat.h"

namespace {

// Every request goes through the one dispatcher, which checks the length
// against this table before reading anything, the format word included.
constexpr RequestSpec Pex(CARD8 minor, CARD32 units) {
    return Request(minor, ProcPEXDispatch).AtLeast(units);
}
// An element range at byte at: two positions {16 whence, 32 offset}.
constexpr RequestSpec Range(RequestSpec s, CARD16 at) {
    return s.Card16(at, at + 8).Card32(at + 4, at + 12);
}
// Requests that carry only a resource ID.
constexpr RequestSpec Generic(CARD8 minor) {
    return Pex(minor, 2).Card32(4);
}

} // namespace

constexpr std::array<RequestSpec, PEX_MAX_OPCODE> pexRequests = {
    Pex(1, 2).Card16(4, 6),                                              // GetExtensionInfo
    Pex(2, 4).Card32(4, 8, 12).ListOf(2, {Field16(0)}).ListCount(12, 4), // GetEnumeratedTypeInfo
    Pex(3, 4)
        .Card16(4)
        .Card32(8, 12)
        .ListOf(2, {Field16(0)})
        .ListCount(12, 4),                                               // GetImpDepConstants
    Pex(4, 4).Card32(4, 8).Card16(12),                                   // CreateLookupTable
    Pex(5, 3).Card32(4, 8),                                              // CopyLookupTable
    Generic(6),                                                          // FreeLookupTable
    Pex(7, 3).Card32(4).Card16(8),                                       // GetTableInfo
    Pex(8, 5).Card16(4).Card32(8).Card16(12, 14, 16),                    // GetPredefinedEntries
    Generic(9),                                                          // GetDefinedIndices
    Pex(10, 4).Card16(4, 6).Card32(8).Card16(12),                        // GetTableEntry
    Pex(11, 4).Card16(4, 6).Card32(8).Card16(12, 14),                    // GetTableEntries
    Pex(12, 4).Card16(4).Card32(8).Card16(12, 14).List(ListKind::Bytes), // SetTableEntries
    Pex(13, 3).Card32(4).Card16(8, 10),                                  // DeleteTableEntries
    Pex(14, 6).Card16(4).Card32(8, 12, 16).List(ListKind::Bytes),        // CreatePipelineContext
    Pex(15, 5).Card32(4, 8, 12, 16),                                     // CopyPipelineContext
    Generic(16),                                                         // FreePipelineContext
    Pex(17, 5).Card16(4).Card32(8, 12, 16),                              // GetPipelineContext
    Pex(18, 6).Card16(4).Card32(8, 12, 16).List(ListKind::Bytes),        // ChangePipelineContext
    Pex(19, 5).Card16(4).Card32(8, 12, 16).List(ListKind::Bytes),        // CreateRenderer
    Generic(20),                                                         // FreeRenderer
    Pex(21, 4).Card16(4).Card32(8, 12).List(ListKind::Bytes),            // ChangeRenderer
    Pex(22, 4).Card16(4).Card32(8, 12),                                  // GetRendererAttributes
    Generic(23),                                                         // GetRendererDynamics
    Pex(24, 3).Card32(4, 8),                                             // BeginRendering
    Generic(25),                                                         // EndRendering
    Pex(26, 3).Card32(4, 8),                                             // BeginStructure
    Generic(27),                                                         // EndStructure
    Pex(28, 4).Card16(4).Card32(8, 12).List(ListKind::Bytes),            // RenderOutputCommands
    Pex(29, 4).Card32(4, 8, 12),                                         // RenderNetwork
    Generic(30),                                                         // CreateStructure
    Pex(31, 3).Card32(4, 8),                                             // CopyStructure
    Pex(32, 2).Card32(4).ListOf(4, {Field32(0)}).ListCount(4, 4),        // DestroyStructures
    Pex(33, 3).Card16(4, 6).Card32(8),                                   // GetStructureInfo
    Range(Pex(34, 7).Card16(4).Card32(8), 12),                           // GetElementInfo
    Pex(35, 3).Card32(4).Card16(8),                                      // GetStructuresInNetwork
    Pex(36, 4).Card32(4).Card16(8).Card32(12),                           // GetAncestors
    Pex(37, 4).Card32(4).Card16(8).Card32(12),                           // GetDescendants
    Range(Pex(38, 7).Card16(4).Card32(8), 12),                           // FetchElements
    Pex(39, 3).Card32(4).Card16(8),                                      // SetEditingMode
    Pex(40, 4).Card32(4).Card16(8).Card32(12),                           // SetElementPointer
    Pex(41, 4).Card32(4, 8, 12),                                         // SetElementPointerAtLabel
    Pex(42, 7).Card32(4).Card16(8).Card32(12, 16, 20, 24).List(ListKind::Bytes), // ElementSearch
    Pex(43, 4).Card16(4).Card32(8, 12).List(ListKind::Bytes),                    // StoreElements
    Range(Pex(44, 6).Card32(4), 8),                                              // DeleteElements
    Pex(45, 5).Card32(4).Card16(8).Card32(12, 16),                   // DeleteElementsToLabel
    Pex(46, 4).Card32(4, 8, 12),                                     // DeleteBetweenLabels
    Range(Pex(47, 9).Card32(4), 8).Card32(24).Card16(28).Card32(32), // CopyElements
    Pex(48, 3).Card32(4, 8),                                         // ChangeStructureRefs
    Generic(49),                                                     // CreateNameSet
    Pex(50, 3).Card32(4, 8),                                         // CopyNameSet
    Generic(51),                                                     // FreeNameSet
    Generic(52),                                                     // GetNameSet
    Pex(53, 3).Card32(4).Card16(8).ListOf(4, {Field32(0)}),          // ChangeNameSet
    Pex(54, 4).Card16(4).Card32(8, 12).List(ListKind::Bytes),        // CreateSearchContext
    Pex(55, 4).Card32(4, 8, 12),                                     // CopySearchContext
    Generic(56),                                                     // FreeSearchContext
    Pex(57, 4).Card16(4).Card32(8, 12),                              // GetSearchContext
    Pex(58, 4).Card16(4).Card32(8, 12).List(ListKind::Bytes),        // ChangeSearchContext
    Generic(59),                                                     // SearchNetwork
    Pex(60, 19)                                                      // CreatePhigsWks
        .Card32(4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68)
        .Card16(72),
    Generic(61),                            // FreePhigsWks
    Pex(62, 5).Card16(4).Card32(8, 12, 16), // GetWksInfo
    Generic(63),                            // GetDynamics
    Pex(64, 3).Card16(4, 6).Card32(8),      // GetViewRep
    Generic(65),                            // RedrawAllStructures
    Generic(66),                            // UpdateWorkstation
    Pex(67, 3)
        .Card32(4, 8)
        .ListOf(8, {Field16(0), Field16(2), Field16(4), Field16(6)})
        .ListCount(8, 4),                   // RedrawClipRegion
    Generic(68),                            // ExecuteDeferredActions
    Pex(69, 4).Card32(4).Card16(8, 10, 12), // SetViewPriority
    Pex(70, 3).Card32(4).Card16(8),         // SetDisplayUpdateMode
    Pex(71, 4)
        .Card16(4)
        .Card32(8, 12)
        .ListOf(8, {Field16(0), Field16(2), FieldFloat(4)})
        .ListCount(12, 4), // MapDCtoWC
    Pex(72, 4)
        .Card16(4, 6)
        .Card32(8, 12)
        .ListOf(12, {FieldFloat(0), FieldFloat(4), FieldFloat(8)})
        .ListCount(12, 4),                                        // MapWCtoDC
    Pex(73, 3).Card16(4).Card32(8).List(ListKind::Bytes),         // SetViewRep
    Pex(74, 9).Card16(4).Card32(8).Float(12, 16, 20, 24, 28, 32), // SetWksWindow
    Pex(75, 8).Card16(4).Card32(8).Card16(12, 14).Float(16).Card16(20, 22).Float(
        24),                                      // SetWksViewport
    Pex(76, 3).Card32(4).Card16(8),               // SetHlhsrMode
    Pex(77, 3).Card32(4).Card16(8),               // SetWksBufferMode
    Pex(78, 5).Card16(4).Card32(8, 12).Float(16), // PostStructure
    Pex(79, 3).Card32(4, 8),                      // UnpostStructure
    Generic(80),                                  // UnpostAllStructures
    Generic(81),                                  // GetWksPostings
    Pex(82, 4).Card16(4, 6).Card32(8, 12),        // GetPickDevice
    Pex(83, 5).Card16(4).Card32(8).Card16(12).Card32(16).List(ListKind::Bytes), // ChangePickDevice
    Pex(84, 4).Card32(4, 8).Card16(12),                                         // CreatePickMeasure
    Generic(85),                                                                // FreePickMeasure
    Pex(86, 3).Card32(4, 8),                                                    // GetPickMeasure
    Pex(87, 3).Card32(4, 8).List(ListKind::Bytes),                              // UpdatePickMeasure
    Pex(88, 3).Card32(4, 8).List(ListKind::Bytes),                              // OpenFont
    Generic(89),                                                                // CloseFont
    Pex(90, 2).Card32(4),                                                       // QueryFont
    Pex(91, 2).Card16(4, 6).List(ListKind::Bytes),                              // ListFonts
    Pex(92, 3).Card16(6, 8).List(ListKind::Bytes),                              // ListFontsWithInfo
    Pex(93, 9)
        .Card16(4, 6, 8)
        .Card32(12)
        .Float(16, 20, 24)
        .Card16(28, 30)
        .Card32(32)
        .List(ListKind::Bytes),                     // QueryTextExtents
    Pex(94, 5).Card32(4).Card16(10).Card32(12, 16), // MatchRendererTargets
    Pex(95, 2).Card32(4).List(ListKind::Bytes),     // Escape
    Pex(96, 2).Card32(4).List(ListKind::Bytes),     // EscapeWithReply
    Range(Pex(97, 7).Card32(4, 8), 12),             // RenderElements
    Pex(98, 3).Card32(4, 8).ListOf(8, {Field32(0), Field32(4)}).ListCount(8, 4), // AccumulateState
    Pex(99, 5).Card16(4, 6).Card32(8, 12, 16).List(ListKind::Bytes),             // BeginPickOne
    Pex(100, 2).Card32(4),                                                       // EndPickOne
    Pex(101, 5).Card16(4, 6).Card32(8, 12, 16).List(ListKind::Bytes),            // PickOne
    Pex(102, 7).Card16(4, 6).Card32(12, 16, 20, 24).List(ListKind::Bytes),       // BeginPickAll
    Pex(103, 2).Card32(4),                                                       // EndPickAll
    Pex(104, 5).Card16(4, 6).Card32(8, 12, 16).List(ListKind::Bytes),            // PickAll
};

namespace {

constexpr bool InOrder(const std::array<RequestSpec, PEX_MAX_OPCODE>& specs) {
    for (std::size_t i = 0; i < specs.size(); i++)
        if (specs[i].opcode != i + 1) return false;
    return true;
}

} // namespace

static_assert(AllConsistent(pexRequests) && OpcodesDistinct(pexRequests) && InOrder(pexRequests));

void PexConvertFixedFields(PexClientContext* ctx, const RequestSpec& spec, CARD8* request) {
    const PexSwapProcs* swap = ctx->swap;
    if (swap->ConvertCARD16) swap->ConvertCARD16(request + 2);
    for (const RequestField& f : spec.fields) {
        PexFieldProc proc = f.kind == FieldKind::Card16   ? swap->ConvertCARD16
                            : f.kind == FieldKind::Card32 ? swap->ConvertCARD32
                            : f.kind == FieldKind::Float  ? swap->ConvertFLOAT
                                                          : nullptr;
        if (proc) proc(request + f.at);
    }
}
