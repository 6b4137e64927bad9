// The options of StartProxy.  Every length in the list is the proxy's, so
// each is checked against what is left before anything behind it is read.
#include "extensions/lbx/lbxopts.h"

#include <algorithm>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "extensions/lbx/lbxfax.h"
#include "extensions/lbx/lbxproxy.h"
#include "extensions/lbx/lbxzlib.h"

// Row order is the server's preference: LbxImageCompOpt sorts matches by row, and the agreed lists
// hold row numbers as single bytes, so this table must stay within 256 rows.
LbxBitmapCompMethod LbxBitmapCompMethods[] = {
    {"XC-FaxG42D", FALSE, 2, nullptr, LbxImageEncodeFaxG42D, LbxImageDecodeFaxG42D},
};
const int LbxNumBitmapCompMethods =
    static_cast<int>(sizeof LbxBitmapCompMethods / sizeof LbxBitmapCompMethods[0]);
// Null is fine while the count below is 0, because the matching loop is bounded by that count and
// never indexes the table.
LbxPixmapCompMethod* const LbxPixmapCompMethods = nullptr;
const int LbxNumPixmapCompMethods = 0;

namespace {

using OptionHandler = int (*)(LbxNegOpts* pno, const unsigned char* data, int length,
                              unsigned char* reply, int room);

// A length field: one byte when it is not 0, else 0 and two more bytes
// giving the length above 65535.  False when the field runs past left.
bool OptionLength(const unsigned char* p, int left, int* length, int* header) {
    if (left < 1) return false;
    if (p[0]) {
        *length = p[0];
        *header = 1;
        return true;
    }
    // The bytes 0, 1, 2 give (1 + 256) * 256 + 2 = 65794. Callers treat the length as covering
    // this field too, so they compare it with header before subtracting.
    if (left < 3) return false;
    *length = (p[1] + 256) * 256 + p[2];
    *header = 3;
    return true;
}

// The proxy's names carry no terminating NUL. Comparing lengths first keeps memcmp inside both
// strings, and a mere prefix does not match.
bool SameName(const unsigned char* name, int length, const char* ours) {
    return static_cast<size_t>(length) == std::strlen(ours) &&
           std::memcmp(name, ours, static_cast<size_t>(length)) == 0;
}

// Takes the third and sixth bytes of the proposal as the count and the size, the size in units of
// 4 bytes. With data[2] = 16 and data[5] = 16 it stores 16 and 64 and replies 16, 16. The largest
// size, 255 * 4 = 1020, still fits a short.
int LbxDeltaOpt(const unsigned char* data, int length, unsigned char* reply, int room, short* count,
                short* size) {
    if (length < 6) return -1;
    int n = data[2];
    int words = data[5];
    // A size of 0 is accepted and forces the count to 0 as well, so both reply bytes are 0.
    if (words == 0)
        n = 0;
    else if (words < 8)
        return -1; // too small to hold a message worth a delta
    if (room < 2) return -1;
    *count = static_cast<short>(n);
    *size = static_cast<short>(words * 4);
    reply[0] = static_cast<unsigned char>(n);
    reply[1] = static_cast<unsigned char>(words);
    return 2;
}

int LbxProxyDeltaOpt(LbxNegOpts* pno, const unsigned char* data, int length, unsigned char* reply,
                     int room) {
    return LbxDeltaOpt(data, length, reply, room, &pno->proxyDeltaN, &pno->proxyDeltaMaxLen);
}

int LbxServerDeltaOpt(LbxNegOpts* pno, const unsigned char* data, int length, unsigned char* reply,
                      int room) {
    return LbxDeltaOpt(data, length, reply, room, &pno->serverDeltaN, &pno->serverDeltaMaxLen);
}

// Expects a 1 and then a value from 1 to 9, which is kept as the argument for ZlibInit.
// Compression does not start here; only the function table in pno is filled in.
int ZlibParse(LbxNegOpts* pno, const unsigned char* data, int length) {
    if (length < 2 || data[0] != 1 || data[1] < 1 || data[1] > 9) return -1;
    pno->streamOpts = LbxStreamOpts{
        .streamCompInit = ZlibInit,
        .streamCompInitArg = data[1],
        .streamCompStuffInput = ZlibStuffInput,
        .streamCompInputAvail = ZlibInputAvail,
        .streamCompFlush = ZlibFlush,
        .streamCompRead = ZlibRead,
        .streamCompWriteV = ZlibWriteV,
        .streamCompOn = ZlibCompressOn,
        .streamCompOff = ZlibCompressOff,
        .streamCompFreeHandle = ZlibFree,
    };
    return 0;
}

struct StreamMethod {
    const char* name;
    int (*parse)(LbxNegOpts* pno, const unsigned char* data, int length);
};
constexpr StreamMethod LbxStreamComp[] = {{"XC-ZLIB", ZlibParse}};

// Each entry is a name length, the name, an option length field and the options. The first entry
// in the proxy's order that the server knows wins, and the reply is its position in that list.
// With no match the result is 0, and ParseOptions then leaves the option out of the reply.
int LbxStreamCompOpt(LbxNegOpts* pno, const unsigned char* data, int length, unsigned char* reply,
                     int room) {
    if (length < 1) return -1;
    int methods = data[0];
    const unsigned char* p = data + 1;
    int left = length - 1;
    for (int i = 0; i < methods; i++) {
        if (left < 1 || p[0] > left - 1) return -1;
        int nameLength = p[0];
        const unsigned char* name = p + 1;
        p += 1 + nameLength;
        left -= 1 + nameLength;
        int optLength = 0, header = 0;
        // optLength counts its own header, so a smaller value would hand the parser a negative
        // length.
        if (!OptionLength(p, left, &optLength, &header) || optLength < header || optLength > left)
            return -1;
        for (const StreamMethod& m : LbxStreamComp) {
            if (!SameName(name, nameLength, m.name)) continue;
            // A known method with bad options fails the whole parse instead of giving way to the
            // next entry. The parser may already have set streamOpts when room runs out;
            // LbxOptionParse resets it on the -1.
            if (m.parse(pno, p + header, optLength - header) < 0 || room < 1) return -1;
            reply[0] = static_cast<unsigned char>(i);
            return 1;
        }
        p += optLength;
        left -= optLength;
    }
    return 0;
}

struct ImageMatch {
    int position; // in the proxy's list
    int row;      // in the server's table
};

// Replies with a count, then a pair for each match: position in the proxy's list and opcode, best
// server row first. If the proxy lists an unknown name and then XC-FaxG42D, the match is {1, 0}
// and the reply is 1, 1, 2. No match still gives a one-byte reply of 0.
int LbxImageCompOpt(bool pixmap, LbxNegOpts* pno, const unsigned char* data, int length,
                    unsigned char* reply, int room) {
    if (length < 1 || room < 1) return -1;
    int methods = data[0];
    // An entry adds at most one match, so one slot per proposed method is enough. At least one is
    // requested because a null result counts as failure.
    auto matches = XPtrArray<ImageMatch>(static_cast<unsigned long>(std::max(methods, 1)));
    if (!matches) return -1;
    int found = 0;
    const unsigned char* p = data + 1;
    int left = length - 1;
    for (int i = 0; i < methods; i++) {
        if (left < 1 || p[0] > left - 1) return -1;
        int nameLength = p[0];
        const unsigned char* name = p + 1;
        p += 1 + nameLength;
        left -= 1 + nameLength;
        // Pixmap entries have these extra bytes behind the name; they must be stepped over for the
        // next entry to be read at the right place.
        if (pixmap) {
            // Format mask, depth count and the depths.
            if (left < 2 || p[1] > left - 2) return -1;
            left -= 2 + p[1];
            p += 2 + p[1];
        }
        int rows = pixmap ? LbxNumPixmapCompMethods : LbxNumBitmapCompMethods;
        for (int r = 0; r < rows; r++) {
            const char* ours =
                pixmap ? LbxPixmapCompMethods[r].methodName : LbxBitmapCompMethods[r].methodName;
            if (SameName(name, nameLength, ours)) {
                matches[static_cast<size_t>(found++)] = {i, r};
                break;
            }
        }
    }
    // Puts the server's favourite first, where LbxSrvrFindPreferredBitmapCompMethod looks. A name
    // the proxy lists twice keeps its order.
    std::stable_sort(matches.get(), matches.get() + found,
                     [](const ImageMatch& a, const ImageMatch& b) { return a.row < b.row; });
    // Checked before rows is allocated, so this return has nothing to free.
    if (room < 1 + 2 * found) return -1;
    unsigned char* rows = nullptr;
    if (found) {
        rows = static_cast<unsigned char*>(Xalloc(static_cast<unsigned long>(found)));
        if (!rows) return -1;
    }
    reply[0] = static_cast<unsigned char>(found);
    for (int k = 0; k < found; k++) {
        const ImageMatch& m = matches[static_cast<size_t>(k)];
        rows[k] = static_cast<unsigned char>(m.row);
        reply[1 + 2 * k] = static_cast<unsigned char>(m.position);
        reply[2 + 2 * k] =
            static_cast<unsigned char>(pixmap ? LbxPixmapCompMethods[m.row].methodOpCode
                                              : LbxBitmapCompMethods[m.row].methodOpCode);
    }
    if (pixmap) {
        Xfree(pno->pixmapCompMethods);
        pno->pixmapCompMethods = rows;
        pno->numPixmapCompMethods = found;
    } else {
        // The option can occur more than once; the later list replaces the earlier one.
        Xfree(pno->bitmapCompMethods);
        pno->bitmapCompMethods = rows;
        pno->numBitmapCompMethods = found;
    }
    return 1 + 2 * found;
}

int LbxBitmapCompOpt(LbxNegOpts* pno, const unsigned char* data, int length, unsigned char* reply,
                     int room) {
    return LbxImageCompOpt(false, pno, data, length, reply, room);
}

int LbxPixmapCompOpt(LbxNegOpts* pno, const unsigned char* data, int length, unsigned char* reply,
                     int room) {
    return LbxImageCompOpt(true, pno, data, length, reply, room);
}

// The proxy's byte is accepted as it stands and echoed as the answer.
int LbxFlagOpt(const unsigned char* data, int length, unsigned char* reply, int room, Bool* flag) {
    if (length < 1 || room < 1) return -1;
    *flag = data[0];
    reply[0] = data[0];
    return 1;
}

int LbxMessageCompOpt(LbxNegOpts* pno, const unsigned char* data, int length, unsigned char* reply,
                      int room) {
    return LbxFlagOpt(data, length, reply, room, &pno->squish);
}

int LbxUseTagsOpt(LbxNegOpts* pno, const unsigned char* data, int length, unsigned char* reply,
                  int room) {
    return LbxFlagOpt(data, length, reply, room, &pno->useTags);
}

// Answers with the position of the first XC-CMAP, or 0 if there is none, and records nothing in
// pno. The loop runs on after a match so that the remaining name lengths are still checked.
int LbxCmapAllOpt(LbxNegOpts*, const unsigned char* data, int length, unsigned char* reply,
                  int room) {
    if (length < 1 || room < 1) return -1;
    int names = data[0];
    const unsigned char* p = data + 1;
    int left = length - 1;
    int chosen = -1;
    for (int i = 0; i < names; i++) {
        if (left < 1 || p[0] > left - 1) return -1;
        if (chosen < 0 && SameName(p + 1, p[0], "XC-CMAP")) chosen = i;
        left -= 1 + p[0];
        p += 1 + p[0];
    }
    reply[0] = static_cast<unsigned char>(chosen < 0 ? 0 : chosen);
    return 1;
}

struct Option {
    CARD8 code;
    OptionHandler handler;
};
constexpr Option LbxOptions[] = {
    {0, LbxProxyDeltaOpt}, {1, LbxServerDeltaOpt}, {2, LbxStreamCompOpt}, {3, LbxBitmapCompOpt},
    {4, LbxPixmapCompOpt}, {5, LbxMessageCompOpt}, {6, LbxUseTagsOpt},    {7, LbxCmapAllOpt},
};

// An option is a code, a length field and data, with the length covering all three. Code 0 with
// length 8 leaves 8 - 1 - 1 = 6 data bytes for LbxProxyDeltaOpt; its 2 bytes go out behind the
// option's index and the length 4. Codes without a row in LbxOptions are skipped unanswered.
int ParseOptions(LbxNegOpts* pno, const unsigned char* popt, int optlen, unsigned char* reply,
                 int replyRoom) {
    if (optlen < 1) return -1;
    int count = popt[0];
    const unsigned char* p = popt + 1;
    int left = optlen - 1;
    int written = 0;
    for (int i = 0; i < count; i++) {
        int length = 0, header = 0;
        if (left < 1 || !OptionLength(p + 1, left - 1, &length, &header) || length < header + 1 ||
            length > left)
            return -1;
        for (const Option& option : LbxOptions) {
            if (option.code != p[0]) continue;
            // Reserves the two bytes in front of the answer. When they don't fit, room is 0, and a
            // handler with something to answer then fails, so the header is never written past the
            // buffer.
            int room = std::max(0, replyRoom - written - 2);
            int r =
                option.handler(pno, p + 1 + header, length - header - 1, reply + written + 2, room);
            if (r < 0) return -1;
            if (r > 0) {
                reply[written] = static_cast<unsigned char>(i);
                reply[written + 1] = static_cast<unsigned char>(r + 2);
                written += r + 2;
                pno->nopts++;
            }
            break;
        }
        p += length;
        left -= length;
    }
    return written;
}

} // namespace

