/*
 * Builds a voice conversion filter from its entry text and sizes its tables for the spectrum it
 * will work on. new_filtre_vconv runs the constructor, which parses the options, loads the model
 * and, when a coefficient was given, recomputes the model's normalisation matrix. connect later
 * calls fct_init and through it initSpectrumSize, because the bin grids, the Leja order and the
 * Newton start values need both the input's sample rate and the model's dimensions. The model must
 * therefore be in place before connect.
 */
#include "engine/filters/filtre-vconv.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <new>
#include <sstream>
#include <vector>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/trv_error.h"
#include "engine/filters/filter_factories.h"
#include "engine/filters/vconv/leja.h"
#include "engine/filters/vconv/model_file.h"
#include "engine/graph/connexion.h"
#include "engine/util/number_text.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// A normalisation that stretches the converted LSFs' deviations more than this is said.
constexpr double kNormStretchWarning = 2.0;

}  // namespace

namespace {

constexpr const char kVconvUnknownOption[] = "Conversion: unknown option after the comma.\n";

// The leading decimal number of `text` from `pos` (blanks skipped, an optional sign), read
// independently of the process locale; 0 when there is none. An infinity or NaN gives NaN, which
// the option check refuses as not finite.
double vconvLeadingNumber(const std::string& text, std::size_t pos) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
  const char* begin = text.data() + pos;
  const char* end = text.data() + text.size();
  if (numberFormAt(begin, end) == NumberForm::kNonFinite) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  double v = 0.0;
  return readDecimal(begin, end, &v) != nullptr ? v : 0.0;
}

// Reading stops at the first character that is not a digit, and text without digits gives 0. A
// value above the int range is clamped, 3000000000 becoming 2147483647, but one that overflows
// long long as well, such as 99999999999999999999, gives 0.
int vconvLeadingInt(const std::string& text, std::size_t pos) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  long long v = 0;
  const auto r = std::from_chars(text.data() + pos, text.data() + text.size(), v);
  if (r.ec != std::errc() || v > 2147483647LL) v = r.ec == std::errc() ? 2147483647LL : 0;
  return static_cast<int>(negative ? -v : v);
}

}  // namespace

VConv_Filtre::VConv_Filtre(const std::string& entry, std::vector<float>* sharedTemplate,
                           std::uint8_t* sharedPhaseFlag, bool applies, int combineMode, bool parse,
                           bool goBack, P_handle* handle, int channel, int inputIndex)
    : Module_Filtre_Mode(nullptr, sharedTemplate, sharedPhaseFlag, applies, combineMode, goBack,
                         handle, false, false, channel, inputIndex, 526) {
  mName = "voice conversion filter module";
  // Without parsing mModel stays null, and fct_init throws until a model has been set.
  if (!parse) return;
  const std::size_t comma = entry.find(',');
  // For "voice.mod,n,0.3" the path is "voice.mod" and the options are "n,0.3"; without a comma the
  // whole entry is the path.
  mModelPath = entry.substr(0, comma);
  if (comma != std::string::npos) parseOptions(entry.substr(comma + 1));
  printSettings();
  mModel = loadConversionModel(mModelPath);
  if (mNormOption > 0.0f) {
    mModel->mNormCoef = mNormOption;
    try {
      // The matrix goes with the coefficient, so it is computed again once mNormCoef is replaced.
      // A kelvo::error becomes a ParameterError that names the coefficient and the model.
      computeLCMatrix(*mModel);
    } catch (const kelvo::error& e) {
      std::ostringstream text;
      text.imbue(std::locale::classic());
      text << "Conversion: the global normalisation coefficient " << mNormOption
           << " does not suit the model <" << mModelPath << "> (" << e.what() << ").\n";
      throw ParameterError(text.str(), -1);
    }
  }
  tellNormalisationStretch();
}

VConv_Filtre::~VConv_Filtre() = default;

void VConv_Filtre::tellNormalisationStretch() const {
  // The global normalisation multiplies the converted LSFs' deviation from the target's mean by
  // its matrix: where the model's source and target covariances are alike, a coefficient near 1
  // stretches them far beyond any envelope (0.95: 4.5 times), and the output's level with them.
  if (!(mModel->mNormCoef > 0.0f)) return;
  const auto& lc = mModel->mLCMatrix;
  const int d = lc.nrows();
  if (d == 0 || lc.ncols() != d) return;
  // The largest stretch, the matrix's largest singular value, by power iteration on lc' lc.
  std::vector<double> v(static_cast<std::size_t>(d), 1.0 / std::sqrt(static_cast<double>(d)));
  std::vector<double> w(static_cast<std::size_t>(d));
  double stretch = 0.0;
  // Each pass computes w = lc' v and then v = lc w. As v enters with length 1, its length
  // afterwards approaches the square of the largest singular value, hence the root. For 4.5 times
  // the identity, norm is 20.25 and stretch 4.5.
  for (int iteration = 0; iteration < 50; ++iteration) {
    for (int i = 0; i < d; ++i) {
      double z = 0.0;
      for (int j = 0; j < d; ++j) z += lc(j, i) * v[static_cast<std::size_t>(j)];
      w[static_cast<std::size_t>(i)] = z;
    }
    double norm = 0.0;
    for (int j = 0; j < d; ++j) {
      double z = 0.0;
      for (int i = 0; i < d; ++i) z += lc(j, i) * w[static_cast<std::size_t>(i)];
      v[static_cast<std::size_t>(j)] = z;
      norm += z * z;
    }
    norm = std::sqrt(norm);
    if (!(norm > 0.0) || !std::isfinite(norm)) return;
    for (double& x : v) x /= norm;
    stretch = std::sqrt(norm);
  }
  if (stretch > kNormStretchWarning) {
    printMessage(getMessage("filtre-vconv:normstretch"), static_cast<double>(mModel->mNormCoef),
                 stretch, mModelPath.c_str());
  }
}

