/*
 * Drives the sound file output end to end: samples go in through a test rig, and the resulting
 * file is opened again to compare its header, metadata and samples with what was sent. A test
 * first puts its settings into the rig's handle, because build() constructs the output modules
 * from them, then calls pass() with one block per channel, end() to flush what is still buffered,
 * finish() to complete the file and release() to let go of it. Reading a file back comes after
 * these steps, since a named output appears under its path only once complete. Two tests work
 * without the rig, on the functions that choose a format word and that search a coding history.
 */
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/driver/tests/temp_directory.h"
#include "engine/io/ocanal_son.h"
#include "engine/io/tests/output_test_support.h"

namespace {

using namespace trv_2_99_115;
using io_test::OutputRig;
using io_test::readSound;

std::vector<float> constant(int n, float v) {
  return std::vector<float>(static_cast<std::size_t>(n), v);
}

// The offset lets successive calls continue one wave: sample i has the phase 0.01 * (offset + i)
// radians. Four calls with offsets 0, 200, 400 and 600 therefore give the same values as a single
// call for 800 samples, which is how a file written in passes is compared with one expected
// vector.
std::vector<float> sine(int n, int offset, float amplitude) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    v[static_cast<std::size_t>(i)] =
        amplitude * static_cast<float>(std::sin(0.01 * static_cast<double>(offset + i)));
  }
  return v;
}

// The search resumes one character after the last hit, so overlapping hits count separately: "aa"
// is found twice in "aaa".
int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

TEST(SoundOutputFormat, SubtypeFollowsPackingAndSampleSize) {
  // Packing 1 asks for integer samples and 0 for floating point. A word of 0 marks a sample size
  // that is refused, and a warning key marks a size replaced by a usable one: 8-byte integers
  // become 16-bit, 2-byte floats become 32-bit. A subtype already in the format gives way to the
  // sample size (PCM_24 with 2 bytes yields PCM_16), a format of 0 becomes headerless RAW, and
  // one-byte samples are unsigned in WAV but signed in AIFF.
  struct Case {
    int format, packing, bytes, word;
    const char* warning;
  } cases[] = {
      {SF_FORMAT_WAV, 1, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, nullptr},
      {SF_FORMAT_AIFF, 1, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, nullptr},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, nullptr},
      {SF_FORMAT_WAV, 1, 3, SF_FORMAT_WAV | SF_FORMAT_PCM_24, nullptr},
      {SF_FORMAT_WAV, 1, 4, SF_FORMAT_WAV | SF_FORMAT_PCM_32, nullptr},
      {SF_FORMAT_WAV, 1, 8, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "ocanal-son:useshort"},
      {SF_FORMAT_WAV, 1, 5, 0, nullptr},
      {0, 0, 4, SF_FORMAT_RAW | SF_FORMAT_FLOAT, nullptr},
      {SF_FORMAT_AU, 0, 8, SF_FORMAT_AU | SF_FORMAT_DOUBLE, nullptr},
      {SF_FORMAT_WAV, 0, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "ocanal-son:usefloat"},
      {SF_FORMAT_WAV, 0, 6, 0, nullptr},
  };
  for (const Case& c : cases) {
    const char* warning = nullptr;
    EXPECT_EQ(soundOutputFormatWord(c.format, c.packing, c.bytes, &warning), c.word)
        << c.format << " " << c.packing << " " << c.bytes;
    // EXPECT_STREQ takes two null pointers as equal and a null against a text as different, so the
    // rows with nullptr also prove that no warning was set. That needs the pointer to be cleared
    // for each case.
    EXPECT_STREQ(warning, c.warning);
  }
  EXPECT_STREQ(soundFileTypeCode(SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 4), "AIFC");
  EXPECT_STREQ(soundFileTypeCode(SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 3), "AIFF");
  EXPECT_STREQ(soundFileTypeCode(SF_FORMAT_AIFF, 4), "AIFF");
  // As a float this quotient is 1 + 2^-23, the next value above 1, so the exact comparison still
  // tells it apart from the factor 1 expected for 4-byte integers and for floats.
  EXPECT_EQ(integerOutputScale(1, 3), static_cast<float>(8388608.0 / 8388607.0));
  EXPECT_EQ(integerOutputScale(1, 4), 1.0f);
  EXPECT_EQ(integerOutputScale(0, 2), 1.0f);
}

