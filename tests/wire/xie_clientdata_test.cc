// Images, tables and regions through photoflos over the wire, in both byte
// orders: sent with PutClientData in pieces, fetched with GetClientData,
// kept in photomaps, LUTs and ROIs, and compared with the test's own
// packing, tables and counts.
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "xie.h"
#include "xie_layout.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;
using xielayout::LS;
using xielayout::MS;

// Minor opcodes, passed as the second argument of Req, which adds the extension codes that SetUp
// queried.
constexpr std::uint8_t CreateLUT = 7, CreatePhotomap = 9, DestroyPhotomap = 10, QueryPhotomap = 11,
                       CreateROI = 12, CreatePhotospace = 14, ExecuteImmediate = 16,
                       CreatePhotoflo = 17, ExecutePhotoflo = 19, PutClientData = 22,
                       GetClientData = 23, QueryPhotoflo = 24, Await = 25, Abort = 26;
// Offsets, not whole codes: FloErrorOffset is added to codes_.error in ExpectFloError, the other
// three to codes_.event in Events.
constexpr std::uint8_t FloErrorOffset = 6, DecodeNotify = 1, ExportAvailable = 2, PhotofloDone = 4;
// Element types. The server echoes them in events, so the tests compare bytes 18 and 19 of an
// event with the same constants that built the flo.
constexpr std::uint16_t ICLUT = 1, ICPhoto = 2, ICROI = 3, ILUT = 6, IPhoto = 7, IROI = 8,
                        ECHist = 29, ECLUT = 30, ECPhoto = 31, ECROI = 32, ELUT = 35, EPhoto = 36,
                        EROI = 37;
// Flo error codes, found at byte 11 of a flo error. They are a second level below the X error
// code, which is the same for all of them.
constexpr std::uint8_t Value = 18, Technique = 17, Access = 1;

// An image: per band, its rows of values.
struct Image {
    // The rows in px follow each other without padding and hold one value per element, so px[b]
    // has width * height entries. Entries of depth and px from bands upwards stay zero and empty.
    std::uint32_t width = 0, height = 0;
    unsigned depth[3] = {};
    unsigned bands = 1;
    std::vector<std::uint32_t> px[3];
    // Nothing is bounds-checked. The row offset is widened before the multiplication, so large
    // images do not wrap at 32 bits. In an image 37 wide, x = 3, y = 2 is entry 77.
    std::uint32_t At(unsigned b, std::uint32_t x, std::uint32_t y) const {
        return px[b][std::size_t{y} * width + x];
    }
};

// Each value is masked to its band's depth, so depth 4 gives 0 to 15 and the levels 1 << depth
// that ImportPhoto announces are never exceeded. The same generator state gives the same image.
Image RandomImage(std::mt19937& rng, std::uint32_t w, std::uint32_t h, unsigned bands,
                  const unsigned depth[3]) {
    Image im;
    im.width = w;
    im.height = h;
    im.bands = bands;
    for (unsigned b = 0; b < bands; b++) {
        im.depth[b] = depth[b];
        im.px[b].resize(std::size_t{w} * h);
        for (auto& v : im.px[b])
            v = static_cast<std::uint32_t>(rng() & ((1ull << depth[b]) - 1));
    }
    return im;
}

// An uncompressed layout: one band, or three interleaved by pixel or kept
// in planes.
struct Layout {
    // Without triple, only entry 0 of the arrays counts and byPixel is ignored. With triple and
    // byPixel there is one stream, whose stride[0] spans a whole pixel, such as 24 for three bands
    // of 8 bits.
    bool triple = false, byPixel = false;
    std::uint8_t fill = LS, pixel = LS, bandOrder = LS;
    // The default stride of 0 would put all pixels of a row at the same bit, so each user has to
    // set it before packing. Strides and left pads are in bits, pads in bytes.
    std::uint8_t stride[3] = {}, leftPad[3] = {}, pad[3] = {};
};

// Gives the image band found at position s of the stream. Under MS, positions 0, 1, 2 hold bands
// 2, 1, 0; the mapping is its own inverse. A single band is band 0 in either order.
unsigned ImageBand(const Layout& l, unsigned s) {
    return !l.triple ? 0 : l.bandOrder == MS ? 2 - s : s;
}

// The number of bands sent or fetched one by one, each under its own band number. Pixels
// interleaved in one stream count as one, although they carry three image bands.
unsigned StreamBands(const Layout& l) {
    return l.triple && !l.byPixel ? 3 : 1;
}

// The test's own packing of stream band k of the image.
Bytes Pack(const Layout& l, const Image& im, unsigned k) {
    // Expected data comes from this model and not from the server, so a mistake made alike in the
    // server's decoder and encoder still shows up in a comparison.
    xielayout::StreamModel m{l.pixel, l.fill};
    std::uint64_t pitch = xielayout::PitchBits(l.leftPad[k], im.width, l.stride[k], l.pad[k]);
    // The pitch is in bits and need not fill whole bytes, so the size is rounded up once for the
    // stream, not per row: 9 rows of 84 bits are 756 bits, or 95 bytes. The 8 extra bytes are
    // slack while values are written. Bits that no value covers stay 0.
    Bytes s((im.height * pitch + 7) / 8 + 8, 0);
    for (std::uint32_t y = 0; y < im.height; y++)
        for (std::uint32_t x = 0; x < im.width; x++) {
            // The bit offset of the pixel in the whole stream. With a left pad of 3 and a stride
            // of 1, pixel 5 of row 0 lies at bit 8.
            std::uint64_t at = y * pitch + l.leftPad[k] + std::uint64_t{x} * l.stride[k];
            if (l.triple && l.byPixel) {
                // The three values stand back to back, each as wide as its band's depth, and the
                // rest of the stride stays 0. Depths 5, 6, 5 in LS band order start at bits 0, 5
                // and 11 of the pixel; in MS order band 2 comes first.
                for (unsigned sb = 0; sb < 3; sb++) {
                    unsigned b = ImageBand(l, sb);
                    m.Write(s, at, im.depth[b], im.At(b, x, y));
                    at += im.depth[b];
                }
            } else {
                unsigned b = ImageBand(l, k);
                // Unlike the interleaved case, the width written is not simply the depth: it also
                // depends on the left pad and the stride.
                unsigned bits = xielayout::SingleBandBits(im.depth[b], l.leftPad[k], l.stride[k]);
                m.Write(s, at, bits, im.At(b, x, y));
            }
        }
    // Cuts the slack off again, since RoundTrip compares sizes as well as bytes.
    s.resize((im.height * pitch + 7) / 8);
    return s;
}

// The parameters are single bytes at fixed places, so they read the same in both byte orders. The
// zeros at the end fill them to 8 or 16 bytes, because ImportPhoto gives their length in 4-byte
// units.
Bytes DecodeParms(const Layout& l) {
    if (!l.triple) return {l.fill, l.pixel, l.stride[0], l.leftPad[0], l.pad[0], 0, 0, 0};
    return {l.leftPad[0],
            l.leftPad[1],
            l.leftPad[2],
            l.fill,
            l.stride[0],
            l.stride[1],
            l.stride[2],
            l.pixel,
            l.pad[0],
            l.pad[1],
            l.pad[2],
            l.bandOrder,
            static_cast<std::uint8_t>(l.byPixel ? 1 : 2),
            0,
            0,
            0};
}

// There is no place for a left pad here, so a layout used for export must keep leftPad at 0, or
// Pack would expect bits the server was never told about. The fill order also moves: first for one
// band, eighth for three.
Bytes EncodeParms(const Layout& l) {
    if (!l.triple) return {l.fill, l.pixel, l.stride[0], l.pad[0]};
    return {l.stride[0], l.stride[1],
            l.stride[2], l.pixel,
            l.pad[0],    l.pad[1],
            l.pad[2],    l.fill,
            l.bandOrder, static_cast<std::uint8_t>(l.byPixel ? 1 : 2),
            0,           0};
}

