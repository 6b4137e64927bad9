// An extension device's key, modifier and button mappings, and the
// DeviceMappingNotify that announces their changes.
#include <cstdint>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/ddx.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/devices.h"
#include "core/resource/timestamp.h"
#include "core/swap/swap.h"
#include "extensions/xinput/xinput.h"
#include "os/io.h"
#include "os/os.h"

namespace {

constexpr int X_GetDeviceKeyMapping = 24;
constexpr int X_ChangeDeviceKeyMapping = 25;
constexpr int X_GetDeviceModifierMapping = 26;
constexpr int X_SetDeviceModifierMapping = 27;
constexpr int X_GetDeviceButtonMapping = 28;
constexpr int X_SetDeviceButtonMapping = 29;
constexpr CARD8 MappingModifier = 0;
constexpr CARD8 MappingKeyboard = 1;
constexpr CARD8 MappingPointer = 2;
constexpr int MappingSuccess = 0;
constexpr int MappingBusy = 1;
constexpr int MappingFailed = 2;
constexpr int BadKeyCode = -1;

bool ButtonDown(const ButtonClass* b, unsigned button) {
    return b->down[button >> 3] & (1u << (button & 7));
}

void SendStatus(Client* client, int status) {
    CARD8 head[32];
    StartXIReply(client, head, 0);
    head[8] = static_cast<CARD8>(status);
    SendReply(client, xiBytesReplyLayout, head, 32);
}

} // namespace

void SendDeviceMappingNotify(CARD8 request, KeyCode firstKeyCode, CARD8 count, InputDevice* dev) {
    xEvent event{};
    auto* b = reinterpret_cast<CARD8*>(&event);
    b[0] = static_cast<CARD8>(DeviceMappingNotify);
    b[1] = dev->id;
    b[4] = request;
    if (request == MappingKeyboard) {
        b[5] = firstKeyCode;
        b[6] = count;
    }
    StoreAt<CARD32>(b + 8, GetTimeInMillis());
    SendEventToAllWindows(dev, DeviceMappingNotifyMask, &event, 1);
}

int SetButtonMapping(Client* client, InputDevice* dev, int nElts, const CARD8* map) {
    ButtonClass* b = dev->button;
    if (!b) return BadMatch;
    if (nElts != b->numButtons) {
        client->errorValue = static_cast<XID>(nElts);
        return BadValue;
    }
    XID errval = 0;
    if (BadDeviceMap(map, nElts, 1, 255, &errval)) {
        client->errorValue = errval;
        return BadValue;
    }
    for (int i = 0; i < nElts; i++)
        if (b->map[i + 1] != map[i] && ButtonDown(b, static_cast<unsigned>(i + 1)))
            return MappingBusy;
    for (int i = 0; i < nElts; i++)
        b->map[i + 1] = map[i];
    return Success;
}

int SetModifierMapping(Client* client, InputDevice* dev, int len, int rlen, int numKeyPerModifier,
                       const KeyCode* inputMap, KeyClass** k) {
    KeyClass* key = dev->key;
    *k = key;
    if (!key) return BadMatch;
    if (len != rlen + 2 * numKeyPerModifier) return BadLength;
    int total = NumModifiers * numKeyPerModifier;
    for (int i = total - 1; i >= 0; i--) {
        KeyCode code = inputMap[i];
        if (code && (code < key->curKeySyms.minKeyCode || code > key->curKeySyms.maxKeyCode)) {
            client->errorValue = code;
            return BadKeyCode;
        }
    }
    if (!AllModifierKeysAreUp(key, key->modifierKeyMap, key->maxKeysPerModifier, inputMap,
                              numKeyPerModifier) ||
        !AllModifierKeysAreUp(key, inputMap, numKeyPerModifier, key->modifierKeyMap,
                              key->maxKeysPerModifier))
        return MappingBusy;
    for (int i = 0; i < total; i++)
        if (inputMap[i] && !ddxProcs.LegalModifier(inputMap[i], dev)) return MappingFailed;
    KeyCode* copy = nullptr;
    if (total) {
        copy = XallocArray<KeyCode>(static_cast<std::size_t>(total));
        if (!copy) return BadAlloc;
        std::memcpy(copy, inputMap, static_cast<std::size_t>(total));
    }
    Xfree(key->modifierKeyMap);
    key->modifierKeyMap = copy;
    key->maxKeysPerModifier = static_cast<CARD8>(numKeyPerModifier);
    std::memset(key->modifierMap, 0, sizeof key->modifierMap);
    for (int i = 0; i < total; i++)
        if (inputMap[i])
            key->modifierMap[inputMap[i]] |= static_cast<CARD8>(1u << (i / numKeyPerModifier));
    return MappingSuccess;
}

