#include "engine/filters/vconv/leja.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// |x + iy| without squaring the larger part, computed in T.
template <class T>
T modulus(T x, T y) {
  const T a = std::fabs(x);
  const T b = std::fabs(y);
  if (b == T(0)) return a;
  if (b > a) {
    const T q = a / b;
    return b * std::sqrt(q * q + T(1));
  }
  const T q = b / a;
  return a * std::sqrt(q * q + T(1));
}

// The distance between two points, parts subtracted separately, in T.
template <class T>
T distance(T ar, T ai, T br, T bi) {
  const T dr = ar - br;
  const T di = ai - bi;
  return modulus(dr, di);
}

// The Leja selection over `points` (n = its size), with the first pick given: fills order[1..]
// with the remaining indices. prod[i] starts as the distance to the first pick; the candidates
// stay in ascending index order, and the first strictly greater product wins each scan.
template <class T, class Point>
void lejaSelect(const std::vector<Point>& points, int first, std::vector<int>& order) {
  const std::size_t n = points.size();
  std::vector<T> prod(n);
  std::vector<int> cand;
  cand.reserve(n);
  const Point& f = points[first];
  for (std::size_t i = 0; i < n; ++i) {
    prod[i] = distance<T>(f.re, f.im, points[i].re, points[i].im);
    if (static_cast<int>(i) != first) cand.push_back(static_cast<int>(i));
  }
  order.assign(1, first);
  while (!cand.empty()) {
    std::size_t best = 0;
    for (std::size_t q = 1; q < cand.size(); ++q) {
      if (prod[cand[q]] > prod[cand[best]]) best = q;
    }
    const Point& c = points[cand[best]];
    order.push_back(cand[best]);
    for (int k : cand) prod[k] = distance<T>(c.re, c.im, points[k].re, points[k].im) * prod[k];
    cand.erase(cand.begin() + static_cast<std::ptrdiff_t>(best));
  }
}

struct cplxf {
  float re;
  float im;
};

}  // namespace

void lejaPoints(const std::vector<cplxd>& w, kelvo::KelvoVectorDC<cplxd>& out) {
  const int n = static_cast<int>(w.size());
  out.resize(n);
  if (n == 0) kelvo::KelvoError("min/max_elem called for empty expression \n");
  int first = 0;
  double largest = modulus(w[0].re, w[0].im);
  for (int i = 1; i < n; ++i) {
    const double m = modulus(w[i].re, w[i].im);
    if (m > largest) {
      largest = m;
      first = i;
    }
  }
  std::vector<int> order;
  order.reserve(w.size());
  lejaSelect<double>(w, first, order);
  for (int k = 0; k < n; ++k) out[k] = w[order[k]];
}

void buildRegularLejaOrder(int N, kelvo::KelvoVectorDC<int>& out) {
  if (N < 1) {
    out.resize(0);
    return;
  }
  const long long M = N / 2 + N % 2;
  if (2 * M > 0x3fffffffLL) throw std::length_error("vector::_M_fill_insert");
  // The regular roots: the step pi / (N + 1) in double, N + 1 passed through single precision
  // first; each root the single-precision cosine and sine of its angle.
  const double step = 3.141592653589793 / static_cast<double>(static_cast<float>(N + 1LL));
  std::vector<cplxf> points(static_cast<std::size_t>(2 * M));
  for (long long m = 0; m < M; ++m) {
    const double angle = static_cast<double>(2 * m + 1) * step;
    const cplxf z{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    points[m] = z;
    points[M + m] = cplxf{z.re, -z.im};
  }
  std::vector<int> order;
  order.reserve(points.size());
  lejaSelect<float>(points, 0, order);
  out.resize(static_cast<int>(2 * M));
  for (long long k = 0; k < 2 * M; ++k) out[static_cast<int>(k)] = order[k];
}

}  // namespace trv_2_99_115
