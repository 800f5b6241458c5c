// Window generator: eighteen kinds of symmetric n-point windows with their time-weighted window,
// first derivative, time-weighted first derivative and second derivative (each optional). Sample
// k sits at t(k) = k - (n-1)/2; derivatives are per sample.
#include <cmath>

#include "fft/libfft.h"

namespace {

constexpr int kWindowKinds = 18;
constexpr double kTwoPi = 6.283185307179586;
// 2 pi as a float, the angle base of the single-precision cosine sums.
constexpr double kTwoPiFloat = 6.2831854820251465;

struct CosineSum {
  double a0, a1, a2, a3;
};

// Cosine-sum coefficients of every kind but 1 (triangular), 4 (Gaussian) and 5 (Kaiser); a1 and
// a3 carry their negative signs.
constexpr CosineSum kCosineSums[kWindowKinds] = {
    {1, 0, 0, 0},                                    // rectangular
    {0, 0, 0, 0},                                    // triangular (not a cosine sum)
    {0.5, -0.5, 0, 0},                               // hanning
    {0.54, -0.46, 0, 0},                             // hamming
    {0, 0, 0, 0},                                    // gaussian (not a cosine sum)
    {0, 0, 0, 0},                                    // kaiser (not a cosine sum)
    {0.42, -0.5, 0.08, 0},                           // blackman
    {0.42659, -0.49656, 0.07685, 0},                 // exactblackman
    {0.375, -0.5, 0.125, 0},                         // hanning2
    {0.42323, -0.49755, 0.07922, 0},                 // blackmanharris3_67
    {0.44959, -0.49364, 0.05677, 0},                 // blackmanharris3_61
    {0.35875, -0.48829, 0.14128, -0.01168},          // blackmanharris4_92
    {0.40217, -0.49703, 0.09392, -0.00183},          // blackmanharris4_74
    {0.40897, -0.5, 0.09103, 0},                     // nuttall3_18
    {0.375, -0.5, 0.125, 0},                         // nuttall3_30
    {0.3635819, -0.4891775, 0.1365995, -0.0106411},  // nuttall4_6
    {0.338946, -0.481973, 0.161054, -0.018027},      // nuttall4_30
    {0.3125, -0.46875, 0.1875, -0.03125},            // nuttall4_42
};

// The five output arrays of one call; null companions are skipped.
template <class T>
struct WindowArrays {
  T* values;
  T* timeWeighted;
  T* derivative;
  T* timeWeightedDerivative;
  T* secondDerivative;

