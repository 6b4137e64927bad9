// Compiled keymap files written from a keyboard description: the file our
// own keymap compiler produces and the server's reader takes in.
//
// XkmWriteBuffer lays out the chosen sections (Xkm...Mask bits of
// xkbfile.h) of info->xkb, with info->type as the file type, in the file's
// little-endian layout: magic, file information, one contents entry per
// section written, then the sections in the order virtual modifiers, key
// names, key types, compatibility map, symbols, indicators, geometry (the
// reader resolves key types and ranges in that order).  A chosen section
// whose component the description lacks (no client map, no geometry, ...)
// is left out; writtenRtrn, when given, receives the mask of sections
// written.  The result is false, and the buffer empty, when the
// description does not fit the format (a count above its field, a section
// or the file beyond 64 KiB, a key whose symbols do not fit its map).
// XkmWriteFile writes the same bytes to an open file or to a path, which it
// creates exclusively (an existing file or link there is a failure).
//
// XkmByteWriter and XkmAssembleFile are the layout's building blocks: a
// caller may assemble a file from section bodies of its own (tests build
// broken files this way).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "xkb/xkbfile.h"

constexpr uint32_t XkmFileMagic = 0x786b6d0f; // "xkm" and file version 15
constexpr int XkmFileVersion = 15;
constexpr int XkmMaxTOCEntries = 16;
constexpr int XkmSectionHeaderSize = 8;

bool XkmWriteBuffer(const XkbFileInfo* info, unsigned sections, std::vector<uint8_t>* out,
                    unsigned* writtenRtrn = nullptr);
bool XkmWriteFile(const XkbFileInfo* info, unsigned sections, FILE* file,
                  unsigned* writtenRtrn = nullptr);
bool XkmWriteFile(const XkbFileInfo* info, unsigned sections, const char* path,
                  unsigned* writtenRtrn = nullptr);

// Little-endian numbers and counted strings appended to a byte vector.
class XkmByteWriter {
  public:
    void Put8(unsigned v) { bytes_.push_back(static_cast<uint8_t>(v)); }
    void Put16(unsigned v) {
        Put8(v);
        Put8(v >> 8);
    }
    void Put32(uint32_t v) {
        Put16(v & 0xffff);
        Put16(v >> 16);
    }
    void Pad(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void PutBytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
    }
    // Length, text, then zero bytes up to a multiple of 4 (length included);
    // text beyond 65535 bytes is cut.
    void PutString(std::string_view text);
    size_t Size() const { return bytes_.size(); }
    std::vector<uint8_t>& Bytes() { return bytes_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

struct XkmSectionBody {
    unsigned type;             // XkmTypesIndex ... XkmVirtualModsIndex, or any number
    std::vector<uint8_t> body; // without the 8-byte header
};

// A whole file of these sections in this order: each gets a contents entry
// and a header repeating it (format 0), and its type's bit in the present
// mask (types above 15 set none).  False when an offset or size would not
// fit 16 bits or there are more than 255 sections.
bool XkmAssembleFile(unsigned fileType, unsigned minKeyCode, unsigned maxKeyCode,
                     const std::vector<XkmSectionBody>& sections, std::vector<uint8_t>* out);