// Writes `frames` of a mono sine through the output and reads the file back.
io_test::ReadBack writeMono(const std::string& path, int format, int packing, int bytes,
                            double rate, std::string* printed = nullptr) {
  // Sends 800 frames in four passes of 200, which do not line up with the rig's blocks of 256, so
  // the data crosses block borders and a part is left for end() to hand over. The capture starts
  // before build() and is read after release(), so a warning from any step is in the printed text.
  OutputRig rig(1, rate);
  rig.handle->output[0].name = path;
  rig.handle->output[0].format = format;
  rig.handle->output[0].formatExtra = packing;
  rig.handle->output[0].sampleBytes = bytes;
  trv_test::PrintCapture capture;
  rig.build();
  for (int p = 0; p < 4; ++p) rig.pass({sine(200, p * 200, 0.5f)});
  EXPECT_EQ(rig.end(), 2);  // the pass after the hand-over of the rest ends
  rig.finish();
  rig.release();
  if (printed != nullptr) *printed = capture.take();
  return readSound(path);
}

TEST(SoundOutputFile, WritesTheChosenSubtypeAndATruncatedSampleRate) {
  const trv_test::TempDirectory dir;
  struct Case {
    int format, packing, bytes, expected;
  } cases[] = {
      {SF_FORMAT_WAV, 1, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {SF_FORMAT_WAV, 1, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV, 0, 4, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {SF_FORMAT_AIFF, 1, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/out" + std::to_string(n++) + ".snd";
    const io_test::ReadBack r = writeMono(path, c.format, c.packing, c.bytes, 22050.7);
    EXPECT_EQ(r.info.format, c.expected);
    // 22050.7 Hz has to come out as 22050; rounding to the nearest integer would give 22051.
    EXPECT_EQ(r.info.samplerate, 22050);
    ASSERT_EQ(r.info.frames, 800);
    // Each sample comes back within the resolution of its format.
    const double tolerance = c.bytes == 1 ? 1.0 / 64 : 1.0 / 16384;
    const std::vector<float> expected = sine(800, 0, 0.5f);
    // Steps of 37 land at varying places within the passes and blocks, so a shift or a lost block
    // would show without comparing all 800 samples.
    for (int i = 0; i < 800; i += 37) EXPECT_NEAR(r.samples[i], expected[i], tolerance);
  }
  std::string printed;
  const io_test::ReadBack half =
      writeMono(dir.path() + "/half.wav", SF_FORMAT_WAV, 0, 2, 8000.0, &printed);
  EXPECT_EQ(half.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(count(printed, getMessage("ocanal-son:usefloat")), 1);
}

TEST(SoundOutputFile, SixteenBitOutputGivesInputSamplesBackUnchanged) {
  const trv_test::TempDirectory dir;
  const std::string path = dir.path() + "/exact.wav";
  OutputRig rig(1, 8000.0);
  rig.handle->output[0].name = path;
  rig.build();
  std::vector<float> in(200);
  // The values run from -32700 to 199 * 327 - 32700 = 32373, inside the 16-bit range, so clipping
  // plays no part. Dividing by 32768, a power of two, is exact in a float, which is why the
  // samples read back can be compared for equality.
  for (int i = 0; i < 200; ++i) in[i] = static_cast<float>(i * 327 - 32700) / 32768.0f;
  rig.pass({in});
  rig.end();
  rig.finish();
  rig.release();
  const io_test::ReadBack r = readSound(path);
  ASSERT_EQ(r.shorts.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(r.shorts[i], i * 327 - 32700);
}

TEST(SoundOutputFile, SplitOutputWritesOneMonoFilePerName) {
  const trv_test::TempDirectory dir;
  OutputRig rig(2, 8000.0);
  rig.handle->output[0].name = dir.path() + "/take_%c.wav";
  rig.handle->reader.ofilepat = "%c";
  // One pattern per channel replaces the %c of the name, giving take_L.wav and take_R.wav. Each
  // file is mono, so its samples are indexed by frame alone: 0.25 * 32768 = 8192 on the left and
  // -0.5 * 32768 = -16384 on the right.
  rig.handle->output[0].filePatterns = {"L", "R"};
  rig.build();
  rig.pass({constant(300, 0.25f), constant(300, -0.5f)});
  rig.end();
  rig.finish();
  rig.release();
  const io_test::ReadBack left = readSound(dir.path() + "/take_L.wav");
  const io_test::ReadBack right = readSound(dir.path() + "/take_R.wav");
  ASSERT_EQ(left.info.channels, 1);
  ASSERT_EQ(right.info.channels, 1);
  ASSERT_EQ(left.info.frames, 300);
  ASSERT_EQ(right.info.frames, 300);
  EXPECT_EQ(left.shorts[123], 8192);
  EXPECT_EQ(right.shorts[299], -16384);
}

TEST(SoundOutputFile, CommentAndDateAreEvenAndPlainAscii) {
  const trv_test::TempDirectory dir;
  const std::string path = dir.path() + "/strings.wav";
  // The first command ends in a two-byte UTF-8 character, which must not reach the comment as it
  // is. Both rounds write to the same path, so the second also replaces an existing file.
  for (const std::string command : {"trv -norm x\xc3\xa9", "trv"}) {
    OutputRig rig(1, 8000.0);
    rig.handle->output[0].name = path;
    rig.handle->commandLine = command;
    rig.build();
    rig.pass({constant(10, 0.1f)});
    rig.end();
    rig.finish();
    rig.release();
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    const std::string comment = sf_get_string(f, SF_STR_COMMENT);
    const char* date = sf_get_string(f, SF_STR_DATE);
    // A search from the back limited to position 0 is a test for a prefix. It compares just the
    // first three characters of the command, because the later ones may be changed to get plain
    // ASCII.
    EXPECT_EQ(comment.rfind("Command:" + command.substr(0, 3), 0), 0u);
    EXPECT_NE(comment.find("Created by: Tarvel 2.99.115"), std::string::npos);
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    for (char c : comment) EXPECT_LT(static_cast<unsigned char>(c), 128);
    EXPECT_EQ(comment.size() % 2, 0u) << comment;
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(std::strlen(date) % 2, 0u);
    sf_close(f);
  }
}

TEST(SoundOutputFile, CopiesInstrumentSoftwareAndTheBroadcastRecord) {
  const trv_test::TempDirectory dir;
  const std::string path = dir.path() + "/meta.wav";
  OutputRig rig(2, 44100.0);
  rig.handle->output[0].name = path;
  rig.handle->output[0].meta = true;
  InputSoundMetadata& m = rig.handle->soundOutput.inputMeta;
  m.read = true;
  m.software = "generator 7";
  SF_INSTRUMENT instrument{};
  instrument.basenote = 61;
  instrument.gain = 3;
  // The metadata holds the raw bytes of libsndfile's own structures, so the test fills in real
  // ones and copies them whole.
  m.instrument.assign(reinterpret_cast<unsigned char*>(&instrument),
                      reinterpret_cast<unsigned char*>(&instrument) + sizeof instrument);
  SF_BROADCAST_INFO_VAR(256) bext{};
  std::strcpy(bext.description, "field recording");
  // The first line comes from another device and has to survive. The second states the rate,
  // width, channels and library version of this very output, so it equals the line libsndfile adds
  // when writing; carried over as well, it would appear twice.
  const std::string history = std::string("A=PCM,F=48000,W=24,M=mono,T=recorder\r\n") +
                              "A=PCM,F=44100,W=16,M=stereo,T=" + sf_version_string() + "\r\n";
  std::memcpy(bext.coding_history, history.data(), history.size());
  bext.coding_history_size = static_cast<std::uint32_t>(history.size());
  // 864 bytes are the whole structure: 608 bytes of fixed fields followed by the 256 bytes
  // reserved for the coding history.
  m.broadcast256.assign(reinterpret_cast<unsigned char*>(&bext),
                        reinterpret_cast<unsigned char*>(&bext) + 864);
  rig.build();
  rig.pass({constant(10, 0.1f), constant(10, 0.2f)});
  rig.end();
  rig.finish();
  rig.release();
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  SF_INSTRUMENT back{};
  ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &back, sizeof back), SF_TRUE);
  EXPECT_EQ(back.basenote, 61);
  // libsndfile adds its own name to the software text.
  EXPECT_EQ(std::string(sf_get_string(f, SF_STR_SOFTWARE)).rfind("generator 7", 0), 0u);
  // The buffer for reading has more room for history than the input record had, so a line added by
  // the library does not get cut off.
  SF_BROADCAST_INFO_VAR(1024) out{};
  ASSERT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &out, sizeof out), SF_TRUE);
  EXPECT_STREQ(out.description, "field recording");
  const std::string written(out.coding_history, out.coding_history_size);
  EXPECT_EQ(count(written, "T=recorder"), 1);
  // The input's own last line described this output: libsndfile's line replaces it.
  EXPECT_EQ(count(written, "F=44100"), 1) << written;
  sf_close(f);
}

TEST(SoundOutputFile, CodingHistoryLineMatchesOnlyTheSameOutput) {
  const std::string v = sf_version_string();
  const std::string line = "A=PCM,F=44100,W=16,M=stereo,T=" + v;
  const std::string history = "A=ANALOGUE,M=mono\r\n" + line + "\r\n";
  // The result is the byte offset at which the matching line starts: "A=ANALOGUE,M=mono" has 17
  // characters and its line end 2, hence 19. With no match it is -1, as in the next check, where
  // nothing but the rate differs.
  EXPECT_EQ(matchingCodingHistoryLine(history.data(), history.size(), 44100, 2, SF_FORMAT_PCM_16),
            19);
  EXPECT_EQ(matchingCodingHistoryLine(history.data(), history.size(), 48000, 2, SF_FORMAT_PCM_16),
            -1);
  // Each of these fails for its own reason: an unknown field B in place of W, a repeated F, a
  // missing T, and blank lines with no fields.
  for (const std::string& bad :
       {"A=PCM,F=44100,B=16,M=stereo,T=" + v, "A=PCM,F=44100,F=44100,W=16,M=stereo,T=" + v,
        std::string("A=PCM,F=44100,W=16,M=stereo"), std::string("\r\n\r\n")}) {
    EXPECT_EQ(matchingCodingHistoryLine(bad.data(), bad.size(), 44100, 2, SF_FORMAT_PCM_16), -1)
        << bad;
  }
  // More than two channels are written as a count, here 6chn, and a float output matches a width
  // of 24. The line has no line end, so the last line of a history must match without one too.
  const std::string many = "A=PCM,F=8000,W=24,M=6chn,T=" + v;
  EXPECT_EQ(matchingCodingHistoryLine(many.data(), many.size(), 8000, 6, SF_FORMAT_FLOAT), 0);
}

// Returns the message of a TRVError, or "no error" when the body completes, so a missing failure
// shows up as a text mismatch. Exceptions of other types pass through to the test framework.
std::string errorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const TRVError& e) {
    return std::string(e.what());
  }
  return "no error";
}

