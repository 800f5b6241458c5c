#include "engine/driver/trv_main.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "engine/cmdline/checkpar.h"
#include "engine/cmdline/leccmd.h"
#include "engine/core/abort_count.h"
#include "engine/core/engine_directory.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/input_files.h"
#include "engine/core/library_init.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/p_handle.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/sdif_damage.h"
#include "engine/core/trv_error.h"
#include "engine/driver/graph_construction.h"
#include "engine/driver/module_factories.h"
#include "engine/driver/thread_parts.h"
#include "engine/util/parameter_words.h"
#include "engine/util/show_version.h"
#include "engine/util/util.h"
#include "kelvo/kelvo_error.h"
#include "platform/ending_signals.h"
#include "platform/held_names.h"

namespace trv_2_99_115 {

PrescanCounts prescanArguments(int argc, const char* const* argv) {
  PrescanCounts counts;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a == nullptr) continue;
    if (std::strncmp(a, "-h", 2) == 0) ++counts.help;
    if (std::strncmp(a, "-xp_pipe", 8) == 0) ++counts.pipe;
    if (std::strcmp(a, "-mt") == 0) {
      ++counts.threads;
      if (i + 1 < argc && argv[i + 1] != nullptr &&
          std::strspn(argv[i + 1], "0123456789") == std::strlen(argv[i + 1])) {
        ++counts.threads;
      }
    }
    if (std::strcmp(a, "-nmt") == 0) ++counts.threads;
    if (std::strcmp(a, "-v") == 0 || std::strcmp(a, "-vv") == 0) ++counts.verbosity;
  }
  return counts;
}

std::string argumentVectorProblem(int argc, const char* const* argv) {
  if (argc < 1) {
    return formatString(
        "the command line is empty (argc %d): argv[0] is the program name, then come the options",
        argc);
  }
  if (argv == nullptr) return formatString("%d words were announced but argv is null", argc);
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) {
      return formatString("word %d of the command line (argv[%d]) is null", i, i);
    }
  }
  return std::string();
}

namespace {

constexpr const char* kGuardName = "TRVmain(int argc, const char* const* argv,bool autonomousMode)";

void progressStart(P_handle* handle, const char* text) {
  outputCallbacks.progressStart(handle != nullptr ? handle->progressContext() : nullptr, text);
}

// Releases the graph (the output modules complete their files) and then the handle.
void destroyHandle(P_handle*& handle) noexcept {
  if (handle == nullptr) return;
  handle->releasePatches();
  delete handle;
  handle = nullptr;
}

// A real-time slot (@n@) holds the values a library host writes; run as a command, the engine
// has no host, and the slot keeps its default value for the whole run: said once per word.
void warnCommandLineSlots(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    for (std::size_t at = word.find('@'); at != std::string::npos; at = word.find('@', at + 1)) {
      std::size_t end = at + 1;
      while (end < word.size() && word[end] >= '0' && word[end] <= '9') ++end;
      if (end == at + 1 || end >= word.size() || word[end] != '@') continue;
      // A slot is a value of its own, or one of a list's: not a part of a file name.
      const bool opens = at == 0 || word[at - 1] == ',' || word[at - 1] == ':';
      const bool closes = end + 1 == word.size() || word[end + 1] == ',' || word[end + 1] == ':';
      if (!opens || !closes) continue;
      const std::string option = i > 1 && argv[i - 1][0] == '-' ? argv[i - 1] : word;
      printMessage(getMessage("trv:rtslotcommandline"), word.substr(at, end + 1 - at).c_str(),
                   option.c_str());
      break;
    }
  }
}

// The memory frame inputs (-memfullfft, -memfft, -memana) take the frames a host program hands
// over through the library; run as a command, the engine would wait for them forever.
void refuseHostFrameInput(const P_handle& h) {
  const char* option = nullptr;
  const char* calls = nullptr;
  switch (h.memInputKind) {
    case 0:
      return;
    case 1:
      option = "-memfullfft";
      calls = "initMultiZuzorors or initClean";
      break;
    case 2:
      option = "-memfft";
      calls = "processSpectralInput or processSpectralFrame";
      break;
    default:
      option = "-memana";
      calls = "initSynthesis, then processSpectralInput or processSpectralFrame";
      break;
  }
  throw ParameterError("TRVmain::", formatString(getMessage("trv:memfromhost"), option, calls), -1);
}

