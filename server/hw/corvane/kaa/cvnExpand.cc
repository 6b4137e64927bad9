// The colour-expansion writers, built once per form from one template per
// input kind: the output policy carries the bit order, the addressing and
// the tripling, and the bit accumulator packs pieces of up to 32 bits.
#include "hw/corvane/kaa/cvnExpand.h"

#include <cstring>

#include "hw/corvane/kaa/cvnAccel.h"

// While null, words are stored straight to their address; once set, the function gets each address
// and word instead. Writers take their copy when they build their output policy, so a change has
// effect from the next writer call.
void (*cvnExpandSink)(CARD32* where, CARD32 word) = nullptr;

namespace {

// The sink is read once per writer call, so stores need not reload it.
struct Sink {
    void (*sink)(CARD32*, CARD32) = cvnExpandSink;
    // The word arrives here in its final form, already reversed or tripled, so a sink sees just
    // what would have been stored.
    void operator()(CARD32* where, CARD32 word) const {
        if (sink)
            sink(where, word);
        else
            *where = word;
    }
};

// The bits turn round within each byte while the bytes keep their places: 0x00000001 becomes
// 0x00000080, not 0x80000000.
inline CARD32 ReverseBytes(CARD32 w) {
    return byte_reversed[w & 0xff] | CARD32(byte_reversed[(w >> 8) & 0xff]) << 8 |
           CARD32(byte_reversed[(w >> 16) & 0xff]) << 16 | CARD32(byte_reversed[w >> 24]) << 24;
}

// The low n bytes at src (n 0 to 4) as a word; nothing past them is read.
inline CARD32 LoadBytes(const unsigned char* src, int n) {
    // Bytes 11 22 33 (hex) give 0x00332211: the first byte is lowest and the missing ones read as
    // zero.
    CARD32 w = 0;
    for (int i = 0; i < n; i++)
        w |= CARD32(src[i]) << (8 * i);
    return w;
}

// The copy through memcpy allows a source at any byte address, which bitmap rows and stipples with
// a start byte need. It takes the host's byte order, which is LoadBytes' order on a little-endian
// host.
inline CARD32 LoadWord(const unsigned char* src) {
    CARD32 w;
    std::memcpy(&w, src, 4);
    return w;
}

// Plain words, in either bit order, at successive or at one address.
template <bool MSB, bool Fixed> struct WordOut {
    // The next address to store to. In the fixed form it never moves, so the writers built on it
    // return the base they were given.
    CARD32* p;
    Sink Store{};
    void Put(CARD32 w) {
        Store(p, MSB ? ReverseBytes(w) : w);
        if constexpr (!Fixed) p++;
    }
    // The final word of a stream, holding fill (1 to 31) bits.
    void PutPartial(CARD32 w, int) { Put(w); }
};

// Every source bit three times: a whole source word is three words, a
// partial one as many as its tripled bits need.
template <bool MSB, bool Fixed> struct TripleOut {
    CARD32* p;
    Sink Store{};
    // Each entry is a byte's 24 tripled bits. The most-significant-first table has the reversal
    // built in, so the words need no ReverseBytes afterwards.
    static constexpr const std::array<CARD32, 256>& T = MSB ? byte_reversed_expand3 : byte_expand3;
    // The index counts only in the fixed form, where p stays put and a whole source word fills p,
    // p + 1 and p + 2, the next one the same three again. The incrementing form ignores it and
    // moves p on.
    void Emit(int i, CARD32 w) {
        if constexpr (Fixed)
            Store(p + i, w);
        else
            Store(p++, w);
    }
    // Four 24-bit entries fill 96 bits, exactly three words. The first takes e0 and the low 8 bits
    // of e1, the second the other 16 of e1 and the low 16 of e2, the third the last 8 of e2 and
    // all of e3.
    void Put(CARD32 w) {
        const CARD32 e0 = T[w & 0xff], e1 = T[(w >> 8) & 0xff], e2 = T[(w >> 16) & 0xff],
                     e3 = T[w >> 24];
        Emit(0, e0 | e1 << 24);
        Emit(1, e1 >> 8 | e2 << 16);
        Emit(2, e2 >> 16 | e3 << 8);
    }
    void PutPartial(CARD32 w, int fill) {
        const CARD32 e0 = T[w & 0xff], e1 = T[(w >> 8) & 0xff], e2 = T[(w >> 16) & 0xff],
                     e3 = T[w >> 24];
        // The fixed-base forms send a partial word's pieces all to the base.
        Emit(0, e0 | e1 << 24);
        // Ten source bits triple to 30 and fit one word; 11 make 33 and need a second. Likewise 21
        // make 63, still two words, and 22 make 66, which takes the third.
        if (fill > 10) Emit(Fixed ? 0 : 1, e1 >> 8 | e2 << 16);
        if (fill > 21) Emit(Fixed ? 0 : 2, e2 >> 16 | e3 << 8);
    }
};

// Packs pieces of varying width into 32-bit words, lowest bit first, and hands each full word to
// the output policy. Between calls fill is 0 to 31 and the bits of acc from fill upwards are zero;
// Add, Skip and PadToByte all rely on both. Padding and skipping therefore need only move fill.
template <class Out> struct Accumulator {
    // Open to the callers: the block writers set its address back between rows while unfinished
    // bits wait in acc.
    Out out;
    CARD32 acc = 0;
    int fill = 0;
    // Appends the low n bits (1 to 32) of piece; bits above n are the
    // caller's to clear.
    void Add(CARD32 piece, int n) {
        // Bits that do not fit fall off the top here and are fetched again from piece below.
        acc |= piece << fill;
        if (fill + n >= 32) {
            out.Put(acc);
            // With fill 30 and a 6-bit piece, two bits complete the word, the other four come from
            // piece >> 2, and fill goes to -2 and then to 4. When fill is 0 the whole piece has
            // gone out; the test avoids a shift by 32, which is undefined.
            acc = fill ? piece >> (32 - fill) : 0;
            fill -= 32;
        }
        fill += n;
    }
    // Moves on n (0 to 32) pixels with nothing set.
    void Skip(int n) {
        // With fill 20 and n 20 the current word goes out with its top 12 bits clear, and the next
        // starts with 8 clear pixels. One word at most can complete, hence the limit of 32 on n.
        if (fill + n >= 32) {
            out.Put(acc);
            acc = 0;
            fill -= 32;
        }
        fill += n;
    }
    void PadToByte() {
        // A fill of 13 becomes 16 and 0 stays 0. From 25 upwards it reaches 32, and the word must
        // go out now, because a fill of 32 would make the next Add shift by 32.
        fill = (fill + 7) & ~7;
        if (fill == 32) {
            out.Put(acc);
            acc = 0;
            fill = 0;
        }
    }
    CARD32* Finish() {
        // A stream ending exactly on a word boundary has nothing pending, so no empty word follows
        // it. The policy gets the fill because a tripled remainder takes one to three words.
        if (fill > 0) out.PutPartial(acc, fill);
        return out.p;
    }
};

template <bool MSB, bool Fixed>
CARD32* BitmapScanline(CARD32* base, const unsigned char* src, int nbytes) {
    WordOut<MSB, Fixed> out{base};
    // Whole words first, in rounds of four and then singly, then the odd bytes. For 23 bytes that
    // is one round, one single word and a last word holding 3 bytes.
    int n = nbytes / 4;
    for (; n >= 4; n -= 4, src += 16) {
        out.Put(LoadWord(src));
        out.Put(LoadWord(src + 4));
        out.Put(LoadWord(src + 8));
        out.Put(LoadWord(src + 12));
    }
    for (; n > 0; n--, src += 4)
        out.Put(LoadWord(src));
    // Loading only the remaining bytes keeps the read inside the row; the upper part of the word
    // is zero.
    if (const int rest = nbytes & 3) out.Put(LoadBytes(src, rest));
    return out.p;
}

template <bool MSB, bool Fixed>
CARD32* BitmapScanline3(CARD32* base, const unsigned char* src, int w) {
    // Here w counts pixels, where BitmapScanline counts bytes. A width of 40 gives three words for
    // the first 32 pixels, then one word with the 24 tripled bits of the last 8.
    TripleOut<MSB, Fixed> out{base};
    for (; w >= 32; w -= 32, src += 4)
        out.Put(LoadWord(src));
    // The byte count is rounded up, so bits past w in the last byte are sent along uncleared.
    if (w > 0) out.PutPartial(LoadBytes(src, (w + 7) / 8), w);
    return out.p;
}

// How many glyphs of a width make up a run of whole words: 16 of width 6 are 96 bits, three words,
// and 32 of width 9 are 288 bits, nine words. Zero means there is no group writer. A width given a
// size here needs its entry in all four rows of glyphwidth_function, as TextScanline calls the
// entry without testing it.
constexpr int GroupSize(int w) {
    switch (w) {
    case 6:
    case 10:
    case 14:
    case 18:
        return 16;
    case 8:
    case 12:
    case 16:
        return 8;
    case 9:
        return 32;
    case 24:
        return 4;
    default:
        return 0;
    }
}

// A group of G glyphs of width W, the first landing at bit 0, as whole
// words with fixed shifts.
template <int W, class Out> void Group(Out& out, CARD32* const* glyphp, int line) {
    constexpr int G = GroupSize(W);
    // Holds the group to whole words, so fill is back at 0 after the last glyph and the bits kept
    // in acc are none. That is why the loop needs no final store.
    static_assert((G * W) % 32 == 0);
    CARD32 acc = 0;
    int fill = 0;
    for (int k = 0; k < G; k++) {
        // A glyph has one word per row, its leftmost pixel in bit 0. Bits at W and above must be
        // clear, or they would run into the next glyph.
        const CARD32 piece = glyphp[k][line];
        acc |= piece << fill;
        // The same carry step as Accumulator::Add, but with W and G known when compiled. At width
        // 12 the third glyph starts at 24, completes the word with 8 bits and leaves 4 for the
        // next.
        if (fill + W >= 32) {
            out.Put(acc);
            acc = fill ? piece >> (32 - fill) : 0;
            fill -= 32;
        }
        fill += W;
    }
}

template <int W, bool MSB, bool Fixed>
CARD32* GroupWriter(CARD32* base, CARD32* const* glyphp, int line, int nglyph) {
    constexpr int G = GroupSize(W);
    WordOut<MSB, Fixed> out{base};
    // Glyphs short of a full group are not drawn; TextScanline passes exact multiples and deals
    // with the rest itself.
    for (; nglyph >= G; nglyph -= G, glyphp += G)
        Group<W>(out, glyphp, line);
    return out.p;
}

// The group writers of each form; the incrementing widths 6 and 8 carry a P.
constexpr cvnGroupWriterProc DrawTextScanlineWidth6P = GroupWriter<6, false, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth6PMSBFirst = GroupWriter<6, true, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth6FixedBase = GroupWriter<6, false, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth6MSBFirstFixedBase = GroupWriter<6, true, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth8P = GroupWriter<8, false, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth8PMSBFirst = GroupWriter<8, true, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth8FixedBase = GroupWriter<8, false, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth8MSBFirstFixedBase = GroupWriter<8, true, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth9 = GroupWriter<9, false, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth9MSBFirst = GroupWriter<9, true, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth9FixedBase = GroupWriter<9, false, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth9MSBFirstFixedBase = GroupWriter<9, true, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth10 = GroupWriter<10, false, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth10MSBFirst = GroupWriter<10, true, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth10FixedBase = GroupWriter<10, false, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth10MSBFirstFixedBase = GroupWriter<10, true, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth12 = GroupWriter<12, false, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth12MSBFirst = GroupWriter<12, true, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth12FixedBase = GroupWriter<12, false, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth12MSBFirstFixedBase = GroupWriter<12, true, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth14 = GroupWriter<14, false, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth14MSBFirst = GroupWriter<14, true, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth14FixedBase = GroupWriter<14, false, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth14MSBFirstFixedBase = GroupWriter<14, true, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth16 = GroupWriter<16, false, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth16MSBFirst = GroupWriter<16, true, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth16FixedBase = GroupWriter<16, false, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth16MSBFirstFixedBase = GroupWriter<16, true, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth18 = GroupWriter<18, false, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth18MSBFirst = GroupWriter<18, true, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth18FixedBase = GroupWriter<18, false, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth18MSBFirstFixedBase = GroupWriter<18, true, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth24 = GroupWriter<24, false, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth24MSBFirst = GroupWriter<24, true, false>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth24FixedBase = GroupWriter<24, false, true>;
constexpr cvnGroupWriterProc DrawTextScanlineWidth24MSBFirstFixedBase = GroupWriter<24, true, true>;

} // namespace