TEST(SoundOutputFile, ABadPathOrAFullDiskEndsTheRunWithTheirErrors) {
  OutputRig bad(1, 8000.0);
  bad.handle->output[0].name = "/no/such/folder/out.wav";
  const std::string openError = errorOf([&] { bad.build(); });
  EXPECT_NE(openError.find("/no/such/folder/out.wav"), std::string::npos) << openError;
  EXPECT_NE(openError.find("cannot open the sound output"), std::string::npos);

  OutputRig full(1, 8000.0, 4096);
  // On Linux this device can be opened, but writing to it fails as on a full disk. The body below
  // runs from build() to finish(), so the test does not depend on which call reports the failure;
  // buffering may delay it past the first pass.
  full.handle->output[0].name = "/dev/full";
  full.handle->output[0].format = SF_FORMAT_RAW;
  const std::string diskFull = errorOf([&] {
    full.build();
    for (int p = 0; p < 8; ++p) full.pass({constant(4096, 0.1f)});
    full.end();
    full.finish();
  });
  EXPECT_NE(diskFull.find("the disk is full while writing </dev/full>"), std::string::npos)
      << diskFull;
  // Released after the failure: the file handles are closed by the module.
  full.release();
}

TEST(SoundOutputFile, ChannelsArePaddedAndTheLastPartialBlockWaitsForTheEnd) {
  const trv_test::TempDirectory dir;
  const std::string path = dir.path() + "/pad.wav";
  OutputRig rig(2, 8000.0);  // blocks of 256 frames
  rig.handle->output[0].name = path;
  rig.build();
  rig.pass({constant(200, 0.5f), constant(150, -0.5f)});
  rig.pass({constant(100, 0.5f), constant(100, -0.5f)});
  // 250 frames of both channels stored: one block stays behind until the end.
  EXPECT_EQ(rig.handle->outBuffer.readPos(), 0);
  rig.pass({{}, constant(150, -0.5f)});
  // Channel 0 has 300 frames and channel 1 has 400, so 300 are complete. Keeping one block of 256
  // back leaves 44 to hand over, and the read position moves there.
  EXPECT_EQ(rig.handle->outBuffer.readPos(), 300 - 256);
  rig.pass({{}, {}});
  EXPECT_EQ(rig.end(), 2);  // the pass after the hand-over of the rest ends
  rig.finish();
  rig.release();
  const io_test::ReadBack r = readSound(path);
  ASSERT_EQ(r.info.frames, 400);
  // Stereo samples are interleaved, so frame f of channel c is at 2 * f + c. Frame 299 is the last
  // one channel 0 received, and frame 399 the last of channel 1.
  EXPECT_EQ(r.shorts[2 * 299], 16384);
  EXPECT_EQ(r.shorts[2 * 300], 0);  // channel 0 padded with zeros
  EXPECT_EQ(r.shorts[2 * 399 + 1], -16384);
}

