#pragma once

#include <cstdarg>

namespace trv_2_99_115 {

class ProgressClock;

// The default functions of the output callback table. They are reached only through the table.

// Command-line set: prints go to the error file (to standard output inside a
// StandardOutputPrints scope), or as tagged blocks on stderr in pipe mode; the exit sink ends
// the process.
void cliPrint(const char* format, va_list arguments);
// Pipe mode: the error block for the controlling host. Otherwise nothing: the one caller, the
// error handling of a command-line run, has just written the same report to the error file.
void cliErrorMessage(const char* format, va_list arguments);
[[noreturn]] void cliPanic(const char* text);
void cliProgressStart(void* context, const char* text);
void cliProgressSet(void* context, double start, double end, double current,
                    const ProgressClock* clock);
void cliProgressEnd(void* context);
[[noreturn]] void cliExit(int status);

// Library set: nothing ends the process. Errors and panics become KernelExit with code -1;
// progress is stored in the context, the handle's ProgressContext.
void libPrint(const char* format, va_list arguments);
[[noreturn]] void libErrorMessage(const char* format, va_list arguments);
[[noreturn]] void libPanic(const char* text);
void libProgressStart(void* context, const char* text);
void libProgressSet(void* context, double start, double end, double current,
                    const ProgressClock* clock);
void libProgressEnd(void* context);
void libExit(int status);

}  // namespace trv_2_99_115
