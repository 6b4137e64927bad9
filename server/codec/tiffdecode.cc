// The TIFF decoders: compression 2 (modified Huffman rows, each on a byte
// boundary, no EOLs) and PackBits.
#include <algorithm>
#include <cstring>

#include "codec/faxdecode.h"
#include "codec/faxinput.h"

using namespace faxinput;

namespace {

// Expands compressed rows into the caller's line map, as a state machine whose whole position
// lives in FaxDecodeState. A call can therefore stop in the middle of a row, when input runs out,
// and a later call goes on from the saved state. Both decoders return the number of rows finished
// by this call and report trouble through status. The state numbers overlap, 1 being kRowRun in
// one decoder and kPbHeader in the other, so a stream must stay with the decoder that began it.
enum : int { kRowRun = 1 };
enum : int { kPbHeader = 1, kPbLiteral = 2, kPbRepeat = 3 };

} // namespace

int decode_tiff2(FaxDecodeState* state) {
    FaxDecodeState& s = *state;
    int begun = BeginCall(s, true);
    if (begun != 1) return begun;
    int lines = 0;
    for (;;) {
        switch (s.state) {
        case kFaxStartG4:
            // Drops the unused bits of the last byte of the previous row. Since bitOffset is then
            // 0, coming back here after a full map does not skip a second byte.
            if (s.bitOffset) {
                s.bitOffset = 0;
                s.readOffset++;
            }
            if (MapFull(s)) return lines;
            NewLine(s, 0);
            s.state = kRowRun;
            break;
        case kRowRun: {
            if (!Fill(s)) return lines;
            FaxRunEntry e = PeekRun(s);
            if (e.run < 0) {
                s.status = e.run == -2 ? 13 : TwelveZeros(s) ? 10 : 8;
                return lines;
            }
            Consume(s, e.length);
            Accumulate(s, e.run);
            // A makeup code leaves the run open: s.run is kept, and a0 and the colour stay put
            // until a terminating code arrives. A run of 200 is coded as 192 and then 8.
            if (e.makeup) break;
            std::int64_t end = s.a0 + s.run;
            s.run = 0;
            if (end > s.width) {
                s.status = 7;
                return lines;
            }
            if (!Append(s, end)) return Corrupt(s);
            s.a0 = end;
            // The colour flips after a run of length 0 too, which lets a row start with the other
            // colour.
            s.colour ^= 1;
            if (end == s.width) {
                RenderLine(s);
                lines++;
                s.state = kFaxStartG4;
                if (s.status) return lines;
            }
            break;
        }
        default:
            s.status = 4;
            return lines;
        }
    }
}

int decode_tiffpb(FaxDecodeState* state) {
    FaxDecodeState& s = *state;
    if (!s.started) {
        if (s.bufferState != kFaxBufferNew) {
            s.status = 6;
            return -1;
        }
        s.started = true;
    } else if (s.waiting) {
        if (s.bufferState != kFaxBufferNew) {
            s.status = 5;
            return 0;
        }
        s.waiting = false;
    }
    if (s.bufferState == kFaxBufferNew) {
        s.readOffset = 0;
        s.bufferState = kFaxBufferInUse;
    }
    const std::uint64_t rowBytes = (std::uint64_t{s.width} + 7) / 8;
    int lines = 0;
    // The input ran out: the next call needs the next buffer.
    auto wait = [&s, &lines] {
        s.waiting = true;
        s.bufferState = kFaxBufferUsedUp;
        return lines;
    };
    for (;;) {
        // Testing here counts a row as soon as its last byte is written, without asking for more
        // input. The state test stops a second count, because rowByte keeps its full value until
        // the start state clears it, even across a return on a full map.
        if (s.state != kFaxStartPackBits && s.rowByte == rowBytes) {
            s.lineNext++;
            lines++;
            s.state = kFaxStartPackBits;
        }
        switch (s.state) {
        case kFaxStartPackBits:
            if (MapFull(s)) return lines;
            s.rowByte = 0;
            s.state = kPbHeader;
            break;
        case kPbHeader: {
            if (s.readOffset >= s.bufferLength) return wait();
            std::uint8_t h = s.buffer[s.readOffset++];
            if (h == 128) break;
            // Header 2 means 3 literal bytes; header 254 means 257 - 254 = 3 copies of the next
            // byte. 128 was skipped above as a no-op.
            s.run = h < 128 ? h + 1 : 257 - h;
            if (static_cast<std::uint64_t>(s.run) > rowBytes - s.rowByte) {
                s.status = 7;
                return lines;
            }
            s.state = h < 128 ? kPbLiteral : kPbRepeat;
            break;
        }
        case kPbLiteral: {
            // A literal run may span buffers. With 100 bytes to go and 40 left in the buffer, 40
            // are copied, s.run becomes 60 and the state stays kPbLiteral for the next buffer.
            std::uint64_t n = std::min<std::uint64_t>(s.run, s.bufferLength - s.readOffset);
            std::uint8_t* out = s.lineMap[s.lineNext] + s.rowByte;
            const std::uint8_t* in = s.buffer + s.readOffset;
            for (std::uint64_t i = 0; i < n; i++)
                out[i] = ByteReverseTable[in[i]];
            s.readOffset += n;
            s.rowByte += n;
            s.run -= static_cast<std::int64_t>(n);
            if (s.run) return wait();
            s.state = kPbHeader;
            break;
        }
        case kPbRepeat:
            if (s.readOffset >= s.bufferLength) return wait();
            std::memset(s.lineMap[s.lineNext] + s.rowByte,
                        ByteReverseTable[s.buffer[s.readOffset++]], s.run);
            s.rowByte += s.run;
            s.run = 0;
            s.state = kPbHeader;
            break;
        default:
            s.status = 4;
            return lines;
        }
    }
}
