// Every streaming set-up of the engine, with every flag bit it documents, streamed to its end by
// a host of libtrvk_float: one table of rows (stream_table_*_rows.cpp), run a few at a time in
// processes of their own, several processes at once, each with a time and a memory limit, so
// that a hang or a runaway allocation fails its rows; and a check that the table has a row for
// every set-up the installed headers declare and for every flag bit their comments document.
//
// The program runs rows itself when started with "--stream-table-rows N,M,..." (that is how the
// table runs them), printing what each measured. Rows marked with awaits() show a fault being
// mended elsewhere; they run only with TRV_STREAM_TABLE_ALL=1 in the environment.
// TRV_STREAM_TABLE_VERBOSE=1 prints every row with what it measured.
#include "engine/tests/stream_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"

namespace {

using stream_table::Row;

std::vector<Row> allRows() {
  std::vector<Row> rows = stream_table::transformRows();
  std::vector<Row> analyses = stream_table::analysisRows();
  rows.insert(rows.end(), std::make_move_iterator(analyses.begin()),
              std::make_move_iterator(analyses.end()));
  return rows;
}

bool environmentFlag(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, "1") == 0;
}

std::string selfPath() {
  char path[PATH_MAX] = {0};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The last lines of a text.
std::string tail(const std::string& text, std::size_t lines = 6) {
  std::size_t at = text.size();
  for (std::size_t i = 0; i < lines && at > 0; ++i) at = text.rfind('\n', at - 1);
  return at == std::string::npos || at == 0 ? text : text.substr(at + 1);
}

// The rows one process runs: the runnable rows in table order, four at a time (the channel
// counts and block sizes of one case).
std::vector<std::vector<std::size_t>> batches(const std::vector<Row>& rows, bool all) {
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].awaiting.empty() && !all) continue;
    if (out.empty() || out.back().size() == 4) out.emplace_back();
    out.back().push_back(i);
  }
  return out;
}

// What a process printed about row `index` under `key` ("measured", "problem" or "done"); the
// row's line is missing when the process ended before it.
bool reported(const std::string& out, std::size_t index, const std::string& key,
              std::string& value) {
  const std::string tag = "row " + std::to_string(index) + " " + key + ":";
  const std::size_t at = out.find(tag);
  if (at == std::string::npos) return false;
  const std::size_t from = at + tag.size() + (at + tag.size() < out.size() ? 1 : 0);
  const std::size_t end = out.find('\n', from);
  value = out.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return true;
}

struct RowResult {
  std::string problem;
  std::string measured;
  bool skipped = true;
};

TEST(StreamTable, EveryRowStreamsToItsEnd) {
  const std::vector<Row> rows = allRows();
  const std::string self = selfPath();
  ASSERT_FALSE(self.empty());
  const bool all = environmentFlag("TRV_STREAM_TABLE_ALL");
  const bool verbose = environmentFlag("TRV_STREAM_TABLE_VERBOSE");
  const std::vector<std::vector<std::size_t>> work = batches(rows, all);
  std::vector<RowResult> results(rows.size());
  std::atomic<std::size_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  auto worker = [&] {
    for (std::size_t b = next++; b < work.size(); b = next++) {
      std::string list;
      test_support::RunOptions options;
      options.timeLimitMs = 0;
      options.memoryLimitMb = 0;
      for (std::size_t i : work[b]) {
        list += (list.empty() ? "" : ",") + std::to_string(i);
        options.timeLimitMs += rows[i].limitSeconds * 1000;
        options.memoryLimitMb = std::max(options.memoryLimitMb, rows[i].limitMb);
      }
      const test_support::ProgramRun run =
          test_support::runProgram(self, {"--stream-table-rows", list}, options);
      for (std::size_t i : work[b]) {
        RowResult& result = results[i];
        result.skipped = false;
        reported(run.out, i, "measured", result.measured);
        std::string done;
        if (reported(run.out, i, "done", done)) {
          reported(run.out, i, "problem", result.problem);
        } else if (run.timedOut) {
          result.problem =
              "no end within " + std::to_string(options.timeLimitMs / 1000) + " s (hang?)";
        } else if (run.overMemory) {
          result.problem = "more than " + std::to_string(options.memoryLimitMb) + " MB of memory";
        } else {
          result.problem = "its process ended with status " + std::to_string(run.status) +
                           " before the row did: " + tail(run.err);
        }
      }
      if (run.status != 0 && !run.timedOut && !run.overMemory) {
        // A process whose rows all passed but that ended badly (a leak found at exit, a crash
        // in a destructor) fails them all.
        for (std::size_t i : work[b]) {
          if (results[i].problem.empty()) {
            results[i].problem = "its process ended with status " + std::to_string(run.status) +
                                 ": " + tail(run.err);
          }
        }
      }
    }
  };
  const unsigned cores = std::thread::hardware_concurrency();
  const int jobs = static_cast<int>(std::clamp(cores, 2u, 4u));
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int skipped = 0;
  int failed = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RowResult& r = results[i];
    if (r.skipped) {
      ++skipped;
      if (verbose) {
        std::printf("awaiting (%s): %s\n", rows[i].awaiting.c_str(), rows[i].name.c_str());
      }
      continue;
    }
    if (verbose) {
      std::printf("%s  %s: %s\n", r.problem.empty() ? "ok  " : "FAIL", rows[i].name.c_str(),
                  r.measured.c_str());
    }
    if (!r.problem.empty()) {
      ++failed;
      ADD_FAILURE() << "row " << i << " [" << rows[i].covers << "] " << rows[i].name << "\n  "
                    << r.problem << "\n  measured: " << r.measured;
    }
  }
  std::printf("stream table: %zu rows, %d awaiting a mend elsewhere (not run), %d failed, %.1f s\n",
              rows.size(), skipped, failed, seconds);
  ::testing::Test::RecordProperty("rows", static_cast<int>(rows.size()));
}

