// Fax, TIFF and JPEG images through photoflos over the wire, in both byte
// orders: exported streams read by the test's own slow decoders, imported
// back to the pixels sent, short and mismatched streams, and the stored
// form a photomap gets when the server chooses it.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/jpeg_decoder.h"
#include "unit/codec/fax_helpers.h"
#include "xie.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;

// Minor request codes, handed to Req(), which combines them with what wirexie::Query() found for
// this connection.
constexpr std::uint8_t CreatePhotomap = 9, QueryPhotomap = 11, CreatePhotospace = 14,
                       ExecuteImmediate = 16, PutClientData = 22, GetClientData = 23;
// Both are offsets: ExpectFloError() adds FloErrorOffset to codes_.error and Events() adds its
// argument to codes_.event, so neither is a code seen on the wire by itself.
constexpr std::uint8_t FloErrorOffset = 6, DecodeNotify = 1;
constexpr std::uint16_t ICPhoto = 2, IPhoto = 7, ECPhoto = 31, EPhoto = 36;
// Flo error codes, compared with byte 11 of an error message; the technique numbers below are a
// separate numbering, so Technique = 17 here does not clash with them.
constexpr std::uint8_t Value = 18, Technique = 17, Implementation = 19;
// The same numbers name a technique when importing, exporting and storing, and are what
// QueryTechnique() and bytes 20-21 of a DecodeNotify event give back.
constexpr std::uint16_t Single = 2, Triple = 3, G31D = 4, G32D = 6, G42D = 8, Jpeg = 10, Tiff2 = 14,
                        PackBits = 16, ServerChoice = 1;

// Images: one byte per pixel per band.
struct Picture {
    // Only px[0] to px[bands - 1] are filled, row by row without padding, so pixel (x, y) is at y
    // * width + x. A byte holds one pixel even when levels is 2 or 16; packing into bits happens
    // in Plane().
    std::uint32_t width = 0, height = 0;
    unsigned bands = 1;
    std::uint32_t levels = 256;
    std::vector<std::uint8_t> px[3];
};

// A bitonal picture of the fax helpers' image: value 1 where the pixel is
// not the white one.
Picture Bitonal(const faxtest::Image& im, std::uint32_t width, int white) {
    Picture p;
    p.width = width;
    p.height = static_cast<std::uint32_t>(im.size());
    p.levels = 2;
    // The helper image marks black with a nonzero byte. With white 1 a black pixel becomes 0 and a
    // white one 1; with white 0 the values come out the other way round.
    for (const auto& row : im)
        for (std::uint8_t black : row)
            p.px[0].push_back(static_cast<std::uint8_t>(black ? !white : white));
    return p;
}

// Smooth gradients with some texture, as photographs have.
Picture Photo(std::uint32_t w, std::uint32_t h, unsigned bands) {
    Picture p;
    p.width = w;
    p.height = h;
    p.bands = bands;
    // Each band is the same pattern shifted by 11 columns and 5 rows per band, so bands that get
    // swapped on the way do not match. Values stay between 28 and 231 (128 plus or minus 100, plus
    // 0 to 3), so the cast to a byte cannot wrap.
    for (unsigned b = 0; b < bands; b++)
        for (std::uint32_t y = 0; y < h; y++)
            for (std::uint32_t x = 0; x < w; x++)
                p.px[b].push_back(static_cast<std::uint8_t>(
                    128 + 100 * std::sin((x + 11.0 * b) / 14.0) * std::cos((y + 5.0 * b) / 19.0) +
                    (x * 3 + y * 5 + b) % 4));
    return p;
}

// Uncompressed planes: one-bit pixels least significant first, bytes as
// they are; each line padded to a byte.
Bytes Plane(const Picture& p, unsigned b) {
    if (p.levels == 2) {
        // Rounds up to whole bytes: a width of 77 gives 10 bytes, with the top 3 bits of the last
        // one unused. They stay 0, and since tests compare whole planes byte for byte, the
        // server's exports must have them 0 as well.
        std::size_t row = (p.width + 7) / 8;
        Bytes out(row * p.height, 0);
        // Pixel x lands in byte x / 8 at bit x % 8, so pixel 10 is bit 2 of the second byte. This
        // matches the bit order that the uncompressed parameters below ask for.
        for (std::uint32_t y = 0; y < p.height; y++)
            for (std::uint32_t x = 0; x < p.width; x++)
                if (p.px[0][std::size_t{y} * p.width + x])
                    out[y * row + x / 8] |= static_cast<std::uint8_t>(1u << (x % 8));
        return out;
    }
    return p.px[b];
}

