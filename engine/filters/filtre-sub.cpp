/*
 * Lowers each bin of a spectral frame by a gain computed from a noise template held in an SDIF
 * file. The constructor checks the template and reads its header, connect sizes the per-bin
 * buffers, and fct_read then loads one template frame at a time into curSpectrum, resampled when
 * its grid differs from that of the sound. fct_copy moves that frame to prevSpectrum before the
 * next read, and fct_interpol blends the two at curTime into noiseSpectrum.deviation and
 * noiseBase. run_ad turns these into gains, smooths them over frequency bands and over time, and
 * writes the output amplitudes. A channel whose template stream is empty sets emptyStream, and
 * run_ad then copies its frames unchanged.
 */
#include "engine/filters/filtre-sub.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "engine/analysis/exp_ps.h"
#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/filters/filter_factories.h"
#include "engine/graph/connexion.h"
#include "engine/util/util.h"
#include "sdif/c_functions.h"
#include "sdif/exceptions.h"
#include "sdif/matrix.h"
#include "sdif/selection.h"
#include "sdif/signature.h"

namespace trv_2_99_115 {

namespace {

// The floor of template values: e^-24, in double and in single precision.
constexpr double kSubFloor = 3.775134544279098e-11;
constexpr float kSubFloorF = 3.775134e-11f;
// Equals 2^-23, the spacing of single-precision numbers at 1. It serves as the zero test for
// `detect` and as the smallest divisor when a band's gain is averaged.
constexpr float kSubEpsilon = 1.1920929e-7f;
constexpr const char* kSubCtorLocation = " Subtract_Filtre::Subtract_Filtre\n";
constexpr const char* kSubReadLocation = "Subtract_Filtre::fct_read";

// The band edges in Hz after the first one (100 Hz).
constexpr double kSubBandEdges[] = {200,  300,  400,  510,  630,   770,   920,   1080,
                                    1270, 1480, 1720, 2000, 2320,  2700,  3150,  3700,
                                    4400, 5300, 6400, 7700, 12000, 15000, 20500, 27000};

// Builds a selection of SDIF signatures and marks it as in use, ready to be passed to the frame
// and matrix restrictions of openTemplate.
Dorsa::SelectionSet<unsigned int> subSignatures(std::initializer_list<const char*> names) {
  Dorsa::SelectionSet<unsigned int> set;
  for (const char* n : names) set.insert(SdifStringToSignature(n));
  set.SetInUse(true);
  return set;
}

// Keeps the logarithms taken later finite: zero, a value under the floor and NaN all become e^-24,
// whose logarithm is -24.
float subTemplateValue(double v) {
  return (v < kSubFloor || std::isnan(v)) ? kSubFloorF : static_cast<float>(v);
}

// NaN compares false and so gives 0 as well, which the gain rule relies on when it divides zero by
// zero.
float subPositiveMax(float a) {
  return a > 0.0f ? a : 0.0f;
}

}  // namespace

// Throws on every call, so the callers go on without a return of their own and may assume that the
// tested condition holds on the next line.
void Subtract_Filtre::fileError(const char* location, const char* key) const {
  throw ParameterFileError(location, formatString(getMessage(key), paramName()), -1);
}

// Opens the template as the last step, because openTemplate works from the paramFileName stored
// here and throws when the file cannot serve as a template.
Subtract_Filtre::Subtract_Filtre(const char* fileName, bool extra, bool detectDefault,
                                 const FilterRequest& request, bool goBack, P_handle* handle,
                                 int channel, int inputIndex)
    // The name may carry an SDIF selection after "::", which no text stream can open: the
    // template is opened through the SDIF layer only.
    : Module_Filtre(nullptr, goBack, handle, extra, false, channel, inputIndex, 524) {
  mName = "subtract filter module";
  if (fileName != nullptr) {
    paramFileName = fileName;
    hasParamFile = true;
    // Only the part before "::" names a file on disk. A name without "::" gives npos, and substr
    // then keeps the whole name.
    const std::string::size_type selection = paramFileName.find("::");
    const std::string plain = paramFileName.substr(0, selection);
    // A file that cannot be opened ends the run as for every filter's parameter file.
    std::FILE* probe = openParamFile(plain.c_str(), true);
    if (probe != nullptr) std::fclose(probe);
    seekable = true;
  }
  // Without a handle there is no shared list of real-time values, so a local vector takes its
  // place while the parameters are set up.
  std::vector<double> noHandleValues;
  std::vector<double>& rt = handle != nullptr ? handle->rtParams : noHandleValues;
  auto init = [&](ParameterHandler& p, const std::string& text, float value) {
    p.mParamString = text;
    p.initOrDefault(rt, channel, value);
  };
  // The order of the texts differs from the order of these calls: factor is texts[0] and detect is
  // texts[4]. With the defaults the noise level is taken once (alpha 1), no deviation is added
  // (factor 0), gains fall without delay (relax 0) and the attenuation stops at 120 dB.
  init(alpha, request.texts[1], 1.0f);
  init(beta, request.texts[2], 120.0f);
  init(relax, request.texts[3], 0.0f);
  init(factor, request.texts[0], 0.0f);
  init(detect, request.texts[4], detectDefault ? 1.0f : 0.0f);
  gamma = request.value;
  firstFrame = true;
  openTemplate(channel);
}

Subtract_Filtre::~Subtract_Filtre() = default;

// Reads the file up to its IAVS header frame and leaves the entity restricted to data frames, so
// that the first fct_read continues from there. Every failure leaves through fileError with a
// message key.
void Subtract_Filtre::openTemplate(int channel) {
  // The form is checked on the file's first bytes, and the file opened again to be read, which
  // a pipe or a device cannot give twice.
  if (const char* key = notRegularFileKey(paramFileName)) fileError(kSubCtorLocation, key);
  if (SdifCheckFileFormat(paramName()) == 0)
    fileError(kSubCtorLocation, "filtre-subtract:nosdiffile");
  sdifParams = true;
  try {
    if (!paramEntity.OpenRead(paramFileName)) {
      fileError(kSubCtorLocation, "filtre-subtract:nosdiffile");
    }
    Dorsa::SelectionSet<unsigned int> streams;
    // Taken before any stream restriction is set here, so `streams` holds what the file name
    // itself selected; it decides below whether a stream is chosen by channel.
    paramEntity.GetStreamSelection(streams);
    paramEntity.RestrictFrameSelection(subSignatures({"IAVS", "1AVS"}));
    paramEntity.RestrictMatrixSelection(subSignatures({"IAVS", "1AVS", "IGBF"}));
    if (mayGoBack) paramEntity.EnableFrameDir();
    // While the header is searched only IAVS matrices are wanted; the wider matrix selection comes
    // back once the rate and the channel count are known.
    paramEntity.RestrictMatrixSelection(subSignatures({"IAVS"}));
    Dorsa::SDIFFrame& frame = paramSdifFrame;
    bool header = false;
    while (paramEntity.ReadNextSelectedFrame(frame) > 0) {
      if (frame.GetSignature() == SdifStringToSignature("IAVS")) {
        header = true;
        break;
      }
    }
    if (!header || frame.GetNbMatrix() < 1) {
      fileError(kSubCtorLocation, "filtre-subtract:fileheaderr");
    }
    const Dorsa::SDIFMatrix& info = frame.GetMatrix(0);
    if (info.GetNbRows() < 1 || info.GetNbCols() < 1) {
      fileError(kSubCtorLocation, "filtre-subtract:fileheaderr");
    }
    // Row 0 of the header matrix holds the sample rate in column 0 and, when there is a second
    // column, the channel count in column 1. A header of one column counts as one channel.
    templateRate = info.GetFloat(0, 0);
    // A template without a positive, finite sample rate has no frequency grid.
    if (!(templateRate > 0.0) || !std::isfinite(templateRate)) {
      fileError(kSubCtorLocation, "filtre-subtract:fileheaderr");
    }
    const int channels = info.GetNbCols() >= 2 ? info.GetInt(0, 1) : 1;
    templateChannels = channels;
    paramEntity.ReestablishMatrixSelection();
    paramEntity.RestrictMatrixSelection(subSignatures({"1AVS", "IGBF"}));
    // Each fct_read takes the next selected frame as the next point in time, so a name that
    // selects several streams is refused.
    if (streams.size() > 1) fileError(kSubCtorLocation, "filtre-subtract:badstreamsel");
    // Without a selection in the name, a template of several channels is read by stream number:
    // channel 1 of the sound reads stream 1. channelStream records that choice, and fct_read uses
    // it to tell a silent channel from a missing one.
    if (streams.empty() && channels > 1) {
      Dorsa::SelectionSet<unsigned int> one;
      one.insert(static_cast<unsigned int>(channel));
      one.SetInUse(true);
      paramEntity.RestrictStreamSelection(one);
      channelStream = channel;
    } else if (streams.empty() && channel == 0) {
      // A template of one channel reads every stream; without any frame it is the template of
      // a silent sound, which has nothing to take away.
      channelStream = 0;
    }
    frame.ClearData();
  } catch (const Dorsa::SDIFEof&) {
    fileError(kSubCtorLocation, "filtre-subtract:fileempty");
  } catch (const Dorsa::SDIFException&) {
    fileError(kSubCtorLocation, "filtre-subtract:fileheaderr");
  }
}

// Splits the bins into bands whose edges are rounded to the nearest bin. At 44100 Hz with 513 bins
// the step is 43.07 Hz, so 100 Hz falls on bin 2 and 200 Hz on bin 5, giving the bands 0-1 and
// 2-4. Edges at or past the last bin count are skipped, so the bins from the last usable edge
// upward (476 to 512 here) belong to no band and keep their own gains.
void Subtract_Filtre::buildBands(std::vector<BinBand>& out, int bins, double rate) {
  if (bins < 2) return;
  const float binStep = static_cast<float>(rate / (2.0 * (bins - 1)));
  const double scale = 1.0 / static_cast<double>(binStep);
  auto bin = [scale](double f) { return static_cast<int>(std::nearbyint(f * scale)); };
  int e = bin(100.0);
  // With a coarse grid two edges can round to the same bin, or 100 Hz to bin 0. The band then has
  // last < first, and run_ad passes over it.
  out.push_back({0, e - 1});
  for (double f : kSubBandEdges) {
    const int b = bin(f);
    if (b < bins) {
      out.push_back({e, b - 1});
      e = b;
    }
  }
}

// The vectors are sized before fct_init is called, since fct_init only fills the elements that
// already exist.
DataFrame* Subtract_Filtre::connect(DataFrame* in) {
  DataFrame* result = Module_Filtre::connect(in);
  const std::size_t n = static_cast<std::size_t>(nBins);
  noiseSpectrum.deviation.resize(n, 0.0f);
  noiseSpectrum.level.resize(n, 0.0f);
  gain.resize(n, 0.0f);
  smoothedGain.resize(n, 0.0f);
  for (FilterSpectrum* s : {&prevSpectrum, &curSpectrum}) {
    s->deviation.resize(n, 0.0f);
    s->level.resize(n, 0.0f);
  }
  buildBands(bands, nBins, sampleRate);
  fct_init();
  return result;
}

// Puts the spectra back to a neutral start: level 1 and deviation at the floor.
int Subtract_Filtre::fct_init() {
  for (FilterSpectrum* s : {&prevSpectrum, &curSpectrum, &noiseSpectrum}) {
    std::fill(s->level.begin(), s->level.end(), 1.0f);
    std::fill(s->deviation.begin(), s->deviation.end(), kSubFloorF);
  }
  // An empty noiseBase makes addNoiseDeviation return early, so the levels of 1 set above stay in
  // force until fct_interpol has run.
  noiseBase.clear();
  if (emptyStream) return 1;  // started again (a seek back): there is still nothing to read
  Module_Filtre::fct_init();
  return 1;
}

// Linear interpolation of y over the ascending grid x at the m points xi. A query outside the grid
// keeps kInterpNoValue. With x = 0, 10, 20 and y = 1, 3, 7, the query 15 has two grid points at or
// below it, so L = 1, u = 0.5 and the result is 3 + 4 * 0.5 = 5.
std::vector<double> interp1q(const float* x, int n, const float* y, const float* xi, int m) {
  std::vector<double> result(static_cast<std::size_t>(std::max(m, 0)), kInterpNoValue);
  if (n < 1 || m < 1) return result;
  // Queries in ascending order, equal values in index order.
  std::vector<int> k(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) k[i] = i;
  // Sorted queries let the index j move through the grid once, forward only, instead of searching
  // anew for each query.
  std::stable_sort(k.begin(), k.end(), [xi](int a, int b) { return xi[a] < xi[b]; });
  // c: the number of grid points not above each query.
  std::vector<int> c(static_cast<std::size_t>(m));
  int j = 0;
  for (int q = 0; q < m; ++q) {
    const double s = xi[k[q]];
    while (j < n && static_cast<double>(x[j]) <= s) ++j;
    c[k[q]] = j;
  }
  for (int i = 0; i < m; ++i) {
    // A query exactly on the last grid point would count all n points and be dropped as outside.
    // Moving it back one places it at the end of the last interval, with u = 1.
    if (xi[i] == x[n - 1]) c[i] = n - 1;
    if (!(c[i] > 0 && c[i] < n)) continue;
    const int L = c[i] - 1;
    const double d = static_cast<float>(xi[i] - x[L]);
    const double w = static_cast<float>(x[L + 1] - x[L]);
    const double u = d / w;
    const double e = static_cast<float>(y[L + 1] - y[L]);
    result[i] = e * u + static_cast<double>(y[L]);
  }
  return result;
}

// Four logarithms at once: the float is split into exponent and mantissa, a polynomial gives log2
// of the mantissa, and the sum is multiplied by ln 2. For 8 the exponent field is 130 and the
// mantissa 1, so the result is (130 - 127 + 0) * 0.6931 = 2.079. Zero and denormals give
// -infinity, negative numbers and NaN give NaN.
void logFour(const float in[4], float out[4]) {
  const __m128 x = _mm_loadu_ps(in);
  const __m128i bits = _mm_castps_si128(x);
  __m128 m = _mm_castsi128_ps(
      _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x3FFFFFFF)), _mm_set1_epi32(0x3F800000)));
  // Mantissas above 1.23 are halved and the exponent offset drops from 127 to 126 to make up for
  // it. This keeps d between about -0.385 and 0.23, close to zero where the polynomial is used.
  // For 1.5, m becomes 0.75 and the result is (127 - 126 - 0.415) * 0.6931 = 0.405.
  const __m128 big = _mm_cmpgt_ps(m, _mm_set1_ps(1.23f));
  m = _mm_or_ps(_mm_and_ps(big, _mm_mul_ps(m, _mm_set1_ps(0.5f))), _mm_andnot_ps(big, m));
  const __m128 offset =
      _mm_or_ps(_mm_and_ps(big, _mm_set1_ps(126.0f)), _mm_andnot_ps(big, _mm_set1_ps(127.0f)));
  const __m128 d = _mm_sub_ps(m, _mm_set1_ps(1.0f));
  auto quad = [d](float a, float b) {
    return _mm_add_ps(_mm_mul_ps(_mm_add_ps(d, _mm_set1_ps(a)), d), _mm_set1_ps(b));
  };
  const __m128 q1 = quad(1.9233334f, 1.3161324f);
  const __m128 q2 = quad(0.6364446f, 1.1691042f);
  const __m128 q3 = quad(-1.9018832f, 1.040009f);
  const __m128 q4 = quad(-0.89276636f, 1.0581642f);
  const __m128 inner = _mm_mul_ps(_mm_mul_ps(d, _mm_set1_ps(-0.4259921f)), _mm_mul_ps(q2, q1));
  const __m128 L =
      _mm_mul_ps(d, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(q4, q3), inner), _mm_set1_ps(1.442695f)));
  const __m128i field = _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF));
  __m128 e = _mm_cvtepi32_ps(field);
  // A field of 0 covers zero and the denormals, a field of 255 infinity and NaN. NaN is set to
  // +infinity here for a moment, and the `valid` mask turns it back into NaN.
  const __m128 zero = _mm_castsi128_ps(_mm_cmpeq_epi32(field, _mm_setzero_si128()));
  const __m128 inf = _mm_castsi128_ps(_mm_cmpeq_epi32(field, _mm_set1_epi32(255)));
  e = _mm_or_ps(_mm_and_ps(zero, _mm_set1_ps(-INFINITY)), _mm_andnot_ps(zero, e));
  e = _mm_or_ps(_mm_and_ps(inf, _mm_set1_ps(INFINITY)), _mm_andnot_ps(inf, e));
  __m128 r = _mm_mul_ps(_mm_add_ps(_mm_sub_ps(e, offset), L), _mm_set1_ps(0.6931472f));
  // The comparison is false for negative numbers and for NaN, while -0 passes it and ends as
  // -infinity like +0.
  const __m128 valid = _mm_cmple_ps(_mm_setzero_ps(), x);
  r = _mm_or_ps(_mm_and_ps(valid, r),
                _mm_andnot_ps(valid, _mm_castsi128_ps(_mm_set1_epi32(0x7FC00000))));
  _mm_storeu_ps(out, r);
}

