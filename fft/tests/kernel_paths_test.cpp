// The SSE2 twins of the kernels give the same bits as the portable kernels: the power-of-two FFTs
// in both precisions for every power of two from 2 to 65536, and the single-precision split-radix
// routines of the DCT.
#include "fft/kernel_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fft/aligned_memory.h"
#include "fft/pow2_kernels.h"
#include "fft/split_radix.h"
#include "fft/split_radix_paths.h"

namespace {

using namespace libfft_implementation;

TEST(KernelPaths, LoadTimeChoiceUsesTheVectorKernelsOnThisMachine) {
  EXPECT_EQ(selectedKernelPath(), sse2Supported() ? KernelPath::sse2 : KernelPath::scalar);
}

template <class T>
class Pow2KernelPaths : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Pow2KernelPaths, Precisions);

// Work arrays as the set-up caches make them: aligned, filled with the given value.
template <class T>
std::unique_ptr<T, void (*)(void*)> workArray(int count, T fill) {
  std::unique_ptr<T, void (*)(void*)> work(allocateArray<T>(count), freeAligned);
  std::fill(work.get(), work.get() + count, fill);
  return work;
}

// Each transform runs on both paths from the same input into outputs and work arrays filled with
// different garbage, so that a lane that one path leaves unwritten or reads uninitialised shows.
TYPED_TEST(Pow2KernelPaths, VectorAndScalarKernelsGiveIdenticalBits) {
  using T = TypeParam;
  if (!sse2Supported()) GTEST_SKIP() << "no SSE2 on this processor";
  std::mt19937 generator(7);
  std::uniform_real_distribution<T> uniform(-1, 1);
  using Kernel = void (*)(const Pow2Setup<T>&, int, const T*, T*, T*, KernelPath);
  const Kernel kernels[] = {pow2ComplexForward<T>, pow2ComplexInverse<T>, pow2RealForward<T>,
                            pow2RealInverse<T>};
  for (int n = 2; n <= 65536; n *= 2) {
    Pow2Setup<T>* setup = createPow2Setup<T>(n);
    ASSERT_NE(setup, nullptr);
    std::vector<T> in(2 * n);
    for (T& v : in) v = uniform(generator);
    for (int t = 0; t < 4; t++) {
      SCOPED_TRACE(::testing::Message() << "kernel " << t << " n " << n);
      const int count = t < 2 ? 2 * n : n;
      std::vector<T> scalar(count, 3), vector(count, -5);
      const auto scalarWork = workArray<T>(2 * n, 7);
      const auto vectorWork = workArray<T>(2 * n, -11);
      kernels[t](*setup, n, in.data(), scalar.data(), scalarWork.get(), KernelPath::scalar);
      kernels[t](*setup, n, in.data(), vector.data(), vectorWork.get(), KernelPath::sse2);
      EXPECT_EQ(0, std::memcmp(scalar.data(), vector.data(), sizeof(T) * count));
    }
    destroyPow2Setup(setup);
  }
}

// The DCT's complex transforms with their in-place reordering and its real-spectrum steps, on
// the tables the DCT makes (twice the twiddle part a transform needs).
TEST(KernelPaths, SplitRadixTwinsGiveIdenticalBits) {
  if (!sse2Supported()) GTEST_SKIP() << "no SSE2 on this processor";
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> uniform(-1, 1);
  for (int n = 4; n <= 65536; n *= 2) {
    std::vector<int> ip(300);
    std::vector<float> w(2 * n + 10);
    makewt(n >> 1, ip.data(), w.data());
    makect(n, ip.data(), w.data() + (n >> 1));
    std::vector<float> in(n);
    for (float& v : in) v = uniform(generator);
    for (int sign : {1, -1}) {
      std::vector<float> a = in, b = in;
      if (sign > 0) {
        cftfsubOn(KernelPath::scalar, n, a.data(), ip.data(), n >> 1, w.data());
        cftfsubOn(KernelPath::sse2, n, b.data(), ip.data(), n >> 1, w.data());
      } else {
        cftbsubOn(KernelPath::scalar, n, a.data(), ip.data(), n >> 1, w.data());
        cftbsubOn(KernelPath::sse2, n, b.data(), ip.data(), n >> 1, w.data());
      }
      EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * n)) << n;
    }
    std::vector<float> a = in, b = in;
    rftfsubOn(KernelPath::scalar, n, a.data(), n, w.data() + (n >> 1));
    rftfsubOn(KernelPath::sse2, n, b.data(), n, w.data() + (n >> 1));
    rftbsubOn(KernelPath::scalar, n, a.data(), n, w.data() + (n >> 1));
    rftbsubOn(KernelPath::sse2, n, b.data(), n, w.data() + (n >> 1));
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * n)) << n;
  }
}

}  // namespace
