#include "structure/features/mel_cepstrum.h"

#include <cmath>

namespace oscorstructure {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

void buildMelFilterBank(int fftSize, double rate, MelFilterBank& bank) {
  const int entries = fftSize / 2 - 1;
  bank.evenBand.resize(entries, 0);
  bank.evenWeight.resize(entries, 0.0f);
  bank.oddBand.resize(entries, 0);
  bank.oddWeight.resize(entries, 0.0f);
  if (entries <= 0) return;
  const double top = std::log(1.0 + rate / 1400.0);
  const double unit = 2.0 * top / 41.0;
  double sums[kMelBands] = {};
  std::vector<double> evenWeight(static_cast<std::size_t>(entries), 0.0);
  std::vector<double> oddWeight(static_cast<std::size_t>(entries), 0.0);
  const double binWidth = rate / fftSize;
  for (int k = 1; k <= entries; ++k) {
    const std::size_t e = static_cast<std::size_t>(k) - 1;
    const double f = k * binWidth;
    const double p = std::log(1.0 + f / 700.0) / unit;
    const int j = static_cast<int>(std::floor(p));
    const double u = p - j;
    bank.evenBand.data()[e] = 2 * j;
    if (2 * j <= kMelBands - 1) {
      evenWeight[e] = 1.0 - std::cos(2.0 * kPi * u);
      sums[2 * j] += evenWeight[e];
    }
    if (u >= 0.5) {
      bank.oddBand.data()[e] = 2 * j + 1;
      if (2 * j + 1 <= kMelBands - 1) {
        oddWeight[e] = 1.0 - std::cos(2.0 * kPi * (u - 0.5));
        sums[2 * j + 1] += oddWeight[e];
      }
    } else if (j > 0) {
      bank.oddBand.data()[e] = 2 * j - 1;
      oddWeight[e] = 1.0 - std::cos(2.0 * kPi * (u + 0.5));
      sums[2 * j - 1] += oddWeight[e];
    } else {
      bank.oddBand.data()[e] = 0;
    }
  }
  for (int e = 0; e < entries; ++e) {
    const std::size_t s = static_cast<std::size_t>(e);
    if (evenWeight[s] != 0.0) evenWeight[s] /= sums[bank.evenBand.data()[e]];
    if (oddWeight[s] != 0.0) oddWeight[s] /= sums[bank.oddBand.data()[e]];
    bank.evenWeight.data()[e] = static_cast<float>(evenWeight[s]);
    bank.oddWeight.data()[e] = static_cast<float>(oddWeight[s]);
  }
}

void makeDctMatrix(int rows, int columns, KelvoMatrix<double>& dct) {
  dct.resize(rows, columns);
  const double first = 1.0 / std::sqrt(static_cast<double>(rows));
  const double others = std::sqrt(2.0 / rows);
  for (int j = 0; j < columns; ++j) {
    for (int i = 0; i < rows; ++i) {
      const double v = std::cos(static_cast<double>(j * (2 * i + 1)) * (kPi / (2.0 * rows)));
      dct(i, j) = v * (j == 0 ? first : others);
    }
  }
}

void accumulateBandEnergies(const float* power, const MelFilterBank& bank, float* energies) {
  for (int b = 0; b < kMelBands; ++b) energies[b] = 0.0f;
  const int entries = bank.evenBand.size();
  for (int e = 0; e < entries; ++e) {
    const float p = power[e + 1];
    const float we = bank.evenWeight.data()[e];
    if (we != 0.0f) energies[bank.evenBand.data()[e]] += p * we;
    const float wo = bank.oddWeight.data()[e];
    if (wo != 0.0f) energies[bank.oddBand.data()[e]] += p * wo;
  }
}

void bandsToCepstrum(float* energies, double* out, int stride, const KelvoMatrix<double>& dct) {
  bool silent = true;
  for (int b = 0; b < kMelBands; ++b) silent = silent && energies[b] == 0.0f;
  const int columns = dct.ncols();
  if (silent) {
    for (int j = 0; j < columns; ++j) out[static_cast<long long>(j) * stride] = 0.0;
    return;
  }
  for (int b = 0; b < kMelBands; ++b) {
    energies[b] = 10.0f * (std::exp(0.1f * std::log(energies[b])) - 1.0f);
  }
  for (int j = 0; j < columns; ++j) {
    double c = 0.0;
    for (int b = 0; b < kMelBands; ++b) c += energies[b] * dct(b, j);
    out[static_cast<long long>(j) * stride] = c;
  }
}

}  // namespace oscorstructure
