"""The usage text the server prints, written out independently of it."""

HEADER = "use: X [:<display>] [option]\n"

# Option with its value placeholder, and description, in printed order.
CORE_OPTIONS = [
    ("-a #", "mouse acceleration (pixels)"),
    ("-ac", "disable access control restrictions"),
    ("-audit int", "set audit trail level"),
    ("-auth file", "select authorization file"),
    ("bc", "enable bug compatibility"),
    ("-bs", "disable any backing store support"),
    ("-c", "turns off key-click"),
    ("c #", "key-click volume (0-100)"),
    ("-cc int", "default color visual class"),
    ("-co file", "color database file"),
    ("-core", "generate core dump on fatal error"),
    ("-dpi int", "screen resolution in dots per inch"),
    ("dpms", "enables VESA DPMS monitor control"),
    ("-dpms", "disables VESA DPMS monitor control"),
    ("-deferglyphs [none|all|16]", "defer loading of [no|all|16-bit] glyphs"),
    ("-f #", "bell base (0-100)"),
    ("-fc string", "cursor font"),
    ("-fn string", "default font name"),
    ("-fp string", "default font path"),
    ("-help", "prints message with these options"),
    ("-I", "ignore all remaining arguments"),
    ("-nolock", "disable the locking mechanism"),
    ("-logo", "enable logo in screen saver"),
    ("nologo", "disable logo in screen saver"),
    ("-nolisten string", "don't listen on protocol"),
    ("-p #", "screen-saver pattern duration (minutes)"),
    ("-pn", "accept failure to listen on all ports"),
    ("-nopn", "reject failure to listen on all ports"),
    ("-r", "turns off auto-repeat"),
    ("r", "turns on auto-repeat "),
    ("-s #", "screen-saver timeout (minutes)"),
    ("-sp file", "security policy file"),
    ("-su", "disable any save under support"),
    ("-t #", "mouse threshold (pixels)"),
    ("-terminate", "terminate at server reset"),
    ("-to #", "connection time out"),
    ("-tst", "disable testing extensions"),
    ("ttyxx", "server started from init on /dev/ttyxx"),
    ("v", "video blanking for screen-saver"),
    ("-v", "screen-saver without video blanking"),
    ("-wm", "WhenMapped default backing-store"),
    ("-x string", "loads named extension at init time "),
]


def core_line(option, description):
    # The option column is 23 wide; a longer option gets one blank.
    column = option.ljust(23) if len(option) < 23 else option + " "
    return column + description + "\n"


CORE_TEXT = HEADER + "".join(core_line(o, d) for o, d in CORE_OPTIONS)

# The display-manager protocol's lines, printed right after the core ones.
XDMCP_TEXT = (
    "-query host-name       contact named host for XDMCP\n"
    "-broadcast             broadcast for XDMCP\n"
    "-indirect host-name    contact named host for indirect XDMCP\n"
    "-port port-num         UDP port number to send messages to\n"
    "-once                  Terminate server after one session\n"
    "-class display-class   specify display class to send in manage\n"
    "-displayID display-id  manufacturer display ID for request\n"
)

# The keyboard extension's lines, after the display-manager protocol's.
XKB_TEXT = (
    "The X Keyboard Extension adds the following arguments:\n"
    "-kb                    disable the X Keyboard Extension\n"
    "+kb                    enable the X Keyboard Extension\n"
    "[+-]accessx [ timeout [ timeout_mask [ feedback [ options_mask] ] ] ]\n"
    "                       enable/disable accessx key sequences\n"
    "-ar1                   set XKB autorepeat delay\n"
    "-ar2                   set XKB autorepeat interval\n"
    "-noloadxkb             don't load XKB keymap description\n"
    "-xkbdb                 file that contains default XKB keymaps\n"
    "-xkbmap                XKB keyboard description to load on startup\n"
)

# The display layer's lines, last.
DDX_TEXT = (
    "-bpp n                 bits per pixel of the screen: 8, 16, 24 or 32\n"
    "-weight RGB            red, green and blue weights of a TrueColor screen: 565\n"
    "-quiet                 print no configured settings\n"
    "-verbose               print more of what the display layer does\n"
    "-flipPixels            exchange the black and white pixels\n"
    "-snapshot file         write the screen to file as a PNG image on SIGUSR2\n"
    "-os2HRTimer    -use the OS/2 high-resolution timer driver (TIMER0.SYS)\n"
)

# The whole usage text as far as this server prints it.
USAGE_TEXT = CORE_TEXT + XDMCP_TEXT + XKB_TEXT + DDX_TEXT