// The first index is the form, 1 for most significant bit first plus 2 for a fixed base, the same
// sum TextScanline calculates. The second is the glyph width less one, so width 6 is entry 5.
// Entries are null exactly where GroupSize gives 0, and the two must change together.
const std::array<cvnGroupWriterProcRow, 4> glyphwidth_function = {{
    cvnGroupWriterProcRow{nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          DrawTextScanlineWidth6P,
                          nullptr,
                          DrawTextScanlineWidth8P,
                          DrawTextScanlineWidth9,
                          DrawTextScanlineWidth10,
                          nullptr,
                          DrawTextScanlineWidth12,
                          nullptr,
                          DrawTextScanlineWidth14,
                          nullptr,
                          DrawTextScanlineWidth16,
                          nullptr,
                          DrawTextScanlineWidth18,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          DrawTextScanlineWidth24,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr},
    cvnGroupWriterProcRow{nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          DrawTextScanlineWidth6PMSBFirst,
                          nullptr,
                          DrawTextScanlineWidth8PMSBFirst,
                          DrawTextScanlineWidth9MSBFirst,
                          DrawTextScanlineWidth10MSBFirst,
                          nullptr,
                          DrawTextScanlineWidth12MSBFirst,
                          nullptr,
                          DrawTextScanlineWidth14MSBFirst,
                          nullptr,
                          DrawTextScanlineWidth16MSBFirst,
                          nullptr,
                          DrawTextScanlineWidth18MSBFirst,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          DrawTextScanlineWidth24MSBFirst,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr},
    cvnGroupWriterProcRow{nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          DrawTextScanlineWidth6FixedBase,
                          nullptr,
                          DrawTextScanlineWidth8FixedBase,
                          DrawTextScanlineWidth9FixedBase,
                          DrawTextScanlineWidth10FixedBase,
                          nullptr,
                          DrawTextScanlineWidth12FixedBase,
                          nullptr,
                          DrawTextScanlineWidth14FixedBase,
                          nullptr,
                          DrawTextScanlineWidth16FixedBase,
                          nullptr,
                          DrawTextScanlineWidth18FixedBase,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          DrawTextScanlineWidth24FixedBase,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr},
    cvnGroupWriterProcRow{nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          DrawTextScanlineWidth6MSBFirstFixedBase,
                          nullptr,
                          DrawTextScanlineWidth8MSBFirstFixedBase,
                          DrawTextScanlineWidth9MSBFirstFixedBase,
                          DrawTextScanlineWidth10MSBFirstFixedBase,
                          nullptr,
                          DrawTextScanlineWidth12MSBFirstFixedBase,
                          nullptr,
                          DrawTextScanlineWidth14MSBFirstFixedBase,
                          nullptr,
                          DrawTextScanlineWidth16MSBFirstFixedBase,
                          nullptr,
                          DrawTextScanlineWidth18MSBFirstFixedBase,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          DrawTextScanlineWidth24MSBFirstFixedBase,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr},
}};

