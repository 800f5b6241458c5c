// The result file written by the writer, read back through the SDIF layer.
#include "structure/tests/result_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/tests/sound_files.h"
#include "structure/sdif/similarity_sdif.h"

namespace oscorstructure {
namespace {

using Types = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Fills a matrix whose entries tell row from column: r(1, 2) is 12 and r(2, 1) is 21, so a file
// with rows and columns swapped would not pass. What the writer throws passes through to the
// caller, which the missing folder test relies on.
structuretest::ResultFile writeAndRead(int n, int channels, double rate, const std::string& path) {
  KelvoMatrix<std::uint8_t> r;
  r.resize(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) r(i, j) = static_cast<std::uint8_t>(i == j ? 255 : 10 * i + j);
  }
  KelvoVector<double> times;
  times.resize(n, 0.0);
  // Multiples of 0.5 are exact in binary, so the times read back can be compared without a
  // tolerance.
  for (int i = 0; i < n; ++i) times.data()[i] = 0.5 * (i + 1);
  writeSimilaritySdif(r, times, "in put.wav", "oscorsummary --input in put.wav", rate, channels,
                      path, [] { return false; });
  return structuretest::readResultFile(path);
}

TEST(StructureResultFile, TableTypesAndFrames) {
  soundtest::TempDir dir;
  for (int n : {0, 1, 4}) {
    const std::string path = dir.file("r" + std::to_string(n) + ".sdif");
    const auto f = writeAndRead(n, 2, 44100.0, path);
    const std::vector<std::pair<std::string, std::string>> table = {
        {"SampleRate", "44100"},
        {"GabaritMode", "0"},
        {"Command", "oscorsummary --input in put.wav"},
        {"Soundfile", "in put.wav"},
        {"NumChannels", "2"},
        {"Version", "1.8.2"},
        {"Creator", "oscorsummary"}};
    EXPECT_EQ(f.table, table);
    EXPECT_EQ(f.tableStream, 0xFFFFFFFDu);
    const Types matrices = {
        {"IGBG", {"gabmode", "samplerate", "nchannels", "fftsize", "numframes"}},
        {"XS2C", {"stream_id", "channel"}},
        {"IGBF", {"windowsize", "framesize"}},
        {"1GB0", {"logampl"}}};
    // The declarations are searched, not compared as a list: their order and further types are
    // left open, but the columns of a type must match in number, name and order.
    for (const auto& m : matrices) {
      EXPECT_NE(std::find(f.matrixTypes.begin(), f.matrixTypes.end(), m), f.matrixTypes.end())
          << m.first;
    }
    const Types frames = {{"IGBG", {"IGBG:gabaritinfo", "XS2C:stream2channel_map"}},
                          {"1GB0", {"IGBF:frameinfo", "1GB0:fftdata"}}};
    for (const auto& t : frames) {
      EXPECT_NE(std::find(f.frameTypes.begin(), f.frameTypes.end(), t), f.frameTypes.end())
          << t.first;
    }
    // The matrix size is taken as the bins of a half spectrum: n = 4 gives 6 and n = 1 gives 0. An
    // empty matrix needs its own case, as the formula would give -2.
    const int fftSize = n >= 1 ? 2 * n - 2 : 0;
    EXPECT_EQ(f.headerSignature, "IGBG");
    EXPECT_EQ(f.headerStream, 2u);
    EXPECT_EQ(f.headerTime, -1.0);
    // The values stand in the order of the IGBG columns declared above, so for n = 4 the row is 0,
    // 44100, 2, 6, 4.
    EXPECT_EQ(f.header, (std::vector<double>{0, 44100, 2, static_cast<double>(fftSize),
                                             static_cast<double>(n)}));
    EXPECT_EQ(f.headerTypes[0], 0x0004);
    EXPECT_EQ(f.headerTypes[1], 0x0104);
    EXPECT_EQ(f.streamMap, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
    // A wrong count has to stop the test here, since the loop below indexes the frames up to n.
    ASSERT_EQ(static_cast<int>(f.frames.size()), n);
    for (int i = 0; i < n; ++i) {
      const auto& d = f.frames[static_cast<std::size_t>(i)];
      EXPECT_EQ(d.time, 0.5 * (i + 1));
      EXPECT_EQ(d.streamID, 0u);
      EXPECT_EQ(d.frameInfo,
                (std::vector<double>{static_cast<double>(fftSize), static_cast<double>(fftSize)}));
      EXPECT_EQ(d.dataType, 0x0201);
      ASSERT_EQ(static_cast<int>(d.values.size()), n);
      // Frame i holds column i of the matrix: in frame 2 the value at r = 1 is 12, and the
      // diagonal gives 255.
      for (int r = 0; r < n; ++r)
        EXPECT_EQ(d.values[static_cast<std::size_t>(r)], r == i ? 255 : 10 * r + i);
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  }
}

TEST(StructureResultFile, MissingDirectoryLeavesNoFile) {
  soundtest::TempDir dir;
  const std::string path = dir.file("missing/out.sdif");
  // The exception is caught by hand because its whole text is compared, with the final path in it
  // and not the .tmp one.
  try {
    writeAndRead(2, 1, 11025.0, path);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "error opening file '" + path + "' for writing (No such file or directory)");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
}  // namespace oscorstructure
