// The installation diagnostics: run-time revision and options, the
// environment's paths and the host-name set-up.  A too old run-time is
// always reported; the warnings are the OS/2 layer's messages, which -quiet
// silences.
#include "hw/corvane/os2/os2diag.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "hw/corvane/os2/os2console.h"
#include "os/os.h"
#include "platform/os2/os2hooks.h"

// Prints advice about the set-up and lets the server go on; only a too old run-time leads to
// os2Exit. os2_checkinstallation runs the steps in order: the run-time first, then EMXOPT, the
// directories and names in the environment, and last the host part of DISPLAY, which is looked up.
// The steps share the environment itself: check_bsl may replace the variable it is given, so a
// value fetched before that call must not be used after it.
int diag_checks = 0;

namespace {

// False when the process was to end here (the exit hook returned).
bool check_emx() {
    if (_emx_rev >= 50) return true;
    ErrorF("cvn-OS/2: This program requires emx.dll revision 50 (0.9c fix 2) or later.\n");
    char failName[9];
    HMODULE hmod;
    // The module is loaded only to learn which copy the system finds, so that the message can name
    // its path. It is freed even when the name cannot be had.
    if (DosLoadModule(failName, sizeof failName, "emx", &hmod) == NO_ERROR) {
        char path[260];
        if (DosQueryModuleName(hmod, sizeof path, path) == NO_ERROR)
            ErrorF("Please delete or update `%s'.\n", path);
        DosFreeModule(hmod);
    }
    os2Exit(2);
    return false;
}

// The pointer returned belongs to the environment and may go stale when the same variable is set
// again. A variable that is set but empty counts as present.
const char* check_env_present(const char* name) {
    const char* value = std::getenv(name);
    if (!value) os2Log("cvn-OS/2: You have no \"%s\" environment variable, but need one\n", name);
    return value;
}

// name is the variable path came from: a trailing backslash is taken off
// through setenv, never by writing into the environment's own string.
void check_bsl(const char* name, const char* path) {
    if (std::strchr(path, '/'))
        os2Log("cvn-OS/2: \"%s\" must exclusively use backward slashes \"\\\"\n", path);
    const char* last = std::strrchr(path, '\\');
    // Only a backslash with nothing after it is a trailing one: "C:\TMP\" becomes "C:\TMP", while
    // "C:\TMP" stays as it is.
    if (last && last[1] == '\0') {
        os2Log("cvn-OS/2: \"%s\" mustn't end with \"\\\"\n", path);
        std::string trimmed(path, static_cast<std::size_t>(last - path));
        // The shortened copy is complete before this call, because path may point at the very
        // string that setenv replaces.
        setenv(name, trimmed.c_str(), 1);
    }
}

void check_fsl(const char* path) {
    if (std::strchr(path, '\\'))
        os2Log("cvn-OS/2: \"%s\" must exclusively use forward slashes \"/\"\n", path);
}

// Creates the test file only where no such name is (a name already there,
// link or not, shows long names work) and removes only the file it made.
void check_long(const char* directory) {
    char name[300];
    int n = std::snprintf(name, sizeof name, "%s\\cvn_test_for_very_long_filename", directory);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) return; // too long to test
    // The extra 4096 bytes leave room for a host path longer than the OS/2 name it stands for.
    std::vector<char> host(sizeof name + 4096);
    int fd = -1;
    bool exists = false;
    if (os2HostPath(name, host.data(), host.size()) == NO_ERROR) {
        fd = open(host.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only EEXIST counts as proof here. A path that could not be translated leaves both fd and
        // exists at their first values, and so gets the warning too.
        exists = fd < 0 && errno == EEXIST;
    }
    if (fd < 0) {
        if (!exists)
            os2Log("cvn-OS/2: \"%s\" does not accept long filenames\nmust reside on HPFS or "
                   "similar\n",
                   directory);
        return;
    }
    close(fd);
    unlink(host.data());
}

void LookUpHost(const char* host) {
    struct hostent entry, *found = nullptr;
    std::vector<char> work(1024);
    int err = 0;
    // ERANGE means the work buffer was too small, so it is doubled from 1024 up to 65536 bytes and
    // the lookup repeated. The names and addresses in the answer point into that buffer, which
    // must therefore outlive their use below.
    while (gethostbyname_r(host, &entry, work.data(), work.size(), &found, &err) == ERANGE &&
           work.size() < 65536)
        work.resize(work.size() * 2);
    if (!found) {
        os2Log("cvn-OS/2: gethostbyname() failed: Check TCP/IP setup\n");
        return;
    }
    os2Log("cvn-OS/2: gethostbyname() returns the following data:\n");
    os2Log("cvn-OS/2:    official host name: \"%s\"\n", found->h_name);
    for (char** alias = found->h_aliases; alias && *alias; alias++)
        os2Log("cvn-OS/2:                 alias: \"%s\"\n", *alias);
    os2Log("cvn-OS/2:    addr type = %d,  addr length = %d\n", found->h_addrtype, found->h_length);
    // The loop below formats each address as IPv4, which would misread the bytes of another
    // family.
    if (found->h_addrtype != AF_INET) {
        os2Log("cvn-OS/2: addr type should be %d: Check network setup and install TCP/IP support "
               "correctly\n",
               AF_INET);
        return;
    }
    for (char** addr = found->h_addr_list; addr && *addr; addr++) {
        char dotted[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, *addr, dotted, sizeof dotted))
            os2Log("cvn-OS/2:      Internet address: \"%s\"\n", dotted);
    }
}

