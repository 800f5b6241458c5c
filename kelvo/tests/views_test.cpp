// Views (ranges, slices, index lists) and index objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_expression.h"
#include "kelvo/kelvo_indices.h"
#include "kelvo/kelvo_views.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoVector;
using kelvo::Range;
using kelvo::RangeToEnd;
using kelvo::Slice;
using kelvo::Container::VectorIndex;
using kelvo::Container::VectorRange;
using kelvo::Container::VectorSlice;
using kelvo_test::ivec;
using kelvo_test::thrown_text;
using kelvo_test::values_of;
using kelvo_test::vec;
using Doubles = std::vector<double>;
using Ints = std::vector<int>;

template <class Index>
Ints walk(const Index& index) {
  Ints out;
  for (auto it = index.elbegin(); it != index.elend(); ++it) out.push_back(*it);
  return out;
}

// Expected indices of first:step:last in the matrix language, built by counting.
Ints colon(int start, int step, int end) {
  Ints out;
  if (step > 0) {
    for (int i = start; i <= end; i += step) out.push_back(i);
  } else {
    for (int i = start; i >= end; i += step) out.push_back(i);
  }
  return out;
}

TEST(IndexObjects, SliceNormalisesItsEndAndIteratesTheColonSequence) {
  const struct {
    int start, step, end, normalised_end;
  } cases[] = {{0, 2, 5, 4}, {5, -2, 0, 1}, {0, -1, 3, 1}, {3, 1, 0, 2},
               {2, 3, 2, 2}, {4, -1, 4, 4}, {0, 1, 9, 9},  {-3, 4, 10, 9}};
  for (const auto& c : cases) {
    const Slice<> s(c.start, c.step, c.end);
    const Ints expected = colon(c.start, c.step, c.end);
    EXPECT_EQ(s.cend(), c.normalised_end) << c.start << ":" << c.step << ":" << c.end;
    EXPECT_EQ(s.size(), static_cast<int>(expected.size()));
    EXPECT_EQ(walk(s), expected);
    EXPECT_EQ(s.offset(), c.step);
    EXPECT_FALSE(s.check_vectorize());
  }
}

TEST(IndexObjects, RangeSizeAndIteration) {
  const struct { int start, end; } cases[] = {{3, 2}, {0, 0}, {1, 4}, {-2, 1}};
  for (const auto& c : cases) {
    const Range<> r(c.start, c.end);
    const Ints expected = colon(c.start, 1, c.end);
    EXPECT_EQ(r.size(), static_cast<int>(expected.size()));
    EXPECT_EQ(walk(r), expected);
    EXPECT_FALSE(r.ischar());
  }
  EXPECT_EQ(kelvo::kelvo_indices::getcindex(7L), 7);
}

