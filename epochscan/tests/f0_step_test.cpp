// The f0 step: hv7's argument vector, the copy of its file into the step file, its failures, the
// -I lookup, the cleaning of the f0 values and their median.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "epochscan/process_end.h"
#include "epochscan/readers.h"
#include "epochscan/run.h"
#include "epochscan/step_tables.h"
#include "epochscan/tests/step_fixture.h"
#include "epochscan/tests/test_support.h"
#include "epochscan/text_format.h"
#include "sdif/entity.h"
#include "sdif/frame.h"

namespace fs = std::filesystem;

namespace {

// The f0 range of a run with the default --fmin and --fmax, as a failing hv7's report names it.
constexpr const char* kHv7Range = " with --fmin (-f) 50 Hz and --fmax (-F) 1000 Hz";

using epochscan_test::exists;
using epochscan_test::Installation;
using epochscan_test::read_text;
using epochscan_test::TempDir;

// True while the process `pid` runs: one that has ended and waits to be reaped does not.
bool runs(pid_t pid) {
  if (kill(pid, 0) != 0) return false;
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const std::string::size_type end = stat.rfind(')');
  return end == std::string::npos || stat.compare(end, 3, ") Z") != 0;
}

const char* strsignal_name(int signal) {
  return signal == SIGINT    ? "SIGINT"
         : signal == SIGTERM ? "SIGTERM"
         : signal == SIGPIPE ? "SIGPIPE"
         : signal == SIGQUIT ? "SIGQUIT"
                             : "SIGHUP";
}

TEST(F0Step, Hv7ArgumentsFollowTheRateAndTheRange) {
  struct Case {
    double sr, fmin, fmax;
    std::string window, band;
  };
  for (const Case& c : std::vector<Case>{{44100, 50, 1000, "-M3528.00", "--f0ana=2500.00"},
                                         // 0.02 x sr (881.99998) is larger than 4 x sr / 400.
                                         {44100, 400, 1000, "-M882.00", "--f0ana=2500.00"},
                                         {16000, 50, 20000, "-M1280.00", "--f0ana=16000.00"}}) {
    const Hv7Command k =
        epochscan::hv7_command("in put.aiff", "d/x.1FQ0.sdif", c.fmin, c.fmax, c.sr);
    const std::vector<std::string> expected = {"hv7",
                                               "-Af0",
                                               "-Sin put.aiff",
                                               "--f0min=" + epochscan::format_fixed(c.fmin, 2),
                                               "--f0max=" + epochscan::format_fixed(c.fmax, 2),
                                               c.window,
                                               c.band,
                                               "d/x.1FQ0.sdif"};
    EXPECT_EQ(k.args, expected);
  }
  const Hv7Command k = epochscan::hv7_command("v.aiff", "P/v.1FQ0.sdif", 50, 1000, 44100);
  EXPECT_EQ(k.text,
            "hv7 -Af0 -Sv.aiff --f0min=50.00 --f0max=1000.00  -M3528.00  --f0ana=2500.00 "
            "P/v.1FQ0.sdif");
}

// SIGINT, SIGTERM, SIGHUP, SIGQUIT (Ctrl-\) and SIGPIPE (a reader of the standard output that
// went) while hv7 runs end the run with the signal named and status 128 + its number: hv7 gets
// the signal (SIGTERM for SIGPIPE and SIGQUIT) and has ended, the step files of the run are
// removed, a PSO directory made by the run is gone and one that was there keeps its files byte for
// byte. A second signal ends epochscan at once, by a signal, and leaves the same: no fresh name of
// the run, no directory it made. A SIGKILL of epochscan, which leaves what epochscan made, ends hv7
// too, at once, and nothing of hv7's file is in the directory.
TEST(F0Step, SignalsEndTheRunAndHv7) {
  TempDir dir;
  Installation inst(dir.path());
  const std::string sound = dir / "v.aiff";
  epochscan_test::write_sound(sound, epochscan_test::sine(1600, 8000), 8000);
  // An earlier run's files, for the rows with a PSO directory.
  ASSERT_EQ(inst.run({"-i", sound, "-E"}, dir.path()).status, 0);
  fs::rename(dir / "PSOv", dir / "earlier");
  const std::vector<std::string> names = {"v.1FQ0.sdif", "v.1ECS.sdif", "history"};
  const std::string pid_file = dir / "hv7.pid";
  inst.env["FAKE_HV7_PIDFILE"] = pid_file;
  inst.env["FAKE_HV7_SLEEP_MS"] = "20000";
  struct Case {
    int signal;
    bool existing;   // a PSO directory with an earlier run's files
    bool group;      // the signal goes to hv7 too, as Ctrl-C in a terminal
    int second = 0;  // a second signal, sent right after the first
  };
  const Case cases[] = {
      {SIGINT, false, false},         {SIGINT, true, false},   {SIGTERM, false, false},
      {SIGTERM, true, false},         {SIGHUP, false, false},  {SIGHUP, true, false},
      {SIGINT, true, true},           {SIGTERM, false, true},  {SIGTERM, false, false, SIGHUP},
      {SIGTERM, true, false, SIGINT}, {SIGPIPE, false, false}, {SIGPIPE, true, false},
      {SIGQUIT, true, false},         {SIGQUIT, false, true},  {SIGKILL, true, false}};
  for (const Case& c : cases) {
    const int signal = c.signal;
    const bool existing = c.existing;
    SCOPED_TRACE(std::to_string(signal) + (existing ? " with a PSO directory" : "") +
                 (c.group ? " to the group" : "") +
                 (c.second != 0 ? ", then " + std::to_string(c.second) : ""));
    fs::remove_all(dir / "PSOv");
    if (existing) fs::copy(dir / "earlier", dir / "PSOv");
    fs::remove(pid_file);
    const epochscan_test::Result r = inst.run_and_signal({"-i", sound, "-O", "-E"}, dir.path(),
                                                         signal, pid_file, c.group, c.second);
    if (signal == SIGKILL) {
      EXPECT_EQ(r.signaled, SIGKILL);
      const pid_t hv7 = static_cast<pid_t>(std::stol(read_text(pid_file)));
      for (int waited = 0; waited < 10000 && runs(hv7); ++waited) usleep(1000);
      EXPECT_FALSE(runs(hv7)) << "hv7 outlives epochscan";
      if (runs(hv7)) kill(hv7, SIGKILL);
      // What epochscan made stays; hv7's file has no name.
      for (const auto& e : fs::directory_iterator(dir / "PSOv")) {
        const std::string name = e.path().filename().string();
        const bool earlier = std::find(names.begin(), names.end(), name) != names.end();
        EXPECT_TRUE(earlier || name.find(".sdif.tmp-") != std::string::npos) << name;
      }
      continue;
    }
    if (c.second != 0) {
      // Both are pending at once and the one delivered last ends the process, unless the first
      // has ended the run in order before the second arrives (a slow test process).
      EXPECT_TRUE(r.signaled == signal || r.signaled == c.second || r.status == 128 + signal)
          << r.out << r.err;
    } else {
      EXPECT_EQ(r.status, 128 + signal) << r.out << r.err;
      EXPECT_NE(r.err.find(std::string("epochscan stopped by ") + strsignal_name(signal)),
                std::string::npos)
          << r.err;
    }
    const pid_t hv7 = static_cast<pid_t>(std::stol(read_text(pid_file)));
    // A second signal does not wait for hv7, which has the signal and ends on its own.
    for (int waited = 0; c.second != 0 && waited < 10000 && runs(hv7); ++waited) usleep(1000);
    EXPECT_FALSE(runs(hv7)) << "hv7 still runs";
    if (runs(hv7)) kill(hv7, SIGKILL);
    if (!existing) {
      EXPECT_FALSE(exists(dir / "PSOv"));
      continue;
    }
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "PSOv")) {
      left.insert(e.path().filename().string());
    }
    EXPECT_EQ(left, std::set<std::string>(names.begin(), names.end()));
    for (const std::string& name : names) {
      EXPECT_EQ(read_text(dir / ("PSOv/" + name)), read_text(dir / ("earlier/" + name))) << name;
    }
  }
}

