// The "XC-FaxG42D" coder against hand-made codes, and round trips of
// random bitmaps of odd sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "extensions/lbx/lbxfax.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Two of these in a row make the end-of-block code, EOFB, that closes each bitmap.
const std::string kEol = "000000000001";

// The code as a string of bits, most significant first.
std::string Bits(const Bytes& code, int n) {
    // Turns the first n bytes into text, so that a failed comparison shows the codes themselves.
    std::string s;
    for (int i = 0; i < n; i++)
        for (int b = 7; b >= 0; b--)
            s += (code[static_cast<std::size_t>(i)] >> b) & 1 ? '1' : '0';
    return s;
}

// The expected code: the modes and runs given, EOFB, 0 bits to the byte.
std::string Framed(const std::string& body) {
    // Two white lines have the body 11. With the 24 bits of EOFB that is 26, filled up to 32,
    // which gives the bytes C0 04 00 40 used as a fixture below.
    std::string s = body + kEol + kEol;
    while (s.size() % 8)
        s += '0';
    return s;
}

std::string Encode(Bytes image, int width, int bytesPerLine, int space = 4096) {
    Bytes out(static_cast<std::size_t>(space));
    // If the encoder left the length unset, the -1 would make Bits return an empty string, and the
    // comparison in the caller would fail.
    int length = -1;
    EXPECT_EQ(0,
              LbxImageEncodeFaxG42D(image.data(), out.data(), space, static_cast<int>(image.size()),
                                    width, bytesPerLine, FALSE, &length));
    return Bits(out, length);
}

TEST(LbxFax, AllWhiteLinesAreTwoVerticalCodesThenTheEnd) {
    // A 1 bit is white. The line above the first counts as white too, so each white line changes
    // just where its reference does, at the end, and costs the single bit of a vertical code with
    // offset 0.
    const Bytes white(4, 0xFF);
    const std::string code = Encode(white, 16, 2);
    EXPECT_EQ(Framed("1"
                     "1"),
              code);
    // The same code, written by hand, decodes back.
    const Bytes fixture = {0xC0, 0x04, 0x00, 0x40};
    // Filled with a value that is neither all white nor all black, so that bytes the decoder did
    // not write would show.
    Bytes image(4, 0x5A);
    EXPECT_EQ(4, LbxImageDecodeFaxG42D(fixture.data(), 4, image.data(), 4, 16, 2, FALSE));
    EXPECT_EQ(white, image);
}

TEST(LbxFax, CodesOfModesAndLongRuns) {
    struct Case {
        const char* name;
        Bytes image;
        int width;
        std::string body;
    };
    // A line of 3010 pixels takes 377 bytes. Byte 375 starts at pixel 3000, so clearing the last
    // two bytes leaves 10 black pixels inside the width and 6 bits of padding.
    Bytes longRun(377, 0xFF);
    longRun[375] = longRun[376] = 0x00;
    const Case cases[] = {
        // Horizontal mode, a white run of 0, then the black run of 16.
        {"all black", Bytes(2, 0x00), 16,
         "001"
         "00110101"
         "0000010111"},
        // White 3000 as 2560 + 384 + 56, then black 10.
        {"run of 3000", longRun, 3010,
         "001"
         "000000011111"
         "00110111"
         "01011001"
         "0000100"},
    };
    // Both images are a single line under the imaginary white one. The change at 0 or 3000 lies
    // more than 3 pixels from the reference's at 16 or 3010, too far for a vertical code, so
    // horizontal mode is needed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int bpl = (c.width + 7) / 8;
        EXPECT_EQ(Framed(c.body), Encode(c.image, c.width, bpl));
    }
}

TEST(LbxFax, CodeNoShorterThanTheImageIsAFailure) {
    Bytes white(4, 0xFF), out(4);
    int length = -1;
    // The code for this image is exactly 4 bytes, and filling all the space given already counts
    // as failure. The limit is that space and not the image's size: the round trips below accept
    // code longer than a one-byte image.
    EXPECT_EQ(3, LbxImageEncodeFaxG42D(white.data(), out.data(), 4, 4, 16, 2, FALSE, &length));
    EXPECT_EQ(0, length);
}

Bytes Random(std::mt19937& rng, std::size_t n) {
    // Runs rather than noise, as bitmaps have: bytes repeat a while.
    Bytes b(n);
    std::uniform_int_distribution<int> byte(0, 255), keep(0, 3);
    unsigned char v = 0xFF;
    for (auto& x : b) {
        // A new byte is drawn about one time in four, so a value lasts four bytes on average.
        if (!keep(rng)) v = static_cast<unsigned char>(byte(rng));
        x = v;
    }
    return b;
}