// Mirrors the bits within each byte and leaves the byte order alone: 0x06 becomes 0x60. The
// argument is a copy, so the caller's stream is still there to be imported afterwards.
Bytes Reversed(Bytes b) {
    for (std::uint8_t& v : b) {
        std::uint8_t r = 0;
        for (int i = 0; i < 8; i++)
            r = static_cast<std::uint8_t>(r | ((v >> i & 1) << (7 - i)));
        v = r;
    }
    return b;
}

class XieCodingTest : public wiretest::ServerSuite {
  protected:
    // Every flo of a test runs in the one photospace made here. A failed ASSERT in SetUp() makes
    // googletest skip the test body, so tests may rely on codes_ and space_ being set.
    void SetUp() override {
        Open(a_);
        codes_ = wirexie::Query(a_);
        ASSERT_TRUE(codes_.present);
        space_ = a_.NewId();
        ASSERT_FALSE(a_.Do(Req(CreatePhotospace).Put32(space_)));
    }
    wire::Request Req(std::uint8_t minor) const { return wirexie::Request(a_, codes_, minor); }
    wirexie::Element Element(std::uint16_t type) const { return wirexie::Element(Order(), type); }
    // Returns the element it was given. Callers pass a local and return the result by value, so
    // the element is copied out before the local goes away.
    static wirexie::Element& Add(wirexie::Element& e, const Bytes& b) {
        for (std::uint8_t v : b)
            e.U8(v);
        return e;
    }
    // The uncompressed parameters of a picture's planes.
    static Bytes UncompressedDecode(const Picture& p) {
        // Only bitonal pictures are packed to one bit; a picture of 16 levels still travels as a
        // byte per pixel, as Plane() leaves it. The lists here and in UncompressedEncode() must
        // have a multiple of four bytes, because the elements state parameter lengths in 4-byte
        // units.
        std::uint8_t stride = p.levels == 2 ? 1 : 8;
        if (p.bands == 1) return {1, 1, stride, 0, 1, 0, 0, 0};
        return {0, 0, 0, 1, 8, 8, 8, 1, 1, 1, 1, 1, 2, 0, 0, 0};
    }
    static Bytes UncompressedEncode(const Picture& p) {
        std::uint8_t stride = p.levels == 2 ? 1 : 8;
        if (p.bands == 1) return {1, 1, stride, 1};
        return {8, 8, 8, 1, 1, 1, 1, 1, 1, 2, 0, 0};
    }
    wirexie::Element Import(const Picture& p, std::uint16_t number, const Bytes& parms,
                            bool notify = false, std::uint32_t height = 0) const {
        // A nonzero height overrides the picture's own, which lets a test declare an image that
        // does not fit the stream it sends.
        wirexie::Element e = Element(ICPhoto);
        e.U8(notify).U8(p.bands == 3 ? 2 : 1).U16(0);
        // Writes three widths, then three heights, then three level counts, with 0 for bands the
        // picture lacks. A grey 83 by 61 picture gives 83, 0, 0, 61, 0, 0, 256, 0, 0.
        for (int field = 0; field < 3; field++)
            for (unsigned b = 0; b < 3; b++)
                e.U32(b >= p.bands ? 0
                      : field == 0 ? p.width
                      : field == 1 ? (height ? height : p.height)
                                   : p.levels);
        // The length counts 4-byte units, so 16 bytes of parameters are announced as 4 and an
        // empty list as 0.
        e.U16(number).U16(static_cast<std::uint16_t>(parms.size() / 4));
        return Add(e, parms);
    }
    wirexie::Element Import(const Picture& p) const {
        return Import(p, p.bands == 3 ? Triple : Single, UncompressedDecode(p));
    }
    wirexie::Element Export(std::uint16_t src, std::uint16_t number, const Bytes& parms) const {
        // src is the position of the source in the flo's element list, counted from 1. Fetch()
        // asks for element 2 by default, so lists put the source first and the export second.
        wirexie::Element e = Element(ECPhoto);
        e.U16(src).U8(1).U8(0).U16(number).U16(static_cast<std::uint16_t>(parms.size() / 4));
        return Add(e, parms);
    }
    wirexie::Element Export(std::uint16_t src, const Picture& p) const {
        return Export(src, p.bands == 3 ? Triple : Single, UncompressedEncode(p));
    }
    wirexie::Element Store(std::uint16_t src, std::uint32_t map, std::uint16_t number,
                           const Bytes& parms) const {
        wirexie::Element e = Element(EPhoto);
        e.U16(src).U16(0).U32(map).U16(number).U16(static_cast<std::uint16_t>(parms.size() / 4));
        return Add(e, parms);
    }
    wirexie::Element Load(std::uint32_t map) const {
        wirexie::Element e = Element(IPhoto);
        e.U32(map).U8(0).U8(0).U16(0);
        return e;
    }
    // Parameters with a 32-bit field at byte 4 in the client's order.
    Bytes WithWord(Bytes head, std::uint32_t v) const {
        // The word lands at byte 4 only if head has exactly four bytes. It goes through Put32
        // because a byte list written out in the test would suit just one of the two byte orders.
        Bytes w(4);
        wire::Put32(Order(), w.data(), v);
        head.insert(head.end(), w.begin(), w.end());
        return head;
    }
    Bytes JpegParms(std::uint8_t interleave, std::uint8_t order, std::uint8_t h0, std::uint8_t v0,
                    const Bytes& q = {}) const {
        // h0 and v0 are sampling factors of the first component and the other two stay at 1, so 2
        // and 2 leave the others at half resolution both ways. Bytes 8 and 9 give the length of q,
        // which follows the 16 fixed bytes; a 64-byte table makes 80 bytes in all.
        Bytes p = {interleave, order, h0, 1, 1, v0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        wire::Put16(Order(), p.data() + 8, static_cast<std::uint16_t>(q.size()));
        p.insert(p.end(), q.begin(), q.end());
        return p;
    }
    std::optional<wire::Message> Start(std::uint32_t flo,
                                       const std::vector<wirexie::Element>& list) {
        // Errors the server can tell from the elements alone come back here, and so do those of
        // flos that read a photomap. Faults in client data show up only in Send().
        wire::Request r = Req(ExecuteImmediate);
        r.Put32(space_).Put32(flo).Put16(static_cast<std::uint16_t>(list.size())).Put8(1).Put8(0);
        for (const auto& e : list)
            wirexie::Put(r, e);
        return a_.Do(r);
    }
    // Sends the data in pieces of at most `most` bytes; the first error.
    std::optional<wire::Message> Send(std::uint32_t flo, std::uint8_t band, const Bytes& data,
                                      std::size_t most) {
        std::optional<wire::Message> first;
        std::size_t at = 0;
        // The loop runs at least once, so empty data still sends one piece of no bytes marked as
        // the last; without that mark the server would not learn that the band has ended.
        do {
            // Pieces are 1 to most bytes long, cut to what is left. With most at 1 the remainder
            // is 0, so each piece is a single byte.
            std::size_t n = std::min<std::size_t>(data.size() - at, 1 + rng_() % most);
            wire::Request r = Req(PutClientData);
            r.Put32(space_).Put32(flo).Put16(1).Put8(at + n == data.size()).Put8(band);
            r.Put32(static_cast<std::uint32_t>(n)).PutBytes({data.data() + at, n}).Pad();
            auto e = a_.Do(r);
            // Sending goes on after an error, but only the first is kept, so a later complaint
            // about a flo that has already failed cannot hide the cause.
            if (e && !first) first = e;
            at += n;
        } while (at < data.size());
        return first;
    }
    // Everything the export (element 2) gives on the band.
    Bytes Fetch(std::uint32_t flo, std::uint8_t band, std::size_t most = 5000,
                std::uint16_t tag = 2) {
        Bytes out;
        // The bound turns a server that never reports an end into a finished, failing test instead
        // of a hang.
        for (int round = 0; round < 200000; round++) {
            wire::Request r = Req(GetClientData);
            // The limit on each reply varies from 1 to most bytes, so the export is read back in
            // pieces that do not line up with those sent.
            std::uint32_t max = static_cast<std::uint32_t>(1 + rng_() % most);
            r.Put32(space_).Put32(flo).Put32(max).Put16(tag).Put8(0).Put8(band);
            wire::Answer a = a_.Ask(r);
            if (!a.reply) {
                ADD_FAILURE() << "no data";
                break;
            }
            std::uint32_t n = a.reply->U32(8);
            auto extra = a.reply->Extra();
            // Takes the n bytes the reply counts and drops whatever follows them, while min keeps
            // a count larger than the reply from reading past its end.
            out.insert(out.end(), extra.begin(),
                       extra.begin() + std::min<std::size_t>(n, extra.size()));
            // Events that arrive while waiting for the reply are put back in the client's list;
            // otherwise Events() would miss them.
            for (auto& e : a.events)
                a_.events.push_back(e);
            std::uint8_t state = a.reply->U8(1);
            // State 3 ends the loop only when the reply is empty, because one that still brought
            // data may be followed by more.
            if (state == 1 || (state == 3 && n == 0)) break;
        }
        return out;
    }
    // Sends the picture's planes to an immediate flo of the import and the
    // export; the export's bands.
    std::vector<Bytes> Run(const std::vector<wirexie::Element>& list,
                           const std::vector<Bytes>& planes, std::size_t bands,
                           std::size_t most = 3000) {
        // A fresh number per flo keeps the data and results of one flo from mixing with another's.
        // All planes are sent before anything is fetched. Problems are reported with EXPECT, since
        // ASSERT cannot be used in a function that returns a value.
        std::uint32_t flo = ++floNumber_;
        auto started = Start(flo, list);
        EXPECT_FALSE(started) << "flo error " << int(started ? started->U8(11) : 0) << " element "
                              << (started ? started->U16(16) : 0);
        for (std::size_t k = 0; k < planes.size(); k++) {
            auto e = Send(flo, static_cast<std::uint8_t>(k), planes[k], most);
            EXPECT_FALSE(e) << "flo error " << int(e ? e->U8(11) : 0) << " value "
                            << (e ? e->U32(20) : 0);
        }
        std::vector<Bytes> out;
        // One entry is added per band even if Fetch() got nothing, so callers may index [0]
        // whenever they asked for a band. Flos that end in a Store pass 0 and have no output to
        // read.
        for (std::size_t k = 0; k < bands; k++)
            out.push_back(Fetch(flo, static_cast<std::uint8_t>(k)));
        return out;
    }
    std::vector<wire::Message> Events(std::uint8_t offset) {
        // The round trip makes sure that events already sent by the server have been read. The
        // list is not emptied here, so a test that counts events clears it before starting its
        // flo.
        a_.Sync();
        std::vector<wire::Message> out;
        for (auto& e : a_.events)
            if (e.EventCode() == codes_.event + offset) out.push_back(e);
        return out;
    }
    void ExpectFloError(const std::optional<wire::Message>& e, int code) const {
        // A failed ASSERT returns from this helper only, and the test goes on. Callers that look
        // at the error afterwards must check for themselves that there is one.
        ASSERT_TRUE(e) << "no flo error " << code;
        EXPECT_EQ(e->ErrorCode(), codes_.error + FloErrorOffset);
        EXPECT_EQ(e->U8(11), code);
    }
    std::uint16_t QueryTechnique(std::uint32_t map) {
        wire::Answer q = a_.Ask(Req(QueryPhotomap).Put32(map));
        EXPECT_TRUE(q.reply);
        // The 0 returned when there is no reply equals none of the technique constants, so the
        // caller's comparison fails too.
        return q.reply ? q.reply->U16(10) : 0;
    }

    std::uint32_t floNumber_ = 0;
    // A fixed seed, and a new fixture for each test, give the same sequence of piece sizes on
    // every run, so a failure that depends on where data is split can be repeated.
    std::mt19937 rng_{90};
    wiretest::Client a_;
    wirexie::Codes codes_;
    std::uint32_t space_ = 0;
};

// order is 1 for least significant bit first and 2 for most significant first; white is the pixel
// value that stands for white.
struct FaxCase {
    std::uint16_t number;
    std::uint8_t order;
    int white;
};

// The encode and decode parameters of a fax case.
Bytes FaxDecodeParms(const FaxCase& c) {
    // PackBits codes plain bits and knows no white, so that byte stays 0.
    if (c.number == PackBits) return {c.order, 1, 0, 0};
    return {c.order, 1, static_cast<std::uint8_t>(c.white), 0};
}

TEST_P(XieCodingTest, FaxStreamsReadByTheTestAndImportedBack) {
    const FaxCase cases[] = {{G31D, 2, 0},     {G31D, 1, 1},    {G32D, 2, 0},  {G32D, 1, 1},
                             {G42D, 2, 0},     {G42D, 1, 1},    {Tiff2, 2, 1}, {Tiff2, 1, 0},
                             {PackBits, 2, 0}, {PackBits, 1, 0}};
    // The seeds differ, so the two byte orders are tried on different images, yet each run repeats
    // its own.
    std::mt19937 rng(GetParam() == ByteOrder::LSBFirst ? 4 : 5);
    for (const FaxCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "technique " << c.number << " order " << int(c.order));
        // Widths run from 200 to 499, so most rows end inside a byte and the padding is tested
        // too.
        std::uint32_t width = 200 + rng() % 300;
        faxtest::Image image = faxtest::RandomImage(rng, width, 60);
        Picture p = Bitonal(image, width, c.white);
        std::uint8_t w = static_cast<std::uint8_t>(c.white);
        // The white value sits at byte 2 for G31D and G32D but at byte 1 for G42D and Tiff2. G32D
        // also has a 32-bit field, which WithWord() writes in the client's order.
        Bytes encode = c.number == G31D                        ? Bytes{c.order, 0, w, 0}
                       : c.number == G32D                      ? WithWord({c.order, 0, w, 0}, 4)
                       : c.number == G42D || c.number == Tiff2 ? Bytes{c.order, w, 0, 0}
                                                               : Bytes{c.order, 0, 0, 0};
        Bytes stream = Run({Import(p), Export(1, c.number, encode)}, {Plane(p, 0)}, 1)[0];
        ASSERT_FALSE(stream.empty());
        // The test's decoder reads the stream as the sender meant it.
        Bytes msFirst = c.order == 1 ? Reversed(stream) : stream;
        faxtest::Image back;
        // Both reference decoders take the most significant bit first, hence the reversal above
        // for order 1.
        bool read = c.number == PackBits
                        ? faxtest::RefDecodePackBits(msFirst, width, image.size(), 0, &back)
                        : faxtest::RefDecode(c.number, msFirst, width, image.size(), &back);
        ASSERT_TRUE(read);
        // The fax decoders give black and white whatever the radiometry, so they are compared with
        // the image itself. PackBits gives back the pixel values, which would be the inverse of
        // the image for a case with white 1.
        faxtest::Image want = image;
        if (c.number == PackBits)
            for (std::size_t y = 0; y < want.size(); y++)
                for (std::uint32_t x = 0; x < width; x++)
                    want[y][x] = p.px[0][y * width + x];
        EXPECT_TRUE(back == want);
        // Imported back, in one-byte pieces and in large ones alike.
        for (std::size_t most : {std::size_t{1}, std::size_t{4000}}) {
            // One-byte pieces split every code longer than a byte, so the server's decoder has to
            // carry its state from one request to the next.
            Bytes pixels =
                Run({Import(p, c.number, FaxDecodeParms(c)), Export(1, p)}, {stream}, 1, most)[0];
            EXPECT_TRUE(pixels == Plane(p, 0)) << "pieces of " << most;
        }
    }
}

