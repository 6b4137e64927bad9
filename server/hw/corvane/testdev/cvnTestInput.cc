// The test input channel: a datagram socket, made only when the
// environment variable XCORVANE_TEST_INPUT names its path, through which
// tests press keys and buttons and move the pointer of a running server.
// Each datagram is 8 bytes in the server's byte order: event type (KeyPress
// to MotionNotify), key or button, two pad bytes, then root x and y (signed
// 16-bit); the events join the input queue like the console's. A datagram
// whose type is an extension event's is the test device's (see
// cvnTestDeviceEvent).
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/fdmask.h"
#include "base/protocol.h"
#include "core/dispatch/extension.h"
#include "core/input/devices.h"
#include "core/resource/dixutils.h"
#include "hw/corvane/common/cvn.h"
#include "os/connection.h"
#include "os/os.h"
#include "platform/os2/os2.h"
#include "platform/os2/os2hooks.h"
#include "render/mipointer.h"

namespace {

int testInputFd = -1;

bool Acceptable(const CARD8* bytes) {
    CARD8 type = bytes[0], detail = bytes[1];
    switch (type) {
    case KeyPress:
    case KeyRelease: {
        InputDevice* keybd = inputInfo.keyboard;
        return keybd && keybd->key && detail >= keybd->key->curKeySyms.minKeyCode &&
               detail <= keybd->key->curKeySyms.maxKeyCode;
    }
    case ButtonPress:
    case ButtonRelease: {
        InputDevice* mouse = inputInfo.pointer;
        return mouse && mouse->button && detail >= 1 && detail <= mouse->button->numButtons;
    }
    case MotionNotify:
        return true;
    default:
        return false;
    }
}

void ReadTestInput(pointer, int result, pointer pReadmask) {
    if (result <= 0 || testInputFd < 0) return;
    if (!FdMaskIsSet(*static_cast<FdMask*>(pReadmask), testInputFd)) return;
    for (;;) {
        // Room for the test device's longest datagram; longer ones are cut
        // short and then refused by their length.
        CARD8 bytes[4 + 4 * 255 + 4];
        ssize_t n = recv(testInputFd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n < 0) return; // drained (EAGAIN) or failed: wait for the next wakeup
        if (n >= 1 && bytes[0] >= EXTENSION_EVENT_BASE) {
            cvnTestDeviceEvent(bytes, static_cast<std::size_t>(n));
            continue;
        }
        if (n != 8 || !Acceptable(bytes)) continue;
        INT16 x, y;
        std::memcpy(&x, bytes + 4, 2);
        std::memcpy(&y, bytes + 6, 2);
        // Motion goes through the pointer layer, which clamps it and
        // keeps the cursor image and the history in step.
        if (bytes[0] == MotionNotify) {
            miPointerAbsoluteCursor(x, y, GetTimeInMillis());
            continue;
        }
        xEvent event{};
        event.u.u.type = bytes[0];
        event.u.u.detail = bytes[1];
        event.u.keyButtonPointer.rootX = x;
        event.u.keyButtonPointer.rootY = y;
        event.u.keyButtonPointer.time = GetTimeInMillis();
        cvneqEnqueue(&event);
    }
}

void NoBlock(pointer, struct timeval**, pointer) {}

} // namespace

// Called by InitInput every generation: the socket is made once, its
// descriptor and wakeup handler registered again after each reset.
void cvnInitTestInput() {
    const char* path = std::getenv("XCORVANE_TEST_INPUT");
    if (!path || !*path) return;
    if (testInputFd < 0) {
        sockaddr_un addr{};
        if (std::strlen(path) >= sizeof addr.sun_path) {
            ErrorF("test input path too long\n");
            return;
        }
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path);
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            ErrorF("cannot make the test input socket: %s\n", std::strerror(errno));
            return;
        }
        // Only this user may inject.
        mode_t old = umask(0077);
        int r = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        umask(old);
        if (r < 0) {
            ErrorF("cannot bind the test input socket %s: %s\n", path, std::strerror(errno));
            close(fd);
            return;
        }
        testInputFd = fd;
        // A socket the wait need not ask the system about at every pass.
        os2SetHandleFlags(fd, os2HandleSocket);
    }
    // The connection masks may have been rebuilt since the last generation.
    AddEnabledDevice(testInputFd);
    RegisterBlockAndWakeupHandlers(NoBlock, ReadTestInput, nullptr);
}
