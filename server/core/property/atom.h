// Atoms: server-wide numbers of interned names, renumbered every generation.
#pragma once

#include "base/misc.h"

// The protocol's predefined atoms.
constexpr Atom XA_PRIMARY = 1;
// PRIMARY and SECONDARY are the predefined selection names. CLIPBOARD is not in the list and gets
// a number above 68 when first interned.
constexpr Atom XA_SECONDARY = 2;
constexpr Atom XA_ARC = 3;
// Many of the names from here to WINDOW serve as property types. ATOM is the type of a property
// that itself holds atoms.
constexpr Atom XA_ATOM = 4;
constexpr Atom XA_BITMAP = 5;
constexpr Atom XA_CARDINAL = 6;
constexpr Atom XA_COLORMAP = 7;
constexpr Atom XA_CURSOR = 8;
// The eight cut buffers are consecutive, so buffer n is XA_CUT_BUFFER0 + n: buffer 3 is 9 + 3 =
// 12.
constexpr Atom XA_CUT_BUFFER0 = 9;
constexpr Atom XA_CUT_BUFFER1 = 10;
constexpr Atom XA_CUT_BUFFER2 = 11;
constexpr Atom XA_CUT_BUFFER3 = 12;
constexpr Atom XA_CUT_BUFFER4 = 13;
constexpr Atom XA_CUT_BUFFER5 = 14;
constexpr Atom XA_CUT_BUFFER6 = 15;
constexpr Atom XA_CUT_BUFFER7 = 16;
constexpr Atom XA_DRAWABLE = 17;
constexpr Atom XA_FONT = 18;
constexpr Atom XA_INTEGER = 19;
constexpr Atom XA_PIXMAP = 20;
constexpr Atom XA_POINT = 21;
constexpr Atom XA_RECTANGLE = 22;
constexpr Atom XA_RESOURCE_MANAGER = 23;
constexpr Atom XA_RGB_COLOR_MAP = 24;
constexpr Atom XA_RGB_BEST_MAP = 25;
constexpr Atom XA_RGB_BLUE_MAP = 26;
constexpr Atom XA_RGB_DEFAULT_MAP = 27;
constexpr Atom XA_RGB_GRAY_MAP = 28;
constexpr Atom XA_RGB_GREEN_MAP = 29;
constexpr Atom XA_RGB_RED_MAP = 30;
constexpr Atom XA_STRING = 31;
constexpr Atom XA_VISUALID = 32;
constexpr Atom XA_WINDOW = 33;
// Window manager properties. Later conventions such as WM_PROTOCOLS are not predefined, so their
// numbers can differ between generations and must be looked up by name.
constexpr Atom XA_WM_COMMAND = 34;
constexpr Atom XA_WM_HINTS = 35;
constexpr Atom XA_WM_CLIENT_MACHINE = 36;
constexpr Atom XA_WM_ICON_NAME = 37;
constexpr Atom XA_WM_ICON_SIZE = 38;
constexpr Atom XA_WM_NAME = 39;
constexpr Atom XA_WM_NORMAL_HINTS = 40;
constexpr Atom XA_WM_SIZE_HINTS = 41;
constexpr Atom XA_WM_ZOOM_HINTS = 42;
// From here to CAP_HEIGHT the names are those of font properties.
constexpr Atom XA_MIN_SPACE = 43;
constexpr Atom XA_NORM_SPACE = 44;
constexpr Atom XA_MAX_SPACE = 45;
constexpr Atom XA_END_SPACE = 46;
constexpr Atom XA_SUPERSCRIPT_X = 47;
constexpr Atom XA_SUPERSCRIPT_Y = 48;
constexpr Atom XA_SUBSCRIPT_X = 49;
constexpr Atom XA_SUBSCRIPT_Y = 50;
constexpr Atom XA_UNDERLINE_POSITION = 51;
constexpr Atom XA_UNDERLINE_THICKNESS = 52;
constexpr Atom XA_STRIKEOUT_ASCENT = 53;
constexpr Atom XA_STRIKEOUT_DESCENT = 54;
constexpr Atom XA_ITALIC_ANGLE = 55;
constexpr Atom XA_X_HEIGHT = 56;
constexpr Atom XA_QUAD_WIDTH = 57;
constexpr Atom XA_WEIGHT = 58;
constexpr Atom XA_POINT_SIZE = 59;
constexpr Atom XA_RESOLUTION = 60;
constexpr Atom XA_COPYRIGHT = 61;
constexpr Atom XA_NOTICE = 62;
constexpr Atom XA_FONT_NAME = 63;
constexpr Atom XA_FAMILY_NAME = 64;
constexpr Atom XA_FULL_NAME = 65;
constexpr Atom XA_CAP_HEIGHT = 66;
constexpr Atom XA_WM_CLASS = 67;
constexpr Atom XA_WM_TRANSIENT_FOR = 68;
// An alias of the highest predefined number, not an atom of its own. FreeAllAtoms uses it as the
// border between constant names and allocated copies, and InitAtoms checks that lastAtom ends on
// it.
constexpr Atom XA_LAST_PREDEFINED = 68;