TEST_P(XieCodingTest, FaxStreamsEndingEarly) {
    std::mt19937 rng(7);
    constexpr std::uint32_t width = 96;
    faxtest::Image image = faxtest::RandomImage(rng, width, 40);
    // The two values lie on either side of the limit the test expects: 10 missing lines of 40 are
    // filled in, 17 are an error.
    for (std::uint32_t missing : {10u, 17u}) {
        SCOPED_TRACE(testing::Message() << missing << " lines missing");
        // A stream of the first lines only, imported as the whole image.
        faxtest::Image part(image.begin(), image.end() - missing);
        Picture p = Bitonal(part, width, 1);
        Bytes stream = Run({Import(p), Export(1, G31D, {2, 0, 1, 0})}, {Plane(p, 0)}, 1)[0];
        Picture whole = Bitonal(image, width, 1);
        std::uint32_t flo = ++floNumber_;
        // The loop's earlier flos may have left events behind, and exactly one is expected below.
        a_.Sync();
        a_.events.clear();
        ASSERT_FALSE(Start(flo, {Import(whole, G31D, {2, 1, 1, 0}, true), Export(1, whole)}));
        auto e = Send(flo, 0, stream, 500);
        auto notes = Events(DecodeNotify);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].U16(20), G31D);
        // The flag at byte 22 tells whether decoding was given up: 0 with 10 lines missing, 1 with
        // 17. The notice is expected in both cases, and its last field counts the lines that were
        // decoded, 30 or 23.
        EXPECT_EQ(notes[0].U8(22), missing > 16);
        EXPECT_EQ(notes[0].U32(24), width);
        EXPECT_EQ(notes[0].U32(28), image.size() - missing);
        if (missing > 16) {
            ExpectFloError(e, Value);
            continue;
        }
        ASSERT_FALSE(e);
        // The missing lines are white: 1 bits with this radiometry.
        for (std::size_t y = part.size(); y < image.size(); y++)
            std::fill(whole.px[0].begin() + static_cast<long>(y * width),
                      whole.px[0].begin() + static_cast<long>((y + 1) * width), 1);
        for (std::size_t y = 0; y < part.size(); y++)
            std::copy(p.px[0].begin() + static_cast<long>(y * width),
                      p.px[0].begin() + static_cast<long>((y + 1) * width),
                      whole.px[0].begin() + static_cast<long>(y * width));
        EXPECT_TRUE(Fetch(flo, 0) == Plane(whole, 0));
    }
}

