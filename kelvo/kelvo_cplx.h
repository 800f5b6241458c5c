// The library's complex number: two parts, real then imaginary, nothing else.
#ifndef KELVO_KELVO_CPLX_H
#define KELVO_KELVO_CPLX_H

#include <cmath>
#include <type_traits>

namespace kelvo {
namespace kelvo_cplx_class {

// An array of n cplx<double> is an array of 2n doubles, real and imaginary parts alternating;
// the FFT wrapper hands complex vectors' storage to the transform as such an array.
template <class T>
class cplx {
 public:
  using value_type = T;

  cplx() noexcept : re(0), im(0) {}
  cplx(T real_part, T imag_part) noexcept : re(real_part), im(imag_part) {}
  // A real number r becomes (r, +0).
  cplx(T real_part) noexcept : re(real_part), im(0) {}  // NOLINT: implicit by design
  cplx(const cplx&) noexcept = default;
  cplx& operator=(const cplx&) noexcept = default;
  ~cplx() = default;

  T real() const noexcept { return re; }
  T imag() const noexcept { return im; }

  // Product with a real scalar s: (s * re, s * im).
  cplx operator*(const T& s) const noexcept { return cplx(s * re, s * im); }

  // Principal square root: half angle from atan2 (pi/4 branches on the imaginary axis), modulus
  // by division by the larger part with the squares formed first.
  cplx sqrt() const {
    const T x = re;
    const T y = im;
    T theta;
    if (x != 0) {
      theta = std::atan2(y, x) * T(0.5);
    } else if (y > 0) {
      theta = T(0.7853981633974483);
    } else if (y < 0) {
      theta = T(-0.7853981633974483);
    } else {
      theta = 0;
    }
    const T s = std::sin(theta);
    const T c = std::cos(theta);
    T r;
    if (y == 0) {
      r = std::fabs(x);
    } else if (std::fabs(y) > std::fabs(x)) {
      r = std::fabs(y) * std::sqrt(x * x / (y * y) + T(1));
    } else if (x == 0) {
      r = std::fabs(x);
    } else {
      r = std::fabs(x) * std::sqrt(y * y / (x * x) + T(1));
    }
    const T root = std::sqrt(r);
    return cplx(c * root, root * s);
  }

  T re;
  T im;
};

// A real scalar plus a complex number: the imaginary part passes through unchanged.
template <class T>
cplx<T> operator+(const T& s, const cplx<T>& z) noexcept {
  return cplx<T>(z.re + s, z.im);
}

static_assert(sizeof(cplx<double>) == 2 * sizeof(double), "cplx<double> must be two doubles");
static_assert(std::is_standard_layout<cplx<double>>::value, "cplx<double> must be standard layout");

}  // namespace kelvo_cplx_class
}  // namespace kelvo

#endif  // KELVO_KELVO_CPLX_H
