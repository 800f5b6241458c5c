// The canceller on its own: frames stored and released through the history, removal of what the
// noise channels explain (closed forms), the gain bound, the difference estimate, and its errors.
#include "engine/api/clean/clean_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;
using Cx = std::complex<double>;

constexpr int kSigBins = 16;
constexpr double kSigStep = 0.01;  // frame spacing, seconds

CleanMatrix sigMatrix(const std::vector<std::vector<Cx>>& columns, int rows = kSigBins) {
  CleanMatrix m;
  m.resize(rows, static_cast<int>(columns.size()));
  if (columns.empty()) m.resize(rows, 0);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    for (int j = 0; j < rows; ++j) {
      const Cx v = j < static_cast<int>(columns[c].size()) ? columns[c][j] : Cx(0.0, 0.0);
      m.data()[j + c * rows] =
          ComplexFloat(static_cast<float>(v.real()), static_cast<float>(v.imag()));
    }
  }
  return m;
}

Cx sigAt(const CleanMatrix& m, int row, int col) {
  const ComplexFloat v = m.data()[row + col * m.nrows()];
  return Cx(v.re, v.im);
}

// A stream of random noise frames and a target made from them by `make`, fed through a
// canceller at times firstTime, firstTime + kSigStep, ... and drained; returns every frame that
// left (target channel 0).
struct SigFrames {
  std::vector<std::vector<Cx>> targets;  // frame -> bins (channel 0)
  std::vector<std::vector<Cx>> out;      // frame -> bins
};

template <class Make>
SigFrames sigRun(CleanSignal& s, int frames, int noises, unsigned seed, Make make,
                 double firstTime = kSigStep) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  SigFrames r;
  CleanMatrix out;
  out.resize(kSigBins, s.channelCount);
  auto drain = [&] {
    while (s.ready()) {
      double t = 0.0;
      s.extractNextRow(out, t);
      std::vector<Cx> row(kSigBins);
      for (int j = 0; j < kSigBins; ++j) row[j] = sigAt(out, j, 0);
      r.out.push_back(row);
    }
  };
  for (int f = 0; f < frames; ++f) {
    std::vector<std::vector<Cx>> noise(static_cast<std::size_t>(noises), std::vector<Cx>(kSigBins));
    for (auto& col : noise) {
      for (auto& v : col) v = Cx(g(gen), g(gen));
    }
    std::vector<Cx> target(kSigBins);
    for (int j = 0; j < kSigBins; ++j) target[j] = make(noise, j, gen);
    r.targets.push_back(target);
    s.insertSpectra(firstTime + f * kSigStep, sigMatrix({target}), sigMatrix(noise));
    drain();
  }
  s.beginFlush();
  drain();
  return r;
}

double sigEnergy(const std::vector<Cx>& v) {
  double e = 0.0;
  for (const Cx& x : v) e += std::norm(x);
  return e;
}

