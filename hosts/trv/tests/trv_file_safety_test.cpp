// trv (and hv7, the same engine, and oscorstructure) run as users run them against their own
// files: an output that is one of the run's inputs under any name (the sound inputs, a mix list's
// sounds, a parameter file; by its name, "./name" or a link) is refused before anything is
// written, a sound output that cannot be opened leaves nothing behind, and neither a failure nor
// a signal costs a file that was there. Every folder is compared byte for byte before and after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/fifo_writer.h"
#include "tests/support/program_run.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_file_header.h"
#include "tests/support/sound_measures.h"
#include "tests/support/sound_writer.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Another ending signal than `signal` (SIGINT, SIGTERM or SIGHUP), for a second request.
int nextEndingSignal(int signal) {
  return signal == SIGINT ? SIGTERM : signal == SIGTERM ? SIGHUP : SIGINT;
}

// An ending signal as the programs' messages name it.
std::string signalName(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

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

// The names in a folder.
std::set<std::string> folderNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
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

// libsndfile opens an output file before it refuses a format the file type cannot hold (a FLAC
// file at a rate beyond FLAC's), and a normalised output needs its temporary file: each refusal
// says why and leaves no empty file, and a file of the user's under that name stays as it was. A
// name with a known extension takes its type and gets the sound.
TEST_F(TrvFileSafety, ASoundOutputThatCannotBeOpenedLeavesNothing) {
  std::vector<double> tone(22050);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3 * std::sin(0.05 * i);
  sound_writer::writeSound(path("in.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1, tone);
  const auto before = folderContents(dir.path());
  test_support::ProgramRun r = run(TRV_PROGRAM, {"-Sin.ogg", "-A", "-H1000000", "-Z", "out.flac"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("cannot open the sound output <out.flac>"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("does not support this sample rate"), std::string::npos) << r.err;
  EXPECT_EQ(folderContents(dir.path()), before);
  dir.write("old.flac", "the user's file");
  r = run(TRV_PROGRAM, {"-Sin.ogg", "-A", "-H1000000", "-Z", "old.flac"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(trv_test::readFile(path("old.flac")), "the user's file");
  // A normalised output waits in a temporary file in the folder TRVTMPDIR names: one that is not
  // there is named, and the file under the output's name stays as it was.
  dir.write("old.wav", "the user's file");
  setenv("TRVTMPDIR", path("missing").c_str(), 1);
  r = run(TRV_PROGRAM, {"-Sin.ogg", "-A", "-norm", "-Z", "old.wav"});
  unsetenv("TRVTMPDIR");
  EXPECT_EQ(r.status, 214);
  EXPECT_NE(r.err.find("cannot create the temporary file of the sound output <old.wav> in the "
                       "folder <" +
                       path("missing") + "> that TRVTMPDIR names: No such file or directory"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(trv_test::readFile(path("old.wav")), "the user's file");
  // Without TRVTMPDIR, the temporary goes to the system's temporary folder (TMPDIR), not to the
  // current one (which may take no file).
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string savedTmpdir = tmpdir != nullptr ? tmpdir : "";
  setenv("TMPDIR", path("gone").c_str(), 1);
  r = run(TRV_PROGRAM, {"-Sin.ogg", "-A", "-norm", "-Z", "old.wav"});
  if (tmpdir != nullptr) {
    setenv("TMPDIR", savedTmpdir.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(r.status, 214);
  EXPECT_NE(r.err.find("in the folder <" + path("gone") +
                       "> that TMPDIR names (TRVTMPDIR names another)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(trv_test::readFile(path("old.wav")), "the user's file");
  r = run(TRV_PROGRAM, {"-Sin.ogg", "-A", "-Z", "out.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  trv_test::Sound out;
  ASSERT_TRUE(trv_test::readSound(path("out.wav"), out));
  EXPECT_EQ(out.frames(), 22050);
}

// A Sound Designer II output is written by name, its resource fork in a file of its own beside it
// ("._" + the name): both take their names when the run completes, and a run that fails in the
// middle of its input leaves both as they were.
TEST_F(TrvFileSafety, ASoundDesignerOutputAndItsResourceForkTakeTheirNamesTogether) {
  std::vector<double> tone(22050);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3 * std::sin(0.05 * i);
  sound_writer::writeSound(path("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, tone);
  const std::string flac = trv_test::readFile(path("whole.flac"));
  dir.write("cut.flac", flac.substr(0, flac.size() / 2 + 7));
  auto before = folderContents(dir.path());
  test_support::ProgramRun r = run(TRV_PROGRAM, {"-Swhole.flac", "-A", "-Oss16", "-Z", "o.sd2"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto after = folderContents(dir.path());
  ASSERT_EQ(after.size(), before.size() + 2);
  EXPECT_EQ(after["o.sd2"].size(), 2u * 22050u);  // the samples, 16 bits each
  EXPECT_FALSE(after["._o.sd2"].empty());         // the fork
  before = after;
  r = run(TRV_PROGRAM, {"-Scut.flac", "-A", "-Oss16", "-Z", "o.sd2"});
  EXPECT_EQ(r.status, 214);
  EXPECT_EQ(folderContents(dir.path()), before);
}

// A pipe takes only the sound-file types written front to back. WAV and AIFF (whose header the
// library would write before it finds it cannot finish the file) are refused before a byte
// reaches the reader, on standard output and on a FIFO named as the output; AU gets the sound.
TEST_F(TrvFileSafety, ASoundTypeAPipeCannotTakeIsRefusedBeforeAnyByte) {
  for (const char* type : {"-Osw", "-Osa"}) {
    SCOPED_TRACE(type);
    const test_support::ProgramRun r = run(TRV_PROGRAM, {"-Sx.wav", "-A", type, "-Z"});
    EXPECT_EQ(r.status, 214) << r.err;
    EXPECT_EQ(r.out.size(), 0u);
    EXPECT_NE(r.err.find("cannot open the sound output <stdout>"), std::string::npos) << r.err;
  }
  test_support::ProgramRun r = run(TRV_PROGRAM, {"-Sx.wav", "-A", "-Osa", "-Z"});
  EXPECT_NE(r.err.find("cannot write an AIFF file to a pipe"), std::string::npos) << r.err;
  r = run(TRV_PROGRAM, {"-Sx.wav", "-A", "-Osn16", "-Z"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GT(r.out.size(), 24u);
  EXPECT_EQ(r.out.compare(0, 4, ".snd"), 0);
  const auto be32 = [&r](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(r.out[at + i]);
    return v;
  };
  EXPECT_EQ(r.out.size() - be32(4), 2u * 2u * 22050u);  // 16-bit stereo frames after the header

  // FLAC is written front to back to a pipe, the standard output or /dev/stdout on one: the
  // header it begins with stays (its length not known), and every frame reads back through the
  // sound-file library to the end of the stream and through trv itself.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-Osf", "-Z"},
        std::vector<std::string>{"-Osf", "-Z", "/dev/stdout"}}) {
    SCOPED_TRACE(words.back());
    std::vector<std::string> args = {"-Sx.wav", "-A"};
    args.insert(args.end(), words.begin(), words.end());
    r = run(TRV_PROGRAM, args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.compare(0, 4, "fLaC"), 0);
    SF_INFO info{};
    SNDFILE* f = sf_open(dir.write("piped.flac", r.out).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<short> block(4096 * 2);
    long frames = 0;
    for (sf_count_t got; (got = sf_readf_short(f, block.data(), 4096)) > 0;) frames += got;
    EXPECT_EQ(sf_error(f), SF_ERR_NO_ERROR) << sf_strerror(f);
    sf_close(f);
    EXPECT_EQ(frames, 22050L);
    const test_support::ProgramRun back =
        run(TRV_PROGRAM, {"-Spiped.flac", "-A", "-Z", "back.wav"});
    EXPECT_EQ(back.status, 0) << back.err;
    SF_INFO backInfo{};
    SNDFILE* b = sf_open(path("back.wav").c_str(), SFM_READ, &backInfo);
    ASSERT_NE(b, nullptr);
    sf_close(b);
    EXPECT_EQ(backInfo.frames, 22050);
    fs::remove(path("back.wav"));
    fs::remove(path("piped.flac"));
  }

  const std::string fifo = path("f.aiff");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    char block[4096];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) received.append(block, n);
    ::close(fd);
  });
  r = run(TRV_PROGRAM, {"-Sx.wav", "-A", "-Z", "f.aiff"});
  reader.join();
  EXPECT_EQ(r.status, 214) << r.err;
  EXPECT_NE(r.err.find("cannot write an AIFF file to a pipe"), std::string::npos) << r.err;
  EXPECT_EQ(received.size(), 0u);
}

// A standard input that is a pipe is read only by a run that reads its sound from it: a run that
// names its sound (-S), asks for the version or the help, or is refused leaves every byte there
// for what comes next in the script (a `while read` loop's next lines).
TEST_F(TrvFileSafety, AStandardInputIsReadOnlyByARunThatReadsItsSoundThere) {
  const std::string lines = "b.wav\nc.wav\n";
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    int status;
  };
  const Row rows[] = {
      {"trv -S", TRV_PROGRAM, {"-Sx.wav", "-A", "-D1.5", "-Z", "o.wav"}, 0},
      {"trv --version", TRV_PROGRAM, {"--version"}, 0},
      {"trv --help", TRV_PROGRAM, {"--help"}, 0},
      {"trv, a refused line", TRV_PROGRAM, {"-Sx.wav", "-bogus", "-Z", "o.wav"}, 214},
      {"hv7 -S", HV7_PROGRAM, {"-Af0", "-Sx.wav", "h.sdif"}, 0},
      {"hv7 --version", HV7_PROGRAM, {"--version"}, 0},
      {"hv7, a refused line", HV7_PROGRAM, {"-Af0", "-Sx.wav", "-bogus", "h.sdif"}, 1},
  };
  const std::string fifo = path("lines");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The test holds the pipe's other end open for writing, so the program's open does not wait.
    const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::write(held, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    test_support::RunOptions options;
    options.timeLimitMs = 30000;
    options.workingDirectory = dir.path();
    options.inputFile = fifo;
    const test_support::ProgramRun r = test_support::runProgram(row.program, row.args, options);
    EXPECT_EQ(r.status, row.status) << r.err;
    std::string left(256, '\0');
    const ssize_t got = ::read(held, left.data(), left.size());
    left.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    ::close(held);
    EXPECT_EQ(left, lines);
  }
  // A run without -S reads its sound there, all of it.
  const std::string sound = trv_test::readFile(path("x.wav"));
  test_support::RunOptions options;
  options.timeLimitMs = 30000;
  options.workingDirectory = dir.path();
  options.pipedInput = &sound;
  const test_support::ProgramRun r =
      test_support::runProgram(TRV_PROGRAM, {"-A", "-Z", "piped.wav"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  SF_INFO info{};
  SNDFILE* f = sf_open(path("piped.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  sf_close(f);
  EXPECT_EQ(info.frames, 22050);
}

// A file the user may write, in a folder that takes no new file: the output is made beside its
// name and takes the name at the end, so the run is refused before any work with a reason that
// names the folder, and the file stays as it was.
// A program started without a standard stream (0<&-, 1>&-) says so where a run reads or writes
// it (the sound-file library called the stream "Format not recognised", an input opened in the
// output's place was taken for the output); a run that names its files does as with the
// streams there, to the byte.
TEST_F(TrvFileSafety, AClosedStandardStreamIsNamedAsSuch) {
  const auto runClosed = [&](const char* program, const std::vector<std::string>& args, bool input,
                             bool output) {
    test_support::RunOptions options;
    options.timeLimitMs = 30000;
    options.workingDirectory = dir.path();
    options.closedInput = input;
    options.closedOutput = output;
    return test_support::runProgram(program, args, options);
  };
  const std::string inClosed = "the standard input is closed";
  const std::string outClosed = "the standard output is closed";
  const struct {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    bool input, output;
    std::string says;
  } rows[] = {
      {"trv reads the standard input", TRV_PROGRAM, {"-A", "-Z", "o.wav"}, true, false, inClosed},
      {"trv -Sstdin", TRV_PROGRAM, {"-Sstdin", "-A", "-Z", "o.wav"}, true, true, inClosed},
      {"trv writes the sound there", TRV_PROGRAM, {"-Sx.wav", "-A", "-Z"}, false, true, outClosed},
      {"trv writes data there", TRV_PROGRAM, {"-Sx.wav", "-A", "-OS3"}, true, true, outClosed},
      {"hv7 -Sstdin", HV7_PROGRAM, {"-Af0", "-Sstdin", "h.sdif"}, true, false, inClosed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const test_support::ProgramRun r = runClosed(row.program, row.args, row.input, row.output);
    EXPECT_EQ(r.status, 214) << r.err;
    EXPECT_NE(r.err.find("*** ERROR: " + row.says), std::string::npos) << r.err;
    EXPECT_EQ(folderNames(dir.path()),
              (std::set<std::string>{"x.wav", "y.wav", "stretch.txt", "mix.txt", "link.wav"}));
  }
  for (const char* program : {TRV_PROGRAM, HV7_PROGRAM}) {
    SCOPED_TRACE(program);
    const bool trv = std::string(program) == TRV_PROGRAM;
    const std::vector<std::string> open =
        trv ? std::vector<std::string>{"-Sx.wav", "-A", "-D1.5", "-Z", "open.wav"}
            : std::vector<std::string>{"-Af0", "-Sx.wav", "open.out"};
    std::vector<std::string> closed = open;
    closed.back() = trv ? "closed.wav" : "closed.out";
    ASSERT_EQ(run(program, open).status, 0);
    const test_support::ProgramRun r = runClosed(program, closed, true, true);
    ASSERT_EQ(r.status, 0) << r.err;
    if (trv) {
      // The samples (the header holds the command line, which names the output).
      trv_test::Sound a, b;
      ASSERT_TRUE(trv_test::readSound(path("open.wav"), a));
      ASSERT_TRUE(trv_test::readSound(path("closed.wav"), b));
      EXPECT_EQ(a.samples, b.samples);
    } else {
      std::vector<test_support::SdifFrame> a, b;
      ASSERT_TRUE(test_support::readSdif(path("open.out"), a));
      ASSERT_TRUE(test_support::readSdif(path("closed.out"), b));
      ASSERT_EQ(a.size(), b.size());
    }
    for (const char* name : {"open.out", "closed.out", "open.wav", "closed.wav"}) {
      fs::remove(path(name));
    }
  }
}

TEST_F(TrvFileSafety, AFolderThatTakesNoNewFileIsNamedAndTheFileStays) {
  const std::string precious = "the user's own file\n";
  // p.wav: a sound of the user's that an in-place run would replace.
  for (const char* name : {"o.wav", "a.txt", "h.sdif", "s.sdif", "p.wav"}) {
    dir.write(name, std::string(name) == "p.wav" ? trv_test::readFile(path("x.wav")) : precious);
    fs::permissions(path(name), fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::group_write |
                                    fs::perms::others_read | fs::perms::others_write);
  }
  // Root writes in any folder: the programs then run as an unprivileged user, for whom the
  // folder (mode 755, root's) takes no new file and the files (mode 666) are writable.
  const bool root = geteuid() == 0;
  for (fs::path up = fs::path(dir.path()).parent_path(); root && up != up.parent_path();
       up = up.parent_path()) {
    if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none) {
      GTEST_SKIP() << "an unprivileged user cannot reach " << up;
    }
  }
  const std::vector<std::string> asUser = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  fs::permissions(dir.path(), root ? fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec
                                   : fs::perms::owner_read | fs::perms::owner_exec);
  struct Row {
    const char* program;
    std::vector<std::string> args;
    std::string says;
  };
  std::vector<Row> rows = {
      {TRV_PROGRAM, {"-Sx.wav", "-A", "-Z", "o.wav"}, "cannot open the sound output <o.wav>"},
      {TRV_PROGRAM, {"-Sx.wav", "-A", "-Oa", "a.txt"}, "cannot open the output file <a.txt>"},
      {TRV_PROGRAM, {"-Sp.wav", "-inplace", "-A", "-Z"}, "cannot open the sound file <p.wav>"},
      {HV7_PROGRAM, {"-Af0", "-Sx.wav", "h.sdif"}, "cannot open the file <h.sdif>"},
#ifdef OSCORSTRUCTURE_PROGRAM
      {OSCORSTRUCTURE_PROGRAM,
       {"-q", "-o", "s.sdif", "x.wav"},
       "error opening file 's.sdif' for writing ("},
#endif
  };
  const std::string why =
      "Permission denied: the output is made in its folder <.> before it takes its name, and "
      "that folder takes no new file";
  const auto before = folderContents(dir.path());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    std::vector<std::string> args = row.args;
    std::string program = row.program;
    if (root) {
      args.insert(args.begin(), program);
      args.insert(args.begin(), asUser.begin(), asUser.end());
      program = "/usr/bin/setpriv";
    }
    const test_support::ProgramRun r = run(program, args);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
    EXPECT_EQ(folderContents(dir.path()), before);
  }
  fs::permissions(dir.path(), fs::perms::owner_all);
}

// The frames a WAV file's header gives, when its sizes agree with the file (the RIFF size the
// file's length less 8, the data chunk running to the end); -1 otherwise.
long consistentWavFrames(const std::string& b) {
  const auto le32 = [&b](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || le32(4) != b.size() - 8) return -1;
  unsigned blockAlign = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = le32(at + 4);
    if (b.compare(at, 4, "fmt ") == 0 && at + 22 <= b.size()) {
      blockAlign = static_cast<unsigned char>(b[at + 20]) | static_cast<unsigned char>(b[at + 21])
                                                                << 8;
    }
    if (b.compare(at, 4, "data") == 0) {
      if (blockAlign == 0 || at + 8 + size != b.size() || size % blockAlign != 0) return -1;
      return static_cast<long>(size / blockAlign);
    }
    at += 8 + size + (size & 1);
  }
  return -1;
}

// The standard output named as the output is written through, as the stream it is: into a file
// that already holds bytes, the sound follows them, a whole file of its type from there on.
TEST_F(TrvFileSafety, AStandardOutputFileGetsTheSoundWhereItStands) {
  for (const char* type : {"-Osw", "-Osf"}) {
    SCOPED_TRACE(type);
    const std::string out = dir.write("stdout.bin", "HEAD");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = ::open(out.c_str(), O_WRONLY);
      const int null = ::open("/dev/null", O_WRONLY);
      if (fd < 0 || null < 0 || lseek(fd, 0, SEEK_END) != 4 || chdir(dir.path().c_str()) != 0) {
        _exit(98);
      }
      dup2(fd, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execl(TRV_PROGRAM, TRV_PROGRAM, "-Sx.wav", "-A", type, "-Z", "/dev/stdout",
            static_cast<char*>(nullptr));
      _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string bytes = trv_test::readFile(out);
    ASSERT_EQ(bytes.compare(0, 4, "HEAD"), 0);
    if (std::string(type) == "-Osw") {
      EXPECT_EQ(consistentWavFrames(bytes.substr(4)), 22050L) << bytes.size();
    } else {
      SF_INFO info{};
      SNDFILE* f = sf_open(dir.write("s.flac", bytes.substr(4)).c_str(), SFM_READ, &info);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(info.frames, 22050);
      sf_close(f);
      fs::remove(path("s.flac"));
    }
    fs::remove(out);
  }
}

// A run that fails, before processing or in the middle of its input (a FLAC file cut in two),
// leaves a file already under the output's name byte for byte as it was and nothing new; a run
// that a signal ends (interrupt, terminate, hang-up: sent once the run shows progress) completes
// its output with what it processed, names the signal and ends with 128 + its number. The
// structure analysis writes its result only when it completes: a signal cancels it and leaves
// the name as it was. No temporary is ever left beside the output.
TEST_F(TrvFileSafety, FailuresKeepTheOutputThereAndSignalsCompleteIt) {
  constexpr int kRate = 8000;
  constexpr int kSeconds = 60;
  std::vector<double> tone(kRate * kSeconds);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4 * std::sin(0.12 * i);
  sound_writer::writeSound(path("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, tone);
  tone.resize(kRate * 2);
  sound_writer::writeSound(path("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, 1, tone);
  const std::string flac = trv_test::readFile(path("whole.flac"));
  dir.write("cut.flac", flac.substr(0, flac.size() / 2 + 7));
  fs::remove(path("whole.flac"));

  enum class Result { kWav, kSdif, kNone };
  struct Writer {
    std::string name;
    const char* program;
    std::vector<std::string> (*args)(const std::string& in, const std::string& out);
    std::string output;
    Result onSignal;       // what a signal leaves under the output's name
    std::string progress;  // the text after which the signal is sent
    bool terminal;         // progress shows on a terminal only
    int failStatus;
    int interruptStatus;  // the status after Ctrl-C
  };
  const Writer writers[] = {
      {"trv sound", TRV_PROGRAM,
       [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"-S" + in, "-A", "-D2", "-T1", "-Z", out};
       },
       "o.wav", Result::kWav, "Progress: 1.", false, 214, 130},
      {"trv data", TRV_PROGRAM,
       [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"-S" + in,    "-M0.05s", "-Np1", "-Af0",
                                         "fm60,fM400", "-T1",     out};
       },
       "f0.sdif", Result::kSdif, "Progress: 1.", false, 214, 130},
      {"hv7", HV7_PROGRAM,
       [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"-Af0", "-S" + in, out};
       },
       "h.sdif", Result::kSdif, "Processing...", false, 214, 130},
#ifdef OSCORSTRUCTURE_PROGRAM
      {"oscorstructure", OSCORSTRUCTURE_PROGRAM,
       [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"-o", out, in};
       },
       "s.sdif", Result::kNone, "progress:", true, 4, 3},
#endif
  };
  // trv's sound and hv7's and oscorstructure's files again under names of 255 bytes, the longest
  // a name may be: the temporaries beside them take shorter names of their own.
  std::vector<Writer> all(std::begin(writers), std::end(writers));
  for (const Writer& w : writers) {
    if (w.name == "trv data") continue;  // the output file trv's sound has
    Writer named = w;
    const std::string extension = w.output.substr(w.output.rfind('.'));
    named.output = std::string(255 - extension.size(), w.output[0]) + extension;
    named.name += ", a name of 255 bytes";
    all.push_back(named);
  }
  struct Ending {
    const char* name;
    std::string input;
    int signal;                // 0: a failure
    std::string says;          // in the message
    long fileSizeLimit = -1;   // > 0: writes past this many bytes fail, as on a full disk
    bool limitSignal = false;  // SIGXFSZ at its default, as a shell's `ulimit -f` leaves it
    bool groupToo = false;     // the signal to the program and then to its process group
    int second = 0;            // another signal right after the first
  };
  // A FLAC cut in the middle is found when the input is opened, before any output; a file size
  // limit makes the output's writes fail once the run has written part of it, also where the
  // system would end the program for it. A signal sent to the program and to its process group
  // at once, as GNU timeout sends it, is one request; two signals are two, and the second drops
  // the outputs not yet in place, saying so.
  const Ending endings[] = {
      {"failure before processing", "missing.wav", 0, "missing.wav"},
      {"a damaged input", "cut.flac", 0, "failed at frame 4096"},
      {"failure mid-stream", "long.wav", 0, "File too large", 12000},
      {"a file-size limit met", "long.wav", 0, "File too large", 12000, true},
      {"SIGINT", "long.wav", SIGINT, ""},
      {"SIGTERM", "long.wav", SIGTERM, "SIGTERM"},
      {"SIGHUP", "long.wav", SIGHUP, "SIGHUP"},
      {"SIGTERM to the program and its group", "long.wav", SIGTERM, "SIGTERM", -1, false, true},
      {"SIGINT then SIGTERM", "long.wav", SIGINT, "a second signal (SIG", -1, false, false,
       SIGTERM},
  };
  const std::string precious = "the user's own file\n";
  const std::set<std::string> before = folderNames(dir.path());
  for (const Writer& w : all) {
    for (const Ending& e : endings) {
      for (const bool existing : {false, true}) {
        SCOPED_TRACE(w.name + ", " + e.name +
                     (existing ? ", an output there" : ", no output there"));
        if (existing) dir.write(w.output, precious);
        test_support::RunOptions options;
        options.timeLimitMs = 30000;
        options.workingDirectory = dir.path();
        options.terminal = w.terminal;
        options.fileSizeLimitBytes = e.fileSizeLimit;
        options.fileSizeSignal = e.limitSignal;
        if (e.signal != 0) {
          options.interruptOnErr = w.progress;
          options.interruptSignal = e.signal;
          options.interruptGroupToo = e.groupToo;
        }
        if (e.second != 0) {
          options.secondInterruptAfterMs = 0;
          options.secondInterruptSignal = e.second;
        }
        const test_support::ProgramRun r =
            test_support::runProgram(w.program, w.args(e.input, w.output), options);
        ASSERT_FALSE(r.timedOut);
        const bool there = fs::exists(path(w.output));
        const bool written = there && trv_test::readFile(path(w.output)) != precious;
        std::set<std::string> after = folderNames(dir.path());
        after.erase(w.output);
        EXPECT_EQ(after, before);  // nothing else made, no temporary left
        if (e.second != 0) {
          // The two come within microseconds: either may be taken first. The status is the one
          // taken second's, and the line names both in the order they were taken.
          const int first = r.status == 128 + e.second ? e.signal : e.second;
          const int second = first == e.signal ? e.second : e.signal;
          EXPECT_EQ(r.status, 128 + second) << r.err;
          EXPECT_NE(r.err.find(std::string("second signal (") + signalName(first) + ", then " +
                               signalName(second) + ")"),
                    std::string::npos)
              << r.err;
          EXPECT_FALSE(written);
          EXPECT_EQ(there, existing);
        } else if (e.signal == 0 || w.onSignal == Result::kNone) {
          const int status = e.signal == 0        ? w.failStatus
                             : e.signal == SIGINT ? w.interruptStatus
                                                  : 128 + e.signal;
          EXPECT_EQ(r.status, status) << r.err;
          EXPECT_FALSE(written);
          EXPECT_EQ(there, existing);
        } else {
          EXPECT_EQ(r.status, 128 + e.signal) << r.err;
          ASSERT_TRUE(written) << r.err;
          if (w.onSignal == Result::kWav) {
            // Stretched twice, the whole sound would be 120 s; progress showed 1 s of it.
            const long frames = consistentWavFrames(trv_test::readFile(path(w.output)));
            EXPECT_GE(frames, kRate);
            EXPECT_LT(frames, 2L * kRate * kSeconds);
            const test_support::SoundFileHeader h =
                test_support::readSoundFileHeader(trv_test::readFile(path(w.output)));
            EXPECT_EQ(h.problem, "");
            EXPECT_EQ(static_cast<long>(h.samples.size()), frames);
          } else {
            std::vector<test_support::SdifFrame> frames;
            EXPECT_TRUE(test_support::readSdif(path(w.output), frames));  // whole frames only
            for (const test_support::SdifFrame& f : frames) {
              EXPECT_EQ(f.signature, "1FQ0");
              EXPECT_LT(f.time, kSeconds);
            }
          }
        }
        const std::string says = e.signal == SIGINT && e.second == 0
                                     ? (w.onSignal == Result::kNone ? "canceled" : "Interrupted")
                                     : e.says;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        if (e.second == 0) EXPECT_EQ(r.err.find("second signal"), std::string::npos) << r.err;
        // A write that fails names the file.
        if (e.fileSizeLimit > 0) {
          EXPECT_NE(r.err.find(w.output), std::string::npos) << r.err;
        }
        fs::remove(path(w.output));
      }
    }
  }
  // Text and binary data outputs meet a file-size limit as the others do: the file and the reason
  // are named, and the user's file under the name stays.
  for (const char* kind : {"-Oa", "-Ob"}) {
    SCOPED_TRACE(kind);
    dir.write("d.out", precious);
    test_support::RunOptions options;
    options.timeLimitMs = 30000;
    options.workingDirectory = dir.path();
    options.fileSizeLimitBytes = 12000;
    options.fileSizeSignal = true;
    const test_support::ProgramRun r =
        test_support::runProgram(TRV_PROGRAM, {"-Sx.wav", "-A", kind, "d.out"}, options);
    EXPECT_EQ(r.status, 214) << r.err;
    EXPECT_NE(r.err.find("cannot write the output file <d.out>: File too large"), std::string::npos)
        << r.err;
    EXPECT_EQ(trv_test::readFile(path("d.out")), precious);
    std::set<std::string> names = before;
    names.insert("d.out");
    EXPECT_EQ(folderNames(dir.path()), names);  // no temporary left
    fs::remove(path("d.out"));
  }
}

// A signal that comes before processing begins ends the run at once, also while an input or an
// output waits for its peer (a FIFO nobody writes or reads, where the system's open would wait
// for ever) or a slow input keeps the setting up going: nothing is written, the file under the
// output's name stays as it was and the status is 128 + the signal's number. So does one that
// comes while the run waits on a pipe once it has begun: an input (a FIFO or the standard input)
// whose writer stalls in the sound's data, an output (a FIFO or the standard output) whose
// reader has it open but does not read; the run then ends as any run a signal ends.
TEST_F(TrvFileSafety, ASignalBeforeProcessingLeavesTheOutputsAsTheyWere) {
  trv_test::TempDirectory pipes;  // apart, since the folder comparison reads every file
  const std::string wav = trv_test::readFile(path("x.wav"));
  const std::string in = pipes.path() + "/in.wav";
  const std::string out = pipes.path() + "/out.wav";
  const std::string side = pipes.path() + "/stretch.txt";
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    int signal;
    std::size_t written;  // bytes the input FIFO gets before a pause; npos: nobody writes it
    std::string says = " before processing began: no output was written";
    bool standardInput = false;   // the input FIFO is the standard input
    bool standardOutput = false;  // the output FIFO is the standard output
    bool readerHolds = false;     // the output FIFO has a reader that never reads
  };
  const Row rows[] = {
      {"input nobody writes",
       TRV_PROGRAM,
       {"-S" + in, "-A", "-Z", "o.wav"},
       SIGTERM,
       std::string::npos},
      {"input whose writer is silent", TRV_PROGRAM, {"-S" + in, "-A", "-Z", "o.wav"}, SIGTERM, 0},
      {"input that stalls in its header",
       TRV_PROGRAM,
       {"-S" + in, "-A", "-Z", "o.wav"},
       SIGINT,
       20},
      {"output nobody reads", TRV_PROGRAM, {"-Sx.wav", "-A", "-Z", out}, SIGHUP, std::string::npos},
      {"side file nobody writes",
       TRV_PROGRAM,
       {"-Sx.wav", "-D" + side, "-A", "-Z", "o.wav"},
       SIGTERM,
       std::string::npos},
      {"hv7 input nobody writes",
       HV7_PROGRAM,
       {"-Af0", "-S" + in, "o.wav"},
       SIGTERM,
       std::string::npos},
      // The header and 39 frames, then nothing for longer than the run waits: less than one
      // window, so no sample is written (the signal may also come while the run is set up).
      {"input that stalls in its data",
       TRV_PROGRAM,
       {"-S" + in, "-A", "-Z", "o.wav"},
       SIGINT,
       200,
       "Ended by SIGINT before"},
      {"standard input that stalls in its data",
       TRV_PROGRAM,
       {"-A", "-Z", "o.wav"},
       SIGHUP,
       200,
       "Ended by SIGHUP before",
       true},
      {"hv7 input that stalls in its data",
       HV7_PROGRAM,
       {"-Af0", "-S" + in, pipes.path() + "/h.sdif"},
       SIGTERM,
       200,
       "Ended by SIGTERM"},
      // The output is written until the pipe is full, then waits for a reader that never reads.
      {"output a reader holds and never reads",
       TRV_PROGRAM,
       {"-Sx.wav", "-A", "-D2", "-Osrf", "-Z", out},
       SIGTERM,
       std::string::npos,
       "Ended by SIGTERM",
       false,
       false,
       true},
      {"standard output a reader holds and never reads",
       TRV_PROGRAM,
       {"-Sx.wav", "-A", "-D2", "-Z"},
       SIGTERM,
       std::string::npos,
       "Ended by SIGTERM",
       false,
       true,
       true},
  };
  const std::string precious = "the user's own file\n";
  dir.write("o.wav", precious);
  const auto before = folderContents(dir.path());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& fifo : {in, out, side}) {
      fs::remove(fifo);
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    // The stalling writer sends the start of the sound and the rest only once the program has
    // left, which then fails.
    std::thread writer;
    if (row.written != std::string::npos) writer = test_support::writeFifo(in, wav, row.written);
    // A reader that opens the output FIFO and never reads, until the run has ended.
    const int reader = row.readerHolds ? ::open(out.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    test_support::RunOptions options;
    options.timeLimitMs = 20000;
    options.workingDirectory = dir.path();
    options.interruptAfterMs = 400;
    options.interruptSignal = row.signal;
    if (row.standardInput) options.inputFile = in;
    if (row.standardOutput) {
      options.keepOutput = false;
      options.outputFile = out;
    }
    const test_support::ProgramRun r = test_support::runProgram(row.program, row.args, options);
    if (reader >= 0) ::close(reader);
    if (writer.joinable()) writer.join();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 128 + row.signal) << r.err;
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    EXPECT_EQ(folderContents(dir.path()), before);
  }
}

// An in-place run that a signal ends has read its input beyond what it put out (the frames
// still inside the analysis): the file holds the processed part and then the rest of the sound
// from exactly where the processed part ends, so no frame of the user's sound goes missing or
// comes twice between the two, and a line that keeps the duration (a transposition) leaves the
// length of the sound, at whatever moment the signal comes: early, as the first frames are
// written, or later.
TEST_F(TrvFileSafety, AnInterruptedInPlaceRunKeepsTheRestOfTheSound) {
  constexpr int kRate = 48000;
  constexpr int kChannels = 3;
  constexpr int kFrames = kRate * 6;
  std::vector<double> tone(static_cast<std::size_t>(kFrames) * kChannels);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.3 * std::sin((0.05 + 0.01 * static_cast<double>(i % kChannels)) *
                             static_cast<double>(i / kChannels));
  }
  sound_writer::writeSound(path("source.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, kChannels,
                           tone);
  const std::string source = trv_test::readFile(path("source.wav"));
  trv_test::Sound before;
  ASSERT_TRUE(trv_test::readSound(path("source.wav"), before));
  struct Moment {
    int afterMs;           // >= 0: the signal that many milliseconds after the start
    std::string progress;  // else once the run reports this
  };
  // As processing begins the analysis has read input that no frame has yet put out: the rest
  // must start from the sound's first frame.
  const Moment moments[] = {
      {40, ""}, {70, ""}, {100, ""}, {-1, "Processing..."}, {-1, "Progress: 1."}};
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.afterMs >= 0 ? std::to_string(m.afterMs) + " ms" : m.progress);
    dir.write("in.wav", source);
    test_support::RunOptions options;
    options.timeLimitMs = 30000;
    options.workingDirectory = dir.path();
    options.interruptAfterMs = m.afterMs;
    options.interruptOnErr = m.progress;
    options.interruptSignal = SIGTERM;
    const test_support::ProgramRun r = test_support::runProgram(
        TRV_PROGRAM, {"-Sin.wav", "-A", "-trans", "-200", "-T1", "-Z", "-inplace"}, options);
    ASSERT_FALSE(r.timedOut);
    // A signal before the program is ready for it (a slow start, under a sanitizer) ends it as
    // the signal ends any program: before it has opened the file.
    if (r.status == -1) {
      EXPECT_EQ(trv_test::readFile(path("in.wav")), source);
      continue;
    }
    EXPECT_TRUE(r.status == 128 + SIGTERM || r.status == 0) << r.err;
    trv_test::Sound after;
    ASSERT_TRUE(trv_test::readSound(path("in.wav"), after));
    EXPECT_EQ(after.frames(), before.frames());
    ASSERT_EQ(after.samples.size(), before.samples.size());
    // The rest of the sound is its own, sample for sample, up to the end: a frame of it at least
    // (the whole sound when the signal came before the first frame was put out), unless the run
    // had processed it all (a fast machine, a late signal: the complete result).
    const auto kept =
        std::mismatch(after.samples.rbegin(), after.samples.rend(), before.samples.rbegin());
    const std::size_t tail = static_cast<std::size_t>(kept.first - after.samples.rbegin());
    const bool whole = r.err.find("Updating the output file...") != std::string::npos &&
                       tail < static_cast<std::size_t>(kChannels);
    EXPECT_TRUE(tail >= static_cast<std::size_t>(kChannels) || whole) << tail;
    if (m.progress.rfind("Progress", 0) == 0) {
      // A second was transposed.
      const std::size_t second = static_cast<std::size_t>(kRate) * kChannels;
      EXPECT_FALSE(std::equal(after.samples.begin(), after.samples.begin() + second,
                              before.samples.begin()));
    }
  }
  EXPECT_EQ(folderNames(dir.path()).count("in.wav"), 1u);
}

// -Ck processes one channel and keeps the others as they are, on threads of their own. A signal
// while the file is updated lets the update complete: the file holds the whole result. A signal
// before that, with the processed channel stretched, finds no place in the input where the rest
// would follow both that channel and the kept ones: the file keeps its sound, and the run says
// so. Where the processed channel keeps the input's time (a transposition), the rest follows as
// in any in-place run, and the kept channel stays the input's, sample for sample, up to the end.
TEST_F(TrvFileSafety, AStoppedInPlaceRunThatKeepsChannelsIsWholeOrLeavesTheFileAsItWas) {
  constexpr int kRate = 22050;
  constexpr int kFrames = kRate * 2;
  std::vector<double> tones(static_cast<std::size_t>(kFrames) * 2);
  for (std::size_t i = 0; i < tones.size(); i += 2) {
    const double t = static_cast<double>(i / 2) / kRate;
    tones[i] = 0.4 * std::sin(2.0 * M_PI * 440.0 * t);
    tones[i + 1] = 0.4 * std::sin(2.0 * M_PI * 660.0 * t);
  }
  sound_writer::writeSound(path("pair.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, tones);
  const std::string source = trv_test::readFile(path("pair.wav"));
  trv_test::Sound original;
  ASSERT_TRUE(trv_test::readSound(path("pair.wav"), original));

  enum class Left { kWhole, kAsItWas, kRestOfTheInput };
  struct Row {
    std::vector<std::string> line;
    int signal;
    std::string at;  // the signal goes once the run reports this
    Left left;
  };
  const std::vector<std::string> stretched = {"-Ck1", "-A", "-D0.8"};
  const std::vector<std::string> lastStretched = {"-Ck2", "-A", "-D1.5"};
  const std::vector<std::string> transposed = {"-Ck1", "-A", "-trans", "200"};
  const Row rows[] = {
      {stretched, SIGTERM, "Updating the output file...", Left::kWhole},
      {stretched, SIGINT, "Updating the output file...", Left::kWhole},
      {stretched, SIGTERM, "Progress: 1.", Left::kAsItWas},
      {lastStretched, SIGINT, "Progress: 1.", Left::kAsItWas},
      {transposed, SIGTERM, "Progress: 1.", Left::kRestOfTheInput},
  };
  const auto command = [](const std::vector<std::string>& line) {
    std::vector<std::string> args = {"-Sin.wav", "-inplace", "-T1"};
    args.insert(args.end(), line.begin(), line.end());
    args.push_back("-Z");
    return args;
  };
  for (const Row& row : rows) {
    std::string name;
    for (const std::string& word : row.line) name += word + " ";
    SCOPED_TRACE(name + "at " + row.at);
    // The whole result, from a run nothing stops.
    dir.write("in.wav", source);
    ASSERT_EQ(run(TRV_PROGRAM, command(row.line)).status, 0);
    trv_test::Sound whole;
    ASSERT_TRUE(trv_test::readSound(path("in.wav"), whole));

    dir.write("in.wav", source);
    test_support::RunOptions options;
    options.timeLimitMs = 30000;
    options.workingDirectory = dir.path();
    options.interruptOnErr = row.at;
    options.interruptSignal = row.signal;
    const test_support::ProgramRun r =
        test_support::runProgram(TRV_PROGRAM, command(row.line), options);
    ASSERT_FALSE(r.timedOut);
    trv_test::Sound after;
    ASSERT_TRUE(trv_test::readSound(path("in.wav"), after));
    const int stopped = 128 + row.signal;
    // A run that had processed all of its input before the signal reached it holds the whole
    // result, with the signal's status or, once the file was in place, its own.
    const bool isWhole = after.samples == whole.samples;
    if (row.left == Left::kWhole || (isWhole && r.status != 214)) {
      EXPECT_TRUE(r.status == stopped || r.status == 0) << r.err;
      EXPECT_TRUE(isWhole);
    } else if (row.left == Left::kAsItWas) {
      EXPECT_EQ(r.status, 214) << r.err;
      EXPECT_NE(r.err.find("keeps its sound: a run stopped before its end cannot join the rest of "
                           "the file both to channel " +
                           row.line[0].substr(3)),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("the sound file <in.wav> is left as it was"), std::string::npos)
          << r.err;
      EXPECT_TRUE(trv_test::readFile(path("in.wav")) == source);
    } else {
      EXPECT_EQ(r.status, stopped) << r.err;
      ASSERT_EQ(after.frames(), original.frames());
      // The kept channel is the input's; the processed one holds the transposed second and then
      // the input's own sound, up to its last frame.
      EXPECT_TRUE(after.channel(1) == original.channel(1));
      const std::vector<double> processed = after.channel(0);
      const std::vector<double> input = original.channel(0);
      EXPECT_FALSE(std::equal(processed.begin(), processed.begin() + kRate, input.begin()));
      const auto kept = std::mismatch(processed.rbegin(), processed.rend(), input.rbegin());
      EXPECT_GT(kept.first - processed.rbegin(), 0);
    }
    EXPECT_EQ(folderNames(dir.path()).count("in.wav"), 1u);
  }
}

// What cannot be replaced by name in one step is refused before anything is written, naming
// the input and why: a FIFO (opened without waiting for a writer), a folder, a link that leads
// nowhere, the standard input (a pipe, or a device); every file of the folder stays as it was.
TEST_F(TrvFileSafety, AnInPlaceRunRefusesWhatItCannotReplaceAndChangesNothing) {
  ASSERT_EQ(::mkfifo(path("fifo.wav").c_str(), 0600), 0);
  fs::create_directory(path("folder.wav"));
  fs::create_symlink("nothing.wav", path("dangling.wav"));
  const std::string sound = trv_test::readFile(path("x.wav"));
  struct Row {
    std::string input;
    const std::string* piped;  // standard input's bytes; null: /dev/null
    std::string says;
  };
  const Row rows[] = {
      {"fifo.wav", nullptr,
       "in-place processing replaces a sound file by its name, and <fifo.wav> is not a regular "
       "file"},
      {"folder.wav", nullptr, "cannot open the sound file <folder.wav>"},
      {"dangling.wav", nullptr, "is a symbolic link that leads to no file"},
      {"stdin", &sound, "in-place processing needs an input that can seek, but <stdin> cannot"},
      {"stdin", nullptr,
       "in-place processing replaces a sound file by its name, and <stdin> is not a regular "
       "file"},
  };
  // The folder's names, and the bytes of its regular files (a FIFO is not read).
  const auto state = [this] {
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const bool plain = entry.is_regular_file() && !entry.is_symlink();
      all[entry.path().filename().string()] =
          plain ? trv_test::readFile(entry.path().string()) : "";
    }
    return all;
  };
  const auto before = state();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    test_support::RunOptions options;
    options.timeLimitMs = 20000;
    options.workingDirectory = dir.path();
    options.pipedInput = row.piped;
    const test_support::ProgramRun r =
        test_support::runProgram(TRV_PROGRAM, {"-S" + row.input, "-inplace", "-A", "-Z"}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    EXPECT_EQ(state(), before);
  }
}

// The in-place result replaces the user's file: the file's texts, broadcast record, cue points
// and instrument record come back with it, while its sound is the processed one.
TEST_F(TrvFileSafety, AnInPlaceResultKeepsTheMetadataOfTheFileItReplaces) {
  constexpr int kRate = 22050;
  std::vector<double> tone(kRate / 2);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4 * std::sin(0.05 * i);
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path("in.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  const std::map<int, std::string> texts = {
      {SF_STR_TITLE, "a title"}, {SF_STR_ARTIST, "an artist"}, {SF_STR_COMMENT, "a comment"}};
  for (const auto& [kind, text] : texts) ASSERT_EQ(sf_set_string(f, kind, text.c_str()), 0);
  SF_BROADCAST_INFO_VAR(64) broadcast{};
  std::snprintf(broadcast.description, sizeof broadcast.description, "%s", "a description");
  std::snprintf(broadcast.originator, sizeof broadcast.originator, "%s", "an originator");
  const std::string history = "A=PCM,F=22050,W=16,M=mono,T=a test\r\n";
  std::snprintf(broadcast.coding_history, sizeof broadcast.coding_history, "%s", history.c_str());
  broadcast.coding_history_size = static_cast<std::uint32_t>(history.size());
  ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
  SF_CUES_VAR(2) cues{};
  cues.cue_count = 2;
  cues.cue_points[0].indx = 1;
  cues.cue_points[0].position = 1000;
  cues.cue_points[0].sample_offset = 1000;
  std::snprintf(cues.cue_points[0].name, sizeof cues.cue_points[0].name, "%s", "first");
  cues.cue_points[1].indx = 2;
  cues.cue_points[1].position = 5000;
  cues.cue_points[1].sample_offset = 5000;
  std::snprintf(cues.cue_points[1].name, sizeof cues.cue_points[1].name, "%s", "second");
  ASSERT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
  SF_INSTRUMENT instrument{};
  instrument.basenote = 57;
  instrument.velocity_hi = 127;
  instrument.key_hi = 127;
  instrument.loop_count = 1;
  instrument.loops[0].mode = SF_LOOP_FORWARD;
  instrument.loops[0].start = 100;
  instrument.loops[0].end = 900;
  instrument.loops[0].count = 3;
  ASSERT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
  ASSERT_EQ(sf_writef_double(f, tone.data(), static_cast<sf_count_t>(tone.size())),
            static_cast<sf_count_t>(tone.size()));
  sf_close(f);

  const test_support::ProgramRun r = run(TRV_PROGRAM, {"-Sin.wav", "-inplace", "-A", "-D2", "-Z"});
  ASSERT_EQ(r.status, 0) << r.err;
  SF_INFO got{};
  f = sf_open(path("in.wav").c_str(), SFM_READ, &got);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(got.format, info.format);
  EXPECT_NEAR(static_cast<double>(got.frames), 2.0 * tone.size(), 0.01 * tone.size());
  for (const auto& [kind, text] : texts) {
    const char* back = sf_get_string(f, kind);
    EXPECT_EQ(back != nullptr ? std::string(back) : "<none>", text) << kind;
  }
  SF_BROADCAST_INFO_VAR(1024) broadcastBack{};
  ASSERT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &broadcastBack, sizeof broadcastBack), SF_TRUE);
  EXPECT_STREQ(broadcastBack.description, "a description");
  EXPECT_STREQ(broadcastBack.originator, "an originator");
  // The library may add a line of its own: the file's history comes first.
  const std::size_t historyBack =
      std::min<std::size_t>(broadcastBack.coding_history_size, sizeof broadcastBack.coding_history);
  EXPECT_EQ(std::string(broadcastBack.coding_history, historyBack).substr(0, history.size()),
            history);
  SF_CUES_VAR(2) cuesBack{};
  ASSERT_EQ(sf_command(f, SFC_GET_CUE, &cuesBack, sizeof cuesBack), SF_TRUE);
  ASSERT_EQ(cuesBack.cue_count, 2u);
  EXPECT_EQ(cuesBack.cue_points[0].sample_offset, 1000u);
  EXPECT_EQ(cuesBack.cue_points[1].sample_offset, 5000u);
  SF_INSTRUMENT instrumentBack{};
  ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &instrumentBack, sizeof instrumentBack), SF_TRUE);
  EXPECT_EQ(instrumentBack.basenote, 57);
  ASSERT_EQ(instrumentBack.loop_count, 1);
  EXPECT_EQ(instrumentBack.loops[0].start, 100u);
  EXPECT_EQ(instrumentBack.loops[0].end, 900u);
  sf_close(f);
}

// What a run left under the names of its output, against what was there before and what the
// run makes when it completes.
enum class Left { kAsBefore, kWhole, kPartial, kBroken };

const char* leftName(Left left) {
  switch (left) {
    case Left::kAsBefore:
      return "as before";
    case Left::kWhole:
      return "the whole result";
    case Left::kPartial:
      return "a complete file of what was processed";
    default:
      return "a broken file";
  }
}

// The samples of a file of the output's kind, decoded in the test from the public formats (WAV,
// Sound Designer II's plain big-endian 16-bit data, SDIF's frames as their times and values; a
// FLAC stream, whose coding is beyond a test's decoder, through the sound-file library); false
// when the file is not whole.
bool decodeOutput(const std::string& kind, const std::string& bytes, std::vector<double>& out) {
  out.clear();
  if (kind == "flac") {
    trv_test::TempDirectory scratch;
    SF_INFO info{};
    SNDFILE* f = sf_open(scratch.write("f.flac", bytes).c_str(), SFM_READ, &info);
    if (f == nullptr || (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC) {
      if (f != nullptr) sf_close(f);
      return false;
    }
    double block[4096];
    for (sf_count_t n; (n = sf_read_double(f, block, 4096)) > 0;)
      out.insert(out.end(), block, block + n);
    const bool whole = sf_error(f) == SF_ERR_NO_ERROR;
    sf_close(f);
    return whole;
  }
  if (kind == "wav") {
    if (consistentWavFrames(bytes) < 0) return false;
    const test_support::SoundFileHeader h = test_support::readSoundFileHeader(bytes);
    out = h.samples;
    return h.problem.empty();
  }
  if (kind == "sd2") {
    if (bytes.size() % 2 != 0) return false;
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
      const auto v = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                               static_cast<unsigned char>(bytes[at + 1]));
      out.push_back(v / 32768.0);
    }
    return true;
  }
  trv_test::TempDirectory scratch;
  const std::string path = scratch.write("f.sdif", bytes);
  std::vector<test_support::SdifFrame> frames;
  if (!test_support::readSdif(path, frames)) return false;
  for (const test_support::SdifFrame& f : frames) {
    out.push_back(f.time);
    for (const test_support::SdifMatrix& m : f.matrices) {
      out.insert(out.end(), m.values.begin(), m.values.end());
    }
  }
  return true;
}

// The frames two sounds share at their ends.
std::size_t commonTail(const std::vector<double>& a, const std::vector<double>& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  return n;
}

// Every way a run ends, for every kind of output (the input itself with -inplace, WAV, FLAC
// (whose header the sound-file library writes with the first samples), Sound Designer II with
// its resource fork, SDIF from trv and from hv7): a damaged input, a disk that
// fills while the sound is processed or while the result is written (a file size limit: the
// writes fail with EFBIG), one signal, two signals at random moments and two runs at once on the
// same output. Afterwards the output's names hold either what was there before, byte for byte,
// or a whole file: the complete result, or after a signal what was processed (in place, followed
// by the rest of the input from where the processed part ends, so that the result never loses a
// stretch of the sound). A Sound Designer II file and its fork are replaced together or not at
// all, no temporary is left, a failure says the input is left as it was, and of two in-place
// runs at once one refuses at once or the second works on the first's result: neither one's
// work is dropped while it reports success.
TEST_F(TrvFileSafety, NoEndingLeavesAPartOfAFileATemporaryOrAMixOfTwoRuns) {
  constexpr int kRate = 22050;
  constexpr int kFrames = kRate * 3 / 2;
  std::vector<double> sweep(kFrames);
  for (int i = 0; i < kFrames; ++i) sweep[i] = 0.4 * std::sin(0.02 * i + 2e-6 * i * i);
  // Floats: the in-place result is then longer than its raw temporary only by its header, so a
  // limit just below the result's size fails its last write.
  sound_writer::writeSound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 1, sweep);
  const std::string input = trv_test::readFile(path("in.wav"));
  sound_writer::writeSound(path("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, 1, sweep);
  const std::string flac = trv_test::readFile(path("whole.flac"));
  fs::remove(path("whole.flac"));
  const std::string cutFlac = flac.substr(0, flac.size() / 2 + 7);

  struct Output {
    const char* name;
    const char* program;
    std::vector<std::string> args;   // {} stands for the input's name
    std::vector<std::string> other;  // another run of it, for two runs at once
    std::vector<std::string> files;  // the output's names; the first holds the data
    std::string kind;                // "wav", "flac", "sd2" or "sdif"
    bool inPlace;
  };
  const std::string in = "{in}";
  const Output outputs[] = {
      {"-inplace",
       TRV_PROGRAM,
       {"-S" + in, "-inplace", "-A", "-D2", "-Z"},
       {"-S" + in, "-inplace", "-A", "-D1.5", "-Z"},
       {"in.wav"},
       "wav",
       true},
      {"WAV",
       TRV_PROGRAM,
       {"-S" + in, "-A", "-D2", "-Z", "o.wav"},
       {"-S" + in, "-A", "-D1.5", "-Z", "o.wav"},
       {"o.wav"},
       "wav",
       false},
      {"FLAC",
       TRV_PROGRAM,
       {"-S" + in, "-A", "-D2", "-Z", "o.flac"},
       {"-S" + in, "-A", "-D1.5", "-Z", "o.flac"},
       {"o.flac"},
       "flac",
       false},
      {"SD2",
       TRV_PROGRAM,
       {"-S" + in, "-A", "-D2", "-Oss16", "-Z", "o.sd2"},
       {"-S" + in, "-A", "-D1.5", "-Oss16", "-Z", "o.sd2"},
       {"o.sd2", "._o.sd2"},
       "sd2",
       false},
      {"trv SDIF",
       TRV_PROGRAM,
       {"-S" + in, "-M0.05s", "-Np1", "-Af0", "fm60,fM400", "f.sdif"},
       {"-S" + in, "-M0.05s", "-Np1", "-Af0", "fm90,fM300", "f.sdif"},
       {"f.sdif"},
       "sdif",
       false},
      {"hv7 SDIF",
       HV7_PROGRAM,
       {"-Af0", "-S" + in, "h.sdif"},
       {"-Af0", "-S" + in, "--f0min=90", "h.sdif"},
       {"h.sdif"},
       "sdif",
       false},
  };
  const auto argsFor = [&in](std::vector<std::string> args, const std::string& sound) {
    for (std::string& a : args) {
      const std::size_t at = a.find(in);
      if (at != std::string::npos) a.replace(at, in.size(), sound);
    }
    return args;
  };
  const std::string precious = "the user's own file\n";
  // What a run left: the output's files now, and what they were before.
  const auto contents = [this](const Output& o) {
    std::vector<std::string> all;
    for (const std::string& f : o.files) {
      all.push_back(fs::exists(path(f)) ? trv_test::readFile(path(f)) : std::string("<none>"));
    }
    return all;
  };

  std::mt19937 draw(20240613);
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.name);
    // The whole results, made in a folder of their own, and how long a run takes.
    std::vector<double> whole[2];
    double runMs = 0.0;
    long wholeSize = 0;  // bytes of the whole result's data file
    {
      for (int variant = 0; variant < 2; ++variant) {
        trv_test::TempDirectory ref;
        ref.write("in.wav", input);
        test_support::RunOptions options;
        options.timeLimitMs = 30000;
        options.workingDirectory = ref.path();
        const auto start = std::chrono::steady_clock::now();
        const test_support::ProgramRun r = test_support::runProgram(
            o.program, argsFor(variant == 0 ? o.args : o.other, "in.wav"), options);
        runMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string made = trv_test::readFile(ref.path() + "/" + o.files[0]);
        ASSERT_TRUE(decodeOutput(o.kind, made, whole[variant]));
        ASSERT_FALSE(whole[variant].empty());
        if (variant == 0) wholeSize = static_cast<long>(made.size());
      }
    }
    std::vector<double> original;
    ASSERT_TRUE(decodeOutput("wav", input, original));
    // Measures what the run left.
    const auto judge = [&](const std::vector<std::string>& before,
                           const std::vector<std::string>& after) {
      if (after == before) return Left::kAsBefore;
      // The files of an output are replaced together.
      for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i] || after[i] == "<none>") return Left::kBroken;
      }
      std::vector<double> got;
      if (!decodeOutput(o.kind, after[0], got)) return Left::kBroken;
      if (got == whole[0] || got == whole[1]) return Left::kWhole;
      if (!o.inPlace) return Left::kPartial;
      // In place: the processed part, twice as long as the stretch of the input it stands for
      // (within the analysis window), then the rest of the input.
      const std::size_t tail = commonTail(got, original);
      const double processed = static_cast<double>(got.size() - tail);
      const double stood = static_cast<double>(original.size() - tail);
      return std::fabs(processed - 2.0 * stood) <= 2048.0 ? Left::kPartial : Left::kBroken;
    };

    struct Ending {
      std::string name;
      std::string sound;
      long fileSizeLimit;  // > 0: writes past this many bytes fail
      int signal;          // 0: none
      std::string at;      // not empty: the first signal goes once the run says this
      int firstMs;         // else that many milliseconds after the start
      int secondMs;        // >= 0: the second signal that many milliseconds after the first
      bool twoRuns;
    };
    const auto randomMs = [&draw](int most) {
      return std::uniform_int_distribution<int>(0, most)(draw);
    };
    // The disk fills half-way through the output, or at its last bytes (in place, the raw
    // temporary of the processed frames is then complete: the result fails as it is written).
    // The second signal comes at random, or soon after the first as the output is completed
    // (in place, as the result is written).
    const std::string completing = o.inPlace ? "Updating the output file..." : "Processing...";
    std::vector<Ending> endings = {
        {"a damaged input", "cut.flac", -1, 0, "", -1, -1, false},
        {"a full disk while processing", "in.wav", wholeSize / 2, 0, "", -1, -1, false},
        {"a full disk while the result is written", "in.wav", wholeSize - 20, 0, "", -1, -1, false},
        {"one signal", "in.wav", -1, SIGTERM, "Processing...", -1, -1, false},
        {"two signals as the output is completed", "in.wav", -1, SIGINT, completing, -1,
         randomMs(3), false},
        {"two runs at once", "in.wav", -1, 0, "", -1, -1, true},
    };
    // Signals whose default action ends a program: it ends so, and leaves no temporary, and a
    // file and its resource fork replaced together or not at all.
    endings.push_back(
        {"SIGPIPE as the output is completed", "in.wav", -1, SIGPIPE, completing, -1, -1, false});
    // (SIGQUIT takes the same way; a sanitizer build, many times slower, tries SIGPIPE alone.)
    if (!kSanitized) {
      endings.push_back(
          {"SIGQUIT while processing", "in.wav", -1, SIGQUIT, "Processing...", -1, -1, false});
    }
    // Each ending signal once (a sanitizer build, many times slower, draws one moment only).
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      if (kSanitized && signal != SIGINT) break;
      endings.push_back({"two signals at random moments", "in.wav", -1, signal, "",
                         randomMs(static_cast<int>(runMs)), randomMs(40), false});
    }

    for (const Ending& e : endings) {
      SCOPED_TRACE(e.name + (e.secondMs >= 0 ? " (" + std::to_string(e.firstMs) + " ms, then " +
                                                   std::to_string(e.secondMs) + " ms later)"
                                             : std::string()));
      // The input, and the user's files under the output's names.
      dir.write("in.wav", input);
      dir.write("cut.flac", cutFlac);
      if (!o.inPlace) {
        for (const std::string& f : o.files) dir.write(f, precious);
      }
      std::vector<std::string> files = o.files;
      if (o.inPlace) files = {e.sound};
      const Output subject = {o.name, o.program, o.args, o.other, files, o.kind, o.inPlace};
      const std::vector<std::string> before = contents(subject);
      const std::set<std::string> namesBefore = folderNames(dir.path());

      test_support::RunOptions options;
      options.timeLimitMs = 30000;
      options.workingDirectory = dir.path();
      options.fileSizeLimitBytes = e.fileSizeLimit;
      if (e.signal != 0) {
        options.interruptSignal = e.signal;
        options.interruptOnErr = e.at;
        if (e.at.empty()) options.interruptAfterMs = e.firstMs;
        options.secondInterruptAfterMs = e.secondMs;
        // Another signal: the first one again so soon would be the same request.
        options.secondInterruptSignal = nextEndingSignal(e.signal);
      }
      const std::vector<std::string> args = argsFor(o.args, e.sound);
      test_support::ProgramRun r, second;
      if (e.twoRuns) {
        std::thread other([&] {
          second = test_support::runProgram(o.program, argsFor(o.other, e.sound), options);
        });
        r = test_support::runProgram(o.program, args, options);
        other.join();
      } else {
        r = test_support::runProgram(o.program, args, options);
      }
      ASSERT_FALSE(r.timedOut || second.timedOut);
      const std::vector<std::string> after = contents(subject);
      const Left left = judge(before, after);
      EXPECT_EQ(folderNames(dir.path()), namesBefore) << "a temporary is left";

      if (e.sound == "cut.flac" || e.fileSizeLimit != -1) {
        EXPECT_EQ(r.status, 214) << r.err;
        EXPECT_EQ(left, Left::kAsBefore) << leftName(left);
        if (o.inPlace && e.fileSizeLimit != -1) {
          EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
          EXPECT_NE(r.err.find("the sound file <in.wav> is left as it was"), std::string::npos)
              << r.err;
        }
      } else if (e.twoRuns) {
        const bool refused = r.status != 0 || second.status != 0;
        if (o.inPlace && refused) {
          // The one that found the file held changed nothing and said so; the other's result
          // is whole.
          const test_support::ProgramRun& off = r.status != 0 ? r : second;
          EXPECT_EQ(off.status, 214) << off.err;
          EXPECT_NE(off.err.find("another run is processing <in.wav> in place"), std::string::npos)
              << off.err;
          EXPECT_EQ((r.status != 0 ? second : r).status, 0);
          EXPECT_EQ(left, Left::kWhole) << leftName(left);
        } else if (o.inPlace) {
          // One after the other: the second worked on the first's result, three times as long
          // as the input (2 x 1.5).
          std::vector<double> got;
          ASSERT_TRUE(decodeOutput("wav", after[0], got));
          EXPECT_NEAR(static_cast<double>(got.size()), 3.0 * kFrames, 4096.0);
        } else {
          // Each replaces the output whole; the last one to finish wins.
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(second.status, 0) << second.err;
          EXPECT_EQ(left, Left::kWhole) << leftName(left);
        }
      } else {
        // A signal: it ends the run with 128 + its number, unless the run had ended before, or
        // had not yet begun (the signal then ends the process before it has touched a file). A
        // signal that ends a program as its default action leaves the files as they were, or
        // whole when it came as they were put in place (the renaming completes first).
        const bool fatal = e.signal == SIGPIPE || e.signal == SIGQUIT;
        const bool second = e.secondMs >= 0 && r.status == 128 + nextEndingSignal(e.signal);
        EXPECT_TRUE(r.status == 0 || r.status == 128 + e.signal || second || r.status == -1)
            << r.status << "\n"
            << r.err;
        // A second signal that drops the outputs says so, naming both.
        if (second) {
          EXPECT_NE(
              r.err.find(std::string("Ended at once by a second signal (") + signalName(e.signal) +
                         ", then " + signalName(nextEndingSignal(e.signal)) + ")"),
              std::string::npos)
              << r.err;
        }
        if (r.status == -1 && fatal) {
          EXPECT_TRUE(left == Left::kAsBefore || left == Left::kWhole) << leftName(left);
        } else if (r.status == -1) {
          EXPECT_EQ(left, Left::kAsBefore) << leftName(left);
        } else if (r.status == 0) {
          EXPECT_EQ(left, Left::kWhole) << leftName(left);
        } else {
          EXPECT_NE(left, Left::kBroken) << r.err;
        }
        // One signal once processing has begun completes the output with what was processed
        // (in place that may be nothing, the file then holding the input's samples again). One
        // that comes before the first sample is written leaves the file as it was, and says so:
        // a file of no sample is no sound several readers open.
        if (e.secondMs < 0 && !o.inPlace && !fatal) {
          const bool beforeAnySample =
              r.err.find("before any sample was written: the sound output was not made") !=
              std::string::npos;
          if (beforeAnySample) {
            EXPECT_EQ(left, Left::kAsBefore) << r.err;
          } else {
            EXPECT_NE(left, Left::kAsBefore) << r.err;
          }
        }
      }
      for (const std::string& f : files) fs::remove(path(f));
    }
  }
}

}  // namespace

namespace {

// Under an address-space limit (memory, and the stacks of threads, run out at some point of a
// run, wherever that is), every program completes its output whole or fails with a non-zero
// status and a text that says what ran out, and the file under the output's name stays as it
// was; nothing is left beside it and no program aborts. Limits from just above what the programs
// need to load to what they need to complete, for trv, hv7 and the structure analysis.
TEST_F(TrvFileSafety, AMemoryLimitEndsARunSayingSoAndKeepsTheFileThere) {
  if (kSanitized || ::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP();
  // A second of five channels of 88.2 kHz floats: the threads' frames and queues take the most.
  constexpr int kRate = 88200;
  constexpr int kFrames = kRate;
  std::vector<double> sound(static_cast<std::size_t>(kFrames) * 5);
  for (std::size_t i = 0; i < sound.size(); ++i) {
    sound[i] = 0.2 * std::sin(2 * 3.141592653589793 * 220.0 * static_cast<double>(i % 5 + 1) *
                              static_cast<double>(i / 5) / kRate);
  }
  sound_writer::writeSound(path("p5.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 5, sound);
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    const char* output;
    std::string kind;
    int stepMb;  // between two limits tried
  };
  std::vector<Row> rows = {
      {"trv", TRV_PROGRAM, {"-Sp5.wav", "-A", "-D1.3", "-Z", "o.wav"}, "o.wav", "wav", 2},
      {"hv7", HV7_PROGRAM, {"-Af0", "-Sp5.wav", "h.sdif"}, "h.sdif", "sdif", 4},
#ifdef OSCORSTRUCTURE_PROGRAM
      {"oscorstructure",
       OSCORSTRUCTURE_PROGRAM,
       {"-q", "-o", "s.sdif", "p5.wav"},
       "s.sdif",
       "sdif",
       4},
#endif
  };
  const std::string precious = "the user's own file\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(path(row.output));
    ASSERT_EQ(run(row.program, row.args).status, 0);
    std::vector<double> whole;
    ASSERT_TRUE(decodeOutput(row.kind, trv_test::readFile(path(row.output)), whole));
    const std::set<std::string> namesBefore = folderNames(dir.path());
    // The limits that ran the program out of something: without one the range tests nothing of
    // the kind.
    int ranOut = 0;
    for (int megabytes = 30; megabytes <= 64; megabytes += row.stepMb) {
      SCOPED_TRACE(std::to_string(megabytes) + " MB");
      dir.write(row.output, precious);
      std::vector<std::string> args = {"--as=" + std::to_string(megabytes) + "000000", row.program};
      args.insert(args.end(), row.args.begin(), row.args.end());
      test_support::RunOptions options;
      options.timeLimitMs = 60000;
      options.workingDirectory = dir.path();
      const test_support::ProgramRun r =
          test_support::runProgram("/usr/bin/prlimit", args, options);
      // Too little to load the program's libraries: it never ran.
      if (r.status == 127 &&
          r.err.find("error while loading shared libraries") != std::string::npos)
        continue;
      const std::string left = trv_test::readFile(path(row.output));
      EXPECT_EQ(folderNames(dir.path()), namesBefore) << "a temporary is left";
      if (r.status == 0) {
        std::vector<double> got;
        EXPECT_TRUE(decodeOutput(row.kind, left, got) && got == whole) << "a partial result";
        continue;
      }
      EXPECT_GT(r.status, 0) << "ended by a signal\n" << r.err;
      // A failure's status (214 for trv and hv7), never 128 + a signal (134: an abort).
      EXPECT_TRUE(r.status < 128 || r.status == 214) << r.status << "\n" << r.err;
      EXPECT_EQ(left, precious);
      const bool saysSo = r.err.find("out of memory") != std::string::npos ||
                          r.err.find("gives no memory or no thread") != std::string::npos;
      EXPECT_TRUE(saysSo) << r.err;
      if (saysSo) ++ranOut;
      for (const char* inside : {"without a description", "bad_alloc", "general:", "what()"}) {
        EXPECT_EQ(r.err.find(inside), std::string::npos) << r.err;
      }
    }
    EXPECT_GT(ranOut, 0) << "no limit tried ran the program out of memory";
  }
}

}  // namespace
