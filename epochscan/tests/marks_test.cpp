// Pitch marks: chains of local maxima, the least-squares smoothing, the unvoiced marks and the
// whole positioning with its flags, and the guards of short zones.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "epochscan/localmax.h"
#include "epochscan/lsm.h"
#include "epochscan/markperiodic.h"
#include "epochscan/markpositioning.h"
#include "epochscan/process_end.h"
#include "epochscan/tests/analysis_support.h"
#include "epochscan/tests/step_fixture.h"

namespace {

using epochscan_test::Cplx;
using epochscan_test::rows;
using epochscan_test::values;
using epochscan_test::vec;

// A curve of 1 / (1 + d^2) bumps at the given samples.
kelvo::KelvoVector<double> bumps(int n, const std::vector<int>& at) {
  kelvo::KelvoVector<double> c(n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int p : at) c[i] += 1.0 / (1.0 + (i - p) * (i - p));
  }
  return c;
}

TEST(Lsm, ClosedFormsAndWeights) {
  const std::vector<double> p = values(lsm(vec({1}), vec({0, 3}), 1, 0.5, 1));
  EXPECT_NEAR(p[0], 2.0 / 3, 1e-15);
  EXPECT_NEAR(p[1], 7.0 / 3, 1e-15);
  // Times already one period apart stay.
  const std::vector<double> e = {0.1, 0.11, 0.125, 0.135, 0.15};
  const std::vector<double> t = {0.01, 0.015, 0.01, 0.015};
  const std::vector<double> same = values(lsm(vec(t), vec(e), 4, 0.05, 5));
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(same[i], e[i], 1e-14);
  // Against the normal equations solved in long double for uneven times.
  const std::vector<double> m = {0.1, 0.112, 0.119, 0.133, 0.141, 0.152};
  const std::vector<double> T = {0.01, 0.01, 0.011, 0.01, 0.01};
  const double beta = 0.3, gamma = 2;
  const std::vector<double> got = values(lsm(vec(T), vec(m), 5, beta, gamma));
  // Gradient of J at the result: zero.
  for (int i = 0; i <= 5; ++i) {
    long double g = 0;
    if (i > 0) g += got[i] - got[i - 1] - T[i - 1];
    if (i < 5) g -= got[i + 1] - got[i] - T[i];
    g += (i == 0 || i == 5 ? gamma : beta) * (got[i] - m[i]);
    EXPECT_NEAR(static_cast<double>(g), 0.0, 1e-15) << i;
  }
}

TEST(Lsm, WrongSizes) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(lsm(vec({1, 1}), vec({0, 1}), 1, 1, 1), epochscan::AnalysisFailed);
  EXPECT_THROW(lsm(vec({1}), vec({0}), 1, 1, 1), epochscan::AnalysisFailed);
  const std::string error = "\n *** Error ***\n -> the marks were to be placed from ";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            error +
                "2 periods and 2 mark times, for 1 periods between marks\n *** Exiting "
                "program ***\n\n" +
                error +
                "1 periods and 1 mark times, for 1 periods between marks\n *** Exiting "
                "program ***\n\n");
}

TEST(Localmax, ChainOnThePeaks) {
  // sr 1000, f0 100: T0 = 10; peaks every 10 samples from 13.
  const double sr = 1000;
  const auto f0 = rows({{0, 100}, {1, 100}});
  std::vector<int> at;
  for (int p = 13; p < 200; p += 10) at.push_back(p);
  const kelvo::KelvoVector<double> c = bumps(200, at);
  double alpha = 4, sum = 0;
  const auto chain = localmax(c, sr, f0, 5, 150, alpha, sum);
  ASSERT_EQ(chain.size(), 14);  // 13 .. 143
  for (int i = 0; i < chain.size(); ++i) {
    EXPECT_DOUBLE_EQ(chain[i].real(), (13 + 10 * i) / sr);
    EXPECT_DOUBLE_EQ(chain[i].imag(), 0.01);
  }
  EXPECT_GT(sum, 14);
  const auto best = localmaxvecteur(c, sr, f0, 5, 150, 4, 0);
  EXPECT_EQ(best.size(), 14);
  // A flat curve: each mark at the left edge of its window; all-zero: the start stays.
  const auto flat = localmaxvecteur(kelvo::KelvoVector<double>(200, 0.0), sr, f0, 5, 100, 4, 0);
  EXPECT_DOUBLE_EQ(flat[0].real(), 5 / sr);
}

