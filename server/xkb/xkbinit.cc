// Keyboard initialisation: the rules, configuration and keymap a keyboard
// is built from, its extension state with the built-in defaults where
// they give nothing, and its release.  The extension's requests are not
// registered yet.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/input/devices.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "xkb/ddxload.h"
#include "xkb/xkbaccessx.h"
#include "xkb/xkbactions.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbconfig.h"
#include "xkb/xkbddx.h"
#include "xkb/xkbdevice.h"
#include "xkb/xkbdflts.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbrules.h"
#include "xkb/xkbsrv.h"
#include "xkb/xkbtext.h"
#include "xkb/xkmread.h"

XkbFileInfo* _XkbInitFileInfo = nullptr;

namespace {

constexpr unsigned XkmKeymapLegal = 0x7f;
constexpr int KeymapNameLength = 1024;

XkbFileInfo parkedKeymap;

void Park(const XkbFileInfo& keymap) {
    parkedKeymap = keymap;
    _XkbInitFileInfo = &parkedKeymap;
}

// A parked keymap no device took over goes with the initialisation.
void DropParked() {
    if (!_XkbInitFileInfo) return;
    SrvXkbFreeKeyboard(_XkbInitFileInfo->xkb, 0, TRUE);
    parkedKeymap = XkbFileInfo{};
    _XkbInitFileInfo = nullptr;
}

// Without memory a keyboard that is starting cannot go on; one that is
// already in use stays without extension state, which the requests report.
void InitFailed(InputDevice* device, const char* message) {
    if (!device->inited) FatalError("%s", message);
    ErrorF("%s", message);
    XkbFreeInfo(device->key->xkbInfo);
    device->key->xkbInfo = nullptr;
}

// The keymap file named on the command line, parked as if loaded by name.
FILE* LoadInitialMap() {
    FILE* file = XkbDDXOpenConfigFile(XkbInitialMap, nullptr, 0);
    if (!file) {
        ErrorF("Error opening keymap file %s, reverting to defaults\n", XkbInitialMap);
        return nullptr;
    }
    XkbFileInfo read{};
    XkmReadFile(file, 0, XkmKeymapLegal, &read);
    if (!read.xkb) {
        const char* message =
            _XkbErrCode < XkbNumErrMessages ? _XkbErrMessages[_XkbErrCode] : "unknown";
        ErrorF("Error loading keymap file %s (%s in %s)\n", XkbInitialMap, message,
               _XkbErrLocation ? _XkbErrLocation : "unknown");
        ErrorF("      reverting to defaults\n");
        std::fclose(file);
        return nullptr;
    }
    DropParked();
    Park(read);
    return file;
}

// Takes over the parked keymap, or makes an empty description over the
// core map's range.
XkbKeyboard* TakeDescription(const KeySyms& core, unsigned* defined) {
    *defined = 0;
    if (_XkbInitFileInfo && _XkbInitFileInfo->xkb) {
        XkbKeyboard* xkb = _XkbInitFileInfo->xkb;
        *defined = _XkbInitFileInfo->defined;
        parkedKeymap = XkbFileInfo{};
        _XkbInitFileInfo = nullptr;
        return xkb;
    }
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();
    if (xkb) {
        xkb->minKeyCode = core.minKeyCode;
        xkb->maxKeyCode = core.maxKeyCode;
    }
    return xkb;
}

// Builds the description's parts; false after InitFailed.
bool BuildDescription(InputDevice* device, XkbKeyboard* xkb, unsigned defined) {
    KeyClass* key = device->key;
    XkbKeyboardServerInfo* xkbi = key->xkbInfo;
    if (SrvXkbAllocClientMap(xkb, XkbAllClientInfoMask, 0) != Success) {
        InitFailed(device, "Couldn't allocate client map in XkbInitDevice\n");
        return false;
    }
    const unsigned actions = static_cast<unsigned>(XkbNumKeys(xkb)) / 3 + 1;
    if (SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, actions) != Success) {
        InitFailed(device, "Couldn't allocate server map in XkbInitDevice\n");
        return false;
    }
    xkbi->defaultPtrDelta = 1;
    xkbi->device = device;
    if (!(defined & XkmTypesMask) && XkbInstallDefaultTypes(xkb) != Success) {
        InitFailed(device, "Couldn't allocate client map in XkbInitDevice\n");
        return false;
    }
    // Without room for interpretations the keys simply get no actions.
    if (!(defined & XkmCompatMapMask)) XkbInstallDefaultCompat(xkb);
    if (SrvXkbAllocNames(xkb, XkbAllNamesMask, 0, 0) == Success)
        XkbInstallDefaultNames(xkb, defined);
    xkbi->radioGroups = nullptr;
    xkbi->numRadioGroups = 0;
    xkbi->state = XkbState{};
    if (SrvXkbAllocControls(xkb, ~0u) != Success) {
        InitFailed(device, "Couldn't allocate keyboard controls\n");
        return false;
    }
    XkbInstallDefaultControls(xkb, defined);
    AccessXInit(device);
    const std::size_t mapped = static_cast<std::size_t>(xkb->maxKeyCode) + 1;
    if (defined & XkmSymbolsMask)
        std::memcpy(key->modifierMap, xkb->clientMap->modMap, mapped);
    else
        std::memcpy(xkb->clientMap->modMap, key->modifierMap, mapped);
    if (SrvXkbAllocIndicatorMaps(xkb) == Success) {
        if (!(defined & XkmIndicatorsMask)) XkbInstallDefaultIndicatorMaps(xkb);
        if (XkbSrvLedInfo* sli = XkbFindSrvLedInfo(device, XkbDfltXIClass, XkbDfltXIId, 0))
            XkbCheckIndicatorMaps(device, sli, ~0u);
    }
    return true;
}

