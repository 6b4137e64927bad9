// The extension's error codes and opcode range, which every layer of it
// returns and checks.
#pragma once

constexpr int PEX_MAX_OPCODE = 104;
constexpr int PEX_TABLE_SLOTS = PEX_MAX_OPCODE + 1;

// The extension's own errors, added to PexErrorBase.
enum PexError : int {
    PEXColourTypeError = 0,
    PEXRendererStateError = 1,
    PEXFloatingPointFormatError = 2,
    PEXLabelError = 3,
    PEXLookupTableError = 4,
    PEXNameSetError = 5,
    PEXPathError = 6,
    PEXFontError = 7,
    PEXPhigsWksError = 8,
    PEXPickMeasureError = 9,
    PEXPipelineContextError = 10,
    PEXRendererError = 11,
    PEXSearchContextError = 12,
    PEXStructureError = 13,
    PEXOutputCommandError = 14,
};
constexpr int PEX_NUM_ERRORS = 15;

// The first of the extension's error codes, set when the extension starts.
extern int PexErrorBase;
