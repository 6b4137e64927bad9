// What a dying window holds of the input extension. Device grabs and
// focus come with the device event processing; selections are freed here.
#include "extensions/exevents.h"

#include "base/xalloc.h"
#include "core/input/xinputhooks.h"
#include "core/resource/resource.h"
#include "core/window/window.h"
#include "extensions/xinput/xinput.h"

void DeleteWindowFromAnyExtEvents(Window* pWin, Bool freeResources) {
    if (!freeResources) return;
    // With no do-not-propagate mask left the last record takes the
    // window's masks with it instead of passing to the server.
    while (pWin->optional && pWin->optional->inputMasks) {
        OtherInputMasks* inputMasks = pWin->optional->inputMasks;
        InputClients* head = inputMasks->inputClients;
        if (!head) {
            Xfree(inputMasks);
            pWin->optional->inputMasks = nullptr;
            break;
        }
        for (Mask& m : inputMasks->dontPropagateMask)
            m = 0;
        FreeResource(head->resource, RT_NONE);
        // A record its resource no longer names goes all the same.
        if (pWin->optional && pWin->optional->inputMasks == inputMasks &&
            inputMasks->inputClients == head) {
            inputMasks->inputClients = head->next;
            Xfree(head);
        }
    }
}

void XInputInstallHooks() {
    xinputHooks = XInputHooks{
        .DeleteWindowFromAnyExtEvents = DeleteWindowFromAnyExtEvents,
    };
}
