/*
 * Writes small SDIF templates through writeGabaritFrame and checks the resulting bytes with a
 * decoder of its own, so that the checks do not lean on the SDIF layer's reader. The fixture sends
 * a list of calls through one entity and one frame, closes the entity, then decodes the file into
 * chunks. The tests compare these with the expected type declarations, the single header frame and
 * one data frame per call. One test reads a file back through the SDIF layer itself, and the last
 * covers a path that cannot be opened.
 */
#include "engine/util/gabarit_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/util/tests/handler_messages.h"
#include "engine/util/tests/test_support.h"
#include "sdif/matrix.h"

namespace {

using trv_2_99_115::writeGabaritFrame;
using util_test::readFile;
using util_test::TempDir;

// ---- A reader of SDIF files written from the public format description -------------------------
// Big-endian numbers. File header: "SDIF", size 8, then 8 bytes of versions. Then chunks: a
// signature and a size (of the rest of the chunk). "1TYP" chunks hold text; every other chunk is
// a frame: time (float64), stream id (int32), matrix count (int32), then the matrices: signature,
// data type, rows, columns and the elements row by row, padded with zeros to 8 bytes.

struct Matrix {
  std::string signature;
  // The low byte is the element width in bytes: 8 for float64, 4 for float32, and 4 again for
  // uint32, whose type is 0x204.
  uint32_t type = 0;
  uint32_t rows = 0;
  uint32_t columns = 0;
  std::vector<double> values;  // float32, float64 and uint32 elements, as doubles
};

struct Chunk {
  std::string signature;
  std::string text;  // type declarations
  double time = 0;
  uint32_t stream = 0;
  std::vector<Matrix> matrices;
};

// Bytes are shifted in from the most significant end, so the result does not depend on the host's
// byte order: 00 00 04 00 gives 1024. The bound is checked first, and a file that is too short
// throws, which fails the running test. At most 8 bytes fit the result.
uint64_t bigEndian(const std::string& in, size_t at, int bytes) {
  if (at + static_cast<size_t>(bytes) > in.size()) throw std::runtime_error("file ends early");
  uint64_t v = 0;
  // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and would
  // set all the higher bits.
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

double float64At(const std::string& in, size_t at) {
  const uint64_t bits = bigEndian(in, at, 8);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

std::vector<Chunk> decode(const std::string& bytes) {
  if (bytes.compare(0, 4, "SDIF") != 0) throw std::runtime_error("not SDIF");
  // The size field counts only what follows it, so the usual 8 puts the first chunk at offset 16.
  size_t at = 8 + bigEndian(bytes, 4, 4);
  std::vector<Chunk> chunks;
  while (at < bytes.size()) {
    Chunk c;
    c.signature = bytes.substr(at, 4);
    // The size excludes the signature and itself, hence the extra 8; a frame's 16 bytes of time,
    // stream and count are included in it.
    const size_t end = at + 8 + bigEndian(bytes, at + 4, 4);
    if (end > bytes.size()) throw std::runtime_error("chunk beyond the end");
    if (c.signature == "1TYP") {
      c.text = bytes.substr(at + 8, end - at - 8);
    } else {
      c.time = float64At(bytes, at + 8);
      c.stream = static_cast<uint32_t>(bigEndian(bytes, at + 16, 4));
      const uint64_t count = bigEndian(bytes, at + 20, 4);
      size_t p = at + 24;
      for (uint64_t k = 0; k < count; ++k) {
        Matrix m;
        m.signature = bytes.substr(p, 4);
        m.type = static_cast<uint32_t>(bigEndian(bytes, p + 4, 4));
        m.rows = static_cast<uint32_t>(bigEndian(bytes, p + 8, 4));
        m.columns = static_cast<uint32_t>(bigEndian(bytes, p + 12, 4));
        p += 16;
        // Elements of a type not handled below add no values, but p still moves past them. A zero
        // width gives size 0, so the loop does not start.
        const size_t width = m.type & 0xff;
        const size_t size = width * m.rows * m.columns;
        for (size_t e = 0; e < size; e += width) {
          if (m.type == 8) {
            m.values.push_back(float64At(bytes, p + e));
          } else if (m.type == 4) {
            const uint32_t bits = static_cast<uint32_t>(bigEndian(bytes, p + e, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            m.values.push_back(f);
          } else if (m.type == 0x204) {
            m.values.push_back(static_cast<double>(bigEndian(bytes, p + e, 4)));
          }
        }
        // Rounds up to the 8-byte padding: 3 float32 elements take 12 bytes and p moves 16, while
        // 513 doubles take 4104 and need none.
        p += (size + 7) / 8 * 8;
        c.matrices.push_back(m);
      }
      if (p != end) throw std::runtime_error("frame size does not match its matrices");
    }
    chunks.push_back(c);
    at = end;
  }
  return chunks;
}

std::vector<Chunk> framesOf(const std::vector<Chunk>& chunks) {
  std::vector<Chunk> frames;
  for (const Chunk& c : chunks) {
    if (c.signature != "1TYP") frames.push_back(c);
  }
  return frames;
}

// The text without blanks, tabs and line ends, so that the layer's layout does not matter.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    // NUL bytes go too, since they may pad a text chunk.
    if (c != ' ' && c != '\t' && c != '\n' && c != '\0') out.push_back(c);
  }
  return out;
}

class GabaritFile : public ::testing::Test {
 protected:
  // Writes one frame per (time, values) through one entity and frame pair; returns the chunks.
  template <class Values>
  std::vector<Chunk> written(const std::vector<std::pair<double, Values>>& calls,
                             double sampleRate = 44100.0) {
    // Repeated calls within one test use the same name; a new entity replaces the earlier file, so
    // only the latest frames are decoded.
    const std::string path = dir_.file("template.sdif");
    {
      // One entity and one frame serve the whole list, because the first call opens the file and
      // writes the header, and later ones add to it.
      Dorsa::SDIFEntity entity;
      Dorsa::SDIFFrame frame;
      for (const auto& [time, values] : calls) {
        writeGabaritFrame(entity, path.c_str(), frame, sampleRate, time, values);
      }
      // The file must be closed before it is read, so that buffered output has reached it.
      entity.Close();
    }
    return decode(readFile(path));
  }

  TempDir dir_;
};

// Element i is scale * i + 0.125, which is exact in binary for the scales used here, so results
// can be compared exactly: ramp(4, 2) ends in 6.125.
kelvo::KelvoVectorDC<float> ramp(int n, float scale) {
  kelvo::KelvoVectorDC<float> v;
  v.resize(n);
  for (int i = 0; i < n; ++i) v[i] = scale * static_cast<float>(i) + 0.125f;
  return v;
}

// Checks one data frame: a matrix of sizes, then one column with a double per element. The ASSERT
// leaves only this helper, which is enough to protect the two indexings after it.
void expectDataFrame(const Chunk& frame, double time, const std::vector<double>& rows) {
  EXPECT_EQ(frame.signature, "1GB1");
  EXPECT_EQ(frame.stream, 0u);
  EXPECT_EQ(frame.time, time);
  ASSERT_EQ(frame.matrices.size(), 2u);
  const Matrix& sizes = frame.matrices[0];
  EXPECT_EQ(sizes.signature, "IGBF");
  EXPECT_EQ(sizes.type, 0x204u);
  EXPECT_EQ(sizes.rows, 1u);
  EXPECT_EQ(sizes.columns, 2u);
  // Both fields hold the uint32 with all bits set, which is what -1 becomes when stored unsigned.
  EXPECT_EQ(sizes.values, (std::vector<double>{4294967295.0, 4294967295.0}));
  const Matrix& data = frame.matrices[1];
  EXPECT_EQ(data.signature, "1GB1");
  EXPECT_EQ(data.type, 8u);
  EXPECT_EQ(data.columns, 1u);
  EXPECT_EQ(data.rows, rows.size());
  EXPECT_EQ(data.values, rows);
}

TEST_F(GabaritFile, TheFirstCallDeclaresOpensAndWritesTheHeaderFrame) {
  const kelvo::KelvoVectorDC<float> first = ramp(513, 0.5f);
  const kelvo::KelvoVectorDC<float> second = ramp(513, -2.0f);
  const std::vector<Chunk> chunks =
      written<kelvo::KelvoVectorDC<float>>({{0.5, first}, {0.5116, second}});
  ASSERT_EQ(chunks.size(), 4u);
  // The declarations, in the order made.
  ASSERT_EQ(chunks[0].signature, "1TYP");
  const std::string types = squeezed(chunks[0].text);
  const char* declarations[] = {
      "1MTDIGBG{gabmode,samplerate,nchannels,fftsize,numframes}",
      "1MTDIGBF{windowsize,framesize}",
      "1FTDIGBG{IGBGgabaritinfo;}",
      "1MTD1GB1{amplitude}",
      "1FTD1GB1{IGBFframeinfo;1GB1fftdata;}",
  };
  size_t previous = 0;
  for (const char* declaration : declarations) {
    const size_t at = types.find(declaration);
    ASSERT_NE(at, std::string::npos) << declaration << " in " << types;
    EXPECT_GE(at, previous) << declaration;
    previous = at;
  }

  const Chunk& header = chunks[1];
  EXPECT_EQ(header.signature, "IGBG");
  EXPECT_EQ(header.stream, 0u);
  EXPECT_EQ(header.time, -1.0);
  ASSERT_EQ(header.matrices.size(), 1u);
  EXPECT_EQ(header.matrices[0].signature, "IGBG");
  EXPECT_EQ(header.matrices[0].type, 8u);
  EXPECT_EQ(header.matrices[0].rows, 1u);
  // In the declared column order: gabmode 1, the sample rate, nchannels 1, fftsize 2 * 513 - 2 =
  // 1024, numframes -1.
  EXPECT_EQ(header.matrices[0].values, (std::vector<double>{1, 44100, 1, 1024, -1}));

  std::vector<double> rows1(first.data(), first.data() + first.size());
  std::vector<double> rows2(second.data(), second.data() + second.size());
  expectDataFrame(chunks[2], 0.5, rows1);
  expectDataFrame(chunks[3], 0.5116, rows2);
}

TEST_F(GabaritFile, EveryVectorKindIsWrittenAsDoubles) {
  kelvo::KelvoVectorDC<int> ints;
  for (int v : {1, 2, 3}) ints.push_back(v);
  auto frames = framesOf(written<kelvo::KelvoVectorDC<int>>({{0.0, ints}}));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].matrices[0].values[3], 4.0) << "fftsize 2n - 2";
  expectDataFrame(frames[1], 0.0, {1.0, 2.0, 3.0});

  kelvo::KelvoVectorDC<double> doubles;
  // A pass through single precision would turn -1e300 into -infinity and 5e-324 into 0, and would
  // alter 0.1.
  for (double v : {0.1, -1e300, 5e-324}) doubles.push_back(v);
  frames = framesOf(written<kelvo::KelvoVectorDC<double>>({{2.0, doubles}}, 8000.0));
  EXPECT_EQ(frames[0].matrices[0].values[1], 8000.0);
  expectDataFrame(frames[1], 2.0, {0.1, -1e300, 5e-324});

  // A slice of step 2 over 1026 floats: the 513 even-indexed values.
  kelvo::KelvoVectorDC<float> interleaved = ramp(1026, 1.0f);
  const kelvo::Container::VectorSlice<float> even(interleaved.data(), 1025, 2, false, false);
  ASSERT_EQ(even.size(), 513);
  frames = framesOf(written<kelvo::Container::VectorSlice<float>>({{1.0, even}}));
  std::vector<double> expected;
  for (int i = 0; i < 1026; i += 2) expected.push_back(interleaved[i]);
  EXPECT_EQ(frames[0].matrices[0].values[3], 1024.0);
  expectDataFrame(frames[1], 1.0, expected);
}

// The first length, 5, gives fftsize 2 * 5 - 2 = 8, and the later lengths 2, 7 and 0 leave it
// alone. An empty vector still writes a frame, whose data matrix has 0 rows.
TEST_F(GabaritFile, LaterFramesMayChangeLengthButTheHeaderKeepsTheFirst) {
  const std::vector<Chunk> frames = framesOf(written<kelvo::KelvoVectorDC<float>>(
      {{0.0, ramp(5, 1.0f)}, {0.1, ramp(2, 1.0f)}, {0.2, ramp(7, 1.0f)}, {0.3, ramp(0, 1.0f)}}));
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0].matrices[0].values[3], 8.0);
  const size_t rows[] = {5, 2, 7, 0};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(frames[k + 1].matrices[1].rows, rows[k]) << k;
    EXPECT_EQ(frames[k + 1].matrices[0].values.size(), 2u) << k;
  }
}