// The technique number of the uncompressed layouts. ImportPhoto and ExportPhoto share it, as
// decoding and encoding use the same two numbers.
std::uint16_t DecodeNumber(const Layout& l) {
    return l.triple ? 3 : 2;
}

// The suite's photospace, where no other is named.
constexpr std::uint32_t kOwnSpace = 0xffffffff;

// Runs each test on a fresh connection in the byte order of the parameter. A test builds elements,
// hands them to Start, feeds the imports with Send and collects the exports with Fetch. Elements
// are numbered from 1 by their place in the list; that number is both the src of a later element
// and the tag for Send and Fetch.
class XieClientDataTest : public wiretest::ServerSuite {
  protected:
    // Do returns the error a request caused, if any, so ASSERT_FALSE around it means success, here
    // and in all tests. The photospace must exist before Start can name it.
    void SetUp() override {
        Open(a_);
        codes_ = wirexie::Query(a_);
        ASSERT_TRUE(codes_.present);
        space_ = a_.NewId();
        ASSERT_FALSE(a_.Do(Req(a_, CreatePhotospace).Put32(space_)));
    }
    wire::Request Req(wiretest::Client& c, std::uint8_t minor) const {
        return wirexie::Request(c, codes_, minor);
    }
    wirexie::Element Element(std::uint16_t type) const { return wirexie::Element(Order(), type); }
    // Adds the bytes singly, so the byte order of the element does not touch them. It does not
    // pad: the callers pass whole 4-byte units. The result is the element passed in, not a new
    // one.
    wirexie::Element& Bytes4(wirexie::Element& e, const Bytes& b) const {
        for (std::uint8_t v : b)
            e.U8(v);
        return e;
    }
    // A number other than 0 replaces the decode technique that fits the layout, while the
    // parameters stay those of the layout. That is how a test asks for a technique the server must
    // refuse.
    wirexie::Element ImportPhoto(const Image& im, const Layout& l, bool notify,
                                 std::uint16_t number = 0) const {
        wirexie::Element e = Element(ICPhoto);
        e.U8(notify).U8(l.triple ? 2 : 1).U16(0);
        // Nine words: three widths, three heights, three levels. Bands the image does not have are
        // 0. One band of 10 by 6 at depth 8 gives 10 0 0, 6 0 0, 256 0 0.
        for (int field = 0; field < 3; field++)
            for (unsigned b = 0; b < 3; b++) {
                std::uint32_t v = 0;
                if (b < im.bands)
                    v = field == 0 ? im.width : field == 1 ? im.height : 1u << im.depth[b];
                e.U32(v);
            }
        Bytes p = DecodeParms(l);
        e.U16(number ? number : DecodeNumber(l)).U16(static_cast<std::uint16_t>(p.size() / 4));
        return Bytes4(e, p);
    }
    // With notify 1 the server sends no ExportAvailable event, with 2 one when a band first has
    // data, with 3 another whenever new data comes after the client has emptied the band.
    wirexie::Element ExportPhoto(std::uint16_t src, const Layout& l, std::uint8_t notify) const {
        wirexie::Element e = Element(ECPhoto);
        Bytes p = EncodeParms(l);
        e.U16(src).U8(notify).U8(0).U16(DecodeNumber(l));
        e.U16(static_cast<std::uint16_t>(p.size() / 4));
        return Bytes4(e, p);
    }
    // Starts an immediate flo; the error its start caused.
    std::optional<wire::Message> Start(std::uint32_t flo, const std::vector<wirexie::Element>& list,
                                       bool notify = true) {
        wire::Request r = Req(a_, ExecuteImmediate);
        // The element count has to match the elements put below, since nothing else in the request
        // marks where the list ends.
        r.Put32(space_).Put32(flo).Put16(static_cast<std::uint16_t>(list.size()));
        r.Put8(notify).Put8(0);
        for (const auto& e : list)
            wirexie::Put(r, e);
        return a_.Do(r);
    }
    // Only builds the request; the caller sends it. The length is that of the data before padding.
    // A null pointer with n = 0 and final set is a valid way to end a band without data.
    wire::Request PutData(std::uint32_t space, std::uint32_t flo, std::uint16_t tag,
                          std::uint8_t band, const std::uint8_t* data, std::size_t n,
                          bool final) const {
        wire::Request r = wirexie::Request(a_, codes_, PutClientData);
        r.Put32(space).Put32(flo).Put16(tag).Put8(final).Put8(band);
        r.Put32(static_cast<std::uint32_t>(n)).PutBytes({data, n}).Pad();
        return r;
    }
    // Sends the bytes in pieces of random sizes (multiples of unit) up to
    // most, the last final; the first error any caused.
    std::optional<wire::Message> Send(std::uint32_t flo, std::uint16_t tag, std::uint8_t band,
                                      const Bytes& data, std::size_t most, bool final = true,
                                      std::uint32_t space = kOwnSpace, std::size_t unit = 1) {
        std::size_t at = 0;
        std::optional<wire::Message> first;
        if (space == kOwnSpace) space = space_;
        // The body runs at least once, so empty data still sends one request, which carries the
        // final flag.
        do {
            // Draws 1 to most bytes and rounds up to a multiple of unit, so a piece can be larger
            // than most: with most 20 and unit 16, a draw of 17 becomes 32. The next line then
            // cuts it to what is left.
            std::size_t n = (1 + rng_() % most + unit - 1) / unit * unit;
            n = std::min<std::size_t>(data.size() - at, n);
            // With final false even the last piece leaves the band open, so that a second Send can
            // go on where this one stopped.
            bool last = at + n == data.size();
            auto e = a_.Do(PutData(space, flo, tag, band, data.data() + at, n, last && final));
            // The remaining pieces are still sent after an error, but only the first error is
            // kept, as later ones may just follow from it.
            if (e && !first) first = e;
            at += n;
        } while (at < data.size());
        return first;
    }
    // State 1 means the band has ended, 3 that the server has more to come or more to give. The
    // error is set only when a request got no reply; data fetched before that is kept.
    struct Fetched {
        Bytes data;
        std::uint8_t state = 0;
        std::optional<wire::Message> error;
    };
    // Fetches a band in pieces of random sizes up to most until it is done.
    Fetched Fetch(std::uint32_t flo, std::uint16_t tag, std::uint8_t band, std::size_t most,
                  std::uint32_t space = kOwnSpace) {
        Fetched f;
        if (space == kOwnSpace) space = space_;
        // The limit keeps a server that never reports an end from hanging the test. When it is
        // reached, what has come so far is returned with the last state.
        for (int round = 0; round < 200000; round++) {
            wire::Request r = Req(a_, GetClientData);
            // At least 1, so a reply without data means that nothing is waiting and not that
            // nothing was asked for.
            std::uint32_t max = static_cast<std::uint32_t>(1 + rng_() % most);
            r.Put32(space).Put32(flo).Put32(max).Put16(tag).Put8(0).Put8(band);
            wire::Answer a = a_.Ask(r);
            if (!a.reply) {
                f.error = a.error;
                break;
            }
            f.state = a.reply->U8(1);
            std::uint32_t n = a.reply->U32(8);
            // The extra part may be longer than n because of padding, so n decides how much is
            // kept. Taking the smaller of the two prevents reading past the end when the reply is
            // too short, which the check above reports.
            auto extra = a.reply->Extra();
            EXPECT_LE(n, max);
            EXPECT_GE(extra.size(), n);
            f.data.insert(f.data.end(), extra.begin(),
                          extra.begin() + std::min<std::size_t>(n, extra.size()));
            // Events that arrived with the answer are passed on to the client's list; otherwise
            // Events would not count them.
            for (auto& e : a.events)
                a_.events.push_back(e);
            // State 3 alone is no reason to stop, since more may be waiting behind this piece.
            // State 3 without data is: the band then waits for input that only the caller can
            // send.
            if (f.state == 1 || (f.state == 3 && n == 0)) break;
        }
        return f;
    }
    // The sync makes sure that events caused by earlier requests have arrived. The events stay in
    // the list, so a second call counts them again until ClearEvents is called.
    std::vector<wire::Message> Events(std::uint8_t offset) {
        a_.Sync();
        std::vector<wire::Message> out;
        for (auto& e : a_.events)
            if (e.EventCode() == codes_.event + offset) out.push_back(e);
        return out;
    }
    // Syncs before clearing, so that a late event of an earlier request cannot turn up in the next
    // count.
    void ClearEvents() {
        a_.Sync();
        a_.events.clear();
    }
    // The ASSERT leaves only this function, not the test. Callers that look further into the error
    // therefore test it again with if (e).
    void ExpectFloError(const std::optional<wire::Message>& e, int code) const {
        ASSERT_TRUE(e) << "no flo error " << code;
        EXPECT_EQ(e->ErrorCode(), codes_.error + FloErrorOffset);
        EXPECT_EQ(e->U8(11), code);
    }
    // Round trip of the image from the import layout to the export layout.
    void RoundTrip(const Image& im, const Layout& in, const Layout& out, std::size_t sendMost,
                   std::size_t fetchMost) {
        // Import is element 1 and export element 2, hence the tags below. Every band is sent to
        // its end before the first is fetched.
        std::uint32_t flo = ++floNumber_;
        ASSERT_FALSE(Start(flo, {ImportPhoto(im, in, false), ExportPhoto(1, out, 1)}));
        for (unsigned k = 0; k < StreamBands(in); k++)
            ASSERT_FALSE(Send(flo, 1, static_cast<std::uint8_t>(k), Pack(in, im, k), sendMost));
        for (unsigned k = 0; k < StreamBands(out); k++) {
            Fetched f = Fetch(flo, 2, static_cast<std::uint8_t>(k), fetchMost);
            EXPECT_FALSE(f.error);
            EXPECT_EQ(f.state, 1);
            Bytes want = Pack(out, im, k);
            // The size is asserted first, so a difference in length is shown as two numbers. The
            // contents are compared as one truth value, which keeps a mismatch from printing the
            // whole image.
            ASSERT_EQ(f.data.size(), want.size()) << "band " << k;
            EXPECT_TRUE(f.data == want) << "band " << k;
        }
    }
    // Keeps the low 16 bits of each value, written in the client's byte order. Table entries of up
    // to 65536 levels fit.
    Bytes U16s(const std::vector<std::uint32_t>& v) const {
        wiretest::Expect e(Order());
        for (auto x : v)
            e.U16(static_cast<std::uint16_t>(x));
        return e.Get();
    }
    Bytes U32s(const std::vector<std::uint32_t>& v) const {
        wiretest::Expect e(Order());
        for (auto x : v)
            e.U32(x);
        return e.Get();
    }
    // The reverse of U32s. One to three bytes left at the end are ignored.
    std::vector<std::uint32_t> Words(const Bytes& b) const {
        std::vector<std::uint32_t> out;
        for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
            out.push_back(wire::Get32(Order(), b.data() + i));
        return out;
    }
    // Three lengths, then three levels, of which only the first band's are set, so the table has a
    // single band.
    wirexie::Element ImportLUT(std::uint8_t cls, std::uint32_t length, std::uint32_t levels) const {
        wirexie::Element e = Element(ICLUT);
        e.U8(cls).U8(1).U16(0).U32(length).U32(0).U32(0).U32(levels).U32(0).U32(0);
        return e;
    }
    // A count of 0 asks for everything from start to the end of the table. The three starts come
    // before the three counts.
    wirexie::Element ExportLUT(std::uint16_t src, std::uint32_t start, std::uint32_t count,
                               std::uint8_t notify = 1) const {
        wirexie::Element e = Element(ECLUT);
        e.U16(src).U8(notify).U8(1).U32(start).U32(0).U32(0).U32(count).U32(0).U32(0);
        return e;
    }
    // An ROI of the rectangles; the data as sent.
    Bytes Rects(const std::vector<std::vector<std::uint32_t>>& rects) const {
        // Each rectangle is x, y, width and height in 32-bit words, 16 bytes in all. Tests pass 16
        // as the unit of Send so that no rectangle is split between requests.
        std::vector<std::uint32_t> flat;
        for (const auto& r : rects)
            flat.insert(flat.end(), r.begin(), r.end());
        return U32s(flat);
    }

