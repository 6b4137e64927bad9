// Authorization: the authority file named on the command line.
#pragma once

void InitAuthorization(const char* fileName);
// Drops the authorizations added since start-up (every later generation).
void ResetAuthorization();
