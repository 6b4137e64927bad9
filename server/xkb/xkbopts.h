// Command-line hooks of the keyboard extension.
#pragma once

int XkbProcessArguments(int argc, char* argv[], int i);
void XkbUseMsg();
void XkbExtensionInit();
