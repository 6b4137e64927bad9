// The per-opcode tables: format steps, request procedures, request, reply
// and output-command converters.
#include <array>
#include <utility>

#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexfontreq.h"
#include "pex/protocol/pexrequests.h"

namespace {

constexpr bool CarriesFormat(int minor) {
    for (int op : {3,  8,  10, 11, 12, 14, 17, 18, 19, 21, 22, 28, 33, 34, 38,  43,  54,
                   57, 58, 62, 64, 71, 72, 73, 74, 75, 78, 82, 83, 93, 99, 101, 102, 104})
        if (op == minor) return true;
    return false;
}

constexpr int UpdatePickMeasure = 87;

int PEXRequestUnused(PexClientContext*, CARD8*) {
    return PexErrorBase + PEXRendererStateError;
}

// Requests whose procedure is not served yet.
int PEXRequestNotServed(PexClientContext*, CARD8*) {
    return BadRequest;
}

int cPEXRequestUnused(PexClientContext*, CARD8*) {
    return Success;
}

// The fixed part converted, then the request's own procedure; lists are
// their procedures' converters' once those are served.
template <int Minor> int cPEXConvertFixed(PexClientContext* ctx, CARD8* request) {
    PexConvertFixedFields(ctx, PexRequestSpec(Minor), request);
    return PEXRequest[Minor](ctx, request);
}

// Replies are written by their procedures' layouts; what those cannot
// express (floats, lists) is converted here once such replies exist.
void uPEXReplyNone(PexClientContext*, const CARD8*, CARD8*) {}

template <std::size_t... I>
constexpr std::array<PexRequestProc, PEX_TABLE_SLOTS> Converters(std::index_sequence<I...>) {
    return {cPEXRequestUnused, cPEXConvertFixed<static_cast<int>(I) + 1>...};
}

constexpr auto converters = Converters(std::make_index_sequence<PEX_MAX_OPCODE>{});

template <typename T, T unused, T other> constexpr std::array<T, PEX_TABLE_SLOTS> Filled() {
    std::array<T, PEX_TABLE_SLOTS> t{};
    t[0] = unused;
    for (int i = 1; i < PEX_TABLE_SLOTS; i++)
        t[static_cast<std::size_t>(i)] = other;
    return t;
}

constexpr std::array<PexRequestProc, PEX_TABLE_SLOTS> Served() {
    auto t = Filled<PexRequestProc, PEXRequestUnused, PEXRequestNotServed>();
    t[88] = PEXOpenFont;
    t[89] = PEXCloseFont;
    t[90] = PEXQueryFont;
    t[91] = PEXListFonts;
    t[92] = PEXListFontsWithInfo;
    t[93] = PEXQueryTextExtents;
    return t;
}

constexpr auto requests = Served();
constexpr auto replies = Filled<PexReplyProc, uPEXReplyNone, uPEXReplyNone>();

constexpr std::array<PexFormatStep, PEX_TABLE_SLOTS> FormatSteps() {
    std::array<PexFormatStep, PEX_TABLE_SLOTS> t{};
    for (int i = 0; i < PEX_TABLE_SLOTS; i++)
        t[static_cast<std::size_t>(i)] = i == UpdatePickMeasure ? HackFloat
                                         : CarriesFormat(i)     ? CheckFloat
                                                                : NoFloat;
    return t;
}

constexpr auto steps = FormatSteps();

} // namespace

const std::array<PexRequestProc, PEX_TABLE_SLOTS> PEXRequest = requests;
const std::array<PexRequestProc, PEX_TABLE_SLOTS> cPEXRequest = converters;
const std::array<PexReplyProc, PEX_TABLE_SLOTS> uPEXReply = replies;
// Output commands are carried by requests not served yet.
const std::array<PexOutputCmdProc, PEX_TABLE_SLOTS> cPEXOutputCmd = {};
const std::array<PexOutputCmdProc, PEX_TABLE_SLOTS> uPEXOutputCmd = {};
const std::array<PexFormatStep, PEX_TABLE_SLOTS> set_tables = steps;
