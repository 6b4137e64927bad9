// The extension's events to clients.  Until they are sent, the senders
// take the event and send nothing.
#pragma once

#include "core/input/inputstr.h"
#include "xkb/xkbsrv.h"

struct XkbStateNotify {
    KeyCode keycode;
    CARD8 eventType;
    CARD8 requestMajor;
    CARD8 requestMinor;
    CARD16 changed;
};

struct XkbActionMessage {
    KeyCode keycode;
    Bool press;
    Bool keyEventFollows;
    CARD8 message[6];
};

void XkbSendStateNotify(InputDevice* keyboard, XkbStateNotify* ev);
void XkbSendActionMessage(InputDevice* keyboard, XkbActionMessage* ev);
// TRUE when the controls differ and ev was filled for a ControlsNotify.
Bool XkbComputeControlsNotify(InputDevice* keyboard, const XkbControls* old, const XkbControls* now,
                              XkbControlsNotify* ev);
