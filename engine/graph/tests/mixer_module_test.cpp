// The mixer module: end of data, encodings and their conversions, zero frames, the header taken
// from input 1, real-time slots, and joining two chains through add_patch.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/synthesis_settings.h"
#include "engine/graph/connexion.h"
#include "engine/graph/mixer.h"
#include "engine/graph/mixer_factories.h"
#include "engine/graph/patch.h"
#include "engine/graph/tests/graph_test_support.h"
#include "engine/graph/tests/mixer_test_support.h"

namespace {

using namespace trv_2_99_115;
using mixer_test::fatalText;
using mixer_test::MixerRig;

constexpr int kBins = 9;  // mBD of 18 floats: a packed spectrum of N = 16 and its 9 bins

class MixerModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { mixer_test::loadMessages(); }
};

MixerRig::Factory factoryOf(int kind) {
  switch (kind & 0xf0f) {
    case 769:
      return &new_mixer_add;
    case 770:
      return &new_mixer_mul;
    default:
      return &new_mixer_cross;
  }
}

// The input encodings each kind accepts.
std::int32_t codeFor(int kind) {
  return kind == eMixerCross ? eAMPFREQPHASE_REP : kind == eMixerAdd ? eCOMPLEX_REP : eAMPPHASE_REP;
}

std::vector<float> valuesOf(const kelvo::KelvoVectorDC<float>& v) {
  return std::vector<float>(v.elbegin(), v.elend());
}

// The complex value of bin k of a packed spectrum of N = mBD size - 2 points.
std::complex<long double> packedBin(const std::vector<float>& x, int k) {
  const int n = static_cast<int>(x.size()) - 2;
  if (k == 0) return x[0];
  if (k == n / 2) return x[1];
  return {x[2 * k], x[2 * k + 1]};
}

void expectNear(long double expected, float actual, const std::string& what) {
  // Single-precision conversions: a relative tolerance of 1e-5 of the larger magnitude, at
  // least 1e-6 absolute.
  const long double tolerance = std::max(1e-6L, 1e-5L * std::fabs(expected));
  EXPECT_NEAR(static_cast<double>(expected), actual, static_cast<double>(tolerance)) << what;
}

TEST_F(MixerModuleTest, EndOfDataByKind) {
  struct Case {
    int kind;
    bool eof1;
    bool eof2;
    int status;
  };
  const Case cases[] = {
      {eMixerCross, true, false, -1}, {eMixerCross, false, true, 0}, {eMixerAdd, true, false, -1},
      {eMixerAdd, false, true, 0},    {eMixerMul, false, true, -1},  {eMixerAmul, false, true, -1},
      {eMixerPmul, false, true, -1},  {eMixerPmul, true, false, -1}, {eMixerMul, false, false, 0},
  };
  for (const Case& c : cases) {
    MixerRig rig(factoryOf(c.kind), c.kind, kBins, codeFor(c.kind), codeFor(c.kind));
    rig.in1->fhead.eof = c.eof1;
    rig.in2->fhead.eof = c.eof2;
    EXPECT_EQ(rig.mixer->run(true), c.status) << c.kind << " " << c.eof1 << c.eof2;
    EXPECT_EQ(rig.out().fhead.eof, c.status == -1) << c.kind << " " << c.eof1 << c.eof2;
  }
}

// After input 2 has ended, "add" and "cross" go on with input 2 as silence, and the ended frame
// itself stays as it was (other mixers may read it).
TEST_F(MixerModuleTest, EndedSecondInputMixesAsSilenceWithoutBeingCleared) {
  MixerRig add(&new_mixer_add, eMixerAdd, kBins, eCOMPLEX_REP, eCOMPLEX_REP);
  add.mixer->ampconst1 = 0.5f;
  add.mixer->ampconst2 = 3.0f;
  add.in2->fhead.eof = true;
  const std::vector<float> ended = valuesOf(add.in2->mBD);
  ASSERT_EQ(add.mixer->run(true), 0);
  const std::vector<float> x1 = valuesOf(add.in1->mBD);
  for (std::size_t k = 0; k < x1.size(); ++k) EXPECT_EQ(add.out().mBD[k], 0.5f * x1[k]) << k;
  EXPECT_EQ(valuesOf(add.in2->mBD), ended);

  MixerRig cross(&new_mixer_cross, eMixerCross, kBins, eAMPFREQPHASE_REP, eAMPFREQPHASE_REP);
  cross.mixer->ampconst2 = 1.0f;
  cross.in2->fhead.eof = true;
  cross.in2->mvPhRestart.resize(kBins, std::uint8_t{1});
  ASSERT_EQ(cross.mixer->run(true), 0);
  for (int k = 0; k < kBins; ++k) EXPECT_EQ(cross.out().mAmp[k], cross.in1->mAmp[k]) << k;
  EXPECT_EQ(cross.in2->mvPhRestart[0], 1);
  EXPECT_EQ(cross.in2->mAmp[0], 2.0f);
}

