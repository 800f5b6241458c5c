// Transformation set-ups driven like a host drives them: a C99 host streams a sine through
// them, and the setters reach the engine's real-time slots.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/trv_c_api.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/driver/module_factories.h"

extern "C" {
int trv_c_host_stream_sine(void* handle, double cents, double stretch, double seconds, float* out,
                           int capacity);
void* trv_c_host_transform(int window);
void* trv_c_host_vomtrel(int window);
void trv_c_host_set_mode(int mode);
int trv_c_host_refused(char* text, int length);
}

using namespace trv_2_99_115;

namespace {

void loadSetupMessages() {
  static bool loaded = false;
  if (!loaded) {
    std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
    loadMessageFiles(directory, "english");
    loaded = true;
  }
}

bool hasAnalysis() {
  return engineModuleFactories().fft.make != nullptr;
}

// Frequency (2 Hz grid, 300 to 1000 Hz) of the strongest component of 4096 Hann-windowed
// samples from the middle of the signal, by a direct DFT.
double peakFrequency(const std::vector<float>& s) {
  const std::size_t n = 4096;
  const std::size_t start = s.size() / 2 - n / 2;
  double best = 0.0;
  double bestMag = -1.0;
  for (double f = 300.0; f <= 1000.0; f += 2.0) {
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * i / n);
      const double ph = 2.0 * 3.14159265358979323846 * f * i / 44100.0;
      re += w * s[start + i] * std::cos(ph);
      im -= w * s[start + i] * std::sin(ph);
    }
    const double mag = re * re + im * im;
    if (mag > bestMag) {
      bestMag = mag;
      best = f;
    }
  }
  return best;
}

struct StreamResult {
  int frames;
  double peak;
};

StreamResult streamSine(void* (*setup)(int), double cents, double stretch) {
  loadSetupMessages();
  void* h = setup(2048);
  EXPECT_NE(h, nullptr) << errorMessageText();
  if (h == nullptr) return {-1, 0.0};
  std::vector<float> out(44100 * 3);
  const int got =
      trv_c_host_stream_sine(h, cents, stretch, 1.0, out.data(), static_cast<int>(out.size()));
  trv_deinit(h);
  EXPECT_GT(got, 8192) << errorMessageText();
  if (got <= 8192) return {got, 0.0};
  out.resize(static_cast<std::size_t>(got));
  return {got, peakFrequency(out)};
}

TEST(SetupStream, CHostTransposesAndStretchesASine) {
  ASSERT_TRUE(hasAnalysis()) << "the engine has no STFT analysis module";
  // Transposition by resampling (mode 0): the octave keeps the length.
  trv_c_host_set_mode(0);
  const StreamResult plain = streamSine(&trv_c_host_transform, 0.0, 1.0);
  EXPECT_NEAR(plain.peak, 440.0, 4.0);
  EXPECT_NEAR(plain.frames, 44100, 2048 + 300);
  const StreamResult octave = streamSine(&trv_c_host_transform, 1200.0, 1.0);
  EXPECT_NEAR(octave.peak, 880.0, 6.0);
  EXPECT_NEAR(octave.frames, 44100, 2048 + 300);
  const StreamResult slow = streamSine(&trv_c_host_transform, 0.0, 2.0);
  EXPECT_NEAR(slow.peak, 440.0, 4.0);
  EXPECT_NEAR(slow.frames, 88200, 2 * 2048 + 600);
}

TEST(SetupStream, CHostStretchesThroughTheVariantSetUp) {
  ASSERT_TRUE(hasAnalysis()) << "the engine has no STFT analysis module";
  const StreamResult plain = streamSine(&trv_c_host_vomtrel, 0.0, 1.0);
  EXPECT_NEAR(plain.peak, 440.0, 4.0);
  EXPECT_NEAR(plain.frames, 44100, 2048 + 300);
  const StreamResult slow = streamSine(&trv_c_host_vomtrel, 0.0, 2.0);
  EXPECT_NEAR(slow.peak, 440.0, 4.0);
  EXPECT_NEAR(slow.frames, 88200, 2 * 2048 + 600);
}