namespace {

// Natural logarithms of n floats: groups of four with logFour, the rest with logf.
void subLogs(const float* in, float* out, std::size_t n) {
  // For n = 10, logFour takes the first eight values and std::log the last two.
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) logFour(in + i, out + i);
  for (; i < n; ++i) out[i] = std::log(in[i]);
}

}  // namespace

// Resamples one column of template logarithms onto the sound's bins and returns to linear values.
// It needs templateFreqs and binFreqs filled beforehand and at least two bins.
void Subtract_Filtre::resampleColumn(const std::vector<float>& logValues, std::vector<float>& out) {
  const int bins = nBins;
  const int n = static_cast<int>(templateFreqs.size());
  const float step = static_cast<float>(nyquist / (bins - 1));
  int count = bins;
  // A template that ends below the sound's top bin covers only the first `count` bins. With a step
  // of 43.07 Hz and a template up to 8000 Hz, 8000 / 43.07 = 185.8 gives 186 bins, and the rest
  // get the floor.
  if (!(templateFreqs[n - 1] >= binFreqs[bins - 1])) {
    count = std::min(bins, static_cast<int>(templateFreqs[n - 1] / step) + 1);
  }
  const std::vector<double> values =
      interp1q(templateFreqs.data(), n, logValues.data(), binFreqs.data(), count);
  out.resize(static_cast<std::size_t>(bins));
  const double marker = kInterpNoValue;
  for (int i = 0; i < bins; ++i) {
    // A bin that the grid does not reach (the marker) gets the floor.
    out[i] =
        (i < count && values[i] != marker) ? static_cast<float>(std::exp(values[i])) : kSubFloorF;
  }
}

