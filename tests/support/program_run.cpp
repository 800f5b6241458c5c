#include "tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>

extern char** environ;

namespace test_support {

namespace {

// Reads what is available on `fd` into `text`; false at the end of the pipe.
bool readSome(int fd, std::string& text) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  text.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// The resident memory of process `pid` in kilobytes, or 0 when it cannot be read.
long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// A pseudo-terminal in raw mode: sides[0] the reading side, sides[1] the program's side. False
// when the system has none to give.
bool openTerminal(int (&sides)[2]) {
  const int reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (reader < 0) return false;
  const char* name = grantpt(reader) == 0 && unlockpt(reader) == 0 ? ptsname(reader) : nullptr;
  const int program = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  termios settings{};
  if (program < 0 || tcgetattr(program, &settings) != 0) {
    if (program >= 0) close(program);
    close(reader);
    return false;
  }
  cfmakeraw(&settings);
  tcsetattr(program, TCSANOW, &settings);
  sides[0] = reader;
  sides[1] = program;
  return true;
}

// Whether process `pid` catches or blocks `signal` (its main thread's mask): read from its status
// in /proc. True when that cannot be read (the process has ended, say), so that a wait ends.
bool ownsSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  unsigned long long caught = 0, blocked = 0;
  bool read = false;
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 7, "SigCgt:") == 0) {
      caught = std::strtoull(line.c_str() + 7, nullptr, 16);
      read = true;
    } else if (line.compare(0, 7, "SigBlk:") == 0) {
      blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
    }
  }
  const unsigned long long bit = 1ULL << (signal - 1);
  return !read || ((caught | blocked) & bit) != 0;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  std::vector<std::string> copies = args;
  std::string name = program;
  std::vector<char*> argv{name.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  ProgramRun run;
  int outPipe[2] = {-1, -1};
  // Standard error: a pipe, or the two sides of a pseudo-terminal (the program's side also
  // serves as its standard input).
  int errPipe[2] = {-1, -1};
  if (options.terminal ? !openTerminal(errPipe) : pipe(errPipe) != 0) return run;
  const bool outputKept =
      (options.keepOutput && options.outputFile.empty()) || options.terminalOutput;
  if (outputKept && (options.terminalOutput ? !openTerminal(outPipe) : pipe(outPipe) != 0)) {
    close(errPipe[0]);
    close(errPipe[1]);
    return run;
  }
  int inPipe[2] = {-1, -1};
  const bool piped = options.pipedInput != nullptr && !options.terminal;
  if (piped) {
    // Close-on-exec: a program started meanwhile by another thread must not hold the writing
    // end open, or this program's standard input would never end.
    if (pipe2(inPipe, O_CLOEXEC) != 0) {
      for (int fd : {errPipe[0], errPipe[1], outPipe[0], outPipe[1]}) {
        if (fd >= 0) close(fd);
      }
      return run;
    }
    // A program that stops reading early must not end this process by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    fcntl(inPipe[1], F_SETFL, fcntl(inPipe[1], F_GETFL) | O_NONBLOCK);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.terminal) {
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDIN_FILENO);
  } else if (piped) {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, inPipe[1]);
  } else {
    const char* input = options.inputFile.empty() ? "/dev/null" : options.inputFile.c_str();
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input, O_RDONLY, 0);
  }
  if (outputKept) {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  } else if (!options.outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  if (options.closedInput) posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  if (options.closedOutput) posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  // The program starts with no signal blocked and the interrupt, terminate and hang-up signals at
  // their defaults, whatever this process has set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigaddset(&interrupt, SIGTERM);
  sigaddset(&interrupt, SIGHUP);
  if (options.fileSizeSignal) sigaddset(&interrupt, SIGXFSZ);
  // A signal the run is sent starts at its default too, as a shell leaves it (this process may
  // ignore SIGPIPE).
  sigaddset(&interrupt, options.interruptSignal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &interrupt);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  const bool ownGroup =
      options.timeLimitMs > 0 || options.memoryLimitMb > 0 || options.interruptGroupToo;
  if (ownGroup) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t child = 0;
  // The file size limit and the ignored SIGXFSZ are this process's own for the moment of the
  // spawn, which hands them on to the program.
  struct rlimit fileSize {};
  struct sigaction xfsz {};
  const bool limitFiles = options.fileSizeLimitBytes > 0;
  // Runs spawned by other threads at the same moment must not inherit the limit.
  static std::mutex spawnMutex;
  std::unique_lock<std::mutex> spawning(spawnMutex);
  if (limitFiles) {
    getrlimit(RLIMIT_FSIZE, &fileSize);
    struct rlimit limited = fileSize;
    limited.rlim_cur = static_cast<rlim_t>(options.fileSizeLimitBytes);
    setrlimit(RLIMIT_FSIZE, &limited);
    // Ignored here for the moment of the spawn either way: the limit is this process's too.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &xfsz);
  }
  const int spawned =
      posix_spawn(&child, name.c_str(), &actions, &attributes, argv.data(), environ);
  if (limitFiles) {
    setrlimit(RLIMIT_FSIZE, &fileSize);
    sigaction(SIGXFSZ, &xfsz, nullptr);
  }
  spawning.unlock();
  if (piped) {
    close(inPipe[0]);
    if (spawned != 0) close(inPipe[1]);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (outputKept) close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) {
    if (outputKept) close(outPipe[0]);
    close(errPipe[0]);
    return run;
  }
  // The bytes still to go into the program's standard input.
  std::size_t inputSent = 0;
  bool inOpen = piped;
  const auto closeInput = [&] {
    if (inOpen) close(inPipe[1]);
    inOpen = false;
  };
  if (piped && options.pipedInput->empty()) closeInput();

  // Both pipes are read as data comes, so that neither can fill up and stall the program.
  const auto start = std::chrono::steady_clock::now();
  bool interrupted = false;
  long long interruptedAt = -1;  // when the first signal went, in milliseconds from the start
  bool secondSent = options.secondInterruptAfterMs < 0;
  const auto sendFirst = [&](long long now) {
    kill(child, options.interruptSignal);
    if (options.interruptGroupToo) kill(-child, options.interruptSignal);
    interrupted = true;
    interruptedAt = now;
  };
  // How often a signal due at a time looks again whether the program is ready for it.
  constexpr int kReadyPollMs = 2;
  bool outOpen = outputKept;
  bool errOpen = true;
  const auto milliseconds = [&start] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  // Kills the run when its resident memory passes the limit; true once it has been killed.
  const auto watchMemory = [&] {
    if (options.memoryLimitMb <= 0 || run.overMemory || run.timedOut) return run.overMemory;
    const long kb = residentKb(child);
    run.peakKb = std::max(run.peakKb, kb);
    if (kb > options.memoryLimitMb * 1024) {
      kill(-child, SIGKILL);
      run.overMemory = true;
    }
    return run.overMemory;
  };
  constexpr int kMemoryPollMs = 20;
  while (outOpen || errOpen) {
    int timeout = -1;
    watchMemory();
    if (options.memoryLimitMb > 0 && !run.overMemory) timeout = kMemoryPollMs;
    if (options.timeLimitMs > 0 && !run.timedOut) {
      const auto elapsed = milliseconds();
      if (elapsed >= options.timeLimitMs) {
        kill(-child, SIGKILL);
        run.timedOut = true;
      } else {
        const int left = static_cast<int>(options.timeLimitMs - elapsed);
        timeout = timeout < 0 ? left : std::min(timeout, left);
      }
    }
    if (interrupted && !secondSent) {
      const auto elapsed = milliseconds();
      if (elapsed >= interruptedAt + options.secondInterruptAfterMs) {
        kill(child, options.secondInterruptSignal != 0 ? options.secondInterruptSignal
                                                       : options.interruptSignal);
        secondSent = true;
      } else {
        const int left = static_cast<int>(interruptedAt + options.secondInterruptAfterMs - elapsed);
        timeout = timeout < 0 ? left : std::min(timeout, left);
      }
    }
    if (!interrupted && options.interruptAfterMs >= 0) {
      const auto elapsed = milliseconds();
      if (elapsed >= options.interruptAfterMs && ownsSignal(child, options.interruptSignal)) {
        sendFirst(elapsed);
        timeout = 0;
      } else if (elapsed >= options.interruptAfterMs) {
        timeout = timeout < 0 ? kReadyPollMs : std::min(timeout, kReadyPollMs);
      } else {
        const int left = static_cast<int>(options.interruptAfterMs - elapsed);
        timeout = timeout < 0 ? left : std::min(timeout, left);
      }
    }
    pollfd fds[3];
    nfds_t count = 0;
    if (outOpen) fds[count++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[count++] = {errPipe[0], POLLIN, 0};
    if (inOpen) fds[count++] = {inPipe[1], POLLOUT, 0};
    if (poll(fds, count, timeout) < 0) continue;
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      if (inOpen && fds[k].fd == inPipe[1]) {
        const std::string& input = *options.pipedInput;
        const ssize_t n = (fds[k].revents & POLLOUT) != 0
                              ? write(inPipe[1], input.data() + inputSent,
                                      std::min<std::size_t>(input.size() - inputSent, 65536))
                              : -1;
        if (n > 0) inputSent += static_cast<std::size_t>(n);
        if ((n < 0 && errno != EAGAIN) || inputSent >= input.size()) closeInput();
      } else if (outOpen && fds[k].fd == outPipe[0]) {
        outOpen = readSome(outPipe[0], run.out);
      } else {
        errOpen = readSome(errPipe[0], run.err);
        if (!interrupted && !options.interruptOnErr.empty() &&
            run.err.find(options.interruptOnErr) != std::string::npos) {
          sendFirst(milliseconds());
        }
      }
    }
  }
  if (outputKept) close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  closeInput();
  struct rusage usage {};
  if (ownGroup) {
    // The pipes may close before the program ends: keep to the limits while waiting for it.
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
      if (watchMemory()) {
        wait4(child, &status, 0, &usage);
        break;
      }
      if (options.timeLimitMs > 0 && milliseconds() >= options.timeLimitMs) {
        kill(-child, SIGKILL);
        run.timedOut = true;
        wait4(child, &status, 0, &usage);
        break;
      }
      usleep(2000);
    }
  } else {
    wait4(child, &status, 0, &usage);
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.peakKb = std::max(run.peakKb, static_cast<long>(usage.ru_maxrss));
  return run;
}

}  // namespace test_support
