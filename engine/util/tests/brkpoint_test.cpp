/*
 * Pins the behaviour of two kinds of time-value curve: BPF, a single function walked with cursors,
 * and MBPF, which holds one row of points per stream. The BPF tests load points through push_back,
 * then check lookup, merging arithmetic, cursor resets and text reading. The MBPF tests either set
 * the rows directly or write a small SDIF or text file and let init read it, after which further
 * frames are pulled in on demand. Most cases sit in tables whose expected numbers can be worked
 * out by hand. The file tests use a temporary directory and a controlled TRVPARAMS, so that name
 * lookup does not depend on the machine.
 */
#include "engine/core/brkpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/break_point_set.h"
#include "engine/util/tests/test_support.h"
#include "sdif/entity.h"

namespace {

using trv_2_99_115::BPF;
using trv_2_99_115::BreakPoint;
using trv_2_99_115::BreakPointSet;
using trv_2_99_115::MBPF;

std::vector<BreakPoint> pts(std::initializer_list<BreakPoint> list) {
  return list;
}

// Points go through push_back, so a list must be in non-decreasing time order or this throws; two
// points at one time are allowed. Clearing first lets a test refill the same function.
void fill(BPF& bpf, const std::vector<BreakPoint>& points) {
  bpf.clear();
  for (const BreakPoint& p : points) bpf.push_back(p);
}

std::vector<BreakPoint> pointsOf(const BPF& bpf) {
  return {bpf.begin(), bpf.end()};
}

void expectPoints(const BPF& bpf, const std::vector<BreakPoint>& expected) {
  const std::vector<BreakPoint> got = pointsOf(bpf);
  // A size mismatch returns from this helper before the loop can index past the shorter list. It
  // leaves only the helper, so the calling test carries on.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i].x, expected[i].x) << i;
    EXPECT_DOUBLE_EQ(got[i].y, expected[i].y) << i;
  }
}

TEST(BreakPoint, DefaultPointLiesAtMinusTwoToTheSixtyTwo) {
  BreakPoint p;
  // A power of two is exact in a double, so plain equality is right here.
  EXPECT_EQ(p.x, -std::ldexp(1.0, 62));
  EXPECT_EQ(p.y, 0.0);
}

// Values at times in both modes, each case on a fresh function and again on one whose cursor was
// left elsewhere: the result never depends on where the cursor started.
TEST(BPFGetValue, InterpolatesHoldsAndResolvesJumpsByMode) {
  struct Case {
    std::vector<BreakPoint> points;
    double x;
    // Expected value when getValue is asked with true; the next field is for false. They differ
    // only at a jump: in the function with (1,10) and (1,20), x=1 gives 10 with true and 20 with
    // false.
    double left;
    double right;
  };
  const std::vector<BreakPoint> ramp = pts({{0, 0}, {1, 10}});
  const std::vector<BreakPoint> jump = pts({{0, 0}, {1, 10}, {1, 20}, {2, 20}});
  // The jump sits at the very first time: x=-1 holds 5 in both modes, while x=0 gives 5 or 7.
  const std::vector<BreakPoint> first = pts({{0, 5}, {0, 7}, {1, 7}});
  const Case cases[] = {
      {ramp, 0.5, 5, 5},  {ramp, -1, 0, 0},       {ramp, 2, 10, 10}, {jump, 1, 10, 20},
      {jump, 0.5, 5, 5},  {jump, 1.5, 20, 20},    {first, -1, 5, 5}, {first, 0, 5, 7},
      {first, 0.5, 7, 7}, {jump, 0.25, 2.5, 2.5},
  };
  for (const Case& c : cases) {
    // NaN marks the run without a warm-up lookup. The other values leave the cursor before the
    // start, on a point, or past the end.
    for (double warmup : {std::nan(""), -5.0, 0.0, 1.0, 100.0}) {
      for (bool left : {true, false}) {
        BPF bpf;
        fill(bpf, c.points);
        // The warm-up uses the opposite mode, so a cursor left by one mode is also tried with the
        // other.
        if (!std::isnan(warmup)) bpf.getValue(warmup, !left);
        EXPECT_DOUBLE_EQ(bpf.getValue(c.x, left), left ? c.left : c.right)
            << "x=" << c.x << " warmup=" << warmup << " left=" << left;
      }
    }
  }
}

