#include "engine/analysis/f0/f0_peak_fit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/analysis/f0/f0_peaks.h"

namespace trv_2_99_115 {

namespace {

// The table covers this many window bins on either side of the centre, where the side lobes of
// the tapered windows are 80 dB and more below the main lobe, in steps of 1/32 window bin.
constexpr double kSpanWindowBins = 16.0;
constexpr double kStepsPerWindowBin = 32.0;
constexpr double kTwoPi = 6.283185307179586476925286766559;
// The fit looks for the frequency this many FFT bins either side of the picked one (the
// polynomial pickers place a sinusoid within a sixth of a bin), to this precision.
constexpr double kSearchBins = 0.5;
constexpr double kTolerance = 1e-6;

struct Complex {
  double re, im;
};

}  // namespace

void F0WindowResponse::set(const float* window, int M, int N) {
  mWindowSize = M;
  mFftSize = N;
  mRe.clear();
  mIm.clear();
  if (M < 2 || N < M || window == nullptr) return;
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
}

double F0WindowResponse::reach() const {
  return (static_cast<double>(mRe.size()) - 3.0) * mStep;
}

void F0WindowResponse::at(double offset, double& re, double& im) const {
  // W(-d) is the conjugate of W(d) for a real window.
  const double sign = offset < 0.0 ? -1.0 : 1.0;
  const double x = std::fabs(offset) / mStep;
  const int count = static_cast<int>(mRe.size());
  const int i = static_cast<int>(x);
  if (i + 2 >= count) {
    re = 0.0;
    im = 0.0;
    return;
  }
  // Cubic through the table points i - 1 .. i + 2 (point -1 is the conjugate of point 1).
  const double t = x - i;
  const double c0 = -t * (t - 1.0) * (t - 2.0) / 6.0;
  const double c1 = (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0;
  const double c2 = -(t + 1.0) * t * (t - 2.0) / 2.0;
  const double c3 = (t + 1.0) * t * (t - 1.0) / 6.0;
  const size_t u = static_cast<size_t>(i);
  const double r0 = i == 0 ? mRe[1] : mRe[u - 1];
  const double i0 = i == 0 ? -mIm[1] : mIm[u - 1];
  re = c0 * r0 + c1 * mRe[u] + c2 * mRe[u + 1] + c3 * mRe[u + 2];
  im = sign * (c0 * i0 + c1 * mIm[u] + c2 * mIm[u + 1] + c3 * mIm[u + 2]);
}

namespace {

// A peak whose top bin the stronger peaks' modelled responses explain to within this fraction of
// its magnitude is a side lobe of theirs, not a sinusoid of its own.
constexpr double kSideLobeResidual = 0.3;
// The share of the bins' energy a sinusoid's fit may leave unexplained.
constexpr double kUnexplained = 0.05;

using Sinusoid = F0Sinusoid;

// The response of sinusoid s at bin k.
Complex modelAt(const F0WindowResponse& response, const Sinusoid& s, double k) {
  double pr, pi, qr, qi;
  response.at(k - s.nu, pr, pi);
  response.at(k + s.nu, qr, qi);
  // c P + conj(c) Q with c = a + i b.
  return Complex{s.a * (pr + qr) - s.b * (pi - qi), s.a * (pi + qi) + s.b * (pr - qr)};
}

// The bins of one peak and the fit of one real sinusoid to them.
class PeakFit {
 public:
  PeakFit(const F0WindowResponse& response, const Complex* bins, int first, int count)
      : mResponse(response), mBins(bins), mFirst(first), mCount(count) {
    for (int j = 0; j < count; ++j) mEnergy += bins[j].re * bins[j].re + bins[j].im * bins[j].im;
  }

  // The energy of the bins left unexplained by the best sinusoid at `nu` FFT bins, and that
  // sinusoid: its complex amplitude c enters the bins as c W(k - nu) + conj(c) W(k + nu), a
  // linear least-squares problem in the real and imaginary parts of c.
  double residual(double nu, Sinusoid* best = nullptr) const {
    double suu = 0.0, svv = 0.0, suv = 0.0, bu = 0.0, bv = 0.0;
    for (int j = 0; j < mCount; ++j) {
      const double k = mFirst + j;
      double pr, pi, qr, qi;
      mResponse.at(k - nu, pr, pi);
      mResponse.at(k + nu, qr, qi);
      const double ur = pr + qr, ui = pi + qi;
      const double vr = -(pi - qi), vi = pr - qr;
      const Complex z = mBins[j];
      suu += ur * ur + ui * ui;
      svv += vr * vr + vi * vi;
      suv += ur * vr + ui * vi;
      bu += ur * z.re + ui * z.im;
      bv += vr * z.re + vi * z.im;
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

  // The sinusoid of least residual within `radius` FFT bins of `start` (golden-section search).
  // False when the least residual lies on the border of that range or leaves more than a small
  // share of the bins' energy unexplained: the bins are then not those of one sinusoid (two
  // partials closer than the window resolves, noise).
  bool search(double start, double radius, Sinusoid& found) const {
    constexpr double kGolden = 0.6180339887498949;
    double lo = start - radius, hi = start + radius;
    double x1 = hi - kGolden * (hi - lo), x2 = lo + kGolden * (hi - lo);
    double f1 = residual(x1), f2 = residual(x2);
    while (hi - lo > kTolerance) {
      if (f1 < f2) {
        hi = x2;
        x2 = x1;
        f2 = f1;
        x1 = hi - kGolden * (hi - lo);
        f1 = residual(x1);
      } else {
        lo = x1;
        x1 = x2;
        f1 = f2;
        x2 = lo + kGolden * (hi - lo);
        f2 = residual(x2);
      }
    }
    double nu = 0.5 * (lo + hi);
    if (!(std::fabs(nu - start) <= radius - 1e-3)) return false;
    const double rest = residual(nu, &found);
    return rest <= kUnexplained * mEnergy;
  }

 private:
  const F0WindowResponse& mResponse;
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

}  // namespace

int affine_pics(F0State& state, const F0WindowResponse& response, const float* spectrum,
                int nb_pics, F0Peak* pics) {
  if (response.empty() || !(state.pas_freq > 0.f) || nb_pics < 1) return nb_pics;
  const int half = std::max(1, static_cast<int>(std::lrint(response.windowBin())));
  constexpr int kMaxBins = 65;
  if (2 * half + 1 > kMaxBins) return nb_pics;
  const int count = 2 * half + 1;
  const double binHz = state.pas_freq;
  const double reach = response.reach();
  // The model holds the peaks outside the analysed band too, as far as their responses reach
  // into it: a harmonic above the highest peak frequency still lies on the bins of the one
  // below it.
  std::vector<F0Peak>& all = state.pics_modele;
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
  F0Peak* const model = all.data();
  const size_t n = static_cast<size_t>(total) + 1;
  std::vector<Sinusoid>& fitted = state.sinusoides;
  fitted.assign(n, Sinusoid{0.0, 0.0, 0.0});
  // Per peak: 1 fitted, 2 a side lobe, 4 taken into the model of the spectrum.
  std::vector<char>& flags = state.pics_ajustes;
  flags.assign(n, 0);
  std::vector<int>& order = state.ordre_pics;
  order.resize(static_cast<size_t>(total));
  std::iota(order.begin(), order.end(), 1);
  std::stable_sort(order.begin(), order.end(),
                   [model](int a, int b) { return model[a].ampl > model[b].ampl; });
  // The bins lo .. hi of peak p less the modelled responses of the other peaks taken into the
  // model; false when one of them is at the floor of the normalised spectrum, which has lost its
  // magnitude, or not finite.
  Complex bins[kMaxBins];
  auto binsLess = [&](int p, int lo, int hi) {
    bool aboveFloor = true;
    for (int k = lo; k <= hi; ++k) {
      Complex z = binOf(spectrum, k);
      aboveFloor =
          aboveFloor && spectrum[2 * k] > 1.f && std::isfinite(z.re) && std::isfinite(z.im);
      for (const int q : order) {
        if (q == p || !(flags[static_cast<size_t>(q)] & 4)) continue;
        const Sinusoid& s = fitted[static_cast<size_t>(q)];
        if (std::fabs(k - s.nu) >= reach && k + s.nu >= reach) continue;
        const Complex m = modelAt(response, s, k);
        z.re -= m.re;
        z.im -= m.im;
      }
      bins[k - lo] = z;
    }
    return aboveFloor;
  };
  // Strongest first: the bins of a peak less the modelled responses of the stronger peaks taken
  // so far (the only ones in the model yet). Where those account for its top bin it is one of
  // their side lobes; otherwise it is fitted on what they leave and taken into the model.
  for (const int p : order) {
    const double picked = model[p].freq / binHz;
    const int top = static_cast<int>(std::lrint(picked));
    const int first = top - half;
    if (top < 1 || top >= state.nb_pts_fft - 1) continue;
    const bool inside = first >= 1 && first + count <= state.nb_pts_fft - 1;
    const int lo = inside ? first : top, hi = inside ? first + count - 1 : top;
    const bool aboveFloor = binsLess(p, lo, hi);
    const Complex zTop = binOf(spectrum, top);
    const Complex rest = bins[top - lo];
    if (rest.re * rest.re + rest.im * rest.im <
        kSideLobeResidual * kSideLobeResidual * (zTop.re * zTop.re + zTop.im * zTop.im)) {
      flags[static_cast<size_t>(p)] = 2;
      continue;
    }
    if (!inside || !aboveFloor) continue;
    const PeakFit fit(response, bins, first, count);
    if (fit.search(picked, kSearchBins, fitted[static_cast<size_t>(p)]))
      flags[static_cast<size_t>(p)] = 1 | 4;
  }
  int kept = 0;
  for (int p = 1; p <= nb_pics; ++p) {
    const char f = flags[static_cast<size_t>(p)];
    if (f & 2) continue;
    F0Peak peak = pics[p];
    if (f & 1) peak.freq = static_cast<float>(fitted[static_cast<size_t>(p)].nu * binHz);
    pics[++kept] = peak;
  }
  return kept;
}

}  // namespace trv_2_99_115
