// The dense vector: construction, sharing, assignment, size changes and the vector of vectors.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoVector;
using kelvo_test::thrown_text;
using kelvo_test::values_of;
using kelvo_test::vec;
using Doubles = std::vector<double>;

TEST(DenseVector, Construction) {
  const KelvoVector<double> empty;
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_TRUE(empty.iscol());
  EXPECT_FALSE(empty.ischar());

  const KelvoVector<double> none(0, 1.0, true, false);
  EXPECT_EQ(none.size(), 0);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.elbegin(), none.elend());

  const KelvoVector<double> row(3, 7.0, false, false);
  EXPECT_EQ(values_of(row), Doubles({7.0, 7.0, 7.0}));
  EXPECT_FALSE(row.iscol());
  EXPECT_TRUE(row.check_vectorize());
  EXPECT_EQ(row.elend() - row.elbegin(), 3);
  EXPECT_EQ(row.offset(), 1);
  EXPECT_EQ(row.mulOffset(2), 2);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(row.data()) % 16, 0u);

  const KelvoVector<int> chars(2, 65, true, true);
  EXPECT_TRUE(chars.ischar());
}

// A count below 0 or beyond the largest array (the 32-bit size limit divided by the element
// size) fails as an allocation; nothing is allocated for it.
TEST(DenseVector, ConstructionWithImpossibleCountIsAllocationFailure) {
  EXPECT_THROW(KelvoVector<double>(-1, 0.0, true, false), std::bad_alloc);
  EXPECT_THROW(KelvoVector<double>(1 << 29, 0.0, true, false), std::bad_alloc);
  EXPECT_THROW(KelvoVector<int>(1 << 30, 0, true, false), std::bad_alloc);
}

TEST(DenseVector, CopiesShareElementsAndStorageOutlivesEither) {
  for (bool destroy_original_first : {true, false}) {
    auto* a = new KelvoVector<double>(3, 1.0, true, false);
    auto* b = new KelvoVector<double>(*a);
    EXPECT_EQ(b->data(), a->data());
    (*a)[1] = 5.0;
    EXPECT_EQ((*b)[1], 5.0);
    if (destroy_original_first) {
      delete a;
      (*b)[2] = 6.0;  // still valid storage (checked under the address sanitizer)
      EXPECT_EQ(values_of(*b), Doubles({1.0, 5.0, 6.0}));
      delete b;
    } else {
      delete b;
      EXPECT_EQ(values_of(*a), Doubles({1.0, 5.0, 1.0}));
      delete a;
    }
  }
}

TEST(DenseVector, AssignmentCopiesElementsAndFlags) {
  const KelvoVector<double> a = vec({1, 2, 3, 4, 5}, false);
  KelvoVector<double> b = vec({9, 9, 9});
  b = a;
  EXPECT_EQ(values_of(b), Doubles({1, 2, 3, 4, 5}));
  EXPECT_FALSE(b.iscol());
  EXPECT_NE(b.data(), a.data());  // assignment never shares

  // Same size: the destination's own storage is written, so its sharers see the values.
  KelvoVector<double> d = vec({0, 0, 0, 0, 0});
  KelvoVector<double> sharer(d);
  d = a;
  EXPECT_EQ(values_of(sharer), Doubles({1, 2, 3, 4, 5}));

  KelvoVector<double>& self = d;
  d = self;
  EXPECT_EQ(values_of(d), Doubles({1, 2, 3, 4, 5}));

  // Odd and even counts through the paired copy.
  for (int n : {0, 1, 2, 7, 8}) {
    KelvoVector<double> src(n, 0.0, true, false);
    for (int i = 0; i < n; ++i) src[i] = i + 0.5;
    KelvoVector<double> dst;
    dst = src;
    EXPECT_EQ(values_of(dst), values_of(src)) << n;
  }
}

