// The whole-frame output's text, binary and binary gabarit forms: the frame's spectrum brought
// to unpacked complex bins, then one row per bin of the chosen columns, or one packed record
// per frame for the gabarit modes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/graph/connexion.h"
#include "engine/io/ocanal_fullframe.h"
#include "engine/util/util.h"
#include "fft/libfft.h"

namespace trv_2_99_115 {

namespace {

constexpr double kTextFormTwoPi = 6.283185307179586;

// The 8-bit level of an amplitude: -116..0 dB mapped onto 0..255.
int textFormLevel(float amplitude) {
  if (!(static_cast<double>(amplitude) > 1e-20)) return 0;
  const float db = static_cast<float>(20.0 * std::log10(static_cast<double>(amplitude)));
  if (db < -116.0f) return 0;
  if (db > 0.0f) return 255;
  const float x = static_cast<float>(static_cast<double>(db) * (255.0 / 116.0));
  return static_cast<int>(static_cast<double>(x) + 255.5);
}

}  // namespace

int Ocanal_Data_Complex::textFormCoefficients(DataFrame& in) {
  ExtendedHeaderInfo& ext = in.fhead.extInfo;
  const int c = static_cast<int>(ext.mSpecInfo.size());
  switch (ext.mInfo) {
    case 2:
      // The leading coefficient of an autoregressive filter is 1 by definition.
      if (c > 0) ext.mSpecInfo.data()[0] = 1.0f;
      return c;
    case 3:
      return c;
    case 4:
      // The last value of a line-spectral-frequency set is its gain, not a frequency.
      return c > 0 ? c - 1 : 0;
    default:
      return 0;
  }
}

int Ocanal_Data_Complex::run_oca_data_complex() {
  DataFrame& in = *mInput;
  if (!in.fhead.hasExt) {
    in.fhead.throwError("Ocanal_Data_Complex::run_oca_data_complex", kNoExtendedHeaderInfo);
  }
  const int coefficients = textFormCoefficients(in);
  const int nb = nbValues;
  float* d = in.mBD.data();
  // A finished averaging segment holds each bin's mean level and its deviation, in bin order:
  // not a spectrum to convert or unpack.
  if (!averaging) {
    switch (in.mCode & kRepresentationMask) {
      case eCOMPLEX_REP:
        break;
      case eAMPPHASE_REP:
      case eAMPFREQ_REP:
      case eAMPFREQPHASE_REP:
        libfft::poltocarpac(d, d + 2 * nb, d);
        break;
      default:
        fatalMessage("\n*** ERROR: %s\n", getMessage("ocanal-data:badffttype"));
    }
  }
  if (nb < 1) return 0;
  if (!averaging) {
    // Unpacked: the Nyquist value moves from element 1 to the last bin.
    d[2 * nb - 2] = d[1];
    d[2 * nb - 1] = 0.0f;
    d[1] = 0.0f;
  }
  if (gabarit) {
    writeGabaritRecord(in, nb);
  } else {
    writeComplexRows(in, nb, coefficients);
  }
  return 0;
}

float Ocanal_Data_Complex::textFormBinStep(const DataFrame& in, int nb) const {
  return nb > 1 ? static_cast<float>(in.fhead.sampleRate / (2.0 * nb - 2.0)) : 0.0f;
}

float Ocanal_Data_Complex::textFormPhaseFactor(const DataFrame& in) const {
  const double hop = in.fhead.inframeStep;
  return hop > 0.0 ? static_cast<float>(in.fhead.sampleRate / (kTextFormTwoPi * hop)) : 0.0f;
}

float Ocanal_Data_Complex::textFormFrequency(const DataFrame& in, int k, float re, float im,
                                             float factor, float binStep) {
  if (in.mFre.size() > 0) {
    return k < static_cast<int>(in.mFre.size()) ? in.mFre.data()[k]
                                                : static_cast<float>(k) * binStep;
  }
  // Without a hop the phase advance says nothing: the bin's centre frequency.
  if (!(factor > 0.0f)) return static_cast<float>(k) * binStep;
  if (previousPhases.size() <= static_cast<std::size_t>(k)) {
    previousPhases.resize(static_cast<std::size_t>(k) + 1, 0.0f);
  }
  return phaseDiffToFreq(re, im, &previousPhases[static_cast<std::size_t>(k)], factor, binStep, k);
}

void Ocanal_Data_Complex::writeComplexRows(DataFrame& in, int nb, int coefficients) {
  if (file == nullptr) return;
  const float binStep = textFormBinStep(in, nb);
  const float factor = needsFrequency ? textFormPhaseFactor(in) : 0.0f;
  const float* d = in.mBD.data();
  const float* coefficient = in.fhead.extInfo.mSpecInfo.data();
  const double rate = in.fhead.sampleRate;
  const int last = std::min(indexMax, nb - 1);
  for (int k = indexMin; k <= last; ++k) {
    const float re = d[2 * k];
    const float im = d[2 * k + 1];
    // A finished averaging segment's bin holds its statistics: the mean level stands for the
    // amplitude and the real part, the deviation for the imaginary part; it has no phase to
    // follow, so its frequency is its centre.
    float f = 0.0f;
    if (averaging) {
      f = static_cast<float>(k) * binStep;
    } else if (needsFrequency) {
      if (k == 0) {
        f = 0.0f;
      } else if (k == nb - 1) {
        f = static_cast<float>(rate * 0.5);
      } else {
        f = textFormFrequency(in, k, re, im, factor, binStep);
      }
    }
    float a = 0.0f;
    if (averaging) {
      a = re;
    } else if (amplitudeColumns) {
      a = std::sqrt(im * im + re * re);
    }
    const auto phase = [&] {
      return averaging ? 0.0 : std::atan2(static_cast<double>(im), static_cast<double>(re));
    };
    for (const ColumnSpec& c : valueColumns) {
      double v = 0.0;
      switch (c.id) {
        case eColIndex:
          v = k;
          break;
        case eColChan:
          v = static_cast<float>(k) * binStep;
          break;
        case eColReal:
          v = re;
          break;
        case eColImag:
          v = im;
          break;
        case eColFreq:
          v = f;
          break;
        case eColMidicents:
          v = freqToMidicent(f);
          break;
        case eColAmp:
          v = a;
          break;
        case eColAmpDb:
          v = static_cast<double>(a) > 1e-20 ? 20.0 * std::log10(static_cast<double>(a)) : -400.0;
          break;
        case eColAmp8Db: {
          const int level = textFormLevel(a);
          if (ascii) {
            // Followed by a tab, so that a column after it does not run into its digits.
            std::fprintf(file, "\n%d\t", level);
          } else {
            const unsigned char byte = static_cast<unsigned char>(level);
            std::fwrite(&byte, 1, 1, file);
          }
          continue;
        }
        case eColPhase:
          v = phase();
          break;
        case eColPlotPhase:
          v = phase() + 10.0 * k;
          break;
        case eColFilterCoeff:
          // Only as many rows as the frame has coefficients carry this column.
          if (k >= coefficients) continue;
          v = coefficient[k];
          break;
        default:
          v = 0.0;
          break;
      }
      if (ascii) {
        std::fprintf(file, c.format.c_str(), v);
      } else {
        const float value = static_cast<float>(v);
        writeFloats(&value, 1, file, fileName);
      }
    }
  }
}

void Ocanal_Data_Complex::writeGabaritRecord(DataFrame& in, int nb) {
  if (gabaritCount == 0) {
    switch (gabmode) {
      case 0:
      case 1:
      case 6:
        gabaritCount = indexMax - indexMin + 1;
        gabaritElementSize = gabmode == 0 ? 1 : 4;
        break;
      case 2:
        gabaritCount = indexMax + 1;
        gabaritElementSize = 4;
        break;
      case 3:
      case 4:
      case 5:
        gabaritCount = 2 * (indexMax + 1);
        gabaritElementSize = 4;
        break;
      default:
        break;
    }
    // No bin range (a first bin beyond the last one) or a mode without payload: no record.
    if (gabaritCount <= 0) {
      gabaritCount = -1;
      return;
    }
    gabaritRecord.assign(static_cast<std::size_t>(gabaritCount) * gabaritElementSize, 0);
  }
  if (gabaritCount < 0 || file == nullptr) return;
  const float* d = in.mBD.data();
  unsigned char* bytes = gabaritRecord.data();
  const auto put = [&](int i, float v) { std::memcpy(bytes + 4 * i, &v, 4); };
  // Bins the frame lacks (a frame smaller than the first one) are written as 0. A finished
  // averaging segment's bin is its mean level, real and without phase (its deviation is kept
  // only as the second value of mode 5's pair).
  const auto bin = [&](int k, float& re, float& im) {
    re = k < nb ? d[2 * k] : 0.0f;
    im = k < nb && (!averaging || gabmode == 5) ? d[2 * k + 1] : 0.0f;
  };
  float re = 0.0f;
  float im = 0.0f;
  switch (gabmode) {
    case 0:
      for (int k = indexMin; k <= indexMax; ++k) {
        bin(k, re, im);
        bytes[k - indexMin] = powerToLevelByte(re * re + im * im);
      }
      break;
    case 1:
    case 6:
      for (int k = indexMin; k <= indexMax; ++k) {
        bin(k, re, im);
        put(k - indexMin, std::sqrt(re * re + im * im));
      }
      break;
    case 2:
      for (int k = 0; k <= indexMax; ++k) {
        bin(k, re, im);
        put(k, static_cast<float>(std::atan2(static_cast<double>(im), static_cast<double>(re))));
      }
      break;
    case 3:
      for (int k = 0; k <= indexMax; ++k) {
        bin(k, re, im);
        put(2 * k, std::sqrt(re * re + im * im));
        put(2 * k + 1,
            static_cast<float>(std::atan2(static_cast<double>(im), static_cast<double>(re))));
      }
      break;
    case 4: {
      const float binStep = textFormBinStep(in, nb);
      const float factor = textFormPhaseFactor(in);
      bin(0, re, im);
      put(0, 0.0f);
      put(1, re);  // the DC value keeps its sign
      for (int k = 1; k <= indexMax; ++k) {
        bin(k, re, im);
        put(2 * k, averaging ? static_cast<float>(k) * binStep
                             : textFormFrequency(in, k, re, im, factor, binStep));
        put(2 * k + 1, std::sqrt(re * re + im * im));
      }
      break;
    }
    case 5:
      for (int k = 0; k <= indexMax; ++k) {
        bin(k, re, im);
        put(2 * k, re);
        put(2 * k + 1, im);
      }
      break;
    default:
      return;
  }
  std::fwrite(bytes, static_cast<std::size_t>(gabaritElementSize),
              static_cast<std::size_t>(gabaritCount), file);
}

}  // namespace trv_2_99_115
