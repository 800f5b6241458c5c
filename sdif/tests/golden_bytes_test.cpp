// Files typed byte by byte from the public layout, read by the layer, and the layer's writer
// reproducing them exactly.
#include <gtest/gtest.h>

#include <vector>

#include "sdif/entity.h"
#include "sdif/signature.h"
#include "sdif/tests/golden_files.h"
#include "sdif/tests/test_files.h"

namespace {

using sdif_test::appendText;
using sdif_test::Bytes;
using sdif_test::concat;
using sdif_test::kByteFrame;
using sdif_test::kF0Frame;
using sdif_test::kFileHeader;
using sdif_test::kTableText;
using sdif_test::kTypesText;
using sdif_test::nameValueFrame;
using sdif_test::padTo8;
using sdif_test::readBytes;
using sdif_test::tempPath;
using sdif_test::typesChunk;
using sdif_test::writeBytes;

// The content of kF0Frame built through the classes. Both 0.5 and 440.0 have exact binary forms,
// so the tests can compare values and bytes for equality.
Dorsa::SDIFFrame f0Frame() {
  Dorsa::SDIFFrame frame;
  frame.SetHeader("1FQ0", 0, 0.5);
  Dorsa::SDIFMatrix matrix("1FQ0", 1, 1, eFloat4);
  matrix.Set(0, 0, 440.0);
  frame.AddMatrix(matrix);
  return frame;
}

TEST(SdifGolden, SignatureHasFirstCharacterInHighByte) {
  EXPECT_EQ(SdifStringToSignature("1FQ0"), 0x31465130u);
  EXPECT_EQ(SdifSignatureToString(0x31465130u), "1FQ0");
  EXPECT_EQ(SdifStringToSignature("IGBG"), 0x49474247u);
  // A short text fills from the high byte: 'A' is 0x41, 'B' is 0x42, and the two missing
  // characters are zero. Converting back stops at the first zero, which gives "AB" again.
  EXPECT_EQ(SdifStringToSignature("AB"), 0x41420000u);
  EXPECT_EQ(SdifSignatureToString(0x41420000u), "AB");
}

TEST(SdifGolden, ReadsFloatFrame) {
  const std::string path = tempPath("golden_f0");
  writeBytes(path, concat({kFileHeader, kF0Frame}));
  Dorsa::SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path));
  EXPECT_EQ(entity.GetNbNVT(), 0);
  Dorsa::SDIFFrame frame;
  // The result counts the whole frame: 8 bytes of signature and size field plus the 40 that the
  // size field states.
  ASSERT_EQ(entity.ReadNextSelectedFrame(frame), 48);
  EXPECT_EQ(frame.GetStringSignature(), "1FQ0");
  EXPECT_EQ(frame.GetTime(), 0.5);
  EXPECT_EQ(frame.GetStreamID(), 0u);
  ASSERT_EQ(frame.GetNbMatrix(), 1);
  const Dorsa::SDIFMatrix& matrix = frame.GetMatrix(0);
  EXPECT_EQ(matrix.GetType(), eFloat4);
  EXPECT_EQ(matrix.GetNbRows(), 1);
  EXPECT_EQ(matrix.GetNbCols(), 1);
  EXPECT_EQ(matrix.GetDouble(0, 0), 440.0);
  // The end is reported as soon as the last frame has been read; no further failing read is
  // needed.
  EXPECT_TRUE(entity.eof());
}

TEST(SdifGolden, ReadsPaddedByteMatrix) {
  const std::string path = tempPath("golden_bytes");
  writeBytes(path, concat({kFileHeader, kByteFrame, kF0Frame}));
  Dorsa::SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path));
  Dorsa::SDIFFrame frame;
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetStringSignature(), "1GB0");
  EXPECT_EQ(frame.GetTime(), 1.25);
  EXPECT_EQ(frame.GetStreamID(), 7u);
  const Dorsa::SDIFMatrix& matrix = frame.GetMatrix(0);
  EXPECT_EQ(matrix.GetType(), eUInt1);
  ASSERT_EQ(matrix.GetNbRows(), 3);
  EXPECT_EQ(matrix.GetInt(0, 0), 1);
  EXPECT_EQ(matrix.GetInt(1, 0), 2);
  // 255 has its top bit set, so this would give -1 if the bytes were read as signed.
  EXPECT_EQ(matrix.GetInt(2, 0), 255);
  // The padding was passed over: the next frame starts right after it.
  EXPECT_FALSE(entity.eof());
  // The matrix has 3 data bytes and 5 of padding. If the padding were left unread, this read would
  // start 5 bytes early and find no frame signature.
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetMatrix(0).GetDouble(0, 0), 440.0);
  EXPECT_TRUE(entity.eof());
}

TEST(SdifGolden, ReadsNameValueTableInHeader) {
  const std::string path = tempPath("golden_nvt");
  writeBytes(path, concat({kFileHeader, nameValueFrame(kTableText), kF0Frame}));
  Dorsa::SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path));
  ASSERT_EQ(entity.GetNbNVT(), 1);
  const Dorsa::SDIFNameValueTable& table = entity.GetNVT(0);
  // Stream -3 seen as an unsigned number.
  EXPECT_EQ(table.GetStreamID(), 0xFFFFFFFDu);
  ASSERT_EQ(table.GetNbEntries(), 2);
  EXPECT_EQ(table.GetEntries()[0].first, "TableName");
  EXPECT_EQ(table.GetValue("TableName"), "FundamentalFrequency");
  EXPECT_EQ(table.GetValue("Version"), "1.0");
  // 16 bytes of file header, 8 of signature and size field, then 88 of content: 16 for time,
  // stream and matrix count, 16 for the matrix header, and the 49 characters of the table padded
  // to 56.
  EXPECT_EQ(entity.GetFile()->FirstFramePos, 16 + 8 + 88);
  Dorsa::SDIFFrame frame;
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetStringSignature(), "1FQ0");
}

