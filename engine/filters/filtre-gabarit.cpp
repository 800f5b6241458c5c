/*
 * Filters frames with amplitude and phase templates that are read from a binary or SDIF file and
 * interpolated in time. The constructor reads the file's header, which fixes the template kind,
 * its sample rate and, for SDIF, the stream to follow; connect then creates three template frames
 * on the input's bin grid. fct_read fills `next` from readBuffer, fct_copy moves it to `current`,
 * and fct_interpol blends the two into `interpolated` for the frame's time. run_ad applies that
 * result to the frame directly or merges it into templateAmp and templatePhase, which modules
 * combine between them.
 */
#include "engine/filters/filtre-gabarit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/filters/filter_factories.h"
#include "engine/graph/connexion.h"
#include "engine/util/util.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"
#include "sdif/c_functions.h"
#include "sdif/signature.h"

namespace trv_2_99_115 {

namespace {

// e^-24 in single precision: the amplitude floor of templates (its logarithm is -24).
constexpr float kGabFloor = 3.7751344e-11f;
constexpr float kGabTwoPi = 6.2831855f;
constexpr float kGabInvTwoPi = 0.15915494f;
constexpr float kGabPi = 3.1415927f;
// Values read per step from a binary frame: memory grows only with the bytes actually read.
constexpr int kGabReadChunk = 65536;

const char* const kGabHeaderLocation = "Gabarit_Filtre::Gabarit_Filtre\n";

float gabLog(float a) {
  return a > kGabFloor ? static_cast<float>(std::log(a)) : -24.0f;
}

SdifSignature gabSig(const char* text) {
  return SdifStringToSignature(text);
}

// The template file `name` holds templates of a kind this filter does not read.
[[noreturn]] void gabBadFormat(const char* name, int kind) {
  // A sound's header read as a template's gives a kind such as 1179011410 ("RIFF").
  refuseSoundFile(name, "the template filter", "a spectral template (-Og1, -Og2, -Og3, -Og6)");
  fatalMessage(getMessage("filtre-gabarit:badformat"), name, kind);
}

// The template kinds the filter reads: amplitudes, phases, both, replacing amplitudes and average
// spectral densities from either form; cepstral and autoregressive coefficients from SDIF only.
bool gabKindRead(int kind, bool sdif) {
  switch (kind) {
    case eGabAmplitude:
    case eGabPhase:
    case eGabAmpPhase:
    case eGabReplace:
    case eGabAverageDensity:
      return true;
    case eGabCepstrum:
    case eGabAutoregressive:
      return sdif;
    default:
      return false;
  }
}

}  // namespace

// Amplitude and phase alternate in `values`, amplitude first. A new frame has amplitude 1 and
// phase 0 in every bin, which leaves a spectrum as it is.
GabaritFrame::GabaritFrame(int bins)
    : count(bins),
      points(static_cast<std::size_t>(bins) + 1),
      values(2 * static_cast<std::size_t>(bins)),
      phaseStep(static_cast<std::size_t>(bins), 0.0f) {
  for (int k = 0; k < bins; ++k) values[2 * static_cast<std::size_t>(k)] = 1.0f;
}

Gabarit_Filtre::Gabarit_Filtre(const char* fileName, std::vector<float>* sharedTemplate,
                               std::uint8_t* sharedPhaseFlag, bool applies, int combineMode,
                               bool readTemplateHeader, bool goBack, P_handle* handle, bool extra,
                               bool transp, int channel, int inputIndex, int kindCode)
    : Module_Filtre_Mode(fileName, sharedTemplate, sharedPhaseFlag, applies, combineMode, goBack,
                         handle, extra, transp, channel, inputIndex, kindCode) {
  mName = "gabarit filter module";
  if (!readTemplateHeader) return;
  long position = 0;
  if (paramFile == nullptr) paramFile = openParamFile(paramName(), true);
  if (paramFile != nullptr) {
    // The file is opened again below (its form told from its first bytes): a pipe or a device
    // would lose what this first opening read, so only a regular file is taken.
    struct stat status {};
    if (::fstat(::fileno(paramFile), &status) == 0 && !S_ISREG(status.st_mode)) {
      std::fclose(paramFile);
      paramFile = nullptr;
      fatalMessage(getMessage("brkpf:notregular"), paramName());
    }
    position = std::ftell(paramFile);
    if (position < 0) position = 0;
    std::fclose(paramFile);
    paramFile = nullptr;
  }
  if (SdifCheckFileFormat(paramName()) != 0) {
    readSdifHeader();
  } else {
    readBinaryHeader(position);
  }
}

Gabarit_Filtre::~Gabarit_Filtre() {
  delete interpolated;
  delete current;
  delete next;
}

// ---- template files

void Gabarit_Filtre::readBinaryHeader(long position) {
  paramFile = openParamFile(paramName(), true);
  seekable = paramFile != nullptr && !isPipe(paramFile);
  if (paramFile == nullptr || std::fseek(paramFile, position, SEEK_SET) != 0) {
    // A pipe cannot seek; a fresh one is at its start anyway.
    if (paramFile == nullptr || position != 0) {
      throw ParameterFileError(kGabHeaderLocation,
                               formatString(getMessage("filtre-gabarit:fileheaderr"), paramName()),
                               -1);
    }
  }
  // The header is twelve bytes in the machine's byte order: the template kind (int), the sample
  // rate (float) and the number of further header bytes to pass over (int).
  unsigned char header[12];
  if (std::fread(header, 1, sizeof header, paramFile) != sizeof header) {
    throw ParameterFileError(kGabHeaderLocation,
                             formatString(getMessage("filtre-gabarit:fileheaderr"), paramName()),
                             -1);
  }
  std::int32_t mode = 0;
  float rate = 0.0f;
  std::int32_t skip = 0;
  std::memcpy(&mode, header, 4);
  std::memcpy(&rate, header + 4, 4);
  std::memcpy(&skip, header + 8, 4);
  // A template rate of zero, below zero or not finite gives no frequency grid.
  if (!(rate > 0.0f) || !std::isfinite(rate)) {
    throw ParameterFileError(kGabHeaderLocation,
                             formatString(getMessage("filtre-gabarit:fileheaderr"), paramName()),
                             -1);
  }
  // A kind the filter does not read is named before the header's length sends the reading past
  // what the file holds (a sound file read as a template gives no frame at all).
  if (!gabKindRead(mode, false)) gabBadFormat(paramName(), mode);
  gabMode = mode;
  gabSampleRate = rate;
  headerSkip_ = skip > 0 ? skip : 0;
  // Reading byte by byte also works on a pipe, and a count larger than the file just stops at its
  // end, after which fct_read finds no frame. do_fseek uses headerSkip_ to return to this same
  // place.
  for (long left = headerSkip_; left > 0; --left) {
    if (std::fgetc(paramFile) == EOF) break;
  }
}

// Tells whether a data frame can serve as a template. During the search in a coefficient file it
// also sets gabMode from the matrix it finds, cepstrum first if both are there, so the last
// qualifying frame decides the kind.
bool Gabarit_Filtre::sdifFrameQualifies(const Dorsa::SDIFFrame& frame) {
  if (igenSearch_) {
    if (frame.MatrixExists(gabSig("1CEC"))) {
      gabMode = eGabCepstrum;
      return true;
    }
    if (frame.MatrixExists(gabSig("1ARA"))) {
      gabMode = eGabAutoregressive;
      return true;
    }
    return false;
  }
  if (frame.GetSignature() != dataSignature_ || !frame.MatrixExists(dataSignature_)) return false;
  return gabMode == eGabAverageDensity || frame.MatrixExists(gabSig("IGBF"));
}

// Chooses the stream for this channel and returns its ID, or -1 if no frame qualifies. It looks at
// no more than mChannel + 1 data frames and stops early at a stream whose ID equals the channel,
// or when the IDs stop rising. For channel 1, streams 0 and 1 give 1, streams 3 and 5 give 5 (the
// second one), and a file with stream 0 alone gives 0, so one stream can serve several channels.
int Gabarit_Filtre::findSdifStream() {
  const int c = mChannel;
  long found = -1;
  if (c < 0) return -1;
  Dorsa::SDIFFrame& frame = paramSdifFrame;
  for (int k = 0;; ++k) {
    // Skip frames of other types: the search looks at the data frames only.
    bool got = false;
    while (paramEntity.ReadNextSelectedFrame(frame) > 0) {
      const SdifSignature s = frame.GetSignature();
      const bool data =
          igenSearch_ ? (s == gabSig("1CEC") || s == gabSig("1ARA")) : s == dataSignature_;
      if (data) {
        got = true;
        break;
      }
    }
    if (got) {
      const long s = frame.GetStreamID();
      if (found >= s && s != c) break;
      if (sdifFrameQualifies(frame)) found = s;
    }
    if (c < k + 1 || found == c || !got) break;
  }
  return static_cast<int>(found);
}

void Gabarit_Filtre::readSdifHeader() {
  sdifParams = true;
  if (!paramEntity.OpenRead(paramFileName)) {
    fatalMessage(getMessage("filtre-gabarit:unsupportedsdiffile"), paramName());
  }
  if (mayGoBack) paramEntity.EnableFrameDir();
  // The streams the file name selects; a coefficient file keeps them besides the stream found.
  keptStreams_.clear();
  paramEntity.GetStreamSelection(keptStreams_);
  const SdifSignature iavs = gabSig("IAVS");
  const SdifSignature igen = gabSig("IGEN");
  const SdifSignature igbg = gabSig("IGBG");
  Dorsa::SDIFFrame& frame = paramSdifFrame;
  bool header = false;
  while (paramEntity.ReadNextSelectedFrame(frame) > 0) {
    const SdifSignature s = frame.GetSignature();
    if (s == iavs || s == igen || s == igbg) {
      header = true;
      break;
    }
  }
  if (!header || frame.GetNbMatrix() == 0) {
    fatalMessage(getMessage("filtre-gabarit:unsupportedsdiffile"), paramName());
  }
  // This refers to data inside paramSdifFrame, which findSdifStream reads over. The kind and the
  // rate must be taken from it before that search starts.
  const Dorsa::SDIFMatrix& m = frame.GetMatrix(0);
  const SdifSignature kind = m.GetSignature();
  if (m.GetNbRows() < 1 || m.GetNbCols() < (kind == igbg ? 2 : 1)) {
    fatalMessage(getMessage("filtre-gabarit:unsupportedsdiffile"), paramName());
  }
  if (kind == iavs) {
    gabSampleRate = m.GetFloat(0, 0);
    gabMode = eGabAverageDensity;
    dataSignature_ = gabSig("1AVS");
  } else if (kind == igbg) {
    gabMode = m.GetInt(0, 0);
    gabSampleRate = m.GetFloat(0, 1);
    if (gabMode >= 0 && gabMode <= 7) {
      // The data frames are named after the kind: kind 3 is looked for as "1GB3".
      const char name[5] = {'1', 'G', 'B', static_cast<char>('0' + gabMode), '\0'};
      dataSignature_ = gabSig(name);
    } else {
      dataSignature_ = 0;  // no frame qualifies
    }
  } else if (kind == igen) {
    gabSampleRate = m.GetFloat(0, 0);
    igenSearch_ = true;
  } else {
    throw ParameterFileError(
        kGabHeaderLocation,
        formatString(getMessage("filtre-gabarit:unsupportedsdiffile"), paramName()), -1);
  }
  if (!(gabSampleRate > 0.0) || !std::isfinite(gabSampleRate)) {
    throw ParameterFileError(kGabHeaderLocation,
                             formatString(getMessage("filtre-gabarit:fileheaderr"), paramName()),
                             -1);
  }
  const int found = findSdifStream();
  if (igenSearch_) {
    if (gabMode != eGabCepstrum && gabMode != eGabAutoregressive) {
      throw ParameterFileError(
          kGabHeaderLocation,
          formatString(getMessage("filtre-gabarit:unsupportedsdiffile"), paramName()), -1);
    }
    dataSignature_ = gabSig(gabMode == eGabCepstrum ? "1CEC" : "1ARA");
    igenSearch_ = false;
    // The search has settled the coefficient kind, so the stream it found joins those selected by
    // the file name and the reading is narrowed to that set. From here readSdifFrame accepts
    // frames of all kept streams instead of comparing with stream_.
    keptStreams_.insert(static_cast<unsigned int>(found));
    keptStreams_.SetInUse(true);
    paramEntity.RestrictStreamSelection(keptStreams_);
    readKeptStreams_ = true;
  }
  // No qualifying stream: no frame is read, which ends in the empty-file error.
  stream_ = found >= 0 ? static_cast<unsigned int>(found) : 0xFFFFFFFFu;
  // The search has used up frames from the start of the file, which fct_read still has to deliver.
  paramEntity.Rewind();
  frame.ClearData();
}

bool Gabarit_Filtre::do_fseek(long pos, double time) {
  if (sdifParams) return Module_Filtre::do_fseek(pos, time);
  if (paramFile == nullptr) return false;
  if (pos <= 0) {
    // The start of the file: the header and the bytes it announces are passed over again.
    return std::fseek(paramFile, 12 + headerSkip_, SEEK_SET) == 0;
  }
  return Module_Filtre::do_fseek(pos, time);
}

// Reads one frame into readBuffer: a 16-byte head, of which the time (float) and the point count
// (int) are used, then one float per point, or two for amplitude and phase. A head that is cut
// short counts as the end of the file and returns false; values that are cut short end the run.
bool Gabarit_Filtre::readBinaryFrame(double& time, int& rows) {
  unsigned char head[16];
  if (std::fread(head, 1, sizeof head, paramFile) != sizeof head) return false;
  float t = 0.0f;
  std::int32_t n = 0;
  std::memcpy(&t, head, 4);
  std::memcpy(&n, head + 4, 4);
  time = t;
  rows = n;
  const int perPoint = gabMode == eGabAmpPhase ? 2 : 1;
  // A frame needs at least one point, and its value count must fit in an int.
  if (n < 1 || n > std::numeric_limits<int>::max() / 2) {
    fatalMessage(getMessage("filtre-gabarit:incompleteframe"), paramName());
  }
  const long total = static_cast<long>(n) * perPoint;
  readBuffer.clear();
  // Read in steps, so that a frame header announcing more values than the file holds allocates
  // no more than the values that are actually there.
  while (static_cast<long>(readBuffer.size()) < total) {
    const long want = std::min<long>(kGabReadChunk, total - static_cast<long>(readBuffer.size()));
    const std::size_t at = readBuffer.size();
    readBuffer.resize(at + static_cast<std::size_t>(want));
    if (std::fread(readBuffer.data() + at, sizeof(float), static_cast<std::size_t>(want),
                   paramFile) != static_cast<std::size_t>(want)) {
      fatalMessage(getMessage("filtre-gabarit:incompleteframe"), paramName());
    }
  }
  return true;
}

// Reads the next data frame of the chosen stream into readBuffer, skipping other types and
// streams, and returns false at the end of the file. Kinds other than the coefficients need an
// IGBF matrix in each frame. The gain stays 1 unless an autoregressive frame brings its own.
// Amplitude and phase need exactly two columns; for the other kinds the first column is taken and
// further ones are ignored.
bool Gabarit_Filtre::readSdifFrame(double& time, int& rows, float& gain) {
  Dorsa::SDIFFrame& frame = paramSdifFrame;
  for (;;) {
    if (paramEntity.eof()) return false;
    if (paramEntity.ReadNextSelectedFrame(frame) <= 0) return false;
    if (frame.GetSignature() != dataSignature_) continue;
    // A coefficient file reads every kept stream: the entity's selection has narrowed them.
    if (readKeptStreams_ || frame.GetStreamID() == stream_) break;
  }
  time = frame.GetTime();
  if (gabMode != eGabCepstrum && gabMode != eGabAutoregressive) {
    if (!frame.MatrixExists(gabSig("IGBF"))) {
      fatalMessage(getMessage("filtre-subtract:noigbfmatrixinframe"), paramName());
    }
  }
  if (!frame.MatrixExists(dataSignature_)) {
    fatalMessage(getMessage("filtre-subtract:no1avsmatrixinframe"), paramName());
  }
  gain = 1.0f;
  if (gabMode == eGabAutoregressive && frame.MatrixExists(gabSig("1GAI"))) {
    const Dorsa::SDIFMatrix& g = frame.GetMatrixWithSig(gabSig("1GAI"));
    if (g.GetNbRows() > 0 && g.GetNbCols() > 0) gain = static_cast<float>(g.GetDouble(0, 0));
  }
  const Dorsa::SDIFMatrix& m = frame.GetMatrixWithSig(dataSignature_);
  rows = m.GetNbRows();
  const int cols = m.GetNbCols();
  if (rows < 1 || cols < 1 || (gabMode == eGabAmpPhase && cols != 2)) {
    fatalMessage(getMessage("filtre-gabarit:badmatrix"), paramName(), frame.GetTime(), rows, cols);
  }
  const int perPoint = gabMode == eGabAmpPhase ? 2 : 1;
  readBuffer.resize(static_cast<std::size_t>(rows) * perPoint);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < perPoint; ++c) {
      readBuffer[static_cast<std::size_t>(r) * perPoint + c] = m.GetFloat(r, c);
    }
  }
  return true;
}