void printVerboseHeader(const P_handle& h, const std::string& executableDir) {
  printMessage("%s\n", h.commandLine.c_str());
  showVersion();
  printParameter("executable dir : %s ", executableDir.c_str());
  printParameter("sse support  : %d simple %d", h.sseSupport ? 1 : 0, h.sseSimple ? 1 : 0);
  printParameter("sse2 support : %d simple %d", h.sse2Support ? 1 : 0, h.sse2Simple ? 1 : 0);
  printParameter("num thread limit  : %d ", h.synthesis.threadLimit);
}

// The exit status of a command-line run that a signal stopped (128 + the signal number, as shells
// report a program the signal ended): its outputs are complete files, but they hold only what was
// processed before the signal.
int interruptedStatus() {
  const int signal = abortSignal.load();
  return 128 + (signal != 0 ? signal : SIGINT);
}

// What ends the progress report of a run that a signal stopped: the interrupt's text, or the
// name of the terminate or hang-up signal; when the signal came before any sample was written,
// that the sound output was not made.
std::string interruptedText(const P_handle& h) {
  const int signal = abortSignal.load();
  const char* name = signal != SIGINT ? platform::endingSignalName(signal) : nullptr;
  if (h.soundOutput.droppedBySignal) {
    return formatString(getMessage("trv:signalledbeforesound"), name != nullptr ? name : "SIGINT");
  }
  if (name != nullptr) return formatString(getMessage("trv:signalled"), name);
  return getMessage("trv:interrupted");
}

// What a run that a signal stopped before processing began says: nothing was written, so the
// files under the outputs' names are as they were.
std::string stoppedBeforeProcessingText() {
  const char* name = platform::endingSignalName(abortSignal.load());
  return formatString(getMessage("trv:stoppedbeforestart"), name != nullptr ? name : "SIGINT");
}

// What the error of a failed in-place run adds: the input file is as it was, since its result
// replaces it only once complete, in one step. Empty for other runs, before the file was opened
// and once it was replaced.
std::string inPlaceNote(const P_handle* handle) {
  if (handle == nullptr || handle->output[0].inPlace == 0) return {};
  const SoundOutputState& s = handle->soundOutput;
  if (s.inPlacePath.empty() || s.inPlaceReplaced) return {};
  return formatString(getMessage("trv:inplaceunchanged"), s.inPlacePath.c_str());
}

// The end of a command-line run after part 0 has run: the outputs complete their files as the
// graph is released, the CPU time is reported and the handle destroyed. Returns the run's exit
// status: 0, or 128 + the signal's number when a signal stopped it.
int finishRun(P_handle*& handle, double startTime) {
  P_handle& h = *handle;
  if (!isQuiet()) {
    if (h.output[0].normalise[0] != 0) {
      progressStart(handle, getMessage("trv:normalizing"));
    } else if (h.output[0].inPlace != 0) {
      progressStart(handle, getMessage("trv:updatingoutput"));
    }
  }
  h.finishOutputs();
  // The outputs are complete and in place: a signal from now on changes nothing (a second one
  // would end the process with its own status, though nothing is left to drop), and the status
  // is the one the run has now.
  platform::settleOutcome();
  const bool interrupted = abortRequested();
  h.releasePatches();
  const double total = static_cast<float>(getCpuTime() - startTime);
  printMessage(getMessage("trv:totaltime"), total);
  if (h.reader.inputProgressStep != 0.0 || h.reader.outputProgressStep != 0.0f) {
    printMessage("\n\n");
  }
  if (!isQuiet()) {
    progressStart(handle, interrupted ? interruptedText(h).c_str() : getMessage("trv:terminate"));
  }
  destroyHandle(handle);
  return interrupted ? interruptedStatus() : 0;
}

// The text `compose` makes, or the fixed `fallback` when memory is too short to make it: the
// report of a failure must not fail in turn.
template <class Compose>
std::string reportText(Compose&& compose, const char* fallback) noexcept {
  try {
    return compose();
  } catch (...) {
  }
  try {
    return fallback;
  } catch (...) {
    return std::string();
  }
}

// The words of a refusal as the command line prints them: every one carries "*** ERROR:" (many
// of the engine's texts are written without it, for the library's error text).
std::string refusalText(const std::string& text) {
  if (text.find("*** ERROR:") != std::string::npos) return text;
  const std::size_t start = text.find_first_not_of('\n');
  return start == std::string::npos ? text : "*** ERROR: " + text.substr(start);
}

