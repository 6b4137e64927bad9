// MIT-SHM hooks other subsystems call.
#pragma once

struct Screen;

// Gives the screen the framebuffer's shared-memory operations.
void ShmRegisterFbFuncs(Screen* pScreen);