// ---- template frames

void Gabarit_Filtre::wrapPhases(std::vector<float>& values) {
  for (float& x : values) x = x - kGabTwoPi * std::round(kGabInvTwoPi * x);
}

// Removes jumps of more than half a turn between neighbouring bins. After a phase of 3.0, a phase
// of -3.0 differs by -6.0, which rounds to -1 turn, and becomes 3.283. Bins must be taken upwards,
// since each is compared with its neighbour's corrected value.
void Gabarit_Filtre::unwrapPhases(GabaritFrame& frame) {
  for (int k = 1; k < frame.count; ++k) {
    const float d = frame.phase(k) - frame.phase(k - 1);
    if (std::fabs(d) > kGabPi)
      frame.phase(k) = frame.phase(k) - kGabTwoPi * std::round(kGabInvTwoPi * d);
  }
}

void Gabarit_Filtre::setResampled() {
  current->resampled = next->resampled = interpolated->resampled = 1;
}

// Stores the phase change from `current` to `next`, taken the short way round, for fct_interpol to
// add in proportion to time. It has to run once the phases of `next` are final and while `current`
// still holds the frame before, so ahead of the next fct_copy.
void Gabarit_Filtre::computePhaseStep() {
  for (int k = 0; k < next->count; ++k) next->phaseStep[k] = next->phase(k) - current->phase(k);
  wrapPhases(next->phaseStep);
}

