// trv end to end with the glottal-source options on a generated vowel: a train of LF pulses
// (open coefficient, asymmetry and return phase known) through two formant resonances. The LF
// pulse is solved and transformed here from the model's definition, independently of the
// engine, and the harmonics of the output are compared with the closed form of the source
// exchange. Damaged settings and parameter files end the run with an error naming them.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_measures.h"

namespace {

using trv_test::Sound;
using trv_test::TempDirectory;

constexpr int kGlRate = 16000;
constexpr double kGlF0 = 125.0;  // 128 samples per period
constexpr int kGlPeriod = 128;

// A 440 Hz tone that fades in over 0.1 s, with short clicks at the given times.
// The LF timing parameters in periods: open coefficient te, asymmetry tp/te, return phase ta.
struct LfTiming {
  double te, asym, ta;
};

// The LF flow derivative of one period (Ee = 1), its constants solved from the definition:
// eps ta = 1 - e^(-eps (1 - te)) for the return phase, and alpha so that the flow returns to
// 0 at the end of the period.
struct LfPulse {
  explicit LfPulse(const LfTiming& p) : t(p) {
    const double r = 1.0 - t.te;
    // eps: the root above 0 of eps ta - 1 + e^(-eps r), by bisection.
    double lo = 1e-9, hi = 1e6;
    for (int i = 0; i < 200; ++i) {
      const double mid = std::sqrt(lo * hi);
      (mid * t.ta - 1.0 + std::exp(-mid * r) > 0.0 ? hi : lo) = mid;
    }
    eps = std::sqrt(lo * hi);
    wg = M_PI / (t.asym * t.te);
    // alpha: the open-phase flow (closed form) balances the return-phase flow.
    const double q = std::exp(-eps * r);
    const double ret = -(1.0 / (eps * t.ta)) * ((1.0 - q) / eps - q * r);
    auto netFlow = [&](double a) {
      const double e0 = -1.0 / (std::exp(a * t.te) * std::sin(wg * t.te));
      const double open =
          (std::exp(a * t.te) * (a * std::sin(wg * t.te) - wg * std::cos(wg * t.te)) + wg) /
          (a * a + wg * wg);
      return e0 * open + ret;
    };
    double a0 = -50.0, a1 = 200.0;
    const bool rising = netFlow(a1) > netFlow(a0);
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (a0 + a1);
      ((netFlow(mid) > 0.0) == rising ? a1 : a0) = mid;
    }
    alpha = 0.5 * (a0 + a1);
  }
  double operator()(double x) const {
    const double e0 = -1.0 / (std::exp(alpha * t.te) * std::sin(wg * t.te));
    if (x <= t.te) return e0 * std::exp(alpha * x) * std::sin(wg * x);
    return -(1.0 / (eps * t.ta)) * (std::exp(-eps * (x - t.te)) - std::exp(-eps * (1.0 - t.te)));
  }
  // |spectrum| of one period at harmonic h, by a long-double DFT of 8192 samples.
  double harmonic(int h) const {
    const int m = 8192;
    long double re = 0.0L, im = 0.0L;
    for (int n = 0; n < m; ++n) {
      const long double v = (*this)((n + 0.5) / m);
      const long double w = -2.0L * 3.141592653589793238L * h * n / m;
      re += v * std::cos(w);
      im += v * std::sin(w);
    }
    return static_cast<double>(std::hypot(re, im) / m);
  }
  LfTiming t;
  double eps = 0.0, wg = 0.0, alpha = 0.0;
};

// The LF timing of a shape parameter 0.3 < Rd < 1.8 by Fant's regressions.
LfTiming glTimingOfRd(double rd) {
  const double ra = (4.8 * rd - 1.0) * 0.01;
  const double rk = (11.8 * rd + 22.4) * 0.01;
  const double rg = 0.25 * rk / (0.11 * rd / (0.5 + 1.2 * rk) - ra);
  const double tp = 0.5 / rg;
  const double te = (1.0 + rk) * tp;
  return {te, tp / te, ra};
}

