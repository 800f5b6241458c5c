// Every function the five libraries export, called with null, released and hostile arguments by
// a host linked against the shared libraries (the rows are in api_refusal_rows_*.cpp). The rows
// of a group run in one child process; a child that dies (a signal, a sanitizer report, a hang)
// fails the row it was running, and the group goes on in a new child from the next row. A
// second test checks that the rows call every exported function, as the libraries' export lists
// name them, and name no function that is not exported.
#include "tests/api_refusal_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/trv_c_api.h"
#include "tests/support/sound_writer.h"

namespace refusal_table {

// ---- Shared helpers of the rows

std::string engineError() {
  char text[2048] = {0};
  trv_getErrorMessage(text, sizeof text);
  return text;
}

void markEngineError() {
  // The refusal of a null handle by trv_setBPFEntries, which no other call writes.
  trv_setBPFEntries(nullptr, 0, 0, 0, nullptr, nullptr);
}

void Verdict::says(const std::string& part, const std::string& what) {
  const std::string text = engineError();
  expect(text.find(part) != std::string::npos,
         what + ": the error text \"" + text + "\" does not hold \"" + part + "\"");
}

void Verdict::throws(const std::function<void()>& call, const std::string& part,
                     const std::string& what) {
  try {
    call();
    expect(false, what + ": no exception, expected one holding \"" + part + "\"");
  } catch (const std::exception& e) {
    const std::string text = e.what();
    expect(text.find(part) != std::string::npos,
           what + ": the exception \"" + text + "\" does not hold \"" + part + "\"");
  }
}

std::string printedBy(const std::function<void()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const std::string path = scratchFolder() + "/printed." + std::to_string(getpid());
  const int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const int savedOut = dup(1);
  const int savedErr = dup(2);
  dup2(file, 1);
  dup2(file, 2);
  body();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  close(file);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  return text.str();
}

const std::string& scratchFolder() {
  // Never destroyed: the exit handler that removes the folder still reads it.
  static const std::string* folder = [] {
    char pattern[] = "/tmp/trv_refusal_tableXXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    auto* path = new std::string(made);
    // Removed when the test program ends (the children end with _exit and leave it).
    std::atexit([] { std::filesystem::remove_all(scratchFolder()); });
    return path;
  }();
  return *folder;
}

const std::string& toneFile() {
  static const std::string path = [] {
    const std::string p = scratchFolder() + "/tone.wav";
    std::vector<double> samples(44100);
    unsigned seed = 7;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      const double noise = static_cast<double>((seed >> 16) & 0x7fff) / 32768.0 - 0.5;
      samples[i] =
          0.4 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0) + 0.05 * noise;
    }
    sound_writer::writeSound(p, 0x010002 /* WAV, 16-bit */, 44100, 1, samples);
    return p;
  }();
  return path;
}

std::string missingFile() {
  return scratchFolder() + "/no such file.wav";
}

namespace {

// ---- The runner

constexpr unsigned kRowSeconds = 120;  // a row that runs longer hangs

const Table& table() {
  static const Table t = [] {
    Table made;
    addFftRows(made);
    addEngineRows(made);
    addStreamRows(made);
    addSetupRows(made);
    addFrameRows(made);
    addAnalysisRows(made);
    return made;
  }();
  return t;
}

std::vector<std::string> groups() {
  std::vector<std::string> names;
  for (const Row& r : table().rows()) {
    if (std::find(names.begin(), names.end(), r.group) == names.end()) names.push_back(r.group);
  }
  return names;
}

bool writeAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool readAll(int fd, void* data, std::size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Runs rows[first ..] in this (child) process, sending each verdict as index, length, text.
[[noreturn]] void runRows(const std::vector<const Row*>& rows, std::size_t first, int out) {
  for (std::size_t i = first; i < rows.size(); ++i) {
    alarm(kRowSeconds);
    std::string verdict;
    try {
      verdict = rows[i]->check();
    } catch (const std::exception& e) {
      verdict = std::string("an exception left the row: ") + e.what();
    } catch (...) {
      verdict = "an exception of no standard type left the row";
    }
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(i),
                                     static_cast<std::uint32_t>(verdict.size())};
    if (!writeAll(out, header, sizeof header) || !writeAll(out, verdict.data(), verdict.size())) {
      _exit(3);
    }
  }
  _exit(0);
}

std::string lastLines(const std::string& path, std::size_t bytes) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  return all.size() > bytes ? "..." + all.substr(all.size() - bytes) : all;
}

