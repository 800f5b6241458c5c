#include "engine/analysis/f0/f0_peak_fit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/analysis/f0/f0_peaks.h"
#include "engine/util/numeric_constants.h"

namespace trv_2_99_115 {

namespace {

// The table covers this many window bins on either side of the centre, where the side lobes of
// the tapered windows are 80 dB and more below the main lobe, in steps of 1/32 window bin.
constexpr double kSpanWindowBins = 16.0;
constexpr double kStepsPerWindowBin = 32.0;

struct Complex {
  double re, im;
};

}  // namespace

void F0WindowResponse::set(const float* window, int M, int N) {
  mWindowSize = M;
  mFftSize = N;
  mRe.clear();
  mIm.clear();
  mPower.clear();
  mReCubic.clear();
  mImCubic.clear();
  mSamples.clear();
  mPartFirst = mPartLast = -1;
  if (M < 2 || N < M || window == nullptr) return;
  mSamples.assign(window, window + M);
  mWindowBin = static_cast<double>(N) / M;
  mStep = mWindowBin / kStepsPerWindowBin;
  const int count = static_cast<int>(kSpanWindowBins * kStepsPerWindowBin) + 3;
  mRe.resize(static_cast<size_t>(count));
  mIm.resize(static_cast<size_t>(count));
  const double centre = (M - 1) * 0.5;
  for (int t = 0; t < count; ++t) {
    const double theta = kTwoPi * t * mStep / N;
    // exp(-i theta (n - centre)) by a rotation from n = 0, restarted every 256 samples so that
    // the rounding of the recurrence stays far below the table's use.
    double re = 0.0, im = 0.0;
    const double cr = std::cos(theta), ci = -std::sin(theta);
    for (int start = 0; start < M; start += 256) {
      double pr = std::cos(theta * (centre - start)), pi = std::sin(theta * (centre - start));
      const int end = std::min(M, start + 256);
      for (int n = start; n < end; ++n) {
        re += window[n] * pr;
        im += window[n] * pi;
        const double nr = pr * cr - pi * ci;
        pi = pr * ci + pi * cr;
        pr = nr;
      }
    }
    mRe[static_cast<size_t>(t)] = re;
    mIm[static_cast<size_t>(t)] = im;
  }
  mInverseStep = 1.0 / mStep;
  mLast = count - 3;
  mReach = mLast * mStep;
  setCubics();
  for (int d = 0; d <= static_cast<int>(mReach); ++d) {
    double re, im;
    at(d, re, im);
    mPower.push_back(re * re + im * im);
  }
  // A window symmetric about its centre has a real response.
  double largest = 0.0, imaginary = 0.0;
  for (int t = 0; t < count; ++t) {
    largest = std::max(largest, std::fabs(mRe[static_cast<size_t>(t)]));
    imaginary = std::max(imaginary, std::fabs(mIm[static_cast<size_t>(t)]));
  }
  mReal = imaginary <= 1e-12 * largest;
  // The main lobe ends at the first minimum of the magnitude.
  mMainLobe = reach();
  for (int t = 1; t + 1 < count; ++t) {
    const double m = std::hypot(mRe[static_cast<size_t>(t)], mIm[static_cast<size_t>(t)]);
    if (m <= std::hypot(mRe[static_cast<size_t>(t) + 1], mIm[static_cast<size_t>(t) + 1])) {
      mMainLobe = t * mStep;
      break;
    }
  }
  // The share of a sinusoid's fitted bins (the top bin and fitHalfWidth on either side) that
  // the best sinusoid kShiftBins away leaves unexplained, the worst of where the sinusoid lies
  // in its top bin (its mirror image left out).
  mShiftedShare = 0.0;
  const int half = fitHalfWidth();
  for (int u = -4; u <= 4; ++u) {
    for (const double shift : {-kShiftBins, kShiftBins}) {
      double pp = 0.0, ss = 0.0, psr = 0.0, psi = 0.0;
      for (int j = -half; j <= half; ++j) {
        double pr, pi, sr, si;
        at(j - u / 8.0, pr, pi);
        at(j - u / 8.0 - shift, sr, si);
        pp += pr * pr + pi * pi;
        ss += sr * sr + si * si;
        psr += pr * sr + pi * si;
        psi += pr * si - pi * sr;
      }
      if (pp > 0.0 && ss > 0.0)
        mShiftedShare = std::max(mShiftedShare, 1.0 - (psr * psr + psi * psi) / (pp * ss));
    }
  }
}

double F0WindowResponse::autocorrelation(double lag) const {
  if (mPower.empty()) return 0.0;
  // W(-d) is the conjugate of W(d): the power is even in the offset. cos(d theta) by the
  // recurrence cos((d + 1) theta) = 2 cos(theta) cos(d theta) - cos((d - 1) theta).
  const double theta = kTwoPi * lag / mFftSize, twice = 2.0 * std::cos(theta);
  double atZero = 0.0, atLag = 0.0, before = std::cos(theta), now = 1.0;
  for (std::size_t d = 1; d < mPower.size(); ++d) {
    const double next = twice * now - before;
    before = now;
    now = next;
    atZero += mPower[d];
    atLag += mPower[d] * now;
  }
  atZero = mPower[0] + 2.0 * atZero;
  atLag = mPower[0] + 2.0 * atLag;
  return atZero > 0.0 ? atLag / atZero : 0.0;
}

double F0WindowResponse::partAutocorrelation(double lag, int first, int last) const {
  first = std::max(first, 0);
  last = std::min(last, mWindowSize);
  if (mSamples.empty() || first >= last) return 0.0;
  const float* w = mSamples.data();
  if (first != mPartFirst || last != mPartLast) {
    mPartFirst = first;
    mPartLast = last;
    mPartValues.assign(static_cast<std::size_t>(mFftSize), std::nan(""));
  }
  // The circular autocorrelation in the FFT of mFftSize points that holds the window from its
  // first point on, at a whole lag.
  auto at = [&](int L) {
    double& value = mPartValues[static_cast<std::size_t>(L)];
    if (!std::isnan(value)) return value;
    double sum = 0.0;
    for (int n = first; n < last; ++n) {
      int m = n + L;
      if (m >= mFftSize) m -= mFftSize;
      if (m >= first && m < last) sum += static_cast<double>(w[n]) * w[m];
    }
    value = sum;
    return sum;
  };
  const double zero = at(0);
  if (!(zero > 0.0)) return 0.0;
  const double x = std::fabs(std::fmod(lag, static_cast<double>(mFftSize)));
  const int below = static_cast<int>(x);
  const double t = x - below;
  const double a = at(below);
  const double value = t > 0.0 ? a + t * (at((below + 1) % mFftSize) - a) : a;
  return value / zero;
}

void F0WindowResponse::partTransform(int first, int last, int count, double* re, double* im) const {
  first = std::max(first, 0);
  last = std::min(last, mWindowSize);
  const double centre = (mWindowSize - 1) * 0.5;
  for (int k = 0; k < count; ++k) {
    const double theta = kTwoPi * k / mFftSize;
    double sr = 0.0, si = 0.0;
    for (int n = first; n < last; ++n) {
      const double x = theta * (n - centre);
      sr += mSamples[static_cast<std::size_t>(n)] * std::cos(x);
      si -= mSamples[static_cast<std::size_t>(n)] * std::sin(x);
    }
    re[k] = sr;
    im[k] = si;
  }
}

void F0WindowResponse::setCubics() {
  // The cubic through the points i - 1 .. i + 2 at t = -1, 0, 1, 2 in powers of t.
  auto cubics = [this](const std::vector<double>& y, double mirror, std::vector<Cubic>& out) {
    const int intervals = static_cast<int>(mLast);
    out.resize(static_cast<size_t>(intervals));
    for (int i = 0; i < intervals; ++i) {
      const double* r = y.data() + i;
      const double before = i == 0 ? mirror * r[1] : r[-1];
      out[static_cast<size_t>(i)] =
          Cubic{r[0], -before / 3.0 - r[0] / 2.0 + r[1] - r[2] / 6.0,
                before / 2.0 - r[0] + r[1] / 2.0, (r[2] - before) / 6.0 + (r[0] - r[1]) / 2.0};
    }
  };
  cubics(mRe, 1.0, mReCubic);
  cubics(mIm, -1.0, mImCubic);
}

namespace {

// A peak whose top bin the stronger peaks' modelled responses explain to within this fraction of
// its magnitude is a side lobe of theirs, not a sinusoid of its own.
constexpr double kSideLobeResidual = 0.3;
// The share of the bins' energy a sinusoid's fit may leave unexplained.
constexpr double kUnexplained = 0.05;
// Where the main lobes of neighbouring peaks reach into each other's fitted bins, the peaks are
// fitted together, in rounds: every peak is fitted anew on its bins less all the others until
// the positions move less than kSettled FFT bins (at most kSweeps times, and no longer once the
// moves shrink by less than kSlowest from one time to the next: noise, not sinusoids). Between
// rounds, a component the picker did not see (its lobe merged into a neighbour's) is taken into
// the model where what the model leaves of a bin holds kHiddenResidual of its magnitude, half a
// window bin and more from every peak, while kFittedShare of the peaks or more fit; those that
// then do not fit leave the model.
constexpr double kSettled = 1e-3;
constexpr int kSweeps = 8;
constexpr double kSlowest = 0.7;
constexpr double kHiddenResidual = 0.3;
constexpr int kHiddenRounds = 2;
constexpr double kFittedShare = 0.3;

using Sinusoid = F0Sinusoid;

// The response of sinusoid s at bin k. Through a real response the terms of the imaginary parts,
// zeros, are left out: the same sums.
[[gnu::always_inline]] inline Complex modelAt(const F0WindowResponse& response, const Sinusoid& s,
                                              double k) {
  if (response.real()) {
    const double p = response.realAt(k - s.nu);
    const double q = k + s.nu < response.reach() ? response.realAt(k + s.nu) : 0.0;
    return Complex{s.a * (p + q), s.b * (p - q)};
  }
  double pr, pi, qr = 0.0, qi = 0.0;
  response.at(k - s.nu, pr, pi);
  if (k + s.nu < response.reach()) response.at(k + s.nu, qr, qi);
  // c P + conj(c) Q with c = a + i b.
  return Complex{s.a * (pr + qr) - s.b * (pi - qi), s.a * (pi + qi) + s.b * (pr - qr)};
}

// The bins of one peak and the fit of one real sinusoid to them.
class PeakFit {
 public:
  PeakFit(const F0WindowResponse& response, const Complex* bins, int first, int count)
      : mResponse(response), mReach(response.reach()), mBins(bins), mFirst(first), mCount(count) {
    for (int j = 0; j < count; ++j) mEnergy += bins[j].re * bins[j].re + bins[j].im * bins[j].im;
  }

