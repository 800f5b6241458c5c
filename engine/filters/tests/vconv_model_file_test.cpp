// The conversion-model file: fields read in their order and layout, the quantities computed at
// load against closed forms, and damaged files refused with an error naming the file and the fault.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/tests/filter_test_support.h"
#include "engine/filters/tests/vconv_model_writer.h"
#include "engine/filters/vconv/model_file.h"

namespace {

using namespace filter_test;
using vconv_model::ComponentData;
using vconv_model::ModelBytes;
using vconv_model::ModelData;

class VconvModelFile : public ::testing::Test {
 protected:
  void SetUp() override { loadEngineMessages(); }

  // Loads `bytes` as a model file; the loading texts are captured.
  std::unique_ptr<ConversionModel> load(const std::string& bytes, std::string* err = nullptr) {
    const std::string path = dir.write("model.bin", bytes);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    std::unique_ptr<ConversionModel> m;
    try {
      m = loadConversionModel(path);
    } catch (...) {
      testing::internal::GetCapturedStdout();
      const std::string e = testing::internal::GetCapturedStderr();
      if (err != nullptr) *err = e;
      throw;
    }
    testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = e;
    return m;
  }

  // Two components: recognition D = 2, transformation N = 4 (converted dimension 2).
  static ModelData twoComponents() {
    ModelData m;
    m.version = 7;
    m.priors = {0.25, 0.75};
    // Row by row: element (0, 1) is 1, element (1, 0) is 0.5; the factor reads the upper part.
    m.recognition.push_back({{0.5, 1.0}, {4.0, 1.0, 0.5, 9.0}});
    m.recognition.push_back({{-1.0, 2.0}, {4.0, 0.0, 0.0, 9.0}});
    m.transformation.push_back({{1.0, 2.0, 3.0, 4.0},
                                {2.0, 0.5, 1.0, 0.2,  //
                                 0.5, 1.0, 0.3, 0.4,  //
                                 1.0, 0.3, 3.0, 0.1,  //
                                 0.2, 0.4, 0.1, 2.0}});
    m.transformation.push_back({{-1.0, 0.0, 1.0, 2.0}, vconv_model::identity(4, 2.0)});
    return m;
  }

  trv_test::TempDirectory dir;
};

TEST_F(VconvModelFile, FieldsAndLoadTimeQuantitiesMatchTheirClosedForms) {
  const ModelData data = twoComponents();
  std::string err;
  const auto m = load(data.bytes(), &err);
  EXPECT_NE(err.find("    File version: 7\n    warning: file version 7 is read as version 1"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("    Number of components=2, priors: 0.250000 0.750000 \n"),
            std::string::npos);
  ASSERT_EQ(m->mRecoComponents.size(), 2u);
  ASSERT_EQ(m->mTransfoComponents.size(), 2u);
  EXPECT_EQ(m->mPriors[0], 0.25f);
  EXPECT_EQ(m->mPriors[1], 0.75f);

  const CMComponent& r0 = *m->mRecoComponents[0];
  EXPECT_EQ(r0.getDimension(), 2);
  EXPECT_EQ(r0.covariance(0, 1), 1.0f);
  EXPECT_EQ(r0.covariance(1, 0), 0.5f);
  // diag(4, 9): factor diag(2, 3), normalisation 1 / (6 * 2 pi).
  const CMComponent& r1 = *m->mRecoComponents[1];
  EXPECT_FLOAT_EQ(r1.cholFactor(0, 0), 2.0f);
  EXPECT_FLOAT_EQ(r1.cholFactor(1, 1), 3.0f);
  EXPECT_NEAR(r1.gaussNorm, 1.0 / (6.0 * 2.0 * M_PI), 1e-7 / (6.0 * 2.0 * M_PI));

  // Regression of component 1: transformation = (Syx * Sxx^-1)', Sxx = [[2, .5], [.5, 1]],
  // Syx = [[1, .3], [.2, .4]].
  const long double det = 2.0L * 1.0L - 0.25L;
  const long double sxxInv[2][2] = {{1.0L / det, -0.5L / det}, {-0.5L / det, 2.0L / det}};
  const long double syx[2][2] = {{1.0L, 0.3L}, {0.2L, 0.4L}};
  const CMComponent& t0 = *m->mTransfoComponents[0];
  EXPECT_EQ(t0.getDimension(), 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const long double w = syx[i][0] * sxxInv[0][j] + syx[i][1] * sxxInv[1][j];
      EXPECT_NEAR(t0.transformation(j, i), static_cast<double>(w), 1e-6) << i << "," << j;
    }
  }

  // Global mean and covariance with the priors as read.
  const ComponentData* c[2] = {&data.transformation[0], &data.transformation[1]};
  const double w[2] = {0.25, 0.75};
  for (int i = 0; i < 4; ++i) {
    const long double mean = w[0] * c[0]->mean[i] + w[1] * c[1]->mean[i];
    EXPECT_NEAR(m->mGlobalMean[i], static_cast<double>(mean), 1e-6) << i;
    for (int j = 0; j < 4; ++j) {
      long double cov = 0.0L;
      for (int k = 0; k < 2; ++k) {
        const long double mj = w[0] * c[0]->mean[j] + w[1] * c[1]->mean[j];
        cov += w[k] * (c[k]->covariance[i * 4 + j] + (c[k]->mean[i] - mean) * (c[k]->mean[j] - mj));
      }
      EXPECT_NEAR(m->mGlobalCovariance(i, j), static_cast<double>(cov), 1e-5) << i << "," << j;
    }
  }
  EXPECT_EQ(m->mNormCoef, 0.95f);
  EXPECT_EQ(m->mLCMatrix.nrows(), 2);
  EXPECT_EQ(m->mLCMatrix.ncols(), 2);
}

TEST_F(VconvModelFile, ASingularSourceBlockKeepsAFiniteRegression) {
  // Source features 0 and 1 always equal: Sxx = [[1, 1], [1, 1]], Syx = Sxx. The pseudo-inverse
  // gives the regression 0.5 [[1, 1], [1, 1]], which maps each source set onto itself.
  ModelData m;
  m.priors = {1.0};
  m.recognition.push_back({{0.0, 0.5, 1.0}, vconv_model::identity(3)});
  m.transformation.push_back({{0.5, 0.5, 0.5, 0.5},
                              {1.0, 1.0, 1.0, 1.0,  //
                               1.0, 1.0, 1.0, 1.0,  //
                               1.0, 1.0, 2.0, 1.0,  //
                               1.0, 1.0, 1.0, 2.0}});
  std::string err;
  const auto model = load(m.bytes(), &err);
  EXPECT_NE(err.find("Matrix is close to singular"), std::string::npos);
  const CMComponent& t = *model->mTransfoComponents[0];
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(t.transformation.data()[k], 0.5f, 1e-5f) << k;
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(model->mLCMatrix.data()[k])) << k;
}

