// Element functors of the element-wise expressions: one formula per element, IEEE double
// arithmetic, each result rounded by the functor.
#ifndef KELVO_KELVO_VEC_FUN_H
#define KELVO_KELVO_VEC_FUN_H

#include <cmath>
#include <type_traits>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_meta.h"

namespace kelvo {
namespace vec_fun {

using kelvo_cplx_class::cplx;

namespace arith {

using meta_expression::is_cplx;

template <class A, class B>
using result_t = typename meta_expression::RETURN_TYPE_from_cplx<A, B>::type;

template <class A, class B>
constexpr bool both_real() {
  return std::is_arithmetic<A>::value && std::is_arithmetic<B>::value;
}
template <class A, class B>
constexpr bool both_integral() {
  return std::is_integral<A>::value && std::is_integral<B>::value;
}

// Integer sums, differences and products wrap around in two's complement instead of
// overflowing (the 32-bit integer arithmetic of int + int).
template <class R>
R wrap_add(R a, R b) {
  using U = std::make_unsigned_t<R>;
  return static_cast<R>(static_cast<U>(a) + static_cast<U>(b));
}
template <class R>
R wrap_sub(R a, R b) {
  using U = std::make_unsigned_t<R>;
  return static_cast<R>(static_cast<U>(a) - static_cast<U>(b));
}
template <class R>
R wrap_mul(R a, R b) {
  using U = std::make_unsigned_t<R>;
  return static_cast<R>(static_cast<U>(a) * static_cast<U>(b));
}

template <class A>
cplx<double> to_cplx(const A& a) {
  if constexpr (is_cplx<A>::value) {
    return cplx<double>(a.re, a.im);
  } else {
    return cplx<double>(static_cast<double>(a), 0.0);
  }
}

template <class A, class B>
result_t<A, B> add(const A& a, const B& b) {
  using R = result_t<A, B>;
  if constexpr (both_integral<A, B>()) {
    return wrap_add<R>(static_cast<R>(a), static_cast<R>(b));
  } else if constexpr (both_real<A, B>()) {
    return static_cast<R>(a) + static_cast<R>(b);
  } else if constexpr (!is_cplx<A>::value) {
    // real + complex: the imaginary part passes through unchanged
    return R(static_cast<double>(a) + b.re, b.im);
  } else if constexpr (!is_cplx<B>::value) {
    return R(a.re + static_cast<double>(b), a.im);
  } else {
    return R(a.re + b.re, a.im + b.im);
  }
}

template <class A, class B>
result_t<A, B> sub(const A& a, const B& b) {
  using R = result_t<A, B>;
  if constexpr (both_integral<A, B>()) {
    return wrap_sub<R>(static_cast<R>(a), static_cast<R>(b));
  } else if constexpr (both_real<A, B>()) {
    return static_cast<R>(a) - static_cast<R>(b);
  } else if constexpr (!is_cplx<B>::value) {
    return R(a.re - static_cast<double>(b), a.im);
  } else {
    const cplx<double> z = to_cplx(a);
    return R(z.re - b.re, z.im - b.im);
  }
}

template <class A, class B>
result_t<A, B> mul(const A& a, const B& b) {
  using R = result_t<A, B>;
  if constexpr (both_integral<A, B>()) {
    return wrap_mul<R>(static_cast<R>(a), static_cast<R>(b));
  } else if constexpr (both_real<A, B>()) {
    return static_cast<R>(a) * static_cast<R>(b);
  } else if constexpr (!is_cplx<B>::value) {
    const double s = static_cast<double>(b);
    return R(a.re * s, a.im * s);
  } else if constexpr (!is_cplx<A>::value) {
    const double s = static_cast<double>(a);
    return R(s * b.re, s * b.im);
  } else {
    // each product rounded; no special treatment of infinities or NaN
    return R(a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im);
  }
}

// Quotients are at least double: an integer divisor (also 0) divides like its double value.
template <class A, class B>
using quotient_t = std::conditional_t<both_integral<A, B>(), double, result_t<A, B>>;

template <class A, class B>
quotient_t<A, B> div(const A& a, const B& b) {
  using R = quotient_t<A, B>;
  if constexpr (both_real<A, B>()) {
    return static_cast<R>(a) / static_cast<R>(b);
  } else if constexpr (!is_cplx<B>::value) {
    const double s = static_cast<double>(b);
    return R(a.re / s, a.im / s);
  } else {
    const cplx<double> z = to_cplx(a);
    const double d = b.re * b.re + b.im * b.im;
    return R((z.re * b.re + z.im * b.im) / d, (z.im * b.re - z.re * b.im) / d);
  }
}

}  // namespace arith

template <class A, class B>
struct vec_plus {
  using result_type = arith::result_t<A, B>;
  result_type operator()(const A& a, const B& b) const { return arith::add(a, b); }
};

template <class A, class B>
struct vec_minus {
  using result_type = arith::result_t<A, B>;
  result_type operator()(const A& a, const B& b) const { return arith::sub(a, b); }
};

template <class A, class B>
struct vec_multiply {
  using result_type = arith::result_t<A, B>;
  result_type operator()(const A& a, const B& b) const { return arith::mul(a, b); }
};

template <class A, class B>
struct vec_divide {
  using result_type = arith::quotient_t<A, B>;
  result_type operator()(const A& a, const B& b) const { return arith::div(a, b); }
};

// a to the integer power n by repeated squaring; 1 / r for a negative exponent; n = 0 gives 1.
template <class A, class N = int>
struct vec_pow {
  using result_type = double;
  double operator()(const A& base, const N& exponent) const {
    double a = static_cast<double>(base);
    long long n = exponent;
    double r = 1.0;
    while (n != 0) {
      if (n % 2 != 0) r = r * a;
      n = n / 2;
      if (n != 0) a = a * a;
    }
    return exponent < 0 ? 1.0 / r : r;
  }
};

template <class A>
struct vec_sqrt {
  using result_type = std::conditional_t<meta_expression::is_cplx<A>::value, cplx<double>, double>;
  result_type operator()(const A& a) const {
    if constexpr (meta_expression::is_cplx<A>::value) {
      return arith::to_cplx(a).sqrt();
    } else {
      return std::sqrt(static_cast<double>(a));
    }
  }
};

template <class A>
struct vec_sin {
  using result_type = double;
  double operator()(const A& a) const { return std::sin(static_cast<double>(a)); }
};

template <class A>
struct vec_cos {
  using result_type = double;
  double operator()(const A& a) const { return std::cos(static_cast<double>(a)); }
};

// The normalised sinc: sin(pi x) / (pi x), 1 at 0.
template <class A>
struct vec_sinc {
  using result_type = double;
  double operator()(const A& a) const {
    const double x = static_cast<double>(a);
    if (x == 0.0) return 1.0;
    const double t = x * 3.141592653589793;
    return std::sin(t) / t;
  }
};

// Nearest integer, halfway cases away from zero.
template <class A>
struct vec_round {
  using result_type = double;
  double operator()(const A& a) const { return std::round(static_cast<double>(a)); }
};

template <class A>
struct vec_real {
  using result_type = double;
  double operator()(const A& a) const {
    if constexpr (meta_expression::is_cplx<A>::value) {
      return a.re;
    } else {
      return static_cast<double>(a);
    }
  }
};

template <class A>
struct vec_imag {
  using result_type = double;
  double operator()(const A& a) const {
    if constexpr (meta_expression::is_cplx<A>::value) {
      return a.im;
    } else {
      return 0.0;
    }
  }
};

// Modulus of a complex number with the ratio formed before it is squared, so no intermediate
// result overflows or underflows for finite parts; |a| for a real number.
template <class A>
struct vec_abs {
  using result_type = double;
  double operator()(const A& z) const {
    if constexpr (meta_expression::is_cplx<A>::value) {
      const double a = std::fabs(z.im);
      const double r = std::fabs(z.re);
      if (a == 0.0) return r;
      if (a > r) {
        const double q = r / a;
        return a * std::sqrt(q * q + 1.0);
      }
      if (r == 0.0) return r;
      const double q = a / r;
      return r * std::sqrt(q * q + 1.0);
    } else {
      return std::fabs(static_cast<double>(z));
    }
  }
};

// Complex logarithm (log of the modulus, argument). The modulus here forms the squares before
// dividing, so very large or very small parts give NaN where vec_abs stays exact.
template <class A>
struct vec_log {
  using result_type = std::conditional_t<meta_expression::is_cplx<A>::value, cplx<double>, double>;
  result_type operator()(const A& z) const {
    if constexpr (meta_expression::is_cplx<A>::value) {
      const double x = z.re;
      const double y = z.im;
      double p;
      if (x != 0.0) {
        p = std::atan2(y, x);
      } else if (y > 0.0) {
        p = 1.5707963267948966;
      } else if (y < 0.0) {
        p = -1.5707963267948966;
      } else {
        p = 0.0;
      }
      double m;
      if (y == 0.0) {
        m = std::fabs(x);
      } else if (std::fabs(y) > std::fabs(x)) {
        m = std::fabs(y) * std::sqrt((x * x) / (y * y) + 1.0);
      } else if (x == 0.0) {
        m = std::fabs(x);
      } else {
        m = std::fabs(x) * std::sqrt((y * y) / (x * x) + 1.0);
      }
      return cplx<double>(std::log(m), p);
    } else {
      return std::log(static_cast<double>(z));
    }
  }
};

}  // namespace vec_fun
}  // namespace kelvo

#endif  // KELVO_KELVO_VEC_FUN_H
