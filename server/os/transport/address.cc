// Address texts, host names and host-address conversion.
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "os/transport/transpriv.h"

namespace {

// Splits address texts into protocol, host and port, and turns raw socket addresses into a
// transport family with its bare address. Parsing copies its three parts to the heap and hands
// them over only when all three copies exist, so the caller gets everything or three nulls.
// Conversion rewrites the caller's address block, and puts this machine's name in place of a local
// or loopback address; the parser uses the same name when the text has no host.
XPtr<char> CopyText(const char* from, size_t len) {
    auto copy = XPtrArray<char>(len + 1);
    if (!copy) return nullptr;
    std::memcpy(copy.get(), from, len);
    copy[len] = '\0';
    return copy;
}

} // namespace

// Forms: protocol/host:port, host:port, :port, protocol/:port, host::port.
int _XSERVTransParseAddress(const char* address, char** protocol, char** host, char** port) {
    *protocol = *host = *port = nullptr;
    const char* mark = std::strpbrk(address, "/:");
    if (!mark) return 0;

    const char* proto;
    size_t protoLen;
    const char* hostStart;
    if (*mark == ':') {
        // Without a slash, the presence of a host decides: ":0" gives local, "box:0" gives inet.
        proto = mark == address ? "local" : "inet";
        protoLen = std::strlen(proto);
        hostStart = address;
    } else {
        proto = address;
        protoLen = static_cast<size_t>(mark - address);
        if (protoLen == 0) {
            proto = mark[1] == ':' ? "local" : "inet";
            protoLen = std::strlen(proto);
        }
        hostStart = mark + 1;
    }

    const char* colon = std::strchr(hostStart, ':');
    if (!colon) return 0;
    const char* portText = colon + 1;
    // A second colon overrides whatever protocol was found: "box::0" gives dnet, box and 0.
    if (*portText == ':') {
        proto = "dnet";
        protoLen = 4;
        portText++;
    }

    char hostname[256];
    const char* hostText = hostStart;
    size_t hostLen = static_cast<size_t>(colon - hostStart);
    if (hostLen == 0) {
        hostLen = static_cast<size_t>(_XSERVTransGetHostname(hostname, sizeof hostname));
        hostText = hostname;
    }

    XPtr<char> p = CopyText(proto, protoLen);
    XPtr<char> h = CopyText(hostText, hostLen);
    XPtr<char> t = CopyText(portText, std::strlen(portText));
    if (!p || !h || !t) return 0;
    *protocol = p.release();
    *host = h.release();
    *port = t.release();
    return 1;
}

int _XSERVTransGetHostname(char* buf, int size) {
    if (size <= 0) return 0;
    // gethostname may leave a truncated name unterminated, hence the zero in the last byte; a
    // failure gives the empty name and length 0.
    if (gethostname(buf, static_cast<size_t>(size)) != 0) buf[0] = '\0';
    buf[size - 1] = '\0';
    return static_cast<int>(std::strlen(buf));
}

int _XSERVTransConvertAddress(int* family, int* addrlen, pointer* addr) {
    bool local = false;
    switch (*family) {
    case AF_UNIX:
        local = true;
        break;
    case AF_INET: {
        // The length comes with the address: never read past it.
        if (*addrlen < static_cast<int>(sizeof(sockaddr_in))) return -1;
        sockaddr_in sin;
        std::memcpy(&sin, *addr, sizeof sin);
        if (ntohl(sin.sin_addr.s_addr) == INADDR_LOOPBACK) {
            local = true;
        } else {
            // The 4 address bytes go over the start of the same block, taken from the copy so that
            // source and target cannot overlap.
            std::memcpy(*addr, &sin.sin_addr, 4);
            *addrlen = 4;
            *family = transFamilyInternet;
        }
        break;
    }
    default:
        TransDiag("ConvertAddress: Unknown family type %d\n", *family);
        return -1;
    }
    if (local) {
        char hostname[256];
        int len = _XSERVTransGetHostname(hostname, sizeof hostname);
        // The block must come from the heap, since it is resized here; an empty host name still
        // asks for 1 byte. The name is stored without a terminator, so addrlen alone tells where
        // it ends.
        pointer name = Xrealloc(*addr, static_cast<unsigned long>(len > 0 ? len : 1));
        if (!name) return -1;
        std::memcpy(name, hostname, static_cast<size_t>(len));
        *addr = name;
        *addrlen = len;
        *family = transFamilyLocal;
    }
    return 0;
}
