#include "beat/api/compute_beats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "beat/beat_placement.h"
#include "beat/beat_tracking.h"
#include "beat/meter_features.h"
#include "beat/onset_function.h"
#include "beat/periodicity.h"
#include "beat/signal_stream.h"
#include "beat/stage_plan.h"
#include "beat/tempo_observations.h"
#include "common/constant_signal.h"
#include "common/ranged_reader.h"
#include "common/resampler.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define OSCORBEAT_X86 1
#endif

namespace oscorbeat {

namespace {

constexpr double kAnalysisRate = 11025.0;
constexpr int kLeadIn = 1103;

#ifdef OSCORBEAT_X86
void setX87DoublePrecision(int* saved) {
  unsigned short cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  *saved = cw;
  cw = static_cast<unsigned short>((cw & ~0x0F00u) | 0x0200u);
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
}

void restoreX87Precision(const int* saved) {
  unsigned short cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  cw = static_cast<unsigned short>((cw & ~0x0F00u) | (static_cast<unsigned>(*saved) & 0x0F00u));
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
}

void setFlushToZero(int* saved) {
  const unsigned csr = _mm_getcsr();
  *saved = static_cast<int>(csr);
  _mm_setcsr((csr & ~0xE000u) | 0x8000u);
}

void restoreMxcsr(const int* saved) {
  const unsigned csr = _mm_getcsr();
  _mm_setcsr((csr & ~0xE000u) | (static_cast<unsigned>(*saved) & 0xE000u));
}
#else
void setX87DoublePrecision(int*) {}
void restoreX87Precision(const int*) {}
void setFlushToZero(int*) {}
void restoreMxcsr(const int*) {}
#endif

double lastStageWeight(bool withPositions, bool constantTempo, int meterCode) {
  const bool forced = meterCode != 0;
  if (withPositions) {
    if (constantTempo) return forced ? 18.0 : 20.0;
    return forced ? 30.0 : 35.0;
  }
  if (constantTempo) return forced ? 5.0 : 6.0;
  return forced ? 11.0 : 16.0;
}

// Where the onset function rises to half its peak over a beat, this many seconds before the peak
// on a struck sound (a kick, a snare, a plucked note): the beats lie on the peaks.
constexpr double kStruckRise = 0.011;

// Moves every beat earlier by as much as the attacks of the sound take longer to rise than a
// struck sound's: the mean onset function over the beats rises to half its peak, from the least
// value before it within a quarter of a period, kStruckRise before its peak on struck sounds, and
// some 60 ms before it under notes that swell in (an accordion, strings, a pad), whose beats the
// peaks put some 80 to 90 ms after the notes begin.
void moveBeatsToTheirAttacks(const kelvo::KelvoVector<double>& onset, double frameRate,
                             double timeOffset, kelvo::KelvoVector<double>& beats) {
  const int count = beats.size();
  if (count < 4) return;
  std::vector<double> gaps;
  for (int k = 1; k < count; ++k) gaps.push_back(beats[k] - beats[k - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  const double period = gaps[gaps.size() / 2];
  const int reach = static_cast<int>(std::lround(0.25 * period * frameRate));
  if (reach < 2) return;
  // The mean onset function from half a period before each beat to a quarter after.
  std::vector<double> mean(static_cast<std::size_t>(3 * reach + 1), 0.0);
  int summed = 0;
  for (int k = 0; k < count; ++k) {
    const int frame = static_cast<int>(std::lround((beats[k] - timeOffset) * frameRate)) - 1;
    if (frame - 2 * reach < 0 || frame + reach >= onset.size()) continue;
    for (int d = -2 * reach; d <= reach; ++d) {
      mean[static_cast<std::size_t>(d + 2 * reach)] += onset[frame + d];
    }
    ++summed;
  }
  if (summed < 4) return;
  // The peak within a quarter of a period of the beats, and the least value within a quarter of
  // a period before it.
  int peak = reach;
  for (int i = reach; i <= 3 * reach; ++i) {
    if (mean[static_cast<std::size_t>(i)] > mean[static_cast<std::size_t>(peak)]) peak = i;
  }
  int least = peak;
  for (int i = peak; i >= peak - reach; --i) {
    if (mean[static_cast<std::size_t>(i)] < mean[static_cast<std::size_t>(least)]) least = i;
  }
  const double half =
      0.5 * (mean[static_cast<std::size_t>(least)] + mean[static_cast<std::size_t>(peak)]);
  int rise = peak;
  while (rise > least && mean[static_cast<std::size_t>(rise - 1)] >= half) --rise;
  const double early = (peak - rise) / frameRate - kStruckRise;
  if (!(early > 0.0)) return;
  for (int k = 0; k < count; ++k) beats[k] -= early;
}

void finalReport(oscorcommon::ProgressCallback* progress) {
  if (progress != nullptr && progress->callback != nullptr) progress->callback(progress->user, 1.0);
}

}  // namespace

FloatingPointGuard::FloatingPointGuard() {
  setX87DoublePrecision(&savedX87);
  setFlushToZero(&savedMxcsr);
}

FloatingPointGuard::~FloatingPointGuard() {
  restoreMxcsr(&savedMxcsr);
  restoreX87Precision(&savedX87);
}

ProgressBudget progressBudget(int sampleRate, bool withPositions, bool constantTempo,
                              int meterCode) {
  double R = 4.0;
  // A rate that is not positive is refused by the reading; it gets the weight of a native rate.
  if (sampleRate > 0 && static_cast<double>(sampleRate) != kAnalysisRate) {
    std::uint32_t p = 0;
    std::uint32_t q = 0;
    kelvo::continuedFraction(kAnalysisRate / sampleRate, p, q);
    const std::uint32_t taps = 20u * std::max(p, q) + 1u;
    R = 4.0 + 0.1 * taps;
  }
  const double L = lastStageWeight(withPositions, constantTempo, meterCode);
  const double T = (R + 70.0 + 7.0 + L) / 0.99;
  ProgressBudget b{};
  b.readOffset = 0.0;
  b.readSpan = R / T;
  b.onsetOffset = R / T;
  b.onsetSpan = 70.0 / T;
  b.periodicityOffset = (R + 70.0) / T;
  b.periodicitySpan = 7.0 / T;
  b.lastOffset = 0.99 - L / T;
  b.lastSpan = L / T;
  return b;
}

void computeBeats(oscorcommon::AbstractReader& reader, bool constantTempo, int meterCode,
                  double preferredTempo, double tempoSigma, double startTime, double endTime,
                  kelvo::KelvoVector<double>* markers, kelvo::KelvoVector<int>* positions,
                  oscorcommon::ProgressCallback* progress) {
  const int rate = reader.sampleRate();
  const ProgressBudget budget =
      progressBudget(rate, positions != nullptr, constantTempo, meterCode);
  FloatingPointGuard guard;
  oscorcommon::ProgressSegment segment;
  segment.target = progress;
  auto narrow = [&](double offset, double span) {
    segment.offset = offset;
    segment.span = span;
    segment.scale = 1.0;
  };
  auto emptyResult = [&]() {
    markers->resize(0);
    if (positions != nullptr) positions->resize(0);
    finalReport(progress);
  };

  double start = startTime;
  double end = endTime;
  int first = 0;
  int last = -1;
  oscorcommon::clampTimeRange(reader, start, end, first, last);

  // The analysis signal (the lead-in, then the range read at the analysis rate) streams through
  // the stages that read it sample by sample: the onset function and, with bar positions, the
  // frames of the bar-position features. Only the samples they still need are held. The onset
  // function's progress is reported once the reading has reported all of its own.
  const OnsetGeometry geometry = onsetGeometry(kAnalysisRate);
  const long long frames = std::max(0, last + 1 - first);
  const long long expected =
      kLeadIn + (rate > 0 ? static_cast<long long>(std::ceil(frames * (kAnalysisRate / rate))) : 0);
  kelvo::KelvoVector<double> onsetTimes;
  kelvo::KelvoVector<double> onset;
  oscorcommon::ConstantSignalWatch watch(reader);
  const StagePlan featurePlan(nullptr);
  std::unique_ptr<MeterSignalFrames> meterFrames;
  // Without bar positions, the band energies alone: the beat's phase reads the low band's onsets.
  std::unique_ptr<BandEnergyFrames> bands;
  if (positions != nullptr) {
    meterFrames = std::make_unique<MeterSignalFrames>(kAnalysisRate, featurePlan.get());
  } else {
    bands = std::make_unique<BandEnergyFrames>(kAnalysisRate, featurePlan.get());
  }
  {
    // The onset stage's spectrogram and the held samples go once the signal has passed.
    EnergyFluxStream flux(geometry.windowLength, geometry.hop, geometry.fftSize,
                          static_cast<float>(kAnalysisRate), expected, onset, onsetTimes, nullptr,
                          nullptr);
    std::vector<SignalConsumer*> consumers = {&flux};
    if (meterFrames != nullptr) {
      consumers.push_back(&meterFrames->chroma);
      consumers.push_back(&meterFrames->bands);
    } else {
      consumers.push_back(bands.get());
    }
    RollingSignal signal(consumers);
    signal.appendZeros(kLeadIn);
    narrow(budget.readOffset, budget.readSpan);
    oscorcommon::streamRangeResampled(watch, kAnalysisRate, &segment, first, last, signal);
    signal.finish();
    narrow(budget.onsetOffset, budget.onsetSpan);
    flux.replayProgress(segment, signal.end());
  }
  // Digital silence, or a constant offset, has no onset to follow: whatever its length, no beat
  // (the onset function would hold only the step from the lead-in's zeros to the offset, and
  // the prior would lay a tempo over nothing).
  if (watch.constant()) {
    emptyResult();
    return;
  }
  normaliseOnsetFunction(onset);
  raiseToOnsetFloor(onset);
  const double frameRate = kAnalysisRate / geometry.hop;
  if (onsetTimes.size() == 0) {
    emptyResult();
    return;
  }

  const double* times = onsetTimes.data();
  const int k =
      static_cast<int>(std::lower_bound(times, times + onsetTimes.size(), 0.0116) - times);
  double timeOffset = 0.0;
  kelvo::KelvoVector<double> kept;
  if (k < onsetTimes.size()) {
    timeOffset = times[k] - 0.0116;
    kept.resize(onset.size() - k);
    std::copy(onset.data() + k, onset.data() + onset.size(), kept.data());
  }
  // Only the kept values are read from here on.
  onsetTimes = kelvo::KelvoVector<double>();
  onset = kelvo::KelvoVector<double>();

  // The periodicity columns become tempo observations window by window; a variable tempo keeps
  // every window's observations, a constant one only their sums.
  narrow(budget.periodicityOffset, budget.periodicitySpan);
  kelvo::KelvoVector<double> windowTimes;
  kelvo::KelvoVector<double> tempoAxis;
  ObservationColumns columns(meterCode, !constantTempo);
  computePeriodicity(SampleView{kept.data(), kept.size()}, frameRate, 8.0, 0.5, windowTimes,
                     tempoAxis, columns, nullptr, segment);
  if (columns.cells() == 0) {
    emptyResult();
    return;
  }

  // Where the sound begins, on the analysis signal's clock (the range's first sample at 0.1 s,
  // after the lead-in): before the range when the sound is heard before it, so that the bars
  // are counted from the sound's first beat and not from the range's.
  long long soundFirst = watch.soundBegin();
  if (first > 0) {
    const long long heard = oscorcommon::firstHeardFrame(reader, first, watch.heardLevel());
    if (heard >= 0) soundFirst = heard;
  }
  const double shift = start > 0.0 ? start : 0.0;
  if (meterFrames != nullptr) {
    meterFrames->soundStart = static_cast<double>(soundFirst) / rate - shift + 0.1;
  }

  narrow(budget.lastOffset, budget.lastSpan);
  kelvo::KelvoVector<double> beats;
  kelvo::KelvoVector<int> bars;
  if (positions != nullptr) {
    trackBeatsAndMeter(*meterFrames, windowTimes, *columns.observations, kept, frameRate,
                       timeOffset, preferredTempo, tempoSigma, constantTempo, beats, bars, segment);
  } else {
    const LowBandRises rises(*bands);
    trackBeats(windowTimes, *columns.observations, kept, frameRate, timeOffset, preferredTempo,
               tempoSigma, constantTempo, beats, segment, &rises);
  }

  moveBeatsToTheirAttacks(kept, frameRate, timeOffset, beats);

  // The beats of the sound: not those in the lead-in, nor those the tempo lays over the digital
  // silence (or constant offset) before the sound begins or after it ends, where nothing sounds
  // (a beat up to kBeforeTheSound before the first sample that differs still falls on its onset).
  const int count = beats.size();
  const double soundBegin = static_cast<double>(watch.soundBegin()) / rate - kBeforeTheSound;
  const double soundEnd = static_cast<double>(watch.soundEnd()) / rate;
  int f = 0;
  while (f < count && !(beats[f] - 0.1 >= 0.0 && (beats[f] - 0.1) + shift >= soundBegin)) ++f;
  int e = count;
  while (e > f && (beats[e - 1] - 0.1) + shift > soundEnd) --e;
  markers->resize(0);
  markers->resize(e - f);
  for (int i = 0; i < e - f; ++i) (*markers)[i] = (beats[f + i] - 0.1) + shift;
  if (positions != nullptr) {
    positions->resize(0);
    positions->resize(e - f);
    for (int i = 0; i < e - f && f + i < bars.size(); ++i) (*positions)[i] = bars[f + i];
  }
  finalReport(progress);
}

}  // namespace oscorbeat
