// The FFT pre-processing module: its factory and FFT size, connection, the frequency estimates
// of a sinusoid by phase difference and by reassignment, the DC and Nyquist bins, zero frames,
// the window-centred complex spectrum against a naive DFT, the reassignment terms of an impulse,
// the request clean-up, reset, the errors and the printed settings.
#include "engine/analysis/fft_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/tests/fft_test_support.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/registered_signatures.h"
#include "engine/graph/fft_frame.h"

namespace {

using namespace trv_2_99_115;
using fft_test::fillFrame;
using fft_test::sine;

constexpr double kRate = 44100.0;

class PreFft : public ::testing::Test {
 protected:
  void SetUp() override { fft_test::loadFftTestMessages(); }

  // A connected module for windows of W samples and the FFT size asked, with `request`.
  Fft_Module& make(int W, int fftSize, int request, bool sse = true) {
    handle_ = fft_test::makeHandle(W, kRate);
    handle_->sseSimple = sse;
    handle_->analysis[0].fftSizeArg = fftSize;
    handle_->analysisShared.preFftRequest[0] = request;
    module_.reset(static_cast<Fft_Module*>(
        new_fft_preprocessor(handle_.get(), 0, 0, &handle_->analysis[0], false)));
    input_ = std::make_unique<DataFrame>(W, 0x1000, true);
    input_->fhead.sampleRate = kRate;
    module_->connect(input_.get());
    return *module_;
  }
  FftFrame& out() { return *static_cast<FftFrame*>(module_->mOutput); }

  // Runs frame `index` of x with the step `hop` (the first frame starts at sample 0).
  void runFrame(int W, double hop, int index, const std::function<double(double)>& x) {
    fillFrame(*input_, W, kRate, hop, static_cast<long>(index * hop), x);
    ASSERT_EQ(module_->run(true), 0);
  }

