// The two dispatchers of the extension's request descriptions and
// QueryImageExtension.
#pragma once

#include <cstdint>

#include "base/misc.h"
#include "xie/runtime/xieclients.h"

constexpr int xieNumProtoReq = 26; // minors 1-26
constexpr CARD16 xieMajorVersion = 5;
constexpr CARD16 xieMinorVersion = 0;

int XieDispatch(Client* client);
int SXieDispatch(Client* client);
// Gives dispatch the descriptions of the requests, under that major.
void DescribeXieRequests(int major);
int ProcQueryImageExtension(Client* client);
int ProcQueryTechniques(Client* client);
