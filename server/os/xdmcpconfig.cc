// The display-manager protocol's options, usage lines and registrations.
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "os/access.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/xdmcpconfig.h"
#include "os/xdmcppriv.h"

namespace {

// Makes an owned copy. Length 0 succeeds with null data; a negative length, one above 65535 or
// lack of memory fails and leaves the target empty. The old contents are overwritten without being
// freed, so the target must not own any.
Bool CopyArray(ARRAY8* to, const void* data, int length) {
    *to = ARRAY8{};
    if (length <= 0) return length == 0;
    if (length > 0xffff) return FALSE;
    auto* copy = static_cast<CARD8*>(Xalloc(static_cast<unsigned long>(length)));
    if (!copy) return FALSE;
    std::memcpy(copy, data, static_cast<size_t>(length));
    to->data = copy;
    to->length = static_cast<CARD16>(length);
    return TRUE;
}

// Only for arrays filled by CopyArray. The array is left empty, so it can be filled again.
void FreeArray(ARRAY8* a) {
    Xfree(const_cast<CARD8*>(a->data));
    *a = ARRAY8{};
}

// The count is raised last, so a failure leaves the list as it was, with at most an unused slot at
// its end.
Bool Append(ArrayList* list, const void* data, int length) {
    if (list->count >= 255) return FALSE; // the wire's 8-bit count
    auto* grown = static_cast<ARRAY8*>(
        Xrealloc(list->items, sizeof(ARRAY8) * static_cast<unsigned long>(list->count + 1)));
    if (!grown) return FALSE;
    // Stored before the copy is tried: the old block may have moved, and the list must not keep a
    // pointer to it.
    list->items = grown;
    if (!CopyArray(&list->items[list->count], data, length)) return FALSE;
    list->count++;
    return TRUE;
}

void Clear(ArrayList* list) {
    for (int i = 0; i < list->count; i++)
        FreeArray(&list->items[i]);
    Xfree(list->items);
    *list = ArrayList{};
}

bool Contains(const ArrayList& list, const void* data, int length) {
    for (int i = 0; i < list.count; i++)
        if (SameArray(list.items[i], data, length)) return true;
    return false;
}

// The server generation the registered connections belong to; a different one makes
// XdmcpRegisterConnection start the lists again.
unsigned long connectionGeneration = 0;

// The manager named on the command line, at the port in force now.
void GetManagerByName(int argc, char* argv[], int i) {
    if (i + 1 >= argc) {
        ErrorF("Xserver: missing host name in command line\n");
        std::exit(1);
    }
    const char* name = argv[i + 1];
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) {
        ErrorF("Xserver: unknown host: %s\n", name);
        std::exit(1);
    }
    const addrinfo* inet = found;
    // No family was asked for, so the results may begin with IPv6 addresses; the first IPv4 one is
    // used.
    while (inet && inet->ai_family != AF_INET)
        inet = inet->ai_next;
    if (!inet || inet->ai_addrlen < sizeof(sockaddr_in)) {
        freeaddrinfo(found);
        ErrorF("Xserver: host on strange network %s: XDMCP reaches IPv4 hosts only\n", name);
        std::exit(1);
    }
    sockaddr_in address;
    std::memcpy(&address, inet->ai_addr, sizeof address);
    freeaddrinfo(found);
    ManagerAddress = sockaddr_in{};
    ManagerAddress.sin_family = AF_INET;
    ManagerAddress.sin_addr = address.sin_addr;
    // The order of the options matters: "-port 1177 -query host" uses 1177, while "-query host
    // -port 1177" leaves this address at 177.
    ManagerAddress.sin_port = htons(xdm_udp_port);
}

bool Is(const char* arg, const char* option) {
    return std::strcmp(arg, option) == 0;
}

// A value must follow; without one the usage text is printed and the
// option alone is taken.
bool HasValue(int argc, int i) {
    if (i + 1 < argc) return true;
    UseMsg();
    return false;
}

} // namespace

// The lengths are compared first, and an empty array is never passed to memcmp because its data
// may be null.
bool SameArray(const ARRAY8& a, const void* data, int length) {
    return a.length == length && (length == 0 || std::memcmp(a.data, data, a.length) == 0);
}

// Settings from the command line.
int XDM_INIT_STATE = XDM_OFF;
// Kept in host byte order and converted where an address is filled in.
CARD16 xdm_udp_port = 177;
Bool OneSession = FALSE;
const char* defaultDisplayClass = "MIT-unspecified";
ARRAY8 DisplayClass;
ARRAY8 ManufacturerDisplayID;
sockaddr_in ManagerAddress;
sockaddr_in BroadcastAddresses[MAX_BROADCAST];
int NumBroadcastAddresses = 0;

// What the host, authorization and authentication code register.
CARD16* ConnectionTypes = nullptr;
// Entry k has its type in ConnectionTypes[k]; this list's count serves for both.
ArrayList ConnectionAddresses;
ArrayList AuthorizationNames;
// The names offered in every query, one for each entry of mechanisms.
ArrayList AuthenticationNames;
Mechanism mechanisms[MAX_MECHANISMS];
int NumMechanisms = 0;

