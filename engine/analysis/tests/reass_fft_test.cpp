// The reassigned FFT analysis behind its host: the fold of reassigned bins, a steady sine whose
// power gathers in the bin of its frequency, a click whose power gathers in the one output frame
// whose time cell holds it, and one output frame per input frame up to the end.
#include "engine/analysis/reass_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/analysis/fft_module.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/print_capture.h"

namespace {

using namespace trv_2_99_115;

constexpr double kReassRate = 44100.0;

TEST(ReasFFT, FoldOfReassignedBins) {
  struct Case {
    float f, folded;
  };
  const int N = 1024;
  for (const Case& c : std::vector<Case>{{100.0f, 100.0f},
                                         {515.0f, 509.0f},  // N/2 + 3 -> N/2 - 3
                                         {-2.0f, 2.0f},
                                         {1100.0f, 0.0f},    // above N
                                         {-600.0f, 512.0f},  // below -N/2
                                         {512.0f, 512.0f}}) {
    EXPECT_EQ(ReasFFT::foldBin(c.f, N), c.folded) << c.f;
  }
}

struct Output {
  double time;
  std::vector<float> amp;
  std::vector<float> pha;
};

// Frames of x, windows and FFT of W = N samples, hop H, through the pre-processing module and the
// reassigned analysis; every output frame, then the end.
std::vector<Output> reassigned(const std::function<double(double)>& x, int frames, int W, double H,
                               int* firstResult) {
  fft_test::loadFftTestMessages();
  auto handle = fft_test::makeHandle(W, kReassRate);
  handle->analysis[0].fftSizeArg = W;
  auto input = std::make_unique<DataFrame>(W, 0x1000, true);
  input->fhead.sampleRate = kReassRate;
  std::unique_ptr<Module> pre(
      new_fft_preprocessor(handle.get(), 0, 0, &handle->analysis[0], false));
  std::unique_ptr<Module> host(new_reass_fft(&handle->analysis[0], handle.get(), 0, 0));
  pre->connect(input.get());
  host->connect(pre->mOutput);
  std::vector<Output> out;
  auto seen = [&]() {
    const DataFrame& f = *host->mOutput;
    Output o{f.fhead.vSegEndTime, {}, {}};
    for (int k = 0; k < f.mAmp.size(); ++k) {
      o.amp.push_back(f.mAmp[k]);
      o.pha.push_back(f.mPha[k]);
    }
    out.push_back(o);
  };
  for (int i = 0; i <= frames; ++i) {
    fft_test::fillFrame(*input, W, kReassRate, H, static_cast<long>(i * H), x);
    input->fhead.frameSize = W;
    input->fhead.eof = i == frames;
    pre->run(true);
    int r = host->run(true);
    if (i == 0) *firstResult = r;
    for (int k = 0; k < 2 * frames + 4 && (r == 0 || r == 2); ++k) {
      seen();
      if (r == 0) break;
      r = host->run(false);
    }
  }
  return out;
}

TEST(ReasFFT, SteadySineGathersInItsBin) {
  trv_test::PrintCapture capture;
  const int W = 1024;
  const double hz = 23.3 * kReassRate / W;  // between bins 23 and 24, nearer 23
  int first = 0;
  const auto out = reassigned(fft_test::sine(hz, kReassRate), 40, W, 128.0, &first);
  EXPECT_EQ(first, 1);  // the first call queues the frame and outputs nothing
  ASSERT_EQ(out.size(), 40u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_NEAR(out[i].time, i * 128.0 / kReassRate, 1e-12);
    for (float p : out[i].pha) ASSERT_EQ(p, 0.0f);
  }
  // Away from the first frame (whose cell starts at its own time), almost all power of a frame
  // lands in bin 23.
  for (std::size_t i = 1; i < out.size(); ++i) {
    double total = 0.0;
    for (float a : out[i].amp) total += double(a) * a;
    ASSERT_GT(total, 0.0);
    EXPECT_GT(double(out[i].amp[23]) * out[i].amp[23], 0.98 * total) << i;
  }
}

TEST(ReasFFT, ClickGathersInTheFrameWhoseCellHoldsIt) {
  trv_test::PrintCapture capture;
  const int W = 1024;
  const double H = 128.0;
  const long click = 3000;  // sample of the click
  const auto x = [&](double n) { return n == click ? 1.0 : 0.0; };
  int first = 0;
  const auto out = reassigned(x, 40, W, H, &first);
  ASSERT_EQ(out.size(), 40u);
  // Frame times are the windows' first samples; the click lies (click - (W - 1) / 2) samples
  // after a frame time on the reassigned axis.
  const double clickTime = (click - (W - 1) / 2.0) / kReassRate;
  std::size_t best = 0;
  std::vector<double> energy;
  for (const Output& o : out) {
    double e = 0.0;
    for (float a : o.amp) e += double(a) * a;
    energy.push_back(e);
  }
  for (std::size_t i = 1; i < energy.size(); ++i) {
    if (energy[i] > energy[best]) best = i;
  }
  EXPECT_NEAR(out[best].time, clickTime, 0.5 * H / kReassRate + 1e-9);
  double rest = 0.0;
  for (std::size_t i = 0; i < energy.size(); ++i) {
    if (i != best) rest += energy[i];
  }
  EXPECT_LT(rest, 0.02 * energy[best]);
}

}  // namespace
