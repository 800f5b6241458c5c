// The step files: exact table texts, the layouts the writers produce, float32 round trips
// through the readers, and the readers' refusals.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "epochscan/process_end.h"
#include "epochscan/readers.h"
#include "epochscan/run.h"
#include "epochscan/step_tables.h"
#include "epochscan/tests/step_fixture.h"
#include "epochscan/tests/test_support.h"
#include "epochscan/write_history.h"
#include "epochscan/writers.h"
#include "sdif/entity.h"
#include "sdif/frame.h"

namespace {

using epochscan::sig;
using epochscan_test::exists;
using epochscan_test::settle;
using epochscan_test::TempDir;
using epochscan_test::vec;
using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(StepTables, ParameterTableTexts) {
  gengetopt_args_info args;
  settle({"-i", "a.aiff", "-M"}, args);
  const Entries defaults = {
      {"External_f0", "No"},          {"f0_fmin", "50.000000"},       {"f0_fmax", "1000.000000"},
      {"MethodEpocs", "ener"},        {"LpcOrder", "None"},           {"Force_fcmax", "No"},
      {"VoiceThreshold", "0.600000"}, {"TransThreshold", "0.200000"}, {"MarkAlpha", "4.000000"},
      {"MarkBeta", "0.050000"},       {"MarkGamma", "5.000000"}};
  EXPECT_EQ(epochscan::parameter_table(args, true).GetEntries(), defaults);
  Entries f0_file = defaults;
  f0_file.erase(f0_file.begin() + 5);
  EXPECT_EQ(epochscan::parameter_table(args, false).GetEntries(), f0_file);

  TempDir dir;
  epochscan_test::write_f0_file(dir / "f.sdif", {}, {});
  settle({"-i", "a.aiff", "-M", "-I", dir / "f.sdif", "-e", "frob", "--forcefc", "-f", "62.5", "-b",
          "0.1234567"},
         args);
  const Entries changed = {{"External_f0", "Yes"},
                           {"f0_fmin", "None"},
                           {"f0_fmax", "None"},
                           {"MethodEpocs", "frob"},
                           {"LpcOrder", "10"},
                           {"Force_fcmax", "Yes"},
                           {"VoiceThreshold", "0.600000"},
                           {"TransThreshold", "0.200000"},
                           {"MarkAlpha", "4.000000"},
                           {"MarkBeta", "0.123457"},
                           {"MarkGamma", "12.345670"}};
  EXPECT_EQ(epochscan::parameter_table(args, true).GetEntries(), changed);
}

TEST(StepTables, InformationTableTexts) {
  gengetopt_args_info args;
  settle({"-i", "dir/a b.aiff", "-M"}, args);
  const Entries entries = epochscan::information_table(args).GetEntries();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>("Program", "EpochScan")));
  EXPECT_EQ(entries[1], (std::pair<std::string, std::string>("Version", "1.0")));
  EXPECT_EQ(entries[2].first, "UserName");
  EXPECT_EQ(entries[2].second, epochscan::login_name());
  EXPECT_EQ(entries[3], (std::pair<std::string, std::string>("FileName", "dir/a b.aiff")));
  EXPECT_EQ(entries[4].first, "Time");
  // "Thu_Dec__5_13:04:59_2026": every blank (two before a one-digit day) is "_".
  const std::string time = entries[4].second;
  ASSERT_EQ(time.size(), 24u) << time;
  EXPECT_EQ(time.find(' '), std::string::npos) << time;
  for (std::size_t at : {3u, 7u, 10u, 19u}) EXPECT_EQ(time[at], '_') << time;
  EXPECT_EQ(time[13], ':');
  EXPECT_EQ(time[16], ':');
  EXPECT_EQ(entries[5], (std::pair<std::string, std::string>("WrittenBy", "DorsaLibrary")));
}

