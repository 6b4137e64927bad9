// Packet framing of the "XC-ZLIB" stream.  A compressed packet carries the
// deflate output for at most 270 plain bytes and ends with a partial flush,
// so the other end can inflate every packet as soon as it has arrived.
#include "extensions/lbx/lbxzlib.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include "base/xalloc.h"

namespace {

constexpr int PacketReserve = 542; // header and the deflate output of 270 bytes
constexpr unsigned char CompressedBit = 0x80;

struct ZlibBuffer {
    unsigned char* base;
    int size;
    int pos;   // first byte held
    int count; // bytes held
};

struct ZlibInfo {
    z_stream deflater;
    Bool deflateInited;
    int lastDeflate;
    // The open compressed packet: its header's offset in the output buffer,
    // the payload room reserved and produced, and the plain bytes in it.
    bool packetOpen;
    int packetStart;
    int packetRoom;
    int packetProduced;
    int packetPlain;
    // A partial flush whose output did not all fit yet.
    bool flushPending;

    z_stream inflater;
    Bool inflateInited;
    Bool outputFull; // the last inflate filled the caller's buffer
    bool broken;     // the input is not a stream we can follow
    // The current input packet, always at the input buffer's first byte.
    bool havePacket;
    bool packetCompressed;
    int packetLength;
    int packetUsed;

    int fd;
    Bool compressOff;
    ZlibBuffer in;
    ZlibBuffer out;