TEST(SetupStream, RefusedSetUpsGiveNullAndAText) {
  char text[256] = {0};
  EXPECT_EQ(trv_c_host_refused(text, sizeof text), 1);
  EXPECT_NE(std::string(text).find("channel count 0"), std::string::npos) << text;
  EXPECT_EQ(trv_init_transform(1, 0, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0), nullptr);
  EXPECT_EQ(trv_init_transform(1, 1024, 60, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0), nullptr);
  EXPECT_EQ(vomtrel098(0, 1024, 0, 44100, 0, 4.0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(trv_init_cf_transform(1, 1024, 0, 44100, 44100, 1.0, 4.0, 512, 0x2, 5), nullptr);
  EXPECT_NE(errorMessageText().find("unknown transposition domain selection"), std::string::npos);
  // An engine that does not accept its rate: null, and the engine's reason.
  loadSetupMessages();
  EXPECT_EQ(trv_init_transform(1, 1024, 1, -5, 0, 1.0, 4.0, 1, 512, 0, 2, 0), nullptr);
  EXPECT_THROW(initResample(1, 256, 44100, 0, 50), TRVError);
}

// Slot values of the main engine as a vector.
std::vector<double> slotValues(TRV_handleS* h) {
  const auto& v = h->mMainHandle->rtParams;
  return std::vector<double>(v.begin(), v.end());
}

TEST(SetupStream, SettersWithoutSlotsChangeOnlyThePendingTransposition) {
  ASSERT_TRUE(hasAnalysis()) << "the engine has no STFT analysis module";
  loadSetupMessages();
  auto* h = static_cast<TRV_handleS*>(trv_c_host_transform(1024));
  ASSERT_NE(h, nullptr) << errorMessageText();
  EXPECT_EQ(h->mKind, 1);
  EXPECT_EQ(h->mFrontEnd, nullptr);
  const std::vector<double> before = slotValues(h);
  h->mParamsPending = false;
  trv_set_f0max(h, 300.0);
  trv_set_lpcorder(h, 30);
  trv_set_env_rescale(h, 1.0, 2.0);
  trv_set_noise_err(h, 0.5);
  trv_setSNReMixVal(h, 1.0, 2.0, 0.5);
  trv_setTrReMixVal(h, 1.0, 2.0, 3.0);
  EXPECT_FALSE(h->mParamsPending);
  const std::vector<double> after = slotValues(h);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(before[i] == after[i] || (std::isnan(before[i]) && std::isnan(after[i])));
  }
  trv_set_transpose_ke(h, 300.0, 250.0);
  EXPECT_TRUE(h->mParamsPending);
  EXPECT_EQ(h->mTransposeKeepEnv, 300.0);
  trv_deinit(h);
}

TEST(SetupStream, SlotWritesAndTheErrorLevelClamp) {
  EXPECT_EQ(clampErrorLevel(-0.5), 0.0);
  EXPECT_EQ(clampErrorLevel(0.0), 0.0);
  EXPECT_EQ(clampErrorLevel(0.25), 0.25);
  EXPECT_EQ(clampErrorLevel(2.0), 1.0);
  EXPECT_EQ(clampErrorLevel(std::nan("")), 1.0);
}

}  // namespace

