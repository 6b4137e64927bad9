// The keyboard description and the core keyboard map kept in step: core
// mapping changes folded into the description, and the core map, modifier
// map and modifier key map rebuilt from it.
#include <algorithm>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "os/os.h"
#include "xkb/ddxload.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbdevice.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbsrv.h"

namespace {

constexpr CARD8 X_ChangeKeyboardMappingRequest = 100;
constexpr CARD8 X_SetModifierMappingRequest = 118;
// GetKeyboardMapping sends the width in one byte.
constexpr int MaxCoreWidth = 255;

XkbKeyboard* DescriptionOf(InputDevice* device) {
    return device && device->key && device->key->xkbInfo ? device->key->xkbInfo->description
                                                         : nullptr;
}

void ExtendRange(CARD16* changed, CARD16 kind, CARD8* first, CARD8* num, int from, int to) {
    SrvXkbExtendRange(changed, kind, from, first, num);
    SrvXkbExtendRange(changed, kind, to, first, num);
}

// A group's levels, never more than the key lays out.
int Levels(XkbKeyboard* xkb, int key, int group) {
    return std::min<int>(XkbKeyKeyType(xkb, key, group)->numLevels,
                         xkb->clientMap->keySymMap[key].width);
}

// Columns a key needs in the core map.  Group 1's third level goes to
// column 4, so a key with more than two levels in group 1 keeps columns 2
// and 3 for group 2 even without one.
long CoreWidthOfKey(XkbKeyboard* xkb, int key) {
    const int G = XkbNumGroups(xkb->clientMap->keySymMap[key].groupInfo);
    if (G == 0) return 0;
    const int l1 = Levels(xkb, key, 0);
    long w = std::max(2, l1);
    if (G >= 2)
        w += std::max(2, Levels(xkb, key, 1));
    else if (l1 > 2)
        w += 2;
    for (int g = 2; g < G && g < XkbNumKbdGroups; g++)
        w += Levels(xkb, key, g);
    return w;
}

// Writes the key's groups into one core row of width columns.
void FillCoreRow(XkbKeyboard* xkb, int key, KeySym* row, int width) {
    const XkbSymMap& km = xkb->clientMap->keySymMap[key];
    const int G = XkbNumGroups(km.groupInfo);
    const KeySym* syms = XkbKeySymsPtr(xkb, key);
    auto put = [&](long col, int g, int l) {
        if (col < width) row[col] = syms[g * km.width + l];
    };
    if (G == 0) return;
    const int l1 = Levels(xkb, key, 0);
    for (int l = 0; l < l1 && l < 2; l++)
        put(l, 0, l);
    long col = 4;
    for (int l = 2; l < l1; l++)
        put(col++, 0, l);
    if (G >= 2) {
        const int l2 = Levels(xkb, key, 1);
        for (int l = 0; l < l2 && l < 2; l++)
            put(2 + l, 1, l);
        for (int l = 2; l < l2; l++)
            put(col++, 1, l);
    }
    for (int g = 2; g < G && g < XkbNumKbdGroups; g++)
        for (int l = 0; l < Levels(xkb, key, g); l++)
            put(col++, g, l);
}

void AllIndicators(InputDevice* device, XkbChanges* changes, XkbEventCause* cause) {
    XkbUpdateIndicators(device, ~0u, TRUE, changes, cause);
}

void ControlIndicators(InputDevice* device, CARD32, XkbChanges* changes, XkbEventCause* cause) {
    if (XkbSrvLedInfo* sli = XkbFindSrvLedInfo(device, XkbDfltXIClass, XkbDfltXIId, 0))
        XkbUpdateIndicators(device, sli->usesControls, TRUE, changes, cause);
}

void LedMapChanges(InputDevice* device, CARD16 vmods, XkbChanges*, XkbEventCause* cause) {
    XkbKeyboardServerInfo* xkbi = device && device->key ? device->key->xkbInfo : nullptr;
    if (xkbi) XkbApplyVModChangesToAllDevices(device, xkbi->description, vmods, cause);
}

} // namespace

XkbLaterProcs xkbLaterProcs = {
    .SendControlsNotify = XkbSendControlsNotify,
    .SendMapNotify = XkbSendMapNotify,
    .SendNotification = XkbSendNotification,
    .UpdateIndicators = AllIndicators,
    .UpdateControlIndicators = ControlIndicators,
    .ApplyLedMapChanges = LedMapChanges,
    .ReadInitialGeometry = XkbDDXReadInitialGeometry,
};

