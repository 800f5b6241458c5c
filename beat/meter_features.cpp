// The chromagram and the two bar-position features of the meter analysis.
#include "beat/meter_features.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "beat/stage_plan.h"
#include "common/analysis_window.h"
#include "common/pitch_class_map.h"
#include "common/row_median_filter.h"
#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
// What every change of mean chroma across an implied downbeat (one minus the cosine of the two
// mean chroma vectors) is raised by before the changes are scaled to a distribution, so that they
// weigh by their size: a chord that changes on the bar line gives some 0.3 to 0.9 there and 0 to
// 0.1 two beats away, and favours its position two to three and a half times over. Scaled as they
// stand, the changes of half bars that hold one harmony (some 1e-5 under a drone, a few tenths
// where drums or the tail of a pitched kick fill one half bar more than the other) would choose a
// position with the confidence of a chord change; raised, they favour one by less than a chord
// change does, and the low band's onsets outweigh them.
constexpr double kChromaChangeFloor = 0.35;
// Band energy at or below this share of the loudest frame's is silence (-90 dB).
constexpr double kSilentFrame = 1e-9;
// What every rise of the low band at an implied downbeat is raised by before the rises are
// scaled to a distribution: a share of the sound's mean low-band energy (over the frames that are
// not silent), which rises of noise (under a drone, or with no kick or bass at all) do not
// outweigh, and a share of the mean rise over the bar's positions, so that a rise weighs by how
// far it stands out of the others: one kick in a bar favours its position three times over in
// bars of four (two and a half in bars of three), kicks of one strength on the first and third
// beats favour both alike, and a rise on every beat (a walking bass, a kick on every beat) leaves
// the weights near uniform, whatever the notes' levels.
constexpr double kLowBandRiseFloor = 0.1;
constexpr double kLowBandRiseShare = 2.0;
// The rises are raised too by a quarter of the sound's mean rise of the low band over a beat
// period, so that a rise weighs by how far it stands out of the low band's onsets throughout the
// sound: where kicks fall only off the beats (on every "and"), what the snares on 2 and 4 spill
// into the low band, a small share of the kicks' rises, no longer makes their beats the
// downbeats (a crash on 1 then tells the bar through the chroma); one kick a bar on beat 1 still
// favours it some 2.8 times over.
constexpr double kSoundRiseShare = 0.25;
// The share of a rise above 150 Hz taken from the low band's rise with it (see rise).
constexpr double kHighBandSpill = 0.1;

// Frame centres from `first` with step `hop` up to `end`; an empty range has count 0.
FrameCentres makeCentres(int first, int hop, int end) {
  if (hop == 0) kelvo::KelvoError("Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  FrameCentres c;
  c.first = first;
  c.step = hop;
  if (end >= first && hop > 0) {
    c.count = (end - first) / hop + 1;
    c.last = first + (c.count - 1) * hop;
  } else {
    c.count = 0;
    c.last = first - hop;
  }
  return c;
}

// Forward real FFT of n points in place; the power of bins 0 .. n / 2 in its first n / 2 + 1
// values.
void powerSpectrumInPlace(double* buffer, int n, lf_FFTPlan* plan) {
  if (!libfft::realfft(buffer, buffer, n, 1, plan)) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
  buffer[n] = buffer[1];
  buffer[n + 1] = 0.0;
  buffer[1] = 0.0;
  for (int k = 0; k <= n / 2; ++k) {
    const double re = buffer[2 * k];
    const double im = buffer[2 * k + 1];
    buffer[k] = re * re + im * im;
  }
}

void scaleColumnsToMaximum(kelvo::KelvoMatrix<double>& m) {
  const int rows = m.nrows();
  for (int j = 0; j < m.ncols(); ++j) {
    double* col = m.data() + static_cast<std::size_t>(j) * rows;
    if (rows == 0) continue;
    double c = col[0];
    for (int r = 1; r < rows; ++r) c = std::max(c, col[r]);
    if (c != 0.0) {
      const double inv = 1.0 / c;
      for (int r = 0; r < rows; ++r) col[r] *= inv;
    }
  }
}

// The frames of a whole signal.
template <class Frames>
Frames framesOfSignal(const kelvo::KelvoVector<double>& signal, double sampleRate,
                      lf_FFTPlan* plan) {
  const StagePlan stagePlan(plan);
  Frames frames(sampleRate, stagePlan.get());
  consumeWhole(signal.data(), signal.size(), frames);
  return frames;
}

void scaleUniform(double* weights, int B) {
  const double f = static_cast<double>(1.0f / static_cast<float>(B));
  for (int j = 0; j < B; ++j) weights[j] *= f;
}

}  // namespace

