// Beat placement on generated music through the whole analysis, scored against the true beats.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "beat/api/compute_beats.h"
#include "beat/tests/music_signals.h"
#include "common/tests/sound_files.h"

namespace {

struct Tracked {
  std::vector<double> beats;
  std::vector<int> positions;
};

Tracked trackMusic(const beattest::Music& music, bool withPositions, int meterCode = 0,
                   bool constantTempo = false, double start = 0.0, int rate = 11025,
                   double preferredTempo = 120.0, double tempoSigma = 80.0) {
  soundtest::MemoryReader reader(rate, 1, music.samples);
  kelvo::KelvoVector<double> markers;
  kelvo::KelvoVector<int> positions;
  oscorcommon::ProgressCallback sink;
  oscorbeat::computeBeats(reader, constantTempo, meterCode, preferredTempo, tempoSigma, start, 0.0,
                          &markers, withPositions ? &positions : nullptr, &sink);
  Tracked t;
  t.beats.assign(markers.data(), markers.data() + markers.size());
  if (withPositions) t.positions.assign(positions.data(), positions.data() + positions.size());
  return t;
}

// Share of found beats matched to a true beat whose bar position agrees (up to one rotation of
// the bar: the found positions must equal the true ones).
double downbeatAgreement(const beattest::Music& music, const Tracked& t) {
  int matched = 0;
  int agree = 0;
  for (std::size_t i = 0; i < t.beats.size(); ++i) {
    for (std::size_t j = 0; j < music.beats.size(); ++j) {
      if (std::fabs(music.beats[j] - t.beats[i]) <= 0.07) {
        ++matched;
        if (music.positions[j] == t.positions[i]) ++agree;
        break;
      }
    }
  }
  return matched == 0 ? 0.0 : static_cast<double>(agree) / matched;
}

TEST(BeatQuality, GeneratedMusicFamiliesAreTracked) {
  for (const beattest::Family& fam : beattest::musicFamilies()) {
    const beattest::Music music = beattest::makeMusic(fam.spec);
    const Tracked t = trackMusic(music, false);
    const auto truth = beattest::trimBeats(music.beats);
    const auto found = beattest::trimBeats(t.beats);
    const double f = beattest::fMeasure(truth, found);
    const double c = beattest::continuity(truth, found);
    std::printf("%-16s beats %3zu/%3zu F %.3f continuity %.3f\n", fam.name, t.beats.size(),
                music.beats.size(), f, c);
    EXPECT_GE(f, fam.minF) << fam.name;
  }
}

TEST(BeatQuality, BarPositionsCycleWithDownbeatsFound) {
  for (int beatsPerBar : {4, 3}) {
    beattest::MusicSpec s;
    s.beatsPerBar = beatsPerBar;
    const beattest::Music music = beattest::makeMusic(s);
    const Tracked t = trackMusic(music, true);
    ASSERT_EQ(t.beats.size(), t.positions.size());
    const double f =
        beattest::fMeasure(beattest::trimBeats(music.beats), beattest::trimBeats(t.beats));
    const double agree = downbeatAgreement(music, t);
    std::printf("meter %d: F %.3f bar positions agreeing %.3f\n", beatsPerBar, f, agree);
    EXPECT_GE(f, 0.95);
    EXPECT_GE(agree, 0.9) << beatsPerBar;
    int steps = 0;
    for (std::size_t i = 1; i < t.positions.size(); ++i) {
      if (t.positions[i] == (t.positions[i - 1] + 1) % beatsPerBar) ++steps;
    }
    EXPECT_GE(steps, static_cast<int>(t.positions.size()) * 9 / 10);
  }
}

// Drums alone, a kick on the first beat and snares (soft or loud, with or without hats between)
// on the others, in free and forced meters, with the analysis starting within a bar, after
// leading silence, under an unchanging drone: the downbeats fall on the kicks. The harmony is
// the same throughout, so the low band alone can tell where a bar begins: neither the start of
// the analysis nor the drone's chroma, whose changes are next to nothing everywhere, may. So do
// long low kicks (a 50 Hz sine decaying over 0.3 s, whose tail fills the low band on the beats
// after it), a low drone, a bass note held through the bar from the kick, a walking bass (a note
// on every beat) and a half-time groove (the snare on the third beat, over a held bass). Kicks of
// one strength on the first and third beats and nothing else tell beat 1 from beat 3 by nothing:
// the bars are counted from the first kick of the sound.
TEST(BeatQuality, DrumsAloneHaveTheirDownbeatsOnTheKick) {
  struct Row {
    int beatsPerBar;
    int rate;
    double bpm;
    double snare;
    bool eighthHats;
    double drone;
    double silence;
    int meterCode;
    double start;
    bool sanitized;
    double kickHz = 0.0;
    double kickDecay = 0.0;
    const char* beatsOfBar = "";
    double droneHz = 0.0;
    bool heldBass = false;
    bool walkingBass = false;
  };
  const Row rows[] = {
      {3, 11025, 120.0, 0.5, false, 0.0, 0.0, 0, 1.0, true},
      {3, 16000, 100.0, 2.2, true, 0.06, 0.5, 32, 0.0, false},
      {4, 11025, 96.0, 0.5, false, 0.0, 0.0, 22, 1.3, false},
      {4, 48000, 150.0, 1.0, true, 0.06, 0.0, 22, 0.6, false},
      {4, 11025, 120.0, 0.5, false, 0.0, 0.0, 22, 0.0, true, 50.0, 0.3, "K.K."},
      {3, 16000, 100.0, 1.0, false, 0.0, 0.0, 32, 0.0, false, 100.0, 0.3, "K.."},
      {4, 22050, 110.0, 0.5, false, 0.1, 0.0, 22, 0.0, false, 0.0, 0.0, "", 55.0},
      {4, 11025, 100.0, 0.5, false, 0.0, 0.0, 22, 0.0, false, 0.0, 0.0, "", 0.0, true},
      {4, 16000, 120.0, 0.5, true, 0.0, 0.0, 22, 0.8, false, 0.0, 0.0, "", 0.0, false, true},
      {4, 11025, 90.0, 1.0, true, 0.0, 0.0, 22, 0.0, false, 80.0, 0.15, "K.s.", 0.0, true},
  };
  for (const Row& row : rows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!row.sanitized) continue;
#endif
    beattest::MusicSpec s;
    s.seconds = 12.0;
    s.rate = row.rate;
    s.beatsPerBar = row.beatsPerBar;
    s.bpm = [&row](double) { return row.bpm; };
    s.snare = row.snare;
    s.chords = false;
    s.backbeatKick = false;
    s.eighthHats = row.eighthHats;
    s.drone = row.drone;
    s.leadingSilence = row.silence;
    s.kickHz = row.kickHz;
    s.kickDecay = row.kickDecay;
    s.beatsOfBar = row.beatsOfBar;
    s.droneHz = row.droneHz;
    s.heldBass = row.heldBass;
    s.walkingBass = row.walkingBass;
    const beattest::Music music = beattest::makeMusic(s);
    const Tracked t = trackMusic(music, true, row.meterCode, false, row.start, row.rate);
    ASSERT_EQ(t.beats.size(), t.positions.size());
    int kicks = 0;
    for (std::size_t j = 0; j < music.beats.size(); ++j) {
      if (music.positions[j] == 0 && music.beats[j] >= row.start) ++kicks;
    }
    int downbeats = 0;
    int onKicks = 0;
    for (std::size_t i = 0; i < t.beats.size(); ++i) {
      if (t.positions[i] != 0) continue;
      ++downbeats;
      for (std::size_t j = 0; j < music.beats.size(); ++j) {
        if (music.positions[j] == 0 && std::fabs(music.beats[j] - t.beats[i]) <= 0.07) ++onKicks;
      }
    }
    std::printf(
        "%d beats at %g BPM, %d Hz, meter %d from %g s, kick %g Hz %g s, bar %s, drone %g Hz, "
        "bass %s: %d of %d downbeats on the %d kicks\n",
        row.beatsPerBar, row.bpm, row.rate, row.meterCode, row.start, row.kickHz, row.kickDecay,
        row.beatsOfBar, row.droneHz,
        row.heldBass      ? "held"
        : row.walkingBass ? "walking"
                          : "none",
        onKicks, downbeats, kicks);
    EXPECT_GE(onKicks, 0.9 * downbeats) << row.beatsPerBar << " " << row.rate;
    EXPECT_GE(onKicks, kicks - 1) << row.beatsPerBar << " " << row.rate;
  }
}