TEST(BPFGetValue, ForwardWalkLeavesCursorAheadAndGoingBackGivesFreshValues) {
  BPF walked;
  BPF fresh;
  std::vector<BreakPoint> points;
  for (int i = 0; i <= 100; ++i) points.push_back({i * 0.05, std::sin(i * 0.3)});
  fill(walked, points);
  fill(fresh, points);
  // Points lie 0.05 apart up to 5.0, and these 40 steps of 0.1 end at 4.0, so the cursor stops on
  // a point with more points still after it.
  for (int i = 1; i <= 40; ++i) walked.getValue(i * 0.1, true);
  // The cursor holds the first point at or after 4.0.
  ASSERT_NE(walked.currentPosition(), walked.end());
  EXPECT_DOUBLE_EQ(walked.currentPosition()->x, 4.0);
  // The times go back, forward and back again on the walked function, and each result is compared
  // with a function that has had no lookup before.
  for (double x : {0.0, 0.01, 2.3, 0.07}) {
    BPF once;
    fill(once, points);
    EXPECT_DOUBLE_EQ(walked.getValue(x, true), once.getValue(x, true)) << x;
  }
  (void)fresh;
}

TEST(BPFPushBack, RefusesEarlierTimeWithSixDecimalText) {
  BPF bpf;
  bpf.push_back({2, 5});
  try {
    bpf.push_back({1, 0});
    // FAIL returns from the test rather than throwing, so the handler below cannot swallow it.
    FAIL() << "no error";
  } catch (const trv_2_99_115::InternalError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("x=1.000000"), std::string::npos) << text;
    EXPECT_NE(text.find("at x=2.000000"), std::string::npos) << text;
  }
  // The refused point must leave the function as it was, still usable for the next push_back.
  expectPoints(bpf, pts({{2, 5}}));
  bpf.push_back({2, 6});  // an equal time is a jump
  EXPECT_EQ(bpf.size(), 2);
}

TEST(BPFArithmetic, MergesOverTheUnionOfTimes) {
  struct Case {
    char op;
    std::vector<BreakPoint> a;
    std::vector<BreakPoint> b;
    std::vector<BreakPoint> result;
  };
  // Each operand is interpolated between its points and held flat outside them. In the first case,
  // at time 1 the left side gives 2 and the right 10, hence 20; at time 2 the right still holds
  // 10, so 3 becomes 30. A jump in one operand stays a jump: 10 minus (2,1) and (2,3) gives 9 and
  // then 7 at time 2. An empty operand leaves the other's points as they are, including an empty
  // left side of a subtraction, where 3 and 4 keep their sign.
  const Case cases[] = {
      {'*', pts({{0, 1}, {2, 3}}), pts({{1, 10}}), pts({{0, 10}, {1, 20}, {2, 30}})},
      {'+', pts({{0, 100}}), pts({{0, 1200}, {5, 1200}}), pts({{0, 1300}, {5, 1300}})},
      {'+', pts({{0, 0}, {10, 100}}), pts({{0, 1200}, {5, 1200}}),
       pts({{0, 1200}, {5, 1250}, {10, 1300}})},
      {'-', {}, pts({{0, 3}, {1, 4}}), pts({{0, 3}, {1, 4}})},
      {'-', pts({{0, 10}, {4, 10}}), pts({{2, 1}, {2, 3}}), pts({{0, 9}, {2, 9}, {2, 7}, {4, 7}})},
      {'+', pts({{0, 1}}), {}, pts({{0, 1}})},
      {'-', pts({{1, 5}}), pts({{0, 1}, {2, 3}}), pts({{0, 4}, {1, 3}, {2, 2}})},
  };
  for (const Case& c : cases) {
    BPF a;
    BPF b;
    fill(a, c.a);
    fill(b, c.b);
    if (c.op == '*') a *= b;
    if (c.op == '+') a += b;
    if (c.op == '-') a -= b;
    // expectPoints reports only a point's index, so the trace adds which operator was being
    // checked.
    SCOPED_TRACE(c.op);
    expectPoints(a, c.result);
  }
}