// Loads the next data frame into curSpectrum and its time into nextParamTime. Returns 1 when a
// frame, or the empty channel, was accepted and -1 at the end of the template; a malformed frame
// throws.
int Subtract_Filtre::fct_read() {
  Dorsa::SDIFFrame& frame = paramSdifFrame;
  const SdifSignature data = SdifStringToSignature("1AVS");
  for (;;) {
    if (paramEntity.eof() || paramEntity.ReadNextSelectedFrame(frame) <= 0) {
      if (!templateFrameRead && channelStream >= 0 && !emptyStream) {
        // A template without any frame of this channel's stream. A channel it counts was silent
        // when it was made (silence has no average, so its stream stays empty): the channel has
        // no noise to take away and passes unchanged. A channel beyond its count is refused,
        // named.
        if (channelStream >= templateChannels) {
          throw ParameterFileError(kSubReadLocation,
                                   formatString(getMessage("filtre-subtract:nochannelframe"),
                                                paramName(), channelStream + 1, channelStream),
                                   -1);
        }
        // Said, since a template cut short or made of other channels looks the same.
        printMessage(getMessage("filtre-subtract:emptychannel"), paramName(), channelStream + 1,
                     channelStream);
        emptyStream = true;
        nextParamTime = 0.0;
        return 1;
      }
      return -1;
    }
    if (frame.GetSignature() == data) break;
  }
  // From here on the end of the file is an ordinary end of the template and no longer the sign of
  // an empty channel.
  templateFrameRead = true;
  nextParamTime = frame.GetTime();
  if (!std::isfinite(nextParamTime)) {
    throw ParameterFileError(
        kSubReadLocation,
        formatString(getMessage("general:timenotfinite"), paramName(), nextParamTime), -1);
  }
  // Compared with the time of the frame that fct_copy last moved to prevSpectrum. An equal time is
  // accepted, an earlier one is refused.
  if (nextParamTime < curParamTime) fileError(kSubReadLocation, "general:badtimeorder");
  if (!frame.MatrixExists(SdifStringToSignature("IGBF"))) {
    fileError(kSubReadLocation, "filtre-subtract:noigbfmatrixinframe");
  }
  if (!frame.MatrixExists(data)) fileError(kSubReadLocation, "filtre-subtract:no1avsmatrixinframe");
  const Dorsa::SDIFMatrix& m = frame.GetMatrixWithSig(data);
  const int n = m.GetNbRows();
  // The frequency step divides by n - 1, and each row needs its mean and its deviation.
  if (n < 2 || m.GetNbCols() < 2) fileError(kSubReadLocation, "filtre-subtract:bad1avsmatrix");
  // A mean or a deviation that is no finite number, or is negative, is no noise measure: it would
  // take away all of its bins or none of them. Refused, naming the frame and the bin.
  for (int j = 0; j < n; ++j) {
    for (int c = 0; c < 2; ++c) {
      const double v = m.GetDouble(j, c);
      if (std::isfinite(v) && v >= 0.0) continue;
      throw ParameterFileError(
          kSubReadLocation,
          formatString(getMessage("filtre-subtract:badvalue"), paramName(), nextParamTime, j, v),
          -1);
    }
  }
  // The n rows run from 0 Hz to half the template's rate: 513 rows at 44100 Hz are 43.07 Hz apart.
  const float step = static_cast<float>((templateRate / (n - 1)) * 0.5);
  templateStep = step;
  const int bins = nBins;
  // With the same top frequency and the same number of bins, rows and bins match one to one, so
  // the values are copied without resampling.
  if (0.5 * templateRate == nyquist && n == bins) {
    noiseSpectrum.interpolated = prevSpectrum.interpolated = curSpectrum.interpolated = 0;
    curSpectrum.level.resize(static_cast<std::size_t>(bins));
    curSpectrum.deviation.resize(static_cast<std::size_t>(bins));
    for (int j = 0; j < n; ++j) {
      curSpectrum.level[j] = subTemplateValue(m.GetDouble(j, 0));
      curSpectrum.deviation[j] = subTemplateValue(m.GetDouble(j, 1));
    }
    return 1;
  }
  // The flag is set on all three spectra because fct_copy and fct_interpol pass on only the
  // values; printInfo reads it from noiseSpectrum.
  noiseSpectrum.interpolated = prevSpectrum.interpolated = curSpectrum.interpolated = 1;
  if (bins < 2) {
    // A spectrum of fewer than two bins has no bin grid to resample onto.
    curSpectrum.level.assign(static_cast<std::size_t>(std::max(bins, 0)), kSubFloorF);
    curSpectrum.deviation.assign(static_cast<std::size_t>(std::max(bins, 0)), kSubFloorF);
    return 1;
  }
  templateFreqs.resize(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) templateFreqs[j] = static_cast<float>(j) * step;
  // The bin grid follows from nyquist and the bin count alone, so it is built at the first
  // resampled frame and reused for later ones.
  if (binFreqs.size() == 0) {
    const float binStep = static_cast<float>(nyquist / (bins - 1));
    binFreqs.resize(static_cast<std::size_t>(bins));
    for (int i = 0; i < bins; ++i) binFreqs[i] = static_cast<float>(i) * binStep;
  }
  logTemplateLevel.resize(static_cast<std::size_t>(n));
  logTemplateDeviation.resize(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    // Resampling works on logarithms, so a bin halfway between two template rows gets their
    // geometric mean. The floor in subTemplateValue keeps a row of zeros at -24 instead of
    // -infinity.
    logTemplateLevel[j] = static_cast<float>(std::log(subTemplateValue(m.GetDouble(j, 0))));
    logTemplateDeviation[j] = static_cast<float>(std::log(subTemplateValue(m.GetDouble(j, 1))));
  }
  resampleColumn(logTemplateLevel, curSpectrum.level);
  resampleColumn(logTemplateDeviation, curSpectrum.deviation);
  return 1;
}

