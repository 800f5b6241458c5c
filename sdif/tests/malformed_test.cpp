// Malformed files: each raises the layer's exception of its kind, naming the file and the byte
// offset of the fault, and leaves the entity at the end of the file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sdif/entity.h"
#include "sdif/tests/test_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the value high byte first, with shifts 24, 16, 8 and 0; the cast keeps the low 8 bits of
// each step.
void be32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
}
void text(Bytes& b, const std::string& t) {
  b.insert(b.end(), t.begin(), t.end());
}

// The defaults give a valid header of 16 bytes, so whatever is joined after it starts at offset
// 16. The last field stays 1 in every header.
Bytes header(uint32_t size = 8, uint32_t version = 3) {
  Bytes b;
  text(b, "SDIF");
  be32(b, size);
  be32(b, version);
  be32(b, 1);
  return b;
}

// A frame holding one matrix; every field can be overridden to break it.
struct FrameFields {
  std::string signature = "1FQ0";
  // The value that fits the other defaults: 16 for time, stream and count, 16 for the matrix
  // header and 8 of data. It is not recomputed when another field changes, which is how a test
  // makes the two disagree.
  uint32_t size = 40;
  uint32_t count = 1;
  uint32_t type = 4;
  uint32_t rows = 1;
  uint32_t columns = 1;
  // Bytes really appended after the matrix header: one 4-byte float and 4 of padding. It is
  // independent of rows, columns and type.
  size_t dataBytes = 8;
};

// Writes the fields without checking them. From the start of the frame, the size is at 4, the
// matrix count at 20, the matrix header at 24, its type at 28, its rows at 32 and the data at 40.
// The expected offsets below are built from these positions.
Bytes frame(const FrameFields& f) {
  Bytes b;
  text(b, f.signature);
  be32(b, f.size);
  for (int i = 0; i < 8; ++i) b.push_back(0);  // time 0
  be32(b, 0);
  be32(b, f.count);
  text(b, "1FQ0");
  be32(b, f.type);
  be32(b, f.rows);
  be32(b, f.columns);
  b.resize(b.size() + f.dataBytes, 0);
  return b;
}