// Overwrites the list pointers without freeing them, so a used pno must go through LbxOptionFree
// first. The values set here stand for whatever the proxy doesn't mention.
void LbxOptionInit(LbxNegOpts* pno) {
    *pno = LbxNegOpts{};
    pno->proxyDeltaN = 16;
    pno->proxyDeltaMaxLen = 64;
    pno->serverDeltaN = 16;
    pno->serverDeltaMaxLen = 64;
    pno->squish = TRUE;
    pno->useTags = TRUE;
}

void LbxOptionFree(LbxNegOpts* pno) {
    Xfree(pno->bitmapCompMethods);
    pno->bitmapCompMethods = nullptr;
    pno->numBitmapCompMethods = 0;
    Xfree(pno->pixmapCompMethods);
    pno->pixmapCompMethods = nullptr;
    // Needs numPixmapCompMethods as its bound, which is why that count is cleared last.
    if (pno->pixmapCompDepths)
        for (int i = 0; i < pno->numPixmapCompMethods; i++)
            Xfree(pno->pixmapCompDepths[i]);
    Xfree(pno->pixmapCompDepths);
    pno->pixmapCompDepths = nullptr;
    pno->numPixmapCompMethods = 0;
}

int LbxOptionParse(LbxNegOpts* pno, const unsigned char* popt, int optlen, unsigned char* reply,
                   int replyRoom) {
    int written = ParseOptions(pno, popt, optlen, reply, replyRoom);
    // A failure may come after some options were stored, so all are dropped for the defaults. The
    // 255 is set last because LbxOptionInit clears nopts.
    if (written < 0) {
        LbxOptionFree(pno);
        LbxOptionInit(pno);
        pno->nopts = 255;
    }
    return written;
}

