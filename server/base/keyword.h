// Comparison of configuration keywords.
#pragma once

// Case-blind, ignoring '_', ' ' and tabs; 0 when equal.  Two empty or null
// strings are equal; one empty and one not differ (1).
int StrCaseCmp(const char* s1, const char* s2);