    // Incremented before use, so the first flo is 1. PhotomapsKeepImages uses 1 by hand for a flo
    // that is refused and then gets 1 from here again, which works because the refused flo does
    // not keep its number.
    std::uint32_t floNumber_ = 0;
    // The fixed seed makes piece sizes and table contents repeat from run to run. GoogleTest
    // builds a new fixture for each test, so each starts from the same state.
    std::mt19937 rng_{86};
    // The helpers talk through a_ only. b_ is not opened by SetUp; the test of the leaving client
    // swaps it in.
    wiretest::Client a_, b_;
    wirexie::Codes codes_;
    std::uint32_t space_ = 0;
};

TEST_P(XieClientDataTest, UncompressedImagesComeBackAsTheTestPacksThem) {
    struct Case {
        std::uint32_t w, h;
        unsigned depth[3];
        Layout in, out;
    };
    auto single = [](std::uint8_t fill, std::uint8_t pixel, std::uint8_t stride,
                     std::uint8_t leftPad, std::uint8_t pad) {
        Layout l;
        l.fill = fill;
        l.pixel = pixel;
        l.stride[0] = stride;
        l.leftPad[0] = leftPad;
        l.pad[0] = pad;
        return l;
    };
    // Left pad and pad are the same for all bands, the strides are separate. For interleaved
    // pixels Pack uses only stride[0], but all three go out in the parameters, so the cases repeat
    // the same number.
    auto triple = [](bool byPixel, std::uint8_t fill, std::uint8_t pixel, std::uint8_t order,
                     std::vector<std::uint8_t> stride, std::uint8_t leftPad, std::uint8_t pad) {
        Layout l;
        l.triple = true;
        l.byPixel = byPixel;
        l.fill = fill;
        l.pixel = pixel;
        l.bandOrder = order;
        for (int b = 0; b < 3; b++) {
            l.stride[b] = stride[static_cast<std::size_t>(b)];
            l.leftPad[b] = leftPad;
            l.pad[b] = pad;
        }
        return l;
    };
    // In each case both layouts have one band or both have three, because the image gets its bands
    // from the in layout and Pack reads all bands of the out layout. The out layouts have no left
    // pad, as an export cannot name one. Strides wider than the depth, such as 11 bits for depth
    // 8, leave gaps that must come back as the model fills them.
    const Case cases[] = {
        {37, 11, {1}, single(LS, LS, 1, 3, 0), single(MS, LS, 1, 0, 4)},
        {37, 11, {1}, single(MS, MS, 1, 0, 1), single(LS, LS, 1, 0, 1)},
        {21, 9, {4}, single(LS, LS, 4, 4, 2), single(MS, MS, 4, 0, 0)},
        {21, 9, {4}, single(MS, LS, 8, 0, 0), single(LS, LS, 5, 0, 4)},
        {50, 7, {8}, single(LS, LS, 8, 0, 4), single(LS, LS, 8, 0, 1)},
        {50, 7, {8}, single(LS, MS, 11, 5, 0), single(MS, MS, 8, 0, 16)},
        {19, 6, {12}, single(LS, LS, 16, 0, 2), single(MS, MS, 12, 0, 0)},
        {19, 6, {12}, single(MS, LS, 12, 4, 4), single(LS, MS, 16, 0, 4)},
        {13, 5, {24}, single(LS, LS, 32, 0, 4), single(MS, MS, 24, 0, 1)},
        {13, 5, {24}, single(MS, MS, 24, 0, 0), single(LS, LS, 32, 0, 8)},
        {17,
         8,
         {8, 8, 8},
         triple(true, LS, LS, LS, {24, 24, 24}, 0, 0),
         triple(true, MS, MS, MS, {24, 24, 24}, 0, 4)},
        {17,
         8,
         {4, 4, 4},
         triple(true, MS, LS, MS, {12, 12, 12}, 0, 2),
         triple(false, LS, LS, LS, {4, 8, 4}, 0, 0)},
        {17,
         8,
         {5, 6, 5},
         triple(true, LS, MS, LS, {16, 16, 16}, 0, 0),
         triple(true, LS, LS, MS, {19, 19, 19}, 0, 1)},
        {23,
         4,
         {3, 8, 12},
         triple(false, LS, LS, MS, {16, 8, 3}, 2, 4),
         triple(false, MS, MS, LS, {5, 8, 12}, 0, 0)},
        {23,
         4,
         {1, 2, 16},
         triple(false, MS, MS, LS, {1, 2, 16}, 0, 1),
         triple(true, MS, LS, LS, {20, 20, 20}, 0, 2)},
    };
    // Each byte order gets its own seed, so the two runs use different pixels.
    std::mt19937 rng(GetParam() == ByteOrder::LSBFirst ? 1 : 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " depth " << c.depth[0]);
        Image im = RandomImage(rng, c.w, c.h, c.in.triple ? 3 : 1, c.depth);
        // Pieces of at most 97 bytes in and 61 out end in the middle of rows and pixels, so the
        // server has to carry partial ones from one request to the next.
        RoundTrip(im, c.in, c.out, 97, 61);
        // The same layout on both sides is passed through unchanged.
        Layout same = c.out;
        // The out layout serves for both sides and not the in layout, because some in layouts have
        // a left pad that the export parameters cannot express.
        RoundTrip(im, same, same, 53, 1000);
    }
}

