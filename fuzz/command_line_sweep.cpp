// Random command lines through the trv program: half the lines take their option words from the
// reader's long-option table, the help's anchors and the single-letter options, give them
// hostile values (zero, negative, huge, not-a-number, empty, very long, missing, unreadable or
// malformed files), and mostly name a real short sound as their input; the other half combine
// option groups with sensible values (a second input and its mixer, transients, mix lists,
// stretches, windows and steps, threads, channels, data outputs) on inputs of one, two and six
// channels, the combinations users run. Every run has standard input closed, standard output
// discarded, a time limit and a memory limit; a run that ends by a signal (a crash, or a
// sanitizer's report), outlasts the time limit or passes 3 GB of resident memory is a finding.
//
//   command_line_sweep TRV_PROGRAM WORK_DIR RUNS SEED [SECONDS [JOBS [PLAIN_TRV]]]
//
// A program built with sanitizers runs several times slower and larger than the one users run:
// with PLAIN_TRV (a build without them) a line that outlasts a limit is run again by it, and it
// is a finding only when it outlasts the limit there too; otherwise it counts as slow (or large)
// under the sanitizers. A line whose output still grows when the time limit comes (a stretch by
// thousands asks for hours of sound) is counted apart and listed, as work asked for rather than a
// hang. The input files are put back whenever a line has written over one of them.
// SEED 0 draws a random seed. Every command line, its words separated by tabs and followed by
// what happened, is written to WORK_DIR/runs.txt, the findings to WORK_DIR/findings.txt; the
// exit status is 1 when there is one.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/cmdline/help_entries.h"
#include "engine/cmdline/long_options.h"
#include "tests/support/sound_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A 16-bit WAV file of `frames` frames of `channels` channels: a tone and a little noise.
void writeWav(const fs::path& path, int channels, int frames, double freq) {
  std::vector<double> samples(static_cast<std::size_t>(frames * channels));
  std::uint64_t noise = 12345;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 6364136223846793005ULL + 1442695040888963407ULL;
      const double n = static_cast<double>(noise >> 11) / 9007199254740992.0 - 0.5;
      samples[static_cast<std::size_t>(i * channels + c)] =
          0.4 * std::sin(2 * 3.141592653589793 * freq * (c + 1) * i / 44100.0) + 0.02 * n;
    }
  }
  sound_writer::writeSound(path.string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, channels,
                           samples);
}

// The words and values the lines are made of.
struct Vocabulary {
  std::vector<std::string> longOptions;  // the reader's table
  std::vector<std::string> helpWords;    // option words the help names
  std::vector<std::string> values;       // hostile values
  std::vector<std::string> inputs;       // first input names
  std::vector<std::string> outputs;      // output names
};

Vocabulary vocabulary(const fs::path& files) {
  Vocabulary v;
  std::size_t count = 0;
  const trv_2_99_115::LongOption* table = trv_2_99_115::longOptions(&count);
  for (std::size_t i = 0; i < count; ++i) v.longOptions.push_back(table[i].name);
  std::set<std::string> help;
  for (const trv_2_99_115::HelpEntry& entry : trv_2_99_115::helpEntries()) {
    for (const trv_2_99_115::HelpArgument& a : entry.arguments) {
      if (a.target != nullptr && a.target[0] == '-' && a.kind != a.kText &&
          std::strncmp(a.target, "-h", 2) != 0)
        help.insert(a.target);
    }
  }
  v.helpWords.assign(help.begin(), help.end());
  const std::string dir = files.string() + "/";
  v.values = {"0",
              "-1",
              "1",
              "2",
              "3",
              "7",
              "0.5",
              ".5",
              "-0.5",
              "1e308",
              "-1e308",
              "1e-320",
              "nan",
              "inf",
              "-inf",
              "2147483647",
              "2147483648",
              "-2147483648",
              "4294967297",
              "99999999999999999999",
              "0x10",
              "+3",
              "",
              " ",
              "abc",
              "@1@",
              "@0@",
              "@99999@",
              "1,2,3",
              "0,0",
              "-",
              "--",
              "n5",
              "n-1",
              "0.1s",
              "10ms",
              "1e9s",
              "-5s",
              "1024",
              "4096",
              "65536",
              "1000000",
              "auto",
              "pos",
              "num",
              "mem",
              "k2",
              "S",
              "s",
              std::string(3000, '9'),
              std::string(300, 'x'),
              dir + "curve.txt",
              dir + "bad.txt",
              dir + "empty.txt",
              dir + "pos.txt",
              dir + "data.sdif",
              dir + "in.wav",
              "/nonexistent/file",
              dir};
  v.inputs = {dir + "in.wav",    dir + "in.wav",     dir + "in.wav",
              dir + "in.wav",    dir + "stereo.wav", dir + "data.sdif",
              dir + "empty.txt", "/nonexistent.wav", "-"};
  v.outputs = {"out.wav",  "out.aiff", "out.sdif",    "out.txt", "out.raw", "stdout",
               "out.flac", "out.au",   "sub/out.wav", "-",       "--"};
  return v;
}

