// The periodicity confidence of the f0 rows: copies of the analysed input frames wait in a queue
// until the row of their time comes out of the analysis; each is then rated by the normalised
// autocorrelation of its signal around the period 1/f0 and by the share of its spectral energy
// above the valley below the fundamental.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/analysis/zuzoror-f0.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_window.h"
#include "engine/io/resampler.h"

namespace trv_2_99_115 {

// Both positions start at end(), which means that no frame is waiting; runIn moves them onto the
// next frame stored. The minus infinity makes the demodulation test in runOut wait until a first
// row has been assigned.
ConfidenceRater::ConfidenceRater(analyseurf0* ownerMethod)
    : lastAssignTime(-std::numeric_limits<double>::infinity()), owner(ownerMethod) {
  ratePos = frames.end();
  assignPos = frames.end();
}

ConfidenceRater::~ConfidenceRater() {
  delete mResCon;
  delete resampler;
}

void ConfidenceRater::resetSettings() {
  quantstep = 1.2f;
  windowfactor = 4;
  partialnum = 10;
  demodulate = false;
}

// The positions are reset along with the queue because they would otherwise still refer to frames
// that have left it.
void ConfidenceRater::clearFrames() {
  frames.clear();
  ratePos = frames.end();
  assignPos = frames.end();
}

// A recycled frame still carries the values of its last use, so runIn must overwrite every field,
// including the results. A field added to RaterFrame needs a line there too.
ConfidenceRater::RaterFrame* ConfidenceRater::takeFrame() {
  if (frames.freeCount() > 0) return frames.lock();
  return new RaterFrame();
}

void ConfidenceRater::runIn(const DataFrame& in) {
  if (!in.fhead.hasExt) in.fhead.throwError("ConfidenceRater::run::in", kNoExtendedHeaderInfo);
  // Read before takeFrame, which may use up the last free frame; the catch block needs to know
  // whether the frame was newly allocated and so has to be deleted here.
  const bool recycled = frames.freeCount() > 0;
  RaterFrame* f = takeFrame();
  try {
    f->sampleRate = in.fhead.sampleRate;
    f->windowSize = in.fhead.extInfo.windowSize;
    f->halfWindow = f->sampleRate > 0.0 ? f->windowSize / f->sampleRate * 0.5 : 0.0;
    f->time = in.fhead.inSegEndTime;
    // A silent frame keeps its place in the queue without any data, so that times still line up.
    // runOut never passes it to doRateF0, because noF0 is set.
    f->noF0 = in.mZeroFrame;
    if (f->noF0) {
      f->signal.resize(0);
      f->spectrum.resize(0);
    } else {
      f->signal = in.mBD;
      const int n = in.mAmp.size();
      f->spectrum.resize(n);
      for (int i = 0; i < n; ++i) f->spectrum[i] = in.mAmp[i];
    }
    f->f0 = f->score = f->amplitude = 0.0f;
    f->confidence = -1.0f;
    frames.push_back(f);
  } catch (...) {
    if (!recycled) delete f;
    throw;
  }
  // A position at end() does not move when a frame is appended, so it has to be set to the new
  // one. The rating position never gets ahead of the assignment position, and runOut relies on
  // that.
  const auto last = --frames.end();
  if (ratePos == frames.end()) ratePos = last;
  if (assignPos == frames.end()) assignPos = last;
}

int ConfidenceRater::runOut(DataFrame& out, int r) {
  if (!out.fhead.hasExt) out.fhead.throwError("ConfidenceRater::run::out", kNoExtendedHeaderInfo);
  ExtendedHeaderInfo& ext = out.fhead.extInfo;
  const auto end = frames.end();
  // Assignment of the output row to the stored frame of its time.
  if ((r == 0 || r == 1 || r == 3) && ext.mSpecInfo.size() >= 4) {
    // Times are compared for exact equality, so both sides must carry the same unrounded value.
    // With stored times 0.01, 0.02 and 0.03 and a row at 0.02, the first frame is marked as passed
    // over, the second takes the row and the third goes on waiting.
    const double T = out.fhead.inSegEndTime;
    while (assignPos != end) {
      RaterFrame& f = **assignPos;
      if (f.time < T) {
        f.noF0 = true;
        lastAssignTime = f.time;
        ++assignPos;
      } else if (f.time == T) {
        f.f0 = ext.mSpecInfo[0];
        f.score = ext.mSpecInfo[1];
        f.amplitude = ext.mSpecInfo[2];
        lastAssignTime = T;
        ++assignPos;
        break;
      } else {
        break;
      }
    }
  }
  // Frames between the two positions have had their row assigned or were passed over, and are
  // still to be rated.
  bool rate = ratePos != assignPos;
  if (rate && demodulate) {
    const RaterFrame& f = **ratePos;
    // Demodulation needs the f0 up to the end of the frame's window, so the rating is put off with
    // code 2 until the assigned rows reach that far. With r at -1 it goes ahead with the rows
    // there are.
    if (lastAssignTime < f.time + f.halfWindow && r != -1) {
      r = 2;
      rate = false;
    }
  }
  if (rate) {
    RaterFrame& f = **ratePos;
    f.confidence = f.noF0 || f.f0 == 0.0f ? -1.0f : doRateF0(f);
    ext.mSpecInfo.resize(4);
    ext.mSpecInfo[0] = f.f0;
    ext.mSpecInfo[1] = f.score;
    ext.mSpecInfo[2] = f.amplitude;
    // The -1 of a frame that cannot be rated stays in the stored frame; the output row shows it as
    // 0.
    ext.mSpecInfo[3] = std::max(0.0f, f.confidence);
    // The row now describes the rated frame, which under demodulation can be earlier than the row
    // that has just come in, so the time must change with it.
    out.fhead.inSegEndTime = f.time;
    r = r == 3 ? 3 : 1;
    ++ratePos;
    if (!demodulate) {
      while (frames.begin() != ratePos) frames.pop_front();
      return r;
    }
  } else if (!demodulate) {
    return r;
  }
  // Release with demodulation: frames no later rating can reach back to.
  if (ratePos == end || ratePos == frames.begin()) return r;
  // The next frame's window starts at t, and buildTrajectory interpolates its f0 there from the
  // last frame before t, so that one is kept. With t = 0.035 and frames at 0.01, 0.02, 0.03 and
  // 0.04 ahead of the rating position, the first two go and 0.03 stays.
  const double t = (*ratePos)->time - (*ratePos)->halfWindow;
  while (frames.begin() != ratePos) {
    auto second = frames.begin();
    ++second;
    if (second == ratePos || !(t > (*second)->time)) break;
    frames.pop_front();
  }
  // A kept frame without f0 is of no use as an interpolation point, since buildTrajectory then
  // holds the first f0 inside the span, so it can go as well.
  if (frames.begin() != ratePos) {
    const RaterFrame& head = *frames.front();
    if (head.f0 == 0.0f && t > head.time) frames.pop_front();
  }
  return r;
}

// The pointer returned belongs to the window table or to the cache, and the caller must not free
// it. W is the length of the signal to be rated, which after warping differs from the frame's
// window size.
const float* ConfidenceRater::ratingWindow(const RaterFrame& frame, int W, double F, int desired,
                                           int& length) {
  const P_handle& h = *owner->module->mHandle;
  const std::vector<SWindow>& table = h.windows[owner->module->mTrack];
  // The table entry closest to `target`, or -1.
  auto closest = [&table](int target) {
    int best = -1;
    for (std::size_t i = 0; i < table.size(); ++i) {
      const int n = table[i].win.size();
      if (best < 0 || std::abs(n - target) <
                          std::abs(table[static_cast<std::size_t>(best)].win.size() - target)) {
        best = static_cast<int>(i);
      }
    }
    return best;
  };
  if (desired < W) {
    const int i = closest(desired);
    if (i >= 0) {
      const int n = table[static_cast<std::size_t>(i)].win.size();
      // The ratio is taken as larger over smaller, so the tolerance works both ways: for 960
      // desired, a table window of 1024 gives 1.07 and passes a quantstep of 1.2.
      const double ratio = n > desired ? static_cast<double>(n) / desired
                                       : static_cast<double>(desired) / std::max(n, 1);
      if (n > 0 && n <= W && ratio <= quantstep) {
        length = n;
        return table[static_cast<std::size_t>(i)].win.data();
      }
    }
    if (!windowCache.empty()) {
      const double f0max = owner->mEstimator->getF0Max();
      // Lengths are quantised in powers of quantstep, counted from the shortest, the one for the
      // highest f0. With logQuantstep = ln 1.2, a top of 1000 Hz and F = 500 Hz, ln 2 / ln 1.2 =
      // 3.8 gives q = 4; at 48 kHz and factor 4 the length is 1.2^4 * 192, or 398 samples, against
      // 384 desired.
      const double qf = std::nearbyint(std::log(f0max / F) / static_cast<double>(logQuantstep));
      const int q = static_cast<int>(
          std::min(std::max(qf, 0.0), static_cast<double>(windowCache.size() - 1)));
      std::unique_ptr<SWindow>& slot = windowCache[static_cast<std::size_t>(q)];
      if (!slot) {
        const int n = static_cast<int>(std::nearbyint(std::pow(static_cast<double>(quantstep), q) *
                                                      windowfactor * frame.sampleRate / f0max));
        if (n >= 2) {
          auto w = std::make_unique<SWindow>();
          w->initByName(owner->module->windowName, n, 0.0f);
          slot = std::move(w);
        }
      }
      if (slot && slot->win.size() <= W) {
        length = slot->win.size();
        return slot->win.data();
      }
    }
  }
  // The analysis window of the frame's length: the rating is then over the whole frame.
  const int i = closest(W);
  if (i < 0 || table[static_cast<std::size_t>(i)].win.size() > W) return nullptr;
  length = table[static_cast<std::size_t>(i)].win.size();
  return table[static_cast<std::size_t>(i)].win.data();
}

// Returns -1 when no rating is possible and 0 to 1 otherwise. The comparison is written as !(F >
// 0.0) so that a NaN is refused too, and the size test keeps the loops below inside the signal.
float ConfidenceRater::doRateF0(RaterFrame& frame) {
  const double F = frame.f0;
  const double sr = frame.sampleRate;
  const int W = frame.windowSize;
  if (!(F > 0.0) || !(sr > 0.0) || W < 2 || frame.signal.size() < W) return -1.0f;
  const double P = sr / F;
  // The desired length, kept within int (a huge window factor only means the whole frame).
  const int desired = static_cast<int>(std::min(std::nearbyint(P * windowfactor), 1e9));

  // The analysis window of the frame.
  const P_handle& h = *owner->module->mHandle;
  const std::vector<SWindow>& table = h.windows[owner->module->mTrack];
  int entry = -1;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].win.size() == W) entry = static_cast<int>(i);
  }
  if (entry < 0) return -1.0f;
  const float* analysisWindow = table[static_cast<std::size_t>(entry)].win.data();

  // With demodulation, a frame whose f0 moves enough is rated on its signal warped to a constant
  // f0 (unless the trajectory holds an octave jump).
  bool warped = false;
  if (demodulate && buildTrajectory(frame)) {
    const auto [lowest, highest] = std::minmax_element(trajectoryF0.begin(), trajectoryF0.end());
    // The f0 must spread by more than this share of F before warping is worth doing: with 10
    // partials, factor 4 and F = 200 Hz the threshold is 200 * 2.5 / 40 = 12.5 Hz.
    if (*highest - *lowest > F * 2.5 / (static_cast<double>(partialnum) * windowfactor)) {
      warpAlongTrajectory(frame, analysisWindow);
      warped = warpedSignal.size() >= 2;
    }
  }
  const int length = warped ? static_cast<int>(warpedSignal.size()) : W;
  int N = 0;
  const float* w = ratingWindow(frame, length, F, desired, N);
  if (w == nullptr || N < 2 || N > length) return -1.0f;

  // The signal re-weighted from the analysis window to the rating window.
  const int c = (length - N) / 2;
  std::vector<double>& s = ratingSignal;
  s.resize(static_cast<std::size_t>(N));
  double Ew = 0.0;
  double Es = 0.0;
  if (warped) {
    const float* x = warpedSignal.data();
    const float* a = warpedWindow.data();
    for (int n = 0; n < N; ++n) {
      const float an = a[c + n];
      s[static_cast<std::size_t>(n)] = an != 0.0f ? static_cast<double>(x[c + n]) * w[n] / an : 0.0;
    }
  } else {
    // The clipped reciprocal of the analysis window, once per table entry.
    if (reciprocalCache.size() < table.size()) reciprocalCache.resize(table.size());
    std::vector<float>& inv = reciprocalCache[static_cast<std::size_t>(entry)];
    if (static_cast<int>(inv.size()) != W) {
      inv.resize(static_cast<std::size_t>(W));
      for (int n = 0; n < W; ++n) {
        // The floor of 0.001 limits the gain to 1000 where the analysis window tapers towards
        // zero.
        inv[static_cast<std::size_t>(n)] = 1.0f / std::max(analysisWindow[n], 0.001f);
      }
    }
    const float* x = frame.signal.data();
    for (int n = 0; n < N; ++n) {
      s[static_cast<std::size_t>(n)] =
          static_cast<double>(x[c + n]) * w[n] * inv[static_cast<std::size_t>(c + n)];
    }
  }
  for (int n = 0; n < N; ++n) {
    Ew += static_cast<double>(w[n]) * w[n];
    Es += s[static_cast<std::size_t>(n)] * s[static_cast<std::size_t>(n)];
  }
  // A period as long as the window leaves no overlap to correlate, and the two energies are
  // divided by or into below.
  if (P >= N || Ew == 0.0 || Es == 0.0) return -1.0f;
  // Dividing by the window's own autocorrelation at the same lag makes up for the taper and for
  // the fewer products at longer lags.
  auto corr = [&](int L) {
    double num = 0.0;
    double den = 0.0;
    for (int n = 0; n + L < N; ++n) {
      num += s[static_cast<std::size_t>(n)] * s[static_cast<std::size_t>(n + L)];
      den += static_cast<double>(w[n]) * w[n + L];
    }
    return den == 0.0 ? -1.0 : num / den;
  };
  // Scales the correlation so that lag 0 gives exactly 1, since corr(0) is Es / Ew.
  const double g = Ew / Es;
  // Height of the parabola through three equally spaced values with the middle one highest: 0.8,
  // 0.9, 0.7 give 0.9 + 0.01 / 2.4 = 0.904. The divisor is zero when all three are equal, so
  // callers must pass a middle value above at least one neighbour.
  auto parabolicPeak = [](double a, double b, double cc) {
    return b + (a - cc) * (a - cc) / (8.0 * (2.0 * b - a - cc));
  };
  // Climbs from L0 in direction `dir` up to `limit` while the correlation grows.
  struct Side {
    bool moved = false;
    bool hasAfter = false;
    double peak = 0.0, before = 0.0, after = 0.0;
  };
  const int L0 = static_cast<int>(std::nearbyint(P));
  const double r0 = corr(L0);
  auto climb = [&](int dir, int limit) {
    Side side;
    side.peak = r0;
    for (int L = L0 + dir; dir > 0 ? L <= limit : L >= limit; L += dir) {
      const double v = corr(L);
      if (v > side.peak) {
        side.before = side.peak;
        side.peak = v;
        side.moved = true;
      } else {
        side.after = v;
        side.hasAfter = true;
        break;
      }
    }
    return side;
  };
  // The search covers about 3 percent of f0 either way: a period of 240 samples is searched from
  // 233 to 247. The bound N - 1 keeps at least one product in the sum.
  const int upLimit = std::min(static_cast<int>(std::nearbyint(sr / (0.97 * F))), N - 1);
  const int downLimit = std::max(1, static_cast<int>(std::nearbyint(sr / (1.03 * F))));
  const Side up = climb(1, upLimit);
  const Side down = climb(-1, downLimit);
  // A climb that ran into its limit has no value beyond the peak, so the peak is taken without
  // interpolation.
  auto sideValue = [&](const Side& side) {
    return side.hasAfter ? g * parabolicPeak(side.before, side.peak, side.after) : g * side.peak;
  };
  double confidence;
  // Growth on both sides means that the rounded period lies in a dip between two peaks, and the
  // higher one counts.
  if (up.moved && down.moved) {
    confidence = std::max(sideValue(up), sideValue(down));
  } else if (up.moved) {
    confidence = sideValue(up);
  } else if (down.moved) {
    confidence = sideValue(down);
  } else if (up.hasAfter && down.hasAfter && up.after != down.after) {
    // Neither neighbour exceeds r0 here, and as they differ, one is lower, which keeps the divisor
    // positive. For equal neighbours the parabola would add nothing to r0 anyway.
    confidence = g * parabolicPeak(down.after, r0, up.after);
  } else {
    confidence = g * r0;
  }
  if (!(confidence > 0.0)) return 0.0f;

  // Spectral weighting: the energy above the valley below the fundamental.
  const int bins = frame.spectrum.size();
  if (bins > 0) {
    const double df = sr / owner->mFftSize;
    const int b = std::min(static_cast<int>(std::nearbyint(F / df)), bins - 1);
    const int lowest = b / 2;
    const float* A = frame.spectrum.data();
    // The walk first climbs to the crest of the peak near the fundamental, then descends to the
    // valley below it, and never goes under half the bin of f0. With 200 Hz and bins 11.7 Hz apart
    // it starts at bin 17 and stops at bin 8 at the latest.
    int v = b;
    while (v - 1 >= lowest && A[v - 1] > A[v]) --v;
    while (v - 1 >= lowest && A[v - 1] < A[v]) --v;
    double low = 0.0;
    double high = 0.0;
    for (int i = 0; i < bins; ++i) {
      const double e = static_cast<double>(A[i]) * A[i];
      (i <= v ? low : high) += e;
    }
    // If a tenth of the energy lies at or below the valley, the confidence falls to nine tenths. A
    // spectrum without energy gives 0.
    confidence = low + high > 0.0 ? confidence * high / (low + high) : 0.0;
  }
  // The window compensation and the interpolated peak can take the value slightly over 1.
  return static_cast<float>(std::min(confidence, 1.0));
}

