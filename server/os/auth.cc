// The authority file is remembered; it is read once authorization exists.
#include "os/auth.h"

static const char* authorizationFile = nullptr;

void InitAuthorization(const char* fileName) { authorizationFile = fileName; }

// Nothing is added at run time before authorization exists.
void ResetAuthorization() {}
