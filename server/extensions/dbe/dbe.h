// The double-buffer extension's entry points the rest of the server calls.
#pragma once

void DbeExtensionInit();
