#include "engine/analysis/f0/f0_octave.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/util/numeric_constants.h"

namespace trv_2_99_115 {

namespace {

// A peak counts for harmonic n of f0 within this fraction of f0 of n f0.
constexpr float kHarmonicTolerance = 0.25f;
// The check looks at the first eight harmonics of the multiple k f0.
constexpr long kHarmonicsOfMultiple = 8;
// The peaks off the multiple's harmonics must hold less than a tenth of the energy of those on
// them (10 dB) for the multiple to be taken.
constexpr float kSubharmonicEnergy = 0.1f;
// Below 1.5 % of it (18 dB) they are too faint to carry the pitch, whatever their places.
constexpr float kFaintEnergy = 0.015f;
// A fundamental within 16 dB of the multiple that leads the low spectrum is a partial (as an
// amplitude ratio, 10^(-16/20)).
constexpr float kFundamentalRatio = 0.158489f;
// Where a multiple of f0 would read the sound above the range, a component off its series
// within 14 dB of the partials of it on either side (of their geometric mean, as an amplitude
// ratio) is a partial of f0 too: the odd partials of an organ's note a third of its strongest
// partial's level, at its onset where its waveform does not yet repeat.
constexpr float kBesideRatio = 0.199526f;
// The components off the series of k f0 count as partials of f0 only where they make the frame's
// waveform repeat over the period of f0 better than over the period of k f0 by at least this
// share of what steady partials would.
constexpr double kSteadyShare = 0.5;
// The autocorrelation at a period is read as its largest value within 3 % of it (a quarter tone
// on either side is 2.9 %), in at most this many steps.
constexpr double kLagSpread = 1.03;
constexpr int kMaxLagSteps = 48;
// The autocorrelation is read only where the window holds three periods of f0; of a series below
// the range, two.
constexpr double kPeriodsInWindow = 3.0;
constexpr double kPeriodsBelow = 2.0;
// A multiple up to a quarter tone above the highest f0 (2^(1/24)) is taken, held to it.
constexpr float kTopSlack = 1.0293022f;
// The multiples k f0 the check tries, up to twelve times f0: under a breathy high voice the
// lowest points of the histogram, whose many harmonics take up the noise between the voice's
// partials, win by a fourth to a seventh of its f0, and a voice of 700 Hz is 11.7 times an f0
// of 60 Hz.
constexpr long kMaxMultiple = 12;
// The multiples k f0 the check of a series above the range tries, and the harmonic numbers of
// f0 whose levels the checks read: up to the third harmonic of k f0.
constexpr long kMaxMultipleAbove = 64;
constexpr int kLevels = 3 * kMaxMultipleAbove;
// Where every component from f0 up to k f0 lies 10 dB under the partial at k f0 (as an amplitude
// ratio), components that are not steady are not partials of f0 whatever energy they hold: a
// voice at f0 has its own partials there.
constexpr float kQuietRatio = 0.316228f;
// Components off the series that lie as partials do but hold less than this share of the energy
// are read as the frames before read the sound: the last frame read without them within this
// many window lengths.
constexpr double kRecentWindows = 1.0;
// That frame read f0 where its f0 lies within 3 % of it.
constexpr float kSameF0 = 0.03f;
// Where the frame's waveform repeats over the period of k f0 better than over that of f0 by this
// much (of the autocorrelation at 0), the components from f0 up to k f0 need only lie under the
// partial at k f0 (3 dB, as an amplitude ratio).
constexpr double kClearRepeat = 0.2;
constexpr float kUnderRatio = 0.707946f;
// The frame's strongest peak lies on the harmonic series of an f0 within this fraction of the
// f0 of a harmonic.
constexpr float kStrongestOnSeries = 0.15f;
// A sound above the range leaves at most this share of the peaks' energy below its first partial
// (3 % under it), and no peak there within 25 dB of its strongest (as an amplitude ratio): a
// sound with a partial there, however weak, has its f0 lower.
constexpr double kBelowTopShare = 0.05;
constexpr float kBelowTopRatio = 0.0562341f;
constexpr float kBelowTopTolerance = 0.03f;
// A peak lies on the harmonic series of a frequency within this fraction of it of a harmonic;
// the peaks on it hold at least this share of the peaks' energy in a harmonic sound (0.9 and
// more through a window of two periods; noise puts a tenth of it there by chance, and noise in a
// band narrower than a tenth of the frequency no more than half).
constexpr double kOnSeries = 0.05;
constexpr double kSeriesShare = 0.8;
// A harmonic sound repeats over its period and its multiples: its normalised autocorrelation
// there reaches this (a steady tone 0.95 and more, a breathy voice 0.7 and more); noise in a band
// a tenth of its middle frequency wide or wider stays below it at the multiples.
constexpr double kPeriodicRepeat = 0.6;
// The multiples of a series below the range that a row reads as it: its second and third
// partials (the estimator offers them for a sound below its range).
constexpr long kMultipleBelow = 3;
// Its partials lie within 8 % of it of its harmonics: the window holds few periods of it and
// places its lowest partials loosely (a tone of 40 Hz read at 38), and noise puts a sixth of its
// peaks' energy there by chance.
constexpr float kNearBelow = 0.08f;
// Its lowest partial lies within 20 dB of its strongest (as an amplitude ratio): the noise of an
// onset under a higher note puts weaker peaks there.
constexpr float kLowestRatio = 0.1f;

// The energy of the peaks at harmonics n <= limit of f0 that are multiples of k, and of those
// that are not.
void energies(const F0Peak* pics, int nb_pics, float f0, long k, long limit, float& on,
              float& off) {
  on = 0.f;
  off = 0.f;
  for (int i = 1; i <= nb_pics; ++i) {
    const float r = pics[i].freq / f0;
    const long n = std::lrint(r);
    if (n < 1 || n > limit || std::fabs(r - static_cast<float>(n)) > kHarmonicTolerance) continue;
    (n % k == 0 ? on : off) += pics[i].ampl * pics[i].ampl;
  }
}

// The amplitude-weighted least-squares frequency of the peaks near the harmonics of f, not held
// to the range; 0 where no peak is near one.
float ajuste(const F0Peak* pics, int nb_pics, float f) {
  float num = 0.f, den = 0.f;
  for (int i = 1; i <= nb_pics; ++i) {
    const float r = pics[i].freq / f;
    const long n = std::lrint(r);
    if (n < 1 || std::fabs(r - static_cast<float>(n)) > kHarmonicTolerance) continue;
    const float m = static_cast<float>(n);
    num += pics[i].ampl * pics[i].freq * m;
    den += m * m * pics[i].ampl;
  }
  return den > 0.f ? num / den : 0.f;
}

// The same held to the range; f0 itself where no peak is near a harmonic.
float refit(const F0State& state, const F0Peak* pics, int nb_pics, float f0) {
  const float fitted = ajuste(pics, nb_pics, f0);
  return fitted > 0.f ? std::clamp(fitted, state.f0_minimum, state.f0_maximum) : f0;
}

// Whether the peaks off the harmonics of k f0 lie as partials of f0 do rather than as faint
// components beside the series of k f0: one of them up to the third harmonic of k f0 reaching a
// harmonic of k f0 next to it (an absent harmonic counts at the spectrum's floor, 1), or f0
// itself within 16 dB of k f0. A vowel whose formants lie on its even partials holds its odd
// ones under the even ones beside them where the formants peak, and above the weaker one on
// their skirts, whichever partial leads.
bool partiels_hors_serie(const F0Peak* pics, int nb_pics, float f0, long k, bool beside) {
  float level[kLevels + 1];
  std::fill(level, level + kLevels + 1, 1.f);
  const long top = 3 * k;
  for (int i = 1; i <= nb_pics; ++i) {
    const float r = pics[i].freq / f0;
    const long n = std::lrint(r);
    if (n < 1 || n > top || std::fabs(r - static_cast<float>(n)) > kHarmonicTolerance) continue;
    level[n] = std::max(level[n], pics[i].ampl);
  }
  for (long n = 1; n < top; ++n) {
    if (n % k == 0 || !(level[n] > 1.f)) continue;
    const long below = n / k * k;
    const float side = below == 0 ? level[k] : std::min(level[below], level[below + k]);
    if (level[n] >= side) return true;
    if (beside && below > 0 &&
        level[n] >= kBesideRatio * std::sqrt(level[below] * level[below + k]))
      return true;
  }
  return level[1] > kFundamentalRatio * level[k];
}

// The sum over the bins of the frame's power spectrum weighted by cos(2 pi b lag / N) for bin b
// of an FFT of N points: the circular autocorrelation at `lag` samples of the windowed frame, up
// to a constant factor.
double somme_cosinus(const float* spectrum, int nb_pts_fft, double lag, int bins) {
  const int n = 2 * (nb_pts_fft - 1);
  const double theta = kTwoPi * lag / n;
  // cos(b theta) in four interleaved lanes (bins b to b+3), each stepped by 4 theta with the
  // recurrence cos(x + 4 theta) = 2 cos(4 theta) cos(x) - cos(x - 4 theta), which run side by
  // side; restarted every kBlock bins so that their rounding stays small.
  constexpr int kLanes = 4, kBlock = 512;
  const double twice = 2.0 * std::cos(kLanes * theta);
  double acc[kLanes] = {};
  for (int start = 0; start < bins; start += kBlock) {
    const int end = std::min(bins, start + kBlock);
    double c[kLanes], before[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      c[j] = std::cos(theta * (start + j));
      before[j] = std::cos(theta * (start + j - kLanes));
    }
    int b = start;
    for (; b + kLanes <= end; b += kLanes) {
      for (int j = 0; j < kLanes; ++j) {
        const double m = spectrum[2 * (b + j)];
        acc[j] += m * m * c[j];
        const double next = twice * c[j] - before[j];
        before[j] = c[j];
        c[j] = next;
      }
    }
    for (int j = 0; b + j < end; ++j) {
      const double m = spectrum[2 * (b + j)];
      acc[j] += m * m * c[j];
    }
  }
  // Every bin but 0 and N/2 stands for its mirror image too.
  const double first = spectrum[0];
  double total = 0.0;
  for (const double a : acc) total += a;
  if (bins < nb_pts_fft) return 2.0 * total - first * first;
  const double last = spectrum[2 * (nb_pts_fft - 1)];
  return 2.0 * total - first * first - last * last * std::cos(theta * (nb_pts_fft - 1));
}

// The bins the autocorrelation reads: those up to the highest peak frequency, the band the
// estimator reads the partials in (the bins above it cost most of the sums and tell nothing of
// the f0 it chose).
int bins_lus(const F0State& state) {
  return std::clamp(state.bin_maximum + 1, 1, state.nb_pts_fft);
}

// Whether the frame's window holds sound over part of its samples only (it reaches before the
// sound or past its end).
bool trame_partielle(const F0State& state) {
  return state.trame_debut > 0 ||
         (state.trame_fin >= 0 && state.trame_fin < state.reponse_fenetre.windowSize());
}

// The number of the window's samples that hold sound.
int trame_longueur(const F0State& state) {
  const int size = state.reponse_fenetre.windowSize();
  const int last = state.trame_fin >= 0 ? std::min(state.trame_fin, size) : size;
  return std::max(0, last - std::max(state.trame_debut, 0));
}

// The frame's autocorrelation at a lag of `lag` samples, normalised by its value at 0 (`zero`)
// and by the window's own at that lag (1 for a steady periodic sound at a multiple of its
// period). A frame whose window holds sound over part of it only is normalised by that part of
// the window: the whole window's autocorrelation falls more slowly with the lag, and would make
// the sound repeat worse over a long period than over a short one.
double autocorrelation(const F0State& state, const float* spectrum, double zero, double lag) {
  const F0WindowResponse& response = state.reponse_fenetre;
  const double window = trame_partielle(state)
                            ? response.partAutocorrelation(
                                  lag, state.trame_debut,
                                  state.trame_fin >= 0 ? state.trame_fin : response.windowSize())
                            : response.autocorrelation(lag);
  if (!(window > 0.0)) return 0.0;
  return somme_cosinus(spectrum, state.nb_pts_fft, lag, bins_lus(state)) / zero / window;
}

// The largest normalised autocorrelation of the frame at `lag` and at lags within kLagSpread of
// it: the f0 the check starts from may be a little off the sound's (the period of a rich voice
// is missed by its upper partials a few cents off), and the period itself moves within the
// frame. The lags are stepped by a quarter of the shortest period in the band read (a sample at
// least), the best step refined by a parabola. Where the value at `lag` reaches `enough`, it is
// returned without the search.
double meilleure_autocorrelation(const F0State& state, const float* spectrum, double zero,
                                 double lag, double enough) {
  const double centre = autocorrelation(state, spectrum, zero, lag);
  if (centre >= enough) return centre;
  const double lo = lag / kLagSpread, hi = lag * kLagSpread;
  const double band = std::min(static_cast<double>(state.freq_maximum), 0.5 * state.freq_ech);
  const double unit = std::max(1.0, state.freq_ech / (4.0 * band));
  const int steps = std::clamp(static_cast<int>(std::ceil((hi - lo) / unit)), 2, kMaxLagSteps);
  const double step = (hi - lo) / steps;
  double values[kMaxLagSteps + 1];
  int at = 0;
  for (int i = 0; i <= steps; ++i) {
    values[i] = autocorrelation(state, spectrum, zero, lo + i * step);
    if (values[i] > values[at]) at = i;
  }
  double best = std::max(centre, values[at]);
  if (at > 0 && at < steps) {
    const double a = values[at - 1], b = values[at], c = values[at + 1];
    const double curve = a - 2.0 * b + c;
    if (curve < 0.0) {
      const double shift = 0.5 * (a - c) / curve;
      best = std::max(best, autocorrelation(state, spectrum, zero, lo + (at + shift) * step));
    }
  }
  return best;
}

// The frame's repetition over the period of an f0 against that of k f0: the difference of its
// normalised autocorrelations there (the gain), read only where the spectrum carries the window's
// response and the part of the window that holds sound holds three periods of the f0. The
// autocorrelation at 0 and at the period of the f0 under check serve every multiple of that f0.
class Repetition {
 public:
  // `periods`: the periods of an f0 the part of the window that holds sound must hold for the
  // frame's repetition over them to be read.
  Repetition(const F0State& state, const float* spectrum, double periods = kPeriodsInWindow)
      : mState(state), mSpectrum(spectrum), mPeriods(periods) {
    const F0WindowResponse& response = state.reponse_fenetre;
    mReadable = spectrum != nullptr && !response.empty() &&
                response.fftSize() == 2 * (state.nb_pts_fft - 1);
  }