TEST(DenseVector, Resize) {
  KelvoVector<double> v = vec({1, 2, 3});
  const double* before = v.data();
  v.resize(3);
  EXPECT_EQ(v.data(), before);
  v.resize(5);
  EXPECT_EQ(values_of(v), Doubles({1, 2, 3, 0, 0}));
  v.resize(2);
  EXPECT_EQ(values_of(v), Doubles({1, 2}));
  v.resize(0);
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(v.data(), nullptr);

  KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> z;
  z.try_to_adjust_size(4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(z[i].re, 0.0);
    EXPECT_EQ(z[i].im, 0.0);
  }
}

// Negative and oversized counts fail with the standard length error before anything changes.
TEST(DenseVector, ImpossibleSizesAreLengthErrorsAndLeaveTheVector) {
  KelvoVector<double> v = vec({1, 2});
  const double* data = v.data();
  const struct {
    const char* what;
    void (*change)(KelvoVector<double>&);
  } cases[] = {
      {"resize -1", [](KelvoVector<double>& x) { x.resize(-1); }},
      {"resize 2^29", [](KelvoVector<double>& x) { x.resize(1 << 29); }},
      {"adjust -5", [](KelvoVector<double>& x) { x.try_to_adjust_size(-5); }},
      {"reserve -1", [](KelvoVector<double>& x) { x.reserve(-1); }},
      {"reserve 2^29", [](KelvoVector<double>& x) { x.reserve(1 << 29); }},
      {"2d resize 1 x 2^29", [](KelvoVector<double>& x) { x.resize(1, 1 << 29); }},
      {"2d resize 1 x -1", [](KelvoVector<double>& x) { x.resize(1, -1); }},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(c.change(v), std::length_error) << c.what;
    EXPECT_EQ(values_of(v), Doubles({1, 2})) << c.what;
    EXPECT_EQ(v.data(), data) << c.what;
  }
  KelvoVector<int> ints(2, 1, true, false);
  EXPECT_THROW(ints.resize(1 << 30), std::length_error);
  EXPECT_EQ(ints.size(), 2);
}

TEST(DenseVector, ReserveAndPushBack) {
  KelvoVector<double> empty;
  empty.reserve(100);
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_GE(empty.capacity(), 100);

  KelvoVector<double> two = vec({4, 5});
  two.reserve(100);
  EXPECT_EQ(two.capacity(), 100);
  EXPECT_EQ(values_of(two), Doubles({4, 5}));
  EXPECT_EQ(two.elbegin(), two.data());

  KelvoVector<int> ints;
  ints.push_back(3);
  EXPECT_EQ(ints.size(), 1);
  EXPECT_EQ(*ints.data(), 3);
  for (int i = 0; i < 1000; ++i) ints.push_back(i);
  EXPECT_EQ(ints.size(), 1001);
  EXPECT_EQ(ints[1000], 999);
}

TEST(DenseVector, TwoDimensionalResize) {
  const struct {
    int rows, cols, size;
    bool col;
  } cases[] = {{1, 4, 4, false}, {4, 1, 4, true},  {1, 1, 1, true}, {0, 3, 0, false},
               {3, 0, 0, false}, {1, 0, 0, false}, {0, 1, 0, true}};
  for (const auto& c : cases) {
    KelvoVector<double> v(2, 1.0, !c.col, true);
    v.resize(c.rows, c.cols);
    EXPECT_EQ(v.size(), c.size) << c.rows << "x" << c.cols;
    EXPECT_EQ(v.iscol(), c.col) << c.rows << "x" << c.cols;
    EXPECT_TRUE(v.ischar());  // untouched
  }
}

