// The extension list proxies see: the registry's extensions in its order,
// with their aliases and whether untrusted clients may use them.
#include "extensions/lbx/lbxexts.h"

#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/lbxhooks.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/swap/swap.h"
#include "extensions/lbx/lbxcmap.h"
#include "extensions/lbx/lbxtags.h"
#include "os/io.h"

// Keeps a growing table of extensions and answers name queries from it. LbxAddExtension appends an
// entry whose position is its index, and LbxAddExtensionAlias and LbxDeclareExtensionSecurity then
// amend that entry. Queries go through LbxFindExtension, which matches names and aliases, and
// LbxQueryExtension, which hides insecure extensions from untrusted clients.
// LbxCloseDownExtensions empties the table so that registration can begin again. LbxInstallHooks
// gives the core its way to these functions and to the colormap and tag functions.
LbxExtensionEntry** lbx_extensions;
int num_exts;

namespace {

// Only bytes follow the length.
constexpr ReplyLayout queryExtensionLayout = ReplyLayout();

char* CopyString(const char* s) {
    size_t n = std::strlen(s);
    auto* copy = static_cast<char*>(Xalloc(static_cast<unsigned long>(n) + 1));
    if (copy) std::memcpy(copy, s, n + 1);
    return copy;
}

bool NameIs(const char* ours, const char* name, int length) {
    // The name comes with a length and need not end in a zero byte; comparing lengths first also
    // keeps memcmp within both strings.
    return std::strlen(ours) == static_cast<size_t>(length) &&
           std::memcmp(ours, name, static_cast<size_t>(length)) == 0;
}

void FreeEntry(LbxExtensionEntry* e) {
    // The alias strings go before the array that holds their pointers, and the entry itself goes
    // last.
    for (int i = 0; i < e->num_aliases; i++)
        Xfree(e->aliases[i]);
    Xfree(e->aliases);
    Xfree(e->name);
    Xfree(e->rep_mask);
    Xfree(e->ev_mask);
    Xfree(e);
}

} // namespace

Bool LbxAddExtension(const char* name, int majorOpcode, int firstEvent, int firstError) {
    if (!name) return FALSE;
    auto entry = XPtr<LbxExtensionEntry>(XcallocArray<LbxExtensionEntry>(1));
    if (!entry) return FALSE;
    XPtr<char> copy(CopyString(name));
    if (!copy) return FALSE;
    // The table grows after the other allocations have succeeded, and num_exts rises only at the
    // end, so a failure leaves the visible entries as they were. The new pointer is stored at once
    // because the old array may have moved.
    auto** grown = XreallocArray(lbx_extensions, static_cast<unsigned long>(num_exts) + 1);
    if (!grown) return FALSE;
    lbx_extensions = grown;
    entry->name = copy.release();
    entry->idx = num_exts;
    entry->opcode = majorOpcode;
    entry->ev_base = firstEvent;
    entry->err_base = firstError;
    lbx_extensions[num_exts++] = entry.release();
    return TRUE;
}

Bool LbxAddExtensionAlias(int index, const char* alias) {
    // The index is a position in lbx_extensions, not a major opcode; the first extension
    // registered has index 0.
    if (index < 0 || index >= num_exts || !alias) return FALSE;
    LbxExtensionEntry* e = lbx_extensions[index];
    XPtr<char> copy(CopyString(alias));
    if (!copy) return FALSE;
    auto** grown = XreallocArray(e->aliases, static_cast<unsigned long>(e->num_aliases) + 1);
    if (!grown) return FALSE;
    e->aliases = grown;
    e->aliases[e->num_aliases++] = copy.release();
    return TRUE;
}

int LbxFindExtension(const char* name, int length) {
    if (!name || length < 0) return -1;
    // Entries are tried in registration order, so if two share a name or alias the earlier one is
    // found.
    for (int i = 0; i < num_exts; i++) {
        const LbxExtensionEntry* e = lbx_extensions[i];
        if (NameIs(e->name, name, length)) return i;
        for (int j = e->num_aliases - 1; j >= 0; j--)
            if (NameIs(e->aliases[j], name, length)) return i;
    }
    return -1;
}

