// The f0 analysis run as users run it: trv -Af0 on a generated sound file writes the f0 of every
// frame as text ("time<TAB>f0" lines) and as SDIF 1FQ0 frames; the SDIF file is read back here
// by a decoder of the format's public layout, value by value against the text.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"

namespace {

constexpr double kF0Rate = 44100.0;

// Runs trv with `args` (an argument vector, no shell), its output discarded; the exit status.
int runTrvF0(const std::vector<std::string>& args) {
  test_support::RunOptions options;
  options.keepOutput = false;
  return test_support::runProgram(TRV_PROGRAM, args, options).status;
}

// One second of harmonics 1 .. 5 (amplitudes 0.2 / k) of an f0 that rises exponentially from
// f0Start to f0Start * ratio.
void writeHarmonicGlide(const std::string& path, double f0Start, double ratio) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(kF0Rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const double k = std::log(ratio);
  std::vector<float> samples(static_cast<std::size_t>(kF0Rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = i / kF0Rate;
    const double cycles = ratio == 1.0 ? f0Start * t : f0Start * (std::exp(k * t) - 1.0) / k;
    double v = 0.0;
    for (int h = 1; h <= 5; ++h) v += 0.2 / h * std::sin(2.0 * M_PI * h * cycles);
    samples[i] = static_cast<float>(v);
  }
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

struct TextRow {
  double time;
  double f0;
};

std::vector<TextRow> readTextRows(const std::string& path) {
  std::ifstream in(path);
  std::vector<TextRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    TextRow r{};
    if (fields >> r.time >> r.f0) rows.push_back(r);
  }
  return rows;
}

// ---- SDIF: big-endian chunks. The file starts with the "SDIF" chunk; each frame is a
// signature, its size (bytes after the size field), its time (double), its stream id and its
// matrix count; each matrix a signature, its data type (0x0004: 32-bit floats), its row and
// column counts and its data, padded to a multiple of 8 bytes.
struct SdifMatrix {
  std::string signature;
  int rows = 0;
  int columns = 0;
  std::vector<float> values;
};
struct SdifFrame {
  std::string signature;
  double time = 0.0;
  std::vector<SdifMatrix> matrices;
};

std::uint32_t sdifU32(const std::vector<unsigned char>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

std::vector<SdifFrame> readSdif(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
  std::vector<SdifFrame> frames;
  if (b.size() < 16 || std::memcmp(b.data(), "SDIF", 4) != 0) return frames;
  std::size_t at = 8 + sdifU32(b, 4);
  while (at + 24 <= b.size()) {
    SdifFrame f;
    f.signature.assign(reinterpret_cast<const char*>(&b[at]), 4);
    const std::size_t size = sdifU32(b, at + 4);
    const std::uint64_t bits = (std::uint64_t{sdifU32(b, at + 8)} << 32) | sdifU32(b, at + 12);
    std::memcpy(&f.time, &bits, 8);
    const std::uint32_t count = sdifU32(b, at + 20);
    std::size_t m = at + 24;
    for (std::uint32_t i = 0; i < count && m + 16 <= b.size(); ++i) {
      SdifMatrix x;
      x.signature.assign(reinterpret_cast<const char*>(&b[m]), 4);
      const std::uint32_t type = sdifU32(b, m + 4);
      x.rows = static_cast<int>(sdifU32(b, m + 8));
      x.columns = static_cast<int>(sdifU32(b, m + 12));
      const std::size_t bytes = static_cast<std::size_t>(x.rows) * x.columns * (type & 0xff);
      if (type == 0x0004) {
        for (std::size_t v = 0; v < bytes; v += 4) {
          const std::uint32_t u = sdifU32(b, m + 16 + v);
          float value;
          std::memcpy(&value, &u, 4);
          x.values.push_back(value);
        }
      }
      m += 16 + (bytes + 7) / 8 * 8;
      f.matrices.push_back(x);
    }
    frames.push_back(f);
    at += 8 + size;
  }
  return frames;
}

// A glide of an octave: every text row gives the f0 at its frame time (the window centre)
// within 1.5 %; the SDIF file of the same run holds one 1FQ0 frame per row with the same time
// and f0 and, asked for four columns, the score, the confidence (0 .. 1, near 1 for this
// periodic sound) and an amplitude.
TEST(TrvF0, GlideIsWrittenAsTextAndSdif) {
  trv_test::TempDirectory dir;
  const std::string in = dir.path() + "/glide.wav";
  writeHarmonicGlide(in, 150.0, 2.0);
  const std::string text = dir.path() + "/f0.txt";
  const std::string sdif = dir.path() + "/f0.sdif";
  const std::vector<std::string> common = {"-S",     in,       "-Af0", "fm80,fM500,C",
                                           "-N2048", "-M2048", "-I512"};
  std::vector<std::string> textArgs = common;
  textArgs.insert(textArgs.end(), {"-Oa", text});
  std::vector<std::string> sdifArgs = common;
  sdifArgs.insert(sdifArgs.end(), {"-Of4", sdif});
  ASSERT_EQ(runTrvF0(textArgs), 0);
  ASSERT_EQ(runTrvF0(sdifArgs), 0);

  const std::vector<TextRow> rows = readTextRows(text);
  ASSERT_GE(rows.size(), 80u);
  const double k = std::log(2.0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double expected = 150.0 * std::exp(k * rows[i].time);
    EXPECT_NEAR(rows[i].f0, expected, 0.015 * expected) << rows[i].time;
    if (i > 0) {
      EXPECT_NEAR(rows[i].time - rows[i - 1].time, 512.0 / kF0Rate, 2e-6);
    }
  }

  const std::vector<SdifFrame> frames = readSdif(sdif);
  std::vector<const SdifFrame*> f0Frames;
  for (const SdifFrame& f : frames) {
    if (f.signature == "1FQ0") f0Frames.push_back(&f);
  }
  ASSERT_EQ(f0Frames.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SdifFrame& f = *f0Frames[i];
    EXPECT_NEAR(f.time, rows[i].time, 1e-6);
    ASSERT_EQ(f.matrices.size(), 1u);
    const SdifMatrix& m = f.matrices[0];
    EXPECT_EQ(m.signature, "1FQ0");
    ASSERT_EQ(m.rows, 1);
    ASSERT_EQ(m.columns, 4);
    EXPECT_NEAR(m.values[0], rows[i].f0, 1e-4);
    EXPECT_GT(m.values[1], 0.0f);  // score
    EXPECT_GE(m.values[2], 0.0f);  // confidence
    EXPECT_LE(m.values[2], 1.0f);
    if (i > 2 && i + 3 < rows.size()) {
      EXPECT_GT(m.values[2], 0.8f) << i;
    }
    EXPECT_GT(m.values[3], 0.0f);  // amplitude
  }
}

// Silence: every frame's f0 is 0.
TEST(TrvF0, SilenceGivesZeroF0) {
  trv_test::TempDirectory dir;
  const std::string in = dir.path() + "/silence.wav";
  {
    SF_INFO info{};
    info.samplerate = static_cast<int>(kF0Rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> zeros(22050, 0.0f);
    sf_writef_float(file, zeros.data(), static_cast<sf_count_t>(zeros.size()));
    sf_close(file);
  }
  const std::string text = dir.path() + "/f0.txt";
  ASSERT_EQ(runTrvF0({"-S", in, "-Af0", "-N2048", "-M2048", "-I512", "-Oa", text}), 0);
  const std::vector<TextRow> rows = readTextRows(text);
  ASSERT_GE(rows.size(), 40u);
  for (const TextRow& r : rows) EXPECT_EQ(r.f0, 0.0) << r.time;
}

}  // namespace