// Fills `next` from template points spaced gabStep Hz apart, where they don't fall on the filter's
// own bins. Amplitudes are interpolated in the logarithm and phases linearly. With gabStep =
// 31.25, a bin at 50 Hz lies at x = 1.6, so point 2 weighs 0.6 and point 1 weighs 0.4; amplitudes
// 1 and 32 then give 32^0.6 = 8. Past the last point the last amplitude holds and the phase is 0.
void Gabarit_Filtre::resamplePoints(int rows, int perPoint, bool amplitudes, bool phases) {
  const double fstep = nyquist / (next->count - 1);
  const float* v = readBuffer.data();
  auto a = [&](long i) { return v[i * perPoint]; };
  auto p = [&](long i) { return perPoint == 2 ? v[i * perPoint + 1] : v[i * perPoint]; };
  for (int k = 0; k < next->count; ++k) {
    const double f = k * fstep;
    const double x = f / gabStep;
    const double fi = std::floor(x);
    float amp;
    float pha;
    if (x == fi && fi < rows) {
      const long i = static_cast<long>(fi);
      amp = std::max(a(i), kGabFloor);
      pha = p(i);
    } else if (fi + 1 < rows) {
      const long i = static_cast<long>(fi);
      const double lo = f - gabStep * i;
      const double hi = (i + 1) * gabStep - f;
      amp = static_cast<float>(std::exp((gabLog(a(i + 1)) * lo + gabLog(a(i)) * hi) / gabStep));
      // The nearest whole number of turns is taken off the difference, so the phase goes the short
      // way: from 3.0 to -3.0 it rises by 0.283 instead of falling by 6.
      const double turns = std::nearbyint((p(i + 1) - p(i)) / (2.0 * M_PI));
      const double d = (p(i + 1) - p(i)) - 2.0 * M_PI * turns;
      pha = static_cast<float>(((p(i) + d) * lo + hi * p(i)) / gabStep);
    } else {
      amp = std::max(a(rows - 1), kGabFloor);
      pha = 0.0f;
    }
    if (amplitudes) next->amp(k) = amp;
    if (phases) next->phase(k) = pha;
  }
  setResampled();
}

