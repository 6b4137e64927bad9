// Resumable encoders of one-bit images: CCITT Group 3 one- and
// two-dimensional, Group 4 (the two-dimensional encoder with its Group 4
// flag), TIFF-2 and PackBits.  A call encodes the rows of its map into the
// output buffer; when the buffer is full the machine keeps its place, down
// to the code it was writing, and goes on in the next buffer.
#pragma once

#include <cstdint>

inline constexpr int kFaxOutputNew = 1;
inline constexpr int kFaxOutputInUse = 2;
inline constexpr int kFaxOutputFull = 3;

struct FaxEncodeState {
    int status = 0;

    // Input rows (canonic one-bit lines) and output buffer.
    const std::uint8_t* const* rowMap = nullptr;
    int mapRows = 0;
    int rowNext = 0;    // index of the next row in the map
    bool final = false; // the map holds the image's last rows: flush after them
    std::uint8_t* output = nullptr;
    std::uint64_t outputSize = 0;
    std::uint64_t written = 0; // bytes of the output buffer filled
    int bufferState = 0;
    bool waiting = false;
    bool started = false;

    // Bits not yet written, at the top of the accumulator.
    int pending = 0;
    std::uint32_t accumulator = 0;

    int state = 0;
    std::uint32_t width = 0;
    int white = 0; // the bit value of white pixels

    // The codes of the current row and the next one to write: each
    // length << 16 | code left-aligned in 16 bits (see faxtables.h).
    std::uint32_t* codes = nullptr;
    std::uint64_t codeCount = 0;
    std::uint64_t codeIndex = 0;
    std::uint64_t codeCapacity = 0;

    // Run lists, kept as change positions (the running sums of the runs).
    std::uint32_t* coding = nullptr;
    std::uint32_t* reference = nullptr;
    std::uint64_t codingCount = 0;
    std::uint64_t referenceCount = 0;

    // Technique parameters.
    int technique = 0;
    bool alignEol = false;
    bool uncompressed = false; // accepted, not used
    bool group4 = false;
    bool endOfBlock = false; // Group 4: EOFB (two EOL codes) before the final fill
    std::uint32_t k = 1;
    std::uint64_t rowCounter = 0;

    // PackBits: the row's groups of equal bytes.
    std::uint8_t* groupValues = nullptr;
    std::uint32_t* groupCounts = nullptr;
};

// Clears the record and sets it up for the technique (4, 6, 8, 14 or 16),
// allocating its lists; false when they cannot be had.
bool InitFaxEncodeState(FaxEncodeState* state, int technique, std::uint32_t width, int white,
                        std::uint32_t k, bool alignEol);
void FreeFaxEncodeState(FaxEncodeState* state);

// Rows completed by the call, or -1 with the status set.
int encode_g31d(FaxEncodeState* state);
int encode_g32d(FaxEncodeState* state);
int encode_tiff2(FaxEncodeState* state);
int encode_tiffpb(FaxEncodeState* state);

// The runs of a row, white first (the first may be 0, no last run of 0);
// their number, or -1 when they do not add up to expectedWidth.
std::int64_t encode_runs(const std::uint8_t* row, std::uint32_t width, std::uint32_t* runs,
                         int white, std::uint32_t expectedWidth);

// The next code of a run of the colour: a makeup code (run reduced, not
// ended) or the terminating code (run 0, ended); its length, -1 for a
// negative run.
int deduce_code(int colour, std::int64_t* run, std::uint32_t* code, bool* ended);