  // The energy of the bins left unexplained by the best sinusoid at `nu` FFT bins, and that
  // sinusoid: its complex amplitude c enters the bins as c W(k - nu) + conj(c) W(k + nu), a
  // linear least-squares problem in the real and imaginary parts of c.
  double residual(double nu, Sinusoid* best = nullptr) const {
    double suu = 0.0, svv = 0.0, suv = 0.0, bu = 0.0, bv = 0.0;
    if (mResponse.real()) {
      // u = P + Q and v = i (P - Q) are real and imaginary: suv is zero.
      for (int j = 0; j < mCount; ++j) {
        const double k = mFirst + j;
        const double p = mResponse.realAt(k - nu);
        const double q = k + nu < mReach ? mResponse.realAt(k + nu) : 0.0;
        const double ur = p + q, vi = p - q;
        const Complex z = mBins[j];
        suu += ur * ur;
        svv += vi * vi;
        bu += ur * z.re;
        bv += vi * z.im;
      }
    } else {
      for (int j = 0; j < mCount; ++j) {
        const double k = mFirst + j;
        double pr, pi, qr = 0.0, qi = 0.0;
        mResponse.at(k - nu, pr, pi);
        if (k + nu < mReach) mResponse.at(k + nu, qr, qi);
        const double ur = pr + qr, ui = pi + qi;
        const double vr = -(pi - qi), vi = pr - qr;
        const Complex z = mBins[j];
        suu += ur * ur + ui * ui;
        svv += vr * vr + vi * vi;
        suv += ur * vr + ui * vi;
        bu += ur * z.re + ui * z.im;
        bv += vr * z.re + vi * z.im;
      }
    }
    const double det = suu * svv - suv * suv;
    if (!(det > 1e-12 * suu * svv)) {
      if (best != nullptr) *best = Sinusoid{nu, 0.0, 0.0};
      return mEnergy;
    }
    const double a = (bu * svv - bv * suv) / det;
    const double b = (bv * suu - bu * suv) / det;
    if (best != nullptr) *best = Sinusoid{nu, a, b};
    return mEnergy - (a * bu + b * bv);
  }

