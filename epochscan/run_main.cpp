// The program's run: start-up, input search and naming, sound input, the PSO directory, the
// steps in order, and every end of the run.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <locale>
#include <system_error>

#include "epochscan/interrupt.h"
#include "epochscan/outside_program.h"
#include "epochscan/process_end.h"
#include "epochscan/readsf.h"
#include "epochscan/run.h"
#include "epochscan/sdif_failure.h"
#include "epochscan/write_history.h"
#include "kelvo/kelvo_error.h"
#include "platform/open_problem.h"
#include "platform/same_file.h"
#include "sdif/exceptions.h"
#include "sdif/init.h"
#include "sdif/warning.h"

namespace epochscan {

void Run::history() {
  // The record goes into the PSO directory this run holds: one it could not make or hold gets
  // none (a missing folder drew a second, misleading message).
  if (pso_lock < 0) return;
  const std::string end_time = now_text();
  if (settings.verbose) std::cout << "\n Writing history file.\n " << std::endl;
  write_history(pso_dir, command, start_time, end_time);
}

void Run::finish(int status) {
  history();
  end_process(status);
}

void Run::fail(const std::string& message) {
  report(message);
  finish(1);
}

void Run::cannot_open(const std::string& path) {
  const std::string system = platform::openProblem(path, false);
  fail(
      error_text("cannot open " + path + ": " +
                 (system.empty() ? std::string("it is no SDIF file epochscan can read") : system)));
}

StepFileCheck Run::step_check(const char* what, double lowest, double highest, bool whole,
                              bool strict) const {
  StepFileCheck check;
  check.what = what;
  check.lowest = lowest;
  check.highest = highest;
  check.whole = whole;
  check.strict = strict;
  // The last analysis window may reach past the sound's end by half its length: 0.7 s at the
  // lowest f0 searched.
  check.latest = duration + 2.0;
  return check;
}

const char* Run::reading_prefix() const {
  return force_reading(args) ? " Force reading : " : " Reading : ";
}

namespace {

namespace fs = std::filesystem;

// True when `path` names anything, a dangling symbolic link included.
bool present(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// The PSO directory's own path, without its closing "/".
std::string directory_path(const std::string& pso_dir) {
  return pso_dir.size() > 1 ? pso_dir.substr(0, pso_dir.size() - 1) : pso_dir;
}

}  // namespace

void Run::note_outputs() {
  outputs_noted = true;
  outputs_before.clear();
  held.clear();
  for (const std::string& file : output_files(paths, pso_dir)) {
    if (present(file)) {
      outputs_before.insert(file);
    } else {
      held.push_back(std::make_unique<platform::HeldName>(file));
    }
  }
  if (!pso_dir_existed) {
    held.push_back(std::make_unique<platform::HeldName>(directory_path(pso_dir), true));
  }
}

namespace {

// The name a staged output is written under: its temporary, or the path itself for a device or
// pipe, which is written through.
const std::string& written_name(const platform::OutputFile& output) {
  return output.temporaryPath().empty() ? output.path() : output.temporaryPath();
}

}  // namespace

std::string Run::out(const std::string& final_path) {
  for (const auto& output : staged) {
    if (output->path() == final_path) return written_name(*output);
  }
  {
    // The temporary is held from the moment it exists: a second signal removes it.
    const SignalsHeld quiet;
    try {
      staged.push_back(std::make_unique<platform::OutputFile>(final_path, true));
    } catch (const std::runtime_error& e) {
      fail(error_text("cannot write " + final_path + ": " + e.what()));
    }
    const platform::OutputFile& output = *staged.back();
    if (!output.temporaryPath().empty()) {
      held.push_back(std::make_unique<platform::HeldName>(output.temporaryPath()));
    }
  }
  const platform::OutputFile& output = *staged.back();
  show_as(output.temporaryPath(), final_path);
  return written_name(output);
}

bool Run::commit_outputs(std::string& error) {
  for (const auto& output : staged) {
    try {
      output->commit();
    } catch (const std::runtime_error& e) {
      error = "cannot write " + output->path() + ": " + e.what();
      return false;
    }
  }
  staged.clear();
  held.clear();
  return true;
}

void Run::remove_created_outputs() {
  std::error_code ignored;
  staged.clear();  // each temporary is removed with its output
  // Before the PSO directory was held, the run had made nothing there.
  if (!outputs_noted) {
    held.clear();
    return;
  }
  for (const std::string& file : output_files(paths, pso_dir)) {
    if (outputs_before.count(file) == 0) fs::remove(file, ignored);
  }
  // Only an empty directory is removed: whatever else came into it stays.
  if (!pso_dir_existed) fs::remove(directory_path(pso_dir), ignored);
  held.clear();
}

namespace {

// Refuses, before anything is read or written, a run whose output file is one of its inputs (the
// sound or the external f0 file) under another name: a hard link, a symbolic link or another
// spelling of its path. A run with an external f0 file writes no f0 step file, so that file may be
// the f0 step file of an earlier run.
void refuse_outputs_over_inputs(const Run& run) {
  const bool external = run.args.f0_file_given != 0;
  std::vector<std::string> inputs = {run.input_path};
  if (external) inputs.push_back(run.settings.f0_file_path);
  for (const std::string& output : output_files(run.paths, run.pso_dir)) {
    if (external && output.compare(0, run.paths.f0.size(), run.paths.f0) == 0) continue;
    for (const std::string& input : inputs) {
      if (!platform::sameFile(output, input)) continue;
      report(error_text("the output file " + output + " is the input file " + input +
                        ": epochscan does not write over its inputs"));
      end_process(1);
    }
  }
}

// Why the directory `dir` could not be made, in the system's words where it has them: the first
// part of the path that is there but no directory, or the folder that does not let it be made.
std::string directory_failure(const std::string& dir, const std::string& script, int status) {
  if (script.empty()) return "psola_create_dir.sh is neither beside epochscan nor on the PATH";
  // The script and the mkdir it starts take two processes.
  const std::string limit = process_limit_text("psola_create_dir.sh", 2);
  if (!limit.empty()) return limit;
  if (status == -1 && last_start_error() != 0) {
    return "psola_create_dir.sh could not be started: " +
           std::string(std::strerror(last_start_error()));
  }
  fs::path walked;
  for (const fs::path& part : fs::path(dir)) {
    walked /= part;
    std::error_code ec;
    const fs::file_status st = fs::status(walked, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return ec.message();
    if (!fs::exists(st)) {
      const fs::path parent = walked.has_parent_path() ? walked.parent_path() : fs::path(".");
      if (access(parent.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
      break;
    }
    if (!fs::is_directory(st)) {
      return walked == fs::path(dir) ? std::strerror(EEXIST) : std::strerror(ENOTDIR);
    }
  }
  if (status >= kEndedBySignal) {
    return "psola_create_dir.sh was ended by signal " + std::to_string(status - kEndedBySignal);
  }
  return "psola_create_dir.sh ended with status " + std::to_string(status);
}

}  // namespace

void Run::hold_pso_dir() {
  const std::string dir = directory_path(pso_dir);
  // The script receives the directory as one argument of its own, whatever characters it holds.
  const std::string script = find_program("psola_create_dir.sh");
  // Whether the held directory's identity is the one its name gives: the run it waited for may
  // have made it and removed it again on failing.
  const auto still_named = [&dir](int fd) {
    struct stat held_dir {};
    struct stat named_dir {};
    return fstat(fd, &held_dir) == 0 && stat(dir.c_str(), &named_dir) == 0 &&
           held_dir.st_dev == named_dir.st_dev && held_dir.st_ino == named_dir.st_ino;
  };
  for (;;) {
    int fd = -1;
    int failed = 0;  // the script's status when it did not make the directory
    {
      // From before the directory is made until it is held and noted for removal, a signal
      // waits: the directory a signalled run made never stays behind.
      const SignalsHeld quiet;
      // A signal noted before (a closed standard output that a progress line met) ends the run
      // here: the script would be stopped while its directory is made.
      interrupt_point();
      const bool existed = present(dir);
      const int made = run_program(script, {"psola_create_dir.sh", pso_dir});
      if (made != 0) {
        // A signal to the whole process group (Ctrl-C) stops the script too, perhaps once it
        // has made the directory: what it made goes (an empty folder only), and the signal,
        // held until the end of this block, ends the run below.
        std::error_code ignored;
        if (!existed) fs::remove(dir, ignored);
        failed = made;
      } else {
        fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
          fail(error_text("cannot open the directory " + pso_dir + ": " + strerror(errno)));
        }
        pso_lock = fd;
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno != EWOULDBLOCK) {
          fail(error_text("cannot hold the directory " + pso_dir + ": " + strerror(errno)));
        }
        if (locked && still_named(fd)) {
          pso_dir_existed = existed;
          note_outputs();
          return;
        }
        if (locked) {
          close(fd);
          pso_lock = -1;
          continue;
        }
      }
    }
    if (failed != 0) {
      interrupt_point();
      fail(error_text("can't create directory " + pso_dir + ": " +
                      directory_failure(dir, script, failed)));
    }
    // One run at a time writes in a PSO directory: a run that holds it is waited for, in a way a
    // signal ends. The directory is then another run's, not this run's to remove.
    report_notice("another run of epochscan writes in " + pso_dir +
                  ": this run waits for it to end");
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        fail(error_text("cannot hold the directory " + pso_dir + ": " + strerror(errno)));
      }
      interrupt_point();
      const struct timespec pause = {0, 20000000};
      nanosleep(&pause, nullptr);
    }
    if (still_named(fd)) {
      pso_dir_existed = true;
      note_outputs();
      return;
    }
    close(fd);
    pso_lock = -1;
  }
}

Run::~Run() {
  if (pso_lock >= 0) close(pso_lock);
}

namespace {

void quiet_sdif_warning(int number, int, const char* message, SdifFileT*, SdifErrorT*, const char*,
                        int) {
  if (number == eSdifFileOpenWarning || message == nullptr) return;
  report_warning(message);
}

// The files a run holds open at once: the standard streams, the sound, the step files as they
// are written, hv7's files without a name, the pipes to hv7 and to the directory script, and the
// lock of the PSO directory, with room to spare. Under a smaller open-file limit a run would
// fail half way, on whichever file came last, in words that name that file and not the limit:
// the soft limit is raised to this where the hard one allows, and otherwise the run is refused
// before it begins.
constexpr rlim_t kFilesOpenAtOnce = 32;

void make_room_for_open_files() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kFilesOpenAtOnce) return;
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= kFilesOpenAtOnce) {
    limit.rlim_cur = kFilesOpenAtOnce;
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return;
  }
  report(error_text("epochscan holds up to " + std::to_string(kFilesOpenAtOnce) +
                    " files open at once, and the open-file limit of this process (ulimit -n) "
                    "is " +
                    std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) +
                    ": raise it to " + std::to_string(kFilesOpenAtOnce) + " or more"));
  end_process(1);
}