const char* const kLetterOptions[] = {
    "-A", "-a", "-B", "-b", "-E", "-e", "-C", "-c", "-D", "-F",          "-f",
    "-G", "-g", "-H", "-I", "-i", "-M", "-m", "-N", "-n", "-O",          "-P",
    "-p", "-R", "-r", "-S", "-s", "-T", "-t", "-U", "-u", "-Z",          "-W",
    "-w", "-X", "-x", "-Y", "-y", "-q", "-v", "-J", "-o", "-output_vuf", "-output_env"};
const char* const kTails[] = {
    "fft",     "reasfft",   "lpc",      "ced",   "tenv",    "f0",          "f0p",
    "freeze",  "newfreeze", "raw",      "mask",  "pic",     "formant_lpc", "formant_ced",
    "lpc_inv", "ced_inv",   "tenv_inv", "bande", "gabarit", "breakpt",     "ar",
    "surface", "fifof",     "fof",      "clip",  "fshift",  "sub",         "denoise",
    "vconv",   "envscal",   "harmony",  "cross", "add",     "mul",         "amul",
    "pmul",    "envlop",    "gain",     "iir",   "tremolo", "a",           "b",
    "S7",      "S0",        "g3",       "f",     "f4d",     "F-",          "G",
    "Gc",      "N",         "Na",       "M1",    "T",       "L",           "Lc",
    "E",       "k",         "K",        "sw16",  "sa24",    "sf",          "sr",
    "hanning", "blackman",  "hamming",  "k1",    "1",       "2",           "pos",
    "num",     "mem"};

// Option groups: the options users combine, each group a list of alternatives with sensible
// values. "$mono", "$stereo", "$six", "$curve" and "$mix1", "$mix2", "$mix12" (mix files feeding
// output channel 1, 2 or both) stand for files of the sweep.
struct OptionGroup {
  const char* name;
  std::vector<std::vector<std::string>> choices;
};

const std::vector<OptionGroup>& optionGroups() {
  static const std::vector<OptionGroup> groups = {
      {"second input",
       {{"-s", "$mono", "-a"},
        {"-s", "$stereo", "-a"},
        {"-s", "$six", "-a"},
        {"-s", "$stereo", "-a", "-c2"},
        {"-s", "$mono", "-a", "-i256"}}},
      {"mixer",
       {{"-Gcross"},
        {"-Gadd"},
        {"-Gmul"},
        {"-Gamul"},
        {"-Gpmul"},
        {"-Gcross", "-cross_exp", "0.3"},
        {"-Gcross", "-cross_ps", "0.25"}}},
      {"transients",
       {{"-P1"},
        {"-p1"},
        {"-P1", "-p1"},
        {"-P1", "-p0"},
        {"-P0"},
        {"-Pn"},
        {"-P1", "-td_nosync"},
        {"-P1", "-syntr"},
        {"-P1", "-td_thresh", "2"}}},
      {"mix list",
       {{"-mixlist", "$mix1"},
        {"-mixlist", "$mix2"},
        {"-mixlist", "$mix12"},
        {"-mixlist", ",$mix1"}}},
      {"time and pitch",
       {{"-D2"},
        {"-D0.5"},
        {"-D$curve"},
        {"-trans", "700"},
        {"-trans", "-1200"},
        {"-transke", "300"},
        {"-trans", "$curve"},
        {"-H22050"}}},
      {"window and step",
       {{"-M2048"}, {"-N4096"}, {"-I256"}, {"-I64"}, {"-I1"}, {"-M30ms"}, {"-Np2"}, {"-I10ms"}}},
      {"threads", {{"-nmt"}, {"-mt", "2"}}},
      {"channels", {{"-C2"}, {"-Ck2"}, {"-icps"}, {"-icps", "3000"}}},
      {"envelope and phase",
       {{"-envp"}, {"-envscal", "0.8"}, {"-shape", "1"}, {"-ps_fac", "0.5"}, {"-sync_pc", "1"}}},
      {"amplitude", {{"-ggain", "0.5"}, {"-norm"}, {"-gtremolo", "sinus", "$curve"}}},
      {"analysis",
       {{"-Afreeze", "20"}, {"-Areasfft"}, {"-Afft", "40t"}, {"-Af0p", "d0.2"}, {"-Af0"}}},
  };
  return groups;
}

