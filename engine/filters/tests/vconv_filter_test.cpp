// The voice-conversion filter on frames the tests build: its options and settings, the grids and
// estimator set-up of a connection, the envelope order, the conversion of all-pole spectra
// against their closed forms, the combine modes and the errors of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/filter_factories.h"
#include "engine/filters/filtre-vconv.h"
#include "engine/filters/tests/filter_test_support.h"
#include "engine/filters/tests/vconv_model_writer.h"

namespace {

using namespace filter_test;

constexpr int kVcFft = 2048;
constexpr int kVcBins = kVcFft / 2 + 1;
constexpr double kVcPi = 3.141592653589793238;

// The frequency warping of the filter in closed form: bin k of a half spectrum of `half` bins
// sits at warped position w(k), linear below the bin of 1 kHz and logarithmic above it, with the
// Nyquist bin on itself.
double warpedPosition(double k, int half, double rate) {
  const double knee = std::min(static_cast<double>(half), 2.0 * half * 1000.0 / rate);
  const double A = (std::log(half / knee) + 1.0) * knee / half;
  if (k <= std::floor(knee)) return k / A;
  return (std::log(k / knee) + 1.0) * knee / A;
}

// |1 / A(e^{jw})| for the all-pole filter whose pole pairs are (radius, angle).
double allPole(double w, const std::vector<std::pair<double, double>>& poles) {
  std::complex<double> a(1.0, 0.0);
  const std::complex<double> z1 = std::polar(1.0, -w);
  for (const auto& [r, theta] : poles) {
    a *= (1.0 - 2.0 * r * std::cos(theta) * z1 + r * r * z1 * z1);
  }
  return 1.0 / std::abs(a);
}

class VconvFilter : public ::testing::Test {
 protected:
  void SetUp() override { loadEngineMessages(); }

  std::string writeModel(const vconv_model::ModelData& m) {
    return dir.write("model" + std::to_string(++models) + ".bin", m.bytes());
  }

  // Makes the filter for `entry`, connected to `in` (when given); the construction texts are
  // collected in `err`.
  std::unique_ptr<VConv_Filtre> make(const std::string& entry, DataFrame* in,
                                     int combine = eCombineDirect, bool apply = true) {
    requests.push_back(request("vconv", entry));
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    std::unique_ptr<VConv_Filtre> f;
    try {
      f.reset(static_cast<VConv_Filtre*>(new_filtre_vconv(&requests.back(), &shared, &phaseFlag,
                                                          apply, combine, true, nullptr, 0, 0)));
      if (in != nullptr) f->connect(in);
    } catch (...) {
      testing::internal::GetCapturedStdout();
      err = testing::internal::GetCapturedStderr();
      throw;
    }
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return f;
  }

  // A frame of 1025 bins whose amplitudes are the all-pole spectrum of `poles` on the warped
  // frequency axis: a spectrum that an envelope of that order describes exactly.
  std::unique_ptr<DataFrame> allPoleFrame(const std::vector<std::pair<double, double>>& poles) {
    auto in = spectrumFrame(kVcBins);
    for (int k = 0; k < kVcBins; ++k) {
      const double w = kVcPi * warpedPosition(k, kVcFft / 2, kRate) / (kVcFft / 2);
      in->mAmp[k] = static_cast<float>(0.01 * allPole(w, poles));
    }
    return in;
  }

  // The set-up of a connection; its notice on the standard output stream is dropped.
  static void initQuietly(VConv_Filtre& f, int rate, int fftSize) {
    testing::internal::CaptureStdout();
    f.initSpectrumSize(rate, fftSize);
    testing::internal::GetCapturedStdout();
  }

