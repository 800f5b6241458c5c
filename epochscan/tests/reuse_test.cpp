// Reuse of earlier step files: the decision on single files, and two-run sequences of the
// program in a temporary directory. The files of the steps after f0 are written here with the
// program's own writers, standing for an earlier run of those analyses.
#include "epochscan/reuse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "epochscan/run.h"
#include "epochscan/step_tables.h"
#include "epochscan/tests/step_fixture.h"
#include "epochscan/tests/test_support.h"
#include "epochscan/write_history.h"
#include "epochscan/writers.h"
#include "sdif/entity.h"
#include "sdif/frame.h"

namespace fs = std::filesystem;

namespace {

using epochscan::sig;
using epochscan_test::exists;
using epochscan_test::Installation;
using epochscan_test::read_text;
using epochscan_test::settle;
using epochscan_test::TempDir;
using epochscan_test::vec;

kelvo::KelvoMatrix<double> zones(const std::vector<std::pair<double, double>>& rows) {
  kelvo::KelvoMatrix<double> m(static_cast<int>(rows.size()), 2, 0.0);
  for (int i = 0; i < m.nrows(); ++i) {
    m(i, 0) = rows[static_cast<std::size_t>(i)].first;
    m(i, 1) = rows[static_cast<std::size_t>(i)].second;
  }
  return m;
}

// The marks the later steps hand to the 1PSO step.
const std::vector<double> kMarkTimes = {0.02, 0.05, 0.06, 0.1, 0.175};
const std::vector<double> kMarkFlags = {1, 1, 0, 2, 1};

// The step files of the epochs, voicing, transients, zones and marks, with the tables the
// options `words` give.
void write_later_steps(const epochscan::StepPaths& p, const std::vector<std::string>& words) {
  gengetopt_args_info args;
  settle(words, args);
  ASSERT_EQ(datato1EPC(vec({0.1, 0.5, 0.2}), sig("1ECS"), p.ecs, args), 0);
  ASSERT_EQ(datato1EPC(vec({0.3, 0.1}), sig("1ECL"), p.ecl, args), 0);
  const kelvo::KelvoVector<double> frames = vec({0.0, 0.1, 0.2});
  ASSERT_EQ(datatosdif(frames, vec({0.9, 0.5, 0.25}), sig("1VUV"), sig("1VUN"), p.vun, args), 0);
  ASSERT_EQ(datatosdif(frames, vec({3000, 2000, 1000}), sig("1VUV"), sig("1VUF"), p.vuf, args), 0);
  ASSERT_EQ(segmentto1MRK(zones({{0.0, 0.15}}), p.voi, sig("1BEG"), sig("1END"), "Voiced", args),
            0);
  ASSERT_EQ(segmentto1MRK(zones({{0.15, 0.2}}), p.uvi, sig("1BEG"), sig("1END"), "Unvoiced", args),
            0);
  ASSERT_EQ(segmentto1MRK(zones({}), p.tra, sig("1BEG"), sig("1END"), "Transient", args), 0);
  ASSERT_EQ(
      datatosdif(vec(kMarkTimes), vec({4, 4, 4, 4, 4}), sig("1MRK"), sig("1PEM"), p.mrk, args), 0);
  ASSERT_EQ(datatosdif(vec(kMarkTimes), vec(kMarkFlags), sig("1VUV"), sig("1VUT"), p.vut, args), 0);
}

// The frames of a 1PSO file: time, then the sampling rate and the eight columns.
std::vector<std::vector<double>> pso_frames(const std::string& path) {
  std::vector<std::vector<double>> rows;
  Dorsa::SDIFEntity file;
  if (!file.OpenRead(path)) return rows;
  Dorsa::SDIFFrame frame;
  while (file.ReadNextSelectedFrame(frame) > 0) {
    std::vector<double> row = {frame.GetTime(), frame.GetMatrix("ITDS").GetDouble(0, 0)};
    for (int c = 0; c < 8; ++c) row.push_back(frame.GetMatrix("1PSO").GetDouble(0, c));
    rows.push_back(row);
  }
  return rows;
}

class ReuseRuns : public testing::Test {
 protected:
  ReuseRuns() : inst(dir.path()) {
    sound = dir / "v.aiff";
    epochscan_test::write_sound(sound, epochscan_test::sine(1600, 8000), 8000);
    paths = epochscan::step_paths(dir / "PSOv/", "v");
  }
  epochscan_test::Result run(std::vector<std::string> words) {
    words.insert(words.begin(), {"-i", sound, "--verbose"});
    return inst.run(words, dir.path());
  }
  std::size_t records() {
    return epochscan_test::count(read_text(dir / "PSOv/history"), " #### user:\t");
  }
  std::string reading(const std::string& path) {
    return " Reading : " + path + " to extract data...";
  }

