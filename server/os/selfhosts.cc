// This host's own addresses: the interfaces, and any the display manager
// reports.
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "os/accesspriv.h"
#include "os/os.h"
#include "os/xdmcp.h"

namespace {

// Fills selfhosts with the addresses that belong to this machine and registers the IPv4 ones,
// loopback apart, with XDMCP. DefineSelf walks the interface list, with SockaddrLength giving
// ConvertAddr its read limit, and AugmentSelf adds one given address through the same conversion.
// Both skip addresses that convert to the unknown or local family.
int SockaddrLength(const sockaddr* sa) {
    switch (sa->sa_family) {
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_UNIX:
        return sizeof(sa_family_t);
    default:
        return 0; // unknown: ConvertAddr must not read past it
    }
}

} // namespace

void DefineSelf(int) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        Error("Getting interface configuration (4)");
        // A failed query skips the loop but still reaches the FamilyLocalHost entry at the end.
        list = nullptr;
    }
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr) continue;
        int len = SockaddrLength(ifa->ifa_addr);
        if (len == 0) continue;
        const void* addr = nullptr;
        int family = ConvertAddr(ifa->ifa_addr, &len, &addr);
        if (family == FamilyUnknown || family == FamilyLocal) continue;
        NewHost(&selfhosts, family, static_cast<unsigned>(len), addr);
        if (family != FamilyInternet) continue;
        in_addr in;
        std::memcpy(&in, addr, sizeof in);
        // The loopback address stays in selfhosts but is not registered, as another host could not
        // reach this one by it.
        if (ntohl(in.s_addr) == INADDR_LOOPBACK) continue;
        XdmcpRegisterConnection(FamilyInternet, static_cast<const char*>(addr), 4);
        if ((ifa->ifa_flags & IFF_UP) && (ifa->ifa_flags & IFF_BROADCAST) && ifa->ifa_broadaddr &&
            ifa->ifa_broadaddr->sa_family == AF_INET) {
            sockaddr_in broad;
            std::memcpy(&broad, ifa->ifa_broadaddr, sizeof broad);
            XdmcpRegisterBroadcastAddress(&broad);
        }
    }
    if (list) freeifaddrs(list);
    NewHost(&selfhosts, FamilyLocalHost, 0, nullptr);
}

void AugmentSelf(const void* from, int len) {
    const void* addr = nullptr;
    // len goes in as the size of from and is then passed on as the size of addr.
    int family = ConvertAddr(from, &len, &addr);
    if (family == FamilyUnknown || family == FamilyLocal) return;
    NewHost(&selfhosts, family, static_cast<unsigned>(len), addr);
}
