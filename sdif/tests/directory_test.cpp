// The frame directory: walking it both ways over the selected frames, loading frames on demand,
// positioning by file offset, and the errors when it is not enabled.
#include <gtest/gtest.h>

#include <vector>

#include "sdif/entity.h"
#include "sdif/tests/test_files.h"

namespace {

using Dorsa::SDIFEntity;
using Dorsa::SDIFFrame;
using Dorsa::SDIFMatrix;

// A header frame IGBG (stream 2), then 1GB4 frames alternating streams 0 and 1 at times
// 0, 0, 0.01, 0.01, 0.02, 0.02; each holds IGBF and 1GB4, except the last, which lacks IGBF.
std::string writeTemplateFile() {
  const std::string path = sdif_test::tempPath("directory");
  SDIFEntity writer;
  EXPECT_TRUE(writer.OpenWrite(path));
  SDIFFrame frame;
  frame.SetHeader("IGBG", 2, -1.0);
  frame.AddMatrix(SDIFMatrix("IGBG", 1, 5));
  writer.WriteFrame(frame);
  for (int i = 0; i < 6; ++i) {
    frame.ClearData();
    frame.SetHeader("1GB4", static_cast<SdifUInt4>(i % 2), 0.01 * (i / 2));
    if (i < 5) frame.AddMatrix(SDIFMatrix("IGBF", 1, 2, eUInt4));
    frame.AddMatrix(SDIFMatrix("1GB4", 3, 2));
    frame.GetMatrix(frame.GetNbMatrix() - 1).Set(0, 0, i);
    writer.WriteFrame(frame);
  }
  writer.Close();
  return path;
}

TEST(SdifDirectory, WalksSelectedFramesBothWays) {
  const std::string path = writeTemplateFile();
  SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path + "::#0,2"));
  entity.EnableFrameDir();
  std::vector<std::pair<unsigned, double>> forward;
  for (SDIFEntity::FRIterator it = entity.begin(); !it.IsAtEnd(); ++it) {
    forward.emplace_back(it.GetStreamID(), it.GetTime());
  }
  EXPECT_EQ(forward,
            (std::vector<std::pair<unsigned, double>>{{2, -1.0}, {0, 0.0}, {0, 0.01}, {0, 0.02}}));

  // Backwards from the end to the last frame of stream 0 listing an IGBF matrix.
  SDIFEntity::FRIterator last = entity.end();
  --last;
  EXPECT_EQ(last.GetTime(), 0.02);
  EXPECT_TRUE(last.MatrixExists("IGBF"));
  std::vector<double> backward;
  for (SDIFEntity::FRIterator it = entity.end(); !(--it).IsBeforeBegin();) {
    backward.push_back(it.GetTime());
  }
  EXPECT_EQ(backward, (std::vector<double>{0.02, 0.01, 0.0, -1.0}));

  // Frames load on demand, with their matrices.
  SDIFEntity::FRIterator it = entity.begin();
  ++it;
  EXPECT_FALSE(it.IsLoaded());
  EXPECT_EQ(it->GetMatrix("1GB4").GetInt(0, 0), 0);
  EXPECT_TRUE(it.IsLoaded());
  ++it;
  EXPECT_EQ((*it).GetMatrix("1GB4").GetInt(0, 0), 2);
  EXPECT_EQ(it, it);
  EXPECT_NE(it, entity.begin());
  EXPECT_EQ(entity.end(), entity.end());
}

TEST(SdifDirectory, UnselectedFramesAreSkippedAndMatricesListed) {
  const std::string path = writeTemplateFile();
  SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path));
  Dorsa::SelectionSet<unsigned int> frames;
  frames.insert(SdifStringToSignature("1GB4"));
  entity.RestrictFrameSelection(frames);
  entity.EnableFrameDir();
  int withIgbf = 0, total = 0;
  for (SDIFEntity::FRIterator it = entity.begin(); !it.IsAtEnd(); ++it) {
    ++total;
    withIgbf += it.MatrixExists(SdifStringToSignature("IGBF"));
    EXPECT_EQ(it.GetEntry().matrices.back(), SdifStringToSignature("1GB4"));
  }
  EXPECT_EQ(total, 6);
  EXPECT_EQ(withIgbf, 5);
}

TEST(SdifDirectory, GotoPosPositionsTheNextRead) {
  const std::string path = writeTemplateFile();
  SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path));
  entity.EnableFrameDir();
  SDIFEntity::FRIterator it = entity.begin();
  ++it;
  ++it;
  ++it;
  const long long third = it.GetPos();
  SDIFFrame frame;
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);  // the header frame, first in the file
  SDIFEntity::FRIterator seeker = entity.begin();
  seeker.GotoPos(third);
  EXPECT_EQ(seeker.GetPos(), third);
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetMatrix("1GB4").GetInt(0, 0), 2);
  try {
    seeker.GotoPos(third + 8);
    FAIL();
  } catch (const Dorsa::SDIFException& e) {
    EXPECT_EQ(e.GetMessage(),
              "no frame of the SDIF file starts at byte " + std::to_string(third + 8) + "\n");
  }
  // Loading a frame positions the entity after it.
  SDIFEntity::FRIterator first = entity.begin();
  ++first;
  first.GetFrame();
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetMatrix("1GB4").GetInt(0, 0), 1);
}

TEST(SdifDirectory, RefusesUseWithoutEnabledDirectory) {
  const std::string path = writeTemplateFile();
  SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path));
  const std::string expected =
      "the frames of the SDIF file are walked through its frame directory, which is not enabled";
  try {
    entity.begin();
    FAIL();
  } catch (const Dorsa::SDIFException& e) {
    EXPECT_EQ(e.GetMessage(), expected);
  }
  SDIFEntity::FRIterator unbound;
  EXPECT_THROW(++unbound, Dorsa::SDIFException);
  EXPECT_THROW(unbound.GotoPos(0), Dorsa::SDIFException);
  entity.EnableFrameDir();
  SDIFEntity::FRIterator end = entity.end();
  EXPECT_THROW(end.GetFrame(), Dorsa::SDIFException);
}

}  // namespace