TEST_F(GabaritFile, TheFileReadsBackThroughTheSdifLayersTypedAccessors) {
  // The decoded chunks are dropped; the call is made for the file it leaves. The accessors below
  // convert, since both matrices store doubles but are read as int, double and float.
  written<kelvo::KelvoVectorDC<float>>({{0.25, ramp(4, 2.0f)}}, 22050.0);
  Dorsa::SDIFEntity reader;
  ASSERT_TRUE(reader.OpenRead(dir_.file("template.sdif")));
  Dorsa::SDIFFrame frame;
  ASSERT_GT(reader.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetStringSignature(), "IGBG");
  EXPECT_EQ(frame.GetMatrix(0).GetInt(0, 0), 1);
  EXPECT_EQ(frame.GetMatrix(0).GetDouble(0, 1), 22050.0);
  ASSERT_GT(reader.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetStringSignature(), "1GB1");
  EXPECT_EQ(frame.GetTime(), 0.25);
  EXPECT_EQ(frame.GetMatrix(1).GetNbRows(), 4);
  EXPECT_EQ(frame.GetMatrix(1).GetFloat(3, 0), 6.125f);
}

TEST_F(GabaritFile, AFileThatCannotBeOpenedIsAnErrorNamingIt) {
  util_test::loadHandlerMessages();
  const std::string path = dir_.file("missing/dir/template.sdif");
  Dorsa::SDIFEntity entity;
  Dorsa::SDIFFrame frame;
  const std::string message = util_test::fatalText(
      [&] { writeGabaritFrame(entity, path.c_str(), frame, 44100.0, 0.0, ramp(3, 1.0f)); });
  EXPECT_NE(message.find("cannot write template <" + path + ">"), std::string::npos) << message;
  EXPECT_FALSE(entity.IsOpen());
}

}  // namespace
