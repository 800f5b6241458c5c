// Helpers of the epochscan tests: temporary directories, sounds written through libsndfile, a
// copy of the program with its script in a directory of its own, and runs of it.
#ifndef EPOCHSCAN_TESTS_TEST_SUPPORT_H
#define EPOCHSCAN_TESTS_TEST_SUPPORT_H

#include <map>
#include <string>
#include <vector>

namespace epochscan_test {

// A fresh directory, removed with its contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes a 16-bit mono (or `channels`) AIFF file of the given frames (values in [-1, 1]).
void write_sound(const std::string& path, const std::vector<double>& frames, int rate,
                 int channels = 1);
// `n` frames of a 200 Hz sine of amplitude 0.5.
std::vector<double> sine(int n, int rate);

// The report of a fatal error, and of a notice, as epochscan writes them on its standard error.
std::string error_report(const std::string& what);
std::string notice_report(const std::string& what);

// The first name of epochscan's code that `text` holds (a function, a class, a source file, a
// "::" path, the words of an exception handler); empty when it holds none, as every text a user
// reads must.
std::string code_name_in(const std::string& text);

std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);
bool exists(const std::string& path);
std::size_t count(const std::string& text, const std::string& part);

struct Result {
  int status = -1;   // exit status; -1 when the program did not exit normally
  int signaled = 0;  // the signal that ended the program; 0 when it exited
  std::string out;
  std::string err;
};

// A copy of epochscan and psola_create_dir.sh in `<root>/bin`, the hv7 stand-in as
// `<root>/path/hv7`, and the environment a run gets: PATH = <root>/path and the system
// directories, the stand-in's settings, and SFDIR when set here.
class Installation {
 public:
  explicit Installation(const std::string& root);
  std::string bin() const { return root_ + "/bin/"; }
  std::string path_dir() const { return root_ + "/path/"; }
  std::string hv7_log() const { return root_ + "/hv7.log"; }
  // The argument vectors hv7 received, in order.
  std::vector<std::vector<std::string>> hv7_calls() const;
  // Runs epochscan with `args` (after the program name) in `cwd`.
  Result run(const std::vector<std::string>& args, const std::string& cwd) const;
  // As run, sending `signal` to epochscan (with `group`, to its process group, as a terminal
  // does) once the file `ready` exists; the run and whatever is left of its process group are
  // killed after 30 s. A `second` signal, when given, follows the first at once.
  Result run_and_signal(const std::vector<std::string>& args, const std::string& cwd, int signal,
                        const std::string& ready, bool group = false, int second = 0) const;

  std::map<std::string, std::string> env;

 private:
  std::string root_;
};

// Runs `program` with `args` (after the program name) in `cwd` with exactly the environment
// `env`; its standard output and error pass through files in `scratch`. With `signal`, the
// program runs in a process group of its own and gets `signal` (the whole group with `group`)
// once the file `ready` exists.
Result run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const std::map<std::string, std::string>& env,
                   const std::string& scratch, int signal = 0, const std::string& ready = "",
                   bool group = false, int second = 0);

// Copies a built program to `path` (executable).
void install_program(const std::string& from, const std::string& path);

}  // namespace epochscan_test

#endif  // EPOCHSCAN_TESTS_TEST_SUPPORT_H
