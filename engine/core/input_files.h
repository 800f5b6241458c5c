#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/same_file.h"

namespace trv_2_99_115 {

// The files a run of the engine reads, so that none of its outputs is written over one of them.
// The handle keeps the ledger; it is the ledger of the thread that reads the command line, builds
// the graph and runs part 0, and of each worker thread of the handle's parts, the threads on which
// its inputs, mix lists and parameter files are opened and its output files created: every
// opening of a file for reading notes it in the ledger of its thread's run, every creation of an
// output file asks it first. The same file counts whatever its name: "./x.wav", a link, a path
// through SFDIR or TRVPARAMS.
class InputFiles {
 public:
  InputFiles() = default;
  // A ledger that is destroyed stops being the one of its thread's run.
  ~InputFiles();
  InputFiles(const InputFiles&) = delete;
  InputFiles& operator=(const InputFiles&) = delete;

  // Notes the file `path` names, when there is one.
  void note(const std::string& path);
  // The name under which a file was noted that is the same file as `path`; empty when none was.
  std::string inputAt(const std::string& path) const;

 private:
  mutable std::mutex mMutex;  // the threads of the handle's parts note and ask at once
  std::vector<std::pair<platform::FileIdentity, std::string>> mFiles;
};

// Makes `files` the ledger of the run on this thread for the scope's life (the previous one comes
// back after it).
class InputFilesScope {
 public:
  explicit InputFilesScope(InputFiles& files);
  ~InputFilesScope();
  InputFilesScope(const InputFilesScope&) = delete;
  InputFilesScope& operator=(const InputFilesScope&) = delete;

 private:
  InputFiles* mPrevious;
};

// Notes an input file in the ledger of the run on this thread; nothing outside a run. An input
// that is the log file ends the run with "trv:logisinput" before anything is written to it.
void noteInputFile(const std::string& path);

// Ends the run with "trv:outputisinput" (output and input named) when `path` names a file the run
// reads, and with "trv:outputislog" when it is the log file; called before an output file is
// created, so that the input is left untouched.
void refuseOutputOverInput(const std::string& path);

// Ends the run with "trv:outputislog" when standard output, about to carry the sound, is the log
// file (a file or a pipe; a terminal or a device such as /dev/null may take both).
void refuseStdoutOverLog();

// A run that ends before it released its log file (an error while its command line was read or
// its inputs opened) writes the held text to the log unless a word of its command line names
// the log file (an input it had not opened yet); then the text goes to stderr.
void settleHeldLogFile(int argc, const char* const* argv);

}  // namespace trv_2_99_115
