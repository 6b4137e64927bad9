// Host access control: the addresses of this host and the access list.
#pragma once

// Learns this host's own addresses from a listener's descriptor.
void DefineSelf(int fd);
// Rebuilds the access list for the display (every generation).
void ResetHosts(const char* display);