namespace {

TEST(SetupStream, RealTimeTransformCarriesItsSlotsAndFrontEnd) {
  ASSERT_TRUE(hasAnalysis()) << "the engine has no STFT analysis module";
  loadSetupMessages();
  BasicProcessingParams b{};
  b.windowType = 2;
  b.windowSize = 2048;
  b.inputRate = 44100;
  b.processingRate = 22050;
  b.channels = 1;
  b.transpositionMode = eTransResample;
  b.vuRemixMode = 1;
  b.transientRemix = true;
  const OSControlParams os{4.0, 4.0, 4.0 * 1.3333333333333333};
  TRV_handleS* h = init_cf_transform(b, os, nullptr, nullptr, nullptr, nullptr, 0, false);
  ASSERT_NE(h, nullptr) << errorMessageText();
  EXPECT_EQ(h->mKind, 1);
  ASSERT_NE(h->mFrontEnd, nullptr);
  EXPECT_EQ(getWindowSize(h->mMainHandle, 0), 1024);
  EXPECT_EQ(h->mVuErrLevSlot, 0);
  EXPECT_EQ(h->mVuRemixSlot1, 1);
  EXPECT_EQ(h->mVuRemixSlot2, 2);
  EXPECT_EQ(h->mTdAmpFacSlot, 3);
  EXPECT_EQ(h->mTdRelaxSlot, 4);
  EXPECT_EQ(h->mTdRelaxToSlot, 5);
  EXPECT_EQ(h->mEnvF0MaxSlot, -1);
  ASSERT_GE(h->mMainHandle->rtParams.size(), 6u);
  set_noise_err(h, 2.0);
  EXPECT_EQ(h->mMainHandle->rtParams[0], 1.0);
  set_noise_err(h, -0.5);
  EXPECT_EQ(h->mMainHandle->rtParams[0], 0.0);
  setSNReMixVal(h, 0.25, 0.75, std::nan(""));
  EXPECT_EQ(h->mMainHandle->rtParams[1], 0.25);
  EXPECT_EQ(h->mMainHandle->rtParams[2], 0.75);
  EXPECT_EQ(h->mMainHandle->rtParams[0], 1.0);
  setTrReMixVal(h, 2.0, 3.0, 4.0);
  EXPECT_EQ(h->mMainHandle->rtParams[3], 2.0);
  EXPECT_EQ(h->mMainHandle->rtParams[4], 3.0);
  EXPECT_EQ(h->mMainHandle->rtParams[5], 4.0);
  // A slot-less control leaves every value alone.
  const std::vector<double> before = slotValues(h);
  set_f0max(h, 200.0);
  set_lpcorder(h, 30);
  set_env_rescale(h, 1.0, 2.0);
  EXPECT_EQ(slotValues(h), before);
  deinit(h);
}

TEST(SetupStream, EngineFailureAfterTheFrontEndStartedReleasesIt) {
  loadSetupMessages();
  BasicProcessingParams b{};
  b.windowSize = 2048;
  b.inputRate = 44100;
  b.processingRate = 22050;
  b.channels = 1;
  b.transpositionMode = eTransNone;
  // The front end starts, then the main engine refuses its output rate; LeakSanitizer shows
  // that the front end is released.
  const OSControlParams os{4.0, 4.0, 4.0};
  const MA_EnvelopeParams badType{2.0, 513, 1, false, false, false, false};
  EXPECT_EQ(init_cf_transform(b, os, nullptr, nullptr, nullptr, &badType, 0, false), nullptr);
  EXPECT_NE(errorMessageText().find("envelope type is not suitable"), std::string::npos);
  b.outputRate = -3;
  EXPECT_EQ(init_cf_transform(b, os, nullptr, nullptr, nullptr, nullptr, 0, false), nullptr);
  EXPECT_NE(errorMessageText(), "");
}

}  // namespace

