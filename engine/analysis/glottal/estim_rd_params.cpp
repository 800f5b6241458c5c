// Settings of the Rd estimator: the option string, its checks, the derived tables and the
// settings printout.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/analysis/glottal/estim_rd_data.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// Turns an option string into settings, a grid of Rd values and the tables that the search and the
// smoothing read. initParams writes tokens into the members as it reads them, checks the combined
// result, and then derives data in a fixed order: grid size, grid, transition penalties, model
// table, normalised weights. A key that the string leaves out keeps its present value. The model
// table must come after the grid, because each of its rows belongs to one grid value. The printout
// reads the same members and changes nothing.
const char kInitLocation[] = "Error in EnvelopeProcessor::initParams::";

// A plain range test does not depend on the locale and is defined for negative char values, which
// std::isdigit does not accept.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number read as far as it goes from the first digit or "." at or after `from`; 0
// without one. A number too large for a double reads as infinity.
double readDecimal(const std::string& token, std::size_t from) {
  std::size_t i = from;
  while (i < token.size() && !isDigit(token[i]) && token[i] != '.') ++i;
  if (i >= token.size()) return 0.0;
  double value = 0.0;
  const char* first = token.data() + i;
  // Parsing stops at the first character that cannot continue the number, so trailing text such as
  // a unit is ignored. A lone "." is no number and ends up as 0 below.
  const auto result = std::from_chars(first, token.data() + token.size(), value);
  // std::from_chars leaves value untouched when the number is out of range, so the direction has
  // to come from the text: "1e999" becomes infinity and "1e-999" becomes 0.
  if (result.ec == std::errc::result_out_of_range) {
    // Distinguish overflow from underflow by the exponent's sign.
    const char* e = std::find_if(first, result.ptr, [](char c) { return c == 'e' || c == 'E'; });
    const bool tiny = e != result.ptr && e + 1 < result.ptr && e[1] == '-';
    return tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  if (result.ec != std::errc()) return 0.0;
  return value;
}

// A decimal integer read from the first character accepted by `starts`; 0 without one. Values
// beyond the int32 range are clamped to it.
template <class Starts>
int readInteger(const std::string& token, Starts starts) {
  std::size_t i = 0;
  while (i < token.size() && !starts(token[i])) ++i;
  if (i >= token.size()) return 0;
  // A minus sign can only be met here if the caller's predicate accepts it; with a digits-only
  // predicate the scan has already passed over it.
  const bool negative = token[i] == '-';
  if (negative) ++i;
  long long value = 0;
  bool any = false;
  for (; i < token.size() && isDigit(token[i]); ++i) {
    any = true;
    // The cap of 2^40 lies above the int range but far enough below the long long range that the
    // next multiplication by 10 cannot overflow. A number of any length therefore still reaches
    // the final clamp as too large.
    value = std::min<long long>(value * 10 + (token[i] - '0'), 1LL << 40);
  }
  if (!any) return 0;
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The method number packs two choices: odd or even selects the scheme named here, and 1-2 or 3-4
// selects the measure named by methodName. Method 4 thus prints the second scheme with regression.
const char* schemeName(int method) {
  switch (method) {
    case 1:
    case 3:
      return "(Sl/Sl-) / (G/Gl-)";
    case 2:
    case 4:
      return "(Sl/Gl) / (Sl/Gl)-";
    default:
      return "unknown";
  }
}

const char* methodName(int method) {
  switch (method) {
    case 1:
    case 2:
      return "MSP2DI";
    case 3:
    case 4:
      return "regression";
    default:
      return "unknown";
  }
}

}  // namespace

// Only stores the harmonic count; the grid and the tables stay empty until initParams builds them.
EstimRdData::EstimRdData(int tableHarmonics) : mTableHarmonics(tableHarmonics) {}

// The check comes before the assignment, so a rejected number leaves the earlier method in place.
// An optmet token without digits reads as 0 and is rejected here too.
void EstimRdData::setOptimizationMethod(int method) {
  if (method < 1 || method > 2) {
    throw ParameterError(
        "EstimRdData::setOptimizationMethod::error\n",
        formatString("Glottal RD parameter optimization method <%d> is invalid valid range is "
                     "[%d,%d] \n",
                     method, 1, 2),
        -1);
  }
  mOptimizationMethod = method;
}

// Settings are changed while the string is being parsed, so an exception does not restore the
// earlier values of keys already read.
void EstimRdData::initParams(const std::string& options) {
  // The position in this list is the case number in the switch below, so the two must be changed
  // together. Tokens are matched by prefix and the first hit wins; a key that is the beginning of
  // another would have to stand after it.
  static const char* const kKeys[] = {"rmax",   "rmin",  "rstep", "resmet", "optmet", "mhfreq",
                                      "mhpart", "ohmin", "ohmax", "wd2i0",  "wd2i1",  "wd2i2",
                                      "vit",    "vwei",  "ldt",   "v_estd", "v_rstd"};
  // 0 stands for no residual method requested, which later leaves both mResidualMethod and the
  // width of the model table as they are.
  int requestedMethod = 0;
  bool anyToken = false;
  std::size_t pos = 0;
  const std::size_t length = options.size();
  while (pos < length) {
    while (pos < length && std::strchr(",;/ ", options[pos]) != nullptr) ++pos;
    if (pos >= length) break;
    std::size_t end = pos;
    while (end < length && std::strchr(",;/", options[end]) == nullptr) ++end;
    // A space is skipped before a token but does not end one, so "rmin = 0.5; rmax = 2" gives two
    // tokens, each with its spaces inside.
    const std::string token = options.substr(pos, end - pos);
    pos = end;
    anyToken = true;

    int key = -1;
    for (int k = 0; k < static_cast<int>(sizeof kKeys / sizeof kKeys[0]); ++k) {
      if (token.compare(0, std::strlen(kKeys[k]), kKeys[k]) == 0) {
        key = k;
        break;
      }
    }
    auto digit = [](char c) { return isDigit(c); };
    switch (key) {
      case 0:
        mRdMax = readDecimal(token, 0);
        break;
      case 1:
        mRdMin = readDecimal(token, 0);
        break;
      case 2:
        mRdTol = readDecimal(token, 0);
        break;
      case 3:
        requestedMethod = readInteger(token, digit);
        if (requestedMethod % 2 != 0) {
          throw ParameterError(
              formatString("residual methods 1 and 3 are currently disabled "
                           "due to the fact they do not allow any significant computational "
                           "gains <%s>\n",
                           token.c_str()),
              -1);
        }
        break;
      case 4:
        setOptimizationMethod(readInteger(token, digit));
        break;
      case 5:
        mModelMaxFreq = static_cast<float>(readDecimal(token, 0));
        break;
      case 6:
        mModelMaxPart = readInteger(token, [](char c) { return isDigit(c) || c == '-'; });
        break;
      case 7:
        mOptimMinPart = readInteger(token, digit);
        break;
      case 8:
        mOptimMaxPart = readInteger(token, digit);
        break;
      case 9:
        // The scan starts behind the five letters of the key, because the key itself holds digits:
        // from position 0, "wd2i0=0.5" would read as 2.
        mWD2I0 = static_cast<float>(readDecimal(token, 5));
        break;
      case 10:
        mWD2I1 = static_cast<float>(readDecimal(token, 5));
        break;
      case 11:
        mWD2I2 = static_cast<float>(readDecimal(token, 5));
        break;
      case 12:
        // The presence of the token is enough; no value is read from it.
        mViterbi = true;
        break;
      case 13:
        // The separate flag tells a given exponent of 0 from no exponent at all.
        mObsWeightOn = 1.0f;
        mObsWeightExp = static_cast<float>(readDecimal(token, 0));
        break;
      case 14:
        mReplaceTimeDiff = readDecimal(token, 0);
        break;
      case 15:
        mRdErrStd = static_cast<float>(readDecimal(token, 0));
        break;
      case 16:
        mRdTransStd = readDecimal(token, 0);
        break;
      default:
        throw ParameterError(formatString("unknown parameter <%s> in the glottal parameter "
                                          "string <%s>\n",
                                          token.c_str(), options.c_str()),
                             -1);
    }
  }
  // An empty string is valid and goes on to the checks with the present settings, while one made
  // of separators alone, such as ";;", is refused.
  if (length > 0 && !anyToken) {
    throw ParameterError(
        "EstimRdData::initParams\n",
        formatString("bad parameter for envelope estimation: <%s>", options.c_str()), -1);
  }

  // The limit must exceed ohmax, not just equal it: with ohmax at 7, mhpart has to be 8 or more. A
  // limit of 0 or less means none and skips the test.
  if (mModelMaxPart > 0 && mOptimMaxPart >= mModelMaxPart) {
    throw ParameterError(kInitLocation,
                         formatString("number of harmonic partials to be extracted from the "
                                      "signal (%d) is required to be larger than number of "
                                      "partials to be used for rd analysis (%d) ",
                                      mModelMaxPart, mOptimMaxPart),
                         -1);
  }
  // The residual measure needs at least two harmonics, and the search a non-empty range of them.
  if (mOptimMinPart < 2) {
    throw ParameterError(kInitLocation,
                         formatString("smallest number of harmonic partials used for rd analysis "
                                      "(%d) is required to be at least 2 ",
                                      mOptimMinPart),
                         -1);
  }
  if (mOptimMaxPart < mOptimMinPart) {
    throw ParameterError(kInitLocation,
                         formatString("largest number of harmonic partials used for rd analysis "
                                      "(%d) is required to be at least the smallest (%d) ",
                                      mOptimMaxPart, mOptimMinPart),
                         -1);
  }
  // The negated comparison also catches not-a-number, and isfinite catches the infinity that
  // readDecimal returns for an oversized number. The step divides the range below, so 0 cannot
  // pass.
  if (!(mRdTol > 0.0) || !std::isfinite(mRdTol)) {
    throw ParameterError(kInitLocation,
                         formatString("Rd grid step (%g) is required to be a finite number "
                                      "larger than 0 ",
                                      mRdTol),
                         -1);
  }

  // An inverted range would leave the grid, the model table and the search without a value.
  if (!std::isfinite(mRdMin) || mRdMax < mRdMin) {
    throw ParameterError(kInitLocation,
                         formatString(getMessage("zuzoror-envrd:badrange"), mRdMin, mRdMax), -1);
  }
  // The smoothing divides by both standard deviations.
  if (mViterbi) {
    const std::pair<const char*, double> deviations[] = {{"v_estd", static_cast<double>(mRdErrStd)},
                                                         {"v_rstd", mRdTransStd}};
    for (const auto& [key, value] : deviations) {
      if (!(value > 0.0) || !std::isfinite(value)) {
        throw ParameterError(kInitLocation,
                             formatString(getMessage("zuzoror-envrd:badstd"), key, value), -1);
      }
    }
  }

  // Grid size: (rmax - rmin) / step rounded to nearest, plus one.
  const double steps = std::nearbyint((mRdMax - mRdMin) / mRdTol);
  // The grid and its model table (grid size x harmonics + 1, or grid size x grid size + 1 with
  // a residual method given) must stay within a bounded allocation.
  const double gridValues = steps + 1.0;
  // Sizes are worked out in double so that the product cannot overflow before it is compared. With
  // the default range, 520 steps make 521 grid values; a requested residual method then gives 522
  // columns, or 271962 elements.
  const double tableColumns =
      (requestedMethod > 0 ? gridValues : static_cast<double>(mTableHarmonics)) + 1.0;
  // An infinite or not-a-number rmax is caught here, since the range check above tests only rmin
  // for being finite.
  if (!std::isfinite(steps) || gridValues > kMaxRdGridSize ||
      (gridValues > 0.0 && tableColumns > 0.0 &&
       gridValues * tableColumns > static_cast<double>(kMaxRdModelTableElements))) {
    throw ParameterError(kInitLocation,
                         formatString("Rd grid from %g to %g in steps of %g holds too many values "
                                      "for its model table ",
                                      mRdMin, mRdMax, mRdTol),
                         -1);
  }
  // The range check has made steps at least 0, so equal limits give a grid of one value, and the
  // size limit keeps the result within int.
  mRdGridSize = static_cast<int>(std::max(steps + 1.0, -1.0));

  const int g = std::max(mRdGridSize, 0);
  mRdGrid.resize(g);
  // Each value is computed from its index, so rounding errors do not add up along the grid. The
  // last value is a whole number of steps from rmin and need not equal rmax: 0.3 to 1.0 in steps
  // of 0.4 gives 0.3, 0.7 and 1.1.
  for (int i = 0; i < g; ++i) mRdGrid[i] = static_cast<float>(i * mRdTol + mRdMin);
  if (mRdGridSize >= 1) {
    // One entry per signed grid distance: 3 values in steps of 0.01 give distances from -0.02 to
    // 0.02. The frame step is left out here, as decodeRdSequence scales the entries for each
    // transition.
    mRdSqDiff.resize(2 * mRdGridSize - 1);
    for (int j = 0; j < 2 * mRdGridSize - 1; ++j) {
      const double d = static_cast<double>(j - (mRdGridSize - 1)) * mRdTol;
      mRdSqDiff[j] = static_cast<float>(-(d * d));
    }
  } else {
    mRdSqDiff.resize(0);
  }

  // This width must agree with tableColumns in the size check above, and it must be set before
  // initModelTable reads it.
  if (requestedMethod > 0) {
    mResidualMethod = requestedMethod;
    if (mRdGridSize > 0) mTableHarmonics = mRdGridSize;
  }
  initModelTable();

  const float sum = mWD2I0 + mWD2I1 + mWD2I2;
  // An infinite weight would turn every normalised weight into 0 or not-a-number.
  if (!std::isfinite(sum)) {
    throw ParameterError(
        kInitLocation,
        formatString(getMessage("zuzoror-envrd:badweights"), static_cast<double>(mWD2I0),
                     static_cast<double>(mWD2I1), static_cast<double>(mWD2I2)),
        -1);
  }
  if (!(sum > 0.0f)) {
    throw ParameterError(kInitLocation,
                         formatString("part algo sum of weigts mWD2I0 + mWD2I1 + mWD2I2  (%g + %g "
                                      "+ %g) = %g < 0",
                                      static_cast<double>(mWD2I0), static_cast<double>(mWD2I1),
                                      static_cast<double>(mWD2I2), static_cast<double>(sum)),
                         -1);
  }
  // Scaling to a sum of 1 makes the total error a weighted mean of the three partial errors:
  // weights 2, 1 and 1 become 0.5, 0.25 and 0.25.
  const float inv = 1.0f / sum;
  mWD2I0 *= inv;
  mWD2I1 *= inv;
  mWD2I2 *= inv;
  // Set last, so that a first call that throws leaves it false.
  mInitialised = true;
}

void EstimRdData::print() const {
  printParameter("Glottic Puls Estimator :");
  printParameter("  Residual Method :  %s scheme with %s", schemeName(mResidualMethod),
                 methodName(mResidualMethod));
  // Only the second-difference measure of getResidualError uses the weights; the regression
  // measure ignores them.
  if (mResidualMethod == 1 || mResidualMethod == 2) {
    printParameter("  Weights D2I0/D2I1/D2I2 :  %g/%g/%g", static_cast<double>(mWD2I0),
                   static_cast<double>(mWD2I1), static_cast<double>(mWD2I2));
  }
  printParameter("  Optimization :  %s", mOptimizationMethod == 1   ? "Grid"
                                         : mOptimizationMethod == 2 ? "Brent"
                                                                    : "unknown");
  printParameter("  RdMin :  %g", mRdMin);
  printParameter("  RdMax :  %g", mRdMax);
  printParameter("  RdTol :  %g", mRdTol);
  printParameter("  model max freq :  %g", static_cast<double>(mModelMaxFreq));
  printParameter("  model max part :  %d", mModelMaxPart);
  printParameter("  optim min part :  %d", mOptimMinPart);
  printParameter("  optim max part :  %d", mOptimMaxPart);
  printParameter("  PreRemLips :  %d", mPreRemLips ? 1 : 0);
  if (mViterbi) {
    printParameter("  Viterbi Smoothing :  On");
    printParameter("    rd error std :  %f", static_cast<double>(mRdErrStd));
    printParameter("    rd trans std :  %f", mRdTransStd);
    // The replacement settings are printed only when smoothing is off.
    return;
  }
  printParameter("  Viterbi Smoothing :  Off");
  if (mReplaceTimeDiff > 0.0) {
    printParameter("  Replace unreliable: On ");
    printParameter("    replacement time diff :  %f", mReplaceTimeDiff);
  } else {
    printParameter("  Replace unreliable: Off ");
  }
}

// Each row holds the model spectrum of one grid Rd, each column one harmonic. getResidualError
// blends two neighbouring rows for an Rd between grid values, and computes the model directly when
// the table is empty or has too few columns.
void EstimRdData::initModelTable() {
  const int h = mTableHarmonics;
  if (h <= 0) {
    mModelTable.resize(0, 0);
    return;
  }
  const int g = std::max(mRdGridSize, 0);
  if (g == 0) {
    // No grid, no table: the residual measure then computes the model itself.
    mModelTable.resize(0, 0);
    return;
  }
  // Storage is kept when the shape is unchanged; the loop below overwrites every element anyway.
  if (mModelTable.nrows() != g || mModelTable.ncols() != h + 1) mModelTable.resize(g, h + 1);
  mModelSpectrum.resize(h + 1);
  fillHarmonicGrid(*this, h + 1);
  for (int r = 0; r < g; ++r) {
    float asymR;
    float teR;
    float taR;
    float eparR;
    lfTimingFromRd(mRdGrid[r], asymR, teR, taR);
    const float alphaR = getGlottPars(asymR, teR, taR, eparR);
    getGlottSpectrum(teR, asymR, taR, 1.0f, alphaR, eparR, mPreRemLips, mModelSpectrum);
    // The last column is made real: it keeps the magnitude and takes the sign of the real part, so
    // -3 + 4i becomes -5. Dividing by the larger part first avoids overflow in the squares, and
    // the test on big avoids 0 / 0.
    ComplexFloat& last = mModelSpectrum[h];
    const float are = std::fabs(last.re);
    const float aim = std::fabs(last.im);
    const float big = std::max(are, aim);
    const float small = std::min(are, aim);
    const float q = big > 0.0f ? small / big : 0.0f;
    const float mag = big * std::sqrt(1.0f + q * q);
    last = ComplexFloat(last.re > 0.0f ? mag : last.re == 0.0f ? 0.0f : -mag, 0.0f);
    for (int k = 0; k <= h; ++k) mModelTable(r, k) = mModelSpectrum[k];
  }
}

}  // namespace trv_2_99_115
