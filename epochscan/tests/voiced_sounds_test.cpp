// Whole runs of the program on generated voiced sounds: glottal-like pulse trains through formant
// resonators, with the true f0 given by -I. The epochs, voicing, zones and marks are read back
// from the step files and compared with the pulses the sound was made from.
//
// The true instant of a pulse is the energy centre of its response (the pulse through the
// glottal and formant filters): that is where the energy of each period is concentrated, and the
// epochs and marks are measured against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "epochscan/readers.h"
#include "epochscan/run.h"
#include "epochscan/tests/step_fixture.h"
#include "epochscan/tests/test_support.h"
#include "epochscan/tests/voice_generator.h"
#include "epochscan/writers.h"
#include "sdif/entity.h"
#include "sdif/frame.h"

namespace {

using epochscan_test::generate;
using epochscan_test::Generated;
using epochscan_test::Installation;
using epochscan_test::TempDir;

// The frames of a 1PSO file: time and the mark's sample (column 0).
std::vector<std::pair<double, double>> pso_marks(const std::string& path) {
  std::vector<std::pair<double, double>> rows;
  Dorsa::SDIFEntity file;
  if (!file.OpenRead(path)) return rows;
  Dorsa::SDIFFrame frame;
  while (file.ReadNextSelectedFrame(frame) > 0) {
    rows.push_back({frame.GetTime(), frame.GetMatrix("1PSO").GetDouble(0, 0)});
  }
  return rows;
}

struct Analysis {
  kelvo::KelvoVector<double> epochs;
  kelvo::KelvoMatrix<double> voicing, voiced_zones, marks;
  std::vector<std::pair<double, double>> pso;
};

Analysis analyse(const Generated& g, int sr, const std::vector<std::string>& extra = {}) {
  TempDir dir;
  Installation inst(dir.path());
  const std::string sound = dir / "v.aiff";
  epochscan_test::write_sound(sound, g.samples, sr);
  const std::string f0 = dir / "f0.sdif";
  epochscan_test::write_f0_file(f0, g.f0, {});
  std::vector<std::string> words = {"-i", sound, "-I", f0, "-S"};
  words.insert(words.end(), extra.begin(), extra.end());
  const epochscan_test::Result r = inst.run(words, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const epochscan::StepPaths p = epochscan::step_paths(dir / "PSOv/", "v");
  Analysis a;
  EXPECT_EQ(EPCtovector(p.ecs, a.epochs, ":1EPC/1ECS"), 0);
  EXPECT_EQ(sdiftomatrix(p.vun, a.voicing, ":1VUV/1VUN"), 0);
  EXPECT_EQ(MRKsegtomatrix(p.voi, a.voiced_zones, "1MRK", "1BEG", "1END"), 0);
  EXPECT_EQ(sdiftomatrix(p.vut, a.marks, ":1VUV/1VUT"), 0);
  a.pso = pso_marks(p.pso);
  return a;
}

double nearest(const std::vector<double>& v, double t) {
  double best = 1e9;
  for (double x : v) best = std::min(best, std::fabs(x - t));
  return best;
}

bool in_noise(const Generated& g, double t, double margin) {
  return t > g.noise_begin - margin && t < g.noise_end + margin;
}

// The checks every voiced sound passes.
void check(const Generated& g, int sr, const Analysis& a) {
  // Epoch curve: the largest value within half a period of every true instant lies within a
  // quarter period of it.
  int near_peaks = 0, pulses = 0;
  for (std::size_t k = 1; k + 1 < g.instants.size(); ++k) {
    const double t = g.instants[k];
    const double t0 = (g.instants[k + 1] - g.instants[k - 1]) / 2;
    const long from = std::lround((t - t0 / 2) * sr), to = std::lround((t + t0 / 2) * sr);
    if (from < 0 || to >= a.epochs.size()) continue;
    long best = from;
    for (long i = from; i <= to; ++i) {
      if (a.epochs[static_cast<int>(i)] > a.epochs[static_cast<int>(best)]) best = i;
    }
    ++pulses;
    if (std::fabs(best / static_cast<double>(sr) - t) <= t0 / 4) ++near_peaks;
  }
  EXPECT_GT(pulses, 50);
  EXPECT_GE(near_peaks, pulses * 95 / 100) << near_peaks << " of " << pulses;

  // Voicing: high on the pulses, low on the noise (away from the changes).
  double on = 0, off = 0;
  int n_on = 0, n_off = 0;
  for (int i = 0; i < a.voicing.nrows(); ++i) {
    const double t = a.voicing(i, 0);
    if (t < 0.05 || t > g.f0.back().first - 0.05) continue;
    if (in_noise(g, t, 0.05)) {  // the stretch around the noise
      if (t > g.noise_begin + 0.05 && t < g.noise_end - 0.05) {
        off += a.voicing(i, 1);
        ++n_off;
      }
    } else {
      on += a.voicing(i, 1);
      ++n_on;
    }
  }
  ASSERT_GT(n_on, 0);
  EXPECT_GT(on / n_on, 0.8);
  if (n_off > 0) {
    EXPECT_LT(off / n_off, 0.4);
  }

  // Marks: one per period inside every voiced zone, on the true instants.
  // An unvoiced interval too short for a period yields the mark at time 0, flagged by the
  // voicing there; it is not a voiced mark of a zone.
  std::vector<double> voiced;
  for (int i = 0; i < a.marks.nrows(); ++i) {
    if (a.marks(i, 1) == 1 && a.marks(i, 0) > 0) voiced.push_back(a.marks(i, 0));
  }
  for (int z = 0; z < a.voiced_zones.nrows(); ++z) {
    const double b = a.voiced_zones(z, 0), e = a.voiced_zones(z, 1);
    int count = 0, expected = 0;
    for (double t : voiced) count += t >= b && t <= e;
    for (double t : g.instants) expected += t >= b && t <= e;
    SCOPED_TRACE("zone " + std::to_string(b) + " .. " + std::to_string(e));
    EXPECT_GT(expected, 20);
    EXPECT_LE(std::abs(count - expected), std::max(1.0, 0.02 * expected));
  }
  int close = 0;
  for (double t : voiced) close += nearest(g.instants, t) <= 0.0005;
  ASSERT_GT(voiced.size(), 50u);
  EXPECT_GE(close, static_cast<int>(voiced.size()) * 95 / 100) << close << " of " << voiced.size();

  // The 1PSO file: one frame per mark, at the mark's time and sample.
  ASSERT_EQ(a.pso.size(), static_cast<std::size_t>(a.marks.nrows()));
  for (std::size_t i = 0; i < a.pso.size(); ++i) {
    EXPECT_NEAR(a.pso[i].first, a.marks(static_cast<int>(i), 0), 1e-6);
    EXPECT_NEAR(a.pso[i].second, a.marks(static_cast<int>(i), 0) * sr, 0.01 * sr / 1000);
  }
}

class VoicedSounds : public testing::TestWithParam<int> {};

TEST_P(VoicedSounds, Steady120Hz) {
  const int sr = GetParam();
  const Generated g = generate(sr, 1.0, 120, 120);
  const Analysis a = analyse(g, sr);
  check(g, sr, a);
  ASSERT_EQ(a.voiced_zones.nrows(), 1);
}

TEST_P(VoicedSounds, Glide100To220Hz) {
  const int sr = GetParam();
  const Generated g = generate(sr, 1.0, 100, 220);
  const Analysis a = analyse(g, sr);
  check(g, sr, a);
  ASSERT_EQ(a.voiced_zones.nrows(), 1);
}

TEST_P(VoicedSounds, VoicedNoiseVoiced) {
  const int sr = GetParam();
  const Generated g = generate(sr, 1.4, 120, 120, 0.5, 0.9);
  const Analysis a = analyse(g, sr);
  check(g, sr, a);
  ASSERT_EQ(a.voiced_zones.nrows(), 2);
  EXPECT_NEAR(a.voiced_zones(0, 1), 0.5, 0.02);
  EXPECT_NEAR(a.voiced_zones(1, 0), 0.9, 0.02);
  // The noise holds unvoiced marks only.
  for (int i = 0; i < a.marks.nrows(); ++i) {
    const double t = a.marks(i, 0);
    if (t > 0.52 && t < 0.88) {
      EXPECT_NE(a.marks(i, 1), 1) << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, VoicedSounds, testing::Values(16000, 44100));

}  // namespace

namespace {

using epochscan_test::read_text;

std::size_t history_records(const std::string& pso) {
  return epochscan_test::count(read_text(pso + "history"), " #### user:\t");
}

TEST(EdgeSounds, AllZeroSignalRunsToThe1PsoFile) {
  TempDir dir;
  Installation inst(dir.path());
  const std::string sound = dir / "v.aiff";
  epochscan_test::write_sound(sound, std::vector<double>(16000, 0.0), 16000);
  epochscan_test::write_f0_file(dir / "f0.sdif", {{0, 120}, {0.5, 120}, {1, 120}}, {});
  const epochscan_test::Result r = inst.run({"-i", sound, "-I", dir / "f0.sdif", "-S"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const epochscan::StepPaths p = epochscan::step_paths(dir / "PSOv/", "v");
  kelvo::KelvoMatrix<double> marks;
  ASSERT_EQ(sdiftomatrix(p.vut, marks, ":1VUV/1VUT"), 0);
  EXPECT_GT(marks.nrows(), 0);
  EXPECT_EQ(pso_marks(p.pso).size(), static_cast<std::size_t>(marks.nrows()));
}

// The failure leaves no PSO directory when the run made it, and its record in a history file
// that existed.
TEST(EdgeSounds, TooShortSignalEndsCleanlyWithTheHistory) {
  TempDir dir;
  Installation inst(dir.path());
  const std::string sound = dir / "v.aiff";
  epochscan_test::write_sound(sound, generate(16000, 0.02, 120, 120).samples, 16000);
  epochscan_test::write_f0_file(dir / "f0.sdif", {{0, 120}, {0.01, 120}}, {});
  for (bool existed : {false, true}) {
    if (existed) {
      std::filesystem::create_directory(dir / "PSOv");
      epochscan_test::write_text(dir / "PSOv/history", "earlier runs\n");
    }
    const epochscan_test::Result r =
        inst.run({"-i", sound, "-I", dir / "f0.sdif", "-S"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, epochscan_test::error_report(
                         "the voicing analysis of " + sound +
                         " found no frame: the sound (320 samples, 0.02 s) is shorter than one "
                         "voicing window, five periods of its f0 around a frame of the f0 track"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(epochscan_test::exists(dir / "PSOv"), existed);
  }
  EXPECT_EQ(history_records(dir / "PSOv/"), 1u);
}

TEST(EdgeSounds, VoicedZoneShorterThanAPeriodGetsOneMark) {
  // f0 of 40 Hz (25 ms periods) and a voiced zone of 10 ms.
  TempDir dir;
  Installation inst(dir.path());
  const std::string sound = dir / "v.aiff";
  const std::string f0 = dir / "f0.sdif";
  const Generated g = generate(16000, 1.0, 40, 40);
  epochscan_test::write_sound(sound, g.samples, 16000);
  epochscan_test::write_f0_file(f0, g.f0, {});
  const std::vector<std::string> words = {"-i", sound, "-I", f0, "-S"};
  ASSERT_EQ(inst.run(words, dir.path()).status, 0);
  const epochscan::StepPaths p = epochscan::step_paths(dir / "PSOv/", "v");
  gengetopt_args_info args;
  epochscan_test::settle({"-i", "v.aiff", "-I", f0, "-S"}, args);
  kelvo::KelvoMatrix<double> zone(1, 2, 0.0);
  zone(0, 0) = 0.3;
  zone(0, 1) = 0.31;
  ASSERT_EQ(
      segmentto1MRK(zone, p.voi, epochscan::sig("1BEG"), epochscan::sig("1END"), "Voiced", args),
      0);
  std::filesystem::remove(p.mrk);
  // With -I, --force reads the earlier step files back.
  std::vector<std::string> verbose = words;
  verbose.insert(verbose.end(), {"--force", "--verbose"});
  const epochscan_test::Result r = inst.run(verbose, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" Force reading : " + p.voi), std::string::npos);
  EXPECT_NE(r.out.find(" Writing : " + p.mrk), std::string::npos);
  kelvo::KelvoMatrix<double> marks;
  ASSERT_EQ(sdiftomatrix(p.vut, marks, ":1VUV/1VUT"), 0);
  int inside = 0;
  for (int i = 0; i < marks.nrows(); ++i) inside += marks(i, 0) >= 0.3 && marks(i, 0) <= 0.31;
  EXPECT_EQ(inside, 1);
}

}  // namespace