// Independent oracle: a sum or difference of two piecewise-linear functions is piecewise linear
// on the union of their times, so the merged function equals the pointwise combination at every
// time; a product equals it at the points of the union.
TEST(BPFArithmetic, MergedValuesMatchPointwiseCombination) {
  const auto pa = pts({{0.1, 1}, {0.7, -2}, {1.3, 4}, {2.9, 0.5}});
  const auto pb = pts({{0, 3}, {0.7, 1}, {1.9, 2}, {3.5, -1}});
  for (char op : {'+', '-', '*'}) {
    BPF a;
    BPF b;
    // The operators change their left side in place, so the pointwise values must come from
    // separate, unmerged copies.
    BPF aRef;
    BPF bRef;
    fill(a, pa);
    fill(b, pb);
    fill(aRef, pa);
    fill(bRef, pb);
    if (op == '+') a += b;
    if (op == '-') a -= b;
    if (op == '*') a *= b;
    std::vector<double> times;
    // Between union points the product of two linear pieces is quadratic, while the merged
    // function stays linear, so a product is compared only at the points' own times.
    if (op == '*') {
      for (const BreakPoint& p : pa) times.push_back(p.x);
      for (const BreakPoint& p : pb) times.push_back(p.x);
    } else {
      // The sweep starts before the earliest time, 0, and ends after the latest, 3.5, so the held
      // ends are checked as well as the interior.
      for (double t = -0.5; t < 4.0; t += 0.0137) times.push_back(t);
    }
    for (double t : times) {
      const double x = aRef.getValue(t, true);
      const double y = bRef.getValue(t, true);
      const double expected = op == '+' ? x + y : op == '-' ? x - y : x * y;
      // The tolerance grows with the expected value, with a floor of 1e-12 for results near zero.
      EXPECT_NEAR(a.getValue(t, true), expected, 1e-12 * (1 + std::fabs(expected)))
          << op << " t=" << t;
    }
  }
}

TEST(BPFCursors, ChangesResetRegisteredCursorsAndHandlesStayValid) {
  BPF bpf;
  fill(bpf, pts({{0, 0}, {1, 1}, {2, 2}}));
  bpf.getValue(1.5, true);
  std::vector<BPF::iterator*> handles;
  // Each handle is a pointer to a cursor kept by the function. Adding twenty checks that earlier
  // handles survive later additions.
  for (int i = 0; i < 20; ++i) handles.push_back(bpf.addCursor());
  // The lookup of 1.5 left its cursor on the point at 2, and the first handle still reads that
  // point after nineteen more were added.
  EXPECT_EQ((*handles[0])->x, 2.0);
  *handles[3] = bpf.begin();
  BPF other;
  fill(other, pts({{0, 1}}));
  bpf += other;
  // A merge rebuilds the points, so cursors set before it must not be relied on; they all go back
  // to end().
  for (BPF::iterator* h : handles) EXPECT_EQ(*h, bpf.end());
  EXPECT_EQ(bpf.currentPosition(), bpf.end());
}

TEST(BPFCursors, DroppingEarlierPointsRecyclesThemAndResetsCursorsOnThem) {
  BPF bpf;
  fill(bpf, pts({{0, 0}, {1, 10}, {2, 20}, {3, 30}}));
  BPF::iterator* behind = bpf.addCursor();
  BPF::iterator* ahead = bpf.addCursor();
  *behind = bpf.begin();
  *ahead = std::prev(bpf.end());
  bpf.getValue(0.5, true);  // the lookup cursor stands on a point that goes
  // The count is taken before the drop because only its growth matters: the points at 0 and 1 move
  // to the free list, which adds two.
  const int freeBefore = bpf.freeCount();
  BPF::iterator keep = std::next(bpf.begin(), 2);
  bpf.dropBefore(keep);
  expectPoints(bpf, pts({{2, 20}, {3, 30}}));
  EXPECT_EQ(bpf.freeCount(), freeBefore + 2);
  // One registered cursor stood on a dropped point: the whole table restarts.
  EXPECT_EQ(*behind, bpf.end());
  // This cursor stood on the point at 3, which is kept, yet it is reset together with the one that
  // stood on a dropped point.
  EXPECT_EQ(*ahead, bpf.end());
  EXPECT_EQ(bpf.currentPosition(), bpf.end());
  // Lookup works again from the reset cursor: halfway between 20 and 30 is 25.
  EXPECT_DOUBLE_EQ(bpf.getValue(2.5, true), 25.0);
  EXPECT_DOUBLE_EQ(bpf.getValue(0.5, true), 20.0);  // held before the first point left
  // Cursors all after the kept point stay where they are; dropping before the first point or
  // at the end changes nothing.
  *ahead = std::prev(bpf.end());
  bpf.dropBefore(bpf.begin());
  bpf.dropBefore(bpf.end());
  expectPoints(bpf, pts({{2, 20}, {3, 30}}));
  EXPECT_EQ((*ahead)->x, 3.0);
}