int ChangeKeyMapping(Client* client, InputDevice* dev, unsigned len, int, KeyCode firstKeyCode,
                     CARD8 keyCodes, CARD8 keySymsPerKeyCode, const KeySym* map) {
    KeyClass* key = dev->key;
    if (!key) return BadMatch;
    if (std::uint64_t{len} != std::uint64_t{keyCodes} * keySymsPerKeyCode) return BadLength;
    KeySyms& cur = key->curKeySyms;
    if (firstKeyCode < cur.minKeyCode ||
        unsigned{firstKeyCode} + keyCodes > unsigned{cur.maxKeyCode} + 1) {
        client->errorValue = firstKeyCode;
        return BadValue;
    }
    if (keySymsPerKeyCode == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    // Nothing to merge; the map keeps its width.
    if (!keyCodes) return client->exceptionStatus;
    XPtr<KeySym> copy(XallocArray<KeySym>(len));
    if (!copy) return BadAlloc;
    std::memcpy(copy.get(), map, std::size_t{len} * sizeof(KeySym));
    KeySyms keysyms{copy.get(), firstKeyCode, static_cast<KeyCode>(firstKeyCode + keyCodes - 1),
                    keySymsPerKeyCode};
    if (!SetKeySymsMap(&cur, &keysyms)) return BadAlloc;
    SendDeviceMappingNotify(MappingKeyboard, firstKeyCode, keyCodes, dev);
    return client->exceptionStatus;
}

int ProcXGetDeviceKeyMapping(Client* client) {
    RequestView req(client);
    InputDevice* dev = XIRequestDevice(client, X_GetDeviceKeyMapping, 4);
    if (!dev) return Success;
    KeyClass* key = dev->key;
    if (!key) {
        SendXIError(client, X_GetDeviceKeyMapping, BadMatch);
        return Success;
    }
    const KeySyms& cur = key->curKeySyms;
    unsigned first = req.Card8(5), count = req.Card8(6);
    if (first < cur.minKeyCode || first > cur.maxKeyCode) {
        SendErrorToClient(client, static_cast<unsigned>(IReqCode), X_GetDeviceKeyMapping, first,
                          BadValue);
        return Success;
    }
    if (first + count > unsigned{cur.maxKeyCode} + 1) {
        SendErrorToClient(client, static_cast<unsigned>(IReqCode), X_GetDeviceKeyMapping, count,
                          BadValue);
        return Success;
    }
    std::size_t width = static_cast<std::size_t>(cur.mapWidth);
    std::size_t words = std::size_t{count} * width;
    XPtr<CARD32> data(XcallocArray<CARD32>(words ? words : 1));
    if (!data) {
        SendXIError(client, X_GetDeviceKeyMapping, BadAlloc);
        return Success;
    }
    std::memcpy(data.get(), cur.map + (first - cur.minKeyCode) * width, words * 4);
    CARD8 head[32];
    StartXIReply(client, head, 0);
    head[8] = static_cast<CARD8>(cur.mapWidth);
    WriteXIDataReply(client, xiBytesReplyLayout, head, Swap32Write, data.get(), words * 4);
    return Success;
}

int ProcXChangeDeviceKeyMapping(Client* client) {
    RequestView req(client);
    InputDevice* dev = XIRequestDevice(client, X_ChangeDeviceKeyMapping, 4);
    if (!dev) return Success;
    unsigned len = client->reqLen - 2;
    const auto* syms = req.Array<KeySym>(8, len);
    if (!syms && len) return BadLength;
    int status = ChangeKeyMapping(client, dev, len, DeviceMappingNotify, req.Card8(5), req.Card8(7),
                                  req.Card8(6), syms);
    if (status != Success)
        SendErrorToClient(client, static_cast<unsigned>(IReqCode), X_ChangeDeviceKeyMapping,
                          client->errorValue, status);
    return Success;
}

// Its length is checked against the counts only after the device and its
// keys, so a count the request does not hold leaves the syms as they are.
int SwapDeviceKeySyms(CARD8* request, std::size_t bytes) {
    const std::uint64_t count = std::uint64_t{request[6]} * request[7];
    if (count == bytes / 4 - 2)
        for (std::size_t at = 8; at < bytes; at += 4)
            SwapFieldAt<CARD32>(request, at);
    return Success;
}

int ProcXGetDeviceModifierMapping(Client* client) {
    InputDevice* dev = XIRequestDevice(client, X_GetDeviceModifierMapping, 4);
    if (!dev) return Success;
    KeyClass* key = dev->key;
    if (!key) {
        SendXIError(client, X_GetDeviceModifierMapping, BadMatch);
        return Success;
    }
    CARD8 head[32];
    StartXIReply(client, head, 0);
    head[8] = key->maxKeysPerModifier;
    WriteXIDataReply(client, xiBytesReplyLayout, head, key->modifierKeyMap,
                     std::size_t{NumModifiers} * key->maxKeysPerModifier);
    return Success;
}

int ProcXSetDeviceModifierMapping(Client* client) {
    RequestView req(client);
    InputDevice* dev = XIRequestDevice(client, X_SetDeviceModifierMapping, 4);
    if (!dev) return Success;
    int perModifier = req.Card8(5);
    // Read only once the length has been found to hold the list.
    const KeyCode* map = req.Array<KeyCode>(8, std::size_t{NumModifiers} * perModifier);
    KeyClass* key = nullptr;
    int status = SetModifierMapping(client, dev, static_cast<int>(client->reqLen), 2, perModifier,
                                    map, &key);
    if (status == BadKeyCode) {
        SendErrorToClient(client, static_cast<unsigned>(IReqCode), X_SetDeviceModifierMapping,
                          client->errorValue, BadValue);
        return Success;
    }
    if (status != MappingSuccess && status != MappingBusy && status != MappingFailed) {
        SendXIError(client, X_SetDeviceModifierMapping, status);
        return Success;
    }
    if (status == MappingSuccess) SendDeviceMappingNotify(MappingModifier, 0, 0, dev);
    SendStatus(client, status);
    return Success;
}

int ProcXGetDeviceButtonMapping(Client* client) {
    InputDevice* dev = XIRequestDevice(client, X_GetDeviceButtonMapping, 4);
    if (!dev) return Success;
    ButtonClass* b = dev->button;
    if (!b) {
        SendXIError(client, X_GetDeviceButtonMapping, BadMatch);
        return Success;
    }
    CARD8 head[32];
    StartXIReply(client, head, 0);
    head[8] = b->numButtons;
    // The padding after the map is zero, not the unused entries.
    CARD8 data[256] = {};
    std::memcpy(data, &b->map[1], b->numButtons);
    WriteXIDataReply(client, xiBytesReplyLayout, head, data, b->numButtons);
    return Success;
}

int ProcXSetDeviceButtonMapping(Client* client) {
    RequestView req(client);
    unsigned n = req.Card8(5);
    InputDevice* dev = XIRequestDevice(client, X_SetDeviceButtonMapping, 4);
    if (!dev) return Success;
    const CARD8* map = req.Array<CARD8>(8, n);
    int status = SetButtonMapping(client, dev, static_cast<int>(n), map);
    if (status == BadMatch || status == BadValue) {
        SendErrorToClient(client, static_cast<unsigned>(IReqCode), X_SetDeviceButtonMapping,
                          client->errorValue, status);
        return Success;
    }
    SendStatus(client, status);
    if (status == Success) SendDeviceMappingNotify(MappingPointer, 0, 0, dev);
    return Success;
}