void CheckDisplay(const char* display, const char* hostname) {
    // The host is cut out by writing a terminator over the colon, so this works on a copy and not
    // on the environment's string.
    char copy[256];
    // A value the buffer does not hold is not checked.
    if (std::strlen(display) >= sizeof copy) return;
    std::strcpy(copy, display);
    char* colon = std::strchr(copy, ':');
    if (!colon)
        os2Log("cvn-OS/2: Invalid DISPLAY name: expected something like XXX:0.0\n");
    else
        *colon = '\0';
    // A protocol before the host is skipped: "tcp/myhost:0.0" is cut to "tcp/myhost" and gives
    // "myhost". Without a slash the whole part before the colon is the host.
    const char* slash = std::strchr(copy, '/');
    const char* host = slash ? slash + 1 : copy;
    // Letter case does not matter in host names. With HOSTNAME unset only the comparison is left
    // out; the lookup still runs.
    if (hostname && strcasecmp(hostname, host) != 0) {
        os2Log("cvn-OS/2: HOSTNAME does not match DISPLAY: Do you really mean this?\n");
        os2Log("cvn-OS/2:   This means that xinit/startx and client access may not work\n");
        os2Log("cvn-OS/2:   which is intentional usually only when connection to a XDM server\n");
    }
    LookUpHost(host);
}

} // namespace

void os2_checkinstallation() {
    if (diag_checks) return;
    // Set before the first check, so that a pass that stops at the run-time revision is not
    // repeated either.
    diag_checks = 1;

    if (!check_emx()) return;

    if (const char* emxopt = std::getenv("EMXOPT")) {
        for (const char* p = emxopt; *p; p++) {
            if (*p != '-') continue;
            if (p[1] == 't')
                os2Log("cvn-OS/2: Remove -t option from EMXOPT variable!\n");
            else if (p[1] == 'r')
                os2Log("cvn-OS/2: Remove -r option from EMXOPT variable!\n");
            // Steps over the letter just tested, so "-t-r" reports both options while "-ht"
            // reports neither. A dash at the very end is not stepped over, which would carry p
            // past the terminator.
            if (p[1]) p++;
        }
    }

    for (const char* name : {"TMP", "HOME"}) {
        if (const char* path = check_env_present(name)) {
            check_bsl(name, path);
            // Fetched again because check_bsl may have replaced the value that path pointed to.
            check_long(std::getenv(name));
        }
    }
    check_env_present("LOGNAME");
    if (const char* termcap = check_env_present("TERMCAP")) check_fsl(termcap);

    char hostName[256];
    if (gethostname(hostName, sizeof hostName) != 0) {
        os2Log("cvn-OS/2: gethostname() failed: Check TCP/IP setup!\n");
    } else {
        // A name cut to fit the buffer may come back without a terminator.
        hostName[sizeof hostName - 1] = '\0';
        os2Log("cvn-OS/2: gethostname() returns: \"%s\"\n", hostName);
    }

    const char* display = check_env_present("DISPLAY");
    if (display) os2Log("cvn-OS/2: DISPLAY to listen is set to: \"%s\"\n", display);
    const char* hostname = check_env_present("HOSTNAME");
    if (display) CheckDisplay(display, hostname);
}