    // The plain packet being written: header bytes and payload bytes left.
    bool plainPending;
    unsigned char plainHeader[2];
    int plainHeaderLeft;
    int plainRemaining;
};

ZlibInfo* Info(pointer stream) {
    return static_cast<ZlibInfo*>(stream);
}

bool InitZlibBuffer(ZlibBuffer* b, int size) {
    b->base = static_cast<unsigned char*>(Xalloc(static_cast<unsigned long>(size)));
    b->size = size;
    b->pos = 0;
    b->count = 0;
    return b->base != nullptr;
}

void FreeZlibBuffer(ZlibBuffer* b) {
    Xfree(b->base);
    b->base = nullptr;
}

// Offset of n free bytes behind what is held, or -1 when there is no room.
int ReserveOutBuf(ZlibBuffer* b, int n) {
    if (b->size - (b->pos + b->count) < n && b->pos > 0) {
        std::memmove(b->base, b->base + b->pos, static_cast<size_t>(b->count));
        b->pos = 0;
    }
    return b->size - (b->pos + b->count) >= n ? b->pos + b->count : -1;
}

void CommitOutBuf(ZlibBuffer* b, int n) {
    b->count += n;
}

// Bytes still held after one write, or -1 with errno.
int FlushOutBuf(int fd, ZlibBuffer* b) {
    if (b->count == 0) return 0;
    ssize_t w = ::write(fd, b->base + b->pos, static_cast<size_t>(b->count));
    if (w == 0) errno = EAGAIN;
    if (w <= 0) return -1;
    b->pos += static_cast<int>(w);
    b->count -= static_cast<int>(w);
    if (b->count == 0) b->pos = 0;
    return b->count;
}

bool OpenPacket(ZlibInfo* st) {
    int at = ReserveOutBuf(&st->out, PacketReserve);
    if (at < 0) return false;
    st->packetOpen = true;
    st->packetStart = at;
    st->packetRoom = PacketReserve - 2;
    st->packetProduced = 0;
    st->packetPlain = 0;
    return true;
}

void Deflate(ZlibInfo* st, const unsigned char* data, int n, int flush) {
    z_stream& z = st->deflater;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = st->out.base + st->packetStart + 2 + st->packetProduced;
    z.avail_out = static_cast<uInt>(st->packetRoom - st->packetProduced);
    st->lastDeflate = deflate(&z, flush);
    st->packetProduced = st->packetRoom - static_cast<int>(z.avail_out);
}

// Puts the header in front of the packet's payload and hands both to the
// output buffer.
void ClosePacket(ZlibInfo* st) {
    st->packetOpen = false;
    int n = st->packetProduced;
    if (n == 0) return;
    unsigned char* header = st->out.base + st->packetStart;
    header[0] = static_cast<unsigned char>(CompressedBit | ((n >> 8) & 0x0F));
    header[1] = static_cast<unsigned char>(n & 0xFF);
    CommitOutBuf(&st->out, 2 + n);
}

// Ends the open packet with a partial flush.  Output the reservation could
// not hold goes on in further packets; false when the output buffer has no
// room for them yet (the flush stays pending).
bool FinishPacket(ZlibInfo* st) {
    for (;;) {
        if (!st->packetOpen && !OpenPacket(st)) {
            st->flushPending = true;
            return false;
        }
        Deflate(st, nullptr, 0, Z_PARTIAL_FLUSH);
        bool full = st->packetProduced == st->packetRoom;
        ClosePacket(st);
        if (!full) {
            st->flushPending = false;
            return true;
        }
    }
}

// The plain packet's unwritten header and payload in one writev; payload
// bytes still to write, or -1 with errno.
int FlushIovBuf(ZlibInfo* st, const char* data, int avail) {
    iovec iov[2];
    int n = 0;
    if (st->plainHeaderLeft)
        iov[n++] = {st->plainHeader + 2 - st->plainHeaderLeft,
                    static_cast<size_t>(st->plainHeaderLeft)};
    int payload = std::min(st->plainRemaining, avail);
    if (payload) iov[n++] = {const_cast<char*>(data), static_cast<size_t>(payload)};
    ssize_t w = ::writev(st->fd, iov, n);
    if (w == 0) errno = EAGAIN;
    if (w <= 0) return -1;
    int header = std::min(static_cast<int>(w), st->plainHeaderLeft);
    st->plainHeaderLeft -= header;
    st->plainRemaining -= static_cast<int>(w) - header;
    return st->plainRemaining;
}

int PlainWrite(ZlibInfo* st, const char* data, int n) {
    int r = ZlibFlush(st);
    if (r < 0) return r;
    if (r > 0 || st->flushPending) {
        errno = EAGAIN;
        return -1;
    }
    int written = 0;
    while (written < n) {
        if (!st->plainPending) {
            int length = std::min(n - written, ZlibMaxPlainPacket);
            st->plainHeader[0] = static_cast<unsigned char>((length >> 8) & 0x0F);
            st->plainHeader[1] = static_cast<unsigned char>(length & 0xFF);
            st->plainHeaderLeft = 2;
            st->plainRemaining = length;
            st->plainPending = true;
        }
        int before = st->plainRemaining;
        r = FlushIovBuf(st, data + written, n - written);
        if (r < 0) break;
        written += before - st->plainRemaining;
        if (r > 0) break;
        st->plainPending = false;
    }
    if (written) return written;
    if (r >= 0) errno = EAGAIN; // only header bytes went out
    return -1;
}

int ZlibWrite(ZlibInfo* st, const char* data, int n) {
    if (n <= 0) return 0;
    if (st->compressOff) return PlainWrite(st, data, n);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    int accepted = 0;
    while (accepted < n) {
        if (!st->packetOpen) {
            if (st->flushPending && !FinishPacket(st)) break;
            if (!OpenPacket(st)) break;
        }
        int take = std::min(n - accepted, ZlibPlainPerPacket - st->packetPlain);
        Deflate(st, bytes + accepted, take, Z_NO_FLUSH);
        if (st->lastDeflate == Z_STREAM_ERROR) {
            errno = EIO;
            return accepted ? accepted : -1;
        }
        int used = take - static_cast<int>(st->deflater.avail_in);
        accepted += used;
        st->packetPlain += used;
        if (st->packetPlain >= ZlibPlainPerPacket) {
            if (ZlibFlush(st) < 0 && errno != EAGAIN) return accepted ? accepted : -1;
        } else if (st->packetProduced == st->packetRoom) {
            ClosePacket(st); // the deflate output goes on in the next packet
        }
    }
    if (accepted) return accepted;
    errno = EAGAIN;
    return -1;
}

// Makes n bytes of input readable at the input buffer's start, reading
// once; 0 at end of input, -1 with errno (EAGAIN when still short).
int GetInputPtr(ZlibInfo* st, int n) {
    ZlibBuffer& b = st->in;
    if (b.count >= n) return n;
    if (b.size - (b.pos + b.count) < n - b.count) {
        std::memmove(b.base, b.base + b.pos, static_cast<size_t>(b.count));
        b.pos = 0;
    }
    ssize_t r =
        ::read(st->fd, b.base + b.pos + b.count, static_cast<size_t>(b.size - b.pos - b.count));
    if (r <= 0) return static_cast<int>(r);
    b.count += static_cast<int>(r);
    if (b.count < n) {
        errno = EAGAIN;
        return -1;
    }
    return n;
}

void FreeInput(ZlibBuffer* b, int n) {
    b->pos += n;
    b->count -= n;
    if (b->count == 0) b->pos = 0;
}

void ReleasePacket(ZlibInfo* st) {
    if (!st->havePacket) return;
    st->havePacket = false;
    FreeInput(&st->in, 2 + st->packetLength);
}

int PacketLength(const unsigned char* header) {
    return ((header[0] & 0x0F) << 8) | header[1];
}

// 1 with the next packet current, else what reading gave.
int GetNewPacket(ZlibInfo* st) {
    ReleasePacket(st);
    int r = GetInputPtr(st, 2);
    if (r <= 0) return r;
    int length = PacketLength(st->in.base + st->in.pos);
    r = GetInputPtr(st, length + 2);
    if (r <= 0) return r;
    const unsigned char* header = st->in.base + st->in.pos;
    st->havePacket = true;
    st->packetCompressed = (header[0] & CompressedBit) != 0;
    st->packetLength = length;
    st->packetUsed = 0;
    return 1;
}

bool NewPacketAvail(ZlibInfo* st) {
    ReleasePacket(st);
    const ZlibBuffer& b = st->in;
    return b.count >= 2 && b.count >= 2 + PacketLength(b.base + b.pos);
}

int Broken(ZlibInfo* st, int produced) {
    st->broken = true;
    if (produced) return produced;
    errno = EIO;
    return -1;
}

} // namespace

