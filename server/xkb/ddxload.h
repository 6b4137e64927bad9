// Keymaps from component names and rules, and compiled keymap files by name.
//
// The keymap compiler runs as a program of its own, from an argument
// array, with no descriptor of the server but its standard error, under a
// time-out after which it is killed.  It writes into a private directory
// of the server (mode 0700, made on first use under XkbCompileParent,
// removed at exit); prepared keymap files ("-xkbmap") are read from the
// base directory's "compiled/".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/input/inputstr.h"

struct XkbComponentNames;
struct XkbFileInfo;
struct XkbKeyboard;
struct XkbRF_Variables;

// Where the private directory of compilations is made: none means the
// environment's TMPDIR, else "/tmp".
extern const char* XkbCompileParent;
// How long a compilation may take, writing its input and waiting for its
// exit, before the compiler is killed.
extern int XkbCompileTimeoutMs;

// XkbBaseDirectory through the installation root, resolved once (again
// after a change of the setting when asked to); none when no base
// directory is set, or when it cannot be resolved.
const char* XkbDDXBaseDirectory();
void XkbDDXResolveBaseDirectory();
// The private directory, made when first asked for; none when it cannot be.
const char* XkbDDXCompileDirectory();

// The components loaded into finfo (0 on failure); nameRtrn gets the map
// name used.
unsigned XkbDDXLoadKeymapByNames(InputDevice* keyboard, XkbComponentNames* names, unsigned want,
                                 unsigned need, XkbFileInfo* finfo, char* nameRtrn,
                                 int nameRtrnLen);
Bool XkbDDXCompileNamedKeymap(XkbKeyboard* xkb, XkbComponentNames* names, char* nameRtrn,
                              int nameRtrnLen);
Bool XkbDDXCompileKeymapByNames(XkbKeyboard* xkb, XkbComponentNames* names, unsigned want,
                                unsigned need, char* nameRtrn, int nameRtrnLen);
// TRUE when the rules gave a complete set of names; the names are the
// caller's either way.
Bool XkbDDXNamesFromRules(InputDevice* keyboard, const char* rules, XkbRF_Variables* defs,
                          XkbComponentNames* names);
// The prepared keymap file of that map name opened for reading, or none;
// fileNameRtrn gets the path tried.
FILE* XkbDDXOpenConfigFile(const char* mapName, char* fileNameRtrn, int fileNameRtrnLen);
// Reads the geometry of the file named by -xkbmap into xkb, when it has one.
void XkbDDXReadInitialGeometry(XkbKeyboard* xkb);

// Runs the program args[0] with these arguments, input (when given) on its
// standard input and its standard output (when asked for) read into output:
// its exit status, or -1 when it could not be started, or was killed at the
// time-out.
int XkbDDXRunCompiler(const std::vector<std::string>& args, const std::string* input, int timeoutMs,
                      std::string* output = nullptr);
// The compiler's program, as compilations run it; false when none may run.
bool XkbDDXCompilerProgram(std::string* program);
// The warning level handed to the compiler.
unsigned XkbDDXWarningLevel();