TEST(LbxFax, TheReverseFlagLeavesTheImageAndCodesTheTurnedBytes) {
    std::mt19937 rng(7);
    // 45 pixels occupy 6 of the 7 bytes, so each line has unused bits and an unused byte as well.
    const int width = 45, bpl = 7, lines = 9;
    Bytes image = Random(rng, bpl * lines);
    const Bytes before = image;
    Bytes turned = image;
    for (auto& b : turned) {
        unsigned char r = 0;
        // Mirrors the byte, bit i going to bit 7 - i: 0x01 becomes 0x80.
        for (int i = 0; i < 8; i++)
            r = static_cast<unsigned char>(r | ((b >> i) & 1) << (7 - i));
        b = r;
    }
    Bytes out(4096), plain(4096);
    int n = 0, m = 0;
    ASSERT_EQ(0, LbxImageEncodeFaxG42D(image.data(), out.data(), 4096,
                                       static_cast<int>(image.size()), width, bpl, TRUE, &n));
    EXPECT_EQ(before, image);
    ASSERT_EQ(0, LbxImageEncodeFaxG42D(turned.data(), plain.data(), 4096,
                                       static_cast<int>(turned.size()), width, bpl, FALSE, &m));
    // Encoding with the flag must equal encoding the mirrored bytes without it.
    EXPECT_EQ(Bits(plain, m), Bits(out, n));
}

TEST(LbxFax, RandomBitmapsOfOddWidthsAndStridesRoundTrip) {
    std::mt19937 rng(11);
    for (int width : {1, 7, 13, 33, 100, 257}) {
        for (int extra : {0, 1, 3}) {
            for (int lines : {1, 5, 17}) {
                for (Bool reverse : {FALSE, TRUE}) {
                    SCOPED_TRACE(testing::Message() << width << "+" << extra << " x " << lines
                                                    << (reverse ? " reversed" : ""));
                    const int lineBytes = (width + 7) / 8, bpl = lineBytes + extra;
                    Bytes image = Random(rng, static_cast<std::size_t>(bpl * lines));
                    // Scattered pixels can cost more bits than they occupy, and EOFB alone takes 3
                    // bytes, so small or busy images need much more room than their own size.
                    const int space = 16 * static_cast<int>(image.size()) + 64;
                    Bytes code(static_cast<std::size_t>(space));
                    int n = 0;
                    ASSERT_EQ(0, LbxImageEncodeFaxG42D(image.data(), code.data(), space,
                                                       static_cast<int>(image.size()), width, bpl,
                                                       reverse, &n));
                    Bytes back(image.size(), 0x33);
                    const int produced =
                        LbxImageDecodeFaxG42D(code.data(), n, back.data(),
                                              static_cast<int>(back.size()), width, bpl, reverse);
                    // The count ends with the last line's pixels and leaves out its extra bytes.
                    // Width 13 with 3 extra bytes and 5 lines gives 4 * 5 + 2 = 22, although the
                    // buffer has 25.
                    EXPECT_EQ((lines - 1) * bpl + lineBytes, produced);
                    const int tail = width % 8;
                    // Keeps just the pixels in a line's last byte. For width 13 the tail is 5,
                    // giving 0xF8 in normal order and 0x1F in reversed order.
                    const unsigned char last =
                        !tail ? 0xFF
                              : static_cast<unsigned char>(reverse ? (1u << tail) - 1
                                                                   : 0xFF00u >> tail);
                    for (int y = 0; y < lines; y++) {
                        for (int x = 0; x < bpl; x++) {
                            const std::size_t at = static_cast<std::size_t>(y * bpl + x);
                            // The mask is 0 for the extra bytes, so they must come back as 0 and
                            // not as the 0x33 put there before, even after the last line.
                            const unsigned char mask = x < lineBytes - 1    ? 0xFF
                                                       : x == lineBytes - 1 ? last
                                                                            : 0;
                            ASSERT_EQ(image[at] & mask, back[at]) << "line " << y << " byte " << x;
                        }
                    }
                }
            }
        }
    }
}