TEST(CleanSignal, RemovesWhatTheNoiseChannelsExplain) {
  struct Case {
    const char* name;
    int noises;
    double deltaWeight;
  };
  // Target = sum over channels of a per-bin transfer times the noise, plus nothing else: the
  // least-squares fit is exact, so every cleaned frame is zero up to single precision.
  const Case cases[] = {{"one channel", 1, 0.0},
                        {"three channels", 3, 0.0},
                        {"with the difference estimate", 1, 1.0},
                        {"difference weighted 0.3", 1, 0.3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CleanSignal s(1, k.noises, kSigBins, 0.2, 4.0, k.deltaWeight, 100.0);
    std::vector<std::vector<Cx>> transfer(static_cast<std::size_t>(k.noises),
                                          std::vector<Cx>(kSigBins));
    for (int n = 0; n < k.noises; ++n) {
      for (int j = 0; j < kSigBins; ++j)
        transfer[n][j] = std::polar(0.5 + 0.1 * n + 0.05 * j, 0.3 * j - n);
    }
    const SigFrames r = sigRun(s, 120, k.noises, 11, [&](auto& noise, int j, auto&) {
      Cx t(0.0, 0.0);
      for (int n = 0; n < k.noises; ++n) t += transfer[n][j] * noise[n][j];
      return t;
    });
    ASSERT_EQ(r.out.size(), r.targets.size());
    for (std::size_t f = 0; f < r.out.size(); ++f) {
      EXPECT_LT(sigEnergy(r.out[f]), 1e-9 * sigEnergy(r.targets[f])) << "frame " << f;
    }
    EXPECT_TRUE(s.frames.empty() || !s.frames.back().pending);
  }
}

TEST(CleanSignal, CorrelatedReferencesAreOrthogonalisedBeforeTheFit) {
  // The second reference is the first one plus a little of its own: without the
  // orthogonalisation the two fits would each remove the shared part. Identical references:
  // the second one's energy becomes zero and it removes nothing more.
  for (double own : {0.0, 0.2}) {
    SCOPED_TRACE(own);
    CleanSignal s(1, 2, kSigBins, 0.2, 4.0, 0.0, 100.0);
    std::normal_distribution<double> g(0.0, 1.0);
    const SigFrames r = sigRun(s, 100, 2, 5, [&](auto& noise, int j, auto& gen) {
      noise[1][j] = noise[0][j] + own * Cx(g(gen), g(gen));
      return Cx(0.7, -0.2) * noise[0][j] + Cx(-0.3, 0.4) * noise[1][j];
    });
    for (std::size_t f = 0; f < r.out.size(); ++f) {
      EXPECT_LT(sigEnergy(r.out[f]), 1e-9 * sigEnergy(r.targets[f])) << "frame " << f;
    }
  }
}

TEST(CleanSignal, WithoutNoiseChannelsFramesPassUnchanged) {
  // Every frame leaves as it came, the first ones and the last ones of the stream included: also
  // a first frame at time 0, the start of the history (an analysis window centred on the first
  // sample), and in streams shorter than the window duration, which only the flush lets out.
  struct Case {
    const char* name;
    int frames;
    double firstTime;
  };
  const Case cases[] = {{"first frame one step in", 60, kSigStep},
                        {"first frame at time 0", 60, 0.0},
                        {"shorter than the window, first frame at time 0", 10, 0.0},
                        {"a single frame at time 0", 1, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CleanSignal s(1, 0, kSigBins, 0.2, 4.0, 0.0, 10.0);
    std::normal_distribution<double> g(0.0, 1.0);
    const SigFrames r = sigRun(
        s, k.frames, 0, 3, [&](auto&, int, auto& gen) { return Cx(g(gen), g(gen)); }, k.firstTime);
    ASSERT_EQ(r.out.size(), r.targets.size());
    for (std::size_t f = 0; f < r.out.size(); ++f) {
      for (int j = 0; j < kSigBins; ++j) {
        EXPECT_NEAR(std::abs(r.out[f][j] - r.targets[f][j]), 0.0,
                    1e-5 * std::abs(r.targets[f][j]) + 1e-6)
            << "frame " << f;
      }
    }
  }
}

TEST(CleanSignal, TransferBeyondTheGainBoundIsRemovedOnlyUpToTheBound) {
  // Target = 5 x noise with the bound 2: the coefficient becomes 2 with its phase, so 3 x noise
  // stays. A complex transfer keeps its phase through the bound. What stays shows in every
  // frame, the first one included when it lies at time 0, the start of the history.
  const Cx transfer = std::polar(5.0, 0.8);
  for (const double firstTime : {kSigStep, 0.0}) {
    SCOPED_TRACE(firstTime);
    CleanSignal s(1, 1, kSigBins, 0.2, 4.0, 0.0, 2.0);
    const SigFrames r = sigRun(
        s, 80, 1, 9, [&](auto& noise, int j, auto&) { return transfer * noise[0][j]; }, firstTime);
    ASSERT_EQ(r.out.size(), r.targets.size());
    const Cx left = transfer * (1.0 - 2.0 / 5.0);
    for (std::size_t f = 0; f < r.out.size(); ++f) {
      for (int j = 0; j < kSigBins; ++j) {
        const Cx want = r.targets[f][j] / transfer * left;
        EXPECT_NEAR(std::abs(r.out[f][j] - want), 0.0, 1e-4 * std::abs(want) + 1e-6)
            << "frame " << f;
      }
    }
  }
}

TEST(CleanSignal, SingleChannelCoefficientIsTheWeightedLeastSquaresFit) {
  // One estimate by hand: five frames, the last one makes the block ready (0.05 > 0.04). The
  // weights are the triangle from currentTime 0 to 0.05; each frame's clean row is then
  // w_k (T_k - g V_k) with g = sum w^2 conj(V) T / sum w^2 |V|^2.
  CleanSignal s(1, 1, kSigBins, 0.04, 1.0, 0.0, 100.0);
  std::mt19937 gen(21);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<std::vector<Cx>> T(5, std::vector<Cx>(kSigBins)), V(5, std::vector<Cx>(kSigBins));
  for (int f = 0; f < 5; ++f) {
    for (int j = 0; j < kSigBins; ++j) {
      V[f][j] = Cx(g(gen), g(gen));
      T[f][j] = Cx(g(gen), g(gen));
    }
    s.insertSpectra((f + 1) * 0.01, sigMatrix({T[f]}), sigMatrix({V[f]}));
  }
  double w[5];
  for (int f = 0; f < 5; ++f) w[f] = 1.0 - std::fabs(0.025 - (f + 1) * 0.01) / 0.025;
  for (int j = 0; j < kSigBins; ++j) {
    Cx num(0.0, 0.0);
    double den = 0.0;
    for (int f = 0; f < 5; ++f) {
      num += w[f] * w[f] * std::conj(V[f][j]) * T[f][j];
      den += w[f] * w[f] * std::norm(V[f][j]);
    }
    const Cx coef = num / den;
    for (int f = 0; f < 5; ++f) {
      const Cx want = w[f] * (T[f][j] - coef * V[f][j]);
      EXPECT_NEAR(std::abs(sigAt(s.cleanHistory[0], f, j) - want), 0.0, 1e-5) << f << " " << j;
    }
  }
  for (const FrameSlot& e : s.frames) {
    EXPECT_NEAR(e.weightSum, w[e.slot], 1e-6);
  }
}

TEST(CleanSignal, SlotsAreRecycledOnceFramesLeave) {
  // Steady streaming: the pool holds about one window of frames and stops growing.
  CleanSignal s(1, 1, kSigBins, 0.1, 4.0, 1.0, 10.0);
  sigRun(s, 300, 1, 4, [](auto& noise, int j, auto&) { return 0.5 * noise[0][j]; });
  EXPECT_LE(s.slotCount(), 13);
  CleanSignal t(1, 1, kSigBins, 0.1, 4.0, 1.0, 10.0);
  sigRun(t, 40, 1, 4, [](auto& noise, int j, auto&) { return 0.5 * noise[0][j]; });
  // After the drain every frame has left; the pool keeps only rows whose entries are free.
  for (const FrameSlot& e : t.frames) EXPECT_FALSE(e.pending);
  EXPECT_EQ(static_cast<int>(t.frames.size()), t.slotCount());
}

TEST(CleanSignal, RefusesBadSpectraAndBadExtractions) {
  CleanSignal s(2, 1, kSigBins, 0.1, 4.0, 0.0, 10.0);
  const std::vector<Cx> col(kSigBins, Cx(1.0, 0.0));
  struct Case {
    CleanMatrix target;
    CleanMatrix noise;
    const char* text;
  };
  const Case cases[] = {
      {sigMatrix({col}), sigMatrix({col, col}), "targetSpectrum size mismatch"},
      {sigMatrix({col, col}, kSigBins - 1), sigMatrix({col}), "targetSpectrum size mismatch"},
      {sigMatrix({col, col}), sigMatrix({col, col}), "noiseSpectrum size mismatch"},
      {sigMatrix({col, col}), sigMatrix({col}, kSigBins - 1), "noiseSpectrum size mismatch"},
  };
  for (const Case& k : cases) {
    try {
      s.insertSpectra(0.01, k.target, k.noise);
      ADD_FAILURE() << "accepted " << k.text;
    } catch (const InternalError& e) {
      EXPECT_NE(std::string(e.what()).find(k.text), std::string::npos) << e.what();
    }
    EXPECT_TRUE(s.frames.empty());
    EXPECT_EQ(s.slotCount(), 0);
  }
  CleanMatrix out;
  out.resize(kSigBins, 2);
  double t = 0.0;
  EXPECT_THROW(s.extractNextRow(out, t), InternalError);
  // Extra rows are ignored.
  s.insertSpectra(0.01, sigMatrix({col, col}, kSigBins + 3), sigMatrix({col}, kSigBins + 3));
  try {
    s.extractNextRow(out, t);
    ADD_FAILURE() << "a single frame left outside the flush";
  } catch (const InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("only a single frame"), std::string::npos);
  }
  s.flushing = true;
  s.extractNextRow(out, t);
  EXPECT_DOUBLE_EQ(t, 0.01);
  EXPECT_EQ(s.slotCount(), 0);
}

}  // namespace
