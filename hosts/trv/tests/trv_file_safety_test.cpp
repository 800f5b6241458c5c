// trv (and hv7, the same engine) run as users run them against their own files: an output that is
// one of the run's inputs under any name (the sound inputs, a mix list's sounds, a parameter
// file; by its name, "./name" or a link) is refused before anything is written, and a sound
// output that cannot be opened leaves nothing behind. Every folder is compared byte for byte
// before and after.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_measures.h"
#include "tests/support/sound_writer.h"

namespace {

namespace fs = std::filesystem;

// Every file of a folder (links as the text of their target) by name.
std::map<std::string, std::string> folderContents(const std::string& folder) {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    all[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                                   : trv_test::readFile(entry.path().string());
  }
  return all;
}

class TrvFileSafety : public ::testing::Test {
 protected:
  trv_test::TempDirectory dir;

  void SetUp() override {
    std::vector<double> tone(22050 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4 * std::sin(0.05 * i);
    sound_writer::writeSound(path("x.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, tone);
    sound_writer::writeSound(path("y.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, tone);
    dir.write("stretch.txt", "0 1\n1 2\n");
    dir.write("mix.txt", "\"y.wav\"\n[1 /0,1]\n");
    fs::create_symlink("x.wav", path("link.wav"));
  }

  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  test_support::ProgramRun run(const std::string& program,
                               const std::vector<std::string>& args) const {
    test_support::RunOptions options;
    options.timeLimitMs = 30000;
    options.workingDirectory = dir.path();
    return test_support::runProgram(program, args, options);
  }
};

TEST_F(TrvFileSafety, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  struct Row {
    const char* program;
    std::vector<std::string> args;
    std::string output;
    std::string says = {};  // the refusal's text, when it is not the engine's
  };
  const std::vector<Row> rows = {
      {TRV_PROGRAM, {"-Sx.wav", "-A", "-Z", "x.wav"}, "x.wav"},
      {TRV_PROGRAM, {"-Sx.wav", "-A", "-Z", "./x.wav"}, "./x.wav"},
      {TRV_PROGRAM, {"-Sx.wav", "-A", "-Z", "link.wav"}, "link.wav"},
      {TRV_PROGRAM, {"-Slink.wav", "-A", "-Z", path("x.wav")}, path("x.wav")},
      {TRV_PROGRAM, {"-Sx.wav", "-sy.wav", "-Gcross", "-A", "-a", "-Z", "y.wav"}, "y.wav"},
      {TRV_PROGRAM, {"-Sx.wav", "-mixlist", "mix.txt", "-A", "-Z", "y.wav"}, "y.wav"},
      {TRV_PROGRAM, {"-Sx.wav", "-A", "-Dstretch.txt", "-Z", "stretch.txt"}, "stretch.txt"},
      {TRV_PROGRAM, {"-Sx.wav", "-A", "-D2", "-tirel", "x.wav", "-Z", "out.wav"}, "x.wav"},
      {TRV_PROGRAM, {"-Sx.wav", "-A", "-Oa", "x.wav"}, "x.wav"},
      {TRV_PROGRAM, {"-Sx.wav", "-A", "-OS1", "x.wav"}, "x.wav"},
      {TRV_PROGRAM, {"-Sx.wav", "-M0.05s", "-Np1", "-Af0", "fm60,fM400", "x.wav"}, "x.wav"},
      {HV7_PROGRAM,
       {"-Af0", "-Sx.wav", "x.wav"},
       "x.wav",
       "hv7: the output x.wav is the sound file x.wav: hv7 does not write over its input"},
  };
  const auto before = folderContents(dir.path());
  for (const Row& row : rows) {
    const test_support::ProgramRun r = run(row.program, row.args);
    const std::string line = row.args.front() + " ... " + row.args.back();
    EXPECT_FALSE(r.timedOut) << line;
    EXPECT_NE(r.status, 0) << line;
    const std::string says = row.says.empty()
                                 ? "the output <" + row.output + "> is the same file as the input"
                                 : row.says;
    EXPECT_NE(r.err.find(says), std::string::npos) << line << "\n" << r.err;
    EXPECT_EQ(folderContents(dir.path()), before) << line;
  }
  // The same run with an output of its own writes it and leaves the inputs alone.
  const test_support::ProgramRun r =
      run(TRV_PROGRAM, {"-Sx.wav", "-sy.wav", "-Gcross", "-A", "-a", "-Z", "out.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  trv_test::Sound out;
  ASSERT_TRUE(trv_test::readSound(path("out.wav"), out));
  EXPECT_EQ(out.frames(), 22050);
  fs::remove(path("out.wav"));
  EXPECT_EQ(folderContents(dir.path()), before);
}

// libsndfile opens an output file before it refuses a format the file type cannot hold (the
// Vorbis samples of an Ogg input, in a file whose name's extension chooses no type of its own):
// the refusal says why and leaves no empty file, and a file of the user's under that name stays
// as it was. A name with a known extension takes its type and gets the sound.
TEST_F(TrvFileSafety, ASoundOutputThatCannotBeOpenedLeavesNothing) {
  std::vector<double> tone(22050);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3 * std::sin(0.05 * i);
  sound_writer::writeSound(path("in.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1, tone);
  const auto before = folderContents(dir.path());
  test_support::ProgramRun r = run(TRV_PROGRAM, {"-Sin.ogg", "-A", "-Z", "out.snd1"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("cannot open the sound output <out.snd1>"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot hold the samples"), std::string::npos) << r.err;
  EXPECT_EQ(folderContents(dir.path()), before);
  dir.write("old.snd1", "the user's file");
  r = run(TRV_PROGRAM, {"-Sin.ogg", "-A", "-Z", "old.snd1"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(trv_test::readFile(path("old.snd1")), "the user's file");
  r = run(TRV_PROGRAM, {"-Sin.ogg", "-A", "-Z", "out.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  trv_test::Sound out;
  ASSERT_TRUE(trv_test::readSound(path("out.wav"), out));
  EXPECT_EQ(out.frames(), 22050);
}

}  // namespace