// Analysis-data outputs that replace the sound output of a grouped line (their data needs no
// synthesis), each with the analysis it follows.
const std::vector<std::vector<std::string>>& dataOutputs() {
  static const std::vector<std::vector<std::string>> outputs = {
      {"-A", "-P1", "-OT"}, {"-A", "-P1", "-OTE"},    {"-A", "-P1", "-OF"},
      {"-A", "-OS3"},       {"-A", "-OS7"},           {"-A", "-OV"},
      {"-Af0", "-Of"},      {"-Af0p", "d0.2", "-Of"}, {"-Apic"},
      {"-Atenv", "-OE"},    {"-A", "-OM1"},           {"-A", "-P1", "-OT", "-output_env"}};
  return outputs;
}

// Command lines: a working command (the input, an analysis, a transformation) with zero to
// three options added, their values mostly plausible and often hostile; or, as often, a line
// made of option groups with sensible values, the combinations users run.
class Lines {
 public:
  Lines(const Vocabulary& v, const fs::path& files, std::uint64_t seed)
      : v_(v), files_(files), curve_((files / "curve.txt").string()), rng_(seed) {
    plausible_ = {"1",    "2",    "0.5", "3",   "100",   "700",  "-700",
                  "1024", "2048", "256", "0.1", "0.02s", "20ms", curve_};
  }

  std::vector<std::string> next() { return chance(0.5) ? grouped() : single(); }

 private:
  // A grouped line: an input of one, two or six channels, one to four option groups, either a
  // resynthesis or an analysis-data output, now and then a hostile option more.
  std::vector<std::string> grouped() {
    static const char* const kInputs[] = {"$mono", "$stereo", "$six"};
    std::vector<std::string> words{"-S", kInputs[rng_() % 3]};
    const bool data = chance(0.25);
    const std::vector<OptionGroup>& groups = optionGroups();
    std::vector<std::size_t> chosen;
    const int count = 1 + static_cast<int>(rng_() % 4);
    for (int i = 0; i < count; ++i) {
      const std::size_t g = rng_() % groups.size();
      if (std::find(chosen.begin(), chosen.end(), g) == chosen.end()) chosen.push_back(g);
    }
    bool analysis = false;
    for (std::size_t g : chosen) {
      const std::vector<std::string>& choice = groups[g].choices[rng_() % groups[g].choices.size()];
      words.insert(words.end(), choice.begin(), choice.end());
      analysis = analysis || std::strcmp(groups[g].name, "analysis") == 0;
      // A second input goes with a mixer more often than not.
      if (std::strcmp(groups[g].name, "second input") == 0 && chance(0.7)) {
        const OptionGroup& mixer = groups[1];
        const auto& m = mixer.choices[rng_() % mixer.choices.size()];
        words.insert(words.end(), m.begin(), m.end());
      }
    }
    if (data) {
      const auto& out = dataOutputs()[rng_() % dataOutputs().size()];
      words.insert(words.end(), out.begin(), out.end());
    } else {
      if (!analysis) words.push_back("-A");
      words.push_back("-Z");
    }
    if (chance(0.2)) addOption(words);
    words.push_back(data ? "out.sdif" : "out.wav");
    for (std::string& w : words) expand(w);
    return words;
  }