  trv_test::PrintCapture capture_;
  std::unique_ptr<P_handle> handle_;
  std::unique_ptr<Fft_Module> module_;
  std::unique_ptr<DataFrame> input_;
};

int peakBin(const FftFrame& f) {
  int best = 0;
  for (int k = 1; k < f.mAmp.size(); ++k) {
    if (f.mAmp[k] > f.mAmp[best]) best = k;
  }
  return best;
}

TEST_F(PreFft, FactoryRaisesTheSizeToAPowerOfTwoWithAWarning) {
  auto h = fft_test::makeHandle(512, kRate);
  for (const auto& [asked, used, warned] : std::vector<std::tuple<int, int, bool>>{
           {1000, 1024, true}, {1024, 1024, false}, {1, 2, true}, {0, 2, true}, {2, 2, false}}) {
    capture_.take();
    h->fftSizeRounded[1] = false;  // the warning is given once per input and run
    h->analysis[1].fftSizeArg = asked;
    std::unique_ptr<Module> m(new_fft_preprocessor(h.get(), 2, 1, &h->analysis[1], false));
    auto* fm = static_cast<Fft_Module*>(m.get());
    EXPECT_EQ(fm->mFftSize, used);
    EXPECT_EQ(h->fftSize[1], used);
    EXPECT_EQ(h->getFFTSize(1), used);
    EXPECT_EQ(fm->mKind, 2560);
    EXPECT_EQ(fm->mFormat, 7936);
    EXPECT_EQ(fm->mTrack, 1);
    EXPECT_EQ(fm->mChannel, 2);
    EXPECT_STREQ(fm->mName, "fft preprocessing module");
    const std::string text = capture_.take();
    if (warned) {
      EXPECT_EQ(text, "<notpower " + std::to_string(asked) + " " + std::to_string(used) + ">");
    } else {
      EXPECT_EQ(text, "");
    }
  }
  // Said once for the input: its other channels' modules take the size silently.
  h->fftSizeRounded[1] = false;
  h->analysis[1].fftSizeArg = 1000;
  std::unique_ptr<Module> first(new_fft_preprocessor(h.get(), 0, 1, &h->analysis[1], false));
  EXPECT_EQ(capture_.take(), "<notpower 1000 1024>");
  std::unique_ptr<Module> again(new_fft_preprocessor(h.get(), 1, 1, &h->analysis[1], false));
  EXPECT_EQ(static_cast<Fft_Module*>(again.get())->mFftSize, 1024);
  EXPECT_EQ(capture_.take(), "");
}

// A 1 kHz sine, N = W = 1024, hop 128: the peak is bin 23 and its phase-difference estimate is
// within 0.1 Hz from the second frame on, in both kernel forms.
TEST_F(PreFft, SineFrequencyByPhaseDifference) {
  for (bool sse : {false, true}) {
    make(1024, 1024, ePreFftAmp | ePreFftPhase | ePreFftFreq, sse);
    for (int i = 0; i < 8; ++i) {
      runFrame(1024, 128.0, i, sine(1000.0, kRate));
      ASSERT_EQ(peakBin(out()), 23);
      EXPECT_FALSE(out().fhead.extInfo.mBoolFlag1);  // not by reassignment
      EXPECT_TRUE(out().mFreInUse);
      if (i >= 1) {
        EXPECT_NEAR(out().mFre[23], 1000.0, 0.1) << "frame " << i << " sse " << sse;
      }
    }
    EXPECT_EQ(out().mFR.size(), 0);
    EXPECT_EQ(out().mComplex.size(), 0);
  }
}

// Hop 600 is more than W/2: from the second frame on the estimate comes from the derivative
// window, within 1 Hz; the reassignment terms it needed are not handed on.
TEST_F(PreFft, SineFrequencyByReassignmentBeyondHalfAWindow) {
  make(1024, 1024, ePreFftFreq);
  for (int i = 0; i < 5; ++i) {
    runFrame(1024, 600.0, i, sine(1000.0, kRate));
    EXPECT_EQ(out().fhead.extInfo.mBoolFlag1, i >= 1);
    if (i >= 1) {
      EXPECT_NEAR(out().mFre[23], 1000.0, 1.0) << "frame " << i;
    }
    EXPECT_EQ(out().mFR.size(), 0);
    EXPECT_EQ(out().mAmpPha.size(), 0);  // used as the FFT buffer only
    EXPECT_EQ(out().mFre.size(), 513);
  }
  // Exactly W/2 still takes the phase difference; a step of 1 sample the reassignment.
  runFrame(1024, 512.0, 5, sine(1000.0, kRate));
  EXPECT_FALSE(out().fhead.extInfo.mBoolFlag1);
  runFrame(1024, 1.0, 6, sine(1000.0, kRate));
  EXPECT_TRUE(out().fhead.extInfo.mBoolFlag1);
}

TEST_F(PreFft, DcAndNyquistBins) {
  make(256, 256, ePreFftAmp | ePreFftPhase | ePreFftFreq);
  for (int i = 0; i < 3; ++i) runFrame(256, 64.0, i, [](double) { return 0.5; });
  EXPECT_EQ(peakBin(out()), 0);
  EXPECT_EQ(out().mFre[0], 0.0f);
  EXPECT_EQ(out().mPha[0], 0.0f);
  // Alternating samples: all energy at N/2, of a steady sign over an even hop.
  for (int i = 3; i < 6; ++i) {
    runFrame(256, 64.0, i, [](double n) { return std::fmod(n, 2.0) == 0.0 ? 1.0 : -1.0; });
    EXPECT_EQ(peakBin(out()), 128);
    EXPECT_EQ(out().mFre[128], static_cast<float>(kRate * 0.5)) << i;
  }
}

TEST_F(PreFft, StepZeroOnTheFirstFrameEndsTheRun) {
  make(256, 256, ePreFftFreq);
  fillFrame(*input_, 256, kRate, 0.0, 0, sine(1000.0, kRate));
  try {
    module_->run(true);
    FAIL() << "no error";
  } catch (const KernelExit& e) {
    EXPECT_NE(std::string(e.what()).find("<inputstep0>"), std::string::npos) << e.what();
  }
}

// A zero frame has zero phases: the phase memory becomes zero with it, so the frame after it is
// measured as a first frame is (the synthesis starts its phases from zero after a zero frame).
TEST_F(PreFft, ZeroFrameGivesZerosAndClearsThePhaseMemory) {
  const int all = 0x1ff;
  make(256, 256, all);
  runFrame(256, 64.0, 0, sine(3000.0, kRate));
  fillFrame(*input_, 256, kRate, 64.0, 64, sine(3000.0, kRate));
  input_->mZeroFrame = true;
  ASSERT_EQ(module_->run(true), 0);
  const FftFrame& f = out();
  EXPECT_TRUE(f.mZeroFrame);
  EXPECT_EQ(f.mBD.size(), 256);
  EXPECT_EQ(f.mComplex.size(), 128);
  EXPECT_EQ(f.mComplexTrend.size(), 128);
  EXPECT_EQ(f.mAmpPha.size(), 258);
  EXPECT_EQ(f.mFre.size(), 129);
  EXPECT_TRUE(f.mFreInUse);
  for (const auto* v : {&f.mBD, &f.mAmpPha, &f.mFre, &f.mFR, &f.mTR, &f.mDD}) {
    for (int i = 0; i < v->size(); ++i) ASSERT_EQ((*v)[i], 0.0f);
  }
  EXPECT_EQ(f.mFR.size(), 129);
  for (int k = 0; k < module_->mPrevPhase.size(); ++k) ASSERT_EQ(module_->mPrevPhase[k], 0.0f);

  input_->mZeroFrame = false;
  runFrame(256, 64.0, 2, sine(3000.0, kRate));
  const std::vector<float> afterZero(out().mFre.data(), out().mFre.data() + out().mFre.size());
  module_->reset();
  runFrame(256, 64.0, 2, sine(3000.0, kRate));
  EXPECT_EQ(std::vector<float>(out().mFre.data(), out().mFre.data() + out().mFre.size()),
            afterZero);
}

// The complex spectra against a naive DFT in long double: the trend spectrum is the DFT of the
// windowed frame placed at sample 0, the complex one turns bin k by k pi (W - 1) / N.
TEST_F(PreFft, ComplexSpectraAgainstANaiveDft) {
  const int W = 48, N = 64;
  make(W, N, ePreFftComplex | ePreFftComplexTrend | ePreFftSignal);
  runFrame(W, 8.0, 0, [](double n) { return std::cos(0.3 * n) + 0.25 * std::sin(1.7 * n + 1); });
  const FftFrame& f = out();
  const SWindow& window = handle_->windows[0].back();
  ASSERT_EQ(f.mComplex.size(), N / 2 + 1);  // the storage of the transform
  ASSERT_EQ(f.mCplx.size(), N / 2);
  for (int k = 1; k < N / 2; ++k) {
    std::complex<long double> X = 0;
    for (int m = 0; m < W; ++m) {
      const long double x = static_cast<long double>(input_->mBD[m]) * window.win[m];
      X += x * std::polar(1.0L, -2.0L * M_PI * k * m / N);
    }
    const std::complex<long double> centred = X * std::polar(1.0L, M_PI * k * (W - 1.0L) / N);
    const float* trend = reinterpret_cast<const float*>(f.mComplexTrend.data());
    const float* cplx = reinterpret_cast<const float*>(f.mComplex.data());
    EXPECT_NEAR(trend[2 * k], static_cast<double>(X.real()), 1e-4) << k;
    EXPECT_NEAR(trend[2 * k + 1], static_cast<double>(X.imag()), 1e-4) << k;
    EXPECT_NEAR(cplx[2 * k], static_cast<double>(centred.real()), 1e-4) << k;
    EXPECT_NEAR(cplx[2 * k + 1], static_cast<double>(centred.imag()), 1e-4) << k;
  }
  for (int m = 0; m < W; ++m) EXPECT_FLOAT_EQ(f.mBD[m], input_->mBD[m] * window.win[m]);
  EXPECT_FLOAT_EQ(f.fhead.extInfo.mNormFact, 2.0f * window.normfact);
  EXPECT_FLOAT_EQ(f.mNormFactEnergy, 4.0f * window.normfactEnergy);
  EXPECT_EQ(f.mAmpPha.size(), 0);
  EXPECT_EQ(f.mFre.size(), 0);
  EXPECT_FALSE(f.mFreInUse);
}

// An impulse at m0: every bin's time offset Re(T conj X) / |X|^2 is m0 - (W - 1)/2, none is
// cleared, and the squared terms are |T conj X|^2.
TEST_F(PreFft, TimeReassignmentOfAnImpulse) {
  const int W = 64, N = 128, m0 = 40;
  make(W, N, ePreFftTReass | ePreFftTReassD | ePreFftAmp);
  runFrame(W, 16.0, 0, [](double n) { return n == m0 ? 1.0 : 0.0; });
  const FftFrame& f = out();
  ASSERT_EQ(f.mTR.size(), N / 2 + 1);
  ASSERT_EQ(f.mDD.size(), N / 2 + 1);
  EXPECT_EQ(f.mDD[0], W * 0.5f);
  const float w = handle_->windows[0].back().win[m0];
  for (int k = 1; k < N / 2; ++k) {
    const double power = f.mAmp[k] * f.mAmp[k];
    ASSERT_NEAR(f.mTR[k] / power, m0 - (W - 1) / 2.0, 1e-3) << k;
    const double t = (m0 - (W - 1) / 2.0) * w;
    ASSERT_NEAR(f.mDD[k], t * t * power, 1e-3 * t * t * power) << k;
  }
  EXPECT_EQ(f.mFR.size(), 0);
}

TEST_F(PreFft, ResetMakesTheNextFrameAFirstOneWithZeroPhaseMemory) {
  make(256, 256, ePreFftFreq);
  std::vector<float> first;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 3; ++i) runFrame(256, 64.0, i, sine(2000.0, kRate));
    if (pass == 0) {
      first.assign(out().mFre.data(), out().mFre.data() + out().mFre.size());
      module_->reset();
      EXPECT_TRUE(module_->mFirstFrame);
      for (int k = 0; k < module_->mPrevPhase.size(); ++k) ASSERT_EQ(module_->mPrevPhase[k], 0.0f);
    }
  }
  EXPECT_EQ(std::vector<float>(out().mFre.data(), out().mFre.data() + out().mFre.size()), first);
}

