/*
 * Replaces a model matrix by U * S of its centred singular value decomposition, one column per
 * kept component. The work goes from the column screen through the decomposition to the choice of
 * components by variance, all on copies; the model is assigned only at the very end, so each early
 * return leaves it as it came. At least two rows are needed, because variances are divided by the
 * row count less one.
 */
#include "structure/analysis/principal_components.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_lapack.h"

namespace oscorstructure {

namespace {

std::vector<double> columnMeans(const KelvoMatrix<double>& m) {
  std::vector<double> means(static_cast<std::size_t>(m.ncols()));
  for (int j = 0; j < m.ncols(); ++j) {
    double sum = 0.0;
    for (int i = 0; i < m.nrows(); ++i) sum += m(i, j);
    means[static_cast<std::size_t>(j)] = sum / static_cast<double>(m.nrows());
  }
  return means;
}

KelvoMatrix<double> selectColumns(const KelvoMatrix<double>& m, const std::vector<int>& columns) {
  KelvoMatrix<double> out;
  out.resize(m.nrows(), static_cast<int>(columns.size()));
  for (std::size_t j = 0; j < columns.size(); ++j) {
    // Copies whole columns as blocks, relying on column-major storage without gaps between the
    // columns.
    std::copy(m.data() + static_cast<long long>(columns[j]) * m.nrows(),
              m.data() + static_cast<long long>(columns[j] + 1) * m.nrows(),
              out.data() + static_cast<long long>(j) * m.nrows());
  }
  return out;
}

}  // namespace

void reducePrincipalComponents(KelvoMatrix<double>& model) {
  if (model.ncols() <= 0 || model.nrows() <= 0) {
    kelvo::KelvoError("min/max_elem called for empty expression \n");
  }
  // Column screen: keep the columns whose mean is a number.
  std::vector<double> means = columnMeans(model);
  double largest = std::fabs(means[0]);
  for (std::size_t j = 1; j < means.size(); ++j) {
    if (std::fabs(means[j]) > largest) largest = std::fabs(means[j]);
  }
  const double screen = largest * 0.0;
  std::vector<int> keep;
  keep.reserve(means.size() / 10 + 1);
  for (std::size_t j = 0; j < means.size(); ++j) {
    // For a finite largest mean the screen is 0, which every number passes and NaN fails.
    if (std::fabs(means[j]) >= screen) keep.push_back(static_cast<int>(j));
  }
  KelvoMatrix<double> m;
  m = model;
  if (keep.size() > 2) m = selectColumns(model, keep);

  const int r = m.nrows();
  const int n = m.ncols();
  const int k = std::min(r, n);
  means = columnMeans(m);
  KelvoMatrix<double> a;
  a.resize(r, n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < r; ++i) a(i, j) = m(i, j) - means[static_cast<std::size_t>(j)];
  }
  // Only the first k columns of U are used: the thin factor keeps the storage at r x k.
  KelvoVector<double> s;
  s.resize(k, 0.0);
  KelvoMatrix<double> u;
  u.resize(r, k);
  KelvoMatrix<double> vt;
  // With 'N' the right singular vectors are not computed, so vt only fills the argument.
  vt.resize(1, 1);
  const int info = kelvo_lapack::gesvd('S', 'N', a, s, u, vt);
  // No convergence, or values that are not numbers (a model holding NaN): keep the standardised,
  // unreduced model rather than scores made of garbage.
  if (info != 0) return;
  for (int j = 0; j < k; ++j) {
    if (!std::isfinite(s.data()[j])) return;
  }

  std::vector<double> variance(static_cast<std::size_t>(k));
  for (int j = 0; j < k; ++j) {
    const double q = s.data()[j] / std::sqrt(static_cast<double>(r - 1));
    variance[static_cast<std::size_t>(j)] = q * q;
  }
  // Decreasing variance; equal variances in decreasing index order (a stable ascending sort,
  // reversed).
  std::vector<int> order(static_cast<std::size_t>(k));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    return variance[static_cast<std::size_t>(x)] < variance[static_cast<std::size_t>(y)];
  });
  // Variances 4, 1, 1 give the order 0, 2, 1.
  std::reverse(order.begin(), order.end());

  const double threshold = 0.01 * variance[static_cast<std::size_t>(order[0])];
  std::vector<int> selection;
  selection.reserve(static_cast<std::size_t>(k) / 10 + 1);
  for (int j = 0; j < k; ++j) {
    if (variance[static_cast<std::size_t>(order[static_cast<std::size_t>(j)])] > threshold) {
      selection.push_back(j);
    }
  }
  // The selection holds positions in the sorted order. Up to two further ones are added: none or
  // one selected becomes three, two become four, as far as k allows. With variances 50, 2, 0.4 and
  // 0.3 the threshold is 0.5, positions 0 and 1 pass, and 2 and 3 are added.
  if (selection.size() <= 2) {
    if (selection.empty()) selection.push_back(0);
    for (int extra = 0; extra < 2; ++extra) {
      if (selection.back() + 1 < k) selection.push_back(selection.back() + 1);
    }
  }
  KelvoMatrix<double> scores;
  scores.resize(r, static_cast<int>(selection.size()));
  for (std::size_t c = 0; c < selection.size(); ++c) {
    const int component = order[static_cast<std::size_t>(selection[c])];
    // U * S equals the centred data projected on the components, which is why V is not needed.
    for (int i = 0; i < r; ++i)
      scores(i, static_cast<int>(c)) = u(i, component) * s.data()[component];
  }
  model = scores;
}

}  // namespace oscorstructure
