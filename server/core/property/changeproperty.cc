// The one writer of property values.  Every size is worked out in 64 bits
// and held to what one allocation can take before memory is touched, so a
// failed change leaves the property exactly as it was.
#include "core/property/property.h"

#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/lbxhooks.h"
#include "core/window/window.h"

namespace {

int NewProperty(Window* pWin, Atom property, Atom type, int format, std::uint64_t len,
                std::uint64_t bytes, const void* value, Property** result) {
    auto* pProp = XallocArray<Property>(1);
    if (!pProp) return BadAlloc;
    pointer data = nullptr;
    if (bytes) {
        data = Xalloc(static_cast<unsigned long>(bytes));
        if (!data) {
            Xfree(pProp);
            return BadAlloc;
        }
        std::memcpy(data, value, bytes);
    }
    if (!MakeWindowOptional(pWin)) {
        Xfree(data);
        Xfree(pProp);
        return BadAlloc;
    }
    *pProp = Property{};
    pProp->propertyName = property;
    pProp->type = type;
    pProp->format = static_cast<INT16>(format);
    pProp->size = static_cast<CARD32>(len);
    pProp->data = data;
    pProp->next = pWin->optional->userProps;
    pWin->optional->userProps = pProp;
    *result = pProp;
    return Success;
}

} // namespace

int LbxChangeWindowProperty(Client* client, Window* pWin, Atom property, Atom type, int format,
                            int mode, unsigned long len, Bool have_data, pointer value,
                            Bool sendevent, XID* tag) {
    // Only proxies write without data, and none exist yet.
    if (!have_data) return BadImplementation;
    if (format != 8 && format != 16 && format != 32) return BadValue;
    if (mode != PropModeReplace && mode != PropModePrepend && mode != PropModeAppend)
        return BadValue;
    std::uint64_t unit = static_cast<std::uint64_t>(format) / 8;
    std::uint64_t count = len;
    if (count > MaxPropertyBytes / unit) return BadAlloc;
    std::uint64_t bytes = count * unit;

    Property* pProp = FindProperty(pWin, property);
    if (!pProp) {
        if (int rc = NewProperty(pWin, property, type, format, count, bytes, value, &pProp);
            rc != Success)
            return rc;
    } else {
        if (mode != PropModeReplace && (format != pProp->format || type != pProp->type))
            return BadMatch;
        if (pProp->ownerProxy && mode != PropModeReplace && client) {
            lbxHooks.LbxStallPropRequest(client, pProp);
            return client->exceptionStatus;
        }
        std::uint64_t oldCount = pProp->size;
        std::uint64_t oldBytes = oldCount * (static_cast<std::uint64_t>(pProp->format) / 8);
        if (mode == PropModeReplace) {
            pointer data = pProp->data;
            if (bytes != oldBytes) {
                if (bytes == 0) {
                    Xfree(data);
                    data = nullptr;
                } else {
                    data = Xrealloc(pProp->data, static_cast<unsigned long>(bytes));
                    if (!data) return BadAlloc;
                }
            }
            if (pProp->tagId) lbxHooks.TagDeleteTag(pProp->tagId);
            pProp->tagId = 0;
            pProp->ownerProxy = 0;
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
            if (pProp->tagId) lbxHooks.TagDeleteTag(pProp->tagId);
            pProp->tagId = 0;
            pProp->data = data;
            pProp->size = static_cast<CARD32>(oldCount + count);
        }
    }
    if (sendevent) DeliverPropertyEvent(pWin, pProp->propertyName, PropertyNewValue);
    if (tag && pProp->tagId) *tag = pProp->tagId;
    return Success;
}
