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
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/trv_c_api.h"
#include "engine/public/trv_handle.h"

// A namespace of its own: the file is compiled in one unit with the other host tests.
namespace preroll_files_host {

using namespace trv_2_99_115;

constexpr int kRate = 16000;

std::string errorText() {
  char text[1024] = {0};
  trv_getErrorMessage(text, sizeof text);
  return text;
}

// A file of lines made by `line` for the times 0, 0.01 ... 0.5 s: points closer together than
// the preroll is long, so that the preroll reads several of them.
std::string pointsFile(const std::string& dir, const std::string& name, const std::string& head,
                       const std::function<std::string(double t, double wave)>& line) {
  const std::string path = dir + "/" + name;
  std::ofstream out(path);
  out << head;
  for (int i = 0; i <= 50; ++i) {
    const double t = 0.01 * i;
    out << line(t, std::sin(20.0 * t)) << "\n";
  }
  return path;
}

// Streams 0.3 s of a 440 Hz sine through an engine of `words` with the preroll given, in blocks
// of 100 frames, then drains it; *silence receives the preroll's silence (minus the latency).
std::vector<float> stream(const std::vector<std::string>& words, int preroll, int* silence) {
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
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
  std::vector<float> chunk(1 << 15);
  int level = 0;
  const auto take = [&] {
    int n;
    while ((n = getOutput(h, chunk.data(), 1 << 15, &level)) > 0) {
      out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
  };
  for (std::size_t at = 0; at < in.size(); at += 100) {
    if (process<const float, const float>(h, in.data() + at, 100, nullptr, 0) < 0) {
      ADD_FAILURE() << errorText();
      break;
    }
    take();
  }
  for (int round = 0; round < 100 && processToEOF(h, 0) > 0; ++round) take();
  take();
  shutdown(h);
  return out;
}

TEST(PrerollFilesHost, AfterThePrerollTheOutputIsThatOfTheEngineWithoutOne) {
  const std::string dir = ::testing::TempDir() + "/preroll_files_host";
  std::filesystem::create_directories(dir);
  const auto level = [](double t, double w) {
    std::ostringstream s;
    s << t << " " << 0.6 + 0.3 * w;
    return s.str();
  };
  const std::string levels = pointsFile(dir, "levels.txt", "", level);
  const std::string stretch = pointsFile(dir, "stretch.txt", "", [](double t, double w) {
    std::ostringstream s;
    s << t << " " << 1.2 + 0.4 * w;
    return s.str();
  });
  const std::string cents = pointsFile(dir, "cents.txt", "", [](double t, double w) {
    std::ostringstream s;
    s << t << " " << 300.0 * w;
    return s.str();
  });
  const std::string tremolo = pointsFile(dir, "tremolo.txt", "", [](double t, double w) {
    std::ostringstream s;
    s << t << " 5 " << 0.5 + 0.4 * w;
    return s.str();
  });
  const std::string warp = pointsFile(dir, "warp.txt", "3\n", [](double t, double w) {
    std::ostringstream s;
    s << t << " 0 0 1000 " << 1000.0 + 400.0 * w << " 8000 8000";
    return s.str();
  });
  const std::string bands = pointsFile(dir, "bands.txt", "", [](double t, double w) {
    std::ostringstream s;
    s << t << " 2 1 " << 300.0 + 100.0 * w << " 2000";
    return s.str();
  });
  const std::string template_ = pointsFile(dir, "breakpoints.txt", "", [](double t, double w) {
    std::ostringstream s;
    s << t << " 0 3\n100 0 1000 " << -10.0 + 10.0 * w << " 4000 -20";
    return s.str();
  });
  const std::string formants = pointsFile(dir, "formants.txt", "", [](double t, double w) {
    std::ostringstream s;
    s << t << " 2\n" << 500.0 + 100.0 * w << " 0 100\n1500 -10 200";
    return s.str();
  });
  const std::string shift = pointsFile(dir, "shift.txt", "", [](double t, double w) {
    std::ostringstream s;
    s << t << " " << 100.0 * w;
    return s.str();
  });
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
