// Reading font files whole, inflating gzip-compressed ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "base/xalloc.h"
#include "fonts/bitmap/bitmap.h"

namespace {
// Bits of the gzip flag byte, each announcing an optional header field. The fields follow the
// fixed 10 bytes in the order extra, name, comment, header checksum, so the tests below must keep
// that order.
constexpr unsigned char FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10;

// Leaves at just past the terminating zero, or returns false when the input ends first.
bool SkipString(const unsigned char* in, std::size_t length, std::size_t& at) {
    while (at < length && in[at] != 0)
        at++;
    if (at >= length) return false;
    at++;
    return true;
}
} // namespace

int FontFileGunzip(const unsigned char* in, std::size_t length, unsigned char** out,
                   std::size_t* outLength) {
    // The smallest size is the 10-byte fixed header plus the 8-byte trailer.
    if (length < 18 || in[0] != 0x1f || in[1] != 0x8b || in[2] != 8) return FONT_BAD_FORMAT;
    unsigned char flags = in[3];
    if (flags & 0xe0) return FONT_BAD_FORMAT;
    std::size_t at = 10;
    if (flags & FEXTRA) {
        if (length - at < 2) return FONT_BAD_FORMAT;
        // The length is little-endian: bytes 0x05 0x01 give 261.
        std::size_t extra = in[at] | (in[at + 1] << 8);
        at += 2;
        if (length - at < extra) return FONT_BAD_FORMAT;
        at += extra;
    }
    if ((flags & FNAME) && !SkipString(in, length, at)) return FONT_BAD_FORMAT;
    if ((flags & FCOMMENT) && !SkipString(in, length, at)) return FONT_BAD_FORMAT;
    if (flags & FHCRC) at += 2;
    // The previous step may have moved at beyond length, so that is tested before the subtraction,
    // which would wrap.
    if (at > length || length - at < 8) return FONT_BAD_FORMAT;

    // The trailer is taken from the end of the input, so nothing may follow the gzip member. It
    // holds the checksum and then the plain size, both little-endian. The top bytes are widened
    // before the shift to keep them out of the sign bit of an int.
    const unsigned char* trailer = in + length - 8;
    unsigned long crc = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) |
                        (static_cast<unsigned long>(trailer[3]) << 24);
    std::size_t size = trailer[4] | (trailer[5] << 8) | (trailer[6] << 16) |
                       (static_cast<std::size_t>(trailer[7]) << 24);
    if (size > FontFileMaxSize) return FONT_BAD_FORMAT;

    // The stated size is only a hint; the stream is bounded by it all the same.
    auto* buffer = static_cast<unsigned char*>(Xalloc(size ? size : 1));
    if (!buffer) return FONT_ALLOC_ERROR;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // Negative window bits select raw deflate, as the gzip header has already been consumed by
    // hand.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        Xfree(buffer);
        return FONT_ALLOC_ERROR;
    }
    zs.next_in = const_cast<Bytef*>(in + at);
    zs.avail_in = static_cast<uInt>(length - 8 - at);
    zs.next_out = buffer;
    zs.avail_out = static_cast<uInt>(size);
    // One call suffices because the buffer has the full stated size. A longer stream does not
    // reach Z_STREAM_END, and a shorter one fails the comparison with size.
    int zrc = inflate(&zs, Z_FINISH);
    std::size_t produced = zs.total_out;
    inflateEnd(&zs);
    if (zrc != Z_STREAM_END || produced != size ||
        crc32(crc32(0L, Z_NULL, 0), buffer, static_cast<uInt>(size)) != crc) {
        Xfree(buffer);
        return FONT_BAD_FORMAT;
    }
    *out = buffer;
    *outLength = size;
    return FONT_SUCCESS;
}

int FontFileReadAll(const char* path, unsigned char** data, std::size_t* length) {
    // Without O_NONBLOCK, opening a FIFO could block before the file type is checked. That check
    // uses the descriptor, so it applies to the very file that was opened.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FONT_BAD_NAME;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FONT_BAD_NAME;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > FontFileMaxSize) {
        close(fd);
        return FONT_BAD_FORMAT;
    }
    auto size = static_cast<std::size_t>(st.st_size);
    // An empty file still gets a one-byte buffer, so a null result means allocation failure alone.
    auto* buffer = static_cast<unsigned char*>(Xalloc(size ? size : 1));
    if (!buffer) {
        close(fd);
        return FONT_ALLOC_ERROR;
    }
    std::size_t got = 0;
    // A read may return less than asked or be interrupted. A file that ends early leaves got below
    // size and is refused.
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (got != size) {
        Xfree(buffer);
        return FONT_BAD_FORMAT;
    }
    // The compressed copy is freed whether or not inflating succeeds. One layer is removed, so a
    // doubly compressed file comes out still compressed.
    if (size >= 2 && buffer[0] == 0x1f && buffer[1] == 0x8b) {
        unsigned char* plain = nullptr;
        std::size_t plainLength = 0;
        int rc = FontFileGunzip(buffer, size, &plain, &plainLength);
        Xfree(buffer);
        if (rc != FONT_SUCCESS) return rc;
        buffer = plain;
        size = plainLength;
    }
    *data = buffer;
    *length = size;
    return FONT_SUCCESS;
}