namespace {

TEST(SetupStream, CrossSynthesisSlotsHoldTheInitialValues) {
  ASSERT_TRUE(hasAnalysis()) << "the engine has no STFT analysis module";
  loadSetupMessages();
  void* v =
      trv_init_crossX(1, 1024, 1024, 0, 44100, 4.0, 1.0, 0.5, 0.25, 0.125, 2.0, 3.0, 512, 0.7, 1);
  ASSERT_NE(v, nullptr) << "the cross engine does not start: " << errorMessageText();
  auto* h = static_cast<TRV_handleS*>(v);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(h->mCrossXSlots[k], k);
  const std::vector<double> start = slotValues(h);
  ASSERT_GE(start.size(), 6u);
  EXPECT_EQ((std::vector<double>(start.begin(), start.begin() + 6)),
            (std::vector<double>{1.0, 0.5, 0.25, 0.125, 2.0, 3.0}));
  trv_set_crossx_params(h, 6, 5, 4, 3, 2, 1);
  const std::vector<double> after = slotValues(h);
  EXPECT_EQ((std::vector<double>(after.begin(), after.begin() + 6)),
            (std::vector<double>{6, 5, 4, 3, 2, 1}));
  trv_set_crossx_params(nullptr, 1, 1, 1, 1, 1, 1);
  trv_deinit(h);
  // A transformation handle has no cross slots.
  auto* t = static_cast<TRV_handleS*>(trv_c_host_transform(1024));
  ASSERT_NE(t, nullptr);
  const std::vector<double> before = slotValues(t);
  trv_set_crossx_params(t, 1, 1, 1, 1, 1, 1);
  const std::vector<double> unchanged = slotValues(t);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(before[i] == unchanged[i] || (std::isnan(before[i]) && std::isnan(unchanged[i])));
  }
  trv_deinit(t);
}

}  // namespace

#include "engine/api/setup/analysis_setup.h"

namespace {

TEST(SetupStream, AnalysisSetUpsStartOrSayWhy) {
  loadSetupMessages();
  // Behind a front end (44.1 kHz to 17.6 kHz): a failing engine releases it (LeakSanitizer).
  TRV_handleS* t =
      initTransdetect(1, 2048, 0, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 0.0, 8000.0, 10, 5, 1, 0.05);
  if (t != nullptr) {
    EXPECT_EQ(t->mKind, eKindTransient);
    EXPECT_NE(t->mFrontEnd, nullptr);
    const std::vector<double> before = slotValues(t);
    set_td_thresholds(t, 0.1, 0.2);
    EXPECT_EQ(slotValues(t).size(), before.size());
    deinit(t);
  } else {
    EXPECT_NE(errorMessageText(), "");
  }
  TRV_handleS* p = initPitchPerc(1, 2048, 1, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 100.0, 3000.0, 10, 5,
                                 1, 50.0, 5000.0, 0.5, 0.3, 0.0, 0.05);
  if (p != nullptr) {
    EXPECT_EQ(p->mKind, eKindF0);
    EXPECT_EQ(p->mTdThreshSlots[0], 0);
    EXPECT_EQ(p->mTdThreshSlots[1], 1);
    set_td_thresholds(p, 0.1, 0.2);
    ASSERT_GE(p->mMainHandle->rtParams.size(), 2u);
    EXPECT_EQ(p->mMainHandle->rtParams[0], 0.1);
    EXPECT_EQ(p->mMainHandle->rtParams[1], 0.2);
    deinit(p);
  } else {
    EXPECT_NE(errorMessageText(), "");
  }
  TRV_handleS* f =
      initF0Estimate(1, 2048, 1, 44100, 4.0, 2, 50.0, 800.0, 4000.0, 1.0, 0.26, 0.14, 4.0);
  if (f != nullptr) {
    EXPECT_EQ(f->mKind, eKindF0);
    deinit(f);
  } else {
    EXPECT_NE(errorMessageText(), "");
  }
  setquiet(0);
  EXPECT_THROW(initF0Estimate(1, 2048, 1, 44100, 4.0, 9, 50, 800, 4000, 1, 2, 3, 4), TRVError);
}

}  // namespace

#include "engine/api/setup/multi_analysis.h"
#include "engine/api/setup/synthesis_setup.h"
#include "tests/support/setup_records.h"

