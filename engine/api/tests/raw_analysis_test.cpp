// Raw analysis (-Araw N): the engine's memory output delivers one FFT frame per channel and step
// holding exactly the content N asks for, checked on a stationary tone against closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "engine/api/frame/frame_api.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/tests/api_test_support.h"
#include "engine/core/p_handle.h"
#include "engine/io/output_items.h"
#include "engine/graph/fft_frame.h"

namespace {

using namespace trv_2_99_115;

constexpr double kRawRate = 44100.0;
constexpr int kRawFft = 1024;
constexpr int kRawToneBin = 10;
// A tone on the centre of bin 10 of a 1024-point FFT: a Hann window then leaves only bins 9 to 11.
constexpr double kRawToneHz = kRawToneBin * kRawRate / kRawFft;
constexpr double kRawPi = 3.141592653589793;

// An angle brought into [-pi, pi).
double rawWrap(double a) {
  return a - 2.0 * kRawPi * std::floor((a + kRawPi) / (2.0 * kRawPi));
}

// Feeds 0.3 s of the tone to a one-channel engine "-Araw <content>" and returns copies of the
// frames it queued, zero frames and frames whose window still reaches before the signal left out.
std::vector<FftFrame*> rawFramesOfTone(const char* content) {
  const api_test::Words words{"trv",    "-nmt",  "-numC", "1",     "-R44100", "-M1024",
                              "-N1024", "-Imem", "-Araw", content, "-quiet",  "--"};
  std::vector<FftFrame*> frames;
  P_handle* h = api_test::startEngine(words);
  if (h == nullptr) return frames;
  std::vector<float> tone(13230);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<float>(0.5 * std::sin(2.0 * kRawPi * kRawToneHz * i / kRawRate));
  }
  for (std::size_t done = 0; done < tone.size(); done += 1024) {
    const int n = static_cast<int>(std::min<std::size_t>(1024, tone.size() - done));
    EXPECT_GE((process<const float, const float>(h, tone.data() + done, n, nullptr, 0)), 0)
        << errorMessageText();
  }
  for (IODataTag* item : h->outItems) {
    EXPECT_EQ(item->tag, eFftFrameItem);
    if (item->tag != eFftFrameItem) continue;
    const FftFrame& f = static_cast<FftFrameTagged*>(item)->frame;
    if (f.mZeroFrame || getInTime(&f) < 1024.0 / kRawRate) continue;
    frames.push_back(new FftFrame(f));
  }
  shutdown(h);
  return frames;
}

TEST(RawAnalysis, ContentTwoGivesTheWindowCentredComplexSpectrum) {
  std::vector<FftFrame*> frames = rawFramesOfTone("2");
  ASSERT_GE(frames.size(), 5u);
  bool first = true;
  double lastTime = 0.0;
  std::complex<double> last;
  for (const FftFrame* f : frames) {
    SCOPED_TRACE(getInTime(f));
    ASSERT_EQ(f->mCplx.size(), kRawFft / 2);  // the spectrum view: bins 0 to N/2 - 1
    ASSERT_GE(f->mComplex.size(), kRawFft / 2);
    EXPECT_EQ(f->mAmpPha.size(), 0);  // nothing else was asked for
    EXPECT_EQ(f->mFre.size(), 0);
    std::vector<std::complex<double>> x(kRawFft / 2);
    int best = 0;
    for (int k = 0; k < kRawFft / 2; ++k) {
      x[k] = {f->mComplex.data()[k].real(), f->mComplex.data()[k].imag()};
      if (std::abs(x[k]) > std::abs(x[best])) best = k;
    }
    EXPECT_EQ(best, kRawToneBin);
    // Hann window centred on the phase reference: its transform is 1/2, 1/4, 1/4 on bins 0, +-1
    // and real, so the neighbours of the tone's bin hold half its value with the same phase.
    for (int k : {kRawToneBin - 1, kRawToneBin + 1}) {
      const std::complex<double> ratio = x[k] / x[kRawToneBin];
      EXPECT_NEAR(ratio.real(), 0.5, 0.02) << "bin " << k;
      EXPECT_NEAR(ratio.imag(), 0.0, 0.02) << "bin " << k;
    }
    EXPECT_LT(std::abs(x[kRawToneBin + 3]), 1e-3 * std::abs(x[kRawToneBin]));
    // From frame to frame the phase of the tone's bin turns by 2 pi f times the time step.
    const double t = getInTime(f);
    if (!first) {
      const double turn = std::arg(x[kRawToneBin] / last);
      EXPECT_NEAR(rawWrap(turn - 2.0 * kRawPi * kRawToneHz * (t - lastTime)), 0.0, 0.01);
    }
    first = false;
    lastTime = t;
    last = x[kRawToneBin];
  }
  for (FftFrame* f : frames) delete f;
}

