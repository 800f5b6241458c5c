// The Rd estimator's option string: defaults, keys and values, derived tables, rejected
// settings and the printout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/analysis/glottal/estim_rd_data.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"

namespace {

using namespace trv_2_99_115;
using ::testing::HasSubstr;

// The engine's message table, where the texts of the inconsistent settings come from.
void loadEngineMessagesForRd() {
  // The capture has to be a named object: a temporary would be destroyed before loadMessageFiles
  // runs.
  const trv_test::PrintCapture quiet;
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
}

// Estimators with a small model table keep the tests quick; the table size does not change
// the option handling.
std::unique_ptr<EstimRdData> parsed(const std::string& options, int table = 8) {
  auto e = std::make_unique<EstimRdData>(table);
  // An exception from initParams passes through to the test, and the unique_ptr frees the partly
  // configured estimator on the way.
  e->initParams(options);
  return e;
}

TEST(EstimRdParams, EmptyStringGivesTheDefaults) {
  auto e = parsed("", 1024);
  EXPECT_TRUE(e->mInitialised);
  // From 0.3 to 5.5 in steps of 0.01 there are 520 steps, and both ends count, which gives 521
  // values.
  EXPECT_EQ(e->mRdGridSize, 521);
  ASSERT_EQ(e->mRdGrid.size(), 521);
  EXPECT_FLOAT_EQ(e->mRdGrid[0], 0.3f);
  EXPECT_FLOAT_EQ(e->mRdGrid[520], 5.5f);
  // One entry for each signed index distance from -520 to 520, so 2 * 521 - 1 entries with
  // distance 0 in the middle, at index 520.
  EXPECT_EQ(e->mRdSqDiff.size(), 1041);
  EXPECT_EQ(e->mRdSqDiff[520], 0.0f);
  EXPECT_EQ(e->mTableHarmonics, 1024);
  EXPECT_EQ(e->mModelTable.nrows(), 521);
  EXPECT_EQ(e->mModelTable.ncols(), 1025);
  // The weights are stored divided by their sum, so three equal defaults become one third each.
  EXPECT_FLOAT_EQ(e->mWD2I0, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(e->mWD2I1, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(e->mWD2I2, 1.0f / 3.0f);
  EXPECT_EQ(e->mResidualMethod, 2);
  EXPECT_EQ(e->mOptimizationMethod, 1);
  EXPECT_FALSE(e->mViterbi);
  // Column 0 of every row is 0 without the flow variant, and the last column is real.
  for (int r = 0; r < 521; r += 52) {
    // The step of 52 visits rows 0, 52 and so on up to 520, so the first and last grid values are
    // both covered. Exact comparison works because getGlottSpectrum assigns a literal zero at
    // frequency 0 when the flow is not asked for.
    EXPECT_EQ(e->mModelTable(r, 0).re, 0.0f);
    EXPECT_EQ(e->mModelTable(r, 0).im, 0.0f);
    EXPECT_EQ(e->mModelTable(r, 1024).im, 0.0f);
  }
}

// Each option string and what it sets.
TEST(EstimRdParams, OptionStrings) {
  struct Case {
    const char* options;
    std::function<void(const EstimRdData&)> check;
  };
  // The strings also pin down the syntax. Slash, semicolon and comma all separate options; a key
  // may be followed by a space, an equals sign or directly by its value, and extra letters after
  // it are tolerated, as in rmaxxx. A minus sign before the value of rmin is dropped while mhpart
  // keeps its own, and a repeated key takes the last value.
  const Case cases[] = {
      {"rmin 1/rmax 2;rstep 0.1",
       [](const EstimRdData& e) {
         ASSERT_EQ(e.mRdGridSize, 11);
         EXPECT_FLOAT_EQ(e.mRdGrid[0], 1.0f);
         EXPECT_FLOAT_EQ(e.mRdGrid[10], 2.0f);
         ASSERT_EQ(e.mRdSqDiff.size(), 21);
         // Each entry is minus the squared Rd distance: index 0 is ten steps of 0.1 away from the
         // centre, giving -1, and index 9 is one step away, giving -0.01.
         EXPECT_FLOAT_EQ(e.mRdSqDiff[0], -1.0f);
         EXPECT_EQ(e.mRdSqDiff[10], 0.0f);
         EXPECT_FLOAT_EQ(e.mRdSqDiff[20], -1.0f);
         EXPECT_FLOAT_EQ(e.mRdSqDiff[9], -0.01f);
       }},
      {"rmax1", [](const EstimRdData& e) { EXPECT_EQ(e.mRdGridSize, 71); }},
      {"rmax=3", [](const EstimRdData& e) { EXPECT_EQ(e.mRdMax, 3.0); }},
      {"rmaxxx 3", [](const EstimRdData& e) { EXPECT_EQ(e.mRdMax, 3.0); }},
      {"rmin -1,rmax 1", [](const EstimRdData& e) { EXPECT_EQ(e.mRdMin, 1.0); }},
      {"rmin 2,rmax 2",
       [](const EstimRdData& e) {
         ASSERT_EQ(e.mRdGridSize, 1);
         // Equal limits are a valid range of one value, for which the distance table shrinks to 2
         // * 1 - 1 entries, the zero distance alone.
         ASSERT_EQ(e.mRdSqDiff.size(), 1);
         EXPECT_EQ(e.mRdSqDiff[0], 0.0f);
         EXPECT_EQ(e.mModelTable.nrows(), 1);
       }},
      {"resmet 4,rmin 1,rmax 2,rstep 0.5",
       [](const EstimRdData& e) {
         EXPECT_EQ(e.mResidualMethod, 4);
         // With this residual method the table size of 8 given to the constructor does not apply:
         // the table holds 3 harmonics, and column 0 makes it 4 wide.
         EXPECT_EQ(e.mTableHarmonics, 3);
         EXPECT_EQ(e.mModelTable.ncols(), 4);
       }},
      {"resmet 0", [](const EstimRdData& e) { EXPECT_EQ(e.mTableHarmonics, 8); }},
      {"optmet 2", [](const EstimRdData& e) { EXPECT_EQ(e.mOptimizationMethod, 2); }},
      {"mhfreq 5000; mhpart 8",
       [](const EstimRdData& e) {
         EXPECT_EQ(e.mModelMaxFreq, 5000.0f);
         EXPECT_EQ(e.mModelMaxPart, 8);
       }},
      {"mhpart -1", [](const EstimRdData& e) { EXPECT_EQ(e.mModelMaxPart, -1); }},
      {"ohmin 2,ohmax 9",
       [](const EstimRdData& e) {
         EXPECT_EQ(e.mOptimMinPart, 2);
         EXPECT_EQ(e.mOptimMaxPart, 9);
       }},
      {"wd2i0 2,wd2i1 1,wd2i2 1",
       [](const EstimRdData& e) {
         // The sum is 2 + 1 + 1 = 4, so the stored weights are 2/4 and 1/4.
         EXPECT_FLOAT_EQ(e.mWD2I0, 0.5f);
         EXPECT_FLOAT_EQ(e.mWD2I1, 0.25f);
       }},
      {"vit,vwei 0.5,v_estd 0.2,v_rstd 0.05,ldt 0.02",
       [](const EstimRdData& e) {
         EXPECT_TRUE(e.mViterbi);
         // Giving vwei sets two fields: it switches the observation weighting on and stores the
         // exponent.
         EXPECT_EQ(e.mObsWeightOn, 1.0f);
         EXPECT_EQ(e.mObsWeightExp, 0.5f);
         EXPECT_EQ(e.mRdErrStd, 0.2f);
         EXPECT_EQ(e.mRdTransStd, 0.05);
         EXPECT_EQ(e.mReplaceTimeDiff, 0.02);
       }},
      {"rmax 3,rmax 4", [](const EstimRdData& e) { EXPECT_EQ(e.mRdMax, 4.0); }},
      // The standard deviations matter only to the smoothing.
      {"v_estd 0,v_rstd 0",
       [](const EstimRdData& e) {
         // Zero deviations are accepted here only because vit is absent; the rejected settings
         // below include the same zeros together with vit.
         EXPECT_FALSE(e.mViterbi);
         EXPECT_EQ(e.mRdTransStd, 0.0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // A fresh estimator for each string keeps the settings of one case from leaking into the next.
    auto e = parsed(c.options);
    c.check(*e);
  }
}

// Rejected settings: the message and, for the checks made after the options, the location.
TEST(EstimRdParams, RejectedSettings) {
  struct Case {
    const char* options;
    const char* message;
  };
  // Each message is matched as a substring, so an entry may hold just the part that matters.
  // Several cases sit right at a limit: mhpart 7 fails because it must exceed the default ohmax of
  // 7, and rmax 1.99 fails against rmin 2 where rmax 2 is accepted.
  const Case cases[] = {
      {",", "bad parameter for envelope estimation: <,>"},
      {"resmet 3",
       "residual methods 1 and 3 are currently disabled due to the fact they do not "
       "allow any significant computational gains <resmet 3>\n"},
      {"resmet 1", "<resmet 1>"},
      {"optmet 0",
       "Glottal RD parameter optimization method <0> is invalid valid range is [1,2] \n"},
      {"optmet 3", "method <3> is invalid"},
      {"optmet", "method <0> is invalid"},
      {"rmin 1,foo 2",
       "unknown parameter <foo 2> in the glottal parameter string <rmin "
       "1,foo 2>\n"},
      {"mhpart 7",
       "number of harmonic partials to be "
       "extracted from the signal (7) is required to be larger than number of "
       "partials to be used for rd analysis (7) "},
      {"wd2i0 0,wd2i1 0,wd2i2 0",
       "part algo sum of weigts mWD2I0 + mWD2I1 + mWD2I2  (0 + 0 + 0) = 0 < 0"},
      // Settings that would leave no usable grid or harmonic range.
      {"rstep 0", "Rd grid step (0) is required to be a finite number larger than 0"},
      {"rstep 1e999", "Rd grid step (inf)"},
      {"ohmin 1",
       "smallest number of harmonic partials used for rd analysis (1) is required to "
       "be at least 2"},
      {"ohmin 5,ohmax 4",
       "largest number of harmonic partials used for rd analysis (4) is "
       "required to be at least the smallest (5)"},
      {"rmax 1e999", "holds too many values for its model table"},
      {"rmax 100000", "holds too many values"},
      {"rmax 900,resmet 2", "holds too many values"},
      // Inconsistent ranges, deviations and weights, with the engine's message texts.
      {"rmin 4,rmax 2",
       "-envrd_par: the Rd range from rmin 4 to rmax 2 "
       "holds no value"},
      {"rmin 2,rmax 1.99", "from rmin 2 to rmax 1.99 holds no value"},
      {"rmax 0.2", "from rmin 0.3 to rmax 0.2 holds no value"},
      {"rmin 1e999", "from rmin inf to rmax 5.5 holds no value"},
      {"vit,v_rstd 0",
       "-envrd_par: the Viterbi smoothing (vit) needs v_rstd (0) to be a finite number larger "
       "than 0"},
      {"v_estd 0;vit", "needs v_estd (0)"},
      {"vit,v_estd 1e999", "needs v_estd (inf)"},
      {"wd2i1 1e999",
       "-envrd_par: the weights wd2i0, wd2i1 and wd2i2 (1, inf, 1) must be finite numbers"},
  };
  // This has to come before the loop, since the texts expected for inconsistent ranges, deviations
  // and weights are read from the loaded table.
  loadEngineMessagesForRd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // The table size is 1024 here, not the small default of parsed. With it, rmax 900 asks for
    // 89971 grid values times 1025 columns, about 92 million entries.
    EstimRdData e(1024);
    try {
      e.initParams(c.options);
      // ADD_FAILURE records the failure without leaving the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "no error";
    } catch (const ParameterError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
      EXPECT_EQ(error.getCode(), -1);
    }
    // A rejected string must leave the estimator marked as not initialised, whichever check threw.
    EXPECT_FALSE(e.mInitialised);
  }
  // The first failing token stops the parsing; what came before it is applied.
  EstimRdData e(8);
  EXPECT_THROW(e.initParams("rmin 1,foo 2,rmax 3"), ParameterError);
  EXPECT_EQ(e.mRdMin, 1.0);
  // rmax 3 stands after the failing token and is never applied, so the default 5.5 remains
  // although rmin has already changed.
  EXPECT_EQ(e.mRdMax, 5.5);
  // mhpart above ohmax is fine.
  EXPECT_NO_THROW(parsed("mhpart 8"));
}

TEST(EstimRdParams, Printout) {
  trv_test::PrintCapture capture;
  parsed("")->print();
  // The later checks for absent text rely on take() returning only what was printed since the
  // previous take; otherwise this default printout would still be there and supply the words they
  // exclude.
  const std::string defaults = capture.take();
  // Each ":" moves to column 33.
  EXPECT_EQ(defaults,
            " Glottic Puls Estimator         :\n"
            "   Residual Method              :  (Sl/Gl) / (Sl/Gl)- scheme with MSP2DI\n"
            "   Weights D2I0/D2I1/D2I2       :  0.333333/0.333333/0.333333\n"
            "   Optimization                 :  Grid\n"
            "   RdMin                        :  0.3\n"
            "   RdMax                        :  5.5\n"
            "   RdTol                        :  0.01\n"
            "   model max freq               :  8000\n"
            "   model max part               :  -1\n"
            "   optim min part               :  3\n"
            "   optim max part               :  7\n"
            "   PreRemLips                   :  0\n"
            "   Viterbi Smoothing            :  Off\n"
            "   Replace unreliable           : On \n"
            "     replacement time diff      :  0.010000\n");
  parsed("vit")->print();
  const std::string viterbi = capture.take();
  EXPECT_THAT(viterbi, HasSubstr("Viterbi Smoothing            :  On\n"
                                 "     rd error std               :  0.300000\n"
                                 "     rd trans std               :  0.030000\n"));
  // Smoothing takes the place of the replacement of unreliable frames, so the replacement lines
  // are left out entirely and not printed as Off.
  EXPECT_THAT(viterbi, ::testing::Not(HasSubstr("Replace")));
  parsed("resmet 4,optmet 2,ldt 0,rmin 1,rmax 2,rstep 0.5")->print();
  const std::string other = capture.take();
  EXPECT_THAT(other, HasSubstr(":  (Sl/Gl) / (Sl/Gl)- scheme with regression\n"));
  // The weights belong to the default residual method, so the regression method prints no line for
  // them.
  EXPECT_THAT(other, ::testing::Not(HasSubstr("Weights")));
  EXPECT_THAT(other, HasSubstr(":  Brent\n"));
  // ldt 0 is what turns the replacement off: vit is not given here, so the line is still printed.
  EXPECT_THAT(other, HasSubstr("   Replace unreliable           : Off \n"));
}

}  // namespace
