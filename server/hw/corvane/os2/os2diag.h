// Installation diagnostics: warnings about the run-time, the environment and
// the TCP/IP set-up, printed once per process before the console opens.
#pragma once

// Runs the checks the first time it is called; later calls do nothing.  A
// too old run-time ends the process with status 2.
void os2_checkinstallation();

// Set once the checks have run (tests clear it to run them again).
extern int diag_checks;