TEST(BeatQuality, ForcedMeterCyclesStrictly) {
  beattest::MusicSpec s;
  s.beatsPerBar = 3;
  const beattest::Music music = beattest::makeMusic(s);
  for (bool constantTempo : {false, true}) {
    const Tracked t = trackMusic(music, true, 32, constantTempo);
    ASSERT_GT(t.positions.size(), 20u);
    for (std::size_t i = 1; i < t.positions.size(); ++i) {
      ASSERT_EQ(t.positions[i], (t.positions[i - 1] + 1) % 3) << i;
    }
    EXPECT_GE(downbeatAgreement(music, t), 0.9);
  }
  // A meter the music does not have moves the bars, not the beats: drums at 76 BPM with a kick
  // on the first and third beats of bars of four, read as 3/4 about 76 BPM, keep every beat on
  // the drums' (whose periodicity the meter's own reading pushes off to 74.4 BPM, where the
  // beats drift off the drums within a few bars).
  beattest::MusicSpec duple;
  duple.seconds = 16.0;
  duple.rate = 48000;
  duple.bpm = [](double) { return 76.0; };
  const beattest::Music drums = beattest::makeMusic(duple);
  for (bool constantTempo : {true, false}) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The variable tempo only repeats the code paths of the constant one on this material.
    if (!constantTempo) continue;
#endif
    const Tracked t = trackMusic(drums, true, 32, constantTempo, 0.0, 48000, 76.0, 10.0);
    ASSERT_GE(t.beats.size(), 19u) << constantTempo;
    int onBeats = 0;
    for (double b : t.beats) {
      for (double truth : drums.beats) {
        if (std::fabs(truth - b) <= 0.07) {
          ++onBeats;
          break;
        }
      }
    }
    EXPECT_GE(onBeats, static_cast<int>(t.beats.size()) - 1) << constantTempo;
    for (std::size_t i = 1; i < t.positions.size(); ++i) {
      ASSERT_EQ(t.positions[i], (t.positions[i - 1] + 1) % 3) << i;
    }
  }
}

TEST(BeatQuality, CanceledAnalysisRestoresTheFloatingPointBitsAndKeepsMarkers) {
  beattest::MusicSpec s;
  s.seconds = 10.0;
  const beattest::Music music = beattest::makeMusic(s);
  soundtest::MemoryReader reader(11025, 1, music.samples);
  kelvo::KelvoVector<double> markers(2, 7.0);
  struct Refuser {
    int calls = 0;
    static bool call(void* user, double) { return ++static_cast<Refuser*>(user)->calls < 5; }
  } refuser;
  oscorcommon::ProgressCallback sink{&Refuser::call, &refuser};
  const unsigned before = _mm_getcsr();
  _mm_setcsr((before & ~0xE000u) | 0x6000u);  // round toward zero, no flush
  const unsigned set = _mm_getcsr();
  EXPECT_THROW(
      oscorbeat::computeBeats(reader, false, 0, 120.0, 80.0, 0.0, 0.0, &markers, nullptr, &sink),
      oscorcommon::cancel_exception);
  EXPECT_EQ(_mm_getcsr(), set);
  _mm_setcsr(before);
  ASSERT_EQ(markers.size(), 2);
  EXPECT_EQ(markers[0], 7.0);
}

}  // namespace