  // The position of least residual within lo .. hi, from `guess` inside it (Brent's search:
  // golden sections, parabolic steps where the residual allows them), to kTolerance FFT bins.
  double minimise(double lo, double hi, double guess) const {
    constexpr double kGoldenShare = 0.3819660112501051;
    constexpr double kTolerance = 1e-6;
    double x = guess, w = guess, v = guess;
    double fx = residual(x), fw = fx, fv = fx;
    double step = 0.0, previous = 0.0;
    for (int iteration = 0; iteration < 100; ++iteration) {
      const double mid = 0.5 * (lo + hi);
      const double tol = kTolerance / 3.0;
      if (std::fabs(x - mid) <= 2.0 * tol - 0.5 * (hi - lo)) break;
      bool parabolic = false;
      if (std::fabs(previous) > tol) {
        // The parabola through (v, fv), (w, fw), (x, fx).
        const double r = (x - w) * (fx - fv);
        double q = (x - v) * (fx - fw);
        double p = (x - v) * q - (x - w) * r;
        q = 2.0 * (q - r);
        if (q > 0.0) p = -p;
        q = std::fabs(q);
        if (std::fabs(p) < std::fabs(0.5 * q * previous) && p > q * (lo - x) && p < q * (hi - x)) {
          previous = step;
          step = p / q;
          const double u = x + step;
          if (u - lo < 2.0 * tol || hi - u < 2.0 * tol) step = x < mid ? tol : -tol;
          parabolic = true;
        }
      }
      if (!parabolic) {
        previous = x < mid ? hi - x : lo - x;
        step = kGoldenShare * previous;
      }
      const double u = x + (std::fabs(step) >= tol ? step : (step > 0.0 ? tol : -tol));
      const double fu = residual(u);
      if (fu <= fx) {
        (u < x ? hi : lo) = x;
        v = w;
        fv = fw;
        w = x;
        fw = fx;
        x = u;
        fx = fu;
      } else {
        (u < x ? lo : hi) = u;
        if (fu <= fw || w == x) {
          v = w;
          fv = fw;
          w = u;
          fw = fu;
        } else if (fu <= fv || v == x || v == w) {
          v = u;
          fv = fu;
        }
      }
    }
    return x;
  }

  // Gauss-Newton steps on the frequency and amplitude of `s` together, from `s` (a fit of these
  // bins at a position near the best one), no step longer than `largestStep` FFT bins, while
  // the position stays within lo .. hi: a few steps where a search takes a dozen residuals or
  // more. False when the steps do not settle, or (with `hopeless` set) once they come close
  // enough for the steps' own model of the residual to hold and that model leaves more than
  // `giveUp` of the bins' energy unexplained at its least.
  bool refine(Sinusoid& s, double lo, double hi, double largestStep = 0.1, double giveUp = 0.0,
              bool* hopeless = nullptr) const {
    // The steps' model of the residual holds within this many FFT bins of its least.
    constexpr double kModelHolds = 0.05;
    // Settled to 1e-5 FFT bins (a thousandth of a cent of a 100 Hz fundamental in a bin of
    // 43 Hz); from a sixth of a bin off, a peak whose bins hold a few per cent of noise settles
    // in up to a dozen steps.
    constexpr double kSettledStep = 1e-5;
    for (int iteration = 0; iteration < 12; ++iteration) {
      // Normal equations of (a, b, nu): m = c P + conj(c) Q, c = a + i b, P = W(k - nu),
      // Q = W(k + nu); dm/da = P + Q, dm/db = i (P - Q), dm/dnu = -c P' + conj(c) Q'.
      double h[3][3] = {}, g[3] = {}, left = 0.0;
      if (mResponse.real())
        normalEquationsReal(s, h, g, left);
      else
        normalEquations(s, h, g, left);
      // Cholesky of the symmetric 3 x 3 matrix. Through a real response h[1][0] is zero and so
      // is l10: its terms drop out of the same sums, and the second column's factor and step
      // need not wait for the first one's.
      const bool real = mResponse.real();
      const double l00 = h[0][0] > 0.0 ? std::sqrt(h[0][0]) : 0.0;
      if (!(l00 > 0.0)) return false;
      const double l10 = real ? 0.0 : h[1][0] / l00, l20 = h[2][0] / l00;
      const double s11 = real ? h[1][1] : h[1][1] - l10 * l10;
      if (!(s11 > 0.0)) return false;
      const double l11 = std::sqrt(s11);
      const double l21 = real ? h[2][1] / l11 : (h[2][1] - l20 * l10) / l11;
      const double s22 = h[2][2] - l20 * l20 - l21 * l21;
      if (!(s22 > 1e-15 * h[2][2])) return false;
      const double l22 = std::sqrt(s22);
      const double y0 = g[0] / l00, y1 = real ? g[1] / l11 : (g[1] - l10 * y0) / l11,
                   y2 = (g[2] - l20 * y0 - l21 * y1) / l22;
      const double dnu = y2 / l22, db = (y1 - l21 * dnu) / l11,
                   da = real ? (y0 - l20 * dnu) / l00 : (y0 - l10 * db - l20 * dnu) / l00;
      if (!(std::fabs(dnu) <= largestStep)) return false;
      if (hopeless != nullptr && std::fabs(dnu) < kModelHolds &&
          left - (y0 * y0 + y1 * y1 + y2 * y2) > giveUp) {
        *hopeless = true;
        return false;
      }
      s.nu += dnu;
      s.a += da;
      s.b += db;
      if (!(s.nu > lo && s.nu < hi)) return false;
      if (std::fabs(dnu) < kSettledStep) return true;
    }
    return false;
  }