TEST_F(PreFft, EndOfDataLeavesTheSpectraAndReturnsMinusOne) {
  make(256, 256, ePreFftAmp);
  runFrame(256, 64.0, 0, sine(2000.0, kRate));
  const std::vector<float> amps(out().mAmpPha.data(), out().mAmpPha.data() + 258);
  input_->fhead.eof = true;
  EXPECT_EQ(module_->run(true), -1);
  EXPECT_TRUE(out().fhead.eof);
  EXPECT_EQ(std::vector<float>(out().mAmpPha.data(), out().mAmpPha.data() + 258), amps);
  EXPECT_FALSE(module_->mFirstFrame);
}

TEST_F(PreFft, WindowErrorsEndTheRun) {
  make(256, 256, ePreFftAmp);
  // A frame length that is not in the window table.
  fillFrame(*input_, 200, kRate, 64.0, 0, sine(2000.0, kRate));
  EXPECT_THROW(module_->run(true), KernelExit);
  // A window length that differs from the samples given.
  fillFrame(*input_, 256, kRate, 64.0, 0, sine(2000.0, kRate));
  input_->fhead.extInfo.windowSize = 255;
  EXPECT_THROW(module_->run(true), KernelExit);
  // A window longer than the FFT.
  make(512, 256, ePreFftAmp);
  fillFrame(*input_, 512, kRate, 64.0, 0, sine(2000.0, kRate));
  try {
    module_->run(true);
    FAIL();
  } catch (const KernelExit& e) {
    EXPECT_NE(std::string(e.what()).find("<windowtoobig 512 256>"), std::string::npos);
  }
}

