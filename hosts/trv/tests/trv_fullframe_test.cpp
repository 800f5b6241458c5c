// Whole-frame analysis files as users make and use them: trv writes the full analysis frames of a
// generated sound into an SDIF file, a decoder written here from the SDIF format reads it back,
// a second run resynthesises the stored frames, and damaged files are refused.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_measures.h"

namespace {

using FullFrameRun = test_support::ProgramRun;

// Runs trv with an argument vector (no shell), standard input and output closed.
FullFrameRun runFullFrameTrv(const std::vector<std::string>& args) {
  test_support::RunOptions options;
  options.keepOutput = false;
  return test_support::runProgram(TRV_PROGRAM, args, options);
}

constexpr int kRate = 44100;
constexpr double kTone = 440.0;

// The tone, and in a second channel a fifth above it at a lower level.
void writeTone(const std::string& path, int frames, int channels = 1) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  std::vector<short> samples(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double f = kTone * (c == 0 ? 1.0 : 1.5);
      samples[static_cast<std::size_t>(i) * channels + c] = static_cast<short>(
          std::lrint((c == 0 ? 12000.0 : 9000.0) * std::sin(2.0 * M_PI * f * i / kRate)));
    }
  }
  sf_writef_short(file, samples.data(), frames);
  sf_close(file);
}

std::vector<short> readSoundFile(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return samples;
}

std::vector<short> readRawShorts(const std::string& path) {
  const std::string bytes = trv_test::readFile(path);
  std::vector<short> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// ---- An SDIF decoder from the format description: a file header, then frames of a signature,
// a size, a time, a stream and a matrix count; matrices of a signature, a data type, rows and
// columns, row-major big-endian data padded to 8 bytes.

struct SdifMatrix {
  std::string sig;
  std::uint32_t type = 0;
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::vector<double> values;  // row-major
  std::string text;            // text matrices
  double at(int r, int c) const { return values[static_cast<std::size_t>(r * cols + c)]; }
};

struct SdifFrame {
  std::string sig;
  double time = 0.0;
  std::int32_t stream = 0;
  std::vector<SdifMatrix> matrices;
};

struct SdifFile {
  bool ok = false;
  std::string error;
  std::vector<SdifFrame> frames;
  std::vector<std::string> chunks;  // signatures of the chunks that are not frames
};

std::uint64_t bigEndian(const std::string& d, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(d[at + i]);
  return v;
}

double elementOf(const std::string& d, std::size_t at, std::uint32_t type) {
  const int bytes = static_cast<int>(type & 0xff);
  const std::uint64_t raw = bigEndian(d, at, bytes);
  switch (type) {
    case 0x0004: {
      const auto u = static_cast<std::uint32_t>(raw);
      float f = 0.0f;
      std::memcpy(&f, &u, 4);
      return f;
    }
    case 0x0008: {
      double v = 0.0;
      std::memcpy(&v, &raw, 8);
      return v;
    }
    case 0x0101:
      return static_cast<std::int8_t>(raw);
    case 0x0104:
      return static_cast<std::int32_t>(raw);
    case 0x0201:
    case 0x0204:
      return static_cast<double>(raw);
    default:
      return 0.0;
  }
}

SdifFile decodeSdif(const std::string& d) {
  SdifFile file;
  if (d.size() < 16 || d.compare(0, 4, "SDIF") != 0) {
    file.error = "no SDIF header";
    return file;
  }
  std::size_t p = 8 + bigEndian(d, 4, 4);
  while (p < d.size()) {
    if (p + 8 > d.size()) {
      file.error = "cut frame header";
      return file;
    }
    const std::string sig = d.substr(p, 4);
    const std::size_t size = bigEndian(d, p + 4, 4);
    const std::size_t end = p + 8 + size;
    if (end > d.size()) {
      file.error = "cut frame";
      return file;
    }
    if (sig == "1TYP" || sig == "1IDS" || (sig == "1NVT" && size < 16)) {
      file.chunks.push_back(sig);
      p = end;
      continue;
    }
    SdifFrame frame;
    frame.sig = sig;
    const std::uint64_t t = bigEndian(d, p + 8, 8);
    std::memcpy(&frame.time, &t, 8);
    frame.stream = static_cast<std::int32_t>(bigEndian(d, p + 16, 4));
    const int count = static_cast<int>(bigEndian(d, p + 20, 4));
    std::size_t q = p + 24;
    for (int i = 0; i < count; ++i) {
      SdifMatrix m;
      m.sig = d.substr(q, 4);
      m.type = static_cast<std::uint32_t>(bigEndian(d, q + 4, 4));
      m.rows = static_cast<std::int32_t>(bigEndian(d, q + 8, 4));
      m.cols = static_cast<std::int32_t>(bigEndian(d, q + 12, 4));
      const std::size_t bytes = (m.type & 0xff) * static_cast<std::size_t>(m.rows) * m.cols;
      const std::size_t padded = (bytes + 7) / 8 * 8;
      if (q + 16 + padded > end) {
        file.error = "matrix beyond its frame";
        return file;
      }
      if (m.type == 0x0301) {
        m.text = d.substr(q + 16, bytes);
      } else {
        for (std::size_t k = 0; k < bytes; k += (m.type & 0xff)) {
          m.values.push_back(elementOf(d, q + 16 + k, m.type));
        }
      }
      for (std::size_t k = bytes; k < padded; ++k) {
        if (d[q + 16 + k] != 0) file.error = "padding not zero";
      }
      frame.matrices.push_back(std::move(m));
      q += 16 + padded;
    }
    if (q != end) {
      file.error = "frame size disagrees with its matrices";
      return file;
    }
    file.frames.push_back(std::move(frame));
    p = end;
  }
  file.ok = file.error.empty();
  return file;
}

const std::vector<std::string>& analysisArgs() {
  static const std::vector<std::string> args = {"-Afft", "-N1024", "-M1024", "-I256"};
  return args;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FullFrameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    tone = dir.path() + "/tone.wav";
    writeTone(tone, kRate / 2);
  }
  // Writes the whole-frame file of the tone in the given -O form.
  std::string analyse(const std::string& form, const std::string& name) {
    const std::string out = dir.path() + "/" + name;
    const FullFrameRun run = runFullFrameTrv(with(analysisArgs(), {form, "-S", tone, out}));
    EXPECT_EQ(run.status, 0) << run.err;
    return out;
  }
  trv_test::TempDirectory dir;
  std::string tone;
};

