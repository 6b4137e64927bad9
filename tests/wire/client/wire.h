// A small protocol client for exact-byte checks: it sends what the test
// builds, in the byte order the test chose, and hands back what the server
// sent, framed but otherwise undecoded.  Failures are status codes; no call
// waits longer than the time-out it is given.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

using Bytes = std::vector<std::uint8_t>;
using Millis = std::chrono::milliseconds;

inline constexpr Millis DefaultTimeout{5000};
inline constexpr int TcpBasePort = 6000;

// The byte order a client announces in its first byte.
enum class ByteOrder : std::uint8_t { LSBFirst = 'l', MSBFirst = 'B' };

inline std::uint8_t OrderByte(ByteOrder order) {
    return static_cast<std::uint8_t>(order);
}

void Put16(ByteOrder order, std::uint8_t* at, std::uint16_t v);
void Put32(ByteOrder order, std::uint8_t* at, std::uint32_t v);
std::uint16_t Get16(ByteOrder order, const std::uint8_t* at);
std::uint32_t Get32(ByteOrder order, const std::uint8_t* at);

// Padding that brings n up to a multiple of four.
constexpr std::size_t Pad4(std::size_t n) {
    return (4 - (n & 3)) & 3;
}

enum class Status {
    Ok,
    Timeout,  // nothing (or not enough) arrived in time
    Closed,   // the peer closed the connection
    Refused,  // nobody listens there
    IoError,  // any other system failure
    Malformed // the bytes received cannot be what the protocol sends
};

const char* StatusName(Status status);

// Builds one request.  The header's length field is filled in by Finish();
// with big form (or when the request outgrows 16 bits of length) the length
// field is 0 and the real length follows the header as 32 bits.
class Request {
  public:
    Request(ByteOrder order, std::uint8_t majorOpcode, std::uint8_t data = 0);

    Request& Put8(std::uint8_t v);
    Request& Put16(std::uint16_t v);
    Request& Put32(std::uint32_t v);
    Request& PutBytes(std::span<const std::uint8_t> bytes);
    Request& PutString(std::string_view text);
    // Zero bytes up to the next multiple of four.
    Request& Pad();
    Request& UseBigForm(bool big = true);
    // Overrides the computed length (in 4-byte units) to send a wrong one.
    Request& ForceLength(std::uint32_t units);

    // The finished bytes: padded, length filled in.
    Bytes Finish() const;
    std::size_t Size() const { return body.size(); }

  private:
    ByteOrder order;
    Bytes body; // header (4 bytes) and everything after it, without big length
    bool big = false;
    std::optional<std::uint32_t> forcedLength;
};

Bytes EncodeSetupRequest(ByteOrder order, std::string_view authName = {},
                         std::string_view authData = {}, std::uint16_t major = 11,
                         std::uint16_t minor = 0);

struct Format {
    std::uint8_t depth = 0, bitsPerPixel = 0, scanlinePad = 0;
};

struct Visual {
    std::uint32_t id = 0;
    std::uint8_t visualClass = 0, bitsPerRgb = 0;
    std::uint16_t colormapEntries = 0;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

struct Depth {
    std::uint8_t depth = 0;
    std::vector<Visual> visuals;
};

struct Screen {
    std::uint32_t root = 0, defaultColormap = 0, whitePixel = 0, blackPixel = 0;
    std::uint32_t currentInputMasks = 0;
    std::uint16_t width = 0, height = 0, widthMm = 0, heightMm = 0;
    std::uint16_t minInstalledMaps = 0, maxInstalledMaps = 0;
    std::uint32_t rootVisual = 0;
    std::uint8_t backingStores = 0, saveUnders = 0, rootDepth = 0;
    std::vector<Depth> depths;
};

enum class SetupStatus : std::uint8_t { Failed = 0, Success = 1, Authenticate = 2 };

struct SetupReply {
    SetupStatus status = SetupStatus::Failed;
    std::uint16_t protocolMajor = 0, protocolMinor = 0;
    std::string reason; // Failed and Authenticate
    std::uint32_t releaseNumber = 0, resourceIdBase = 0, resourceIdMask = 0;
    std::uint32_t motionBufferSize = 0;
    std::uint16_t maximumRequestLength = 0;
    std::uint8_t imageByteOrder = 0, bitmapBitOrder = 0;
    std::uint8_t bitmapScanlineUnit = 0, bitmapScanlinePad = 0;
    std::uint8_t minKeycode = 0, maxKeycode = 0;
    std::string vendor;
    std::vector<Format> formats;
    std::vector<Screen> screens;
    Bytes raw; // every byte of the reply as received
};

// Parses a complete set-up reply (8-byte head plus 4 x its length field).
std::optional<SetupReply> ParseSetupReply(ByteOrder order, std::span<const std::uint8_t> bytes);

enum class MessageKind { Error, Reply, Event };

// One unit from the server: 32 bytes, plus a reply's extra data.
class Message {
  public:
    Message(ByteOrder order, Bytes bytes) : order(order), data(std::move(bytes)) {}

