// The CCITT decoders: Group 3 one-dimensional, Group 3 two-dimensional and
// Group 4, as resumable machines over the reader in faxinput.h.
#include "codec/faxdecode.h"

#include <algorithm>
#include <cstring>

#include "codec/codecalloc.h"
#include "codec/faxinput.h"

using namespace faxinput;

namespace {

// Machine states besides the start states.
enum : int {
    // G3-1D with its EOL already read; a full map returns in this state, so the next call does not
    // look for that EOL again.
    kLineStart = 1,
    kRun = 2,    // G3-1D run
    kTag = 3,    // G3-2D tag bit
    kMode = 4,   // two-dimensional mode code
    kFirst = 5,  // first run of a horizontal pair
    kSecond = 6, // second run of a horizontal pair
};

// Finds b1, the first change on the reference line right of a0 whose colour
// is opposite to the current one, and b2 after it (-1 when missing).
void FindB1(FaxDecodeState& s, std::int64_t* b1, std::int64_t* b2) {
    // The scan restarts up to three entries back, because a vertical code can put a0 left of the
    // last b1, and an earlier change may then qualify.
    std::uint64_t j = s.refIndex >= 3 ? s.refIndex - 3 : 0;
    // Even entries are changes to black and odd ones changes to white, so the index parity must
    // match the current colour, and steps of two keep it. With changes 3, 8, 12, 20, a0 = 3 and
    // colour 0, entry 0 is passed over because it is not right of a0, giving b1 = 12 and b2 = 20.
    if ((j & 1) != static_cast<std::uint64_t>(s.colour)) j++;
    while (j < s.refChanges && std::int64_t{s.reference[j]} <= s.a0)
        j += 2;
    s.refIndex = j;
    *b1 = j < s.refChanges ? std::int64_t{s.reference[j]} : -1;
    *b2 = j + 1 < s.refChanges ? std::int64_t{s.reference[j + 1]} : -1;
}

} // namespace

// Resets the state and picks the start state for the technique. The old contents are overwritten,
// not freed, so buffers of an earlier use must go through FreeFaxDecodeState first. False means an
// unknown technique or no memory, and no buffers are left held.
bool InitFaxDecodeState(FaxDecodeState* state, int technique, std::uint32_t width,
                        std::uint32_t height, int white) {
    *state = FaxDecodeState{};
    switch (technique) {
    case 4:
        state->state = kFaxStartG31D;
        break;
    case 6:
        state->state = kFaxStartG32D;
        break;
    case 8:
    case 14:
        state->state = kFaxStartG4;
        break;
    case 16:
        state->state = kFaxStartPackBits;
        break;
    default:
        return false;
    }
    state->technique = technique;
    state->width = width;
    state->height = height;
    state->white = white;
    if (technique == 16) return true;
    // Computed in 64 bits so that a width near 2^32 cannot wrap round to a tiny buffer;
    // CodecMalloc refuses the size instead.
    std::uint64_t n = std::uint64_t{width} + 2;
    state->coding = static_cast<std::uint32_t*>(CodecMalloc(n, sizeof(std::uint32_t)));
    state->reference = static_cast<std::uint32_t*>(CodecMalloc(n, sizeof(std::uint32_t)));
    if (!state->coding || !state->reference) {
        // Either allocation may have succeeded alone; CodecFree accepts the null one.
        FreeFaxDecodeState(state);
        return false;
    }
    state->changeCapacity = n;
    return true;
}

// Clears both pointers along with the capacity, so a second call frees nothing.
void FreeFaxDecodeState(FaxDecodeState* state) {
    state->coding = static_cast<std::uint32_t*>(CodecFree(state->coding));
    state->reference = static_cast<std::uint32_t*>(CodecFree(state->reference));
    state->changeCapacity = 0;
}

