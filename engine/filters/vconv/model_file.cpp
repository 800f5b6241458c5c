/*
 * Builds a ConversionModel from a binary file in a single forward pass. ModelFileReader hands out
 * integers and floats while tracking the bytes left, readMeanAndCovariance fills the part that
 * both kinds of component share, and loadConversionModel drives them in file order before deriving
 * the global statistics. The fields carry no tags, so the sequence of reads is itself the format:
 * adding, dropping or swapping one shifts everything after it. Once the file is open, refusals go
 * through fail, which throws; the unfinished model is held by a unique_ptr, so it is freed and the
 * caller never receives a partial one.
 */
#include "engine/filters/vconv/model_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/core/input_files.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/trv_error.h"
#include "engine/util/util.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr const char kModelLoadLocation[] = "VConv_Filtre::loadModel";

// Sequential reader of the model file that knows how many bytes are left, so that every count
// is checked before it is allocated and every shortfall is reported with what was being read.
class ModelFileReader {
 public:
  ModelFileReader(const std::string& path) : mPath(path) {
    noteInputFile(path);
    // The reader checks every count against the bytes left, which a pipe cannot tell.
    if (notRegularFileKey(path) != nullptr) {
      throw ParameterFileError(kModelLoadLocation,
                               formatString(getMessage("brkpf:notregular"), path.c_str()), -1);
    }
    refuseSoundFile(path, "-Fvconv", "a conversion model");
    mStream.open(path, std::ios::binary);
    if (!mStream) {
      throw ParameterFileError(
          kModelLoadLocation, formatString(getMessage("filtre-vconv:modelopen"), path.c_str()), -1);
    }
    // The size is measured once, here. If tellg fails it gives -1, which leaves mLeft at 0, so the
    // first read reports that the file ends before the version.
    mStream.seekg(0, std::ios::end);
    const std::streamoff size = mStream.tellg();
    mStream.seekg(0, std::ios::beg);
    mLeft = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  }

  // Does not return, so code after a failed check can rely on the checked condition without an
  // else branch.
  [[noreturn]] void fail(const std::string& what) const {
    throw ParameterFileError(
        kModelLoadLocation,
        formatString(getMessage("filtre-vconv:modelbad"), mPath.c_str(), what.c_str()), -1);
  }

  // Assembles the value from its bytes, lowest first, so the result does not depend on the host's
  // byte order: 02 01 00 00 gives 2 + 1 * 256 = 258. The copy into a signed integer keeps the bit
  // pattern, so FF FF FF FF reads as -1, and a count like that is left to the caller's range
  // check.
  std::int32_t readInt(const char* what) {
    unsigned char b[4];
    readBytes(b, 4, what);
    const std::uint32_t u =
        static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
        (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    std::int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }

  // A float64 narrowed to float; a value that is not finite after narrowing is refused.
  float readReal(const char* what) {
    unsigned char b[8];
    readBytes(b, 8, what);
    std::uint64_t u = 0;
    // Runs from the last byte to the first so that b[0] ends up in the lowest place.
    for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
    double d;
    std::memcpy(&d, &u, sizeof d);
    // Narrowing comes before the test: 1e300 is finite as a double but becomes infinite as a float
    // and is refused, while 1e-60 becomes 0 and passes.
    const float f = static_cast<float>(d);
    if (!std::isfinite(f)) fail(std::string(what) + " holds a value that is not finite");
    return f;
  }

  // Refuses a count of `count` doubles that the rest of the file cannot hold, before it is
  // allocated.
  void requireReals(std::uint64_t count, const char* what) const {
    // Dividing the bytes left, not multiplying the count, keeps a huge count from overflowing.
    // With 20 bytes left, 20 / 8 = 2, so 2 values pass and 3 are refused. Nothing is consumed
    // here.
    if (count > mLeft / 8) fail(std::string("the file ends before ") + what);
  }

 private:
  void readBytes(unsigned char* b, std::size_t n, const char* what) {
    // The byte count is tested first, so a short file is refused without touching the stream; the
    // stream's own result still catches a read that fails for another reason.
    if (mLeft < n || !mStream.read(reinterpret_cast<char*>(b), static_cast<std::streamsize>(n))) {
      fail(std::string("the file ends before ") + what);
    }
    mLeft -= n;
  }

  std::string mPath;
  std::ifstream mStream;
  // Bytes not yet read. Only readBytes lowers it, and only after a successful read, which keeps
  // requireReals in step with the stream position.
  std::uint64_t mLeft = 0;
};

// The mean (n values) and covariance (n x n, stored row by row) of one component.
void readMeanAndCovariance(ModelFileReader& r, CMComponent& c, int n, const char* meanWhat,
                           const char* covWhat) {
  // Both callers have already refused n below 1, so this cast cannot wrap. Widening before
  // squaring keeps the product exact: n = 46340 gives 2147395600 and passes the element limit
  // below, 46341 gives 2147488281 and does not.
  const std::uint64_t un = static_cast<std::uint64_t>(n);
  r.requireReals(un, meanWhat);
  c.mean.resize(n);
  for (int i = 0; i < n; ++i) c.mean[i] = r.readReal(meanWhat);
  // The matrix indexes its elements with int.
  if (un * un > 2147483647ULL) r.fail(std::string(covWhat) + " has too many elements");
  // Checked only now that the mean has been consumed, so the bytes left are those available to the
  // covariance.
  r.requireReals(un * un, covWhat);
  c.covariance.resize(n, n);
  // The row loop must be the outer one to match the file; exchanging the loops would transpose any
  // block that is not symmetric.
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) c.covariance(row, col) = r.readReal(covWhat);
  }
}