double largestPower(const double* p, int n) {
  double M = p[0];
  int k = 1;
#if defined(__SSE2__)
  // maxpd(x, m) is (x > m) ? x : m, m when either is a NaN.
  __m128d m0 = _mm_set1_pd(M), m1 = m0, m2 = m0, m3 = m0;
  for (; k + 8 <= n; k += 8) {
    m0 = _mm_max_pd(_mm_loadu_pd(p + k), m0);
    m1 = _mm_max_pd(_mm_loadu_pd(p + k + 2), m1);
    m2 = _mm_max_pd(_mm_loadu_pd(p + k + 4), m2);
    m3 = _mm_max_pd(_mm_loadu_pd(p + k + 6), m3);
  }
  alignas(16) double lanes[8];
  _mm_store_pd(lanes, m0);
  _mm_store_pd(lanes + 2, m1);
  _mm_store_pd(lanes + 4, m2);
  _mm_store_pd(lanes + 6, m3);
  for (const double v : lanes) M = std::max(M, v);
#endif
  for (; k < n; ++k) M = std::max(M, p[k]);
  return M;
}

void FrameTimeGrid::fill(const FrameCentres& centres, double sampleRate) {
  firstFrameTime = (centres.first + 1) / sampleRate;
  lastFrameTime = (centres.last + 1) / sampleRate;
  frameRate = sampleRate / centres.step;
  lastFrame = centres.count - 1;
}

int FrameTimeGrid::frameIndexAt(double t) const {
  if (t > firstFrameTime && t < lastFrameTime) {
    return static_cast<int>(std::round((t - firstFrameTime) * frameRate));
  }
  if (t > firstFrameTime) return lastFrame;
  return 0;
}

