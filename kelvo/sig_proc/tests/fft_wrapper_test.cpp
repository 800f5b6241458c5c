// The FFT wrapper's own work: transform length, the call it makes, failure, and the copy of a
// real signal into a complex vector (also into a buffer it shares with the signal).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/sig_proc/fft.h"
#include "kelvo/sig_proc/tests/recording_complexfft.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoVector;
using kelvo::Container::VectorRange;
using kelvo::kelvo_cplx_class::cplx;
using kelvo_test::bits;
using kelvo_test::thrown_text;
using Doubles = std::vector<double>;

KelvoVector<double> ramp(int n, bool col = true) {
  KelvoVector<double> v(n, 0.0, col, false);
  for (int i = 0; i < n; ++i) v[i] = i + 1.0;
  return v;
}

// The signal zero-padded or cut to N, as interleaved (re, im) pairs with +0 imaginary parts.
Doubles laid_out(int nx, int N) {
  Doubles out;
  for (int i = 0; i < N; ++i) {
    out.push_back(i < nx ? i + 1.0 : 0.0);
    out.push_back(0.0);
  }
  return out;
}

TEST(FftWrapper, TransformLengthAndCall) {
  recording_fft::succeed = true;
  const struct {
    int nx, n, N;
  } cases[] = {{3, 0, 4}, {5, 2, 2}, {5, 1, 2}, {5, -7, 2},  {8, 3, 4},
               {0, 0, 2}, {4, 0, 4}, {5, 0, 8}, {2, 17, 32}, {1, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "nx=" << c.nx << " n=" << c.n);
    recording_fft::calls.clear();
    const KelvoVector<double> x = ramp(c.nx);
    const KelvoVector<cplx<double>> spectrum = kelvo::sig_proc::fft(x, c.n);
    ASSERT_EQ(recording_fft::calls.size(), 1u);
    const recording_fft::Call& call = recording_fft::calls[0];
    EXPECT_EQ(call.n, c.N);
    EXPECT_EQ(call.direction, 1);
    EXPECT_EQ(call.first, call.second);  // in place
    EXPECT_EQ(call.first, reinterpret_cast<const double*>(spectrum.data()));
    EXPECT_EQ(spectrum.size(), c.N);
    const Doubles expected = laid_out(c.nx, c.N);
    ASSERT_EQ(call.input.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(bits(call.input[i]), bits(expected[i])) << i;
    }
  }
  EXPECT_FALSE(kelvo::sig_proc::fft(ramp(3, false), 0).iscol());
  EXPECT_TRUE(kelvo::sig_proc::fft(ramp(3, true), 0).iscol());
}

// A transform that could not run is an error, not an untransformed result.
TEST(FftWrapper, FailedTransformIsAnError) {
  recording_fft::succeed = false;
  EXPECT_EQ(thrown_text<kelvo::error>([] { kelvo::sig_proc::fft(ramp(4), 0); }),
            "kelvo error: fft:: Error in complexfft\n");
  recording_fft::succeed = true;
}

TEST(FftWrapper, AssignToComplex) {
  const KelvoVector<double> x = ramp(3);
  for (int N : {0, 2, 3, 5}) {
    KelvoVector<cplx<double>> c(N, cplx<double>(9, 9), true, false);
    kelvo::sig_proc::hh::assign_to_complex(N, x, c, kelvo::container_tag());
    EXPECT_FALSE(kelvo::sig_proc::hh::is_in_place(x, c));
    const Doubles expected = laid_out(3, N);
    for (int i = 0; i < N; ++i) {
      EXPECT_EQ(c[i].re, expected[2 * static_cast<std::size_t>(i)]) << N << " " << i;
      EXPECT_EQ(bits(c[i].im), bits(0.0)) << N << " " << i;
    }
  }
  KelvoVector<cplx<double>> small(2, cplx<double>(), true, false);
  EXPECT_THROW(kelvo::sig_proc::hh::assign_to_complex(3, x, small, kelvo::container_tag()),
               kelvo::error);
  EXPECT_EQ(kelvo::sig_proc::hh::SizeFac<double>().value, 1);
  EXPECT_EQ(kelvo::sig_proc::hh::SizeFac<cplx<double>>().value, 2);
}

// Real values laid into the buffer they are read from: spread from the last to the first so
// nothing is overwritten before it is read.
TEST(FftWrapper, AssignToComplexInTheSharedBuffer) {
  for (int nx : {1, 3, 4, 6}) {
    const int N = 4;
    alignas(16) double buffer[2 * N];
    for (int i = 0; i < 2 * N; ++i) buffer[i] = i < nx ? i + 1.0 : -5.0;
    const VectorRange<double> real(buffer, nx, true, false);
    VectorRange<cplx<double>> complex(reinterpret_cast<cplx<double>*>(buffer), N, true, false);
    ASSERT_TRUE(kelvo::sig_proc::hh::is_in_place(real, complex));
    kelvo::sig_proc::hh::assign_to_complex(N, real, complex, kelvo::container_tag());
    const Doubles expected = laid_out(nx, N);
    for (int i = 0; i < 2 * N; ++i) EXPECT_EQ(buffer[i], expected[static_cast<std::size_t>(i)]);
  }
  // Elements that already are complex are left in place; the rest is cleared.
  alignas(16) double buffer[8] = {1, 2, 3, 4, 7, 7, 7, 7};
  VectorRange<cplx<double>> z(reinterpret_cast<cplx<double>*>(buffer), 2, true, false);
  VectorRange<cplx<double>> c(reinterpret_cast<cplx<double>*>(buffer), 4, true, false);
  kelvo::sig_proc::hh::assign_to_complex(4, z, c, kelvo::container_tag());
  EXPECT_EQ(Doubles(buffer, buffer + 8), Doubles({1, 2, 3, 4, 0, 0, 0, 0}));
}

}  // namespace