TEST_F(VconvModelFile, DamagedFilesAreRefusedNamingTheFileAndTheFault) {
  const auto good = [] { return twoComponents(); };
  const std::string whole = good().bytes();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", "", "ends before the version"});
  cases.push_back({"no components", ModelBytes().i32(1).i32(0).bytes, "number of components is 0"});
  cases.push_back({"negative K", ModelBytes().i32(1).i32(-4).bytes, "number of components is -4"});
  cases.push_back({"K beyond the file", ModelBytes().i32(1).i32(0x7fffffff).f64(1).bytes,
                   "ends before the priors"});
  cases.push_back({"cut in a covariance", whole.substr(0, 8 + 16 + 4 + 16 + 20),
                   "ends before a recognition covariance"});
  cases.push_back({"cut in the last component", whole.substr(0, whole.size() - 1),
                   "ends before a transformation covariance"});
  {
    ModelData m = good();
    m.recognition[0].mean.clear();
    m.recognition[0].covariance.clear();
    cases.push_back({"dimension 0", m.bytes(), "recognition component 1 has the dimension 0"});
  }
  cases.push_back({"huge dimension", ModelBytes().i32(1).i32(1).f64(1).i32(1 << 30).f64(0).bytes,
                   "ends before a recognition mean"});
  {
    ModelData m = good();
    m.recognition[1] = {{1.0, 2.0, 3.0}, vconv_model::identity(3)};
    cases.push_back({"differing dimensions", m.bytes(),
                     "recognition component 2 has the dimension 3, the first one 2"});
  }
  {
    ModelData m = good();
    m.transformation[0] = {{1.0, 2.0, 3.0}, vconv_model::identity(3)};
    cases.push_back(
        {"odd joint dimension", m.bytes(), "transformation component 1 has the joint dimension 3"});
  }
  {
    ModelData m = good();
    m.transformation[0] = {std::vector<double>(6, 0.0), vconv_model::identity(6)};
    m.transformation[1] = m.transformation[0];
    cases.push_back({"odd converted dimension", m.bytes(), "converts 3 values"});
  }
  {
    ModelData m = good();
    m.priors[1] = nan;
    cases.push_back({"NaN prior", m.bytes(), "the priors holds a value that is not finite"});
  }
  {
    ModelData m = good();
    m.priors[0] = -0.25;
    cases.push_back({"negative prior", m.bytes(), "prior 1 is negative"});
  }
  {
    ModelData m = good();
    m.recognition[1].mean[0] = std::numeric_limits<double>::infinity();
    cases.push_back(
        {"infinite mean", m.bytes(), "a recognition mean holds a value that is not finite"});
  }
  {
    ModelData m = good();
    m.transformation[1].covariance[5] = 1e300;  // finite as a double, not as a float
    cases.push_back({"beyond single precision", m.bytes(),
                     "a transformation covariance holds a value that is not finite"});
  }
  {
    ModelData m = good();
    m.recognition[0].covariance = {1.0, 2.0, 2.0, 1.0};
    cases.push_back(
        {"not positive definite", m.bytes(),
         "recognition component 1: kelvo error: cholesky:: matrix is not positive definite"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = errorText<ParameterFileError>([&] { load(c.bytes); });
    EXPECT_NE(text.find(dir.path() + "/model.bin"), std::string::npos) << text;
    EXPECT_NE(text.find("is damaged"), std::string::npos) << text;
    EXPECT_NE(text.find(c.fault), std::string::npos) << text;
  }
  const std::string missing = errorText<ParameterFileError>([&] {
    testing::internal::CaptureStderr();
    try {
      loadConversionModel(dir.path() + "/none.bin");
    } catch (...) {
      testing::internal::GetCapturedStderr();
      throw;
    }
  });
  EXPECT_NE(missing.find("cannot open the conversion model <" + dir.path() + "/none.bin>"),
            std::string::npos)
      << missing;
}

}  // namespace