TEST_P(XieClientDataTest, AFourMegabyteImageInBigRequests) {
    // 98 is the core QueryExtension request; 12 is the length of the name that follows.
    wire::Request query = a_.Make(98);
    query.Put16(12).Put16(0).PutString("BIG-REQUESTS").Pad();
    wire::Answer ext = a_.Ask(query);
    // Byte 8 of the reply tells whether the extension is present, byte 9 is its major opcode.
    ASSERT_TRUE(ext.reply && ext.reply->U8(8));
    // Minor opcode 0 turns big requests on for this connection. Without it a request's 16-bit
    // length ends at 65535 units of 4 bytes, about 256 KB, and the 1 MB pieces below could not be
    // sent.
    ASSERT_TRUE(a_.Ask(a_.Make(ext.reply->U8(9), 0)).reply);
    unsigned depth[3] = {8};
    std::mt19937 rng(3);
    Image im = RandomImage(rng, 2048, 2048, 1, depth);
    Layout l;
    l.stride[0] = 8;
    Bytes data = Pack(l, im, 0);
    ASSERT_EQ(data.size(), 4u << 20);
    ASSERT_FALSE(Start(1, {ImportPhoto(im, l, false), ExportPhoto(1, l, 1)}));
    // Divides the 4 MB evenly into four requests, so each can pass the full piece length and the
    // last ends exactly at data.size(), which sets final.
    constexpr std::size_t piece = 1 << 20;
    for (std::size_t at = 0; at < data.size(); at += piece)
        ASSERT_FALSE(
            a_.Do(PutData(space_, 1, 1, 0, data.data() + at, piece, at + piece == data.size())));
    Fetched f = Fetch(1, 2, 0, 1 << 20);
    EXPECT_EQ(f.state, 1);
    EXPECT_TRUE(f.data == data);
}

TEST_P(XieClientDataTest, ShortImagesAndWrongTechniques) {
    unsigned depth[3] = {8};
    std::mt19937 rng(4);
    Image im = RandomImage(rng, 10, 6, 1, depth);
    Layout l;
    l.stride[0] = 8;
    l.pad[0] = 4; // 12 bytes a line
    // Another layout out, so that the image is decoded.
    Layout out;
    out.stride[0] = 8;
    ASSERT_FALSE(Start(1, {ImportPhoto(im, l, true), ExportPhoto(1, out, 1)}));
    ClearEvents();
    Bytes data = Pack(l, im, 0);
    // Four whole lines and 5 bytes of the fifth: 53 of the 72 bytes that six lines of 12 need.
    data.resize(12 * 4 + 5);
    auto e = Send(1, 1, 0, data, 20);
    ExpectFloError(e, Value);
    if (e) {
        // The value reported is the height that was announced, 6, and not the number of lines that
        // came.
        EXPECT_EQ(e->U32(20), 6u);
    }
    auto notes = Events(DecodeNotify);
    // The notice names element 1, its type and decode technique 2, then the size reached: width 10
    // and 4 lines. The fifth line, only partly there, does not count.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].U8(1), 0);
    EXPECT_EQ(notes[0].U16(16), 1);
    EXPECT_EQ(notes[0].U16(18), ICPhoto);
    EXPECT_EQ(notes[0].U16(20), 2);
    EXPECT_EQ(notes[0].U8(22), 1);
    EXPECT_EQ(notes[0].U32(24), 10u);
    EXPECT_EQ(notes[0].U32(28), 4u);
    // Without notify: the error alone.
    ClearEvents();
    ASSERT_FALSE(Start(2, {ImportPhoto(im, l, false), ExportPhoto(1, out, 1)}));
    ExpectFloError(Send(2, 1, 0, data, 20), Value);
    EXPECT_TRUE(Events(DecodeNotify).empty());
    // 12 is not a decode technique and 5 is not one the server has.
    for (std::uint16_t number : {12, 5}) {
        // Both rounds use flo number 3, which is free again after the refusal.
        auto t = Start(3, {ImportPhoto(im, l, false, number), ExportPhoto(1, l, 1)});
        ExpectFloError(t, Technique);
        if (t) {
            EXPECT_EQ(t->U16(20), number);
            // The 12 is the same for both techniques and only by chance equals the first number. A
            // refused encode technique has 16 in this byte, as SizesPastTheirWordsAreRefused
            // shows.
            EXPECT_EQ(t->U8(24), 12);
        }
    }
}

TEST_P(XieClientDataTest, TablesComeBackWholeOrInPart) {
    struct Case {
        std::uint32_t levels, length, start, count;
    };
    // 256 levels are the most that fit entries of one byte; 257 already needs two. The last case
    // starts at entry 30 of 40 with count 0 and so returns 10 entries.
    const Case cases[] = {{256, 256, 0, 0}, {257, 300, 0, 0}, {256, 64, 10, 5}, {65536, 40, 30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels << " levels, start " << c.start);
        std::vector<std::uint32_t> table(c.length);
        for (auto& v : table)
            v = rng_() % c.levels;
        bool wide = c.levels > 256;
        Bytes data = wide ? U16s(table) : Bytes(table.begin(), table.end());
        std::uint32_t flo = ++floNumber_;
        ASSERT_FALSE(
            Start(flo, {ImportLUT(1, c.length, c.levels), ExportLUT(1, c.start, c.count)}));
        // A unit of 2 keeps each wide entry whole within a request. The fetch below has no such
        // unit and may split entries, which does not matter once the pieces are joined.
        ASSERT_FALSE(Send(flo, 1, 0, data, wide ? 20 : 33, true, kOwnSpace, wide ? 2 : 1));
        Fetched f = Fetch(flo, 2, 0, wide ? 16 : 7);
        std::uint32_t n = c.count ? c.count : c.length - c.start;
        std::vector<std::uint32_t> part(table.begin() + c.start, table.begin() + c.start + n);
        EXPECT_TRUE(f.data == (wide ? U16s(part) : Bytes(part.begin(), part.end())));
    }
}

