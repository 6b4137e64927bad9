// The command line, the usage text and small utilities.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

#include "base/path.h"
#include "core/dispatch/ddx.h"
#include "core/input/xkbhooks.h"
#include "fontutil/glyphcache.h"
#include "os/auth.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/securityhooks.h"
#include "os/xdmcp.h"

const char* display = "0";
KeybdCtrlDefaults defaultKeyboardControl = {0, 50, 400, 100, 1};
PtrCtrlDefaults defaultPointerControl = {2, 1, 4};
Bool defeatAccessControl = FALSE;
int auditTrailLevel = 1;
Bool permitOldBugs = FALSE;
Bool disableBackingStore = FALSE;
int defaultColorVisualClass = -1;
Bool fontPathFromCommandLine = FALSE;
Bool rgbPathFromCommandLine = FALSE;
const char* rgbPath = "/Corvane/lib/X11/rgb";
Bool CoreDump = FALSE;
int monitorResolution = 0;
Bool DPMSEnabledSwitch = FALSE;
Bool DPMSDisabledSwitch = FALSE;
const char* defaultCursorFont = "cursor";
const char* defaultTextFont = "fixed";
const char* defaultFontPath = "/Corvane/lib/X11/fonts/misc/,/Corvane/lib/X11/fonts/Speedo/,"
                              "/Corvane/lib/X11/fonts/Type1/,/Corvane/lib/X11/fonts/75dpi/,"
                              "/Corvane/lib/X11/fonts/100dpi/";
Bool nolock = FALSE;
Bool logoScreenSaver = TRUE;
const char* protNoListen = nullptr;
CARD32 defaultScreenSaverInterval = 600000;
CARD32 defaultScreenSaverTime = 600000;
Bool PartialNetwork = FALSE;
Bool disableSaveUnders = FALSE;
Bool terminateAtReset = FALSE;
CARD32 TimeOutValue = 60000;
Bool noTestExtensions = FALSE;
Bool defaultScreenSaverBlanking = TRUE;
Bool defaultScreenSaverAllowExposures = TRUE;
int defaultBackingStore = 0;

