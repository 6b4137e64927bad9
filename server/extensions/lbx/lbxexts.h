// The low-bandwidth extension's mirror of the extension registry, through
// which a proxy asks which extensions the server has.
#pragma once

#include "base/misc.h"

struct Client;

struct LbxExtensionEntry {
    char* name;
    char** aliases;
    int num_aliases;
    int idx;
    int opcode;
    int ev_base;
    int err_base;
    int num_reqs;
    CARD8* rep_mask;
    CARD8* ev_mask;
    Bool secure; // untrusted clients may use it
};

extern LbxExtensionEntry** lbx_extensions;
extern int num_exts;

Bool LbxAddExtension(const char* name, int majorOpcode, int firstEvent, int firstError);
Bool LbxAddExtensionAlias(int index, const char* alias);
Bool LbxDeclareExtensionSecurity(const char* name, Bool secure);
void LbxCloseDownExtensions();
// Index of the entry whose name or an alias is exactly these bytes, or -1.
int LbxFindExtension(const char* name, int length);
// Answers QueryExtension for the name.
int LbxQueryExtension(Client* client, const char* name, int length);
// The request (minor opcode 32).
int ProcLbxQueryExtension(Client* client);
// Frees tags waiting for clients that are gone.
void ProcessQTagZombies();
void LbxExtensionInit();
// Points the core's low-bandwidth hooks at this extension.
void LbxInstallHooks();
