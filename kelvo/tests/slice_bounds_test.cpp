// The stepped index range: counts and ends of the documented cases, and its lowest and highest
// index.
#include <gtest/gtest.h>

#include <vector>

#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_indices.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::Slice;
using kelvo_test::thrown_text;

TEST(SliceBounds, CountEndAndBoundsOfEachCase) {
  const struct {
    int start, step, end;
    int count, normalised_end, lowest, highest;
  } cases[] = {
      {0, 2, 9, 5, 8, 0, 8},     // 0 2 4 6 8
      {9, -3, 0, 4, 0, 0, 9},    // 9 6 3 0
      {5, 1, 5, 1, 5, 5, 5},     // the single index 5
      {5, -1, 5, 1, 5, 5, 5},    //
      {4, -1, 0, 5, 0, 0, 4},    // the reversed slice the conversion walks
      {0, 2, 6, 4, 6, 0, 6},     //
      {0, 1, -1, 0, -1, 0, -1},  // empty: the step leads away from the end
      {3, -1, 5, 0, 4, 4, 3},    // empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ":" << c.step << ":" << c.end);
    const Slice<> s(c.start, c.step, c.end, false);
    EXPECT_EQ(s.size(), c.count);
    EXPECT_EQ(s.cend(), c.normalised_end);
    EXPECT_EQ(s.cstart(), c.start);
    EXPECT_EQ(s.offset(), c.step);
    EXPECT_FALSE(s.iscol());
    EXPECT_EQ(s.lowestIndex(), c.lowest);
    EXPECT_EQ(s.highestIndex(), c.highest);
  }
}

TEST(SliceBounds, ZeroStepIsRefusedWhateverTheEnds) {
  for (int end : {-4, 0, 7}) {
    EXPECT_EQ(thrown_text<kelvo::error>([end] { Slice<>(0, 0, end); }),
              "kelvo error: Slice<INDEX>:: creating slice with offset 0 is not supported\n")
        << end;
  }
}

}  // namespace