namespace {

struct UsageLine {
    const char* option;
    const char* description;
};

constexpr UsageLine usageLines[] = {
    {"-a #", "mouse acceleration (pixels)"},
    {"-ac", "disable access control restrictions"},
    {"-audit int", "set audit trail level"},
    {"-auth file", "select authorization file"},
    {"bc", "enable bug compatibility"},
    {"-bs", "disable any backing store support"},
    {"-c", "turns off key-click"},
    {"c #", "key-click volume (0-100)"},
    {"-cc int", "default color visual class"},
    {"-co file", "color database file"},
    {"-core", "generate core dump on fatal error"},
    {"-dpi int", "screen resolution in dots per inch"},
    {"dpms", "enables VESA DPMS monitor control"},
    {"-dpms", "disables VESA DPMS monitor control"},
    {"-deferglyphs [none|all|16]", "defer loading of [no|all|16-bit] glyphs"},
    {"-f #", "bell base (0-100)"},
    {"-fc string", "cursor font"},
    {"-fn string", "default font name"},
    {"-fp string", "default font path"},
    {"-help", "prints message with these options"},
    {"-I", "ignore all remaining arguments"},
    {"-nolock", "disable the locking mechanism"},
    {"-logo", "enable logo in screen saver"},
    {"nologo", "disable logo in screen saver"},
    {"-nolisten string", "don't listen on protocol"},
    {"-p #", "screen-saver pattern duration (minutes)"},
    {"-pn", "accept failure to listen on all ports"},
    {"-nopn", "reject failure to listen on all ports"},
    {"-r", "turns off auto-repeat"},
    {"r", "turns on auto-repeat "},
    {"-s #", "screen-saver timeout (minutes)"},
    {"-sp file", "security policy file"},
    {"-su", "disable any save under support"},
    {"-t #", "mouse threshold (pixels)"},
    {"-terminate", "terminate at server reset"},
    {"-to #", "connection time out"},
    {"-tst", "disable testing extensions"},
    {"ttyxx", "server started from init on /dev/ttyxx"},
    {"v", "video blanking for screen-saver"},
    {"-v", "screen-saver without video blanking"},
    {"-wm", "WhenMapped default backing-store"},
    {"-x string", "loads named extension at init time "},
};

// The run-time library's decimal conversion, without range checks but
// without undefined behaviour on huge values either.
int Number(const char* text) {
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// Minutes or seconds scaled to milliseconds, wrapping as 32-bit counts do.
CARD32 Scaled(const char* text, CARD32 factor) {
    return static_cast<CARD32>(Number(text)) * factor;
}

enum class Taken { No, Yes, Stop };

// Options that need a value: the value is argv[i + 1]; standing last they
// only print the usage text.
bool HasValue(int argc, int& i) {
    if (i + 1 < argc) {
        ++i;
        return true;
    }
    UseMsg();
    return false;
}

Taken FirstGroup(int argc, char* argv[], int& i) {
    const char* a = argv[i];
    auto is = [a](const char* option) { return std::strcmp(a, option) == 0; };
    if (is("-a")) {
        if (HasValue(argc, i)) defaultPointerControl.num = Number(argv[i]);
    } else if (is("-ac")) {
        defeatAccessControl = TRUE;
    } else if (is("-audit")) {
        if (HasValue(argc, i)) auditTrailLevel = Number(argv[i]);
    } else if (is("-auth")) {
        if (HasValue(argc, i)) InitAuthorization(CommandLinePath(argv[i]));
    } else if (is("bc")) {
        permitOldBugs = TRUE;
    } else if (is("-bs")) {
        disableBackingStore = TRUE;
    } else if (is("c")) {
        if (HasValue(argc, i)) defaultKeyboardControl.click = Number(argv[i]);
    } else if (is("-c")) {
        defaultKeyboardControl.click = 0;
    } else if (is("-cc")) {
        if (HasValue(argc, i)) defaultColorVisualClass = Number(argv[i]);
    } else if (is("-co")) {
        if (HasValue(argc, i)) {
            rgbPath = argv[i];
            rgbPathFromCommandLine = TRUE;
        }
    } else if (is("-core")) {
        CoreDump = TRUE;
    } else if (is("-dpi")) {
        if (HasValue(argc, i)) monitorResolution = Number(argv[i]);
    } else if (is("dpms")) {
        DPMSEnabledSwitch = TRUE;
    } else if (is("-dpms")) {
        DPMSDisabledSwitch = TRUE;
    } else if (is("-deferglyphs")) {
        if (HasValue(argc, i) && !ParseGlyphCachingMode(argv[i])) UseMsg();
    } else if (is("-f")) {
        if (HasValue(argc, i)) defaultKeyboardControl.bell = Number(argv[i]);
    } else if (is("-fc")) {
        if (HasValue(argc, i)) defaultCursorFont = argv[i];
    } else if (is("-fn")) {
        if (HasValue(argc, i)) defaultTextFont = argv[i];
    } else if (is("-fp")) {
        if (HasValue(argc, i)) {
            defaultFontPath = argv[i];
            fontPathFromCommandLine = TRUE;
        }
    } else if (is("-help")) {
        UseMsg();
        std::exit(0);
    } else {
        return Taken::No;
    }
    return Taken::Yes;
}

Taken SecondGroup(int argc, char* argv[], int& i) {
    const char* a = argv[i];
    auto is = [a](const char* option) { return std::strcmp(a, option) == 0; };
    if (is("-nolock")) {
        nolock = TRUE;
    } else if (is("-logo")) {
        logoScreenSaver = TRUE;
    } else if (is("nologo")) {
        logoScreenSaver = FALSE;
    } else if (is("-nolisten")) {
        if (HasValue(argc, i)) protNoListen = argv[i];
    } else if (is("-p")) {
        if (HasValue(argc, i)) defaultScreenSaverInterval = Scaled(argv[i], 60000);
    } else if (is("-pn")) {
        PartialNetwork = TRUE;
    } else if (is("-nopn")) {
        PartialNetwork = FALSE;
    } else if (is("r")) {
        defaultKeyboardControl.autoRepeat = TRUE;
    } else if (is("-r")) {
        defaultKeyboardControl.autoRepeat = FALSE;
    } else if (is("-s")) {
        if (HasValue(argc, i)) defaultScreenSaverTime = Scaled(argv[i], 60000);
    } else if (is("-su")) {
        disableSaveUnders = TRUE;
    } else if (is("-t")) {
        if (HasValue(argc, i)) defaultPointerControl.threshold = Number(argv[i]);
    } else if (is("-terminate")) {
        terminateAtReset = TRUE;
    } else if (is("-to")) {
        if (HasValue(argc, i)) TimeOutValue = Scaled(argv[i], 1000);
    } else if (is("-tst")) {
        noTestExtensions = TRUE;
    } else if (is("v")) {
        defaultScreenSaverBlanking = TRUE;
    } else if (is("-v")) {
        defaultScreenSaverBlanking = FALSE;
    } else if (is("-wm")) {
        defaultBackingStore = 1;
    } else if (is("-x")) {
        HasValue(argc, i);
    } else if (is("-I")) {
        return Taken::Stop;
    } else if (std::strncmp(a, "tty", 3) == 0) {
        // Started from init on a terminal line: nothing to do.
    } else {
        return Taken::No;
    }
    return Taken::Yes;
}

} // namespace

void UseMsg() {
    ErrorF("use: X [:<display>] [option]\n");
    for (const UsageLine& line : usageLines)
        ErrorF("%-22s %s\n", line.option, line.description);
    XdmcpUseMsg();
    xkbHooks.XkbUseMsg();
    ddxProcs.ddxUseMsg();
}

void ProcessCommandLine(int argc, char* argv[]) {
    if (argc > 0 && argv[0]) {
        const char* slash = std::strrchr(argv[0], '/');
        programName = slash ? slash + 1 : argv[0];
    }
    defaultKeyboardControl.autoRepeat = TRUE;
    for (int i = 1; i < argc; i++) {
        int n = ddxProcs.ddxProcessArgument(argc, argv, i);
        if (n > 0) {
            i += n - 1;
            continue;
        }
        if (argv[i][0] == ':') {
            display = argv[i] + 1;
            if (!VerifyDisplayName(display)) {
                ErrorF("Bad display name: %s\n", display);
                UseMsg();
                std::exit(1);
            }
            continue;
        }
        if (FirstGroup(argc, argv, i) == Taken::Yes) continue;
        n = xkbHooks.XkbProcessArguments(argc, argv, i);
        if (n > 0) {
            i += n - 1;
            continue;
        }
        if (n < 0) {
            UseMsg();
            continue;
        }
        switch (SecondGroup(argc, argv, i)) {
        case Taken::Yes:
            continue;
        case Taken::Stop:
            return;
        case Taken::No:
            break;
        }
        int next = XdmcpOptions(argc, argv, i);
        if (next == i) next = securityHooks.XSecurityOptions(argc, argv, i);
        if (next != i) {
            i = next - 1;
            continue;
        }
        ErrorF("Unrecognized option: %s\n", argv[i]);
        UseMsg();
        std::exit(1);
    }
}

Bool VerifyDisplayName(const char* name) {
    if (!name || !*name || name[0] == '-' || name[0] == '.' || std::strchr(name, '/')) return FALSE;
    return TRUE;
}

void AdjustWaitForDelay(struct timeval** wait, unsigned long ms) {
    static struct timeval delay;
    if (!*wait) {
        delay.tv_sec = static_cast<time_t>(ms / 1000);
        delay.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
        *wait = &delay;
        return;
    }
    struct timeval* w = *wait;
    unsigned long present = static_cast<unsigned long>(w->tv_sec) * 1000 +
                            static_cast<unsigned long>(w->tv_usec) / 1000;
    if (ms < present) {
        w->tv_sec = static_cast<time_t>(ms / 1000);
        w->tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    }
}

int set_font_authorizations(char** authorizations, int* authlen, pointer) {
    static char record[1024];
    static int recordLength = 0;
    if (recordLength == 0) {
        char hostname[1024];
        if (gethostname(hostname, sizeof hostname) != 0) hostname[0] = '\0';
        hostname[sizeof hostname - 1] = '\0';
        struct addrinfo hints {};
        hints.ai_flags = AI_CANONNAME;
        struct addrinfo* info = nullptr;
        if (hostname[0] && getaddrinfo(hostname, nullptr, &hints, &info) == 0 && info &&
            info->ai_canonname) {
            std::snprintf(hostname, sizeof hostname, "%s", info->ai_canonname);
        }
        if (info) freeaddrinfo(info);
        static constexpr char name[] = "hp-hostname-1";
        constexpr size_t nameLength = sizeof name; // 14, with its NUL
        constexpr size_t headerLength = 4 + nameLength;
        // The host name and its NUL must fit behind the header.
        size_t hostLength = std::strlen(hostname);
        if (hostLength > sizeof record - headerLength - 1)
            hostLength = sizeof record - headerLength - 1;
        size_t dataLength = hostLength + 1;
        record[0] = static_cast<char>(nameLength >> 8);
        record[1] = static_cast<char>(nameLength & 0xff);
        record[2] = static_cast<char>(dataLength >> 8);
        record[3] = static_cast<char>(dataLength & 0xff);
        std::memcpy(record + 4, name, nameLength);
        std::memcpy(record + headerLength, hostname, hostLength);
        record[headerLength + hostLength] = '\0';
        recordLength = static_cast<int>(headerLength + dataLength);
    }
    *authorizations = record;
    *authlen = recordLength;
    return 1;
}
