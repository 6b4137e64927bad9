// The keyboard extension's settings and its command-line options.
#include "xkb/xkbopts.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "os/os.h"

// Holds the keyboard extension's start-up settings with their built-in defaults and lets
// command-line words override them. XkbProcessArguments handles one option at a time and returns
// how many words it used, so the caller can step to the next; "+accessx" hands its optional values
// to AccessXValues. The settings are plain globals, so a repeated option overwrites the earlier
// value.
char* XkbInitialMap = nullptr;
char* XkbDB = nullptr;
Bool XkbAutoLoad = TRUE;
Bool XkbWantAccessX = FALSE;
CARD16 XkbDfltRepeatDelay = 660;
CARD16 XkbDfltRepeatInterval = 40;
CARD16 XkbDfltAccessXTimeout = 120;
CARD32 XkbDfltAccessXTimeoutMask = 0x1e;
CARD32 XkbDfltAccessXTimeoutValues = 0;
CARD16 XkbDfltAccessXTimeoutOptionsMask = 0x10;
CARD16 XkbDfltAccessXTimeoutOptionsValues = 0;
CARD32 XkbDfltAccessXFeedback = 0x100;
CARD16 XkbDfltAccessXOptions = 0x0cef;
const char* XkbBaseDirectory = "/Corvane/lib/X11/xkb";

namespace {

// Text without leading digits gives 0, and trailing characters are ignored; no error is reported.
unsigned long Decimal(const char* text) {
    return std::strtoul(text, nullptr, 10);
}

unsigned long Hex(const char* text) {
    return std::strtoul(text, nullptr, 16);
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// "+accessx" takes its values while each next word starts with a digit of
// the value's base, so that an options mask such as "ef" is one.
int AccessXValues(int argc, char* argv[], int i) {
    int taken = 0;
    // Values are positional, so a later one can be given only with those before it. Settings not
    // reached keep their current values.
    for (int n = 0; n < 4 && i + 1 + n < argc; n++) {
        const char* value = argv[i + 1 + n];
        // The character classifiers need an unsigned value, as a negative char would be outside
        // their domain.
        const auto first = static_cast<unsigned char>(value[0]);
        // The second and fourth values are masks and are read in base 16.
        const bool hex = n == 1 || n == 3;
        if (!(hex ? std::isxdigit(first) : std::isdigit(first))) break;
        switch (n) {
        case 0:
            XkbDfltAccessXTimeout = static_cast<CARD16>(Decimal(value));
            break;
        case 1:
            XkbDfltAccessXTimeoutMask = static_cast<CARD32>(Hex(value));
            break;
        case 2:
            // A switch rather than a number: only the first character counts, so "1" gives 0x100
            // and "0" gives 0.
            XkbDfltAccessXFeedback = value[0] == '1' ? 0x100 : 0;
            break;
        default:
            XkbDfltAccessXOptions = static_cast<CARD16>(Hex(value));
            break;
        }
        taken++;
    }
    return taken;
}

} // namespace

int XkbProcessArguments(int argc, char* argv[], int i) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(a, "-kb") == 0) {
        noXkbExtension = TRUE;
        return 1;
    }
    if (std::strcmp(a, "+kb") == 0) {
        noXkbExtension = FALSE;
        return 1;
    }
    if (StartsWith(a, "-xkbmap")) {
        if (!hasValue) return -1;
        // Points into argv instead of copying, so the argument strings must outlive the setting.
        XkbInitialMap = argv[i + 1];
        return 2;
    }
    if (std::strcmp(a, "-xkbdb") == 0) {
        if (!hasValue) return -1;
        XkbDB = argv[i + 1];
        return 2;
    }
    if (StartsWith(a, "-noloadxkb")) {
        XkbAutoLoad = FALSE;
        return 1;
    }
    if (StartsWith(a, "-accessx")) {
        XkbWantAccessX = FALSE;
        return 1;
    }
    if (StartsWith(a, "+accessx")) {
        XkbWantAccessX = TRUE;
        // The option word itself plus its values: "+accessx 120 1e" followed by "-ar1" takes 3
        // words, because "-" is not a digit.
        return 1 + AccessXValues(argc, argv, i);
    }
    if (std::strcmp(a, "-ar1") == 0 || std::strcmp(a, "-ar2") == 0) {
        if (!hasValue) return -1;
        CARD16 value = static_cast<CARD16>(Decimal(argv[i + 1]));
        (a[3] == '1' ? XkbDfltRepeatDelay : XkbDfltRepeatInterval) = value;
        return 2;
    }
    return 0;
}

void XkbUseMsg() {
    ErrorF("The X Keyboard Extension adds the following arguments:\n");
    ErrorF("-kb                    disable the X Keyboard Extension\n");
    ErrorF("+kb                    enable the X Keyboard Extension\n");
    ErrorF("[+-]accessx [ timeout [ timeout_mask [ feedback [ options_mask] ] ] ]\n");
    ErrorF("                       enable/disable accessx key sequences\n");
    ErrorF("-ar1                   set XKB autorepeat delay\n");
    ErrorF("-ar2                   set XKB autorepeat interval\n");
    ErrorF("-noloadxkb             don't load XKB keymap description\n");
    ErrorF("-xkbdb                 file that contains default XKB keymaps\n");
    ErrorF("-xkbmap                XKB keyboard description to load on startup\n");
}
