// Generated music for the beat-placement quality tests: drum patterns (and a bass line) over a
// chord progression at a known tempo (steady, stepped or ramped) and meter, with the true beat
// times and bar positions, optional noise and leading silence; and the usual beat-tracking scores.
#ifndef BEAT_TESTS_MUSIC_SIGNALS_H
#define BEAT_TESTS_MUSIC_SIGNALS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace beattest {

struct Music {
  std::vector<double> samples;  // mono, at the rate the MusicSpec asks for
  std::vector<double> beats;    // seconds
  std::vector<int> positions;   // 0 = downbeat
};

struct MusicSpec {
  double seconds = 30.0;
  int beatsPerBar = 4;
  std::function<double(double)> bpm = [](double) { return 120.0; };
  double leadingSilence = 0.0;
  double firstBeat = 0.3;  // the first beat's time after the leading silence
  double snrDb = 1e9;      // white noise at this signal-to-noise ratio (none by default)
  bool drums = true;       // false: a plain click on every beat
  bool bass = false;       // with the drums: a bass note on every beat, the bar's chord root
  double snare = 1.0;  // the snare's level against its usual one (2.2 peaks as high as the kick)
  bool chords = true;  // with the drums: each bar's chord under them
  bool backbeatKick = true;  // in bars of four: a softer kick on the third beat too
  bool eighthHats = true;    // hats on every beat and between; false: on the beats without a kick
  double drone = 0.0;        // the level of an unchanging A chord from the first beat on
  double droneHz = 0.0;      // with a drone: a sine of this frequency instead of the chord
  // The kick: 0 Hz is the usual sweep from 95 to 55 Hz, any other body a sine of that frequency;
  // its decay time constant in seconds (0: the usual 1/18 s), the kick lasting five of them.
  double kickHz = 0.0;
  double kickDecay = 0.0;
  // In place of the kick-and-snare pattern: one letter a beat of the bar, 'K' the kick, 's' the
  // snare, '.' neither (the hats as eighthHats says, on the beats without a kick).
  std::string beatsOfBar;
  // In place of both: one letter a sixteenth of the bar, as beatsOfBar ('K' a kick of 55 Hz swept
  // down from 150 Hz, decaying over 80 ms, every kick alike; 's' the snare, noise and a 200 Hz
  // tone; '.' neither), with closed hats on every sixteenth.
  std::string sixteenthsOfBar;
  // With the sixteenths, a chord stab on every downbeat at this level (none at 0): partials of
  // 261.63, 392 and 523.25 Hz, decaying over 150 ms.
  double stab = 0.0;
  // With the drums, a bass line in place of the bass of `bass`: a note of 55 Hz from every
  // downbeat held through the bar (one harmony), or a walking line of a note on every beat
  // (the bar's chord root, its third, its fifth and a semitone above the next bar's root).
  bool heldBass = false;
  bool walkingBass = false;
  // Neither drums nor clicks: a piano chord and a bass note (the bar's root) on every beat, the
  // chord changing every bar.
  bool pianoAndBass = false;
  // Neither drums nor clicks: a low note (the bar's root, an octave down, five harmonics) on every
  // beat and a chord stab (the bar's chord two octaves up) on every "and" at this level against
  // the low note's peak (none at 0).
  double offbeatStab = 0.0;
  // Neither drums nor clicks: reed notes that swell in over this many seconds (none at 0), the
  // bar's root on the first beat and its chord on the others, as an accordion plays a waltz.
  double swell = 0.0;
  // The music begins this many beats before its first bar (a pickup): their positions are the
  // bar's last ones, and the pickup plays the pattern of those beats without the bar's chord.
  int pickupBeats = 0;
  std::uint32_t seed = 1u;
  double rate = 11025.0;
};