// A failure other than a TRVError. Library mode: the handle is released and a plain TRVError
// with `message` leaves. Command-line mode: unless quiet, `message` goes to the error file on a
// line of its own; it is reported through the errorMessage callback, the graph is
// released (its outputs remove the files they could not complete) and the run ends through the
// exit callback with -42 (a log file still held gets its text, unless it is one of the words of
// the command line `argc`, `argv`). An empty `message` is the one of memory that ran out.
void failWithoutTrvError(int argc, const char* const* argv, bool autonomousMode, P_handle*& handle,
                         const std::string& message) {
  const char* plain = message.empty() ? kOutOfMemoryMessage : message.c_str();
  if (!autonomousMode) {
    destroyHandle(handle);
    throw TRVError(plain, eUnspecified, -1);
  }
  const std::string shown = reportText([&] { return refusalText(plain); }, plain);
  const char* text = shown.c_str();
  if (!isQuiet()) {
    if (!errorFileAtLineStart()) printToErrorFile(false, "\n");
    printToErrorFile(true, "%s\n", text);
    printToErrorFile(true, "%s", reportText([&] { return inPlaceNote(handle); }, "").c_str());
  }
  reportError(&outputCallbacks, "%s\n", text);
  if (handle != nullptr) handle->releasePatches();
  settleHeldLogFile(argc, argv);
  outputCallbacks.exit(-42);
}

}  // namespace

P_handle* TRVmain(int argc, const char* const* argv, bool autonomousMode, void*, int, const char*) {
  // The words are read as C strings: a vector that cannot be read is refused before any is.
  const std::string problem = argumentVectorProblem(argc, argv);
  if (!problem.empty()) {
    const std::string text = "TRVmain: " + problem + "\n";
    if (!autonomousMode) throw TRVError(text, eUnspecified, -1);
    initLibrary(true);
    reportError(&outputCallbacks, "%s", text.c_str());
    outputCallbacks.exit(-42);
    return nullptr;
  }
  return runEngineCommandLine(argc, argv, autonomousMode, engineModuleFactories());
}