// "add" turns amplitude/phase inputs into packed complex spectra in frames of its own: the output
// is the weighted sum of the two complex spectra, the inputs keep their data and codes, and a
// second input shared by two mixers (two channels) gives both the same result.
TEST_F(MixerModuleTest, AddConvertsAmplitudePhaseIntoItsOwnFrames) {
  MixerRig a(&new_mixer_add, eMixerAdd, kBins, eAMPPHASE_REP, eAMPPHASE_REP);
  MixerRig b(&new_mixer_add, eMixerAdd, kBins, eAMPPHASE_REP, eAMPPHASE_REP);
  b.mixer->mInput2 = a.in2.get();  // the second input is shared
  for (MixerRig* rig : {&a, &b}) {
    rig->mixer->ampconst1 = 0.75f;
    rig->mixer->ampconst2 = -0.5f;
  }
  const std::vector<float> polar1 = valuesOf(a.in1->mBD);
  const std::vector<float> polar2 = valuesOf(a.in2->mBD);
  for (int pass = 0; pass < 2; ++pass) {
    for (MixerRig* rig : {&a, &b}) {
      ASSERT_EQ(rig->mixer->run(true), 0);
      EXPECT_EQ(rig->out().mCode & kRepresentationMask, eCOMPLEX_REP);
      const std::vector<float> y = valuesOf(rig->out().mBD);
      ASSERT_EQ(y.size(), polar2.size());
      // Oracle: the sum of the two spectra from their polar values, in long double.
      const int n = static_cast<int>(y.size()) - 2;
      for (int k = 0; k <= n / 2; ++k) {
        const auto bin = [&](const std::vector<float>& p) {
          return std::polar<long double>(p[2 * k], p[2 * k + 1]);
        };
        const std::complex<long double> expected = 0.75L * bin(polar1) - 0.5L * bin(polar2);
        const std::complex<long double> got = packedBin(y, k);
        const std::string what = "pass " + std::to_string(pass) + " bin " + std::to_string(k);
        if (k == 0 || k == n / 2) {
          expectNear(expected.real(), static_cast<float>(got.real()), what);
        } else {
          expectNear(expected.real(), static_cast<float>(got.real()), what);
          expectNear(expected.imag(), static_cast<float>(got.imag()), what);
        }
      }
    }
    EXPECT_EQ(valuesOf(a.in1->mBD), polar1);
    EXPECT_EQ(valuesOf(a.in2->mBD), polar2);
    EXPECT_EQ(a.in1->mCode, eAMPPHASE_REP);
    EXPECT_EQ(a.in2->mCode, eAMPPHASE_REP);
  }
}

// "mul" turns packed complex inputs into amplitude/phase pairs in frames of its own: amplitudes
// multiply, phases add (or average after an FFT, freeze or newfreeze analysis).
TEST_F(MixerModuleTest, MultiplicationsOfComplexInputs) {
  struct Case {
    int kind;
    int writer2;
  };
  const Case cases[] = {{eMixerMul, 1024},
                        {eMixerMul, 256},
                        {eMixerAmul, 262},
                        {eMixerPmul, 264},
                        {eMixerPmul, 1538}};
  for (const Case& c : cases) {
    MixerRig rig(&new_mixer_mul, c.kind, kBins, eCOMPLEX_REP, eCOMPLEX_REP);
    rig.in2->mWriterKind = c.writer2;
    const std::vector<float> x1 = valuesOf(rig.in1->mBD);
    const std::vector<float> x2 = valuesOf(rig.in2->mBD);
    ASSERT_EQ(rig.mixer->run(true), 0);
    EXPECT_EQ(rig.out().mCode, eAMPPHASE_REP);
    const int n = static_cast<int>(x1.size()) - 2;
    const bool average = c.writer2 == 256 || c.writer2 == 262 || c.writer2 == 264;
    for (int k = 0; k <= n / 2; ++k) {
      const std::complex<long double> z1 = packedBin(x1, k);
      const std::complex<long double> z2 = packedBin(x2, k);
      const long double amp = c.kind == eMixerPmul ? std::abs(z1) : std::abs(z1) * std::abs(z2);
      long double pha = std::arg(z1) + std::arg(z2);
      if (c.kind == eMixerAmul) pha = std::arg(z1);
      if (c.kind != eMixerAmul && average) pha *= 0.5L;
      const std::string what = std::to_string(c.kind) + " bin " + std::to_string(k);
      expectNear(amp, rig.out().mAmp[k], what);
      expectNear(pha, rig.out().mPha[k], what);
    }
    EXPECT_EQ(valuesOf(rig.in1->mBD), x1);
    EXPECT_EQ(valuesOf(rig.in2->mBD), x2);
    EXPECT_EQ(rig.in1->mCode, eCOMPLEX_REP);
  }
}