TEST_P(XieCodingTest, JpegImagesReadByTheTestAndImportedBack) {
    struct Case {
        unsigned bands;
        std::uint8_t interleave, order, h0, v0;
    } cases[] = {
        {1, 2, 1, 1, 1}, {3, 1, 1, 1, 1}, {3, 1, 2, 2, 2}, {3, 2, 1, 1, 1}, {3, 2, 2, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands, interleave " << int(c.interleave)
                                        << " order " << int(c.order) << " " << int(c.h0));
        // Neither 83 nor 61 is a multiple of 8, so the blocks at the right and bottom edges are
        // only partly covered by the image.
        Picture p = Photo(83, 61, c.bands);
        std::vector<Bytes> planes;
        for (unsigned b = 0; b < c.bands; b++)
            planes.push_back(Plane(p, b));
        // Three bands with interleave 1 share a single stream of three components. Otherwise each
        // band has a stream of its own with one component.
        bool joined = c.bands == 3 && c.interleave == 1;
        std::size_t streams = joined ? 1 : c.bands;
        Bytes parms = JpegParms(c.interleave, c.order, c.h0, c.v0);
        std::vector<Bytes> coded = Run({Import(p), Export(1, Jpeg, parms)}, planes, streams);
        // Per stream, the components it holds and the image bands they are.
        std::vector<Bytes> decoded(c.bands);
        for (std::size_t k = 0; k < streams; k++) {
            jpegtest::RefImage ref;
            ASSERT_TRUE(jpegtest::RefDecodeJpeg(coded[k], &ref)) << "stream " << k;
            EXPECT_EQ(ref.width, 83);
            EXPECT_EQ(ref.height, 61);
            ASSERT_EQ(ref.components, joined ? 3 : 1);
            for (int comp = 0; comp < ref.components; comp++) {
                std::size_t slot = joined ? static_cast<std::size_t>(comp) : k;
                // Order 2 puts the bands in reverse, so slot 0 holds band 2 and slot 2 holds band
                // 0; the middle one stays where it is.
                std::size_t band = c.bands == 3 && c.order == 2 ? 2 - slot : slot;
                decoded[band] = ref.planes[static_cast<std::size_t>(comp)];
                // Components after the first are stored at reduced resolution when h0 is 2, so
                // they lose more detail and get the lower bound.
                double bound = comp && c.h0 > 1 ? 27 : 33;
                EXPECT_GT(jpegtest::Psnr(decoded[band], p.px[band]), bound) << "band " << band;
            }
        }
        // Imported back: the server's decoder agrees with the test's.
        Bytes decode = {c.interleave, c.order, 0, 0};
        std::vector<Bytes> back =
            Run({Import(p, Jpeg, decode), Export(1, p)}, coded, c.bands == 3 ? 3 : 1, 700);
        for (unsigned b = 0; b < c.bands; b++) {
            ASSERT_EQ(back[b].size(), p.px[b].size());
            // JPEG does not fix how reduced components are enlarged, so two correct decoders can
            // differ there and only closeness to the source is checked. The first component keeps
            // full resolution; it is band 0, or band 2 for order 2.
            if (c.h0 > 1 && b != (c.order == 2 ? 2u : 0u)) {
                EXPECT_GT(jpegtest::Psnr(back[b], p.px[b]), 27) << "band " << b;
                continue;
            }
            // Decoders may round the inverse transform differently, so a difference of up to 2
            // levels is allowed. The bytes are promoted to int before subtracting, so negative
            // differences do not wrap.
            int worst = 0;
            for (std::size_t i = 0; i < back[b].size(); i++)
                worst = std::max(worst, std::abs(back[b][i] - decoded[b][i]));
            EXPECT_LE(worst, 2) << "band " << b;
        }
    }
}