// A band ended part-way answers with the bytes asked for, taken from its
// strips before the rest is dropped.
TEST_P(XieClientDataTest, ABandEndedPartWaySendsThePieceAskedFor) {
    // 10 bytes leave most of the 300 behind, 299 leave just one, so in both cases the band ends
    // with data still in it.
    for (std::uint32_t asked : {10u, 299u}) {
        SCOPED_TRACE(testing::Message() << asked << " bytes asked");
        std::vector<std::uint32_t> table(300);
        for (auto& v : table)
            v = rng_() % 256;
        const Bytes data(table.begin(), table.end());
        std::uint32_t flo = ++floNumber_;
        ASSERT_FALSE(Start(flo, {ImportLUT(1, 300, 256), ExportLUT(1, 0, 0)}));
        ASSERT_FALSE(Send(flo, 1, 0, data, 33, true, kOwnSpace, 1));
        // Built by hand because Fetch puts 0 in the byte after the tag. The 1 there ends the band
        // with this request.
        wire::Request r = Req(a_, GetClientData);
        r.Put32(space_).Put32(flo).Put32(asked).Put16(2).Put8(1).Put8(0);
        wire::Answer a = a_.Ask(r);
        ASSERT_TRUE(a.reply);
        ASSERT_EQ(a.reply->U32(8), asked);
        auto extra = a.reply->Extra();
        // Checked with ASSERT, as the comparison below reads that many bytes from the extra part.
        ASSERT_GE(extra.size(), asked);
        EXPECT_TRUE(Bytes(extra.begin(), extra.begin() + asked) ==
                    Bytes(data.begin(), data.begin() + asked));
    }
}

TEST_P(XieClientDataTest, TablesThroughALUTAndMerged) {
    std::uint32_t lut = a_.NewId();
    ASSERT_FALSE(a_.Do(Req(a_, CreateLUT).Put32(lut)));
    std::vector<std::uint32_t> table(256), patch(16);
    for (auto& v : table)
        v = rng_() & 0xff;
    for (auto& v : patch)
        v = rng_() & 0xff;
    // Stores the table in the LUT by a flo that has no export to the client, so it is finished
    // once the last piece is sent. Merge 0 replaces the whole table; merge 1 changes only the
    // entries from start on.
    auto store = [&](const std::vector<std::uint32_t>& t, std::uint8_t merge, std::uint32_t start) {
        std::uint32_t flo = ++floNumber_;
        wirexie::Element e = Element(ELUT);
        e.U16(1).U8(merge).U8(0).U32(lut).U32(start).U32(0).U32(0);
        ASSERT_FALSE(Start(flo, {ImportLUT(1, static_cast<std::uint32_t>(t.size()), 256), e}));
        ASSERT_FALSE(Send(flo, 1, 0, Bytes(t.begin(), t.end()), 100));
    };
    // No Send is needed, as the LUT resource is the source. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    auto read = [&]() {
        std::uint32_t flo = ++floNumber_;
        EXPECT_FALSE(Start(flo, {Element(ILUT).U32(lut), ExportLUT(1, 0, 0)}));
        return Fetch(flo, 2, 0, 50).data;
    };
    store(table, 0, 0);
    EXPECT_TRUE(read() == Bytes(table.begin(), table.end()));
    store(patch, 1, 100);
    // Does to the test's table what the merge should do in the server: entries 100 to 115 change
    // and the other 240 stay.
    std::copy(patch.begin(), patch.end(), table.begin() + 100);
    EXPECT_TRUE(read() == Bytes(table.begin(), table.end()));
}

TEST_P(XieClientDataTest, RegionsComeBackAsRectangles) {
    const std::vector<std::vector<std::uint32_t>> rects = {
        {0, 0, 10, 5}, {20, 0, 5, 5}, {3, 10, 4, 4}};
    ASSERT_FALSE(Start(1, {Element(ICROI).U32(3), Element(ECROI).U16(1).U8(2).U8(0)}));
    ClearEvents();
    ASSERT_FALSE(Send(1, 1, 0, Rects(rects), 1000, true, kOwnSpace, 16));
    Fetched f = Fetch(1, 2, 0, 1000);
    // Three rectangles of four 4-byte words.
    EXPECT_EQ(f.data.size(), 48u);
    EXPECT_TRUE(f.data == Rects(rects));
    auto avail = Events(ExportAvailable);
    ASSERT_EQ(avail.size(), 1u);
    // For regions the event counts rectangles, 3 here, and not the 48 bytes.
    EXPECT_EQ(avail[0].U32(20), 3u);
    // No rectangles: no data, the count 0 told.
    ClearEvents();
    ASSERT_FALSE(Start(2, {Element(ICROI).U32(0), Element(ECROI).U16(1).U8(3).U8(0)}));
    // One empty final request ends the band; the flo then finishes without any fetch, which the
    // PhotofloDone event below confirms.
    ASSERT_FALSE(a_.Do(PutData(space_, 2, 1, 0, nullptr, 0, true)));
    avail = Events(ExportAvailable);
    ASSERT_EQ(avail.size(), 1u);
    EXPECT_EQ(avail[0].U32(20), 0u);
    EXPECT_EQ(Events(PhotofloDone).size(), 1u);
    // Three announced, two sent.
    ASSERT_FALSE(Start(3, {Element(ICROI).U32(3), Element(ECROI).U16(1).U8(1).U8(0)}));
    // 32 of the announced 48 bytes, marked as final. The error reports the announced count, as it
    // does the height for a short image.
    auto e = Send(3, 1, 0, Rects({rects[0], rects[1]}), 1000, true, kOwnSpace, 16);
    ExpectFloError(e, Value);
    if (e) {
        EXPECT_EQ(e->U32(20), 3u);
    }
    // Through an ROI resource and back.
    std::uint32_t roi = a_.NewId();
    ASSERT_FALSE(a_.Do(Req(a_, CreateROI).Put32(roi)));
    ASSERT_FALSE(Start(4, {Element(ICROI).U32(3), Element(EROI).U16(1).U16(0).U32(roi)}));
    // With unit 16 and at most 20, pieces are one or two rectangles long.
    ASSERT_FALSE(Send(4, 1, 0, Rects(rects), 20, true, kOwnSpace, 16));
    ASSERT_FALSE(Start(5, {Element(IROI).U32(roi), Element(ECROI).U16(1).U8(1).U8(0)}));
    EXPECT_TRUE(Fetch(5, 2, 0, 16).data == Rects(rects));
}