  // The sweep's file for a "$name" within `word`.
  void expand(std::string& word) const {
    static const std::pair<const char*, const char*> kFiles[] = {
        {"$mono", "in.wav"},     {"$stereo", "stereo.wav"}, {"$six", "six.wav"},
        {"$curve", "curve.txt"}, {"$mix12", "mix12.txt"},   {"$mix1", "mix1.txt"},
        {"$mix2", "mix2.txt"}};
    for (const auto& [key, name] : kFiles) {
      const std::size_t at = word.find(key);
      if (at != std::string::npos) word.replace(at, std::strlen(key), (files_ / name).string());
    }
  }

  std::vector<std::string> single() {
    static const std::vector<std::vector<std::string>> kCommands = {
        {"-A", "-Z"},
        {"-A", "-D2", "-Z"},
        {"-A", "-D0.5", "-Z"},
        {"-A", "-trans", "700", "-Z"},
        {"-A", "-D2", "-P1", "-Z"},
        {"-Af0"},
        {"-Af0p"},
        {"-Atenv"},
        {"-Afft", "-Oa"},
        {"-A", "-N2048", "-M1024", "-Z"},
        {"-Alpc", "-Z"},
        {"-Aced", "-Z"},
        {"-Atenv", "-Z"},
        {"-Amask"},
        {"-Apic"},
        {"-A", "-Dcurve", "-Z"},
        {"-A", "-transke", "300", "-Z"},
        {"-Areasfft", "-Z"},
        {"-A"},
        {},
        {"-A", "-Z", "-Ows24"},
        {"-Aformant_lpc"}};
    std::vector<std::string> words;
    if (chance(0.92)) {
      words.push_back("-S");
      words.push_back(chance(0.8) ? v_.inputs[0] : pick(v_.inputs));
      if (words.back().find("data.sdif") != std::string::npos && chance(0.7)) {
        words.push_back("-isdata");
        words.push_back("S");
      }
    }
    for (std::string w : kCommands[rng_() % kCommands.size()]) {
      if (w == "-Dcurve") w = "-D" + curve_;
      words.push_back(w);
    }
    const int options = static_cast<int>(rng_() % 4);
    for (int i = 0; i < options; ++i) addOption(words);
    if (chance(0.9)) words.push_back(chance(0.7) ? v_.outputs[0] : pick(v_.outputs));
    return words;
  }

  bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
  const std::string& pick(const std::vector<std::string>& list) {
    return list[rng_() % list.size()];
  }
  std::string pickTail() { return kTails[rng_() % (sizeof kTails / sizeof kTails[0])]; }
  const std::string& value() { return chance(0.5) ? pick(plausible_) : pick(v_.values); }

  void addOption(std::vector<std::string>& words) {
    const double which = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
    if (which < 0.45) {
      words.push_back(pick(v_.longOptions));
      if (chance(0.15)) words.back() += value();  // a longer word
    } else if (which < 0.7) {
      words.push_back(pick(v_.helpWords));
    } else {
      std::string word = kLetterOptions[rng_() % (sizeof kLetterOptions / sizeof(char*))];
      if (chance(0.4))
        word += pickTail();
      else if (chance(0.8))
        word += value();
      words.push_back(word);
    }
    // Mostly one following word, sometimes none or two.
    if (chance(0.7)) words.push_back(value());
    if (chance(0.1)) words.push_back(value());
  }

  const Vocabulary& v_;
  fs::path files_;
  std::string curve_;
  std::vector<std::string> plausible_;
  std::mt19937_64 rng_;
};

struct Running {
  pid_t pid = 0;
  Clock::time_point start;
  std::vector<std::string> words;
  int slot = 0;
  bool killed = false;
  bool overMemory = false;              // killed for passing the memory limit
  std::uintmax_t bytesBeforeLimit = 0;  // what the run had written a second before its limit
  bool measured = false;
};

// The bytes of the files a run wrote in its folder, its messages left out.
std::uintmax_t folderBytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
    if (entry.is_regular_file(ignored) && entry.path().filename() != "stderr.txt")
      total += entry.file_size(ignored);
  }
  return total;
}