// Builds a well-formed chunk, so that only its text can be at fault. The stored size is the padded
// one: a body of 7 characters gives (7 + 7) / 8 * 8 = 8.
Bytes textChunk(const std::string& signature, const std::string& body) {
  Bytes b;
  text(b, signature);
  be32(b, static_cast<uint32_t>((body.size() + 7) / 8 * 8));
  text(b, body);
  sdif_test::padTo8(b, 8);
  return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Case {
  const char* name;
  Bytes bytes;
  // Position the exception must report, counted from the start of the file.
  long long offset;
  std::function<bool(const Dorsa::SDIFException&)> isKind;
};

// Makes a check for one exception class. The cast also accepts classes derived from E, so it tests
// the kind and not the exact type.
template <class E>
std::function<bool(const Dorsa::SDIFException&)> kind() {
  return [](const Dorsa::SDIFException& e) { return dynamic_cast<const E*>(&e) != nullptr; };
}

// Starts from a valid frame and applies one change, so a case shows just the fields that it
// breaks.
FrameFields with(std::function<void(FrameFields&)> change) {
  FrameFields f;
  change(f);
  return f;
}

TEST(SdifMalformed, EachFaultRaisesItsExceptionWithFileAndOffset) {
  const Bytes good = frame(FrameFields());
  const long long firstFrame = 16;
  Bytes nonTextTable = frame(FrameFields());
  // Relabels only the frame. Its matrix remains a float one, so the reader takes the table route
  // and must object to the data type, at 16 + 24 + 4 = 44.
  nonTextTable[0] = '1', nonTextTable[1] = 'N', nonTextTable[2] = 'V', nonTextTable[3] = 'T';
  // The offset names the field at fault where there is one: with the first frame at 16, a bad
  // frame size is reported at 20, a bad matrix count at 36, a bad type at 44 and bad rows at 48.
  // Faults inside a chunk's text are reported at the start of the chunk, 16, and not at the
  // character.
  const std::vector<Case> cases = {
      {"file header cut", Bytes{'S', 'D', 'I', 'F', 0, 0, 0, 8}, 8, kind<Dorsa::SDIFBadFormat>()},
      {"header size 9", join({header(9), good}), 4, kind<Dorsa::SDIFBadFormat>()},
      {"version 2", join({header(8, 2), good}), 8, kind<Dorsa::SDIFBadFormat>()},
      {"frame header cut", join({header(), Bytes{'1', 'F', 'Q', '0', 0}}), firstFrame,
       kind<Dorsa::SDIFBadFormat>()},
      {"frame cut", join({header(), Bytes(good.begin(), good.end() - 4)}), firstFrame + 4,
       kind<Dorsa::SDIFBadFormat>()},
      {"frame size too small", join({header(), frame(with([](FrameFields& f) { f.size = 8; }))}),
       firstFrame + 4, kind<Dorsa::SDIFBadFormat>()},
      {"negative frame size",
       join({header(), frame(with([](FrameFields& f) { f.size = 0xFFFFFFF0u; }))}), firstFrame + 4,
       kind<Dorsa::SDIFBadFormat>()},
      {"frame size beyond matrices", join({header(), frame(with([](FrameFields& f) {
                                             // The single matrix accounts for 40 bytes, while the
                                             // frame claims 48 and the file does hold them. The 8
                                             // left over are the fault, not a short file.
                                             f.size = 48;
                                             f.dataBytes = 16;
                                           }))}),
       firstFrame + 4, kind<Dorsa::SDIFBadFormat>()},
      {"matrix beyond frame size",
       join({header(), frame(with([](FrameFields& f) {
               // 32 bytes leave room for the matrix header but none for its data. The valid frame
               // that follows supplies enough bytes in the file, so the matrix must be measured
               // against its frame and not against the end of the file.
               f.size = 32;
               f.dataBytes = 0;
             })),
             good}),
       firstFrame + 24 + 8, kind<Dorsa::SDIFBadFormat>()},
      {"unknown data type", join({header(), frame(with([](FrameFields& f) { f.type = 5; }))}),
       firstFrame + 24 + 4, kind<Dorsa::SDIFBadFormat>()},
      {"text type 0x0302", join({header(), frame(with([](FrameFields& f) { f.type = 0x302; }))}),
       firstFrame + 24 + 4, kind<Dorsa::SDIFBadFormat>()},
      {"negative rows", join({header(), frame(with([](FrameFields& f) { f.rows = 0xFFFFFFFFu; }))}),
       firstFrame + 24 + 8, kind<Dorsa::SDIFBadFormat>()},
      {"rows times columns overflow", join({header(), frame(with([](FrameFields& f) {
                                              // The product is about 2 to the power 62 elements,
                                              // and 8 bytes each makes it about 2 to the power 65,
                                              // which no 64-bit integer holds. The size has to be
                                              // rejected without relying on a wrapped product.
                                              f.rows = 0x7FFFFFFF;
                                              f.columns = 0x7FFFFFFF;
                                              f.type = 8;
                                            }))}),
       firstFrame + 24 + 8, kind<Dorsa::SDIFBadFormat>()},
      {"negative matrix count",
       join({header(), frame(with([](FrameFields& f) { f.count = 0x80000000u; }))}),
       firstFrame + 20, kind<Dorsa::SDIFBadFormat>()},
      {"matrix count beyond frame",
       join({header(), frame(with([](FrameFields& f) { f.count = 0x7FFFFFFF; }))}), firstFrame + 20,
       kind<Dorsa::SDIFBadFormat>()},
      {"trailing bytes", join({header(), good, Bytes{0, 0, 0}}), firstFrame + 48,
       kind<Dorsa::SDIFBadFormat>()},
      {"chunk past the end", join({header(), Bytes{'1', 'N', 'V', 'T', 0, 0, 1, 0}}),
       firstFrame + 4, kind<Dorsa::SDIFBadFormat>()},
      {"table without closing brace", join({header(), textChunk("1NVT", "{\na\tb;\n"), good}),
       firstFrame, kind<Dorsa::SDIFAsciiChunkError>()},
      {"entry without semicolon", join({header(), textChunk("1NVT", "{\na\tb\n}\n"), good}),
       firstFrame, kind<Dorsa::SDIFAsciiChunkError>()},
      {"entry without name", join({header(), textChunk("1NVT", "{\n;\n}\n"), good}), firstFrame,
       kind<Dorsa::SDIFAsciiChunkError>()},
      {"backslash at the end", join({header(), textChunk("1NVT", "{\na\tb\\"), good}), firstFrame,
       kind<Dorsa::SDIFAsciiChunkError>()},
      {"text after the table", join({header(), textChunk("1NVT", "{\n}\nx"), good}), firstFrame,
       kind<Dorsa::SDIFAsciiChunkError>()},
      {"table frame with a float matrix", join({header(), nonTextTable, good}), firstFrame + 24 + 4,
       kind<Dorsa::SDIFAsciiChunkError>()},
      {"unknown declaration", join({header(), textChunk("1TYP", "{ 1XYZ ABCD {a} }"), good}),
       firstFrame, kind<Dorsa::SDIFUnDefined>()},
      {"declarations cut", join({header(), textChunk("1TYP", "{ 1MTD XGRD {a, b"), good}),
       firstFrame, kind<Dorsa::SDIFAsciiChunkError>()},
      {"component without semicolon",
       join({header(), textChunk("1TYP", "{ 1FTD XGLO { XGRD rd } }"), good}), firstFrame,
       kind<Dorsa::SDIFAsciiChunkError>()},
      {"three-character signature", join({header(), textChunk("1TYP", "{ 1MTD XGR {a} }"), good}),
       firstFrame, kind<Dorsa::SDIFAsciiChunkError>()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = sdif_test::tempPath("malformed");
    sdif_test::writeBytes(path, c.bytes);
    Dorsa::SDIFEntity entity;
    // Without this flag, a file that was read with no exception would pass, since the checks sit
    // in the handler.
    bool raised = false;
    try {
      // Opening is inside the try because faults in the file header and in the leading chunks can
      // surface here, before a frame is asked for.
      ASSERT_TRUE(entity.OpenRead(path));
      Dorsa::SDIFFrame frame;
      // Reads on until the fault, as some cases have a good frame before it. The limit of 10 ends
      // the loop if a reader keeps returning frames without moving on.
      for (int guard = 0; guard < 10 && entity.ReadNextSelectedFrame(frame) > 0; ++guard) {
      }
    } catch (const Dorsa::SDIFException& e) {
      raised = true;
      EXPECT_TRUE(c.isKind(e)) << e.what();
      EXPECT_EQ(e.GetFileName(), path);
      EXPECT_EQ(e.GetOffset(), c.offset) << e.what();
      const std::string what = e.what();
      EXPECT_NE(what.find(path), std::string::npos) << what;
      EXPECT_NE(what.find("byte offset " + std::to_string(c.offset)), std::string::npos) << what;
    }
    EXPECT_TRUE(raised);
    // Holds after a fault in either call, so a caller looping until eof stops after catching the
    // exception.
    EXPECT_TRUE(entity.eof());
  }
}

// A matrix of many rows and no column holds no element: it reads as an empty matrix.
TEST(SdifMalformed, RowsWithoutColumnsReadAsAnEmptyMatrix) {
  const std::string path = sdif_test::tempPath("rows_without_columns");
  // The frame is consistent: 16 bytes of frame fields and 16 of matrix header make 32, with no
  // data. Only the row count is huge, and multiplied by zero columns it needs no storage.
  sdif_test::writeBytes(path, join({header(), frame(with([](FrameFields& f) {
                                      f.size = 32;
                                      f.rows = 0x7FFFFFFF;
                                      f.columns = 0;
                                      f.dataBytes = 0;
                                    })),
                                    frame(FrameFields())}));
  Dorsa::SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path));
  Dorsa::SDIFFrame frame;
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  ASSERT_EQ(frame.GetNbMatrix(), 1);
  // The stored row count is dropped, so a loop over the rows does not run 2147483647 times over
  // nothing.
  EXPECT_EQ(frame.GetMatrix(0).GetNbRows(), 0);
  EXPECT_EQ(frame.GetMatrix(0).GetNbCols(), 0);
  // The first frame takes 8 + 32 = 40 bytes, so this one starts at 56. Finding it shows that no
  // data was skipped for the empty matrix.
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);  // the next frame as usual
  EXPECT_EQ(frame.GetMatrix(0).GetNbRows(), 1);
}

