// The automatic window size: its option text, the f0 limits derived from the f0 curve, and an
// input whose windows follow the f0.

#include "engine/io/auto_window.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/break_point_set.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/io/canal_num_num.h"
#include "engine/core/brkpoint.h"

namespace trv_2_99_115 {
namespace {

void loadMessages() {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
}

// An option left out keeps its default: -1 for both limits and the master channel, 4 for the
// period factor. A fractional channel is cut to a whole one, so mc=1.9 gives 1.
TEST(AutoWindow, OptionText) {
  loadMessages();
  struct Case {
    const char* text;
    float minF0, maxF0, periodFac;
    int master;
  } cases[] = {
      {"f0min=80,f0max=400,pf=5", 80, 400, 5, -1},
      {"fm 80; fM 400", 80, 400, 4, -1},
      {"f0min=80 f0max=400", 80, -1, 4, -1},  // one token: the rest after the number is left
      {"mc=1.9", -1, -1, 4, 1},
      {"pf=.5", -1, -1, 0.5f, -1},
      {"f0min=-5", -5, -1, 4, -1},
      {"masterchannel = 2 / periodfac=3", -1, -1, 3, 2},
  };
  for (const Case& c : cases) {
    AutoWindowSettings s;
    ASSERT_NO_THROW(parseAutoWindowOptions(c.text, s)) << c.text;
    EXPECT_EQ(s.minF0, c.minF0) << c.text;
    EXPECT_EQ(s.maxF0, c.maxF0) << c.text;
    EXPECT_EQ(s.periodFac, c.periodFac) << c.text;
    EXPECT_EQ(s.masterChannel, c.master) << c.text;
  }
  // These show where the parser is strict. Letter case counts, as fM is taken above and FM is not.
  // Letters directly after a number are refused (80Hz), although text after a blank is ignored. A
  // negative pf is refused while f0min=-5 passes, 1e999 does not fit a float, and separators alone
  // are not an empty option list.
  for (const char* bad :
       {"FM=400", "pf=-.5", "pf=x", "fmin=80", ",,; /", "f0min=80Hz", "f0max=1e999", "pf=-.5.5"}) {
    AutoWindowSettings s;
    EXPECT_THROW(parseAutoWindowOptions(bad, s), ParameterError) << bad;
  }
}

// Owns a fresh directory for one test and deletes it with its contents at the end of the scope.
class TempDir {
 public:
  TempDir() {
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/trv_io_autoXXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string text(const std::string& name, const std::string& body) const {
    const std::string p = path_ + "/" + name;
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the path is returned. A second call with the same name replaces the earlier text.
    std::ofstream(p) << body;
    return p;
  }
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Limits that are given win over the curve, and -1 asks for the curve's own. Points at 0 do not
// count, so the curve with a single 220 peak gives 220 for both. When only a maximum of 100 is
// given and the curve starts at 150, the derived minimum comes down to 100.
TEST(AutoWindow, LimitsFromTheF0Curve) {
  loadMessages();
  TempDir dir;
  struct Case {
    const char* curve;
    float minGiven, maxGiven;
    float minF0, maxF0;
  } cases[] = {
      {"0 150\n1 300\n", -1, 100, 100, 100},
      {"0 0\n0.5 0\n0.6 220\n0.7 0\n2 0\n", -1, -1, 220, 220},
      {"0 150\n1 300\n", -1, -1, 150, 300},
      {"0 150\n1 300\n", 80, 400, 80, 400},
  };
  for (const Case& c : cases) {
    MBPF f0;
    f0.init(dir.text("f0.txt", c.curve).c_str());
    AutoWindowSettings s;
    s.minF0 = c.minGiven;
    s.maxF0 = c.maxGiven;
    deriveAutoWindowLimits(f0, 0, 0.0, 1.5, s);
    EXPECT_EQ(s.minF0, c.minF0) << c.curve;
    EXPECT_EQ(s.maxF0, c.maxF0) << c.curve;
  }
  {
    // With nothing but zeros in the curve and no limits given, there is no f0 to derive from,
    // which is an error.
    MBPF f0;
    f0.init(dir.text("f0.txt", "0 0\n2 0\n").c_str());
    AutoWindowSettings s;
    EXPECT_THROW(deriveAutoWindowLimits(f0, 0, 0.0, 1.5, s), ParameterError);
  }
  {
    // Unlike a derived minimum, a given one above the given maximum is refused and not lowered.
    MBPF f0;
    f0.init(dir.text("f0.txt", "0 150\n").c_str());
    AutoWindowSettings s;
    s.minF0 = 400;
    s.maxF0 = 80;
    EXPECT_THROW(deriveAutoWindowLimits(f0, 0, 0.0, 1.5, s), ParameterError);
  }
}

TEST(AutoWindow, AnInputsWindowsFollowTheF0) {
  loadMessages();
  TempDir dir;
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  const std::string sound = dir.path("s.wav");
  SNDFILE* f = sf_open(sound.c_str(), SFM_WRITE, &info);
  std::vector<float> data(44100, 0.25f);
  sf_writef_float(f, data.data(), 44100);
  sf_close(f);
  auto h = std::make_unique<P_handle>();
  h->input[0].inputType = "num-num";
  h->input[0].name = sound;
  // Two points at 0.5 make the f0 jump from 100 to 400 there without a ramp, so times on either
  // side have one clear f0.
  h->input[0].f0File = dir.text("f0.txt", "0 100\n0.5 100\n0.5 400\n1 400\n");
  h->numChannels = 1;
  h->reader.autoWindow[0] = true;
  h->reader.autoWindowSpec[0] = "f0min=80,f0max=400,pf=4";
  // Building the input is what reads the option text and fills the window curve checked below. The
  // handle is declared first so that it outlives the module.
  ModuleRef m(new_canal_num_num(h.get(), &h->input[0], 0, 0));
  auto& in = *static_cast<Canal_Num_Num*>(m.get());
  EXPECT_TRUE(in.mAutoWinSize);
  const BPF& curve = (*h->bpfSet.table)[eWindowSize];
  ASSERT_EQ(curve.size(), 2);
  // The curve runs from the longest window, 4 periods at 80 Hz or 0.05 s, to the shortest, 4
  // periods at 400 Hz or 0.01 s. The quotient is taken in float and then widened, because the
  // comparison is exact and the double 0.05 is a different number.
  EXPECT_EQ(curve.front().y, static_cast<double>(4.0f / 80.0f));
  EXPECT_EQ(curve.back().x, 1.0);
  EXPECT_EQ(curve.back().y, static_cast<double>(4.0f / 400.0f));
  // At 100 Hz a window of 4 periods is 1764 samples; at 400 Hz 441: the nearest table entries.
  EXPECT_EQ(in.window_size_at(0.1), in.nearestWindow(0, 1764.0));
  EXPECT_EQ(in.window_size_at(0.9), in.nearestWindow(0, 441.0));
  // Without this strict check, the two lines above would also pass if both sizes fell on the same
  // table entry.
  EXPECT_LT(in.window_size_at(0.9), in.window_size_at(0.1));
  // The bound of 1000 keeps an input that never ends from hanging the test.
  int frames = 0;
  while (in.run(true) == 0 && frames < 1000) ++frames;
  EXPECT_GT(frames, 10);
}

}  // namespace
}  // namespace trv_2_99_115

namespace trv_2_99_115 {
namespace {

// Building the input is enough to set the flag; no frame is run. Only a curve of one negative
// point raises it: two points, both -1, hold the same value throughout and still leave it clear.
TEST(VoicingFile, ANegativeConstantVoicingIsFlaggedInTheHandle) {
  loadMessages();
  TempDir dir;
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  const std::string sound = dir.path("s.wav");
  SNDFILE* f = sf_open(sound.c_str(), SFM_WRITE, &info);
  std::vector<float> data(4410, 0.25f);
  sf_writef_float(f, data.data(), 4410);
  sf_close(f);
  struct Case {
    const char* curve;
    bool flagged;
  } cases[] = {{"0 -1\n", true}, {"0 3000\n", false}, {"0 -1\n1 -1\n", false}};
  for (const Case& c : cases) {
    // A new handle for each case, so the flag raised by the first cannot carry over into the next
    // two.
    auto h = std::make_unique<P_handle>();
    h->input[0].inputType = "num-num";
    h->input[0].name = sound;
    h->input[0].vufFile = dir.text("vuf.txt", c.curve);
    h->numChannels = 1;
    ModuleRef m(new_canal_num_num(h.get(), &h->input[0], 0, 0));
    EXPECT_EQ(h->negativeInputParam.load(), c.flagged) << c.curve;
  }
}

}  // namespace
}  // namespace trv_2_99_115
