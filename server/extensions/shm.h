// MIT-SHM hooks other subsystems call.
#pragma once

struct Screen;

// Gives the screen the framebuffer's shared-memory operations.
void ShmRegisterFbFuncs(Screen* pScreen);
// Points screen set-up's shared-memory hook at this extension.
void ShmInstallHooks();
