// Least-squares linear-phase FIR design with a piecewise-linear desired amplitude.
//
// firls(N, F, A, W, type): the N + 1 taps (a 1 x (N + 1) matrix) of the filter that minimises
// the weighted integral of the squared error between its amplitude and the bands given by the
// edges F (relative to the Nyquist frequency, 0 to 1) and the amplitudes A at those edges. An
// empty type gives a symmetric filter (type I for even N, type II for odd N); "hilbert"/"h" and
// "differentiator"/"d" an antisymmetric one (types III and IV), the differentiator weighting
// its non-zero bands by 1/f^2 and negating its taps. When the bands leave no gaps, the weights
// are equal and no band is 1/f^2 weighted, the coefficients come from the closed form of a
// diagonal system; otherwise the system G a = b is solved by mldivide.
#ifndef KELVO_SIG_PROC_KELVO_FIRLS_H
#define KELVO_SIG_PROC_KELVO_FIRLS_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/kelvo_mldivide.h"
#include "kelvo/kelvo_warning.h"
#include "kelvo/sig_proc/kelvo_expint.h"
#include "kelvo/sig_proc/kelvo_sine_integral.h"

namespace kelvo {

namespace firls_detail {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// This is (2 pi)^2, the divisor left by integrating slope * f against a sine or cosine of 2 pi k f
// by parts; it goes together with the ki * ki below it in both builders.
constexpr double kFourPiSquared = 39.47841760435743;

// The source lines that the located errors name.
constexpr int kRangeLine = 76;
constexpr int kEvenLine = 82;
constexpr int kLengthLine = 88;
constexpr int kWeightLine = 168;
constexpr int kOrderLine = 174;

// Normalised sinc, sin(pi x) / (pi x), with its limit 1 at zero. The zero case is reached in
// normal use: the diagonal of I2 is 0, and so is a band edge at frequency 0.
inline double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = kPi * x;
  return std::sin(px) / px;
}

// The values of a one-dimensional container (a vector, or a matrix with one row or column).
inline std::vector<double> values_of(const engine::KelvoVector<double>& v) {
  return std::vector<double>(v.data(), v.data() + v.size());
}
inline std::vector<double> values_of(const Container::KelvoMatrix<double>& m) {
  // Only a matrix with more than one row and more than one column is refused. With one side equal
  // to 1 the storage order does not matter, so the elements can be copied straight from data(); an
  // empty matrix gives an empty vector.
  if (m.nrows() > 1 && m.ncols() > 1) {
    detail::raise_prefixed(
        "KelvoVector:: ",
        "adjustment of orientation failed for 2d argument object Vector<>::operator=(OBJS)", "\n");
  }
  const std::size_t n = static_cast<std::size_t>(m.nrows()) * static_cast<std::size_t>(m.ncols());
  return std::vector<double>(m.data(), m.data() + n);
}
inline int length_of(const engine::KelvoVector<double>& v) {
  return v.size();
}
inline int length_of(const Container::KelvoMatrix<double>& m) {
  // The longer side counts as the length, so a 2 x 4 matrix has length 4 here. In firls such an A
  // passes the length check against four edges and is then refused by values_of.
  return (m.nrows() == 0 || m.ncols() == 0) ? 0 : std::max(m.nrows(), m.ncols());
}

// The type text: 0 symmetric, 1 antisymmetric; `differentiator` set for "d"/"differentiator".
inline int type_code(const char* type, bool& differentiator) {
  // Cleared before any return, so the caller's flag is false for the symmetric and Hilbert cases
  // whatever it held before.
  differentiator = false;
  if (type == nullptr || type[0] == '\0') return 0;
  const std::string text(type);
  const std::size_t lead = text.find_first_not_of(' ');
  std::string s = text;
  if (lead != std::string::npos && text[lead] == '[') {
    KelvoError(
        "Kelvo::string assignments starting with [ needs to be quoted into matlab strings using "
        "'. If you need to assign vectors from strings that are in matlab compatible "
        "representation [...] then you need to define KELVO_MATLAB_COMPATIBLE_ASSIGNMENT");
  }
  // A quoted text loses its first and last characters, so 'h' with its quotes becomes h. A lone
  // quote becomes an empty string, which matches no name and ends in the error below.
  if (lead != std::string::npos && text[lead] == '\'') {
    s = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
  }
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (s == "h" || s == "hilbert") return 1;
  if (s == "d" || s == "differentiator") {
    differentiator = true;
    return 1;
  }
  KelvoError("Requires symmetry to be \"Hilbert\" or \"differentiator\".");
}

// The prepared input of symmetric and antisymmetric, which check nothing themselves. f and A hold
// two entries per band, lower edge then upper edge, and W one entry per band. L and oddLength must
// be derived from the same N, since they fix the number of unknowns and the tap positions.
struct Design {
  int N = 0;
  std::vector<double> f;  // band edges in cycles per sample
  std::vector<double> A;
  std::vector<double> W;  // square roots of the weights
  bool fullBand = false;
  bool constantWeights = false;
  int L = 0;
  // Refers to the N + 1 taps, not to N: N = 4 gives 5 taps, so true.
  bool oddLength = false;
  bool differentiator = false;
};

inline Container::KelvoMatrix<double> as_row(const std::vector<double>& h) {
  Container::KelvoMatrix<double> row(1, static_cast<int>(h.size()), 0.0);
  for (std::size_t t = 0; t < h.size(); ++t) row.data()[t] = h[t];
  return row;
}

inline engine::KelvoVector<double> as_column(const std::vector<double>& v) {
  engine::KelvoVector<double> c;
  c.resize(static_cast<int>(v.size()));
  c.setcol(true);
  for (std::size_t i = 0; i < v.size(); ++i) c[static_cast<int>(i)] = v[i];
  return c;
}

// Types I and II.
inline Container::KelvoMatrix<double> symmetric(const Design& d) {
  // The amplitude is written as a sum of a[i] cos(2 pi m[i] f). Setting the derivative of the
  // weighted squared error to zero gives G a = b, where G holds the integrals of cosine products
  // and b those of the desired line times each cosine. Every band adds its share to both.
  const int L = d.L;
  const int P = L + 1;
  std::vector<double> m(static_cast<std::size_t>(P));
  // Whole multiples 0, 1, ..., L when there is a centre tap, half-odd ones 0.5, 1.5, ..., L + 0.5
  // when the centre falls between two taps.
  for (int i = 0; i < P; ++i) m[static_cast<std::size_t>(i)] = d.oddLength ? i : i + 0.5;
  // These cosines are orthogonal over 0 to 0.5 cycles per sample, where G becomes diagonal. In the
  // closed-form case the matrices stay empty, so each use of them must remain behind needMatrix.
  const bool needMatrix = !(d.fullBand && d.constantWeights);
  Container::KelvoMatrix<double> I1, I2, G;
  if (needMatrix) {
    I1 = Container::KelvoMatrix<double>(P, P, 0.0);
    I2 = Container::KelvoMatrix<double>(P, P, 0.0);
    G = Container::KelvoMatrix<double>(P, P, 0.0);
    for (int j = 0; j < P; ++j) {
      for (int i = 0; i < P; ++i) {
        // A product of two cosines is half the sum of the cosines of the summed and of the
        // subtracted arguments, so G needs only m[i] + m[j] and m[i] - m[j].
        I1(i, j) = m[static_cast<std::size_t>(j)] + m[static_cast<std::size_t>(i)];
        I2(i, j) = m[static_cast<std::size_t>(i)] - m[static_cast<std::size_t>(j)];
      }
    }
  }
  std::vector<double> k(m);
  // The formulas for b divide by ki * ki, so the multiple 0 is taken out here. Its integral is
  // gathered in b0 instead.
  if (d.oddLength) k.erase(k.begin());
  std::vector<double> b(k.size(), 0.0);
  double b0 = 0.0;
  const int B = static_cast<int>(d.f.size() / 2);
  for (int band = 0; band < B; ++band) {
    const double F0 = d.f[static_cast<std::size_t>(2 * band)];
    const double F1 = d.f[static_cast<std::size_t>(2 * band + 1)];
    const double A0 = d.A[static_cast<std::size_t>(2 * band)];
    const double A1 = d.A[static_cast<std::size_t>(2 * band + 1)];
    const double slope = (A1 - A0) / (F1 - F0);
    // The desired amplitude in the band is slope * f + intercept. For edges 0.1 and 0.2 with
    // amplitudes 1 and 0, slope is -10 and intercept is 1 + 10 * 0.1 = 2.
    const double intercept = A0 - slope * F0;
    // W holds square roots, so the square restores the weight itself.
    const double w =
        std::fabs(d.W[static_cast<std::size_t>(band)] * d.W[static_cast<std::size_t>(band)]);
    // The plain integral of the line over the band. With edges 0.1 and 0.2, slope -10 and
    // intercept 2 it is 0.1 * 2 - 5 * (0.04 - 0.01) = 0.05, the area of that triangle.
    if (d.oddLength) b0 = ((F1 - F0) * intercept + (0.5 * slope) * (F1 * F1 - F0 * F0)) * w + b0;
    for (std::size_t i = 0; i < k.size(); ++i) {
      const double ki = k[i];
      // First half of the integral of the line times cos(2 pi ki f): the part that comes from the
      // slope. It vanishes in a flat band.
      b[i] = (((std::cos((kTwoPi * ki) * F1) - std::cos((kTwoPi * ki) * F0)) *
               (slope / kFourPiSquared)) /
              (ki * ki)) *
                 w +
             b[i];
    }
    // Second half, the boundary terms. F * sinc(2 ki F) equals sin(2 pi ki F) / (2 pi ki), so
    // multiplying the amplitude at the edge by F lets sinc do the division, and an edge at 0
    // contributes 0 without a special case.
    const double P0 = (slope * F0 + intercept) * F0;
    const double P1 = (slope * F1 + intercept) * F1;
    for (std::size_t i = 0; i < k.size(); ++i) {
      const double ki = k[i];
      b[i] = (P1 * sinc((ki + ki) * F1) - P0 * sinc((ki + ki) * F0)) * w + b[i];
    }
    if (needMatrix) {
      const double D0 = F0 + F0;
      const double D1 = F1 + F1;
      for (int j = 0; j < P; ++j) {
        for (int i = 0; i < P; ++i) {
          const double i1 = I1(i, j);
          const double i2 = I2(i, j);
          // The integral of the cosine product, taken at the upper edge minus the lower edge. On
          // the diagonal i2 is 0 and its sinc is 1, so no division by zero arises.
          G(i, j) = ((sinc(D1 * i1) + sinc(D1 * i2)) * (0.5 * F1) -
                     (sinc(D0 * i1) + sinc(D0 * i2)) * (0.5 * F0)) *
                        w +
                    G(i, j);
        }
      }
    }
  }
  // The entry for multiple 0 goes back to the front, so that b again has P entries in the order of
  // m and of the rows of G.
  if (d.oddLength) b.insert(b.begin(), b0);
  std::vector<double> a(static_cast<std::size_t>(P));
  if (needMatrix) {
    const engine::KelvoVector<double> x = mldivide(G, as_column(b));
    for (int i = 0; i < P; ++i) a[static_cast<std::size_t>(i)] = x[i];
  } else {
    // With unit weights the factor is 4, because each diagonal entry over the whole range 0 to 0.5
    // is 1/4. The entry for multiple 0 is 1/2 instead, which is why a[0] is halved below.
    const double factor = d.W[0] * d.W[0] * 4;
    for (int i = 0; i < P; ++i)
      a[static_cast<std::size_t>(i)] = factor * b[static_cast<std::size_t>(i)];
    if (d.oddLength) a[0] = 0.5 * a[0];
  }
  std::vector<double> h(static_cast<std::size_t>(d.N + 1));
  // Each cosine is split into two equal taps mirrored about the centre, hence the 0.5; the
  // constant term is the centre tap alone. N = 4 gives a2/2, a1/2, a0, a1/2, a2/2, and N = 3 gives
  // a1/2, a0/2, a0/2, a1/2.
  if (d.oddLength) {
    h[static_cast<std::size_t>(L)] = a[0];
    for (int i = 1; i <= L; ++i) {
      h[static_cast<std::size_t>(L - i)] = 0.5 * a[static_cast<std::size_t>(i)];
      h[static_cast<std::size_t>(L + i)] = 0.5 * a[static_cast<std::size_t>(i)];
    }
  } else {
    for (int i = 0; i <= L; ++i) {
      h[static_cast<std::size_t>(L - i)] = 0.5 * a[static_cast<std::size_t>(i)];
      h[static_cast<std::size_t>(L + 1 + i)] = 0.5 * a[static_cast<std::size_t>(i)];
    }
  }
  return as_row(h);
}

// Types III and IV (Hilbert transformers and differentiators).
inline Container::KelvoMatrix<double> antisymmetric(const Design& d) {
  const int L = d.L;
  // The basis is sines here. The sine of multiple 0 is zero everywhere, so an odd length has only
  // L unknowns with k = 1, ..., L, while an even length keeps L + 1 with k = 0.5, ..., L + 0.5. No
  // k is 0, so the divisions by ki need no special case.
  const int P = d.oddLength ? L : L + 1;
  engine::KelvoVector<double> k;
  k.resize(P);
  k.setcol(true);
  for (int i = 0; i < P; ++i) k[i] = d.oddLength ? i + 1 : i + 0.5;
  const int B = static_cast<int>(d.f.size() / 2);
  std::vector<bool> weighted(static_cast<std::size_t>(B), false);
  bool anyWeighted = false;
  for (int band = 0; band < B; ++band) {
    const double sum = std::fabs(d.A[static_cast<std::size_t>(2 * band)]) +
                       std::fabs(d.A[static_cast<std::size_t>(2 * band + 1)]);
    // A band whose amplitude is 0 at both edges keeps its ordinary weight even in a
    // differentiator, so one design can mix both kinds of band.
    weighted[static_cast<std::size_t>(band)] = d.differentiator && sum > 0.0;
    anyWeighted = anyWeighted || weighted[static_cast<std::size_t>(band)];
  }
  // One weighted band is enough to require the matrix, since a 1/f^2 weight destroys the
  // orthogonality of the sines. The unweighted bands must then add to G as well.
  const bool needMatrix = !d.fullBand || anyWeighted || !d.constantWeights;
  std::vector<double> b(static_cast<std::size_t>(P), 0.0);
  Container::KelvoMatrix<double> I1, I2, G;
  if (needMatrix) {
    I1 = Container::KelvoMatrix<double>(P, P, 0.0);
    I2 = Container::KelvoMatrix<double>(P, P, 0.0);
    G = Container::KelvoMatrix<double>(P, P, 0.0);
    for (int j = 0; j < P; ++j) {
      for (int i = 0; i < P; ++i) {
        I1(i, j) = k[i] + k[j];
        I2(i, j) = k[i] - k[j];
      }
    }
  }
  // Purely imaginary factors: expint multiplies them by k[i] and an edge F, giving the arguments
  // +i 2 pi k F and -i 2 pi k F.
  const kelvo_cplx_class::cplx<double> plus(0.0, kTwoPi);
  const kelvo_cplx_class::cplx<double> minus(-0.0, -kTwoPi);
  for (int band = 0; band < B; ++band) {
    double F0 = d.f[static_cast<std::size_t>(2 * band)];
    const double F1 = d.f[static_cast<std::size_t>(2 * band + 1)];
    const double A0 = d.A[static_cast<std::size_t>(2 * band)];
    const double A1 = d.A[static_cast<std::size_t>(2 * band + 1)];
    const double w =
        std::fabs(d.W[static_cast<std::size_t>(band)] * d.W[static_cast<std::size_t>(band)]);
    if (weighted[static_cast<std::size_t>(band)]) {
      // The terms below divide by F0 and the cosine integral diverges at 0, so a band starting at
      // 0 starts slightly above it. This has to come before slope and intercept, which use the
      // moved edge.
      if (F0 == 0.0) F0 = 1e-05;
      const double slope = (A1 - A0) / (F1 - F0);
      const double intercept = A0 - slope * F0;
      engine::KelvoVector<double> siUpper, siLower;
      sine_integral(kTwoPi, k, F1, siUpper);
      sine_integral(kTwoPi, k, F0, siLower);
      engine::KelvoVector<kelvo_cplx_class::cplx<double>> e1, e2, e3, e4;
      expint(minus, k.data(), P, F1, e1);
      expint(plus, k.data(), P, F1, e2);
      expint(plus, k.data(), P, F0, e3);
      expint(minus, k.data(), P, F0, e4);
      for (int i = 0; i < P; ++i) {
        const double S = siUpper[i] - siLower[i];
        // E1(ix) + E1(-ix) is -2 Ci(x) for positive x, so this is the cosine integral at the upper
        // edge minus that at the lower edge. The imaginary parts cancel in the sum and are not
        // needed.
        const double C = -0.5 * (e1[i].re + e2[i].re - e3[i].re - e4[i].re);
        const double ki = k[i];
        // The integral of (slope * f + intercept) * sin(2 pi ki f) / f^2. The slope leaves sin / f
        // and so the sine integral; the intercept, integrated by parts, leaves the sinc difference
        // and the cosine integral, both scaled by 2 pi ki.
        b[static_cast<std::size_t>(i)] =
            ((C + (sinc((2.0 * ki) * F0) - sinc((2.0 * ki) * F1))) * ((kTwoPi * intercept) * ki) +
             slope * S) *
                w +
            b[static_cast<std::size_t>(i)];
      }
      Container::KelvoMatrix<double> S1, S2, S3, S4;
      sine_integral_negated(kTwoPi * F1, I2, S1);
      sine_integral(kTwoPi * F1, I1, S2);
      sine_integral_negated(kTwoPi * F0, I2, S3);
      sine_integral(kTwoPi * F0, I1, S4);
      for (int j = 0; j < P; ++j) {
        for (int i = 0; i < P; ++i) {
          const double i1 = I1(i, j);
          const double i2 = I2(i, j);
          // U1 and U0 are the antiderivative of the sine product over f^2 at the two edges, with
          // the product split into cosines of the difference i2 and the sum i1.
          const double U1 = -0.5 * (std::cos((-kTwoPi * F1) * i2) / F1 - kTwoPi * S1(i, j) * i2 -
                                    std::cos((kTwoPi * F1) * i1) / F1 - kTwoPi * S2(i, j) * i1);
          const double U0 = -0.5 * (std::cos((-kTwoPi * F0) * i2) / F0 - kTwoPi * S3(i, j) * i2 -
                                    std::cos((kTwoPi * F0) * i1) / F0 - kTwoPi * S4(i, j) * i1);
          // Subtracting gives G the opposite sign to the integral of the sine product. The
          // unweighted branch uses the same sign, and the two must agree because both kinds of
          // band add to one G.
          G(i, j) = G(i, j) - (U1 - U0) * w;
        }
      }
    } else {
      const double slope = (A1 - A0) / (F1 - F0);
      const double intercept = A0 - slope * F0;
      for (int i = 0; i < P; ++i) {
        const double ki = k[i];
        double& bi = b[static_cast<std::size_t>(i)];
        bi = (((std::sin((kTwoPi * ki) * F1) - std::sin((kTwoPi * ki) * F0)) *
               (slope / kFourPiSquared)) /
              (ki * ki)) *
                 w +
             bi;
        // The boundary part of the same integral, amplitude times cosine at the lower edge minus
        // that at the upper edge; the statement before it adds the slope part.
        bi = (((slope * F0 + intercept) * std::cos((kTwoPi * ki) * F0) -
               (slope * F1 + intercept) * std::cos((kTwoPi * ki) * F1)) /
              (kTwoPi * ki)) *
                 w +
             bi;
      }
      if (needMatrix) {
        for (int j = 0; j < P; ++j) {
          for (int i = 0; i < P; ++i) {
            const double i1 = I1(i, j);
            const double i2 = I2(i, j);
            // The sum term minus the difference term is the negative of the sine-product integral,
            // in step with the weighted branch.
            G(i, j) = ((sinc((2.0 * F1) * i1) - sinc((2.0 * F1) * i2)) * (0.5 * F1) -
                       (sinc((2.0 * F0) * i1) - sinc((2.0 * F0) * i2)) * (0.5 * F0)) *
                          w +
                      G(i, j);
          }
        }
      }
    }
  }
  std::vector<double> a(static_cast<std::size_t>(P));
  if (needMatrix) {
    const engine::KelvoVector<double> x = mldivide(G, as_column(b));
    for (int i = 0; i < P; ++i) a[static_cast<std::size_t>(i)] = x[i];
  } else {
    // The minus sign matches the negated G of the matrix path, so both paths give coefficients of
    // the same sign to the tap layout below.
    const double factor = d.W[0] * d.W[0] * (-4);
    for (int i = 0; i < P; ++i)
      a[static_cast<std::size_t>(i)] = factor * b[static_cast<std::size_t>(i)];
  }
  std::vector<double> h(static_cast<std::size_t>(d.N + 1), 0.0);
  // The taps after the centre are the negatives of those before it. For odd lengths h[L] is never
  // assigned and keeps its initial 0: N = 4 gives a2/2, a1/2, 0, -a1/2, -a2/2.
  if (d.oddLength) {
    for (int i = 1; i <= L; ++i) {
      h[static_cast<std::size_t>(L - i)] = 0.5 * a[static_cast<std::size_t>(i - 1)];
      h[static_cast<std::size_t>(L + i)] = -0.5 * a[static_cast<std::size_t>(i - 1)];
    }
  } else {
    for (int i = 0; i <= L; ++i) {
      h[static_cast<std::size_t>(L - i)] = 0.5 * a[static_cast<std::size_t>(i)];
      h[static_cast<std::size_t>(L + 1 + i)] = -0.5 * a[static_cast<std::size_t>(i)];
    }
  }
  if (d.differentiator) {
    for (double& t : h) t = -t;
  }
  return as_row(h);
}

}  // namespace firls_detail

