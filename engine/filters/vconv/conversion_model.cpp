#include "engine/filters/vconv/conversion_model.h"

#include <cmath>
#include <string>

#include "engine/filters/vconv/cholesky.h"
#include "engine/filters/vconv/matrix_shape.h"
#include "engine/filters/vconv/pseudo_inverse.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_indices.h"
#include "kelvo/kelvo_matrix_fun_float.h"

namespace trv_2_99_115 {

using Matrix = kelvo::KelvoMatrix<float>;

ConversionModel::~ConversionModel() {
  while (!mRecoComponents.empty()) mRecoComponents.pop_back();
  while (!mTransfoComponents.empty()) mTransfoComponents.pop_back();
}

namespace {

[[noreturn]] void shapeError(const char* what, const Matrix& m, long long want) {
  kelvo::KelvoError(std::string(what) + ":: covariance is " + std::to_string(m.nrows()) + " x " +
                    std::to_string(m.ncols()) + ", the dimension needs " + std::to_string(want) +
                    " x " + std::to_string(want) + "\n");
}

// The d x d block of m starting at row r0 and column c0, copied into a dense matrix. Columns
// are stepped through the leading dimension (a matrix without rows makes the step 0, which the
// slice refuses), rows through the element stride. The caller has checked that the block lies
// inside m.
Matrix block(const Matrix& m, int r0, int c0, int d) {
  const int ld = m.nrows();
  const kelvo::Slice<> columns(c0 * ld, ld, (c0 + d - 1) * ld, false);
  Matrix b(d, d, 0.0f);
  const float* data = m.data();
  int j = 0;
  for (auto it = columns.elbegin(); it != columns.elend(); ++it, ++j) {
    for (int i = 0; i < d; ++i) b(i, j) = data[*it + r0 + i];
  }
  return b;
}

}  // namespace

void prepareRecoComponent(CMRecoComponent& component) {
  const int d = component.getDimension();
  if (component.covariance.nrows() != d || component.covariance.ncols() != d) {
    shapeError("prepareRecoComponent", component.covariance, d);
  }
  Matrix chol;
  cholesky(component.covariance, chol);
  Matrix invChol;
  kelvo::matrix_fun::inv(invChol, chol);
  double product = 1.0;
  for (int i = 0; i < d; ++i) product *= chol(i, i);
  component.gaussNorm = 1.0 / (product * std::pow(6.283185307179586, 0.5 * d));
  component.cholFactor = chol;
  component.invCholFactor = invChol;
}

void prepareTransfoComponent(CMTransfoComponent& component) {
  const int d = component.getDimension();
  const Matrix& g = component.covariance;
  if (g.nrows() != 2 * d || g.ncols() != 2 * d) {
    shapeError("prepareTransfoComponent", g, 2LL * d);
  }
  if (d == 0) {
    resize(component.transformation, 0, 0);
    return;
  }
  const Matrix sxx = block(g, 0, 0, d);
  const Matrix syx = block(g, d, 0, d);
  // A singular source block (two source features that always move together) keeps a finite
  // regression through the pseudo-inverse.
  Matrix inverse;
  pseudoInverse(inverse, sxx);
  Matrix w = inverse.mat_lmult(syx);
  transposeInPlace(w);
  component.transformation = w;
}

void computeLCMatrix(ConversionModel& model) {
  if (model.mTransfoComponents.empty() || !model.mTransfoComponents.front()) {
    kelvo::KelvoError("computeLCMatrix:: the model has no transformation component\n");
  }
  const int d = model.mTransfoComponents.front()->getDimension();
  const float alpha = model.mNormCoef;
  const Matrix& g = model.mGlobalCovariance;
  // A covariance without rows fails on the column step before its size is compared.
  const kelvo::Slice<> probe(0, g.nrows(), 0, false);
  if (g.nrows() < 2 * d || g.ncols() < 2 * d) {
    kelvo::KelvoError("computeLCMatrix:: global covariance is " + std::to_string(g.nrows()) +
                      " x " + std::to_string(g.ncols()) + ", the dimension needs " +
                      std::to_string(2LL * d) + " x " + std::to_string(2LL * d) + "\n");
  }
  const Matrix sxx = block(g, 0, 0, d);
  const Matrix syy = block(g, d, d, d);
  const Matrix sxy = block(g, 0, d, d);
  const Matrix syx = block(g, d, 0, d);

  Matrix ryy;
  cholesky(syy, ryy);
  Matrix f;
  pseudoInverse(f, sxx);
  const Matrix p1 = sxy.mat_lmult(f);   // Sxx^-1 * Sxy
  const Matrix p2 = p1.mat_lmult(syx);  // Syx * Sxx^-1 * Sxy
  Matrix c(d, d, 0.0f);
  for (int k = 0; k < d * d; ++k) c.data()[k] = syy.data()[k] - alpha * p2.data()[k];
  Matrix rc;
  cholesky(c, rc);
  const Matrix k = kelvo::matrix_fun::inv(rc);
  const Matrix lc = k.mat_lmult(ryy);  // chol(Syy) * chol(C)^-1

  model.mLCMatrix = lc;
}

}  // namespace trv_2_99_115
