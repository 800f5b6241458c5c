#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/same_file.h"

namespace trv_2_99_115 {

class ProgressClock;

// The process-wide table through which the engine prints, reports errors and progress and ends a
// run. Installed once per process with the command-line or the library set of sinks; the mode
// of the first installation holds for the rest of the process.
struct OutputCallbacks {
  int version;    // 2; not read by the engine
  int hostSlots;  // 6: how many leading function slots a host table may replace
  void (*print)(const char* format, va_list arguments);
  void (*errorMessage)(const char* format, va_list arguments);
  void (*panic)(const char* text);
  // The context of the progress slots is the engine handle's ProgressContext, as void*.
  void (*progressStart)(void* context, const char* text);
  void (*progressSet)(void* context, double start, double end, double current,
                      const ProgressClock* clock);
  void (*progressEnd)(void* context);
  void (*exit)(int status);
};

// All slots are null until the first installation.
extern OutputCallbacks outputCallbacks;

// Installs the default sinks once per process: the command-line set when commandLine is true,
// else the library set; the error file becomes stderr. Later calls change nothing.
void initOutputCallbacks(bool commandLine);

// When no table is installed yet: installs the library set and replaces its first
// min(6, host->hostSlots) slots by the host's non-null functions (never `exit`). After any
// installation it changes nothing.
void setOutputCallbacks(const OutputCallbacks* host);

bool outputCallbacksInstalled();

// Calls table->errorMessage with the format and arguments.
void reportError(const OutputCallbacks* table, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Pipe mode, 0 at start; set by the option -xp_pipe. The command-line sinks then write tagged
// blocks on stderr.
extern std::atomic<int> pipeMode;

// Switches the diagnostic output to the file of that name (opened for appending), or back to
// stderr for the name "stderr". The same name as the current one changes nothing; a file that
// cannot be opened is reported with the message "general:changerrfile" and the current file
// stays. The previous file is closed unless it is stderr, once no sink is writing to it.
void changeErrorFile(const char* name);

// The name last given to changeErrorFile ("stderr" after installation).
std::string errorFileName();

// True while the diagnostic output is stderr (also before installation).
bool errorFileIsStderr();

// True when the diagnostic output is a terminal (where a progress line may be redrawn in place).
bool errorFileIsTerminal();

// Printing to the diagnostic output; a switch of the file waits until the print is done.
void vprintToErrorFile(bool flush, const char* format, va_list arguments);
void printToErrorFile(bool flush, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The help and the version banner a user asks for are what the run delivers, not diagnostics:
// while a scope of this kind is alive on a thread, the command-line print sink writes that
// thread's prints to standard output (`trv -ha | less`). The library sinks are not affected.
class StandardOutputPrints {
 public:
  StandardOutputPrints();
  ~StandardOutputPrints();
  StandardOutputPrints(const StandardOutputPrints&) = delete;
  StandardOutputPrints& operator=(const StandardOutputPrints&) = delete;

 private:
  bool previous_;
};

// True while a StandardOutputPrints scope is alive on the calling thread.
bool printsGoToStandardOutput();

// True when the error file is a log file and `identity` is that file; its name in `logName`.
bool logFileAt(const platform::FileIdentity& identity, std::string& logName);

// A log file (not stderr) holds back what is printed to it from holdLogFile on until
// releaseLogFile, called once the run has opened the files it reads (each checked against the
// log as it is noted); the held text is written then. A log switched away from is released as
// it is closed.
void holdLogFile();
void releaseLogFile();

// True unless the last text printed to the error file left its line open (a warning without a
// line end), so that the next message can start a line of its own.
bool errorFileAtLineStart();

// True while the error file is a log file that still holds back its text.
bool logFileHeld();

// The log file turned out to be one of the run's inputs or outputs: nothing is written to it
// (a log the run created is removed), the held text and later prints go to stderr.
void refuseLogFile();

// Writes one tagged block of pipe mode on stderr ("<tag>\n", payload, "</tag>\n") and flushes
// stderr. Blocks of different threads do not interleave.
void writePipeBlock(const char* tag, const std::string& payload);

}  // namespace trv_2_99_115
