// The kernel paths: the load-time choice (and the environment variable that forces one), and the
// bits of every path against the portable kernels: the power-of-two FFTs in both precisions for
// every power of two from 2 to 65536, the two-column kernels of the AVX2 float path through their
// portable twin (on any processor), and the single-precision split-radix routines of the DCT.
#include "fft/kernel_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fft/aligned_memory.h"
#include "fft/lane_fft_build.h"
#include "fft/lane_vectors_scalar.h"
#include "fft/pow2_kernels.h"
#include "fft/split_radix.h"
#include "fft/split_radix_paths.h"

namespace {

using namespace libfft_implementation;

// The test programs run once as they are and once with each narrower path forced through the
// variable; every run must be on the path it asks for.
TEST(KernelPaths, LoadTimeChoiceFollowsTheProcessorAndTheVariable) {
  const platform::ProcessorFeatures features = platform::probeProcessorFeatures();
  const char* forced = std::getenv(kKernelPathVariable);
  EXPECT_EQ(selectedKernelPath(), chooseKernelPath(features, forced));
  if (forced == nullptr) {
    EXPECT_EQ(selectedKernelPath(), features.avx2   ? KernelPath::avx2
                                    : features.sse2 ? KernelPath::sse2
                                                    : KernelPath::scalar);
  } else if (std::strcmp(forced, "avx2") != 0 || features.avx2) {
    EXPECT_STREQ(kernelPathName(selectedKernelPath()), forced);
  }
}

TEST(KernelPaths, ChoiceTakesAForcedPathOnlyWhereTheProcessorRunsIt) {
  platform::ProcessorFeatures none;
  platform::ProcessorFeatures sse2 = none;
  sse2.sse = sse2.sse2 = true;
  platform::ProcessorFeatures avx2 = sse2;
  avx2.avx2 = true;
  struct Case {
    const platform::ProcessorFeatures* features;
    const char* forced;
    KernelPath want;
  };
  const Case cases[] = {
      {&avx2, nullptr, KernelPath::avx2},    {&avx2, "scalar", KernelPath::scalar},
      {&avx2, "sse2", KernelPath::sse2},     {&avx2, "avx2", KernelPath::avx2},
      {&avx2, "AVX2", KernelPath::avx2},     {&avx2, "", KernelPath::avx2},
      {&sse2, nullptr, KernelPath::sse2},    {&sse2, "avx2", KernelPath::sse2},
      {&sse2, "scalar", KernelPath::scalar}, {&none, nullptr, KernelPath::scalar},
      {&none, "sse2", KernelPath::scalar},   {&none, "avx2", KernelPath::scalar},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseKernelPath(*c.features, c.forced), c.want) << (c.forced ? c.forced : "unset");
  }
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

template <class T>
using Kernel = void (*)(const Pow2Setup<T>&, int, const T*, T*, T*, KernelPath);

// Runs the four transforms of every size from 2 to maxN on `path` and on the portable kernels,
// from the same input into outputs and work arrays filled with different garbage, so that a lane
// that one path leaves unwritten or reads uninitialised shows. run(t, setup, n, in, out, work)
// runs transform t (complex forward and inverse, real forward and inverse) on the path.
template <class T, class Run>
void expectSameBitsAsScalar(int minN, int maxN, Run run) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<T> uniform(-1, 1);
  const Kernel<T> kernels[] = {pow2ComplexForward<T>, pow2ComplexInverse<T>, pow2RealForward<T>,
                               pow2RealInverse<T>};
  for (int n = minN; n <= maxN; n *= 2) {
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
      run(t, *setup, n, in.data(), vector.data(), vectorWork.get());
      EXPECT_EQ(0, std::memcmp(scalar.data(), vector.data(), sizeof(T) * count));
    }
    destroyPow2Setup(setup);
  }
}

TYPED_TEST(Pow2KernelPaths, VectorAndScalarKernelsGiveIdenticalBits) {
  using T = TypeParam;
  for (KernelPath path : {KernelPath::sse2, KernelPath::avx2}) {
    SCOPED_TRACE(kernelPathName(path));
    if (!kernelPathSupported(path)) {
      std::printf("%s: not run by this processor, skipped\n", kernelPathName(path));
      continue;
    }
    const Kernel<T> kernels[] = {pow2ComplexForward<T>, pow2ComplexInverse<T>, pow2RealForward<T>,
                                 pow2RealInverse<T>};
    expectSameBitsAsScalar<T>(
        2, 65536, [&](int t, const Pow2Setup<T>& setup, int n, const T* in, T* out, T* work) {
          kernels[t](setup, n, in, out, work, path);
        });
  }
}

// The two-column kernels (those of the AVX2 float path) on their portable twin, from the smallest
// size they take.
TYPED_TEST(Pow2KernelPaths, TwoColumnKernelsGiveTheBitsOfOneColumn) {
  using T = TypeParam;
  using Build = LaneFftBuild<ScalarLanes<T, 2>>;
  expectSameBitsAsScalar<T>(
      kTwoColumnPointsFrom, 16384,
      [](int t, const Pow2Setup<T>& setup, int n, const T* in, T* out, T* work) {
        const T inverseScale = static_cast<T>(1.0 / n);
        switch (t) {
          case 0:
            return Build::complexForward(setup.complexFft, in, out, work);
          case 1:
            return Build::complexInverse(setup.complexFft, in, out, work, inverseScale);
          case 2:
            return Build::realForward(setup.halfFft, setup.realFactors, in, out, work);
          default:
            return Build::realInverse(setup.halfFft, setup.realFactors, in, out, work,
                                      static_cast<T>(2.0 / n));
        }
      });
}

// The DCT's complex transforms with their in-place reordering and its real-spectrum steps, on
// the tables the DCT makes (twice the twiddle part a transform needs).
TEST(KernelPaths, SplitRadixTwinsGiveIdenticalBits) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> uniform(-1, 1);
  for (KernelPath path : {KernelPath::sse2, KernelPath::avx2}) {
    if (!kernelPathSupported(path)) continue;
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
          cftfsubOn(path, n, b.data(), ip.data(), n >> 1, w.data());
        } else {
          cftbsubOn(KernelPath::scalar, n, a.data(), ip.data(), n >> 1, w.data());
          cftbsubOn(path, n, b.data(), ip.data(), n >> 1, w.data());
        }
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * n)) << n;
      }
      std::vector<float> a = in, b = in;
      rftfsubOn(KernelPath::scalar, n, a.data(), n, w.data() + (n >> 1));
      rftfsubOn(path, n, b.data(), n, w.data() + (n >> 1));
      rftbsubOn(KernelPath::scalar, n, a.data(), n, w.data() + (n >> 1));
      rftbsubOn(path, n, b.data(), n, w.data() + (n >> 1));
      EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * n)) << n;
    }
  }
}

}  // namespace
