// The stretch and transposition factors of a stored frame's segment, from the parameter
// break-point functions, the input's modulation and the transposition mode.
#include <cmath>

#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/io/ica_data.h"
#include "engine/io/module_canal.h"
#include "engine/core/brkpoint.h"
#include "engine/util/segdescr.h"

namespace trv_2_99_115 {

namespace {

// One cent as a fraction of an octave, 1/1200, so 2 to the power cents * kDataCents is a frequency
// ratio: 1200 gives 2.0 and -1200 gives 0.5.
constexpr double kDataCents = 0.0008333333333333334;
constexpr double kDataInvTwoPi = 0.15915494309189535;
constexpr double kDataTwoPi = 6.283185307179586;
// Slightly below 1, so that a ratio meant to be 1 but rounded a little low still counts as not
// below 1.
constexpr double kDataNearOne = 0.99999988079071;
constexpr double kDataEpsilon = 2.220446049250313e-16;

double dataCurve(P_handle& h, int type, double t, bool left) {
  BPF& c = (*h.bpfSet.table)[type];
  return c.getValue(t, left);
}

// The curve holds cents and the result is a ratio, so a curve at 0 gives the neutral factor 1 and
// one at 700 gives about 1.498.
double dataFactor(P_handle& h, int type, double t, bool left) {
  return std::pow(2.0, dataCurve(h, type, t, left) * kDataCents);
}

// Advances a modulator over dt seconds; the sine of its new phase times its depth, or 0 while
// its rate is 0.
double dataAdvance(Modulator& m, double dt) {
  // A modulator at rate 0 is left wholly untouched: neither its phase nor its redraw countdown
  // moves.
  if (m.rate == 0.0) return 0.0;
  m.phase += m.rate * dt;
  // Brings the phase back to within half a turn of 0, so it keeps its precision over long sounds.
  // A phase of 7.0 is 1.11 turns, one turn is taken off, and 0.717 remains.
  m.phase -= kDataTwoPi * std::nearbyint(m.phase * kDataInvTwoPi);
  if (m.redrawPeriod > 0.0) m.countdown -= dt;
  return std::sin(m.phase) * m.depth;
}

}  // namespace

// Uses just the first and last of origTimes, which must hold at least one time, and takes each
// mean as that of the two end values.
void Module_Canal_Data::segmentFactors() {
  P_handle& h = *mHandle;
  FrameHeader& head = mOutput->fhead;
  const int n = head.origTimes.size();
  const double t0 = head.origTimes[0];
  const double t1 = head.origTimes[n - 1];
  // The flag is true for the later end of the segment and false for the earlier one, also when the
  // times run backwards. Equal times count as forward.
  const double d0 = dataCurve(h, eDilate, t0, t1 < t0);
  const double d1 = dataCurve(h, eDilate, t1, t0 <= t1);
  double p0 = dataFactor(h, eTranspose, t0, t1 < t0);
  double p1 = dataFactor(h, eTranspose, t1, t0 <= t1);
  const double n0 = dataFactor(h, eTransposeNc, t0, t1 < t0);
  const double n1 = dataFactor(h, eTransposeNc, t1, t0 <= t1);
  double e0 = dataFactor(h, eTransposeKe, t0, t1 < t0);
  double e1 = dataFactor(h, eTransposeKe, t1, t0 <= t1);
  const double meanD = (d0 + d1) * 0.5;
  if (mModulation) {
    ModulationParams& mod = *mModulation;
    // Expired countdowns are served before the modulators advance, so the new draw already applies
    // to this segment.
    if (mod.pitch.countdown <= 0.0) updateRandomModulation(mod.pitch, mod.random);
    if (mod.envelope.countdown <= 0.0) updateRandomModulation(mod.envelope, mod.random);
    // The factors reached at the end of the previous segment become those of this segment's start,
    // which keeps the modulation continuous across frames.
    const double pf0 = mod.pitch.factor;
    const double ef0 = mod.envelope.factor;
    // The modulators run in stretched time: a segment of 0.01 s with a mean dilation of 2 advances
    // them by 0.02 s. A segment of no length advances nothing, and both its ends get the same
    // factor.
    const double dt = std::fabs(t1 - t0) * meanD;
    if (dt > 0.0) {
      const double p = dataAdvance(mod.pitch, dt);
      mod.pitch.factor = mod.pitch.rate != 0.0 ? std::pow(2.0, p * kDataCents) : 1.0;
      const double e = dataAdvance(mod.envelope, dt);
      // The envelope moves by the pitch deviation less its own: with p = 50 and e = 50 cents the
      // factor is 1, with e = 0 it equals the pitch factor.
      mod.envelope.factor = std::pow(2.0, (p - e) * kDataCents);
    }
    p0 *= pf0;
    e0 *= ef0;
    p1 *= mod.pitch.factor;
    e1 *= mod.envelope.factor;
  }
  head.pc_stretch_factors.resize(1);
  switch (h.reader.mTransposeMode) {
    case 2:
      head.pc_stretch_factors[0] = meanD;
      break;
    case 1: {
      // r is the inverse of the mean transposition. Downwards or none (p0 = p1 = 0.5, r = 2) the
      // stretch takes the transposition in, giving meanD / 2; upwards (p0 = p1 = 2, r = 0.5) it
      // stays meanD.
      const double r = 2.0 / (p0 + p1);
      head.pc_stretch_factors[0] = r >= kDataNearOne ? meanD / r : meanD;
      break;
    }
    default:
      head.pc_stretch_factors[0] = meanD * (p0 + p1) / 2.0;
      break;
  }
  head.transp_ke_factor = (e0 + e1) * 0.5;
  head.transp_factors.resize(2);
  // The eTransposeNc factors enter only here, after the stretch factor is settled, so that curve
  // changes the transposition without changing the stretch.
  head.transp_factors[0] = p0 * n0;
  head.transp_factors[1] = p1 * n1;
  head.sampleRate = mSampleRate;
}

void Module_Canal_Data::segmentFactorsMultiPoint() {
  P_handle& h = *mHandle;
  FrameHeader& head = mOutput->fhead;
  const int n = head.origTimes.size();
  const double* times = head.origTimes.data();
  // The time scale of the modulation: the time-weighted mean of the factors as they stand.
  mPointSamples.resize(n);
  for (int i = 0; i < n; ++i) mPointSamples[i] = times[i] * mSampleRate;
  double scale = 1.0;
  {
    // This must precede the resize and the final loop below, which replace the old factors. With
    // fewer than two of them the scale stays 1.
    const int m = std::min(n, head.transp_factors.size());
    if (m >= 2) {
      // Each interval adds its length times the sum of its end factors, hence the doubled span.
      // Samples 0, 100, 300 with factors 1, 1, 2 give (200 + 600) / 600 = 1.33.
      const double span2 = 2.0 * (mPointSamples[m - 1] - mPointSamples[0]);
      double sum = 0.0;
      if (std::fabs(span2) > kDataEpsilon) {
        for (int i = 0; i + 1 < m; ++i) {
          sum += (mPointSamples[i + 1] - mPointSamples[i]) *
                 (head.transp_factors[i] + head.transp_factors[i + 1]);
        }
        scale = sum / span2;
      } else {
        // All the time lies in one place, so there are no weights to divide by: the plain mean of
        // the interval means is used.
        for (int i = 0; i + 1 < m; ++i) {
          sum += (head.transp_factors[i] + head.transp_factors[i + 1]) / 2.0;
        }
        scale = sum / (m - 1);
      }
    }
  }
  head.transp_factors.resize(n);
  mPointTransp.resize(n);
  mPointFactors.resize(n);
  const bool fwd = times[0] <= times[n - 1];
  kelvo::KelvoVectorDC<double> dilation;
  dilation.resize(n);
  kelvo::KelvoVectorDC<double> nc;
  nc.resize(n);
  for (int i = 0; i < n; ++i) {
    mPointTransp[i] = dataFactor(h, eTranspose, times[i], fwd);
    mPointFactors[i] = dataFactor(h, eTransposeKe, times[i], fwd);
    dilation[i] = dataCurve(h, eDilate, times[i], fwd);
    nc[i] = dataFactor(h, eTransposeNc, times[i], fwd);
  }
  if (mModulation) {
    ModulationParams& mod = *mModulation;
    if (mod.pitch.countdown <= 0.0) updateRandomModulation(mod.pitch, mod.random);
    if (mod.envelope.countdown <= 0.0) updateRandomModulation(mod.envelope, mod.random);
    applyModulation(mod, mPointSamples, mSampleRate, scale, mPointTransp.data(),
                    mPointFactors.data());
  }
  // Taken after the modulation, so the choice of mode below sees the modulated transposition. It
  // plays the part of r in the two-point form.
  const double inverseT = meanInverseFactor(mPointSamples, mPointTransp);
  bool resampling = true;
  if (h.reader.mTransposeMode == 2) resampling = false;
  if (h.reader.mTransposeMode == 1) resampling = inverseT >= kDataNearOne;
  head.transp_ke_factor = 1.0 / meanInverseFactor(mPointSamples, mPointFactors);
  // Per interval: the mean dilation, times the interval's mean transposition when resampling.
  head.pc_stretch_factors.resize(n - 1);
  for (int i = 0; i + 1 < n; ++i) {
    const double d = (dilation[i] + dilation[i + 1]) * 0.5;
    // With d = 1.5 and end factors 1 and 2 the stretch is 1.5 * 3 * 0.5 = 2.25 when resampling,
    // and 1.5 otherwise.
    head.pc_stretch_factors[i] = resampling ? d * (mPointTransp[i] + mPointTransp[i + 1]) * 0.5 : d;
  }
  for (int i = 0; i < n; ++i) head.transp_factors[i] = mPointTransp[i] * nc[i];
}

}  // namespace trv_2_99_115
