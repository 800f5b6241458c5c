// Complex spectrum of a real vector at a power-of-two length, through the FFT library.
#ifndef KELVO_SIG_PROC_FFT_H
#define KELVO_SIG_PROC_FFT_H

#include <algorithm>

#include "fft/libfft.h"
#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_meta.h"
#include "kelvo/kelvo_tags.h"

namespace kelvo {
namespace sig_proc {
namespace hh {

template <class T>
struct fft_types;
template <class Tag>
struct fft_types<Container::KelvoVector<double, Tag>> {
  using RetType = Container::KelvoVector<kelvo_cplx_class::cplx<double>, Tag>;
};

// How many doubles of a complex slot one input element fills: 1 for a real element, 2 for an
// element that already is a complex number.
template <class T>
struct SizeFac {
  SizeFac() : value(meta_expression::is_cplx<T>::value ? 2 : 1) {}
  int value;
};

// Whether x and c look at the same storage.
template <class R, class C>
bool is_in_place(const R& x, const C& c) {
  return static_cast<const void*>(x.data()) == static_cast<const void*>(c.data());
}

// Writes c[0 .. N-1] from x: x[i] + 0i where x has elements, 0 + 0i after them; x's elements
// beyond N are ignored. When x and c share their storage (a real signal laid into the same
// buffer), the real elements are spread from the last to the first, so that every complex slot
// is written only after the real values it covers have been read.
template <class R, class C>
void assign_to_complex(int N, const R& x, C& c, container_tag) {
  using complex_type = typename C::value_type;
  if (N < 0 || c.size() < N) {
    KelvoError("assign_to_complex:: the complex container holds fewer than N elements\n");
  }
  const int nx = x.size();
  const int copied = std::min(nx, N);
  complex_type* out = c.data();
  const auto* in = x.data();
  if (!is_in_place(x, c)) {
    for (int i = 0; i < copied; ++i) out[i] = complex_type(in[i]);
  } else if (SizeFac<typename R::value_type>().value != 2) {
    for (int i = copied - 1; i >= 0; --i) {
      const auto value = in[i];
      out[i] = complex_type(value);
    }
  }
  for (int i = copied; i < N; ++i) out[i] = complex_type(0.0, 0.0);
}

}  // namespace hh

// Forward spectrum C[k] = sum_j x[j] e^(-2 pi i jk / N), unscaled, of x zero-padded or cut to
// N: the smallest power of two not below n (n = 0 means x's length), and at least 2. The result
// has x's orientation. A transform the FFT library cannot run (it could not allocate its set-up
// or work buffer) raises kelvo::error instead of returning an untransformed vector.
template <class T>
typename hh::fft_types<T>::RetType fft(const T& x, int n) {
  using result_type = typename hh::fft_types<T>::RetType;
  using complex_type = typename result_type::value_type;
  if (n == 0) n = x.size();
  int N = 2;
  while (N < n && N <= (1 << 29)) N *= 2;
  result_type c(N, complex_type(0.0, 0.0), x.iscol(), false);
  hh::assign_to_complex(N, x, c, container_tag());
  double* buffer = reinterpret_cast<double*>(c.data());
  if (!libfft::complexfft(buffer, buffer, N, 1)) {
    KelvoError("fft:: Error in complexfft\n");
  }
  return c;
}

}  // namespace sig_proc
}  // namespace kelvo

#endif  // KELVO_SIG_PROC_FFT_H
