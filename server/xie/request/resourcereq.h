// The requests that make, query and destroy colour lists, LUTs,
// photomaps and ROIs.
#pragma once

struct Client;

int ProcCreateColorList(Client* client);
int ProcDestroyColorList(Client* client);
int ProcPurgeColorList(Client* client);
int ProcQueryColorList(Client* client);
int ProcCreateLUT(Client* client);
int ProcDestroyLUT(Client* client);
int ProcCreatePhotomap(Client* client);
int ProcDestroyPhotomap(Client* client);
int ProcQueryPhotomap(Client* client);
int ProcCreateROI(Client* client);
int ProcDestroyROI(Client* client);