// "amul" takes an amplitude/frequency input 1 and keeps its encoding; its output then carries
// bin frequencies. "add", "mul" and "pmul" refuse such input, "cross" wants nothing else.
TEST_F(MixerModuleTest, EncodingRulesByKind) {
  MixerRig amul(&new_mixer_mul, eMixerAmul, kBins, eAMPFREQ_REP, eAMPPHASE_REP);
  ASSERT_EQ(amul.mixer->run(true), 0);
  EXPECT_EQ(amul.out().mCode, eAMPFREQ_REP);
  EXPECT_TRUE(amul.out().mFreInUse);
  EXPECT_EQ(amul.out().mFre.size(), kBins);
  for (int k = 0; k < kBins; ++k) {
    EXPECT_EQ(amul.out().mAmp[k], amul.in1->mAmp[k] * amul.in2->mAmp[k]);
    EXPECT_EQ(amul.out().mPha[k], amul.in1->mPha[k]);
  }

  MixerRig cross(&new_mixer_cross, eMixerCross, kBins, eAMPFREQ_REP, eAMPFREQPHASE_REP | 0x4);
  ASSERT_EQ(cross.mixer->run(true), 0);
  EXPECT_EQ(cross.out().mCode, eAMPFREQPHASE_REP);

  struct Refusal {
    int kind;
    std::int32_t code1;
    std::int32_t code2;
    const char* text;
  };
  const Refusal refusals[] = {
      {eMixerCross, eAMPPHASE_REP, eAMPFREQ_REP, "<crossneedsampfrequ>"},
      {eMixerCross, eAMPFREQ_REP, eCOMPLEX_REP, "<crossneedsampfrequ>"},
      {eMixerAdd, eCOMPLEX_REP, eAMPFREQ_REP, "<nomuladdwithampfrequ>"},
      {eMixerMul, eAMPFREQPHASE_REP, eAMPPHASE_REP, "<nomuladdwithampfrequ>"},
      {eMixerPmul, eAMPPHASE_REP, eAMPFREQ_REP, "<nomuladdwithampfrequ>"},
      {eMixerAdd, eSAMPLES_REP, eCOMPLEX_REP, "<badffttype>"},
      {eMixerAmul, eAMPPHASE_REP, eMULTI_REP, "<badffttype>"},
      {0x303, eAMPPHASE_REP, eAMPPHASE_REP, "<badmixer>"},
  };
  for (const Refusal& r : refusals) {
    MixerRig rig(factoryOf(r.kind), r.kind, kBins, r.code1, r.code2);
    EXPECT_EQ(fatalText([&] { rig.mixer->run(true); }),
              std::string("\n*** ERROR: ") + r.text + "\n")
        << r.kind << " " << r.code1 << " " << r.code2;
  }
}

TEST_F(MixerModuleTest, ZeroFramesByKind) {
  struct Case {
    int kind;
    bool zero1;
    bool zero2;
    bool zeroOut;
  };
  const Case cases[] = {
      {eMixerAdd, true, false, false},   {eMixerAdd, true, true, true},
      {eMixerCross, false, true, false}, {eMixerCross, true, true, true},
      {eMixerMul, false, true, true},    {eMixerAmul, true, false, true},
      {eMixerPmul, false, true, false},  {eMixerPmul, true, false, true},
  };
  for (const Case& c : cases) {
    MixerRig rig(factoryOf(c.kind), c.kind, kBins, codeFor(c.kind), codeFor(c.kind));
    rig.in1->mZeroFrame = c.zero1;
    rig.in2->mZeroFrame = c.zero2;
    std::fill(rig.out().mBD.elbegin(), rig.out().mBD.elend(), 99.0f);
    EXPECT_EQ(rig.mixer->run(true), 0);
    EXPECT_EQ(rig.out().mZeroFrame, c.zeroOut) << c.kind << " " << c.zero1 << c.zero2;
    // A zero output skips the model: the output data stay as they were.
    EXPECT_EQ(rig.out().mAmp[1] == 99.0f, c.zeroOut) << c.kind << " " << c.zero1 << c.zero2;
  }
}

