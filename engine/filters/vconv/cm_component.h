#pragma once

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix.h"

namespace trv_2_99_115 {

// One component of the Gaussian-mixture conversion model. Plain data members that the model
// loader fills and the per-frame conversion reads; the two kinds differ only in their dimension
// and in which members they use:
// - recognition (CMRecoComponent, dimension d): mean (d values), covariance (d x d), its upper
//   Cholesky factor cholFactor (cholFactor' * cholFactor = covariance), invCholFactor (its
//   inverse) and gaussNorm = 1 / ((2 pi)^(d/2) * prod diag(cholFactor)); the density at a row
//   vector x is gaussNorm * exp(-0.5 * |(x - mean) * invCholFactor|^2);
// - transformation (CMTransfoComponent, dimension d): the joint mean (source mean then target
//   mean, 2d values), the joint covariance (2d x 2d) and transformation = (Syx * Sxx^-1)', so
//   that the target estimate of x is mean_y + (x - mean_x) * transformation.
// Members a kind does not use stay empty. Matrices are float, column-major; a new matrix is
// empty (0 rows, 1 column) and a new mean an empty row.
class CMComponent {
 public:
  CMComponent() = default;
  CMComponent(const CMComponent&) = delete;
  CMComponent& operator=(const CMComponent&) = delete;
  virtual ~CMComponent();

  // The dimension of the feature vector the component models (the source dimension for a
  // transformation component, not the joint one).
  virtual int getDimension() const = 0;

  kelvo::KelvoMatrix<float> cholFactor;
  kelvo::KelvoMatrix<float> invCholFactor;
  kelvo::KelvoMatrix<float> transformation;
  double gaussNorm = 0.0;
  kelvo::KelvoVectorDC<float> mean;
  kelvo::KelvoMatrix<float> covariance;
};

// A Gaussian of the source-feature density: its dimension is the length of its mean.
class CMRecoComponent : public CMComponent {
 public:
  int getDimension() const override;
};

// The joint Gaussian of source and target features with its regression matrix: its dimension
// is half the length of its joint mean (rounded toward zero).
class CMTransfoComponent : public CMComponent {
 public:
  int getDimension() const override;
};

}  // namespace trv_2_99_115
