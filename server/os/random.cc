// Random data for cookies and keys. The kernel's generator supplies the
// secret; the time-seeded generator is mixed in on top and adds nothing
// an attacker could not reproduce, so it never stands alone.
#include <cerrno>
#include <cstring>
#include <sys/random.h>

#include "os/authpriv.h"
#include "os/os.h"

namespace {

CARD32 xdmRandState = 1;
CARD32 seedAccumulator = 0;

// The kernel's bytes, XORed into buf; false when it cannot give them all.
bool MixKernelRandom(char* buf, int length) {
    unsigned char bytes[256];
    int done = 0;
    while (done < length) {
        int want = length - done < static_cast<int>(sizeof bytes) ? length - done
                                                                  : static_cast<int>(sizeof bytes);
        ssize_t got = getrandom(bytes, static_cast<size_t>(want), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            explicit_bzero(bytes, sizeof bytes);
            return false;
        }
        for (ssize_t i = 0; i < got; i++)
            buf[done + i] ^= static_cast<char>(bytes[i]);
        done += static_cast<int>(got);
    }
    explicit_bzero(bytes, sizeof bytes);
    return true;
}

} // namespace

void xdm_srand(CARD32 seed) {
    xdmRandState = seed;
}

int xdm_rand() {
    xdmRandState = xdmRandState * 1103515245u + 12345u;
    return static_cast<int>((xdmRandState >> 16) & 0x7fff);
}

Bool GenerateRandomData(int length, char* buf) {
    if (length <= 0) return TRUE;
    seedAccumulator += GetTimeInMillis();
    xdm_srand(seedAccumulator);
    for (int i = 0; i < length; i++)
        buf[i] ^= static_cast<char>(xdm_rand() >> 8);
    return MixKernelRandom(buf, length) ? TRUE : FALSE;
}
