// The colormap and colour requests, their reply swappers and their entries
// in the request tables.
#pragma once

struct Client;

int ProcCreateColormap(Client* client);
int ProcFreeColormap(Client* client);
int ProcCopyColormapAndFree(Client* client);
int ProcInstallColormap(Client* client);
int ProcUninstallColormap(Client* client);
int ProcListInstalledColormaps(Client* client);
int ProcAllocColor(Client* client);
int ProcAllocNamedColor(Client* client);
int ProcAllocColorCells(Client* client);
int ProcAllocColorPlanes(Client* client);
int ProcFreeColors(Client* client);
int ProcStoreColors(Client* client);
int ProcStoreNamedColor(Client* client);
int ProcQueryColors(Client* client);
int ProcLookupColor(Client* client);

// Replies for clients of the other byte order (client, size, reply).
void SListInstalledColormapsReply(Client* client, int size, void* reply);
void SAllocColorReply(Client* client, int size, void* reply);
void SAllocNamedColorReply(Client* client, int size, void* reply);
void SAllocColorCellsReply(Client* client, int size, void* reply);
void SAllocColorPlanesReply(Client* client, int size, void* reply);
void SQueryColorsReply(Client* client, int size, void* reply);
void SLookupColorReply(Client* client, int size, void* reply);