  // The bins' energy.
  double energy() const { return mEnergy; }

 private:
  // The lower triangle of the normal equations of refine at `s`, their right-hand side and the
  // energy the bins leave.
  void normalEquations(const Sinusoid& s, double h[3][3], double g[3], double& left) const {
    for (int j = 0; j < mCount; ++j) {
      const double k = mFirst + j;
      double pr, pi, dpr, dpi, qr = 0.0, qi = 0.0, dqr = 0.0, dqi = 0.0;
      mResponse.withSlope(k - s.nu, pr, pi, dpr, dpi);
      if (k + s.nu < mReach) mResponse.withSlope(k + s.nu, qr, qi, dqr, dqi);
      const double col[3][2] = {{pr + qr, pi + qi},
                                {-(pi - qi), pr - qr},
                                {-(s.a * dpr - s.b * dpi) + (s.a * dqr + s.b * dqi),
                                 -(s.a * dpi + s.b * dpr) + (s.a * dqi - s.b * dqr)}};
      const double er = mBins[j].re - (s.a * col[0][0] + s.b * col[1][0]);
      const double ei = mBins[j].im - (s.a * col[0][1] + s.b * col[1][1]);
      left += er * er + ei * ei;
      // The lower triangle, written out.
      g[0] += col[0][0] * er + col[0][1] * ei;
      h[0][0] += col[0][0] * col[0][0] + col[0][1] * col[0][1];
      g[1] += col[1][0] * er + col[1][1] * ei;
      h[1][0] += col[1][0] * col[0][0] + col[1][1] * col[0][1];
      h[1][1] += col[1][0] * col[1][0] + col[1][1] * col[1][1];
      g[2] += col[2][0] * er + col[2][1] * ei;
      h[2][0] += col[2][0] * col[0][0] + col[2][1] * col[0][1];
      h[2][1] += col[2][0] * col[1][0] + col[2][1] * col[1][1];
      h[2][2] += col[2][0] * col[2][0] + col[2][1] * col[2][1];
    }
  }

  // The same through a real response: the first column is real and the second imaginary, so
  // the terms of the zero parts drop out (h[1][0] stays zero) and the other sums are the same.
  void normalEquationsReal(const Sinusoid& s, double h[3][3], double g[3], double& left) const {
    for (int j = 0; j < mCount; ++j) {
      const double k = mFirst + j;
      double p, dp, q = 0.0, dq = 0.0;
      mResponse.realWithSlope(k - s.nu, p, dp);
      if (k + s.nu < mReach) mResponse.realWithSlope(k + s.nu, q, dq);
      const double u = p + q, v = p - q;
      const double wr = -(s.a * dp) + s.a * dq, wi = -(s.b * dp) - s.b * dq;
      const double er = mBins[j].re - s.a * u;
      const double ei = mBins[j].im - s.b * v;
      left += er * er + ei * ei;
      g[0] += u * er;
      h[0][0] += u * u;
      g[1] += v * ei;
      h[1][1] += v * v;
      g[2] += wr * er + wi * ei;
      h[2][0] += wr * u;
      h[2][1] += wi * v;
      h[2][2] += wr * wr + wi * wi;
    }
  }

 public:
  // Whether the bins are those of one sinusoid at `nu` (into `found`): they leave no more than a
  // small share of their energy unexplained (else two partials closer than the window
  // resolves, or noise).
  bool explains(double nu, Sinusoid& found) const {
    return residual(nu, &found) <= kUnexplained * mEnergy;
  }

 private:
  const F0WindowResponse& mResponse;
  double mReach;
  const Complex* mBins;
  int mFirst;
  int mCount;
  double mEnergy = 0.0;
};

Complex binOf(const float* spectrum, int k) {
  const double a = spectrum[2 * k];
  const double phase = spectrum[2 * k + 1];
  return Complex{a * std::cos(phase), a * std::sin(phase)};
}

// Per peak of the model: 1 fitted, 2 a side lobe, 4 taken into the model of the spectrum, 8 to
// be fitted again.
constexpr char kFitted = 1, kSideLobe = 2, kModelled = 4, kDirty = 8;

// The model of a spectrum as a sum of sinusoids seen through the window, and the fits of its
// peaks on their bins less the others' responses.
class SpectrumModel {
 public:
  SpectrumModel(F0State& state, const F0WindowResponse& response, const float* spectrum,
                double binHz)
      : mState(state),
        mResponse(response),
        mSpectrum(spectrum),
        mBinHz(binHz),
        mReach(response.reach()),
        mHalf(response.fitHalfWidth()),
        mCount(2 * mHalf + 1),
        mNear(response.mainLobe() + mHalf + kNearWindowBins * response.windowBin()),
        mMirrorFree(response.mainLobe() + kMirrorWindowBins * response.windowBin()),
        mPeaks(state.pics_modele),
        mFitted(state.sinusoides),
        mFlags(state.pics_ajustes),
        mByLevel(state.ordre_pics),
        mByFrequency(state.pics_par_frequence),
        mAt(state.positions_pics) {}

  int count() const { return mCount; }

  // The complex bins 0 .. last - 1 are converted once each, at their first use, for the many
  // fits of the peaks and of the joint fit: none is converted yet.
  void startConversions(int last) {
    mConverted = std::max(0, last);
    mState.spectre_complexe.resize(2 * static_cast<size_t>(mConverted));
    mState.bins_convertis.assign(static_cast<size_t>(mConverted), 0);
  }
  // The conversions the last startConversions of this spectrum began, kept in the state.
  void resumeConversions() { mConverted = static_cast<int>(mState.bins_convertis.size()); }
  Complex bin(int k) const {
    if (k >= mConverted) return binOf(mSpectrum, k);
    double* c = mState.spectre_complexe.data() + 2 * static_cast<size_t>(k);
    char& done = mState.bins_convertis[static_cast<size_t>(k)];
    if (!done) {
      const Complex z = binOf(mSpectrum, k);
      c[0] = z.re;
      c[1] = z.im;
      done = 1;
    }
    return Complex{c[0], c[1]};
  }
  int half() const { return mHalf; }
  std::vector<F0Peak>& peaks() { return mPeaks; }
  const Sinusoid& fitted(int p) const { return mFitted[static_cast<size_t>(p)]; }
  char flags(int p) const { return mFlags[static_cast<size_t>(p)]; }
  double picked(int p) const { return mAt[static_cast<size_t>(p)]; }

