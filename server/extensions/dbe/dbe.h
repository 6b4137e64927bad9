// The double-buffer extension's entry points the rest of the server calls.
#pragma once

#include "base/misc.h"

struct Screen;
struct Window;
struct DbeScreenPrivate;

void DbeExtensionInit();
// For a screen driver with a back end of its own, before the extension is
// initialised; screens without one get the machine-independent back end.
void DbeRegisterFunction(Screen* pScreen, Bool (*initialiser)(Screen*, DbeScreenPrivate*));
void DbeValidateBuffer(Window* pWin, XID drawID, Bool dstbuf);
