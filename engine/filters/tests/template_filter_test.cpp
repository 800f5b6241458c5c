// The spectral-template filter on template files the tests write (binary and SDIF): templates on
// the bin grid and resampled onto it, time interpolation, phases, replacement templates,
// cepstral and autoregressive coefficients, phase responses turned into frequency offsets, and
// the refused files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/filter_factories.h"
#include "engine/filters/filtre-gabarit.h"
#include "engine/filters/tests/filter_test_support.h"
#include "engine/util/gabarit_file.h"
#include "sdif/data_type.h"
#include "sdif/matrix.h"

namespace {

using namespace filter_test;

class TemplateFilter : public ::testing::Test {
 protected:
  void SetUp() override { loadEngineMessages(); }

  std::string file(const std::string& bytes) {
    return dir.write("template" + std::to_string(files++) + ".bin", bytes);
  }

  std::unique_ptr<Gabarit_Filtre> make(const std::string& path, DataFrame& in,
                                       int combine = eCombineDirect, bool apply = true,
                                       const std::string& kind = "gabarit") {
    requests.push_back(request(kind, path));
    Module* m = new_filtre_gabarit(&requests.back(), &shared, &phaseFlag, apply, combine, true,
                                   nullptr, 0, 0);
    std::unique_ptr<Gabarit_Filtre> f(static_cast<Gabarit_Filtre*>(m));
    f->connect(&in);
    return f;
  }

  // The gain and phase shift the filter applied to bin k in Direct.
  static double gain(const DataFrame& in, const DataFrame& out, int k) {
    return out.mAmp[k] / in.mAmp[k];
  }