bool ConfidenceRater::buildTrajectory(const RaterFrame& frame) {
  trajectoryTimes.clear();
  trajectoryF0.clear();
  const double start = frame.time - frame.halfWindow;
  const double end = frame.time + frame.halfWindow;
  double lowest = 0.0;
  double highest = 0.0;
  // Adds a point; false when the octave guard ends the trajectory before it.
  auto add = [&](double t, double f0) {
    // The guard compares with the extremes so far, not with the previous point: after 100 and 150
    // Hz, a 210 Hz point is refused because it exceeds 2 * 100. A frame without f0 among voiced
    // ones fails the same test, so such a span is rated unwarped.
    if (!trajectoryF0.empty() && (f0 < highest / 2.0 || f0 > 2.0 * lowest)) return false;
    if (trajectoryF0.empty()) lowest = highest = f0;
    lowest = std::min(lowest, f0);
    highest = std::max(highest, f0);
    trajectoryTimes.push_back(t);
    trajectoryF0.push_back(f0);
    return true;
  };
  // The stored frames just before and from the start of the span.
  auto later = frames.begin();
  while (later != frames.end() && (*later)->time < start) ++later;
  if (later == frames.end()) return false;
  const RaterFrame& first = **later;
  // The f0 at the start of the span is interpolated between the frames on either side: 100 Hz at
  // 0.01 and 110 Hz at 0.02 give 105 Hz at 0.015. Without a voiced earlier frame the first f0 is
  // held back to the start.
  double f0Start = first.f0;
  if (later != frames.begin() && first.time != start) {
    auto earlier = later;
    --earlier;
    const RaterFrame& e = **earlier;
    if (e.f0 != 0.0f) {
      f0Start = e.f0 + (first.f0 - e.f0) * (start - e.time) / (first.time - e.time);
    }
  }
  if (!add(start, f0Start)) return false;
  auto it = later;
  // A frame exactly at the start is already in as the first point; adding it twice would give two
  // equal times, and warpAlongTrajectory divides by their difference.
  if (first.time == start) ++it;
  const RaterFrame* last = nullptr;
  for (; it != frames.end() && (*it)->time <= end; ++it) {
    if (!add((*it)->time, (*it)->f0)) return false;
    last = *it;
  }
  if (last == nullptr) last = &first;
  if (last->time < end) {
    double f0End = last->f0;
    if (it != frames.end()) {
      const RaterFrame& next = **it;
      // A following frame whose row has not arrived still has f0 = 0; the last f0 is then held to
      // the end of the span.
      if (next.f0 > 0.0f && next.f0 != last->f0) {
        f0End = last->f0 + (next.f0 - last->f0) * (end - last->time) / (next.time - last->time);
      }
    }
    if (!add(end, f0End)) return false;
  }
  // Warping needs a positive f0 throughout, so that its clock keeps rising.
  return lowest > 0.0;
}