class BPFFiles : public ::testing::Test {
 protected:
  // Messages must be loaded before a test provokes a fatal error, since the tests search the
  // resulting text for message names.
  void SetUp() override { util_test::loadTestMessages(); }
  util_test::TempDir dir;
  // Gives TRVPARAMS no value while a test runs, so a setting in the caller's environment cannot
  // redirect a file name.
  util_test::ScopedEnv noParams{"TRVPARAMS", std::nullopt};
};

TEST_F(BPFFiles, TextFileReadsJumpsAndRefusesDecreasingTimesAndEmptyFiles) {
  BPF bpf;
  // Comment and blank lines are skipped, and a lone carriage return ends a line just as a newline
  // does. The repeated time 0 is kept as a jump.
  bpf.readTextFile(dir.write("ok.txt", "# comment\n0 1\n\n0 2\r1 3\n").c_str());
  expectPoints(bpf, pts({{0, 1}, {0, 2}, {1, 3}}));

  const std::string bad = dir.write("bad.txt", "1 3\n0 1\n");
  const std::string text = util_test::fatalText([&] { bpf.readTextFile(bad.c_str()); });
  EXPECT_NE(text.find("badtimeorder2"), std::string::npos) << text;

  // A file with nothing but comments counts as empty.
  const std::string empty = dir.write("empty.txt", "# only\n# comments\n");
  EXPECT_NE(util_test::fatalText([&] { bpf.readTextFile(empty.c_str()); }).find("fileempty"),
            std::string::npos);
}

