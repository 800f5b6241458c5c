// epochscan run as users run it: the built program with the hv7 and the directory script the
// build puts beside it, each run under a time and a memory limit. Sound files whose header sizes
// run past their end, rates, samples and lengths it refuses, files of several channels, outputs
// that are the input under another name, and failed runs, which leave nothing they created.
// Step files are read with a decoder of the SDIF layout written for the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "epochscan/tests/test_support.h"
#include "epochscan/tests/voice_generator.h"
#include "tests/support/fifo_writer.h"
#include "tests/support/program_run.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_measures.h"

namespace fs = std::filesystem;

namespace {

using epochscan_test::read_text;
using epochscan_test::TempDir;
using epochscan_test::write_text;

constexpr int kRate = 44100;

test_support::ProgramRun epochscan(const std::vector<std::string>& args, const std::string& cwd) {
  test_support::RunOptions options;
  options.timeLimitMs = 120000;
  options.memoryLimitMb = 1024;
  options.workingDirectory = cwd;
  return test_support::runProgram(EPOCHSCAN_PROGRAM, args, options);
}

// A program that starts epochscan (args[0], with its own arguments first), run in `cwd`.
test_support::ProgramRun epochscan_as_other_user(const std::vector<std::string>& args,
                                             const std::string& cwd) {
  test_support::RunOptions options;
  options.timeLimitMs = 120000;
  options.workingDirectory = cwd;
  return test_support::runProgram(args[0], std::vector<std::string>(args.begin() + 1, args.end()),
                                  options);
}

// `seconds` of a voice gliding from 120 to 160 Hz.
std::vector<double> voice(double seconds) {
  return epochscan_test::generate(kRate, seconds, 120, 160).samples;
}

// Writes `channels` interleaved (one vector per channel, all of one length).
void write_channels(const std::string& path, const std::vector<std::vector<double>>& channels,
                    int format) {
  trv_test::Sound sound;
  sound.channels = static_cast<int>(channels.size());
  sound.sampleRate = kRate;
  for (std::size_t i = 0; i < channels[0].size(); ++i) {
    for (const std::vector<double>& c : channels) sound.samples.push_back(c[i]);
  }
  ASSERT_TRUE(trv_test::writeSound(path, sound, format)) << path;
}

// Overwrites the 32-bit field `offset` bytes after the first occurrence of `marker` (at the
// file's start when `marker` is empty).
void put32(std::string& bytes, const std::string& marker, std::size_t offset, std::uint32_t value,
           bool big_endian) {
  const std::size_t at = (marker.empty() ? 0 : bytes.find(marker)) + offset;
  ASSERT_NE(bytes.find(marker), std::string::npos) << marker;
  ASSERT_LE(at + 4, bytes.size());
  for (int k = 0; k < 4; ++k) {
    const int shift = big_endian ? 24 - 8 * k : 8 * k;
    bytes[at + static_cast<std::size_t>(k)] = static_cast<char>((value >> shift) & 0xff);
  }
}

// The data frames of a step file; fails the test when it is no SDIF file.
std::vector<test_support::SdifFrame> frames_of(const std::string& path) {
  std::vector<test_support::SdifFrame> frames;
  EXPECT_TRUE(test_support::readSdif(path, frames)) << path;
  return frames;
}

// The frames of two step files are the same, time for time and value for value.
void expect_same_frames(const std::vector<test_support::SdifFrame>& got,
                        const std::vector<test_support::SdifFrame>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].time, expected[i].time);
    ASSERT_EQ(got[i].matrices.size(), expected[i].matrices.size());
    for (std::size_t m = 0; m < got[i].matrices.size(); ++m) {
      EXPECT_EQ(got[i].matrices[m].values, expected[i].matrices[m].values);
    }
  }
}

// An SDIF file of 1FQ0 frames, each with a 1 x 1 matrix of 64-bit floats: (time, f0); with a
// second track, two streams as hv7 writes them for two channels, their frames side by side. With
// more `columns`, the f0 is followed by a confidence, a score and an amplitude (0.9, 0.8, 0.05),
// as trv writes them; further `rows` hold other candidates (the f0 times 2, 3 ...).
std::string f0_sdif(const std::vector<std::pair<double, double>>& frames,
                    const std::vector<std::pair<double, double>>& second = {}, int columns = 1,
                    int rows = 1) {
  const auto be32 = [](std::uint32_t v) {
    std::string b(4, '\0');
    for (int k = 0; k < 4; ++k) b[k] = static_cast<char>((v >> (24 - 8 * k)) & 0xff);
    return b;
  };
  const auto be64 = [&be32](double d) {
    std::uint64_t v = 0;
    std::memcpy(&v, &d, 8);
    return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
  };
  std::string bytes = "SDIF" + be32(8) + be32(3) + be32(0);
  const double extra[] = {0.9, 0.8, 0.05};
  const auto frame = [&](double time, double f0, std::uint32_t stream) {
    const auto values = static_cast<std::uint32_t>(rows * columns);
    bytes += "1FQ0" + be32(32 + 8 * values) + be64(time) + be32(stream) + be32(1);
    bytes += "1FQ0" + be32(8) + be32(static_cast<std::uint32_t>(rows)) +
             be32(static_cast<std::uint32_t>(columns));
    for (int r = 0; r < rows; ++r) {
      bytes += be64(f0 * (r + 1));
      for (int c = 1; c < columns; ++c) bytes += be64(extra[c - 1]);
    }
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frame(frames[i].first, frames[i].second, 0);
    if (i < second.size()) frame(second[i].first, second[i].second, 1);
  }
  return bytes;
}

// The names in a folder.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

std::set<std::string> step_files(const std::string& base, const std::vector<std::string>& kinds) {
  std::set<std::string> names = {"history"};
  for (const std::string& k : kinds) names.insert(base + "." + k + ".sdif");
  return names;
}

// A step file's bytes with the time of the run in its header (a name-value "Time" entry of fixed
// width) blanked, so that the files of two runs compare byte for byte.
std::string without_run_time(std::string bytes) {
  const std::size_t at = bytes.find("Time\t");
  if (at == std::string::npos) return bytes;
  for (std::size_t k = at + 5; k < bytes.size() && bytes[k] != ';'; ++k) bytes[k] = '-';
  return bytes;
}

