/*
 * Compares the amplifier's recursive filter with an independent evaluation of its difference
 * equation, and checks how a coefficient source is read, stored, refused and printed. A source,
 * given inline or as a file path, goes through new_iir; filterInFrames then feeds the resulting
 * module a repeatable signal in uneven frames and joins the outputs, which must agree with
 * directFilter's result over the whole signal. Since directFilter knows nothing of frames, a delay
 * line lost or shifted at a frame boundary shows up as a difference. The refusal cases rely on the
 * message table loaded by the fixture, because they compare exact error texts.
 */
#include "engine/graph/ampli_iir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/graph/ampli_factories.h"
#include "engine/graph/tests/ampli_test_support.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace trv_2_99_115;
using ampli_test::Rig;

class IirFilter : public ::testing::Test {
 protected:
  // Runs before each test, but loadMessages fills the table only once per process.
  void SetUp() override { ampli_test::loadMessages(); }
  trv_test::TempDirectory dir_;
};

// A reproducible test signal in [-1, 1].
std::vector<float> testSignal(int n) {
  std::vector<float> x(n);
  std::uint32_t state = 12345u;
  for (float& v : x) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and the same on each
    // platform.
    state = state * 1664525u + 1013904223u;
    // Dropping 8 bits leaves a 24-bit integer, which a float holds exactly. 0 maps to -1, 8388608
    // to 0, and the largest, 16777215, to just below 1.
    v = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
  return x;
}

// The difference equation computed directly in long double:
//   y[i] = sum b_k/a0 x[i - k numStep] - sum(k >= 1) a_k/a0 y[i - k denStep].
std::vector<long double> directFilter(const std::vector<float>& x, int numStep,
                                      const std::vector<double>& b, int denStep,
                                      const std::vector<double>& a) {
  std::vector<long double> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    long double acc = 0.0L;
    for (std::size_t k = 0; k < b.size(); ++k) {
      // Signed arithmetic is needed: with i = 1 and a delay of 2 the index must become -1, where
      // an unsigned one would wrap to a huge value. Negative indices are skipped, which treats
      // samples before the start as zero, like the filter's cleared state.
      const long long j = static_cast<long long>(i) - static_cast<long long>(k) * numStep;
      if (j >= 0) acc += static_cast<long double>(b[k]) / a[0] * x[j];
    }
    // Starts at 1 because a[0] multiplies the output being computed and serves only as the
    // divisor.
    for (std::size_t k = 1; k < a.size(); ++k) {
      const long long j = static_cast<long long>(i) - static_cast<long long>(k) * denStep;
      if (j >= 0) acc -= static_cast<long double>(a[k]) / a[0] * y[j];
    }
    y[i] = acc;
  }
  return y;
}

// Runs the signal through the module in frames of uneven sizes; the state carries across them.
std::vector<float> filterInFrames(Module* made, const std::vector<float>& x) {
  Rig rig(made, 128, 8000.0);
  // The sizes add up to 200, so x must hold at least that many samples. The single-sample frame is
  // shorter than the longest delay tested (6 samples), so the state has to survive several frames.
  const int sizes[] = {7, 64, 1, 128};
  std::vector<float> y;
  std::size_t at = 0;
  double time = 0.0;
  for (int size : sizes) {
    const std::vector<float> frame(x.begin() + at, x.begin() + at + size);
    // Frame times are end times in seconds: the first frame ends at 7 / 8000, the last at 200 /
    // 8000 = 0.025.
    time += size / 8000.0;
    EXPECT_EQ(rig.run(frame, time), 0);
    const std::vector<float> out = rig.out(size);
    y.insert(y.end(), out.begin(), out.end());
    at += size;
  }
  return y;
}