TEST_F(BPFFiles, TextFileRefusesNonNumbers) {
  BPF bpf;
  // A line holds its two numbers alone: a third, or a comment after them, is refused too, and
  // so are a minus sign U+2212, a doubled sign, a vertical tab and a byte-order mark, each
  // named with the file and the line.
  const struct {
    // Some literals below are split after a hex escape because such an escape takes in any hex
    // digits that follow: "\x92" and "2" written together would be read as one oversized escape.
    const char* content;
    const char* says;
  } cases[] = {
      {"0 nan\n", "n.txt> line 1: no number in <0 nan>"},
      {"0 inf\n", "n.txt> line 1: no number in <0 inf>"},
      {"0x1 2\n", "n.txt> line 1: no number in <0x1 2>"},
      {"# note\n0 abc\n", "n.txt> line 2: no number in <0 abc>"},
      {"5\n", "n.txt> line 1: short <5>"},
      {"0 2 99\n", "n.txt> line 1: <99> follows <0 2 99>"},
      {"0 1 # c\n", "n.txt> line 1: <# c> follows <0 1 # c>"},
      {"0 1\n1 \xe2\x88\x92"
       "2\n",
       "n.txt> line 2: no number in <1 \xe2\x88\x92"
       "2>"},
      {"0 1\n1 +-2\n", "n.txt> line 2: no number in <1 +-2>"},
      {"0 1\v\n", "n.txt> line 1: holds a vertical tab (byte 11)"},
      {"\xef\xbb\xbf"
       "0 1\n",
       "n.txt> line 1: byte-order mark"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.write("n.txt", c.content);
    const std::string text = util_test::fatalText([&] { bpf.readTextFile(path.c_str()); });
    EXPECT_NE(text.find(c.says), std::string::npos) << c.content << ": " << text;
  }
}

TEST(BPFHandleRange, MinMaxOverInputRangeAndOverSpan) {
  BreakPointSet set;
  BPF& f = (*set.table)[trv_2_99_115::eBPTypeSix];
  fill(f, pts({{0, 4}, {0.5, 2}, {1, 4}}));
  struct Case {
    double s, e, min, max;
  };
  // The curve falls from 4 to 2 at 0.5 and rises again. From 0.25 to 0.75 both ends are 3 and the
  // point inside gives the minimum 2. From 0.6 to 0.7 there is no point inside, so the
  // interpolated ends 2.4 and 2.8 decide. A range wider than the curve uses the held ends, and a
  // range of zero length gives the single value there.
  for (const Case& c : {Case{0.25, 0.75, 2, 3}, Case{0.6, 0.7, 2.4, 2.8}, Case{-1, 5, 2, 4},
                        Case{0.5, 0.5, 2, 2}}) {
    // These readers take their range from the set itself, so both times must be set before the
    // calls.
    set.startTime = c.s;
    set.endTime = c.e;
    EXPECT_DOUBLE_EQ(trv_2_99_115::readBPminval(set, trv_2_99_115::eBPTypeSix), c.min);
    EXPECT_DOUBLE_EQ(trv_2_99_115::readBPmaxval(set, trv_2_99_115::eBPTypeSix), c.max);
  }
  f.clear();
  // An empty function has no minimum to give, so the reader throws instead of returning a default.
  EXPECT_THROW(trv_2_99_115::readBPminval(set, trv_2_99_115::eBPTypeSix),
               trv_2_99_115::InternalError);

  fill(f, pts({{0, 0.1}, {0.05, 0.04}, {0.2, 0.01}}));
  // With the last argument true, the value 0.01 at time 0.2 does not count although it lies within
  // 0 to 1, so the result is 0.04.
  EXPECT_DOUBLE_EQ(trv_2_99_115::readBPminvalOverSpan(set, trv_2_99_115::eBPTypeSix, 0, 1, true),
                   0.04);
  // The span starts after the last point, so the value held from there, 0.01, is the answer.
  EXPECT_DOUBLE_EQ(trv_2_99_115::readBPminvalOverSpan(set, trv_2_99_115::eBPTypeSix, 0.3, 1, false),
                   0.01);
  // A span given backwards is accepted; the point at 0.2 lies between its ends.
  EXPECT_DOUBLE_EQ(
      trv_2_99_115::readBPminvalOverSpan(set, trv_2_99_115::eBPTypeSix, 0.3, 0.1, false), 0.01);
  EXPECT_THROW(trv_2_99_115::readBPminvalOverSpan(set, trv_2_99_115::eBPTypeSix, 0, 0, true),
               trv_2_99_115::InternalError);
}

// ---- MBPF ----------------------------------------------------------------------------------

void setRow(MBPF& m, std::vector<double> times, std::vector<double> values) {
  // The row vectors run in parallel, one entry per stream, so they must be set together. No file
  // is opened here, so lookups have just these points to work with.
  m.mStreamIds = {0};
  m.mTimes = {times};
  m.mValues = {values};
  m.mRowIndex = {0};
}

TEST(MBPFGetValue, InterpolatesAndRespectsUnvoicedStretches) {
  struct Case {
    std::vector<double> t, v;
    // When set, a zero is a gap rather than a value to slope towards. Between 100 and 0 over 0.1
    // s, time 0.01 still gives the full 100 and 0.05 gives 0; with the flag off, 0.05 gives the
    // interpolated 50.
    bool zeroUnvoiced;
    double x, expected;
  };
  const Case cases[] = {
      {{0, 0.1}, {100, 200}, false, 0.05, 150},
      {{0, 0.1}, {100, 200}, false, -1, 100},
      {{0, 0.1}, {100, 200}, false, 0.1, 200},
      {{0, 0.1}, {100, 200}, false, 3, 200},
      {{0, 0.1}, {100, 0}, true, 0.01, 100},
      {{0, 0.1}, {100, 0}, true, 0.05, 0},
      {{0, 0.1}, {0, 100}, true, 0.05, 0},
      {{0, 0.1}, {0, 100}, true, 0.09, 100},
      {{0, 0.1}, {100, 0}, false, 0.05, 50},
      {{0, 1, 2, 3, 4}, {0, 10, 20, 30, 40}, false, 1.5, 15},
  };
  for (const Case& c : cases) {
    MBPF m;
    setRow(m, c.t, c.v);
    m.mZeroIsUnvoiced = c.zeroUnvoiced;
    EXPECT_NEAR(m.getValue(0, c.x), c.expected, 1e-9) << c.x;
  }
}

TEST(MBPFNonZero, BridgesZerosAndTakesTheLargerEndOfTheLine) {
  struct Case {
    std::vector<double> t, v;
    // a and b bound the interval. A line is drawn from the last non-zero point before a to the
    // first one after b, and the larger of its values at a and b is expected.
    double a, b, expected;
  };
  // In the second case the line runs from 100 at 0 to 200 at 0.03, so b=0.025 gives the larger
  // value, about 183.3; in the third the line falls, so a gives it. With a non-zero point on one
  // side only, that point's value is used as it is, and with none the result is 0. In the last
  // case the point at 0 coincides with a and is passed over, which leaves 20.
  const Case cases[] = {
      {{0, 0.01, 0.02, 0.03}, {100, 0, 0, 200}, 0.015, 0.015, 150},
      {{0, 0.01, 0.02, 0.03}, {100, 0, 0, 200}, 0.005, 0.025, 100 + 100 * 0.025 / 0.03},
      {{0, 0.03}, {200, 100}, 0.01, 0.02, 200 - 100 * 0.01 / 0.03},
      {{0, 0.01, 0.03}, {0, 0, 120}, 0.02, 0.02, 120},
      {{0, 0.03}, {90, 0}, 0.01, 0.02, 90},
      {{0, 0.03}, {0, 0}, 0.01, 0.02, 0},
      {{0, 0.01, 0.02}, {50, 70, 90}, 0.01, 0.01, 70},  // points at a and b are not used
      {{0, 1e-17}, {10, 20}, 0, 0, 20},
  };
  for (const Case& c : cases) {
    MBPF m;
    setRow(m, c.t, c.v);
    EXPECT_NEAR(m.getNonZeroValue(0, c.a, c.b), c.expected, 1e-9 * (1 + c.expected))
        << c.a << " " << c.b;
  }
  // The two points are so close that no line is drawn between them: the result is the left value
  // 10, not the midpoint 15.
  MBPF close;
  setRow(close, {0.0, 1e-17}, {10, 20});
  EXPECT_DOUBLE_EQ(close.getNonZeroValue(0, 5e-18, 5e-18), 10);
}

struct Frame {
  unsigned stream;
  double time;
  std::vector<double> firstValues;  // one value per matrix; NaN size 0 means empty matrix
  // Matrices are then written with no rows. Their number still comes from the length of
  // firstValues, whose numbers are ignored.
  bool emptyMatrix = false;
};

std::string writeSdif(const util_test::TempDir& dir, const std::string& name,
                      const std::vector<Frame>& frames) {
  const std::string path = dir.file(name);
  Dorsa::SDIFEntity entity;
  // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
  // returning void.
  EXPECT_TRUE(entity.OpenWrite(path));
  for (const Frame& f : frames) {
    Dorsa::SDIFFrame frame;
    frame.SetHeader("1FQ0", f.stream, f.time);
    // Signatures alternate by position, so the first matrix has the frame's own type and a second
    // one has a different type.
    const char* sigs[] = {"1FQ0", "1ABC"};
    for (size_t k = 0; k < f.firstValues.size(); ++k) {
      Dorsa::SDIFMatrix matrix(sigs[k % 2], f.emptyMatrix ? 0 : 1, 1, eFloat8);
      if (!f.emptyMatrix) matrix.Set(0, 0, f.firstValues[k]);
      frame.AddMatrix(matrix);
    }
    entity.WriteFrame(frame);
  }
  // The file must be closed before the path is handed back, so that a reader finds it complete.
  entity.Close();
  return path;
}

class MBPFInit : public ::testing::Test {
 protected:
  void SetUp() override { util_test::loadTestMessages(); }
  util_test::TempDir dir;
  util_test::ScopedEnv noParams{"TRVPARAMS", std::nullopt};
};

TEST_F(MBPFInit, SingleStreamKeepsEverySecondPointAndReadsLazily) {
  const std::string path = writeSdif(
      dir, "f0.sdif", {{1, 0.0, {100}}, {1, 0.1, {200}}, {1, 0.2, {300}}, {1, 0.3, {400}}});
  MBPF m;
  m.init(path.c_str());
  ASSERT_EQ(m.mStreamIds, std::vector<int>{1});
  // After init only the first frame's point is in memory; later points are read when a lookup
  // needs them.
  EXPECT_EQ(m.mTimes[0], std::vector<double>{0.0});
  EXPECT_EQ(m.mValues[0], std::vector<double>{100});
  // The first argument is the row, here 0, not the stream id, which is 1. To interpolate at 0.15
  // the reader goes on until it has a point at or after that time, so it takes in 0.1 and 0.2 but
  // not 0.3.
  EXPECT_NEAR(m.getValue(0, 0.15), 250, 1e-9);  // the second point is not lost
  EXPECT_EQ(m.mTimes[0], (std::vector<double>{0.0, 0.1, 0.2}));
  EXPECT_DOUBLE_EQ(m.getValue(0, 9), 400);
  // The lookup at 9 ran through the rest of the file, so there is no frame left to read.
  EXPECT_FALSE(m.ReadSdifBreakPoint());
  EXPECT_EQ(m.mValues[0], (std::vector<double>{100, 200, 300, 400}));
}

TEST_F(MBPFInit, StreamsInOrderOfAppearance) {
  const std::string path =
      writeSdif(dir, "s.sdif", {{3, 0.0, {1}}, {1, 0.0, {2}}, {3, 0.1, {3}}, {1, 0.1, {4}}});
  MBPF m;
  m.init(path.c_str());
  // Rows follow the file, not the numeric order of ids: stream 3 comes first and gets row 0.
  EXPECT_EQ(m.mStreamIds, (std::vector<int>{3, 1}));
  EXPECT_EQ(m.mValues[0], std::vector<double>{1});
  EXPECT_EQ(m.mValues[1], std::vector<double>{2});
  // Each call takes in one frame and appends its point to the row of that frame's stream, so two
  // calls extend both rows by one.
  EXPECT_TRUE(m.ReadSdifBreakPoint());
  EXPECT_TRUE(m.ReadSdifBreakPoint());
  EXPECT_EQ(m.mValues[0], (std::vector<double>{1, 3}));
  EXPECT_EQ(m.mValues[1], (std::vector<double>{2, 4}));
}

// Frames of two matrices: the point is read from the one of the frame's type (1FQ0), as a
// warning says once.
TEST_F(MBPFInit, TwoMatricesWarnOnceAndEmptyMatricesArePassedOver) {
  // Capturing must start before init, which is where the warning is printed.
  util_test::PrintCapture capture;
  const std::string path =
      writeSdif(dir, "two.sdif", {{0, 0.0, {0, 0}, true}, {2, 0.0, {5, 6}}, {2, 0.1, {7, 8}}});
  MBPF m;
  m.init(path.c_str());
  const std::string printed = capture.take();
  EXPECT_NE(printed.find("hold more than one matrix; the matrix 1FQ0 is read\n"), std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("the matrix 1ABC is read"), std::string::npos) << printed;
  // Searching again from just after the first match shows that the warning is not repeated.
  EXPECT_EQ(printed.find("is read", printed.find("is read") + 1), std::string::npos) << printed;
  // The leading frame of stream 0 has only empty matrices, so it gives neither a point nor a row.
  EXPECT_EQ(m.mStreamIds, std::vector<int>{2});
  EXPECT_EQ(m.mValues[0], std::vector<double>{5});
  // No duplicate of the first frame's point.
  EXPECT_TRUE(m.ReadSdifBreakPoint());
  EXPECT_EQ(m.mValues[0], (std::vector<double>{5, 7}));
}

TEST_F(MBPFInit, NaNValuesAndUnknownStreams) {
  const std::string path = writeSdif(dir, "nan.sdif", {{0, 0.0, {1}}, {0, 0.1, {std::nan("")}}});
  MBPF refusing;
  refusing.init(path.c_str());
  // The NaN is in the second frame, so init succeeds and the error comes only when that frame is
  // read.
  EXPECT_THROW(refusing.ReadSdifBreakPoint(), trv_2_99_115::ParameterFileError);
  MBPF allowing;
  allowing.mAllowNaN = true;
  allowing.init(path.c_str());
  EXPECT_TRUE(allowing.ReadSdifBreakPoint());
  // An allowed NaN is stored as 0, so the row never holds a NaN.
  EXPECT_EQ(allowing.mValues[0].back(), 0.0);

  // init would take the stream ids from the file, so the entity and rows are set up by hand to get
  // a frame whose stream, 5, has no row.
  MBPF strange;
  strange.mEntity = std::make_unique<Dorsa::SDIFEntity>();
  ASSERT_TRUE(strange.mEntity->OpenRead(writeSdif(dir, "s5.sdif", {{5, 0.0, {1}}})));
  strange.mStreamIds = {3, 1};
  strange.mTimes.resize(2);
  strange.mValues.resize(2);
  try {
    strange.ReadSdifBreakPoint();
    FAIL();
  } catch (const trv_2_99_115::InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("streamid 5"), std::string::npos) << e.what();
  }
}