// Pairs a name with the number clients have compiled in, so that start-up can compare the number
// handed out with the one expected.
struct PredefinedAtom {
    // The atom table stores this very pointer, so the string must last as long as the process;
    // string literals do.
    const char* name;
    Atom atom;
};
// The order matters: atoms are numbered as they are interned, so entry i must carry atom i + 1.
// ARC at index 2 becomes atom 3; if it changed places with ATOM, MakePredeclaredAtoms would stop
// the server.
inline constexpr PredefinedAtom predefinedAtoms[] = {
    {"PRIMARY", XA_PRIMARY},
    {"SECONDARY", XA_SECONDARY},
    {"ARC", XA_ARC},
    {"ATOM", XA_ATOM},
    {"BITMAP", XA_BITMAP},
    {"CARDINAL", XA_CARDINAL},
    {"COLORMAP", XA_COLORMAP},
    {"CURSOR", XA_CURSOR},
    {"CUT_BUFFER0", XA_CUT_BUFFER0},
    {"CUT_BUFFER1", XA_CUT_BUFFER1},
    {"CUT_BUFFER2", XA_CUT_BUFFER2},
    {"CUT_BUFFER3", XA_CUT_BUFFER3},
    {"CUT_BUFFER4", XA_CUT_BUFFER4},
    {"CUT_BUFFER5", XA_CUT_BUFFER5},
    {"CUT_BUFFER6", XA_CUT_BUFFER6},
    {"CUT_BUFFER7", XA_CUT_BUFFER7},
    {"DRAWABLE", XA_DRAWABLE},
    {"FONT", XA_FONT},
    {"INTEGER", XA_INTEGER},
    {"PIXMAP", XA_PIXMAP},
    {"POINT", XA_POINT},
    {"RECTANGLE", XA_RECTANGLE},
    {"RESOURCE_MANAGER", XA_RESOURCE_MANAGER},
    {"RGB_COLOR_MAP", XA_RGB_COLOR_MAP},
    {"RGB_BEST_MAP", XA_RGB_BEST_MAP},
    {"RGB_BLUE_MAP", XA_RGB_BLUE_MAP},
    {"RGB_DEFAULT_MAP", XA_RGB_DEFAULT_MAP},
    {"RGB_GRAY_MAP", XA_RGB_GRAY_MAP},
    {"RGB_GREEN_MAP", XA_RGB_GREEN_MAP},
    {"RGB_RED_MAP", XA_RGB_RED_MAP},
    {"STRING", XA_STRING},
    {"VISUALID", XA_VISUALID},
    {"WINDOW", XA_WINDOW},
    {"WM_COMMAND", XA_WM_COMMAND},
    {"WM_HINTS", XA_WM_HINTS},
    {"WM_CLIENT_MACHINE", XA_WM_CLIENT_MACHINE},
    {"WM_ICON_NAME", XA_WM_ICON_NAME},
    {"WM_ICON_SIZE", XA_WM_ICON_SIZE},
    {"WM_NAME", XA_WM_NAME},
    {"WM_NORMAL_HINTS", XA_WM_NORMAL_HINTS},
    {"WM_SIZE_HINTS", XA_WM_SIZE_HINTS},
    {"WM_ZOOM_HINTS", XA_WM_ZOOM_HINTS},
    {"MIN_SPACE", XA_MIN_SPACE},
    {"NORM_SPACE", XA_NORM_SPACE},
    {"MAX_SPACE", XA_MAX_SPACE},
    {"END_SPACE", XA_END_SPACE},
    {"SUPERSCRIPT_X", XA_SUPERSCRIPT_X},
    {"SUPERSCRIPT_Y", XA_SUPERSCRIPT_Y},
    {"SUBSCRIPT_X", XA_SUBSCRIPT_X},
    {"SUBSCRIPT_Y", XA_SUBSCRIPT_Y},
    {"UNDERLINE_POSITION", XA_UNDERLINE_POSITION},
    {"UNDERLINE_THICKNESS", XA_UNDERLINE_THICKNESS},
    {"STRIKEOUT_ASCENT", XA_STRIKEOUT_ASCENT},
    {"STRIKEOUT_DESCENT", XA_STRIKEOUT_DESCENT},
    {"ITALIC_ANGLE", XA_ITALIC_ANGLE},
    {"X_HEIGHT", XA_X_HEIGHT},
    {"QUAD_WIDTH", XA_QUAD_WIDTH},
    {"WEIGHT", XA_WEIGHT},
    {"POINT_SIZE", XA_POINT_SIZE},
    {"RESOLUTION", XA_RESOLUTION},
    {"COPYRIGHT", XA_COPYRIGHT},
    {"NOTICE", XA_NOTICE},
    {"FONT_NAME", XA_FONT_NAME},
    {"FAMILY_NAME", XA_FAMILY_NAME},
    {"FULL_NAME", XA_FULL_NAME},
    {"CAP_HEIGHT", XA_CAP_HEIGHT},
    {"WM_CLASS", XA_WM_CLASS},
    {"WM_TRANSIENT_FOR", XA_WM_TRANSIENT_FOR},
};
// Checks the count alone at compile time. A wrong order or a name listed twice shows up only at
// start-up, when an atom differs from its constant.
static_assert(sizeof(predefinedAtoms) / sizeof(predefinedAtoms[0]) == XA_LAST_PREDEFINED);

