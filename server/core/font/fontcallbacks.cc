// What the font-path element types call back into the core for: the
// font-server wakeup list, server-made IDs for their fonts, resolutions.
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/font/dixfonts.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"

namespace {
// Keeps the list of font path elements to call when the server wakes, and gives font code its
// client IDs, resolutions and default size. init_fs_handlers registers FontWakeup with the
// caller's block handler if none is counted as installed, then queues the element. FontWakeup
// passes the select mask to the queued elements, and remove_fs_handlers takes an element out
// again. The list holds bare pointers it does not own, so an element has to leave it before it is
// freed.
FontPathElement** slept_fpes = nullptr;
int num_slept_fpes = 0;
int size_slept_fpes = 0;
int fs_handlers_installed = 0;
unsigned long last_server_gen = 0;
} // namespace

void QueueFontWakeup(FontPathElement* fpe) {
    for (int i = 0; i < num_slept_fpes; i++)
        if (slept_fpes[i] == fpe) return;
    if (num_slept_fpes == size_slept_fpes) {
        // Room grows four slots at a time: the fifth element takes the array from 4 to 8. The
        // result goes to a separate pointer, so a failed call leaves the old list in use.
        auto* grown = XreallocArray(slept_fpes, static_cast<unsigned long>(size_slept_fpes) + 4);
        if (!grown) return;
        slept_fpes = grown;
        size_slept_fpes += 4;
    }
    slept_fpes[num_slept_fpes++] = fpe;
}

void RemoveFontWakeup(FontPathElement* fpe) {
    for (int i = 0; i < num_slept_fpes; i++) {
        if (slept_fpes[i] != fpe) continue;
        // Later entries move down by one, which keeps the order of queueing.
        for (int j = i; j < num_slept_fpes - 1; j++)
            slept_fpes[j] = slept_fpes[j + 1];
        num_slept_fpes--;
        return;
    }
}

void FontWakeup(pointer, int count, pointer LastSelectMask) {
    // A negative count returns before the mask is looked at.
    if (count < 0) return;
    for (int i = 0; i < num_slept_fpes; i++) {
        FontPathElement* fpe = slept_fpes[i];
        fpe_functions[fpe->type].wakeup_fpe(fpe, static_cast<unsigned long*>(LastSelectMask));
    }
}

int init_fs_handlers(FontPathElement* fpe, BlockHandlerProcPtr blockHandler) {
    // A new server generation starts with no handlers counted, so its first element registers them
    // again.
    if (last_server_gen < serverGeneration) {
        last_server_gen = serverGeneration;
        fs_handlers_installed = 0;
    }
    if (fs_handlers_installed == 0) {
        if (!RegisterBlockAndWakeupHandlers(blockHandler, FontWakeup, nullptr))
            return FONT_ALLOC_ERROR;
        fs_handlers_installed++;
    }
    QueueFontWakeup(fpe);
    return FONT_SUCCESS;
}

void remove_fs_handlers(FontPathElement* fpe, BlockHandlerProcPtr blockHandler, Bool all) {
    // The handlers go only when all is set; the list entry goes either way.
    if (all && fs_handlers_installed > 0 && --fs_handlers_installed == 0)
        RemoveBlockAndWakeupHandlers(blockHandler, FontWakeup, nullptr);
    RemoveFontWakeup(fpe);
}

XID GetNewFontClientID() {
    return FakeClientID(0);
}

int StoreFontClientFont(Font* font, XID id) {
    return AddResource(id, RT_NONE, font);
}

Font* find_old_font(XID id) {
    return static_cast<Font*>(SecurityLookupIDByType(nullptr, id, RT_NONE, SecurityUnknownAccess));
}

void DeleteFontClientID(XID id) {
    FreeResource(id, RT_NONE);
}

int client_auth_generation(Client*) {
    return 0;
}

int GetDefaultPointSize() {
    return 120;
}

FontResolution* GetClientResolutions(int* num) {
    if (requestingClient && requestingClient->fontResolutionsProc && !requestingClient->clientGone)
        return requestingClient->fontResolutionsProc(requestingClient, num);
    static FontResolution res;
    const Screen* pScreen = screenInfo.numScreens > 0 ? screenInfo.screens[0] : nullptr;
    if (!pScreen) {
        *num = 0;
        return nullptr;
    }
    // A screen without a size in millimetres counts as 75 dots per inch.
    auto dpi = [](int pixels, int mm) {
        // 1024 pixels over 260 mm give 100 and stay 100; 1280 over 400 mm give 81 and count as 75.
        int d = mm > 0 ? static_cast<int>(pixels * 25.4 / mm) : 75;
        return static_cast<CARD16>(d <= 87 ? 75 : 100);
    };
    res.x_resolution = dpi(pScreen->width, pScreen->mmWidth);
    res.y_resolution = dpi(pScreen->height, pScreen->mmHeight);
    res.point_size = 120;
    *num = 1;
    // Static storage: the next call overwrites it, and the caller must not free it.
    return &res;
}