ChromagramFrames::ChromagramFrames(double sampleRate_, int windowLength, int hop, double lowLimit,
                                   double highLimit, double relativeThreshold, lf_FFTPlan* plan)
    : sampleRate(sampleRate_), hop_(hop), relativeThreshold_(relativeThreshold), plan_(plan) {
  oscorcommon::makeAnalysisWindow(0, windowLength, half_, window_);
  const int L = window_.size();
  int N = 1;
  while (N < L) N *= 2;
  fftSize_ = 2 * N;
  oscorcommon::buildPitchClassMap(fftSize_, sampleRate, lowLimit, highLimit, weights_, classIndex_,
                                  firstBin_);
  if (classIndex_.size() == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  classCount_ = *std::max_element(classIndex_.data(), classIndex_.data() + classIndex_.size()) + 1;
  buffer_.assign(static_cast<std::size_t>(fftSize_) + 2, 0.0);
  // A hop of 0 is refused as the frame grid would refuse it.
  grid = makeCentres(half_, hop_, half_ - 1);
}

ChromagramFrames::ChromagramFrames(double sampleRate_, lf_FFTPlan* plan)
    : ChromagramFrames(sampleRate_, static_cast<int>(std::round(sampleRate_ * 0.1856)),
                       static_cast<int>(std::round(sampleRate_ * 0.03093333333333333)), 77.0,
                       1500.0, 0.001, plan) {}

long long ChromagramFrames::firstNeeded() const {
  return static_cast<long long>(frames_) * hop_;
}

void ChromagramFrames::addFrame(const double* x) {
  const int L = window_.size();
  const int N = fftSize_;
  double* buffer = buffer_.data();
  const double* w = window_.data();
  double mean = 0.0;
  for (int i = 0; i < L; ++i) {
    buffer[i] = x[i];
    mean += buffer[i];
  }
  mean /= L;
  for (int i = 0; i < L; ++i) buffer[i] = (buffer[i] - mean) * w[i];
  std::fill(buffer + L, buffer + N, 0.0);
  powerSpectrumInPlace(buffer, N, plan_);
  columns_.resize(columns_.size() + static_cast<std::size_t>(classCount_), 0.0);
  double* col = columns_.data() + columns_.size() - static_cast<std::size_t>(classCount_);
  const double M = largestPower(buffer, N / 2 + 1);
  if (M != 0.0) {
    const double thr = M * relativeThreshold_;
    const double inv = 1.0 / M;
    const int binCount = classIndex_.ncols();
    for (int b = 0; b < binCount; ++b) {
      const double p = buffer[firstBin_ + b];
      if (p >= thr) {
        const double v = p * inv;
        col[classIndex_.data()[2 * b]] += v * weights_.data()[2 * b];
        col[classIndex_.data()[2 * b + 1]] += v * weights_.data()[2 * b + 1];
      }
    }
    double C = col[0];
    for (int r = 1; r < classCount_; ++r) C = std::max(C, col[r]);
    if (C != 0.0) {
      const double invC = 1.0 / C;
      for (int r = 0; r < classCount_; ++r) col[r] *= invC;
    }
  }
  ++frames_;
}

void ChromagramFrames::advance(const SignalSource& signal) {
  if (window_.size() == 0) return;
  // Frame j is centred on half + j * hop and needs the samples up to half after its centre.
  for (;;) {
    const long long centre = half_ + static_cast<long long>(frames_) * hop_;
    if (centre + half_ >= signal.end()) return;
    addFrame(signal.at(centre - half_));
  }
}

void ChromagramFrames::finish(const SignalSource& signal) {
  advance(signal);
  grid = makeCentres(half_, hop_, static_cast<int>(signal.end()) - half_ - 1);
  const int F = window_.size() > 0 ? grid.count : 0;
  if (F != frames_) kelvo::KelvoError("ChromagramFrames:: the frames do not cover the signal\n");
  chromagram.resize(0, 0);
  chromagram.resize(classCount_, F);
  std::copy(columns_.begin(), columns_.end(), chromagram.data());
  columns_ = std::vector<double>();
  const int k = std::min(static_cast<int>(std::round(F * 0.25)), 10);
  oscorcommon::medianFilterRows(chromagram, k);
  scaleColumnsToMaximum(chromagram);
}

void FrameSeries::reportFrames(oscorcommon::ProgressSegment& progress) const {
  progress.scale = progress.span / frames_;
  for (int j = 1; j <= frames_; ++j) oscorcommon::reportProgress(progress, j);
}

void computeChromagram(const kelvo::KelvoVector<double>& signal, double sampleRate,
                       int windowLength, int hop, double lowLimit, double highLimit,
                       double relativeThreshold, kelvo::KelvoMatrix<double>& chromagram,
                       FrameCentres& grid, lf_FFTPlan* plan,
                       oscorcommon::ProgressSegment& progress) {
  const StagePlan stagePlan(plan);
  ChromagramFrames frames(sampleRate, windowLength, hop, lowLimit, highLimit, relativeThreshold,
                          stagePlan.get());
  consumeWhole(signal.data(), signal.size(), frames);
  frames.reportFrames(progress);
  chromagram = std::move(frames.chromagram);
  grid = frames.grid;
}

ChromaChangeFeature::ChromaChangeFeature(const kelvo::KelvoVector<double>& signal,
                                         double sampleRate, int beatsPerBar_, double startFraction,
                                         double boundaryFraction, double endFraction,
                                         lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress)
    : ChromaChangeFeature(framesOfSignal<ChromagramFrames>(signal, sampleRate, plan), beatsPerBar_,
                          startFraction, boundaryFraction, endFraction, progress) {}

ChromaChangeFeature::ChromaChangeFeature(ChromagramFrames&& frames, int beatsPerBar_,
                                         double startFraction, double boundaryFraction,
                                         double endFraction, oscorcommon::ProgressSegment& progress)
    : startOffset(beatsPerBar_ * startFraction),
      boundaryOffset(beatsPerBar_ * boundaryFraction),
      endOffset(beatsPerBar_ * endFraction),
      beatsPerBar(beatsPerBar_) {
  frames.reportFrames(progress);
  chromagram = std::move(frames.chromagram);
  grid.fill(frames.grid, frames.sampleRate);
  const int k = std::min(static_cast<int>(std::round(chromagram.ncols() * 0.25)), 7);
  oscorcommon::medianFilterRows(chromagram, k);
  positionScores.assign(static_cast<std::size_t>(beatsPerBar), 0.0);
}

void ChromaChangeFeature::weightBarPositions(const BeatCandidate& candidate, double* weights) {
  const int B = beatsPerBar;
  const double t = candidate.time;
  const double p = candidate.period;
  const int rows = chromagram.nrows();
  const double* m = chromagram.data();
  for (int k = 0; k < B; ++k) {
    const int i1 = grid.frameIndexAt((startOffset - k) * p + t);
    const int i2 = grid.frameIndexAt((boundaryOffset - k) * p + t);
    const int i3 = grid.frameIndexAt((endOffset - k) * p + t);
    // Degenerate windows (also every index of an empty chromagram) give the uniform factor.
    if (i1 == i2 || i2 == i3 || i1 < 0 || i3 > grid.lastFrame) {
      scaleUniform(weights, B);
      return;
    }
    double dot = 0.0, nBefore = 0.0, nAfter = 0.0;
    for (int c = 0; c < rows; ++c) {
      double before = 0.0;
      for (int j = i1; j < i2; ++j) before += m[static_cast<std::size_t>(j) * rows + c];
      before = before / (i2 - i1) + kEpsilon;
      double after = 0.0;
      for (int j = i2 + 1; j <= i3; ++j) after += m[static_cast<std::size_t>(j) * rows + c];
      after = after / (i3 - i2) + kEpsilon;
      dot += before * after;
      nBefore += before * before;
      nAfter += after * after;
    }
    positionScores[static_cast<std::size_t>(k)] =
        1.0 - dot / std::sqrt(nBefore * nAfter) + kChromaChangeFloor;
  }
  double s = 0.0;
  for (int k = 0; k < B; ++k) s += positionScores[static_cast<std::size_t>(k)];
  if (s != 0.0 || std::isnan(s)) {
    const double inv = 1.0 / s;
    for (int j = 0; j < B; ++j) weights[j] *= inv * positionScores[static_cast<std::size_t>(j)];
  } else {
    scaleUniform(weights, B);
  }
}

BandEnergyFrames::BandEnergyFrames(double sampleRate_, lf_FFTPlan* plan)
    : sampleRate(sampleRate_), plan_(plan) {
  frameLength_ = static_cast<int>(std::round(sampleRate * 0.04));
  if (frameLength_ % 2 == 0) frameLength_ -= 1;
  half_ = frameLength_ / 2;
  if (frameLength_ > 1) {
    fftSize_ = 2;
    while (fftSize_ < frameLength_) fftSize_ *= 2;
  }
  hop_ = static_cast<int>(std::round(sampleRate * 0.02));
  splitBin_ = static_cast<int>(std::round((150.0 / sampleRate) * fftSize_));
  // A hop of 0 is refused as the frame grid would refuse it.
  centres = makeCentres(half_, hop_, half_ - 1);
  buffer_.assign(static_cast<std::size_t>(fftSize_) + 2, 0.0);
  window_.assign(static_cast<std::size_t>(std::max(frameLength_, 0)), 0.0);
  libfft::window(blackman, frameLength_, window_.data(), 0.0, nullptr, nullptr, nullptr, nullptr);
}

long long BandEnergyFrames::firstNeeded() const {
  // The frame half a hop after the last frame may still wait for its end.
  if (mids_ < frames_) return static_cast<long long>(mids_) * hop_ + hop_ / 2;
  return static_cast<long long>(frames_) * hop_;
}

void BandEnergyFrames::appendBandEnergies(const double* x, std::vector<double>& energies) {
  const int N = fftSize_;
  double* buffer = buffer_.data();
  for (int k = 0; k < frameLength_; ++k) buffer[k] = x[k] * window_[static_cast<std::size_t>(k)];
  std::fill(buffer + frameLength_, buffer + N, 0.0);
  powerSpectrumInPlace(buffer, N, plan_);
  double low = 0.0;
  for (int k = 0; k <= std::min(splitBin_, N / 2); ++k) low += buffer[k];
  double high = 0.0;
  for (int k = splitBin_; k <= N / 2; ++k) high += buffer[k];
  energies.push_back(low);
  energies.push_back(high);
}

void BandEnergyFrames::advance(const SignalSource& signal) {
  for (;;) {
    // The frame half a hop after the last frame first: it ends before the next frame does.
    if (mids_ < frames_) {
      const long long m = half_ + static_cast<long long>(mids_) * hop_ + hop_ / 2;
      if (m + half_ >= signal.end()) return;
      appendBandEnergies(signal.at(m - half_), midEnergies_);
      ++mids_;
    }
    const long long c = half_ + static_cast<long long>(frames_) * hop_;
    if (c + half_ >= signal.end()) return;
    appendBandEnergies(signal.at(c - half_), energies_);
    ++frames_;
  }
}

void BandEnergyFrames::finish(const SignalSource& signal) {
  advance(signal);
  centres = makeCentres(half_, hop_, static_cast<int>(signal.end()) - 1 - half_);
  if (centres.count != frames_) {
    kelvo::KelvoError("BandEnergyFrames:: the frames do not cover the signal\n");
  }
  // Where the signal ends before the frame half a hop after the last frame, that one holds the
  // last frame's energies: no rise after the last frame.
  if (mids_ < frames_) {
    midEnergies_.push_back(energies_[energies_.size() - 2]);
    midEnergies_.push_back(energies_[energies_.size() - 1]);
    ++mids_;
  }
  bandEnergies.resize(2, frames_);
  std::copy(energies_.begin(), energies_.end(), bandEnergies.data());
  energies_ = std::vector<double>();
  midBandEnergies.resize(2, frames_);
  std::copy(midEnergies_.begin(), midEnergies_.end(), midBandEnergies.data());
  midEnergies_ = std::vector<double>();
}

LowBandRatioFeature::LowBandRatioFeature(const kelvo::KelvoVector<double>& signal,
                                         double sampleRate, int beatsPerBar_, lf_FFTPlan* plan,
                                         oscorcommon::ProgressSegment& progress)
    : LowBandRatioFeature(framesOfSignal<BandEnergyFrames>(signal, sampleRate, plan), beatsPerBar_,
                          progress) {}

LowBandRatioFeature::LowBandRatioFeature(BandEnergyFrames&& frames, int beatsPerBar_,
                                         oscorcommon::ProgressSegment& progress)
    : beatsPerBar(beatsPerBar_) {
  frames.reportFrames(progress);
  bandEnergies = std::move(frames.bandEnergies);
  midBandEnergies = std::move(frames.midBandEnergies);
  grid.fill(frames.centres, frames.sampleRate);
  positionScores.assign(static_cast<std::size_t>(beatsPerBar), 0.0);
  double loudest = 0.0;
  for (int j = 0; j < bandEnergies.ncols(); ++j) {
    loudest = std::max(loudest, bandEnergies(0, j) + bandEnergies(1, j));
  }
  const double silent = kSilentFrame * loudest;
  double low = 0.0;
  int sounding = 0;
  int first = -1;
  for (int j = 0; j < bandEnergies.ncols(); ++j) {
    if (bandEnergies(0, j) + bandEnergies(1, j) <= silent) continue;
    if (first < 0) first = j;
    low += bandEnergies(0, j);
    ++sounding;
  }
  meanLow_ = sounding > 0 ? low / sounding : 0.0;
  double rises = 0.0;
  // The sound's mean rise is read from frame to frame alone: read half a hop apart, the small
  // swells of held notes and their beats add to it, and raised by it, a bar of seven eighths at
  // 240 BPM with a kick on its first and bass notes on 1, 3 and 5 loses its downbeats to the fifth.
  const double* e = bandEnergies.data();
  for (int j = 1; j < bandEnergies.ncols(); ++j) {
    rises += LowBandRises::rise(e + 2 * static_cast<std::size_t>(j - 1),
                                e + 2 * static_cast<std::size_t>(j));
  }
  meanRise_ = sounding > 0 ? rises / sounding * grid.frameRate : 0.0;
  // The centre of the first frame that is not silent (none: beyond the last frame).
  soundStart_ =
      first >= 0 ? grid.firstFrameTime + first / grid.frameRate : grid.lastFrameTime + 1.0;
}

LowBandRises::LowBandRises(const BandEnergyFrames& frames)
    : bands_(frames.bandEnergies.data()), mids_(frames.midBandEnergies.data()) {
  grid_.fill(frames.centres, frames.sampleRate);
}

// The rise of the low band from one frame to the next as far as it is its own: the increase of
// the low band's energy less a tenth of the increase above 150 Hz. A kick or a bass note rises
// almost only below 150 Hz; what a snare or a crash spills into the low band, a few hundredths
// of its rise above, counts for nothing. Weighed by its share of the increases of both bands, a
// kick with a chord that sounds with it (an electric piano on beat 1, whose rise above 150 Hz is
// as large as the kick's below) counted for half of a kick alone, and a kick on beat 3 made it
// the downbeat.
double LowBandRises::rise(const double* before, const double* after) {
  const double low = std::max(0.0, after[0] - before[0]);
  const double high = std::max(0.0, after[1] - before[1]);
  return std::max(0.0, low - kHighBandSpill * high);
}

// The rises are read half a hop apart: a kick's energy below 150 Hz changes within a few
// milliseconds of its onset, far faster than the frames every 0.02 s follow it, so that where
// the frames fall on it decides what they read of it. Of two kicks of one strength half a frame
// apart on the grid (the first and third beats at 90 BPM, a bar being 133 frames), the frames
// read one at some three quarters of the other; the frames half a hop after them read the
// second as the first frames read the first, and the sum of the rises of both holds them alike.
double LowBandRises::risesInto(int frame) const {
  const std::size_t k = 2 * static_cast<std::size_t>(frame);
  const double* mid = mids_ + (k - 2);
  return rise(bands_ + (k - 2), mid) + rise(mid, bands_ + k);
}

double LowBandRises::between(double from, double to) const {
  if (grid_.lastFrame < 0) return 0.0;
  const int first = std::max(grid_.frameIndexAt(from), 0);
  const int last = grid_.frameIndexAt(to);
  double sum = 0.0;
  for (int j = first + 1; j <= last; ++j) sum += risesInto(j);
  return sum;
}

void LowBandRatioFeature::weightBarPositions(const BeatCandidate& candidate, double* weights) {
  const int B = beatsPerBar;
  const double uniform = 1.0 / (B + kEpsilon);
  auto scaleAll = [&]() {
    for (int j = 0; j < B; ++j) weights[j] *= uniform;
  };
  // Without frames there is nothing to compare: the uniform weight, as silence gives.
  if (grid.lastFrame < 0) {
    scaleAll();
    return;
  }
  const double t = candidate.time;
  const double p = candidate.period;
  const LowBandRises rises(bandEnergies, midBandEnergies, grid);
  double total = 0.0;
  for (int i = 0; i < B; ++i) {
    const double downbeat = t - i * p;
    const double from = downbeat - kRiseReach * p;
    const double to = downbeat + kRiseReach * p;
    // Windows that begin before the sound does (in the zeros before the analysed range, or in a
    // sound's leading silence) say nothing about where the bar begins, nor a window after the
    // last frame: the candidate keeps the uniform weight. Read as a rise of the low band, the
    // first sound after the zeros would make the start of the analysis a downbeat. A window
    // that the end of the frames cuts short is read as far as it goes.
    if (downbeat - 0.5 * p < soundStart_ || from >= grid.lastFrameTime) {
      scaleAll();
      return;
    }
    // How much the energy below 150 Hz rises right at the implied downbeat: a kick's or a bass
    // note's onset, not the tail of a long kick or a drone, which hold the low band between the
    // onsets as much as on them, nor a kick that anticipates the bar a sixteenth or an eighth
    // before it, whose rise lies outside the window.
    positionScores[static_cast<std::size_t>(i)] = rises.between(from, to);
    total += positionScores[static_cast<std::size_t>(i)];
  }
  const double floor = kLowBandRiseFloor * meanLow_ + kLowBandRiseShare * total / B +
                       kSoundRiseShare * meanRise_ * p;
  total += B * floor;
  if (!(total > 0.0)) {
    scaleAll();
    return;
  }
  const double inv = 1.0 / total;
  for (int j = 0; j < B; ++j) {
    weights[j] *= inv * (positionScores[static_cast<std::size_t>(j)] + floor);
  }
}

}  // namespace oscorbeat
