// Zero-padded copy of a complex vector, as the real inverse transforms take their input.
#ifndef KELVO_SIG_PROC_ASSIGN_PADDED_H
#define KELVO_SIG_PROC_ASSIGN_PADDED_H

#include <algorithm>
#include <cstring>
#include <string>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"

namespace kelvo {
namespace sig_proc {
namespace hh {

// out[i] = in[i] for i < min(n, size(in)), out[i] = 0 for size(in) <= i < n; out keeps its size
// and elements from n on. When in and out share their buffer (the same data pointer) only the
// elements size(in)..n-1 are cleared. out must hold at least n elements: a smaller out, or a
// negative n, is refused with kelvo::error before anything is written.
template <class Tag, class Options, class CopyIn, class CopyOut>
void assign_padded(
    int n,
    const Container::EngineDenseVector<kelvo_cplx_class::cplx<double>, Tag, Options, CopyIn>& in,
    Container::EngineDenseVector<kelvo_cplx_class::cplx<double>, Tag, Options, CopyOut>& out) {
  using complex_type = kelvo_cplx_class::cplx<double>;
  if (n < 0 || n > out.size()) {
    KelvoError("assign_padded:: output of " + std::to_string(out.size()) +
               " elements cannot take " + std::to_string(n) + " elements\n");
  }
  const int nin = std::max(in.size(), 0);
  complex_type* dst = out.data();
  const complex_type* src = in.data();
  const int copied = std::min(n, nin);
  if (dst != src && copied > 0) {
    std::memmove(static_cast<void*>(dst), static_cast<const void*>(src),
                 static_cast<std::size_t>(copied) * sizeof(complex_type));
  }
  for (int i = copied; i < n; ++i) dst[i] = complex_type(0.0, 0.0);
}

}  // namespace hh
}  // namespace sig_proc
}  // namespace kelvo

#endif  // KELVO_SIG_PROC_ASSIGN_PADDED_H
