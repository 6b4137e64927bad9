// The indicator records of a device's keyboard and LED feedbacks.
#pragma once

#include "core/input/inputstr.h"
#include "xkb/xkbsrv.h"

// The record of the feedback of that class and id (0x300 and 0x400 name the
// default keyboard feedback), made when missing; none without one.
XkbSrvLedInfo* XkbFindSrvLedInfo(InputDevice* device, unsigned ledClass, unsigned ledId,
                                 unsigned needed);
void XkbCheckIndicatorMaps(InputDevice* device, XkbSrvLedInfo* sli, unsigned which);
// The indicators whose state may follow these state changes.
CARD32 XkbIndicatorsToUpdate(InputDevice* device, unsigned long stateChanges,
                             Bool enabledControlChanges);
void XkbUpdateIndicators(InputDevice* device, CARD32 update, Bool checkEdge, XkbChanges* changes,
                         XkbEventCause* cause);