  // Peaks 1 .. total of mPeaks make the model, none fitted yet.
  void reset(int total) {
    const size_t n = static_cast<size_t>(total) + 1;
    mTotal = total;
    mAt.resize(n);
    for (size_t p = 0; p < n; ++p) mAt[p] = mPeaks[p].freq / mBinHz;
    mFitted.assign(n, Sinusoid{0.0, 0.0, 0.0});
    mFlags.assign(n, 0);
    sortPeaks();
  }

  // Peaks 1 .. total of mPeaks make the model as the last fits left them.
  void resume(int total) { mTotal = total; }

  // A peak more, at `freq` Hz of amplitude `ampl`, not fitted yet.
  void addPeak(double freq, double ampl) {
    mFarSet = false;  // the far fields lack it
    ++mTotal;
    mPeaks[static_cast<size_t>(mTotal)] =
        F0Peak{static_cast<float>(freq), 0.f, static_cast<float>(ampl), 0.f};
    mAt.resize(static_cast<size_t>(mTotal) + 1);
    mAt[static_cast<size_t>(mTotal)] = mPeaks[static_cast<size_t>(mTotal)].freq / mBinHz;
    mFitted.push_back(Sinusoid{0.0, 0.0, 0.0});
    mFlags.push_back(0);
  }

  // The orders by level (strongest first) and by picked frequency.
  void sortPeaks() {
    const F0Peak* peaks = mPeaks.data();
    mByLevel.resize(static_cast<size_t>(mTotal));
    std::iota(mByLevel.begin(), mByLevel.end(), 1);
    std::stable_sort(mByLevel.begin(), mByLevel.end(),
                     [peaks](int a, int b) { return peaks[a].ampl > peaks[b].ampl; });
    mByFrequency = mByLevel;
    std::stable_sort(mByFrequency.begin(), mByFrequency.end(),
                     [peaks](int a, int b) { return peaks[a].freq < peaks[b].freq; });
  }
  const std::vector<int>& byLevel() const { return mByLevel; }

  // Bins lo .. hi (into `bins`) less the modelled responses of the peaks other than `except`
  // whose responses reach them; false when one of the bins is at the floor of the normalised
  // spectrum, which has lost its magnitude, or not finite. Once the far field is set, the
  // responses of the peaks farther than mNear from the bins are those it holds for `except`.
  bool binsLess(int except, int lo, int hi, Complex* bins) const {
    bool aboveFloor = true;
    for (int k = lo; k <= hi; ++k) {
      const Complex z = bin(k);
      aboveFloor =
          aboveFloor && mSpectrum[2 * k] > 1.f && std::isfinite(z.re) && std::isfinite(z.im);
      bins[k - lo] = Complex{-z.re, -z.im};
    }
    if (mFarSet && except > 0) {
      addModels(except, lo, hi, bins, kNearPart);
      const double* far = mState.champ_lointain.data() + farIndex(except);
      for (int k = lo; k <= hi; ++k) {
        bins[k - lo].re += far[2 * (k - lo)];
        bins[k - lo].im += far[2 * (k - lo) + 1];
      }
    } else {
      addModels(except, lo, hi, bins, kAllParts);
    }
    for (int k = lo; k <= hi; ++k) bins[k - lo] = Complex{-bins[k - lo].re, -bins[k - lo].im};
    return aboveFloor;
  }

  // Sets the far field of every peak: the modelled responses on its bins of the peaks farther
  // than mNear from them, which move too little in the joint fit's rounds to be summed anew at
  // each fit.
  void setFarField() {
    std::vector<double>& far = mState.champ_lointain;
    far.assign(farIndex(mTotal + 1), 0.0);
    mFarSet = false;
    for (int p = 1; p <= mTotal; ++p) {
      int lo, hi;
      if (!binRange(p, lo, hi)) continue;
      Complex sum[kMaxBins] = {};
      addModels(p, lo, hi, sum, kFarPart);
      double* out = far.data() + farIndex(p);
      for (int j = 0; j <= hi - lo; ++j) {
        out[2 * j] = sum[j].re;
        out[2 * j + 1] = sum[j].im;
      }
    }
    mFarSet = true;
  }

