// Reading and writing display-manager packets, all integers big-endian.
#include "os/xdmcppacket.h"

#include <cstring>

#include "base/xalloc.h"

namespace {

// Subtracts instead of adding, so a large request cannot overflow the position. With count 10 and
// pointer 8, two bytes fit and three do not.
bool Room(const XdmcpBuffer* buffer, int bytes) {
    return buffer->pointer >= 0 && bytes >= 0 && buffer->pointer <= buffer->count &&
           buffer->count - buffer->pointer >= bytes;
}

// Room is measured against size, the allocation, and not against count, because writing is what
// extends the valid bytes. A buffer with no data has no room, so a writer called before allocation
// returns FALSE.
bool WriteRoom(const XdmcpBuffer* buffer, int bytes) {
    return buffer->data && buffer->pointer >= 0 && buffer->pointer <= buffer->size &&
           buffer->size - buffer->pointer >= bytes;
}

// count is a high-water mark: it rises when the position passes it and does not fall here, so
// writing over earlier bytes keeps the later ones valid.
void Wrote(XdmcpBuffer* buffer, int bytes) {
    buffer->pointer += bytes;
    if (buffer->pointer > buffer->count) buffer->count = buffer->pointer;
}

// Decoding ends exactly where the header said the body ends.
bool EndsAt(const XdmcpBuffer* buffer, int start, CARD16 length) {
    return buffer->pointer - start == length;
}

} // namespace

Bool XdmcpReadCARD8(XdmcpBuffer* buffer, CARD8* value) {
    if (!Room(buffer, 1)) return FALSE;
    *value = buffer->data[buffer->pointer++];
    return TRUE;
}

Bool XdmcpReadCARD16(XdmcpBuffer* buffer, CARD16* value) {
    if (!Room(buffer, 2)) return FALSE;
    const CARD8* p = buffer->data + buffer->pointer;
    *value = static_cast<CARD16>((p[0] << 8) | p[1]);
    buffer->pointer += 2;
    return TRUE;
}

Bool XdmcpReadCARD32(XdmcpBuffer* buffer, CARD32* value) {
    if (!Room(buffer, 4)) return FALSE;
    const CARD8* p = buffer->data + buffer->pointer;
    *value = (CARD32{p[0]} << 24) | (CARD32{p[1]} << 16) | (CARD32{p[2]} << 8) | p[3];
    buffer->pointer += 4;
    return TRUE;
}

// Nothing is copied: the array becomes a view of the buffer's own bytes, valid only while those
// bytes stay in place.
Bool XdmcpReadARRAY8(XdmcpBuffer* buffer, ARRAY8* array) {
    CARD16 length;
    int start = buffer->pointer;
    if (!XdmcpReadCARD16(buffer, &length)) return FALSE;
    if (!Room(buffer, length)) {
        // The length was already consumed, so the position goes back to it; a failed read leaves
        // the buffer where it was. A length of 20 with 5 bytes left ends here.
        buffer->pointer = start;
        return FALSE;
    }
    array->length = length;
    array->data = length ? buffer->data + buffer->pointer : nullptr;
    buffer->pointer += length;
    return TRUE;
}

// The body must lie inside the datagram as well as the header, so a header that promises more than
// arrived is refused and the position restored. Bytes after the body are tolerated here.
Bool XdmcpReadHeader(XdmcpBuffer* buffer, XdmcpHeader* header) {
    int start = buffer->pointer;
    if (!XdmcpReadCARD16(buffer, &header->version) || !XdmcpReadCARD16(buffer, &header->opcode) ||
        !XdmcpReadCARD16(buffer, &header->length) || !Room(buffer, header->length)) {
        buffer->pointer = start;
        return FALSE;
    }
    return TRUE;
}

Bool XdmcpWriteCARD8(XdmcpBuffer* buffer, CARD8 value) {
    if (!WriteRoom(buffer, 1)) return FALSE;
    buffer->data[buffer->pointer] = value;
    Wrote(buffer, 1);
    return TRUE;
}

Bool XdmcpWriteCARD16(XdmcpBuffer* buffer, CARD16 value) {
    if (!WriteRoom(buffer, 2)) return FALSE;
    CARD8* p = buffer->data + buffer->pointer;
    p[0] = static_cast<CARD8>(value >> 8);
    p[1] = static_cast<CARD8>(value);
    Wrote(buffer, 2);
    return TRUE;
}

Bool XdmcpWriteCARD32(XdmcpBuffer* buffer, CARD32 value) {
    if (!WriteRoom(buffer, 4)) return FALSE;
    CARD8* p = buffer->data + buffer->pointer;
    p[0] = static_cast<CARD8>(value >> 24);
    p[1] = static_cast<CARD8>(value >> 16);
    p[2] = static_cast<CARD8>(value >> 8);
    p[3] = static_cast<CARD8>(value);
    Wrote(buffer, 4);
    return TRUE;
}

Bool XdmcpWriteARRAY8(XdmcpBuffer* buffer, const ARRAY8* array) {
    // Tests the length field and the bytes together, so a string that does not fit writes nothing,
    // not even its length.
    if (!WriteRoom(buffer, 2 + array->length)) return FALSE;
    XdmcpWriteCARD16(buffer, array->length);
    // An empty string may have null data, which must not reach memcpy even for zero bytes.
    if (array->length) std::memcpy(buffer->data + buffer->pointer, array->data, array->length);
    Wrote(buffer, array->length);
    return TRUE;
}