// Turns one frame of cepstral or autoregressive coefficients into a template on the filter's bins.
// The coefficients, cut or filled up with zeros, go through a real FFT of 2 * nBins - 2 points, so
// the result needs no resampling. Phases are computed only if the envelope setting envp of this
// track asks for them; otherwise phaseOptional makes the later steps work on amplitudes alone.
void Gabarit_Filtre::fromCoefficients(int rows, float gain) {
  const bool envp = mHandle != nullptr && mHandle->reader.envelope[mTrack != 0 ? 1 : 0].envp;
  phaseOptional = !envp;
  const int n = 2 * nBins - 2;
  readBuffer.resize(static_cast<std::size_t>(2) * nBins, 0.0f);
  std::fill(readBuffer.begin() + std::min<long>(rows, readBuffer.size()), readBuffer.end(), 0.0f);
  if (gabMode == eGabCepstrum) {
    // Folding the symmetric half of the cepstrum onto the coefficients above 0 doubles them. The
    // transform's real part is then the log amplitude and its imaginary part the phase.
    for (std::size_t i = 1; i < readBuffer.size(); ++i) readBuffer[i] *= 2.0f;
  }
  float* b = readBuffer.data();
  if (!libfft::realfft(b, b, n, 1, nullptr)) kelvo::KelvoError("realfft_vec:: Error in realfft");
  // The transform leaves the Nyquist bin's real value in b[1]. It moves to the end so that the
  // loop finds a (re, im) pair for each bin: with n = 4, b[4] takes b[1], and b[1] and b[5] become
  // 0.
  b[n] = b[1];
  b[1] = 0.0f;
  b[n + 1] = 0.0f;
  setResampled();
  for (int k = 0; k < nBins; ++k) {
    const float re = b[2 * k];
    const float im = b[2 * k + 1];
    if (gabMode == eGabCepstrum) {
      if (!phaseOptional) next->phase(k) = im;
      next->amp(k) = std::max(std::exp(re), kGabFloor);
    } else {
      if (!phaseOptional) {
        float ph;
        // The coefficients describe a denominator, so the filter's phase is minus that of the
        // transform, and its amplitude below is the gain divided by the magnitude.
        if (re == 0.0f) {
          ph = im > 0.0f ? -kGabPi / 2 : (im < 0.0f ? kGabPi / 2 : -0.0f);
        } else {
          ph = -std::atan2(im, re);
        }
        next->phase(k) = ph;
      }
      const float x = std::fabs(re);
      const float y = std::fabs(im);
      const float big = std::max(x, y);
      const float small = std::min(x, y);
      // Dividing by the larger part before squaring avoids overflow and underflow in the squares.
      // The floor in the next line keeps a magnitude of 0 from dividing by zero.
      const float mag = big > 0.0f ? big * std::sqrt(1.0f + (small / big) * (small / big)) : 0.0f;
      next->amp(k) = gain / std::max(mag, kGabFloor);
    }
  }
  if (!phaseOptional) {
    unwrapPhases(*next);
    computePhaseStep();
  }
}