  // Fits peak p on its bins less the other modelled peaks: 1 fitted, 0 not (its bins touch the
  // spectrum's floor or edges, or the fit does not settle), 2 a side lobe when `lobes` is set
  // and the model accounts for its top bin. The previous fit stands when a new one fails.
  int fit(int p, bool lobes) {
    const double start = picked(p);
    const int top = static_cast<int>(std::lrint(start));
    const int first = top - mHalf;
    if (top < 1 || top >= mState.nb_pts_fft - 1) return 0;
    int lo, hi;
    const bool inside = binRange(p, lo, hi);
    if (!inside) lo = hi = top;
    Complex bins[kMaxBins];
    const bool aboveFloor = binsLess(p, lo, hi, bins);
    if (lobes) {
      const Complex zTop = bin(top);
      const Complex rest = bins[top - lo];
      if (rest.re * rest.re + rest.im * rest.im <
          kSideLobeResidual * kSideLobeResidual * (zTop.re * zTop.re + zTop.im * zTop.im)) {
        mFlags[static_cast<size_t>(p)] = kSideLobe;
        return 2;
      }
    }
    if (!inside || !aboveFloor) return 0;
    const PeakFit peakFit(mResponse, bins, first, mCount);
    const double from = start - kSearchBins, to = start + kSearchBins;
    Sinusoid& s = mFitted[static_cast<size_t>(p)];
    double nu;
    Sinusoid refined = s;
    const bool again = mFlags[static_cast<size_t>(p)] & kFitted;
    if (!again) {
      // From the picked position, which lies within a sixth of a bin of the best one on the
      // bins of a steady sinusoid: steps of up to the search's half-width. Bins that the best
      // sinusoid there leaves more unexplained than a sinusoid the search's half-width away
      // from one that explains them would leave are no sinusoid's within the search: noise,
      // or partials closer than the window resolves. (The bound leaves the mirror image out,
      // so it serves the peaks far from it.)
      const double left = peakFit.residual(start, &refined);
      const double bound = std::sqrt(kUnexplained) + std::sqrt(mResponse.shiftedShare());
      if (top - mHalf > mMirrorFree && left > kBoundMargin * bound * bound * peakFit.energy())
        return 0;
    }
    const double step = again ? kRefitStep : kSearchBins;
    // A first fit gives up where the steps foresee more than the share a sinusoid may leave, and
    // where they do not settle within the search (the bins of a sinusoid lead them to it from
    // the picked position): the peak stays where the picker put it. A peak fitted before that
    // its steps do not bring back is searched for.
    bool hopeless = false;
    if (peakFit.refine(refined, from, to, step, kGiveUp * kUnexplained * peakFit.energy(),
                       again ? nullptr : &hopeless))
      nu = refined.nu;
    else if (!again)
      return 0;
    else
      nu = peakFit.minimise(from, to, start);
    Sinusoid found;
    if (!(std::fabs(nu - start) <= kSearchBins - 1e-3) || !peakFit.explains(nu, found)) return 0;
    s = found;
    mFlags[static_cast<size_t>(p)] |= kFitted | kModelled;
    return 1;
  }

  // Takes peak p into the model at its picked position, with the amplitude that fits its bins
  // less the other modelled peaks best, when it is not in the model yet and not a side lobe:
  // the start of the joint fit, where a peak's own fit needs its neighbours modelled first.
  void provisional(int p) {
    if (mFlags[static_cast<size_t>(p)] & (kModelled | kSideLobe)) return;
    const double start = picked(p);
    int first, last;
    if (!binRange(p, first, last)) return;
    Complex bins[kMaxBins];
    binsLess(p, first, last, bins);
    const PeakFit peakFit(mResponse, bins, first, mCount);
    peakFit.residual(start, &mFitted[static_cast<size_t>(p)]);
    mFlags[static_cast<size_t>(p)] |= kModelled;
  }

  // Whether the main lobes of two neighbouring peaks (not side lobes) reach into each other's
  // fitted bins.
  bool crowded() const {
    const double apart = mResponse.mainLobe() + mHalf;
    double last = -1e30;
    for (const int p : mByFrequency) {
      if (mFlags[static_cast<size_t>(p)] & kSideLobe) continue;
      const double at = picked(p);
      if (at - last < apart) return true;
      last = at;
    }
    return false;
  }

  // The components the model misses: maxima of what the model leaves of the bins 1 .. last - 1
  // holding kHiddenResidual of the bins' magnitudes, half a window bin and more from every
  // modelled peak, taken into the model (not fitted yet). Returns their count.
  int addHidden(int last, int room) {
    const double* rest = leftBins(last);
    int added = 0;
    double previous = 0.0, here = 0.0;
    for (int k = 1; k < last && added < room; ++k) {
      const double next = rest[2 * k] * rest[2 * k] + rest[2 * k + 1] * rest[2 * k + 1];
      if (k >= 3 && here >= previous && here > next && mSpectrum[2 * (k - 1)] > 1.f) {
        const double a = mSpectrum[2 * (k - 1)];
        if (here > kHiddenResidual * kHiddenResidual * a * a && farFromModel(k - 1)) {
          // The top of the residual's magnitudes by a parabola.
          const double y0 = std::sqrt(previous), y1 = std::sqrt(here), y2 = std::sqrt(next);
          const double curve = y0 + y2 - 2.0 * y1;
          const double shift = curve < 0.0 ? std::clamp(0.5 * (y0 - y2) / curve, -0.5, 0.5) : 0.0;
          addPeak((k - 1 + shift) * mBinHz, y1);
          ++added;
        }
      }
      previous = here;
      here = next;
    }
    return added;
  }

  // What the model leaves of the bins 0 .. last - 1, negated, as pairs: each bin as binsLess
  // leaves it with no peak excepted (the same sums in the same order), for all bins at once.
  const double* leftBins(int last) {
    std::vector<double>& rest = mState.reste_modele;
    rest.resize(2 * static_cast<size_t>(std::max(0, last)));
    for (int k = 0; k < last; ++k) {
      const Complex z = bin(k);
      rest[2 * static_cast<size_t>(k)] = -z.re;
      rest[2 * static_cast<size_t>(k) + 1] = -z.im;
    }
    for (const int q : mByFrequency) {
      if (!(mFlags[static_cast<size_t>(q)] & kModelled)) continue;
      const Sinusoid& s = mFitted[static_cast<size_t>(q)];
      const int from = std::max(0, static_cast<int>(std::ceil(s.nu - mReach)));
      const int to = std::min(last - 1, static_cast<int>(std::floor(s.nu + mReach)));
      for (int k = from; k <= to; ++k) {
        if (std::fabs(k - s.nu) >= mReach && k + s.nu >= mReach) continue;
        const Complex m = modelAt(mResponse, s, k);
        rest[2 * static_cast<size_t>(k)] += m.re;
        rest[2 * static_cast<size_t>(k) + 1] += m.im;
      }
    }
    return rest.data();
  }

  // Takes the peaks from `first` on that are not fitted out of the model, as side lobes are.
  void dropUnfitted(int first) {
    for (int p = first; p <= mTotal; ++p) {
      char& f = mFlags[static_cast<size_t>(p)];
      if (!(f & kFitted)) f = kSideLobe;
    }
  }

  // The share of the peaks (not side lobes) that are fitted.
  double fittedShare() const {
    int peaks = 0, fitted = 0;
    for (int p = 1; p <= mTotal; ++p) {
      const char f = mFlags[static_cast<size_t>(p)];
      if (f & kSideLobe) continue;
      ++peaks;
      fitted += (f & kFitted) != 0;
    }
    return peaks > 0 ? static_cast<double>(fitted) / peaks : 0.0;
  }