// The run up to its normal end; every other end leaves through ProcessEnd.
void run_steps(Run& run, int argc, char** argv) {
  run.start_time = now_text();
  // The command text is taken before parsing: getopt_long moves the extra words to the end.
  run.command = argv[0];
  for (int i = 1; i < argc; ++i) run.command += std::string(" ") + argv[i];
  Dorsa::DorsaInit("");
  // The SDIF layer warns of a file it cannot open, which epochscan reports itself, with what it
  // means for the run.
  SdifSetWarningFunc(&quiet_sdif_warning);
  if (cmdline_parser(argc, argv, &run.args) != 0) end_process(1);
  const SfDir sfdir = read_sfdir();
  run.settings = check_options(run.args, sfdir);
  const bool verbose = run.settings.verbose;
  make_room_for_open_files();

  const InputName name = split_input(run.args.input_arg);
  if (!name.has_extension) {
    report(error_text("the input file " + run.args.input_arg +
                      " (-i) has no extension: its step files are named after the name without "
                      "it"));
    end_process(1);
  }
  const FoundInput found = find_input(run.args.input_arg, sfdir);
  if (!found.found) {
    report(error_text("the input file " + run.args.input_arg + " (-i) doesn't exist"));
    end_process(1);
  }
  run.input_path = found.path;
  struct stat input_info;
  run.input_regular = stat(run.input_path.c_str(), &input_info) == 0 && S_ISREG(input_info.st_mode);
  run.pso_dir = found.prefix + name.directory + "PSO" + name.base + "/";
  run.paths = step_paths(run.pso_dir, name.base);
  refuse_outputs_over_inputs(run);
  if (verbose) {
    std::cout << "\n -> All files will be stored in the directory : " << run.pso_dir << "\n"
              << std::endl;
    std::cout << "\nOpenning " << run.input_path << std::endl;
  }

  run.signal = readsf(run.input_path, run.sr, &run.channels);
  interrupt_point();
  // A sound without samples is refused as the other sounds epochscan cannot analyse are, before
  // its PSO directory is made.
  if (run.signal.size() == 0) {
    report(error_text("the sound file " + run.input_path + " holds no sample"));
    end_process(1);
  }
  // Two and four channels are mixed; of any other count the first is analysed alone, which the
  // user may not expect.
  if (run.channels != 1 && run.channels != 2 && run.channels != 4) {
    report_notice(run.input_path + " has " + std::to_string(run.channels) +
                  " channels: epochscan analyses its first channel alone (the mean of two "
                  "channels, half the sum of four)");
  }
  run.duration = (run.signal.size() - 1) / run.sr;
  if (verbose) {
    std::cout << " Frequency rate : " << run.sr << std::endl;
    std::cout << " Length (seconds) : " << run.duration << std::endl;
  }
  run.pso_known = true;
  run.hold_pso_dir();

  // Each step begins with an interrupt point; the long analyses have their own.
  interrupt_point();
  run.step_f0();
  interrupt_point();
  run.step_epochs();
  interrupt_point();
  run.step_voicing();
  interrupt_point();
  run.step_transients();
  interrupt_point();
  run.step_zones();
  interrupt_point();
  if (run.step_marks()) {
    interrupt_point();
    run.step_pso();
  }
  interrupt_point();
  run.history();
  Dorsa::DorsaEnd();
}

