// The model components: dimensions, construction, release through the base, and the members a
// recognition or transformation component derives from its mean and covariance.
#include "engine/filters/vconv/cm_component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/filters/vconv/conversion_model.h"
#include "engine/filters/vconv/tests/vconv_test_support.h"
#include "kelvo/kelvo_error.h"

namespace {

using trv_2_99_115::CMComponent;
using trv_2_99_115::CMRecoComponent;
using trv_2_99_115::CMTransfoComponent;
using vconv_test::Matrix;

constexpr double kTwoPi = 6.283185307179586;

// getDimension works from the length of the mean, so this call is what gives a component its size;
// it has to come before the component is prepared.
void setMean(CMComponent& c, int n) {
  c.mean.resize(n);
  for (int i = 0; i < n; ++i) c.mean[i] = 0.1f * static_cast<float>(i);
}

TEST(CMComponent, FreshComponentsAreEmpty) {
  CMRecoComponent reco;
  CMTransfoComponent transfo;
  for (const CMComponent* c :
       {static_cast<const CMComponent*>(&reco), static_cast<const CMComponent*>(&transfo)}) {
    EXPECT_EQ(c->getDimension(), 0);
    EXPECT_EQ(c->gaussNorm, 0.0);
    EXPECT_EQ(c->mean.size(), 0);
    EXPECT_FALSE(c->mean.iscol());
    // A default matrix is 0 x 1 with no storage, not 0 x 0, so emptiness shows in the row count
    // and never in the column count.
    for (const Matrix* m :
         {&c->cholFactor, &c->invCholFactor, &c->transformation, &c->covariance}) {
      EXPECT_EQ(m->nrows(), 0);
      EXPECT_EQ(m->ncols(), 1);
      EXPECT_EQ(m->data(), nullptr);
    }
  }
}

TEST(CMComponent, DimensionOfEachKind) {
  const struct {
    int length, reco, transfo;
  } cases[] = {{20, 20, 10}, {21, 21, 10}, {1, 1, 0}, {2, 2, 1}};
  // A recognition component takes the whole mean length as its dimension. A transformation
  // component's mean holds source and target one after the other, so its dimension is half the
  // length, rounded down: 21 gives 10 and 1 gives 0.
  for (const auto& c : cases) {
    CMRecoComponent reco;
    CMTransfoComponent transfo;
    setMean(reco, c.length);
    setMean(transfo, c.length);
    EXPECT_EQ(reco.getDimension(), c.reco) << c.length;
    EXPECT_EQ(transfo.getDimension(), c.transfo) << c.length;
  }
}

TEST(CMComponent, DeletionThroughTheBaseReleasesTheMembersButNotSharedStorage) {
  // Held by a base pointer on purpose: the reset below reaches the derived destructor and its
  // members only through a virtual base destructor.
  std::unique_ptr<CMComponent> c(new CMTransfoComponent);
  setMean(*c, 4);
  c->covariance = Matrix(4, 4, 2.0f);
  c->transformation = Matrix(2, 2, 3.0f);
  const Matrix kept(c->covariance);  // a further share of the covariance's storage
  c.reset();
  // The component is gone by now, so the shape and the sixteen values can only come from storage
  // that `kept` still owns. Had the release freed the shared block, these reads would touch freed
  // memory.
  ASSERT_EQ(kept.nrows(), 4);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(kept.data()[k], 2.0f);
}

// Fills a recognition component with a random covariance and completes it.
CMRecoComponent* preparedReco(std::mt19937& gen, int d, CMRecoComponent& reco) {
  // The mean goes first because prepareRecoComponent checks the covariance against the dimension,
  // which comes from the mean.
  setMean(reco, d);
  reco.covariance = vconv_test::randomSpd(gen, d);
  trv_2_99_115::prepareRecoComponent(reco);
  return &reco;
}

TEST(CMComponent, RecognitionComponentOfDimension20) {
  std::mt19937 gen(2020);
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE(trial);
    CMRecoComponent reco;
    preparedReco(gen, 20, reco);
    const int d = 20;
    const Matrix& r = reco.cholFactor;
    const Matrix& ri = reco.invCholFactor;
    ASSERT_EQ(r.nrows(), d);
    ASSERT_EQ(ri.nrows(), d);
    ASSERT_EQ(ri.ncols(), d);
    // Two identities fix the factors and their orientation: cholFactor' cholFactor gives the
    // covariance back, and cholFactor invCholFactor gives the identity. The first sums over the
    // row index k of both operands, so a factor stored transposed would fail. Sums run in long
    // double to keep the check's own rounding far below the 1e-5 tolerance.
    for (int i = 0; i < d; ++i) {
      for (int j = 0; j < d; ++j) {
        long double rtr = 0.0L, rri = 0.0L;
        for (int k = 0; k < d; ++k) {
          rtr += static_cast<long double>(r(k, i)) * r(k, j);
          rri += static_cast<long double>(r(i, k)) * ri(k, j);
        }
        EXPECT_NEAR(static_cast<double>(rtr), reco.covariance(i, j), 1e-5) << i << "," << j;
        EXPECT_NEAR(static_cast<double>(rri), i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
      }
    }
    // The density integrates to 1: gaussNorm (2 pi)^(d/2) sqrt(det covariance) = 1.
    const long double det = vconv_test::determinantLong(vconv_test::toLong(reco.covariance));
    const double integral =
        reco.gaussNorm * std::pow(kTwoPi, 0.5 * d) * static_cast<double>(std::sqrt(det));
    EXPECT_NEAR(integral, 1.0, 1e-4);
  }
}

TEST(CMComponent, RecognitionDensityIntegratesToOneOnAGrid) {
  CMRecoComponent reco;
  setMean(reco, 2);
  // The off-diagonal 0.6 makes the density tilted, so a transposed inverse factor would change the
  // sum. The determinant is 0.5 * 2 - 0.36 = 0.64, its root 0.8, and gaussNorm should come near 1
  // / (2 pi * 0.8) = 0.199.
  reco.covariance = Matrix(2, 2, 0.0f);
  reco.covariance(0, 0) = 0.5f;
  reco.covariance(1, 1) = 2.0f;
  reco.covariance(0, 1) = reco.covariance(1, 0) = 0.6f;
  trv_2_99_115::prepareRecoComponent(reco);
  // gaussNorm * exp(-0.5 |(x - mean) invCholFactor|^2) summed over a fine grid.
  const double h = 0.02;
  // The ranges reach more than 8 standard deviations from the mean on both axes (about 0.71 and
  // 1.41), so the cut-off tails are negligible against the 1e-4 tolerance.
  double sum = 0.0;
  for (double x0 = -8.0; x0 <= 8.0; x0 += h) {
    for (double x1 = -12.0; x1 <= 12.0; x1 += h) {
      const double v0 = x0 - reco.mean[0];
      const double v1 = x1 - reco.mean[1];
      // The deviation is a row vector multiplied from the left, so each y is a sum down one column
      // of invCholFactor. The squared length of y is then v covariance^-1 v'.
      const double y0 = v0 * reco.invCholFactor(0, 0) + v1 * reco.invCholFactor(1, 0);
      const double y1 = v0 * reco.invCholFactor(0, 1) + v1 * reco.invCholFactor(1, 1);
      sum += std::exp(-0.5 * (y0 * y0 + y1 * y1));
    }
  }
  // Each grid point stands for a cell of area h * h, which turns the sum into an integral.
  EXPECT_NEAR(reco.gaussNorm * sum * h * h, 1.0, 1e-4);
}

TEST(CMComponent, DiagonalRecognitionCovariance) {
  CMRecoComponent reco;
  setMean(reco, 2);
  reco.covariance = Matrix(2, 2, 0.0f);
  reco.covariance(0, 0) = 4.0f;
  reco.covariance(1, 1) = 9.0f;
  trv_2_99_115::prepareRecoComponent(reco);
  // The roots of 4 and 9 are exact in single precision, so plain equality holds. The square root
  // of the determinant is 2 * 3 = 6, which gives 1 / (6 * 2 pi) for gaussNorm; 1/3 has to be
  // rounded and gets the tolerant comparison.
  EXPECT_EQ(reco.cholFactor(0, 0), 2.0f);
  EXPECT_EQ(reco.cholFactor(1, 1), 3.0f);
  EXPECT_DOUBLE_EQ(reco.gaussNorm, 1.0 / (6.0 * kTwoPi));
  EXPECT_FLOAT_EQ(reco.invCholFactor(1, 1), 1.0f / 3.0f);
}

TEST(CMComponent, TransformationIsTheTransposedRegression) {
  std::mt19937 gen(7);
  const int d = 6;
  CMTransfoComponent t;
  // The mean covers source and target, 12 values for d = 6, and the covariance is 12 x 12 to
  // match. Its first d rows and columns belong to the source, the last d to the target.
  setMean(t, 2 * d);
  t.covariance = vconv_test::randomSpd(gen, 2 * d);
  trv_2_99_115::prepareTransfoComponent(t);
  const vconv_test::LMatrix g = vconv_test::toLong(t.covariance);
  vconv_test::LMatrix sxx(d, std::vector<long double>(d)), syx = sxx;
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) {
      sxx[i][j] = g[i][j];
      syx[i][j] = g[d + i][j];
    }
  }
  // w = Syx Sxx^-1 maps a source column vector to the target.
  const vconv_test::LMatrix w = vconv_test::multiply(syx, vconv_test::inverseLong(sxx));
  ASSERT_EQ(t.transformation.nrows(), d);
  ASSERT_EQ(t.transformation.ncols(), d);
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) {
      // The indices of w are swapped because the component stores the transpose, the form that
      // multiplies a source row vector from the right.
      EXPECT_NEAR(t.transformation(i, j), static_cast<double>(w[j][i]), 1e-4) << i << "," << j;
    }
  }
}