TEST_P(XieCodingTest, JpegFaults) {
    Picture p = Photo(40, 24, 1);
    Bytes coded = Run({Import(p), Export(1, Jpeg, JpegParms(2, 1, 1, 1))}, {Plane(p, 0)}, 1)[0];
    // A stream that declares another height than the element.
    std::uint32_t flo = ++floNumber_;
    // The element says 32 lines and the stream's header 24. The flo starts, because the conflict
    // can be seen only once the data arrives.
    ASSERT_FALSE(Start(flo, {Import(p, Jpeg, {2, 1, 0, 0}, false, 32), Export(1, p)}));
    ExpectFloError(Send(flo, 0, coded, 4000), Implementation);
    // A stream cut short: DecodeNotify, then a Value error with the height.
    a_.Sync();
    a_.events.clear();
    flo = ++floNumber_;
    ASSERT_FALSE(Start(flo, {Import(p, Jpeg, {2, 1, 0, 0}, true), Export(1, p)}));
    // Send() marks the last piece of the half as final, so the server takes the stream as ended
    // and does not wait for the rest.
    auto cut = Send(flo, 0, Bytes(coded.begin(), coded.begin() + coded.size() / 2), 4000);
    ExpectFloError(cut, Value);
    if (cut) {
        EXPECT_EQ(cut->U32(20), p.height);
    }
    auto notes = Events(DecodeNotify);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].U16(20), Jpeg);
    EXPECT_EQ(notes[0].U8(22), 1);
    // A 4-bit source is not for JPEG.
    Picture four = p;
    four.levels = 16;
    for (auto& v : four.px[0])
        v &= 15;
    flo = ++floNumber_;
    // The number of levels is known from the element, so the refusal comes at the start, before
    // any pixels are sent.
    ExpectFloError(Start(flo, {Import(four), Export(1, Jpeg, JpegParms(2, 1, 1, 1))}), Technique);
    // A quantiser of 0 in the technique's table is coded as 1.
    Bytes q(64, 9);
    q[0] = 0;
    Bytes ones = Run({Import(p), Export(1, Jpeg, JpegParms(2, 1, 1, 1, q))}, {Plane(p, 0)}, 1)[0];
    const Bytes marker = {0xFF, 0xDB};
    // After the two marker bytes come two of length and one for precision and table number, so the
    // quantisers start at dqt[5]. There q[0] must show up as 1, while q[1] is still 9.
    auto dqt = std::search(ones.begin(), ones.end(), marker.begin(), marker.end());
    ASSERT_TRUE(dqt + 70 < ones.end());
    EXPECT_EQ(dqt[4], 0);
    EXPECT_EQ(dqt[5], 1);
    EXPECT_EQ(dqt[6], 9);
    jpegtest::RefImage ref;
    EXPECT_TRUE(jpegtest::RefDecodeJpeg(ones, &ref));
    // A frame wider than a stream can say.
    Picture wide;
    // JPEG frame sizes are 16-bit fields, so 65535 is the largest width and this is the first one
    // too many.
    wide.width = 65536;
    wide.height = 1;
    wide.px[0].assign(65536, 100);
    flo = ++floNumber_;
    ASSERT_FALSE(Start(flo, {Import(wide), Export(1, Jpeg, JpegParms(2, 1, 1, 1))}));
    ExpectFloError(Send(flo, 0, Plane(wide, 0), 40000), Technique);
}