TEST(F0Step, StandInOutputBecomesTheStepFile) {
  TempDir dir;
  Installation inst(dir.path());
  const std::string sound = dir / "v.aiff";
  epochscan_test::write_sound(sound, epochscan_test::sine(1600, 8000), 8000);
  epochscan_test::Result r = inst.run({"-i", sound, "-O"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  const std::string step = dir / "PSOv/v.1FQ0.sdif";

  const auto calls = inst.hv7_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], "exe=" + (dir / "path/hv7"));
  std::vector<std::string> args(calls[0].begin() + 1, calls[0].end());
  // hv7 writes a file of its own without a name (it gets the descriptor): nothing but the step
  // files is left in the folder.
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(args[7].rfind("/dev/fd/", 0), 0u) << args[7];
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "PSOv")) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"v.1FQ0.sdif", "history"}));
  args.pop_back();
  const std::vector<std::string> expected = {
      "hv7",      "-Af0",           "-S" + sound, "--f0min=50.00", "--f0max=1000.00",
      "-M640.00", "--f0ana=2500.00"};
  EXPECT_EQ(args, expected);

  // The 1FQ0 frames with their stream id and times; nothing of the other frames or tables.
  Dorsa::SDIFEntity file;
  ASSERT_TRUE(file.OpenRead(step));
  ASSERT_EQ(file.GetNbNVT(), 2);
  EXPECT_EQ(file.GetNVT(0).GetValue("Program"), "EpochScan");
  EXPECT_EQ(file.GetNVT(0).GetValue("FileName"), sound);
  EXPECT_EQ(file.GetNVT(1).GetNbEntries(), 10);
  std::string absent;
  EXPECT_FALSE(file.GetNVT(1).GetValue("Force_fcmax", absent));
  const double times[] = {0, 0.05, 0.1, 0.15, 0.2};
  const double values[] = {0, 100, 2500, 15, 300};
  Dorsa::SDIFFrame frame;
  for (int i = 0; i < 5; ++i) {
    ASSERT_GT(file.ReadNextSelectedFrame(frame), 0);
    EXPECT_EQ(frame.GetStringSignature(), "1FQ0");
    EXPECT_EQ(frame.GetStreamID(), 7u);
    EXPECT_EQ(frame.GetTime(), times[i]);
    ASSERT_EQ(frame.GetNbMatrix(), 1);
    EXPECT_EQ(frame.GetMatrix(0).GetDouble(0, 0), values[i]);
  }
  EXPECT_EQ(file.ReadNextSelectedFrame(frame), 0);
  file.Close();
  EXPECT_EQ(epochscan_test::count(read_text(dir / "PSOv/history"), " #### user:\t"), 1u);

  // A failing hv7: its message, a history record, status 1, the earlier step file untouched.
  // What hv7 says passes on with its file named as the user knows it.
  const std::string before = read_text(step);
  inst.env["FAKE_HV7_STATUS"] = "3";
  inst.env["FAKE_HV7_SAY"] = "1";
  r = inst.run({"-i", sound, "-O"}, dir.path());
  inst.env.erase("FAKE_HV7_SAY");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hv7 stand-in: -S" + sound + " into hv7's f0 analysis of " + sound + "\n" +
                       epochscan_test::error_report("hv7 could not analyse the f0 of " + sound +
                                                    kHv7Range));
  EXPECT_EQ(read_text(step), before);
  EXPECT_EQ(epochscan_test::count(read_text(dir / "PSOv/history"), " #### user:\t"), 2u);

  // An hv7 killed from outside is named so, not taken for one the f0 range defeated.
  inst.env["FAKE_HV7_STATUS"] = "0";
  inst.env["FAKE_HV7_SIGNAL"] = "9";
  r = inst.run({"-i", sound, "-O"}, dir.path());
  inst.env.erase("FAKE_HV7_SIGNAL");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, epochscan_test::error_report("hv7, the f0 analysis of " + sound +
                                                ", was ended by signal 9 (Killed) before it was "
                                                "done"));
  EXPECT_EQ(read_text(step), before);

  // No hv7 at all is a failing hv7 too.
  fs::remove(dir / "path/hv7");
  r = inst.run({"-i", sound, "-O"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            epochscan_test::error_report("hv7 could not analyse the f0 of " + sound + kHv7Range));

  // The copy beside epochscan comes before the one on PATH.
  epochscan_test::install_program(EPOCHSCAN_FAKE_HV7, dir / "path/hv7");
  epochscan_test::install_program(EPOCHSCAN_FAKE_HV7, dir / "bin/hv7");
  r = inst.run({"-i", sound, "-O"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(inst.hv7_calls().back()[0], "exe=" + (dir / "bin/hv7"));
}

// An installation keeps hv7 and the directory script in libexec/trv beside the program folder:
// epochscan looks there after its own folder and before PATH.
TEST(F0Step, TheInstallationsHelperFolderComesBetweenTheProgramFolderAndThePath) {
  TempDir dir;
  Installation inst(dir.path());
  const std::string sound = dir / "v.aiff";
  epochscan_test::write_sound(sound, epochscan_test::sine(1600, 8000), 8000);
  fs::create_directories(dir / "libexec/trv");
  fs::rename(inst.bin() + "psola_create_dir.sh", dir / "libexec/trv/psola_create_dir.sh");
  epochscan_test::install_program(EPOCHSCAN_FAKE_HV7, dir / "libexec/trv/hv7");
  epochscan_test::Result r = inst.run({"-i", sound, "-O"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_directory(dir / "PSOv"));
  EXPECT_EQ(inst.hv7_calls().back()[0], "exe=" + (dir / "libexec/trv/hv7"));

  epochscan_test::install_program(EPOCHSCAN_FAKE_HV7, dir / "bin/hv7");
  r = inst.run({"-i", sound, "-O"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(inst.hv7_calls().back()[0], "exe=" + (dir / "bin/hv7"));
}

TEST(F0Step, AnHv7FileThatIsNoSdifIsReported) {
  TempDir dir;
  Installation inst(dir.path());
  const std::string sound = dir / "v.aiff";
  epochscan_test::write_sound(sound, epochscan_test::sine(1600, 8000), 8000);
  // An hv7 that ends well but writes nothing.
  inst.env["FAKE_HV7_F0"] = "";
  epochscan_test::write_text(dir / "bin/hv7", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir / "bin/hv7", fs::perms::owner_all, fs::perm_options::add);
  const epochscan_test::Result r = inst.run({"-i", sound, "-O"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, epochscan_test::error_report("hv7's f0 analysis of " + sound +
                                                " cannot be read: hv7 wrote no SDIF file there"));
  EXPECT_EQ(r.out, "");
}

TEST(F0Step, ExternalFileLookupOrder) {
  TempDir dir;
  fs::create_directories(dir / "sf/sub");
  const std::vector<std::pair<double, double>> frames = {{0.0, 100.0}};
  epochscan_test::write_f0_file(dir / "sf/sub/f.sdif", frames, {});
  epochscan_test::write_text(dir / "sf/text.sdif", "no sdif");
  epochscan::SfDir sfdir{true, dir / "sf"};
  EXPECT_EQ(epochscan::find_f0_file(dir / "sf/sub/f.sdif", sfdir), dir / "sf/sub/f.sdif");
  EXPECT_EQ(epochscan::find_f0_file("sub/f.sdif", sfdir), (dir / "sf") + "/sub/f.sdif");
  // Only SDIF files count; a name starting with "." is tried as typed only.
  EXPECT_EQ(epochscan::find_f0_file(dir / "sf/text.sdif", sfdir), "");
  EXPECT_EQ(epochscan::find_f0_file("text.sdif", sfdir), "");
  EXPECT_EQ(epochscan::find_f0_file("./sub/f.sdif", sfdir), "");
  // Without SFDIR the relative name is not tried under the root directory.
  const std::string rootless = (dir / "sf/sub/f.sdif").substr(1);
  EXPECT_EQ(epochscan::find_f0_file(rootless, epochscan::SfDir{}), "");
  EXPECT_EQ(epochscan::find_f0_file(rootless, epochscan::SfDir{true, ""}), "/" + rootless);
}

// The f0 step of a run whose step file holds `values`, read back in process.
epochscan::Run& run_f0(epochscan::Run& run, const TempDir& dir, const std::vector<double>& values) {
  run.settings = epochscan_test::settle({"-i", "x.aiff", "-E"}, run.args);
  run.paths = epochscan::step_paths(dir.path() + "/", "x");
  run.pso_dir = dir.path() + "/";
  run.sr = 8000;
  run.duration = 1.0;
  std::vector<std::pair<double, double>> frames;
  for (std::size_t i = 0; i < values.size(); ++i) frames.push_back({0.01 * i, values[i]});
  epochscan_test::write_f0_file(
      run.paths.f0, frames,
      {epochscan::information_table(run.args), epochscan::parameter_table(run.args, false)});
  run.step_f0();
  return run;
}

TEST(F0Step, CleaningAndMedian) {
  TempDir dir;
  {
    epochscan::Run run;
    run_f0(run, dir, {0, 100, 2500, 15, 300});
    const double cleaned[] = {150, 100, 150, 150, 300};
    ASSERT_EQ(run.f0.nrows(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(run.f0(i, 1), cleaned[i]);
    EXPECT_EQ(run.f0(3, 0), 0.03);
    EXPECT_EQ(run.median_f0, 150.0);
  }
  {
    epochscan::Run run;
    EXPECT_EQ(run_f0(run, dir, {100, 200}).median_f0, 150.0);
  }
  {
    epochscan::Run run;
    EXPECT_EQ(run_f0(run, dir, {120}).median_f0, 120.0);
  }
  // A step file without frames ends the run.
  epochscan::Run run;
  testing::internal::CaptureStderr();
  try {
    run_f0(run, dir, {});
    ADD_FAILURE() << "an empty f0 file was accepted";
  } catch (const epochscan::ProcessEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind(epochscan_test::error_report("the f0 step file " + run.paths.f0 +
                                                    " holds no frame")),
            0u)
      << said;
}

TEST(F0Step, ExternalFramesStopAtTheEndOfTheSound) {
  TempDir dir;
  epochscan_test::write_f0_file(dir / "ext.sdif", {{0.0, 100}, {0.5, 200}, {1.0, 300}, {1.5, 400}},
                                {});
  kelvo::KelvoMatrix<double> f0;
  ASSERT_EQ(FQ0tomatrix(dir / "ext.sdif", f0, ":1FQ0/1FQ0", 1.0), 0);
  ASSERT_EQ(f0.nrows(), 3);
  EXPECT_EQ(f0(2, 0), 1.0);
  EXPECT_EQ(f0(2, 1), 300.0);
  ASSERT_EQ(FQ0tomatrix(dir / "ext.sdif", f0, ":1FQ0/1FQ0", -0.1), 0);
  EXPECT_EQ(f0.nrows(), 0);
  EXPECT_EQ(FQ0tomatrix(dir / "none.sdif", f0, ":1FQ0/1FQ0", 1.0), 1);
}

}  // namespace
