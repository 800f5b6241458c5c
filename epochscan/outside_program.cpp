#include "epochscan/outside_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "epochscan/interrupt.h"
#include "epochscan/report.h"
#include "platform/executable_directory.h"

extern char** environ;

// Where an installation keeps the helper programs, seen from the folder of epochscan (the build
// gives it; a build tree has them beside the program).
#ifndef EPOCHSCAN_HELPER_DIR
#define EPOCHSCAN_HELPER_DIR "../libexec/trv"
#endif

namespace epochscan {

namespace {

bool is_executable_file(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The lines of the engine's command line (hv7) that report its progress, not a warning or an
// error: its start, its processing, its CPU time, its end or the signal that stopped it, and the
// empty lines between them.
bool progress_line(const std::string& line) {
  const auto starts = [&line](const char* text) { return line.rfind(text, 0) == 0; };
  const std::string stopped = ": the outputs hold what was processed until then.";
  return line.empty() || line == "Initializing..." || line == "Processing..." ||
         line == "Finished." || starts("Total CPU time: ") ||
         (line.size() > stopped.size() &&
          line.compare(line.size() - stopped.size(), stopped.size(), stopped) == 0);
}

// Passes what a program writes on its standard error on to epochscan's, a whole line at a time,
// with the run's temporary files named as the user knows them; its progress lines go to the
// standard output or nowhere (ProgramIo::progress). Once a signal has come, nothing more is
// passed on.
class ErrorRelay {
 public:
  ErrorRelay(int fd, bool progress) : fd_(fd), progress_(progress) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~ErrorRelay() { close(fd_); }
  ErrorRelay(const ErrorRelay&) = delete;
  ErrorRelay& operator=(const ErrorRelay&) = delete;

  // Passes on the whole lines written so far.
  void pass() {
    char block[4096];
    for (ssize_t n; (n = read(fd_, block, sizeof block)) > 0;) {
      pending_.append(block, static_cast<std::size_t>(n));
    }
    const std::size_t end = pending_.rfind('\n');
    if (end == std::string::npos) return;
    write_out(pending_.substr(0, end + 1));
    pending_.erase(0, end + 1);
  }

  // Once the program has ended: passes on the rest, up to the end of the pipe (or for a second
  // at most, should something the program started hold its side open).
  void finish() {
    char block[4096];
    for (int waits = 0; waits < 50;) {
      const ssize_t n = read(fd_, block, sizeof block);
      if (n > 0) {
        pending_.append(block, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
      struct pollfd readable = {fd_, POLLIN, 0};
      if (poll(&readable, 1, 20) == 0) ++waits;
    }
    write_out(pending_);
    pending_.clear();
  }

 private:
  void write_out(const std::string& text) {
    // Looked at after the text was read: what the program wrote once a signal had come (it has
    // the signal too, from the terminal or from epochscan) is not passed on.
    if (text.empty() || pending_signal() != 0) return;
    std::string errors;
    std::string progress;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string line = text.substr(at, end - at);
      const std::size_t length = line.size() - (line.back() == '\n' ? 1 : 0);
      (progress_line(line.substr(0, length)) ? progress : errors) += line;
      at = end;
    }
    if (progress_ && !progress.empty()) {
      std::fwrite(progress.data(), 1, progress.size(), stdout);
      std::fflush(stdout);
    }
    if (!errors.empty()) {
      const std::string shown = in_user_terms(errors);
      std::fwrite(shown.data(), 1, shown.size(), stderr);
      std::fflush(stderr);
    }
  }

  int fd_;
  bool progress_;
  std::string pending_;
};

}  // namespace

std::string find_program(const std::string& name) {
  const std::string own = platform::executableDirectory();
  if (!own.empty()) {
    if (is_executable_file(own + name)) return own + name;
    const std::string helper = own + EPOCHSCAN_HELPER_DIR + "/" + name;
    if (is_executable_file(helper)) return helper;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string();
  const std::string list = path;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find(':', start);
    std::string dir =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry of PATH stands for the current directory.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::string();
}

namespace {

// The system's error of the last start that failed (run_program's -1), 0 for none.
int g_start_error = 0;

// The processes the user runs now (each thread counts, as the limit counts them), from /proc;
// -1 when it cannot tell.
long user_processes() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  long count = 0;
  const uid_t me = getuid();
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string task = std::string("/proc/") + entry->d_name + "/task";
    struct stat owner {};
    if (stat(task.c_str(), &owner) != 0 || owner.st_uid != me) continue;
    if (DIR* threads = opendir(task.c_str())) {
      while (const dirent* t = readdir(threads)) count += t->d_name[0] != '.' ? 1 : 0;
      closedir(threads);
    }
  }
  closedir(proc);
  return count;
}

}  // namespace

int last_start_error() {
  return g_start_error;
}

std::string process_limit_text(const std::string& program, int needed) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {};
  const long running = user_processes();
  const long most = static_cast<long>(limit.rlim_cur);
  const bool started = g_start_error == 0;
  if (started && (running < 0 || most - running >= needed)) return {};
  std::string text = "the processes of this user are limited to " + std::to_string(most) +
                     " (ulimit -u, or prlimit --nproc), ";
  text += running >= 0 ? std::to_string(running) + " of them running" : std::string("all running");
  text += started ? ": too few for " + program + " and the programs it starts"
                  : ": " + program + " could not be started (" + std::strerror(g_start_error) + ")";
  return text;
}

int run_program(const std::string& path, const std::vector<std::string>& args,
                const ProgramIo& io) {
  g_start_error = 0;
  if (path.empty()) return -1;
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child shares our output streams: what we printed comes first.
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // The program's standard error comes through a pipe, whose reading end stays here; a second
  // pipe carries the error of an exec that failed.
  int errors[2] = {-1, -1};
  if (pipe2(errors, O_CLOEXEC) != 0) {
    g_start_error = errno;
    return -1;
  }
  ErrorRelay relay(errors[0], io.progress);
  int exec_report[2] = {-1, -1};
  if (pipe2(exec_report, O_CLOEXEC) != 0) {
    g_start_error = errno;
    close(errors[1]);
    return -1;
  }
  pid_t child = -1;
  {
    // The ending signals wait while the program starts, so that one that comes finds it noted;
    // the program itself starts with the mask the run had.
    const SignalsHeld starting;
    const pid_t parent = getpid();
    child = fork();
    if (child < 0) g_start_error = errno;
    if (child == 0) {
      // Only calls a forked child of a process with threads may make, up to the exec. The
      // system ends the program when epochscan ends; should epochscan have ended before the
      // request, the program does not start.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(errors[1], STDERR_FILENO);
      for (const int fd : io.descriptors) fcntl(fd, F_SETFD, 0);
      pthread_sigmask(SIG_SETMASK, &starting.previous(), nullptr);
      execve(path.c_str(), argv.data(), environ);
      const int error = errno;
      (void)!write(exec_report[1], &error, sizeof error);
      _exit(127);
    }
    close(errors[1]);
    close(exec_report[1]);
    if (child > 0) note_helper(child);
  }
  if (child < 0) {
    close(exec_report[0]);
    return -1;
  }
  struct HelperEnd {
    ~HelperEnd() { note_helper(0); }
  } helper_end;
  // The report pipe closes at the exec; bytes on it are the exec's error.
  int exec_error = 0;
  ssize_t reported = 0;
  do {
    reported = read(exec_report[0], &exec_error, sizeof exec_error);
  } while (reported < 0 && errno == EINTR);
  close(exec_report[0]);
  // The wait looks for a signal to epochscan every few milliseconds: the program gets the same
  // signal and is waited for, so that no helper outlives an interrupted run.
  int status = 0;
  for (;;) {
    relay.pass();
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) {
      note_helper(0);
      break;
    }
    if (ended < 0 && errno != EINTR) return -1;
    if (const int signal = pending_signal()) {
      kill(child, helper_signal(signal));
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      relay.finish();
      throw Interrupted{signal};
    }
    const struct timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
  }
  relay.finish();
  // A signal to the whole process group (Ctrl-C in a terminal) may end the program first.
  if (const int signal = pending_signal()) throw Interrupted{signal};
  if (reported == static_cast<ssize_t>(sizeof exec_error)) {
    g_start_error = exec_error;
    return -1;
  }
  // Ended by a signal of its own (not epochscan's), told apart from any exit status.
  if (WIFSIGNALED(status)) return kEndedBySignal + WTERMSIG(status);
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace epochscan