// Has to run before the next fct_read, which overwrites both curSpectrum and nextParamTime.
int Subtract_Filtre::fct_copy() {
  curParamTime = nextParamTime;
  prevSpectrum.deviation = curSpectrum.deviation;
  prevSpectrum.level = curSpectrum.level;
  return 1;
}

// Weights the two frames by where curTime lies between them. With frames at 1 s and 2 s and a time
// of 1.25 s, w1 is 0.25, and the values 0.01 and 0.0001 give 0.01^0.75 * 0.0001^0.25 = 0.00316.
int Subtract_Filtre::fct_interpol() {
  const double t = curTime;
  const float w1 = static_cast<float>((t - curParamTime) / (nextParamTime - curParamTime));
  const float w0 = 1.0f - w1;
  // Geometric interpolation: linear in the logarithms of the two frames' values.
  auto interpolate = [&](const std::vector<float>& a, const std::vector<float>& b,
                         std::vector<float>& out) {
    const std::size_t n = std::min(a.size(), b.size());
    logPrev.resize(n);
    logNext.resize(n);
    subLogs(a.data(), logPrev.data(), n);
    subLogs(b.data(), logNext.data(), n);
    for (std::size_t i = 0; i < n; ++i) logPrev[i] = w0 * logPrev[i] + w1 * logNext[i];
    out.resize(b.size());
    // Four bins at a time with the four-lane exponential, the last n mod 4 with expf.
    expVector(logPrev.data(), out.data(), static_cast<int>(n));
  };
  interpolate(prevSpectrum.deviation, curSpectrum.deviation, noiseSpectrum.deviation);
  // The level goes to noiseBase and not to noiseSpectrum.level, which addNoiseDeviation rewrites
  // on each call; adding the deviation to its own earlier result would pile it up from frame to
  // frame.
  interpolate(prevSpectrum.level, curSpectrum.level, noiseBase);
  return 1;
}