int XkbUpdateKeyTypesFromCore(InputDevice* device, KeyCode first, CARD8 num, XkbChanges* changes) {
    XkbKeyboard* xkb = DescriptionOf(device);
    if (!xkb || !xkb->clientMap || !xkb->clientMap->keySymMap || num == 0) return Success;
    int last = std::min<int>(first + num - 1, xkb->maxKeyCode);
    const KeySyms& core = device->key->curKeySyms;
    int rc = Success;
    KeySym tsyms[XkbMaxSymsPerKey];
    for (int key = std::max<int>(first, xkb->minKeyCode); key <= last; key++) {
        // Only rows the core map really has; a key outside it has none.
        const bool inCore = core.map && key >= core.minKeyCode && key <= core.maxKeyCode;
        const int width = inCore ? core.mapWidth : 0;
        const KeySym* row =
            inCore ? core.map + static_cast<long>(key - core.minKeyCode) * core.mapWidth : nullptr;
        int types[XkbNumKbdGroups];
        for (int g = 0; g < XkbNumKbdGroups; g++)
            types[g] = xkb->clientMap->keySymMap[key].ktIndex[g];
        unsigned expl = xkb->serverMap && xkb->serverMap->explicitComponents
                            ? xkb->serverMap->explicitComponents[key] & XkbExplicitKeyTypesMask
                            : 0;
        int nG = SrvXkbKeyTypesForCoreSymbols(xkb, width, row, expl, types, tsyms);
        int r = SrvXkbChangeTypesOfKey(xkb, key, nG, XkbAllGroupsMask, types,
                                       changes ? &changes->map : nullptr);
        if (r != Success) {
            rc = r;
            continue;
        }
        std::memcpy(XkbKeySymsPtr(xkb, key), tsyms, sizeof(KeySym) * XkbKeyNumSyms(xkb, key));
    }
    if (changes && last >= first) {
        XkbMapChanges& mc = changes->map;
        ExtendRange(&mc.changed, XkbKeySymsMask, &mc.firstKeySym, &mc.numKeySyms, first, last);
    }
    return rc;
}

void XkbUpdateDescActions(XkbKeyboard* xkb, KeyCode first, CARD8 num, XkbChanges* changes) {
    if (!xkb || num == 0) return;
    int last = std::min<int>(first + num - 1, xkb->maxKeyCode);
    XkbInterpIndex index(xkb->compatMap);
    for (int key = std::max<int>(first, xkb->minKeyCode); key <= last; key++)
        SrvXkbApplyCompatMapToKey(xkb, static_cast<KeyCode>(key), changes, &index);
    XkbServerMap* smap = xkb->serverMap;
    if (smap && smap->vmodMap && changes) {
        CARD8 newVMods[XkbNumVirtualMods] = {};
        unsigned present = 0;
        for (int key = xkb->minKeyCode; key <= xkb->maxKeyCode; key++) {
            unsigned vm = smap->vmodMap[key];
            if (!vm) continue;
            CARD8 mods = xkb->clientMap && xkb->clientMap->modMap ? xkb->clientMap->modMap[key] : 0;
            for (int i = 0; i < XkbNumVirtualMods; i++)
                if (vm & (1u << i)) {
                    present |= 1u << i;
                    newVMods[i] |= mods;
                }
        }
        for (int i = 0; i < XkbNumVirtualMods; i++) {
            if (!(present & (1u << i)) || smap->vmods[i] == newVMods[i]) continue;
            smap->vmods[i] = newVMods[i];
            changes->map.changed |= XkbVirtualModsMask;
            changes->map.vmods |= static_cast<CARD16>(1u << i);
        }
        if (changes->map.changed & XkbVirtualModsMask)
            SrvXkbApplyVirtualModChanges(xkb, changes->map.vmods, changes);
    }
    if (changes && last >= first) {
        XkbMapChanges& mc = changes->map;
        ExtendRange(&mc.changed, XkbKeyActionsMask, &mc.firstKeyAction, &mc.numKeyActions, first,
                    last);
    }
}

void XkbUpdateActions(InputDevice* device, KeyCode first, CARD8 num, XkbChanges* changes,
                      unsigned* needChecksRtrn, XkbEventCause*) {
    if (needChecksRtrn) *needChecksRtrn = 0;
    XkbKeyboard* xkb = DescriptionOf(device);
    if (!xkb) return;
    KbdFeedbackClass* feedback = device->kbdfeed;
    if (feedback && xkb->controls)
        std::memcpy(xkb->controls->perKeyRepeat, feedback->ctrl.autoRepeats, XkbPerKeyBitArraySize);
    XkbUpdateDescActions(xkb, first, num, changes);
    // The interpretations mark a per-key repeat change in changedControls.
    if (feedback && xkb->controls && changes &&
        (changes->ctrls.changedControls & XkbPerKeyRepeatMask)) {
        std::memcpy(feedback->ctrl.autoRepeats, xkb->controls->perKeyRepeat, XkbPerKeyBitArraySize);
        if (feedback->CtrlProc) feedback->CtrlProc(device, &feedback->ctrl);
    }
}