TEST(StepWriters, OneFramePerValueAndFloatRoundTrip) {
  TempDir dir;
  gengetopt_args_info args;
  settle({"-i", "a.aiff", "-M"}, args);
  const std::string vut = dir / "a.1VUT.sdif";
  const std::vector<double> times = {0.0, 0.1, 0.30000000000000004};
  const std::vector<double> values = {0.1, 1.0 / 3, 2};
  ASSERT_EQ(datatosdif(vec(times), vec(values), sig("1VUV"), sig("1VUT"), vut, args), 0);
  Dorsa::SDIFEntity file;
  ASSERT_TRUE(file.OpenRead(vut));
  ASSERT_EQ(file.GetNbNVT(), 2);
  ASSERT_EQ(file.GetMatrixTypes().size(), 1u);
  ASSERT_EQ(file.GetFrameTypes().size(), 1u);
  file.Close();
  kelvo::KelvoMatrix<double> read;
  ASSERT_EQ(sdiftomatrix(vut, read, ":1VUV/1VUT"), 0);
  ASSERT_EQ(read.nrows(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read(i, 0), times[static_cast<std::size_t>(i)]);  // times stay doubles
    EXPECT_EQ(read(i, 1),
              static_cast<double>(static_cast<float>(values[static_cast<std::size_t>(i)])));
  }
  // The voicing files declare nothing; empty vectors give the tables only.
  const std::string vun = dir / "a.1VUN.sdif";
  ASSERT_EQ(datatosdif(vec({}), vec({}), sig("1VUV"), sig("1VUN"), vun, args), 0);
  ASSERT_TRUE(file.OpenRead(vun));
  EXPECT_EQ(file.GetMatrixTypes().size(), 0u);
  Dorsa::SDIFFrame frame;
  EXPECT_EQ(file.ReadNextSelectedFrame(frame), 0);
  file.Close();
  ASSERT_EQ(sdiftomatrix(vun, read, ":1VUV/1VUN"), 0);
  EXPECT_EQ(read.nrows(), 0);
  EXPECT_EQ(read.ncols(), 2);
  // A selection that matches nothing.
  ASSERT_EQ(sdiftomatrix(vut, read, ":1VUV/1VUN"), 0);
  EXPECT_EQ(read.nrows(), 0);
  EXPECT_EQ(sdiftomatrix(dir / "none.sdif", read, ":1VUV/1VUT"), 1);
}

TEST(StepWriters, RefusalsCreateNothing) {
  TempDir dir;
  gengetopt_args_info args;
  settle({"-i", "a.aiff", "-M"}, args);
  const std::string file = dir / "a.1VUN.sdif";
  testing::internal::CaptureStderr();
  EXPECT_EQ(datatosdif(vec({0, 1}), vec({0}), sig("1VUV"), sig("1VUN"), file, args), -1);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      epochscan_test::error_report("cannot write " + file + ": it was given 2 times for 1 values"));
  EXPECT_FALSE(exists(file));
  const kelvo::KelvoVector<double> one = vec({1});
  testing::internal::CaptureStderr();
  EXPECT_EQ(datato1PSO(file, 8000, one, one, one, one, vec({}), one, one, one, one, args), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            epochscan_test::error_report("cannot write " + file +
                                         ": it was given 1 times for 0 values of a column"));
  EXPECT_FALSE(exists(file));
  const std::string missing = dir / "no/such/dir/a.1ECS.sdif";
  testing::internal::CaptureStderr();
  EXPECT_EQ(datato1EPC(one, sig("1ECS"), missing, args), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(epochscan_test::error_report("cannot create " + missing +
                                                   ": No such file or directory")),
            std::string::npos)
      << said;
}