TEST(CMComponent, PreparingRefusesMismatchedCovariances) {
  CMRecoComponent reco;
  setMean(reco, 3);
  reco.covariance = Matrix(2, 2, 1.0f);
  try {
    trv_2_99_115::prepareRecoComponent(reco);
    ADD_FAILURE();
  } catch (const kelvo::error& e) {
    EXPECT_STREQ(e.what(),
                 "kelvo error: prepareRecoComponent:: covariance is 2 x 2, the dimension needs "
                 "3 x 3\n");
  }
  // This covariance has the right shape and passes the size check, so the refusal comes from the
  // factorisation. cholFactor still being empty shows that no factor is stored before the failure.
  reco.covariance = Matrix(3, 3, 0.0f);  // not positive definite
  EXPECT_THROW(trv_2_99_115::prepareRecoComponent(reco), kelvo::error);
  EXPECT_EQ(reco.cholFactor.nrows(), 0);

  CMTransfoComponent t;
  // Four mean values mean dimension 2 and a 4 x 4 joint covariance, so 3 x 3 is refused and
  // transformation stays empty.
  setMean(t, 4);
  t.covariance = Matrix(3, 3, 1.0f);
  EXPECT_THROW(trv_2_99_115::prepareTransfoComponent(t), kelvo::error);
  EXPECT_EQ(t.transformation.nrows(), 0);
}

}  // namespace
