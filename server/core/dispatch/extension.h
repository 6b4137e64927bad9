// The extension registry: major opcodes, event and error ranges, aliases,
// visibility to untrusted clients, and the per-screen procedure registry.
#pragma once

#include "core/dispatch/client.h"

struct Screen;
struct GC;
struct FontPathElement;

constexpr int EXTENSION_BASE = 128;       // major opcode of the first extension
constexpr int MAX_EXTENSIONS = 128;       // opcodes 128-255
constexpr int EXTENSION_EVENT_BASE = 64;  // first event code handed out
constexpr int LAST_EVENT = 128;           // event codes stay below 128
constexpr int EXTENSION_ERROR_BASE = 128; // first error code handed out
constexpr int LAST_ERROR = 255;

struct Extension;
using ExtensionCloseProc = void (*)(Extension* extension);
using MinorOpcodeProc = CARD16 (*)(Client* client);

struct Extension {
    int index;
    ExtensionCloseProc CloseDown;
    char* name;
    int base; // major opcode
    int eventBase;
    int eventLast; // past the last event code; both 0 without events
    int errorBase;
    int errorLast;
    int num_aliases;
    char** aliases;
    pointer extPrivate; // the extension's own
    MinorOpcodeProc MinorOpcode;
    Bool secure; // untrusted clients may use it
};

extern Extension** extensions;
extern int NumExtensions;
extern int lastEvent;
extern int lastError;

Extension* AddExtension(const char* name, int numEvents, int numErrors, RequestProc mainProc,
                        RequestProc swappedMainProc, ExtensionCloseProc closeDownProc,
                        MinorOpcodeProc minorOpcodeProc);
Bool AddExtensionAlias(const char* alias, Extension* extension);
Bool DeclareExtensionSecurity(const char* name, Bool secure);
// Index of the first extension whose name or alias is exactly these
// length bytes, -1 when none.
int FindExtension(const char* name, int length);
CARD16 StandardMinorOpcode(Client* client);
CARD16 MinorOpcodeOfRequest(Client* client);
void CloseDownExtensions();

// Replies of QueryExtension and ListExtensions, in the server's byte order.
struct QueryExtensionReply {
    CARD8 type; // 1, a reply
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD8 present;
    CARD8 major_opcode;
    CARD8 first_event;
    CARD8 first_error;
    CARD8 pad[20];
};
static_assert(sizeof(QueryExtensionReply) == 32);

struct ListExtensionsReply {
    CARD8 type;
    CARD8 nExtensions;
    CARD16 sequenceNumber;
    CARD32 length; // of the data, in 4-byte units
    CARD8 pad[24];
};
static_assert(sizeof(ListExtensionsReply) == 32);

// The answers of the two requests for the client's current request, checked
// for length; the request handlers send what these build.
int BuildQueryExtensionReply(Client* client, QueryExtensionReply* reply);
// *data (Xalloc'ed, the caller frees it) receives *dataLength bytes: per
// name a length byte and the name; null and 0 for an empty list.
int BuildListExtensionsReply(Client* client, ListExtensionsReply* reply, CARD8** data,
                             CARD32* dataLength);

// The two requests.
int ProcQueryExtension(Client* client);
int ProcListExtensions(Client* client);

// Procedures registered by name for one screen.
using ExtensionLookupProc = void (*)();
struct ProcEntry {
    char* name;
    ExtensionLookupProc proc;
};
struct ScreenProcEntry {
    int num;
    ProcEntry* procList;
};
extern ScreenProcEntry AuxillaryScreenProcs[MAXSCREENS];

Bool RegisterScreenProc(const char* name, Screen* screen, ExtensionLookupProc proc);
// The same for the GC's screen, and the procedure of that name there.
Bool RegisterProc(const char* name, GC* gc, ExtensionLookupProc proc);
ExtensionLookupProc LookupProc(const char* name, GC* gc);

// Without a print extension every client is a bitmap client and none a
// print client.
Bool XpClientIsBitmapClient(Client* client);
Bool XpClientIsPrintClient(Client* client, FontPathElement* fpe);
