// Client connections as the protocol core sees them.
#pragma once

struct Client;

// Stop and resume reading a client's requests.
void IgnoreClient(Client* client);
void AttendClient(Client* client);
