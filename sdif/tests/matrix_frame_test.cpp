// Matrices, frames and name-value tables in memory: conversions between value types and element
// types, whole rows and columns, resizing, bounds, lookups by signature.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sdif/frame.h"
#include "sdif/matrix.h"
#include "sdif/name_value_table.h"
#include "sdif/types.h"

namespace {

using Dorsa::SDIFMatrix;

// The rows cover both setters and the boundaries of the types: values out of range for integer
// elements keep their low bits, as 300.5 becomes 300 and then 44 (300 - 256) in eUInt1.
TEST(SdifMatrix, ConvertsValuesToAndFromEveryElementType) {
  // Each case stores one value through a typed setter and reads it back as a double and as an
  // int; the expectations follow from the element type alone.
  struct Case {
    SdifDataTypeET type;
    // Picks the overload of Set. With true the value is first cast to int, so such a row needs a
    // value that int can hold.
    bool fromInt;
    double value;
    double asDouble;
    int asInt;
  };
  // 0.1 has no exact float form, so an eFloat4 element gives back the nearest float widened to
  // double, which differs from the double 0.1.
  const double f01 = static_cast<double>(0.1f);
  const Case cases[] = {
      {eFloat4, false, 0.1, f01, 0},
      {eFloat4, true, 16777217, 16777216.0, 16777216},  // nearest float
      {eFloat4, false, -2.75, -2.75, -2},               // truncation toward zero
      {eFloat8, false, 0.1, 0.1, 0},
      {eFloat8, false, 3e9, 3e9, static_cast<int>(static_cast<uint32_t>(3000000000u))},
      {eInt1, true, 200, -56, -56},  // two's complement narrowing
      {eInt1, false, -7.9, -7, -7},
      {eInt2, true, 40000, -25536, -25536},
      {eInt4, true, -123456, -123456, -123456},
      {eInt8, true, -5, -5, -5},
      {eUInt1, true, -1, 255, 255},
      {eUInt1, false, 300.5, 44, 44},
      {eUInt2, true, 65537, 1, 1},
      {eUInt4, true, -1, 4294967295.0, -1},  // all bits set
      {eUInt4, false, -1.0, 4294967295.0, -1},
      {eUInt8, false, 1e19, 1e19,
       static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(1e19)))},
      {eText, true, 65, 65, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "type 0x" << std::hex << c.type << std::dec << " value " << c.value);
    SDIFMatrix matrix("TEST", 1, 1, c.type);
    if (c.fromInt) {
      // The cast selects the int overload; without it both branches would test the double setter.
      matrix.Set(0, 0, static_cast<int>(c.value));
    } else {
      matrix.Set(0, 0, c.value);
    }
    // Exact comparison is intended: each expected value is what the element type can hold, so no
    // tolerance may hide a wrong conversion.
    EXPECT_EQ(matrix.GetDouble(0, 0), c.asDouble);
    EXPECT_EQ(matrix.GetInt(0, 0), c.asInt);
  }
}