// Options with a value return i + 2 and the others i + 1. A later -query, -indirect or -broadcast
// replaces the way of searching chosen by an earlier one.
int XdmcpOptions(int argc, char* argv[], int i) {
    const char* arg = argv[i];
    if (Is(arg, "-query") || Is(arg, "-indirect")) {
        GetManagerByName(argc, argv, i);
        XDM_INIT_STATE = Is(arg, "-query") ? XDM_QUERY : XDM_INDIRECT;
        AccessUsingXdmcp();
        return i + 2;
    }
    if (Is(arg, "-broadcast")) {
        XDM_INIT_STATE = XDM_BROADCAST;
        AccessUsingXdmcp();
        return i + 1;
    }
    if (Is(arg, "-port")) {
        if (!HasValue(argc, i)) return i + 1;
        xdm_udp_port = static_cast<CARD16>(std::atoi(argv[i + 1]));
        return i + 2;
    }
    if (Is(arg, "-once")) {
        OneSession = TRUE;
        return i + 1;
    }
    if (Is(arg, "-class")) {
        if (!HasValue(argc, i)) return i + 1;
        // Only the pointer into argv is kept; XdmcpInit makes the copy. The display ID below is
        // copied at once.
        defaultDisplayClass = argv[i + 1];
        return i + 2;
    }
    if (Is(arg, "-displayID")) {
        if (!HasValue(argc, i)) return i + 1;
        XdmcpRegisterManufacturerDisplayID(argv[i + 1], static_cast<int>(std::strlen(argv[i + 1])));
        return i + 2;
    }
    return i;
}

void XdmcpUseMsg() {
    ErrorF("-query host-name       contact named host for XDMCP\n");
    ErrorF("-broadcast             broadcast for XDMCP\n");
    ErrorF("-indirect host-name    contact named host for indirect XDMCP\n");
    ErrorF("-port port-num         UDP port number to send messages to\n");
    ErrorF("-once                  Terminate server after one session\n");
    ErrorF("-class display-class   specify display class to send in manage\n");
    ErrorF("-displayID display-id  manufacturer display ID for request\n");
}

void XdmcpRegisterConnection(int type, const char* address, int length) {
    // The first registration in a new generation discards the connections of the previous one, and
    // the rest add to the new lists.
    if (connectionGeneration != serverGeneration) {
        Xfree(ConnectionTypes);
        ConnectionTypes = nullptr;
        Clear(&ConnectionAddresses);
        connectionGeneration = serverGeneration;
    }
    int n = ConnectionAddresses.count;
    if (n >= 255) return;
    auto* types = static_cast<CARD16*>(
        Xrealloc(ConnectionTypes, sizeof(CARD16) * static_cast<unsigned long>(n + 1)));
    if (!types) return;
    ConnectionTypes = types;
    // The type is written only after the address is in. If this fails, the types have one spare
    // slot and the count still matches both lists.
    if (!Append(&ConnectionAddresses, address, length)) return;
    ConnectionTypes[n] = static_cast<CARD16>(type);
}

void XdmcpRegisterBroadcastAddress(const sockaddr_in* addr) {
    // Addresses beyond the table's size are ignored. Each one stored takes the port in force at
    // that moment, as the manager's address does.
    if (NumBroadcastAddresses >= MAX_BROADCAST) return;
    sockaddr_in& to = BroadcastAddresses[NumBroadcastAddresses++];
    to = *addr;
    to.sin_family = AF_INET;
    to.sin_port = htons(xdm_udp_port);
}

void XdmcpRegisterAuthorization(const char* name, int length) {
    // A name registered again adds nothing, so repeated registration does not lengthen the
    // request.
    if (!Contains(AuthorizationNames, name, length)) Append(&AuthorizationNames, name, length);
}

void XdmcpRegisterDisplayClass(const char* name, int length) {
    ARRAY8 copy;
    // The copy is made before the old value is freed, so a failure keeps the class already set.
    if (!CopyArray(&copy, name, length)) return;
    FreeArray(&DisplayClass);
    DisplayClass = copy;
}

void XdmcpRegisterManufacturerDisplayID(const char* name, int length) {
    ARRAY8 copy;
    if (!CopyArray(&copy, name, length)) return;
    FreeArray(&ManufacturerDisplayID);
    ManufacturerDisplayID = copy;
}

void XdmcpRegisterAuthentication(const char* name, int nameLength, const char* data, int dataLength,
                                 ValidatorFunc validator, GeneratorFunc generator,
                                 AddAuthorFunc addAuth) {
    if (NumMechanisms >= MAX_MECHANISMS) return;
    // The slot is filled while it is still outside the count, so a half-made entry is never found
    // by SelectAuthentication.
    Mechanism& m = mechanisms[NumMechanisms];
    if (!CopyArray(&m.name, name, nameLength)) return;
    // Adding the name to the list comes last because it is the step not undone here. A mechanism
    // is therefore both offered and present in the table, or neither.
    if (!CopyArray(&m.data, data, dataLength) || !Append(&AuthenticationNames, name, nameLength)) {
        FreeArray(&m.name);
        FreeArray(&m.data);
        return;
    }
    m.validator = validator;
    m.generator = generator;
    m.addAuth = addAuth;
    NumMechanisms++;
}

// Returns every setting to its value at program start. A caller that holds a pointer into
// mechanisms must drop it, as XdmcpDiscard does.
void XdmcpDiscardSettings() {
    XDM_INIT_STATE = XDM_OFF;
    xdm_udp_port = 177;
    OneSession = FALSE;
    defaultDisplayClass = "MIT-unspecified";
    FreeArray(&DisplayClass);
    FreeArray(&ManufacturerDisplayID);
    ManagerAddress = sockaddr_in{};
    NumBroadcastAddresses = 0;
    Xfree(ConnectionTypes);
    ConnectionTypes = nullptr;
    Clear(&ConnectionAddresses);
    connectionGeneration = 0;
    Clear(&AuthorizationNames);
    Clear(&AuthenticationNames);
    for (int i = 0; i < NumMechanisms; i++) {
        FreeArray(&mechanisms[i].name);
        FreeArray(&mechanisms[i].data);
    }
    // Cleared after the loop, which needs the count to free the names and data.
    NumMechanisms = 0;
}