// ---- Coverage --------------------------------------------------------------------------------

// A function the installed headers declare: its entry ("name/argument-count"), its linkage and
// the flag bits the comment before it documents when it takes a flag word.
struct Declared {
  std::string name;
  int arguments = 0;
  bool cLinkage = false;
  std::set<unsigned> flagBits;
};

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  const std::size_t b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The last identifier of a piece of a declaration.
std::string lastIdentifier(const std::string& s) {
  std::size_t end = s.size();
  while (end > 0 && !(std::isalnum(static_cast<unsigned char>(s[end - 1])) || s[end - 1] == '_'))
    --end;
  std::size_t begin = end;
  while (begin > 0 &&
         (std::isalnum(static_cast<unsigned char>(s[begin - 1])) || s[begin - 1] == '_'))
    --begin;
  return s.substr(begin, end - begin);
}

std::set<unsigned> hexNumbers(const std::string& text) {
  std::set<unsigned> bits;
  for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2)) {
    const unsigned long v = std::strtoul(text.c_str() + at + 2, nullptr, 16);
    for (unsigned bit = 1; bit != 0 && bit <= v; bit <<= 1) {
      if ((v & bit) != 0) bits.insert(bit);
    }
  }
  return bits;
}

// The functions of a header, each with the comment that precedes it (a comment serves the
// declarations after it until the next comment). Every function of a C header, and those of an
// extern "C" block, have C linkage.
std::vector<Declared> declarations(const std::string& path, bool cHeader) {
  std::ifstream file(path);
  std::vector<Declared> found;
  std::string comment;
  std::string declaration;
  bool lastWasComment = false;
  bool inBlockComment = false;
  bool cBlock = false;
  for (std::string line; std::getline(file, line);) {
    const std::string t = trimmed(line);
    if (inBlockComment || t.rfind("/*", 0) == 0 || t.rfind("//", 0) == 0) {
      if (!lastWasComment && !inBlockComment) comment.clear();
      comment += t + "\n";
      if (t.rfind("/*", 0) == 0) inBlockComment = true;
      if (t.find("*/") != std::string::npos) inBlockComment = false;
      lastWasComment = true;
      continue;
    }
    lastWasComment = false;
    if (t.rfind("extern \"C\"", 0) == 0) {
      cBlock = true;
      continue;
    }
    if (t == "}" || t.rfind("}  //", 0) == 0) {
      cBlock = false;
      declaration.clear();
      continue;
    }
    if (declaration.empty() && (t.empty() || t[0] == '#')) continue;
    declaration += " " + t;
    if (declaration.find(';') == std::string::npos && declaration.find('{') == std::string::npos)
      continue;
    const std::size_t open = declaration.find('(');
    const std::size_t close = declaration.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open &&
        declaration.find('{') == std::string::npos) {
      Declared d;
      d.name = lastIdentifier(declaration.substr(0, open));
      d.cLinkage = cHeader || cBlock;
      const std::string params = trimmed(declaration.substr(open + 1, close - open - 1));
      bool takesFlags = false;
      if (!params.empty() && params != "void") {
        std::istringstream list(params);
        for (std::string p; std::getline(list, p, ',');) {
          ++d.arguments;
          if (lastIdentifier(p) == "flags") takesFlags = true;
        }
      }
      if (takesFlags) d.flagBits = hexNumbers(comment);
      std::string result = declaration.substr(0, open);
      result = result.substr(0, result.rfind(d.name));
      d.name += "|" + trimmed(result);  // the result type, split off below
      found.push_back(d);
    }
    declaration.clear();
  }
  return found;
}

std::string resultType(Declared& d) {
  const std::size_t bar = d.name.find('|');
  const std::string type = d.name.substr(bar + 1);
  d.name.resize(bar);
  return type;
}

