#include "epochscan/tests/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/sound_writer.h"

namespace fs = std::filesystem;

namespace epochscan_test {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "epochscan_test_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void write_sound(const std::string& path, const std::vector<double>& frames, int rate,
                 int channels) {
  sound_writer::writeSound(path, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, rate, channels, frames);
}

std::vector<double> sine(int n, int rate) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] = 0.5 * std::sin(2 * M_PI * 200.0 * i / rate);
  return v;
}

std::string error_report(const std::string& what) {
  return "\n *** Error ***\n -> " + what + "\n *** Exiting program ***\n\n";
}

std::string notice_report(const std::string& what) {
  return "\n *** Notice ***\n -> " + what + "\n\n";
}

std::string code_name_in(const std::string& text) {
  for (const char* name : {"::",          ".cpp",           "Source file",
                           "at line",     "Catch",          "Exception",
                           "readsf",      "sdiftomatrix",   "FQ0tomatrix",
                           "EPCtovector", "MRKsegtomatrix", "MRKtovector",
                           "f0tosdif",    "datatosdif",     "datato1EPC",
                           "datato1PSO",  "segmentto1MRK",  "analyserealloc",
                           "localmax",    "lsm ",           "spectre",
                           "kelvo",       "debut_n",        "fin_n",
                           "matix"}) {
    if (text.find(name) != std::string::npos) return name;
  }
  return std::string();
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

void install_program(const std::string& from, const std::string& path) {
  fs::copy_file(from, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

Installation::Installation(const std::string& root) : root_(root) {
  fs::create_directories(bin());
  fs::create_directories(path_dir());
  install_program(EPOCHSCAN_PROGRAM, bin() + "epochscan");
  install_program(EPOCHSCAN_SCRIPT, bin() + "psola_create_dir.sh");
  install_program(EPOCHSCAN_FAKE_HV7, path_dir() + "hv7");
  env["PATH"] = path_dir().substr(0, path_dir().size() - 1) + ":/usr/bin:/bin";
  env["FAKE_HV7_LOG"] = hv7_log();
  env["FAKE_HV7_F0"] = "0:0,0.05:100,0.1:2500,0.15:15,0.2:300";
  // The sanitizers' settings reach the copies too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "HOME"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
}

std::vector<std::vector<std::string>> Installation::hv7_calls() const {
  std::vector<std::vector<std::string>> calls;
  std::stringstream in(read_text(hv7_log()));
  std::string line;
  std::vector<std::string> current;
  while (std::getline(in, line)) {
    if (line == "--") {
      calls.push_back(current);
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return calls;
}

Result Installation::run(const std::vector<std::string>& args, const std::string& cwd) const {
  return run_program(bin() + "epochscan", args, cwd, env, root_);
}

Result Installation::run_and_signal(const std::vector<std::string>& args, const std::string& cwd,
                                    int signal, const std::string& ready, bool group,
                                    int second) const {
  return run_program(bin() + "epochscan", args, cwd, env, root_, signal, ready, group, second);
}

Result run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const std::map<std::string, std::string>& env,
                   const std::string& scratch, int signal, const std::string& ready, bool group,
                   int second) {
  const std::string out_path = scratch + "/stdout.txt";
  const std::string err_path = scratch + "/stderr.txt";
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words;
  for (const auto& [name, value] : env) env_words.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);

  Result result;
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    if (signal != 0) setpgid(0, 0);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0) return result;
  if (signal != 0) {
    setpgid(child, child);
    bool sent = false;
    for (int waited = 0;; ++waited) {
      const pid_t ended = waitpid(child, &status, WNOHANG);
      if (ended == child) break;
      if (ended < 0) return result;
      if (!sent && exists(ready)) {
        kill(group ? -child : child, signal);
        if (second != 0) kill(group ? -child : child, second);
        sent = true;
      }
      if (waited == 30000) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      usleep(1000);
    }
  } else if (waitpid(child, &status, 0) < 0) {
    return result;
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signaled = WTERMSIG(status);
  result.out = read_text(out_path);
  result.err = read_text(err_path);
  return result;
}

}  // namespace epochscan_test
