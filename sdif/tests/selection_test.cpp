// Selections (parsed from texts, given in a file name, changed, restricted and re-established)
// and the read operations at the end of a file.
#include "sdif/selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sdif/entity.h"
#include "sdif/tests/test_files.h"

namespace {

using Dorsa::SDIFEntity;
using Dorsa::SDIFFrame;
using Dorsa::SDIFMatrix;
using Dorsa::SelectionSet;
using sdif_test::tempPath;

using Values = std::vector<SdifUInt4>;

// Expected values go through the library's own conversion, so the tables can be written as text
// and compared as numbers.
SdifUInt4 sig(const char* text) {
  return SdifStringToSignature(text);
}

TEST(SdifSelection, ParsesAcceptedTexts) {
  struct Case {
    const char* text;
    Values streams;
    Values frames;
    Values matrices;
  };
  // Each part is introduced by its own mark: '#' for streams, ':' for frames and '/' for matrices,
  // and "/1FQ0:1FQ0" shows that their order is free. Lists keep the order of the text. Stream
  // numbers are unsigned 32-bit values, so "#-1" wraps to 0xFFFFFFFF, and ":1GB99" keeps just the
  // first four characters of its signature.
  const Case cases[] = {
      {"", {}, {}, {}},
      {":1FQ0", {}, {sig("1FQ0")}, {}},
      {"::#2:1AVS/IGBF,1AVS", {2}, {sig("1AVS")}, {sig("IGBF"), sig("1AVS")}},
      {"#0,3,17", {0, 3, 17}, {}, {}},
      {"/1FQ0:1FQ0", {}, {sig("1FQ0")}, {sig("1FQ0")}},
      {"#-1:1GB1/IGBF,1GB1", {0xFFFFFFFFu}, {sig("1GB1")}, {sig("IGBF"), sig("1GB1")}},
      {":1GB99", {}, {sig("1GB9")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SdifSelectionT selection = Dorsa::detail::parseSelection(c.text);
    EXPECT_EQ(selection.stream.values, c.streams);
    EXPECT_EQ(selection.frame.values, c.frames);
    EXPECT_EQ(selection.matrix.values, c.matrices);
  }
}

TEST(SdifSelection, RefusesOtherTextsNamingThem) {
  // Among the refused forms are a signature without its mark, an empty list, a trailing or doubled
  // comma, a range such as "#1-3", and 99999999999, which exceeds the 32-bit maximum of
  // 4294967295.
  for (const char* text : {"@0.5", "#1@0.5", ":1FQ0@1", "1FQ0", "#", ":1FQ0,", ":a,,b", "#abc",
                           "#99999999999", ":1F Q0", "*2", "/1FQ0*1", "#1-3", "::_2"}) {
    SCOPED_TRACE(text);
    try {
      Dorsa::detail::parseSelection(text);
      // FAIL returns from the test, so the first text that is wrongly accepted ends the loop.
      FAIL() << "accepted";
    } catch (const Dorsa::SDIFSelectionError& e) {
      // The message must quote the whole text, so that a user can see which selection was refused.
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
  }
}

TEST(SdifSelection, FindsSelectionAndLoopsOverLists) {
  EXPECT_EQ(SdifSelectFindSelection("dir/file.sdif"), nullptr);
  const char* name = "dir/file.sdif:::1FQ0";
  // "dir/file.sdif" is 13 characters long, so the result points at the first colon of the
  // separator, not at the selection behind it.
  EXPECT_EQ(SdifSelectFindSelection(name), name + 13);
  // A writable array is needed here because the separator is overwritten below to cut the name off
  // in place.
  char editable[] = "f0.sdif::#1";
  char* start = SdifSelectFindSelection(editable);
  ASSERT_NE(start, nullptr);
  *start = '\0';
  EXPECT_STREQ(editable, "f0.sdif");

  SdifListT list;
  EXPECT_TRUE(SdifListIsEmpty(&list));
  // On an empty list the second argument comes back as the default.
  EXPECT_EQ(SdifSelectGetFirstSignature(&list, 7u), 7u);
  SdifSelectAddSignature(&list, sig("1FQ0"));
  SdifSelectAddSignature(&list, sig("1ENV"));
  EXPECT_FALSE(SdifListIsEmpty(&list));
  // The loop protocol is InitLoop once, then IsNext before each GetNext.
  EXPECT_TRUE(SdifListInitLoop(&list));
  Values seen;
  while (SdifListIsNext(&list)) seen.push_back(SdifSelectGetNextSignature(&list));
  EXPECT_EQ(seen, (Values{sig("1FQ0"), sig("1ENV")}));
  // The loop above used up the list, so a further call yields the default instead of a signature.
  EXPECT_EQ(SdifSelectGetNextSignature(&list, 9u), 9u);
  // The first element is still found although the loop position stands at the end.
  EXPECT_EQ(SdifSelectGetFirstSignature(&list, 0u), sig("1FQ0"));
}

// Frames: (stream, signature, time, matrices).
//   0: stream 0, 1FQ0, t 0.0, matrices 1FQ0, XTRA
//   1: stream 1, 1ENV, t 0.1, matrix 1ENV
//   2: stream 0, 1FQ0, t 0.2, matrices 1FQ0, XTRA
//   3: stream 1, 1ENV, t 0.3, matrix 1ENV
std::string writeMixedFile() {
  const std::string path = tempPath("mixed");
  SDIFEntity writer;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns a
  // string.
  EXPECT_TRUE(writer.OpenWrite(path));
  for (int i = 0; i < 4; ++i) {
    const char* s = i % 2 == 0 ? "1FQ0" : "1ENV";
    SDIFFrame frame;
    // 0.1 * 3 is 0.30000000000000004 in double arithmetic, which is why the tests spell out that
    // value and can compare times exactly.
    frame.SetHeader(s, static_cast<SdifUInt4>(i % 2), 0.1 * i);
    frame.AddMatrix(SDIFMatrix(s, 1, 1));
    frame.GetMatrix(0).Set(0, 0, i);
    if (i % 2 == 0) frame.AddMatrix(SDIFMatrix("XTRA", 1, 1));
    writer.WriteFrame(frame);
  }
  // The file is closed before its path is handed out, so readers find it complete.
  writer.Close();
  return path;
}

// Reads from the current position to the end, so a second pass over the same entity needs a Rewind
// first.
std::vector<double> selectedTimes(SDIFEntity& entity) {
  std::vector<double> times;
  SDIFFrame frame;
  while (entity.ReadNextSelectedFrame(frame) > 0) times.push_back(frame.GetTime());
  return times;
}

TEST(SdifSelection, FileNameSelectionAndChangeSelection) {
  const std::string path = writeMixedFile();
  struct Case {
    std::string name;
    std::vector<double> times;
  };
  // Parts combine as "and": "::#0:1ENV" finds nothing because stream 0 holds only 1FQ0 frames.
  for (const Case& c :
       {Case{path, {0.0, 0.1, 0.2, 0.30000000000000004}},
        Case{path + "::#1", {0.1, 0.30000000000000004}}, Case{path + ":::1FQ0", {0.0, 0.2}},
        Case{path + "::#0:1ENV", {}}, Case{path + "::#5", {}}}) {
    SCOPED_TRACE(c.name);
    SDIFEntity entity;
    ASSERT_TRUE(entity.OpenRead(c.name));
    // The file record keeps the bare path, with the selection suffix removed.
    EXPECT_EQ(entity.GetFile()->Name, path);
    EXPECT_EQ(selectedTimes(entity), c.times);
    EXPECT_TRUE(entity.eof());
  }
  SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path + "::#1"));
  // The new selection replaces the one from the name as a whole; frame 0 is in stream 0 and would
  // be skipped if "#1" still applied.
  entity.ChangeSelection(":1FQ0/XTRA");
  SDIFFrame frame;
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetTime(), 0.0);  // the stream selection of the name is gone
  ASSERT_EQ(frame.GetNbMatrix(), 1);
  EXPECT_EQ(frame.GetMatrix(0).GetStringSignature(), "XTRA");
  EXPECT_THROW(entity.ChangeSelection("@1"), Dorsa::SDIFSelectionError);
  // A bad selection in the name raises an exception instead of making OpenRead return false.
  EXPECT_THROW(entity.OpenRead(path + "::@1"), Dorsa::SDIFSelectionError);
}

TEST(SdifSelection, RestrictAndReestablish) {
  const std::string path = writeMixedFile();
  SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path + "::#0,1"));
  SelectionSet<unsigned int> fromName;
  entity.GetStreamSelection(fromName);
  EXPECT_TRUE(fromName.IsInUse());
  EXPECT_EQ(fromName, (std::set<unsigned int>{0, 1}));

  SelectionSet<unsigned int> streams;
  streams.insert(1);
  entity.RestrictStreamSelection(streams);
  SelectionSet<unsigned int> frames;
  frames.insert(sig("1FQ0"));
  entity.RestrictFrameSelection(frames);
  EXPECT_EQ(selectedTimes(entity), std::vector<double>{});  // stream 1 holds no 1FQ0 frame
  // Undoes only the stream restriction. The frame restriction to 1FQ0 stays, which leaves the
  // frames at 0.0 and 0.2.
  entity.ReestablishStreamSelection();
  ASSERT_TRUE(entity.Rewind());
  EXPECT_EQ(selectedTimes(entity), (std::vector<double>{0.0, 0.2}));
  entity.ReestablishFrameSelection();
  entity.ReestablishFrameSelection();  // nothing left to undo: no effect
  ASSERT_TRUE(entity.Rewind());
  EXPECT_EQ(selectedTimes(entity).size(), 4u);

  // An empty set not in use lets everything through; once in use it lets nothing through.
  SelectionSet<unsigned int> empty;
  entity.RestrictMatrixSelection(empty);
  ASSERT_TRUE(entity.Rewind());
  SDIFFrame frame;
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetNbMatrix(), 2);
  empty.SetInUse(true);
  entity.RestrictMatrixSelection(empty);
  // Without a Rewind this reads frame 1, whose single 1ENV matrix is now filtered out.
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetNbMatrix(), 0);  // the frame is delivered without matrices
  SelectionSet<unsigned int> current;
  entity.GetMatrixSelection(current);
  EXPECT_TRUE(current.IsInUse());
  EXPECT_TRUE(current.empty());
}