    MessageKind Kind() const;
    const Bytes& Raw() const { return data; }
    std::size_t Size() const { return data.size(); }
    ByteOrder Order() const { return order; }

    // Reads at a byte offset; out-of-range offsets read as 0.
    std::uint8_t U8(std::size_t offset) const;
    std::uint16_t U16(std::size_t offset) const;
    std::uint32_t U32(std::size_t offset) const;

    std::uint16_t Sequence() const { return U16(2); }
    // KeymapNotify carries key bits where others carry the sequence number.
    bool HasSequence() const;

    // Errors.
    std::uint8_t ErrorCode() const { return U8(1); }
    std::uint32_t BadValue() const { return U32(4); }
    std::uint16_t MinorOpcode() const { return U16(8); }
    std::uint8_t MajorOpcode() const { return U8(10); }

    // Replies.
    std::uint8_t ReplyData() const { return U8(1); }
    std::uint32_t ReplyLength() const { return U32(4); }
    std::span<const std::uint8_t> Extra() const;

    // Events: the code without the sent-by-SendEvent bit.
    std::uint8_t EventCode() const { return U8(0) & 0x7f; }
    bool SentByRequest() const { return (U8(0) & 0x80) != 0; }

  private:
    ByteOrder order;
    Bytes data;
};

// What arrived while waiting for the answer to one request.
struct Answer {
    Status status = Status::Timeout;
    std::optional<Message> reply; // the reply to the awaited request
    std::optional<Message> error; // or the error it caused
    std::vector<Message> events;  // events seen meanwhile
    std::vector<Message> otherErrors;
    std::vector<Message> otherReplies;
};

// The client's side of the named-pipe transport: creates the private pipe
// own, opens listener (waiting while it is busy), writes the length byte and
// the name, and waits until the server has opened own.  The connected
// descriptor, or -1.
int ConnectPipe(const std::string& listener, const std::string& own, Millis timeout);
// A private pipe name not used before by this process.
std::string PrivatePipeName();

class Connection {
  public:
    // Connects to 127.0.0.1 on port 6000 + display.
    static Status ConnectDisplay(int display, ByteOrder order, Connection& out,
                                 Millis timeout = DefaultTimeout);
    static Status ConnectPort(int port, ByteOrder order, Connection& out,
                              Millis timeout = DefaultTimeout);
    // Connects and completes the set-up; Ok means a reply was parsed, of
    // whatever status (check reply.status).
    static Status OpenDisplay(int display, ByteOrder order, Connection& out, SetupReply& reply,
                              std::string_view authName = {}, std::string_view authData = {},
                              Millis timeout = DefaultTimeout);
    // Connects through the named pipe listener ("\\PIPE\\cvn.<display>"),
    // announcing a private pipe of its own, and completes the set-up.
    static Status OpenPipe(const std::string& listener, ByteOrder order, Connection& out,
                           SetupReply& reply, Millis timeout = DefaultTimeout);
    // Takes over a connected stream socket (tests use socketpairs).
    static Connection Adopt(int fd, ByteOrder order);

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    ~Connection();

    bool IsOpen() const { return fd >= 0; }
    int Fd() const { return fd; }
    ByteOrder Order() const { return order; }
    void Close();
    // Stops sending; the server sees end of file but can still answer.
    void ShutdownWrite();

    Status SendRaw(std::span<const std::uint8_t> bytes, Millis timeout = DefaultTimeout);
    // Sends a request and counts it; the new sequence number is stored in
    // *sequence when given.
    Status Send(const Request& request, std::uint16_t* sequence = nullptr,
                Millis timeout = DefaultTimeout);
    std::uint16_t LastSequence() const { return static_cast<std::uint16_t>(sent); }

    // Reads exactly into.size() bytes. On a time-out nothing is consumed:
    // the bytes that did arrive are kept for the next read.
    Status ReadExact(std::span<std::uint8_t> into, Millis timeout = DefaultTimeout);
    // Bytes received and not yet handed out.
    std::size_t Buffered() const { return pending.size(); }

    // Sends the set-up request and reads the set-up reply.
    Status Setup(SetupReply& reply, std::string_view authName = {}, std::string_view authData = {},
                 Millis timeout = DefaultTimeout);
    Status ReadSetupReply(SetupReply& reply, Millis timeout = DefaultTimeout);

    // Reads the next error, reply (with its extra data) or event.
    Status ReadMessage(std::optional<Message>& message, Millis timeout = DefaultTimeout);
    // Reads until the reply or error for sequence arrives.
    Answer WaitFor(std::uint16_t sequence, Millis timeout = DefaultTimeout);

    // Replies claiming more extra data than this are refused as Malformed.
    std::size_t maxReplyBytes = 256u << 20;

  private:
    using Clock = std::chrono::steady_clock;
    Connection(int fd, ByteOrder order) : fd(fd), order(order) {}
    Status Fill(std::size_t n, Clock::time_point deadline);
    Bytes Take(std::size_t n);

    int fd = -1;
    ByteOrder order = ByteOrder::LSBFirst;
    std::uint64_t sent = 0;
    Bytes pending; // received but not yet handed out
};

} // namespace wire
