// The clipping and frequency-shift filters, which derive from the filter base directly: clipping
// against its closed form and its regions, the shift against the windowed shifted sinusoid, its
// oscillator continuity and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/filter_factories.h"
#include "engine/filters/filtre-clipping.h"
#include "engine/filters/filtre-fshift.h"
#include "engine/filters/tests/filter_test_support.h"

namespace {

using namespace filter_test;

class PlainFilters : public ::testing::Test {
 protected:
  void SetUp() override { loadEngineMessages(); }

  template <class F>
  std::unique_ptr<F> make(Module* (*factory)(FilterRequest*, bool, P_handle*, int, int),
                          const std::string& kind, const std::string& parameter, DataFrame& in) {
    requests.push_back(request(kind, parameter));
    std::unique_ptr<F> f(static_cast<F*>(factory(&requests.back(), true, nullptr, 0, 0)));
    f->connect(&in);
    return f;
  }
  std::unique_ptr<ClippingFilter> clip(const std::string& text, DataFrame& in,
                                       const std::string& kind = "clip") {
    return make<ClippingFilter>(&new_filtre_clipping, kind,
                                dir.write("clip" + std::to_string(files++) + ".txt", text), in);
  }
  std::unique_ptr<FShift> shift(const std::string& parameter, DataFrame& in,
                                const std::string& kind = "fshift") {
    return make<FShift>(&new_filtre_fshift, kind, parameter, in);
  }

