// Resumable decoders of one-bit images: CCITT Group 3 (one- and
// two-dimensional), Group 4, TIFF-2 and PackBits.  Each call decodes into
// the caller's line map as far as the map and the input strip allow, keeps
// its whole machine in the FaxDecodeState and goes on from there at the
// next call, also inside a code split between two strips.
#pragma once

#include <cstdint>

// Start states, by technique.
inline constexpr int kFaxStartG31D = 25;
inline constexpr int kFaxStartG32D = 19;
inline constexpr int kFaxStartG4 = 12; // also TIFF-2
inline constexpr int kFaxStartPackBits = 0;

// Buffer states of the input hand-over.
inline constexpr int kFaxBufferNew = 1;
inline constexpr int kFaxBufferInUse = 2;
inline constexpr int kFaxBufferUsedUp = 3;
inline constexpr int kFaxBufferNone = 4;

// Status 1: the data ended; 16: a line holds more changes than a line can,
// so the data is corrupt.
inline constexpr int kFaxStatusEndOfData = 1;
inline constexpr int kFaxStatusCorrupt = 16;

struct FaxDecodeState {
    // Input hand-over.
    bool final = false; // the buffer given is the last
    const std::uint8_t* buffer = nullptr;
    std::uint64_t bufferLength = 0;
    int bufferState = 0;

    // Result.
    int status = 0;
    bool waiting = false;

    // Carry: the tail of the data read so far, and the first bytes of the
    // next buffer, so that a code is always peeked from whole bytes.
    bool inCarry = false;
    bool endOfData = false; // the carry holds the data's last bytes, then zeros
    std::uint8_t carry[8] = {};
    std::uint8_t carryLength = 0; // bytes of data held
    std::uint8_t carryTaken = 0;  // of them, the first bytes of the current buffer

    // Output.
    int lineNext = 0; // index of the next line in the map
    int mapLines = 0;
    std::uint8_t* const* lineMap = nullptr;

    // Saved machine.
    bool started = false;
    std::uint64_t readOffset = 0; // in the buffer, or in the carry
    int bitOffset = 0;
    int state = 0;
    int colour = 0;       // 0 white, 1 black
    std::int64_t a0 = 0;  // position reached on the coding line
    std::int64_t run = 0; // run accumulated from makeup codes
    bool oneD = false;    // tag of the current G3-2D line
    std::uint64_t refIndex = 0;
    std::uint64_t changes = 0;    // entries on the coding line
    std::uint64_t refChanges = 0; // entries on the reference line
    std::uint64_t rowByte = 0;    // PackBits: bytes of the row written

    std::uint32_t* coding = nullptr;
    std::uint32_t* reference = nullptr;
    std::uint64_t changeCapacity = 0; // entries each array holds

    // Parameters.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int white = 0; // 0 draws white as 0 bits, else as 1 bits
    int fillOrder = 0;
    int pixelOrder = 0;
    bool notify = false;
    int technique = 0;
};

// Clears the record, sets it up for the technique (4 G3-1D, 6 G3-2D, 8 G4,
// 14 TIFF-2, 16 PackBits) and allocates the change arrays; false when they
// cannot be had or the technique is not one of these.
bool InitFaxDecodeState(FaxDecodeState* state, int technique, std::uint32_t width,
                        std::uint32_t height, int white);
void FreeFaxDecodeState(FaxDecodeState* state);

// Lines completed by the call, or -1 with the status set.
int decode_g31d(FaxDecodeState* state);
int decode_g32d(FaxDecodeState* state);
int decode_g4(FaxDecodeState* state);
int decode_tiff2(FaxDecodeState* state);
int decode_tiffpb(FaxDecodeState* state);

// Draws one line of (width + 7) / 8 bytes from a change list: white
// everywhere, black from entry 2k up to entry 2k + 1.  Pixel i is bit i % 8
// of byte i / 8 (the canonic order on this little-endian server).
void zero_even(std::uint8_t* line, const std::uint32_t* changes, std::uint64_t n,
               std::uint32_t width, int white);
