// The spectrum of one sinusoid over a range of analysis bins, read from the chirp kernels of the
// window's peak-shape table.
#include <algorithm>
#include <cmath>

#include "engine/analysis/peak_processor.h"
#include "engine/analysis/peak_slope_tables.h"
#include "engine/graph/data_frame_ana.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// The kernels and weights of a chirp value: one kernel (w1 = 0) or two.
struct PeakSynthChirpPick {
  // The weights add up to 1, and w1 is 0 whenever j0 and j1 are the same table.
  int j0 = 0;
  int j1 = 0;
  float w0 = 1.0f;
  float w1 = 0.0f;
};

// Works on the chirp's magnitude, since the tables cover non-negative slopes only; callers restore
// the sign by conjugation. With a step of 0.5, a chirp of -0.8 gives x = 1.6: tables 1 and 2 with
// weights 0.4 and 0.6. At least one table must exist, or the last index would be -1.
PeakSynthChirpPick pickPeakKernels(const PeakSLInfo2& table, double chirp) {
  PeakSynthChirpPick pick;
  const int count = table.mvSlopeTables.size();
  const double x = table.mSlopeStep > 0.0 ? std::fabs(chirp) / table.mSlopeStep : 0.0;
  const double f0 = std::floor(x);
  const double f1 = std::ceil(x);
  if (!(f1 < count)) {  // beyond the last kernel (or not a number): the last one alone
    pick.j0 = pick.j1 = count - 1;
    return pick;
  }
  pick.j0 = static_cast<int>(f0);
  pick.j1 = static_cast<int>(f1);
  // When x is a whole number both differences below would be 0 and the kernel would vanish, so the
  // default weights 1 and 0 stay.
  if (pick.j0 != pick.j1) {
    pick.w0 = static_cast<float>(f1 - x);
    pick.w1 = static_cast<float>(x - f0);
  }
  return pick;
}

// Does no range check: callers must keep index within the table.
ComplexFloat kernelSample(const PeakSLInfo2& table, const PeakSynthChirpPick& pick, int index) {
  const ComplexFloat a = table.mvSlopeTables[pick.j0][index];
  if (pick.w1 == 0.0f) return a;
  const ComplexFloat b = table.mvSlopeTables[pick.j1][index];
  return ComplexFloat(pick.w0 * a.re + pick.w1 * b.re, pick.w0 * a.im + pick.w1 * b.im);
}

}  // namespace

// Writes r1 - r0 + 1 values to out, for bin offsets r0 to r1 from the peak, and nothing when r1 <
// r0.
ComplexFloat* interpolatePeakKernel(const PeakSLInfo2& table, double chirp, int r0, int r1,
                                    ComplexFloat* out) {
  if (table.mOverSamp == 0) {
    kelvo::KelvoError("Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  }
  const PeakSynthChirpPick pick = pickPeakKernels(table, chirp);
  for (int r = r0; r <= r1; ++r) {
    // One analysis bin is mOverSamp table entries: with centre 1024 and oversampling 2, r = -3
    // reads entry 1018.
    ComplexFloat v = kernelSample(table, pick, table.mCenterBin + table.mOverSamp * r);
    if (chirp >= 0.0) v.im = -v.im;
    out[r - r0] = v;
  }
  return out;
}

void synthesizePeakSpectrum(const DataFrameAna& frame, const PeakSLInfo2& table, double phase,
                            double slope, double frequency, float amplitude, int lo, int hi,
                            kelvo::KelvoVectorDC<ComplexFloat>& out, double slopeScale,
                            float windowNorm) {
  const int n = std::max(hi - lo + 1, 0);
  out.resize(n);
  ComplexFloat* o = out.data();
  // Bins beyond the kernel's reach are not written below, so they have to start at zero.
  std::fill(o, o + n, ComplexFloat(0.0f, 0.0f));
  if (n == 0 || table.mvSlopeTables.size() == 0) return;
  const double k0 = std::nearbyint(frequency);
  const double frac = frequency - k0;
  // The bound also keeps the conversions of k0 to int in range.
  if (!(std::fabs(k0) < 1e9)) return;  // a position that is not a number places nothing
  const int rLo = lo - static_cast<int>(k0);
  const int rHi = hi - static_cast<int>(k0);
  const int os = std::max(table.mOverSamp, 1);
  const int q = table.mCenterBin / os;
  // Offsets are held to q - 1 bins either side so that reads stay inside the table. With M = 2048
  // and oversampling 2 the centre is 512 and q is 256, so entries 2 to 1022 of 1025 are used.
  const int uLo = std::max(rLo, 1 - q);
  const int uHi = std::min(rHi, q - 1);
  const double chirp = slope * slopeScale;
  if (uLo <= uHi) {
    ComplexFloat* first = o + (uLo - rLo);
    if (std::fabs(frac) < 1e-5) {
      interpolatePeakKernel(table, chirp, uLo, uHi, first);
    } else {
      const PeakSynthChirpPick pick = pickPeakKernels(table, chirp);
      const int last = table.mvSlopeTables[pick.j0].size() - 1;
      for (int r = uLo; r <= uHi; ++r) {
        // The peak sits between bins, so the table is read at a fractional position. For frequency
        // 10.3, bin 12, centre 1024 and oversampling 2: frac = 0.3, r = 2, P = 1027.4, which
        // blends entries 1027 and 1028 by 0.6 and 0.4.
        const double P = table.mCenterBin + os * (r - frac);
        const double fl = std::floor(P);
        const int i0 = static_cast<int>(fl);
        const float w = static_cast<float>(P - fl);
        ComplexFloat v = kernelSample(table, pick, std::clamp(i0, 0, last));
        if (w != 0.0f && i0 + 1 <= last) {
          const ComplexFloat u = kernelSample(table, pick, i0 + 1);
          v = ComplexFloat((1.0f - w) * v.re + w * u.re, (1.0f - w) * v.im + w * u.im);
        }
        if (chirp >= 0.0) v.im = -v.im;
        first[r - uLo] = v;
      }
    }
  }
  // Only the bins from lo to hi count, so the gain depends on the range asked for and not just on
  // the kernel.
  float E = 0.0f;
  for (int m = 0; m < n; ++m) E += o[m].re * o[m].re + o[m].im * o[m].im;
  // Kernels that miss the range give no energy: the sinusoid places nothing there.
  if (!(E > 0.0f)) {
    std::fill(o, o + n, ComplexFloat(0.0f, 0.0f));
    return;
  }
  const int nbins = frame.mAmp.size();
  // 2 * nbins - 2 is the frame's transform size, 2048 for 1025 bins.
  const float denom = static_cast<float>(2 * nbins - 2) * windowNorm * windowNorm;
  const float g = amplitude / std::sqrt(std::sqrt(E / denom * frame.mEnergyNormFact));
  // For example, a zero mEnergyNormFact with a non-zero amplitude makes g infinite; the output is
  // then silence instead of infinities.
  if (!std::isfinite(g)) {
    std::fill(o, o + n, ComplexFloat(0.0f, 0.0f));
    return;
  }
  const float phi = static_cast<float>(phase);
  const float gc = g * std::cos(phi);
  const float gs = g * std::sin(phi);
  for (int m = 0; m < n; ++m) {
    // Both parts are read before the write, since the rotation by phi needs the old re and im for
    // each new part.
    const float re = o[m].re;
    const float im = o[m].im;
    o[m] = ComplexFloat(re * gc - im * gs, re * gs + im * gc);
  }
}

}  // namespace trv_2_99_115