namespace {

using trv_test::monoCommonParams;

TEST(SetupStream, SynthesisSetUpStartsOrSaysWhy) {
  loadSetupMessages();
  const AnaSyntCommonParams c = monoCommonParams();
  TRV_handleS* h = initSynthesis(c, nullptr, nullptr, 0.0);
  setquiet(0);
  if (h == nullptr) {
    EXPECT_NE(errorMessageText(), "");
    return;
  }
  EXPECT_EQ(h->mKind, eKindTransform);
  EXPECT_EQ(h->mEnvScaleSlot1, 0);
  EXPECT_EQ(h->mEnvScaleSlot2, 1);
  EXPECT_EQ(h->mEnvWarpSlot, 2);
  EXPECT_EQ(h->mEnvRdSlot, 3);
  EXPECT_EQ(h->mVuErrLevSlot, -1);
  set_env_rescale(h, 0.5, 0.25);
  ASSERT_GE(h->mMainHandle->rtParams.size(), 2u);
  EXPECT_EQ(h->mMainHandle->rtParams[0], 0.5);
  EXPECT_EQ(h->mMainHandle->rtParams[1], 0.25);
  deinit(h);
}

// The set-ups with an envelope-warp control arm it in the engine's block store: one block per
// control holding the identity warp (0, rate) -> (0, rate), its number in the control's slot.
TEST(SetupStream, SetUpsArmTheirEnvelopeWarpControls) {
  loadSetupMessages();
  auto expectIdentity = [](const TRV_handleS* h, int slot, int block, float rate) {
    const P_handle& e = *h->mMainHandle;
    ASSERT_GT(e.rtBlocks.blocks.size(), static_cast<std::size_t>(block));
    const RtBlock& b = e.rtBlocks.blocks[static_cast<std::size_t>(block)];
    ASSERT_EQ(b.size(), 4);
    const float* v = e.rtBlocks.values.data() + b.first;
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0.0f, rate, 0.0f, rate}));
    ASSERT_GT(e.rtParams.size(), static_cast<std::size_t>(slot));
    EXPECT_EQ(e.rtParams[static_cast<std::size_t>(slot)], block);
  };
  const AnaSyntCommonParams c = monoCommonParams();
  TRV_handleS* synthesis = initSynthesis(c, nullptr, nullptr, 0.0);
  setquiet(0);
  ASSERT_NE(synthesis, nullptr) << errorMessageText();
  expectIdentity(synthesis, synthesis->mEnvWarpSlot, 0, 44100.0f);
  deinit(synthesis);

  // Flag 0x200: envelope scaling and warp; processed at 22.05 kHz behind a front end.
  auto* cf = static_cast<TRV_handleS*>(
      trv_init_cf_transform(1, 2048, 1, 44100, 22050, 0.0, 8.0, 512, 0x200u, 0));
  ASSERT_NE(cf, nullptr) << errorMessageText();
  EXPECT_NE(cf->mFrontEnd, nullptr);
  expectIdentity(cf, cf->mEnvWarpSlot, 0, 22050.0f);
  deinit(cf);

  // A spectrum and an envelope analysis, both scaled: both controls live in the front engine.
  const MA_EnvelopeParams env{2.0, 513, 0, false, true, false, false};
  const SpectrumParams spectrum{nullptr, nullptr, -1.0, &env};
  TRV_handleS* multi = initMultiZuzorors(c, 4.0, &spectrum, nullptr, nullptr, nullptr, &env, 0.0);
  setquiet(0);
  ASSERT_NE(multi, nullptr) << errorMessageText();
  EXPECT_EQ(multi->mKind, eKindMultiFront);
  EXPECT_EQ(multi->mEnvWarpBlock, 0);
  EXPECT_EQ(multi->mMAEnvWarpBlock, 1);
  expectIdentity(multi, multi->mEnvWarpSlot, 0, 44100.0f);
  expectIdentity(multi, multi->mMAEnvWarpSlot, 1, 44100.0f);
  deinit(multi);
}

}  // namespace
