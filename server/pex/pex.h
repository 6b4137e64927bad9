// The 3D extension's entry points the rest of the server calls.
#pragma once

void PexExtensionInit();