TEST(RawAnalysis, ContentTwentyEightGivesAmplitudesPhasesAndFrequencies) {
  std::vector<FftFrame*> frames = rawFramesOfTone("28");
  std::vector<FftFrame*> complexFrames = rawFramesOfTone("2");
  ASSERT_GE(frames.size(), 5u);
  ASSERT_EQ(frames.size(), complexFrames.size());
  bool first = true;
  double lastTime = 0.0;
  double lastPhase = 0.0;
  for (std::size_t j = 0; j < frames.size(); ++j) {
    const DataFrame* f = frames[j];
    SCOPED_TRACE(getInTime(f));
    EXPECT_EQ(frames[j]->mComplex.size(), 0);  // nothing else was asked for
    const auto& amp = getAmp<float>(f);
    const auto& pha = getPha<float>(f);
    const auto& fre = getFre<float>(f);
    ASSERT_EQ(amp.size(), kRawFft / 2 + 1);
    ASSERT_EQ(pha.size(), kRawFft / 2 + 1);
    ASSERT_EQ(fre.size(), kRawFft / 2 + 1);
    // The amplitudes and phases are those of the complex spectrum of the same frame.
    const FftFrame& c = *complexFrames[j];
    for (int k = kRawToneBin - 1; k <= kRawToneBin + 1; ++k) {
      const std::complex<double> x(c.mComplex.data()[k].real(), c.mComplex.data()[k].imag());
      EXPECT_NEAR(amp[k], std::abs(x), 1e-4 * std::abs(x)) << "bin " << k;
      EXPECT_NEAR(rawWrap(pha[k] - std::arg(x)), 0.0, 1e-3) << "bin " << k;
    }
    // Every bin the tone reaches reports the tone's frequency.
    for (int k = kRawToneBin - 1; k <= kRawToneBin + 1; ++k) {
      EXPECT_NEAR(fre[k], kRawToneHz, 0.05) << "bin " << k;
    }
    const double t = getInTime(f);
    if (!first) {
      EXPECT_NEAR(
          rawWrap(pha[kRawToneBin] - lastPhase - 2.0 * kRawPi * kRawToneHz * (t - lastTime)), 0.0,
          0.01);
    }
    first = false;
    lastTime = t;
    lastPhase = pha[kRawToneBin];
  }
  for (FftFrame* f : frames) delete f;
  for (FftFrame* f : complexFrames) delete f;
}

TEST(RawAnalysis, NoNumberMeansTheComplexSpectrum) {
  const api_test::Words words{"trv",    "-nmt",  "-numC", "1",      "-R44100", "-M1024",
                              "-N1024", "-Imem", "-Araw", "-quiet", "--"};
  P_handle* h = api_test::startEngine(words);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->analysisShared.preFftRequest[0], 2);
  shutdown(h);
}

TEST(RawAnalysis, UnknownContentBitsAreRefused) {
  api_test::loadMessages();
  const char* argv[] = {"trv",    "-nmt",  "-numC", "1",    "-R44100", "-M1024",
                        "-N1024", "-Imem", "-Araw", "1026", "-quiet",  "--"};
  P_handle* h = nullptr;
  EXPECT_TRUE(trvinit(12, argv, &h, 1024, 0, nullptr));
  EXPECT_EQ(h, nullptr);
  EXPECT_NE(std::string(errorMessageText()).find("1026"), std::string::npos) << errorMessageText();
}

}  // namespace
