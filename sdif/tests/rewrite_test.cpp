// Writing over the first frame after Rewind: the same size is written in place, any other size
// is refused and leaves the file as it was.
#include <gtest/gtest.h>

#include "sdif/entity.h"
#include "sdif/tests/reference_decoder.h"
#include "sdif/tests/test_files.h"

namespace {

using Dorsa::SDIFEntity;
using Dorsa::SDIFFrame;
using Dorsa::SDIFMatrix;

// The count goes to column 4 for 5, 6 or 7 columns; the remainder keeps the index in range for
// narrower matrices. The column count sets the frame size, which the tests vary.
SDIFFrame headerFrame(double count, int columns = 5) {
  SDIFFrame frame;
  frame.SetHeader("IGBG", 1, -1.0);
  frame.AddMatrix(SDIFMatrix("IGBG", 1, columns));
  frame.GetMatrix(0).Set(0, 4 % columns, count);
  return frame;
}

SDIFFrame dataFrame(double time) {
  SDIFFrame frame;
  frame.SetHeader("1GB1", 0, time);
  frame.AddMatrix(SDIFMatrix("1GB1", 2, 1));
  return frame;
}

TEST(SdifRewrite, SameSizeGoesOverTheFirstFrame) {
  const std::string path = sdif_test::tempPath("rewrite");
  SDIFEntity writer;
  Dorsa::SDIFNameValueTable table;
  table.AddNameValue("GabaritMode", "1");
  writer.AddNVT(table);
  ASSERT_TRUE(writer.OpenWrite(path));
  writer.WriteFrame(headerFrame(-1));
  writer.WriteFrame(dataFrame(0.0));
  writer.WriteFrame(dataFrame(0.1));
  // After Rewind the next WriteFrame goes to the first data frame, behind the name-value table,
  // which stays as it is.
  ASSERT_TRUE(writer.Rewind());
  writer.WriteFrame(headerFrame(2));
  writer.WriteFrame(dataFrame(0.2));  // appended again after the rewrite
  writer.Close();
  const sdif_test::RefFile ref = sdif_test::decodeReference(sdif_test::readBytes(path));
  ASSERT_EQ(ref.nameValueFrames.size(), 1u);
  // Five frames were written but four remain: the second header replaced the first instead of
  // adding a frame.
  ASSERT_EQ(ref.frames.size(), 4u);
  EXPECT_EQ(ref.frames[0].matrices[0].at(0, 4), 2.0);
  EXPECT_EQ(ref.frames[1].time, 0.0);
  EXPECT_EQ(ref.frames[3].time, 0.2);
}

TEST(SdifRewrite, OtherSizeIsRefusedAndNothingChanges) {
  const std::string path = sdif_test::tempPath("rewrite_size");
  SDIFEntity writer;
  ASSERT_TRUE(writer.OpenWrite(path));
  writer.WriteFrame(headerFrame(-1));
  writer.WriteFrame(dataFrame(0.0));
  ASSERT_TRUE(writer.Rewind());
  // Seven columns need more bytes than the five on file, so writing in place would run into the
  // next frame.
  EXPECT_THROW(writer.WriteFrame(headerFrame(2, 7)), Dorsa::SDIFFrameHeaderSizeError);
  writer.WriteFrame(dataFrame(0.5));  // the failed rewrite is dropped; writing appends
  writer.Close();
  const sdif_test::RefFile ref = sdif_test::decodeReference(sdif_test::readBytes(path));
  // The header, the frame at 0.0 and the one at 0.5; the refused frame left no bytes behind.
  ASSERT_EQ(ref.frames.size(), 3u);
  EXPECT_EQ(ref.frames[0].matrices[0].columns, 5);
  EXPECT_EQ(ref.frames[0].matrices[0].at(0, 4), -1.0);
  EXPECT_EQ(ref.frames[2].time, 0.5);
}

TEST(SdifRewrite, RewindBeforeAnyFrameAppends) {
  const std::string path = sdif_test::tempPath("rewrite_empty");
  SDIFEntity writer;
  ASSERT_TRUE(writer.OpenWrite(path));
  // With no frame on file there is nothing to replace, so Rewind succeeds, no size is compared and
  // the six-column header is simply appended.
  ASSERT_TRUE(writer.Rewind());
  writer.WriteFrame(headerFrame(3, 6));
  writer.WriteFrame(dataFrame(0.0));
  writer.Close();
  const sdif_test::RefFile ref = sdif_test::decodeReference(sdif_test::readBytes(path));
  ASSERT_EQ(ref.frames.size(), 2u);
  EXPECT_EQ(ref.frames[0].matrices[0].columns, 6);
}

}  // namespace