TEST(SoundOutputFile, TimeRelationLinesFollowTheStretch) {
  const trv_test::TempDirectory dir;
  OutputRig rig(2, 1000.0);
  rig.handle->output[0].name = dir.path() + "/t.wav";
  rig.handle->reader.tirel = dir.path() + "/tirel.txt";
  rig.build();
  const double stretch = 2.5;
  for (int p = 0; p < 5; ++p) {
    // A pass makes 100 frames at 1000 Hz, 0.1 s of output, from 0.1 / 2.5 = 0.04 s of input. The
    // lines thus read 0.04 and 0.1, then 0.08 and 0.2, up to 0.2 and 0.5.
    const double t0 = p * 0.1 / stretch, t1 = (p + 1) * 0.1 / stretch;
    rig.pass({constant(100, 0.1f), constant(100, 0.1f)}, t0, t1);
  }
  // A frame without original times is placed at its segment end time.
  for (auto& f : rig.frames) f->fhead.origTimes.resize(0);
  // The frames still hold the 100 samples of the last pass, so running the modules again stores
  // another 0.1 s and moves the output time to 0.6 while the input time stays at 0.2.
  for (Module* m : rig.modules) m->run(true);
  rig.end();
  rig.finish();
  rig.release();
  std::ifstream in(dir.path() + "/tirel.txt");
  std::vector<std::pair<double, double>> lines;
  double a, b;
  while (in >> a >> b) lines.emplace_back(a, b);
  ASSERT_EQ(lines.size(), 6u);  // one line per frame of the last channel only
  EXPECT_NEAR(lines[5].first, 0.5 / stretch, 1e-9);
  EXPECT_NEAR(lines[5].second, 0.6, 1e-9);
  // The line without original times does not follow the stretch (0.2 against 0.6), so it is taken
  // off before the ratio is checked.
  lines.pop_back();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NEAR(lines[i].second, 0.1 * static_cast<double>(i + 1), 1e-9);
    EXPECT_NEAR(lines[i].first, lines[i].second / stretch, 1e-9);
  }
}

