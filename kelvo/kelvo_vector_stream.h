// Text form of an engine vector for diagnostics.
#ifndef KELVO_KELVO_VECTOR_STREAM_H
#define KELVO_KELVO_VECTOR_STREAM_H

#include <cmath>
#include <ostream>
#include <type_traits>

#include "kelvo/kelvo_dense_vector_dc.h"

namespace kelvo {
namespace Container {

namespace stream_detail {

// The character of a char vector's element: a blank for 0 and NaN, otherwise the low 8 bits of
// the value truncated towards zero (taken modulo 256 in floating point, so that no value can
// overflow the conversion; an infinite value gives the character 0).
inline char element_char(double v) {
  if (v == 0.0 || std::isnan(v)) return ' ';
  if (std::isinf(v)) return '\0';
  double low = std::fmod(std::trunc(v), 256.0);
  if (low < 0.0) low += 256.0;
  return static_cast<char>(static_cast<unsigned char>(static_cast<unsigned>(low)));
}

}  // namespace stream_detail

// A char vector writes one character per element (and a line end after each one when it is a
// column), nothing else. Any other vector writes "<rows>x<cols>" and a line end, then "[", the
// elements in the stream's number format separated by ", " (row) or ";" and a line end
// (column), then "]" and a line end.
template <class T, class Tag, class Options, class Copy,
          class = std::enable_if_t<std::is_arithmetic<T>::value>>
std::ostream& operator<<(std::ostream& os, const EngineDenseVector<T, Tag, Options, Copy>& v) {
  const int n = v.size() > 0 ? v.size() : 0;
  if (v.ischar()) {
    for (int k = 0; k < n; ++k) {
      os << stream_detail::element_char(static_cast<double>(v[k]));
      if (v.iscol()) os << '\n';
    }
    return os;
  }
  const int rows = v.iscol() ? n : 1;
  const int cols = v.iscol() ? 1 : n;
  os << rows << 'x' << cols << '\n' << '[';
  for (int k = 0; k < n; ++k) {
    if (k > 0) os << (v.iscol() ? ";\n" : ", ");
    if constexpr (std::is_integral<T>::value && sizeof(T) == 1) {
      os << static_cast<int>(v[k]);  // 8-bit elements print as numbers, not characters
    } else {
      os << v[k];
    }
  }
  os << "]\n";
  return os;
}

}  // namespace Container
}  // namespace kelvo

#endif  // KELVO_KELVO_VECTOR_STREAM_H