// What MakeAtom answers when memory runs out.
constexpr Atom BAD_RESOURCE = 0xe0000000;

// The highest atom given out, 0 while the table is empty. Atoms are dense, so 1 to lastAtom are
// exactly the valid ones.
extern Atom lastAtom;
// Counts the unused entry 0 too, so a table of 100 holds atoms 1 to 99, and atom 100 doubles it to
// 200.
extern unsigned tableLength; // entries of the atom-to-name table

// Finds the name or, with makeit, adds it. An unknown name without makeit gives None. The string
// needs no terminating NUL, as length alone bounds it. Test for BAD_RESOURCE before using the
// result.
Atom MakeAtom(const char* string, unsigned length, Bool makeit);
// Inline: every property and selection request asks it once or twice.
inline Bool ValidAtom(Atom atom) {
    return atom != None && atom <= lastAtom;
}
// Null for None or a number above lastAtom. The pointer stays good while the table grows, since
// only the nodes move, but not past FreeAllAtoms.
const char* NameForAtom(Atom atom);
// The name's length in bytes: names may hold NUL bytes.
unsigned NameLengthForAtom(Atom atom);
// Starts a generation: drops the old atoms, then enters the predefined ones. Failure ends the
// server instead of returning.
void InitAtoms();
// Called by InitAtoms once both tables exist; the numbers come out right only if no other name was
// interned before.
void MakePredeclaredAtoms();
// Does nothing when there is no table, so InitAtoms can call it the first time as well.
void FreeAllAtoms();
[[noreturn]] void AtomError();