TEST(SdifGolden, ReadsChunkAndFrameFormsOfInformationalChunks) {
  // A name-value table as a plain text chunk, then type declarations in the frame form, then a
  // 1IDS chunk that is passed over.
  Bytes plainTable = {'1', 'N', 'V', 'T', 0, 0, 0, 0};
  appendText(plainTable, kTableText);
  // The second argument is where the data starts, so padding is counted from the body and not from
  // the chunk's signature: 49 characters become 56.
  padTo8(plainTable, 8);
  plainTable[7] = static_cast<unsigned char>(plainTable.size() - 8);
  Bytes framedTypes = nameValueFrame(kTypesText);
  // Turns the table frame into a types frame. The signature occurs twice, at byte 0 for the frame
  // and at byte 24 for its matrix, and both must change. The leading '1' is shared, so three
  // letters each are enough.
  framedTypes[1] = 'T', framedTypes[2] = 'Y', framedTypes[3] = 'P';
  framedTypes[24 + 1] = 'T', framedTypes[24 + 2] = 'Y', framedTypes[24 + 3] = 'P';
  // The size field says 8, which covers the three letters and their padding. The reader needs it
  // to step over the chunk to the frame behind.
  const Bytes ids = {'1', 'I', 'D', 'S', 0, 0, 0, 8, 'x', 'y', 'z', 0, 0, 0, 0, 0};
  const std::string path = tempPath("golden_forms");
  writeBytes(path, concat({kFileHeader, plainTable, framedTypes, ids, kF0Frame}));
  Dorsa::SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path));
  // The types frame has the same layout as a table frame but must not be counted as a table.
  ASSERT_EQ(entity.GetNbNVT(), 1);
  EXPECT_EQ(entity.GetNVT(0).GetValue("TableName"), "FundamentalFrequency");
  const std::vector<Dorsa::MatrixType> matrices = entity.GetMatrixTypes();
  const std::vector<Dorsa::FrameType> frames = entity.GetFrameTypes();
  ASSERT_EQ(matrices.size(), 1u);
  EXPECT_EQ(matrices[0].GetStringSignature(), "XGRD");
  // The declaration has a space after the comma; it must not become part of the second column
  // name.
  EXPECT_EQ(matrices[0].GetColumns(),
            (std::vector<std::string>{"RdShapeGlottalParameter", "RdShapeConfidence"}));
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].GetNbComponents(), 2);
  EXPECT_EQ(SdifSignatureToString(frames[0].GetComponents()[1].matrixSignature), "XGRD");
  EXPECT_EQ(frames[0].GetComponents()[1].name, "RdShapeGlottalParameter");
  Dorsa::SDIFFrame frame;
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetStringSignature(), "1FQ0");
}

TEST(SdifGolden, WriterReproducesTypedBytes) {
  struct Case {
    const char* name;
    bool withTable;
    bool withTypes;
  };
  // Each case adds one more block at the head of the file. In the plain case the first frame
  // follows the 16-byte file header directly, with no empty table or types chunk between them.
  for (const Case& c :
       {Case{"plain", false, false}, Case{"table", true, false}, Case{"table_types", true, true}}) {
    SCOPED_TRACE(c.name);
    Dorsa::SDIFEntity entity;
    Bytes expected = kFileHeader;
    if (c.withTable) {
      Dorsa::SDIFNameValueTable table;
      table.AddNameValue("TableName", "FundamentalFrequency");
      table.AddNameValue("Version", "1.0");
      // The table and the types are handed over before OpenWrite, since an open file refuses them.
      // The expected bytes are put together in the order of the file: header, table, types,
      // frames.
      entity.AddNVT(table);
      expected = concat({expected, nameValueFrame(kTableText)});
    }
    if (c.withTypes) {
      // The inputs differ from the stored text on purpose of the comparison: no space after the
      // comma here, and no semicolon after the last component below. The writer has to produce the
      // spacing, line breaks and closing semicolon of kTypesText itself.
      entity.AddMatrixType("XGRD", "RdShapeGlottalParameter,RdShapeConfidence");
      entity.AddFrameType("XGLO", "1FQ0 FundamentalFrequency; XGRD RdShapeGlottalParameter");
      expected = concat({expected, typesChunk(kTypesText)});
    }
    expected = concat({expected, kF0Frame, kByteFrame});
    const std::string path = tempPath("golden_write");
    ASSERT_TRUE(entity.OpenWrite(path));
    EXPECT_EQ(entity.WriteFrame(f0Frame()), 48);
    Dorsa::SDIFFrame bytesFrame;
    bytesFrame.SetHeader("1GB0", 7, 1.25);
    Dorsa::SDIFMatrix matrix("1GB0", 3, 1, eUInt1);
    // The element type matches eUInt1, so the column is passed as three single bytes.
    const unsigned char values[3] = {1, 2, 255};
    matrix.SetCol(values, 0);
    bytesFrame.AddMatrix(matrix);
    // The first frame went through the entity's WriteFrame and this one through the frame's own
    // Write; both routes must give the same layout.
    bytesFrame.Write(entity);
    entity.Close();
    // Compared after Close, when the writer has finished with the file. Vector equality also
    // covers the length, so extra or missing padding fails.
    EXPECT_EQ(readBytes(path), expected);
  }
}

}  // namespace