TEST_P(XieCodingTest, TheServersChoiceOfStoredForm) {
    std::mt19937 rng(12);
    constexpr std::uint32_t width = 77;
    faxtest::Image image = faxtest::RandomImage(rng, width, 30);
    Picture p = Bitonal(image, width, 0);
    // The same photomap is stored into again and again below, so each query must show the form of
    // the latest store and not of an earlier one.
    std::uint32_t map = a_.NewId();
    ASSERT_FALSE(a_.Do(Req(CreatePhotomap).Put32(map)));
    // Bitonal with preference 1: PackBits, most significant bit first.
    Run({Import(p), Store(1, map, ServerChoice, {1, 0, 0, 0})}, {Plane(p, 0)}, 0);
    EXPECT_EQ(QueryTechnique(map), PackBits);
    // The photomap is the source here, so no planes are sent and the export can be fetched at
    // once.
    Bytes stored = Run({Load(map), Export(1, PackBits, {2, 0, 0, 0})}, {}, 1)[0];
    faxtest::Image back;
    ASSERT_TRUE(faxtest::RefDecodePackBits(stored, width, image.size(), 0, &back));
    EXPECT_TRUE(back == image);
    EXPECT_TRUE(Run({Load(map), Export(1, p)}, {}, 1)[0] == Plane(p, 0));
    // Preference 0: uncompressed, one bit a pixel.
    Run({Import(p), Store(1, map, ServerChoice, {0, 0, 0, 0})}, {Plane(p, 0)}, 0);
    EXPECT_EQ(QueryTechnique(map), Single);
    EXPECT_TRUE(Run({Load(map), Export(1, p)}, {}, 1)[0] == Plane(p, 0));
    // No parameters at all is preference 0 too.
    Run({Import(p), Store(1, map, ServerChoice, {})}, {Plane(p, 0)}, 0);
    EXPECT_EQ(QueryTechnique(map), Single);
    // A G4 image is kept as it came, with its decode parameters.
    Bytes g4 = Run({Import(p), Export(1, G42D, {2, 0, 0, 0})}, {Plane(p, 0)}, 1)[0];
    // The layouts differ: the encode parameters above hold the white value at byte 1, the decode
    // parameters at byte 2, as in FaxDecodeParms().
    Bytes decode = {2, 1, 0, 0};
    Run({Import(p, G42D, decode), Store(1, map, ServerChoice, {1, 0, 0, 0})}, {g4}, 0);
    EXPECT_EQ(QueryTechnique(map), G42D);
    EXPECT_TRUE(Run({Load(map), Export(1, G42D, {2, 0, 0, 0})}, {}, 1)[0] == g4);
    EXPECT_TRUE(Run({Load(map), Export(1, p)}, {}, 1)[0] == Plane(p, 0));
    // Colour with preference 1: uncompressed planes.
    Picture colour = Photo(20, 10, 3);
    std::vector<Bytes> planes = {colour.px[0], colour.px[1], colour.px[2]};
    Run({Import(colour), Store(1, map, ServerChoice, {1, 0, 0, 0})}, planes, 0);
    EXPECT_EQ(QueryTechnique(map), Triple);
    std::vector<Bytes> again = Run({Load(map), Export(1, colour)}, {}, 3);
    // Uncompressed storage loses nothing, so the planes must come back exactly.
    EXPECT_TRUE(again == planes);
    // Preference 5 is not a choice.
    std::uint32_t flo = ++floNumber_;
    ExpectFloError(Start(flo, {Import(p), Store(1, map, ServerChoice, {5, 0, 0, 0})}), Technique);
}