// Writes the frame in readBuffer to `next` according to gabMode. If the template has the same
// Nyquist frequency, within single-precision rounding, and as many points as there are bins, the
// values are copied; otherwise they are resampled. Kinds with phases clear phaseOptional, which
// turns on the phase work in fct_copy, fct_interpol and mergeOrApply.
void Gabarit_Filtre::convertFrame(int rows, float gain) {
  const bool sameGrid =
      std::fabs(nyquist - 0.5 * gabSampleRate) <= nyquist * 1.1920928955078125e-7 &&
      rows == next->count;
  const float* v = readBuffer.data();
  switch (gabMode) {
    case eGabAmplitude:
    case eGabReplace:
    case eGabAverageDensity:
      if (sameGrid) {
        for (int k = 0; k < rows; ++k) next->amp(k) = std::max(v[k], kGabFloor);
      } else {
        resamplePoints(rows, 1, true, false);
      }
      break;
    case eGabPhase:
      phaseOptional = false;
      if (sameGrid) {
        for (int k = 0; k < rows; ++k) next->phase(k) = v[k];
        unwrapPhases(*next);
      } else {
        resamplePoints(rows, 1, false, true);
      }
      computePhaseStep();
      // A template of phases alone must leave the amplitudes as they are once multiplied in.
      for (int k = 0; k < next->count; ++k) next->amp(k) = 1.0f;
      break;
    case eGabAmpPhase:
      phaseOptional = false;
      if (sameGrid) {
        for (int k = 0; k < rows; ++k) {
          next->phase(k) = v[2 * k + 1];
          next->amp(k) = std::max(v[2 * k], kGabFloor);
        }
        unwrapPhases(*next);
      } else {
        resamplePoints(rows, 2, true, true);
      }
      computePhaseStep();
      break;
    case eGabCepstrum:
    case eGabAutoregressive:
      // Coefficients come from SDIF files only; a binary file declaring them is refused.
      if (!sdifParams) gabBadFormat(paramName(), gabMode);
      fromCoefficients(rows, gain);
      break;
    default:
      gabBadFormat(paramName(), gabMode);
  }
}

int Gabarit_Filtre::fct_init() {
  for (GabaritFrame* f : {interpolated, current, next}) {
    double freq = 0.0;
    for (int k = 0; k < nBins; ++k) {
      f->points[k] = {freq, 1.0f, 0.0f};
      freq += binWidth;
    }
  }
  current->count = nBins;
  next->count = nBins;
  return Module_Filtre::fct_init();
}

