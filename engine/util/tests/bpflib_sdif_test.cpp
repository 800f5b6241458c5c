/*
 * Checks how bpflib writes and reads breakpoint functions as SDIF files. Writer tests let the
 * library produce a file and take its bytes apart with decodeFile; reader tests build frames,
 * encode them with encodeFile and compare the points the library gets from them. The shared
 * fixture supplies a temporary directory and splits decoded frames into name-value tables and
 * data. Containers and handles are released by hand in each test, and a handle is closed before
 * its file is read back. Messages on stderr are captured and often compared word for word, so
 * changing their text breaks tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/util/bpflib.h"
#include "engine/util/tests/sdif_bytes.h"
#include "engine/util/tests/test_support.h"
#include "sdif/entity.h"

namespace {

using sdif_bytes::decodeFile;
using sdif_bytes::encodeFile;
using sdif_bytes::Frame;
using sdif_bytes::valueFrame;
using util_test::readFile;
using util_test::TempDir;
using Points = std::vector<std::pair<float, float>>;

// Reads the arrays directly in stored order, so a comparison also checks the order and the number
// of points.
Points storedPoints(const bpf_Container* c) {
  Points points;
  for (int i = 0; i < bpf_getSize(c); ++i) points.emplace_back(c->x[i], c->y[i]);
  return points;
}

// Fills the container through bpf_insert, the library's own path, rather than by writing the
// arrays. The caller owns the result and must pass it to bpf_free.
bpf_Container* containerOf(const Points& points) {
  bpf_Container* c = bpf_new(static_cast<int>(points.size()));
  for (const auto& [x, y] : points) bpf_insert(c, x, y);
  return c;
}

// GoogleTest builds a fresh fixture for each test, so each gets its own TempDir object.
class BpfSdif : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<Frame>& frames) {
    return dir_.write(name, encodeFile(frames));
  }
  // The name-value tables (1NVT frames) of a file, as name, value pairs.
  static std::vector<std::vector<std::pair<std::string, std::string>>> tables(
      const std::vector<Frame>& frames) {
    std::vector<std::vector<std::pair<std::string, std::string>>> out;
    for (const Frame& f : frames) {
      // at(0) throws when a table frame has no matrix, which fails the test instead of reading
      // past the end.
      if (f.signature == "1NVT") out.push_back(sdif_bytes::nameValues(f.matrices.at(0).text));
    }
    return out;
  }
  // The complement of tables: what remains are the frames that carry points, in file order.
  static std::vector<Frame> dataFrames(const std::vector<Frame>& frames) {
    std::vector<Frame> out;
    for (const Frame& f : frames) {
      if (f.signature != "1NVT") out.push_back(f);
    }
    return out;
  }

  TempDir dir_;
};

// Both formats must write the same "1FQ0" data frames; only the TableName entry tells them apart.
// The coordinates are exactly representable in binary, so the checks can use equality after
// widening to double.
TEST_F(BpfSdif, WrittenFilesHoldOneF0FramePerPointAndTheirTables) {
  const Points points = {{0, 100}, {0.5f, 220.5f}, {1.25f, -3}};
  const struct {
    BPFFormat format;
    const char* tableName;
  } cases[] = {{BPF_SDIF_F0, "FundamentalFrequency"},
               {BPF_SDIF_GENERIC, "GenericBreakPointFunction"}};
  for (const auto& c : cases) {
    bpf_Container* container = containerOf(points);
    // Both rounds write to the same path. Finding a single table in the second round shows that
    // the earlier file was replaced, not extended.
    const std::string path = dir_.file("w.sdif");
    ASSERT_EQ(bpf_writeFile(path.c_str(), container, c.format), 1);
    const std::vector<Frame> frames = decodeFile(readFile(path));

    const auto nvts = tables(frames);
    // The size checks are ASSERTs because the lines after them index into the vectors.
    ASSERT_EQ(nvts.size(), 1u);
    ASSERT_EQ(nvts[0].size(), 3u);
    EXPECT_EQ(nvts[0][0], (std::pair<std::string, std::string>{"TableName", c.tableName}));
    EXPECT_EQ(nvts[0][1],
              (std::pair<std::string, std::string>{"WrittenBy", "LibBPF_Version_:_1.0"}));
    // The date changes from run to run, so only its key and the absence of spaces in its value are
    // checked.
    EXPECT_EQ(nvts[0][2].first, "Date");
    EXPECT_EQ(nvts[0][2].second.find(' '), std::string::npos);  // made a valid name-value text
    for (const Frame& f : frames) {
      if (f.signature == "1NVT") {
        EXPECT_EQ(f.stream, 0xFFFFFFFDu);
      }
    }

    const std::vector<Frame> data = dataFrames(frames);
    ASSERT_EQ(data.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(data[i].signature, "1FQ0");
      EXPECT_EQ(data[i].stream, 0u);
      // Times are held as float in the container and as double in the file, so the expected value
      // is the widened float.
      EXPECT_EQ(data[i].time, static_cast<double>(points[i].first));
      ASSERT_EQ(data[i].matrices.size(), 1u);
      const sdif_bytes::Matrix& m = data[i].matrices[0];
      EXPECT_EQ(m.signature, "1FQ0");
      EXPECT_EQ(m.type, 4);
      EXPECT_EQ(m.rows, 1);
      EXPECT_EQ(m.columns, 1);
      EXPECT_EQ(m.values, std::vector<double>{points[i].second});
    }

    // Read back: the same points; "1FQ0" frames make it the fundamental-frequency form.
    BPFFormat detected = BPF_UNKNOWN;
    // The stream argument -1 leaves the choice to the reader. The file has only stream 0, so all
    // three points must return.
    bpf_Container* back = bpf_readFileFormat(path.c_str(), &detected, -1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(detected, BPF_SDIF_F0);
    EXPECT_EQ(storedPoints(back), points);
    bpf_free(back);
    bpf_free(container);
  }
}

// Writes through one open handle: a single point, a frame of several values and a call with a
// format the SDIF writer refuses.
TEST_F(BpfSdif, PointAndFrameWritersThroughAnOpenHandle) {
  const std::string path = dir_.file("h.sdif");
  // The strings are taken in pairs, name then value, so these four make two entries.
  const std::vector<std::string> strings = {"Author", "someone", "Take", "3"};
  void* handle = bpf_open(path.c_str(), 1, BPF_SDIF_F0, &strings);
  ASSERT_NE(handle, nullptr);
  bpf_writePoint(handle, 0.5f, 110, BPF_SDIF_F0, 3);
  const float values[3] = {1, 2, 3};
  // The three values must end up in one row of three columns, not in three rows or three frames.
  bpf_writeFrame(handle, 0.75f, 3, values, BPF_SDIF_F0, 4);
  ::testing::internal::CaptureStderr();
  // The refused call must only print its message. The count of two data frames further down shows
  // that it wrote nothing.
  Hv7SdifWriteOneBreakPoint(static_cast<Dorsa::SDIFEntity*>(handle), 9, 9, BPF_TEXT, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Hv7SdifWriteOneBreakPoint: error unsupported format requested \n");
  EXPECT_GT(bpf_SdifTell(static_cast<Dorsa::SDIFEntity*>(handle)), 0);
  // Closing comes before decoding, so that buffered output has reached the file.
  bpf_close(handle, BPF_SDIF_F0);

  const std::vector<Frame> frames = decodeFile(readFile(path));
  const auto nvts = tables(frames);
  // The library's own table comes first and the caller's strings form a second one.
  ASSERT_EQ(nvts.size(), 2u);
  EXPECT_EQ(nvts[1], (std::vector<std::pair<std::string, std::string>>{{"Author", "someone"},
                                                                       {"Take", "3"}}));
  const std::vector<Frame> data = dataFrames(frames);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].stream, 3u);
  EXPECT_EQ(data[0].time, 0.5);
  EXPECT_EQ(data[0].matrices[0].values, std::vector<double>{110});
  EXPECT_EQ(data[1].stream, 4u);
  EXPECT_EQ(data[1].matrices[0].rows, 1);
  EXPECT_EQ(data[1].matrices[0].columns, 3);
  EXPECT_EQ(data[1].matrices[0].values, (std::vector<double>{1, 2, 3}));
}

// Three strings cannot be paired. The file still opens, and even the complete pair "a", "b" is
// dropped, leaving the second table present but empty.
TEST_F(BpfSdif, AnOddListOfStringsWarnsAndWritesAnEmptyTable) {
  const std::string path = dir_.file("odd.sdif");
  const std::vector<std::string> strings = {"a", "b", "c"};
  ::testing::internal::CaptureStderr();
  void* handle = bpf_open(path.c_str(), 1, BPF_SDIF_GENERIC, &strings);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "bpf_SdifOpenWrite: warning adding user supplied NVTs failed.\nThe list of strings "
            "contains 3 elements.\nIt should have an even number of entries ");
  ASSERT_NE(handle, nullptr);
  bpf_close(handle, BPF_SDIF_GENERIC);
  const auto nvts = tables(decodeFile(readFile(path)));
  ASSERT_EQ(nvts.size(), 2u);
  EXPECT_TRUE(nvts[1].empty());

  // An empty list adds no second table.
  const std::vector<std::string> none;
  // Opening the same path again starts the file anew, so the one table counted below is the
  // library's own from this opening.
  handle = bpf_open(path.c_str(), 1, BPF_SDIF_GENERIC, &none);
  bpf_close(handle, BPF_SDIF_GENERIC);
  EXPECT_EQ(tables(decodeFile(readFile(path))).size(), 1u);
}

// The parent directories do not exist, so creation fails. Each entry point reports it in its own
// way: bpf_writeFile returns 0 and the open functions return null, also for a null name.
TEST_F(BpfSdif, AFileThatCannotBeCreatedIsAnErrorNamingIt) {
  const std::string path = dir_.file("missing/dir/f.sdif");
  bpf_Container* c = containerOf({{0, 1}});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(bpf_writeFile(path.c_str(), c, BPF_SDIF_F0), 0);
  EXPECT_EQ(bpf_open(path.c_str(), 1, BPF_SDIF_F0, nullptr), nullptr);
  EXPECT_EQ(bpf_SdifOpenWrite(nullptr, BPF_SDIF_F0, nullptr), nullptr);
  const std::string messages = ::testing::internal::GetCapturedStderr();
  // Only the part of the message with the path is matched, so surrounding wording may change.
  EXPECT_NE(messages.find("cannot open the SDIF file <" + path + "> for writing"),
            std::string::npos)
      << messages;
  bpf_free(c);
}

// Streams 2 and 5 interleaved; stream 5 starts first.
std::vector<Frame> twoStreams() {
  // The tens digit of each value names its stream, so a point from the wrong stream shows at once.
  // The last frame of stream 5 holds two values, of which readers must take only 52. The order of
  // the streams flips at time 0.2, so readers cannot rely on strict alternation.
  return {valueFrame("1FQ0", 5, 0.0, {50}), valueFrame("1FQ0", 2, 0.0, {20}),
          valueFrame("1FQ0", 5, 0.1, {51}), valueFrame("1FQ0", 2, 0.1, {21}),
          valueFrame("1FQ0", 2, 0.2, {22}), valueFrame("1FQ0", 5, 0.2, {52, 99})};
}

TEST_F(BpfSdif, StreamSelection) {
  const std::string path = write("streams.sdif", twoStreams());
  const struct {
    int stream;
    Points points;
  } cases[] = {
      {-1, {{0.0f, 50}, {0.1f, 51}, {0.2f, 52}}},  // the first stream met
      {5, {{0.0f, 50}, {0.1f, 51}, {0.2f, 52}}},
      {2, {{0.0f, 20}, {0.1f, 21}, {0.2f, 22}}},
      {7, {}},
  };
  for (const auto& c : cases) {
    bpf_Container* container = bpf_readFile(path.c_str(), c.stream);
    // A stream that is not in the file, such as 7, is no failure: the container exists and is
    // empty.
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(storedPoints(container), c.points) << c.stream;
    bpf_free(container);
  }
  // A stream selection in the name does the same.
  bpf_Container* named = bpf_readFile((path + "::#2").c_str(), -1);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(storedPoints(named), (Points{{0.0f, 20}, {0.1f, 21}, {0.2f, 22}}));
  bpf_free(named);
}

// The first frame sets both signatures to "1ABC". Of the seven frames only those at 0.1, 0.3 and
// 0.6 give points, each from its first value; the one at 0.5 has the right frame type but a "1XYZ"
// matrix.
TEST_F(BpfSdif, GenericFilesReadTheFirstFrameAndMatrixTypeMet) {
  Frame twoMatrices = valueFrame("1ABC", 1, 0.3, {7});
  // valueFrame makes a frame with one matrix, so the second is borrowed from a throwaway frame.
  twoMatrices.matrices.push_back(valueFrame("1ABC", 1, 0.3, {8}, "1XYZ").matrices[0]);
  Frame empty;
  empty.signature = "1ABC";
  empty.stream = 1;
  empty.time = 0.35;
  Frame noRows = valueFrame("1ABC", 1, 0.4, {});
  // The matrix is kept but declared to have no rows, which differs from the frame above that has
  // no matrix at all.
  noRows.matrices[0].rows = 0;
  const std::string path =
      write("generic.sdif", {valueFrame("1ABC", 1, 0.1, {1, 2}), valueFrame("1DEF", 1, 0.2, {5}),
                             twoMatrices, empty, noRows, valueFrame("1ABC", 1, 0.5, {3}, "1XYZ"),
                             valueFrame("1ABC", 1, 0.6, {4})});
  BPFFormat format = BPF_UNKNOWN;
  ::testing::internal::CaptureStderr();
  bpf_Container* c = bpf_readFileFormat(path.c_str(), &format, -1);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(format, BPF_SDIF_GENERIC);
  // Frames "1DEF" are not read, the frame without matrices and the one without rows give no
  // point, and after the first frame only "1ABC" matrices count.
  EXPECT_EQ(storedPoints(c), (Points{{0.1f, 1}, {0.3f, 7}, {0.6f, 4}}));
  EXPECT_EQ(warnings, "");  // the matrix selection leaves one matrix in the frame
  bpf_free(c);

  // The first frame with two matrices warns once and takes the first one.
  const std::string first = write("first.sdif", {twoMatrices, valueFrame("1ABC", 1, 0.4, {9})});
  ::testing::internal::CaptureStderr();
  c = bpf_readFile(first.c_str(), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: the selection names more than one matrix of the SDIF frames; the matrix "
            "1ABC is read\n");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(storedPoints(c), (Points{{0.3f, 7}, {0.4f, 9}}));
  bpf_free(c);
}

// Opening as BPF_SDIF_F0 must refuse a selection naming any other frame or matrix signature, even
// beside a valid one as in "1FQ0,1ABC". The message says which part was wrong and gives the path
// without the selection.
TEST_F(BpfSdif, SelectionCheckOfTheFundamentalFrequencyForm) {
  const std::string path = write("f0.sdif", twoStreams());
  const struct {
    const char* selection;
    const char* which;  // null: accepted
  } cases[] = {
      {"", nullptr},
      {"::#2", nullptr},
      {":::1FQ0", nullptr},
      {":::1FQ0/1FQ0", nullptr},
      {"::#5:1FQ0", nullptr},
      {":::1ABC", "frame"},
      {":::1FQ0,1ABC", "frame"},
      {"::/1ABC", "matrix"},
      {":::1ABC/1XYZ", "frame and matrix"},
  };
  for (const auto& c : cases) {
    const std::string name = path + c.selection;
    ::testing::internal::CaptureStderr();
    Dorsa::SDIFEntity* entity = bpf_SdifOpenRead(name.c_str(), BPF_SDIF_F0);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    if (c.which == nullptr) {
      ASSERT_NE(entity, nullptr) << c.selection;
      EXPECT_EQ(messages, "");
      bpf_Container* container = bpf_new(1);
      // Each stream has three frames, so 3 is right whichever one is read; mixing both streams
      // would give 6.
      EXPECT_EQ(bpf_SdifReadBreakPoint(entity, container, BPF_SDIF_F0, -1), 3) << c.selection;
      bpf_free(container);
      bpf_SdifClose(entity);
    } else {
      EXPECT_EQ(entity, nullptr) << c.selection;
      EXPECT_EQ(messages, std::string("bpflib error in SDIF selection for ") + c.which +
                              " signature of file " + path + ":\ncan only be 1FQ0!\n");
    }
    // The generic form takes any selection.
    Dorsa::SDIFEntity* generic = bpf_SdifOpenRead(name.c_str(), BPF_SDIF_GENERIC);
    EXPECT_NE(generic, nullptr) << c.selection;
    // The entity is closed even if the check above failed, since bpf_SdifClose takes null, as
    // LibraryHelpers tests.
    bpf_SdifClose(generic);
  }
  // A selection the SDIF layer does not accept fails to open, with a message naming the file.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(bpf_SdifOpenRead((path + "::1FQ0").c_str(), BPF_SDIF_F0), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(path), std::string::npos);
}

// The three starting capacities are all below the three points to be read, so the reader has to
// grow the container. Capacity 0 is the case that plain doubling would leave stuck at 0.
TEST_F(BpfSdif, ReadingIntoSmallContainers) {
  const std::string path = write("streams.sdif", twoStreams());
  for (int capacity : {0, 1, 2}) {
    Dorsa::SDIFEntity* entity = bpf_SdifOpenRead(path.c_str(), BPF_SDIF_F0);
    ASSERT_NE(entity, nullptr);
    bpf_Container* c = bpf_new(capacity);
    EXPECT_EQ(bpf_SdifReadBreakPoint(entity, c, BPF_SDIF_F0, 2), 3) << capacity;
    EXPECT_EQ(storedPoints(c), (Points{{0.0f, 20}, {0.1f, 21}, {0.2f, 22}}));
    // Only a lower bound is checked, which leaves the growth step free to change.
    EXPECT_GE(c->capacity, 3);
    bpf_free(c);
    bpf_SdifClose(entity);
  }
}

// Damage at the end is not a failed read: the caller gets a container with the complete points.
TEST_F(BpfSdif, DamagedFilesKeepThePointsBeforeTheDamage) {
  std::string bytes =
      encodeFile({valueFrame("1FQ0", 0, 0.5, {100}), valueFrame("1FQ0", 0, 1.0, {200})});
  bytes.resize(bytes.size() - 5);  // the last frame is cut
  const std::string path = dir_.write("cut.sdif", bytes);
  ::testing::internal::CaptureStderr();
  // The output is captured only to keep the test log quiet; its text is not checked.
  bpf_Container* c = bpf_readFile(path.c_str(), -1);
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(storedPoints(c), (Points{{0.5f, 100}}));
  bpf_free(c);

  // A header alone: no frame, the generic form, no point.
  const std::string headerOnly = dir_.write("header.sdif", encodeFile({}));
  BPFFormat format = BPF_UNKNOWN;
  c = bpf_readFileFormat(headerOnly.c_str(), &format, -1);
  ASSERT_NE(c, nullptr);
  // Without a first frame there is no "1FQ0" signature to recognise, so the format falls back to
  // the generic one.
  EXPECT_EQ(format, BPF_SDIF_GENERIC);
  EXPECT_EQ(bpf_getSize(c), 0);
  bpf_free(c);
}

TEST_F(BpfSdif, LibraryHelpers) {
  // A writable array is needed, because the split puts a terminator into the text itself.
  char name[] = "take.sdif::#1:1FQ0";
  char saved = 'x';
  char* selection = bpf_SdifSplitSelection(name, &saved);
  ASSERT_NE(selection, nullptr);
  // The result points at the first colon, just after the nine characters of "take.sdif". That
  // character is now the terminator and its old value is in saved, so writing saved back there
  // restores the full name.
  EXPECT_EQ(selection, name + 9);
  EXPECT_EQ(saved, ':');
  EXPECT_STREQ(name, "take.sdif");

  char plain[] = "take.sdif";
  saved = 'x';
  EXPECT_EQ(bpf_SdifSplitSelection(plain, &saved), nullptr);
  // Starting from 'x' shows that saved is written even when there is no selection.
  EXPECT_EQ(saved, '\0');
  EXPECT_STREQ(plain, "take.sdif");

  const std::string sdif = write("ok.sdif", twoStreams());
  EXPECT_TRUE(bpf_SdifCheckFileFormat(sdif.c_str()));
  // The format check has to look past the selection, since no file carries the full name.
  EXPECT_TRUE(bpf_SdifCheckFileFormat((sdif + "::#2").c_str()));
  EXPECT_FALSE(bpf_SdifCheckFileFormat(dir_.write("t.txt", "0 1\n").c_str()));
  EXPECT_FALSE(bpf_SdifCheckFileFormat(nullptr));

  // Initialising twice must succeed both times.
  EXPECT_TRUE(bpf_SdifInit());
  EXPECT_TRUE(bpf_SdifInit());
  bpf_SdifEnd();
  // A null entity gives -1 as its position, and closing it does nothing harmful.
  EXPECT_EQ(bpf_SdifTell(nullptr), -1);
  bpf_SdifClose(nullptr);
}

}  // namespace