  // Marks every peak but the side lobes to be fitted again.
  void markAll() {
    for (int p = 1; p <= mTotal; ++p)
      if (!(mFlags[static_cast<size_t>(p)] & kSideLobe)) mFlags[static_cast<size_t>(p)] |= kDirty;
  }

  // One round of fits, strongest first, of the peaks marked, each on its bins less all the
  // others; a peak that moves marks the neighbours whose bins its main lobe reaches. Returns
  // the largest move of a position.
  double sweep() {
    double moved = 0.0;
    const double coupled = mResponse.mainLobe() + mHalf + 1.0;
    for (const int p : mByLevel) {
      const char f = mFlags[static_cast<size_t>(p)];
      if (!(f & kDirty)) continue;
      mFlags[static_cast<size_t>(p)] = static_cast<char>(f & ~kDirty);
      const double before = mFitted[static_cast<size_t>(p)].nu;
      if (fit(p, false) != 1) continue;
      const double move =
          f & kFitted ? std::fabs(mFitted[static_cast<size_t>(p)].nu - before) : 1.0;
      moved = std::max(moved, move);
      // Its neighbours' fits move by a fraction of its move.
      if (move > 3.0 * kSettled) markNear(picked(p), coupled, p);
    }
    return moved;
  }

  static constexpr int kMaxBins = 65;
  // The fit looks for the frequency this many FFT bins either side of the picked one (the
  // polynomial pickers place a sinusoid within a sixth of a bin).
  static constexpr double kSearchBins = F0WindowResponse::kShiftBins;
  // The longest Gauss-Newton step of a peak fitted before, in FFT bins.
  static constexpr double kRefitStep = 0.1;
  // A peak's own fit is not searched for where its bins at the picked position leave more than
  // this many times the bound of a sinusoid's unexplained share within the search; the bound
  // holds where the peak's mirror image lies this many window bins beyond its main lobe.
  static constexpr double kBoundMargin = 1.2;
  static constexpr double kMirrorWindowBins = 4.0;
  // A first fit gives up where its steps, within kModelHolds of their end, foresee this many
  // times the share of the bins a sinusoid may leave: their model of the residual is then off
  // by well under the margin.
  static constexpr double kGiveUp = 1.2;
  // The joint fit sums at each fit the responses of the peaks whose main lobes and first side
  // lobes reach the bins: up to this many window bins beyond the main lobe.
  static constexpr double kNearWindowBins = 0.5;

 private:
  static constexpr int kNearPart = 1, kFarPart = 2, kAllParts = 3;

  // The bins first .. last a fit of peak p reads; false when they leave the spectrum.
  bool binRange(int p, int& first, int& last) const {
    first = static_cast<int>(std::lrint(picked(p))) - mHalf;
    last = first + mCount - 1;
    return first >= 1 && last <= mState.nb_pts_fft - 2;
  }
  size_t farIndex(int p) const { return 2 * static_cast<size_t>(p) * static_cast<size_t>(mCount); }

  // Adds to `sum` (bins lo .. hi) the modelled responses of the peaks other than `except` whose
  // responses reach them: those near (within mNear FFT bins), far, or both (`parts`).
  void addModels(int except, int lo, int hi, Complex* sum, int parts) const {
    // The peaks whose response (or its mirror image) reaches a bin of lo .. hi lie below
    // hi + reach; those below lo - reach reach only the bins below the reach through their
    // images. The fitted positions lie within a bin of the picked ones.
    double from = lo > mReach + 1.0 ? lo - mReach - 1.0 : -1.0;
    double to = hi + mReach + 1.0;
    if (parts == kNearPart) {
      // Only the peaks within mNear of the bins.
      from = std::max(from, lo - mNear);
      to = std::min(to, hi + mNear);
    }
    const double* position = mAt.data();
    auto it = std::lower_bound(mByFrequency.begin(), mByFrequency.end(), from,
                               [position](int q, double f) { return position[q] < f; });
    for (; it != mByFrequency.end() && position[*it] < to; ++it) {
      const int q = *it;
      if (q == except || !(mFlags[static_cast<size_t>(q)] & kModelled)) continue;
      const double at = position[q];
      const bool near = at > lo - mNear && at < hi + mNear;
      if (!(parts & (near ? kNearPart : kFarPart))) continue;
      const Sinusoid& s = mFitted[static_cast<size_t>(q)];
      for (int k = lo; k <= hi; ++k) {
        if (std::fabs(k - s.nu) >= mReach && k + s.nu >= mReach) continue;
        const Complex m = modelAt(mResponse, s, k);
        sum[k - lo].re += m.re;
        sum[k - lo].im += m.im;
      }
    }
  }

  // Marks the peaks other than `except` within `distance` FFT bins of `at` to be fitted again.
  void markNear(double at, double distance, int except) {
    const double* position = mAt.data();
    auto it = std::lower_bound(mByFrequency.begin(), mByFrequency.end(), at - distance,
                               [position](int q, double f) { return position[q] < f; });
    for (; it != mByFrequency.end() && position[*it] < at + distance; ++it) {
      char& f = mFlags[static_cast<size_t>(*it)];
      if (*it != except && !(f & kSideLobe)) f |= kDirty;
    }
  }

  bool farFromModel(int k) const {
    const double margin = 0.5 * mResponse.windowBin();
    for (int q = 1; q <= mTotal; ++q) {
      if ((mFlags[static_cast<size_t>(q)] & kModelled) &&
          std::fabs(mFitted[static_cast<size_t>(q)].nu - k) < margin)
        return false;
      if (!(mFlags[static_cast<size_t>(q)] & (kModelled | kSideLobe)) &&
          std::fabs(picked(q) - k) < margin)
        return false;
    }
    return true;
  }