pointer ZlibInit(int fd, int level) {
    auto* st = static_cast<ZlibInfo*>(Xcalloc(sizeof(ZlibInfo)));
    if (!st) return nullptr;
    st->fd = fd;
    if (!InitZlibBuffer(&st->in, ZlibInputBufferSize) ||
        !InitZlibBuffer(&st->out, ZlibOutputBufferSize)) {
        ZlibFree(st);
        return nullptr;
    }
    st->deflateInited = deflateInit(&st->deflater, level) == Z_OK;
    st->inflateInited = st->deflateInited && inflateInit(&st->inflater) == Z_OK;
    if (!st->inflateInited) {
        ZlibFree(st);
        return nullptr;
    }
    return st;
}

void ZlibFree(pointer stream) {
    ZlibInfo* st = Info(stream);
    if (!st) return;
    FreeZlibBuffer(&st->in);
    FreeZlibBuffer(&st->out);
    if (st->deflateInited) deflateEnd(&st->deflater);
    if (st->inflateInited) inflateEnd(&st->inflater);
    Xfree(st);
}

Bool ZlibStuffInput(pointer stream, const char* data, int count) {
    ZlibBuffer& b = Info(stream)->in;
    if (count <= 0) return TRUE;
    if (b.size - (b.pos + b.count) < count && b.pos > 0) {
        std::memmove(b.base, b.base + b.pos, static_cast<size_t>(b.count));
        b.pos = 0;
    }
    int take = std::min(count, b.size - (b.pos + b.count));
    std::memcpy(b.base + b.pos + b.count, data, static_cast<size_t>(take));
    b.count += take;
    return take == count;
}

Bool ZlibInputAvail(pointer stream) {
    ZlibInfo* st = Info(stream);
    if (st->outputFull || (st->havePacket && st->packetUsed < st->packetLength)) return TRUE;
    return NewPacketAvail(st);
}

int ZlibFlush(pointer stream) {
    ZlibInfo* st = Info(stream);
    for (;;) {
        if (st->packetOpen || st->flushPending) FinishPacket(st);
        int r = FlushOutBuf(st->fd, &st->out);
        if (r != 0 || !st->flushPending) return r;
    }
}

int ZlibRead(pointer stream, char* buf, int size) {
    ZlibInfo* st = Info(stream);
    if (st->broken || size <= 0) {
        errno = st->broken ? EIO : EINVAL;
        return -1;
    }
    int produced = 0;
    int last = 0;
    while (produced < size) {
        if (!st->outputFull && (!st->havePacket || st->packetUsed == st->packetLength)) {
            last = GetNewPacket(st);
            if (last <= 0) break;
            continue;
        }
        unsigned char* payload = st->in.base + st->in.pos + 2 + st->packetUsed;
        int avail = st->packetLength - st->packetUsed;
        int room = size - produced;
        if (!st->packetCompressed) {
            int n = std::min(avail, room);
            std::memcpy(buf + produced, payload, static_cast<size_t>(n));
            st->packetUsed += n;
            produced += n;
            continue;
        }
        z_stream& z = st->inflater;
        z.next_in = payload;
        z.avail_in = static_cast<uInt>(avail);
        z.next_out = reinterpret_cast<Bytef*>(buf + produced);
        z.avail_out = static_cast<uInt>(room);
        int ret = inflate(&z, Z_PARTIAL_FLUSH);
        int used = avail - static_cast<int>(z.avail_in);
        int got = room - static_cast<int>(z.avail_out);
        st->packetUsed += used;
        produced += got;
        st->outputFull = z.avail_out == 0;
        if (ret == Z_STREAM_END || (ret != Z_OK && ret != Z_BUF_ERROR)) return Broken(st, produced);
        if (!used && !got && !st->outputFull && st->packetUsed < st->packetLength)
            return Broken(st, produced);
    }
    return produced ? produced : last;
}

int ZlibWriteV(pointer stream, const struct iovec* iov, int count) {
    ZlibInfo* st = Info(stream);
    int total = 0;
    for (int i = 0; i < count; i++) {
        int n = static_cast<int>(iov[i].iov_len);
        int r = ZlibWrite(st, static_cast<const char*>(iov[i].iov_base), n);
        if (r > 0) total += r;
        if (r != n) return total ? total : r;
    }
    return total;
}

void ZlibCompressOn(pointer stream) {
    Info(stream)->compressOff = FALSE;
}

void ZlibCompressOff(pointer stream) {
    Info(stream)->compressOff = TRUE;
}
