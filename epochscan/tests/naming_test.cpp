// Finding the input, naming the PSO directory and reading the sound.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "epochscan/process_end.h"
#include "epochscan/readsf.h"
#include "epochscan/run.h"
#include "epochscan/tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using epochscan_test::exists;
using epochscan_test::Installation;
using epochscan_test::read_text;
using epochscan_test::TempDir;
using epochscan_test::write_sound;

using epochscan_test::error_report;

// The refusal of an input that is not found.
std::string not_found(const std::string& name) {
  // The name is repeated exactly as it was typed: callers compare with this text after a search in
  // several places, and no directory that was tried may show up in front of the name.
  return error_report("the input file " + name + " (-i) doesn't exist");
}

// Only a dot in the last path component starts an extension, and only the last such dot:
// "voice.take1.aiff" gives the base "voice.take1", while the dot in "/snd/a.b/voice" belongs to
// the directory and leaves no extension. The directory keeps its final "/" and is empty when none
// was typed, so directory plus base is again a usable path. ".hidden" splits at its only dot,
// which makes the base empty and still counts as having an extension.
TEST(Naming, SplitsTheInputName) {
  struct Case {
    std::string name, directory, base;
    bool extension;
  };
  for (const Case& c : std::vector<Case>{{"/snd/voice.aiff", "/snd/", "voice", true},
                                         {"voice.take1.aiff", "", "voice.take1", true},
                                         {"../snd/x.aiff", "../snd/", "x", true},
                                         {"/snd/a.b/voice", "/snd/a.b/", "voice", false},
                                         {".hidden", "", "", true}}) {
    SCOPED_TRACE(c.name);
    const epochscan::InputName parts = epochscan::split_input(c.name);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.base, c.base);
    EXPECT_EQ(parts.has_extension, c.extension);
  }
}

// Each run starts in work, so a result under snd shows that the PSO directory is placed beside the
// sound that was found, not in the directory the program was started from.
TEST(Naming, PsoDirectoryFollowsTheCandidateTaken) {
  TempDir dir;
  Installation inst(dir.path());
  fs::create_directories(dir / "snd");
  fs::create_directories(dir / "work/sub");
  const std::vector<double> sound = epochscan_test::sine(800, 8000);
  write_sound(dir / "snd/voice.aiff", sound, 8000);
  write_sound(dir / "snd/voice.take1.aiff", sound, 8000);
  write_sound(dir / "work/sub/x.aiff", sound, 8000);

  // An absolute name.
  epochscan_test::Result r = inst.run({"-i", dir / "snd/voice.aiff", "-O"}, dir / "work");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(exists(dir / "snd/PSOvoice/voice.1FQ0.sdif"));
  // One run leaves one user line in the history. The last check of this test counts on that
  // number.
  EXPECT_EQ(epochscan_test::count(read_text(dir / "snd/PSOvoice/history"), " #### user:\t"), 1u);
  // A name starting with ".": taken as typed.
  r = inst.run({"-i", "../snd/voice.take1.aiff", "-O"}, dir / "work");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(exists(dir / "snd/PSOvoice.take1/voice.take1.1FQ0.sdif"));
  // A relative name found under the current directory.
  r = inst.run({"-i", "sub/x.aiff", "-O", "--verbose"}, dir / "work");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(exists(dir / "work/sub/PSOx/x.1FQ0.sdif"));
  // The search puts "./" before a relative name it finds under the current directory, so the paths
  // printed are those of the candidate taken and not the typed "sub/x.aiff".
  EXPECT_NE(r.out.find("\n -> All files will be stored in the directory : ./sub/PSOx/\n\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\nOpenning ./sub/x.aiff\n"), std::string::npos);
  // A relative name found under SFDIR.
  inst.env["SFDIR"] = dir / "snd";
  // There is no voice.aiff in work, so the search has to go on to SFDIR. It finds the same sound
  // as the first run did by its absolute name.
  r = inst.run({"-i", "voice.aiff", "-O"}, dir / "work");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Two user lines mean that this run added to the history of the first one instead of replacing
  // it. The runs on voice.take1 and x wrote into their own directories and do not count here.
  EXPECT_EQ(epochscan_test::count(read_text(dir / "snd/PSOvoice/history"), " #### user:\t"), 2u);
}

TEST(Naming, UnsetSfdirIsNotTheRootDirectory) {
  TempDir dir;
  Installation inst(dir.path());
  fs::create_directories(dir / "snd");
  fs::create_directories(dir / "work");
  write_sound(dir / "snd/a.aiff", epochscan_test::sine(800, 8000), 8000);
  // The sound's path without its leading "/": only "/" + name reaches it.
  const std::string name = (dir / "snd/a.aiff").substr(1);
  // For a folder such as /tmp/x the name typed is "tmp/x/snd/a.aiff". Nothing of that name lies
  // under work, so with SFDIR unset the search must end without a match.
  epochscan_test::Result r = inst.run({"-i", name, "-O"}, dir / "work");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, not_found(name));
  EXPECT_FALSE(exists(dir / "snd/PSOa"));
  // SFDIR set, even empty, is used.
  inst.env["SFDIR"] = "";
  r = inst.run({"-i", name, "-O"}, dir / "work");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(exists(dir / "snd/PSOa/a.1FQ0.sdif"));
}