// Reads one template frame, checks it and converts it into `next`; -1 means there are no more. The
// kind, the values and the time are all checked before convertFrame touches `next`. Negative
// values are refused only for the two amplitude kinds, since coefficients and phases may be
// negative.
int Gabarit_Filtre::fct_read() {
  double t = 0.0;
  int rows = 0;
  float gain = 1.0f;
  if (sdifParams) {
    if (!readSdifFrame(t, rows, gain)) return -1;
  } else {
    if (paramFile == nullptr || !readBinaryFrame(t, rows)) return -1;
  }
  // The kind comes before the values, which a kind of other values (the 8-bit levels of a
  // template of kind 0, say) would make look damaged.
  if (!gabKindRead(gabMode, sdifParams)) gabBadFormat(paramName(), gabMode);
  // A bin that is not a finite number, or a negative amplitude, would silence every bin it is
  // interpolated into (the whole output, once combined): refused, naming the frame and the bin.
  const int perPoint = gabMode == eGabAmpPhase ? 2 : 1;
  const bool amplitudes = gabMode == eGabAmplitude || gabMode == eGabAmpPhase;
  for (std::size_t i = 0; i < readBuffer.size(); ++i) {
    const float v = readBuffer[i];
    const bool amplitude = amplitudes && i % static_cast<std::size_t>(perPoint) == 0;
    if (!std::isfinite(v) || (amplitude && v < 0.0f)) {
      fatalMessage(getMessage("filtre-gabarit:badvalue"), paramName(), t,
                   static_cast<int>(i / static_cast<std::size_t>(perPoint)),
                   static_cast<double>(v));
    }
  }
  if (!std::isfinite(t)) fatalMessage(getMessage("general:timenotfinite"), paramName(), t);
  nextParamTime = t;
  // Two frames may have the same time, but time must not go back, because fct_interpol divides by
  // the distance between them.
  if (t < curParamTime) {
    if (sdifParams) {
      fatalMessage(getMessage("general:badtimeorder2"), paramName(), curParamTime, t);
    }
    fatalMessage(getMessage("general:badtimeorder"), paramName());
  }
  // Points run from 0 Hz to half the template's rate: 513 points at 32000 Hz lie 31.25 Hz apart. A
  // single point makes the step infinite, so resamplePoints finds x = 0 for each bin and gives
  // them all that point's value.
  gabStep = gabSampleRate / (2.0 * rows - 2.0);
  convertFrame(rows, gain);
  return 1;
}

// Makes the frame just read the current one, and the interpolated one too, so there is a valid
// template before the next interpolation. The phase step becomes 0 because `current` and `next`
// are now equal; the next fct_read with phases computes a new one.
int Gabarit_Filtre::fct_copy() {
  current->values = next->values;
  interpolated->values = current->values;
  curParamTime = nextParamTime;
  if (!phaseOptional) std::fill(next->phaseStep.begin(), next->phaseStep.end(), 0.0f);
  return 1;
}

// Computes the template for curTime from the frames around it, amplitudes geometrically and phases
// along phaseStep. With frames at 1 s and 2 s and curTime = 1.25, L is 0.25, and amplitudes 1 and
// 16 give 2. At or outside either frame's time, to within rounding, the nearer frame is copied,
// which holds the first and last templates and avoids extrapolation.
int Gabarit_Filtre::fct_interpol() {
  const double t = curTime;
  const double tc = curParamTime;
  const double tn = nextParamTime;
  const double eps = t * 2.220446049250313e-16;
  GabaritFrame& in = *interpolated;
  const int n = std::min(next->count, in.count);
  if (tn - t >= eps && t - tc >= eps) {
    const float L = static_cast<float>((t - tc) / (tn - tc));
    for (int k = 0; k < n; ++k) {
      const float ln = std::log(std::max(next->amp(k), std::numeric_limits<float>::min()));
      const float lc = std::log(std::max(current->amp(k), std::numeric_limits<float>::min()));
      in.amp(k) = static_cast<float>(
          std::exp(static_cast<double>(L) * ln + (1.0 - static_cast<double>(L)) * lc));
      if (!phaseOptional) {
        const float c = current->phase(k);
        in.phase(k) = (c + next->phaseStep[k]) * L + (1.0f - L) * c;
      }
    }
  } else {
    const GabaritFrame& from = (tn - t >= eps) ? *current : *next;
    for (int k = 0; k < n; ++k) {
      in.amp(k) = from.amp(k);
      if (!phaseOptional) in.phase(k) = from.phase(k);
    }
  }
  return 1;
}

