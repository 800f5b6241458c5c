// Name-value and type-declaration texts: any name and value survive a file round trip, and
// declaration texts laid out differently from the layer's own are read.
#include "sdif/text_chunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdif/entity.h"
#include "sdif/tests/golden_files.h"
#include "sdif/tests/test_files.h"

namespace {

TEST(SdifTextChunks, AnyNameAndValueRoundTrip) {
  // Names and values cover each escaping rule: "leading" is written with a backslash before its
  // first blank only, "trailing" needs none because a value runs up to its ';'. The "zero" entry
  // passes a length of 3, since a plain literal would end at 'a' and lose the rest.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"plain", "value"},
      {"empty", ""},
      {"leading", "  two blanks first"},
      {"trailing", "blanks after  "},
      {"lines", "one\ntwo\r\nthree\ttab"},
      {"reserved", "a;b{c}d\\e"},
      {std::string("with space and ;{}\\\t"), "x"},
      {"zero", std::string("a\0b", 3)},
      {"only;", ";"},
      {"utf8", "\xC3\xA9t\xC3\xA9"},
  };
  Dorsa::SDIFNameValueTable table;
  for (const auto& e : entries) table.AddNameValue(e.first, e.second);
  table.SetStreamID(12);
  const std::string path = sdif_test::tempPath("texts");
  Dorsa::SDIFEntity writer;
  writer.AddNVT(table);
  // An empty table is written too; the checks below expect it back as a second table with no
  // entries, not dropped.
  writer.AddNVT(Dorsa::SDIFNameValueTable());
  ASSERT_TRUE(writer.OpenWrite(path));
  writer.Close();
  Dorsa::SDIFEntity reader;
  ASSERT_TRUE(reader.OpenRead(path));
  ASSERT_EQ(reader.GetNbNVT(), 2);
  EXPECT_EQ(reader.GetNVT(0).GetEntries(), entries);
  // The text encoder writes only the entries, so the stream ID reaches the reader by another part
  // of the chunk.
  EXPECT_EQ(reader.GetNVT(0).GetStreamID(), 12u);
  EXPECT_EQ(reader.GetNVT(1).GetNbEntries(), 0);
}

TEST(SdifTextChunks, ReadsDeclarationsInOtherLayouts) {
  std::vector<Dorsa::detail::TypeDeclaration> declarations;
  // Signatures touch the opening brace and a tab or newline stands where the writer puts a blank.
  // The file name and offset are only used in error messages; no file is opened.
  Dorsa::detail::parseTypesText(
      "\n\t{1MTD\tIGBF{windowsize,framesize}1MTD XEMP {}\n"
      "1FTD 1GB1{IGBF frameinfo;1GB1 fftdata;}1FTD XNON { }}\n\n\0\0",
      declarations, "x.sdif", 16);
  ASSERT_EQ(declarations.size(), 4u);
  EXPECT_EQ(declarations[0].matrix.GetColumns(),
            (std::vector<std::string>{"windowsize", "framesize"}));
  EXPECT_EQ(declarations[1].matrix.GetNbColumns(), 0);
  ASSERT_TRUE(declarations[2].isFrame);
  EXPECT_EQ(declarations[2].frame.GetComponents()[1].name, "fftdata");
  EXPECT_EQ(declarations[3].frame.GetNbComponents(), 0);

  Dorsa::SDIFNameValueTable table;
  Dorsa::detail::parseNameValueText("{ a  1 ; b\t two words ;}", table, "x.sdif", 16);
  // Blanks before a value are skipped, but those between it and the ';' belong to it, hence "1 "
  // with its blank.
  EXPECT_EQ(table.GetValue("a"), "1 ");
  EXPECT_EQ(table.GetValue("b"), "two words ");
}

TEST(SdifTextChunks, WriterTextMatchesTypedText) {
  Dorsa::SDIFNameValueTable table;
  table.AddNameValue("TableName", "FundamentalFrequency");
  table.AddNameValue("Version", "1.0");
  EXPECT_EQ(Dorsa::detail::encodeNameValueText(table), sdif_test::kTableText);
  // Default declarations are matrix types, so only the second one needs isFrame set.
  std::vector<Dorsa::detail::TypeDeclaration> declarations(2);
  declarations[0].matrix.SetSignature("XGRD");
  declarations[0].matrix.AddColumn("RdShapeGlottalParameter");
  declarations[0].matrix.AddColumn("RdShapeConfidence");
  declarations[1].isFrame = true;
  declarations[1].frame.SetSignature("XGLO");
  declarations[1].frame.AddMatrixType(SdifStringToSignature("1FQ0"), "FundamentalFrequency");
  declarations[1].frame.AddMatrixType(SdifStringToSignature("XGRD"), "RdShapeGlottalParameter");
  EXPECT_EQ(Dorsa::detail::encodeTypesText(declarations), sdif_test::kTypesText);
}

}  // namespace