// The a0 = 2 case shows the normalisation: b = {2} and a = {2, -1} give y[i] = x[i] + 0.5 y[i -
// 1]. The two files repeat the syntax with spaces, and with a mix of commas, spaces and "/", in
// place of the inline form.
TEST_F(IirFilter, MatchesTheDifferenceEquation) {
  const std::string file1 = dir_.write("avg.txt", "1 0.5 0.5 ; 1 1\n");
  const std::string file2 = dir_.write("comb.txt", "2 1, -1 / 3 1 0.5\n");
  const struct {
    std::string source;
    int numStep;
    std::vector<double> b;
    int denStep;
    std::vector<double> a;
  } cases[] = {
      {"1,0.5,0.5;1,1", 1, {0.5, 0.5}, 1, {1.0}},  // two-tap average
      {"1,1;1,1,-0.9", 1, {1.0}, 1, {1.0, -0.9}},  // one pole
      {"2,1,1;1,1", 2, {1.0, 1.0}, 1, {1.0}},      // y = x[i] + x[i - 2]
      {"1,2;1,2,-1", 1, {2.0}, 1, {2.0, -1.0}},    // normalised by a0 = 2
      {"3,0.2,0.3,0.1/2,1,-0.5,0.25", 3, {0.2, 0.3, 0.1}, 2, {1.0, -0.5, 0.25}},
      {"1,0.5;1,2", 1, {0.5}, 1, {2.0}},  // no state: y = 0.25 x
      {file1, 1, {0.5, 0.5}, 1, {1.0}},
      {file2, 2, {1.0, -1.0}, 3, {1.0, 0.5}},
  };
  const std::vector<float> x = testSignal(200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::vector<float> y = filterInFrames(new_iir(c.source.c_str(), nullptr, nullptr, 0), x);
    const std::vector<long double> expected = directFilter(x, c.numStep, c.b, c.denStep, c.a);
    // The tolerance is scaled by the peak, not by each sample, since rounding error carried over
    // from large values would fail a relative bound on a sample near zero.
    long double peak = 0.0L;
    for (long double v : expected) peak = std::max(peak, std::fabs(v));
    ASSERT_EQ(y.size(), expected.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
      // Single-precision arithmetic: within 1e-5 of the output's peak.
      EXPECT_NEAR(static_cast<double>(y[i]), static_cast<double>(expected[i]),
                  1e-5 * static_cast<double>(peak))
          << "sample " << i;
    }
  }
}

TEST_F(IirFilter, CoefficientsAndStateAsRead) {
  std::unique_ptr<Module_Amplifier> module(
      static_cast<Module_Amplifier*>(new_iir("3,0.2,0.3,0.1/2,1,-0.5,0.25", nullptr, nullptr, 0)));
  const auto& iir = static_cast<const AmpliIIR&>(*module->getModel());
  EXPECT_EQ(iir.numStep, 3);
  EXPECT_EQ(iir.denStep, 2);
  EXPECT_EQ(std::vector<float>(iir.numCoeffs.elbegin(), iir.numCoeffs.elend()),
            (std::vector<float>{0.2f, 0.3f, 0.1f}));
  EXPECT_EQ(std::vector<float>(iir.denCoeffs.elbegin(), iir.denCoeffs.elend()),
            (std::vector<float>{1.0f, -0.5f, 0.25f}));
  // Each side needs its step times one less than its coefficient count: 6 samples for the
  // numerator and 4 for the denominator. The larger need sets the length.
  EXPECT_EQ(iir.state.size(), 6);  // max(3 * 2, 2 * 2)
  EXPECT_TRUE(std::all_of(iir.state.elbegin(), iir.state.elend(), [](float v) { return v == 0; }));
  // The coefficients came from an inline string, so there is no parameter file.
  EXPECT_EQ(iir.paramFile, nullptr);
}

TEST_F(IirFilter, AnOutputSmallerThanTheInputIsRefused) {
  // The model is used directly, without a module or frames, so that the two sample counts can be
  // made to disagree.
  AmpliIIR iir("1,1;1,1");
  float data[4] = {1, 2, 3, 4};
  AmpliSamples in(data, 4, false, false);
  AmpliSamples out(data, 3, false, false);
  EXPECT_THROW(iir.filter(in, out), kelvo::error);
}