// Resamples m points of rising frequency onto n evenly spaced ones from 0 to F Hz. An F above the
// last source frequency ends the run, since nothing is extrapolated, and an empty source or target
// changes nothing. Amplitudes are interpolated in the logarithm, with -24 standing for the
// logarithm of 0: halfway between amplitudes 1 and 100 the result is 10. Source points at the same
// frequency are not divided by their zero distance.
int Gabarit_Filtre::resampleTemplate(const GabaritPoint* source, int m, GabaritFrame& target,
                                     float F, int n) {
  if (m < 1 || n < 1) return 1;
  if (F > source[m - 1].freq) {
    fatalMessage(getMessage("filtre-gabarit:reechant"), source[m - 1].freq);
  }
  if (static_cast<int>(target.points.size()) < n) target.points.resize(n);
  target.points[0] = source[0];
  target.points[0].freq = 0.0;
  double f = 0.0;
  int j = 1;
  for (int i = 1; i < n; ++i) {
    // The last frequency is set to F itself, so that the rounding of the repeated additions does
    // not add up there. As f only rises, j never has to step back.
    f = (i == n - 1) ? F : f + F / (n - 1);
    while (j < m - 1 && source[j].freq < f) ++j;
    if (m == 1) {
      target.points[i] = {f, source[0].amp, source[0].phase};
      continue;
    }
    const GabaritPoint& P = source[j];
    const GabaritPoint& Q = source[j - 1];
    const double span = P.freq - Q.freq;
    float amp;
    if (P.amp != Q.amp && span > 0.0) {
      const float hp = P.amp > 0.0f ? static_cast<float>(std::log(P.amp)) : -24.0f;
      const float hq = Q.amp > 0.0f ? static_cast<float>(std::log(Q.amp)) : -24.0f;
      const float slope = static_cast<float>((hp - hq) / span);
      amp = static_cast<float>(std::exp(slope * (f - Q.freq) + hq));
    } else {
      amp = P.amp;
    }
    const float pslope = span > 0.0 ? static_cast<float>((P.phase - Q.phase) / span) : 0.0f;
    const float pha = static_cast<float>(pslope * (f - Q.freq) + Q.phase);
    target.points[i] = {f, amp, pha};
  }
  const int bins = std::min(n, static_cast<int>(target.values.size() / 2));
  for (int i = 0; i < bins; ++i) {
    target.amp(i) = target.points[i].amp;
    target.phase(i) = target.points[i].phase;
  }
  return 1;
}

// ---- filtering

DataFrame* Gabarit_Filtre::connect(DataFrame* in) {
  DataFrame* result = Module_Filtre_Mode::connect(in);
  delete interpolated;
  delete current;
  delete next;
  // The pointers are cleared before the new frames are allocated: if an allocation throws, the
  // destructor must not delete the old frames a second time.
  interpolated = current = next = nullptr;
  interpolated = new GabaritFrame(nBins);
  current = new GabaritFrame(nBins);
  next = new GabaritFrame(nBins);
  fct_init();
  return result;
}

// Uses the interpolated template in the way `combine` asks for. In the multiplying and maximum
// modes it goes into templateAmp and templatePhase and the output frame is not written; in direct
// mode it is applied to the input and the result goes to the output. A replacing template sets
// amplitudes instead of scaling them, on the input frame itself unless the mode is direct.
int Gabarit_Filtre::mergeOrApply() {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  const GabaritFrame& T = *interpolated;
  const int n = std::min({nBins, T.count > 0 ? nBins : 0, in.mAmp.size()});
  const bool direct = combine == eCombineDirect;
  if (direct && out.mBD.size() != in.mBD.size()) out.resize(in.mBD.size(), true);

  if (gabMode == eGabReplace) {
    if (!direct) {
      for (int k = 0; k < n; ++k) in.mAmp[k] = T.amp(k);
    } else {
      for (int k = 0; k < n; ++k) out.mAmp[k] = T.amp(k);
      for (int k = 0; k < std::min(out.mPha.size(), in.mPha.size()); ++k) out.mPha[k] = in.mPha[k];
    }
    return 1;
  }
  const bool withFre = spectrumKind == eAMPFREQ_REP || spectrumKind == eAMPFREQPHASE_REP;
  if (phaseOptional) {
    if (combine == eCombineMul) {
      for (int k = 0; k < std::min(n, templateAmp.count); ++k) {
        if (transparentBin(k)) continue;
        // A negative amplitude marks a bin that has no value yet: the first template sets it, and
        // later ones multiply.
        if (templateAmp[k] >= 0.0f) {
          templateAmp[k] *= T.amp(k);
        } else {
          templateAmp[k] = T.amp(k);
          templatePhase[k] = 0.0f;
        }
      }
    } else if (combine == eCombineMax) {
      for (int k = 0; k < std::min(n, templateAmp.count); ++k) {
        // The negated comparison also takes the template's value where the stored one is not a
        // number, and it fills unset (negative) bins.
        if (!transparentBin(k) && !(templateAmp[k] >= T.amp(k))) templateAmp[k] = T.amp(k);
      }
    } else if (direct) {
      for (int k = 0; k < n; ++k) {
        out.mAmp[k] = in.mAmp[k] * T.amp(k);
        out.mPha[k] = in.mPha[k];
      }
      // The swap avoids a copy but leaves the input frame with the output's former frequencies.
      if (withFre) out.mFre.swap(in.mFre);
    }
    return 1;
  }
  if (combine == eCombineMul) {
    for (int k = 0; k < std::min(n, templateAmp.count); ++k) {
      if (transparentBin(k)) continue;
      if (templateAmp[k] >= 0.0f) {
        templateAmp[k] *= T.amp(k);
        templatePhase[k] += T.phase(k);
      } else {
        templateAmp[k] = T.amp(k);
        templatePhase[k] = T.phase(k);
      }
    }
    return 1;
  }
  if (combine == eCombineMax) {
    for (int k = 0; k < std::min(n, templateAmp.count); ++k) {
      if (transparentBin(k)) continue;
      // The phase goes with the amplitude that wins, and on a tie the later template replaces
      // both.
      if (!(templateAmp[k] > T.amp(k))) {
        templateAmp[k] = T.amp(k);
        templatePhase[k] = T.phase(k);
      }
    }
    return 1;
  }
  if (!direct) return 1;

  // Direct with phases.
  std::vector<float> phases(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) phases[k] = T.phase(k);
  if (withFre) {
    out.mFre.swap(in.mFre);
    float limit = -1.0f;
    // In the first frame there is no earlier template phase to compare with, so the phases start
    // from zero and limit stays negative, which turns the limiting off.
    const bool first = prevTemplatePhase.size() == 0;
    if (first) {
      prevTemplatePhase.resize(n);
      std::fill(prevTemplatePhase.elbegin(), prevTemplatePhase.elend(), 0.0f);
    } else {
      if (!in.fhead.hasExt) in.fhead.throwError("Gabarit_Filtre::run_ad", kNoExtendedHeaderInfo);
      // The largest phase change per frame, in radians. With a step of 256, a window of 1024 and a
      // factor of 1 it is 1.571, which at 44100 Hz equals a frequency change of 43.07 Hz, or
      // sampleRate / windowSize.
      const double lim =
          frameStep * 2.0 * M_PI *
          static_cast<double>(mHandle != nullptr ? mHandle->filterFreqLimFac : 1.0f) /
          in.fhead.extInfo.windowSize;
      limit = static_cast<float>(lim);
    }
    // A phase change over one frame step, times this factor, is a frequency offset in Hz. A step
    // of 0 gives a factor of 0 and leaves the frequencies alone.
    const double factor = frameStep != 0.0 ? sampleRate / (frameStep * 2.0 * M_PI) : 0.0;
    if (out.mFre.size() > 0) {
      const int m = std::min({n, prevTemplatePhase.size(), out.mFre.size()});
      for (int k = 0; k < m; ++k) {
        const float target = phases[k];
        const float old = prevTemplatePhase[k];
        float value;
        if (limit >= 0.0f) {
          value = old + std::clamp(target - old, -limit, limit);
        } else {
          value = target;
        }
        out.mFre[k] += static_cast<float>((value - old) * factor);
        // The limited value is stored, not the target, so what was cut off is made up in later
        // frames. The phases added below are taken from here as well, to agree with the frequency
        // offsets.
        prevTemplatePhase[k] = value;
      }
    }
    const int m = std::min(n, prevTemplatePhase.size());
    for (int k = 0; k < m; ++k) phases[k] = prevTemplatePhase[k];
  }
  if (spectrumKind != eAMPFREQ_REP && spectrumKind != eAMPPHASE_REP) {
    for (int k = 0; k < n; ++k) {
      out.mAmp[k] = in.mAmp[k] * T.amp(k);
      out.mPha[k] = wrapPhaseFloat(in.mPha[k] + phases[k]);
    }
  } else {
    for (int k = 0; k < n; ++k) {
      out.mAmp[k] = in.mAmp[k] * T.amp(k);
      out.mPha[k] = in.mPha[k] + phases[k];
    }
  }
  return 1;
}

