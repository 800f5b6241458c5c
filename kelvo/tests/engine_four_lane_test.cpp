// The four-lane kernels: the lane order of the sum, the largest of a negation with its NaN
// rule, and the base-10 logarithm approximation. The SSE and plain forms must agree to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kelvo/kelvo_basic_ops.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_engine_functors.h"
#include "kelvo/kelvo_engine_node_builders.h"
#include "kelvo/kelvo_four_lane.h"
#include "kelvo/kelvo_four_lane_reductions.h"
#include "kelvo/kelvo_negation_node.h"
#include "kelvo/tests/engine_test_support.h"
#include "kelvo/tests/test_support.h"

namespace {

using engine_test::elements;
using engine_test::fbits;
using engine_test::from_bits;
using engine_test::fvec;
using kelvo::KelvoVectorDC;
using kelvo_test::thrown_text;
namespace fl = kelvo::four_lane;
namespace bo = kelvo::basic_ops;
constexpr float kInf = std::numeric_limits<float>::infinity();
using engine_test::kNaN;

// Random floats with fixed seed: ordinary values, and a share of zeros, infinities and NaNs.
std::vector<float> random_floats(std::mt19937& rng, int n, bool specials) {
  std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
  std::vector<float> out;
  for (int i = 0; i < n; ++i) {
    const unsigned pick = specials ? rng() % 16 : 15;
    if (pick == 0) {
      out.push_back(kNaN);
    } else if (pick == 1) {
      out.push_back(-kInf);
    } else if (pick == 2) {
      out.push_back(-0.0f);
    } else {
      out.push_back(value(rng));
    }
  }
  return out;
}

// The float vectors of the engine take the four-lane overloads, not the library's double sums.
static_assert(
    std::is_same<decltype(bo::sum(std::declval<const KelvoVectorDC<float>&>())), float>::value);
static_assert(
    std::is_same<decltype(bo::sum(std::declval<const KelvoVectorDC<double>&>())), double>::value);

TEST(FourLaneSum, FollowsTheLaneOrder) {
  // Closed forms of the order: lanes over full blocks, (l0 + l2) + (l1 + l3), then the tail.
  EXPECT_EQ(bo::sum(KelvoVectorDC<float>()), 0.0f);
  EXPECT_EQ(fbits(bo::sum(fvec({-0.0f}))), fbits(0.0f));  // 0 + (-0)
  const float a = 1.0f, b = 1e-8f, c = 3.0f;
  EXPECT_EQ(bo::sum(fvec({a, b, c})), ((0.0f + a) + b) + c);
  const std::vector<float> x = {1e8f, 3.0f, -1e8f, 5.0f, 7.0f, 0.25f, 11.0f, 0.5f};
  KelvoVectorDC<float> v;
  v.resize(8);
  for (int i = 0; i < 8; ++i) v[i] = x[static_cast<std::size_t>(i)];
  const float eight = ((x[0] + x[4]) + (x[2] + x[6])) + ((x[1] + x[5]) + (x[3] + x[7]));
  EXPECT_EQ(bo::sum(v), eight);
  // The lane order is visible: 1e8 and -1e8 cancel inside their lane pair first.
  EXPECT_EQ(bo::sum(fvec({1e8f, 1.0f, -1e8f, 1.0f})), 2.0f);
  EXPECT_EQ(bo::sum(fvec({1e8f, 1.0f, -1e8f, 1.0f, 1.0f, 1.0f})), 4.0f);
  // A double vector keeps the library's sequential double sum.
  const KelvoVectorDC<double> d = engine_test::dvec({1e16, 1.0, -1e16, 1.0});
  EXPECT_EQ(bo::sum(d), 1.0);
}

TEST(FourLaneMaxOfNegation, CasesIncludingTheNaNRule) {
  const struct {
    std::vector<float> x;
    float expected;  // NaN: the result is NaN
  } cases[] = {
      {{3, -1, 2, 7, 0}, 1.0f},
      {{4}, -4.0f},
      {{2, 9, 5}, -2.0f},
      {{1, 2, 3, 4, 5, kNaN, 7, 8}, -1.0f},  // a NaN lane gives way to the other lanes
      {{1, 2, 3, 4, kNaN}, kNaN},            // a NaN in the tail replaces the result
      {{kNaN, 2, 3, 4}, -2.0f},              // lanes start at NaN, block elements replace it
      {{kNaN, 2, 3}, -2.0f},                 // no full block: the tail replaces the NaN start
      {{-kInf, 1, 2, 3, 4}, kInf},
  };
  for (const auto& c : cases) {
    KelvoVectorDC<float> v;
    v.resize(static_cast<int>(c.x.size()));
    for (int i = 0; i < v.size(); ++i) v[i] = c.x[static_cast<std::size_t>(i)];
    const float r = bo::max_elem(-v);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r)) << c.x.size();
    } else {
      EXPECT_EQ(r, c.expected) << c.x.size();
    }
  }
  const KelvoVectorDC<float> empty;
  EXPECT_EQ(thrown_text<kelvo::error>([&] { bo::max_elem(-empty); }),
            "kelvo error: min/max_elem called for empty expression \n");
}