// A loaded keymap over another range than the core map's: a core map over
// its range, keeping the rows of the keys both have.
KeySym* CoreMapOverRange(const KeySyms& core, const XkbKeyboard* xkb) {
    const int width = core.mapWidth;
    const std::size_t keys = static_cast<std::size_t>(xkb->maxKeyCode - xkb->minKeyCode + 1);
    const std::size_t size = keys * static_cast<std::size_t>(std::max(width, 0));
    KeySym* map = XcallocArray<KeySym>(size ? size : 1);
    if (!map || !core.map || width <= 0) return map;
    const int first = std::max<int>(core.minKeyCode, xkb->minKeyCode);
    const int last = std::min<int>(core.maxKeyCode, xkb->maxKeyCode);
    for (int k = first; k <= last; k++)
        std::memcpy(map + static_cast<std::size_t>(k - xkb->minKeyCode) * width,
                    core.map + static_cast<std::size_t>(k - core.minKeyCode) * width,
                    sizeof(KeySym) * static_cast<std::size_t>(width));
    return map;
}

void UseNames(XkbComponentNames* into, const XkbComponentNames& from) {
    char* XkbComponentNames::*const parts[] = {
        &XkbComponentNames::keymap, &XkbComponentNames::keycodes, &XkbComponentNames::types,
        &XkbComponentNames::compat, &XkbComponentNames::symbols,  &XkbComponentNames::geometry};
    for (auto part : parts)
        if (from.*part) into->*part = from.*part;
}

void FreeNames(XkbComponentNames* names) {
    for (char* part : {names->keymap, names->keycodes, names->types, names->compat, names->symbols,
                       names->geometry})
        Xfree(part);
    *names = XkbComponentNames{};
}

} // namespace

void XkbFreeInfo(XkbKeyboardServerInfo* xkbi) {
    if (!xkbi) return;
    XkbClearFilters(xkbi);
    Xfree(xkbi->radioGroups);
    xkbi->radioGroups = nullptr;
    for (OsTimerPtr* timer : {&xkbi->mouseKeyTimer, &xkbi->slowKeysTimer, &xkbi->bounceKeysTimer,
                              &xkbi->repeatKeyTimer, &xkbi->accessXTimer}) {
        TimerFree(*timer);
        *timer = nullptr;
    }
    xkbi->beepType = 0;
    TimerFree(xkbi->beepTimer);
    xkbi->beepTimer = nullptr;
    // The default indicator record shares the description's maps and names.
    XkbFreeDefaultSrvLedInfo(xkbi->device);
    SrvXkbFreeKeyboard(xkbi->description, 0, TRUE);
    xkbi->description = nullptr;
    Xfree(xkbi);
}