inline Music makeMusic(const MusicSpec& spec) {
  const double rate = spec.rate;
  const double k = rate / 11025.0;  // event lengths are given in samples at 11025 Hz
  auto len = [k](int samples) { return static_cast<int>(samples * k); };
  constexpr double pi = 3.14159265358979323846;
  const int n = static_cast<int>(spec.seconds * rate);
  Music m;
  m.samples.assign(static_cast<std::size_t>(n), 0.0);
  std::uint32_t seed = spec.seed * 2654435761u + 1u;
  auto noise = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
  };
  auto add = [&](int at, int length, const std::function<double(int)>& f) {
    for (int i = 0; i < length && at + i < n; ++i) {
      if (at + i >= 0) m.samples[static_cast<std::size_t>(at + i)] += f(i);
    }
  };
  // Chord roots (Hz) of a four-bar progression; each bar holds one chord.
  const double roots[4] = {130.81, 174.61, 196.0, 110.0};
  double t = spec.leadingSilence + spec.firstBeat;
  int beat = spec.pickupBeats > 0 ? spec.beatsPerBar - spec.pickupBeats : 0;
  std::vector<double> barStarts;
  while (t < spec.seconds - 0.05) {
    const int pos = beat % spec.beatsPerBar;
    m.beats.push_back(t);
    m.positions.push_back(pos);
    const int at = static_cast<int>(std::lround(t * rate));
    const double period = 60.0 / spec.bpm(t);
    const double root = roots[(beat / spec.beatsPerBar) % 4];
    if (pos == 0) barStarts.push_back(t);
    auto harmonics = [&](double f, double s, int count) {
      double v = 0.0;
      for (int h = 1; h <= count; ++h) v += std::sin(2 * pi * f * h * s) / h;
      return v;
    };
    if (spec.offbeatStab > 0.0) {
      add(at, static_cast<int>(0.45 * period * rate), [&](int i) {
        const double s = i / rate;
        return 0.5 * harmonics(root / 2, s, 5) * std::min(1.0, s * 300) * std::exp(-s * 6);
      });
      const int off = static_cast<int>(std::lround((t + period / 2) * rate));
      add(off, static_cast<int>(0.3 * period * rate), [&](int i) {
        const double s = i / rate;
        double v = 0.0;
        for (double f : {2 * root, 2 * root * 1.26, 2 * root * 1.5}) v += harmonics(f, s, 4);
        return spec.offbeatStab * 0.5 / 3.0 * v * std::min(1.0, s * 500) * std::exp(-s * 18);
      });
    } else if (spec.swell > 0.0) {
      const std::vector<double> notes = pos == 0
                                            ? std::vector<double>{root / 2}
                                            : std::vector<double>{root, root * 1.26, root * 1.5};
      add(at, static_cast<int>(0.9 * period * rate), [&](int i) {
        const double s = i / rate;
        double v = 0.0;
        for (double f : notes) v += harmonics(f, s, 8);
        const double fade = std::min(1.0, (0.9 * period - s) * 50);
        return (pos == 0 ? 0.35 : 0.15) * v * std::min(1.0, s / spec.swell) * fade;
      });
    } else if (spec.pianoAndBass) {
      add(at, static_cast<int>(0.9 * period * rate), [&](int i) {
        const double s = i / rate;
        double v = 0.0;
        for (double f : {2 * root, 2 * root * 1.26, 2 * root * 1.5}) {
          for (int h = 1; h <= 6; ++h) {
            v +=
                std::pow(0.45, h - 1) * std::sin(2 * pi * f * h * s) * std::exp(-s * (h - 1) * 1.5);
          }
        }
        const double bassNote = std::sin(2 * pi * root / 2 * s) + 0.5 * std::sin(2 * pi * root * s);
        return (0.12 * v * std::exp(-s / 0.5) + 0.35 * bassNote * std::exp(-s / 0.6)) *
               std::min(1.0, s * 200);
      });
    } else if (!spec.drums) {
      add(at, len(55), [&](int i) { return 0.8 * noise() * std::exp(-i / (12.0 * k)); });
    } else if (!spec.sixteenthsOfBar.empty()) {
      // Noise of unit variance: the sum of three uniform values.
      auto unitNoise = [&]() { return noise() + noise() + noise(); };
      for (int j = 0; j < 4; ++j) {
        const std::size_t step = static_cast<std::size_t>(pos * 4 + j);
        const char hit = spec.sixteenthsOfBar[step % spec.sixteenthsOfBar.size()];
        const int at16 = static_cast<int>(std::lround((t + j * period / 4) * rate));
        if (hit == 'K') {
          add(at16, static_cast<int>(0.4 * rate), [&](int i) {
            const double s = i / rate;
            const double phase = 55.0 * s + 95.0 * (1 - std::exp(-s * 40)) / 40;
            return 0.9 * std::sin(2 * pi * phase) * std::exp(-s / 0.08);
          });
        } else if (hit == 's') {
          add(at16, static_cast<int>(0.25 * rate), [&](int i) {
            const double s = i / rate;
            return 0.25 * std::sin(2 * pi * 200.0 * s) * std::exp(-s / 0.05) +
                   0.3 * spec.snare * unitNoise() * std::exp(-s / 0.06);
          });
        }
        if (j == 0 && pos == 0 && spec.stab > 0.0) {
          add(at16, static_cast<int>(0.75 * rate), [&](int i) {
            const double s = i / rate;
            double v = 0.0;
            for (double f : {261.63, 392.0, 523.25}) v += std::sin(2 * pi * f * s);
            return spec.stab * v * std::min(1.0, s * 300) * std::exp(-s / 0.15);
          });
        }
        double prev = 0.0;
        add(at16, static_cast<int>(0.05 * rate), [&](int i) {
          const double v = unitNoise();
          const double d = v - prev;
          prev = v;
          return (j % 2 == 0 ? 0.12 : 0.07) * d * std::exp(-i / (0.012 * rate));
        });
      }
    } else {
      const char hit =
          spec.beatsOfBar.empty()
              ? (pos == 0 || (spec.backbeatKick && spec.beatsPerBar == 4 && pos == 2) ? 'K' : 's')
              : spec.beatsOfBar[static_cast<std::size_t>(pos) % spec.beatsOfBar.size()];
      const bool kick = hit == 'K';
      if (kick) {
        const double amp = pos == 0 ? 1.0 : 0.7;
        const double decayRate = spec.kickDecay > 0.0 ? 1.0 / spec.kickDecay : 18.0;
        const int length =
            spec.kickDecay > 0.0 ? static_cast<int>(5.0 * spec.kickDecay * rate) : len(1650);
        add(at, length, [&](int i) {
          const double s = i / rate;
          const double phase =
              spec.kickHz > 0.0 ? spec.kickHz * s : 55.0 * s + 40.0 * (1 - std::exp(-s * 30)) / 30;
          return amp * std::sin(2 * pi * phase) * std::exp(-s * decayRate);
        });
      } else if (hit == 's') {
        add(at, len(1100),
            [&](int i) { return 0.45 * spec.snare * noise() * std::exp(-i / (300.0 * k)); });
      }
      if (spec.heldBass && pos == 0) {
        add(at, static_cast<int>((spec.beatsPerBar - 0.1) * period * rate), [&](int i) {
          const double s = i / rate;
          return 0.3 * (std::sin(2 * pi * 55.0 * s) + 0.3 * std::sin(4 * pi * 55.0 * s)) *
                 std::min(1.0, s * 100) * std::exp(-s * 0.5);
        });
      } else if (spec.walkingBass || spec.bass) {
        const double next = roots[(beat / spec.beatsPerBar + 1) % 4];
        const double steps[4] = {1.0, 1.26, 1.5, next / root * 1.0595};
        const double note = root / 2.0 * (spec.walkingBass ? steps[std::min(pos, 3)] : 1.0);
        add(at, static_cast<int>(0.9 * period * rate), [&](int i) {
          const double s = i / rate;
          return 0.3 * (std::sin(2 * pi * note * s) + 0.3 * std::sin(4 * pi * note * s)) *
                 std::min(1.0, s * 200) * std::exp(-s * 4);
        });
      }
      for (int h = 0; h < (spec.eighthHats ? 2 : (kick ? 0 : 1)); ++h) {
        const int hat = static_cast<int>(std::lround((t + h * period / 2) * rate));
        double prev = 0.0;
        add(hat, len(330), [&](int i) {
          const double v = noise();
          const double d = v - prev;
          prev = v;
          return 0.12 * d * std::exp(-i / (60.0 * k));
        });
      }
    }
    t += 60.0 / spec.bpm(t);
    ++beat;
  }
  if (spec.drums && spec.chords) {
    for (std::size_t b = 0; b < barStarts.size(); ++b) {
      const double start = barStarts[b];
      const double end = b + 1 < barStarts.size() ? barStarts[b + 1] : spec.seconds;
      const double root = roots[b % 4];
      const double freqs[4] = {root, root * 1.26, root * 1.5, root * 2.0};
      const int a = static_cast<int>(std::lround(start * rate));
      const int length = static_cast<int>(std::lround((end - start) * rate));
      add(a, length, [&](int i) {
        const double s = i / rate;
        double v = 0.0;
        for (double f : freqs) v += std::sin(2 * pi * f * s);
        return 0.05 * v * std::min(1.0, s * 50) * std::exp(-s * 0.8);
      });
    }
  }
  if (spec.drone > 0.0) {
    const int a = static_cast<int>(std::lround((spec.leadingSilence + spec.firstBeat) * rate));
    add(a, n - a, [&](int i) {
      const double s = i / rate;
      const double tone = spec.droneHz > 0.0
                              ? std::sin(2 * pi * spec.droneHz * s)
                              : std::sin(2 * pi * 110.0 * s) + std::sin(2 * pi * 164.81 * s) +
                                    std::sin(2 * pi * 220.0 * s);
      return spec.drone * tone * std::min(1.0, s * 20);
    });
  }
  if (spec.snrDb < 1e8) {
    double power = 0.0;
    for (double v : m.samples) power += v * v;
    power /= n;
    const double sd = std::sqrt(power / std::pow(10.0, spec.snrDb / 10.0) * 3.0);
    for (double& v : m.samples) v += sd * noise();
  }
  double peak = 0.0;
  for (double v : m.samples) peak = std::max(peak, std::fabs(v));
  if (peak > 0.95) {
    for (double& v : m.samples) v *= 0.95 / peak;
  }
  return m;
}