TEST(SdifSelection, FileSelectionListsCanBeEdited) {
  // A reader may complete the selection lists of the file record, as the break-point reader
  // adds "1FQ0" to empty lists.
  const std::string path = writeMixedFile();
  SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path));
  // Must be a reference: the entity filters with this very record, so an edit takes effect on the
  // next read without reopening.
  SdifSelectionT& selection = entity.GetFile()->Selection;
  ASSERT_TRUE(SdifListIsEmpty(&selection.frame));
  SdifSelectAddSignature(&selection.frame, sig("1ENV"));
  EXPECT_EQ(selectedTimes(entity), (std::vector<double>{0.1, 0.30000000000000004}));
}

TEST(SdifReadNext, EndOfFileIsExact) {
  const std::string path = writeMixedFile();
  SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead(path + ":::1FQ0"));
  SDIFFrame frame;
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  ASSERT_GT(entity.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetTime(), 0.2);
  // After the frame at 0.2 the unselected 1ENV frame at 0.3 still follows; the next call skips it
  // and only then reaches the end.
  EXPECT_FALSE(entity.eof());  // the last frame is not read yet
  EXPECT_EQ(entity.ReadNextSelectedFrame(frame), 0);
  // A read that finds nothing also empties the frame, so no matrices of the previous one linger.
  EXPECT_EQ(frame.GetNbMatrix(), 0);
  EXPECT_TRUE(entity.eof());
  EXPECT_EQ(entity.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(ftell(entity.GetFile()->Stream), entity.GetFile()->Size);

  // ReadNextFrame consumes one frame per call: selected ones are delivered, the others give 0,
  // and a call at the end raises SDIFEof.
  ASSERT_TRUE(entity.Rewind());
  std::vector<int> results;
  try {
    // The bound of 10 keeps the test finite if SDIFEof is never raised. With four frames the fifth
    // call throws before anything is pushed, leaving four results.
    for (int guard = 0; guard < 10; ++guard) results.push_back(entity.ReadNextFrame(frame) > 0);
  } catch (const Dorsa::SDIFEof& e) {
    EXPECT_EQ(e.GetFileName(), path);
  }
  EXPECT_EQ(results, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_TRUE(entity.eof());
}

TEST(SdifReadNext, FileWithoutFramesAndEntityWithoutFile) {
  const std::string path = tempPath("empty");
  {
    SDIFEntity writer;
    Dorsa::SDIFNameValueTable table;
    table.AddNameValue("k", "v");
    // The table is added before OpenWrite, and it is the only content the file gets.
    writer.AddNVT(table);
    ASSERT_TRUE(writer.OpenWrite(path));
    writer.Close();
  }
  SDIFEntity entity;
  EXPECT_TRUE(entity.eof());
  SDIFFrame frame;
  EXPECT_THROW(entity.ReadNextSelectedFrame(frame), Dorsa::SDIFFileError);
  EXPECT_THROW(entity.WriteFrame(frame), Dorsa::SDIFFileError);
  // Without a file Rewind reports false, while reading and writing throw.
  EXPECT_FALSE(entity.Rewind());
  ASSERT_TRUE(entity.OpenRead(path));
  EXPECT_EQ(entity.GetNVT(0).GetValue("k"), "v");
  // No frame follows the header, so the end is known right after opening.
  EXPECT_TRUE(entity.eof());
  EXPECT_EQ(entity.ReadNextSelectedFrame(frame), 0);
  // At the end ReadNextSelectedFrame returns 0, but ReadNextFrame throws.
  EXPECT_THROW(entity.ReadNextFrame(frame), Dorsa::SDIFEof);
  EXPECT_THROW(entity.WriteFrame(frame), Dorsa::SDIFFileError);
  // Index 0 is the only table, so 1 is out of range.
  EXPECT_THROW(entity.GetNVT(1), Dorsa::SDIFException);
}

}  // namespace