TEST_P(XieCodingTest, StoredEncodingsAreDecodedWithEveryCheck) {
    std::uint32_t map = a_.NewId();
    ASSERT_FALSE(a_.Do(Req(CreatePhotomap).Put32(map)));
    // A stream least significant bit first, kept as it came: reading it
    // twice gives the pixels twice, the stored bytes untouched.
    std::mt19937 rng(13);
    faxtest::Image image = faxtest::RandomImage(rng, 50, 20);
    Picture p = Bitonal(image, 50, 0);
    Bytes lsFirst = Run({Import(p), Export(1, G31D, {1, 0, 0, 0})}, {Plane(p, 0)}, 1)[0];
    Run({Import(p, G31D, {1, 1, 0, 0}), Store(1, map, ServerChoice, {1, 0, 0, 0})}, {lsFirst}, 0);
    EXPECT_EQ(QueryTechnique(map), G31D);
    // Reading must work on a copy when it turns the bits around; a reversal in place would spoil
    // the second pass and the comparison of the stream after it.
    for (int pass = 0; pass < 2; pass++)
        EXPECT_TRUE(Run({Load(map), Export(1, p)}, {}, 1)[0] == Plane(p, 0)) << pass;
    EXPECT_TRUE(Run({Load(map), Export(1, G31D, {1, 0, 0, 0})}, {}, 1)[0] == lsFirst);
    // Photomaps encoded by the server are decoded when read.
    Run({Import(p), Store(1, map, G42D, {2, 0, 0, 0})}, {Plane(p, 0)}, 0);
    EXPECT_EQ(QueryTechnique(map), G42D);
    EXPECT_TRUE(Run({Load(map), Export(1, p)}, {}, 1)[0] == Plane(p, 0));
    Picture colour = Photo(40, 30, 3);
    std::vector<Bytes> planes = {colour.px[0], colour.px[1], colour.px[2]};
    // Covers one stream for all three bands and then one for each. The coding loses detail, so the
    // result is held to a PSNR bound and not to equality.
    for (std::uint8_t interleave : {1, 2}) {
        Run({Import(colour), Store(1, map, Jpeg, JpegParms(interleave, 1, 2, 2))}, planes, 0);
        EXPECT_EQ(QueryTechnique(map), Jpeg);
        std::vector<Bytes> back = Run({Load(map), Export(1, colour)}, {}, 3);
        for (unsigned b = 0; b < 3; b++)
            EXPECT_GT(jpegtest::Psnr(back[b], colour.px[b]), 27) << "band " << b;
    }
    // A JPEG stream that does not describe the image it was stored as is
    // refused when it is read, as it would be from the client.
    Picture photo = Photo(24, 16, 1);
    Bytes coded =
        Run({Import(photo), Export(1, Jpeg, JpegParms(2, 1, 1, 1))}, {Plane(photo, 0)}, 1)[0];
    // The stream has 16 lines and the element declares 24. Run() expects no error here, so storing
    // must accept the stream without noticing the difference.
    Run({Import(photo, Jpeg, {2, 1, 0, 0}, false, 24), Store(1, map, ServerChoice, {1, 0, 0, 0})},
        {coded}, 0);
    EXPECT_EQ(QueryTechnique(map), Jpeg);
    std::uint32_t flo = ++floNumber_;
    Picture tall = photo;
    tall.height = 24;
    // The error is the reply to the start itself, since the stream comes from the photomap and no
    // client data has to be waited for.
    ExpectFloError(Start(flo, {Load(map), Export(1, tall)}), Implementation);
}

// Runs every test above once per byte order, which GetParam() returns.
INSTANTIATE_TEST_SUITE_P(BothOrders, XieCodingTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