  trv_test::TempDirectory dir;
  int models = 0;
  std::vector<float> shared;
  std::uint8_t phaseFlag = 0;
  std::list<FilterRequest> requests;
  std::string err;
  trv_test::PrintCapture quiet;
};

TEST_F(VconvFilter, OptionsAfterTheModelPath) {
  const std::string m = writeModel(vconv_model::shiftModel(10, 0.0));
  struct Case {
    std::string options;
    int method;
    float order;
    bool automatic;
    float scale;
    float precision;
    int mode;
    float norm;
  } cases[] = {
      {"", 1, 140, false, 1, 2, 4611, 0},
      {",", 1, 140, false, 1, 2, 4611, 0},
      {",n,ord=a100,f0sc=1.5", 2, 100, true, 1.5f, 2, 4611, 0},
      {",ord=140", 1, 140, false, 1, 2, 4611, 0},
      {",ord= 120", 1, 120, false, 1, 2, 4611, 0},
      {",ord=  a90", 1, 90, true, 1, 2, 4611, 0},
      {",0.8", 1, 140, false, 1, 2, 4611, 0.8f},
      {",mode=5,prec=3.5", 1, 140, false, 1, 3.5f, 5, 0},
      {",newton", 2, 140, false, 1, 2, 4611, 0},
      {",newton,cm", 1, 140, false, 1, 2, 4611, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto f = make(m + c.options, nullptr);
    EXPECT_EQ(f->mLsfMethod, c.method);
    EXPECT_EQ(f->mOrderParam, c.order);
    EXPECT_EQ(f->mAutoOrder, c.automatic);
    EXPECT_EQ(f->mOrderScale, c.scale);
    EXPECT_EQ(f->mPrecision, c.precision);
    EXPECT_EQ(f->mEnvMode, c.mode);
    EXPECT_EQ(f->mModel->mNormCoef, c.norm > 0.0f ? c.norm : 0.95f);
    EXPECT_STREQ(f->mName, "voice conversion filter module");
    EXPECT_EQ(f->mKind, 526);
  }
}

TEST_F(VconvFilter, TheSettingsArePrintedBeforeTheModelLoads) {
  const std::string m = writeModel(vconv_model::shiftModel(10, 0.0));
  make(m + ",n,ord=a100,f0sc=1.5", nullptr);
  const std::string settings =
      "Conversion using model: " + m +
      "\n   Global normalisation coefficient= 0.95 (the model's default)\n"
      "   Using the Newton's method (fast, but unstable with high orders)\n"
      "   order automatic with minimum related to f0 below 100\n"
      "   order scaling factor  1.5\n"
      "Conversion using model: " +
      m + "\nLoading conversion model from " + m + " ...\n";
  EXPECT_EQ(err.substr(0, settings.size()), settings);
  make(m + ",0.8", nullptr);
  EXPECT_NE(err.find("   Global normalisation coefficient= 0.8\n"
                     "   Using the companion matrix method (slow, but always stable)\n"
                     "   order fixed - max F0 for order 140\n"),
            std::string::npos)
      << err;
}

TEST_F(VconvFilter, BadOptionsAndModelsAreRefused) {
  const std::string m = writeModel(vconv_model::shiftModel(10, 0.0));
  const char* const unknown[] = {",.8", ",-1", ",,c", ",x", ",order=3"};
  for (const char* options : unknown) {
    SCOPED_TRACE(options);
    EXPECT_EQ(errorText<ParameterError>([&] { make(m + options, nullptr); }),
              "Conversion: unknown option after the comma.\n");
  }
  for (const char* options : {",ord=0", ",ord=a-5", ",f0sc=0", ",ord=1e999"}) {
    SCOPED_TRACE(options);
    EXPECT_NE(errorText<ParameterError>([&] {
                make(m + options, nullptr);
              }).find("ord= and f0sc= need a finite value above 0"),
              std::string::npos);
  }
  // A coefficient of 5 leaves no positive-definite conditional covariance for the normalisation.
  EXPECT_NE(errorText<ParameterError>([&] {
              make(m + ",5", nullptr);
            }).find("the global normalisation coefficient 5 does not suit the model"),
            std::string::npos);
  EXPECT_NE(errorText<ParameterFileError>([&] {
              make(dir.path() + "/none.bin,n", nullptr);
            }).find("cannot open the conversion model <" + dir.path() + "/none.bin>"),
            std::string::npos);
  EXPECT_EQ(errorText<kelvo::error>([&] {
              auto f = make(m, nullptr);
              f->connect(nullptr);
            }),
            "kelvo error: There is no left connection.");
}

TEST_F(VconvFilter, ConnectionPreparesGridsEstimatorAndStartGrids) {
  // Recognition dimension 21, transformation dimension 20.
  auto f = make(writeModel(vconv_model::shiftModel(20, 0.0)), nullptr);
  initQuietly(*f, 44100, 2048);
  ASSERT_EQ(f->mWarpedBins.size(), 1025);
  for (int k = 0; k <= 1024; ++k) {
    ASSERT_NEAR(f->mWarpedBins[k], warpedPosition(k, 1024, 44100.0), 2e-6 * (k + 1)) << k;
    ASSERT_EQ(f->mBinIndex[k], static_cast<float>(k));
  }
  EXPECT_EQ(f->mWarpedBins[1024], 1024.0f);
  EXPECT_EQ(f->mEnvelopeWarped.size(), 1025);
  EXPECT_EQ(f->mConvEnvelopeWarped.size(), 1025);
  EXPECT_EQ(f->mLejaOrder.size(), 20);
  for (const auto* g : {&f->mNewtonStartSource1, &f->mNewtonStartSource2, &f->mNewtonStartTarget1,
                        &f->mNewtonStartTarget2}) {
    ASSERT_EQ(g->size(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR((*g)[i], -0.9 + 0.2 * i, 1e-7) << i;
  }
  // The 1 kHz bin above the Nyquist bin: the identity grid.
  initQuietly(*f, 1000, 8);
  ASSERT_EQ(f->mWarpedBins.size(), 5);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(f->mWarpedBins[k], static_cast<float>(k));

  const struct {
    int mode;
    double factor;
    int window;
    int flags;
  } modes[] = {{4611, 1.2, 3, 4611}, {5, 1.2, 3, 1}, {4, 1.8, 16, 4}, {0, 1.0, 0, 0}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    f->mEnvMode = m.mode;
    initQuietly(*f, 44100, 2048);
    EXPECT_EQ(f->mTrueEnv.orderFactor(), m.factor);
    EXPECT_EQ(f->mTrueEnv.windowType(), m.window);
    EXPECT_EQ(f->mTrueEnv.mode(), m.flags);
    EXPECT_EQ(f->mTrueEnv.breakPeriod(), 1000.0 / 44100);
    EXPECT_EQ(f->mTrueEnv.fftSize(), 2048);
  }
}

TEST_F(VconvFilter, TheWarpingAxesAreKeptForTheSameRateOnly) {
  auto in = allPoleFrame({{0.9, 0.8}});
  auto f = make(writeModel(vconv_model::shiftModel(10, 0.0)) + ",1e-9", in.get());
  ASSERT_EQ(runAt(*f, *in, 0.5), 0);
  EXPECT_TRUE(f->mTrueEnv.warpAxesCached());
  initQuietly(*f, 44100, 2048);
  EXPECT_TRUE(f->mTrueEnv.warpAxesCached());
  initQuietly(*f, 48000, 2048);
  EXPECT_FALSE(f->mTrueEnv.warpAxesCached());
  EXPECT_EQ(f->mTrueEnv.breakPeriod(), 1000.0 / 48000);
}

TEST_F(VconvFilter, EnvelopeOrderFollowsTheRateAndTheFrameF0) {
  const std::string m = writeModel(vconv_model::shiftModel(10, 0.0));
  auto fixed = make(m, nullptr);
  auto automatic = make(m + ",ord=a140", nullptr);
  const struct {
    double f0;
    int fixedOrder;
    int autoOrder;
  } cases[] = {{100.0, 158, 221}, {-1.0, 158, 158}, {0.0, 158, 158}, {300.0, 158, 158}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f0);
    EXPECT_EQ(fixed->envelopeOrder(44100, c.f0), c.fixedOrder);
    EXPECT_EQ(automatic->envelopeOrder(44100, c.f0), c.autoOrder);
  }
}

// With a model whose regression is the identity (and a negligible normalisation), an all-pole
// spectrum of lower order than the model's comes back unchanged: the converted envelope is the
// source's own all-pole envelope. The estimator runs without a tapering cepstral window
// (mode=4098: warped and kept warped) and with twice the default order (ord=70), so that its
// envelope of such a smooth spectrum is the spectrum itself: the cepstrum of poles of radius 0.8
// falls below 1e-5 within the order. What is left is the linear interpolation of the warping
// (a few 1e-4). Both LSF methods.
TEST_F(VconvFilter, AnIdentityModelLeavesAnAllPoleSpectrumUnchanged) {
  const std::string m = writeModel(vconv_model::shiftModel(10, 0.0));
  for (const char* method : {",c,1e-9,mode=4098,ord=70", ",n,1e-9,mode=4098,ord=70"}) {
    SCOPED_TRACE(method);
    auto in = allPoleFrame({{0.8, 0.5 * kVcPi}, {0.75, 0.75 * kVcPi}});
    auto f = make(m + method, in.get());
    ASSERT_EQ(runAt(*f, *in, 0.5), 0);
    double worst = 0.0;
    for (int k = 0; k < kVcBins; ++k) {
      const double ratio = f->mOutput->mAmp[k] / in->mAmp[k];
      worst = std::max(worst, std::fabs(ratio - 1.0));
      ASSERT_EQ(f->mOutput->mPha[k], in->mPha[k]) << k;
    }
    EXPECT_LT(worst, 1e-3);
    trv_test::PrintCapture capture;
    f->printInfo();
    const std::string info = capture.take();
    EXPECT_EQ(info.find("\nvoice conversion filter\n"), 0u) << info;
    EXPECT_NE(info.find(": 1025\n"), std::string::npos) << info;
    EXPECT_NE(info.find(": Direct\n"), std::string::npos) << info;
    RecordProperty("identity_worst_gain_error", std::to_string(worst));
  }
}

// A one-component model that moves every LSF by d: the regression adds d (target minus source
// mean) and the global normalisation, which recentres from the source half to the target half of
// the global mean, adds it once more. A resonance at warped angle t thus moves to t + 2d: the
// output's peak lies at the bin whose warped position is (t + 2d) / pi of the half spectrum.
TEST_F(VconvFilter, AnLsfShiftMovesTheFormantWhereTheWarpingSays) {
  const double theta = 0.3 * kVcPi;
  for (const double shift : {0.1, -0.08}) {
    SCOPED_TRACE(shift);
    auto in = allPoleFrame({{0.95, theta}});
    auto f = make(writeModel(vconv_model::shiftModel(10, shift)) + ",1e-9,mode=4098", in.get());
    ASSERT_EQ(runAt(*f, *in, 0.5), 0);
    int peak = 0;
    for (int k = 1; k < kVcBins; ++k) {
      if (f->mOutput->mAmp[k] > f->mOutput->mAmp[peak]) peak = k;
    }
    const double angle = kVcPi * warpedPosition(peak, kVcFft / 2, kRate) / (kVcFft / 2);
    EXPECT_NEAR(angle, theta + 2.0 * shift, 0.01) << peak;
  }
}

TEST_F(VconvFilter, MulAndMaxMergeTheGainIntoTheTemplateAmplitudesOnly) {
  const std::string m = writeModel(vconv_model::shiftModel(10, 0.05)) + ",1e-9";
  for (const int combine : {eCombineMul, eCombineMax}) {
    SCOPED_TRACE(combine);
    auto in = allPoleFrame({{0.9, 0.4 * kVcPi}});
    auto f = make(m, in.get(), combine, false);
    ASSERT_EQ(shared.size(), 2u * kVcBins);
    for (int k = 0; k < kVcBins; ++k) {
      shared[2 * k] = k % 2 == 0 ? 0.5f : -1.0f;
      shared[2 * k + 1] = 0.3f;
    }
    std::vector<float> before(kVcBins);
    for (int k = 0; k < kVcBins; ++k) before[k] = in->mAmp[k];
    ASSERT_EQ(f->run_ad(), 1);
    for (int k = 0; k < kVcBins; ++k) {
      const float g = f->mGain[k];
      const float old = k % 2 == 0 ? 0.5f : -1.0f;
      ASSERT_EQ(shared[2 * k], combine == eCombineMul ? old * g : std::max(old, g)) << k;
      ASSERT_EQ(shared[2 * k + 1], 0.3f) << k;
      ASSERT_EQ(in->mAmp[k], before[k]) << k;
    }
  }
}

TEST_F(VconvFilter, NewtonFallsBackOnTheCompanionMatrixForAnOddOrder) {
  // Recognition order 9 (odd) fails Newton's method; the transformation order 10 does not.
  vconv_model::ModelData model = vconv_model::shiftModel(10, 0.0);
  model.recognition[0].mean.pop_back();
  model.recognition[0].covariance = vconv_model::identity(10);
  const std::string m = writeModel(model);
  std::vector<float> gains[2];
  int run = 0;
  for (const char* method : {",c,1e-9", ",n,1e-9"}) {
    auto in = allPoleFrame({{0.9, 0.25 * kVcPi}});
    auto f = make(m + method, in.get());
    testing::internal::CaptureStderr();
    runAt(*f, *in, 0.5);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, run == 0 ? ""
                                : "time= 0.5 kelvo error: poly2lsf_newton::Odd order not yet "
                                  "implemented Fall back on the companion matrix method "
                                  "(poly2lsf_cm) (very slow)\n");
    for (int k = 0; k < f->mGain.size(); ++k) gains[run].push_back(f->mGain[k]);
    ++run;
  }
  ASSERT_EQ(gains[0].size(), gains[1].size());
  for (std::size_t k = 0; k < gains[0].size(); ++k) {
    EXPECT_NEAR(gains[0][k], gains[1][k], 1e-4f * gains[0][k]) << k;
  }
}

TEST_F(VconvFilter, AutomaticOrderNeedsTheExtendedHeaderAndSilenceStaysSilent) {
  const std::string m = writeModel(vconv_model::shiftModel(10, 0.0));
  auto silent = spectrumFrame(kVcBins);
  for (int k = 0; k < kVcBins; ++k) silent->mAmp[k] = 0.0f;
  auto f = make(m + ",ord=a140", silent.get());
  ASSERT_EQ(runAt(*f, *silent, 0.5), 0);
  for (int k = 0; k < kVcBins; ++k) ASSERT_EQ(f->mOutput->mAmp[k], 0.0f) << k;

  auto bare = std::make_unique<DataFrame>(2 * kVcBins, eAMPPHASE_REP, false);
  bare->fhead.sampleRate = kRate;
  auto g = make(m + ",ord=a140", bare.get(), eCombineDirect, false);
  EXPECT_NE(errorText<TRVError>([&] { g->run_ad(); }).find("lacks its extended header"),
            std::string::npos);
}

}  // namespace
