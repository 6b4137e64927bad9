// The image extension's entry points the rest of the server calls.
#pragma once

void XieInit();
// The device set-up hook: nothing to set up, 0 (success).
int DdxInit();
