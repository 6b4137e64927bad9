// What screen set-up asks of the shared-memory extension.  The extension
// fills shmHooks at start-up; until then, and in a server built without it,
// a screen gets no shared-memory operations.
#pragma once

struct Screen;

struct ShmHooks {
    // Gives the screen the framebuffer's shared-memory operations.
    void (*ShmRegisterFbFuncs)(Screen* pScreen);
};

extern ShmHooks shmHooks;