// Indexed by width less one, like the writer table: entry 5 is 16 for width 6, and entry 6 is 0
// for width 7.
const std::array<int, 32> glyphwidth_stretchsize = [] {
    std::array<int, 32> t{};
    for (int w = 1; w <= 32; w++)
        t[w - 1] = GroupSize(w);
    return t;
}();

namespace {

// Draws one pixel row of a text run: as many full groups as there are by the width's group writer,
// the rest glyph by glyph. Both halves give the same bit stream; the groups are only the quicker
// way.
template <bool MSB, bool Fixed>
CARD32* TextScanline(CARD32* base, CARD32* const* glyphp, int line, int nglyph, int gw) {
    constexpr int form = (MSB ? 1 : 0) + (Fixed ? 2 : 0);
    // The tables end at width 32, so the lookup must not be made with any other width.
    if (gw >= 1 && gw <= 32) {
        const int g = glyphwidth_stretchsize[gw - 1];
        // A zero size must be ruled out before the remainder below divides by it.
        if (g && nglyph >= g) {
            // For 40 glyphs of width 6, 32 go out as two groups in six words. The other 8 make 48
            // bits, which the accumulator sends as two more words.
            const int whole = nglyph - nglyph % g;
            base = glyphwidth_function[form][gw - 1](base, glyphp, line, whole);
            glyphp += whole;
            nglyph -= whole;
        }
    }
    // Groups end on a word boundary, so the accumulator can start empty at the address the group
    // writer returned.
    Accumulator<WordOut<MSB, Fixed>> a{{base}};
    for (int i = 0; i < nglyph; i++)
        a.Add(glyphp[i][line], gw);
    return a.Finish();
}

template <bool MSB, bool Fixed>
CARD32* TextScanline3(CARD32* base, CARD32* const* glyphp, int line, int nglyph, int gw) {
    // There is no group path here: glyph bits are packed untripled and TripleOut expands each word
    // as it leaves. Three glyphs of width 8 stay pending as 24 bits, and Finish turns them into
    // three words.
    Accumulator<TripleOut<MSB, Fixed>> a{{base}};
    for (int i = 0; i < nglyph; i++)
        a.Add(glyphp[i][line], gw);
    return a.Finish();
}

// Every row of the run in one stream; the incrementing forms go back to the
// window's start after a row that reached its end.
template <bool MSB, bool Fixed, bool BytePad>
CARD32* TextBlock(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph, int gw) {
    // One accumulator serves all the rows. Without byte padding a row therefore starts in the
    // middle of a word wherever the one before it stopped.
    Accumulator<WordOut<MSB, Fixed>> a{{base}};
    for (int line = 0; line < nlines; line++) {
        for (int i = 0; i < nglyph; i++)
            a.Add(glyphp[i][line], gw);
        // Three glyphs of width 6 take 18 bits and are padded to 24, so the next row starts on a
        // byte.
        if constexpr (BytePad) a.PadToByte();
        // The address is tested between rows only; within a row it runs on without a break. The
        // bits still held in acc are not touched and go out at the start of the window. The reset
        // goes to the window's own base, whatever address the caller passed in.
        if constexpr (!Fixed)
            if (reinterpret_cast<unsigned char*>(a.out.p) >=
                cvnAccelInfoRec.CPUToScreenColorExpandEnd)
                a.out.p = reinterpret_cast<CARD32*>(cvnAccelInfoRec.CPUToScreenColorExpandBase);
    }
    return a.Finish();
}

template <bool MSB>
CARD32* NonTETextScanline(CARD32* base, const NonTEGlyphInfo* glyphp, int line, int nglyph) {
    Accumulator<WordOut<MSB, false>> a{{base}};
    for (int i = 0; i < nglyph; i++) {
        const NonTEGlyphInfo& g = glyphp[i];
        // A glyph without width adds no pixels, and Add takes only pieces of 1 bit or more.
        if (g.width <= 0) continue;
        // The bits array begins at the glyph's first inked row: with firstline 2, row 5 is
        // bits[3]. Rows above or below must still move on by the width, or the glyphs after it
        // would shift left.
        if (line >= g.firstline && line <= g.lastline)
            a.Add(g.bits[line - g.firstline], g.width);
        else
            a.Skip(g.width);
    }
    return a.Finish();
}

template <bool MSB, bool Fixed>
CARD32* StippleScanline(CARD32* base, const CARD32* src, int, int stipplewidth, int startbyte,
                        int w) {
    Accumulator<WordOut<MSB, Fixed>> a{{base}};
    const unsigned char* row = reinterpret_cast<const unsigned char*>(src);
    // Nothing is stored for a start at or past the end of the stipple, such as byte 2 of a width
    // of 16. The test also makes left positive and the width nonzero, without which the loop below
    // would never use up w.
    if (stipplewidth <= 0 || startbyte < 0 || 8 * startbyte >= stipplewidth) return base;
    const unsigned char* p = row + startbyte;
    int left = stipplewidth - 8 * startbyte;
    while (w > 0) {
        // A piece stops at the end of the request or of the stipple row, whichever is nearer. For
        // a stipple of width 40 and a w of 100 from byte 0, the pieces are 32, 8, 32, 8 and 20.
        const int n = w < left ? w : left;
        // Taking a full word can bring left to exactly 0. The next pass then has n equal to 0,
        // adds nothing, and serves only to go back to the row's start.
        if (n >= 32) {
            a.Add(LoadWord(p), 32);
            p += 4;
            left -= 32;
            w -= 32;
        } else {
            // Only the bytes holding the n pixels: the row's data may end there.
            a.Add(LoadBytes(p, (n + 7) / 8) & stipplemask[n], n);
            // Either the row is used up and the stipple repeats from its first byte, or w is now 0
            // and the rewind no longer matters.
            w -= n;
            p = row;
            left = stipplewidth;
        }
    }
    return a.Finish();
}

// n (1 to 32) bits of a bitmap row from bit position at, in pixel order
// from bit 0; no byte past the last wanted bit is read.
inline CARD32 RowBits(const unsigned char* row, long at, int n) {
    // For bit 13 and n 10, the read starts in byte 1 at offset 5 and takes 3 bits, then 8 from
    // byte 2. That makes 11, and the mask cuts them to 10.
    const unsigned char* p = row + at / 8;
    int off = static_cast<int>(at % 8), got = 0;
    CARD32 v = 0;
    // Only the first byte can be entered part-way, so the offset is dropped after it. A full 32
    // bits from an odd position touch five bytes, and the surplus of the last one falls off the
    // top.
    for (; got < n; got += 8 - off, off = 0)
        v |= CARD32(*p++ >> off) << got;
    // Shifting a 32-bit one by 32 is undefined, so a full word skips the mask. The cut matters
    // because Accumulator::Add expects no bits above n.
    return n == 32 ? v : v & ((CARD32{1} << n) - 1);
}

// Rows of w pixels from pixel srcx of each, packed into one stream, each
// row rounded up to whole bytes with BytePad; the incrementing forms go
// back to the window's start after a row that reached its end.
template <bool MSB, bool Fixed, bool BytePad>
CARD32* BitmapBlock(CARD32* base, const unsigned char* src, int stride, int srcx, int w,
                    int nlines) {
    // As in TextBlock, one accumulator carries unfinished bits from each row to the next.
    Accumulator<WordOut<MSB, Fixed>> a{{base}};
    for (int line = 0; line < nlines; line++, src += stride) {
        // A row is cut into pieces the accumulator can take: 70 pixels go as 32, 32 and 6.
        for (int k = 0; k < w; k += 32) {
            const int n = w - k < 32 ? w - k : 32;
            // The position is added up as long, so a large srcx plus k does not overflow an int
            // where long is wider.
            a.Add(RowBits(src, long{srcx} + k, n), n);
        }
        // The padding follows the w pixels taken and not the source stride: 70 pixels become 72,
        // nine bytes.
        if constexpr (BytePad) a.PadToByte();
        // A fixed base has no address to take back, so this test is compiled only into the
        // incrementing forms.
        if constexpr (!Fixed)
            if (reinterpret_cast<unsigned char*>(a.out.p) >=
                cvnAccelInfoRec.CPUToScreenColorExpandEnd)
                a.out.p = reinterpret_cast<CARD32*>(cvnAccelInfoRec.CPUToScreenColorExpandBase);
    }
    return a.Finish();
}

} // namespace