void XkbInitDevice(InputDevice* device) {
    KeyClass* key = device->key;
    if (!key) return;
    FILE* file = XkbAutoLoad && XkbInitialMap ? LoadInitialMap() : nullptr;
    auto* xkbi = XcallocArray<XkbKeyboardServerInfo>(1);
    if (!xkbi) {
        if (file) std::fclose(file);
        return;
    }
    // A new state may reuse a freed one's address.
    XkbClearFilters(xkbi);
    key->xkbInfo = xkbi;
    const KeySyms& core = key->curKeySyms;
    unsigned defined = 0;
    XkbKeyboard* xkb = TakeDescription(core, &defined);
    if (!xkb) {
        if (file) std::fclose(file);
        InitFailed(device, "Couldn't allocate keyboard description\n");
        return;
    }
    xkbi->description = xkb;
    if (!xkb->minKeyCode) xkb->minKeyCode = core.minKeyCode;
    if (!xkb->maxKeyCode) xkb->maxKeyCode = core.maxKeyCode;
    if (xkb->minKeyCode != core.minKeyCode || xkb->maxKeyCode != core.maxKeyCode)
        ErrorF("Internal Error!! XKB and core keymap have different range\n");
    if (!BuildDescription(device, xkb, defined)) {
        if (file) std::fclose(file);
        return;
    }
    XkbDDXInitDevice(device);
    const auto first = static_cast<KeyCode>(xkb->minKeyCode);
    const auto count = static_cast<CARD8>(XkbNumKeys(xkb));
    XkbChanges changes{};
    if (defined & XkmSymbolsMask)
        XkbUpdateCoreDescription(device, TRUE);
    else
        XkbUpdateKeyTypesFromCore(device, first, count, &changes);
    XkbEventCause cause{};
    unsigned check = 0;
    XkbUpdateActions(device, first, count, &changes, &check, &cause);
    SrvXkbApplyBoundVirtualMods(xkb, &changes);
    // The core map takes the description's range; rebuilt rather than
    // relabelled, so that its rows match the range it claims.
    if (core.minKeyCode != xkb->minKeyCode || core.maxKeyCode != xkb->maxKeyCode)
        XkbUpdateCoreDescription(device, TRUE);
    if (file) std::fclose(file);
}

Bool XkbFinishDeviceInit(InputDevice* device) {
    Bool softRepeat = FALSE;
    KbdFeedbackClass* feedback = device->kbdfeed;
    XkbKeyboardServerInfo* xkbi = device->key ? device->key->xkbInfo : nullptr;
    XkbControls* ctrls = xkbi && xkbi->description ? xkbi->description->controls : nullptr;
    if (feedback && ctrls) {
        xkbi->savedKbdCtrlProc = feedback->CtrlProc;
        feedback->CtrlProc = XkbDDXKeybdCtrlProc;
        if (feedback->ctrl.autoRepeat) ctrls->enabledControls |= XkbRepeatKeysMask;
        std::memcpy(feedback->ctrl.autoRepeats, ctrls->perKeyRepeat, XkbPerKeyBitArraySize);
        softRepeat = (ctrls->enabledControls & XkbRepeatKeysMask) && feedback->ctrl.autoRepeat;
    }
    if (feedback && feedback->xkb_sli && xkbi)
        XkbCheckIndicatorMaps(device, feedback->xkb_sli, ~0u);
    return softRepeat;
}