// The input files of the lines, kept to be put back when a line writes over one of them.
class Fixtures {
 public:
  explicit Fixtures(fs::path folder) : folder_(std::move(folder)) {}
  void keep() {
    saved_.clear();
    for (const auto& entry : fs::directory_iterator(folder_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      saved_[entry.path()] = {std::string(std::istreambuf_iterator<char>(in), {}),
                              fs::last_write_time(entry.path())};
    }
  }
  void restoreIfChanged() {
    bool changed = false;
    std::error_code e;
    for (const auto& [path, file] : saved_) {
      changed = changed || fs::file_size(path, e) != file.bytes.size() || e ||
                fs::last_write_time(path, e) != file.time || e;
    }
    if (!changed) return;
    for (const auto& [path, file] : saved_) {
      fs::remove_all(path, e);
      std::ofstream(path, std::ios::binary) << file.bytes;
    }
    keep();
  }

 private:
  struct File {
    std::string bytes;
    fs::file_time_type time;
  };
  fs::path folder_;
  std::map<fs::path, File> saved_;
};

pid_t start(const std::string& program, const std::vector<std::string>& words,
            const fs::path& folder) {
  std::vector<std::string> copies = words;
  std::string name = program;
  std::vector<char*> argv{name.data()};
  for (std::string& w : copies) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string err = (folder / "stderr.txt").string();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: its own scratch folder, standard input closed, output discarded.
  if (chdir(folder.c_str()) != 0) _exit(126);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open("/dev/null", O_WRONLY);
  const int log = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || log < 0) _exit(126);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(log, STDERR_FILENO);
  execv(name.c_str(), argv.data());
  _exit(127);
}

// Resident memory a line may use: far beyond what any line on these short inputs needs, so that
// a run that passes it allocates without bound.
constexpr long kMemoryLimitMb = 3072;

// The resident memory of a running process in megabytes (0 when it cannot be read).
long residentMb(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long pages = 0;
  long resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// Runs `words` to its end, or kills it after `seconds` or beyond the memory limit; true when it
// ended in time and within the limit.
bool endsInTime(const std::string& program, const std::vector<std::string>& words,
                const fs::path& folder, int seconds) {
  const pid_t pid = start(program, words, folder);
  const Clock::time_point begin = Clock::now();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() - begin > std::chrono::seconds(seconds) || residentMb(pid) > kMemoryLimitMb) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : "\t") + w;
  return line;
}