// This and the functions after it give each template form a plain name. The template arguments are
// the bit order, then the addressing, then the byte padding where the writer has it. The return
// value is the address after the last word stored.
CARD32* cvnDrawBitmapScanline(CARD32* base, const unsigned char* src, int nbytes) {
    return BitmapScanline<false, false>(base, src, nbytes);
}
CARD32* cvnDrawBitmapScanlineMSBFirst(CARD32* base, const unsigned char* src, int nbytes) {
    return BitmapScanline<true, false>(base, src, nbytes);
}
// Every word goes to base, which is also what comes back.
CARD32* cvnDrawBitmapScanlineFixedBase(CARD32* base, const unsigned char* src, int nbytes) {
    return BitmapScanline<false, true>(base, src, nbytes);
}
CARD32* cvnDrawBitmapScanlineMSBFirstFixedBase(CARD32* base, const unsigned char* src, int nbytes) {
    return BitmapScanline<true, true>(base, src, nbytes);
}
CARD32* cvnDrawBitmapScanline3(CARD32* base, const unsigned char* src, int w) {
    return BitmapScanline3<false, false>(base, src, w);
}
CARD32* cvnDrawBitmapScanline3MSBFirst(CARD32* base, const unsigned char* src, int w) {
    return BitmapScanline3<true, false>(base, src, w);
}
// Whole source words go to base and the two words after it, a remainder to base alone; base comes
// back unchanged.
CARD32* cvnDrawBitmapScanline3FixedBase(CARD32* base, const unsigned char* src, int w) {
    return BitmapScanline3<false, true>(base, src, w);
}
CARD32* cvnDrawBitmapScanline3MSBFirstFixedBase(CARD32* base, const unsigned char* src, int w) {
    return BitmapScanline3<true, true>(base, src, w);
}
// Bits of a glyph row at gw and above must be clear, since neither the group writers nor the
// accumulator mask them.
CARD32* cvnDrawTextScanline(CARD32* base, CARD32* const* glyphp, int line, int nglyph, int gw) {
    return TextScanline<false, false>(base, glyphp, line, nglyph, gw);
}
CARD32* cvnDrawTextScanlineMSBFirst(CARD32* base, CARD32* const* glyphp, int line, int nglyph,
                                    int gw) {
    return TextScanline<true, false>(base, glyphp, line, nglyph, gw);
}
CARD32* cvnDrawTextScanlineFixedBase(CARD32* base, CARD32* const* glyphp, int line, int nglyph,
                                     int gw) {
    return TextScanline<false, true>(base, glyphp, line, nglyph, gw);
}
CARD32* cvnDrawTextScanlineMSBFirstFixedBase(CARD32* base, CARD32* const* glyphp, int line,
                                             int nglyph, int gw) {
    return TextScanline<true, true>(base, glyphp, line, nglyph, gw);
}
// The caller must allow for three times the words of the untripled form; gw is still the width
// before tripling.
CARD32* cvnDrawTextScanline3(CARD32* base, CARD32* const* glyphp, int line, int nglyph, int gw) {
    return TextScanline3<false, false>(base, glyphp, line, nglyph, gw);
}
CARD32* cvnDrawTextScanline3MSBFirst(CARD32* base, CARD32* const* glyphp, int line, int nglyph,
                                     int gw) {
    return TextScanline3<true, false>(base, glyphp, line, nglyph, gw);
}
CARD32* cvnDrawTextScanline3FixedBase(CARD32* base, CARD32* const* glyphp, int line, int nglyph,
                                      int gw) {
    return TextScanline3<false, true>(base, glyphp, line, nglyph, gw);
}
CARD32* cvnDrawTextScanline3MSBFirstFixedBase(CARD32* base, CARD32* const* glyphp, int line,
                                              int nglyph, int gw) {
    return TextScanline3<true, true>(base, glyphp, line, nglyph, gw);
}
// The rows form one unbroken bit stream, and only the last word of the whole block is filled up
// with zeros.
CARD32* cvnDrawTextNoPad(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph, int gw) {
    return TextBlock<false, false, false>(base, glyphp, nlines, nglyph, gw);
}
CARD32* cvnDrawTextNoPadMSBFirst(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph,
                                 int gw) {
    return TextBlock<true, false, false>(base, glyphp, nlines, nglyph, gw);
}
CARD32* cvnDrawTextNoPadFixedBase(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph,
                                  int gw) {
    return TextBlock<false, true, false>(base, glyphp, nlines, nglyph, gw);
}
CARD32* cvnDrawTextNoPadMSBFirstFixedBase(CARD32* base, CARD32* const* glyphp, int nlines,
                                          int nglyph, int gw) {
    return TextBlock<true, true, false>(base, glyphp, nlines, nglyph, gw);
}
// Rows start on byte boundaries, not on words: a row of 18 bits takes 3 bytes, and the next shares
// its word.
CARD32* cvnDrawTextBytePad(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph, int gw) {
    return TextBlock<false, false, true>(base, glyphp, nlines, nglyph, gw);
}
CARD32* cvnDrawTextBytePadMSBFirst(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph,
                                   int gw) {
    return TextBlock<true, false, true>(base, glyphp, nlines, nglyph, gw);
}
CARD32* cvnDrawTextBytePadFixedBase(CARD32* base, CARD32* const* glyphp, int nlines, int nglyph,
                                    int gw) {
    return TextBlock<false, true, true>(base, glyphp, nlines, nglyph, gw);
}
CARD32* cvnDrawTextBytePadMSBFirstFixedBase(CARD32* base, CARD32* const* glyphp, int nlines,
                                            int nglyph, int gw) {
    return TextBlock<true, true, true>(base, glyphp, nlines, nglyph, gw);
}
// The stride has no effect on the result: src must already point to the wanted stipple row. The
// start is given in whole bytes, so a shift of fewer than 8 pixels is not handled here.
CARD32* cvnDrawStippleScanline(CARD32* base, const CARD32* src, int stride, int stipplewidth,
                               int startbyte, int w) {
    return StippleScanline<false, false>(base, src, stride, stipplewidth, startbyte, w);
}
CARD32* cvnDrawStippleScanlineMSBFirst(CARD32* base, const CARD32* src, int stride,
                                       int stipplewidth, int startbyte, int w) {
    return StippleScanline<true, false>(base, src, stride, stipplewidth, startbyte, w);
}
CARD32* cvnDrawStippleScanlineFixedBase(CARD32* base, const CARD32* src, int stride,
                                        int stipplewidth, int startbyte, int w) {
    return StippleScanline<false, true>(base, src, stride, stipplewidth, startbyte, w);
}
CARD32* cvnDrawStippleScanlineMSBFirstFixedBase(CARD32* base, const CARD32* src, int stride,
                                                int stipplewidth, int startbyte, int w) {
    return StippleScanline<true, true>(base, src, stride, stipplewidth, startbyte, w);
}
// Glyph widths may differ here, so there is no group path; each glyph brings its own width and row
// range.
CARD32* cvnDrawNonTETextScanline(CARD32* base, const NonTEGlyphInfo* glyphp, int line, int nglyph) {
    return NonTETextScanline<false>(base, glyphp, line, nglyph);
}
CARD32* cvnDrawNonTETextScanlineMSBFirst(CARD32* base, const NonTEGlyphInfo* glyphp, int line,
                                         int nglyph) {
    return NonTETextScanline<true>(base, glyphp, line, nglyph);
}