TEST_P(XieClientDataTest, HistogramsCountEveryValue) {
    for (unsigned depth : {1u, 8u}) {
        std::uint32_t levels = depth == 1 ? 2 : 200;
        for (std::uint8_t notify : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " notify " << int(notify));
            Image im;
            im.width = 33;
            im.height = 9;
            im.depth[0] = depth;
            im.px[0].resize(33 * 9);
            // The map keeps its keys in ascending order, the order in which the server must list
            // its pairs. Values that do not occur have no entry and must not be sent as zero
            // counts.
            std::map<std::uint32_t, std::uint32_t> counts;
            for (auto& v : im.px[0]) {
                v = rng_() % levels;
                counts[v]++;
            }
            Layout l;
            l.stride[0] = static_cast<std::uint8_t>(depth);
            wirexie::Element in = ImportPhoto(im, l, false);
            // Levels 200, not a power of two: patch the element's levels.
            Bytes raw = in.Get();
            // Counting 4 bytes for the element's head and 4 for the fields before the sizes, the
            // widths start at 8, the heights at 20 and the levels at 32. Only band 0's level
            // changes, from 256 to 200, or from 2 to 2 at depth 1.
            wire::Put32(Order(), raw.data() + 32, levels);
            wirexie::Element hist = Element(ECHist);
            hist.U16(1).U8(notify).U8(0).U32(0).U32(0).U16(0).U16(0);
            std::uint32_t flo = ++floNumber_;
            // Does by hand what Start does, because the patched import exists only as bytes. The
            // count of 2 covers those bytes and the histogram.
            wire::Request r = Req(a_, ExecuteImmediate);
            r.Put32(space_).Put32(flo).Put16(2).Put8(0).Put8(0).PutBytes(raw);
            wirexie::Put(r, hist);
            ASSERT_FALSE(a_.Do(r));
            // Must come before Send, as the export's event is sent while the image data is taken
            // in.
            ClearEvents();
            ASSERT_FALSE(Send(flo, 1, 0, Pack(l, im, 0), 40));
            Fetched f = Fetch(flo, 2, 0, 24);
            std::vector<std::uint32_t> want;
            for (auto [v, n] : counts) {
                want.push_back(v);
                want.push_back(n);
            }
            EXPECT_EQ(Words(f.data), want);
            auto avail = Events(ExportAvailable);
            // The counts are known only when the whole image is in, so they become available in
            // one step, and notify 3 yields one event just like notify 2.
            EXPECT_EQ(avail.size(), notify == 1 ? 0u : 1u);
            if (!avail.empty()) {
                // The number of value and count pairs, not their bytes.
                EXPECT_EQ(avail[0].U32(20), counts.size());
            }
        }
    }
}

TEST_P(XieClientDataTest, HistogramsCountOnlyTheirDomain) {
    unsigned depth[3] = {8};
    std::mt19937 rng(9);
    Image im = RandomImage(rng, 33, 9, 1, depth);
    Layout l;
    l.stride[0] = 8;
    // The two rectangles do not overlap, so the loops below count each of the 30 + 8 pixels once.
    // The second one ends at the image's last row.
    const std::vector<std::vector<std::uint32_t>> rects = {{5, 2, 10, 3}, {0, 7, 4, 2}};
    std::map<std::uint32_t, std::uint32_t> counts;
    for (const auto& r : rects)
        for (std::uint32_t y = r[1]; y < r[1] + r[3]; y++)
            for (std::uint32_t x = r[0]; x < r[0] + r[2]; x++)
                counts[im.At(0, x, y)]++;
    wirexie::Element hist = Element(ECHist);
    // The 2 names element 2, the ICROI, as the domain; HistogramsCountEveryValue has 0 there and
    // so counts the whole image. The histogram itself is element 3, hence the tag in Fetch.
    hist.U16(1).U8(1).U8(0).U32(0).U32(0).U16(2).U16(0);
    ASSERT_FALSE(Start(1, {ImportPhoto(im, l, false), Element(ICROI).U32(2), hist}));
    // The domain is sent in full before the first pixel, although its element comes second in the
    // list.
    ASSERT_FALSE(Send(1, 2, 0, Rects(rects), 16, true, kOwnSpace, 16));
    ASSERT_FALSE(Send(1, 1, 0, Pack(l, im, 0), 50));
    std::vector<std::uint32_t> want;
    for (auto [v, n] : counts) {
        want.push_back(v);
        want.push_back(n);
    }
    EXPECT_EQ(Words(Fetch(1, 3, 0, 64).data), want);
}

TEST_P(XieClientDataTest, HistogramsCountOnlyTheirControlPlane) {
    unsigned depth[3] = {8}, bit[3] = {1};
    std::mt19937 rng(11);
    Image im = RandomImage(rng, 33, 9, 1, depth), plane = RandomImage(rng, 33, 9, 1, bit);
    Layout l, lp;
    l.stride[0] = 8;
    lp.stride[0] = 1;
    std::map<std::uint32_t, std::uint32_t> counts;
    for (std::uint32_t y = 0; y < 9; y++)
        for (std::uint32_t x = 0; x < 33; x++)
            if (plane.At(0, x, y)) counts[im.At(0, x, y)]++;
    wirexie::Element hist = Element(ECHist);
    // The domain is again element 2, but this time a photo of depth 1 and not a list of
    // rectangles.
    hist.U16(1).U8(1).U8(0).U32(0).U32(0).U16(2).U16(0);
    ASSERT_FALSE(Start(1, {ImportPhoto(im, l, false), ImportPhoto(plane, lp, false), hist}));
    ASSERT_FALSE(Send(1, 2, 0, Pack(lp, plane, 0), 50));
    ASSERT_FALSE(Send(1, 1, 0, Pack(l, im, 0), 50));
    std::vector<std::uint32_t> want;
    for (auto [v, n] : counts) {
        want.push_back(v);
        want.push_back(n);
    }
    EXPECT_EQ(Words(Fetch(1, 3, 0, 2048).data), want);
}