TEST(SoundOutputFile, OverflowIsClippedForIntegersAndWarnedOnceNamingEachChannel) {
  const trv_test::TempDirectory dir;
  for (int packing : {1, 0}) {
    const std::string path = dir.path() + "/over" + std::to_string(packing) + ".wav";
    OutputRig rig(2, 8000.0);
    rig.handle->output[0].name = path;
    rig.handle->output[0].formatExtra = packing;
    rig.handle->output[0].sampleBytes = packing == 1 ? 2 : 4;
    trv_test::PrintCapture capture;
    rig.build();
    rig.pass({constant(50, 0.5f), constant(50, 1.5f)});
    rig.pass({constant(50, -2.0f), constant(50, 1.5f)});
    rig.end();
    rig.finish();
    rig.release();
    const std::string printed = capture.take();
    // Channel 2 exceeds full scale in both passes, channel 1 in the second: one warning at the
    // end names both, with the 150 samples beyond full scale and the largest of them.
    const char* key = packing == 1 ? "ocanal-son:overflow" : "ocanal-son:overflowfloat";
    const std::string both = formatString(getMessage(key), 150LL, "channels 1 and 2", 2.0);
    // The expected text comes from the same message table as the printed one, so these two checks
    // make sure that the count and the peak really appear in it. The peak is a magnitude: 2.00
    // stems from the sample -2.0.
    EXPECT_NE(both.find("150 samples"), std::string::npos) << both;
    EXPECT_NE(both.find("peak 2.00"), std::string::npos) << both;
    EXPECT_EQ(count(printed, both), 1) << printed;
    EXPECT_EQ(count(printed, "exceed full scale"), 1) << printed;
    const io_test::ReadBack r = readSound(path);
    ASSERT_EQ(r.info.frames, 100);
    if (packing == 1) {
      EXPECT_EQ(r.shorts[1], 32767);
      // Frame 60 lies in the second pass, where channel 1 is -2.0.
      EXPECT_EQ(r.shorts[2 * 60], -32767);  // symmetric: never wraps
    } else {
      EXPECT_EQ(r.samples[1], 1.5f);
      EXPECT_EQ(r.samples[2 * 60], -2.0f);
    }
  }
}