// Each turn handles one option and jumps behind the next comma, so leftover text inside an option
// is ignored and a later option overrides an earlier one. For "n,0.3" the first turn sets method 2
// and moves to index 2, the second sets mNormOption to 0.3. A trailing comma is accepted, an empty
// option between two commas is refused.
void VConv_Filtre::parseOptions(const std::string& options) {
  std::size_t i = 0;
  while (i < options.size()) {
    const char c = options[i];
    const auto at = [&](const char* key) { return options.compare(i, std::strlen(key), key) == 0; };
    // Only the first letter counts here and for n, so a new key starting with either letter must
    // be tested before these two branches.
    if (c == 'c') {
      mLsfMethod = 1;
    } else if (c == 'n') {
      mLsfMethod = 2;
    } else if (at("ord=")) {
      std::size_t v = i + 4;
      while (v < options.size() && options[v] == ' ') ++v;
      // "ord=a120" turns the automatic order on and sets mOrderParam to 120. "ord=a" alone reads
      // 0, which the check at the end refuses.
      if (v < options.size() && options[v] == 'a') {
        mAutoOrder = true;
        ++v;
      }
      mOrderParam = static_cast<float>(vconvLeadingNumber(options, v));
    } else if (at("f0sc=")) {
      mOrderScale = static_cast<float>(vconvLeadingNumber(options, i + 5));
    } else if (at("prec=")) {
      mPrecision = static_cast<float>(vconvLeadingNumber(options, i + 5));
    } else if (at("mode=")) {
      mEnvMode = vconvLeadingInt(options, i + 5);
    } else if (c >= '0' && c <= '9') {
      // A bare coefficient has to begin with a digit: ".5" or "-1" falls through to the error.
      mNormOption = static_cast<float>(vconvLeadingNumber(options, i));
    } else {
      throw ParameterError(kVconvUnknownOption, -1);
    }
    const std::size_t next = options.find(',', i);
    i = next == std::string::npos ? options.size() : next + 1;
  }
  // The order is the sample rate over these values: a zero, negative or infinite value would
  // give no order at all.
  if (!(mOrderParam > 0.0f) || !std::isfinite(mOrderParam) || !(mOrderScale > 0.0f) ||
      !std::isfinite(mOrderScale) || !std::isfinite(mPrecision) || !std::isfinite(mNormOption)) {
    throw ParameterError(
        "Conversion: ord= and f0sc= need a finite value above 0, prec= and the "
        "normalisation coefficient a finite value.\n\n",
        -1);
  }
}

void VConv_Filtre::printSettings() const {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << "Conversion using model: " << mModelPath << "\n";
  if (mNormOption > 0.0f) {
    s << "   Global normalisation coefficient= " << mNormOption << "\n";
  } else {
    // The model's own coefficient applies: say so rather than claim there is none.
    s << "   Global normalisation coefficient= 0.95 (the model's default)\n";
  }
  if (mLsfMethod == 1) {
    s << "   Using the companion matrix method (slow, but always stable)\n";
  } else {
    s << "   Using the Newton's method (fast, but unstable with high orders)\n";
  }
  if (mAutoOrder) {
    s << "   order automatic with minimum related to f0 below " << mOrderParam << "\n";
    s << "   order scaling factor  " << mOrderScale << "\n";
  } else {
    s << "   order fixed - max F0 for order " << mOrderParam << "\n";
  }
  s << "Conversion using model: " << mModelPath << "\n";
  std::fputs(s.str().c_str(), stderr);
}

void VConv_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-vconv:moduletype"));
  Module_Filtre_Mode::printInfo();
}

DataFrame* VConv_Filtre::connect(DataFrame* in) {
  if (in == nullptr) kelvo::KelvoError("There is no left connection.");
  Module_Filtre_Mode::connect(in);
  fct_init();
  return in;
}

int VConv_Filtre::fct_init() {
  if (mModel == nullptr) {
    throw InternalError("VConv_Filtre::fct_init", "no conversion model is loaded\n", -1);
  }
  // The bins run up to and including Nyquist, so 513 of them mean an FFT size of 1024. The null
  // check above must come first, as initSpectrumSize dereferences mModel.
  initSpectrumSize(static_cast<int>(mInput->fhead.sampleRate), 2 * nBins - 2);
  Module_Filtre::fct_init();
  return 1;
}