Bool XkbInitKeyboardDeviceStruct(InputDevice* device, XkbComponentNames* names,
                                 const KeySyms* keySyms, const CARD8 modifiers[256],
                                 BellProcPtr bellProc, KbdCtrlProcPtr ctrlProc) {
    if (device->key || device->kbdfeed) return FALSE;
    XkbRF_Variables defs{};
    const char* rules = XkbGetRulesDflts(&defs);
    XkbComponentNames use = names ? *names : XkbComponentNames{};

    char* configRules = nullptr;
    XkbComponentNames configNames{};
    XPtr<XkbCFRtrn> config(XkbDDXPreloadConfig(&configRules, &defs, &configNames, device));
    if (configRules) rules = configRules;
    XkbComponentNames ruleNames{};
    if (defs.model && defs.layout && rules &&
        XkbDDXNamesFromRules(device, rules, &defs, &ruleNames)) {
        UseNames(&use, ruleNames);
        XkbSetRulesUsed(&defs);
    }
    UseNames(&use, configNames);

    KeySyms syms = *keySyms;
    CARD8 mods[256];
    const CARD8* useMods = modifiers;
    XPtr<KeySym> rangeMap;
    XkbFileInfo loaded{};
    char mapName[KeymapNameLength] = {};
    if (XkbDDXLoadKeymapByNames(device, &use, XkmKeymapLegal, 0, &loaded, mapName,
                                KeymapNameLength) &&
        loaded.xkb) {
        const XkbKeyboard* xkb = loaded.xkb;
        const bool legal = xkb->minKeyCode >= XkbMinLegalKeyCode &&
                           xkb->maxKeyCode >= XkbMinLegalKeyCode &&
                           xkb->minKeyCode <= xkb->maxKeyCode;
        const bool otherRange =
            xkb->minKeyCode != syms.minKeyCode || xkb->maxKeyCode != syms.maxKeyCode;
        if (legal && otherRange && xkb->clientMap) {
            rangeMap.reset(CoreMapOverRange(*keySyms, xkb));
            if (rangeMap)
                syms = KeySyms{rangeMap.get(), xkb->minKeyCode, xkb->maxKeyCode, keySyms->mapWidth};
            if (rangeMap && xkb->clientMap->modMap) {
                std::memset(mods, 0, sizeof mods);
                std::memcpy(mods, xkb->clientMap->modMap,
                            static_cast<std::size_t>(xkb->maxKeyCode) + 1);
                useMods = mods;
            }
        }
        DropParked();
        Park(loaded);
    } else {
        SrvXkbFreeKeyboard(loaded.xkb, 0, TRUE);
        ErrorF("Couldn't load XKB keymap, falling back to pre-XKB keymap\n");
    }

    Bool ok = InitKeyboardDeviceStruct(device, &syms, useMods, bellProc, ctrlProc);
    if (config) XkbDDXApplyConfig(config.get(), device->key ? device->key->xkbInfo : nullptr);
    DropParked();
    FreeNames(&ruleNames);
    FreeNames(&configNames);
    Xfree(configRules);
    return ok;
}

namespace {

void CoreSetIndicators(InputDevice* keyboard, CARD32 affect, CARD32 values, Client* client) {
    XkbEventCause cause{0, 0, X_ChangeKeyboardControl, 0, client};
    XkbSetIndicators(keyboard, affect, values, &cause);
}

} // namespace

void XkbInstallHooks() {
    xkbHooks = XkbHooks{
        .XkbInitDevice = XkbInitDevice,
        .XkbFinishDeviceInit = XkbFinishDeviceInit,
        .XkbFreeInfo = XkbFreeInfo,
        .XkbFreeSrvLedInfo = XkbFreeSrvLedInfo,
        .XkbRemoveResourceClient = XkbRemoveResourceClient,
        .ProcessKeyboardEvent = ProcessKeyboardEvent,
        .ProcessPointerEvent = ProcessPointerEvent,
        .XkbProcessArguments = XkbProcessArguments,
        .XkbUseMsg = XkbUseMsg,
        .XkbApplyMappingChange = XkbApplyMappingChange,
        .XkbSetRepeatKeys = XkbSetRepeatKeys,
        .XkbDisableComputedAutoRepeats = XkbDisableComputedAutoRepeats,
        .XkbGrabState = XkbGrabState,
        .XkbFilterEvents = XkbFilterEventsCopy,
        .XkbHandleBell = XkbCoreBell,
        .XkbSetIndicators = CoreSetIndicators,
    };
}
