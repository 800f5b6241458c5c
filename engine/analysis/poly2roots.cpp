// Roots of a real polynomial as the eigenvalues of its companion matrix.
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "engine/analysis/lsf.h"
#include "kelvo/kelvo_error.h"

// LAPACK's eigenvalues of a general real matrix; the two character arguments are followed by
// their hidden length arguments.
extern "C" void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a,
                       const int* lda, double* wr, double* wi, double* vl, const int* ldvl,
                       double* vr, const int* ldvr, double* work, const int* lwork, int* info,
                       std::size_t jobvl_len, std::size_t jobvr_len);

namespace trv_2_99_115 {

void poly2roots(const LsfVector& coefs, RootVector& roots) {
  using Cplx = kelvo::kelvo_cplx_class::cplx<double>;
  const int n = coefs.size();
  if (n == 0) {
    roots.resize(0);
    return;
  }
  const std::vector<double> c(coefs.data(), coefs.data() + n);
  if (roots.size() != n - 1) roots.resize(n - 1);

  int first = -1;
  int last = -1;
  for (int i = 0; i < n; ++i) {
    if (std::fabs(c[static_cast<std::size_t>(i)]) > 0.0) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) {
    roots.resize(0);
    return;
  }
  const int zeros = n - 1 - last;
  const int degree = last - first;
  for (int i = 0; i < zeros; ++i) roots[i] = Cplx(0.0, 0.0);
  // Leading zero coefficients lower the degree: the entries past the roots hold no root.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = zeros + degree; i < n - 1; ++i) roots[i] = Cplx(nan, nan);
  if (degree == 0) return;

  // Companion matrix, column-major: the first row holds -s[j+1] / s[0] (as a product with the
  // reciprocal), the subdiagonal ones.
  const std::size_t N = static_cast<std::size_t>(degree);
  std::vector<double> a(N * N, 0.0);
  const double r = 1.0 / c[static_cast<std::size_t>(first)];
  for (std::size_t j = 0; j < N; ++j) a[j * N] = -(c[static_cast<std::size_t>(first) + j + 1] * r);
  for (std::size_t j = 0; j + 1 < N; ++j) a[(j + 1) + j * N] = 1.0;

  std::vector<double> wr(N), wi(N), work(4 * N + 1);
  const int order = degree;
  const int lwork = static_cast<int>(work.size());
  const int one = 1;
  int info = 0;
  double dummy = 0.0;
  dgeev_("N", "N", &order, a.data(), &order, wr.data(), wi.data(), &dummy, &one, &dummy, &one,
         work.data(), &lwork, &info, 1, 1);
  if (info != 0) {
    kelvo::KelvoError("poly2roots:: eigenvalue computation failed (dgeev info " +
                      std::to_string(info) + ")\n");
  }
  for (std::size_t i = 0; i < N; ++i) roots[zeros + static_cast<int>(i)] = Cplx(wr[i], wi[i]);
}

}  // namespace trv_2_99_115