  trv_test::TempDirectory dir;
  std::list<FilterRequest> requests;
  int files = 0;
  trv_test::PrintCapture quiet;
};

// ---- clipping

// The mapping of one amplitude a by the region (low, high in dB) at normalisation g.
double clipped(double a, double lowDb, double highDb, double g) {
  const double lo = std::pow(10.0, lowDb / 20.0) / g;
  const double hi = std::pow(10.0, highDb / 20.0) / g;
  if (a < lo) return 0.0;
  if (a > hi) return hi;
  return (a - lo) * hi / (hi - lo);
}

TEST_F(PlainFilters, ClippingMapsAmplitudesOntoZeroToTheHighLevel) {
  auto in = spectrumFrame();
  in->fhead.extInfo.mNormFact = 0.5f;
  const float lo = static_cast<float>(std::pow(10.0, -0.3) / 0.5);
  for (int k = 0; k < kBins; ++k) in->mAmp[k] = 3.0f * static_cast<float>(k) / kBins;
  in->mAmp[1] = lo;    // exactly the low level: 0
  in->mAmp[2] = 2.0f;  // exactly the high level: kept
  auto f = clip("-6 0\n", *in);
  std::vector<float> a(kBins);
  for (int k = 0; k < kBins; ++k) a[k] = in->mAmp[k];
  ASSERT_EQ(runAt(*f, *in, 12.0), 0);
  const DataFrame& out = *f->mOutput;
  EXPECT_EQ(out.mAmp[1], 0.0f);
  EXPECT_FLOAT_EQ(out.mAmp[2], 2.0f);
  for (int k = 0; k < kBins; ++k) {
    ASSERT_NEAR(out.mAmp[k], clipped(a[k], -6, 0, 0.5), 2e-6) << k;
    ASSERT_EQ(out.mPha[k], in->mPha[k]) << k;
  }
  EXPECT_EQ(out.mCode & kRepresentationMask, eAMPPHASE_REP);
}

TEST_F(PlainFilters, ClippingUsesTheFirstRegionHoldingTheFrameTime) {
  auto in = spectrumFrame();
  for (int k = 0; k < kBins; ++k) in->mAmp[k] = static_cast<float>(k) / kBins;
  auto f = clip("-20 -6 1.0 2.0\n-40\n-3 1.5 3.0\n", *in);
  ASSERT_EQ(f->startTimes.size(), 2u);
  struct Case {
    double time;
    int region;  // -1: copied unchanged
  } cases[] = {{1.7, 0}, {1.0, 0}, {2.0, 0}, {2.5, 1}, {3.5, -1}, {0.5, -1}};
  const double levels[2][2] = {{-20, -6}, {-40, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    ASSERT_EQ(runAt(*f, *in, c.time), 0);
    for (int k = 0; k < kBins; ++k) {
      const double a = in->mAmp[k];
      const double want =
          c.region < 0 ? a : clipped(a, levels[c.region][0], levels[c.region][1], 1);
      ASSERT_NEAR(f->mOutput->mAmp[k], want, 1e-6) << k;
    }
  }
}

TEST_F(PlainFilters, ClippingWithNormKeepsTheEnergy) {
  auto in = spectrumFrame();
  for (int k = 0; k < kBins; ++k) in->mAmp[k] = 0.5f + 0.4f * std::sin(0.05f * k);
  auto f = clip("-6 -2\n", *in, "clip-norm");
  ASSERT_EQ(runAt(*f, *in, 0.1), 0);
  long double ein = 0;
  long double eout = 0;
  for (int k = 0; k < kBins; ++k) {
    ein += static_cast<long double>(in->mAmp[k]) * in->mAmp[k];
    eout += static_cast<long double>(f->mOutput->mAmp[k]) * f->mOutput->mAmp[k];
  }
  EXPECT_NEAR(static_cast<double>(eout / ein), 1.0, 1e-5);
  // Everything below the low level stays silent.
  for (int k = 0; k < kBins; ++k) in->mAmp[k] = 0.01f;
  ASSERT_EQ(runAt(*f, *in, 0.2), 0);
  for (int k = 0; k < kBins; ++k) ASSERT_EQ(f->mOutput->mAmp[k], 0.0f);
}

TEST_F(PlainFilters, ClippingFiles) {
  struct Case {
    const char* name;
    const char* text;
    bool refused;
    int regions;
    const char* says = "";  // what a refusal says
  } cases[] = {
      {"low not below high", "0 -6 0 1\n", true, 0, "low level not below its high level"},
      {"start not before end", "-6 0 2 1\n", true, 0, "its start not before its end"},
      // Nothing after the regions read is passed over: a file cut inside a region, one without
      // a region and a word are refused, naming the file.
      {"three numbers", "-6 0 1\n", true, 0,
       ".txt>, line 1: the file ends inside a region, after 3"},
      {"empty file", "", true, 0, ".txt> holds no region"},
      {"a word after a region", "-6 0 1 2\nabc\n", true, 1,
       ".txt>, line 2: no valid finite number in <abc>"},
      {"two numbers after a region", "-6 0 1 2\n-6 0\n", true, 1, "line 2: the file ends inside"},
      {"two levels alone", "-6 0\n", false, 1},
      {"regions over lines", "# levels, then times\n-6 0\n1 2\n-12 -3 2 3\n", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = spectrumFrame();
    if (c.refused) {
      const std::string text = fatalText([&] { clip(c.text, *in); });
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      continue;
    }
    auto f = clip(c.text, *in);
    EXPECT_EQ(static_cast<int>(f->startTimes.size()), c.regions);
    EXPECT_FALSE(f->hasParamFile);
    if (c.regions == 0) {
      ASSERT_EQ(runAt(*f, *in, 1.5), 0);
      for (int k = 0; k < 2 * kBins; ++k) ASSERT_EQ(f->mOutput->mBD[k], in->mBD[k]);
    }
  }
}

// ---- frequency shift

constexpr int kN = kFft;

// cos and sin of 2 pi m / N for m = 0 .. N - 1, in long double.
struct TwiddleTable {
  std::vector<long double> c;
  std::vector<long double> s;
  TwiddleTable() : c(kN), s(kN) {
    const long double pi = std::acos(-1.0L);
    for (int m = 0; m < kN; ++m) {
      c[m] = std::cos(2 * pi * m / kN);
      s[m] = std::sin(2 * pi * m / kN);
    }
  }
};
const TwiddleTable& twiddles() {
  static const TwiddleTable table;
  return table;
}

// The packed spectrum the analysis delivers for the samples x (N of them): the forward DFT in
// long double, each bin k turned by k (W - 1) pi / N (the window-centre phase).
std::vector<float> analysisSpectrum(const std::vector<long double>& x) {
  std::vector<float> packed(kN + 2, 0.0f);
  const long double pi = std::acos(-1.0L);
  const long double theta = (kN - 1) * pi / kN;
  for (int k = 0; k <= kN / 2; ++k) {
    long double re = 0;
    long double im = 0;
    const TwiddleTable& t = twiddles();
    for (int j = 0; j < kN; ++j) {
      re += x[j] * t.c[(j * k) % kN];
      im -= x[j] * t.s[(j * k) % kN];
    }
    const long double c = std::cos(k * theta);
    const long double s = std::sin(k * theta);
    if (k == 0) {
      packed[0] = static_cast<float>(re);
    } else if (k == kN / 2) {
      packed[1] = static_cast<float>(re);
    } else {
      packed[2 * k] = static_cast<float>(c * re - s * im);
      packed[2 * k + 1] = static_cast<float>(re * s + im * c);
    }
  }
  return packed;
}

// The samples of a packed spectrum made by analysisSpectrum (inverse of it, in long double).
std::vector<long double> samplesOf(const float* packed) {
  const long double pi = std::acos(-1.0L);
  const long double theta = (kN - 1) * pi / kN;
  // The bins turned back by the window-centre phase, then summed.
  std::vector<long double> re(kN / 2);
  std::vector<long double> im(kN / 2);
  for (int k = 1; k < kN / 2; ++k) {
    const long double c = std::cos(k * theta);
    const long double s = std::sin(k * theta);
    re[k] = c * packed[2 * k] + s * packed[2 * k + 1];
    im[k] = c * packed[2 * k + 1] - s * packed[2 * k];
  }
  const TwiddleTable& t = twiddles();
  std::vector<long double> x(kN);
  for (int j = 0; j < kN; ++j) {
    long double v = packed[0] + packed[1] * ((j % 2) != 0 ? -1.0L : 1.0L);
    for (int k = 1; k < kN / 2; ++k) {
      v += 2 * (re[k] * t.c[(j * k) % kN] - im[k] * t.s[(j * k) % kN]);
    }
    x[j] = v / kN;
  }
  return x;
}

// A Hann-windowed cosine of `freq` Hz and phase `phase`.
std::vector<long double> windowedCosine(double freq, double phase) {
  const long double pi = std::acos(-1.0L);
  std::vector<long double> x(kN);
  for (int j = 0; j < kN; ++j) {
    const long double w = 0.5L - 0.5L * std::cos(2 * pi * j / kN);
    x[j] = w * std::cos(2 * pi * freq * j / kRate + phase);
  }
  return x;
}

void setComplex(DataFrame& frame, const std::vector<float>& packed) {
  frame.mCode = eCOMPLEX_REP;
  std::copy(packed.begin(), packed.end(), frame.mBD.elbegin());
}

TEST_F(PlainFilters, AShiftOfZeroKeepsEveryBinButDcAndNyquist) {
  auto in = spectrumFrame(kBins, eCOMPLEX_REP);
  std::vector<long double> x = windowedCosine(1000.0, 0.3);
  for (int j = 0; j < kN; ++j) x[j] += 0.25L;  // a DC part for the filter to drop
  const std::vector<float> packed = analysisSpectrum(x);
  setComplex(*in, packed);
  auto f = shift("0", *in);
  ASSERT_EQ(runAt(*f, *in, 0.5), 0);
  const DataFrame& out = *f->mOutput;
  EXPECT_EQ(out.mCode & kRepresentationMask, eCOMPLEX_REP);
  EXPECT_NEAR(out.mBD[0], 0.0f, 1e-3);
  EXPECT_NEAR(out.mBD[1], 0.0f, 1e-3);
  for (int i = 2; i < kN; ++i) ASSERT_NEAR(out.mBD[i], packed[i], 2e-3) << i;
}

// A shift of s Hz turns w(j) cos(2 pi f j / R + p) into w(j) cos(2 pi (f + s) j / R + p + ds),
// ds being the oscillator's first step.
TEST_F(PlainFilters, AShiftMovesAWindowedSinusoidBySHz) {
  struct Case {
    double freq;
    double hz;
  } cases[] = {{1000.0, 215.3}, {5000.0, -1234.5}, {300.0, 3000.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    auto in = spectrumFrame(kBins, eCOMPLEX_REP);
    setComplex(*in, analysisSpectrum(windowedCosine(c.freq, 0.7)));
    auto f = shift(std::to_string(c.hz), *in);
    ASSERT_EQ(runAt(*f, *in, 0.5), 0);
    const double ds = static_cast<double>(static_cast<float>(M_PI / (kRate / 2) * c.hz));
    const std::vector<long double> got = samplesOf(f->mOutput->mBD.elbegin());
    const std::vector<long double> want = windowedCosine(c.freq + c.hz, 0.7 + ds);
    long double worst = 0;
    for (int j = 0; j < kN; ++j) worst = std::max(worst, std::fabs(got[j] - want[j]));
    EXPECT_LT(static_cast<double>(worst), 2e-3);
  }
}

// Overlapping frames see the same oscillator value at every shared sample.
TEST_F(PlainFilters, OverlappingFramesShareTheOscillator) {
  auto in = spectrumFrame(kBins, eCOMPLEX_REP);
  auto f = shift("123.4", *in);
  const double t1 = 1.0;
  const double t2 = t1 + 256.0 / kRate;
  ASSERT_EQ(runAt(*f, *in, t1), 0);
  const long start1 = f->tableStart;
  const std::vector<std::complex<float>> first(f->oscillator.begin(), f->oscillator.end());
  in->mCode = eCOMPLEX_REP;
  ASSERT_EQ(runAt(*f, *in, t2), 0);
  const long offset = f->tableStart - start1;  // the hop, 256 samples give or take the rounding
  ASSERT_GE(offset, 255);
  ASSERT_LE(offset, 257);
  for (int j = 0; j + offset < kN; ++j) ASSERT_EQ(f->oscillator[j], first[j + offset]) << j;
  // The phase runs on: one step per new sample.
  const float step = static_cast<float>(M_PI / (kRate / 2) * 123.4);
  EXPECT_NEAR(std::arg(f->oscillator[kN - 1] * std::conj(f->oscillator[kN - 2])), step, 1e-5);
}

// Hours into a sound the running phase is large; each sample still advances by the shift.
TEST_F(PlainFilters, TheOscillatorKeepsItsStepWhenThePhaseHasRunLong) {
  auto in = spectrumFrame(kBins, eCOMPLEX_REP);
  auto f = shift("100", *in);
  ASSERT_EQ(runAt(*f, *in, 1.0), 0);
  f->phase = 1.0e6;  // the sum of about 2 hours of a 100 Hz shift
  in->mCode = eCOMPLEX_REP;
  ASSERT_EQ(runAt(*f, *in, 1.0 + 512.0 / kRate), 0);
  const double step = M_PI / (kRate / 2) * 100.0;
  for (int j = kN - 400; j < kN - 1; ++j) {
    ASSERT_NEAR(std::arg(f->oscillator[j + 1] * std::conj(f->oscillator[j])), step, 1e-6) << j;
  }
}

// A break-point shift is interpolated per sample; with "-noex" frames before the first point
// pass unchanged; a window starting before the table ends the run.
TEST_F(PlainFilters, BreakPointShiftsAndRefusals) {
  const std::string bpf = dir.write("shift.txt", "0.5 0\n1.5 441\n");
  auto in = spectrumFrame(kBins, eCOMPLEX_REP);
  auto f = shift(bpf, *in, "fshift-noex");
  const std::vector<float> before(in->mBD.elbegin(), in->mBD.elend());
  ASSERT_EQ(runAt(*f, *in, 0.2), 0);
  for (int i = 0; i < 2 * kBins; ++i) ASSERT_EQ(f->mOutput->mBD[i], before[i]) << i;
  in->mCode = eCOMPLEX_REP;
  ASSERT_EQ(runAt(*f, *in, 1.0), 0);
  for (int j = 0; j < f->tableLength; j += 97) {
    const double t = static_cast<float>(static_cast<double>(f->tableStart + j) / kRate);
    const double hz = 441.0 * (t - 0.5);
    EXPECT_NEAR(f->shiftTable[j], M_PI / (kRate / 2) * hz, 1e-7) << j;
  }
  in->mCode = eCOMPLEX_REP;
  const std::string text = fatalText([&] { runAt(*f, *in, 0.9); });
  EXPECT_NE(text.find("works forward only"), std::string::npos) << text;

  auto ampFreq = spectrumFrame(kBins, eAMPFREQ_REP);
  auto g = shift("10", *ampFreq);
  EXPECT_NE(fatalText([&] { runAt(*g, *ampFreq, 0.1); }).find("needs a spectrum with phases"),
            std::string::npos);
}

}  // namespace