Bool LbxDeclareExtensionSecurity(const char* name, Bool secure) {
    if (!name) return FALSE;
    // The search covers aliases too, so declaring an alias marks the whole extension; an unknown
    // name returns FALSE.
    int i = LbxFindExtension(name, static_cast<int>(std::strlen(name)));
    if (i < 0) return FALSE;
    lbx_extensions[i]->secure = secure;
    return TRUE;
}

void LbxCloseDownExtensions() {
    for (int i = 0; i < num_exts; i++)
        FreeEntry(lbx_extensions[i]);
    Xfree(lbx_extensions);
    // Pointer and count are reset together, so the next LbxAddExtension starts a new array at
    // index 0.
    lbx_extensions = nullptr;
    num_exts = 0;
}

int LbxQueryExtension(Client* client, const char* name, int length) {
    auto reply = StartReply<QueryExtensionReply>(client);
    int i = LbxFindExtension(name, length);
    // An untrusted client asking for an insecure extension gets the same reply as for an unknown
    // name, so the reply does not reveal that it exists.
    if (i >= 0 && (client->trustLevel != XSecurityClientUntrusted || lbx_extensions[i]->secure)) {
        const LbxExtensionEntry* e = lbx_extensions[i];
        reply.present = 1;
        reply.major_opcode = static_cast<CARD8>(e->opcode);
        reply.first_event = static_cast<CARD8>(e->ev_base);
        reply.first_error = static_cast<CARD8>(e->err_base);
    }
    SendReply(client, queryExtensionLayout, &reply);
    return Success;
}

int ProcLbxQueryExtension(Client* client) {
    RequestView req(client);
    // The length comes from the client, so the sum is made in 64 bits: in 32 bits, 0xFFFFFFFC plus
    // 8 would wrap to 4 and pass the check. The cast to int follows only after it.
    const CARD32 length = req.Card32(4);
    // The name lies inside the request.
    if (8 + std::uint64_t{length} > req.Size()) return BadLength;
    return LbxQueryExtension(client, reinterpret_cast<const char*>(client->requestBuffer + 8),
                             static_cast<int>(length));
}

void LbxInstallHooks() {
    // The assignment replaces the whole table, so a hook not named in this list is reset to its
    // default rather than keeping an earlier value.
    lbxHooks = LbxHooks{
        .LbxAddExtension = LbxAddExtension,
        .LbxAddExtensionAlias = LbxAddExtensionAlias,
        .LbxDeclareExtensionSecurity = LbxDeclareExtensionSecurity,
        .LbxCloseDownExtensions = LbxCloseDownExtensions,
        .ProcessQTagZombies = ProcessQTagZombies,
        .LbxCheckCmapGrabbed = LbxCheckCmapGrabbed,
        .LbxDisableSmartGrab = LbxDisableSmartGrab,
        .LbxBeginFreeCellsEvent = LbxBeginFreeCellsEvent,
        .LbxAddFreeCellToEvent = LbxAddFreeCellToEvent,
        .LbxEndFreeCellsEvent = LbxEndFreeCellsEvent,
        .LbxSortPixelList = LbxSortPixelList,
        .LbxCheckColorRequest = LbxCheckColorRequest,
        .LbxFreeFontTag = LbxFreeFontTag,
        .TagDeleteTag = TagDeleteTag,
        .LbxStallPropRequest = LbxStallPropRequest,
        .TagSaveTag = TagSaveTag,
        .TagMarkProxy = TagMarkProxy,
        .LbxProxyID = LbxProxyID,
        .LbxFlushModifierMapTag = LbxFlushModifierMapTag,
        .LbxFlushKeyboardMapTag = LbxFlushKeyboardMapTag,
    };
}