// Sets the noise level to base + factor * deviation, never below 0. A base of 0.02 with a
// deviation of 0.004 gives 0.026 for a factor of 1.5, and 0 for a factor of -6.
void Subtract_Filtre::addNoiseDeviation(double t) {
  if (noiseBase.empty()) return;  // nothing interpolated yet: the level stands as it was set
  const float f = factor.getValue(t, mInput->fhead.mvAuxValues);
  const std::size_t nd = noiseSpectrum.deviation.size();
  noiseSpectrum.level.resize(noiseBase.size());
  for (std::size_t i = 0; i < noiseBase.size(); ++i) {
    noiseSpectrum.level[i] =
        subPositiveMax(noiseBase[i] + f * (i < nd ? noiseSpectrum.deviation[i] : 0.0f));
  }
}

// Processes one frame in a fixed order: noise level, optional detection pass, gain rule, band
// averaging, release over time, and the attenuation floor at the end. Returns 0 for a frame copied
// unchanged and 1 for a processed one.
int Subtract_Filtre::run_ad() {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  if (emptyStream) {
    std::copy(in.mBD.elbegin(), in.mBD.elend(), out.mBD.elbegin());
    return 0;
  }
  const double t = curTime;
  // The template is interpolated only when the time passes its frames; the factor of its
  // deviation may change from frame to frame.
  addNoiseDeviation(t);
  const std::vector<float>& N = noiseSpectrum.level;
  const std::vector<float>& D = noiseSpectrum.deviation;
  // A working copy, because the detection pass lowers the noise in it bin by bin while N stays the
  // reference.
  noiseWork = N;
  const auto& rt = in.fhead.mvAuxValues;
  const float b = beta.getValue(t, rt);
  const float a = alpha.getValue(t, rt);
  const float rl = relax.getValue(t, rt);
  const float det = detect.getValue(t, rt);
  // A reference to the input frame's own amplitudes: the detection pass changes them in place, and
  // all later steps read the changed values.
  auto& X = in.mAmp;
  const int n = std::min(
      {static_cast<int>(X.size()), static_cast<int>(N.size()), static_cast<int>(D.size())});
  gain.resize(static_cast<std::size_t>(n));
  // With gamma 1 the noise is subtracted from the amplitude, otherwise its square from the squared
  // amplitude. For a = 1, noise 0.3 and amplitude 0.5 the gains are 0.4 and sqrt(1 - 0.36) = 0.8.
  // At amplitude 0 and a non-negative a, the division gives infinity or NaN and subPositiveMax
  // turns the gain into 0.
  auto gainRule = [&](const std::vector<float>& W) {
    for (int i = 0; i < n; ++i) {
      const float x = X[i];
      if (gamma == 1) {
        gain[i] = subPositiveMax(1.0f - (a * W[i]) / x);
      } else {
        const float q = W[i] / x;
        gain[i] = std::sqrt(subPositiveMax(1.0f - q * q * a));
      }
    }
  };
  // `detect` acts as a switch here, its size does not matter. The pass takes part of the noise
  // away beforehand, and gainRule then runs again on what is left.
  if (std::fabs(det) > kSubEpsilon) {
    gainRule(N);
    double sum = 0.0;
    int count = 0;
    float r = 1.0f;
    float ratioSum = 0.0f;
    for (int i = 0; i < static_cast<int>(N.size()) && i < static_cast<int>(D.size()); ++i) {
      // Averages level / deviation over the bins where both are positive. Without such a bin there
      // is no ratio to compare with, and the pass is skipped.
      if (N[i] > 0.0f && D[i] > 0.0f) {
        ratioSum += N[i] / D[i];
        ++count;
      }
    }
    sum = ratioSum;
    bool run = true;
    if (!N.empty()) {
      if (count == 0) {
        run = false;
      } else {
        r = static_cast<float>(sum / count);
        if (r == 0.0f || std::isnan(r)) run = false;
      }
    }
    if (run) {
      const float r2 = r * r;
      for (int i = 0; i < n; ++i) {
        const float w = noiseWork[i];
        const float x = X[i];
        const float g = gain[i];
        if (w == 0.0f || std::isnan(w)) {
          X[i] = 0.0f;
          continue;
        }
        // p is the square of the average ratio divided by the bin's own ratio, capped at 1, and it
        // is the lower limit of the gain in this pass. For D = 0.01, r = 2 and w = 0.04 it is
        // 0.0004 / 0.0016 = 0.25.
        float p = (D[i] * D[i] * r2) * (1.0f / (w * w));
        if (!(p <= 1.0f)) p = 1.0f;
        if (g > p) {
          // Amplitude and remaining noise drop by the same amount, (1 - g) * x. With x = 0.05, w =
          // 0.04 and g = 0.6, the amplitude becomes 0.03 and the noise 0.02.
          noiseWork[i] = static_cast<float>(
              std::max(static_cast<double>(w) + (static_cast<double>(g) - 1.0) * x, 0.0));
          X[i] = g * x;
        } else {
          noiseWork[i] = std::max(w + (p - 1.0f) * x, 0.0f);
          X[i] = p * x;
        }
      }
    }
  }
  gainRule(noiseWork);
  // Gives all bins of a band one gain, the average weighted by energy, so that strong bins decide.
  // Amplitudes 0.3 and 0.1 with gains 1 and 0 give 0.09 / 0.10 = 0.9. In a silent band the lower
  // limit of the divisor prevents 0 / 0 and the gain is 0.
  for (const BinBand& band : bands) {
    if (band.last < band.first || band.last >= n) continue;
    float s1 = 0.0f;
    float s2 = 0.0f;
    for (int i = band.first; i <= band.last; ++i) {
      const float e = X[i] * X[i];
      s1 += e * gain[i];
      s2 += e;
    }
    const float g = s1 / std::max(kSubEpsilon, s2);
    for (int i = band.first; i <= band.last; ++i) gain[i] = g;
  }
  float c;
  // The first frame has no earlier frame time to measure from, so the decay is fixed at 1.
  if (firstFrame) {
    c = 1.0f;
    firstFrame = false;
  } else if (rl <= 0.0f) {
    c = 0.0f;
  } else {
    // The time difference is turned into milliseconds, the unit of relax. Frames 0.01 s apart with
    // a relax of 20 give exp(-0.5) = 0.607.
    c = static_cast<float>(std::exp((t - static_cast<double>(lastFrameTime)) * -1000.0 / rl));
  }
  lastFrameTime = static_cast<float>(t);
  if (static_cast<int>(smoothedGain.size()) != n)
    smoothedGain.resize(static_cast<std::size_t>(n), 0.0f);
  // A rising gain is taken over at once, a falling one no faster than the decay: after 0.8, with c
  // = 0.607 and a new gain of 0.3, the result is 0.485.
  for (int i = 0; i < n; ++i) {
    const float cs = c * smoothedGain[i];
    smoothedGain[i] = cs > gain[i] ? cs : gain[i];
  }
  // beta is a limit in dB on how far a bin may be lowered: 120 gives a smallest gain of 10^-6, and
  // 0 gives 1, which leaves the amplitudes in X as they are.
  const float floor = static_cast<float>(std::pow(10.0, -b * 0.05));
  if (out.mBD.size() != in.mBD.size()) out.resize(in.mBD.size(), true);
  const int outBins = std::min(static_cast<int>(out.mAmp.size()), static_cast<int>(X.size()));
  for (int i = 0; i < outBins; ++i) {
    // Bins beyond the noise spectrum have no gain of their own and pass with 1.
    const float s = i < n ? smoothedGain[i] : 1.0f;
    out.mAmp[i] = (floor > s ? floor : s) * X[i];
  }
  // Only the amplitudes are altered; the phases go through as they came.
  const int phases = std::min(static_cast<int>(out.mPha.size()), static_cast<int>(in.mPha.size()));
  for (int i = 0; i < phases; ++i) out.mPha[i] = in.mPha[i];
  return 1;
}