TEST(SdifMatrix, NonFiniteValues) {
  SDIFMatrix floats("TEST", 1, 2, eFloat4);
  floats.Set(0, 0, std::numeric_limits<double>::quiet_NaN());
  floats.Set(0, 1, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(floats.GetDouble(0, 0)));
  // A plain C++ cast of NaN or infinity to an integer is undefined, so the expected results are
  // fixed here: NaN gives 0 and minus infinity gives the smallest value of the target type.
  EXPECT_EQ(floats.GetInt(0, 0), 0);
  EXPECT_EQ(floats.GetDouble(0, 1), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(floats.GetValue<long long>(0, 1), std::numeric_limits<long long>::min());
  SDIFMatrix ints("TEST", 1, 1, eInt4);
  ints.Set(0, 0, std::numeric_limits<double>::quiet_NaN());
  // Here the conversion happens when storing, since the element itself is an integer.
  EXPECT_EQ(ints.GetInt(0, 0), 0);
}

TEST(SdifMatrix, RowsColumnsAndResize) {
  SDIFMatrix matrix("1GB7", 3, 2, eFloat8);
  const double column0[3] = {1.5, 2.5, 3.5};
  const float row2[2] = {-1.0f, 0.25f};
  matrix.SetCol(column0, 0);
  // The row goes in after the column and overwrites its last value, so the matrix now holds 1.5 0,
  // 2.5 0, -1 0.25.
  matrix.SetRow(row2, 2);
  int column1[3];
  matrix.GetCol(column1, 1);
  EXPECT_EQ(column1[0], 0);
  // The element is 0.25, cut to 0 on the way to int.
  EXPECT_EQ(column1[2], 0);
  unsigned char bytes[3];
  matrix.GetCol(bytes, 0);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[2], 255);  // -1 narrowed
  signed char signedBytes[2];
  matrix.GetRow(signedBytes, 1);
  EXPECT_EQ(signedBytes[0], 2);
  EXPECT_EQ(matrix.GetDouble(2, 1), 0.25);

  // Elements keep their row and column, not their place in a flat buffer. Read flat, the old data
  // 1.5 0 2.5 0 would put 0 at (1, 0) instead of 2.5; the added fourth row reads as zero.
  matrix.Resize(4, 1);
  EXPECT_EQ(matrix.GetNbRows(), 4);
  EXPECT_EQ(matrix.GetNbCols(), 1);
  EXPECT_EQ(matrix.GetDouble(0, 0), 1.5);
  EXPECT_EQ(matrix.GetDouble(1, 0), 2.5);
  EXPECT_EQ(matrix.GetDouble(2, 0), -1.0);
  EXPECT_EQ(matrix.GetDouble(3, 0), 0.0);
  EXPECT_EQ(matrix.GetStringSignature(), "1GB7");
  EXPECT_EQ(matrix.GetType(), eFloat8);
  // An empty matrix is a legal state, not an error.
  matrix.Resize(0, 0);
  EXPECT_EQ(matrix.GetDataSize(), 0u);

  // Init replaces signature, size and type together, and the new elements read as zero. The size
  // is 2 elements of 4 bytes, without padding.
  matrix.Init("IGBF", 1, 2, eUInt4);
  EXPECT_EQ(matrix.GetDouble(0, 1), 0.0);
  EXPECT_EQ(matrix.GetDataSize(), 8u);
}

TEST(SdifMatrix, RefusesPositionsAndSizesOutsideLimits) {
  SDIFMatrix matrix("TEST", 2, 3, eFloat4);
  // Row 2 and column 3 equal the dimensions, so they are the first positions past the end.
  EXPECT_THROW(matrix.GetDouble(2, 0), Dorsa::SDIFArrayPosition);
  EXPECT_THROW(matrix.GetDouble(0, 3), Dorsa::SDIFArrayPosition);
  EXPECT_THROW(matrix.Set(-1, 0, 1), Dorsa::SDIFArrayPosition);
  float row[3];
  EXPECT_THROW(matrix.GetRow(row, 5), Dorsa::SDIFArrayPosition);
  EXPECT_THROW(matrix.SetCol(row, 3), Dorsa::SDIFArrayPosition);
  EXPECT_THROW(SDIFMatrix("TEST", -1, 1), Dorsa::SDIFMatrixDataError);
  // This asks for 2^40 elements. In 32-bit arithmetic the product would wrap to 0 and look like an
  // empty matrix, so the size check needs wider numbers.
  EXPECT_THROW(SDIFMatrix("TEST", 1 << 20, 1 << 20, eFloat8), Dorsa::SDIFMatrixDataError);
  // The cast gets an arbitrary code past the compiler, so the refusal has to come at run time.
  EXPECT_THROW(SDIFMatrix("TEST", 1, 1, static_cast<SdifDataTypeET>(0x0305)),
               Dorsa::SDIFMatrixDataError);
  EXPECT_THROW(SDIFMatrix("TOOLONG", 1, 1), Dorsa::SDIFException);
  try {
    matrix.GetDouble(0, 7);
    // Reached only if GetDouble returns normally; without it a missing exception would pass
    // unnoticed.
    FAIL();
  } catch (const Dorsa::SDIFArrayPosition& e) {
    EXPECT_NE(std::string(e.what()).find("column 7"), std::string::npos) << e.what();
  }
}

