// The conversion model's LC matrix: the identity cases, a long-double oracle, the shape it
// leaves, its refusals, and the model's ownership of its components.
#include "engine/filters/vconv/conversion_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/filters/vconv/tests/vconv_test_support.h"
#include "kelvo/kelvo_error.h"

namespace {

using trv_2_99_115::CMRecoComponent;
using trv_2_99_115::CMTransfoComponent;
using trv_2_99_115::computeLCMatrix;
using trv_2_99_115::ConversionModel;
using vconv_test::LMatrix;
using vconv_test::Matrix;

// A model with one transformation component of dimension d and the global covariance g.
void setUp(ConversionModel& model, int d, const Matrix& g) {
  auto t = std::make_unique<CMTransfoComponent>();
  // A transformation component halves its mean length, so 2 * d values are needed to get dimension
  // d. The values themselves are left unset because the LC matrix is checked only against the
  // covariance and the coefficient.
  t->mean.resize(2 * d);
  model.mTransfoComponents.push_back(std::move(t));
  model.mGlobalCovariance = g;
}

// A random joint covariance with its cross blocks scaled by `cross` (0 removes them).
Matrix jointCovariance(std::mt19937& gen, int d, float cross) {
  // Both cross blocks get the same factor, which keeps the matrix symmetric. For a factor between
  // 0 and 1 the result is a mix of g and its block-diagonal part, both positive definite, so it
  // stays positive definite as well.
  Matrix g = vconv_test::randomSpd(gen, 2 * d);
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) {
      g(i, d + j) *= cross;
      g(d + i, j) *= cross;
    }
  }
  return g;
}

// An empty result means nothing was thrown; it matches none of the expected messages, so a missing
// refusal shows up as a mismatch.
std::string thrownBy(ConversionModel& model) {
  try {
    computeLCMatrix(model);
  } catch (const kelvo::error& e) {
    return e.what();
  }
  return "";
}

void expectIdentity(const Matrix& m, int d, double tol) {
  // A failed ASSERT leaves only this helper, not the calling test, but it does keep the loops from
  // reading past a matrix of the wrong shape.
  ASSERT_EQ(m.nrows(), d);
  ASSERT_EQ(m.ncols(), d);
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) EXPECT_NEAR(m(i, j), i == j ? 1.0 : 0.0, tol) << i << "," << j;
  }
}

TEST(LCMatrix, IdentityForAlphaZeroAndForUncorrelatedFeatures) {
  std::mt19937 gen(95);
  const int d = 20;
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE(trial);
    {
      ConversionModel model;
      setUp(model, d, jointCovariance(gen, d, 1.0f));
      // With alpha 0 the inner matrix Syy - alpha Syx Sxx^-1 Sxy is Syy itself, so the factor of
      // Syy meets its own inverse.
      model.mNormCoef = 0.0f;
      computeLCMatrix(model);
      expectIdentity(model.mLCMatrix, d, 1e-5);
    }
    // Without cross blocks the subtracted product is zero whatever alpha is. That is why even 3.0,
    // which could make the inner matrix indefinite for correlated features, is accepted here.
    for (float alpha : {0.5f, 0.95f, 1.0f, 3.0f}) {
      ConversionModel model;
      setUp(model, d, jointCovariance(gen, d, 0.0f));
      model.mNormCoef = alpha;
      computeLCMatrix(model);
      expectIdentity(model.mLCMatrix, d, 1e-5);
    }
  }
}

TEST(LCMatrix, MatchesALongDoubleComputation) {
  std::mt19937 gen(1995);
  for (int d : {1, 3, 10}) {
    // At alpha 1 the inner matrix is the full Schur complement of Sxx, still positive definite for
    // a positive definite g, so neither coefficient can trigger a refusal.
    for (float alpha : {0.95f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << "d=" << d << " alpha=" << alpha);
      ConversionModel model;
      setUp(model, d, jointCovariance(gen, d, 0.8f));
      model.mNormCoef = alpha;
      model.mLCMatrix = Matrix(3, 7, 5.0f);  // any previous shape
      computeLCMatrix(model);

      const LMatrix g = vconv_test::toLong(model.mGlobalCovariance);
      LMatrix sxx(d, std::vector<long double>(d)), sxy = sxx, syx = sxx, syy = sxx;
      for (int i = 0; i < d; ++i) {
        for (int j = 0; j < d; ++j) {
          sxx[i][j] = g[i][j];
          sxy[i][j] = g[i][d + j];
          syx[i][j] = g[d + i][j];
          syy[i][j] = g[d + i][d + j];
        }
      }
      // p2 is the part of the target covariance that the source explains. For d = 1 with unit
      // variances and correlation 0.9 it is 0.81; alpha 0.95 then leaves c = 0.2305, and the LC
      // value is 1 / sqrt(0.2305), about 2.08.
      const LMatrix p2 =
          vconv_test::multiply(syx, vconv_test::multiply(vconv_test::inverseLong(sxx), sxy));
      LMatrix c = syy;
      for (int i = 0; i < d; ++i) {
        for (int j = 0; j < d; ++j) c[i][j] -= static_cast<long double>(alpha) * p2[i][j];
      }
      const LMatrix want = vconv_test::multiply(
          vconv_test::choleskyLong(syy), vconv_test::inverseLong(vconv_test::choleskyLong(c)));
      ASSERT_EQ(model.mLCMatrix.nrows(), d);
      ASSERT_EQ(model.mLCMatrix.ncols(), d);
      // Entries grow as c approaches singularity, so the tolerances follow the largest expected
      // entry instead of being absolute.
      const double scale = static_cast<double>(vconv_test::maxAbs(want));
      for (int i = 0; i < d; ++i) {
        for (int j = 0; j < d; ++j) {
          EXPECT_NEAR(model.mLCMatrix(i, j), static_cast<double>(want[i][j]), 2e-4 * scale)
              << i << "," << j;
          // Upper triangular factors have an upper triangular inverse and product, so everything
          // below the diagonal must vanish; a lower triangular convention would fail here.
          if (i > j) {
            EXPECT_NEAR(model.mLCMatrix(i, j), 0.0, 1e-6 * scale);
          }
        }
      }
    }
  }
}

