#include "epochscan/outside_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// Passes what a program writes on its standard error on to epochscan's, a whole line at a time,
// with the run's temporary files named as the user knows them.
class ErrorRelay {
 public:
  explicit ErrorRelay(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK); }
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
  static void write_out(const std::string& text) {
    if (text.empty()) return;
    const std::string shown = in_user_terms(text);
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fflush(stderr);
  }

  int fd_;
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

int run_program(const std::string& path, const std::vector<std::string>& args) {
  if (path.empty()) return -1;
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child shares our output streams: what we printed comes first.
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = 0;
  // The program's standard error comes through a pipe, whose reading end stays here.
  int errors[2] = {-1, -1};
  if (pipe2(errors, O_CLOEXEC) != 0) return -1;
  ErrorRelay relay(errors[0]);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, errors[1], STDERR_FILENO);
  int spawned = 0;
  {
    // The ending signals wait while the program starts, so that one that comes finds it noted;
    // the program itself starts with the mask the run had.
    const SignalsHeld starting;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &starting.previous());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    spawned = posix_spawn(&child, path.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    close(errors[1]);
    if (spawned == 0) note_helper(child);
  }
  if (spawned != 0) return -1;
  struct HelperEnd {
    ~HelperEnd() { note_helper(0); }
  } helper_end;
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
      kill(child, signal);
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
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace epochscan
