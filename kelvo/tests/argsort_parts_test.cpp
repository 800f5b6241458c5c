// Index sorts of the analysis engines: ties in position order in both directions, signed zeros,
// long runs of ties, the output's size and 1-based index views.
#include <gtest/gtest.h>

#include <vector>

#include "kelvo/kelvo_argsort.h"
#include "kelvo/kelvo_argsort_one_based.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace {

using Vec = kelvo::engine::KelvoVector<double>;
using Ints = kelvo::engine::KelvoVector<int>;

// The column flag set here decides what the sorts' dimension argument means: dimension 1 orders
// these elements, dimension 2 leaves them in place.
Vec column(const std::vector<double>& v) {
  Vec x;
  x.resize(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) x[static_cast<int>(i)] = v[i];
  x.setcol(true);
  return x;
}

std::vector<int> positions(const Ints& out) {
  return std::vector<int>(out.data(), out.data() + out.size());
}

TEST(ArgsortParts, TiesKeepPositionOrderInBothDirections) {
  Ints out;
  kelvo::argsortAscending(column({2, 1, 2, 1}), out, 1);
  EXPECT_EQ(positions(out), (std::vector<int>{1, 3, 0, 2}));
  // Descending is not the ascending result reversed, which would be 2, 0, 3, 1: equal values still
  // come out by rising position.
  kelvo::argsortDescending(column({2, 1, 2, 1}), out, 1);
  EXPECT_EQ(positions(out), (std::vector<int>{0, 2, 1, 3}));
  // The zeros compare equal, so a result of 1, 0 would mean that the sign bit had taken part in
  // the ordering.
  for (const auto& v : {std::vector<double>{-0.0, 0.0}, std::vector<double>{0.0, -0.0}}) {
    kelvo::argsort(column(v), out, 1, nullptr);
    EXPECT_EQ(positions(out), (std::vector<int>{0, 1}));
    kelvo::argsort(column(v), out, 1, "descend");
    EXPECT_EQ(positions(out), (std::vector<int>{0, 1}));
  }
  std::vector<double> bits;
  std::vector<int> zeros, ones;
  for (int i = 0; i < 1000; ++i) {
    const int b = (i * 7919) % 13 < 6 ? 0 : 1;
    bits.push_back(b);
    (b == 0 ? zeros : ones).push_back(i);
  }
  kelvo::argsort(column(bits), out, 1, "a");
  // Both lists were filled in rising i, so zeros followed by ones is the one ascending order that
  // keeps ties by position.
  std::vector<int> expected(zeros);
  expected.insert(expected.end(), ones.begin(), ones.end());
  EXPECT_EQ(positions(out), expected);
}

TEST(ArgsortParts, OutputTakesTheInputsSizeAndOrientation) {
  Ints out;
  // Nine stale elements make a missing resize visible, since positions() reads out.size() entries.
  out.resize(9);
  kelvo::argsortAscending(column({3, 1, 2}), out, 2);  // a column along dimension 2: identity
  EXPECT_EQ(positions(out), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(out.iscol());
  kelvo::argsort(column({3, 1, 2}), out, 3, "D");  // any dimension but 2 is 1
  EXPECT_EQ(positions(out), (std::vector<int>{0, 2, 1}));
  kelvo::argsortAscending(column({}), out, 1);
  EXPECT_EQ(out.size(), 0);
  EXPECT_EQ(out.data(), nullptr);
  kelvo::argsortAscending(column({5}), out, 1);
  EXPECT_EQ(positions(out), (std::vector<int>{0}));
}

TEST(ArgsortParts, OneBasedIndexView) {
  const double data[] = {10, 20, 30, 40, 50, 60};
  const int index[] = {3, 1, 2};
  // An element is data[(index - 1) * 2]: index 3 reads data[4], which is 50. The sorts below
  // return 0-based positions in the view, not the stored indices.
  const kelvo::OneBasedIndexView view(data, 2, index, 3, true);
  EXPECT_EQ(view[0], 50);
  EXPECT_EQ(view[1], 10);
  EXPECT_EQ(view[2], 30);
  Ints out;
  kelvo::argsortAscending(view, out, 1);
  EXPECT_EQ(positions(out), (std::vector<int>{1, 2, 0}));
  kelvo::argsortDescending(view, out, 1);
  EXPECT_EQ(positions(out), (std::vector<int>{0, 2, 1}));
}

}  // namespace