TEST(SoundOutputFile, StandardOutputCarriesRawFloatsThatDecode) {
  const trv_test::TempDirectory dir;
  const std::string path = dir.path() + "/stdout.raw";
  // Text still buffered in stdout would otherwise be flushed into the redirected file and spoil
  // the byte count below.
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 1);
  close(fd);
  {
    // The rig has its own scope so that it is gone before descriptor 1 points to the real standard
    // output again.
    OutputRig rig(2, 8000.0);
    rig.handle->output[0].name = "stdout";
    rig.handle->output[0].format = 0x40000;
    rig.handle->output[0].sampleBytes = 4;
    rig.handle->output[0].formatExtra = 0;
    rig.build();
    rig.pass({sine(300, 0, 0.9f), sine(300, 1000, 1.2f)});
    rig.end();
    rig.finish();
    EXPECT_TRUE(static_cast<Ocanal_Son*>(rig.modules[1])->notSeekable);
    rig.release();
  }
  dup2(saved, 1);
  close(saved);
  const std::string bytes = trv_test::readFile(path);
  // 300 frames of two 4-byte floats make 2400 bytes, so an exact match also shows that no header
  // was written. The right channel peaks near 1.2 and has to come back unclipped.
  ASSERT_EQ(bytes.size(), 300u * 2 * 4);
  const std::vector<float> left = sine(300, 0, 0.9f), right = sine(300, 1000, 1.2f);
  for (int i = 0; i < 300; ++i) {
    float l, r;
    std::memcpy(&l, bytes.data() + 8 * i, 4);
    std::memcpy(&r, bytes.data() + 8 * i + 4, 4);
    EXPECT_EQ(l, left[i]);
    EXPECT_EQ(r, right[i]);
  }
}