TEST_F(MBPFInit, ConstantsTextFilesAndErrors) {
  // A file with this name exists on purpose: text that is wholly a number is taken as a constant
  // before any file is considered.
  dir.write("0.5", "0 9\n1 9\n");
  // Bare names are resolved against the working directory, so it is moved to where the files are
  // written.
  util_test::ScopedWorkingDirectory here(dir.path());
  MBPF constant;
  constant.init("0.5");
  EXPECT_EQ(constant.mStreamIds, std::vector<int>{0});
  EXPECT_EQ(constant.mTimes[0], std::vector<double>{0});
  EXPECT_EQ(constant.mValues[0], std::vector<double>{0.5});
  // A constant has no file behind it, so there is nothing more to read.
  EXPECT_FALSE(constant.ReadSdifBreakPoint());

  dir.write("5x", "0 1\n0 2\n1 3\n");
  MBPF text;
  // "5x" only starts like a number, so it is opened as a file, and its repeated time 0 is kept as
  // a jump.
  text.init("5x");
  EXPECT_EQ(text.mTimes[0], (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(text.mValues[0], (std::vector<double>{1, 2, 3}));

  // C's strtod would accept the first three in full and the start of the last, so the number test
  // has to be stricter than that call.
  for (const char* name : {"inf", "nan", "0x10", "1-2"}) {
    MBPF m;  // not numbers here: looked up as files, which do not exist
    EXPECT_NE(util_test::fatalText([&] { m.init(name); }).find(name), std::string::npos) << name;
  }
  dir.write("dec", "1 3\n0 1\n");
  MBPF decreasing;
  EXPECT_NE(util_test::fatalText([&] { decreasing.init("dec"); }).find("badtimeorder2"),
            std::string::npos);
  dir.write("com", "# nothing\n");
  MBPF empty;
  EXPECT_NE(util_test::fatalText([&] { empty.init("com"); }).find("fileempty"), std::string::npos);
}

// Not built on the MBPFInit fixture, because that one blanks TRVPARAMS; this test needs it to
// point at the directory holding the file, and so loads the messages itself.
TEST(MBPFSearch, BareSdifNameIsLookedUpInTrvParams) {
  util_test::loadTestMessages();
  util_test::TempDir dir;
  writeSdif(dir, "curve.sdif", {{0, 0.0, {42}}, {0, 1.0, {43}}});
  util_test::ScopedEnv params("TRVPARAMS", dir.path());
  MBPF m;
  m.init("curve.sdif");
  ASSERT_EQ(m.mStreamIds, std::vector<int>{0});
  EXPECT_EQ(m.mValues[0], std::vector<double>{42});
}

TEST_F(MBPFInit, EmptySdifFileGivesNoRowsAndNoError) {
  const std::string path = writeSdif(dir, "none.sdif", {});
  MBPF m;
  m.init(path.c_str());
  EXPECT_TRUE(m.mStreamIds.empty());
  EXPECT_TRUE(m.mTimes.empty());
  // The file is recognised as SDIF even though it holds no frames, so the missing rows do not come
  // from it being read as text.
  EXPECT_TRUE(MBPF::isSdifFile(path.c_str()));
}

}  // namespace
