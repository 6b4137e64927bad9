// Client specifiers and protocol ranges of the record extension: checking
// them, turning them into registrations, and reading registrations back.
#pragma once

#include <cstddef>

#include "base/xptr.h"
#include "extensions/record/recordpriv.h"

// Each specifier above AllClients must name a running client other than
// excluded (an ID base, or 0) by its base or one of its resources.
int RecordSanityCheckClientSpecifiers(Client* client, const CARD8* specs, std::size_t count,
                                      XID excluded);
// The specifiers as client bases, each once, CurrentClients and
// AllClients expanded.
int RecordCanonicalizeClientSpecifiers(const CARD8* specs, std::size_t count, XID excluded,
                                       XPtr<XID>* out, std::size_t* outCount);
// Checks and adds one registration; the specifiers and ranges follow at data.
int RecordRegisterClients(RecordContext* ctx, Client* client, CARD8 elemHeaders, CARD32 nClients,
                          CARD32 nRanges, const CARD8* data);
// The GetContext reply.
int RecordSendContext(RecordContext* ctx, Client* client);