TEST_P(XieClientDataTest, PhotomapsKeepImages) {
    unsigned depth[3] = {4, 8, 2};
    std::mt19937 rng(5);
    Image im = RandomImage(rng, 15, 7, 3, depth);
    Layout in;
    in.triple = true;
    in.byPixel = true;
    for (int b = 0; b < 3; b++)
        in.stride[b] = 16;
    Layout planes = in;
    planes.byPixel = false;
    planes.stride[0] = 4, planes.stride[1] = 8, planes.stride[2] = 2;
    std::uint32_t map = a_.NewId();
    ASSERT_FALSE(a_.Do(Req(a_, CreatePhotomap).Put32(map)));
    // An empty photomap cannot be read.
    wirexie::Element read = Element(IPhoto);
    read.U32(map).U8(0).U8(0).U16(0);
    ExpectFloError(Start(1, {read, ExportPhoto(1, in, 1)}), Access);
    Layout reversed = planes;
    reversed.bandOrder = MS;
    // In MS order stream band 0 carries image band 2, so the strides for depths 2 and 4 change
    // places with the order. The middle band keeps its stride of 8.
    reversed.stride[0] = 2, reversed.stride[2] = 4;
    // Every round writes to the same photomap, so from the second on the stored image replaces an
    // earlier one of another layout.
    for (const Layout& stored : {in, planes, reversed}) {
        wirexie::Element keep = Element(EPhoto);
        Bytes p = EncodeParms(stored);
        keep.U16(1).U16(0).U32(map).U16(3).U16(static_cast<std::uint16_t>(p.size() / 4));
        Bytes4(keep, p);
        std::uint32_t flo = ++floNumber_;
        ASSERT_FALSE(Start(flo, {ImportPhoto(im, in, false), keep}));
        ASSERT_FALSE(Send(flo, 1, 0, Pack(in, im, 0), 77));
        wire::Answer q = a_.Ask(Req(a_, QueryPhotomap).Put32(map));
        ASSERT_TRUE(q.reply);
        // Byte 1 says that the photomap holds an image, byte 8 gives class 2 for three bands and
        // offset 10 the technique it was stored with. Widths, heights and levels follow as three
        // words each: levels 16, 256 and 4 here.
        EXPECT_EQ(q.reply->U8(1), 1);
        EXPECT_EQ(q.reply->U8(8), 2);
        EXPECT_EQ(q.reply->U16(10), 3);
        for (unsigned b = 0; b < 3; b++) {
            EXPECT_EQ(q.reply->U32(12 + 4 * b), im.width);
            EXPECT_EQ(q.reply->U32(24 + 4 * b), im.height);
            EXPECT_EQ(q.reply->U32(36 + 4 * b), 1u << depth[b]);
        }
        // Read back in either layout, decoded or passed on as stored.
        flo = ++floNumber_;
        ASSERT_FALSE(Start(flo, {read, ExportPhoto(1, planes, 1)}));
        for (std::uint8_t k = 0; k < 3; k++)
            EXPECT_TRUE(Fetch(flo, 2, k, 40).data == Pack(planes, im, k)) << "band " << int(k);
        flo = ++floNumber_;
        ASSERT_FALSE(Start(flo, {read, ExportPhoto(1, in, 1)}));
        EXPECT_TRUE(Fetch(flo, 2, 0, 40).data == Pack(in, im, 0));
    }
    // One-bit pixels in their canonical order are kept as they are.
    unsigned one[3] = {1};
    Image bits = RandomImage(rng, 45, 9, 1, one);
    Layout bitLayout;
    bitLayout.stride[0] = 1;
    Layout msb = bitLayout;
    msb.fill = MS;
    msb.pad[0] = 4;
    wirexie::Element keepBits = Element(EPhoto);
    // Technique 2 with one 4-byte unit of parameters, as EncodeParms gives for a single band. The
    // photomap changes from three bands to one.
    keepBits.U16(1).U16(0).U32(map).U16(2).U16(1);
    Bytes4(keepBits, EncodeParms(bitLayout));
    std::uint32_t flo = ++floNumber_;
    ASSERT_FALSE(Start(flo, {ImportPhoto(bits, msb, false), keepBits}));
    ASSERT_FALSE(Send(flo, 1, 0, Pack(msb, bits, 0), 30));
    flo = ++floNumber_;
    ASSERT_FALSE(Start(flo, {read, ExportPhoto(1, msb, 1)}));
    EXPECT_TRUE(Fetch(flo, 2, 0, 40).data == Pack(msb, bits, 0));
    // Destroyed while its export runs: the result goes with it.
    flo = ++floNumber_;
    wirexie::Element keep = Element(EPhoto);
    Bytes p = EncodeParms(in);
    keep.U16(1).U16(0).U32(map).U16(3).U16(static_cast<std::uint16_t>(p.size() / 4));
    Bytes4(keep, p);
    ASSERT_FALSE(Start(flo, {ImportPhoto(im, in, false), keep}));
    Bytes data = Pack(in, im, 0);
    // 20 of 210 bytes and not final, so the flo is still running when its photomap is destroyed.
    ASSERT_FALSE(Send(flo, 1, 0, Bytes(data.begin(), data.begin() + 20), 7, false));
    ASSERT_FALSE(a_.Do(Req(a_, DestroyPhotomap).Put32(map)));
    // The same id is used again on purpose: a flo that looked its target up by id at the end would
    // write into this new photomap. The query below must find it empty.
    ASSERT_FALSE(a_.Do(Req(a_, CreatePhotomap).Put32(map)));
    ASSERT_FALSE(Send(flo, 1, 0, Bytes(data.begin() + 20, data.end()), 50));
    wire::Answer q = a_.Ask(Req(a_, QueryPhotomap).Put32(map));
    ASSERT_TRUE(q.reply);
    EXPECT_EQ(q.reply->U8(1), 0);
}

TEST_P(XieClientDataTest, WaitingFlosAreListedAwaitedAndAborted) {
    unsigned depth[3] = {8};
    std::mt19937 rng(6);
    Image im = RandomImage(rng, 64, 300, 1, depth);
    Layout l;
    l.stride[0] = 8;
    Bytes data = Pack(l, im, 0);
    std::uint32_t id = a_.NewId();
    wire::Request create = Req(a_, CreatePhotoflo);
    // A stored photoflo with two elements. While it runs, requests name it by space 0 and its id,
    // which is why Send and Fetch below pass 0 as the space.
    create.Put32(id).Put16(2).Put16(0);
    wirexie::Put(create, ImportPhoto(im, l, false));
    wirexie::Put(create, ExportPhoto(1, l, 1));
    ASSERT_FALSE(a_.Do(create));
    auto query = [&] {
        wire::Answer a = a_.Ask(Req(a_, QueryPhotoflo).Put32(0).Put32(id));
        std::vector<std::uint32_t> out;
        if (!a.reply) return out;
        // The state, the number of bands waiting for input and the number with output ready,
        // followed by pairs of element number and band: first those for the inputs, then those for
        // the outputs.
        out = {a.reply->U8(1), a.reply->U16(8), a.reply->U16(10)};
        auto extra = a.reply->Extra();
        for (std::size_t i = 0; i + 2 <= extra.size(); i += 2)
            out.push_back(wire::Get16(Order(), extra.data() + i));
        return out;
    };
    auto execute = [&] {
        wire::Request r = Req(a_, ExecutePhotoflo);
        // The first 1 asks for the PhotofloDone event, which is counted after the abort.
        r.Put32(id).Put8(1).Put8(0).Put16(0);
        ASSERT_FALSE(a_.Do(r));
    };
    execute();
    EXPECT_EQ(query(), (std::vector<std::uint32_t>{2, 1, 0, 1, 0}));
    // A strip's worth and more: the export has data waiting.
    ASSERT_FALSE(Send(id, 1, 0, Bytes(data.begin(), data.begin() + 9000), 9000, false, 0));
    // Element 1 still expects band 0, and element 2 now has band 0 ready. 9000 of the 19200 bytes
    // are in.
    EXPECT_EQ(query(), (std::vector<std::uint32_t>{2, 1, 1, 1, 0, 2, 0}));
    // Abort: done with outcome 2.
    ClearEvents();
    ASSERT_FALSE(a_.Do(Req(a_, Abort).Put32(0).Put32(id)));
    auto done = Events(PhotofloDone);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].U8(1), 2);
    // State 1: no longer running, but still there, so it can be executed again below.
    EXPECT_EQ(query()[0], 1u);
    // Await from a second client returns once the flo ends.
    execute();
    wiretest::Client b;
    Open(b);
    std::uint16_t awaitSeq = 0, syncSeq = 0;
    ASSERT_EQ(b.conn.Send(wirexie::Request(b, codes_, Await).Put32(0).Put32(id), &awaitSeq),
              wire::Status::Ok);
    // Await has no reply of its own. Request 43, GetInputFocus, has one, and since the server
    // handles a client's requests in order, its reply can come only after the wait is over.
    ASSERT_EQ(b.conn.Send(b.Make(43), &syncSeq), wire::Status::Ok);
    // No reply within 300 ms shows that this client is held up, while a_ goes on being served.
    wire::Answer early = b.conn.WaitFor(syncSeq, wire::Millis(300));
    EXPECT_FALSE(early.reply);
    ASSERT_FALSE(Send(id, 1, 0, data, 30000, true, 0));
    // Fetched to the end, because the flo is done only when its export has been emptied; then the
    // second client is released.
    Fetched f = Fetch(id, 2, 0, 1 << 16, 0);
    EXPECT_TRUE(f.data == data);
    // A reply that came too early has already been taken and would not come again, so it is used
    // here instead of waiting for it.
    wire::Answer late = early.reply ? early : b.conn.WaitFor(syncSeq);
    EXPECT_TRUE(late.reply);
}

