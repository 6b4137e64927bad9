// QueryTechniques: the defaults, all techniques or one group's, as
// records in the client's byte order.
#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "xie/elements/technq.h"
#include "xie/request/xiedispatch.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// One reply record at out, in the client's byte order.
CARD8* PutRecord(const Client* client, const TechniqueGroup& group, const TechniqueEntry& tech,
                 CARD8* out) {
    // Byte 0 is 1 only for a technique with neither defaults nor optional parameters, so a client
    // reading 1 has to send its own.
    out[0] = (!tech.defaults && !tech.optionalParms) ? 1 : 0;
    out[1] = group.group;
    CARD16 number = client->swapped ? Swap16(tech.number) : tech.number;
    std::memcpy(out + 2, &number, 2);
    out[4] = tech.speed;
    out[5] = tech.nameLength;
    std::memcpy(out + 8, tech.name, tech.nameLength);
    // recordWords is (nameLength + 11) / 4, the 8 fixed bytes plus the name rounded up to a word:
    // a 5-letter name gives 4 words, so the next record starts 16 bytes on. The 3 bytes skipped
    // after the name keep the zeros of the allocation.
    return out + tech.recordWords * 4;
}

// The count of records at byte 8; the records follow the head.
constexpr ReplyLayout queryTechniquesLayout = ReplyLayout().Card16(8);

} // namespace

int ProcQueryTechniques(Client* client) {
    CARD8 selector = RequestView(client).Card8(4);
    CARD16 count = 0;
    CARD32 words = 0;
    TechniqueGroup* only = nullptr;
    if (selector == 0) {
        count = techTable.numDefaults;
        words = techTable.defaultWords;
    } else if (selector == 1) {
        count = techTable.numTechniques;
        words = techTable.allWords;
    } else {
        // Selectors 0 and 1 are taken by the two branches above, so a group numbered 0 or 1 could
        // not be asked for by itself.
        only = FindGroup(selector);
        if (!only) {
            client->errorValue = selector;
            return BadValue;
        }
        count = only->count;
        words = only->words;
    }
    std::uint64_t size = static_cast<std::uint64_t>(words) * 4;
    // The table's computed totals size this buffer and PutRecord checks no bound, so words must
    // match what the loop below writes for the same selector. An empty listing still allocates one
    // byte, which leaves null to mean that memory ran out.
    auto* records = static_cast<CARD8*>(XieCalloc(size ? size : 1));
    if (!records) return BadAlloc;
    CARD8* out = records;
    for (CARD16 g = 0; g < techTable.numGroups; g++) {
        const TechniqueGroup& group = techTable.groups[g];
        if (only && &group != only) continue;
        if (selector == 0) {
            // A group without a default adds no record here, so numDefaults and defaultWords must
            // leave it out too.
            if (group.defaultNumber)
                out = PutRecord(client, group, group.techs[group.defaultIndex], out);
            continue;
        }
        for (CARD16 t = 0; t < group.count; t++)
            out = PutRecord(client, group, group.techs[t], out);
    }
    ExtReply reply(client, words);
    reply.Put16(8, count);
    reply.Send(client, queryTechniquesLayout);
    // The records are built in the client's order.
    WriteReplyData(client, static_cast<int>(size), records);
    XieFree(records);
    return Success;
}
