// Analysis data handed over by the host: packed spectra fed through the handle's feeding calls
// enter the patch as analysis frames and are resynthesised.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/api/tests/api_test_support.h"
#include "engine/core/p_handle.h"

namespace {

using namespace trv_2_99_115;

// The magnitude of the DFT of `x` at frequency f (Hz), in long double.
long double dataMemoryDft(const std::vector<float>& x, double f, double rate) {
  long double re = 0.0L;
  long double im = 0.0L;
  const long double w = 2.0L * 3.14159265358979323846L * f / rate;
  for (std::size_t i = 0; i < x.size(); ++i) {
    re += x[i] * std::cos(w * static_cast<long double>(i));
    im -= x[i] * std::sin(w * static_cast<long double>(i));
  }
  return std::sqrt(re * re + im * im);
}

// Runs a memory data engine on 200 frames of one stationary partial at bin 20 (its phase
// advancing by the hop), handed over by process or by processFrame; returns the output.
std::vector<float> partialThroughDataInput(bool wholeFrames) {
  constexpr int kFft = 1024;
  constexpr int kBin = 20;
  const api_test::Words words{"trv",    "-Imem",  "-isdata", "S",    "-numC",  "1", "-R44100",
                              "-M1024", "-N1024", "-Z",      "-nmt", "-quiet", "--"};
  P_handle* h = api_test::startEngine(words);
  EXPECT_NE(h, nullptr) << errorMessageText();
  if (h == nullptr) return {};
  const int hop = 128;
  std::vector<float> frame(kFft + 2, 0.0f);
  std::vector<float> out;
  float chunk[4096];
  for (int k = 0; k < 200; ++k) {
    const double phase = 2.0 * M_PI * kBin * hop * k / kFft;
    std::fill(frame.begin(), frame.end(), 0.0f);
    frame[2 * kBin] = static_cast<float>(100.0 * std::cos(phase));
    frame[2 * kBin + 1] = static_cast<float>(100.0 * std::sin(phase));
    const int level =
        wholeFrames ? processFrame<const float>(h, frame.data(), kFft + 2, k * hop)
                    : process<const float, const float>(h, frame.data(), kFft + 2, nullptr, 0);
    EXPECT_GE(level, 0) << errorMessageText();
    if (level < 0) break;
    for (;;) {
      const int n = getOutput<float>(h, chunk, 4096, nullptr);
      if (n <= 0) break;
      out.insert(out.end(), chunk, chunk + n);
    }
  }
  // A frame of another size is refused.
  EXPECT_EQ(processFrame<const float>(h, frame.data(), kFft, 0.0), -1);
  EXPECT_NE(errorMessageText().find("wrong frame size"), std::string::npos);
  while (processToEOF(h, 1) > 0) {
    const int n = getOutput<float>(h, chunk, 4096, nullptr);
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  shutdown(h);
  return out;
}

// The host's spectra are resynthesised at the partial's frequency, whichever call hands them
// over: both calls give the same output.
TEST(DataMemoryInput, HostSpectraAreResynthesised) {
  const std::vector<float> out = partialThroughDataInput(false);
  ASSERT_GT(out.size(), 16384u);
  const std::vector<float> middle(out.begin() + 4000, out.begin() + 4000 + 8192);
  const double partial = 20 * 44100.0 / 1024;
  const long double at = dataMemoryDft(middle, partial, 44100.0);
  EXPECT_GT(at, 0.0L);
  for (double other : {partial * 0.5, partial * 1.5, partial * 2.0, partial + 200.0}) {
    EXPECT_LT(dataMemoryDft(middle, other, 44100.0), at * 0.05L) << other;
  }
  EXPECT_EQ(partialThroughDataInput(true), out);
}

}  // namespace