TEST(LbxFax, CodeThatIsCutShortOrBadFailsAndDrawsNothing) {
    std::mt19937 rng(3);
    const int width = 64, bpl = 8, lines = 12;
    Bytes image = Random(rng, bpl * lines);
    Bytes code(4096);
    int n = 0;
    ASSERT_EQ(0, LbxImageEncodeFaxG42D(image.data(), code.data(), 4096,
                                       static_cast<int>(image.size()), width, bpl, FALSE, &n));
    struct Case {
        const char* name;
        Bytes code;
    };
    // The last case is EOFB and a byte of fill without any line before it.
    const Case cases[] = {
        {"half the code", Bytes(code.begin(), code.begin() + n / 2)},
        {"no code", Bytes(1, 0x00)},
        {"end of block first", {0x00, 0x10, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes back(image.size(), 0x33);
        EXPECT_EQ(0,
                  LbxImageDecodeFaxG42D(c.code.data(), static_cast<int>(c.code.size()), back.data(),
                                        static_cast<int>(back.size()), width, bpl, FALSE));
        // Failure clears the whole buffer, including lines that were decoded before the code went
        // wrong.
        EXPECT_EQ(Bytes(back.size(), 0x00), back);
    }
}

// A code written as bits, EOFB and the 0 fill after it.
Bytes Code(const std::string& body) {
    // Framed adds EOFB by itself, so a body lists only the codes of its lines, and a body that
    // stops early has EOFB where its next code belongs.
    const std::string bits = Framed(body);
    Bytes b(bits.size() / 8);
    // The reverse of Bits: bit i goes to byte i / 8, counted from the top, so bit 9 sets 0x40 in
    // byte 1.
    for (std::size_t i = 0; i < bits.size(); i++)
        if (bits[i] == '1') b[i / 8] = static_cast<unsigned char>(b[i / 8] | 0x80 >> (i % 8));
    return b;
}

// The image must already have its full size, because that and bpl fix how many lines are expected:
// 4 bytes at 2 per line are two lines.
int Decode(const Bytes& code, Bytes& image, int width, int bpl) {
    return LbxImageDecodeFaxG42D(code.data(), static_cast<int>(code.size()), image.data(),
                                 static_cast<int>(image.size()), width, bpl, FALSE);
}

// The first seven bits announce an extension and the last three select uncompressed mode; with 110
// instead, the code is refused below.
const std::string kUncompressed = "0000001"
                                  "111";

TEST(LbxFax, HandMadeCodesDecode) {
    struct Case {
        const char* name;
        int width;
        std::string body;
        Bytes image;
    };
    // In the first case the first line gets 2 + 1 + 5 + 5 + 2 = 15 pixels as given, and the
    // vertical code adds the sixteenth. On the second line the exit makes black the current
    // colour, so horizontal mode reads its black run first: 011 is black 4 and 001000 white 12,
    // which gives 0x0F, 0xFF.
    const Case cases[] = {
        // Pixels as given, 0 white and 1 black: 01, 1, 00000, 00001, then
        // the exit after 00 with a white run next; V0 ends the line.  The
        // second line enters and leaves at once with a black run next.
        {"uncompressed mode",
         16,
         kUncompressed +
             "01"
             "1"
             "000001"
             "00001"
             "000000001"
             "0"
             "1" +
             kUncompressed +
             "0000001"
             "1"
             "001"
             "011"
             "001000",
         {0x9F, 0xF7, 0x0F, 0xFF}},
        // White 3 and black 20 on a line of 10: the black run stops at the
        // end, and the next line is coded against what was drawn.
        {"black run past the end",
         10,
         "001"
         "1000"
         "00001101000"
         "1"
         "1",
         {0xE0, 0x00, 0xE0, 0x00}},
        // White 12 on a line of 10 already ends it; black 2 follows.
        {"white run past the end",
         10,
         "001"
         "001000"
         "11"
         "1",
         {0xFF, 0xC0, 0xFF, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int bpl = (c.width + 7) / 8;
        Bytes image(c.image.size(), 0x5A);
        // These lines have no extra bytes, so a complete decode returns the size of the whole
        // image.
        EXPECT_EQ(static_cast<int>(c.image.size()), Decode(Code(c.body), image, c.width, bpl));
        EXPECT_EQ(c.image, image);
    }
}

TEST(LbxFax, BadCodesEndTheBitmapWithNothingDrawn) {
    struct Case {
        const char* name;
        std::string body;
    };
    // Two lines of 16; the first white line is fine in every case.
    const Case cases[] = {
        // A white run of 16, then EOFB where the black run's code belongs.
        {"no code for the second run", "1"
                                       "001"
                                       "101010"},
        {"no code for the first run", "1"
                                      "001"
                                      "000000000100"
                                      "11"},
        // The first line is white 1, black 15; VL3 puts a1 at -2.
        {"vertical before the line", "001"
                                     "000111"
                                     "000011000"
                                     "0000010"
                                     "1"},
        {"twelve zeros in uncompressed mode", "1" + kUncompressed + "000000000000" + "1"},
        {"another extension", "1"
                              "0000001"
                              "110"
                              "1"},
        {"uncompressed past the end", "1" + kUncompressed + "000001000001000001000001"},
        // White 4, black 2, and EOFB where the rest of the line belongs.
        {"end of block inside a line", "1"
                                       "001"
                                       "1011"
                                       "11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image(4, 0x5A);
        EXPECT_EQ(0, Decode(Code(c.body), image, 16, 2));
        // The good first line is wiped too, so a caller never gets a partly drawn bitmap along
        // with the result 0.
        EXPECT_EQ(Bytes(4, 0x00), image);
    }
}

} // namespace
