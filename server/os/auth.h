// Authorization: the authority file named on the command line.
#pragma once

void InitAuthorization(const char* fileName);
