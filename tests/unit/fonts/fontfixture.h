// Small fixture fonts and directories for the font library's tests.
#pragma once

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "fonts/bitmap/bitmap.h"

namespace fontfixture {

constexpr CARD32 CoreFormat = 0x200; // LSB first, rows padded to 32 bits
constexpr CARD32 CoreMask = 0x1f;

// Four glyphs: a letter, one wider than a byte whose rows carry stray pad
// bits, an empty space, and one left unencoded.
inline const char* TinyBdf() {
    // STARTPROPERTIES and CHARS announce counts that must follow edits to the lists. The last row
    // of "wide" is FFFF, but only its upper ten bits (FFC0) lie within the width of 10. The font
    // path tests rely on the ascent of 7, on the lowest code being 32, and on six properties once
    // loaded, although five are listed here.
    return "STARTFONT 2.1\n"
           "COMMENT a fixture\n"
           "FONT -test-tiny-medium-r-normal--8-80-75-75-p-50-iso8859-1\n"
           "SIZE 8 75 75\n"
           "FONTBOUNDINGBOX 10 9 -1 -2\n"
           "STARTPROPERTIES 5\n"
           "FONT_ASCENT 7\n"
           "FONT_DESCENT 2\n"
           "DEFAULT_CHAR 65\n"
           "COPYRIGHT \"say \"\"hi\"\"\"\n"
           "WEIGHT 10\n"
           "ENDPROPERTIES\n"
           "CHARS 4\n"
           "STARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 6 0\nBBX 5 7 0 0\nBITMAP\n"
           "70\n88\n88\nF8\n88\n88\n88\nENDCHAR\n"
           "STARTCHAR wide\nENCODING 66\nDWIDTH 11 0\nBBX 10 3 -1 -2\nBITMAP\n"
           "FFC0\n8040\nFFFF\nENDCHAR\n"
           "STARTCHAR space\nENCODING 32\nDWIDTH 4 0\nBBX 0 0 0 0\nBITMAP\nENDCHAR\n"
           "STARTCHAR unencoded\nENCODING -1\nDWIDTH 3 0\nBBX 1 1 0 0\nBITMAP\n80\nENDCHAR\n"
           "ENDFONT\n";
}

// Two rows of a two-byte matrix.
inline const char* MatrixBdf() {
    // The encodings split into a row and a column byte: 321 is 0x141, row 1 column 0x41, and 560
    // is 0x230, row 2 column 0x30.
    return "STARTFONT 2.1\n"
           "FONT -test-matrix-medium-r-normal--4-40-75-75-c-40-iso10646-1\n"
           "SIZE 4 75 75\nFONTBOUNDINGBOX 4 4 0 0\n"
           "CHARS 2\n"
           "STARTCHAR a\nENCODING 321\nDWIDTH 4 0\nBBX 4 4 0 0\nBITMAP\n90\n60\n60\n90\nENDCHAR\n"
           "STARTCHAR b\nENCODING 560\nDWIDTH 4 0\nBBX 4 4 0 0\nBITMAP\nF0\n90\n90\nF0\nENDCHAR\n"
           "ENDFONT\n";
}

// A file that can't be opened gives an empty string, the same as an empty file.
inline std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces earlier content. The stream is closed on return, so a reader called next sees the whole
// data.
inline void Spit(const std::filesystem::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary);
    out << data;
}

// A fresh directory, removed with the object.
class TempDir {
  public:
    explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        // mkdtemp overwrites the six X characters in place, so it needs this writable local
        // string.
        std::string tmpl = (base / "xcfontsXXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Runs our converter (built beside the staged root); returns the PCF bytes.
inline std::string ToPcf(const TempDir& dir, const std::string& bdf,
                         const std::string& options = "") {
    // The converter is looked up relative to X11ROOT, or to the current directory when that is
    // unset.
    const char* root = std::getenv("X11ROOT");
    std::string tool = std::string(root ? root : ".") + "/../tools/bdftopcf";
    // in.bdf and out.pcf stay in the directory; a caller that wants only its own files there must
    // remove them.
    Spit(dir / "in.bdf", bdf);
    std::string cmd =
        tool + " " + options + " " + (dir / "in.bdf").string() + " " + (dir / "out.pcf").string();
    // A failed conversion is reported as an empty string.
    if (std::system(cmd.c_str()) != 0) return {};
    return Slurp(dir / "out.pcf");
}

inline std::string Gzip(const std::string& data) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer around the data.
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound leaves room for the whole result, so the single Z_FINISH call below can
    // complete; the string is then cut to the bytes written.
    std::string out(deflateBound(&zs, data.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline int Read(const std::string& data, Font** font, CARD32 format = CoreFormat,
                CARD32 mask = CoreMask) {
    return BitmapReadFontData(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                              format, mask, font);
}

// The glyph of one 8-bit code, or null.
inline CharInfo* Glyph8(Font* font, unsigned char code) {
    // A non-null result doesn't prove that the code is in the font, since a font may answer with
    // its default character.
    CharInfo* ci = nullptr;
    unsigned long n = 0;
    font->get_glyphs(font, 1, &code, Linear8Bit, &n, &ci);
    return n ? ci : nullptr;
}

} // namespace fontfixture
