// What the window code and event delivery ask of the input extension.
#pragma once

// Points the core's input-extension hooks at this extension.
void XInputInstallHooks();