Bool XdmcpWriteARRAY16(XdmcpBuffer* buffer, const CARD16* values, int count) {
    // The count travels in one byte, hence 255. The whole list is measured first, at most 1 + 2 *
    // 255 = 511 bytes, so the writes below cannot run out of room.
    if (count < 0 || count > 255 || !WriteRoom(buffer, 1 + 2 * count)) return FALSE;
    XdmcpWriteCARD8(buffer, static_cast<CARD8>(count));
    for (int i = 0; i < count; i++)
        XdmcpWriteCARD16(buffer, values[i]);
    return TRUE;
}

Bool XdmcpWriteARRAYofARRAY8(XdmcpBuffer* buffer, const ARRAY8* arrays, int count) {
    // Only the count is checked ahead; the strings are checked one by one. When a later one does
    // not fit, the count and the earlier strings are already in the buffer, so a FALSE means the
    // packet must be dropped.
    if (count < 0 || count > 255 || !XdmcpWriteCARD8(buffer, static_cast<CARD8>(count)))
        return FALSE;
    for (int i = 0; i < count; i++)
        if (!XdmcpWriteARRAY8(buffer, &arrays[i])) return FALSE;
    return TRUE;
}

Bool XdmcpWriteHeader(XdmcpBuffer* buffer, const XdmcpHeader* header) {
    // With a 6-byte header and the 8192-byte limit, a body may have at most 8186 bytes.
    int needed = XDM_HEADER_SIZE + header->length;
    if (needed > XDM_MAX_MSGLEN) return FALSE;
    if (buffer->size < needed || !buffer->data) {
        // Grows straight to the protocol limit, so a buffer grown here never has to grow again.
        // data and size change only once the memory is there.
        auto* grown = static_cast<CARD8*>(Xrealloc(buffer->data, XDM_MAX_MSGLEN));
        if (!grown) return FALSE;
        buffer->data = grown;
        buffer->size = XDM_MAX_MSGLEN;
    }
    // Dropping the old position and count starts a fresh packet over whatever the buffer held. At
    // least six bytes are allocated by now, so the three writes cannot fail.
    buffer->pointer = 0;
    buffer->count = 0;
    XdmcpWriteCARD16(buffer, header->version);
    XdmcpWriteCARD16(buffer, header->opcode);
    XdmcpWriteCARD16(buffer, header->length);
    return TRUE;
}

// The fields return to their defaults, so the next XdmcpWriteHeader allocates anew. Arrays read
// from this buffer dangle afterwards.
void XdmcpDisposeBuffer(XdmcpBuffer* buffer) {
    Xfree(buffer->data);
    *buffer = XdmcpBuffer{};
}

// The && chain reads the fields in wire order and stops at the first that fails, so out may be
// partly filled and the position moved when this returns FALSE. The other decoders work the same
// way.
Bool XdmcpDecodeWilling(XdmcpBuffer* buffer, CARD16 length, XdmcpWilling* out) {
    int start = buffer->pointer;
    return XdmcpReadARRAY8(buffer, &out->authenticationName) &&
           XdmcpReadARRAY8(buffer, &out->hostname) && XdmcpReadARRAY8(buffer, &out->status) &&
           EndsAt(buffer, start, length);
}

Bool XdmcpDecodeUnwilling(XdmcpBuffer* buffer, CARD16 length, XdmcpUnwilling* out) {
    int start = buffer->pointer;
    return XdmcpReadARRAY8(buffer, &out->hostname) && XdmcpReadARRAY8(buffer, &out->status) &&
           EndsAt(buffer, start, length);
}

// The shortest body is 12 bytes: the session number and four empty strings of two length bytes
// each.
Bool XdmcpDecodeAccept(XdmcpBuffer* buffer, CARD16 length, XdmcpAccept* out) {
    int start = buffer->pointer;
    return XdmcpReadCARD32(buffer, &out->sessionID) &&
           XdmcpReadARRAY8(buffer, &out->authenticationName) &&
           XdmcpReadARRAY8(buffer, &out->authenticationData) &&
           XdmcpReadARRAY8(buffer, &out->authorizationName) &&
           XdmcpReadARRAY8(buffer, &out->authorizationData) && EndsAt(buffer, start, length);
}

Bool XdmcpDecodeDecline(XdmcpBuffer* buffer, CARD16 length, XdmcpDecline* out) {
    int start = buffer->pointer;
    return XdmcpReadARRAY8(buffer, &out->status) &&
           XdmcpReadARRAY8(buffer, &out->authenticationName) &&
           XdmcpReadARRAY8(buffer, &out->authenticationData) && EndsAt(buffer, start, length);
}

Bool XdmcpDecodeRefuse(XdmcpBuffer* buffer, CARD16 length, XdmcpRefuse* out) {
    int start = buffer->pointer;
    // The body has a fixed size, so a wrong length is refused before anything is read.
    return length == 4 && XdmcpReadCARD32(buffer, &out->sessionID) && EndsAt(buffer, start, length);
}

Bool XdmcpDecodeFailed(XdmcpBuffer* buffer, CARD16 length, XdmcpFailed* out) {
    int start = buffer->pointer;
    return XdmcpReadCARD32(buffer, &out->sessionID) && XdmcpReadARRAY8(buffer, &out->status) &&
           EndsAt(buffer, start, length);
}

Bool XdmcpDecodeAlive(XdmcpBuffer* buffer, CARD16 length, XdmcpAlive* out) {
    int start = buffer->pointer;
    // One byte for the running flag and four for the session number make the fixed length of 5.
    return length == 5 && XdmcpReadCARD8(buffer, &out->sessionRunning) &&
           XdmcpReadCARD32(buffer, &out->sessionID) && EndsAt(buffer, start, length);
}