TEST(FourLaneMaxOfNegation, IsTheNegatedMinimumWithoutNaN) {
  std::mt19937 rng(7);
  for (int n = 1; n < 40; ++n) {
    const std::vector<float> x = random_floats(rng, n, false);
    KelvoVectorDC<float> v;
    v.resize(n);
    float smallest = x[0];
    for (int i = 0; i < n; ++i) {
      v[i] = x[static_cast<std::size_t>(i)];
      smallest = std::min(smallest, v[i]);
    }
    EXPECT_EQ(bo::max_elem(-v), -smallest) << n;
  }
}

#if defined(__SSE2__)
TEST(FourLaneKernels, SseAndPlainFormsAgreeToTheBit) {
  std::mt19937 rng(99);
  for (int n = 0; n < 70; ++n) {
    const std::vector<float> x = random_floats(rng, n, true);
    EXPECT_EQ(fbits(fl::sum_sse(x.data(), n)), fbits(fl::sum_plain(x.data(), n))) << n;
    if (n > 0) {
      EXPECT_EQ(fbits(fl::max_negated_sse(x.data(), n)), fbits(fl::max_negated_plain(x.data(), n)))
          << n;
    }
  }
  // Logarithm lanes over random bit patterns of every class (zero, subnormal, normal, inf, NaN,
  // either sign).
  for (int i = 0; i < 20000; ++i) {
    fl::float4 in;
    for (float& lane : in.lane) {
      const std::uint32_t b = rng();
      const unsigned kind = rng() % 8;
      lane = kind == 0   ? from_bits(b & 0x807fffffu)                  // zero or subnormal
             : kind == 1 ? from_bits((b & 0x807fffffu) | 0x7f800000u)  // inf or NaN
                         : from_bits(b);
    }
    const fl::float4 sse = fl::log10_simd(in);
    const fl::float4 plain = fl::log10_plain(in);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(fbits(sse.lane[k]), fbits(plain.lane[k])) << "input bits " << fbits(in.lane[k]);
    }
  }
}
#endif

TEST(FourLaneLog10, ExactValuesAndSpecialInputs) {
  const struct {
    float x;
    float expected;  // NaN: the result is NaN
  } cases[] = {
      {1.0f, 0.0f},
      {10.0f, 1.0f},
      {100.0f, 2.0f},
      {0.1f, -1.0f},
      {0.0f, -kInf},
      {-0.0f, -kInf},
      {from_bits(1), -kInf},            // smallest subnormal
      {from_bits(0x007fffffu), -kInf},  // largest subnormal
      {kInf, kInf},
      {-1.0f, kNaN},
      {-kInf, kNaN},
      {from_bits(0x80000001u), kNaN},  // negative subnormal
      {kNaN, kNaN},
      {-kNaN, kNaN},
  };
  const kelvo::vec_fun::vec_log10 log10f4;
  for (const auto& c : cases) {
    const float one = log10f4(c.x);
    const fl::float4 four = log10f4(fl::float4{{c.x, 1.0f, c.x, 10.0f}});
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(one)) << c.x;
    } else {
      EXPECT_EQ(one, c.expected) << c.x;
    }
    EXPECT_EQ(fbits(four.lane[0]), fbits(one));
    EXPECT_EQ(fbits(four.lane[2]), fbits(one));
    EXPECT_EQ(four.lane[1], 0.0f);
    EXPECT_EQ(four.lane[3], 1.0f);
  }
}

// Accuracy against the long-double logarithm: within 3.5e-7 relative to the result away from
// x = 1, and within 5e-8 absolute on [0.5, 2], for normal inputs of every exponent.
TEST(FourLaneLog10, AccuracyOverNormalInputs) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 200000; ++i) {
    const std::uint32_t exponent = 1u + rng() % 254u;
    const float x = from_bits((exponent << 23) | (rng() & 0x007fffffu));
    const long double truth = std::log10(static_cast<long double>(x));
    const float r = fl::log10_lane(x);
    const long double err = std::fabs(static_cast<long double>(r) - truth);
    if (x >= 0.5f && x <= 2.0f) {
      ASSERT_LE(err, 5e-8L) << x;
    } else {
      ASSERT_LE(err, 3.5e-7L * std::fabs(truth)) << x;
    }
  }
}

TEST(FourLaneLog10, ElementWiseInAnExpression) {
  const KelvoVectorDC<float> x = fvec({1.0f, 10.0f, 1000.0f, 0.0f, 2.0f}, true);
  KelvoVectorDC<float> y;
  y = kelvo::vec_fun::log10(x);
  EXPECT_TRUE(y.iscol());
  ASSERT_EQ(y.size(), 5);
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[1], 1.0f);
  EXPECT_EQ(y[2], 3.0f);
  EXPECT_EQ(y[3], -kInf);
  EXPECT_EQ(fbits(y[4]), fbits(fl::log10_lane(2.0f)));
}

}  // namespace
