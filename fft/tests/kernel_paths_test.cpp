// The SSE2 twins of the single-precision kernels give the same bits as the scalar kernels, for
// every transform and every power of two from 2 to 65536.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fft/aligned_memory.h"
#include "fft/pow2_kernels.h"
#include "fft/split_radix.h"
#include "fft/split_radix_paths.h"

namespace {

using namespace libfft_implementation;

TEST(KernelPaths, LoadTimeChoiceUsesTheVectorKernelsOnThisMachine) {
  EXPECT_EQ(selectedSplitRadixPath(),
            sse2Supported() ? SplitRadixPath::sse2 : SplitRadixPath::scalar);
}

TEST(KernelPaths, VectorAndScalarKernelsGiveIdenticalBits) {
  if (!sse2Supported()) GTEST_SKIP() << "no SSE2 on this processor";
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> uniform(-1, 1);
  using Kernel =
      void (*)(const SplitRadixSetup<float>&, int, const float*, float*, float*, SplitRadixPath);
  const Kernel kernels[] = {pow2ComplexForward<float>, pow2ComplexInverse<float>,
                            pow2RealForward<float>, pow2RealInverse<float>};
  for (int n = 2; n <= 65536; n *= 2) {
    SplitRadixSetup<float>* setup = createPow2Setup<float>(n);
    ASSERT_NE(setup, nullptr);
    std::vector<float> in(2 * n);
    for (float& v : in) v = uniform(generator);
    std::vector<float> work(2 * n), scalar(2 * n), vector(2 * n);
    for (int t = 0; t < 4; t++) {
      SCOPED_TRACE(::testing::Message() << "kernel " << t << " n " << n);
      kernels[t](*setup, n, in.data(), scalar.data(), work.data(), SplitRadixPath::scalar);
      kernels[t](*setup, n, in.data(), vector.data(), work.data(), SplitRadixPath::sse2);
      EXPECT_EQ(0, std::memcmp(scalar.data(), vector.data(), sizeof(float) * 2 * n));
    }
    // The complex transforms with their in-place reordering and the real-spectrum steps.
    if (n >= 4) {
      for (int sign : {1, -1}) {
        std::vector<float> a = in, b = in;
        if (sign > 0) {
          cftfsubOn(SplitRadixPath::scalar, 2 * n, a.data(), setup->ip, setup->nw, setup->w);
          cftfsubOn(SplitRadixPath::sse2, 2 * n, b.data(), setup->ip, setup->nw, setup->w);
        } else {
          cftbsubOn(SplitRadixPath::scalar, 2 * n, a.data(), setup->ip, setup->nw, setup->w);
          cftbsubOn(SplitRadixPath::sse2, 2 * n, b.data(), setup->ip, setup->nw, setup->w);
        }
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * 2 * n)) << n;
      }
      std::vector<float> a = in, b = in;
      rftfsubOn(SplitRadixPath::scalar, n, a.data(), setup->nc, setup->w + setup->nw);
      rftfsubOn(SplitRadixPath::sse2, n, b.data(), setup->nc, setup->w + setup->nw);
      rftbsubOn(SplitRadixPath::scalar, n, a.data(), setup->nc, setup->w + setup->nw);
      rftbsubOn(SplitRadixPath::sse2, n, b.data(), setup->nc, setup->w + setup->nw);
      EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * n)) << n;
    }
    destroyPow2Setup(setup);
  }
}

// The DCT tables (twice the twiddle part a transform needs) serve both paths alike too.
TEST(KernelPaths, DctTablesServeBothPaths) {
  if (!sse2Supported()) GTEST_SKIP() << "no SSE2 on this processor";
  for (int n = 64; n <= 8192; n *= 4) {
    std::vector<int> ip(200);
    std::vector<float> w(2 * n + 10);
    makewt(n >> 1, ip.data(), w.data());
    makect(n, ip.data(), w.data() + (n >> 1));
    std::vector<float> a(n), b(n);
    for (int i = 0; i < n; i++) a[i] = b[i] = static_cast<float>((i * 37) % 11) - 5;
    cftbsubOn(SplitRadixPath::scalar, n, a.data(), ip.data(), n >> 1, w.data());
    cftbsubOn(SplitRadixPath::sse2, n, b.data(), ip.data(), n >> 1, w.data());
    rftbsubOn(SplitRadixPath::scalar, n, a.data(), n, w.data() + (n >> 1));
    rftbsubOn(SplitRadixPath::sse2, n, b.data(), n, w.data() + (n >> 1));
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * n)) << n;
  }
}

}  // namespace