// The text names the header and the line of the check; the line read back from that file is the
// one that raises the message.
TEST(DenseVector, TwoDimensionalResizeOfBothDimensionsFails) {
  KelvoVector<double> v = vec({1, 2, 3}, false);
  const std::string text = thrown_text<kelvo::error>([&] { v.resize(2, 3); });
  EXPECT_EQ(values_of(v), Doubles({1, 2, 3}));
  EXPECT_FALSE(v.iscol());

  const std::string head = "kelvo error: in file ";
  const std::string tail = "\n2d resize of vector requested.";
  ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
  ASSERT_GT(text.size(), head.size() + tail.size());
  ASSERT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << text;
  const std::string place = text.substr(head.size(), text.size() - head.size() - tail.size());
  const std::size_t blank = place.rfind(' ');
  ASSERT_NE(blank, std::string::npos);
  const std::string file = place.substr(0, blank);
  const int line = std::stoi(place.substr(blank + 1));
  EXPECT_NE(file.find("kelvo_dense_vector"), std::string::npos) << file;
  // The compiler may name the header relative to the directory it ran in (a compiler cache
  // does so, to share results between copies of the tree): its path within the tree is what
  // follows the leading "../" parts, found under the source folder whatever the test's own
  // working directory.
  std::filesystem::path found = file;
  if (found.is_relative()) {
    std::filesystem::path tail;
    for (const auto& part : found) {
      if (part != ".." && part != ".") tail /= part;
    }
    found = std::filesystem::path(KELVO_TEST_SOURCE_DIR) / tail;
  }
  std::ifstream in(found);
  ASSERT_TRUE(in) << file;
  std::string content;
  for (int i = 0; i < line; ++i) std::getline(in, content);
  EXPECT_NE(content.find("2d resize of vector requested."), std::string::npos) << content;
}

// A size change that reallocates storage another vector still shares gives the resizing vector
// storage of its own; the other keeps valid elements (read under the address sanitizer).
TEST(DenseVector, ReallocatingSizeChangeDetachesFromSharers) {
  const struct {
    const char* what;
    void (*change)(KelvoVector<double>&);
  } cases[] = {
      {"resize", [](KelvoVector<double>& x) { x.resize(64); }},
      {"reserve", [](KelvoVector<double>& x) { x.reserve(64); }},
      {"2d resize", [](KelvoVector<double>& x) { x.resize(64, 1); }},
      {"assign", [](KelvoVector<double>& x) { x = KelvoVector<double>(64, 2.0, true, false); }},
  };
  for (const auto& c : cases) {
    KelvoVector<double> a = vec({1, 2, 3});
    KelvoVector<double> b(a);
    c.change(b);
    EXPECT_NE(a.data(), b.data()) << c.what;
    EXPECT_EQ(values_of(a), Doubles({1, 2, 3})) << c.what;
    b[0] = 42.0;
    EXPECT_EQ(a[0], 1.0) << c.what;
  }
  KelvoVector<int> ints = kelvo_test::ivec({1});
  KelvoVector<int> sharer(ints);
  ints.push_back(ints[0]);
  EXPECT_EQ(values_of(ints), std::vector<int>({1, 1}));
  EXPECT_EQ(sharer.size(), 1);
  EXPECT_EQ(sharer[0], 1);

  // Within the capacity nothing is reallocated: the storage stays shared.
  KelvoVector<double> c(4, 1.0, true, false);
  c.resize(2);
  KelvoVector<double> d(c);
  d.resize(4);
  EXPECT_EQ(d.data(), c.data());
}

TEST(DenseVector, VectorOfVectorsElementsAreIndependent) {
  KelvoVector<KelvoVector<double>> outer;
  outer.resize(3);
  ASSERT_EQ(outer.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(outer[i].size(), 0);
    EXPECT_TRUE(outer[i].iscol());
    EXPECT_FALSE(outer[i].ischar());
  }
  outer[1].resize(4);
  outer[1][2] = 8.0;
  EXPECT_EQ(outer[0].size(), 0);
  EXPECT_EQ(outer[2].size(), 0);
  outer[2].resize(2);
  outer[2][0] = 1.0;
  EXPECT_EQ(outer[1][0], 0.0);
  outer.resize(1);  // releases the two trailing elements (leak-checked under the sanitizer)
  EXPECT_EQ(outer.size(), 1);
  outer.resize(5);
  outer[4].resize(1);
  EXPECT_EQ(outer[3].size(), 0);

  KelvoVector<KelvoVector<double>> copy;
  copy = outer;  // element-wise copy into storage of its own
  copy[4][0] = 3.0;
  EXPECT_EQ(outer[4][0], 0.0);
}

}  // namespace
