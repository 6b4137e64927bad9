// The connection set-up: the request a client opens with and the server's
// reply to it.
#include "client/wire.h"

namespace wire {

Bytes EncodeSetupRequest(ByteOrder order, std::string_view authName, std::string_view authData,
                         std::uint16_t major, std::uint16_t minor) {
    // The fixed head. Bytes 1, 10 and 11 are never written and stay zero as filler.
    Bytes out(12, 0);
    out[0] = OrderByte(order);
    Put16(order, &out[2], major);
    Put16(order, &out[4], minor);
    // The lengths sent are the true ones, without padding. A name of 18 bytes is announced as 18
    // and followed by 2 zeros, so that the data starts on a multiple of four.
    Put16(order, &out[6], static_cast<std::uint16_t>(authName.size()));
    Put16(order, &out[8], static_cast<std::uint16_t>(authData.size()));
    out.insert(out.end(), authName.begin(), authName.end());
    out.resize(out.size() + Pad4(authName.size()), 0);
    out.insert(out.end(), authData.begin(), authData.end());
    out.resize(out.size() + Pad4(authData.size()), 0);
    return out;
}

namespace {

// Reads fields in order and remembers when it ran past the end.
class Reader {
  public:
    Reader(ByteOrder order, std::span<const std::uint8_t> bytes) : order(order), bytes(bytes) {}

    bool Need(std::size_t n) {
        // Since pos never passes the end, the subtraction cannot wrap. Once bad is set it stays
        // set, and each later read gives 0 without moving; the parser can thus read a run of
        // fields and ask Bad() once.
        if (bad || bytes.size() - pos < n) {
            bad = true;
            return false;
        }
        return true;
    }
    std::uint8_t U8() {
        if (!Need(1)) return 0;
        return bytes[pos++];
    }
    std::uint16_t U16() {
        if (!Need(2)) return 0;
        std::uint16_t v = Get16(order, &bytes[pos]);
        pos += 2;
        return v;
    }
    std::uint32_t U32() {
        if (!Need(4)) return 0;
        std::uint32_t v = Get32(order, &bytes[pos]);
        pos += 4;
        return v;
    }
    // All or nothing: a skip past the end marks the reader bad and leaves pos where it was.
    void Skip(std::size_t n) {
        if (Need(n)) pos += n;
    }
    std::string Text(std::size_t n) {
        if (!Need(n)) return {};
        std::string s(reinterpret_cast<const char*>(&bytes[pos]), n);
        pos += n;
        return s;
    }
    bool Bad() const { return bad; }
    std::size_t Pos() const { return pos; }

  private:
    ByteOrder order;
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    bool bad = false;
};

// The reads follow the layout on the wire, so their order must not change. The fixed part takes 40
// bytes, then come the depths, each with its visuals nested inside. Running short is not reported
// here; the caller asks r.Bad().
Screen ReadScreen(Reader& r) {
    Screen s;
    s.root = r.U32();
    s.defaultColormap = r.U32();
    s.whitePixel = r.U32();
    s.blackPixel = r.U32();
    s.currentInputMasks = r.U32();
    s.width = r.U16();
    s.height = r.U16();
    s.widthMm = r.U16();
    s.heightMm = r.U16();
    s.minInstalledMaps = r.U16();
    s.maxInstalledMaps = r.U16();
    s.rootVisual = r.U32();
    s.backingStores = r.U8();
    s.saveUnders = r.U8();
    s.rootDepth = r.U8();
    std::uint8_t depthCount = r.U8();
    // Stopping on Bad() keeps a false count from adding thousands of zero entries once the bytes
    // have run out.
    for (unsigned d = 0; d < depthCount && !r.Bad(); d++) {
        // A depth's head is 8 bytes: the depth, one unused, a 16-bit visual count and four unused.
        Depth depth;
        depth.depth = r.U8();
        r.Skip(1);
        std::uint16_t visualCount = r.U16();
        r.Skip(4);
        for (unsigned v = 0; v < visualCount && !r.Bad(); v++) {
            // Each visual takes 24 bytes, the last four of them unused.
            Visual visual;
            visual.id = r.U32();
            visual.visualClass = r.U8();
            visual.bitsPerRgb = r.U8();
            visual.colormapEntries = r.U16();
            visual.redMask = r.U32();
            visual.greenMask = r.U32();
            visual.blueMask = r.U32();
            r.Skip(4);
            depth.visuals.push_back(visual);
        }
        s.depths.push_back(std::move(depth));
    }
    return s;
}

} // namespace

std::optional<SetupReply> ParseSetupReply(ByteOrder order, std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return std::nullopt;
    std::size_t length = 8 + std::size_t{Get16(order, &bytes[6])} * 4;
    // Both too few and too many bytes are refused, so the caller must pass one reply and nothing
    // after it.
    if (bytes.size() != length) return std::nullopt;

    SetupReply reply;
    reply.raw.assign(bytes.begin(), bytes.end());
    Reader r(order, bytes);
    std::uint8_t status = r.U8();
    // Checked before the cast, so that reply.status holds one of the three named values.
    if (status > 2) return std::nullopt;
    reply.status = static_cast<SetupStatus>(status);

    if (reply.status == SetupStatus::Authenticate) {
        // Steps from byte 1 to byte 8, past the rest of the head, which has no separate reason
        // length in this case.
        r.Skip(7);
        // The reason fills the rest; trailing NUL padding is not part of it.
        reply.reason = r.Text(length - 8);
        while (!reply.reason.empty() && reply.reason.back() == '\0')
            reply.reason.pop_back();
        return reply;
    }
    // In the two remaining cases byte 1 is the length of the reason; a successful reply reads past
    // it without using it.
    std::uint8_t reasonLength = r.U8();
    reply.protocolMajor = r.U16();
    reply.protocolMinor = r.U16();
    r.Skip(2);
    if (reply.status == SetupStatus::Failed) {
        reply.reason = r.Text(reasonLength);
        // The reason must fit, but its padding is neither skipped nor compared with the announced
        // length.
        if (r.Bad()) return std::nullopt;
        return reply;
    }

    reply.releaseNumber = r.U32();
    reply.resourceIdBase = r.U32();
    reply.resourceIdMask = r.U32();
    reply.motionBufferSize = r.U32();
    // The lengths and counts come well before what they describe, so they are kept here for the
    // loops below.
    std::uint16_t vendorLength = r.U16();
    reply.maximumRequestLength = r.U16();
    std::uint8_t screenCount = r.U8();
    std::uint8_t formatCount = r.U8();
    reply.imageByteOrder = r.U8();
    reply.bitmapBitOrder = r.U8();
    reply.bitmapScanlineUnit = r.U8();
    reply.bitmapScanlinePad = r.U8();
    reply.minKeycode = r.U8();
    reply.maxKeycode = r.U8();
    r.Skip(4);
    reply.vendor = r.Text(vendorLength);
    // The vendor text is padded to a multiple of four: 18 bytes are followed by 2 to skip.
    r.Skip(Pad4(vendorLength));
    // The formats come before the screens, 8 bytes each with the last five unused.
    for (unsigned i = 0; i < formatCount && !r.Bad(); i++) {
        Format f;
        f.depth = r.U8();
        f.bitsPerPixel = r.U8();
        f.scanlinePad = r.U8();
        r.Skip(5);
        reply.formats.push_back(f);
    }
    for (unsigned i = 0; i < screenCount && !r.Bad(); i++)
        reply.screens.push_back(ReadScreen(r));
    // Every byte the length field announced must be accounted for.
    if (r.Bad() || r.Pos() != length) return std::nullopt;
    return reply;
}

} // namespace wire