TEST(SoundOutputFile, PrintsItsSettingsAndOnlyTheLastChannelKeepsTheClock) {
  const trv_test::TempDirectory dir;
  OutputRig rig(3, 8000.0);
  rig.handle->output[0].name = dir.path() + "/p.wav";
  rig.handle->output[0].channelLayout = 5;
  rig.handle->reader.outputProgressStep = 0.1f;
  rig.handle->soundOutput.progressEnd = 1.0;
  rig.build();
  EXPECT_EQ(static_cast<Ocanal_Son*>(rig.modules[0])->clock, nullptr);
  EXPECT_EQ(static_cast<Ocanal_Son*>(rig.modules[1])->clock, nullptr);
  EXPECT_NE(static_cast<Ocanal_Son*>(rig.modules[2])->clock, nullptr);
  // Starting the capture after build() keeps it to what printInfo() prints.
  trv_test::PrintCapture capture;
  rig.modules[2]->printInfo();
  const std::string printed = capture.take();
  for (const char* line :
       {"sound output", "p.wav", ": WAV\n", ": many\n", ": 16-bit integer\n", ": 8 kHz\n"}) {
    EXPECT_NE(printed.find(line), std::string::npos) << line << " in " << printed;
  }
  // The time relation of the progress clock: a start entry, then one per frame of the last
  // channel, dropped as the clock passes them.
  rig.pass({constant(100, 0.1f), constant(100, 0.1f), constant(100, 0.1f)}, 0.0, 0.2);
  const TRVQueue<TimeRelation>& q = rig.handle->soundOutput.timeRelations;
  ASSERT_EQ(q.size(), 2);
  EXPECT_EQ(q.back().position, 100);
  EXPECT_EQ(q.back().time, 0.2);
  rig.end();
  rig.finish();
}

TEST(SoundOutputFile, HeaderUpdatesLetReadersSeeTheFramesWrittenSoFar) {
  const trv_test::TempDirectory dir;
  for (const bool updates : {true, false}) {
    const std::string path = dir.path() + (updates ? "/u.wav" : "/n.wav");
    OutputRig rig(1, 1000.0);
    rig.handle->output[0].name = path;
    rig.handle->soundOutput.headerUpdates = updates;
    rig.build();
    for (int p = 0; p < 8; ++p) rig.pass({constant(256, 0.1f)});
    // 7 blocks handed over; with updates after more than half a second (500 frames) the header
    // was rewritten at 512, 1024 and 1536 frames. The frames the header states: the size of its
    // data chunk, in the file being written (it takes its name only once complete).
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto* output = dynamic_cast<Ocanal_Son*>(rig.modules.back());
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->outputFiles.size(), 1u);
    // The file has no name yet, so its contents are reached through the open descriptor, by way of
    // Linux's /proc.
    const std::string bytes = trv_test::readFile(
        "/proc/self/fd/" + std::to_string(output->outputFiles.front()->descriptor()));
    // This start value remains if no data chunk is found, and then neither expected size matches.
    std::uint32_t dataBytes = 0xffffffffu;
    // Walks the RIFF chunks. The first follows the 12 bytes of "RIFF", size and "WAVE"; each has a
    // 4-byte name and a little-endian 4-byte size, and a chunk of odd size is followed by a pad
    // byte, which the step to the next one must include.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
      std::uint32_t size = 0;
      for (int b = 3; b >= 0; --b) size = size << 8 | static_cast<unsigned char>(bytes[at + 4 + b]);
      if (bytes.compare(at, 4, "data") == 0) {
        dataBytes = size;
        break;
      }
      at += 8 + size + (size & 1);
    }
    // By then 7 * 256 = 1792 frames are written, but the last 256 are fewer than the 500 needed
    // for another update, so the header still states 1536 frames of 2 bytes. Without updates it
    // states 0 until the file is completed, and both variants end with all 2048 frames.
    EXPECT_EQ(dataBytes, updates ? 1536u * 2 : 0u);
    rig.end();
    rig.finish();
    rig.release();
    EXPECT_EQ(readSound(path).info.frames, 2048);
  }
}

}  // namespace