// Paints a line from its change list: all white first, then black from each even entry up to the
// odd entry after it. An even entry without a partner paints nothing. The line must have room for
// the width rounded up to whole bytes, and the padding bits stay white.
void zero_even(std::uint8_t* line, const std::uint32_t* changes, std::uint64_t n,
               std::uint32_t width, int white) {
    std::uint64_t bytes = (std::uint64_t{width} + 7) / 8;
    std::uint8_t whiteByte = white ? 0xFF : 0x00;
    std::memset(line, whiteByte, bytes);
    std::uint64_t done = 0; // pixels below this are final
    for (std::uint64_t k = 0; k + 1 < n; k += 2) {
        // Spans are painted by XOR, so a pixel covered twice would turn white again. Starting no
        // earlier than done keeps overlapping or backward entries from doing that.
        std::uint64_t from = std::max<std::uint64_t>(std::min(changes[k], width), done);
        std::uint64_t to = std::min(changes[k + 1], width);
        if (from >= to) continue; // empty, or out of order
        done = to;
        std::uint64_t first = from / 8, last = (to - 1) / 8;
        // Pixel 0 is the lowest bit of its byte. For pixels 3 up to but not including 6, head is
        // 0xF8 and tail 0x3F, and their common bits 0x38 are pixels 3, 4 and 5.
        std::uint8_t head = static_cast<std::uint8_t>(0xFF << (from % 8));
        std::uint8_t tail = static_cast<std::uint8_t>(0xFF >> (7 - (to - 1) % 8));
        if (first == last) {
            line[first] ^= head & tail;
            continue;
        }
        line[first] ^= head;
        std::memset(line + first + 1, static_cast<std::uint8_t>(~whiteByte), last - first - 1);
        line[last] ^= tail;
    }
}

// Decodes until input runs short, the map is full or an error stops it, and returns the lines
// rendered in this call. Position, colour and partial run live in the state, so the next call
// re-enters the same case.
int decode_g31d(FaxDecodeState* state) {
    FaxDecodeState& s = *state;
    int begun = BeginCall(s, true);
    if (begun != 1) return begun;
    int lines = 0;
    for (;;) {
        switch (s.state) {
        case kFaxStartG31D:
            if (!EolSearch(s)) return lines;
            s.state = kLineStart;
            break;
        case kLineStart:
            if (MapFull(s)) return lines;
            NewLine(s, 0);
            s.state = kRun;
            break;
        case kRun: {
            if (!Fill(s)) return lines;
            FaxRunEntry e = PeekRun(s);
            if (e.run >= 0) {
                Consume(s, e.length);
                Accumulate(s, e.run);
                // A makeup code leaves the state at kRun, and the run goes on growing until a
                // terminating code closes it: 64 followed by 5 makes 69.
                if (e.makeup) break;
                std::int64_t end = s.a0 + s.run;
                s.run = 0;
                if (!Append(s, end)) return Corrupt(s);
                s.a0 = end;
                s.colour ^= 1;
                if (end < s.width) break;
                RenderLine(s);
                lines++;
                s.state = kFaxStartG31D;
                if (s.colour == 0 && s.status) return lines; // ended after a black run
                break;
            }
            // An EOL ends the line and begins the next; twelve zeros or no
            // code at all end it and look for the next EOL.
            bool eol = e.run == -2;
            if (eol) Consume(s, e.length);
            // The colour has flipped since the last run, so 0 means that run was black; the count
            // of changes rules out a line that had no run yet.
            bool afterBlack = s.colour == 0 && s.changes > 0;
            RenderLine(s);
            lines++;
            // A consumed EOL already opens the next line; searching for another would skip that
            // line.
            s.state = eol ? kLineStart : kFaxStartG31D;
            if (afterBlack && s.status) return lines;
            break;
        }
        default:
            s.status = 4;
            return lines;
        }
    }
}