// Header fields that claim more than the file holds: the whole sound is read, to its last frame,
// in bounded time (hv7 reads the same file).
TEST(EpochscanProgram, SizesPastTheFileEndAreReadToTheFileEnd) {
  TempDir dir;
  const std::vector<double> x = voice(0.5);
  write_channels(dir / "w.wav", {x}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  write_channels(dir / "a.aif", {x}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  const std::string wav = read_text(dir / "w.wav");
  const std::string aiff = read_text(dir / "a.aif");
  struct Field {
    const char* marker;
    std::uint32_t value;
  };
  struct Case {
    const char* name;
    bool is_aiff;
    std::vector<Field> fields;
  };
  const std::uint32_t riff_plus_1e9 = static_cast<std::uint32_t>(wav.size() - 8 + 1000000000);
  const Case cases[] = {
      {"riff7ff.wav", false, {{"RIFF", 0x7FFFFFF0u}}},
      {"riff1e9.wav", false, {{"RIFF", riff_plus_1e9}}},
      {"data.wav", false, {{"data", 0xFFFFFFFFu}}},
      {"riffdata.wav", false, {{"RIFF", 0xFFFFFFFFu}, {"data", 0xFFFFFFFFu}}},
      {"form.aif", true, {{"FORM", 0xFFFFFFFFu}}},
      {"formssnd.aif", true, {{"FORM", 0xFFFFFFFFu}, {"SSND", 0xFFFFFFFFu}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.is_aiff ? aiff : wav;
    for (const Field& f : c.fields) put32(bytes, f.marker, 4, f.value, c.is_aiff);
    write_text(dir / c.name, bytes);
    const test_support::ProgramRun r = epochscan({"-i", c.name, "-E"}, dir.path());
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string base = std::string(c.name).substr(0, std::string(c.name).find('.'));
    const std::string pso = dir / ("PSO" + base + "/" + base);
    // The epoch curve holds one value per frame of the sound: all of it, nothing more.
    const auto epochs = frames_of(pso + ".1ECS.sdif");
    ASSERT_EQ(epochs.size(), 1u);
    ASSERT_EQ(epochs[0].matrices.size(), 1u);
    EXPECT_EQ(epochs[0].matrices[0].rows, x.size());
    EXPECT_GT(frames_of(pso + ".1FQ0.sdif").size(), 30u);
    EXPECT_EQ(read_text(dir / c.name), bytes);
  }
}

// Files epochscan cannot analyse are refused with what is wrong, before its PSO directory is
// made, or, when a step finds the sound too short, with the directory and its step files
// removed again. The file stays as it was.
TEST(EpochscanProgram, RefusalsNameTheProblemAndLeaveNothing) {
  TempDir dir;
  write_channels(dir / "good.wav", {voice(0.5)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string wav = read_text(dir / "good.wav");
  // The fmt chunk: tag (+8), channels (+10), rate (+12), bits per sample (+22).
  const auto with = [&wav](std::size_t offset, std::uint32_t value, int width) {
    std::string bytes = wav;
    const std::size_t at = bytes.find("fmt ") + offset;
    for (int k = 0; k < width; ++k) bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xff);
    return bytes;
  };
  std::vector<double> y = voice(0.5);
  const auto floats_with = [&dir, &y](double value) {
    std::vector<double> z = y;
    z[1000] = value;
    write_channels(dir / "f.tmp", {z}, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    return read_text(dir / "f.tmp");
  };
  write_channels(dir / "s.tmp", {voice(0.1)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  write_channels(dir / "t.tmp", {voice(0.01)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // A FLAC file whose stream information claims 2^36 - 1 frames (the last 36 bits of its 18
  // bytes before the checksum): a claim, not what the file holds, which is what is judged.
  write_channels(dir / "l.tmp", {voice(0.1)}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  std::string flac = read_text(dir / "l.tmp");
  ASSERT_EQ(flac.compare(0, 4, "fLaC"), 0);
  flac[21] = static_cast<char>(flac[21] | 0x0F);
  for (std::size_t i = 22; i < 26; ++i) flac[i] = '\xff';
  // One frame beyond the longest sound epochscan analyses, in 8-bit samples.
  write_channels(dir / "o.tmp", {std::vector<double>((1 << 22) + 1, 0.25)},
                 SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> said;
  };
  const std::string kOpen = "cannot read the sound file ./";
  const std::string kRange = "epochscan analyses sounds from 1000 to 768000 Hz";
  const Case cases[] = {
      {"rate1.wav", with(12, 1, 4), {"the sampling rate of ./rate1.wav is 1 Hz", kRange}},
      {"rate999.wav", with(12, 999, 4), {"is 999 Hz", kRange}},
      {"rate800k.wav", with(12, 800000, 4), {"is 800000 Hz", kRange}},
      {"rate0.wav", with(12, 0, 4), {kOpen + "rate0.wav"}},
      {"rate4g.wav", with(12, 4000000000u, 4), {kOpen + "rate4g.wav"}},
      {"channels0.wav", with(10, 0, 2), {kOpen + "channels0.wav"}},
      {"channels65535.wav", with(10, 65535, 2), {kOpen + "channels65535.wav"}},
      {"bits64.wav", with(22, 64, 2), {kOpen + "bits64.wav"}},
      {"tag.wav", with(8, 0x4242, 2), {kOpen + "tag.wav"}},
      {"cut.wav", wav.substr(0, 30), {kOpen + "cut.wav"}},
      {"empty.wav", "", {kOpen + "empty.wav"}},
      {"png.wav", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'), {kOpen + "png.wav"}},
      {"nan.wav",
       floats_with(std::numeric_limits<double>::quiet_NaN()),
       {"frame 1000 (0.0226757 s) of ./nan.wav is not a number"}},
      {"inf.wav",
       floats_with(-std::numeric_limits<double>::infinity()),
       {"frame 1000 (0.0226757 s) of ./inf.wav is infinite"}},
      {"long.flac",
       flac,
       {"the sound is too short for the transient analysis: it holds 4410 samples"}},
      {"over.wav",
       read_text(dir / "o.tmp"),
       {"./over.wav is too long: it holds 4194305 frames, epochscan analyses at most 4194304 "
        "frames (95.1089 s at 44100 Hz)"}},
      // 441 samples: five periods of a 120 Hz f0 take 1838.
      {"tiny.wav",
       read_text(dir / "t.tmp"),
       {"the voicing analysis of ./tiny.wav found no frame: the sound (441 samples, 0.01 s) is "
        "shorter than one voicing window"}},
      // 4410 samples: the voicing step runs, the transient analysis needs 4609.
      {"short.wav",
       read_text(dir / "s.tmp"),
       {"the sound is too short for the transient analysis: it holds 4410 samples, the analysis "
        "needs at least 4609 (0.104512 s at 44100 Hz)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(dir / c.name, c.bytes);
    const test_support::ProgramRun r = epochscan({"-i", c.name, "-S"}, dir.path());
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
    EXPECT_EQ(epochscan_test::code_name_in(r.err), "") << r.err;
    EXPECT_EQ(r.out, "");
    const std::string name = c.name;
    EXPECT_FALSE(epochscan_test::exists(dir / ("PSO" + name.substr(0, name.find('.')))));
    EXPECT_EQ(read_text(dir / c.name), c.bytes);
  }
  // A folder in the sound's place.
  fs::create_directory(dir / "folder.wav");
  const test_support::ProgramRun r = epochscan({"-i", "folder.wav", "-S"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(kOpen + "folder.wav"), std::string::npos) << r.err;
  EXPECT_FALSE(epochscan_test::exists(dir / "PSOfolder"));
  // An f0 search up to half the sampling rate or beyond, which hv7 cannot run, is refused in
  // the option's terms before hv7 starts, the default too (on a 1000 Hz sound).
  std::string low = wav;
  for (int k = 0; k < 4; ++k)
    low[low.find("fmt ") + 12 + k] = static_cast<char>((1000 >> (8 * k)) & 0xff);
  write_text(dir / "low.wav", low);
  struct Fmax {
    std::vector<std::string> args;
    std::string said;
  };
  for (const Fmax& f : std::vector<Fmax>{
           {{"-i", "good.wav", "-F", "22050", "-S"},
            "--fmax (-F) is 22050: the f0 is searched below half the sampling rate of ./good.wav, "
            "22050 Hz; give a lower --fmax"},
           {{"-i", "good.wav", "-F", "1e9", "-S"},
            "--fmax (-F) is 1e9: the f0 is searched below half the sampling rate of ./good.wav, "
            "22050 Hz; give a lower --fmax"},
           {{"-i", "low.wav", "-S"},
            "--fmax (-F) is 1000 (the default): the f0 is searched below half the sampling rate "
            "of ./low.wav, 500 Hz; give a lower --fmax"}}) {
    SCOPED_TRACE(f.said);
    const test_support::ProgramRun r = epochscan(f.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, epochscan_test::error_report(f.said));
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(epochscan_test::exists(dir / "PSOgood"));
    EXPECT_FALSE(epochscan_test::exists(dir / "PSOlow"));
  }
  // The lowest --fmin hv7 is given, whose windows of 4 s at 44.1 kHz it cannot take: the
  // report names the window and what shortens it.
  const test_support::ProgramRun slow = epochscan({"-i", "good.wav", "-f", "1", "-S"}, dir.path());
  EXPECT_EQ(slow.status, 1);
  EXPECT_NE(slow.err.find("hv7 could not analyse the f0 of ./good.wav with --fmin (-f) 1 Hz and "
                          "--fmax (-F) 1000 Hz, in windows of 176400 samples (4 s: 4 times the "
                          "sampling rate over --fmin, at least 0.02 s); a higher --fmin gives "
                          "shorter ones"),
            std::string::npos)
      << slow.err;
  EXPECT_FALSE(epochscan_test::exists(dir / "PSOgood"));
}

// A file of several channels is analysed as one channel, libaudiofile's default mix: the mean
// of two channels, half the sum of four, the first of any other count, which a notice says.
// hv7 analyses the same mix, so every step file equals that of a mono file holding the mix, and
// no file of the mix stays in the PSO directory. Nothing else goes to the standard error: hv7's
// progress is epochscan's, on the standard output with --verbose and nowhere without.
TEST(EpochscanProgram, SeveralChannelsAreAnalysedAsTheirMix) {
  TempDir dir;
  const std::vector<double> x = voice(1.0);
  const std::vector<double> silence(x.size(), 0.0);
  std::vector<double> other(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) other[i] = 0.3 * std::sin(0.05 * i);
  const int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  write_channels(dir / "mono.wav", {x}, format);
  // Half the stored voice, exactly: 16-bit steps halved, as floats.
  trv_test::Sound stored;
  ASSERT_TRUE(trv_test::readSound(dir / "mono.wav", stored));
  for (double& v : stored.samples) v *= 0.5;
  write_channels(dir / "half.wav", {stored.samples}, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  struct Case {
    const char* base;
    std::vector<std::vector<double>> channels;
    const char* mix;  // the mono file holding the mix
  };
  const Case cases[] = {{"two", {x, silence}, "half"},
                        {"four", {x, silence, silence, silence}, "half"},
                        {"three", {x, other, other}, "mono"},
                        {"six", {x, other, other, other, other, other}, "mono"}};
  const std::vector<std::string> kinds = {"1FQ0", "1ECS", "1VUN", "1VUF", "1ECL"};
  const auto run = [&](const std::string& base, int channels, bool verbose) {
    std::vector<std::string> args = {"-i", base + ".wav", "-E", "-U"};
    if (verbose) args.push_back("--verbose");
    const test_support::ProgramRun r = epochscan(args, dir.path());
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(names_in(dir / ("PSO" + base)), step_files(base, kinds));
    const bool alone = channels != 1 && channels != 2 && channels != 4;
    EXPECT_EQ(r.err, alone ? epochscan_test::notice_report(
                                 "./" + base + ".wav has " + std::to_string(channels) +
                                 " channels: epochscan analyses its first channel alone (the "
                                 "mean of two channels, half the sum of four)")
                           : "");
    if (verbose) {
      EXPECT_NE(r.out.find("\nInitializing...\nProcessing...\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\nFinished.\n"), std::string::npos) << r.out;
      // The command line shown is the one hv7 gets, its file without a name told apart.
      const std::regex command(
          "\nhv7 -Af0 -S\\./" + base +
          "\\.wav --f0min=50\\.00 --f0max=1000\\.00  -M3528\\.00  --f0ana=2500\\.00 "
          "(/dev/fd/[0-9]+)\n(?:.*\n){2} -> (/dev/fd/[0-9]+) : hv7's f0 analysis of \\./" +
          base + "\\.wav, copied into \\./PSO" + base + "/" + base + "\\.1FQ0\\.sdif\n");
      std::smatch shown;
      ASSERT_TRUE(std::regex_search(r.out, shown, command)) << r.out;
      EXPECT_EQ(shown[1], shown[2]);
    } else {
      EXPECT_EQ(r.out, "");
    }
  };
  run("mono", 1, true);
  run("half", 1, false);
  // Progress the standard output does not take fails the run, which leaves nothing of its own.
  test_support::RunOptions full;
  full.timeLimitMs = 60000;
  full.workingDirectory = dir.path();
  full.outputFile = "/dev/full";
  fs::copy_file(dir / "mono.wav", dir / "lost.wav");
  const test_support::ProgramRun lost =
      test_support::runProgram(EPOCHSCAN_PROGRAM, {"-i", "lost.wav", "-E", "--verbose"}, full);
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.err.find("cannot write the progress to the standard output: No space left on "
                          "device"),
            std::string::npos)
      << lost.err;
  EXPECT_FALSE(epochscan_test::exists(dir / "PSOlost"));
  // The mono analysis itself: one f0 frame every 441 samples, within 2 % of the glide inside.
  const auto f0 = frames_of(dir / "PSOmono/mono.1FQ0.sdif");
  ASSERT_GT(f0.size(), 90u);
  for (std::size_t i = 1; i < f0.size(); ++i) {
    EXPECT_GT(f0[i].time, f0[i - 1].time);
    const double t = f0[i].time;
    if (t < 0.1 || t > 0.9) continue;
    ASSERT_FALSE(f0[i].matrices.empty());
    EXPECT_NEAR(f0[i].matrices[0].at(0, 0), 120 + 40 * t, 0.02 * (120 + 40 * t)) << t;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const std::string base = c.base;
    write_channels(dir / (base + ".wav"), c.channels, format);
    run(base, static_cast<int>(c.channels.size()), false);
    for (const std::string& kind : kinds) {
      SCOPED_TRACE(kind);
      const std::string mix = c.mix;
      expect_same_frames(frames_of(dir / ("PSO" + base + "/" + base + "." + kind + ".sdif")),
                         frames_of(dir / ("PSO" + mix + "/" + mix + "." + kind + ".sdif")));
    }
  }
  // The two reference files differ, so each comparison tells the mixes apart.
  EXPECT_NE(frames_of(dir / "PSOmono/mono.1ECS.sdif")[0].matrices[0].values,
            frames_of(dir / "PSOhalf/half.1ECS.sdif")[0].matrices[0].values);
}

// No output may be one of the inputs under another name: a step file, the history or hv7's
// temporary file that is a hard or symbolic link to the sound or to the external f0 file. The run
// is refused before it writes anything; inputs, links and PSO directory stay as they were.
TEST(EpochscanProgram, OutputsThatAreAnInputAreRefused) {
  TempDir dir;
  write_channels(dir / "v.wav", {voice(0.5)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  write_text(dir / "f0.sdif", f0_sdif({{0.0, 140.0}, {0.25, 140.0}, {0.5, 140.0}}));
  const std::string sound = read_text(dir / "v.wav");
  const std::string f0 = read_text(dir / "f0.sdif");
  const std::string pso = dir / "PSOv/";
  struct Case {
    const char* what;
    std::function<void()> link;
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {"a step file hard-linked to the sound",
       [&] { ASSERT_EQ(link((dir / "v.wav").c_str(), (pso + "v.1ECS.sdif").c_str()), 0); },
       {"-i", "v.wav", "-E"},
       "./v.wav"},
      {"the history, a symbolic link to the sound",
       [&] { ASSERT_EQ(symlink("../v.wav", (pso + "history").c_str()), 0); },
       {"-i", "v.wav", "-O"},
       "./v.wav"},
      {"a step file linked to the external f0 file",
       [&] { ASSERT_EQ(symlink((dir / "f0.sdif").c_str(), (pso + "v.1VUN.sdif").c_str()), 0); },
       {"-i", "v.wav", "-I", "f0.sdif", "-U"},
       "./f0.sdif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(pso);
    fs::create_directory(pso);
    c.link();
    const std::set<std::string> before = names_in(pso);
    const test_support::ProgramRun r = epochscan(c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find(" is the input file " + c.input + ": epochscan does not write over its inputs"),
        std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(read_text(dir / "v.wav"), sound);
    EXPECT_EQ(read_text(dir / "f0.sdif"), f0);
    EXPECT_EQ(names_in(pso), before);
  }
  // hv7 writes into a file of a fresh name of its own: a link in the PSO directory under any
  // name that is no step file's is never written through.
  fs::remove_all(pso);
  fs::create_directory(pso);
  ASSERT_EQ(symlink((dir / "v.wav").c_str(), (pso + "v.1FQ0.sdif.tmp").c_str()), 0);
  {
    const test_support::ProgramRun run = epochscan({"-i", "./v.wav", "-O"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_text(dir / "v.wav"), sound);
    std::set<std::string> expected = step_files("v", {"1FQ0"});
    expected.insert("v.1FQ0.sdif.tmp");
    EXPECT_EQ(names_in(pso), expected);
  }
  // With an external f0 file no f0 step file is written: the external file may be the f0 step
  // file of an earlier run.
  fs::remove_all(pso);
  fs::create_directory(pso);
  ASSERT_EQ(link((dir / "f0.sdif").c_str(), (pso + "v.1FQ0.sdif").c_str()), 0);
  const test_support::ProgramRun r =
      epochscan({"-i", "v.wav", "-I", "PSOv/v.1FQ0.sdif", "-E"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(names_in(pso), step_files("v", {"1FQ0", "1ECS"}));
  EXPECT_EQ(read_text(dir / "f0.sdif"), f0);
}

// A failed run removes the step files, the history file and the PSO directory it created; a
// directory that existed keeps what it held, and its history the record of the failed run.
TEST(EpochscanProgram, AFailedRunLeavesOnlyWhatExistedBefore) {
  TempDir dir;
  write_channels(dir / "v.wav", {voice(0.1)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // The f0, epoch and voicing steps write their files before the transient step fails.
  test_support::ProgramRun r = epochscan({"-i", "v.wav", "-S"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too short for the transient analysis"), std::string::npos) << r.err;
  EXPECT_FALSE(epochscan_test::exists(dir / "PSOv"));

  // Step files of an earlier run keep every byte when a run that would write over them fails
  // after writing its own.
  write_channels(dir / "w.wav", {voice(0.5)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  r = epochscan({"-i", "w.wav", "-U"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // A new step file gets the permissions of any file made there; one that a run replaces keeps
  // its own.
  write_text(dir / "made.txt", "");
  const fs::perms usual = fs::status(dir / "made.txt").permissions();
  EXPECT_EQ(fs::status(dir / "PSOw/w.1VUN.sdif").permissions(), usual);
  fs::permissions(dir / "PSOw/w.1VUN.sdif", fs::perms::owner_read | fs::perms::owner_write);
  r = epochscan({"-i", "w.wav", "-U"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(fs::status(dir / "PSOw/w.1VUN.sdif").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  const std::set<std::string> earlier = names_in(dir / "PSOw");
  std::vector<std::string> bytes;
  for (const std::string& name : earlier) bytes.push_back(read_text(dir / ("PSOw/" + name)));
  // A file-size limit as a shell sets it (SIGXFSZ at its default), met by a step file: the run
  // fails with the file and the reason named, and removes what it wrote. The history, grown past
  // the limit, cannot take the run's record: a warning says why.
  write_text(dir / "PSOw/history", read_text(dir / "PSOw/history") + std::string(1000, '\n'));
  test_support::RunOptions limited;
  limited.timeLimitMs = 120000;
  limited.workingDirectory = dir.path();
  limited.fileSizeLimitBytes = 1000;
  limited.fileSizeSignal = true;
  r = test_support::runProgram(EPOCHSCAN_PROGRAM, {"-i", "w.wav", "-S"}, limited);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::size_t named = r.err.find(" './PSOw/w.");
  EXPECT_NE(named, std::string::npos) << r.err;
  EXPECT_NE(r.err.find(".sdif': File too large", named), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot write the history file ./PSOw/history: File too large"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(names_in(dir / "PSOw"), earlier);
  fs::copy_file(dir / "v.wav", dir / "w.wav", fs::copy_options::overwrite_existing);
  // -U computes the voicing and the transients again: the voicing files are written, then the
  // transient analysis finds the sound too short.
  r = epochscan({"-i", "w.wav", "-U"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too short for the transient analysis"), std::string::npos) << r.err;
  EXPECT_EQ(names_in(dir / "PSOw"), earlier);
  std::size_t k = 0;
  for (const std::string& name : earlier) {
    if (name == "history") {
      ++k;
      continue;
    }
    EXPECT_EQ(read_text(dir / ("PSOw/" + name)), bytes[k++]) << name;
  }

  // A file in the PSO directory's place: the system's reason.
  write_text(dir / "PSOx", "mine");
  fs::copy_file(dir / "w.wav", dir / "x.wav");
  r = epochscan({"-i", "x.wav", "-E"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("can't create directory ./PSOx/: File exists"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(dir / "PSOx"), "mine");

  fs::create_directory(dir / "PSOv");
  write_text(dir / "PSOv/notes.txt", "mine");
  write_text(dir / "PSOv/history", "earlier runs\n");
  r = epochscan({"-i", "v.wav", "-S"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(names_in(dir / "PSOv"), (std::set<std::string>{"notes.txt", "history"}));
  EXPECT_EQ(read_text(dir / "PSOv/notes.txt"), "mine");
  const std::string history = read_text(dir / "PSOv/history");
  EXPECT_EQ(history.rfind("earlier runs\n #### user:\t", 0), 0u) << history;
  EXPECT_EQ(epochscan_test::count(history, " #### user:\t"), 1u);
}

}  // namespace

// An external f0 file that is damaged or holds what no f0 track can (an f0 below 0, above half
// the sampling rate or no number, times that go back or are no numbers, no f0 above 0 at all) is
// refused with the file and the damage or the first bad frame named, and no PSO directory is
// left. Frames of 0 Hz, hv7's frames without f0, are taken. The f0 file hv7 writes for a sound of
// two channels holds two streams: the first is taken, as a warning says, and the step files are
// those of that stream alone.
TEST(EpochscanProgram, DamagedOrImpossibleF0FilesAreRefused) {
  TempDir dir;
  write_channels(dir / "v.wav", {voice(0.5)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::vector<std::pair<double, double>> track;
  for (int i = 0; i <= 50; ++i) track.push_back({0.01 * i, i < 5 ? 0.0 : 120 + 80.0 * i / 50});
  const std::string good = f0_sdif(track);
  const auto with = [&track](std::size_t frame, double time, double f0) {
    std::vector<std::pair<double, double>> t = track;
    t[frame] = {time, f0};
    return f0_sdif(t);
  };
  std::string flipped = good;
  for (std::size_t k = good.size() / 2; k < good.size() / 2 + 8; ++k) flipped[k] ^= 0x5a;
  std::string bigger = good;
  put32(bigger, "1FQ0", 4, 0x7fffff00u, true);
  // The first frame's signature overwritten with zero bytes, and its f0 matrix of text type.
  std::string unsigned_frame = good;
  unsigned_frame.replace(good.find("1FQ0"), 4, std::string(4, '\0'));
  std::string text_matrix = good;
  const std::size_t matrix = good.find("1FQ0", good.find("1FQ0") + 4);
  text_matrix.replace(matrix + 4, 4, std::string("\0\0\x03\x01", 4));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::string bytes;
    std::string said;
  };
  const Case cases[] = {
      {"cut", good.substr(0, good.size() / 2 + 7), "the f0 file ./cut.sdif is damaged: "},
      {"cut3", good.substr(0, good.size() - 3), "the f0 file ./cut3.sdif is damaged: "},
      {"flipped", flipped, "the f0 file ./flipped.sdif is damaged: "},
      {"bigger", bigger, "the f0 file ./bigger.sdif is damaged: "},
      {"negative", with(7, 0.07, -180), "./negative.sdif is impossible: its frame 7 (time 0.07 s)"},
      {"huge", with(8, 0.08, 1e30), "./huge.sdif is impossible: its frame 8 (time 0.08 s)"},
      {"nyquist", with(9, 0.09, 22050.5), "./nyquist.sdif is impossible: its frame 9"},
      {"nan", with(10, 0.1, nan), "./nan.sdif is impossible: its frame 10 (time 0.1 s)"},
      {"nantime", with(11, nan, 150), "./nantime.sdif is impossible: its frame 11 (time nan s)"},
      {"backwards", with(12, 0.05, 150),
       "./backwards.sdif is impossible: its frame 12 (time 0.05 s) goes back in time"},
      {"sametime", with(13, 0.12, 150),
       "./sametime.sdif is impossible: its frame 13 (time 0.12 s) has the time of the frame "
       "before it"},
      {"unsigned", unsigned_frame,
       "the f0 file ./unsigned.sdif is damaged: the frame signature holds the byte 0"},
      {"text", text_matrix, "./text.sdif is impossible: its frame 0 (time 0 s) holds text"},
      {"zeros", f0_sdif({{0.0, 0.0}, {0.25, 0.0}, {0.5, 0.0}}),
       "./zeros.sdif holds no f0 above 0 Hz"},
      // A track of a frame or two at the start of the sound, where no voicing window fits: the
      // file is named, not the sound (which was said to be shorter than one window).
      {"oneframe", f0_sdif({{0.0, 150.0}}),
       "each frame of the f0 track takes a window of five of its periods that lies inside the "
       "sound, and the track of the f0 file oneframe.sdif (-I) holds 1 frame, from 0 s to 0 s"},
      {"twoframes", f0_sdif({{0.0, 150.0}, {0.01, 150.0}}),
       "the track of the f0 file twoframes.sdif (-I) holds 2 frames, from 0 s to 0.01 s, none half "
       "a window (0.0166667 s) inside the sound's ends: give an f0 track over the sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".sdif";
    write_text(dir / file, c.bytes);
    const test_support::ProgramRun r =
        epochscan({"-i", "v.wav", "-I", file, "-E", "-U", "-M", "-S"}, dir.path());
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(epochscan_test::code_name_in(r.err), "") << r.err;
    EXPECT_FALSE(epochscan_test::exists(dir / "PSOv"));
    EXPECT_EQ(read_text(dir / file), c.bytes);
  }
  write_text(dir / "good.sdif", good);
  const test_support::ProgramRun r =
      epochscan({"-i", "v.wav", "-I", "good.sdif", "-S"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> kinds = {"1ECS", "1VUN", "1VUF", "1ECL", "1VOI",
                                          "1UVI", "1TRA", "1MRK", "1VUT", "1PSO"};
  EXPECT_EQ(names_in(dir / "PSOv"), step_files("v", kinds));
  std::vector<std::vector<test_support::SdifFrame>> alone;
  for (const std::string& kind : kinds)
    alone.push_back(frames_of(dir / ("PSOv/v." + kind + ".sdif")));
  std::vector<std::pair<double, double>> octave = track;
  for (auto& frame : octave) frame.second *= 2.0;
  write_text(dir / "two.sdif", f0_sdif(track, octave));
  const test_support::ProgramRun two =
      epochscan({"-i", "v.wav", "-I", "two.sdif", "-S"}, dir.path());
  EXPECT_EQ(two.status, 0) << two.out << two.err;
  EXPECT_NE(two.err.find("the f0 file ./two.sdif holds 2 streams"), std::string::npos) << two.err;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    SCOPED_TRACE(kinds[k]);
    expect_same_frames(frames_of(dir / ("PSOv/v." + kinds[k] + ".sdif")), alone[k]);
  }
  // trv writes 1FQ0 matrices of up to four columns (frequency, confidence, score, amplitude),
  // and a frame may hold further rows: the f0 is the frequency of the first row.
  for (const std::pair<int, int>& layout : {std::pair<int, int>{4, 1}, {2, 2}}) {
    SCOPED_TRACE(std::to_string(layout.first) + " columns, " + std::to_string(layout.second) +
                 " rows");
    write_text(dir / "wide.sdif", f0_sdif(track, {}, layout.first, layout.second));
    const test_support::ProgramRun wide =
        epochscan({"-i", "v.wav", "-I", "wide.sdif", "-S"}, dir.path());
    EXPECT_EQ(wide.status, 0) << wide.out << wide.err;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      SCOPED_TRACE(kinds[k]);
      expect_same_frames(frames_of(dir / ("PSOv/v." + kinds[k] + ".sdif")), alone[k]);
    }
  }
}

// Under a limit of the user's processes the run names it, and what it could not start, rather
// than a status of -1 for its directory script: one process (epochscan alone) cannot start the
// script, two cannot start the script and its mkdir. A limit applies only to a user that is not
// root: the runs are made as a user id no account has and no other test runs as (other tests run
// as nobody, and their processes, running beside these under ctest -j, would count against the
// limit and change what it stops), which a root test may do. A leak check at the end of a
// sanitized build runs on a thread of its own, which the limit would refuse: it is left out.
TEST(EpochscanProgram, AProcessLimitIsNamedWithWhatItStopped) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 ||
      ::access("/usr/bin/prlimit", X_OK) != 0) {
    GTEST_SKIP() << "needs root, setpriv and prlimit to run as a user a limit applies to";
  }
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  write_channels(dir / "v.wav", {voice(0.5)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  fs::permissions(dir / "v.wav", fs::perms::all);
  for (const auto& [limit, said] : std::vector<std::pair<std::string, std::string>>{
           {"1",
            "the processes of this user are limited to 1 (ulimit -u, or prlimit --nproc), "
            "1 of them running: psola_create_dir.sh could not be started (Resource "
            "temporarily unavailable)"},
           {"2",
            "the processes of this user are limited to 2 (ulimit -u, or prlimit --nproc), "}}) {
    SCOPED_TRACE(limit);
    const test_support::ProgramRun r = epochscan_as_other_user(
        {"/usr/bin/setpriv", "--reuid=61999", "--regid=61999", "--clear-groups", "/usr/bin/env",
         "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/prlimit", "--nproc=" + limit, EPOCHSCAN_PROGRAM,
         "-i", "v.wav", "-S"},
        dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("can't create directory ./PSOv/: " + said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("status -1"), std::string::npos) << r.err;
    // No second message about a history file in a folder that was never made.
    EXPECT_EQ(r.err.find("history"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"v.wav"});
  }
}

// A run holds a few tens of files open at once. An open-file limit below that, set for this run
// alone (`ulimit -Sn 8`), is raised within what the hard limit allows, and the run is whole; a
// hard limit below it (`ulimit -n 8`) is named before the run begins, and nothing is made.
TEST(EpochscanProgram, ASmallOpenFileLimitIsRaisedOrNamed) {
  TempDir dir;
  write_channels(dir / "v.wav", {voice(0.5)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  test_support::RunOptions options;
  options.timeLimitMs = 120000;
  options.workingDirectory = dir.path();
  const auto limited = [&](const std::string& ulimit) {
    // The shell sets the limit and becomes epochscan, its arguments passed as they are.
    return test_support::runProgram(
        "/bin/sh",
        {"-c", ulimit + " && exec \"$0\" \"$@\"", EPOCHSCAN_PROGRAM, "-i", "v.wav", "-S"}, options);
  };
  const test_support::ProgramRun soft = limited("ulimit -Sn 8");
  EXPECT_EQ(soft.status, 0) << soft.out << soft.err;
  EXPECT_EQ(names_in(dir / "PSOv"), step_files("v", {"1FQ0", "1ECS", "1VUN", "1VUF", "1ECL", "1VOI",
                                                     "1UVI", "1TRA", "1MRK", "1VUT", "1PSO"}));
  fs::remove_all(dir / "PSOv");
  const test_support::ProgramRun hard = limited("ulimit -n 8");
  EXPECT_EQ(hard.status, 1) << hard.out << hard.err;
  EXPECT_NE(hard.err.find("epochscan holds up to 32 files open at once, and the open-file limit "
                          "of this process (ulimit -n) is 8: raise it to 32 or more"),
            std::string::npos)
      << hard.err;
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"v.wav"}));
}

// A sound on a FIFO is read once: hv7 is given what epochscan read, so every step file equals
// that of the same sound in a regular file, and no file of it stays behind.
TEST(EpochscanProgram, AFifoInputIsReadOnce) {
  TempDir dir;
  write_channels(dir / "v.wav", {voice(0.5)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string bytes = read_text(dir / "v.wav");
  test_support::ProgramRun r = epochscan({"-i", "v.wav", "-S"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(mkfifo((dir / "f.wav").c_str(), 0600), 0);
  std::thread writer = test_support::writeFifo(dir / "f.wav", bytes);
  r = epochscan({"-i", "f.wav", "-S"}, dir.path());
  writer.join();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> kinds = {"1FQ0", "1ECS", "1VUN", "1VUF", "1ECL", "1VOI",
                                          "1UVI", "1TRA", "1MRK", "1VUT", "1PSO"};
  EXPECT_EQ(names_in(dir / "PSOf"), step_files("f", kinds));
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    expect_same_frames(frames_of(dir / ("PSOf/f." + kind + ".sdif")),
                       frames_of(dir / ("PSOv/v." + kind + ".sdif")));
  }
}

// An external f0 file on a FIFO or a device is read once, whole, into a file of its own: the step
// files equal those the same f0 file gives as a regular file, messages name the file as the user
// named it, a FIFO nobody writes ends on the first signal, and an input without end is refused
// once it passes a bound. No run leaves a file of it behind.
TEST(EpochscanProgram, AFifoF0FileIsReadOnce) {
  TempDir dir;
  constexpr int kLow = 8000;
  trv_test::Sound sound;
  sound.channels = 1;
  sound.sampleRate = kLow;
  sound.samples = epochscan_test::generate(kLow, 0.5, 120, 160).samples;
  ASSERT_TRUE(trv_test::writeSound(dir / "v.wav", sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  std::vector<std::pair<double, double>> track;
  for (int i = 0; i <= 50; ++i) track.push_back({0.01 * i, 120 + 40.0 * i / 50});
  const std::string f0 = f0_sdif(track);
  write_text(dir / "g.sdif", f0);
  const std::vector<std::string> kinds = {"1ECS", "1VUN", "1VUF", "1ECL", "1VOI",
                                          "1UVI", "1TRA", "1MRK", "1VUT", "1PSO"};
  test_support::ProgramRun r = epochscan({"-i", "v.wav", "-I", "g.sdif", "-S"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> expected;
  for (const std::string& kind : kinds) {
    expected.push_back(without_run_time(read_text(dir / ("PSOv/v." + kind + ".sdif"))));
  }
  fs::remove_all(dir / "PSOv");

  ASSERT_EQ(mkfifo((dir / "f.sdif").c_str(), 0600), 0);
  std::thread writer = test_support::writeFifo(dir / "f.sdif", f0);
  r = epochscan({"-i", "v.wav", "-I", "f.sdif", "-S"}, dir.path());
  writer.join();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(names_in(dir / "PSOv"), step_files("v", kinds));
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    SCOPED_TRACE(kinds[k]);
    EXPECT_EQ(without_run_time(read_text(dir / ("PSOv/v." + kinds[k] + ".sdif"))), expected[k]);
  }
  fs::remove_all(dir / "PSOv");

  // A sound whose step files have names of 255 bytes, the longest a name may be: the copy of the
  // f0 file and the step files' temporaries take shorter names beside them.
  const std::string base(245, 'v');
  fs::copy_file(dir / "v.wav", dir / (base + ".wav"));
  writer = test_support::writeFifo(dir / "f.sdif", f0);
  r = epochscan({"-i", base + ".wav", "-I", "f.sdif", "-S"}, dir.path());
  writer.join();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(names_in(dir / ("PSO" + base)), step_files(base, kinds));
  fs::remove_all(dir / ("PSO" + base));
  fs::remove(dir / (base + ".wav"));

  // A damaged track is reported under the FIFO's name, the layer's own words included.
  writer = test_support::writeFifo(dir / "f.sdif", f0.substr(0, f0.size() - 3));
  r = epochscan({"-i", "v.wav", "-I", "f.sdif", "-S"}, dir.path());
  writer.join();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the f0 file ./f.sdif is damaged: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[file './f.sdif'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(".sdif.in."), std::string::npos) << r.err;
  EXPECT_FALSE(epochscan_test::exists(dir / "PSOv"));

  // Nobody writes: the first signal ends the wait as a signal, with no error beside it.
  test_support::RunOptions options;
  options.timeLimitMs = 60000;
  options.workingDirectory = dir.path();
  options.interruptAfterMs = 500;
  r = test_support::runProgram(EPOCHSCAN_PROGRAM, {"-i", "v.wav", "-I", "f.sdif", "-S"}, options);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 128 + SIGINT) << r.out << r.err;
  EXPECT_NE(r.err.find("stopped by SIGINT"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  EXPECT_FALSE(epochscan_test::exists(dir / "PSOv"));

  // A sound FIFO whose writer holds it open and sends nothing, or stalls in the sound's data
  // after its header and a few frames: the first signal ends the wait, for the header or for the
  // data. The writer lets go only once the run has ended (or was killed at its time limit).
  const std::string sound_bytes = read_text(dir / "v.wav");
  for (const std::size_t sent : {std::size_t{0}, std::size_t{200}}) {
    SCOPED_TRACE(sent);
    ASSERT_EQ(mkfifo((dir / "s.wav").c_str(), 0600), 0);
    std::promise<void> ended;
    std::thread silent(
        [fifo = dir / "s.wav", done = ended.get_future(), start = sound_bytes.substr(0, sent)] {
          const int fd = ::open(fifo.c_str(), O_WRONLY);
          if (fd < 0) return;
          if (!start.empty() && ::write(fd, start.data(), start.size()) < 0) {
            ::close(fd);
            return;
          }
          done.wait_for(std::chrono::seconds(30));
          ::close(fd);
        });
    test_support::RunOptions held = options;
    held.timeLimitMs = 10000;
    r = test_support::runProgram(EPOCHSCAN_PROGRAM, {"-i", "s.wav", "-S"}, held);
    ended.set_value();
    silent.join();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.out << r.err;
    EXPECT_NE(r.err.find("stopped by SIGINT"), std::string::npos) << r.err;
    EXPECT_FALSE(epochscan_test::exists(dir / "PSOs"));
    fs::remove(dir / "s.wav");
  }

  // A device without end is refused by name once it passes the bound.
  r = epochscan({"-i", "v.wav", "-I", "/dev/zero", "-S"}, dir.path());
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot copy /dev/zero: it holds more than 268435456 bytes"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(epochscan_test::exists(dir / "PSOv"));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"v.wav", "g.sdif", "f.sdif"}));
}

// Silence is unvoiced, in every epoch method: a whole file of zeros, or of the ±1 LSB dither a
// 16-bit file holds where it is silent, has no voiced zone, no voiced mark and no f0, and the run
// says so; a vowel between stretches of zeros or of dither has its voiced zone, voiced marks and
// voicing inside the vowel alone.
TEST(EpochscanProgram, SilenceIsUnvoiced) {
  TempDir dir;
  constexpr int kLow = 8000;
  const auto write_at = [](const std::string& path, const std::vector<double>& samples) {
    trv_test::Sound sound;
    sound.channels = 1;
    sound.sampleRate = kLow;
    sound.samples = samples;
    ASSERT_TRUE(trv_test::writeSound(path, sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16)) << path;
  };
  // -1, 0 or +1 LSB of 16 bits, about -92 dBFS.
  std::mt19937 generator(65);
  std::uniform_int_distribution<int> lsb(-1, 1);
  const auto dither = [&](std::size_t n) {
    std::vector<double> samples(n);
    for (double& v : samples) v = lsb(generator) / 32768.0;
    return samples;
  };
  const auto between = [](std::vector<double> before, const std::vector<double>& vowel,
                          const std::vector<double>& after) {
    before.insert(before.end(), vowel.begin(), vowel.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  const std::vector<double> vowel = epochscan_test::generate(kLow, 0.4, 150, 150).samples;
  const std::size_t pad = static_cast<std::size_t>(0.2 * kLow);
  struct Sound {
    std::string base;
    bool whole;  // silence over the whole file; else the vowel over [0.2, 0.6] s
  };
  const Sound sounds[] = {{"zero", true}, {"padded", false}, {"dither", true}, {"dithered", false}};
  write_at(dir / "zero.wav", std::vector<double>(kLow / 2, 0.0));
  write_at(dir / "padded.wav",
           between(std::vector<double>(pad, 0.0), vowel, std::vector<double>(pad, 0.0)));
  write_at(dir / "dither.wav", dither(kLow));
  write_at(dir / "dithered.wav", between(dither(pad), vowel, dither(pad)));
  for (const char* method : {"ener", "frob", "realloc"}) {
    for (const Sound& sound : sounds) {
      const std::string& base = sound.base;
      SCOPED_TRACE(std::string(method) + " " + base);
      // A frame or mark within 30 ms of the vowel may see it.
      const auto in_silence = [&](double t) { return sound.whole || t < 0.17 || t > 0.63; };
      fs::remove_all(dir / ("PSO" + base));
      const test_support::ProgramRun r =
          epochscan({"-i", base + ".wav", "-S", "-e", method}, dir.path());
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const std::string pso = dir / ("PSO" + base + "/" + base);
      EXPECT_EQ(r.err.find("no voiced sound in ./" + base + ".wav") != std::string::npos,
                sound.whole)
          << r.err;
      for (const auto& f : frames_of(pso + ".1VUN.sdif")) {
        if (in_silence(f.time)) {
          EXPECT_EQ(f.matrices[0].at(0, 0), 0.0) << f.time;
        }
      }
      // hv7's window reaches 40 ms further.
      for (const auto& f : frames_of(pso + ".1FQ0.sdif")) {
        if (in_silence(f.time - 0.04) && in_silence(f.time + 0.04)) {
          EXPECT_EQ(f.matrices[0].at(0, 0), 0.0) << f.time;
        }
      }
      const auto zones = frames_of(pso + ".1VOI.sdif");
      EXPECT_EQ(zones.size(), sound.whole ? 0u : 2u);
      for (const auto& f : zones) EXPECT_FALSE(in_silence(f.time)) << f.time;
      std::size_t voiced = 0;
      for (const auto& f : frames_of(pso + ".1VUT.sdif")) {
        if (f.matrices[0].at(0, 0) != 1.0) continue;
        ++voiced;
        EXPECT_FALSE(in_silence(f.time)) << f.time;
      }
      if (!sound.whole) {
        EXPECT_GT(voiced, 40u);
      }
      // The 1PSO frames: the voicing flag (column 2) follows the marks.
      for (const auto& f : frames_of(pso + ".1PSO.sdif")) {
        for (const auto& m : f.matrices) {
          if (m.signature == "1PSO" && in_silence(f.time)) {
            EXPECT_EQ(m.at(0, 2), 0.0);
          }
        }
      }
    }
  }
  // The floor lies at -70 dBFS: white noise 5 dB under it is silence, 5 dB over it is sound,
  // whose voicing is measured against its own frames.
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (const double level : {-75.0, -65.0}) {
    SCOPED_TRACE(level);
    std::vector<double> noise(kLow / 2);
    double power = 0.0;
    for (double& v : noise) {
      v = gauss(generator);
      power += v * v;
    }
    const double gain = std::pow(10.0, level / 20.0) / std::sqrt(power / noise.size());
    for (double& v : noise) v *= gain;
    const bool silence = level < -70.0;
    write_at(dir / "noise.wav", noise);
    fs::remove_all(dir / "PSOnoise");
    const test_support::ProgramRun r = epochscan({"-i", "noise.wav", "-S"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("no voiced sound in ./noise.wav") != std::string::npos, silence) << r.err;
    for (const char* kind : {"1VUN", "1FQ0"}) {
      SCOPED_TRACE(kind);
      std::size_t nonzero = 0;
      const auto frames = frames_of(dir / ("PSOnoise/noise." + std::string(kind) + ".sdif"));
      for (const auto& f : frames) nonzero += f.matrices[0].at(0, 0) != 0.0;
      EXPECT_FALSE(frames.empty());
      EXPECT_EQ(nonzero, silence ? 0u : frames.size());
    }
  }
}

namespace {

// How a run of epochscan that signals were sent to ended.
struct Signalled {
  int status = -1;   // the exit status; -1 when a signal ended it
  int signaled = 0;  // the signal that ended it
  std::string err;   // what it wrote on its standard error
};

// Runs the built epochscan with `args` in `cwd`, its standard output to /dev/null, its standard
// error to `err` (a file), and sends it each signal of `signals` once the time beside it
// (milliseconds from the start) has come; with `group`, to its process group, hv7 included, as
// Ctrl-C in a terminal does. With `reported`, the standard output goes to the file `out` and
// the times count from the moment it holds that text (the run's progress, with --verbose). The
// run is killed after 60 s.
Signalled run_signalled(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<std::pair<int, int>>& signals, const std::string& err,
                        bool group, const std::string& reported = "",
                        const std::string& out = "/dev/null") {
  std::vector<std::string> words = {EPOCHSCAN_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errors = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(output, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    if (group) setpgid(0, 0);
    if (chdir(cwd.c_str()) != 0) _exit(98);
    execv(argv[0], argv.data());
    _exit(99);
  }
  if (group) setpgid(child, child);
  Signalled result;
  std::size_t next = 0;
  int status = 0;
  auto from = start;
  bool begun = reported.empty();
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    const auto now = std::chrono::steady_clock::now();
    if (!begun && read_text(out).find(reported) != std::string::npos) {
      begun = true;
      from = now;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count();
    const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    while (begun && next < signals.size() && elapsed >= signals[next].second) {
      kill(group ? -child : child, signals[next].first);
      ++next;
    }
    if (total > 60000) kill(child, SIGKILL);
    usleep(200);
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signaled = WTERMSIG(status);
  result.err = read_text(err);
  return result;
}

// The bytes of every file of a folder by name; empty when it does not exist.
std::map<std::string, std::string> folder_bytes(const std::string& folder) {
  std::map<std::string, std::string> all;
  if (!fs::is_directory(folder)) return all;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    all[e.path().filename().string()] = read_text(e.path().string());
  }
  return all;
}

}  // namespace

// Runs at once on one input write their PSO directory one after the other, the later ones saying
// so, and all succeed: every step file is whole, holds what a run alone writes, and no file of a
// fresh name is left; an input of another type of the same name shares the directory too.
// Signals at any moment, one or two, leave either a complete run (the signal came after it) or
// the directory as it was before the run: nothing half written, no temporary.
TEST(EpochscanProgram, RunsAtOnceAndSignalsLeaveWholeStepFilesAndNoTemporary) {
  TempDir dir;
  write_channels(dir / "v.wav", {voice(0.5)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  write_channels(dir / "v.aif", {voice(0.5)}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  const std::vector<std::string> kinds = {"1FQ0", "1ECS", "1VUN", "1VUF", "1ECL", "1VOI",
                                          "1UVI", "1TRA", "1MRK", "1VUT", "1PSO"};
  ASSERT_EQ(epochscan({"-i", "v.wav", "-S"}, dir.path()).status, 0);
  std::vector<std::vector<test_support::SdifFrame>> alone;
  for (const std::string& kind : kinds)
    alone.push_back(frames_of(dir / ("PSOv/v." + kind + ".sdif")));
  const auto expect_whole = [&](const std::string& why) {
    SCOPED_TRACE(why);
    EXPECT_EQ(names_in(dir / "PSOv"), step_files("v", kinds));
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      SCOPED_TRACE(kinds[k]);
      expect_same_frames(frames_of(dir / ("PSOv/v." + kinds[k] + ".sdif")), alone[k]);
    }
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"v.wav", "v.aif", "PSOv"}));
  };
  struct AtOnce {
    std::vector<std::string> inputs;
  };
  for (const AtOnce& c :
       {AtOnce{{"v.wav", "v.wav", "v.wav", "v.wav"}}, AtOnce{{"v.wav", "v.aif"}}}) {
    SCOPED_TRACE(c.inputs.size());
    fs::remove_all(dir / "PSOv");
    std::vector<std::future<test_support::ProgramRun>> runs;
    for (const std::string& input : c.inputs) {
      runs.push_back(std::async(std::launch::async, [&dir, input] {
        return epochscan({"-i", input, "-O", "-E", "-U", "-T", "-M", "-S"}, dir.path());
      }));
    }
    std::size_t waited = 0;
    for (auto& run : runs) {
      const test_support::ProgramRun r = run.get();
      EXPECT_EQ(r.status, 0) << r.err;
      if (r.err.find("another run of epochscan writes in ./PSOv/: this run waits for it to end") !=
          std::string::npos) {
        ++waited;
      }
      EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    }
    EXPECT_LT(waited, c.inputs.size());
    expect_whole("at once");
    EXPECT_EQ(epochscan_test::count(read_text(dir / "PSOv/history"), " #### user:\t"),
              c.inputs.size());
  }
  // What a run a signal ended leaves: with an earlier run's files in `pso`, the step files as
  // they were and the history as it was, or with the record of a run the signal ended once it had
  // written it; else no `pso` folder. Beside it, nothing but `inputs`.
  const auto expect_left = [&dir](bool existing, const std::string& pso,
                                  const std::map<std::string, std::string>& earlier,
                                  std::set<std::string> inputs) {
    if (existing) {
      std::map<std::string, std::string> after = folder_bytes(dir / pso);
      const std::string history = after["history"];
      EXPECT_EQ(history.rfind(earlier.at("history"), 0), 0u);
      EXPECT_LE(epochscan_test::count(history, " #### user:\t"),
                epochscan_test::count(earlier.at("history"), " #### user:\t") + 1);
      after.erase("history");
      std::map<std::string, std::string> steps = earlier;
      steps.erase("history");
      EXPECT_TRUE(after == steps) << "the step files changed";
      inputs.insert(pso);
    } else {
      EXPECT_FALSE(epochscan_test::exists(dir / pso));
    }
    EXPECT_EQ(names_in(dir.path()), inputs);
  };
  // Signals at moments that reach every step (a run takes some tens of milliseconds), into a
  // fresh folder and into one that holds an earlier run's files.
  const std::map<std::string, std::string> earlier = folder_bytes(dir / "PSOv");
  struct Row {
    std::vector<std::pair<int, int>> signals;  // signal, milliseconds after the start
    bool existing;
    bool group = false;  // to epochscan and hv7, as Ctrl-C in a terminal
  };
  const std::vector<Row> rows = {{{{SIGINT, 0}}, false},
                                 {{{SIGINT, 10}}, false, true},
                                 {{{SIGINT, 20}}, true, true},
                                 {{{SIGPIPE, 15}}, false},
                                 {{{SIGPIPE, 35}}, true},
                                 {{{SIGINT, 3}}, true},
                                 {{{SIGTERM, 8}}, false},
                                 {{{SIGHUP, 15}}, true},
                                 {{{SIGQUIT, 30}}, true},
                                 {{{SIGINT, 25}}, false},
                                 {{{SIGTERM, 40}}, true},
                                 {{{SIGINT, 70}}, false},
                                 {{{SIGINT, 2}, {SIGTERM, 3}}, true},
                                 {{{SIGINT, 12}, {SIGHUP, 12}}, false},
                                 {{{SIGTERM, 30}, {SIGINT, 31}}, true},
                                 {{{SIGINT, 55}, {SIGTERM, 56}}, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.signals.size()) + " signals from " +
                 std::to_string(row.signals[0].second) + " ms" +
                 (row.existing ? ", with an earlier run's files" : "") +
                 (row.group ? ", to the group" : ""));
    fs::remove_all(dir / "PSOv");
    if (row.existing) {
      fs::create_directory(dir / "PSOv");
      for (const auto& [name, bytes] : earlier) write_text(dir / ("PSOv/" + name), bytes);
    }
    const Signalled r = run_signalled({"-i", "v.wav", "-E", "-U", "-T", "-M", "-S"}, dir.path(),
                                      row.signals, dir / "err.txt", row.group);
    fs::remove(dir / "err.txt");
    // One account of what is left: epochscan's. hv7, which has the signal too, does not say
    // that its output holds what it analysed: that file goes with the run.
    EXPECT_EQ(r.err.find("the outputs hold what was processed"), std::string::npos) << r.err;
    if (r.status > 128) {
      EXPECT_NE(r.err.find("the files of this run are removed"), std::string::npos) << r.err;
    }
    if (r.status == 0) {
      // The signals came once the run was complete.
      EXPECT_EQ(names_in(dir / "PSOv"), step_files("v", kinds));
      for (std::size_t k = 0; k < kinds.size(); ++k) {
        expect_same_frames(frames_of(dir / ("PSOv/v." + kinds[k] + ".sdif")), alone[k]);
      }
      continue;
    }
    EXPECT_TRUE(r.signaled != 0 || r.status > 128) << r.status;
    expect_left(row.existing, "PSOv", earlier, {"v.wav", "v.aif"});
  }
  // Signals that end a program at once as they do, sent once the run reports a step begun, on a
  // voice of 8 s whose steps outlast the signal's way: the run ends by that signal, hv7 with it,
  // and the run's temporaries go first, in a fresh folder and in one of an earlier run.
  fs::remove_all(dir / "PSOv");
  write_channels(dir / "l.wav", {voice(8.0)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(epochscan({"-i", "l.wav", "-S"}, dir.path()).status, 0);
  const std::map<std::string, std::string> earlierLong = folder_bytes(dir / "PSOl");
  struct Fatal {
    int signal;
    const char* step;  // the progress line after which it goes
    bool existing;
  };
  // A CPU-time limit, timers, a forbidden system call and a breakpoint end it the same way.
  for (const Fatal& f :
       {Fatal{SIGUSR1, "Calculating f0", false}, Fatal{SIGUSR2, "Calculating epochs", true},
        Fatal{SIGALRM, "Calculating voiced/unvoiced.", false},
        Fatal{SIGXCPU, "Calculating f0", false}, Fatal{SIGVTALRM, "Calculating epochs", true},
        Fatal{SIGPROF, "Calculating voiced/unvoiced.", false},
        Fatal{SIGSYS, "Calculating epochs", false}, Fatal{SIGTRAP, "Calculating f0", true}}) {
    SCOPED_TRACE(std::string(strsignal(f.signal)) + " after \"" + f.step + "\"" +
                 (f.existing ? ", with an earlier run's files" : ""));
    fs::remove_all(dir / "PSOl");
    if (f.existing) {
      fs::create_directory(dir / "PSOl");
      for (const auto& [name, bytes] : earlierLong) write_text(dir / ("PSOl/" + name), bytes);
    }
    const Signalled r =
        run_signalled({"-i", "l.wav", "-E", "-U", "-T", "-M", "-S", "--verbose"}, dir.path(),
                      {{f.signal, 0}}, dir / "err.txt", false, f.step, dir / "out.txt");
    fs::remove(dir / "err.txt");
    fs::remove(dir / "out.txt");
    EXPECT_EQ(r.signaled, f.signal) << r.status << "\n" << r.err;
    expect_left(f.existing, "PSOl", earlierLong, {"v.wav", "v.aif", "l.wav"});
  }
}

// A step file read back whose data is cut short ends the run with the file named, what is wrong
// in it and where (the byte offset), in the user's terms: no reader's name, no source file. The
// PSO directory stays as it was.
namespace {

std::uint32_t big32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
  return v;
}

// A step file whose last frame (of signature `frame`) holds `value` as its point's value, or as
// its time with `time`: the frame's time (float64) follows its signature and size; its first
// matrix's last column of row 0 holds the value (float32 or float64, big-endian).
std::string last_frame_with(std::string bytes, const std::string& frame, double value, bool time) {
  std::size_t last = std::string::npos;
  for (std::size_t p = 16; p + 24 <= bytes.size(); p += 8 + big32(bytes, p + 4)) {
    if (bytes.compare(p, 4, frame) == 0) last = p;
  }
  if (last == std::string::npos) return bytes;
  const auto put = [&bytes](std::size_t at, std::uint64_t bits, int width) {
    for (int k = 0; k < width; ++k) {
      bytes[at + k] = static_cast<char>((bits >> (8 * (width - 1 - k))) & 0xff);
    }
  };
  if (time) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    put(last + 8, bits, 8);
    return bytes;
  }
  const std::size_t m = last + 24;
  const int width = static_cast<int>(big32(bytes, m + 4) & 0xff);
  const std::size_t at = m + 16 + (big32(bytes, m + 12) - 1) * width;
  if (width == 8) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    put(at, bits, 8);
  } else {
    const float f = static_cast<float>(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    put(at, bits, 4);
  }
  return bytes;
}

}  // namespace

// The points of a step file read back are checked: a value that is no number, beyond what the
// step gives, below 0, or a frame time that is none, in the last frame of the f0, voicing,
// cut-off and mark files, was read back without a word (a NaN voicing coefficient changed the
// marks of the 1PSO file, status 0). Each is named with the file and the frame; the PSO
// directory stays as it was.
TEST(EpochscanProgram, StepFilesReadBackHoldWhatTheirStepsWrite) {
  TempDir dir;
  write_channels(dir / "v.wav", {voice(0.5)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(epochscan({"-i", "v.wav", "-S"}, dir.path()).status, 0);
  const std::map<std::string, std::string> whole = folder_bytes(dir / "PSOv");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Damage {
    const char* name;
    double value;
    bool time;
    const char* said;
  };
  const Damage damages[] = {{"nan", nan, false, " nan: it is a "},
                            {"huge", 1e30, false, " 1e+30: it is a "},
                            {"negative", -5, false, " -5: it is a "},
                            {"time", nan, true, "(time nan s) lies outside the sound"}};
  for (const auto& [kind, what] :
       std::vector<std::pair<std::string, std::string>>{{"1FQ0", "the f0"},
                                                        {"1VUN", "the voicing coefficient"},
                                                        {"1VUF", "the cut-off frequency"},
                                                        {"1VUT", "the mark flag"}}) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(kind + " " + d.name);
      const std::string name = "v." + kind + ".sdif";
      std::map<std::string, std::string> damaged = whole;
      damaged[name] =
          last_frame_with(damaged[name], kind == "1FQ0" ? "1FQ0" : "1VUV", d.value, d.time);
      ASSERT_NE(damaged[name], whole.at(name));
      fs::remove_all(dir / "PSOv");
      fs::create_directory(dir / "PSOv");
      for (const auto& [file, bytes] : damaged) write_text(dir / ("PSOv/" + file), bytes);
      const test_support::ProgramRun r = epochscan({"-i", "v.wav", "-S"}, dir.path());
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("the step file ./PSOv/" + name + " is damaged: its frame "),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(d.time ? d.said : what + d.said), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("; remove it to have its step computed anew"), std::string::npos);
      std::map<std::string, std::string> after = folder_bytes(dir / "PSOv");
      after.erase("history");
      damaged.erase("history");
      EXPECT_EQ(after, damaged);
    }
  }
}

TEST(EpochscanProgram, DamagedStepFilesAreNamedWithTheirDamage) {
  TempDir dir;
  write_channels(dir / "v.wav", {voice(0.5)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(epochscan({"-i", "v.wav", "-S"}, dir.path()).status, 0);
  const std::map<std::string, std::string> whole = folder_bytes(dir / "PSOv");
  struct Row {
    const char* kind;
    const char* file;  // how the report calls it
    const char* advice;
  };
  for (const Row& row : {Row{"1FQ0", "step", "its step"}, Row{"1ECS", "step", "its step"},
                         Row{"1VUN", "step", "its step"}, Row{"1VOI", "zone", "the zones"},
                         Row{"1VUT", "step", "its step"}}) {
    SCOPED_TRACE(row.kind);
    const std::string name = std::string("v.") + row.kind + ".sdif";
    std::map<std::string, std::string> damaged = whole;
    damaged[name].resize(damaged[name].size() - 12);
    fs::remove_all(dir / "PSOv");
    fs::create_directory(dir / "PSOv");
    for (const auto& [file, bytes] : damaged) write_text(dir / ("PSOv/" + file), bytes);
    const test_support::ProgramRun r = epochscan({"-i", "v.wav", "-S"}, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string path = "./PSOv/" + name;
    const std::string start = "\n *** Error ***\n -> the " + std::string(row.file) + " file " +
                              path + " is damaged: frame of ";
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" bytes left) [file '" + path + "', byte offset "), std::string::npos)
        << r.err;
    EXPECT_EQ(epochscan_test::code_name_in(r.err), "") << r.err;
    EXPECT_NE(r.err.find(std::string("]; remove it to have ") + row.advice +
                         " computed anew\n *** Exiting program ***\n"),
              std::string::npos)
        << r.err;
    std::map<std::string, std::string> after = folder_bytes(dir / "PSOv");
    after.erase("history");
    damaged.erase("history");
    EXPECT_EQ(after, damaged);
  }
}