// Beats before `from` seconds dropped, as the usual evaluation does (the first 5 s are left to
// the tracker's start-up).
inline std::vector<double> trimBeats(const std::vector<double>& beats, double from = 5.0) {
  std::vector<double> kept;
  for (double b : beats) {
    if (b >= from) kept.push_back(b);
  }
  return kept;
}

// F-measure of detected beats against the truth with a +-tolerance window (each true beat
// matched at most once).
inline double fMeasure(const std::vector<double>& truth, const std::vector<double>& found,
                       double tolerance = 0.07) {
  if (truth.empty() || found.empty()) return 0.0;
  std::vector<bool> used(truth.size(), false);
  int hits = 0;
  for (double f : found) {
    for (std::size_t i = 0; i < truth.size(); ++i) {
      if (!used[i] && std::fabs(truth[i] - f) <= tolerance) {
        used[i] = true;
        ++hits;
        break;
      }
    }
  }
  const double p = static_cast<double>(hits) / found.size();
  const double r = static_cast<double>(hits) / truth.size();
  return hits == 0 ? 0.0 : 2 * p * r / (p + r);
}

// Continuity (total correct fraction): the share of true beats inside the tracked span whose
// nearest detected beat lies within 17.5% of the local inter-beat interval.
inline double continuity(const std::vector<double>& truth, const std::vector<double>& found) {
  if (truth.size() < 2 || found.empty()) return 0.0;
  int good = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const double ibi = i + 1 < truth.size() ? truth[i + 1] - truth[i] : truth[i] - truth[i - 1];
    double best = 1e9;
    for (double f : found) best = std::min(best, std::fabs(f - truth[i]));
    if (best <= 0.175 * ibi) ++good;
  }
  return static_cast<double>(good) / truth.size();
}