// Searches only the methods agreed with this proxy, so an opcode the server knows but did not
// negotiate gives null. The result points into the shared table and is not the caller's to free.
LbxBitmapCompMethod* LbxSrvrLookupBitmapCompMethod(LbxProxy* proxy, int methodOpCode) {
    for (int i = 0; i < proxy->numBitmapCompMethods; i++) {
        LbxBitmapCompMethod* m = &LbxBitmapCompMethods[proxy->bitmapCompMethods[i]];
        if (m->methodOpCode == methodOpCode) return m;
    }
    return nullptr;
}

LbxPixmapCompMethod* LbxSrvrLookupPixmapCompMethod(LbxProxy* proxy, int methodOpCode) {
    for (int i = 0; i < proxy->numPixmapCompMethods; i++) {
        LbxPixmapCompMethod* m = &LbxPixmapCompMethods[proxy->pixmapCompMethods[i]];
        if (m->methodOpCode == methodOpCode) return m;
    }
    return nullptr;
}

LbxBitmapCompMethod* LbxSrvrFindPreferredBitmapCompMethod(LbxProxy* proxy) {
    return proxy->numBitmapCompMethods ? &LbxBitmapCompMethods[proxy->bitmapCompMethods[0]]
                                       : nullptr;
}

LbxPixmapCompMethod* LbxSrvrFindPreferredPixmapCompMethod(LbxProxy* proxy, int format, int depth) {
    for (int i = 0; i < proxy->numPixmapCompMethods; i++) {
        LbxPixmapCompMethod* m = &LbxPixmapCompMethods[proxy->pixmapCompMethods[i]];
        // The range test comes first because shifting by a negative amount or by 32 or more is
        // undefined. Format 2 needs bit 4 in the mask.
        if (format < 0 || format > 31 || !(m->formatMask & (1u << format))) continue;
        const int* depths = proxy->pixmapCompDepths ? proxy->pixmapCompDepths[i] : nullptr;
        if (!depths) continue;
        // depths[0] is the count, so the depths themselves start at index 1.
        for (int d = 1; d <= depths[0]; d++)
            if (depths[d] == depth) return m;
    }
    return nullptr;
}