TEST(StepWriters, CurveFiles) {
  TempDir dir;
  gengetopt_args_info args;
  settle({"-i", "a.aiff", "-M"}, args);
  const std::string ecl = dir / "a.1ECL.sdif";
  ASSERT_EQ(datato1EPC(vec({0.1, -2.5, 7}), sig("1ECL"), ecl, args), 0);
  kelvo::KelvoVector<double> curve;
  ASSERT_EQ(EPCtovector(ecl, curve, ":1EPC/1ECL"), 0);
  ASSERT_EQ(curve.size(), 3);
  EXPECT_EQ(curve[0], static_cast<double>(0.1f));
  EXPECT_EQ(curve[1], -2.5);
  // The other curve's selection sees no matrix.
  ASSERT_EQ(EPCtovector(ecl, curve, ":1EPC/1ECS"), 0);
  EXPECT_EQ(curve.size(), 0);
  Dorsa::SDIFEntity file;
  ASSERT_TRUE(file.OpenRead(ecl));
  EXPECT_EQ(file.GetMatrixTypes().size(), 2u);
  EXPECT_EQ(file.GetFrameTypes().size(), 1u);
  file.Close();
  // An empty curve: one frame at time 0 whose matrix has no rows.
  ASSERT_EQ(datato1EPC(vec({}), sig("1ECS"), dir / "e.sdif", args), 0);
  ASSERT_TRUE(file.OpenRead(dir / "e.sdif"));
  Dorsa::SDIFFrame frame;
  ASSERT_GT(file.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetStringSignature(), "1EPC");
  EXPECT_EQ(frame.GetTime(), 0.0);
  EXPECT_EQ(frame.GetMatrix(0).GetNbRows(), 0);
  EXPECT_EQ(frame.GetMatrix(0).GetNbCols(), 1);
  file.Close();
  ASSERT_EQ(EPCtovector(dir / "e.sdif", curve, ":1EPC/1ECS"), 0);
  EXPECT_EQ(curve.size(), 0);
}

TEST(StepWriters, ZoneFilesPairBeginsAndEnds) {
  TempDir dir;
  gengetopt_args_info args;
  settle({"-i", "a.aiff", "-M"}, args);
  kelvo::KelvoMatrix<double> zones(3, 2, 0.0);
  const double rows[3][2] = {{-1.0 / 8000, 0.1}, {0.2, 0.35}, {0.5, 0.5}};
  for (int i = 0; i < 3; ++i) {
    zones(i, 0) = rows[i][0];
    zones(i, 1) = rows[i][1];
  }
  const std::string voi = dir / "a.1VOI.sdif";
  ASSERT_EQ(segmentto1MRK(zones, voi, sig("1BEG"), sig("1END"), "Voiced", args), 0);
  Dorsa::SDIFEntity file;
  ASSERT_TRUE(file.OpenRead(voi));
  ASSERT_EQ(file.GetNbNVT(), 3);
  EXPECT_EQ(file.GetNVT(2).GetEntries(), (Entries{{"SegmentType", "Voiced"}}));
  Dorsa::SDIFFrame frame;
  for (int i = 0; i < 6; ++i) {
    ASSERT_GT(file.ReadNextSelectedFrame(frame), 0);
    EXPECT_EQ(frame.GetStringSignature(), "1MRK");
    EXPECT_EQ(frame.GetTime(), rows[i / 2][i % 2]);
    EXPECT_TRUE(frame.MatrixExists(i % 2 == 0 ? "1BEG" : "1END"));
    EXPECT_EQ(frame.GetMatrix(0).GetInt(0, 0), i / 2);
  }
  EXPECT_EQ(file.ReadNextSelectedFrame(frame), 0);
  file.Close();
  kelvo::KelvoMatrix<double> read;
  ASSERT_EQ(MRKsegtomatrix(voi, read, "1MRK", "1BEG", "1END"), 0);
  ASSERT_EQ(read.nrows(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read(i, 0), rows[i][0]);
    EXPECT_EQ(read(i, 1), rows[i][1]);
  }
  ASSERT_EQ(segmentto1MRK(kelvo::KelvoMatrix<double>(0, 2, 0.0), voi, sig("1BEG"), sig("1END"),
                          "Transient", args),
            0);
  ASSERT_EQ(MRKsegtomatrix(voi, read, "1MRK", "1BEG", "1END"), 0);
  EXPECT_EQ(read.nrows(), 0);
  EXPECT_EQ(read.ncols(), 2);
  EXPECT_EQ(MRKsegtomatrix(dir / "none.sdif", read, "1MRK", "1BEG", "1END"), 1);
}

