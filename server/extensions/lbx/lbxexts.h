// The low-bandwidth extension's mirror of the extension registry.
#pragma once

#include "base/misc.h"

Bool LbxAddExtension(const char* name, int majorOpcode, int firstEvent, int firstError);
Bool LbxAddExtensionAlias(int index, const char* alias);
Bool LbxDeclareExtensionSecurity(const char* name, Bool secure);
void LbxCloseDownExtensions();
// Frees tags waiting for clients that are gone.
void ProcessQTagZombies();
void LbxExtensionInit();
// Points the core's low-bandwidth hooks at this extension.
void LbxInstallHooks();