  TempDir dir;
  Installation inst;
  std::string sound;
  epochscan::StepPaths paths;
};

TEST_F(ReuseRuns, MatchingFilesAreReadBackAndThe1PsoFileIsWritten) {
  ASSERT_EQ(run({"-O"}).status, 0);
  write_later_steps(paths, {"-i", "v.aiff", "-S"});
  const epochscan_test::Result r = run({"-S"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(inst.hv7_calls().size(), 1u);  // f0 was read back
  for (const std::string& p : {paths.f0, paths.ecs, paths.vun, paths.vuf, paths.ecl, paths.voi,
                               paths.uvi, paths.tra, paths.mrk, paths.vut}) {
    EXPECT_NE(r.out.find(reading(p)), std::string::npos) << p;
  }
  EXPECT_NE(r.out.find("\n Writing 1PSO sdiff file.\n\n"), std::string::npos);
  EXPECT_EQ(records(), 2u);
  const std::string history = read_text(dir / "PSOv/history");
  EXPECT_LT(history.find(" -O"), history.find(" -S"));  // the older record first

  // f0 after cleaning: (0, 150) (0.05, 100) (0.1, 150) (0.15, 150) (0.2, 300); median 150.
  const double f0_at[] = {130, 100, 110, 150, 225};
  const double coefficient_at[] = {0.82, 0.7, 0.66, 0.5, 0.3125};
  const double cut_at[] = {2800, 2500, 2400, 2000, 1250};
  const double periods[] = {240, 80, 80, 320, 600};
  const double voiced[] = {1, 1, 0, 0, 1};
  const double transient[] = {0, 0, 0, 1, 0};
  const auto rows = pso_frames(paths.pso);
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const double t = kMarkTimes[i];  // frame times keep double precision
    EXPECT_EQ(rows[i][0], t);
    EXPECT_EQ(rows[i][1], 8000.0);
    EXPECT_EQ(rows[i][2], static_cast<float>(8000.0 * t));
    EXPECT_NEAR(rows[i][3], f0_at[i], 1e-3);
    EXPECT_EQ(rows[i][4], voiced[i]);
    EXPECT_NEAR(rows[i][5], coefficient_at[i], 1e-5);
    EXPECT_NEAR(rows[i][6], cut_at[i], 1e-2);
    EXPECT_NEAR(rows[i][7], periods[i], 1e-3);
    EXPECT_NEAR(rows[i][8], f0_at[i] / 150.0 - 1, 1e-5);
    EXPECT_EQ(rows[i][9], transient[i]);
  }

  // -v 0.6000001 has the text of 0.6: everything is read back again.
  EXPECT_EQ(run({"-S", "-v", "0.6000001"}).status, 0);
  EXPECT_EQ(records(), 3u);
}

struct Recompute {
  std::vector<std::string> words;
  std::string first_written;  // the step file of the first step the run computes
  std::vector<std::string> read_back;
  bool hv7_again;
};

TEST_F(ReuseRuns, ChangedParametersRecomputeFromTheirStep) {
  ASSERT_EQ(run({"-O"}).status, 0);
  write_later_steps(paths, {"-i", "v.aiff", "-S"});
  const std::vector<Recompute> cases = {
      {{"-S", "-v", "0.7"}, paths.voi, {paths.f0, paths.ecs, paths.vun, paths.ecl}, false},
      // The voicing files compare the forced cut-off too.
      {{"-S", "--forcefc"}, paths.vun, {paths.f0, paths.ecs}, false},
      {{"-S", "-e", "frob"}, paths.ecs, {paths.f0}, false},
      {{"-S", "-a", "5"}, paths.mrk, {paths.voi, paths.uvi, paths.tra}, false},
      {{"-S", "-T"}, paths.voi, {paths.vun, paths.ecl}, false},
      {{"-S", "-M"}, paths.mrk, {paths.tra}, false},
      {{"-E"}, paths.ecs, {paths.f0}, false},
      // Last: the f0 file is then rewritten with the new range.
      {{"-S", "-f", "60"}, paths.f0, {}, true},
  };
  std::size_t calls = inst.hv7_calls().size();
  std::size_t history = records();
  for (const Recompute& c : cases) {
    SCOPED_TRACE(c.words.front() + " " + c.words.back());
    // Every case starts from the same files: a computed step rewrites its own.
    write_later_steps(paths, {"-i", "v.aiff", "-S"});
    const epochscan_test::Result r = run(c.words);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Writing : " + c.first_written), std::string::npos);
    for (const std::string& p : c.read_back) {
      EXPECT_NE(r.out.find(reading(p)), std::string::npos) << p;
    }
    if (c.hv7_again) ++calls;
    EXPECT_EQ(inst.hv7_calls().size(), calls);
    EXPECT_EQ(records(), ++history);
  }
  // .1VUT missing while .1MRK matches: the marks are computed.
  fs::remove(paths.vut);
  const epochscan_test::Result r = run({"-S"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" Writing : " + paths.vut), std::string::npos);
}

TEST_F(ReuseRuns, ExternalF0FileAndForce) {
  ASSERT_EQ(run({"-O"}).status, 0);
  write_later_steps(paths, {"-i", "v.aiff", "-S"});
  const std::string external = dir / "ext.sdif";
  fs::copy_file(paths.f0, external);
  // Without --force every step from the epochs on is computed.
  epochscan_test::Result r = run({"-S", "-I", external});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" Writing : " + paths.ecs), std::string::npos);
  EXPECT_NE(r.out.find(" -> using external file...\n Reading : " + external), std::string::npos);
  // With --force the stored tables' f0 entries are not looked at.
  r = run({"-S", "-I", external, "--force"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" Force reading : " + paths.ecs), std::string::npos);
  EXPECT_EQ(inst.hv7_calls().size(), 1u);
  // Files made from an external f0 are not reused without it.
  write_later_steps(paths, {"-i", "v.aiff", "-S", "-I", external});
  r = run({"-S"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" Writing : " + paths.ecs), std::string::npos);
}