P_handle* runEngineCommandLine(int argc, const char* const* argv, bool autonomousMode,
                               const ModuleFactories& factories) {
  initLibrary(autonomousMode);
  P_handle* handle = nullptr;
  // The files the run reads are noted in its handle as they are opened, so that no output is
  // created over one of them.
  std::optional<InputFilesScope> inputFilesScope;
  // The set-up's waits stop for the interrupts that stop this handle.
  std::optional<AbortScope> abortScope;
  int exitCode = 0;
  double startTime = 0.0;
  bool failed = true;  // cleared when the call ends without an error
  bool finishAfterError = false;
  bool processing = false;  // set once the run has begun to process its input
  {
    FpuStateGuard guard(kGuardName);
    try {
      std::string executableDir = engineDirectory();
      const PrescanCounts counts = prescanArguments(argc, argv);
      startTime = getCpuTime();
      handle = new P_handle();
      abortScope.emplace(handle->abortBehind);
      inputFilesScope.emplace(handle->inputFiles);
      const bool prescanOnly = argc - 1 == counts.total();
      // The messages come first, so that a log file that cannot be opened is reported in words.
      loadMessageFiles(executableDir, "english");
      if (!prescanOnly) {
        leccmd_initverb(argc, argv);
        holdLogFile();
        if (counts.help == 0 && !isQuiet()) progressStart(handle, "Initializing...");
      }
      handle->setCommandLine(argc, argv);
      noteCommandWords(argc, argv);

      if (readCommandLine(argc, argv, *handle, prescanOnly)) {
        // A run that printed its start line says that it ended; help and the version banner
        // are the whole answer of theirs.
        if (!prescanOnly && counts.help == 0 && !isQuiet()) {
          progressStart(handle, getMessage("trv:terminate"));
        }
        // The handle is of no further use: release it before the exit callback, which ends a
        // command-line process.
        destroyHandle(handle);
        failed = false;
      } else {
        if (handle->verbose != 0) printVerboseHeader(*handle, executableDir);
        checkpar(*handle);
        if (autonomousMode) {
          // A handle's line reads -numC 0 as one channel; typed to trv it asks for none.
          if (handle->reader.zeroChannelsGiven) {
            throw ParameterError("TRVmain::", getMessage("trv:zerochannels"), -1);
          }
          refuseHostFrameInput(*handle);
          warnCommandLineSlots(argc, argv);
        }
        buildGraph(*handle, factories);
        // The run's inputs are open and none is the log file: the log gets its text.
        releaseLogFile();
        // A signal that came while the run was set up (an input or an output waiting for its
        // peer, a long analysis file read) ends it as a failure does: its outputs are dropped,
        // and the files under their names stay as they were.
        if (autonomousMode && abortRequested()) {
          fatalMessage("%s", stoppedBeforeProcessingText().c_str());
        }
        if (!isQuiet()) progressStart(handle, getMessage("trv:processing"));
        if (!handle->prepareThreads()) {
          throw InternalError("<<TRVmain::>>\n", "Thread creation failed\n", -1);
        }
        startThreadParts(*handle);
        const bool memoryRun = handle->memInput[0] || handle->memInput[1] || handle->memOutput;
        if (memoryRun || !autonomousMode) return handle;
        processing = true;
        handle->parts[0].run(-1);
        // Part 0 returns once every part has ended or stopped: ended, before any signal, every
        // output holds the whole result, which a signal from now on cannot make partial.
        handle->soundOutput.graphEnded = handle->parts[0].result == -1 && !handle->interrupted();
        exitCode = finishRun(handle, startTime);
        failed = false;
      }
    } catch (const TRVError& e) {
      if (!autonomousMode) {
        destroyHandle(handle);
        throw;
      }
      exitCode = e.getCode();
      // A signal before processing began stopped the setting up (a wait for a peer ends with
      // an error of its own): the run says so and ends with the signal's status.
      const bool stopped = abortRequested() && !processing;
      const std::string text = reportText(
          [&] {
            if (stopped) return stoppedBeforeProcessingText();
            // An early end a module asked for (status 0) is no refusal.
            const std::string what = exitCode != 0 ? refusalText(e.what()) : e.what();
            return what + inPlaceNote(handle);
          },
          e.what());
      const char* shown = text.empty() ? e.what() : text.c_str();
      // The error starts a line of its own, also after a warning that left its line open.
      if (!isQuiet()) printToErrorFile(true, "%s%s\n", errorFileAtLineStart() ? "" : "\n", shown);
      reportError(&outputCallbacks, "%s", shown);
      // A failed run releases its graph before the process ends, so that the outputs remove
      // the files they could not complete.
      if (exitCode != 0 && handle != nullptr) handle->releasePatches();
      settleHeldLogFile(argc, argv);
      outputCallbacks.exit(stopped ? interruptedStatus() : -42);
      finishAfterError = exitCode == 0 && handle != nullptr;
    } catch (const kelvo::error&) {
      failWithoutTrvError(argc, argv, autonomousMode, handle,
                          reportText(
                              [] {
                                return std::string(kInternalErrorPrefix) +
                                       "a vector or matrix operation met sizes that do not agree";
                              },
                              ""));
      exitCode = -1;
    } catch (const std::bad_alloc&) {
      // Memory ran out where no module names itself: the settings that take the most are named.
      failWithoutTrvError(argc, argv, autonomousMode, handle, reportText(&runOutOfMemoryText, ""));
      exitCode = -1;
    } catch (const Dorsa::SDIFException& e) {
      // A file that the run reads as it goes (a template, an f0 file) is damaged past the part
      // its module checked when it opened it.
      failWithoutTrvError(argc, argv, autonomousMode, handle,
                          reportText([&] { return sdifDamageText(e); }, e.what()));
      exitCode = -1;
    } catch (const std::exception& e) {
      failWithoutTrvError(
          argc, argv, autonomousMode, handle,
          reportText([&] { return std::string(kInternalErrorPrefix) + e.what(); }, e.what()));
      exitCode = -1;
    } catch (...) {
      failWithoutTrvError(
          argc, argv, autonomousMode, handle,
          reportText([] { return std::string(kInternalErrorPrefix) + "an unknown failure"; },
                     "an unknown failure"));
      exitCode = -1;
    }

    // Only reached when the exit callback returned (a process whose callbacks are the library
    // set) or after a normal end.
    if (finishAfterError) {
      // An early end asked for by a module: complete the run as after the last pass.
      exitCode = 0;
      try {
        exitCode = finishRun(handle, startTime);
      } catch (...) {
        destroyHandle(handle);
      }
    } else if (failed) {
      if (handle != nullptr && !isQuiet()) progressStart(handle, getMessage("trv:terminate"));
      destroyHandle(handle);
    }
  }
  settleHeldLogFile(argc, argv);
  changeErrorFile("stderr");
  outputCallbacks.exit(exitCode);
  return nullptr;
}

}  // namespace trv_2_99_115