// The verdicts of the rows of one group: empty for a row that passed.
std::vector<std::string> runGroup(const std::vector<const Row*>& rows) {
  std::vector<std::string> verdicts(rows.size());
  std::vector<bool> reported(rows.size(), false);
  std::size_t next = 0;
  const std::string log = scratchFolder() + "/child." + std::to_string(getpid()) + ".log";
  while (next < rows.size()) {
    int fds[2];
    if (pipe(fds) != 0) {
      verdicts[next] = "no pipe";
      return verdicts;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      // What the libraries print goes to a file the parent shows when the child dies.
      const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (file >= 0) {
        dup2(file, 1);
        dup2(file, 2);
        close(file);
      }
      runRows(rows, next, fds[1]);
    }
    close(fds[1]);
    std::uint32_t header[2];
    while (readAll(fds[0], header, sizeof header)) {
      std::string text(header[1], '\0');
      if (header[1] > 0 && !readAll(fds[0], text.data(), text.size())) break;
      if (header[0] < rows.size()) {
        verdicts[header[0]] = text;
        reported[header[0]] = true;
      }
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::size_t died = next;
    while (died < rows.size() && reported[died]) ++died;
    if (died == rows.size()) break;
    std::string how;
    if (WIFSIGNALED(status)) {
      const int s = WTERMSIG(status);
      how = s == SIGALRM ? "it ran longer than " + std::to_string(kRowSeconds) + " s"
                         : std::string("it died of signal ") + strsignal(s);
    } else {
      how = "its process ended with status " + std::to_string(WEXITSTATUS(status));
    }
    verdicts[died] = how + "; the process printed: " + lastLines(log, 1500);
    reported[died] = true;
    next = died + 1;
  }
  std::remove(log.c_str());
  return verdicts;
}

class RefusalTable : public testing::TestWithParam<std::string> {};

TEST_P(RefusalTable, EveryRowRefusesAsTheHeadersSay) {
  toneFile();  // made once, before any child
  std::vector<const Row*> rows;
  for (const Row& r : table().rows()) {
    if (r.group == GetParam()) rows.push_back(&r);
  }
  ASSERT_FALSE(rows.empty());
  const std::vector<std::string> verdicts = runGroup(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(verdicts[i], "") << rows[i]->what;
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, RefusalTable, testing::ValuesIn(groups()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// ---- Coverage

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// An export list's name in the rows' terms: the engine's namespace as trv::, the standard
// library's long names short, no ABI tag and no return type.
std::string shortName(std::string name) {
  replaceAll(name, "trv_2_99_115::", "trv::");
  replaceAll(name,
             "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
             "std::string");
  replaceAll(name, "[abi:cxx11]", "");
  static const std::regex vector("std::vector<([^<>,]+), std::allocator<\\1> >");
  name = std::regex_replace(name, vector, "std::vector<$1>");
  const std::size_t paren = name.find('(');
  if (paren != std::string::npos) {
    int depth = 0;
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < paren; ++i) {
      if (name[i] == '<') ++depth;
      if (name[i] == '>') --depth;
      if (name[i] == ' ' && depth == 0) cut = i;
    }
    if (cut != std::string::npos) name.erase(0, cut + 1);
  }
  return name;
}

TEST(RefusalTableCoverage, TheRowsCallEveryExportedFunctionAndNoOther) {
  std::set<std::string> exported;
  for (const char* list : {TRV_ENGINE_EXPORTS, TRV_FFT_EXPORTS, TRV_BEAT_EXPORTS,
                           TRV_DESCRIPTOR_EXPORTS, TRV_STRUCTURE_EXPORTS}) {
    std::ifstream in(list);
    ASSERT_TRUE(in) << list;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      if (line.rfind("typeinfo", 0) == 0 || line.rfind("vtable", 0) == 0) continue;
      exported.insert(shortName(line));
    }
  }
  ASSERT_GT(exported.size(), 300u);
  // Exports no installed header can declare, which no host can call either.
  std::ifstream exempt(TRV_EXPORTS_WITHOUT_HEADER);
  ASSERT_TRUE(exempt) << TRV_EXPORTS_WITHOUT_HEADER;
  for (std::string line; std::getline(exempt, line);) {
    if (!line.empty() && line[0] != '#') exported.erase(shortName(line));
  }
  std::map<std::string, int> covered;
  for (const Row& r : table().rows()) {
    for (const std::string& c : r.covers) ++covered[c];
  }
  for (const std::string& name : exported) {
    EXPECT_TRUE(covered.count(name) != 0) << "no row calls " << name;
  }
  for (const auto& entry : covered) {
    EXPECT_TRUE(exported.count(entry.first) != 0)
        << "a row names a function not exported: " << entry.first;
  }
}

}  // namespace

}  // namespace refusal_table