TEST_F(FullFrameFiles, AFullFrameFileDecodesFromTheFormatAlone) {
  const std::string path = analyse("-OS7", "tone.sdif");
  const SdifFile file = decodeSdif(trv_test::readFile(path));
  ASSERT_TRUE(file.ok) << file.error;
  ASSERT_GE(file.frames.size(), 4u);

  // Name-value table first, with the analysed sound and the gabarit mode.
  ASSERT_EQ(file.frames[0].sig, "1NVT");
  const std::string& nvt = file.frames[0].matrices.at(0).text;
  EXPECT_NE(nvt.find("Soundfile\t" + tone), std::string::npos) << nvt;
  EXPECT_NE(nvt.find("GabaritMode\t7"), std::string::npos) << nvt;

  // Header frame: mode, rate, channels, FFT size and the count of channel frames.
  const SdifFrame& header = file.frames[1];
  ASSERT_EQ(header.sig, "IGBG");
  EXPECT_EQ(header.time, -1.0);
  EXPECT_EQ(header.stream, 1);
  ASSERT_EQ(header.matrices.size(), 2u);
  const SdifMatrix& info = header.matrices[0];
  ASSERT_EQ(info.sig, "IGBG");
  EXPECT_EQ(info.type, 0x0004u);
  ASSERT_EQ(info.values.size(), 5u);
  std::size_t channelFrames = 0;
  for (const SdifFrame& f : file.frames) channelFrames += f.sig == "1GB7";
  EXPECT_EQ(info.values[0], 7.0);
  EXPECT_EQ(info.values[1], kRate);
  EXPECT_EQ(info.values[2], 1.0);
  EXPECT_EQ(info.values[3], 1024.0);
  EXPECT_EQ(info.values[4], static_cast<double>(channelFrames));
  const SdifMatrix& map = header.matrices[1];
  EXPECT_EQ(map.sig, "XS2C");
  EXPECT_EQ(map.type, 0x0104u);
  EXPECT_EQ(map.values, (std::vector<double>{0, 0}));

  // Global settings right after the header: 13 analysis columns, hanning window (code 2).
  const SdifFrame& global = file.frames[2];
  ASSERT_EQ(global.sig, "XIG7");
  EXPECT_EQ(global.time, -0.5);
  EXPECT_EQ(global.stream, 2);
  ASSERT_EQ(global.matrices.size(), 1u);
  EXPECT_EQ(global.matrices[0].cols, 13);
  EXPECT_EQ(global.matrices[0].type, 0x0008u);
  EXPECT_EQ(global.matrices[0].at(0, 11), 2.0);

  // Channel frames: 22 matrices in a fixed order and type; the tone's bin and frequency; input
  // times one hop apart; frame times never going back.
  struct Layout {
    const char* sig;
    std::uint32_t type;
  };
  const Layout layout[22] = {{"IGBF", 0x0204}, {"1GB7", 0x0004}, {"XG70", 0x0008}, {"XG71", 0x0004},
                             {"XG72", 0x0104}, {"XG73", 0x0008}, {"XG74", 0x0008}, {"XG75", 0x0008},
                             {"XG76", 0x0008}, {"XG77", 0x0004}, {"XG78", 0x0004}, {"XG79", 0x0004},
                             {"XG7A", 0x0004}, {"XG7B", 0x0004}, {"XG7C", 0x0004}, {"XG7D", 0x0104},
                             {"XG7E", 0x0104}, {"XG7F", 0x0101}, {"XG7G", 0x0101}, {"XG7H", 0x0101},
                             {"XG7I", 0x0201}, {"XG7J", 0x0201}};
  double previousInput = -1.0;
  double previousTime = -1.0;
  int checked = 0;
  for (std::size_t i = 3; i < file.frames.size(); ++i) {
    const SdifFrame& f = file.frames[i];
    ASSERT_EQ(f.sig, "1GB7");
    ASSERT_EQ(f.stream, 0);
    ASSERT_EQ(f.matrices.size(), 22u);
    for (int k = 0; k < 22; ++k) {
      EXPECT_EQ(f.matrices[k].sig, layout[k].sig) << "frame " << i << " matrix " << k;
      EXPECT_EQ(f.matrices[k].type, layout[k].type) << layout[k].sig;
    }
    EXPECT_EQ(f.matrices[0].at(0, 0), 1024.0);
    const SdifMatrix& spectrum = f.matrices[1];
    ASSERT_EQ(spectrum.rows, 513);
    ASSERT_EQ(spectrum.cols, 3);
    const SdifMatrix& scalars = f.matrices[2];
    const double input = scalars.at(0, 0);
    if (previousInput >= 0.0) {
      EXPECT_NEAR(input - previousInput, 256.0 / kRate, 1e-9);
    }
    previousInput = input;
    EXPECT_GE(f.time, previousTime);
    previousTime = f.time;
    const SdifMatrix& ints = f.matrices[4];
    const int code = static_cast<int>(ints.at(0, 3));
    EXPECT_TRUE(code == 0x400 || code == 0x800) << code;
    // Away from the edges the loudest bin is the tone's (440 Hz lies in bin 10.2).
    if (input > 0.05 && input < 0.4) {
      int peak = 0;
      for (int k = 1; k < 513; ++k) {
        if (spectrum.at(k, 1) > spectrum.at(peak, 1)) peak = k;
      }
      EXPECT_EQ(peak, 10) << "at " << input;
      EXPECT_NEAR(spectrum.at(peak, 0), kTone, 2.0) << "at " << input;
      ++checked;
    }
    // The subsegment matrix: the stretch column holds one value fewer, padded with 0.
    const SdifMatrix& sub = f.matrices[5];
    ASSERT_GE(sub.rows, 1);
    EXPECT_EQ(sub.at(sub.rows - 1, 1), 0.0);
  }
  EXPECT_GT(checked, 20);
}