  trv_test::TempDirectory dir;
  std::vector<float> shared;
  std::uint8_t phaseFlag = 0;
  std::list<FilterRequest> requests;
  int files = 0;
  trv_test::PrintCapture quiet;
};

std::vector<float> ramp(int n, float a, float b) {
  std::vector<float> v(n);
  for (int k = 0; k < n; ++k) v[k] = a + (b - a) * static_cast<float>(k) / static_cast<float>(n);
  return v;
}

TEST_F(TemplateFilter, ATemplateOnTheBinGridIsCopiedBinByBin) {
  auto in = spectrumFrame();
  const std::vector<float> v = ramp(kBins, 0.25f, 2.0f);
  auto f = make(file(BinaryTemplate(1, 44100.0f, 7).frame(0.0f, kBins, v).bytes()), *in);
  ASSERT_EQ(runAt(*f, *in, 0.3), 0);
  for (int k = 0; k < kBins; ++k) {
    ASSERT_FLOAT_EQ(f->mOutput->mAmp[k], in->mAmp[k] * v[k]) << k;
    ASSERT_EQ(f->mOutput->mPha[k], in->mPha[k]) << k;
  }
  EXPECT_TRUE(f->phaseOptional);
  EXPECT_EQ(f->interpolated->resampled, 0);
  trv_test::PrintCapture capture;
  f->printInfo();
  EXPECT_NE(capture.take().find("copied bin by bin"), std::string::npos);
}

// Between template points the log amplitude is linear in frequency; above the last point the
// last amplitude holds.
TEST_F(TemplateFilter, ATemplateOfAnotherGridIsResampledLogLinearly) {
  auto in = spectrumFrame();
  const std::vector<float> points = {1.0f, 4.0f, 0.5f, 2.0f, 0.0f, 3.0f};
  const double rate = 16000.0;  // points every 1600 Hz up to 8000 Hz
  auto f = make(file(BinaryTemplate(1, static_cast<float>(rate)).frame(0, 6, points).bytes()), *in);
  ASSERT_EQ(runAt(*f, *in, 0.0), 0);
  const double step = rate / 10.0;
  for (int k = 0; k < kBins; ++k) {
    const double hz = k * kBinHz;
    const int i = static_cast<int>(std::floor(hz / step));
    double want;
    if (i + 1 < 6) {
      const double x = hz / step - i;
      auto l = [](float a) { return a > 3.7751344e-11f ? std::log(double(a)) : -24.0; };
      want = std::exp((1 - x) * l(points[i]) + x * l(points[i + 1]));
    } else {
      want = points[5];
    }
    ASSERT_NEAR(gain(*in, *f->mOutput, k), want, 1e-5 * want + 1e-12) << k;
  }
  EXPECT_EQ(f->interpolated->resampled, 1);
}

TEST_F(TemplateFilter, AmplitudesInterpolateGeometricallyAndHoldOutsideTheFile) {
  auto in = spectrumFrame();
  const std::vector<float> one(kBins, 1.0f);
  const std::vector<float> four(kBins, 4.0f);
  const std::vector<float> nine(kBins, 9.0f);
  auto f = make(file(BinaryTemplate(1, 44100.0f)
                         .frame(1.0f, kBins, one)
                         .frame(2.0f, kBins, four)
                         .frame(2.0f, kBins, nine)  // equal times are accepted
                         .bytes()),
                *in);
  struct Step {
    double time;
    double gain;
  } steps[] = {{0.5, 1.0}, {1.0, 1.0}, {1.5, 2.0}, {1.75, std::pow(4.0, 0.75)},
               {2.0, 9.0}, {3.0, 9.0}, {1.5, 2.0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    ASSERT_EQ(runAt(*f, *in, s.time), 0);
    for (int k = 0; k < kBins; k += 37)
      ASSERT_NEAR(gain(*in, *f->mOutput, k), s.gain, 2e-6 * s.gain);
  }
}

// Phases move the short way between frames; Direct adds them unwrapped to amplitude/phase
// spectra and wrapped to spectra that arrived complex.
TEST_F(TemplateFilter, PhasesMoveTheShortWayAndAreAddedToTheSpectrum) {
  std::vector<float> a;
  std::vector<float> b;
  for (int k = 0; k < kBins; ++k) {
    a.insert(a.end(), {2.0f, 3.0f});
    b.insert(b.end(), {2.0f, -3.0f});
  }
  const std::string path =
      file(BinaryTemplate(3, 44100.0f).frame(0, kBins, a).frame(1, kBins, b).bytes());
  auto in = spectrumFrame();
  auto f = make(path, *in);
  EXPECT_FALSE(f->phaseOptional);
  const double d = -6.0 + 2 * M_PI;  // the short way from 3 to -3
  for (const double t : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(runAt(*f, *in, t), 0);
    for (int k = 0; k < kBins; k += 41) {
      ASSERT_NEAR(gain(*in, *f->mOutput, k), 2.0, 1e-6);
      const double shift = f->mOutput->mPha[k] - in->mPha[k];
      ASSERT_NEAR(std::remainder(shift - (3.0 + t * d), 2 * M_PI), 0.0, 2e-6) << k;
    }
  }
  // A complex input: the shifted phases are wrapped into [-pi, pi].
  auto cin = spectrumFrame(kBins, eCOMPLEX_REP);
  auto g = make(path, *cin);
  ASSERT_EQ(runAt(*g, *cin, 0.0), 0);
  for (int k = 0; k < kBins; k += 41) {
    const double want = std::remainder(cin->mPha[k] + 3.0, 2 * M_PI);
    ASSERT_NEAR(g->mOutput->mPha[k], want, 2e-6) << k;
  }
}

// Replacement templates change the input frame in place in Mul and leave the shared template;
// a template in a Mul chain merges into it and the applying filter scales the spectrum.
TEST_F(TemplateFilter, ReplacementAndMulChains) {
  const std::vector<float> v = ramp(kBins, 0.5f, 1.5f);
  auto in = spectrumFrame();
  auto replace =
      make(file(BinaryTemplate(6, 44100.0f).frame(0, kBins, v).bytes()), *in, eCombineMul, false);
  auto scale =
      make(file(BinaryTemplate(1, 44100.0f).frame(0, kBins, v).bytes()), *in, eCombineMul, true);
  ASSERT_EQ(runAt(*replace, *in, 0.2), 0);
  for (int k = 0; k < kBins; ++k) {
    ASSERT_EQ(in->mAmp[k], v[k]);
    ASSERT_EQ(shared[2 * k], -1.0f);
  }
  ASSERT_EQ(scale->run(true), 0);
  for (int k = 0; k < kBins; ++k) ASSERT_FLOAT_EQ(scale->mOutput->mAmp[k], v[k] * v[k]) << k;
}

// A phase response that grows by 0.1 rad per frame becomes a frequency rise of
// 0.1 x rate / (2 pi x frame step) on amplitude/frequency spectra.
TEST_F(TemplateFilter, AGrowingPhaseResponseRaisesTheBinFrequencies) {
  BinaryTemplate t(2, 44100.0f);
  for (int i = 0; i < 4; ++i)
    t.frame(static_cast<float>(i), kBins, std::vector<float>(kBins, 0.1f * i));
  auto in = spectrumFrame(kBins, eAMPFREQ_REP);
  auto phase = make(file(t.bytes()), *in, eCombineMul, false);
  requests.push_back(request("ar", dir.write("ar.txt", "")));
  std::unique_ptr<Module_Filtre_Mode> ar(static_cast<Module_Filtre_Mode*>(new_filtre_ar(
      &requests.back(), &shared, &phaseFlag, true, eCombineMul, true, nullptr, 0, 0)));
  ar->connect(in.get());
  const double rise = 0.1 * kRate / (2 * M_PI * 256.0);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    in->mFre.resize(kBins);
    in->mFreInUse = true;
    for (int k = 0; k < kBins; ++k) in->mFre[k] = static_cast<float>(k * kBinHz);
    ASSERT_EQ(runAt(*phase, *in, i), 0);
    ASSERT_EQ(ar->run(true), 0);
    EXPECT_EQ(phaseFlag, 1);
    const DataFrame& out = *ar->mOutput;
    ASSERT_EQ(out.mFre.size(), kBins);
    for (int k = 0; k < kBins; k += 53) {
      ASSERT_NEAR(out.mFre[k] - k * kBinHz, i == 0 ? 0.0 : rise, 1e-3) << k;
      ASSERT_NEAR(out.mPha[k] - in->mPha[k], 0.1 * i, 1e-6) << k;
    }
  }
}

// Max keeps the larger amplitude; an equal amplitude takes the later template's phase.
TEST_F(TemplateFilter, MaxKeepsTheLargerPairAndEqualAmplitudesTakeTheTemplatePhase) {
  std::vector<float> a;
  std::vector<float> b;
  for (int k = 0; k < kBins; ++k) {
    a.insert(a.end(), {k < 100 ? 2.0f : 1.0f, 0.5f});
    b.insert(b.end(), {k < 200 ? 1.0f : 3.0f, -0.25f});
  }
  a[2 * 150] = 1.0f;  // bin 150: equal amplitudes
  auto in = spectrumFrame();
  auto first =
      make(file(BinaryTemplate(3, 44100.0f).frame(0, kBins, a).bytes()), *in, eCombineMax, false);
  auto last =
      make(file(BinaryTemplate(3, 44100.0f).frame(0, kBins, b).bytes()), *in, eCombineMax, true);
  ASSERT_EQ(runAt(*first, *in, 0.1), 0);
  ASSERT_EQ(last->run(true), 0);
  for (int k = 0; k < kBins; ++k) {
    const bool firstWins = k < 100;
    const double wantGain = k < 100 ? 2.0 : (k < 200 ? 1.0 : 3.0);
    const double wantPhase = firstWins ? 0.5 : -0.25;
    ASSERT_FLOAT_EQ(gain(*in, *last->mOutput, k), wantGain) << k;
    ASSERT_NEAR(last->mOutput->mPha[k] - in->mPha[k], wantPhase, 1e-6) << k;
  }
}

// Direct on amplitude/frequency spectra: template phase changes become frequency offsets, at
// most frameStep 2 pi / windowSize radians per frame after the first frame.
TEST_F(TemplateFilter, DirectPhaseChangesOnFrequencySpectraAreSlewLimited) {
  BinaryTemplate t(2, 44100.0f);
  t.frame(0.0f, kBins, std::vector<float>(kBins, 0.0f));
  t.frame(1.0f, kBins, std::vector<float>(kBins, 3.0f));
  auto in = spectrumFrame(kBins, eAMPFREQ_REP);
  auto f = make(file(t.bytes()), *in);
  const double limit = 256.0 * 2 * M_PI / 1024;  // pi / 2
  const double hzPerRad = kRate / (2 * M_PI * 256.0);
  struct Step {
    double time;
    double moved;  // radians the applied phase moved this frame
    double phase;  // applied phase
  } steps[] = {{0.0, 0.0, 0.0}, {1.0, limit, limit}, {2.0, 3.0 - limit, 3.0}, {3.0, 0.0, 3.0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    in->mFre.resize(kBins);
    in->mFreInUse = true;
    for (int k = 0; k < kBins; ++k) in->mFre[k] = static_cast<float>(k * kBinHz);
    ASSERT_EQ(runAt(*f, *in, s.time), 0);
    const DataFrame& out = *f->mOutput;
    for (int k = 0; k < kBins; k += 59) {
      ASSERT_NEAR(out.mFre[k] - k * kBinHz, s.moved * hzPerRad, 1e-3) << k;
      ASSERT_NEAR(out.mPha[k] - in->mPha[k], s.phase, 1e-5) << k;
    }
  }
}

// ---- SDIF template files

void declareCoefficientTypes(Dorsa::SDIFEntity& e) {
  e.AddMatrixType("IGEN", "samplerate,nchannels,fftsize");
  e.AddFrameType("IGEN", "IGEN info");
  e.AddMatrixType("1CEC", "coefficient");
  e.AddFrameType("1CEC", "1CEC coefficients");
  e.AddMatrixType("1ARA", "coefficient");
  e.AddMatrixType("1GAI", "gain");
  e.AddFrameType("1ARA", "1ARA coefficients; 1GAI gain");
}

// Writes an IGEN file with one coefficient frame per entry: (time, kind "1CEC" or "1ARA",
// coefficients, gain or a negative value for none).
struct CoefficientFrame {
  double time;
  const char* kind;
  std::vector<double> c;
  double gain;
  unsigned stream = 0;
};

void writeCoefficientFile(const std::string& path, const std::vector<CoefficientFrame>& frames) {
  Dorsa::SDIFEntity e;
  declareCoefficientTypes(e);
  ASSERT_TRUE(e.OpenWrite(path));
  Dorsa::SDIFFrame header;
  header.SetHeader("IGEN", 0, -1.0);
  header.AddMatrix(Dorsa::SDIFMatrix("IGEN", 1, 3, eFloat8));
  header.GetMatrix(0).Set(0, 0, kRate);
  header.GetMatrix(0).Set(0, 1, 1.0);
  header.GetMatrix(0).Set(0, 2, static_cast<double>(kFft));
  e.WriteFrame(header);
  for (const CoefficientFrame& c : frames) {
    Dorsa::SDIFFrame f;
    f.SetHeader(c.kind, c.stream, c.time);
    Dorsa::SDIFMatrix m(c.kind, static_cast<int>(c.c.size()), 1, eFloat8);
    for (std::size_t i = 0; i < c.c.size(); ++i) m.Set(static_cast<int>(i), 0, c.c[i]);
    f.AddMatrix(m);
    if (c.gain >= 0) {
      Dorsa::SDIFMatrix g("1GAI", 1, 1, eFloat8);
      g.Set(0, 0, c.gain);
      f.AddMatrix(g);
    }
    e.WriteFrame(f);
  }
  e.Close();
}

TEST_F(TemplateFilter, AnAmplitudeTemplateWrittenByTheEngineIsReadBack) {
  const std::string path = dir.path() + "/written.sdif";
  {
    Dorsa::SDIFEntity e;
    Dorsa::SDIFFrame frame;
    kelvo::KelvoVectorDC<float> v;
    v.resize(kBins);
    for (int k = 0; k < kBins; ++k) v[k] = 1.0f + 0.001f * k;
    writeGabaritFrame(e, path.c_str(), frame, kRate, 0.0, v);
    for (int k = 0; k < kBins; ++k) v[k] = 4.0f;
    writeGabaritFrame(e, path.c_str(), frame, kRate, 1.0, v);
    e.Close();
  }
  auto in = spectrumFrame();
  auto f = make(path, *in);
  EXPECT_TRUE(f->sdifParams);
  EXPECT_EQ(f->gabMode, 1);
  ASSERT_EQ(runAt(*f, *in, 0.0), 0);
  for (int k = 0; k < kBins; k += 29) ASSERT_NEAR(gain(*in, *f->mOutput, k), 1.0 + 0.001 * k, 1e-6);
  ASSERT_EQ(runAt(*f, *in, 1.0), 0);
  for (int k = 0; k < kBins; k += 29) ASSERT_NEAR(gain(*in, *f->mOutput, k), 4.0, 1e-6);
  // Back before the current frame: the file is read again from its first frame.
  ASSERT_EQ(runAt(*f, *in, 0.2), 0);
  ASSERT_EQ(runAt(*f, *in, 0.5), 0);
  for (int k = 0; k < kBins; k += 29) {
    ASSERT_NEAR(gain(*in, *f->mOutput, k), std::sqrt((1.0 + 0.001 * k) * 4.0), 2e-6) << k;
  }
}

// Writes an IGBG amplitude-template file whose data frames are (time, stream, constant amplitude).
void writeStreams(const std::string& path, const std::vector<std::array<double, 3>>& frames) {
  Dorsa::SDIFEntity e;
  e.AddMatrixType("IGBG", "gabmode,samplerate,nchannels,fftsize,numframes");
  e.AddMatrixType("IGBF", "windowsize,framesize");
  e.AddFrameType("IGBG", "IGBG gabaritinfo");
  e.AddMatrixType("1GB1", "amplitude");
  e.AddFrameType("1GB1", "IGBF frameinfo; 1GB1 fftdata");
  ASSERT_TRUE(e.OpenWrite(path));
  Dorsa::SDIFFrame header;
  header.SetHeader("IGBG", 0, -1.0);
  header.AddMatrix(Dorsa::SDIFMatrix("IGBG", 1, 5, eFloat8));
  header.GetMatrix(0).Set(0, 0, 1.0);
  header.GetMatrix(0).Set(0, 1, kRate);
  e.WriteFrame(header);
  for (const auto& [time, stream, amp] : frames) {
    Dorsa::SDIFFrame f;
    f.SetHeader("1GB1", static_cast<unsigned>(stream), time);
    f.AddMatrix(Dorsa::SDIFMatrix("IGBF", 1, 2, eFloat4));
    Dorsa::SDIFMatrix m("1GB1", kBins, 1, eFloat4);
    for (int k = 0; k < kBins; ++k) m.Set(k, 0, amp);
    f.AddMatrix(m);
    e.WriteFrame(f);
  }
  e.Close();
}

// Channel c reads stream c when the file has it among its first frames; a file of one stream
// serves every channel.
TEST_F(TemplateFilter, EachChannelReadsItsOwnStream) {
  const std::string two = dir.path() + "/two.sdif";
  writeStreams(two, {{0, 0, 2}, {0, 1, 3}, {1, 0, 2}, {1, 1, 3}});
  const std::string one = dir.path() + "/one.sdif";
  writeStreams(one, {{0, 0, 5}, {1, 0, 5}});
  struct Case {
    const std::string* path;
    int channel;
    double gain;
  } cases[] = {{&two, 0, 2.0}, {&two, 1, 3.0}, {&one, 0, 5.0}, {&one, 1, 5.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.path + " channel " + std::to_string(c.channel));
    auto in = spectrumFrame();
    requests.push_back(request("gabarit", *c.path));
    std::unique_ptr<Gabarit_Filtre> f(static_cast<Gabarit_Filtre*>(new_filtre_gabarit(
        &requests.back(), &shared, &phaseFlag, true, eCombineDirect, true, nullptr, c.channel, 0)));
    f->connect(in.get());
    for (const double t : {0.5, 1.5}) {
      ASSERT_EQ(runAt(*f, *in, t), 0);
      for (int k = 0; k < kBins; k += 47) ASSERT_NEAR(gain(*in, *f->mOutput, k), c.gain, 1e-6);
    }
  }
}

// ln |H_k| = c0 + 2 c1 cos(w_k) + 2 c2 cos(2 w_k) for cepstral coefficients; g / |A(e^iw_k)| for
// autoregressive ones, the gain read from each frame alone.
TEST_F(TemplateFilter, CoefficientTemplatesFollowTheirTransforms) {
  const std::string cep = dir.path() + "/cep.sdif";
  writeCoefficientFile(cep, {{0.0, "1CEC", {0.3, 0.2, -0.1}, -1}});
  const std::string ar = dir.path() + "/ar.sdif";
  writeCoefficientFile(ar, {{0.0, "1ARA", {1.0, -0.5}, 2.0}, {1.0, "1ARA", {1.0, 0.25}, -1}});
  auto in = spectrumFrame();
  auto c = make(cep, *in);
  EXPECT_EQ(c->gabMode, 999);
  EXPECT_TRUE(c->phaseOptional);
  ASSERT_EQ(runAt(*c, *in, 0.2), 0);
  for (int k = 0; k < kBins; ++k) {
    const double w = 2 * M_PI * k / kFft;
    const double want = std::exp(0.3 + 0.4 * std::cos(w) - 0.2 * std::cos(2 * w));
    ASSERT_NEAR(gain(*in, *c->mOutput, k), want, 2e-6 * want) << k;
  }
  auto a = make(ar, *in);
  EXPECT_EQ(a->gabMode, 9999);
  for (const double t : {0.0, 1.0}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(runAt(*a, *in, t), 0);
    const double g = t == 0.0 ? 2.0 : 1.0;
    const double a1 = t == 0.0 ? -0.5 : 0.25;
    for (int k = 0; k < kBins; ++k) {
      const double w = 2 * M_PI * k / kFft;
      const double want = g / std::hypot(1 + a1 * std::cos(w), a1 * std::sin(w));
      ASSERT_NEAR(gain(*in, *a->mOutput, k), want, 2e-6 * want) << k;
    }
  }
}

// A coefficient file of two streams: each channel keeps to its own stream, and the frames of
// the other one never reach it.
TEST_F(TemplateFilter, CoefficientFilesKeepTheChannelsStream) {
  const std::string path = dir.path() + "/streams.sdif";
  writeCoefficientFile(path, {{0.0, "1ARA", {1.0, 0.0}, 2.0, 0},
                              {0.0, "1ARA", {1.0, 0.0}, 3.0, 1},
                              {1.0, "1ARA", {1.0, 0.0}, 4.0, 0},
                              {1.0, "1ARA", {1.0, 0.0}, 5.0, 1}});
  const double gains[2][2] = {{2.0, 4.0}, {3.0, 5.0}};
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    auto in = spectrumFrame();
    requests.push_back(request("gabarit", path));
    std::unique_ptr<Gabarit_Filtre> f(static_cast<Gabarit_Filtre*>(new_filtre_gabarit(
        &requests.back(), &shared, &phaseFlag, true, eCombineDirect, true, nullptr, channel, 0)));
    f->connect(in.get());
    EXPECT_EQ(f->gabMode, 9999);
    for (int step = 0; step < 2; ++step) {
      ASSERT_EQ(runAt(*f, *in, step), 0);
      for (int k = 0; k < kBins; k += 47) {
        ASSERT_NEAR(gain(*in, *f->mOutput, k), gains[channel][step], 1e-6) << k;
      }
    }
  }
}

// An SDIF source is repositioned on the frame that begins at a position of its frame directory
// (the next read returns that frame), and position 0 starts it again from its first frame.
TEST_F(TemplateFilter, SdifSourcesRepositionThroughTheFrameDirectory) {
  const std::string path = dir.path() + "/positions.sdif";
  writeCoefficientFile(path, {{0.0, "1ARA", {1.0, 0.0}, 2.0},
                              {1.0, "1ARA", {1.0, 0.0}, 3.0},
                              {2.0, "1ARA", {1.0, 0.0}, 4.0}});
  // The byte positions of the data frames, from a reader of the file's frame directory.
  std::vector<long long> positions;
  {
    Dorsa::SDIFEntity e;
    ASSERT_TRUE(e.OpenRead(path));
    e.EnableFrameDir();
    for (Dorsa::SDIFEntity::FRIterator it = e.begin(); !it.IsAtEnd(); ++it) {
      if (it.GetSignature() == SdifStringToSignature("1ARA")) positions.push_back(it.GetPos());
    }
  }
  ASSERT_EQ(positions.size(), 3u);
  auto in = spectrumFrame();
  auto f = make(path, *in);
  ASSERT_EQ(runAt(*f, *in, 0.5), 0);  // the first two frames are read
  for (const int frame : {2, 1, 2}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(f->do_fseek(static_cast<long>(positions[static_cast<std::size_t>(frame)]), 0.0));
    f->curParamTime = -1.0;
    ASSERT_EQ(f->fct_read(), 1);
    EXPECT_EQ(f->nextParamTime, static_cast<double>(frame));
  }
  ASSERT_TRUE(f->do_fseek(0, 0.0));
  ASSERT_EQ(f->fct_read(), 1);
  EXPECT_EQ(f->nextParamTime, 0.0);
  // A position where no frame begins is refused by the SDIF layer.
  EXPECT_THROW(f->do_fseek(static_cast<long>(positions[1]) + 4, 0.0), Dorsa::SDIFException);
}

// ---- refused files

TEST_F(TemplateFilter, RefusedTemplateFilesNameTheFile) {
  const std::vector<float> ok(kBins, 1.0f);
  std::string cut = BinaryTemplate(1, 44100.0f).frame(0, kBins, ok).bytes();
  cut.resize(cut.size() - 10);
  struct Case {
    const char* name;
    std::string bytes;
    double time;
    const char* message;
  } cases[] = {
      {"values cut short", cut, 0.1, "is cut short"},
      {"no point", BinaryTemplate(1, 44100.0f).frame(0, 0, {}).bytes(), 0.1, "is cut short"},
      {"a billion points announced", BinaryTemplate(1, 44100.0f).frame(0, 1 << 30, ok).bytes(), 0.1,
       "is cut short"},
      {"decreasing time",
       BinaryTemplate(1, 44100.0f)
           .frame(0, kBins, ok)
           .frame(1, kBins, ok)
           .frame(0.5f, kBins, ok)
           .bytes(),
       1.5, "decrease"},
      {"unknown kind", BinaryTemplate(5, 44100.0f).frame(0, kBins, ok).bytes(), 0.1,
       "holds templates of kind 5, which this filter does not read"},
      {"coefficients in a binary file", BinaryTemplate(999, 44100.0f).frame(0, kBins, ok).bytes(),
       0.1, "holds templates of kind 999, which this filter does not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = spectrumFrame();
    const std::string path = file(c.bytes);
    const std::string text = fatalText([&] {
      auto f = make(path, *in);
      runAt(*f, *in, c.time);
    });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
  }
  struct Header {
    const char* name;
    std::string bytes;
    const char* message;
  } headers[] = {
      {"short header", std::string("\1\0\0\0\0\0", 6), "cannot read the header"},
      {"zero rate", BinaryTemplate(1, 0.0f).frame(0, kBins, ok).bytes(), "cannot read the header"},
      {"no frame", BinaryTemplate(1, 44100.0f).bytes(), "holds no parameter frame"},
  };
  for (const Header& h : headers) {
    SCOPED_TRACE(h.name);
    auto in = spectrumFrame();
    const std::string text = errorText<ParameterFileError>([&] { make(file(h.bytes), *in); });
    EXPECT_NE(text.find(h.message), std::string::npos) << text;
  }
  // An SDIF file without a template header.
  const std::string other = dir.path() + "/other.sdif";
  {
    Dorsa::SDIFEntity e;
    e.AddMatrixType("XABC", "x");
    e.AddFrameType("XABC", "XABC x");
    ASSERT_TRUE(e.OpenWrite(other));
    Dorsa::SDIFFrame f;
    f.SetHeader("XABC", 0, 0.0);
    f.AddMatrix(Dorsa::SDIFMatrix("XABC", 1, 1, eFloat4));
    e.WriteFrame(f);
    e.Close();
  }
  auto in = spectrumFrame();
  EXPECT_NE(fatalText([&] { make(other, *in); }).find("holds no spectral template"),
            std::string::npos);
}

}  // namespace