TEST_F(PreFft, PartialModeMismatchIsRefusedAtConnection) {
  auto h = fft_test::makeHandle(256, kRate);
  h->analysis[0].fftSizeArg = 256;
  std::unique_ptr<Module> m(new_fft_preprocessor(h.get(), 0, 0, &h->analysis[0], true));
  DataFrame in(256, 0x1000, true);
  in.fhead.sampleRate = kRate;
  try {
    m->connect(&in);
    FAIL();
  } catch (const KernelExit& e) {
    EXPECT_NE(std::string(e.what()).find("<partialmismatch on>"), std::string::npos);
  }
}

// Partial input: the frames carry some spectra already. The windowed signal comes back from the
// complex spectrum by an inverse FFT; a requested part that the frame lacks ends the run.
TEST_F(PreFft, PartialInputCompletesTheFrame) {
  const int W = 48, N = 64;
  // The frame a normal module makes, as the partial input delivers it.
  make(W, N, ePreFftComplex | ePreFftSignal);
  runFrame(W, 8.0, 0, sine(5000.0, kRate));
  FftFrame given(N + 2);
  given.assignTo(out());
  given.mBD.resize(0);
  given.mCode = kFftModuleFormat;
  given.fhead.extInfo.windowSize = W;
  const std::vector<float> windowed(out().mBD.data(), out().mBD.data() + W);

  auto h = fft_test::makeHandle(W, kRate);
  h->analysis[0].fftSizeArg = N;
  h->analysisShared.preFftRequest[0] = ePreFftSignal | ePreFftComplex | ePreFftAmp;
  std::unique_ptr<Module> m(new_fft_preprocessor(h.get(), 0, 0, &h->analysis[0], true));
  given.fhead.sampleRate = kRate;
  m->connect(&given);
  ASSERT_EQ(m->run(true), 0);
  const FftFrame& f = *static_cast<FftFrame*>(m->mOutput);
  ASSERT_EQ(f.mBD.size(), W);
  for (int i = 0; i < W; ++i) EXPECT_NEAR(f.mBD[i], windowed[static_cast<std::size_t>(i)], 1e-5);
  ASSERT_EQ(f.mCplx.size(), N / 2);
  EXPECT_EQ(f.mAmpPha.size(), N + 2);
  const float* c = reinterpret_cast<const float*>(given.mComplex.data());
  EXPECT_NEAR(f.mAmpPha[10], std::hypot(c[10], c[11]), 1e-5);
  // Frequencies were not delivered with the frame.
  h->analysisShared.preFftRequest[0] |= ePreFftFreq;
  try {
    m->run(true);
    FAIL();
  } catch (const KernelExit& e) {
    EXPECT_NE(std::string(e.what()).find("<missing freq freq>"), std::string::npos);
  }
}