TEST(Localmax, ZonesShorterThanAPeriodGetOneMark) {
  const double sr = 1000;
  const auto f0 = rows({{0, 40}, {1, 40}});  // T0 = 25 samples
  const kelvo::KelvoVector<double> c = bumps(100, {30});
  // Zone 20 .. 35: shorter than a period; candidates stop below the end.
  const auto chain = localmaxvecteur(c, sr, f0, 20, 35, 4, 0);
  ASSERT_EQ(chain.size(), 1);
  EXPECT_DOUBLE_EQ(chain[0].real(), 0.030);
  // The first maximum on the zone's end: that sample is the zone's one mark.
  const kelvo::KelvoVector<double> rising = bumps(100, {60});
  double alpha = 4, sum = 0;
  const auto end_mark = localmax(rising, sr, f0, 20, 40, alpha, sum);
  ASSERT_EQ(end_mark.size(), 1);
  EXPECT_DOUBLE_EQ(end_mark[0].real(), 0.040);
  // A huge alpha (zero candidate step) and a one-sample zone terminate.
  EXPECT_EQ(localmaxvecteur(c, sr, f0, 20, 35, 1e9, 0).size(), 1);
  EXPECT_EQ(localmaxvecteur(c, sr, f0, 35, 35, 4, 0).size(), 1);
}

TEST(Localmax, RangeErrors) {
  const auto f0 = rows({{0, 100}, {1, 100}});
  const kelvo::KelvoVector<double> c(50, 0.0);
  double alpha = 4, sum = 0;
  testing::internal::CaptureStderr();
  EXPECT_THROW(localmax(c, 1000, f0, -1, 10, alpha, sum), epochscan::AnalysisFailed);
  EXPECT_THROW(localmax(c, 1000, f0, 0, 50, alpha, sum), epochscan::AnalysisFailed);
  EXPECT_THROW(localmaxvecteur(c, 1000, f0, -1, 10, 4, 0), epochscan::AnalysisFailed);
  EXPECT_THROW(localmaxvecteur(c, 1000, f0, 0, 50, 4, 0), epochscan::AnalysisFailed);
  const auto outside = [](const char* range) {
    return std::string("\n *** Error ***\n -> the marks were searched for in the samples ") +
           range + " of an epoch curve of 50\n *** Exiting program ***\n\n";
  };
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            outside("-1 to 10") + outside("0 to 50") + outside("-1 to 10") + outside("0 to 50"));
}

TEST(Marknoise, EvenSpacingAwayFromTheEnds) {
  const auto m = marknoise(0, 999, 100, 10000);
  ASSERT_EQ(m.size(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_DOUBLE_EQ(m[i].real(), (i + 1) * 100 / 10000.0);
    EXPECT_EQ(m[i].imag(), 0.0);
  }
  for (const auto& single :
       {marknoise(0, 999, 0, 10000), marknoise(0, 120, 100, 10000), marknoise(0, 60, 100, 10000),
        marknoise(0, 999, -100, 10000), marknoise(0, 999, 1e9, 10000)}) {
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].real(), 0.0);
  }
  const auto two = marknoise(0, 199, 100, 10000);  // c = 2: one mark at s + d
  ASSERT_EQ(two.size(), 1);
  EXPECT_DOUBLE_EQ(two[0].real(), 0.01);
}