TEST(IndexObjects, StepZeroIsRefused) {
  EXPECT_EQ(thrown_text<kelvo::error>([] { Slice<>(0, 0, 3); }),
            "kelvo error: Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  int v = 0;
  EXPECT_THROW(VectorSlice<int>(&v, 1, 0, true, false), kelvo::error);
  EXPECT_EQ(VectorSlice<int>(&v, 0, 0, true, false).size(), 0);
}

TEST(IndexObjects, AssignedToAVectorGiveTheirValues) {
  KelvoVector<double> v(1, 9.0, true, true);
  v = Range<>(2, 5, false);
  EXPECT_EQ(values_of(v), Doubles({2, 3, 4, 5}));
  EXPECT_FALSE(v.iscol());
  EXPECT_FALSE(v.ischar());
  v = Slice<>(10, -3, 0);
  EXPECT_EQ(values_of(v), Doubles({10, 7, 4, 1}));
  EXPECT_TRUE(v.iscol());
  v = Slice<>(0, 1, -1);
  EXPECT_EQ(v.size(), 0);
}

TEST(Views, VectorViewsSelectTheRightElements) {
  KelvoVector<double> v = vec({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false);
  EXPECT_EQ(values_of(v(Range<>(2, 4))), Doubles({2, 3, 4}));
  EXPECT_EQ(v(Range<>(3, 2)).size(), 0);
  EXPECT_EQ(v(Range<>(3, 2)).data(), v.data());
  EXPECT_EQ(values_of(v(Slice<>(1, 3, 9))), Doubles({1, 4, 7}));
  EXPECT_EQ(values_of(v(Slice<>(8, -3, 0))), Doubles({8, 5, 2}));
  EXPECT_EQ(v(Slice<>(0, -1, 3)).size(), 0);
  EXPECT_EQ(values_of(v(RangeToEnd<>(7))), Doubles({7, 8, 9}));
  EXPECT_EQ(values_of(v(RangeToEnd<>(9))), Doubles({9}));
  EXPECT_EQ(v(RangeToEnd<>(10)).size(), 0);
  EXPECT_EQ(v(RangeToEnd<>(12)).size(), 0);
  EXPECT_EQ(values_of(v(ivec({9, 0, 0, 4}))), Doubles({9, 0, 0, 4}));
  // Views take the vector's flags.
  EXPECT_FALSE(v(Range<>(0, 1)).iscol());
  EXPECT_FALSE(v(Slice<>(0, 2, 4)).iscol());
  EXPECT_FALSE(v(ivec({1})).iscol());
}

TEST(Views, SliceExtentGivesTheSize) {
  double d[8] = {};
  const struct {
    int extent, stride, size;
  } cases[] = {{0, 3, 0}, {1, 5, 1}, {1, -5, 1}, {7, 3, 3}, {8, 3, 3}, {6, -2, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(VectorSlice<double>(d, c.extent, c.stride, true, false).size(), c.size)
        << c.extent << " " << c.stride;
  }
  VectorSlice<double> s(d, 7, 3, true, false);
  EXPECT_EQ(s.elend() - s.elbegin(), 3);
}

TEST(Views, WritingThroughAViewWritesTheSharedStorage) {
  KelvoVector<double> v = vec({0, 0, 0, 0, 0});
  const KelvoVector<double> sharer(v);
  v(Range<>(1, 3)) = vec({1, 2, 3});
  EXPECT_EQ(values_of(sharer), Doubles({0, 1, 2, 3, 0}));
  v(Slice<>(4, -2, 0)) = vec({7, 8, 9});
  EXPECT_EQ(values_of(sharer), Doubles({9, 1, 8, 3, 7}));
  v(ivec({2, 2})) = vec({5, 6});  // a repeated index is written twice, the later value stays
  EXPECT_EQ(sharer[2], 6.0);
  EXPECT_EQ(values_of(v(ivec({2, 2}))), Doubles({6, 6}));
  v(Range<>(0, 1)) = v(Range<>(3, 4));
  EXPECT_EQ(values_of(sharer), Doubles({3, 7, 6, 3, 7}));
}

// Copying a view onto itself shifted by one element runs element by element in increasing order
// (the filter's state shift): towards the front every element moves once; towards the back the
// first element spreads.
TEST(Views, OverlappingViewAssignmentRunsForward) {
  KelvoVector<double> v = vec({1, 2, 3, 4, 5});
  v(Range<>(0, 3)) = v(Range<>(1, 4));
  EXPECT_EQ(values_of(v), Doubles({2, 3, 4, 5, 5}));
  KelvoVector<double> w = vec({1, 2, 3, 4, 5, 6});
  w(Range<>(2, 5)) = w(Range<>(0, 3));  // two apart: both ends may use the paired moves
  EXPECT_EQ(values_of(w), Doubles({1, 2, 1, 2, 1, 2}));
  KelvoVector<double> u = vec({1, 2, 3, 4, 5});
  u(Range<>(1, 4)) = u(Range<>(0, 3));
  EXPECT_EQ(values_of(u), Doubles({1, 1, 1, 1, 1}));
}

// Every kind of view refuses a source of another element count before writing anything.
TEST(Views, AssignmentOfAnotherSizeIsRefused) {
  KelvoVector<double> v = vec({1, 2, 3, 4, 5, 6});
  const KelvoVector<double> three = vec({7, 8, 9});
  const KelvoVector<double> ten(10, 1.0, true, false);
  const struct {
    const char* prefix;
    std::string (*attempt)(KelvoVector<double>&, const KelvoVector<double>&);
  } cases[] = {
      {"VectorRange:: ",
       [](KelvoVector<double>& x, const KelvoVector<double>& s) {
         return thrown_text<kelvo::error>([&] { x(Range<>(0, 1)) = s; });
       }},
      {"VectorSlice:: ",
       [](KelvoVector<double>& x, const KelvoVector<double>& s) {
         return thrown_text<kelvo::error>([&] { x(Slice<>(0, 2, 3)) = s * 2.0 + 1.0; });
       }},
      {"VectorIndex:: ",
       [](KelvoVector<double>& x, const KelvoVector<double>& s) {
         return thrown_text<kelvo::error>([&] { x(ivec({0, 1, 2, 3})) = s; });
       }},
      {"VectorRange:: ",
       [](KelvoVector<double>& x, const KelvoVector<double>& s) {
         return thrown_text<kelvo::error>([&] { x(RangeToEnd<>(4)) = s(Range<>(0, 2)); });
       }},
  };
  for (const auto& source : {three, ten}) {
    for (const auto& c : cases) {
      const std::string text = c.attempt(v, source);
      EXPECT_EQ(text.rfind(std::string("kelvo error: ") + c.prefix, 0), 0u) << text;
      EXPECT_NE(text.find("size mismatch"), std::string::npos) << text;
      EXPECT_EQ(values_of(v), Doubles({1, 2, 3, 4, 5, 6}));
    }
  }
}

TEST(Views, CheckVectorizeFollowsAlignmentAndStride) {
  KelvoVector<double> v(8, 0.0, true, false);
  EXPECT_TRUE(v(Range<>(0, 3)).check_vectorize());
  EXPECT_FALSE(v(Range<>(1, 3)).check_vectorize());
  EXPECT_TRUE(v(Range<>(2, 3)).check_vectorize());
  EXPECT_TRUE(v(Slice<>(0, 1, 3)).check_vectorize());
  EXPECT_FALSE(v(Slice<>(0, 2, 6)).check_vectorize());
  EXPECT_FALSE(v(ivec({0, 1})).check_vectorize());
}

TEST(Views, IndexIteratorsCompareByPosition) {
  KelvoVector<double> v = vec({1, 2, 3});
  const VectorIndex<double> view = v(ivec({2, 0, 1}));
  auto a = view.elbegin();
  auto b = view.elbegin();
  EXPECT_TRUE(a == b);
  ++a;
  EXPECT_FALSE(a == b);
  ++b;
  EXPECT_TRUE(a == b);
  EXPECT_EQ(*a, 1.0);
  int steps = 0;
  for (auto it = view.elbegin(); it != view.elend(); ++it) ++steps;
  EXPECT_EQ(steps, 3);
}

TEST(Views, IndexViewHoldsAShareOfItsIndexVector) {
  KelvoVector<double> v = vec({10, 20, 30});
  auto* index = new KelvoVector<int>(ivec({2, 1}));
  const VectorIndex<double> view = v(*index);
  delete index;  // the view's share keeps the indices alive
  EXPECT_EQ(values_of(view), Doubles({30, 20}));
}

TEST(Views, ConstRangeReinitAndErrout) {
  KelvoVector<double> v = vec({1, 2, 3});
  VectorRange<const double> r;
  EXPECT_EQ(r.size(), 0);
  EXPECT_EQ(r.data(), nullptr);
  EXPECT_TRUE(r.iscol());
  r.reinit(v(Range<>(1, 2)));
  EXPECT_EQ(values_of(r), Doubles({2, 3}));
  const KelvoVector<double>& cv = v;
  r.reinit(cv(Range<>(0, 0)));
  EXPECT_EQ(values_of(r), Doubles({1}));

  EXPECT_EQ(thrown_text<kelvo::error>([&] { v(Range<>(0, 1)).errout("m", "\n"); }),
            "kelvo error: VectorRange:: m\n");
  EXPECT_EQ(thrown_text<kelvo::error>([&] { v(Slice<>(0, 1, 1)).errout("m", ""); }),
            "kelvo error: VectorSlice:: m");
  EXPECT_EQ(thrown_text<kelvo::error>([&] { v(ivec({0})).errout("m", "!"); }),
            "kelvo error: VectorIndex:: m!");
}

}  // namespace