int XkbUpdateCoreDescription(InputDevice* device, Bool resize) {
    XkbKeyboard* xkb = DescriptionOf(device);
    if (!xkb || !xkb->clientMap || !xkb->clientMap->keySymMap) return Success;
    KeyClass* keyc = device->key;
    KeySyms& core = keyc->curKeySyms;
    const bool sameRange = core.minKeyCode == xkb->minKeyCode && core.maxKeyCode == xkb->maxKeyCode;
    int coreMin = core.minKeyCode, coreMax = core.maxKeyCode;
    int sizeMin, sizeMax, commonMin, commonMax;
    if (sameRange || resize) {
        coreMin = sizeMin = commonMin = xkb->minKeyCode;
        coreMax = sizeMax = commonMax = xkb->maxKeyCode;
    } else {
        sizeMin = std::min<int>(coreMin, xkb->minKeyCode);
        sizeMax = std::max<int>(coreMax, xkb->maxKeyCode);
        commonMin = std::max<int>(coreMin, xkb->minKeyCode);
        commonMax = std::min<int>(coreMax, xkb->maxKeyCode);
    }
    const CARD8* modMap = xkb->clientMap->modMap;
    long width = 0;
    for (int key = sizeMin; key <= sizeMax; key++)
        if (XkbKeycodeInRange(xkb, key)) width = std::max(width, CoreWidthOfKey(xkb, key));
    // Levels beyond what one byte counts are not shown to core clients.
    width = std::min<long>(width, MaxCoreWidth);
    // The core modifier map as it will be: the description's keys copied
    // over it, any keys beyond them kept.
    CARD8 modifiers[sizeof keyc->modifierMap];
    std::memcpy(modifiers, keyc->modifierMap, sizeof modifiers);
    const size_t descKeys = static_cast<size_t>(xkb->maxKeyCode) + 1;
    if (modMap)
        std::memcpy(modifiers, modMap, descKeys);
    else
        std::memset(modifiers, 0, descKeys);
    int perMod[NumModifiers] = {};
    int keysPerMod = 0;
    for (int key = coreMin; key <= coreMax; key++)
        for (int m = 0; m < NumModifiers; m++)
            if (modifiers[key] & (1u << m)) keysPerMod = std::max(keysPerMod, ++perMod[m]);

    // Build the new maps aside, so that running out leaves the old ones.
    const long coreKeys = coreMax - coreMin + 1;
    XPtr<KeyCode> modKeys;
    XPtr<KeySym> syms;
    bool failed = false;
    const char* what = nullptr;
    if (keysPerMod > 0) {
        modKeys.reset(XcallocArray<KeyCode>(static_cast<unsigned long>(NumModifiers) * keysPerMod));
        if (!modKeys) {
            failed = true;
            what = "Couldn't allocate modifierKeyMap in UpdateCore\n";
        }
    }
    if (!failed && width > 0) {
        syms.reset(XcallocArray<KeySym>(static_cast<unsigned long>(coreKeys * width)));
        if (!syms) {
            failed = true;
            what = "Couldn't allocate symbols map in UpdateCore\n";
        }
    }
    if (failed) {
        // Only a keyboard still starting up cannot do without its map.
        if (!device->inited) FatalError("%s", what);
        return BadAlloc;
    }

    std::memcpy(keyc->modifierMap, modifiers, sizeof modifiers);
    int entered[NumModifiers] = {};
    for (int key = commonMin; key <= commonMax; key++) {
        if (width > 0)
            FillCoreRow(xkb, key, &syms[(key - coreMin) * width], static_cast<int>(width));
        for (int m = 0; m < NumModifiers; m++)
            if (modifiers[key] & (1u << m))
                modKeys[m * keysPerMod + entered[m]++] = static_cast<KeyCode>(key);
    }
    Xfree(keyc->modifierKeyMap);
    keyc->modifierKeyMap = modKeys.release();
    keyc->maxKeysPerModifier = static_cast<CARD8>(keysPerMod);
    Xfree(core.map);
    core.map = syms.release();
    core.mapWidth = static_cast<int>(width);
    core.minKeyCode = static_cast<KeyCode>(coreMin);
    core.maxKeyCode = static_cast<KeyCode>(coreMax);
    return Success;
}