// A fatal error that no step handles: its report on standard error, the history record once the
// PSO directory is known, status 1.
int report_fatal(Run& run, const std::string& what) {
  report(error_text(what));
  if (run.pso_known) run.history();
  return 1;
}

// The sound as the reports name it.
std::string sound_named(const Run& run) {
  return run.input_path.empty() ? run.args.input_arg : run.input_path;
}

// A failed check of the matrix library or of the standard library's containers: their words
// name their code, not the analysis, and are not the user's to read.
std::string internal_failure(const Run& run) {
  return "the analysis of " + sound_named(run) +
         " stopped on an internal check of its computations";
}

// The report of a run a signal ended; its status, 128 + the signal's number.
int report_interrupt(int signal) {
  report(std::string("\n *** Interrupted ***\n -> epochscan stopped by ") + signal_name(signal) +
         ": the files of this run are removed\n");
  return 128 + signal;
}

}  // namespace

int epochscan_main(int argc, char** argv) {
  std::cout.imbue(std::locale::classic());
  std::cerr.imbue(std::locale::classic());
  const InterruptHandlers handlers;
  Run run;
  int status = 0;
  try {
    run_steps(run, argc, argv);
  } catch (const ProcessEnd& end) {
    status = end.status;
  } catch (const Interrupted& stop) {
    status = report_interrupt(stop.signal);
  } catch (const AnalysisFailed&) {
    status = 1;
    if (run.pso_known) run.history();
  } catch (const kelvo::error&) {
    status = report_fatal(run, internal_failure(run));
  } catch (const Dorsa::SDIFException& e) {
    // The layer's text names the file and the byte offset of the damage, or the file it could
    // not write and the system's reason.
    status = report_fatal(run, sdif_damage(e) ? std::string("an SDIF file is damaged: ") + e.what()
                                              : std::string(e.what()));
  } catch (const std::bad_alloc&) {
    status =
        report_fatal(run, "there is not enough memory for the analysis of " + sound_named(run));
  } catch (const std::runtime_error& e) {
    status = report_fatal(run, "the analysis of " + sound_named(run) + " failed: " + e.what());
  } catch (const std::exception&) {
    status = report_fatal(run, internal_failure(run));
  }
  // A run that succeeded gives its step files their names; a failed or interrupted one leaves
  // nothing it created: its step files, its history file and its PSO directory go, and what
  // existed before the run stays as it was. From the last look for a signal on, signals wait
  // for good: one either came before and ends the run, or comes once its outcome is settled and
  // changes nothing, not even the exit status.
  hold_ending_signals();
  // A signal that a failure followed (a read or a program it cut short) ends the run as a
  // signal.
  if (status < 128 && pending_signal() != 0) status = report_interrupt(pending_signal());
  // Progress the standard output did not take (a full disk, /dev/full) is a failure, not a run
  // that succeeded without it.
  std::cout.flush();
  if (status == 0 && (std::cout.fail() || std::fflush(stdout) != 0)) {
    // The failed write's reason is long gone: a line end written now meets it again.
    const int error = ::write(STDOUT_FILENO, "\n", 1) < 0 ? errno : EIO;
    status = 1;
    report(error_text(std::string("cannot write the progress to the standard output: ") +
                      std::strerror(error)));
  }
  std::string error;
  if (status == 0 && run.pso_known && !run.commit_outputs(error)) {
    status = 1;
    report(error_text(error));
  }
  if (status != 0 && run.pso_known) run.remove_created_outputs();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace epochscan