  // Whether the gain of f0 over k f0 is below `margin` (false where it cannot be read: every
  // component then counts as steady).
  bool gainSous(float f0, long k, double margin) {
    bool below = false;
    return lit(f0, k, margin, below) && below;
  }
  // Whether the gain of f0 over k f0 reaches `margin` (false where it cannot be read).
  bool gainAtteint(float f0, long k, double margin) {
    bool below = true;
    return lit(f0, k, margin, below) && !below;
  }
  // Whether the frame repeats over the period of `f`, over the longest multiple of it that the
  // window holds three times and over the multiple half way to it (its normalised
  // autocorrelation at each, at its best within 3 %, reaches `enough`): a harmonic sound does at
  // every multiple of its period, noise in a band (a fricative's) only over a few periods of its
  // middle frequency. True where it cannot be read.
  bool repete(float f, double enough) {
    if (!readable(f)) return true;
    const double period = mState.freq_ech / f;
    const double most =
        std::max(1.0, std::floor(trame_longueur(mState) / (kPeriodsInWindow * period)));
    for (const double m : {1.0, std::ceil(0.5 * most), most}) {
      if (meilleure_autocorrelation(mState, mSpectrum, mZero, m * period, enough) < enough)
        return false;
    }
    return true;
  }
  // Whether the frame's repetition over the period of `f` can be read.
  bool lisible(float f) { return readable(f); }