// Resynthesis from stored frames equals the resynthesis of the analysed sound sample for sample,
// for the full frames and for the spectra of the SDIF and binary template forms.
TEST_F(FullFrameFiles, StoredFramesResynthesiseExactlyAsTheSound) {
  const std::string plain = dir.path() + "/plain.wav";
  const FullFrameRun direct = runFullFrameTrv(with(analysisArgs(), {"-Z", "-S", tone, plain}));
  ASSERT_EQ(direct.status, 0) << direct.err;
  const std::vector<short> expected = readSoundFile(plain);
  ASSERT_GT(expected.size(), 20000u);
  double energy = 0.0;
  for (short s : expected) energy += static_cast<double>(s) * s;
  ASSERT_GT(energy, 1e9);  // the comparison is not one of two silences

  for (const char* form : {"-OS7", "-OS3", "-OS5", "-Og3"}) {
    SCOPED_TRACE(form);
    const std::string data = analyse(form, std::string("stored") + (form + 2));
    const std::string out = dir.path() + "/from_" + (form + 2) + ".raw";
    const FullFrameRun run = runFullFrameTrv({"-S", data, "-isdata", "S", "-Z", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<short> got = readRawShorts(out);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
  }
}

// Two channels: each channel's frames come back on their own stream and resynthesise exactly.
TEST_F(FullFrameFiles, StoredStereoFramesResynthesiseExactly) {
  const std::string stereo = dir.path() + "/stereo.wav";
  writeTone(stereo, kRate / 2, 2);
  const std::string plain = dir.path() + "/plain2.wav";
  const FullFrameRun direct = runFullFrameTrv(with(analysisArgs(), {"-Z", "-S", stereo, plain}));
  ASSERT_EQ(direct.status, 0) << direct.err;
  const std::vector<short> expected = readSoundFile(plain);
  ASSERT_GT(expected.size(), 40000u);
  const std::string data = dir.path() + "/stereo.sdif";
  ASSERT_EQ(runFullFrameTrv(with(analysisArgs(), {"-OS7", "-S", stereo, data})).status, 0);
  const SdifFile file = decodeSdif(trv_test::readFile(data));
  ASSERT_TRUE(file.ok) << file.error;
  int perStream[2] = {0, 0};
  for (const SdifFrame& f : file.frames) {
    if (f.sig == "1GB7") ++perStream[f.stream == 0 ? 0 : 1];
    if (f.sig == "IGBG") {
      EXPECT_EQ(f.stream, 2);
      EXPECT_EQ(f.matrices.at(1).values, (std::vector<double>{0, 0, 1, 1}));
    }
    if (f.sig == "XIG7") {
      EXPECT_EQ(f.stream, 3);
    }
  }
  EXPECT_GT(perStream[0], 20);
  EXPECT_EQ(perStream[0], perStream[1]);
  const std::string out = dir.path() + "/from_stereo.raw";
  const FullFrameRun run = runFullFrameTrv({"-S", data, "-isdata", "S", "-Z", out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readRawShorts(out), expected);
}

// Damaged files end the run with a message that names the problem; nothing crashes, and no
// size read from the file is allocated before it is checked.
TEST_F(FullFrameFiles, DamagedFilesAreRefusedWithAClearError) {
  const std::string path = analyse("-OS7", "good.sdif");
  const std::string good = trv_test::readFile(path);
  const SdifFile decoded = decodeSdif(good);
  ASSERT_TRUE(decoded.ok);

  // Byte offsets of the header frame, of the first channel frame and of its 1GB7 row count.
  std::size_t p = 8 + bigEndian(good, 4, 4);
  std::size_t headerFrame = 0;
  std::size_t firstChannel = 0;
  while (p < good.size() && firstChannel == 0) {
    if (good.compare(p, 4, "IGBG") == 0) headerFrame = p;
    if (good.compare(p, 4, "1GB7") == 0) firstChannel = p;
    p += 8 + bigEndian(good, p + 4, 4);
  }
  ASSERT_GT(headerFrame, 0u);
  ASSERT_GT(firstChannel, 0u);
  std::size_t q = firstChannel + 24;
  q += 16 + 8;  // IGBF: 1 x 2 uint4
  ASSERT_EQ(good.compare(q, 4, "1GB7"), 0);
  const std::size_t rowsField = q + 8;

  const auto patched = [&](std::size_t at, const std::string& bytes) {
    std::string d = good;
    d.replace(at, bytes.size(), bytes);
    return d;
  };
  struct Case {
    const char* what;
    std::string contents;
  };
  const Case cases[] = {
      {"cut inside the file header", good.substr(0, 12)},
      {"cut before the first channel frame", good.substr(0, firstChannel)},
      {"cut inside the first channel frame", good.substr(0, firstChannel + 200)},
      {"cut inside a later channel frame", good.substr(0, good.size() - 1000)},
      {"a row count of 2^31 - 1", patched(rowsField, std::string("\x7f\xff\xff\xff", 4))},
      {"a frame size beyond the file",
       patched(firstChannel + 4, std::string("\x7f\xff\xff\xf0", 4))},
      {"no header frame", patched(headerFrame, "XXXX")},
      {"a billion channels",
       patched(headerFrame + 24 + 16 + 8, std::string("\x4e\x6e\x6b\x28", 4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = dir.write("damaged.sdif", c.contents);
    const std::string out = dir.path() + "/damaged.raw";
    const FullFrameRun run = runFullFrameTrv({"-S", damaged, "-isdata", "S", "-Z", out});
    EXPECT_GT(run.status, 0) << run.err;  // an error exit, not a crash
    EXPECT_NE(run.err.find("damaged.sdif"), std::string::npos) << run.err;
    EXPECT_LT(run.peakKb, 300 * 1024) << "peak memory";
  }

  // A binary template file whose first record claims 2^24 bins but holds a few hundred.
  const std::string binary = trv_test::readFile(analyse("-Og3", "good.bin"));
  std::uint32_t nameLength = 0;
  std::memcpy(&nameLength, binary.data() + 8, 4);
  std::string claimed = binary;
  const std::uint32_t bins = 1u << 24;
  claimed.replace(12 + nameLength + 4, 4, reinterpret_cast<const char*>(&bins), 4);
  const std::string damaged = dir.write("damaged.bin", claimed);
  const FullFrameRun run =
      runFullFrameTrv({"-S", damaged, "-isdata", "S", "-Z", dir.path() + "/damaged.raw"});
  EXPECT_GT(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("damaged.bin"), std::string::npos) << run.err;
  EXPECT_LT(run.peakKb, 300 * 1024) << "peak memory";

  // A binary template file whose one record holds all of its 131074 bins: an FFT size beyond the
  // engine's range, refused by name before any output exists.
  std::string wide = binary.substr(0, 12 + nameLength);
  const std::uint32_t wideBins = 131074;
  const std::uint32_t window = 1024;
  const float time = 0.1f;
  wide.append(reinterpret_cast<const char*>(&time), 4);
  wide.append(reinterpret_cast<const char*>(&wideBins), 4);
  wide.append(reinterpret_cast<const char*>(&window), 4);
  wide.append(reinterpret_cast<const char*>(&window), 4);
  wide.append(std::string(static_cast<std::size_t>(wideBins) * 2 * 4, '\0'));
  const std::string wideFile = dir.write("wide.bin", wide);
  const std::string wideOut = dir.path() + "/wide.raw";
  const FullFrameRun wideRun = runFullFrameTrv({"-S", wideFile, "-isdata", "S", "-Z", wideOut});
  EXPECT_GT(wideRun.status, 0) << wideRun.err;
  EXPECT_NE(wideRun.err.find("the analysis data of <" + wideFile +
                             "> have an FFT size of 262146 and a window of 1024 samples: the "
                             "engine takes FFT and window sizes up to 262144 samples"),
            std::string::npos)
      << wideRun.err;
  EXPECT_NE(access(wideOut.c_str(), F_OK), 0) << "an output was left behind";
}

// Sets the time of the SDIF frame at byte `frame` (a big-endian double after its signature and
// size).
void setFrameTime(std::string& d, std::size_t frame, double t) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &t, 8);
  for (int i = 0; i < 8; ++i) d[frame + 8 + i] = static_cast<char>(bits >> (56 - 8 * i));
}

// Damage that would once reach the synthesis (times that are no finite time from 0 on, times
// that go back or stand still, a text matrix where numbers belong, a frame or matrix signature
// damaged, which passed the frame over) or be taken for another kind
// of file (a wrong magic, a header size of 2^31) is refused while the data is opened: the
// message names the file and the damage, within a time and a memory limit, and no output is
// left. For whole frames and for stored spectra alike.
TEST_F(FullFrameFiles, DamagedHeadersTimesAndDataTypesAreRefusedByName) {
  struct Damage {
    const char* what;
    const char* says;
    // Changes the file; `frames` are the byte offsets of its channel frames.
    void (*apply)(std::string& d, const std::vector<std::size_t>& frames);
  };
  const Damage damages[] = {
      {"a wrong magic", "does not begin with \"SDIF\"",
       [](std::string& d, const std::vector<std::size_t>&) { d[3] = 'G'; }},
      {"a header size of 2^31", "is a damaged SDIF file: file header size",
       [](std::string& d, const std::vector<std::size_t>&) {
         d.replace(4, 4, std::string("\x80\0\0\0", 4));
       }},
      {"a time of +Inf", "at the time inf s",
       [](std::string& d, const std::vector<std::size_t>& f) { setFrameTime(d, f[3], HUGE_VAL); }},
      {"a time of 1e300", "at the time 1e+300 s",
       [](std::string& d, const std::vector<std::size_t>& f) { setFrameTime(d, f.back(), 1e300); }},
      {"a negative time", "at the time -1 s",
       [](std::string& d, const std::vector<std::size_t>& f) { setFrameTime(d, f[0], -1.0); }},
      {"a time that is no number", "at the time nan s",
       [](std::string& d, const std::vector<std::size_t>& f) {
         setFrameTime(d, f[3], std::nan(""));
       }},
      {"a time that goes back", "does not come after the frame before it",
       [](std::string& d, const std::vector<std::size_t>& f) { setFrameTime(d, f[5], 0.001); }},
      {"all frames at one time", "does not come after the frame before it",
       [](std::string& d, const std::vector<std::size_t>& f) {
         for (std::size_t at : f) setFrameTime(d, at, 0.25);
       }},
      {"a text matrix", "of data type 769 (text or bytes)",
       [](std::string& d, const std::vector<std::size_t>& f) {
         d.replace(f[2] + 24 + 4, 4, std::string("\0\0\x03\x01", 4));
       }},
      // One signature byte of a channel frame, of its frame information or of its spectrum: the
      // frame, or the matrix, was passed over and the sound came out a frame short.
      {"a frame signature damaged", "channel frames where its header gives",
       [](std::string& d, const std::vector<std::size_t>& f) { d[f[3] + 3] = 'X'; }},
      {"a frame information signature damaged", "lacks its matrix IGBF",
       [](std::string& d, const std::vector<std::size_t>& f) { d[f[3] + 24 + 3] = 'X'; }},
      {"a spectrum signature damaged", "lacks its matrix 1GB",
       [](std::string& d, const std::vector<std::size_t>& f) {
         // The second matrix follows the first's 16-byte header and its data, padded to 8 bytes.
         const std::size_t m = f[3] + 24;
         const std::size_t bytes =
             bigEndian(d, m + 8, 4) * bigEndian(d, m + 12, 4) * (bigEndian(d, m + 4, 4) & 0xff);
         d[m + 16 + (bytes + 7) / 8 * 8 + 3] = 'X';
       }},
  };
  for (const char* form : {"-OS7", "-OS3"}) {
    const std::string good =
        trv_test::readFile(analyse(form, std::string("good") + form + ".sdif"));
    std::vector<std::size_t> frames;
    for (std::size_t p = 8 + bigEndian(good, 4, 4); p + 24 <= good.size();
         p += 8 + bigEndian(good, p + 4, 4)) {
      if (good.compare(p, 3, "1GB") == 0) frames.push_back(p);
    }
    ASSERT_GT(frames.size(), 6u) << form;
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(form) + ", " + damage.what);
      std::string bytes = good;
      damage.apply(bytes, frames);
      const std::string damaged = dir.write("damaged.sdif", bytes);
      const std::string out = dir.path() + "/damaged.wav";
      test_support::RunOptions limits;
      limits.keepOutput = false;
      limits.timeLimitMs = 30000;
      limits.memoryLimitMb = 300;
      const FullFrameRun run =
          test_support::runProgram(TRV_PROGRAM, {"-S", damaged, "-isdata", "S", "-Z", out}, limits);
      EXPECT_GT(run.status, 0) << run.err;
      EXPECT_NE(run.err.find("<" + damaged + ">"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(damage.says), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("InternalError"), std::string::npos) << run.err;
      EXPECT_NE(access(out.c_str(), F_OK), 0) << "an output was left behind";
    }
  }
}

// The mono samples of a sound as doubles in [-1, 1).
std::vector<double> asDoubles(const std::vector<short>& samples) {
  std::vector<double> x(samples.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = samples[i] / 32768.0;
  return x;
}

// A file written with a transposition sounds transposed when it is read back. A transposition
// left to the reader (-trans in the resampling mode: the frames are analysed for it, not
// transposed) makes the reading run resample: the tone comes out an octave up, as long as the
// input, as the same run straight to sound gives it. Frames transposed in the spectral domain
// (-transmo 2) are not transposed a second time by a -trans of the reading run.
TEST_F(FullFrameFiles, AFileWrittenWithATranspositionSoundsTransposedWhenRead) {
  const std::string direct = dir.path() + "/direct.wav";
  ASSERT_EQ(
      runFullFrameTrv(with(analysisArgs(), {"-trans", "1200", "-Z", "-S", tone, direct})).status,
      0);
  const std::vector<short> straight = readSoundFile(direct);
  const struct {
    const char* name;
    std::vector<std::string> writing;
    std::vector<std::string> reading;
  } cases[] = {
      {"left to the reader", {"-trans", "1200"}, {}},
      {"spectral domain", {"-transmo", "2", "-trans", "1200"}, {"-trans", "1200"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = dir.path() + "/transposed.sdif";
    const FullFrameRun written =
        runFullFrameTrv(with(with(analysisArgs(), c.writing), {"-OS7", "-S", tone, data}));
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string out = dir.path() + "/transposed.raw";
    const FullFrameRun run =
        runFullFrameTrv(with({"-S", data, "-isdata", "S"}, with(c.reading, {"-Z", out})));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<double> x = asDoubles(readRawShorts(out));
    ASSERT_EQ(x.size(), static_cast<std::size_t>(kRate / 2));
    EXPECT_EQ(x.size(), straight.size());
    for (double v : x) ASSERT_TRUE(std::isfinite(v));
    const double f = trv_test::toneFrequency(x, 2048, x.size() - 2048, 2.0 * kTone, kRate);
    EXPECT_NEAR(trv_test::cents(f, 2.0 * kTone), 0.0, 1.0) << f;
    EXPECT_NEAR(trv_test::rms(x, 2048, x.size() - 2048), 12000.0 / 32768.0 / std::sqrt(2.0), 0.03);
  }
}

// A file written from a true-envelope analysis tells the reading run so: there the synthesis
// (-syntr, also taken from the file) can replace a weak harmonic from the envelope
// (-vu_repset 3), which needs true envelopes. The input: harmonics of 125 Hz falling as 1/h,
// the third 30 dB weaker; the replaced third rises to the envelope between its neighbours.
TEST_F(FullFrameFiles, ATrueEnvelopeFileLetsTheReaderReplaceHarmonics) {
  constexpr int kLowRate = 16000;
  const std::string harmonic = dir.path() + "/harmonic.wav";
  trv_test::Sound sound;
  sound.sampleRate = kLowRate;
  for (int i = 0; i < kLowRate; ++i) {
    double v = 0.0;
    for (int h = 1; 125.0 * h < 7000.0; ++h) {
      const double a = (h == 3 ? 0.03 : 1.0) * 0.15 / h;
      v += a * std::sin(2.0 * M_PI * 125.0 * h * i / kLowRate + 0.3 * h * h);
    }
    sound.samples.push_back(v);
  }
  ASSERT_TRUE(trv_test::writeSound(harmonic, sound, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::string data = dir.path() + "/harmonic.sdif";
  const FullFrameRun written = runFullFrameTrv(
      {"-Afft", "20t", "-shape", "1", "-F0", "125", "-syntr", "-OS7", "-S", harmonic, data});
  ASSERT_EQ(written.status, 0) << written.err;
  const std::string out = dir.path() + "/replaced.raw";
  const FullFrameRun run =
      runFullFrameTrv({"-S", data, "-isdata", "S", "-shape", "1", "-vu_repset", "3", "-Z", out});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<double> x = asDoubles(readRawShorts(out));
  ASSERT_EQ(x.size(), static_cast<std::size_t>(kLowRate));
  for (double v : x) ASSERT_TRUE(std::isfinite(v));
  auto amplitude = [&](double f) {
    double re = 0.0;
    double im = 0.0;
    trv_test::demodulate(x, 4000, 8000, f, kLowRate, re, im);
    return std::hypot(re, im);
  };
  EXPECT_NEAR(amplitude(125.0), 0.15, 0.01);
  EXPECT_NEAR(amplitude(250.0), 0.075, 0.005);
  // Between its neighbours' levels (0.075 and 0.0375), ten times the input's 0.0015 at least.
  EXPECT_GT(amplitude(375.0), 0.02);
  EXPECT_LT(amplitude(375.0), 0.075);
}

}  // namespace
