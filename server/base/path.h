// Root-relative paths: the installation lives under $X11ROOT.
#pragma once

// Puts $X11ROOT in front of an absolute path without a drive letter; other
// paths, and every path when X11ROOT is unset, come back unchanged.  Null
// when the rooted path does not fit: the caller treats it as a missing
// file.  The result may be a static buffer that the next call overwrites.
const char* __XOS2RedirRoot(const char* path);
// The same for a path formatted from three strings; null when either the
// formatted or the rooted path does not fit.
const char* __XOS2RedirRoot1(const char* format, const char* a, const char* b, const char* c);

// A file name from the command line as the directory the server started in
// sees it (the console later makes the installation root the current
// directory): a relative name gets that directory in front.  Absolute
// names, and every name when the directory cannot be read, come back as
// given; a joined name is allocated with malloc and kept by the caller.
const char* CommandLinePath(const char* name);
