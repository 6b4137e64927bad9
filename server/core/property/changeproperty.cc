// The one writer of property values.  Every size is worked out in 64 bits
// and held to what one allocation can take before memory is touched, so a
// failed change leaves the property exactly as it was.  A value written
// without data stays with the proxy that wrote it: the server keeps only
// its description and a tag until somebody needs the bytes.
#include "core/property/property.h"

#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/lbxhooks.h"
#include "core/input/events.h"
#include "core/window/window.h"

namespace {

constexpr CARD16 PropertyTagType = 3;

// Tags the value as held by the client's proxy alone.
bool TagProxyValue(Client* client, Property* pProp, std::uint64_t bytes) {
    int pid = client ? lbxHooks.LbxProxyID(client) : 0;
    if (!pid) return false;
    XID tid = lbxHooks.TagSaveTag(PropertyTagType, static_cast<int>(bytes), pProp, &pProp->tagId);
    if (!tid) return false;
    pProp->ownerProxy = static_cast<INT16>(pid);
    lbxHooks.TagMarkProxy(tid, pid);
    return true;
}

void DropTag(Property* pProp) {
    if (pProp->tagId) lbxHooks.TagDeleteTag(pProp->tagId);
    pProp->tagId = 0;
    pProp->ownerProxy = 0;
}

int NewProperty(Client* client, Window* pWin, Atom property, Atom type, int format,
                std::uint64_t len, std::uint64_t bytes, Bool have_data, const void* value,
                Property** result) {
    XPtr<Property> pProp = XPtrArray<Property>(1);
    if (!pProp) return BadAlloc;
    *pProp = Property{};
    XPtr<char> data;
    if (have_data && bytes) {
        data.reset(static_cast<char*>(Xalloc(static_cast<unsigned long>(bytes))));
        if (!data) return BadAlloc;
        std::memcpy(data.get(), value, bytes);
    }
    if (!MakeWindowOptional(pWin)) return BadAlloc;
    pProp->propertyName = property;
    pProp->type = type;
    pProp->format = static_cast<INT16>(format);
    pProp->size = static_cast<CARD32>(len);
    pProp->data = data.release();
    if (!have_data && !TagProxyValue(client, pProp.get(), bytes)) {
        pProp.reset();
        if (!pWin->optional->userProps) CheckWindowOptionalNeed(pWin);
        return BadAlloc;
    }
    pProp->next = pWin->optional->userProps;
    pWin->optional->userProps = pProp.get();
    *result = pProp.release();
    return Success;
}

// The write itself, of a valid format and mode.  The event's selection
// test is made here: a request stream pays the call per request.
int WriteProperty(Client* client, Window* pWin, Atom property, Atom type, int format, int mode,
                  unsigned long len, Bool have_data, pointer value, Bool sendevent, XID* tag) {
    // Units of 1, 2 or 4 bytes: a shift, as a division per request shows.
    const unsigned shift = static_cast<unsigned>(format) >> 4;
    std::uint64_t count = len;
    if (count > (MaxPropertyBytes >> shift)) return BadAlloc;
    std::uint64_t bytes = count << shift;

    Property* pProp = FindProperty(pWin, property);
    if (!pProp) {
        if (int rc = NewProperty(client, pWin, property, type, format, count, bytes, have_data,
                                 value, &pProp);
            rc != Success)
            return rc;
    } else {
        if (mode != PropModeReplace && (format != pProp->format || type != pProp->type))
            return BadMatch;
        // Elements that are not here cannot go before or after a value.
        if (!have_data && mode != PropModeReplace) return BadImplementation;
        if (pProp->ownerProxy && mode != PropModeReplace) {
            if (client) {
                lbxHooks.LbxStallPropRequest(client, pProp);
                return client->exceptionStatus;
            }
            // The server's own change cannot wait for the proxy: the value
            // it cannot see counts as empty.
            DropTag(pProp);
            Xfree(pProp->data);
            pProp->data = nullptr;
            pProp->size = 0;
        }
        std::uint64_t oldCount = pProp->size;
        std::uint64_t oldBytes = oldCount * (static_cast<std::uint64_t>(pProp->format) / 8);
        // A value only a proxy holds has no buffer here.
        std::uint64_t heldBytes = pProp->ownerProxy ? 0 : oldBytes;
        if (mode == PropModeReplace && !have_data) {
            DropTag(pProp);
            Xfree(pProp->data);
            pProp->data = nullptr;
            pProp->size = 0;
            if (!TagProxyValue(client, pProp, bytes)) {
                (void)DeleteProperty(pWin, property);
                return BadAlloc;
            }
            pProp->type = type;
            pProp->format = static_cast<INT16>(format);
            pProp->size = static_cast<CARD32>(count);
        } else if (mode == PropModeReplace) {
            pointer data = pProp->data;
            if (bytes != heldBytes) {
                if (bytes == 0) {
                    Xfree(data);
                    data = nullptr;
                } else {
                    data = Xrealloc(pProp->data, static_cast<unsigned long>(bytes));
                    if (!data) return BadAlloc;
                }
            }
            DropTag(pProp);
            if (bytes) std::memcpy(data, value, bytes);
            pProp->data = data;
            pProp->type = type;
            pProp->format = static_cast<INT16>(format);
            pProp->size = static_cast<CARD32>(count);
        } else if (count) {
            if (bytes > MaxPropertyBytes - oldBytes) return BadAlloc;
            std::uint64_t total = oldBytes + bytes;
            pointer data;
            if (mode == PropModeAppend) {
                data = Xrealloc(pProp->data, static_cast<unsigned long>(total));
                if (!data) return BadAlloc;
                std::memcpy(static_cast<char*>(data) + oldBytes, value, bytes);
            } else {
                data = Xalloc(static_cast<unsigned long>(total));
                if (!data) return BadAlloc;
                std::memcpy(data, value, bytes);
                if (oldBytes) std::memcpy(static_cast<char*>(data) + bytes, pProp->data, oldBytes);
                Xfree(pProp->data);
            }
            DropTag(pProp);
            pProp->data = data;
            pProp->size = static_cast<CARD32>(oldCount + count);
        }
    }
    if (sendevent && SelectsEvent(pWin, PropertyChangeMask))
        DeliverPropertyEvent(pWin, pProp->propertyName, PropertyNewValue);
    if (tag && pProp->tagId) *tag = pProp->tagId;
    return Success;
}

} // namespace

int LbxChangeWindowProperty(Client* client, Window* pWin, Atom property, Atom type, int format,
                            int mode, unsigned long len, Bool have_data, pointer value,
                            Bool sendevent, XID* tag) {
    if (format != 8 && format != 16 && format != 32) return BadValue;
    if (mode != PropModeReplace && mode != PropModePrepend && mode != PropModeAppend)
        return BadValue;
    // Only a proxy's client can leave the value with its proxy.
    if (!have_data && (!client || !lbxHooks.LbxProxyID(client))) return BadImplementation;
    return WriteProperty(client, pWin, property, type, format, mode, len, have_data, value,
                         sendevent, tag);
}

int WriteClientProperty(Client* client, Window* pWin, Atom property, Atom type, int format,
                        int mode, unsigned long len, pointer value) {
    return WriteProperty(client, pWin, property, type, format, mode, len, TRUE, value, TRUE,
                         nullptr);
}