// Unlike the scanline form, this one starts at any pixel srcx and takes its width in pixels;
// stride is the distance between rows in bytes.
CARD32* cvnDrawBitmapNoPad(CARD32* base, const unsigned char* src, int stride, int srcx, int w,
                           int nlines) {
    return BitmapBlock<false, false, false>(base, src, stride, srcx, w, nlines);
}
CARD32* cvnDrawBitmapNoPadMSBFirst(CARD32* base, const unsigned char* src, int stride, int srcx,
                                   int w, int nlines) {
    return BitmapBlock<true, false, false>(base, src, stride, srcx, w, nlines);
}
CARD32* cvnDrawBitmapNoPadFixedBase(CARD32* base, const unsigned char* src, int stride, int srcx,
                                    int w, int nlines) {
    return BitmapBlock<false, true, false>(base, src, stride, srcx, w, nlines);
}
CARD32* cvnDrawBitmapNoPadMSBFirstFixedBase(CARD32* base, const unsigned char* src, int stride,
                                            int srcx, int w, int nlines) {
    return BitmapBlock<true, true, false>(base, src, stride, srcx, w, nlines);
}
// Each row is rounded up to whole bytes after its w pixels, whatever bit srcx starts on.
CARD32* cvnDrawBitmapBytePad(CARD32* base, const unsigned char* src, int stride, int srcx, int w,
                             int nlines) {
    return BitmapBlock<false, false, true>(base, src, stride, srcx, w, nlines);
}
CARD32* cvnDrawBitmapBytePadMSBFirst(CARD32* base, const unsigned char* src, int stride, int srcx,
                                     int w, int nlines) {
    return BitmapBlock<true, false, true>(base, src, stride, srcx, w, nlines);
}
CARD32* cvnDrawBitmapBytePadFixedBase(CARD32* base, const unsigned char* src, int stride, int srcx,
                                      int w, int nlines) {
    return BitmapBlock<false, true, true>(base, src, stride, srcx, w, nlines);
}
CARD32* cvnDrawBitmapBytePadMSBFirstFixedBase(CARD32* base, const unsigned char* src, int stride,
                                              int srcx, int w, int nlines) {
    return BitmapBlock<true, true, true>(base, src, stride, srcx, w, nlines);
}
