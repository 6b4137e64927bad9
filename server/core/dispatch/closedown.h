// What other modules release when a client goes away.
#pragma once

struct Client;

// The font front end: the client's pending font work and font path state.
void DeleteClientFontStuff(Client* client);
// Grabs: every active grab the client holds ends.
void ReleaseActiveGrabs(Client* client);