  void store(T* array, int k, double value) const {
    if (array != nullptr) {
      array[k] = static_cast<T>(value);
    }
  }
};

// Cosine sums. The double form uses the coefficients and 2 pi in double precision; the float
// form uses the coefficients rounded to float and 2 pi rounded to float, computes in double and
// evaluates the a1 cosine of the second derivative in single precision.
template <class T>
void cosineSumWindow(const CosineSum& sum, int n, const WindowArrays<T>& out) {
  constexpr bool kFloat = sizeof(T) == sizeof(float);
  const double a0 = static_cast<T>(sum.a0);
  const double a1 = static_cast<T>(sum.a1);
  const double a2 = static_cast<T>(sum.a2);
  const double a3 = static_cast<T>(sum.a3);
  const double twoPi = kFloat ? kTwoPiFloat : kTwoPi;
  const double fourPi = 2 * twoPi;
  const double sixPi = 3 * twoPi;
  const double span = n - 1;
  const double step = twoPi / span;
  const double step2 = step * step;
  const double h = span / 2;
  for (int k = 0; k <= (n - 1) / 2; k++) {
    const int mirror = n - 1 - k;
    const double theta = twoPi * k / span;
    const double theta2 = fourPi * k / span;
    const double theta3 = sixPi * k / span;
    const double c1 = std::cos(theta);
    const double c2 = std::cos(theta2);
    const double c3 = std::cos(theta3);
    const double w = a0 + a1 * c1 + a2 * c2 + a3 * c3;
    const double wd =
        -step * (a1 * std::sin(theta) + 2 * a2 * std::sin(theta2) + 3 * a3 * std::sin(theta3));
    const double c1Second = kFloat ? std::cos(static_cast<float>(theta)) : c1;
    const double wdd = -step2 * (a1 * c1Second + 4 * a2 * c2 + 9 * a3 * c3);
    const double t = k - h;
    const double stored = static_cast<T>(w);
    out.store(out.values, k, w);
    out.store(out.values, mirror, w);
    out.store(out.timeWeighted, k, t * stored);
    out.store(out.timeWeighted, mirror, -t * stored);
    out.store(out.derivative, k, wd);
    out.store(out.derivative, mirror, -wd);
    out.store(out.timeWeightedDerivative, k, t * wd);
    out.store(out.timeWeightedDerivative, mirror, t * wd);
    out.store(out.secondDerivative, k, wdd);
    out.store(out.secondDerivative, mirror, wdd);
  }
}

template <class T>
void triangularWindow(int n, const WindowArrays<T>& out) {
  const T h = static_cast<T>(n - 1) / static_cast<T>(2);
  const int last = (n - 1) / 2;
  for (int k = 0; k <= last; k++) {
    const int mirror = n - 1 - k;
    const T w = static_cast<T>(k) / h;
    const T t = static_cast<T>(k) - h;
    const T slope = k == last ? static_cast<T>(0) : static_cast<T>(1) / h;
    out.store(out.values, k, w);
    out.store(out.values, mirror, w);
    out.store(out.timeWeighted, k, t * w);
    out.store(out.timeWeighted, mirror, -(t * w));
    out.store(out.derivative, k, slope);
    out.store(out.derivative, mirror, -slope);
    out.store(out.timeWeightedDerivative, k, k == last ? static_cast<T>(0) : t / h);
    out.store(out.timeWeightedDerivative, mirror, k == last ? static_cast<T>(0) : t / h);
    out.store(out.secondDerivative, k, 0);
    out.store(out.secondDerivative, mirror, 0);
  }
}

// Gaussian with standard deviation sigma = n / parameter samples, computed in T.
template <class T>
void gaussianWindow(int n, T parameter, const WindowArrays<T>& out) {
  const T sigma = static_cast<T>(n) / parameter;
  const T sigma2 = sigma * sigma;
  const T h = static_cast<T>(n - 1) / static_cast<T>(2);
  for (int k = 0; k < n; k++) {
    const T t = static_cast<T>(k) - h;
    const T w = std::exp(-(t * t) / (static_cast<T>(2) * sigma2));
    const T wd = -(t / sigma2) * w;
    const T wdd = ((t * t) / sigma2 - static_cast<T>(1)) * w / sigma2;
    out.store(out.values, k, w);
    out.store(out.timeWeighted, k, t * w);
    out.store(out.derivative, k, wd);
    out.store(out.timeWeightedDerivative, k, t * wd);
    out.store(out.secondDerivative, k, wdd);
  }
}

// Series of the modified Bessel functions I0 (and I1 when wanted) at x, in T. The stop test is
// in double: the term just added below 1e-21 times the running sum. A sum that is no longer
// finite (a huge or NaN argument) ends the series instead of running on.
template <class T>
void besselSeries(T x, T* i0, T* i1) {
  const T half = x / static_cast<T>(2);
  T term = 1;
  T sum0 = 1;
  T sum1 = 0;
  for (int m = 1;; m++) {
    const T ratio = half / static_cast<T>(m);
    term = term * (ratio * ratio);
    sum0 = sum0 + term;
    if (i1 != nullptr) {
      sum1 = sum1 + static_cast<T>(m) * term / half;
    }
    const double larger = i1 != nullptr && sum1 > sum0 ? sum1 : sum0;
    if (!std::isfinite(larger) || static_cast<double>(term) < 1e-21 * larger) {
      break;
    }
  }
  *i0 = sum0;
  if (i1 != nullptr) {
    *i1 = sum1;
  }
}

template <class T>
void kaiserWindow(int n, T beta, const WindowArrays<T>& out) {
  T i0Beta;
  besselSeries(beta, &i0Beta, static_cast<T*>(nullptr));
  const T scale = static_cast<T>(1) / i0Beta;
  const T alpha = static_cast<T>(n - 1) / static_cast<T>(2);
  const T alpha2 = alpha * alpha;
  for (int k = 1; k <= n - 2; k++) {
    const T offset = static_cast<T>(k) - alpha;
    const T u = offset / alpha;
    const T r = static_cast<T>(1) - u * u;
    const T s = std::sqrt(r);
    const T x = beta * s;
    T i0;
    T i1 = 0;
    if (x / static_cast<T>(2) > 0) {
      besselSeries(x, &i0, &i1);
    } else {
      besselSeries(x, &i0, static_cast<T*>(nullptr));
    }
    const T w = scale * i0;
    const T wd = -scale * beta * i1 * offset / (alpha2 * s);
    // I1(x)/x tends to 1/2 as x goes to 0 (beta = 0), where the first term also vanishes.
    const T i1OverX = x != 0 ? i1 / x : static_cast<T>(0.5);
    const T u2 = u * u;
    const T wdd = scale * ((i0 - i1OverX) * beta * beta * u2 / (alpha2 * r) -
                           beta * i1 * u2 / (alpha2 * std::pow(r, static_cast<T>(1.5))) -
                           beta * i1 / (alpha2 * s));
    out.store(out.values, k, w);
    out.store(out.timeWeighted, k, offset * w);
    out.store(out.derivative, k, wd);
    out.store(out.timeWeightedDerivative, k, offset * wd);
    out.store(out.secondDerivative, k, wdd);
  }
  // The end samples by the limits of the interior formulas at s = 0.
  const T beta2 = beta * beta;
  const T endSlope = beta2 * scale / (static_cast<T>(2) * alpha);
  const T endSecond = beta2 * (beta2 - static_cast<T>(4)) * scale / (static_cast<T>(8) * alpha2);
  const T endTimeWeightedSlope = -beta2 * scale / static_cast<T>(2);
  const int last = n - 1;
  out.store(out.values, 0, scale);
  out.store(out.values, last, scale);
  out.store(out.derivative, 0, endSlope);
  out.store(out.derivative, last, -endSlope);
  out.store(out.timeWeighted, 0, -alpha * scale);
  out.store(out.timeWeighted, last, alpha * scale);
  out.store(out.secondDerivative, 0, endSecond);
  out.store(out.secondDerivative, last, endSecond);
  out.store(out.timeWeightedDerivative, 0, endTimeWeightedSlope);
  out.store(out.timeWeightedDerivative, last, endTimeWeightedSlope);
}

// Whether I0(beta), the Kaiser window's scale, is a finite number in T.
template <class T>
bool kaiserParameterFits(T beta) {
  if (std::isnan(beta)) {
    return false;
  }
  T i0;
  besselSeries(beta, &i0, static_cast<T*>(nullptr));
  return std::isfinite(i0);
}

template <class T>
int makeWindow(lf_WindowType windowType, int n, T* values, T parameter, T* timeWeighted,
               T* derivative, T* timeWeightedDerivative, T* secondDerivative) {
  const int kind = static_cast<int>(windowType);
  if (kind < 0 || kind >= kWindowKinds) {
    return 0;
  }
  // A Gaussian's curvature grows with the square of its parameter, and the Kaiser window is
  // scaled by 1/I0(parameter): beyond the type's range either makes the window NaN.
  if (kind == gaussian && (parameter == 0 || !std::isfinite(parameter * parameter))) {
    return 0;
  }
  if (kind == kaiser && !kaiserParameterFits(parameter)) {
    return 0;
  }
  if (n <= 0) {
    return 1;
  }
  if (values == nullptr) {
    return 0;  // the window has nowhere to go
  }
  const WindowArrays<T> out{values, timeWeighted, derivative, timeWeightedDerivative,
                            secondDerivative};
  if (kind == gaussian) {
    gaussianWindow(n, parameter, out);
  } else if (n == 1) {
    // One point: the window's centre, 1, with a zero slope and curvature (the general formulas
    // divide by n - 1 there).
    out.store(out.values, 0, 1);
    out.store(out.timeWeighted, 0, 0);
    out.store(out.derivative, 0, 0);
    out.store(out.timeWeightedDerivative, 0, 0);
    out.store(out.secondDerivative, 0, 0);
  } else if (kind == triangular) {
    triangularWindow(n, out);
  } else if (kind == kaiser) {
    kaiserWindow(n, parameter, out);
  } else {
    cosineSumWindow(kCosineSums[kind], n, out);
  }
  return 1;
}

}  // namespace

namespace libfft {

int window(lf_WindowType windowType, int n, double* values, double parameter, double* timeWeighted,
           double* derivative, double* timeWeightedDerivative, double* secondDerivative) {
  return makeWindow(windowType, n, values, parameter, timeWeighted, derivative,
                    timeWeightedDerivative, secondDerivative);
}

int window(lf_WindowType windowType, int n, float* values, float parameter, float* timeWeighted,
           float* derivative, float* timeWeightedDerivative, float* secondDerivative) {
  return makeWindow(windowType, n, values, parameter, timeWeighted, derivative,
                    timeWeightedDerivative, secondDerivative);
}

}  // namespace libfft