int XkbApplyMappingChange(InputDevice* device, int request, KeyCode firstKey, CARD8 num,
                          Client* client) {
    if (!device || !device->key) return Success;
    if (!device->key->xkbInfo) XkbInitDevice(device);
    XkbKeyboardServerInfo* xkbi = device->key->xkbInfo;
    if (!xkbi || !xkbi->description) return Success;
    XkbKeyboard* xkb = xkbi->description;
    XkbChanges changes{};
    unsigned check = 0;
    XkbEventCause cause{};
    int rc = Success;
    if (request == XkbMappingKeyboard) {
        cause.mjr = X_ChangeKeyboardMappingRequest;
        cause.client = client;
        rc = XkbUpdateKeyTypesFromCore(device, firstKey, num, &changes);
        XkbUpdateActions(device, firstKey, num, &changes, &check, &cause);
    } else if (request == XkbMappingModifier) {
        cause.mjr = X_SetModifierMappingRequest;
        cause.client = client;
        int count = XkbNumKeys(xkb);
        if (SrvXkbAllocClientMap(xkb, XkbModifierMapMask, 0) == Success) {
            std::memcpy(xkb->clientMap->modMap, device->key->modifierMap,
                        static_cast<size_t>(xkb->maxKeyCode) + 1);
            XkbMapChanges& mc = changes.map;
            ExtendRange(&mc.changed, XkbModifierMapMask, &mc.firstModMapKey, &mc.numModMapKeys,
                        xkb->minKeyCode, xkb->maxKeyCode);
        }
        XkbUpdateActions(device, xkb->minKeyCode, static_cast<CARD8>(count), &changes, &check,
                         &cause);
    }
    if (check) XkbCheckSecondaryEffects(xkbi, check, &changes, &cause);
    xkbLaterProcs.SendNotification(device, &changes, &cause);
    return rc;
}

void XkbSetRepeatKeys(InputDevice* device, int key, int onoff) {
    XkbKeyboard* xkb = DescriptionOf(device);
    if (!xkb || !xkb->controls) return;
    XkbControls* ctrls = xkb->controls;
    const XkbControls old = *ctrls;
    if (key == -1) {
        if (onoff)
            ctrls->enabledControls |= XkbRepeatKeysMask;
        else
            ctrls->enabledControls &= ~XkbRepeatKeysMask;
    } else if (device->kbdfeed && key >= 0 && key < 256) {
        ctrls->perKeyRepeat[key / 8] = device->kbdfeed->ctrl.autoRepeats[key / 8];
    }
    XkbControlsNotify cn{};
    cn.numGroups = ctrls->numGroups;
    cn.enabledControls = ctrls->enabledControls;
    cn.enabledControlChanges = old.enabledControls ^ ctrls->enabledControls;
    if (cn.enabledControlChanges) cn.changedControls |= XkbControlsEnabledMask;
    if (std::memcmp(old.perKeyRepeat, ctrls->perKeyRepeat, sizeof old.perKeyRepeat) != 0)
        cn.changedControls |= XkbPerKeyRepeatMask;
    if (cn.changedControls) xkbLaterProcs.SendControlsNotify(device, &cn);
}

void XkbDisableComputedAutoRepeats(InputDevice* device, unsigned key) {
    XkbKeyboard* xkb = DescriptionOf(device);
    if (!xkb || !XkbKeycodeInRange(xkb, static_cast<int>(key))) return;
    if (SrvXkbAllocServerMap(xkb, XkbExplicitComponentsMask, 0) != Success) return;
    xkb->serverMap->explicitComponents[key] |= XkbExplicitAutoRepeatMask;
    XkbMapNotify mn{};
    mn.changed = XkbExplicitComponentsMask;
    mn.firstKeyExplicit = static_cast<CARD8>(key);
    mn.nKeyExplicit = 1;
    xkbLaterProcs.SendMapNotify(device, &mn);
}

XkbGeometry* XkbLookupNamedGeometry(InputDevice* device, Atom name, Bool* shouldFree) {
    *shouldFree = FALSE;
    XkbKeyboard* xkb = DescriptionOf(device);
    if (!xkb) return nullptr;
    if (name == None) {
        if (xkb->geometry) return xkb->geometry;
        name = xkb->names ? xkb->names->geometry : None;
    }
    if (xkb->geometry && xkb->geometry->name == name) return xkb->geometry;
    if (name != None && xkb->names && name == xkb->names->geometry && !xkb->geometry) {
        xkbLaterProcs.ReadInitialGeometry(xkb);
        if (xkb->geometry) return xkb->geometry;
    }
    *shouldFree = TRUE;
    return nullptr;
}