TEST(Naming, RefusedInputsCreateNothing) {
  TempDir dir;
  Installation inst(dir.path());
  fs::create_directories(dir / "snd/a.b");
  write_sound(dir / "snd/a.b/voice", epochscan_test::sine(800, 8000), 8000);
  write_sound(dir / "snd/empty.aiff", {}, 8000);

  // This file exists and holds samples, so its name alone causes the refusal; the dot in the
  // folder a.b must not pass for an extension.
  epochscan_test::Result r = inst.run({"-i", dir / "snd/a.b/voice", "-O"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, error_report("the input file " + (dir / "snd/a.b/voice") +
                                " (-i) has no extension: its step files are named after the "
                                "name without it"));

  r = inst.run({"-i", "missing.aiff", "-O"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, not_found("missing.aiff"));

  // An empty sound is refused before the directory exists, and leaves no history.
  r = inst.run({"-i", dir / "snd/empty.aiff", "-O"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, error_report("the sound file " + (dir / "snd/empty.aiff") + " holds no sample"));
  EXPECT_FALSE(exists(dir / "snd/PSOempty"));

  // A file that is no sound: the file and the sound library's reason.
  epochscan_test::write_text(dir / "snd/text.aiff", "not a sound");
  r = inst.run({"-i", dir / "snd/text.aiff", "-O"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, error_report("cannot read the sound file " + (dir / "snd/text.aiff") +
                                ": Format not recognised."));
  EXPECT_EQ(r.out, "");
}

// Lists everything below path, folders included, but not path itself. A set is used because a
// directory iterator promises no order, and two listings must compare equal whenever they hold the
// same names.
std::set<std::string> entries(const std::string& path) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(path)) names.insert(e.path().string());
  return names;
}

TEST(Naming, ShellCharactersInPathsAreOnlyCharacters) {
  TempDir dir;
  Installation inst(dir.path());
  // If a shell ever parsed this path, the touch commands in it would leave files named pwned or
  // pwned2, and the comparison of folder listings below would show them.
  const std::string odd = dir / "a b;touch pwned;$(touch pwned2)";
  fs::create_directories(odd);
  const std::string sound = odd + "/s;x $(y) 'q'.aiff";
  write_sound(sound, epochscan_test::sine(800, 8000), 8000);
  // Taken after the sound is written and before the run, so that whatever is added later comes
  // from the run.
  const std::set<std::string> before = entries(dir.path());

  const epochscan_test::Result r = inst.run({"-i", sound, "-O"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string pso = odd + "/PSOs;x $(y) 'q'/";
  const std::string step = pso + "s;x $(y) 'q'.1FQ0.sdif";
  std::set<std::string> expected = before;
  // The listing gives a folder without a final "/", so the last character of pso is cut off before
  // the comparison.
  for (const std::string& p : {pso.substr(0, pso.size() - 1), step, pso + "history",
                               dir / "hv7.log", dir / "stdout.txt", dir / "stderr.txt"}) {
    expected.insert(p);
  }
  EXPECT_EQ(entries(dir.path()), expected);
  const auto calls = inst.hv7_calls();
  ASSERT_EQ(calls.size(), 1u);
  // Stops the test before the indexing below if hv7 received another number of words. A path split
  // at its spaces would change that number too.
  ASSERT_EQ(calls[0].size(), 9u);
  EXPECT_EQ(calls[0][3], "-S" + sound);
  // hv7's file of its own has no name (hv7 gets its descriptor): nothing of it is in the folder.
  EXPECT_EQ(calls[0][8].rfind("/dev/fd/", 0), 0u) << calls[0][8];
}

TEST(Naming, ReadsfMixesChannelsAndScalesSamples) {
  TempDir dir;
  std::vector<double> mono(3000);
  // Gives values from -1000/1024 to 1000/1024, inside full scale, in an order that jumps about so
  // that a shifted or swapped sample is noticed. The first two are -1000/1024 and -963/1024. With
  // blocks of 1024 frames, 3000 samples make two full blocks and a last one of 952.
  for (int i = 0; i < 3000; ++i)
    mono[static_cast<std::size_t>(i)] = ((i * 37) % 2001 - 1000) / 1024.0;
  write_sound(dir / "m.aiff", mono, 22050);
  double sr = 0;
  const kelvo::KelvoVector<double> m = readsf(dir / "m.aiff", sr);
  EXPECT_EQ(sr, 22050.0);
  ASSERT_EQ(m.size(), 3000);
  for (int i = 0; i < 3000; ++i) {
    // 16-bit storage: the nearest step of 1/32768.
    EXPECT_NEAR(m[i], mono[static_cast<std::size_t>(i)], 1.0 / 32768) << i;
  }
  // A stereo file gives one value per frame; 1024 frames fill exactly one block.
  std::vector<double> stereo(2 * 1024, 0.25);
  // The 2048 values are interleaved, two per frame. Both channels hold 0.25, so the mix must give
  // 0.25 again; a plain sum would give 0.5.
  write_sound(dir / "s.aiff", stereo, 8000, 2);
  const kelvo::KelvoVector<double> s = readsf(dir / "s.aiff", sr);
  EXPECT_EQ(s.size(), 1024);
  EXPECT_NEAR(s[100], 0.25, 1e-4);

  testing::internal::CaptureStderr();
  // readsf reports the error and then throws ProcessEnd instead of ending the process, which lets
  // the test go on and look at the status and the message.
  try {
    readsf(dir / "none.aiff", sr);
    // Records the failure without leaving the test, so the captured standard error is still
    // collected below.
    ADD_FAILURE() << "a missing file was read";
  } catch (const epochscan::ProcessEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            error_report("cannot read the sound file " + (dir / "none.aiff") +
                         ": No such file or directory"));
}

}  // namespace