std::string lastLines(const fs::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > 600) text = text.substr(text.size() - 600);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: command_line_sweep TRV_PROGRAM WORK_DIR RUNS SEED [SECONDS [JOBS "
                 "[PLAIN_TRV]]]\n");
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  const fs::path work = fs::absolute(argv[2]);
  const long runs = std::atol(argv[3]);
  std::uint64_t seed = std::strtoull(argv[4], nullptr, 10);
  const int seconds = argc > 5 ? std::atoi(argv[5]) : 10;
  const int jobs = argc > 6 ? std::max(1, std::atoi(argv[6])) : 1;
  const std::string plain = argc > 7 ? fs::absolute(argv[7]).string() : std::string();
  if (seed == 0) seed = std::random_device()() | 1u;
  // A sanitizer's report ends the run by a signal, like a crash; an allocation beyond any need
  // of a short input is one (unless the caller chose other settings).
  setenv("ASAN_OPTIONS",
         "abort_on_error=1:detect_leaks=0:allocator_may_return_null=0:max_allocation_size_mb=4096",
         0);
  setenv("UBSAN_OPTIONS", "halt_on_error=1:abort_on_error=1:print_stacktrace=1", 0);

  const fs::path files = work / "files";
  fs::remove_all(work);
  fs::create_directories(files);
  writeWav(files / "in.wav", 1, 11025, 220.0);
  writeWav(files / "stereo.wav", 2, 8820, 330.0);
  writeWav(files / "six.wav", 6, 8820, 110.0);
  // Mix files that add the mono input into output channel 1, 2 or both, from 0.05 s on: the
  // channel they feed runs longer than the others.
  const std::string mono = (files / "in.wav").string();
  std::ofstream(files / "mix1.txt") << mono << "\n[1 /0.05,1,0.5]\n";
  std::ofstream(files / "mix2.txt") << mono << "\n[2 /0.05,1,0.5]\n";
  std::ofstream(files / "mix12.txt") << mono << "\n[1 /0.05,1,0.5] [2 /0.05,1]\n";
  std::ofstream(files / "curve.txt") << "0 1\n0.1 2\n0.2 0.5\n";
  std::ofstream(files / "bad.txt") << "1 x\n\x01\xff 3 3 3\n-1e999 nan\n0.5 0.25\n0.1 9\n";
  std::ofstream(files / "empty.txt");
  std::ofstream(files / "pos.txt") << "c 0\nu 3000\nb\n500\nf\n";
  // Analysis data made by the program itself.
  {
    fs::create_directories(work / "setup");
    endsInTime(program,
               {"-S", (files / "in.wav").string(), "-A", "-OS7", (files / "data.sdif").string()},
               work / "setup", 60);
  }

  Fixtures fixtures(files);
  fixtures.keep();
  const Vocabulary v = vocabulary(files);
  Lines lines(v, files, seed);
  std::printf("command_line_sweep: %ld runs, seed %llu, %d s limit, %d at once\n", runs,
              static_cast<unsigned long long>(seed), seconds, jobs);
  std::fflush(stdout);

  std::vector<Running> running;
  std::vector<int> freeSlots;
  for (int i = jobs - 1; i >= 0; --i) {
    freeSlots.push_back(i);
    fs::create_directories(work / ("run-" + std::to_string(i)));
  }
  std::map<std::string, long> outcomes;
  std::ofstream findings(work / "findings.txt");
  std::ofstream all(work / "runs.txt");  // every line with its outcome
  long started = 0;
  long crashes = 0;
  long hangs = 0;
  while (started < runs || !running.empty()) {
    while (started < runs && !freeSlots.empty()) {
      Running r;
      r.slot = freeSlots.back();
      freeSlots.pop_back();
      r.words = lines.next();
      const fs::path folder = work / ("run-" + std::to_string(r.slot));
      // Only what this run writes is in its folder.
      for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
      r.pid = start(program, r.words, folder);
      r.start = Clock::now();
      running.push_back(std::move(r));
      ++started;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (std::size_t i = 0; i < running.size();) {
      Running& r = running[i];
      int status = 0;
      const pid_t done = waitpid(r.pid, &status, WNOHANG);
      const fs::path folder = work / ("run-" + std::to_string(r.slot));
      if (done == 0) {
        const auto elapsed = Clock::now() - r.start;
        if (!r.measured && elapsed > std::chrono::seconds(seconds - 1)) {
          r.bytesBeforeLimit = folderBytes(folder);
          r.measured = true;
        }
        if (!r.killed && elapsed > std::chrono::seconds(seconds)) {
          kill(r.pid, SIGKILL);
          r.killed = true;
        } else if (!r.killed && residentMb(r.pid) > kMemoryLimitMb) {
          kill(r.pid, SIGKILL);
          r.killed = true;
          r.overMemory = true;
        }
        ++i;
        continue;
      }
      const fs::path err = folder / "stderr.txt";
      const bool writing = r.killed && !r.overMemory && folderBytes(folder) > r.bytesBeforeLimit;
      fixtures.restoreIfChanged();
      std::string outcome;
      if (r.killed && !plain.empty() && endsInTime(plain, r.words, folder, seconds)) {
        outcome = r.overMemory ? "large under the sanitizers" : "slow under the sanitizers";
      } else if (r.overMemory) {
        outcome = "memory beyond " + std::to_string(kMemoryLimitMb) + " MB";
        ++hangs;
      } else if (writing) {
        outcome = "still writing its output at the limit";
        findings << joined(r.words) << "\t# " << outcome << "\n";
      } else if (r.killed) {
        outcome = "hang";
        ++hangs;
      } else if (WIFSIGNALED(status)) {
        outcome = std::string("signal ") + strsignal(WTERMSIG(status));
        ++crashes;
      } else {
        outcome = "exit " + std::to_string(WEXITSTATUS(status));
      }
      ++outcomes[outcome];
      all << joined(r.words) << "\t# " << outcome << "\n";
      if (outcome == "hang" || outcome.rfind("signal", 0) == 0 || outcome.rfind("memory", 0) == 0) {
        findings << joined(r.words) << "\t# " << outcome << "\n";
        std::printf("finding (%s): %s\n%s\n", outcome.c_str(), joined(r.words).c_str(),
                    lastLines(err).c_str());
        std::fflush(stdout);
      }
      freeSlots.push_back(r.slot);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  std::printf("command_line_sweep: %ld runs:", started);
  for (const auto& [outcome, n] : outcomes) std::printf(" %s: %ld;", outcome.c_str(), n);
  std::printf(" crashes %ld, hangs %ld\n", crashes, hangs);
  return crashes + hangs > 0 ? 1 : 0;
}