// Bins at the transparent level are restored after the template is applied, because the direct
// loops in mergeOrApply don't test for them. This relies on those loops leaving the input's
// amplitudes and phases untouched. A replacing template is not undone in this way.
int Gabarit_Filtre::run_ad() {
  mergeOrApply();
  if (combine == eCombineDirect && gabMode != eGabReplace) {
    // Bins at the transparent level keep the input's pair.
    DataFrame& in = *mInput;
    DataFrame& out = *mOutput;
    const int n = std::min({nBins, in.mAmp.size(), out.mAmp.size()});
    for (int k = 0; k < n; ++k) {
      if (transparentBin(k)) {
        out.mAmp[k] = in.mAmp[k];
        out.mPha[k] = in.mPha[k];
      }
    }
  }
  return 1;
}

void Gabarit_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-gabarit:moduletype"));
  Module_Filtre_Mode::printInfo();
  if (gabMode == 1) printParameter(getMessage("filtre-gabarit:mod"), 1, "Amplitude only");
  if (gabMode == 2) printParameter(getMessage("filtre-gabarit:mod"), 2, "Pase only");
  if (gabMode == 3) printParameter(getMessage("filtre-gabarit:mod"), 3, "Amp/Phas");
  printParameter(getMessage("filtre-gabarit:pas"), gabStep);
  const bool resampled = interpolated != nullptr && interpolated->resampled != 0;
  printFilterText(resampled ? "filtre-gabarit:descrint" : "filtre-gabarit:descrcp");
}

// Builds the filter from the request; "-noex" in the kind text turns extrapolation off. Only a
// failed allocation is handled here, so a ParameterFileError thrown while the header is read goes
// on to the caller.
Module* new_filtre_gabarit(FilterRequest* request, std::vector<float>* sharedTemplate,
                           std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                           bool mayGoBack, P_handle* handle, int channel, int inputIndex) {
  try {
    std::string kind = request->kind;
    bool noex = false;
    removeKeyword(kind, "-noex", noex);
    return new Gabarit_Filtre(request->parameter.c_str(), sharedTemplate, sharedPhaseFlag, apply,
                              combine, true, mayGoBack, handle, !noex, false, channel, inputIndex,
                              513);
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-gabarit:allocerror"));
  }
}

}  // namespace trv_2_99_115
