#pragma once

#include <atomic>
#include <cstdarg>
#include <string>

namespace trv_2_99_115 {

// The printers and throwers through which the engine reports. Printers write through the print
// slot of the output callback table and print nothing while quietMode is set. A warning is
// printed as printMessage("\n*** WARNING: %s\n", getMessage(key)); a fatal error is raised as
// fatalMessage("\n*** ERROR: %s\n", text), where a message text that takes arguments is first
// completed with formatString(getMessage(key), ...).

void printMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprintMessage(const char* format, va_list arguments);

// The same as printMessage, serialised with the other locked prints: for prints that may come
// from worker threads or outside libraries.
void printMessageLocked(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints one aligned parameter line: a blank, the format's label, and from its first ":" on the
// rest at column 33 (see parameterLineFormat), then a newline.
void printParameter(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The format printParameter prints: positions 0 to 31 blanks, the format's characters from
// position 1 on, each ":" moved to position 32; at most 217 positions; then a newline.
std::string parameterLineFormat(const char* format);

// The warning of transposition factors whose mean has no finite value (a factor sum that is
// negative, infinite or not a number), printed once for each flag: the first call that finds
// `warned` false sets it and prints.
void warnExtremeTransposition(std::atomic<bool>& warned);

// printf-style formatting into a string.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Throws KernelExit with code -42 and the formatted text; prints nothing, whatever quietMode.
[[noreturn]] void fatalMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Throws KernelExit with the code and the text "KernelExit\n". Code 0 is an early end of the run:
// the text of "trv:prematureterm" is printed (unless quiet) and becomes the exception's text.
[[noreturn]] void kernelExit(int code);

}  // namespace trv_2_99_115
