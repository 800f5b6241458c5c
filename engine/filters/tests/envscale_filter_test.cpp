// The envelope-scaling filter: templates applied as exp(es (ln A - M) + L M) with the three level
// measures, its factor texts and refused factor files.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/filter_factories.h"
#include "engine/filters/filtre-envscale.h"
#include "engine/filters/tests/filter_test_support.h"

namespace {

using namespace filter_test;

// Checks the envelope-scaling filter by running it on a synthetic spectrum and comparing the gains
// it applied with the closed form. SetUp writes a template of smooth, strictly positive amplitudes
// to a scratch file. Tests then append factor texts to its path, and make builds and connects a
// filter from the result. For the scaling tests, gains divides output by input amplitudes, while
// level computes the expected M independently from the same shape.
class EnvScaleFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    loadEngineMessages();
    for (int k = 0; k < kBins; ++k) {
      // The values stay within 0.1 and 0.9, so every logarithm taken of the shape is finite.
      shape.push_back(static_cast<float>(0.5 + 0.4 * std::sin(0.02 * k)));
    }
    templatePath =
        dir.write("env.bin", BinaryTemplate(1, 44100.0f).frame(0.0f, kBins, shape).bytes());
  }

  std::unique_ptr<EnvScale_Filtre> make(const std::string& kind, const std::string& parameter,
                                        DataFrame& in, int channel = 0) {
    // A list keeps its elements in place as it grows, so the address handed to the factory stays
    // valid when later calls add requests.
    requests.push_back(request(kind, parameter));
    Module* m = new_filtre_envscale(&requests.back(), &shared, &phaseFlag, true, eCombineDirect,
                                    true, nullptr, channel, 0);
    std::unique_ptr<EnvScale_Filtre> f(static_cast<EnvScale_Filtre*>(m));
    f->connect(&in);
    return f;
  }

  // The gains the filter applied at frame time 0.5.
  std::vector<double> gains(const std::string& kind, const std::string& parameter) {
    auto in = spectrumFrame();
    auto f = make(kind, parameter, *in);
    EXPECT_EQ(runAt(*f, *in, 0.5), 0);
    std::vector<double> g(kBins);
    // The division is defined for every bin because spectrumFrame sets the input amplitude to k +
    // 1.
    for (int k = 0; k < kBins; ++k) g[k] = f->mOutput->mAmp[k] / in->mAmp[k];
    return g;
  }

  // The level of the template shape by each measure, in long double.
  double level(int measure) const {
    long double s = 0;
    // Half the log of the mean square is the log of the RMS; here all bins weigh the same, the end
    // bins included.
    if (measure == eLevelPower) {
      for (float a : shape) s += static_cast<long double>(a) * a;
      return static_cast<double>(0.5L * std::log(s / kBins));
    }
    // Inner bins count twice and the two end bins once, as in a full symmetric spectrum: with 513
    // bins the weights sum to 2 * 511 + 2 = 1024, the divisor below.
    for (int k = 0; k < kBins; ++k) {
      s += (k == 0 || k == kBins - 1 ? 1.0L : 2.0L) * std::log(static_cast<long double>(shape[k]));
    }
    return static_cast<double>(s / (2 * kBins - 2));
  }

  trv_test::TempDirectory dir;
  std::vector<float> shape;
  std::string templatePath;
  std::vector<float> shared;
  std::uint8_t phaseFlag = 0;
  std::list<FilterRequest> requests;
  trv_test::PrintCapture quiet;
};

// With es = L = 1 the level cancels, exp(ln A - M + M) = A, so this holds whichever measure the
// plain kind uses.
TEST_F(EnvScaleFilter, FactorsOfOneApplyTheTemplateUnchanged) {
  const std::vector<double> g = gains("envscal", templatePath);
  for (int k = 0; k < kBins; ++k) ASSERT_NEAR(g[k], shape[k], 2e-6 * shape[k]) << k;
}

// es scales the log deviation from the level M, L the level itself.
TEST_F(EnvScaleFilter, TheFactorsScaleTheShapeAndTheLevel) {
  // The first factor after the path is es, the second L, which is 1 when left out. With ",0" every
  // bin gets exp(M); with ",0.5,2" a bin gets sqrt(A) * exp(1.5 M).
  struct Case {
    const char* kind;
    const char* factors;
    int measure;
    double es;
    double L;
  } cases[] = {
      {"envscal-en", ",0", eLevelPower, 0.0, 1.0},
      {"envscal-en", ",2", eLevelPower, 2.0, 1.0},
      {"envscal-ml", ",1,0", eLevelMeanLog, 1.0, 0.0},
      {"envscal-en-ml", ",0.5,2", eLevelMeanLog, 0.5, 2.0},
      {"envscal-ml", ",1e-1", eLevelMeanLog, 0.1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + c.factors);
    const std::vector<double> g = gains(c.kind, templatePath + c.factors);
    const double M = level(c.measure);
    for (int k = 0; k < kBins; ++k) {
      const double want = std::exp(c.es * (std::log(shape[k]) - M) + c.L * M);
      ASSERT_NEAR(g[k], want, 1e-5 * want) << k;
    }
  }
}

// The perceptual measure weights the power with weights summing to 1: a flat template keeps its
// level, and es = 0 gives it back unchanged.
TEST_F(EnvScaleFilter, ThePerceptualLevelOfAFlatTemplateIsItsAmplitude) {
  const std::string flat = dir.write(
      "flat.bin",
      BinaryTemplate(1, 44100.0f).frame(0.0f, kBins, std::vector<float>(kBins, 0.3f)).bytes());
  auto in = spectrumFrame();
  // With es = 0 each gain is exp(M). For weights summing to 1, M = 0.5 ln(0.09) = ln 0.3, hence
  // the 0.3 expected in every bin.
  auto f = make("envscal-pw", flat + ",0", *in);
  ASSERT_EQ(runAt(*f, *in, 0.5), 0);
  double sum = 0;
  for (float w : f->tables.binWeights) sum += w;
  EXPECT_NEAR(sum, 1.0, 1e-5);
  EXPECT_EQ(f->tables.binWeights.size(), static_cast<std::size_t>(kBins));
  for (int k = 0; k < kBins; ++k) ASSERT_NEAR(f->mOutput->mAmp[k] / in->mAmp[k], 0.3, 1e-6) << k;
}

// The number syntax is narrow: "1e-1" scales as a number in the test above, but a leading plus or
// a capital E makes the text a file name.
TEST_F(EnvScaleFilter, FactorTextsThatAreNoNumbersNameFiles) {
  const std::string ramp = dir.write("es.txt", "0 0\n1 2\n");
  auto in = spectrumFrame();
  auto f = make("envscal-en", templatePath + "," + ramp, *in);
  EXPECT_EQ(f->esText, ramp);
  EXPECT_EQ(f->mlText, "1");
  struct Case {
    std::string factors;
    const char* message;
  } cases[] = {
      {",+2", "cannot read the break-point file <+2>"},
      {",1E3", "cannot read the break-point file <1E3>"},
      {",1," + dir.write("back.txt", "0 1\n2 1\n1 1\n"), "decrease"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factors);
    auto frame = spectrumFrame();
    // The error must come out of building or connecting the filter, since no frame is run here.
    const std::string text =
        errorText<ParameterFileError>([&] { make("envscal", templatePath + c.factors, *frame); });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

}  // namespace