// Messages count components from 1, so k = 0 gives "recognition component 1".
std::string componentText(const char* kind, int k) {
  return std::string(kind) + " component " + std::to_string(k + 1);
}

}  // namespace

std::unique_ptr<ConversionModel> loadConversionModel(const std::string& path) {
  printToErrorFile(false, "Loading conversion model from %s ...\n", path.c_str());
  auto model = std::make_unique<ConversionModel>();
  ModelFileReader r(path);

  const int version = r.readInt("the version");
  printToErrorFile(false, "    File version: %i\n", version);
  // Every version is read in the one layout this loader knows, that of version 1: another is
  // loaded all the same, and said so.
  if (version != 1) {
    printToErrorFile(false,
                     "    warning: file version %i is read as version 1, the only layout this "
                     "filter knows\n",
                     version);
  }
  const int K = r.readInt("the number of components");
  // This test cannot be left to requireReals: a K of 0 would pass there, and jointDim would stay 0
  // with no component to average.
  if (K < 1) r.fail("the number of components is " + std::to_string(K));
  printToErrorFile(false, "    Number of components=%i", K);
  r.requireReals(static_cast<std::uint64_t>(K), "the priors");
  model->mPriors.resize(K);
  printToErrorFile(false, ", priors: ");
  for (int k = 0; k < K; ++k) {
    const float p = r.readReal("the priors");
    if (p < 0.0f) r.fail("prior " + std::to_string(k + 1) + " is negative");
    model->mPriors[k] = p;
    printToErrorFile(false, "%f ", static_cast<double>(p));
  }
  printToErrorFile(false, "\n");

  // Holds the dimension of the first component, which the later ones must match; at k = 0 there is
  // nothing to compare with yet.
  int recoDim = 0;
  for (int k = 0; k < K; ++k) {
    auto c = std::make_unique<CMRecoComponent>();
    printToErrorFile(false, "    Loading recognition component:");
    const std::string name = componentText("recognition", k);
    const int D = r.readInt("a recognition dimension");
    if (D < 1) r.fail(name + " has the dimension " + std::to_string(D));
    if (k > 0 && D != recoDim) {
      r.fail(name + " has the dimension " + std::to_string(D) + ", the first one " +
             std::to_string(recoDim));
    }
    recoDim = D;
    printToErrorFile(false, " dimension=%i", D);
    readMeanAndCovariance(r, *c, D, "a recognition mean", "a recognition covariance");
    printToErrorFile(false, ", comp Cholesky decomposition");
    // Both progress texts come out before the one call that follows, so a refused component leaves
    // its line without ", loaded.".
    printToErrorFile(false, ", comp temporary variables");
    // The numeric error is turned into a ParameterFileError that names the component, so a bad
    // covariance is reported as a fault of the file.
    try {
      prepareRecoComponent(*c);
    } catch (const kelvo::error& e) {
      r.fail(name + ": " + e.what());
    }
    printToErrorFile(false, ", loaded.\n");
    // Added only once it is complete, and in file order, so index k here belongs with prior k.
    model->mRecoComponents.push_back(std::move(c));
  }
  printToErrorFile(false, "    %i recognition components loaded.\n",
                   static_cast<int>(model->mRecoComponents.size()));

  int jointDim = 0;
  for (int k = 0; k < K; ++k) {
    auto c = std::make_unique<CMTransfoComponent>();
    printToErrorFile(false, "    Loading transformation component: ");
    const std::string name = componentText("transformation", k);
    const int N = r.readInt("a transformation dimension");
    if (N < 2 || N % 2 != 0) r.fail(name + " has the joint dimension " + std::to_string(N));
    if (k > 0 && N != jointDim) {
      r.fail(name + " has the joint dimension " + std::to_string(N) + ", the first one " +
             std::to_string(jointDim));
    }
    // Together with the test above, this makes N a multiple of 4: 48 converts 24 values and
    // passes, 50 would convert 25 and is refused, and 4 is the smallest N accepted.
    if ((N / 2) % 2 != 0) {
      r.fail(name + " converts " + std::to_string(N / 2) +
             " values; the converted dimension must be even");
    }
    jointDim = N;
    printToErrorFile(false, " dimension=%i", N / 2);
    readMeanAndCovariance(r, *c, N, "a transformation mean", "a transformation covariance");
    printToErrorFile(false, ", comp Transformation matrix");
    try {
      prepareTransfoComponent(*c);
    } catch (const kelvo::error& e) {
      r.fail(name + ": " + e.what());
    }
    printToErrorFile(false, ", loaded.\n");
    model->mTransfoComponents.push_back(std::move(c));
  }
  printToErrorFile(false, "    %i transformation components loaded.\n",
                   static_cast<int>(model->mTransfoComponents.size()));

  // Global parameters: the prior-weighted mixture mean and covariance, the priors as read.
  printToErrorFile(false, "Compute global parameters");
  const int N = jointDim;
  model->mGlobalMean.resize(N);
  for (int i = 0; i < N; ++i) model->mGlobalMean[i] = 0.0f;
  // The mean has to be complete over all K components before the covariance loop starts, because
  // the deviations there are taken from the final mean.
  for (int k = 0; k < K; ++k) {
    const float w = model->mPriors[k];
    const CMComponent& c = *model->mTransfoComponents[k];
    for (int i = 0; i < N; ++i) model->mGlobalMean[i] += w * c.mean[i];
  }
  model->mGlobalCovariance.resize(N, N);
  // The columns are the outer loop because the matrix is stored by columns, so the inner loop
  // walks adjacent elements. The zeros are needed since the sums below only add.
  for (int j = 0; j < N; ++j) {
    for (int i = 0; i < N; ++i) model->mGlobalCovariance(i, j) = 0.0f;
  }
  // Each component contributes its own covariance plus the spread of its mean around the global
  // one. With two priors of 0.5, variances of 1 and means 0 and 2, the global mean is 1 and the
  // variance is 0.5 * (1 + 1) + 0.5 * (1 + 1) = 2.
  for (int k = 0; k < K; ++k) {
    const float w = model->mPriors[k];
    const CMComponent& c = *model->mTransfoComponents[k];
    for (int j = 0; j < N; ++j) {
      const float dj = c.mean[j] - model->mGlobalMean[j];
      for (int i = 0; i < N; ++i) {
        const float di = c.mean[i] - model->mGlobalMean[i];
        model->mGlobalCovariance(i, j) += w * (c.covariance(i, j) + di * dj);
      }
    }
  }
  printToErrorFile(false, ", comp LC matrix");
  // Runs last, when the priors, components and global statistics are all in place.
  try {
    computeLCMatrix(*model);
  } catch (const kelvo::error& e) {
    r.fail(std::string("the global covariance: ") + e.what());
  }
  printToErrorFile(false, ", done.\n");
  printToErrorFile(false,
                   "[AVOID_LOWPROBS defined] Components with low observation probabilities will be "
                   "skipped (may result in unpredictible computation time).\n");
  printToErrorFile(true, "%s", "");
  return model;
}

}  // namespace trv_2_99_115