// A zone file of (time, matrix signature, index) frames.
void write_zone_frames(const std::string& path,
                       const std::vector<std::tuple<double, std::string, int>>& frames) {
  Dorsa::SDIFEntity file;
  ASSERT_TRUE(file.OpenWrite(path));
  for (const auto& [time, signature, index] : frames) {
    Dorsa::SDIFFrame frame;
    frame.SetHeader("1MRK", 0, time);
    Dorsa::SDIFMatrix matrix(signature, 1, 1, eFloat4);
    matrix.Set(0, 0, index);
    frame.AddMatrix(matrix);
    frame.Write(file);
  }
  file.Close();
}

TEST(StepReaders, ZonePairingErrors) {
  TempDir dir;
  struct Case {
    std::vector<std::tuple<double, std::string, int>> frames;
    std::string message;
  };
  // Each report names the file, the zone and what is wrong with it.
  const std::string file = dir / "z.sdif";
  const auto damaged = [&file](const std::string& what) {
    return epochscan_test::error_report("the zone file " + file + " is damaged: " + what +
                                        "; remove it to have the zones computed anew");
  };
  const std::vector<Case> cases = {
      {{{0, "1BEG", 0}, {1, "1END", 0}, {2, "1BEG", 1}},
       damaged("it holds 2 zone begins and 1 zone ends")},
      {{{0, "1BEG", 0}, {1.5, "1END", 1}},
       damaged("its zone 1 (begin at 0 s) ends with the index of another zone")},
      {{{0, "1BEG", 0}, {0.5, "1BEG", 1}, {2, "1END", 1}},
       damaged("its zone 1 (begin at 0 s) is followed by a frame without its end (1END matrix)")},
      {{{0.25, "1END", 0}}, damaged("its zone 1 (frame at 0.25 s) has no begin (1BEG matrix)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write_zone_frames(file, c.frames);
    kelvo::KelvoMatrix<double> read;
    testing::internal::CaptureStderr();
    try {
      MRKsegtomatrix(file, read, "1MRK", "1BEG", "1END");
      ADD_FAILURE() << "accepted";
    } catch (const epochscan::ProcessEnd& end) {
      EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(StepWriters, PsoFileColumns) {
  TempDir dir;
  gengetopt_args_info args;
  settle({"-i", "a.aiff", "-S"}, args);
  const std::string pso = dir / "a.1PSO.sdif";
  ASSERT_EQ(datato1PSO(pso, 44100, vec({0.01}), vec({441}), vec({110}), vec({1}), vec({0.75}),
                       vec({3000}), vec({441}), vec({0.1}), vec({0}), args),
            0);
  Dorsa::SDIFEntity file;
  ASSERT_TRUE(file.OpenRead(pso));
  const auto types = file.GetMatrixTypes();
  ASSERT_EQ(types.size(), 1u);
  Dorsa::SDIFFrame frame;
  ASSERT_GT(file.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetTime(), 0.01);
  ASSERT_EQ(frame.GetNbMatrix(), 2);
  EXPECT_EQ(frame.GetMatrix(0).GetStringSignature(), "ITDS");
  EXPECT_EQ(frame.GetMatrix(0).GetDouble(0, 0), 44100.0);
  const double expected[] = {441, 110, 1, 0.75, 3000, 441, static_cast<float>(0.1), 0};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(frame.GetMatrix(1).GetDouble(0, c), expected[c]) << c;
  file.Close();
}

TEST(PsoStep, PeriodsAndValuesAtTheMarks) {
  TempDir dir;
  epochscan::Run run;
  run.settings = settle({"-i", "a.aiff", "-S"}, run.args);
  run.paths = epochscan::step_paths(dir.path() + "/", "a");
  run.sr = 100;
  run.median_f0 = 100;
  run.f0 = kelvo::KelvoMatrix<double>(2, 2, 0.0);
  run.f0(0, 0) = 0.1;
  run.f0(0, 1) = 100;
  run.f0(1, 0) = 0.2;
  run.f0(1, 1) = 200;
  run.voicing = run.f0;
  run.cutoff = run.f0;
  run.mark_times = vec({0.10, 0.15, 0.30});
  run.mark_flags = vec({1, 0, 2});
  run.step_pso();
  // The step file takes its name when the run succeeds.
  std::string error;
  ASSERT_TRUE(run.commit_outputs(error)) << error;
  kelvo::KelvoMatrix<double> periods;
  ASSERT_EQ(sdiftomatrix(run.paths.pso, periods, ":1PSO/1PSO"), 0);
  // The reader keeps the last column: TransitoireFlag.
  ASSERT_EQ(periods.nrows(), 3);
  EXPECT_EQ(periods(2, 1), 1.0);

  // A single mark has period 0.
  run.mark_times = vec({0.15});
  run.mark_flags = vec({1});
  run.step_pso();
  ASSERT_TRUE(run.commit_outputs(error)) << error;
  Dorsa::SDIFEntity file;
  ASSERT_TRUE(file.OpenRead(run.paths.pso));
  Dorsa::SDIFFrame frame;
  ASSERT_GT(file.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetMatrix(1).GetDouble(0, 5), 0.0);
  EXPECT_EQ(frame.GetMatrix(1).GetDouble(0, 1), 150.0);
  EXPECT_EQ(frame.GetMatrix(1).GetDouble(0, 6), 0.5);
  file.Close();
}

TEST(PsoStep, BreakPointValues) {
  kelvo::KelvoMatrix<double> bp(2, 2, 0.0);
  bp(0, 0) = 0.1;
  bp(0, 1) = 100;
  bp(1, 0) = 0.2;
  bp(1, 1) = 200;
  EXPECT_EQ(epochscan::breakpoint_value(bp, 0.0), 100.0);
  EXPECT_EQ(epochscan::breakpoint_value(bp, 0.1), 100.0);
  EXPECT_DOUBLE_EQ(epochscan::breakpoint_value(bp, 0.15), 150.0);
  EXPECT_EQ(epochscan::breakpoint_value(bp, 0.2), 200.0);
  EXPECT_EQ(epochscan::breakpoint_value(bp, 0.3), 200.0);
  EXPECT_EQ(epochscan::breakpoint_value(bp, std::nan("")), 0.0);
  EXPECT_EQ(epochscan::breakpoint_value(kelvo::KelvoMatrix<double>(0, 2, 0.0), 0.1), 0.0);
  // Found by halving along ascending times, the value is the scan's to the bit, repeated times
  // included (the scan takes the last of them); times that go back keep the scan.
  kelvo::KelvoMatrix<double> track(9, 2, 0.0);
  const double times[] = {0.0, 0.1, 0.1, 0.25, 0.3, 0.3, 0.3, 0.7, 1.0};
  for (int j = 0; j < 9; ++j) {
    track(j, 0) = times[j];
    track(j, 1) = 100.0 + 37.0 * j * j;
  }
  ASSERT_TRUE(epochscan::times_ascend(track));
  for (double t = -0.05; t < 1.1; t += 0.0125) {
    EXPECT_EQ(epochscan::breakpoint_value(track, t, true), epochscan::breakpoint_value(track, t))
        << t;
  }
  for (const double t : {0.1, 0.3, 1.0}) {
    EXPECT_EQ(epochscan::breakpoint_value(track, t, true), epochscan::breakpoint_value(track, t))
        << t;
  }
  EXPECT_EQ(epochscan::breakpoint_value(track, std::nan(""), true), 0.0);
  std::swap(track(2, 0), track(4, 0));
  EXPECT_FALSE(epochscan::times_ascend(track));
  EXPECT_EQ(epochscan::breakpoint_value(track, 0.2, false),
            epochscan::breakpoint_value(track, 0.2));
}

}  // namespace