void VConv_Filtre::initSpectrumSize(int rate, int fftSize) {
  const int half = std::max(fftSize / 2, 0);
  const int bins = half + 1;
  mEnvelopeWarped.resize(bins);
  mConvEnvelopeWarped.resize(bins);
  mBinIndex.resize(bins);
  for (int k = 0; k < bins; ++k) mBinIndex[k] = static_cast<float>(k);

  // Linear up to the bin of 1 kHz, logarithmic above it, the Nyquist bin on itself.
  mWarpedBins.resize(bins);
  const float f = 1000.0f / static_cast<float>(rate);
  const double kneeD = std::min(static_cast<double>(half), static_cast<double>(fftSize * f));
  if (half < 1 || !(kneeD > 0.0)) {
    for (int k = 0; k < bins; ++k) mWarpedBins[k] = static_cast<float>(k);
  } else {
    // A makes the two branches meet at the knee and the curve end at half. At 44100 Hz and an FFT
    // size of 1024 the knee is bin 23.22, A about 0.186 and K 23: bin 23 maps to about 123.9, so
    // the range below 1 kHz gets some 5.4 times more room.
    const double A = (std::log(half / kneeD) + 1.0) * kneeD / half;
    const float kneeF = std::min(static_cast<float>(half), static_cast<float>(2 * half) * f);
    const int K = static_cast<int>(kneeF);
    for (int k = 0; k <= K; ++k) mWarpedBins[k] = static_cast<float>(k / A);
    for (int k = K + 1; k <= half; ++k) {
      mWarpedBins[k] = static_cast<float>((std::log(k / static_cast<double>(kneeF)) + 1.0) *
                                          (static_cast<double>(kneeF) / A));
    }
    // Set exactly, so that rounding cannot put the last position past the last bin.
    mWarpedBins[half] = static_cast<float>(half);
  }

  mTrueEnv.setMode(mEnvMode);
  mTrueEnv.setTiming(rate, fftSize);

  // To the error file: standard output may carry the sound.
  printToErrorFile(
      true, "%s",
      "[LSF_LEJA_REGULAR defined] Use an average Leja's order for any LSF set build from regularly "
      "spaced LSF. Faster than using the optimal Leja's order for each LSF set but sub-optimal "
      "(risks of numerical unstability)\n");

  const int R = mModel->mRecoComponents.front()->getDimension();
  const int T = mModel->mTransfoComponents.front()->getDimension();
  buildRegularLejaOrder(T, mLejaOrder);

  // Fills g with the centres of n equal cells between -1 and 1, rising. For n = 4 these are -0.75,
  // -0.25, 0.25 and 0.75, so no start value falls on an end of the interval.
  const auto grid = [](kelvo::KelvoVectorDC<double>& g, int n) {
    n = std::max(n, 0);
    g.resize(n);
    for (int i = 0; i < n; ++i) {
      const float m = static_cast<float>(i) + 0.5f;
      g[i] = static_cast<double>((m + m) / static_cast<float>(n) - 1.0f);
    }
  };
  // R counts the gain besides the LSFs, which is why 1 is taken off before halving; T counts LSFs
  // alone.
  grid(mNewtonStartSource1, (R - 1) / 2);
  grid(mNewtonStartSource2, (R - 1) / 2);
  grid(mNewtonStartTarget1, T / 2);
  grid(mNewtonStartTarget2, T / 2);
}

// At 44100 Hz with mOrderParam 140 and a scale of 1 the order is 22050 / 140 = 157.5, rounded to
// 158. In automatic mode an f0 below mOrderParam becomes the reference, so 100 Hz gives 221; a
// higher f0, or the -1 of a frame without one, leaves mOrderParam in place.
int VConv_Filtre::envelopeOrder(int rate, double f0) const {
  double reference = mOrderParam;
  if (mAutoOrder) {
    const double m = std::min(static_cast<double>(mOrderParam), f0);
    if (m > 0.0) reference = m;
  }
  const double order = rate * 0.5 / reference * mOrderScale;
  // The estimator caps the order at the spectrum's size; this cap only keeps the rounding defined.
  if (!(order < 1e6)) return 1000000;
  return static_cast<int>(std::lround(order));
}

Module* new_filtre_vconv(FilterRequest* request, std::vector<float>* sharedTemplate,
                         std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                         bool mayGoBack, P_handle* handle, int channel, int inputIndex) {
  try {
    const std::string entry = request != nullptr ? request->parameter : std::string();
    std::unique_ptr<VConv_Filtre> f(new VConv_Filtre(entry, sharedTemplate, sharedPhaseFlag, apply,
                                                     combine, true, mayGoBack, handle, channel,
                                                     inputIndex));
    // Ownership passes to the caller. Only a failed allocation is handled below; a ParameterError
    // from the constructor goes on to the caller.
    return f.release();
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-vconv:allocerror"));
  }
}

}  // namespace trv_2_99_115
