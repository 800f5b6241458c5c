// Small builders shared by the analysis tests.
#ifndef EPOCHSCAN_TESTS_ANALYSIS_SUPPORT_H
#define EPOCHSCAN_TESTS_ANALYSIS_SUPPORT_H

#include <utility>
#include <vector>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

namespace epochscan_test {

using Cplx = kelvo::kelvo_cplx_class::cplx<double>;

// A two-column matrix of the rows.
inline kelvo::KelvoMatrix<double> rows(const std::vector<std::pair<double, double>>& r) {
  // An empty list gives a matrix of no rows that still has its two columns.
  kelvo::KelvoMatrix<double> m(static_cast<int>(r.size()), 2, 0.0);
  for (int i = 0; i < m.nrows(); ++i) {
    m(i, 0) = r[static_cast<std::size_t>(i)].first;
    m(i, 1) = r[static_cast<std::size_t>(i)].second;
  }
  return m;
}

// A position-value track of (position, value) pairs.
inline kelvo::KelvoVector<Cplx> track(const std::vector<double>& positions,
                                      const std::vector<double>& values) {
  // The length is that of the positions: the values must be at least as many, and further ones are
  // ignored.
  kelvo::KelvoVector<Cplx> t(static_cast<int>(positions.size()), Cplx());
  for (int i = 0; i < t.size(); ++i) {
    t[i] = Cplx(positions[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)]);
  }
  return t;
}

// Copies the elements into a standard vector, which gtest can compare and print whole. Since it is
// a copy, the argument may be a temporary, as in values(evalbp_v(...)).
inline std::vector<double> values(const kelvo::KelvoVector<double>& v) {
  return std::vector<double>(v.data(), v.data() + v.size());
}

}  // namespace epochscan_test

#endif  // EPOCHSCAN_TESTS_ANALYSIS_SUPPORT_H