TEST_F(MixerModuleTest, OutputTakesTheHeaderOfInput1) {
  MixerRig rig(&new_mixer_mul, eMixerMul, kBins, eAMPPHASE_REP, eAMPPHASE_REP);
  rig.in1->fhead.inSegEndTime = 1.25;
  rig.in1->fhead.frameSize = 512;
  rig.in1->fhead.extInfo.mF0 = 220.0;
  rig.in1->mWriterKind = 256;
  rig.in1->mLimit = 40;
  rig.in2->fhead.inSegEndTime = 9.0;
  rig.in2->fhead.extInfo.mF0 = 330.0;
  ASSERT_EQ(rig.mixer->run(false), 0);
  EXPECT_EQ(rig.out().fhead.inSegEndTime, 1.25);
  EXPECT_EQ(rig.out().fhead.frameSize, 512);
  EXPECT_EQ(rig.out().fhead.extInfo.mF0, 220.0);
  EXPECT_EQ(rig.out().mWriterKind, 256);
  EXPECT_EQ(rig.out().mLimit, 40);
  EXPECT_EQ(rig.mixer->frameTime, 1.25);
}

// Data beyond the encoding (a code with further bits) reach the output as copies; input 1 keeps
// its own.
TEST_F(MixerModuleTest, FurtherDataOfInput1AreCopied) {
  MixerRig rig(&new_mixer_mul, eMixerMul, kBins, eAMPPHASE_REP | 0x1, eAMPPHASE_REP);
  rig.in1->mvPhRestart.resize(kBins, std::uint8_t{1});
  rig.in1->mvIsSin.resize(3, std::uint8_t{1});
  ASSERT_EQ(rig.mixer->run(true), 0);
  EXPECT_EQ(rig.out().mvPhRestart.size(), kBins);
  EXPECT_EQ(rig.out().mvIsSin.size(), 3);
  EXPECT_EQ(rig.in1->mvPhRestart.size(), kBins);
  EXPECT_EQ(rig.in1->mvIsSin.size(), 3);
}

// Parameters from real-time slots: a slot within input 1's real-time values gives the
// parameter its value; a slot beyond them, or a negative one, leaves it unchanged.
TEST_F(MixerModuleTest, RealTimeSlotsAreCheckedAgainstTheFrameValues) {
  MixerRig rig(&new_mixer_mul, eMixerMul, kBins, eAMPPHASE_REP, eAMPPHASE_REP);
  rig.mixer->rtSlots = {2, 3, -1, 0, 1000};
  rig.in1->fhead.mvAuxValues.resize(3);
  rig.in1->fhead.mvAuxValues[0] = 0.5;
  rig.in1->fhead.mvAuxValues[2] = 7.0;
  ASSERT_EQ(rig.mixer->run(true), 0);
  EXPECT_EQ(rig.mixer->ampconst1, 7.0f);
  EXPECT_EQ(rig.mixer->ampconst2, 0.0f);    // slot 3: beyond
  EXPECT_EQ(rig.mixer->phaseconst1, 1.0f);  // slot -1
  EXPECT_EQ(rig.mixer->phaseconst2, 0.5f);
  EXPECT_EQ(rig.mixer->cofactor, 0.0f);  // slot 1000: beyond
}

// A mixer joins two chains through add_patch and runs as the last module of the patch.
TEST_F(MixerModuleTest, JoinsTwoChainsThroughAddPatch) {
  graph_test::loadTestMessages();
  SynthesisSettings settings;
  settings.mixKind = eMixerMul;
  Module* mixer = new_mixer_mul(nullptr, nullptr, &settings, 0);
  EXPECT_EQ(mixer->mRefCount, 0);
  EXPECT_EQ(mixer->mKind, eMixerMul);
  EXPECT_STREQ(mixer->mName, "spectral multiplication module");
  auto* first = new graph_test::TestModule("first", eMale);
  first->makeOutput(2 * kBins, eAMPPHASE_REP);
  auto* second = new graph_test::TestModule("second", eMale);
  second->makeOutput(2 * kBins, eAMPPHASE_REP);
  std::unique_ptr<Patch> main(new_patch(first));
  std::unique_ptr<Patch> other(new_patch(second));
  add_patch(mixer, other.get(), main.get(), false);
  EXPECT_EQ(mixer->mSex, eMixer);
  ASSERT_NE(mixer->mOutput, nullptr);
  for (int k = 0; k < kBins; ++k) {
    first->mOutput->mAmp[k] = 2.0f;
    second->mOutput->mAmp[k] = static_cast<float>(k);
  }
  EXPECT_EQ(main->mModules.back()->run(true), 0);
  for (int k = 0; k < kBins; ++k) EXPECT_EQ(mixer->mOutput->mAmp[k], 2.0f * k);
}

}  // namespace
