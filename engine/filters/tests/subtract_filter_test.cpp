// The noise subtraction filter: its band table against the edges worked out by hand, the quick
// interpolation against closed-form lines, the per-bin gains against their closed forms on
// noise templates written here, the noise followed in time and resampled onto the bins, and the
// refusal of bad template files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/filters/filter_factories.h"
#include "engine/filters/filtre-sub.h"
#include "engine/filters/tests/filter_test_support.h"
#include "sdif/entity.h"
#include "sdif/frame.h"
#include "sdif/matrix.h"

namespace {

using namespace filter_test;

TEST(SubtractBands, EdgesOfTheBandTable) {
  struct Case {
    int bins;
    double rate;
    std::vector<std::pair<int, int>> expected;
  } cases[] = {
      {513, 44100.0, {{0, 1},     {2, 4},     {5, 6},     {7, 8},     {9, 11},    {12, 14},
                      {15, 17},   {18, 20},   {21, 24},   {25, 28},   {29, 33},   {34, 39},
                      {40, 45},   {46, 53},   {54, 62},   {63, 72},   {73, 85},   {86, 101},
                      {102, 122}, {123, 148}, {149, 178}, {179, 278}, {279, 347}, {348, 475}}},
      // Bin width 1378.125 Hz: the edges up to 630 Hz fall on bin 0, 770 to 2000 Hz on bin 1.
      {17, 44100.0, {{0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, 0},  {1, 0},
                     {1, 0},  {1, 0},  {1, 0},  {1, 0},  {1, 0},  {1, 1},  {2, 1},  {2, 1},
                     {2, 2},  {3, 2},  {3, 3},  {4, 4},  {5, 5},  {6, 8},  {9, 10}, {11, 14}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bins);
    std::vector<BinBand> bands;
    Subtract_Filtre::buildBands(bands, c.bins, c.rate);
    std::vector<std::pair<int, int>> got;
    for (const BinBand& b : bands) got.emplace_back(b.first, b.last);
    EXPECT_EQ(got, c.expected);
  }
  std::vector<BinBand> half;
  Subtract_Filtre::buildBands(half, 129, 22050.0);
  ASSERT_EQ(half.size(), 21u);
  EXPECT_EQ(half.back().first, 74);
  EXPECT_EQ(half.back().last, 88);
}

// Lines y = a x + b are reproduced between the grid points; outside the grid the marker.
TEST(Interp1q, ReproducesLinesAndMarksPointsOutsideTheGrid) {
  const std::vector<float> x = {0.0f, 0.5f, 2.0f, 4.0f, 8.0f};
  for (const auto& [a, b] : std::vector<std::pair<float, float>>{{3.0f, 1.0f}, {-0.25f, 2.0f}}) {
    std::vector<float> y;
    for (float v : x) y.push_back(a * v + b);
    const std::vector<float> q = {7.5f, 0.25f, 0.0f, 8.0f, 3.0f, -1.0f, 9.0f, 3.0f, 2.0f};
    const std::vector<double> r = interp1q(x.data(), 5, y.data(), q.data(), 9);
    ASSERT_EQ(r.size(), q.size());
    for (std::size_t i = 0; i < q.size(); ++i) {
      if (q[i] < 0.0f || q[i] > 8.0f) {
        EXPECT_EQ(r[i], kInterpNoValue) << q[i];
      } else {
        EXPECT_NEAR(r[i], a * q[i] + b, 1e-6) << q[i];
      }
    }
    // One query alone gives what it gives among others.
    EXPECT_EQ(interp1q(x.data(), 5, y.data(), &q[4], 1)[0], r[4]);
  }
  const std::vector<float> gx = {0, 1, 2};
  const std::vector<float> gy = {0, 10, 40};
  const std::vector<float> gq = {0.5f, 2.0f, -1.0f, 1.5f, 2.5f};
  EXPECT_EQ(interp1q(gx.data(), 3, gy.data(), gq.data(), 5),
            (std::vector<double>{5.0, 40.0, kInterpNoValue, 25.0, kInterpNoValue}));
  EXPECT_EQ(interp1q(gx.data(), 1, gy.data(), gq.data(), 2),
            (std::vector<double>{kInterpNoValue, kInterpNoValue}));
  EXPECT_TRUE(interp1q(gx.data(), 3, gy.data(), gq.data(), 0).empty());
}

TEST(LogFour, SpecialValuesAndAccuracy) {
  const float inf = std::numeric_limits<float>::infinity();
  const float in[4] = {1.0f, 2.0f, 0.0f, inf};
  float out[4];
  logFour(in, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.6931472f);
  EXPECT_EQ(out[2], -inf);
  EXPECT_EQ(out[3], inf);
  const float odd[4] = {-1.0f, std::nanf(""), 1e-40f, -0.0f};
  logFour(odd, out);
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_EQ(out[2], -inf);
  EXPECT_EQ(out[3], -inf);
  // Against the long double logarithm over many decades, within a few float steps.
  for (float x = 1e-30f; x < 1e30f; x *= 1.37f) {
    const float q[4] = {x, x * 1.1f, x * 1.2f, x * 1.3f};
    logFour(q, out);
    for (int i = 0; i < 4; ++i) {
      const long double exact = std::log(static_cast<long double>(q[i]));
      ASSERT_NEAR(out[i], static_cast<double>(exact), 4e-7 * std::max(1.0L, std::fabs(exact)))
          << q[i];
    }
  }
}

// One data frame of a noise template: time, stream, mean and deviation per row.
struct TemplateFrame {
  double time;
  int stream;
  std::vector<double> mean;
  std::vector<double> deviation;
  bool igbf = true;
};

// Writes a noise template: an IAVS header (rate, channels) unless `header` is false, then the
// data frames.
void writeTemplate(const std::string& path, double rate, int channels,
                   const std::vector<TemplateFrame>& frames, bool header = true) {
  Dorsa::SDIFEntity e;
  e.AddMatrixType("IAVS", "samplerate,nchannels,fftsize,exponent");
  e.AddMatrixType("IGBF", "windowsize,framesize");
  e.AddMatrixType("1AVS", "ampl_mean,ampl_std");
  e.AddFrameType("IAVS", "IAVS info");
  e.AddFrameType("1AVS", "IGBF frameinfo; 1AVS spectral_data");
  ASSERT_TRUE(e.OpenWrite(path));
  if (header) {
    Dorsa::SDIFFrame h;
    h.SetHeader("IAVS", 0, -1.0);
    Dorsa::SDIFMatrix info("IAVS", 1, 4, eFloat4);
    info.Set(0, 0, rate);
    info.Set(0, 1, channels);
    info.Set(0, 2, 1024.0);
    info.Set(0, 3, 1.0);
    h.AddMatrix(info);
    e.WriteFrame(h);
  }
  for (const TemplateFrame& f : frames) {
    Dorsa::SDIFFrame d;
    d.SetHeader("1AVS", static_cast<SdifUInt4>(f.stream), f.time);
    if (f.igbf) d.AddMatrix(Dorsa::SDIFMatrix("IGBF", 1, 2, eUInt4));
    const int n = static_cast<int>(f.mean.size());
    Dorsa::SDIFMatrix m("1AVS", n, 2, eFloat8);
    for (int j = 0; j < n; ++j) {
      m.Set(j, 0, f.mean[j]);
      m.Set(j, 1, f.deviation[j]);
    }
    d.AddMatrix(m);
    e.WriteFrame(d);
  }
  e.Close();
}

TemplateFrame flatTemplate(double time, int rows, double mean, double deviation, int stream = 0) {
  return {time, stream, std::vector<double>(rows, mean), std::vector<double>(rows, deviation)};
}

class SubtractFilter : public ::testing::Test {
 protected:
  void SetUp() override { loadEngineMessages(); }

  // av texts: sfac, alpha, beta, relax, det.
  std::unique_ptr<Subtract_Filtre> make(const std::string& path, DataFrame& in,
                                        const std::vector<std::string>& av = {},
                                        const std::string& kind = "sub", int gamma = 1,
                                        int channel = 0, bool mayGoBack = false) {
    FilterRequest r = request(kind, path);
    for (std::size_t i = 0; i < av.size(); ++i) r.texts[i] = av[i];
    r.value = gamma;
    requests.push_back(r);
    std::unique_ptr<Subtract_Filtre> f(static_cast<Subtract_Filtre*>(
        new_filtre_subtract(&requests.back(), mayGoBack, nullptr, channel, 0)));
    f->connect(&in);
    return f;
  }

  std::string templ(const std::vector<TemplateFrame>& frames, double rate = kRate,
                    int channels = 1) {
    const std::string path = dir.path() + "/noise" + std::to_string(files++) + ".sdif";
    writeTemplate(path, rate, channels, frames);
    return path;
  }

  static std::unique_ptr<DataFrame> flatFrame(float a) {
    auto f = spectrumFrame();
    for (int k = 0; k < kBins; ++k) f->mAmp[k] = a;
    return f;
  }

  trv_test::TempDirectory dir;
  std::list<FilterRequest> requests;
  int files = 0;
  trv_test::PrintCapture quiet;
};

// Noise 1, input 4 in every bin: the gain's closed forms by alpha, gamma and beta.
TEST_F(SubtractFilter, GainsFollowTheirClosedForms) {
  const std::string path = templ({flatTemplate(0.0, kBins, 1.0, 1e-6)});
  struct Case {
    std::vector<std::string> av;
    int gamma;
    double gain;
  } cases[] = {
      {{}, 1, 0.75},
      {{"", "2"}, 1, 0.5},
      {{"", "2"}, 2, std::sqrt(1.0 - 0.125)},
      {{"", "8"}, 1, 1e-6},            // floored 120 dB below the input
      {{"", "8", "40"}, 1, 0.01},      // floored 40 dB below
      {{"", "1", "0"}, 1, 1.0},        // the floor 1: the input passes
      {{"2", "1"}, 1, 0.75 - 0.5e-6},  // mean + 2 x deviation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.av) + " gamma " + std::to_string(c.gamma));
    auto in = flatFrame(4.0f);
    auto f = make(path, *in, c.av, "sub", c.gamma);
    EXPECT_EQ(f->noiseSpectrum.interpolated, 0);
    runAt(*f, *in, 0.5);
    for (int k = 0; k < kBins; ++k) {
      ASSERT_NEAR(f->mOutput->mAmp[k], 4.0 * c.gain, 2e-5) << k;
      ASSERT_EQ(f->mOutput->mPha[k], in->mPha[k]);
    }
  }
}

TEST_F(SubtractFilter, ASilentBinStaysSilent) {
  auto in = flatFrame(4.0f);
  in->mAmp[100] = 0.0f;
  auto f = make(templ({flatTemplate(0.0, kBins, 1.0, 1e-6)}), *in);
  runAt(*f, *in, 0.5);
  EXPECT_EQ(f->mOutput->mAmp[100], 0.0f);
}

// The noise between two template frames is their geometric mean at half time; `factor` adds
// the interpolated deviation.
TEST_F(SubtractFilter, TheNoiseIsInterpolatedInTime) {
  const std::string path =
      templ({flatTemplate(0.0, kBins, 1.0, 0.5), flatTemplate(1.0, kBins, 4.0, 0.5)});
  struct Case {
    double t;
    std::string sfac;
    double noise;
  } cases[] = {{0.5, "", 2.0},
               {0.5, "2", 3.0},
               {0.0, "", 1.0},
               {0.75, "", std::pow(2.0, 1.5)},
               {3.0, "", 4.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    auto in = flatFrame(10.0f);
    auto f = make(path, *in, {c.sfac});
    runAt(*f, *in, c.t);
    for (int k = 0; k < kBins; k += 37) {
      ASSERT_NEAR(f->mOutput->mAmp[k], 10.0 - c.noise, 1e-4) << k;
    }
  }
}

// Every bin, the last ones beyond a multiple of four included, follows the closed form
// exp(w0 ln a + w1 ln b) of the interpolation between two template frames that differ from bin
// to bin over several decades.
TEST_F(SubtractFilter, EveryBinFollowsTheGeometricInterpolation) {
  auto level0 = [](int j) { return std::exp(-6.0 + 12.0 * j / kBins); };
  auto level1 = [](int j) { return std::exp(4.0 - 9.0 * j / kBins); };
  auto deviation0 = [](int j) { return 1e-3 * (1 + j % 7); };
  auto deviation1 = [](int j) { return 2.0 + std::sin(0.1 * j); };
  TemplateFrame a{0.0, 0, {}, {}}, b{1.0, 0, {}, {}};
  for (int j = 0; j < kBins; ++j) {
    a.mean.push_back(level0(j));
    a.deviation.push_back(deviation0(j));
    b.mean.push_back(level1(j));
    b.deviation.push_back(deviation1(j));
  }
  auto in = flatFrame(10.0f);
  auto f = make(templ({a, b}), *in);
  const double t = 0.3;
  runAt(*f, *in, t);
  ASSERT_EQ(f->noiseSpectrum.level.size(), static_cast<std::size_t>(kBins));
  ASSERT_EQ(f->noiseSpectrum.deviation.size(), static_cast<std::size_t>(kBins));
  auto geometric = [t](double x, double y) {
    const long double lx = std::log(static_cast<long double>(static_cast<float>(x)));
    const long double ly = std::log(static_cast<long double>(static_cast<float>(y)));
    return static_cast<double>(std::exp((1.0L - t) * lx + t * ly));
  };
  for (int k = 0; k < kBins; ++k) {
    const double level = geometric(level0(k), level1(k));
    const double deviation = geometric(deviation0(k), deviation1(k));
    ASSERT_NEAR(f->noiseSpectrum.level[k], level, 4e-6 * level) << k;
    ASSERT_NEAR(f->noiseSpectrum.deviation[k], deviation, 4e-6 * deviation) << k;
  }
}

// A frame time that goes back rereads the template from its start when seeking is allowed.
TEST_F(SubtractFilter, GoingBackInTimeRereadsTheTemplate) {
  const std::string path =
      templ({flatTemplate(0.0, kBins, 1.0, 1e-6), flatTemplate(1.0, kBins, 4.0, 1e-6),
             flatTemplate(2.0, kBins, 16.0, 1e-6)});
  auto in = flatFrame(100.0f);
  auto f = make(path, *in, {}, "sub", 1, 0, true);
  for (const auto& [t, noise] : std::vector<std::pair<double, double>>{
           {1.5, 8.0}, {0.25, std::sqrt(2.0)}, {0.5, 2.0}, {1.75, std::pow(2.0, 3.5)}}) {
    runAt(*f, *in, t);
    EXPECT_NEAR(f->mOutput->mAmp[9], 100.0 - noise, 1e-3) << t;
  }
}

// The release: relax 10 ms and a frame 10 ms later keep e^-1 of the previous gain.
TEST_F(SubtractFilter, TheGainIsReleasedOverRelaxMilliseconds) {
  const std::string path = templ({flatTemplate(0.0, kBins, 1.0, 1e-6)});
  auto in = flatFrame(4.0f);
  auto f = make(path, *in, {"", "1", "120", "10"});
  runAt(*f, *in, 0.5);
  EXPECT_NEAR(f->mOutput->mAmp[10], 3.0, 1e-5);
  for (int k = 0; k < kBins; ++k) in->mAmp[k] = 1.0f;  // gain 0 now
  runAt(*f, *in, 0.51);
  EXPECT_NEAR(f->mOutput->mAmp[10], 0.75 * std::exp(-1.0), 1e-5);
}

// Templates on other grids: at half the rate the bins above its top get no noise; at twice the
// rate every bin is interpolated.
TEST_F(SubtractFilter, TemplatesOnOtherGridsAreResampled) {
  for (const double rate : {kRate / 2.0, kRate * 2.0, kRate}) {
    SCOPED_TRACE(rate);
    const int rows = rate == kRate ? 300 : kBins;
    auto in = flatFrame(4.0f);
    auto f = make(templ({flatTemplate(0.0, rows, 1.0, 1e-6)}, rate), *in);
    EXPECT_EQ(f->noiseSpectrum.interpolated, 1);
    runAt(*f, *in, 0.5);
    // Bands below 7700 Hz lie under every template's top; above 12000 Hz only the half-rate
    // template has no noise.
    const bool covers = rate / 2.0 >= kRate / 2.0;
    for (int k = 0; k < kBins; ++k) {
      const double fk = k * kBinHz;
      if (fk < 7650.0) {
        ASSERT_NEAR(f->mOutput->mAmp[k], 3.0, 1e-4) << k;
      } else if (fk > 12050.0) {
        ASSERT_NEAR(f->mOutput->mAmp[k], covers ? 3.0 : 4.0, 1e-4) << k;
      }
    }
  }
}

// Detection: bins whose noise estimate is 0 are silenced; elsewhere the noise is confirmed.
TEST_F(SubtractFilter, DetectionSilencesBinsWithoutNoiseEstimate) {
  TemplateFrame t = flatTemplate(0.0, kBins, 1.0, 0.5);
  for (int k = 1; k < kBins; k += 2) t.mean[k] = 0.1;
  const std::string path = templ({t});
  for (const bool det : {true, false}) {
    SCOPED_TRACE(det);
    auto in = flatFrame(4.0f);
    auto f = make(path, *in, {"-1"}, det ? "sub -det" : "sub");
    runAt(*f, *in, 0.5);
    // Without detection only the bins in no band (476 up) keep their own gains.
    for (int k = det ? 2 : 476; k < kBins; ++k) {
      const float expected = k % 2 ? (det ? 0.0f : 4.0f) : 3.5f;
      ASSERT_NEAR(f->mOutput->mAmp[k], expected, 1e-5) << k;
    }
  }
}

// Without extrapolation, frames outside the template's time span pass unchanged; with it, the
// first and last frames hold beyond the span.
TEST_F(SubtractFilter, NoExtrapolationPassesFramesBeforeTheTemplate) {
  const std::string path =
      templ({flatTemplate(1.0, kBins, 1.0, 1e-6), flatTemplate(2.0, kBins, 1.0, 1e-6)});
  for (const bool noex : {true, false}) {
    SCOPED_TRACE(noex);
    auto in = flatFrame(4.0f);
    auto f = make(path, *in, {}, noex ? "sub -noex" : "sub");
    for (int k = 0; k < kBins; ++k) f->mOutput->mAmp[k] = -7.0f;
    runAt(*f, *in, 0.5);
    EXPECT_FLOAT_EQ(f->mOutput->mAmp[5], noex ? 4.0f : 3.0f);
    EXPECT_EQ(f->mOutput->mPha[5], in->mPha[5]);
    runAt(*f, *in, 1.5);
    EXPECT_FLOAT_EQ(f->mOutput->mAmp[5], 3.0f);
    runAt(*f, *in, 2.5);
    EXPECT_FLOAT_EQ(f->mOutput->mAmp[5], noex ? 4.0f : 3.0f);
  }
}

TEST_F(SubtractFilter, EachChannelReadsItsOwnStream) {
  const std::string path = templ(
      {flatTemplate(0.0, kBins, 1.0, 1e-6, 0), flatTemplate(0.0, kBins, 3.0, 1e-6, 1)}, kRate, 2);
  for (const int channel : {0, 1}) {
    auto in = flatFrame(4.0f);
    auto f = make(path, *in, {}, "sub", 1, channel);
    runAt(*f, *in, 0.5);
    EXPECT_NEAR(f->mOutput->mAmp[7], channel == 0 ? 3.0 : 1.0, 1e-5) << channel;
  }
}

TEST_F(SubtractFilter, PrintsItsDefaults) {
  auto in = flatFrame(4.0f);
  auto f = make(templ({flatTemplate(0.0, kBins, 1.0, 1e-6)}), *in, {}, "sub -noex");
  quiet.take();
  f->printInfo();
  const std::string text = quiet.take();
  // Each settings line: its label, then after the colon its value.
  const std::pair<const char*, const char*> lines[] = {{"deviation factor", "0.000"},
                                                       {"over-subtraction factor", "1.000"},
                                                       {"floor below the input", "120.000"},
                                                       {"release time", "0.000"},
                                                       {"noise detection", "no"},
                                                       {"extrapolation", "no"},
                                                       {"noise template", "copied"}};
  for (const auto& [label, value] : lines) {
    std::istringstream stream(text);
    std::string line;
    bool found = false;
    while (std::getline(stream, line)) {
      const auto colon = line.find(':');
      if (line.find(label) != std::string::npos && colon != std::string::npos) {
        found = line.substr(colon + 1) == std::string(" ") + value;
        break;
      }
    }
    EXPECT_TRUE(found) << label << "\n" << text;
  }
}

TEST_F(SubtractFilter, RefusesBadTemplates) {
  const std::string text = dir.write("plain.txt", "0 1 2 3\n");
  const std::string good = templ({flatTemplate(0.0, kBins, 1.0, 1e-6)});
  const std::string noHeader = dir.path() + "/noheader.sdif";
  writeTemplate(noHeader, kRate, 1, {flatTemplate(0.0, kBins, 1.0, 1e-6)}, false);
  TemplateFrame noIgbf = flatTemplate(0.0, kBins, 1.0, 1e-6);
  noIgbf.igbf = false;
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {text, "is not an SDIF file"},
      {good + "::#0,1", "selects more than one stream"},
      {noHeader, "IAVS header"},
      {templ({noIgbf}), "has no IGBF matrix"},
      {templ({flatTemplate(0.0, 1, 1.0, 1e-6)}), "at least 2 rows"},
      {templ({flatTemplate(0.0, 1, 1.0, 1e-6)}, 0.0), "IAVS header"},
      {templ({flatTemplate(1.0, kBins, 1.0, 1e-6), flatTemplate(2.0, kBins, 1.0, 1e-6),
              flatTemplate(0.5, kBins, 1.0, 1e-6)}),
       "decrease"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string error = errorText<ParameterFileError>([&] {
      auto in = flatFrame(4.0f);
      auto f = make(c.path, *in);
      for (double t = 0.0; t < 3.0; t += 0.5) runAt(*f, *in, t);
    });
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  const std::string missing = fatalText([&] {
    auto in = flatFrame(4.0f);
    make(dir.path() + "/none.sdif", *in);
  });
  EXPECT_NE(missing.find("none.sdif"), std::string::npos) << missing;
}

}  // namespace