TEST(SdifFrame, MatricesByPositionAndSignature) {
  Dorsa::SDIFFrame frame;
  frame.SetHeader("1MRK", 3, 0.25);
  frame.AddMatrix(SDIFMatrix("1BEG", 1, 1, eInt4));
  // The reference is taken before 30 more matrices arrive. Storage that moves its matrices while
  // growing would leave it dangling and break the Set below.
  Dorsa::SDIFMatrix& first = frame.GetMatrix(0);
  for (int i = 0; i < 30; ++i) frame.AddMatrix(SDIFMatrix("XTRD", 1, 2));
  first.Set(0, 0, 17);  // still the frame's matrix after more were added
  EXPECT_EQ(frame.GetMatrix("1BEG").GetInt(0, 0), 17);
  EXPECT_EQ(frame.GetMatrixWithSig(SdifStringToSignature("XTRD")).GetNbCols(), 2);
  EXPECT_TRUE(frame.MatrixExists("XTRD"));
  EXPECT_FALSE(frame.MatrixExists("1END"));
  // An empty signature is simply not found; the query does not throw, unlike GetMatrix for an
  // absent one.
  EXPECT_FALSE(frame.MatrixExists(""));
  EXPECT_THROW(frame.GetMatrix("1END"), Dorsa::SDIFMatrixNotAvailable);
  // The frame holds 1 + 30 matrices, so 30 is the last valid index.
  EXPECT_THROW(frame.GetMatrix(31), Dorsa::SDIFMatrixNotAvailable);
  EXPECT_THROW(frame.GetMatrix(-1), Dorsa::SDIFMatrixNotAvailable);

  Dorsa::SDIFFrame copy = frame;
  copy.GetMatrix(0).Set(0, 0, 5);
  EXPECT_EQ(frame.GetMatrix(0).GetInt(0, 0), 17);  // deep copy
  EXPECT_EQ(copy.GetStreamID(), 3u);
  EXPECT_EQ(copy.GetTime(), 0.25);

  // Shrinking from 31 drops the tail. Index 21 is then the last matrix, and Init turns that XTRD
  // matrix into another one in place.
  frame.Resize(22);
  EXPECT_EQ(frame.GetNbMatrix(), 22);
  frame.GetMatrix(21).Init("XG7J", 0, 0, eUInt1);
  EXPECT_EQ(frame.GetMatrix(21).GetType(), eUInt1);
  frame.ClearData();
  EXPECT_EQ(frame.GetNbMatrix(), 0);
  // ClearData also resets the signature, so a reused frame needs its signature set again.
  EXPECT_EQ(frame.GetSignature(), 0u);
}

TEST(SdifNameValueTable, KeepsOrderReplacesDuplicatesAndRefusesEmptyNames) {
  Dorsa::SDIFNameValueTable table;
  EXPECT_EQ(table.GetStreamID(), 0xFFFFFFFDu);
  table.AddNameValue("b", "1");
  table.AddNameValue("a", "2");
  table.AddNameValue("b", "3");
  ASSERT_EQ(table.GetNbEntries(), 2);
  // The second "b" replaces the value but keeps the first position: the entries are b=3, a=2.
  EXPECT_EQ(table.GetEntries()[0].first, "b");
  EXPECT_EQ(table.GetValue("b"), "3");
  std::string value = "untouched";
  EXPECT_FALSE(table.GetValue("missing", value));
  // On a miss this overload returns false and leaves the output argument alone. The one-argument
  // form returns an empty string, which cannot be told from an empty value.
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(table.GetValue("missing"), "");
  EXPECT_THROW(table.AddNameValue("", "x"), Dorsa::SDIFAsciiChunkError);
}

TEST(SdifTypes, ColumnAndComponentNamesAreChecked) {
  Dorsa::MatrixType matrix("XTRD");
  matrix.AddColumn("rel_energy_diff");
  // Blanks, commas, semicolons and braces delimit names in the written type text, so a name
  // holding one could not be read back as the same name.
  for (const char* bad : {"", "two words", "a,b", "semi;", "{", "tab\t"}) {
    EXPECT_THROW(matrix.AddColumn(bad), Dorsa::SDIFAsciiChunkError) << bad;
  }
  // The refused names left no partial column behind.
  EXPECT_EQ(matrix.GetNbColumns(), 1);
  Dorsa::FrameType frame("1MRK");
  frame.AddMatrixType(matrix, "transient_descriptor");
  EXPECT_THROW(frame.AddMatrixType(matrix, "bad name"), Dorsa::SDIFAsciiChunkError);
  ASSERT_EQ(frame.GetNbComponents(), 1);
  EXPECT_EQ(frame.GetComponents()[0].matrixSignature, SdifStringToSignature("XTRD"));
  frame.Clear();
  matrix.Clear();
  EXPECT_EQ(frame.GetNbComponents(), 0);
  EXPECT_EQ(matrix.GetSignature(), 0u);
}

}  // namespace