TEST_F(PreFft, PrintsItsSettings) {
  make(1024, 1024, ePreFftAmp | ePreFftSignalIfTransposed);
  capture_.take();
  module_->printInfo();
  const std::string text = capture_.take();
  EXPECT_NE(text.find("<pre-fft>"), std::string::npos);
  EXPECT_NE(text.find("specdef                        : 43.066406"), std::string::npos) << text;
  EXPECT_NE(text.find("<cond>"), std::string::npos);
  EXPECT_NE(text.find("amp"), std::string::npos);
}

TEST(PreFftMessageKeys, RegisteredWithTheArgumentsTheCodePasses) {
  trv_test::expectRegisteredSignatures({
      {"zuzoror-fft:notpower", "%d %d"},
      {"zuzoror-fft:inputstep0", "-"},
      {"zuzoror-fft:windowtoobig", "%d %d"},
      {"zuzoror-fft:fftsize", "%d"},
      {"zuzoror-fft:specdef", "%f"},
      {"zuzoror-fft:badffttype", "-"},
      {"zuzoror-fft:no_complexspectralpreserve", "-"},
      {"zuzoror-fft:complex", "-"},
      {"zuzoror-fft:linampphase", "-"},
      {"zuzoror-fft:linampfreq", "-"},
      {"zuzoror-fft:linampfreqps", "-"},
      {"zuzoror-fft:unknown", "-"},
      {"zuzoror-pre-fft:moduletype", "-"},
      {"zuzoror-pre-fft:copy-signal", "%s"},
      {"zuzoror-pre-fft:frame-cond", "-"},
      {"zuzoror-pre-fft:complex", "%s"},
      {"zuzoror-pre-fft:complex-trend", "%s"},
      {"zuzoror-pre-fft:amp", "%s"},
      {"zuzoror-pre-fft:phase", "%s"},
      {"zuzoror-pre-fft:freq", "%s"},
      {"zuzoror-pre-fft:freass", "%s"},
      {"zuzoror-pre-fft:treass", "%s"},
      {"zuzoror-pre-fft:treass-d", "%s"},
      {"zuzoror-pre-fft:partialmismatch", "%s"},
      {"zuzoror-pre-fft:partialcomplmissing", "%s %s"},
      {"window:windowtype", "%s"},
      {"leccmd:parameterrangei", "%d %d %s %d"},
      {"zuzoror:modallocerror", "-"},
      {"general:bad_alloc", "%s"},
  });
}

}  // namespace