// F and A may each be a vector or a one-dimensional matrix. The checks run in sequence, so with
// several bad arguments the first one met decides the error: range, even count, equal lengths,
// type text, order, number of weights, and last the order of the edges.
template <class FV, class AV>
Container::KelvoMatrix<double> firls(int N, const FV& F, const AV& A,
                                     const engine::KelvoVector<double>& W, const char* type) {
  using namespace firls_detail;
  const std::vector<double> Fv = values_of(F);
  if (Fv.empty()) KelvoError("min/max_elem called for empty vector \n");
  double largest = Fv[0];
  double smallest = Fv[0];
  for (double x : Fv) {
    if (x > largest) largest = x;
    if (x < smallest) smallest = x;
  }
  if (largest > 1.0 || smallest < 0.0) {
    KelvoErrorAt("firls:: Frequencies in F must be in range [0,1].", kRangeLine, __FILE__);
  }
  // Together with the check for an empty F this guarantees at least two edges, on which the size
  // subtractions further down rely.
  if (Fv.size() % 2 != 0) KelvoErrorAt("firls::F must have even length.", kEvenLine, __FILE__);
  if (length_of(A) != static_cast<int>(Fv.size())) {
    KelvoErrorAt("firls:: F and A must be equal lengths.", kLengthLine, __FILE__);
  }
  Design d;
  d.A = values_of(A);
  const std::size_t B = Fv.size() / 2;
  bool differentiator = false;
  const int code = type_code(type, differentiator);
  d.differentiator = differentiator;
  if (N <= 0) KelvoError("Filter order must be a real, positive integer.");
  // With an odd N every symmetric basis cosine is zero at the Nyquist frequency, so a non-zero
  // amplitude there cannot be met. N = 5 becomes 6 and the result has 7 taps, so callers should
  // take the length from the result, not from the N they passed.
  if (!(d.A.back() == 0.0) && Fv.back() == 1.0 && N % 2 != 0 && code == 0) {
    N = N + 1;
    warning(
        "Odd order symmetric FIR filters must have a gain of zero \nat the Nyquist frequency. The "
        "order is being increased by one.\r\nAlternatively, you can pass a trailing ''h'' "
        "argument,\r'as in firls(N,F,A,W,''h''), to design a type 4 linear phase filter.");
  }
  d.N = N;
  d.f.resize(Fv.size());
  // From fractions of the Nyquist frequency to cycles per sample: 0.4 becomes 0.2, and 1 becomes
  // 0.5.
  for (std::size_t i = 0; i < Fv.size(); ++i) d.f[i] = Fv[i] * 0.5;
  if (W.size() == 0) {
    d.W.assign(B, 1.0);
  } else {
    d.W.resize(static_cast<std::size_t>(W.size()));
    for (int i = 0; i < W.size(); ++i) d.W[static_cast<std::size_t>(i)] = std::sqrt(W[i]);
  }
  // Even indices hold the band widths, odd indices the gaps between bands.
  std::vector<double> dF(d.f.size() - 1);
  for (std::size_t i = 0; i + 1 < d.f.size(); ++i) dF[i] = d.f[i + 1] - d.f[i];
  if (Fv.size() != 2 * d.W.size()) {
    KelvoErrorAt("FIRLS :: There should be one weight per band.", kWeightLine, __FILE__);
  }
  for (double step : dF) {
    if (step < 0.0)
      KelvoErrorAt("FIRLS:: Frequencies in F must be nondecreasing.", kOrderLine, __FILE__);
  }
  // A single band has no gap entry and is not treated as full here, so it goes through the matrix
  // solve.
  d.fullBand = dF.size() >= 2;
  // Visits only the gaps: four edges give three steps, of which dF[1] is tested. The first
  // condition must stay first, because with two edges Fv.size() - 3 would wrap around as an
  // unsigned value.
  for (std::size_t i = 1; i + 2 <= dF.size() && i <= Fv.size() - 3; i += 2) {
    if (dF[i] != 0.0) d.fullBand = false;
  }
  d.constantWeights = true;
  for (double w : d.W) {
    if (w - d.W[0] != 0.0) d.constantWeights = false;
  }
  d.L = N / 2;
  d.oddLength = (N + 1) % 2 == 1;
  return code == 0 ? symmetric(d) : antisymmetric(d);
}