TEST(Markpositioning, VoicedUnvoicedAndTransientMarks) {
  // 10000 samples at 10000 Hz, f0 100 Hz; peaks every 100 samples from 2005 in the voiced zone.
  const double sr = 10000;
  std::vector<int> at;
  for (int p = 2005; p <= 4905; p += 100) at.push_back(p);
  const kelvo::KelvoVector<double> epochs = bumps(10000, at);
  const auto f0 = rows({{0, 100}, {1, 100}});
  const auto voiced = rows({{0.2, 0.5}});
  const auto transients = rows({{0.7, 0.71}, {0.705, 0.7052}});
  // Voicing 0.9 inside the zone, 0.1 elsewhere (positions in samples).
  const auto vt =
      epochscan_test::track({0, 1999, 2000, 5000, 5001, 9999}, {0.1, 0.1, 0.9, 0.9, 0.1, 0.1});
  kelvo::KelvoMatrix<double> extent(1, 2, 0.0), gaps(2, 2, 0.0);
  const auto marks =
      markpositioning(epochs, sr, f0, voiced, transients, 100, 4, 0.05, 5, vt, 0.6, extent, gaps);
  // Marks on the 30 peaks 2005 .. 4905, already one period apart: smoothing keeps them.
  EXPECT_NEAR(extent(0, 0), 0.2005, 1e-12);
  EXPECT_NEAR(extent(0, 1), 0.4905, 1e-12);
  EXPECT_EQ(gaps(0, 0), 0);
  EXPECT_NEAR(gaps(0, 1), 0.2005, 1e-12);
  EXPECT_NEAR(gaps(1, 0), 0.4905, 1e-12);
  EXPECT_DOUBLE_EQ(gaps(1, 1), 0.9999);
  int voiced_count = 0, unvoiced = 0, transient = 0;
  for (int i = 0; i < marks.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(marks[i - 1].real(), marks[i].real());
    }
    if (marks[i].imag() == 1) ++voiced_count;
    if (marks[i].imag() == 0) ++unvoiced;
    if (marks[i].imag() == 2) {
      ++transient;
      EXPECT_TRUE(marks[i].real() >= 0.7 && marks[i].real() <= 0.71);
    }
  }
  EXPECT_EQ(voiced_count, 30);
  // Unvoiced: samples 100 .. 1900 (19) and 5005 .. 9905 (50); the one at 0.7005 becomes a
  // transient, and the second transient zone, holding no mark, gets its middle.
  EXPECT_EQ(unvoiced, 19 + 50 - 1);
  EXPECT_EQ(transient, 2);
}

TEST(Markpositioning, NoVoicedZone) {
  const double sr = 1000;
  const kelvo::KelvoVector<double> epochs(1000, 0.0);
  const auto f0 = rows({{0, 100}, {1, 100}});
  const kelvo::KelvoMatrix<double> none(0, 2, 0.0);
  const auto vt = epochscan_test::track({0, 999}, {0, 0});
  kelvo::KelvoMatrix<double> extent(0, 2, 0.0), one(1, 2, 0.0), zero(0, 2, 0.0);
  const auto spread = markpositioning(epochs, sr, f0, none, rows({{0.5, 0.6}}), 100, 4, 0.05, 5, vt,
                                      0.6, extent, one);
  EXPECT_DOUBLE_EQ(one(0, 1), 0.999);
  EXPECT_GT(spread.size(), 90);
  // R = 0: only the middles of transient zones, one per zone without an earlier middle.
  const auto only =
      markpositioning(epochs, sr, f0, none, rows({{0.5, 0.6}, {0.55, 0.56}, {0.8, 0.9}}), 100, 4,
                      0.05, 5, vt, 0.6, extent, zero);
  ASSERT_EQ(only.size(), 2);
  EXPECT_DOUBLE_EQ(only[0].real(), 0.55);
  EXPECT_DOUBLE_EQ(only[1].real(), 0.85);
  EXPECT_EQ(only[0].imag(), 2);
}

TEST(Fcol, Orientation) {
  kelvo::KelvoVector<Cplx> row(2, Cplx(1, 2), false), out;
  EXPECT_EQ(fcol_markpositioning(row, out), 1);
  EXPECT_TRUE(out.iscol());
  EXPECT_EQ(out[0].imag(), -2);
  kelvo::KelvoVector<Cplx> col(2, Cplx(1, 2), true);
  EXPECT_EQ(fcol_markpositioning(col, out), 0);
  EXPECT_EQ(out[1].imag(), 2);
}

}  // namespace