// The families of generated music the quality tests and the benchmark score: their name, the
// music and the least F-measure the tests ask for.
struct Family {
  const char* name;
  MusicSpec spec;
  double minF;
};

inline std::vector<Family> musicFamilies() {
  std::vector<Family> f;
  MusicSpec s;
  s.drums = false;
  s.bpm = [](double) { return 100.0; };
  f.push_back({"clicks100", s, 0.95});
  s = MusicSpec{};
  f.push_back({"drums44_120", s, 0.95});
  s.beatsPerBar = 3;
  s.bpm = [](double) { return 140.0; };
  f.push_back({"drums34_140", s, 0.95});
  s = MusicSpec{};
  s.bpm = [](double t) { return t < 15.0 ? 100.0 : 130.0; };
  f.push_back({"tempo_step", s, 0.85});
  s.bpm = [](double t) { return 96.0 + t * 1.2; };
  f.push_back({"tempo_ramp", s, 0.85});
  for (double snr : {20.0, 10.0, 0.0}) {
    s = MusicSpec{};
    s.snrDb = snr;
    s.seed = 7u;
    f.push_back({snr == 20.0   ? "noise20"
                 : snr == 10.0 ? "noise10"
                               : "noise0",
                 s, snr >= 10.0 ? 0.95 : 0.8});
  }
  s = MusicSpec{};
  s.leadingSilence = 4.0;
  f.push_back({"leading_silence", s, 0.95});
  return f;
}

}  // namespace beattest

#endif  // BEAT_TESTS_MUSIC_SIGNALS_H
