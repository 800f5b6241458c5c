#pragma once

#include <memory>
#include <vector>

#include "engine/filters/vconv/cm_component.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix.h"

namespace trv_2_99_115 {

// The voice-conversion filter's Gaussian-mixture conversion model: K recognition and K
// transformation components (component k of each list shares the prior k), the prior-weighted
// global mean and covariance of the transformation components (N = 2 D' values, N x N), the
// global normalisation's LC matrix (D' x D') with its coefficient, and the per-frame posterior
// weights. The model owns its components; it deletes the recognition components from the last
// to the first, then the transformation components likewise. A component is appended to its
// list only once it is complete.
struct ConversionModel {
  ConversionModel() = default;
  ConversionModel(const ConversionModel&) = delete;
  ConversionModel& operator=(const ConversionModel&) = delete;
  ~ConversionModel();

  kelvo::KelvoVectorDC<float> mPriors;
  std::vector<std::unique_ptr<CMRecoComponent>> mRecoComponents;
  std::vector<std::unique_ptr<CMTransfoComponent>> mTransfoComponents;
  kelvo::KelvoVectorDC<float> mGlobalMean;
  kelvo::KelvoMatrix<float> mGlobalCovariance;
  kelvo::KelvoMatrix<float> mLCMatrix;
  float mNormCoef = 0.95f;
  kelvo::KelvoVectorDC<double> mPosteriors;
};

// Completes a recognition component whose mean and covariance (d x d, d = its dimension) are
// set: cholFactor = cholesky(covariance), invCholFactor = its inverse (with the inverse's
// warning when it is close to singular) and gaussNorm = 1 / ((2 pi)^(d/2) * product of the
// factor's diagonal), the product accumulated in double from 1.0. A covariance of another shape
// or one that is not positive definite throws kelvo::error.
void prepareRecoComponent(CMRecoComponent& component);

// Completes a transformation component whose joint mean (2d values) and joint covariance
// (2d x 2d) are set: transformation = (Syx * Sxx^-1)', Syx the block of the target rows and
// source columns, Sxx the source block, through its pseudo-inverse (with the inverse's
// warning when a singular value is left out). A covariance of another shape throws kelvo::error.
void prepareTransfoComponent(CMTransfoComponent& component);

// Recomputes the model's LC matrix from its global covariance G and coefficient alpha =
// mNormCoef: with d the dimension of the first transformation component and the d x d blocks
// Sxx, Sxy, Syx, Syy of G,
//   mLCMatrix = chol(Syy) * chol(Syy - alpha * Syx * Sxx^+ * Sxy)^-1   (upper factors, Sxx^+
//   the pseudo-inverse),
// the identity for alpha = 0 or uncorrelated source and target. Nothing else changes. A model
// without transformation components, a global covariance without rows (the zero-step slice
// error) or smaller than 2d x 2d, and an inner matrix that is not positive definite (alpha
// above 1 can make it so) throw kelvo::error and leave mLCMatrix as it was; the inverses warn
// on the standard error stream when close to singular.
void computeLCMatrix(ConversionModel& model);

}  // namespace trv_2_99_115
