// The data manager that client data requests reach a running flo through.
#pragma once

#include "xie/request/texstruct.h"

extern const DataVector dataManagerVec;
