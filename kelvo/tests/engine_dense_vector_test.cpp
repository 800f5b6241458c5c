// The engine's dense vector: storage block, size changes and their capacities, copies (deep and
// shared), assignment, orientation, vectors of vectors and the length errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_indices.h"
#include "kelvo/kelvo_refcnt_ptr.h"
#include "kelvo/kelvo_views.h"
#include "kelvo/tests/engine_test_support.h"
#include "kelvo/tests/test_support.h"

namespace {

using engine_test::aligned16;
using engine_test::dvec;
using engine_test::elements;
using engine_test::fvec;
using engine_test::make;
using kelvo::KelvoVectorDC;
using kelvo::kelvo_cplx_class::cplx;
using kelvo_test::thrown_text;
using SharedF = kelvo::engine::KelvoVector<float>;
using SharedD = kelvo::engine::KelvoVector<double>;
using Floats = std::vector<float>;
using Doubles = std::vector<double>;

TEST(EngineDenseVector, DefaultIsAnEmptyRowWithItsOwnBlock) {
  const KelvoVectorDC<float> dc;
  const SharedD shared;
  const KelvoVectorDC<KelvoVectorDC<double>> nested;
  auto check = [](const auto& v) {
    EXPECT_EQ(v.size(), 0);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_FALSE(v.iscol());
    EXPECT_FALSE(v.ischar());
    ASSERT_NE(v.storage().get(), nullptr);
    EXPECT_TRUE(v.storage()->empty());
    EXPECT_EQ(v.storage().use_count(), 1);
    EXPECT_TRUE(v.storage().owner());
  };
  check(dc);
  check(shared);
  check(nested);
}

TEST(EngineDenseVector, RefcntPtrReleaseRules) {
  // A null object gets no count: dec does nothing.
  kelvo::refcnt_ptr<std::vector<int>> none(nullptr, true);
  EXPECT_EQ(none.use_count(), 0);
  none.dec();
  EXPECT_EQ(none.use_count(), 0);

  // Not owning: the last release frees only the count (the object lives on, checked under the
  // address sanitizer, which also reports a leaked count).
  std::vector<int> outside{1, 2, 3};
  {
    kelvo::refcnt_ptr<std::vector<int>> borrowed(&outside, false);
    kelvo::refcnt_ptr<std::vector<int>> second(borrowed);
    EXPECT_EQ(borrowed.use_count(), 2);
    second.dec();
    EXPECT_EQ(borrowed.use_count(), 1);
  }
  EXPECT_EQ(outside, (std::vector<int>{1, 2, 3}));
}

TEST(EngineDenseVector, SizeFormResize) {
  KelvoVectorDC<double> v = dvec({1, 2, 3});
  const double* before = v.data();
  const int capacity = v.capacity();
  v.resize(3);  // same size: nothing at all
  EXPECT_EQ(v.data(), before);
  EXPECT_EQ(v.capacity(), capacity);

  v.resize(5);
  EXPECT_EQ(elements(v), (Doubles{1, 2, 3, 0, 0}));
  v.resize(2);
  EXPECT_EQ(elements(v), (Doubles{1, 2}));
  EXPECT_EQ(v.capacity(), 6);  // shrinking keeps the capacity (3 + max(3, 2) after growing)
  v.resize(0);
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(v.data(), nullptr);
  EXPECT_EQ(static_cast<int>(v.storage()->size()), 0);
}

TEST(EngineDenseVector, FillFormResizeKeepsOldAndFillsNew) {
  KelvoVectorDC<int> v = make<KelvoVectorDC<int>>({1, 2, 3});
  v.resize(5, 7);
  EXPECT_EQ(elements(v), (std::vector<int>{1, 2, 3, 7, 7}));
  v.resize(2, 9);
  EXPECT_EQ(elements(v), (std::vector<int>{1, 2}));
  v.resize(2, 9);
  EXPECT_EQ(elements(v), (std::vector<int>{1, 2}));
  // The fill value may be an element of the vector itself, even when the buffer moves.
  v.resize(40, v[1]);
  EXPECT_EQ(v[39], 2);
  KelvoVectorDC<cplx<double>> z;
  z.resize(3, cplx<double>(1.5, -2.0));
  EXPECT_EQ(z[2].re, 1.5);
  EXPECT_EQ(z[2].im, -2.0);
}

// Appending k elements to c elements without room gives capacity c + max(c, k).
TEST(EngineDenseVector, GrowthRuleOfTheCapacity) {
  const struct {
    int from, to, capacity;
  } cases[] = {{0, 4, 4}, {4, 5, 8}, {4, 14, 14}, {3, 4, 6}, {1, 100, 100}, {8, 9, 16}};
  for (const auto& c : cases) {
    KelvoVectorDC<float> v;
    v.resize(c.from);
    ASSERT_EQ(v.capacity(), c.from);
    v.resize(c.to);
    EXPECT_EQ(v.capacity(), c.capacity) << c.from << " -> " << c.to;
    EXPECT_EQ(v.size(), c.to);
  }
  // Appending one at a time doubles; an empty block gets room for one.
  SharedD v;
  std::vector<int> seen;
  for (int i = 0; i < 9; ++i) {
    v.push_back(i);
    seen.push_back(v.capacity());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  EXPECT_EQ(elements(v), (Doubles{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  v.push_back(v[0]);  // the appended value may live in the buffer that moves
  EXPECT_EQ(v[9], 0.0);
}

TEST(EngineDenseVector, ReserveGrowsToExactlyNAndKeepsTheSize) {
  KelvoVectorDC<double> v = dvec({4, 5});
  v.reserve(50);
  EXPECT_EQ(v.capacity(), 50);
  EXPECT_EQ(elements(v), (Doubles{4, 5}));
  const double* data = v.data();
  v.reserve(10);  // at or below the capacity: nothing but the data pointer recomputed
  EXPECT_EQ(v.capacity(), 50);
  EXPECT_EQ(v.data(), data);
  KelvoVectorDC<double> empty;
  empty.reserve(8);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.capacity(), 8);
}

TEST(EngineDenseVector, ElementBuffersAre16ByteAligned) {
  KelvoVectorDC<float> f;
  KelvoVectorDC<cplx<double>> z;
  for (int n = 1; n < 40; n += 3) {
    f.resize(n);
    z.resize(n);
    EXPECT_TRUE(aligned16(f.data())) << n;
    EXPECT_TRUE(aligned16(z.data())) << n;
    const KelvoVectorDC<float> copy(f);
    EXPECT_TRUE(aligned16(copy.data())) << n;
  }
}

// Counts that are negative or beyond the largest block (the byte size must fit in 32 bits)
// raise the standard length error and leave the vector as it was.
TEST(EngineDenseVector, LengthErrors) {
  const struct {
    const char* what;
    std::function<void(KelvoVectorDC<float>&)> call;
    const char* text;
  } cases[] = {
      {"resize -1", [](auto& v) { v.resize(-1); }, "vector::_M_fill_insert"},
      {"resize 2^30", [](auto& v) { v.resize(0x40000000); }, "vector::_M_fill_insert"},
      {"fill resize -3", [](auto& v) { v.resize(-3, 1.0f); }, "vector::_M_fill_insert"},
      {"shape 1 x -2", [](auto& v) { v.resize(1, -2); }, "vector::_M_fill_insert"},
      {"reserve -1", [](auto& v) { v.reserve(-1); }, "vector::reserve"},
      {"reserve 2^30", [](auto& v) { v.reserve(0x40000000); }, "vector::reserve"},
  };
  for (const auto& c : cases) {
    KelvoVectorDC<float> v = fvec({1, 2, 3}, true);
    const float* data = v.data();
    const int capacity = v.capacity();
    EXPECT_EQ(thrown_text<std::length_error>([&] { c.call(v); }), c.text) << c.what;
    EXPECT_EQ(v.data(), data) << c.what;
    EXPECT_EQ(v.capacity(), capacity) << c.what;
    EXPECT_EQ(elements(v), (Floats{1, 2, 3})) << c.what;
    EXPECT_TRUE(v.iscol()) << c.what;
  }
  // The limits by element size: 0x3fffffff of 4 bytes, 0x1fffffff of 8, 0xfffffff of 16.
  KelvoVectorDC<double> d;
  EXPECT_THROW(d.resize(0x20000000), std::length_error);
  KelvoVectorDC<cplx<double>> z;
  EXPECT_THROW(z.resize(0x10000000), std::length_error);
  EXPECT_THROW(z.reserve(0x10000000), std::length_error);
}

TEST(EngineDenseVector, ShapeFormResize) {
  const struct {
    int rows, cols;
    bool col_before;
    int size;
    bool col_after;
  } cases[] = {{5, 1, false, 5, true},  {1, 5, true, 5, false}, {1, 1, true, 1, true},
               {1, 1, false, 1, false}, {0, 5, true, 0, false}, {5, 0, false, 0, true},
               {0, 0, true, 0, true},   {0, 1, false, 0, false}};
  for (const auto& c : cases) {
    KelvoVectorDC<float> v = fvec({9, 8}, c.col_before);
    v.setchar(true);
    v.resize(c.rows, c.cols);
    EXPECT_EQ(v.size(), c.size) << c.rows << " x " << c.cols;
    EXPECT_EQ(v.iscol(), c.col_after) << c.rows << " x " << c.cols;
    EXPECT_TRUE(v.ischar());
    if (c.size == 0) {
      EXPECT_EQ(v.data(), nullptr);
    }
  }
  // Two arguments: an int second argument is the shape, an element value the fill; on vectors
  // of int both are ints and the call is the fill form.
  KelvoVectorDC<float> shaped;
  shaped.resize(5, 1);
  EXPECT_EQ(shaped.size(), 5);
  EXPECT_TRUE(shaped.iscol());
  shaped.resize(7, 1.5f);
  EXPECT_EQ(shaped[6], 1.5f);
  KelvoVectorDC<int> filled;
  filled.resize(3, 4);
  EXPECT_EQ(elements(filled), (std::vector<int>{4, 4, 4}));

  KelvoVectorDC<float> v = fvec({1, 2, 3}, true);
  EXPECT_EQ(thrown_text<kelvo::error>([&] { v.resize(3, 4); }),
            "kelvo error: in file kelvo/kelvo/kelvo_dense_vector 1020\n"
            "2d resize of vector requested.");
  EXPECT_EQ(elements(v), (Floats{1, 2, 3}));
  EXPECT_TRUE(v.iscol());
}

TEST(EngineDenseVector, AssignmentCopiesFlagsSizeAndElements) {
  const KelvoVectorDC<double> col4 = dvec({1, 2, 3, 4}, true);
  KelvoVectorDC<double> row6 = dvec({9, 9, 9, 9, 9, 9});
  row6.setchar(true);
  row6 = col4;
  EXPECT_EQ(elements(row6), (Doubles{1, 2, 3, 4}));
  EXPECT_TRUE(row6.iscol());
  EXPECT_FALSE(row6.ischar());

  KelvoVectorDC<double> same = dvec({7, 7, 7, 7});
  const double* buffer = same.data();
  same = col4;
  EXPECT_EQ(same.data(), buffer);  // equal sizes keep the target's buffer
  EXPECT_EQ(elements(same), (Doubles{1, 2, 3, 4}));

  KelvoVectorDC<double> target;
  col4.assign_to(target);
  EXPECT_EQ(elements(target), (Doubles{1, 2, 3, 4}));
  target = KelvoVectorDC<double>();
  EXPECT_EQ(target.data(), nullptr);

  // A range of targets each takes the value.
  std::vector<KelvoVectorDC<double>> many(3);
  std::fill(many.begin(), many.end(), col4);
  for (const auto& v : many) EXPECT_EQ(elements(v), (Doubles{1, 2, 3, 4}));
}

TEST(EngineDenseVector, SliceSourcesHonourTheirStep) {
  KelvoVectorDC<float> interleaved = fvec({1, 10, 2, 20, 3, 30, 4});
  const auto amp = interleaved(kelvo::Slice<int>(0, 2, 6));
  const auto pha = interleaved(kelvo::Slice<int>(1, 2, 5));
  const auto back = interleaved(kelvo::Slice<int>(6, -3, 0));
  KelvoVectorDC<float> out;
  kelvo::Container::assign_to(amp, out);
  EXPECT_EQ(elements(out), (Floats{1, 2, 3, 4}));
  out = pha;
  EXPECT_EQ(elements(out), (Floats{10, 20, 30}));
  out = back;
  EXPECT_EQ(elements(out), (Floats{4, 20, 1}));
}

// A view of the target that is longer than the target's block (an index list repeating
// element 1): evaluated into the new block before the old one is released (a read of the
// released block would be caught by the address sanitizer).
TEST(EngineDenseVector, LongerViewOfItselfIsReadBeforeTheBlockMoves) {
  KelvoVectorDC<float> self = fvec({4, 7});
  const kelvo::KelvoVector<int> picks(10, 1, true, false);
  self = kelvo::Container::VectorIndex<float>(self.data(), picks, 1, true, false);
  EXPECT_EQ(elements(self), Floats(10, 7.0f));
  EXPECT_TRUE(self.iscol());
}

TEST(EngineDenseVector, DeepCopyOwnsItsElements) {
  KelvoVectorDC<float> source = fvec({1, 2, 3}, true);
  source.setchar(true);
  KelvoVectorDC<float> copy(source);
  EXPECT_NE(copy.data(), source.data());
  EXPECT_NE(copy.storage().get(), source.storage().get());
  EXPECT_EQ(copy.storage().use_count(), 1);
  EXPECT_EQ(source.storage().use_count(), 1);
  EXPECT_TRUE(copy.iscol());
  EXPECT_TRUE(copy.ischar());
  copy[1] = 50;
  EXPECT_EQ(elements(source), (Floats{1, 2, 3}));
  const KelvoVectorDC<float> empty_copy{KelvoVectorDC<float>()};
  EXPECT_EQ(empty_copy.data(), nullptr);
}

TEST(EngineDenseVector, SharedCopyCountsAndSeesAssignments) {
  SharedF a = make<SharedF>({1, 2, 3});
  {
    SharedF b(a);
    EXPECT_EQ(b.data(), a.data());
    EXPECT_EQ(a.storage().use_count(), 2);
    b = make<SharedF>({7, 8, 9});  // equal size: written into the shared block
    EXPECT_EQ(elements(a), (Floats{7, 8, 9}));
  }
  EXPECT_EQ(a.storage().use_count(), 1);
}

// A sharer that makes the block move, or destroys elements others still see, first takes a
// block of its own: the other sharers keep valid elements (checked under the address sanitizer).
TEST(EngineDenseVector, SharersNeverKeepADanglingBuffer) {
  const struct {
    const char* what;
    std::function<void(SharedF&)> change;
  } cases[] = {
      {"resize beyond capacity", [](SharedF& v) { v.resize(100); }},
      {"fill resize", [](SharedF& v) { v.resize(100, 5.0f); }},
      {"reserve", [](SharedF& v) { v.reserve(100); }},
      {"push_back on a full block", [](SharedF& v) { v.push_back(4.0f); }},
      {"assignment of a longer vector",
       [](SharedF& v) {
         v = make<SharedF>({1, 2, 3, 4, 5, 6});
       }},
  };
  for (const auto& c : cases) {
    SharedF a = make<SharedF>({1, 2, 3});
    SharedF b(a);
    c.change(a);
    EXPECT_EQ(b.storage().use_count(), 1) << c.what;
    EXPECT_EQ(elements(b), (Floats{1, 2, 3})) << c.what;
    EXPECT_EQ(a[0], 1.0f) << c.what;
  }
  // Vectors as elements are destroyed by a shrink: the sharer detaches first.
  using Inner = SharedF;
  kelvo::engine::KelvoVector<Inner> outer;
  outer.resize(3);
  outer[2] = make<Inner>({4, 5});
  kelvo::engine::KelvoVector<Inner> other(outer);
  outer.resize(1);
  EXPECT_EQ(other.size(), 3);
  EXPECT_EQ(elements(other[2]), (Floats{4, 5}));
}

TEST(EngineDenseVector, VectorsOfVectorsGetBlocksOfTheirOwn) {
  using Inner = SharedF;
  KelvoVectorDC<Inner> outer;
  outer.resize(1);
  outer[0] = make<Inner>({1, 2});
  auto* first_block = outer[0].storage().get();
  outer.resize(4);
  EXPECT_EQ(outer[0].storage().get(), first_block);  // moved with its block
  EXPECT_EQ(elements(outer[0]), (Floats{1, 2}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(outer[i].storage().use_count(), 1) << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(outer[i].storage().get(), outer[j].storage().get());
  }
  // A deep copy of the container gives every element its own block, whatever its flavour.
  const KelvoVectorDC<Inner> copy(outer);
  EXPECT_NE(copy[0].storage().get(), outer[0].storage().get());
  EXPECT_EQ(elements(copy[0]), (Floats{1, 2}));
  EXPECT_EQ(outer[0].storage().use_count(), 1);

  KelvoVectorDC<KelvoVectorDC<double>> deep;
  deep.resize(2);
  deep[1] = dvec({3, 4});
  deep.resize(30);
  EXPECT_EQ(elements(deep[1]), (Doubles{3, 4}));
  deep.resize(1);  // the removed elements release their blocks (leak-checked)
  EXPECT_EQ(deep.size(), 1);
}

TEST(EngineDenseVector, SwapAndClear) {
  KelvoVectorDC<float> a = fvec({1, 2}, true);
  KelvoVectorDC<float> b = fvec({3, 4, 5}, false);
  a.setchar(true);
  const float* a_data = a.data();
  auto* a_block = a.storage().get();
  a.swap(b);
  EXPECT_EQ(b.data(), a_data);
  EXPECT_EQ(b.storage().get(), a_block);
  EXPECT_EQ(elements(a), (Floats{3, 4, 5}));
  EXPECT_FALSE(a.iscol());
  EXPECT_TRUE(b.iscol());
  EXPECT_TRUE(a.ischar());  // char flags stay with their vectors
  EXPECT_FALSE(b.ischar());

  a.clear();
  EXPECT_EQ(a.size(), 0);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_FALSE(a.ischar());
  EXPECT_FALSE(a.iscol());
  EXPECT_EQ(a.capacity(), 3);
}

TEST(EngineDenseVector, ErroutNamesTheFlavour) {
  const KelvoVectorDC<float> dc;
  const SharedD shared;
  const kelvo::Container::VectorRange<float> range;
  EXPECT_EQ(thrown_text<kelvo::error>([&] { dc.errout("bad thing", "\n"); }),
            "kelvo error: KelvoVectorDC:: bad thing\n");
  EXPECT_EQ(thrown_text<kelvo::error>([&] { shared.errout("bad thing", "!"); }),
            "kelvo error: KelvoVector:: bad thing!");
  EXPECT_EQ(thrown_text<kelvo::error>([&] { range.errout("bad thing", ""); }),
            "kelvo error: VectorRange:: bad thing");
}

}  // namespace