TEST(ReuseDecision, SingleFileComparisons) {
  TempDir dir;
  gengetopt_args_info args;
  settle({"-i", "v.aiff", "-S", "-e", "frob", "-o", "12"}, args);
  Dorsa::SDIFEntity entity;
  const std::string voi = dir / "v.1VOI.sdif";
  ASSERT_EQ(segmentto1MRK(zones({}), voi, sig("1BEG"), sig("1END"), "Voiced", args), 0);
  epochscan::StepKeys keys;
  keys.force_fcmax = keys.voice_threshold = true;
  keys.segment_type = "Voiced";
  EXPECT_TRUE(epochscan::file_matches(entity, voi, args, keys));
  keys.segment_type = "Unvoiced";
  EXPECT_FALSE(epochscan::file_matches(entity, voi, args, keys));
  keys.segment_type = "Voiced";

  struct Change {
    std::vector<std::string> words;
    bool match;
  };
  for (const Change& c : std::vector<Change>{
           {{"-e", "frob", "-o", "12"}, true},
           {{"-e", "frob", "-o", "11"}, false},
           {{"-e", "frob", "-o", "12", "--forcefc"}, false},
           {{"-e", "frob", "-o", "12", "-v", "0.61"}, false},
           {{"-e", "frob", "-o", "12", "-t", "0.3"}, true},  // not a key of this step
           {{"-e", "frob", "-o", "12", "-F", "900"}, false},
           {{"-e", "ener"}, false},
           {{"-e", "frob", "-o", "12", "-I", voi}, false},
           {{"-e", "frob", "-o", "12", "-I", voi, "--force"}, true},
       }) {
    std::vector<std::string> words = {"-i", "v.aiff", "-S"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    gengetopt_args_info now;
    settle(words, now);
    EXPECT_EQ(epochscan::file_matches(entity, voi, now, keys), c.match) << c.words.back();
  }

  // A file of another program (External_f0 neither "Yes" nor "No") is taken as it is; a file
  // without a parameter table is not.
  Dorsa::SDIFNameValueTable information;
  information.AddNameValue("Program", "other");
  Dorsa::SDIFNameValueTable foreign;
  foreign.AddNameValue("External_f0", "Maybe");
  epochscan_test::write_f0_file(dir / "foreign.sdif", {}, {information, foreign});
  EXPECT_TRUE(epochscan::file_matches(entity, dir / "foreign.sdif", args, epochscan::StepKeys{}));
  epochscan_test::write_f0_file(dir / "bare.sdif", {}, {});
  EXPECT_FALSE(epochscan::file_matches(entity, dir / "bare.sdif", args, epochscan::StepKeys{}));
  EXPECT_FALSE(epochscan::reuse_f0(entity, dir / "bare.sdif", args));
  EXPECT_FALSE(epochscan::reuse_step(entity, {dir / "none.sdif"}, {}, args, keys));
}

}  // namespace

