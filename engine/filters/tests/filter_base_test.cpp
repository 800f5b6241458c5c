// The filter base's parameter advance decides which frames are filtered: a frame it skips (outside
// the parameters' span without extrapolation) leaves the filter as its input came, whatever the
// filter wrote for the frames before it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/filtre.h"
#include "engine/filters/tests/filter_test_support.h"

namespace {

using namespace filter_test;

// A filter of the base's kind driven by a text file of "time gain" lines: each frame's
// amplitudes are multiplied by the gain of the last line at or before the frame's time.
class BaseGainFilter : public Module_Filtre {
 public:
  BaseGainFilter(const std::string& path, bool extrapolate)
      : Module_Filtre(path.c_str(), true, nullptr, extrapolate, false, 0, 0, 599) {}

  DataFrame* connect(DataFrame* in) override {
    DataFrame* result = Module_Filtre::connect(in);
    fct_init();
    return result;
  }
  int fct_read() override {
    double t = 0.0;
    double g = 0.0;
    if (std::fscanf(paramFile, "%lf %lf", &t, &g) != 2) return -1;
    nextParamTime = t;
    nextGain = g;
    return 1;
  }
  int fct_copy() override {
    curParamTime = nextParamTime;
    currentGain = nextGain;
    return 1;
  }
  int fct_interpol() override {
    gain = currentGain;
    return 1;
  }
  int run_ad() override {
    DataFrame& in = *mInput;
    DataFrame& out = *mOutput;
    for (int k = 0; k < nBins; ++k) {
      out.mAmp[k] = static_cast<float>(gain * in.mAmp[k]);
      out.mPha[k] = in.mPha[k];
    }
    return 1;
  }

  double nextGain = 0.0;
  double currentGain = 0.0;
  double gain = 0.0;
};

TEST(FilterBase, SkippedFramesPassUnchanged) {
  trv_test::PrintCapture quiet;
  trv_test::TempDirectory dir;
  const std::string path = dir.write("gains.txt", "0.5 2\n1.0 3\n");
  // Frames before, inside and after the file's span (going back once, as the filter may), each
  // with amplitudes of its own; gain 0 means the frame is not filtered and must come out as it
  // went in.
  struct Step {
    double time;
    double gainWithout;  // without extrapolation
    double gainWith;     // with extrapolation
  } steps[] = {{0.2, 0, 2}, {0.7, 2, 2}, {0.3, 0, 2}, {0.9, 2, 2}, {1.2, 0, 3}, {2.0, 0, 3}};
  for (const bool extrapolate : {false, true}) {
    SCOPED_TRACE(extrapolate ? "extrapolate" : "-noex");
    auto in = spectrumFrame();
    BaseGainFilter filter(path, extrapolate);
    filter.connect(in.get());
    int step = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(s.time);
      ++step;
      for (int k = 0; k < kBins; ++k) in->mAmp[k] = static_cast<float>((k + 1) * step);
      std::vector<float> amps(kBins);
      for (int k = 0; k < kBins; ++k) amps[k] = in->mAmp[k];
      ASSERT_EQ(runAt(filter, *in, s.time), 0);
      const double g = extrapolate ? s.gainWith : s.gainWithout;
      const DataFrame& out = *filter.mOutput;
      for (int k = 0; k < kBins; ++k) {
        ASSERT_EQ(out.mAmp[k], g == 0 ? amps[k] : static_cast<float>(g * amps[k])) << k;
        ASSERT_EQ(out.mPha[k], in->mPha[k]) << k;
      }
    }
  }
}

}  // namespace
