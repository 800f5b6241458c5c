// The zero-padded copy of complex vectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/sig_proc/assign_padded.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoVectorDC;
using kelvo::kelvo_cplx_class::cplx;
using kelvo::sig_proc::hh::assign_padded;
using kelvo_test::thrown_text;
using CV = KelvoVectorDC<cplx<double>>;
using Pairs = std::vector<std::pair<double, double>>;

// Element i is (base + i, -(base + i)), so a lost or swapped part shows up. Callers use base 1 for
// input and 100 for old output, which tells copied, cleared and untouched elements apart. With n =
// 0 the result is empty.
CV complex_vector(int n, double base) {
  CV v;
  v.resize(n);
  for (int i = 0; i < n; ++i) v[i] = cplx<double>(base + i, -(base + i));
  return v;
}

// Plain pairs of doubles let EXPECT_EQ compare whole vectors exactly, with no tolerance.
Pairs pairs(const CV& v) {
  Pairs out;
  for (int i = 0; i < v.size(); ++i) out.emplace_back(v[i].re, v[i].im);
  return out;
}

TEST(AssignPadded, CopiesThenClearsUpToN) {
  const struct {
    // The three lengths vary independently: min(n, in_size) elements are copied, and those from
    // there up to n become zero. For {4, 2, 5}, elements 0 and 1 are copied, 2 and 3 cleared, and
    // 4 keeps its 104.
    int n, in_size, out_size;
    Pairs expected;
  } cases[] = {
      {4, 2, 4, {{1, -1}, {2, -2}, {0, 0}, {0, 0}}},
      {4, 2, 5, {{1, -1}, {2, -2}, {0, 0}, {0, 0}, {104, -104}}},  // from n on: untouched
      {2, 3, 3, {{1, -1}, {2, -2}, {102, -102}}},                  // input longer than n
      {3, 0, 3, {{0, 0}, {0, 0}, {0, 0}}},
      {0, 2, 2, {{100, -100}, {101, -101}}},
  };
  for (const auto& c : cases) {
    const CV in = complex_vector(c.in_size, 1.0);
    CV out = complex_vector(c.out_size, 100.0);
    assign_padded(c.n, in, out);
    EXPECT_EQ(pairs(out), c.expected) << c.n << " from " << c.in_size;
    // The output keeps its own size even when n is smaller.
    EXPECT_EQ(out.size(), c.out_size);
  }
}

TEST(AssignPadded, InPlaceClearsOnlyTheTail) {
  CV buffer = complex_vector(6, 1.0);
  assign_padded(4, buffer, buffer);  // size 6 >= 4: nothing changes
  EXPECT_EQ(pairs(buffer), pairs(complex_vector(6, 1.0)));

  // Two sharers of one buffer with different sizes: the 2-element one padded into the other
  // clears elements 2 and 3 of the buffer and leaves the rest.
  kelvo::engine::KelvoVector<cplx<double>> whole;
  whole.resize(6);
  for (int i = 0; i < 6; ++i) whole[i] = cplx<double>(i + 1.0, 0.0);
  kelvo::engine::KelvoVector<cplx<double>> prefix(whole);
  prefix.resize(2);  // shrinks the shared block in place
  // Without a common buffer the call below would be an ordinary copy and the aliased case would go
  // untested.
  ASSERT_EQ(prefix.data(), whole.data());
  assign_padded(4, prefix, whole);
  const Pairs expected = {{1, 0}, {2, 0}, {0, 0}, {0, 0}, {5, 0}, {6, 0}};
  Pairs seen;
  // Read element by element because pairs() takes the KelvoVectorDC flavour, not the sharing one.
  for (int i = 0; i < 6; ++i) seen.emplace_back(whole[i].re, whole[i].im);
  EXPECT_EQ(seen, expected);
}

TEST(AssignPadded, RefusesAnOutputShorterThanN) {
  const CV in = complex_vector(2, 1.0);
  CV out = complex_vector(3, 100.0);
  EXPECT_EQ(thrown_text<kelvo::error>([&] { assign_padded(4, in, out); }),
            "kelvo error: assign_padded:: output of 3 elements cannot take 4 elements\n");
  // A negative n is refused too, although the output has room for it.
  EXPECT_THROW(assign_padded(-1, in, out), kelvo::error);
  // Both refusals must come before the first write: the output still holds 100, 101 and 102.
  EXPECT_EQ(pairs(out), pairs(complex_vector(3, 100.0)));
}

}  // namespace