TEST_P(XieClientDataTest, ImageExportsTellWhenDataWaits) {
    unsigned depth[3] = {8, 8, 8};
    std::mt19937 rng(8);
    Image im = RandomImage(rng, 100, 300, 3, depth);
    Layout pixels;
    pixels.triple = pixels.byPixel = true;
    pixels.stride[0] = pixels.stride[1] = pixels.stride[2] = 24;
    Layout planes = pixels;
    planes.byPixel = false;
    planes.stride[0] = planes.stride[1] = planes.stride[2] = 8;
    // First data: one event per band, when its first strip waits.
    ASSERT_FALSE(Start(1, {ImportPhoto(im, pixels, false), ExportPhoto(1, planes, 2)}));
    ClearEvents();
    ASSERT_FALSE(Send(1, 1, 0, Pack(pixels, im, 0), 10000));
    auto first = Events(ExportAvailable);
    ASSERT_EQ(first.size(), 3u);
    std::vector<std::uint8_t> bands;
    for (const auto& e : first) {
        bands.push_back(e.U8(1));
        EXPECT_EQ(e.U16(16), 2);
        EXPECT_EQ(e.U16(18), ECPhoto);
    }
    // Sorted because the test does not ask for an order among the bands, only that each is told
    // once.
    std::sort(bands.begin(), bands.end());
    EXPECT_EQ(bands, (std::vector<std::uint8_t>{0, 1, 2}));
    for (std::uint8_t k = 0; k < 3; k++)
        EXPECT_TRUE(Fetch(1, 2, k, 5000).data == Pack(planes, im, k));
    // New data: again whenever the band has more after the client took
    // what there was.
    ASSERT_FALSE(Start(2, {ImportPhoto(im, planes, false), ExportPhoto(1, pixels, 3)}));
    ClearEvents();
    for (std::uint8_t k = 0; k < 2; k++)
        ASSERT_FALSE(Send(2, 1, k, Pack(planes, im, k), 10000));
    Bytes last = Pack(planes, im, 2);
    std::size_t half = last.size() / 2;
    ASSERT_FALSE(Send(2, 1, 2, Bytes(last.begin(), last.begin() + half), 10000, false));
    Fetched part = Fetch(2, 2, 0, 1 << 20);
    // State 3 and not 1: the fetch stopped because the band ran dry, not because it ended.
    EXPECT_EQ(part.state, 3);
    EXPECT_EQ(Events(ExportAvailable).size(), 1u);
    ASSERT_FALSE(Send(2, 1, 2, Bytes(last.begin() + half, last.end()), 10000));
    Fetched rest = Fetch(2, 2, 0, 1 << 20);
    // The total since ClearEvents, as Events removes nothing: one for the first data and one for
    // what came after the band was emptied.
    EXPECT_EQ(Events(ExportAvailable).size(), 2u);
    part.data.insert(part.data.end(), rest.data.begin(), rest.data.end());
    EXPECT_TRUE(part.data == Pack(pixels, im, 0));
}

TEST_P(XieClientDataTest, SizesPastTheirWordsAreRefused) {
    constexpr std::uint8_t Alloc = 2, Match = 12;
    // A pitch past 32 bits.
    Image wide;
    // The image is only announced; its px stays empty, since Start has to fail before any data is
    // sent. 0x20000000 pixels at a stride of 255 bits make a row of about 137 billion bits.
    wide.width = 0x20000000;
    wide.height = 1;
    wide.depth[0] = 8;
    Layout l;
    l.stride[0] = 255;
    Layout out;
    out.stride[0] = 8;
    ExpectFloError(Start(1, {ImportPhoto(wide, l, false), ExportPhoto(1, out, 1)}), Match);
    // A table larger than any strip.
    ExpectFloError(Start(2, {ImportLUT(1, 0x80000000u, 256), ExportLUT(1, 0, 0)}), Alloc);
    // A rectangle reaching past 2^31 - 1.
    ASSERT_FALSE(Start(3, {Element(ICROI).U32(1), Element(ECROI).U16(1).U8(1).U8(0)}));
    // 0x7ffffff0 + 0x20 is 0x80000010, past the limit, although each number alone is in range. The
    // error reports the width, 0x20.
    auto e = Send(3, 1, 0, Rects({{0x7ffffff0, 0, 0x20, 1}}), 16, true, kOwnSpace, 16);
    ExpectFloError(e, Value);
    if (e) {
        EXPECT_EQ(e->U32(20), 0x20u);
    }
    // More entries than the table has.
    ExpectFloError(Start(4, {ImportLUT(1, 20, 256), ExportLUT(1, 10, 11)}), Match);
    // JPEG tables longer than the parameters that should hold them.
    wirexie::Element jpeg = Element(ECPhoto);
    // The four units announced are 16 bytes, and the fields of the next line fill them completely.
    // The first of the table lengths there is 8, for which no bytes are left.
    jpeg.U16(1).U8(1).U8(0).U16(10).U16(4);
    jpeg.U8(1).U8(1).U16(0).U32(0).U16(8).U16(0).U16(0).U16(0);
    auto t = Start(5, {ImportPhoto(wide, out, false), jpeg});
    ExpectFloError(t, Technique);
    if (t) {
        EXPECT_EQ(t->U16(20), 10);
        EXPECT_EQ(t->U8(24), 16);
    }
    // A table whose data ends early reads 0 where nothing came.
    ASSERT_FALSE(Start(6, {ImportLUT(1, 8, 256), ExportLUT(1, 0, 0)}));
    // Unlike a short image or region, a short table is no error, even though the last piece is
    // final.
    ASSERT_FALSE(Send(6, 1, 0, Bytes{7, 8, 9}, 3));
    EXPECT_TRUE(Fetch(6, 2, 0, 100).data == (Bytes{7, 8, 9, 0, 0, 0, 0, 0}));
}

TEST_P(XieClientDataTest, FlosOfAClientThatLeavesEndWithIt) {
    unsigned depth[3] = {8};
    std::mt19937 rng(7);
    Image im = RandomImage(rng, 40, 500, 1, depth);
    Layout l, other;
    l.stride[0] = other.stride[0] = 8;
    other.pad[0] = 16;
    Bytes data = Pack(l, im, 0);
    // The suite's calls go to a second client, which then leaves with a
    // flo passed through and waiting to be fetched, one decoded and half
    // sent, and one failed at preparation.
    std::swap(a_, b_);
    Open(a_);
    std::uint32_t ownSpace = space_;
    space_ = a_.NewId();
    ASSERT_FALSE(a_.Do(Req(a_, CreatePhotospace).Put32(space_)));
    // The first flo has one layout on both sides. The second pads its lines from 40 to 48 bytes on
    // export, so the server cannot just pass the data on.
    ASSERT_FALSE(Start(1, {ImportPhoto(im, l, false), ExportPhoto(1, l, 1)}));
    ASSERT_FALSE(Send(1, 1, 0, data, 5000));
    ASSERT_FALSE(Start(2, {ImportPhoto(im, l, false), ExportPhoto(1, other, 1)}));
    // 12345 of 20000 bytes, which ends inside a line, so the flo holds a partial line as well as
    // finished ones when the client goes.
    ASSERT_FALSE(Send(2, 1, 0, Bytes(data.begin(), data.begin() + 12345), 5000, false));
    Layout bad = l;
    bad.fill = 3;
    ExpectFloError(Start(3, {ImportPhoto(im, bad, false), ExportPhoto(1, l, 1)}), Technique);
    a_.conn.Close();
    // Client and photospace are put back together; a_ would otherwise name a space that belongs to
    // the client that left.
    std::swap(a_, b_);
    space_ = ownSpace;
    // The one still here is served, its photospace intact.
    ASSERT_FALSE(Start(1, {ImportPhoto(im, l, false), ExportPhoto(1, other, 1)}));
    ASSERT_FALSE(Send(1, 1, 0, data, 30000));
    EXPECT_TRUE(Fetch(1, 2, 0, 1 << 16).data == Pack(other, im, 0));
}

// Whatever the order of the server's host, one of the two runs has the opposite one, so the
// swapped paths are tested on each machine.
INSTANTIATE_TEST_SUITE_P(BothOrders, XieClientDataTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
