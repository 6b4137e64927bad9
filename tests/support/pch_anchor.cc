// The translation unit the suites' shared precompiled header is built with.
