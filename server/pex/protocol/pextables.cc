// The per-opcode tables: format steps and request procedures (the
// converters have files of their own).
#include <array>
#include <utility>

#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexfontreq.h"
#include "pex/protocol/pexinfo.h"
#include "pex/protocol/pexlut.h"
#include "pex/protocol/pexnameset.h"
#include "pex/protocol/pexpick.h"
#include "pex/protocol/pexpickdev.h"
#include "pex/protocol/pexpipe.h"
#include "pex/protocol/pexrender.h"
#include "pex/protocol/pexrequests.h"
#include "pex/protocol/pexsearch.h"
#include "pex/protocol/pexstruct.h"
#include "pex/protocol/pexwks.h"

namespace {

// Decides which opcodes get the CheckFloat step in FormatSteps. An opcode left out of the list
// falls through to NoFloat, so a new request that names a float format has to be added here as
// well as to the request table.
constexpr bool CarriesFormat(int minor) {
    for (int op : {3,  8,  10, 11, 12, 14, 17, 18, 19, 21, 22, 28, 33, 34, 38,  43,  54,
                   57, 58, 62, 64, 71, 72, 73, 74, 75, 78, 82, 83, 93, 99, 101, 102, 104})
        if (op == minor) return true;
    return false;
}

// These two opcodes have format steps of their own, which FormatSteps selects ahead of the
// CarriesFormat list.
constexpr int UpdatePickMeasure = 87, Escape = 95;

int PEXRequestUnused(PexClientContext*, CARD8*) {
    return PexErrorBase + PEXRendererStateError;
}

// Requests whose procedure is not served yet.
int PEXRequestNotServed(PexClientContext*, CARD8*) {
    // Filled puts this into each slot from 1 up, so an opcode that no assignment below overwrites
    // answers BadRequest instead of calling through a null pointer.
    return BadRequest;
}

// The two procedures are template arguments, so the table can be built at compile time. Slot 0
// gets its own entry and the loop starts at 1.
template <typename T, T unused, T other> constexpr std::array<T, PEX_TABLE_SLOTS> Filled() {
    std::array<T, PEX_TABLE_SLOTS> t{};
    t[0] = unused;
    for (int i = 1; i < PEX_TABLE_SLOTS; i++)
        t[static_cast<std::size_t>(i)] = other;
    return t;
}

// The lambda runs during compilation, so an index at or beyond PEX_TABLE_SLOTS is a compile error
// and not a stray write. Entries are grouped by subject rather than number. If a slot were
// assigned twice, the later line would win without a message.
constexpr auto requests = [] {
    auto t = Filled<PexRequestProc, PEXRequestUnused, PEXRequestNotServed>();
    // Information and escapes.
    t[1] = PEXGetExtensionInfo;
    t[2] = PEXGetEnumeratedTypeInfo;
    t[3] = PEXGetImpDepConstants;
    // Opcodes 94 to 96 belong to this group although their numbers lie far from 1 to 3.
    t[94] = PEXMatchRendererTargets;
    t[95] = PEXEscape;
    t[96] = PEXEscapeWithReply;
    // Name sets.
    t[49] = PEXCreateNameSet;
    t[50] = PEXCopyNameSet;
    t[51] = PEXFreeNameSet;
    t[52] = PEXGetNameSet;
    t[53] = PEXChangeNameSet;
    // Lookup tables.
    t[4] = PEXCreateLookupTable;
    t[5] = PEXCopyLookupTable;
    t[6] = PEXFreeLookupTable;
    t[7] = PEXGetTableInfo;
    t[8] = PEXGetPredefinedEntries;
    t[9] = PEXGetDefinedIndices;
    t[10] = PEXGetTableEntry;
    t[11] = PEXGetTableEntries;
    t[12] = PEXSetTableEntries;
    t[13] = PEXDeleteTableEntries;
    // Pipeline contexts.
    t[14] = PEXCreatePipelineContext;
    t[15] = PEXCopyPipelineContext;
    t[16] = PEXFreePipelineContext;
    t[17] = PEXGetPipelineContext;
    t[18] = PEXChangePipelineContext;
    // Renderers.
    t[19] = PEXCreateRenderer;
    t[20] = PEXFreeRenderer;
    t[21] = PEXChangeRenderer;
    t[22] = PEXGetRendererAttributes;
    t[23] = PEXGetRendererDynamics;
    t[24] = PEXBeginRendering;
    t[25] = PEXEndRendering;
    t[26] = PEXBeginStructure;
    t[27] = PEXEndStructure;
    t[28] = PEXRenderOutputCommands;
    t[29] = PEXRenderNetwork;
    // Opcodes 97 and 98 complete the renderer group, whose other slots are 19 to 29.
    t[97] = PEXRenderElements;
    t[98] = PEXAccumulateState;
    // Structures.
    t[30] = PEXCreateStructure;
    t[31] = PEXCopyStructure;
    t[32] = PEXDestroyStructures;
    t[33] = PEXGetStructureInfo;
    t[34] = PEXGetElementInfo;
    t[35] = PEXGetStructuresInNetwork;
    t[36] = PEXGetAncestors;
    t[37] = PEXGetDescendants;
    t[38] = PEXFetchElements;
    t[39] = PEXSetEditingMode;
    t[40] = PEXSetElementPointer;
    t[41] = PEXSetElementPointerAtLabel;
    t[42] = PEXElementSearch;
    t[43] = PEXStoreElements;
    t[44] = PEXDeleteElements;
    t[45] = PEXDeleteElementsToLabel;
    t[46] = PEXDeleteBetweenLabels;
    t[47] = PEXCopyElements;
    t[48] = PEXChangeStructureRefs;
    // Search contexts.
    t[54] = PEXCreateSearchContext;
    t[55] = PEXCopySearchContext;
    t[56] = PEXFreeSearchContext;
    t[57] = PEXGetSearchContext;
    t[58] = PEXChangeSearchContext;
    t[59] = PEXSearchNetwork;
    // Renderer picking.
    t[99] = PEXBeginPickOne;
    t[100] = PEXEndPickOne;
    t[101] = PEXPickOne;
    t[102] = PEXBeginPickAll;
    t[103] = PEXEndPickAll;
    t[104] = PEXPickAll;
    // Workstations.
    t[60] = PEXCreatePhigsWks;
    t[61] = PEXFreePhigsWks;
    t[62] = PEXGetWksInfo;
    t[63] = PEXGetDynamics;
    t[64] = PEXGetViewRep;
    t[65] = PEXRedrawAllStructures;
    t[66] = PEXUpdateWorkstation;
    t[67] = PEXRedrawClipRegion;
    t[68] = PEXExecuteDeferredActions;
    t[69] = PEXSetViewPriority;
    t[70] = PEXSetDisplayUpdateMode;
    t[71] = PEXMapDCtoWC;
    t[72] = PEXMapWCtoDC;
    t[73] = PEXSetViewRep;
    t[74] = PEXSetWksWindow;
    t[75] = PEXSetWksViewport;
    t[76] = PEXSetHlhsrMode;
    t[77] = PEXSetWksBufferMode;
    t[78] = PEXPostStructure;
    t[79] = PEXUnpostStructure;
    t[80] = PEXUnpostAllStructures;
    t[81] = PEXGetWksPostings;
    // Pick devices and measures.
    t[82] = PEXGetPickDevice;
    t[83] = PEXChangePickDevice;
    t[84] = PEXCreatePickMeasure;
    t[85] = PEXFreePickMeasure;
    t[86] = PEXGetPickMeasure;
    t[87] = PEXUpdatePickMeasure;
    // Fonts.
    t[88] = PEXOpenFont;
    t[89] = PEXCloseFont;
    t[90] = PEXQueryFont;
    t[91] = PEXListFonts;
    t[92] = PEXListFontsWithInfo;
    t[93] = PEXQueryTextExtents;
    return t;
}();

// Chooses one step per slot, testing the two special opcodes first. For example, 87 gets
// HackFloat, 95 EscapeFloat, 43 CheckFloat because it is in the list, and 44 NoFloat. Slot 0 also
// ends up with NoFloat.
constexpr std::array<PexFormatStep, PEX_TABLE_SLOTS> FormatSteps() {
    std::array<PexFormatStep, PEX_TABLE_SLOTS> t{};
    for (int i = 0; i < PEX_TABLE_SLOTS; i++)
        t[static_cast<std::size_t>(i)] = i == UpdatePickMeasure ? HackFloat
                                         : i == Escape          ? EscapeFloat
                                         : CarriesFormat(i)     ? CheckFloat
                                                                : NoFloat;
    return t;
}

// Held as constexpr so that the choice is made during compilation and the table defined from it
// needs no code at startup.
constexpr auto steps = FormatSteps();

} // namespace

// Copied from a constexpr array, so the table is complete before any dynamic initialiser runs. A
// const at namespace scope is private to its file unless an earlier declaration says extern, so
// the header declaring it must stay included.
const std::array<PexRequestProc, PEX_TABLE_SLOTS> PEXRequest = requests;
// cPEXOutputCmd and uPEXOutputCmd are pexoc.cc's.
const std::array<PexFormatStep, PEX_TABLE_SLOTS> set_tables = steps;