namespace {

// One run of a horizontal pair (or a one-dimensional G3-2D line): 1 done
// (the run in s.run), 0 wait, -1 a position where no run code starts or an
// EOL (consumed only when consumeEol), -2 a code begun past the end of the
// data (only when stopAtEnd).
int ReadRun(FaxDecodeState& s, int colour, bool consumeEol, bool stopAtEnd) {
    // Makeup lengths stay in s.run when input runs short, so a later call continues the same run.
    // The caller must zero s.run once it has used the result.
    for (;;) {
        if (!Fill(s)) return 0;
        if (stopAtEnd && AtEnd(s, 1)) return -2;
        int saved = s.colour;
        // PeekRun works from s.colour, which is lent the colour of this run and then restored; the
        // pair as a whole leaves the current colour unchanged.
        s.colour = colour;
        FaxRunEntry e = PeekRun(s);
        s.colour = saved;
        if (e.run < 0) {
            if (e.run == -2 && consumeEol) Consume(s, e.length);
            return -1;
        }
        Consume(s, e.length);
        Accumulate(s, e.run);
        if (!e.makeup) return 1;
    }
}

} // namespace

// Each line follows an EOL and a tag bit that selects one- or two-dimensional coding.
// One-dimensional lines are read as successive horizontal pairs, sharing kFirst and kSecond with
// the mode codes. Data ending inside a line gives -1.
int decode_g32d(FaxDecodeState* state) {
    FaxDecodeState& s = *state;
    int begun = BeginCall(s, false);
    if (begun != 1) return begun;
    int lines = 0;
    // A line ended inside (rendered); the next is found by an EOL search.
    auto endLine = [&s, &lines] {
        RenderLine(s);
        lines++;
        s.state = kFaxStartG32D;
    };
    for (;;) {
        switch (s.state) {
        case kFaxStartG32D:
            if (!EolSearch(s)) return lines;
            s.state = kTag;
            break;
        case kTag:
            if (MapFull(s)) return lines;
            if (!Fill(s)) return lines;
            if (AtEnd(s, 1)) return -1;
            s.oneD = Peek(s, 1) != 0;
            Consume(s, 1);
            // Starting a0 at -1, left of the first pixel, lets a reference change at pixel 0 count
            // as b1.
            NewLine(s, -1);
            s.state = s.oneD ? kFirst : kMode;
            break;
        case kMode: {
            if (!Fill(s)) return lines;
            if (AtEnd(s, 1)) return -1;
            FaxModeEntry m = TwoDFaxTable[Peek(s, 8)];
            if (m.mode == 0) {
                // Abandoned: the same map line is decoded again after the EOL.
                s.state = kFaxStartG32D;
                break;
            }
            Consume(s, m.length);
            if (m.mode == 2) {
                s.state = kFirst;
                break;
            }
            if (m.mode == 1) {
                if (s.refChanges == 0) return -1;
                std::int64_t b1, b2;
                FindB1(s, &b1, &b2);
                // A pass whose b2 is missing or beyond the line finishes it. Otherwise only a0
                // moves: no change is recorded and the colour stays, so the current run continues
                // beneath b2.
                if (b2 < 0 || b2 >= s.width) {
                    endLine();
                    break;
                }
                s.a0 = b2;
                break;
            }
            // Vertical mode, with 6 meaning directly below b1: mode 4 gives offset -2, so b1 = 100
            // puts a1 at 98.
            int offset = m.mode - 6;
            std::int64_t b1, b2;
            FindB1(s, &b1, &b2);
            if (b1 < 0) {
                if (offset > 0) return -1;
                // With no change left, b1 is the imaginary one just past the last pixel, which is
                // why a positive offset was refused above.
                b1 = s.width;
            }
            std::int64_t a1 = b1 + offset;
            if (!Append(s, a1)) return Corrupt(s);
            if (a1 < 0 || a1 >= s.width) {
                endLine();
                break;
            }
            s.a0 = a1;
            s.colour ^= 1;
            break;
        }
        case kFirst:
        case kSecond: {
            bool first = s.state == kFirst;
            int got = ReadRun(s, first ? s.colour : s.colour ^ 1, true, true);
            if (got == 0) return lines;
            if (got == -2) return -1;
            if (got < 0) {
                // Rendered as far as it came; the next bit is the next tag.
                RenderLine(s);
                lines++;
                s.state = kTag;
                break;
            }
            // The second run starts where the first ended, which is the entry just appended; a0
            // stays at the start of the pair until both are read.
            std::int64_t end =
                (first ? std::max<std::int64_t>(s.a0, 0) : s.coding[s.changes - 1]) + s.run;
            s.run = 0;
            if (!Append(s, end)) return Corrupt(s);
            // A first run that reaches the edge ends the line without a second run being read.
            if (end >= s.width) {
                endLine();
                break;
            }
            if (first) {
                s.state = kSecond;
                break;
            }
            // Two zero runs at the start of a line would leave the position where it was.
            if (end <= 0) {
                s.status = 14;
                return lines;
            }
            s.a0 = end;
            s.state = s.oneD ? kFirst : kMode;
            break;
        }
        default:
            return -1;
        }
    }
}