// The unchecked form for callers that build their bands themselves (the window-method design):
// unit weights, symmetric taps, no checks of range, order or parity and no raising of an odd
// order. Bands are read as pairs of F and A while both have them. The design is full-band when
// the gaps between consecutive bands sum to exactly 0 (a single band has none); only then is the
// diagonal closed form used. The result has N + 1 taps in a 1 x (N + 1) matrix (none for N < 0).
struct firls_unchecked_t {};
// Passing this tag value selects the overload below at compile time.
constexpr firls_unchecked_t firls_unchecked{};

inline Container::KelvoMatrix<double> firls(firls_unchecked_t, int N, const std::vector<double>& F,
                                            const std::vector<double>& A) {
  using namespace firls_detail;
  if (N < 0) return Container::KelvoMatrix<double>(1, 0, 0.0);
  // The integer division drops an edge without a partner: five edges with six amplitudes give two
  // bands.
  const std::size_t B = std::min(F.size(), A.size()) / 2;
  Design d;
  d.N = N;
  d.f.resize(2 * B);
  d.A.assign(A.begin(), A.begin() + static_cast<std::ptrdiff_t>(2 * B));
  for (std::size_t i = 0; i < 2 * B; ++i) d.f[i] = F[i] / 2;
  d.W.assign(B, 1.0);
  double gaps = 0.0;
  // Starts at the second band, so a single band leaves the sum at 0 and takes the closed form,
  // unlike in the checked firls.
  for (std::size_t j = 1; j < B; ++j) gaps += d.f[2 * j] - d.f[2 * j - 1];
  d.fullBand = gaps == 0.0;
  d.constantWeights = true;
  d.L = N / 2;
  d.oddLength = (N + 1) % 2 == 1;
  return symmetric(d);
}

}  // namespace kelvo

#endif  // KELVO_SIG_PROC_KELVO_FIRLS_H
