/*
 * Routes messages and fatal errors through two replaceable function pointers, preset to the
 * standard-error versions so that a report made before installation still appears. A fatal report
 * aborts the process if the installed procedure returns.
 */
#include "base/report.h"

#include <cstdio>
#include <cstdlib>

namespace {

void StderrMessage(const char* format, va_list args) {
    std::vfprintf(stderr, format, args);
}

void StderrFatal(const char* message) {
    std::fprintf(stderr, "\nFatal server error:\n%s\n", message);
    std::fflush(stderr);
}

BaseMessageProc messageProc = StderrMessage;
BaseFatalProc fatalProc = StderrFatal;

} // namespace

void BaseSetReporters(BaseMessageProc message, BaseFatalProc fatal) {
    // Null puts the default back, so neither pointer becomes null.
    messageProc = message ? message : StderrMessage;
    fatalProc = fatal ? fatal : StderrFatal;
}

void BaseErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    messageProc(format, args);
    va_end(args);
}

void BaseVErrorF(const char* format, va_list args) {
    messageProc(format, args);
}

void BaseFatalError(const char* message) {
    fatalProc(message);
    std::abort(); // a fatal procedure that returned
}