// Lines follow one another with no EOL between them, so a finished line goes straight to the next
// start state. Nothing marks a place to resume after a bad code, and errors therefore stop
// decoding through s.status.
int decode_g4(FaxDecodeState* state) {
    FaxDecodeState& s = *state;
    int begun = BeginCall(s, true);
    if (begun != 1) return begun;
    int lines = 0;
    for (;;) {
        switch (s.state) {
        case kFaxStartG4:
            if (MapFull(s)) return lines;
            NewLine(s, -1);
            s.state = kMode;
            break;
        case kMode: {
            if (!Fill(s)) return lines;
            FaxModeEntry m = TwoDFaxTable[Peek(s, 8)];
            if (m.mode == 0) {
                s.status = 4;
                return lines;
            }
            Consume(s, m.length);
            if (m.mode == 2) {
                s.state = kFirst;
                break;
            }
            std::int64_t b1, b2;
            if (m.mode == 1) {
                if (s.refChanges == 0) {
                    s.status = 15;
                    return lines;
                }
                FindB1(s, &b1, &b2);
                // Only a missing b2 completes the line here; one at or past the width is an error,
                // unlike in decode_g32d.
                if (b2 < 0) {
                    RenderLine(s);
                    lines++;
                    s.state = kFaxStartG4;
                    break;
                }
                if (b2 >= s.width) {
                    s.status = 14;
                    return lines;
                }
                s.a0 = b2;
                break;
            }
            int offset = m.mode - 6;
            FindB1(s, &b1, &b2);
            if (b1 < 0) {
                if (offset > 0) {
                    s.status = 4;
                    return lines;
                }
                b1 = s.width;
            }
            // A change left of the line is pulled to its start: b1 = 1 with offset -3 gives 0.
            std::int64_t a1 = std::max<std::int64_t>(b1 + offset, 0);
            if (!Append(s, a1)) return Corrupt(s);
            s.a0 = a1;
            s.colour ^= 1;
            if (a1 >= s.width) {
                RenderLine(s);
                lines++;
                s.state = kFaxStartG4;
            }
            break;
        }
        case kFirst:
        case kSecond: {
            bool first = s.state == kFirst;
            // No run code here counts as a run of 0 that takes no bits.
            int got = ReadRun(s, first ? s.colour : s.colour ^ 1, false, false);
            if (got == 0) return lines;
            // Makeup codes read before a missing terminating code still count, since they are
            // already in s.run.
            std::int64_t end =
                (first ? std::max<std::int64_t>(s.a0, 0) : std::int64_t{s.coding[s.changes - 1]}) +
                s.run;
            s.run = 0;
            if (first) {
                // Kept unclamped until the pair is judged.
                if (!Append(s, std::min<std::int64_t>(end, s.width))) return Corrupt(s);
                s.a0 = end;
                s.state = kSecond;
                break;
            }
            // The list holds the clamped end, so an overlong first run shows only in a0. At width
            // 100, a0 = 90 and a run of 20 append 100 but leave a0 at 110, and the pair is refused
            // even if the second run is 0.
            if (s.a0 > s.width || end > s.width) {
                s.status = 7;
                return lines;
            }
            if (!Append(s, end)) return Corrupt(s);
            s.a0 = end;
            if (end == s.width) {
                RenderLine(s);
                lines++;
                s.state = kFaxStartG4;
            } else {
                s.state = kMode;
            }
            break;
        }
        default:
            s.status = 4;
            return lines;
        }
    }
}