TEST(SdifMalformed, ShortOrForeignFilesAreNotSdif) {
  // An empty file, one shorter than a signature, and one with a complete but different signature.
  // All three make OpenRead return false, whereas a file that starts with SDIF and is then cut
  // raises an exception.
  for (const Bytes& bytes : {Bytes{}, Bytes{'S', 'D'}, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}}) {
    const std::string path = sdif_test::tempPath("foreign");
    sdif_test::writeBytes(path, bytes);
    Dorsa::SDIFEntity entity;
    EXPECT_FALSE(entity.OpenRead(path));
    EXPECT_FALSE(entity.IsOpen());
  }
}

TEST(SdifMalformed, DirectoryScanStopsAtTheFault) {
  const std::string path = sdif_test::tempPath("malformed_dir");
  FrameFields broken;
  broken.type = 0x0777;
  // The good frame is at 16 and takes 48 bytes, so the broken one starts at 64.
  sdif_test::writeBytes(path, join({header(), frame(FrameFields()), frame(broken)}));
  Dorsa::SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path));
  entity.EnableFrameDir();
  Dorsa::SDIFEntity::FRIterator it = entity.begin();
  EXPECT_EQ(it.GetPos(), 16);
  // Enabling the directory and reaching the first frame raise nothing. The scan goes forward as
  // the iterator moves, so the fault shows up only when the second frame is needed.
  EXPECT_THROW(++it, Dorsa::SDIFBadFormat);
  // The fault is raised once. A new walk still finds the good frame and then ends normally,
  // without scanning the broken one again.
  Dorsa::SDIFEntity::FRIterator again = entity.begin();
  ++again;  // the directory ends at the fault now
  EXPECT_TRUE(again.IsAtEnd());
}

}  // namespace