void ConfidenceRater::warpAlongTrajectory(const RaterFrame& frame, const float* a) {
  // The warped clock: dτ/dt = f0(t) / F, so that the warped signal keeps the f0 F. Sample n of
  // the frame lies at start + n / sr; f0(t) is linear between the trajectory's points and
  // constant beyond them.
  const int W = frame.windowSize;
  const double sr = frame.sampleRate;
  const double F = frame.f0;
  const double start = frame.time - frame.halfWindow;
  auto f0At = [this](double t) {
    const std::vector<double>& T = trajectoryTimes;
    if (t <= T.front()) return trajectoryF0.front();
    if (t >= T.back()) return trajectoryF0.back();
    // The two tests above leave t strictly inside the points, so j has a neighbour on both sides.
    const std::size_t j =
        static_cast<std::size_t>(std::upper_bound(T.begin(), T.end(), t) - T.begin());
    const double u = (t - T[j - 1]) / (T[j] - T[j - 1]);
    return trajectoryF0[j - 1] + u * (trajectoryF0[j] - trajectoryF0[j - 1]);
  };
  warpClock.assign(static_cast<std::size_t>(W), 0.0);
  for (int n = 1; n < W; ++n) {
    const double t0 = start + (n - 1) / sr;
    const double t1 = start + n / sr;
    // Trapezoidal step of the clock, in samples: where f0 is 1.1 times F each sample advances it
    // by 1.1, so 1000 samples end at 998.9 + 100 = 1098.9 and give 1099 warped ones.
    warpClock[static_cast<std::size_t>(n)] =
        warpClock[static_cast<std::size_t>(n - 1)] + 0.5 * (f0At(t0) + f0At(t1)) / F;
  }
  // The warped samples at whole steps of the warped clock, by linear interpolation.
  const int length = static_cast<int>(std::floor(warpClock.back())) + 1;
  warpedSignal.assign(static_cast<std::size_t>(std::max(length, 0)), 0.0f);
  warpedWindow.assign(warpedSignal.size(), 0.0f);
  const float* x = frame.signal.data();
  // Since the clock only rises, n carries over from one m to the next and the search stays linear.
  // It stops at W - 2, so that n + 1 is still a valid sample.
  int n = 0;
  for (int m = 0; m < length; ++m) {
    while (n + 1 < W - 1 && warpClock[static_cast<std::size_t>(n + 1)] < m) ++n;
    const double c0 = warpClock[static_cast<std::size_t>(n)];
    const double c1 = warpClock[static_cast<std::size_t>(n + 1)];
    const double u = c1 > c0 ? std::min(std::max((m - c0) / (c1 - c0), 0.0), 1.0) : 0.0;
    warpedSignal[static_cast<std::size_t>(m)] = static_cast<float>(x[n] + u * (x[n + 1] - x[n]));
    // The window is warped with the same n and u as the signal, so that doRateF0 can divide it out
    // sample by sample.
    warpedWindow[static_cast<std::size_t>(m)] = static_cast<float>(a[n] + u * (a[n + 1] - a[n]));
  }
}

}  // namespace trv_2_99_115