// A missing separator is reported differently by form: inline it is a syntax error, while in a
// file the denominator list counts as empty. The size limits are probed closely: 67108865 is 2^26
// + 1, and with two coefficients the delay is one step long, a single sample too many. 1e39 is a
// valid double but exceeds the largest float, about 3.4e38.
TEST_F(IirFilter, MalformedSourcesAreRefusedAtConstruction) {
  const std::string noDen = dir_.write("noden.txt", "1 0.5 0.5\n");
  const std::string zeroStep = dir_.write("zerostep.txt", "1 0.5 0.5 ; 0 1\n");
  const struct {
    std::string source;
    const char* key;
  } cases[] = {
      {"1,0.5", "ampli-iir.paramsstrerr"},           // no end of the numerator
      {";1,1", "ampli-iir.paramsstrerr"},            // ";" first
      {"1/1,1", "ampli-iir.paramsstrerr"},           // "/" first
      {"1,1;1", "ampli-iir.paramsstrerr"},           // no "," after the denominator step
      {"0,1;1,1", "ampli-iir.badstep"},              // step 0
      {"1,1;0,1", "ampli-iir.badstep"},              //
      {"1,1;-1,1,1", "ampli-iir.badstep"},           // negative step
      {"99999999999,1,1;1,1", "ampli-iir.badstep"},  // beyond 32 bits
      {"67108865,1,1;1,1", "ampli-iir.badstep"},     // delay line beyond 2^26 samples
      {"1,1;1,", "ampli-iir.emptylist"},             // no denominator coefficient
      {"1,1;1,0", "ampli-iir.a0zero"},               // a0 = 0
      {"1,1e39;1,1", "ampli-iir.badnumber"},         // not a finite float
      {noDen, "ampli-iir.emptylist"},
      {zeroStep, "ampli-iir.badstep"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ampli_test::fatalText([&] { new_iir(c.source.c_str(), nullptr, nullptr, 0); }),
              "\n*** ERROR: <" + std::string(c.key) + " " + c.source + ">\n");
  }
  EXPECT_EQ(ampli_test::fatalText([&] { new_iir(nullptr, nullptr, nullptr, 0); }),
            "\n*** ERROR: <ampli-iir.noparams>\n");
  // This text is taken as a file name, so the failure is that of opening the file, not of parsing.
  const std::string missing = dir_.path() + "/missing-coefficients";
  EXPECT_NE(ampli_test::fatalText([&] {
              new_iir(missing.c_str(), nullptr, nullptr, 0);
            }).find("util.bpopenerror"),
            std::string::npos);
}

TEST_F(IirFilter, PrintsStepsAndCoefficients) {
  std::unique_ptr<Module> module(new_iir("1,0.5,0.25;2,1,-0.5", nullptr, nullptr, 0));
  trv_test::PrintCapture capture;
  module->printInfo();
  const std::string text = capture.take();
  const char* const expected[] = {"<ampli-iir.moduletype>",
                                  "<ampli-iir.numstep",
                                  ": 1>",
                                  "<ampli-iir.num",
                                  ": 0.5>",
                                  ": 0.25>",
                                  "<ampli-iir.denstep",
                                  ": 2>",
                                  "<ampli-iir.den",
                                  ": 1>",
                                  ": -0.5>"};
  // Each search starts just past the previous match, which enforces the order. Without that, the
  // ": 1>" of the numerator step could also pass for the denominator's first coefficient, and
  // "<ampli-iir.num" would match inside "<ampli-iir.numstep".
  std::size_t at = 0;
  for (const char* fragment : expected) {
    const std::size_t found = text.find(fragment, at);
    ASSERT_NE(found, std::string::npos) << fragment << " in\n" << text;
    at = found + 1;
  }
}

}  // namespace