 private:
  const F0State& mState;
  const float* mSpectrum;
  double mPeriods;
  bool mReadable;
  double mZero = -1.0;
  float mF0 = 0.f;  // the f0 whose searched autocorrelation mAtPeriod holds
  double mAtPeriod = 0.0;

  bool readable(float f0) {
    if (!mReadable || !(f0 > 0.f)) return false;
    if (mPeriods * mState.freq_ech / f0 > trame_longueur(mState)) return false;
    if (mZero < 0.0) mZero = somme_cosinus(mSpectrum, mState.nb_pts_fft, 0.0, bins_lus(mState));
    return mZero > 0.0;
  }

  // Whether the gain of f0 over k f0 can be read; `below` whether it lies below `margin`.
  bool lit(float f0, long k, double margin, bool& below) {
    if (!readable(f0)) return false;
    const double period = mState.freq_ech / f0;
    constexpr double kAll = std::numeric_limits<double>::infinity();
    const double multiple =
        meilleure_autocorrelation(mState, mSpectrum, mZero, period / static_cast<double>(k), kAll);
    if (f0 != mF0) {
      // The search at the period of f0 is needed only where its own value leaves the answer open.
      const double enough = multiple + margin;
      const double best = meilleure_autocorrelation(mState, mSpectrum, mZero, period, enough);
      if (best >= enough) {
        below = false;
        return true;
      }
      mF0 = f0;
      mAtPeriod = best;
    }
    below = mAtPeriod - multiple < margin;
    return true;
  }
};

// The level of the strongest component from f0 up to k f0 (the peaks off the harmonic k of f0
// by more than the tolerance, from a tolerance under f0 on) relative to the partial at k f0; an
// infinite ratio where no peak lies at k f0.
float niveau_sous_multiple(const F0Peak* pics, int nb_pics, float f0, long k) {
  float below = 0.f, at = 0.f;
  for (int i = 1; i <= nb_pics; ++i) {
    const float r = pics[i].freq / f0;
    if (r < 1.f - kHarmonicTolerance) continue;
    if (r < static_cast<float>(k) - kHarmonicTolerance)
      below = std::max(below, pics[i].ampl);
    else if (r <= static_cast<float>(k) + kHarmonicTolerance)
      at = std::max(at, pics[i].ampl);
  }
  return at > 0.f ? below / at : std::numeric_limits<float>::infinity();
}

// Whether the last frame that read its f0 without faint components placed as partials, within
// kRecentWindows window lengths of this one, read `f0`.
bool lu_recemment(const F0State& state, float f0) {
  const F0Lecture& l = state.lecture;
  const double window = state.reponse_fenetre.windowSize() / static_cast<double>(state.freq_ech);
  const double age = l.temps - l.temps_sur;
  return l.f0_sur > 0.f && age >= 0.0 && age <= kRecentWindows * window &&
         std::fabs(l.f0_sur / f0 - 1.f) <= kSameF0;
}

// Whether the components off the series of k f0 (`off` of the energy of the first harmonics,
// `on` on it) lie beside the harmonic series of k f0 rather than being partials of f0. As steady
// partials of f0 they make the frame's waveform repeat over the period of f0 better than over
// that of k f0 by (1 - cos(2 pi / k)) times their share of the energy; faint components of an
// irregular source, which come and go from one period to the next, and a breathy voice's noise
// make it repeat there little better or worse. Components placed as partials that hold less than
// 1.5 % of the energy (18 dB) are the faint subharmonics of a rough voice, which repeat over its
// alternate periods, or the odd partials of a vowel or an ensemble whose formants lie on its even
// partials: a frame does not tell them apart. Under the top of the range they are read as the
// frames before read the sound: partials where the last frame read without such components, a
// window's length before or less, read f0; faint components otherwise. Where k f0 lies at the top
// of the range or above, and the frame would be read as a sound above it, they are partials
// where they repeat as partials do.
bool composantes_hors_serie(F0State& state, Repetition& repetition, const F0Peak* pics, int nb_pics,
                            float f0, long k, float on, float off) {
  const bool weak = off < kSubharmonicEnergy * on;
  const bool top = static_cast<float>(k) * f0 * kTopSlack >= state.f0_maximum;
  if (weak && !partiels_hors_serie(pics, nb_pics, f0, k, top)) return true;
  if (off < kFaintEnergy * on && !top) {
    state.lecture.ambigue = true;
    return !lu_recemment(state, f0);
  }
  const float under = niveau_sous_multiple(pics, nb_pics, f0, k);
  if (!weak && !(under < kUnderRatio)) return false;
  const double steady = (1.0 - std::cos(kTwoPi / static_cast<double>(k))) * off / (on + off);
  const double margin = weak || under < kQuietRatio ? kSteadyShare * steady : -kClearRepeat;
  return repetition.gainSous(f0, k, margin);
}

// The frequency of the strongest peak when it lies within a quarter tone of the highest f0 and
// off every harmonic of f0 (its own votes fell at or above the highest f0 and were not cast, so
// the histogram offers only its subharmonics); 0 otherwise.
float pic_fort_au_sommet(const F0State& state, float f0, int nb_pics, const F0Peak* pics) {
  if (!(f0 > 0.f)) return 0.f;
  int strongest = 0;
  for (int i = 1; i <= nb_pics; ++i)
    if (strongest == 0 || pics[i].ampl > pics[strongest].ampl) strongest = i;
  if (strongest == 0) return 0.f;
  const float f = pics[strongest].freq;
  if (!(f * kTopSlack >= state.f0_maximum && f <= kTopSlack * state.f0_maximum)) return 0.f;
  const float r = f / f0;
  const long n = std::lrint(r);
  return n >= 1 && std::fabs(r - static_cast<float>(n)) <= kHarmonicTolerance ? 0.f : f;
}

// Whether the peaks within `near` (15 %) of f0 of its harmonics n <= limit hold four fifths or more
// of the energy of the peaks up to the last of those harmonics: a harmonic sound, not noise (whose
// peaks lie there under a third of the time, within 8 % a sixth).
bool serie_tenue(const F0Peak* pics, int nb_pics, float f0, long limit, float near = 0.15f) {
  const float end = (static_cast<float>(limit) + kHarmonicTolerance) * f0;
  double all = 0.0, on = 0.0;
  for (int i = 1; i <= nb_pics; ++i) {
    if (!(pics[i].freq <= end)) continue;
    const double e = static_cast<double>(pics[i].ampl) * pics[i].ampl;
    all += e;
    const float r = pics[i].freq / f0;
    if (r >= 1.f - near && std::fabs(r - std::nearbyint(r)) <= near) on += e;
  }
  return on >= kSeriesShare * all;
}

// f0 / k (k = 2 or 3, repeatedly, at or above f0_minimum) while the peaks near harmonics of
// f0 / k that are not harmonics of f0 hold a tenth of the energy of those on them or more and are
// steady partials of f0 / k, and the series of f0 / k holds the peaks: the frame's waveform repeats
// over the period of f0 / k better than over that of f0 by at least half of what they make it as
// partials ((1 - cos(2 pi / k)) times their share of the energy). A tone of partials 1, 2, 4 and 6
// of its f0 at equal levels makes a regular series of twice its f0 and scores higher there, with
// its fundamental left off; its waveform repeats over its own period alone. The components of a
// rough or breathy voice between its partials, which come and go from one period to the next, do
// not. Of the two, the one that takes in the larger share of the energy is tried first (the half
// among equal shares); the new f0 is the fit of the peaks near its harmonics.
float sous_multiple(const F0State& state, Repetition& repetition, float f0, int nb_pics,
                    const F0Peak* pics) {
  struct Submultiple {
    long k;
    float on, off;
  };
  bool moved = true;
  while (moved && f0 > 0.f) {
    moved = false;
    Submultiple tried[2];
    int count = 0;
    for (long k = 2; k <= 3; ++k) {
      const float g = f0 / static_cast<float>(k);
      if (!(g >= state.f0_minimum)) break;
      Submultiple& m = tried[count];
      m.k = k;
      energies(pics, nb_pics, g, k, k * kHarmonicsOfMultiple, m.on, m.off);
      if (m.on > 0.f && m.off >= kSubharmonicEnergy * m.on &&
          serie_tenue(pics, nb_pics, g, k * kHarmonicsOfMultiple))
        ++count;
    }
    if (count == 2 && tried[1].off * tried[0].on > tried[0].off * tried[1].on)
      std::swap(tried[0], tried[1]);
    for (int i = 0; i < count && !moved; ++i) {
      const Submultiple& m = tried[i];
      const float g = f0 / static_cast<float>(m.k);
      const double steady =
          (1.0 - std::cos(kTwoPi / static_cast<double>(m.k))) * m.off / (m.on + m.off);
      if (repetition.gainAtteint(g, m.k, kSteadyShare * steady)) {
        f0 = refit(state, pics, nb_pics, g);
        moved = true;
      }
    }
  }
  return f0;
}

// f0, or k f0 (2 <= k <= 12, repeatedly, within f0_maximum) where the components off the series
// of k f0 are no partials of f0 (composantes_hors_serie).
float multiple_verifie(F0State& state, Repetition& repetition, float f0, int nb_pics,
                       const F0Peak* pics) {
  struct Multiple {
    long k;
    float on, off;
  };
  Multiple multiples[kMaxMultiple - 1];
  bool moved = true;
  while (moved && f0 > 0.f) {
    moved = false;
    // The multiples in the order of the share of the energy they leave off their series (the
    // lower one first among equal shares), so that of those whose off-series components are no
    // partials of f0 the one that explains the most is taken: a lower one may pass as well, the
    // partial of the sound at a multiple of it left off its series among the faint components
    // (a voice of 450 Hz read at 90 Hz, whose second partial leads: taken at 180 Hz, the
    // voice's own f0 left off its series, and then at 900 Hz).
    int count = 0;
    for (long k = 2; k <= kMaxMultiple; ++k) {
      if (!(static_cast<float>(k) * f0 <= kTopSlack * state.f0_maximum)) break;
      Multiple& m = multiples[count];
      m.k = k;
      energies(pics, nb_pics, f0, k, k * kHarmonicsOfMultiple, m.on, m.off);
      if (m.on > 0.f) ++count;
    }
    for (int i = 1; i < count; ++i) {
      const Multiple m = multiples[i];
      int j = i;
      for (; j > 0 && m.off * multiples[j - 1].on < multiples[j - 1].off * m.on; --j)
        multiples[j] = multiples[j - 1];
      multiples[j] = m;
    }
    for (int i = 0; i < count && !moved; ++i) {
      const Multiple& m = multiples[i];
      if (composantes_hors_serie(state, repetition, pics, nb_pics, f0, m.k, m.on, m.off)) {
        f0 = refit(state, pics, nb_pics, static_cast<float>(m.k) * f0);
        moved = true;
      }
    }
  }
  return f0;
}

}  // namespace

float f0_octave_verifiee(F0State& state, float f0, int nb_pics, const F0Peak* pics,
                         const float* spectrum) {
  if (const float top = pic_fort_au_sommet(state, f0, nb_pics, pics); top > 0.f)
    f0 = refit(state, pics, nb_pics, top);
  Repetition repetition(state, spectrum);
  f0 = multiple_verifie(state, repetition, f0, nb_pics, pics);
  // A submultiple of an f0 that was no subharmonic of the sound's own (two thirds of it, whose
  // half holds the sound's partials as steady ones) may be a subharmonic of the sound's f0 in
  // turn: its multiples are checked again.
  const float lower = sous_multiple(state, repetition, f0, nb_pics, pics);
  return lower == f0 ? f0 : multiple_verifie(state, repetition, lower, nb_pics, pics);
}

namespace {

// Whether the harmonic series of f0 holds the peak at `freq`.
bool serie_tient(float f0, float freq) {
  if (!(f0 > 0.f)) return false;
  const float r = freq / f0;
  const long n = std::lrint(r);
  return n >= 1 && std::fabs(r - static_cast<float>(n)) <= kStrongestOnSeries;
}

}  // namespace

void f0_series_du_pic_fort(const F0State& state, int nb_pics, const F0Peak* pics, F0Result* res) {
  int strongest = 0;
  for (int i = 1; i <= nb_pics; ++i)
    if (pics[i].freq >= state.f0_minimum && (strongest == 0 || pics[i].ampl > pics[strongest].ampl))
      strongest = i;
  if (strongest == 0) return;
  const float freq = pics[strongest].freq;
  int best = -1;
  for (int r = 0; r < kF0ResultRows; ++r)
    if (serie_tient(res[r].cand[0].f0, freq) &&
        (best < 0 || res[r].cand[0].score > res[best].cand[0].score))
      best = r;
  if (best < 0) return;
  for (int r = 0; r < kF0ResultRows; ++r) {
    float& f = res[r].cand[0].f0;
    if (f > 0.f && !serie_tient(f, freq)) f = res[best].cand[0].f0;
  }
}

namespace {

// The energy of the peaks within kOnSeries of a harmonic of f.
double energie_serie(const F0Peak* pics, int nb_pics, float f) {
  double on = 0.0;
  for (int i = 1; i <= nb_pics; ++i) {
    const double r = pics[i].freq / f;
    const double n = std::round(r);
    if (n >= 1.0 && std::fabs(r - n) <= kOnSeries)
      on += static_cast<double>(pics[i].ampl) * pics[i].ampl;
  }
  return on;
}

}  // namespace

bool f0_serie_au_dessus(F0State& state, float f0, int nb_pics, const F0Peak* pics,
                        const float* spectrum) {
  const float top = state.f0_maximum;
  if (!(f0 > 0.f) || !(top > 0.f) || nb_pics < 1) return false;
  // A window shorter than a period of the lowest f0 does not tell a series above the range from
  // a lower sound: a voice in the range shows no partials in it, and the peaks of its formants
  // pass for a higher series (a voice of 100 Hz at 96 kHz in a window of 1024 samples). The run
  // says that such a window is too short.
  const int window = state.reponse_fenetre.windowSize();
  if (window > 0 && window < state.freq_ech / state.f0_minimum) return false;
  double all = 0.0;
  float highest = 0.f, strongest = 0.f;
  for (int i = 1; i <= nb_pics; ++i) {
    all += static_cast<double>(pics[i].ampl) * pics[i].ampl;
    strongest = std::max(strongest, pics[i].ampl);
    highest = std::max(highest, pics[i].freq);
  }
  // A series of f0 `series` has no partial below its first: the peaks there are faint.
  auto rien_dessous = [&](float series) {
    const float lowest = series * (1.f - kBelowTopTolerance);
    double below = 0.0;
    float strongestBelow = 0.f;
    for (int i = 1; i <= nb_pics; ++i) {
      if (!(pics[i].freq < lowest)) continue;
      below += static_cast<double>(pics[i].ampl) * pics[i].ampl;
      strongestBelow = std::max(strongestBelow, pics[i].ampl);
    }
    return below <= kBelowTopShare * all && strongestBelow < kBelowTopRatio * strongest;
  };
  // No series at the top of the range, a quarter tone under it or higher, then.
  if (!(all > 0.0) || !rien_dessous(top / kTopSlack)) return false;
  // f0 itself fitted without the range's bound, or the first multiple of it at or above the
  // top whose components off its series are no partials of f0, as the octave check reads them.
  Repetition repetition(state, spectrum);
  float series = 0.f;
  // Its series must hold the peaks (the cheap test, first).
  for (long k = 1; k <= kMaxMultipleAbove; ++k) {
    const float g = static_cast<float>(k) * f0;
    if (g > highest * (1.f + kHarmonicTolerance)) break;
    if (g * kTopSlack < top) continue;
    const float fitted = ajuste(pics, nb_pics, g);
    if (!(energie_serie(pics, nb_pics, fitted) >= kSeriesShare * all)) continue;
    if (k > 1) {
      float on = 0.f, off = 0.f;
      energies(pics, nb_pics, f0, k, k * kHarmonicsOfMultiple, on, off);
      if (!(on > 0.f) || !composantes_hors_serie(state, repetition, pics, nb_pics, f0, k, on, off))
        continue;
    }
    // 0.17 cents under the top: a tone at the top itself.
    if (fitted >= 0.9999f * top) series = fitted;
    if (k > 1 || series > 0.f) break;
  }
  // Nothing below the series' own first partial (a voice near the top whose second partial
  // leads is no series of twice its f0; a frame whose window reaches past an end of the sound
  // spreads its partials' energy below them, and is spared that test).
  if (!(series > 0.f) || !(trame_partielle(state) || rien_dessous(series))) return false;
  // No half or third of the series, in the range, whose partials off the series lie there, as
  // the octave check reads them (a vowel of 225 Hz whose formant lies on its second partial,
  // read from a row whose f0 is a fifth of that partial: the vowel's odd partials lie off the
  // harmonics of that f0 and go unseen).
  for (long j = 2; j <= 3; ++j) {
    const float g = series / static_cast<float>(j);
    if (!(g >= state.f0_minimum)) break;
    float on = 0.f, off = 0.f;
    energies(pics, nb_pics, g, j, j * kHarmonicsOfMultiple, on, off);
    if (on > 0.f && off > 0.f &&
        !composantes_hors_serie(state, repetition, pics, nb_pics, g, j, on, off))
      return false;
  }
  // The frame repeats over its period: a harmonic sound, not noise whose peaks fall near a
  // series by chance.
  return repetition.repete(series, kPeriodicRepeat);
}

float f0_serie_basse(F0State& state, float f0, int nb_pics, const F0Peak* pics,
                     const float* spectrum) {
  const float bottom = state.f0_minimum;
  if (nb_pics < 1 || !(bottom > 0.f)) return 0.f;
  double all = 0.0;
  float strongest = 0.f;
  for (int i = 1; i <= nb_pics; ++i) {
    all += static_cast<double>(pics[i].ampl) * pics[i].ampl;
    strongest = std::max(strongest, pics[i].ampl);
  }
  if (!(all > 0.0)) return 0.f;
  // The sound's lowest partial: the lowest peak within 20 dB of the strongest, a quarter tone
  // above the bottom of the range or lower.
  float lowest = 0.f;
  for (int i = 1; i <= nb_pics; ++i)
    if (pics[i].ampl >= kLowestRatio * strongest && (lowest == 0.f || pics[i].freq < lowest))
      lowest = pics[i].freq;
  if (!(lowest > 0.f) || !(lowest < kTopSlack * bottom)) return 0.f;
  // Its series, fitted to the peaks near its harmonics, holds the peaks within 8 % of it of its
  // harmonics (the window holds few periods of it, and places its lowest partials loosely).
  const float series = ajuste(pics, nb_pics, lowest);
  if (!(series > 0.f && series < kTopSlack * bottom)) return 0.f;
  if (!serie_tenue(pics, nb_pics, series, kMaxMultipleAbove, kNearBelow)) return 0.f;
  // The window holds two periods of the series (it holds three of the lowest f0), and the frame
  // repeats over its period and its multiples that it holds: a tone does, noise whose peaks fall
  // near a low series by chance does not. The repetition the checks below read is read over
  // two periods too.
  Repetition repetition(state, spectrum, kPeriodsBelow);
  if (!repetition.lisible(series) || !repetition.repete(series, kPeriodicRepeat)) return 0.f;
  // A row that reads no f0 leaves the series to it. A row whose f0 is its second or third partial
  // reads it where the components off the series of that multiple are partials of it, as the
  // octave check reads them, not the faint components of a sound of that f0; one that reads the
  // series itself (within 3 %) is held to the range. A row whose f0 is a higher harmonic of it,
  // or lies off its harmonics, reads a sound of its own: the low peak is no partial of it (the
  // noise of an onset under a bowed note whose strongest partial falls near a harmonic of it).
  if (!(f0 > 0.f)) return series;
  const float r = f0 / series;
  const long k = std::lrint(r);
  if (k == 1) return std::fabs(r - 1.f) <= kSameF0 ? series : 0.f;
  if (k < 1 || k > kMultipleBelow || std::fabs(r - static_cast<float>(k)) > kHarmonicTolerance)
    return 0.f;
  float on = 0.f, off = 0.f;
  energies(pics, nb_pics, series, k, k * kHarmonicsOfMultiple, on, off);
  if (!(on > 0.f) || composantes_hors_serie(state, repetition, pics, nb_pics, series, k, on, off))
    return 0.f;
  return series;
}

}  // namespace trv_2_99_115