namespace {

TEST_F(ReuseRuns, FirstRunComputesFromTheF0Step) {
  const epochscan_test::Result r = run({"-M"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string& p : {paths.ecs, paths.vun, paths.vuf, paths.ecl, paths.voi, paths.uvi,
                               paths.tra, paths.mrk, paths.vut}) {
    EXPECT_TRUE(exists(p)) << p;
  }
  EXPECT_FALSE(exists(paths.pso));
  EXPECT_EQ(inst.hv7_calls().size(), 1u);
  EXPECT_TRUE(exists(paths.f0));
  EXPECT_NE(r.out.find(" Writing : " + paths.f0 + "\n\n"), std::string::npos);
  EXPECT_EQ(records(), 1u);
}

TEST_F(ReuseRuns, HistoryRecords) {
  ASSERT_EQ(inst.run({"-O", "-i", sound, "extra word"}, dir.path()).status, 0);
  const std::string history = read_text(dir / "PSOv/history");
  const std::string user = " #### user:\t" + epochscan::login_name() + "\n ## begining:\t";
  ASSERT_EQ(history.rfind(user, 0), 0u) << history;
  // Both time texts are ctime's: 24 characters and a line end.
  const std::size_t ending = user.size() + 25;
  ASSERT_GT(history.size(), ending);
  EXPECT_EQ(history[ending - 1], '\n');
  EXPECT_EQ(history.substr(ending, 12), " ## ending:\t");
  EXPECT_EQ(history.substr(ending + 12 + 25),
            inst.bin() + "epochscan -O -i " + sound + " extra word\n\n");

  // A history file that cannot be written only warns.
  fs::remove(dir / "PSOv/history");
  fs::create_directories(dir / "PSOv/history");
  const epochscan_test::Result r = run({"-O"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\n *** Warning ***\n -> cannot write the history file " + (dir / "PSOv/") +
                       "history: Is a directory\n\n");
}

}  // namespace

namespace {

TEST_F(ReuseRuns, MatchingFilesWithoutDataEndTheRun) {
  ASSERT_EQ(run({"-O"}).status, 0);
  gengetopt_args_info args;
  settle({"-i", "v.aiff", "-S"}, args);
  const kelvo::KelvoVector<double> none;
  struct Empty {
    std::string what;
    std::function<int()> write;
  };
  // Each refusal names the file read back and what it lacks.
  const std::vector<Empty> cases = {
      {"the epoch file " + paths.ecs + " holds no value",
       [&] { return datato1EPC(none, sig("1ECS"), paths.ecs, args); }},
      {"the voicing file " + paths.vun + " holds no frame",
       [&] { return datatosdif(none, none, sig("1VUV"), sig("1VUN"), paths.vun, args); }},
      {"the voicing file " + paths.vuf + " holds no cut-off frequency",
       [&] { return datatosdif(none, none, sig("1VUV"), sig("1VUF"), paths.vuf, args); }},
      {"the transient file " + paths.ecl + " holds no value",
       [&] { return datato1EPC(none, sig("1ECL"), paths.ecl, args); }},
      {"the mark file " + paths.vut + " holds no mark",
       [&] { return datatosdif(none, none, sig("1VUV"), sig("1VUT"), paths.vut, args); }},
  };
  for (const Empty& c : cases) {
    SCOPED_TRACE(c.what);
    write_later_steps(paths, {"-i", "v.aiff", "-S"});
    ASSERT_EQ(c.write(), 0);
    const epochscan_test::Result r = run({"-S"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, epochscan_test::error_report(c.what));
  }
}

}  // namespace