  F0State& mState;
  const F0WindowResponse& mResponse;
  const float* mSpectrum;
  double mBinHz;
  double mReach;
  int mHalf;
  int mCount;
  double mNear;        // FFT bins within which the joint fit sums the responses at each fit
  double mMirrorFree;  // FFT bins from 0 Hz beyond which a mirror image adds little to a bin
  int mTotal = 0;
  int mConverted = 0;  // bins converted at their first use
  bool mFarSet = false;
  std::vector<F0Peak>& mPeaks;
  std::vector<Sinusoid>& mFitted;
  std::vector<char>& mFlags;
  std::vector<int>& mByLevel;
  std::vector<int>& mByFrequency;
  std::vector<double>& mAt;  // the peaks' picked positions in FFT bins
};

}  // namespace

namespace {

// The picked peaks 1 .. nb_pics of the model that are not side lobes, with their fitted
// frequencies where they fitted, into pics[1 ..]; returns their count.
int keptPeaks(const F0State& state, const SpectrumModel& model, int nb_pics, F0Peak* pics) {
  const F0Peak* picked = state.pics_modele.data();
  int kept = 0;
  for (int p = 1; p <= nb_pics; ++p) {
    const char f = model.flags(p);
    if (f & kSideLobe) continue;
    F0Peak peak = picked[p];
    if (f & kFitted) peak.freq = static_cast<float>(model.fitted(p).nu * state.pas_freq);
    pics[++kept] = peak;
  }
  return kept;
}

}  // namespace

int affine_pics(F0State& state, const F0WindowResponse& response, const float* spectrum,
                int nb_pics, F0Peak* pics) {
  state.nb_pics_modele = 0;
  if (response.empty() || !(state.pas_freq > 0.f) || nb_pics < 1) return nb_pics;
  SpectrumModel model(state, response, spectrum, state.pas_freq);
  if (model.count() > SpectrumModel::kMaxBins) return nb_pics;
  const double reach = response.reach();
  // The model holds the peaks outside the analysed band too, as far as their responses reach
  // into it: a harmonic above the highest peak frequency still lies on the bins of the one
  // below it.
  std::vector<F0Peak>& all = model.peaks();
  const int above = std::min(state.nb_pts_fft - 3, state.bin_maximum);
  const int upper = std::min(state.nb_pts_fft - 3, above + static_cast<int>(std::ceil(reach)) + 1);
  const int below = std::max(0, std::min(state.bin_minimum, upper));
  const int room = std::max(0, below) + std::max(0, upper - above) + 1;
  all.resize(static_cast<size_t>(nb_pics + room) + 1);
  std::copy(pics, pics + nb_pics + 1, all.begin());
  int total = nb_pics;
  total += pics_lagrange_plage(state.pas_freq, spectrum, 0, below, room, all.data() + total + 1);
  if (above > below)
    total += pics_lagrange_plage(state.pas_freq, spectrum, above, upper,
                                 static_cast<int>(all.size()) - total - 1, all.data() + total + 1);
  // Room for the components the picker missed, one for every peak it found and a few.
  all.resize(static_cast<size_t>(2 * total) + 9);
  model.reset(total);
  model.startConversions(std::min(state.nb_pts_fft, upper + model.half() + 2));
  // Strongest first: the bins of a peak less the modelled responses of the stronger peaks taken
  // so far (the only ones in the model yet). Where those account for its top bin it is one of
  // their side lobes; otherwise it is fitted on what they leave and taken into the model.
  for (const int p : model.byLevel()) model.fit(p, true);
  state.nb_pics_modele = total;
  state.nb_pics_choisis = nb_pics;
  state.bin_haut_modele = upper;
  return keptPeaks(state, model, nb_pics, pics);
}

int bins_de_phase(const F0State& state, int smallestWindow) {
  const long long fft = state.fftsize != 0 ? state.fftsize : 4LL * (state.nb_pts_fft / 2);
  if (smallestWindow < 2 || fft < smallestWindow) return 0;
  // As affine_pics and the model place them: the peaks up to the reach of the response above
  // the analysed band, the bins of the fit on either side, and one more.
  const double windowBin = static_cast<double>(fft) / smallestWindow;
  const int half = std::max(1, static_cast<int>(std::lrint(windowBin)));
  const int above = std::min(state.nb_pts_fft - 3, state.bin_maximum);
  const double reach = std::ceil(kSpanWindowBins * windowBin) + 1.0;
  const double upper = std::min<double>(state.nb_pts_fft - 3, above + reach + 1.0);
  return static_cast<int>(std::min<double>(state.nb_pts_fft, upper + half + 3.0));
}

bool harmoniques_serrees(const F0State& state, const F0WindowResponse& response, float f0) {
  if (response.empty() || !(f0 > 0.f) || !(state.pas_freq > 0.f)) return false;
  return f0 / state.pas_freq < response.mainLobe() + response.fitHalfWidth();
}

int affine_pics_ensemble(F0State& state, const F0WindowResponse& response, const float* spectrum,
                         F0Peak* pics) {
  const int nb_pics = state.nb_pics_choisis;
  int total = state.nb_pics_modele;
  if (total < 1) return -1;
  state.nb_pics_modele = 0;  // the model is spent
  SpectrumModel model(state, response, spectrum, state.pas_freq);
  model.resume(total);
  // Neighbours whose main lobes overlap are fitted together, with the components the picker
  // missed beside them.
  if (!model.crowded()) return -1;
  const int upper = state.bin_haut_modele;
  std::vector<F0Peak>& all = model.peaks();
  model.resumeConversions();
  for (const int p : model.byLevel()) model.provisional(p);
  const int firstHidden = total + 1;
  for (int round = 0;; ++round) {
    model.setFarField();
    model.markAll();
    double previous = 0.0;
    for (int s = 0; s < kSweeps; ++s) {
      const double moved = model.sweep();
      if (moved <= kSettled || (s > 0 && moved > kSlowest * previous)) break;
      previous = moved;
    }
    model.dropUnfitted(firstHidden);
    if (round == kHiddenRounds || model.fittedShare() < kFittedShare) break;
    const int free = static_cast<int>(all.size()) - 1 - total;
    const int added = model.addHidden(upper, free);
    if (added == 0) break;
    total += added;
    model.sortPeaks();
    for (const int p : model.byLevel()) model.provisional(p);
  }
  return keptPeaks(state, model, nb_pics, pics);
}

}  // namespace trv_2_99_115