std::string flagWord(const std::string& entry, unsigned bit) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%03x", bit);
  return entry + ":" + hex;
}

// The words the table must cover: every set-up of the installed headers (a function that
// returns a handle), the frame API's frame input and output calls, and every documented flag
// bit of a set-up that takes a flag word. An entry is "name/argument-count"; a C++ overload that
// shares it with a C function gets the suffix "(c++)".
std::set<std::string> requiredWords() {
  struct Source {
    const char* path;
    bool cHeader;
    bool frameCalls;  // the header's entries are frame calls, not set-ups
  };
  const Source sources[] = {{TRV_C_API_HEADER, true, false},
                            {TRV_SETUP_HEADER, false, false},
                            {TRV_FRAME_API_HEADER, false, true}};
  std::vector<Declared> entries;
  for (const Source& s : sources) {
    std::vector<Declared> found = declarations(s.path, s.cHeader);
    EXPECT_FALSE(found.empty()) << s.path;
    for (Declared& d : found) {
      const std::string type = resultType(d);
      const bool setUp =
          type.find("void*") != std::string::npos || type.find("TRV_handleS*") != std::string::npos;
      const bool frameCall =
          d.name.rfind("processSpectral", 0) == 0 ||
          (d.name.size() > 6 && d.name.compare(d.name.size() - 6, 6, "Output") == 0);
      if (s.frameCalls ? frameCall : setUp) entries.push_back(d);
    }
  }
  std::set<std::string> words;
  for (const Declared& d : entries) {
    std::string entry = d.name + "/" + std::to_string(d.arguments);
    if (!d.cLinkage) {
      for (const Declared& other : entries) {
        if (other.cLinkage && other.name == d.name && other.arguments == d.arguments)
          entry += "(c++)";
      }
    }
    words.insert(entry);
    for (unsigned bit : d.flagBits) words.insert(flagWord(entry, bit));
  }
  return words;
}

TEST(StreamTable, EverySetUpAndDocumentedFlagBitHasARow) {
  const std::set<std::string> required = requiredWords();
  std::set<std::string> covered;
  for (const Row& r : allRows()) {
    std::istringstream in(r.covers);
    for (std::string w; in >> w;) covered.insert(w);
  }
  for (const std::string& w : required) {
    EXPECT_EQ(covered.count(w), 1u) << "the headers declare " << w << " and no row shows it";
  }
  // A row that names something the headers do not declare names it wrongly.
  for (const std::string& w : covered) {
    EXPECT_EQ(required.count(w), 1u) << "a row covers " << w << ", which no header declares";
  }
  std::printf("stream table: %zu set-ups, frame calls and flag bits, %zu covered\n",
              required.size(), covered.size());
}

// The coverage check itself on a header of its own: set-ups by their result, overloads by
// their argument count and linkage, flag bits from the comment before the declaration.
TEST(StreamTable, CoverageReadsSetUpsAndFlagBitsFromHeaders) {
  char path[] = "/tmp/stream_table_headerXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream h(path);
    h << "// A set-up. Flags: 0x01 one, 0x06 two and four.\n"
         "TRV_EXPORT void* first(int channels,\n"
         "                       unsigned flags);\n"
         "void* second(int a, int flags);\n"
         "/* Not a set-up, 0x08. */\n"
         "int notASetUp(void* h, int flags);\n"
         "extern \"C\" {\n"
         "TRV_EXPORT void* same(int a);\n"
         "}\n"
         "TRV_handleS* same(double a);\n";
  }
  std::vector<Declared> d = declarations(path, false);
  std::remove(path);
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(resultType(d[0]), "TRV_EXPORT void*");
  EXPECT_EQ(d[0].name, "first");
  EXPECT_EQ(d[0].arguments, 2);
  EXPECT_EQ(d[0].flagBits, (std::set<unsigned>{1, 2, 4}));
  EXPECT_EQ(d[1].flagBits, (std::set<unsigned>{1, 2, 4}));
  EXPECT_EQ(d[2].flagBits, (std::set<unsigned>{8}));
  EXPECT_TRUE(d[3].cLinkage);
  EXPECT_FALSE(d[4].cLinkage);
  EXPECT_EQ(resultType(d[4]), "TRV_handleS*");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--stream-table-rows") == 0) {
    const std::vector<Row> rows = allRows();
    std::istringstream list(argv[2]);
    int failed = 0;
    for (std::string item; std::getline(list, item, ',');) {
      const long index = std::strtol(item.c_str(), nullptr, 10);
      if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return 2;
      stream_table::Report report;
      rows[static_cast<std::size_t>(index)].run(report);
      std::printf("row %ld measured: %s\nrow %ld problem: %s\nrow %ld done:\n", index,
                  report.measured.c_str(), index, report.problem.c_str(), index);
      std::fflush(stdout);
      if (report.failed()) ++failed;
    }
    return failed > 0 ? 1 : 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