TEST(LCMatrix, RefusalsLeaveTheMatrixAsItWas) {
  std::mt19937 gen(3);
  const Matrix before(2, 2, 4.0f);
  // Each case starts from the same known 2 x 2 matrix of fours, so a resize or a partial write
  // before the throw would be noticed.
  auto check = [&](ConversionModel& model, const std::string& text) {
    model.mLCMatrix = before;
    EXPECT_EQ(thrownBy(model), text);
    ASSERT_EQ(model.mLCMatrix.nrows(), 2);
    ASSERT_EQ(model.mLCMatrix.ncols(), 2);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(model.mLCMatrix.data()[k], 4.0f);
  };
  {
    ConversionModel model;
    model.mGlobalCovariance = jointCovariance(gen, 2, 1.0f);
    check(model, "kelvo error: computeLCMatrix:: the model has no transformation component\n");
  }
  {
    ConversionModel model;
    // An empty covariance is reported by the slicing of its blocks, not by the dimension message
    // of the next case, so the two inputs give different texts.
    setUp(model, 2, Matrix());
    check(model, "kelvo error: Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  }
  {
    ConversionModel model;
    // Dimension 3 asks for 6 x 6, while jointCovariance with d = 2 delivers 4 x 4.
    setUp(model, 3, jointCovariance(gen, 2, 1.0f));
    check(model,
          "kelvo error: computeLCMatrix:: global covariance is 4 x 4, the dimension needs 6 x 6\n");
  }
  {
    // Strongly correlated source and target with a coefficient far above 1: the inner matrix
    // Syy - alpha Syx Sxx^-1 Sxy is indefinite.
    ConversionModel model;
    Matrix g(2, 2, 1.0f);
    // Here the inner matrix is the single number 1 - 5 * 0.9 * 0.9 = -3.05, which has no Cholesky
    // factor.
    g(0, 1) = g(1, 0) = 0.9f;
    setUp(model, 1, g);
    model.mNormCoef = 5.0f;
    check(model, "kelvo error: cholesky:: matrix is not positive definite");
  }
}

// A recognition component that records the order of its destruction.
struct RecordingReco : CMRecoComponent {
  // The log is held by reference and written in the destructor, so the vector has to outlive every
  // component that records into it.
  RecordingReco(std::vector<int>& log, int id) : log_(log), id_(id) {}
  ~RecordingReco() override { log_.push_back(id_); }
  std::vector<int>& log_;
  int id_;
};
// Its ids are offset by 10 in the test below, which lets one shared log show how the two kinds
// interleave.
struct RecordingTransfo : CMTransfoComponent {
  RecordingTransfo(std::vector<int>& log, int id) : log_(log), id_(id) {}
  ~RecordingTransfo() override { log_.push_back(id_); }
  std::vector<int>& log_;
  int id_;
};

TEST(ConversionModelRecord, FreshModelAndDeletionOrder) {
  // Declared outside the inner block so that it survives the model, whose destruction at the end
  // of that block fills it.
  std::vector<int> log;
  {
    ConversionModel model;
    EXPECT_EQ(model.mNormCoef, 0.95f);
    EXPECT_EQ(model.mPriors.size(), 0);
    EXPECT_EQ(model.mPosteriors.size(), 0);
    EXPECT_EQ(model.mGlobalCovariance.nrows(), 0);
    for (int k = 1; k <= 3; ++k) {
      model.mRecoComponents.push_back(std::make_unique<RecordingReco>(log, k));
      model.mTransfoComponents.push_back(std::make_unique<RecordingTransfo>(log, 10 + k));
    }
  }
  // The model releases its recognition components before its transformation components, and each
  // group from the last added to the first.
  EXPECT_EQ(log, std::vector<int>({3, 2, 1, 13, 12, 11}));
}

}  // namespace
