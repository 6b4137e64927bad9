// The one description of each of the 104 requests: its procedure, its
// length rule and the fixed fields a client of another byte order or float
// format has converted, its float-format word, the walker of the rest of it,
// and the layout of its reply.
#pragma once

#include <array>

#include "core/dispatch/replyspec.h"
#include "core/dispatch/requestspec.h"
#include "pex/protocol/pexcontext.h"

// Where the request's float format comes from.
enum class PexFloatWord : CARD8 {
    None,   // no floats
    Own,    // the word at bytes 4-5
    Last,   // the slot's last accepted word (UpdatePickMeasure)
    Escape, // an echo-colour escape's own word at 8
};

// Converts the variable part of a request of a converting client, its fixed
// part in server form already; Success, or the error that refuses it.
using PexRequestWalker = int (*)(PexClientContext* ctx, CARD8* request, CARD8* end);
struct PexReplyWalk;
// Converts the body of a reply whose header is still in server form.
using PexReplyBody = void (*)(PexReplyWalk& r);

struct PexRequestRow {
    RequestSpec spec;
    PexRequestProc proc = nullptr;
    PexFloatWord floatWord = PexFloatWord::None;
    PexRequestWalker walker = nullptr;
    bool answers = false;
    ReplyLayout reply{}; // header fields from byte 8
    PexReplyBody replyBody = nullptr;

    constexpr PexRequestRow Format(PexFloatWord word = PexFloatWord::Own) const {
        PexRequestRow r = *this;
        r.floatWord = word;
        return r;
    }
    constexpr PexRequestRow Walk(PexRequestWalker w) const {
        PexRequestRow r = *this;
        r.walker = w;
        return r;
    }
    constexpr PexRequestRow Reply(ReplyLayout layout = {}, PexReplyBody body = nullptr) const {
        PexRequestRow r = *this;
        r.answers = true;
        r.reply = layout;
        r.replyBody = body;
        return r;
    }
};

extern const std::array<PexRequestRow, PEX_MAX_OPCODE> pexRequestRows;
// The rows' length rules, as the core's registry of descriptions takes them.
extern const std::array<RequestSpec, PEX_MAX_OPCODE> pexRequests;

// The row of minor opcode 1-104.
inline const PexRequestRow& PexRequestRowOf(int minor) {
    return pexRequestRows[static_cast<std::size_t>(minor - 1)];
}
inline const RequestSpec& PexRequestSpec(int minor) {
    return PexRequestRowOf(minor).spec;
}

// Converts the length and the described fields through the context's
// procedures, in place.
void PexConvertFixedFields(PexClientContext* ctx, const RequestSpec& spec, CARD8* request);

// Resource delete functions of the protocol side's objects.
int FreeSearchContext(pointer value, XID id);
int FreeRenderer(pointer value, XID id);
int dipexFreePhigsWks(pointer value, XID id);
int FreePipelineContext(pointer value, XID id);
int FreeWksDrawable(pointer value, XID id);