void Subtract_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-subtract:moduletype"));
  Module_Filtre::printInfo();
  printParameter(getMessage("filtre-subtract:pas"), templateStep);
  // A parameter without text gets its constant written into mParamString, such as 120.000 for
  // beta. The pointer returned stays usable because it belongs to the parameter and not to a
  // temporary string.
  auto text = [](ParameterHandler& p) {
    if (p.mParamString.empty())
      p.mParamString = formatString("%.3f", static_cast<double>(p.constant()));
    return p.mParamString.c_str();
  };
  printParameter(getMessage("filtre-subtract:factor"), text(factor));
  printParameter(getMessage("filtre-subtract:alpha"), text(alpha));
  printParameter(getMessage("filtre-subtract:beta_s"), text(beta));
  printParameter(getMessage("filtre-subtract:relax"), text(relax));
  const bool on = detect.getValue(0.0, nullptr, 0) != 0.0f;
  printFilterText(on ? "filtre-subtract:subdetyes" : "filtre-subtract:subdetno");
  printParameter(getMessage("filtre-para:extrapolate"), extrapolate ? "yes" : "no");
  printFilterText(noiseSpectrum.interpolated != 0 ? "filtre-subtract:descrint"
                                                  : "filtre-subtract:descrcp");
}

Module* new_filtre_subtract(FilterRequest* request, bool mayGoBack, P_handle* handle, int channel,
                            int inputIndex) {
  try {
    // The keywords are removed from a copy, so the kind text in the request stays whole. The first
    // flag is negative and is passed on inverted as `extra`; an empty parameter text is passed as
    // no file name.
    std::string words = request->kind;
    bool noex = false;
    bool det = false;
    removeKeyword(words, "-noex", noex);
    removeKeyword(words, "-det", det);
    const char* name = request->parameter.empty() ? nullptr : request->parameter.c_str();
    return new Subtract_Filtre(name, !noex, det, *request, mayGoBack, handle, channel, inputIndex);
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-subtract:allocerror"));
  }
}

}  // namespace trv_2_99_115
