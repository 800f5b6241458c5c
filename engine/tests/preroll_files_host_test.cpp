// A preroll puts silence ahead of an engine's output and then starts the engine again from its
// beginning: every option that follows a file of points over time (levels, gains, tremolos,
// stretch and transposition curves, envelope warps and scalings, the filters' parameter files)
// reads its file from the start again, so that after the silence come the very samples of the
// same engine without a preroll.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/public/trv_handle.h"
#include "engine/tests/engine_host_support.h"

// A namespace of its own: the file is compiled in one unit with the other host tests.
namespace preroll_files_host {

using namespace trv_2_99_115;
using engine_host::errorText;

constexpr int kRate = 16000;

// A file of an entry for each of the times 0, 0.01 ... 0.5 s (points closer together than the
// preroll is long, so that the preroll reads several of them): `entry` with "T" replaced by the
// time and "V" by a value that swings by `depth` about `centre`.
std::string pointsFile(const std::string& dir, const std::string& name, const std::string& head,
                       const std::string& entry, double centre, double depth) {
  const std::string path = dir + "/" + name;
  std::ofstream out(path);
  out << head;
  for (int i = 0; i <= 50; ++i) {
    const double t = 0.01 * i;
    std::ostringstream time;
    std::ostringstream value;
    time << t;
    value << centre + depth * std::sin(20.0 * t);
    std::string line = entry;
    line.replace(line.find('T'), 1, time.str());
    line.replace(line.find('V'), 1, value.str());
    out << line << "\n";
  }
  return path;
}

// Streams 0.3 s of a 440 Hz sine through an engine of `words` with the preroll given, in blocks
// of 100 frames, then drains it; *silence receives the preroll's silence (minus the latency).
std::vector<float> stream(const std::vector<std::string>& words, int preroll, int* silence) {
  const std::vector<const char*> argv = engine_host::argvOf(words);
  P_handle* h = nullptr;
  int latency = 0;
  if (trvinit(static_cast<int>(argv.size()), argv.data(), &h, 256, preroll, &latency)) {
    ADD_FAILURE() << errorText();
    return {};
  }
  *silence = -latency;
  std::vector<float> in(static_cast<std::size_t>(kRate) * 3 / 10);
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * i / kRate));
  }
  std::vector<float> out;
  for (std::size_t at = 0; at < in.size(); at += 100) {
    if (!engine_host::feedAndTake(h, in.data() + at, 100, nullptr, out)) {
      ADD_FAILURE() << errorText();
      break;
    }
  }
  engine_host::drainOutput(h, out);
  shutdown(h);
  return out;
}

TEST(PrerollFilesHost, AfterThePrerollTheOutputIsThatOfTheEngineWithoutOne) {
  const std::string dir = ::testing::TempDir() + "/preroll_files_host";
  std::filesystem::create_directories(dir);
  const std::string levels = pointsFile(dir, "levels.txt", "", "T V", 0.6, 0.3);
  const std::string stretch = pointsFile(dir, "stretch.txt", "", "T V", 1.2, 0.4);
  const std::string cents = pointsFile(dir, "cents.txt", "", "T V", 0.0, 300.0);
  const std::string tremolo = pointsFile(dir, "tremolo.txt", "", "T 5 V", 0.5, 0.4);
  const std::string warp = pointsFile(dir, "warp.txt", "3\n", "T 0 0 1000 V 8000 8000", 1000, 400);
  const std::string bands = pointsFile(dir, "bands.txt", "", "T 2 1 V 2000", 300.0, 100.0);
  const std::string template_ =
      pointsFile(dir, "breakpoints.txt", "", "T 0 3\n100 0 1000 V 4000 -20", -10.0, 10.0);
  const std::string formants =
      pointsFile(dir, "formants.txt", "", "T 2\nV 0 100\n1500 -10 200", 500.0, 100.0);
  const std::string shift = pointsFile(dir, "shift.txt", "", "T V", 0.0, 100.0);
  const std::vector<std::vector<std::string>> cases = {
      {"-A", "-D1", "-Z", "-genvelop", levels},
      {"-A", "-D1", "-Z", "-ggain", levels},
      {"-A", "-D1", "-Z", "-gtremolo", "sinus", tremolo},
      {"-A", "-Z", "-D" + stretch},
      {"-A", "-Z", "-trans", cents},
      {"-A", "-Z", "-D1", "-transke", cents},
      {"-Afft", "-D1", "-Z", "-envwarp", warp},
      {"-Afft", "-D1", "-Z", "-envscal", levels},
      {"-A", "-Z", "-Fbande", bands},
      {"-A", "-Z", "-Fbreakpt", template_},
      {"-A", "-Z", "-Ffof", formants},
      {"-A", "-Z", "-Ffshift", shift},
      {"-A", "-Z", "-Ffshift", "100"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"trv", "-Imem", "-numC", "1", "-R16000", "-nmt", "-quiet"};
    words.insert(words.end(), c.begin(), c.end());
    words.push_back("--");
    SCOPED_TRACE(c[c.size() - 2] + " " + c.back());
    int none = 0;
    int silence = 0;
    const std::vector<float> plain = stream(words, 0, &none);
    const std::vector<float> prerolled = stream(words, 1, &silence);
    ASSERT_GT(plain.size(), 4000u);
    ASSERT_GT(silence, 0);
    ASSERT_EQ(prerolled.size(), plain.size() + static_cast<std::size_t>(silence));
    EXPECT_TRUE(std::all_of(prerolled.begin(), prerolled.begin() + silence,
                            [](float v) { return v == 0.0f; }));
    long differing = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      differing += prerolled[static_cast<std::size_t>(silence) + i] != plain[i];
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace preroll_files_host