// 0.75 s of LF pulses at kGlF0 through resonances at 600 and 1700 Hz.
Sound glVowel(const LfTiming& timing) {
  const LfPulse pulse(timing);
  const int n = kGlRate * 3 / 4;
  std::vector<double> y(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    y[static_cast<std::size_t>(i)] = pulse((i % kGlPeriod + 0.5) / kGlPeriod);
  for (const double f : {600.0, 1700.0}) {
    const double r = std::exp(-M_PI * 90.0 / kGlRate);
    const double c = 2.0 * r * std::cos(2.0 * M_PI * f / kGlRate);
    double y1 = 0.0, y2 = 0.0;
    for (double& v : y) {
      const double o = v + c * y1 - r * r * y2;
      y2 = y1;
      y1 = o;
      v = o;
    }
  }
  double peak = 0.0;
  for (const double v : y) peak = std::max(peak, std::fabs(v));
  Sound s;
  s.channels = 1;
  s.sampleRate = kGlRate;
  for (const double v : y) s.samples.push_back(0.3 * v / peak);
  return s;
}

// Amplitude of harmonic h over 40 periods from sample `start`: a long-double DFT under a Hann
// window, which holds whole periods so that the harmonics do not leak into each other.
double glHarmonic(const std::vector<double>& x, int start, int h) {
  const int m = 40 * kGlPeriod;
  long double re = 0.0L, im = 0.0L;
  for (int n = 0; n < m; ++n) {
    const long double w = 0.5L - 0.5L * std::cos(2.0L * 3.141592653589793238L * n / m);
    const long double a = -2.0L * 3.141592653589793238L * h * kGlF0 * n / kGlRate;
    const long double v = w * x[static_cast<std::size_t>(start + n)];
    re += v * std::cos(a);
    im += v * std::sin(a);
  }
  return static_cast<double>(std::hypot(re, im));
}

class TrvGlottal : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = dir_.path() + "/vowel.wav";
    ASSERT_TRUE(trv_test::writeSound(in_, glVowel(kSource), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    f0_ = write("f0.txt", "0 125\n1 125\n");
    vuf_ = write("vuf.txt", "0 6000\n1 6000\n");
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // trv on the vowel with a true-envelope analysis and the vowel's f0 and cut-off; returns the
  // exit status and the standard error.
  int run(const std::vector<std::string>& options, const std::string& out, std::string& err) {
    std::vector<std::string> args{"-S" + in_, "-Afft", "40t", "-F0", f0_, "-Vuf", vuf_};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-Z");
    args.push_back(out);
    test_support::RunOptions o;
    o.keepOutput = false;
    const test_support::ProgramRun r = test_support::runProgram(TRV_PROGRAM, args, o);
    err = r.err;
    return r.status;
  }
  std::vector<double> process(const std::vector<std::string>& options, const std::string& name) {
    std::string err;
    const std::string out = dir_.path() + "/" + name;
    EXPECT_EQ(run(options, out, err), 0) << err;
    Sound s;
    EXPECT_TRUE(trv_test::readSound(out, s));
    return s.channel(0);
  }

  static constexpr LfTiming kSource{0.6, 0.75, 0.03};
  TempDirectory dir_;
  std::string in_, f0_, vuf_;
};

constexpr LfTiming TrvGlottal::kSource;

// The harmonics of the output against those of the input follow the exchange of the LF source:
// out(h)/in(h) = |G_new(h)| / |G_old(h)| up to one gain, within 1 dB up to 3 kHz. Given the
// analysed source alone, the sound passes unchanged.
TEST_F(TrvGlottal, NewLfParametersExchangeTheSourceSpectrum) {
  Sound input;
  ASSERT_TRUE(trv_test::readSound(in_, input));
  const std::vector<double> x = input.channel(0);
  const std::vector<double> same = process({"-envgl", "0.6,0.75,0.03"}, "same.wav");
  ASSERT_EQ(same.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(same[i], x[i], 1e-6) << i;

  const LfTiming target{0.45, 0.8, 0.01};
  const std::vector<double> y =
      process({"-envgl", "0.6,0.75,0.03", "-envglnew", "0.45,0.8,0.01"}, "new.wav");
  ASSERT_EQ(y.size(), x.size());
  const LfPulse oldPulse(kSource), newPulse(target);
  const int start = 2048;
  std::vector<double> measured, expected;
  for (int h = 1; h <= 24; ++h) {
    measured.push_back(20.0 * std::log10(glHarmonic(y, start, h) / glHarmonic(x, start, h)));
    expected.push_back(20.0 * std::log10(newPulse.harmonic(h) / oldPulse.harmonic(h)));
  }
  // One gain between the two: the mean difference.
  double gain = 0.0;
  for (std::size_t i = 0; i < measured.size(); ++i) gain += measured[i] - expected[i];
  gain /= static_cast<double>(measured.size());
  double spread = 0.0;
  for (std::size_t i = 0; i < measured.size(); ++i) {
    spread = std::max(spread, std::fabs(expected[i] - expected[0]));
    EXPECT_NEAR(measured[i] - gain, expected[i], 1.0) << "harmonic " << i + 1;
  }
  // The exchange is a real change of the spectrum's shape.
  EXPECT_GT(spread, 6.0);
}

// A larger target Rd (a laxer voice) lowers the upper harmonics against the lower ones; a
// smaller one raises them. The Rd of the vowel is estimated (-envrd -1) or given.
TEST_F(TrvGlottal, TargetRdTiltsTheSpectrum) {
  Sound input;
  ASSERT_TRUE(trv_test::readSound(in_, input));
  const std::vector<double> x = input.channel(0);
  auto tilt = [](const std::vector<double>& s) {
    double low = 0.0, high = 0.0;
    for (int h = 1; h <= 6; ++h) low += std::pow(glHarmonic(s, 2048, h), 2);
    for (int h = 20; h <= 32; ++h) high += std::pow(glHarmonic(s, 2048, h), 2);
    return 10.0 * std::log10(high / low);
  };
  const double before = tilt(x);
  struct Case {
    std::vector<std::string> options;
    double minChange, maxChange;  // dB of the tilt change
  };
  for (const Case& c : {Case{{"-envrd", "-1", "-envrdnew", "2.5"}, -40.0, -3.0},
                        Case{{"-envrd", "1.0", "-envrdnew", "2.5"}, -40.0, -3.0},
                        Case{{"-envrd", "1.0", "-envrdnew", "0.4"}, 3.0, 40.0},
                        Case{{"-envrd", "1.0", "-envrdnew", "1.0"}, -0.5, 0.5}}) {
    std::string what;
    for (const std::string& o : c.options) what += o + " ";
    SCOPED_TRACE(what);
    const double change = tilt(process(c.options, "rd.wav")) - before;
    EXPECT_GT(change, c.minChange);
    EXPECT_LT(change, c.maxChange);
  }
}

// Harmonic replacement under shape invariance, by the analysis or by the synthesis (-syntr)
// alike, both with the settings of -vu_rep: a harmonic notched out of the vowel comes back,
// lifted by more than 10 dB, while the other harmonics below the cut-off stay. A harmonic about
// 30 dB under the envelope is replaced where -vu_rep allows 10 dB, kept where it allows 60 dB.
TEST_F(TrvGlottal, HarmonicReplacementRestoresANotchedHarmonic) {
  const struct {
    const char* name;
    double zeroRadius;  // of the notch's zeros at the fifth harmonic (its poles lie at 0.995)
    const char* limit;  // -vu_rep, dB
    bool replaced;
  } cases[] = {{"notched", 1.0, "10", true},
               {"weak, 10 dB allowed", 0.99984, "10", true},
               {"weak, 60 dB allowed", 0.99984, "60", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sound vowel = glVowel(kSource);
    const double w = 2.0 * M_PI * 5.0 * kGlF0 / kGlRate, r = 0.995, q = c.zeroRadius;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (double& v : vowel.samples) {
      const double y =
          v - 2.0 * q * std::cos(w) * x1 + q * q * x2 + 2.0 * r * std::cos(w) * y1 - r * r * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = y;
      v = y;
    }
    ASSERT_TRUE(trv_test::writeSound(in_, vowel, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const std::vector<double> x = vowel.channel(0);
    for (const bool synthesisSide : {false, true}) {
      SCOPED_TRACE(synthesisSide ? "synthesis side" : "analysis side");
      std::vector<std::string> options{"-envp", "-shape", "1", "-vu_rep", c.limit};
      if (synthesisSide) options.push_back("-syntr");
      const std::vector<double> y = process(options, "rep.wav");
      ASSERT_EQ(y.size(), x.size());
      for (int h = 1; h <= 24; ++h) {
        const double gain = 20.0 * std::log10(glHarmonic(y, 2048, h) / glHarmonic(x, 2048, h));
        if (h == 5 && c.replaced) {
          EXPECT_GT(gain, 10.0);
        } else {
          EXPECT_NEAR(gain, 0.0, 1.0) << "harmonic " << h;
        }
      }
    }
  }
}

// The analysis-only settings run and leave the sound as it is: closure instants, Viterbi
// smoothing of the estimated Rd, harmonic replacement without shape invariance.
TEST_F(TrvGlottal, AnalysisOnlySettingsKeepTheSound) {
  Sound input;
  ASSERT_TRUE(trv_test::readSound(in_, input));
  const std::vector<double> x = input.channel(0);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-envp", "-envglmrk", "1"},
        std::vector<std::string>{"-envrd", "-1", "-envrd_par", "vit=1", "-envp", "-envglmrk", "1"},
        std::vector<std::string>{"-vu_rep", "10"}}) {
    const std::vector<double> y = process(options, "kept.wav");
    ASSERT_EQ(y.size(), x.size()) << options[0];
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i], 1e-6) << options[0] << i;
  }
}

// The glottis output of a vowel of known Rd: -OG estimates Rd frame by frame (its settings as
// -envrd -1) and writes it with f0 and the cut-off; -OGc writes one frame per glottal closure
// instant, so the frame times lie whole periods apart.
TEST(TrvGlottisOutput, RdOfTheVowelAndClosureInstants) {
  for (const double rd : {0.8, 1.5}) {
    SCOPED_TRACE(rd);
    TempDirectory dir;
    const std::string in = dir.path() + "/vowel.wav";
    ASSERT_TRUE(
        trv_test::writeSound(in, glVowel(glTimingOfRd(rd)), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const std::string f0 = dir.path() + "/f0.txt", vuf = dir.path() + "/vuf.txt";
    std::ofstream(f0) << "0 125\n1 125\n";
    std::ofstream(vuf) << "0 6000\n1 6000\n";
    for (const char* mode : {"-OG", "-OGc"}) {
      const std::string out = dir.path() + "/glottis.sdif";
      test_support::RunOptions o;
      o.keepOutput = false;
      const test_support::ProgramRun r = test_support::runProgram(
          TRV_PROGRAM, {"-S" + in, "-Afft", "40t", "-envp", "-F0", f0, "-Vuf", vuf, mode, out}, o);
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<test_support::SdifFrame> frames;
      ASSERT_TRUE(test_support::readSdif(out, frames));
      std::vector<double> times;
      for (const test_support::SdifFrame& f : frames) {
        if (f.signature != "XGLO") continue;
        ASSERT_EQ(f.matrices.size(), 3u);
        ASSERT_EQ(f.matrices[2].values.size(), 2u);
        if (f.time < 0.1 || f.time > 0.6) continue;
        times.push_back(f.time);
        EXPECT_NEAR(f.matrices[0].values[0], kGlF0, 1e-9);
        EXPECT_NEAR(f.matrices[2].values[0], rd, 0.08 * rd) << mode << " " << f.time;
        EXPECT_LE(f.matrices[2].values[1], 1.0);
      }
      ASSERT_GT(times.size(), 20u) << mode;
      if (std::string(mode) == "-OGc") {
        for (std::size_t i = 1; i < times.size(); ++i) {
          const double periods = (times[i] - times[i - 1]) * kGlF0;
          EXPECT_NEAR(periods, std::nearbyint(periods), 0.02) << times[i];
        }
      }
    }
  }
}

// Refused settings: the run fails and the message names what was wrong.
TEST_F(TrvGlottal, DamagedSettingsAndFilesAreRefused) {
  const std::string warp = write("warp.txt", "2\n0.0 0 0\n");  // the entry lacks a pair
  const std::string empty = write("empty.txt", "");
  struct Case {
    std::vector<std::string> options;
    std::string named;
  };
  for (const Case& c : {Case{{"-envrd", "-1", "-envrd_par", "bogus=3"}, "bogus"},
                        Case{{"-envrd", "-1", "-envrd_par", "optmet 3"}, "method <3>"},
                        Case{{"-envglmrk", "1"}, "gci"}, Case{{"-envwarp", warp}, "incomplete"},
                        Case{{"-envwarp", empty}, "no line"}}) {
    std::string err;
    EXPECT_NE(run(c.options, dir_.path() + "/refused.wav", err), 0) << c.options[0];
    EXPECT_NE(err.find(c.named), std::string::npos) << c.options[0] << ": " << err;
  }
}

// The glottal model's settings outside its bounds are refused before any sound is processed,
// the message naming the option, the setting, its value and its range; values just inside run.
TEST_F(TrvGlottal, GlottalModelSettingsOutsideTheirRangesAreRefusedBeforeProcessing) {
  const std::string oqFile = write("oq.txt", "0 0.6\n0.2 1.2\n");
  struct Case {
    std::vector<std::string> options;
    std::string named;  // empty: the run succeeds
  };
  for (const Case& c :
       {Case{{"-envgl", "1,1,1"}, "-envgl: the open quotient Oq 1 is out of its range: below 1"},
        Case{{"-envgl", "0.6,0.5"}, "-envgl: the asymmetry am 0.5 is out of its range"},
        Case{{"-envgl", "0.6,1"}, "-envgl: the asymmetry am 1 is out of its range"},
        Case{{"-envgl", "0.6,0.75,-0.01"}, "-envgl: the return phase Ta -0.01 is out"},
        Case{{"-envgl", "0.6,0.75,0.4"}, "-envgl: the return phase Ta 0.4 must stay below 1 - Oq"},
        // The return phase's default (0.038) counts against the open quotient given.
        Case{{"-envgl", "0.97"}, "the return phase Ta 0.038 must stay below 1 - Oq"},
        Case{{"-envgl", oqFile}, "-envgl: the open quotient Oq 1.2 is out of its range"},
        Case{{"-envgl", "0.6,0.75,0.03", "-envglnew", "0.5,0.45"},
             "-envglnew: the asymmetry am 0.45 is out of its range: above 0.5 and below 1"},
        // The fourth value switches the glottal scaling: a number, never nan or a word.
        Case{{"-envgl", "0.6,0.75,0.03,nan"}, "the glottal-scaling switch <nan> of -envgl"},
        Case{{"-envgl", "0.6,0.75,0.03,on"}, "the glottal-scaling switch <on> of -envgl"},
        Case{{"-envrd", "1,inf"}, "the glottal-scaling switch <inf> of -envrd"},
        Case{{"-envgl", "0.6,0.75,0.03,1"}, ""}, Case{{"-envgl", "0.6,0.75,0.39"}, ""},
        Case{{"-envgl", "0,0.75"}, ""},
        Case{{"-envgl", "0.6,0.75,0.03", "-envglnew", "0.5,0.99,0"}, ""}}) {
    std::string err;
    const std::string out = dir_.path() + "/ranged.wav";
    const int status = run(c.options, out, err);
    if (c.named.empty()) {
      EXPECT_EQ(status, 0) << c.options[1] << ": " << err;
      EXPECT_TRUE(std::filesystem::remove(out)) << c.options[1];
      continue;
    }
    EXPECT_NE(status, 0) << c.options[1];
    EXPECT_NE(err.find(c.named), std::string::npos) << c.options[1] << ": " << err;
    EXPECT_EQ(err.find("Processing"), std::string::npos) << c.options[1] << ": " << err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.options[1];
  }
}

}  // namespace
