#include "engine/util/bpflib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/util/tests/test_support.h"

namespace {

using util_test::readFile;
using util_test::TempDir;
using Points = std::vector<std::pair<float, float>>;

// A container holding `points` in the given order.
bpf_Container* make(const Points& points, int capacity = -1) {
  bpf_Container* c = bpf_new(capacity >= 0 ? capacity : static_cast<int>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    c->x[i] = points[i].first;
    c->y[i] = points[i].second;
  }
  c->count = static_cast<int>(points.size());
  return c;
}

Points pointsOf(const bpf_Container* c) {
  Points points;
  for (int i = 0; i < bpf_getSize(c); ++i) {
    float x = 0;
    float y = 0;
    EXPECT_EQ(bpf_getPoint(c, i, &x, &y), 1);
    points.emplace_back(x, y);
  }
  return points;
}

// The function through sorted points, ends held, by a plain scan in long double.
long double naiveValue(const Points& p, long double x) {
  if (x <= p.front().first) return p.front().second;
  if (x >= p.back().first) return p.back().second;
  for (size_t i = 1; i < p.size(); ++i) {
    if (x <= p[i].first) {
      const long double x0 = p[i - 1].first;
      const long double x1 = p[i].first;
      return p[i - 1].second + (x - x0) * (p[i].second - p[i - 1].second) / (x1 - x0);
    }
  }
  return p.back().second;
}

// ---- Lookups ------------------------------------------------------------------------------------

TEST(BpfLookup, InterpolatesBetweenPointsAndHoldsTheEnds) {
  const struct {
    Points points;
    float x;
    float value;
    float zeroGapsValue;
  } cases[] = {
      {{{0, 0}, {1, 10}}, 0.25f, 2.5f, 0},
      {{{0, 0}, {1, 10}}, -1, 0, 0},
      {{{0, 0}, {1, 10}}, 0, 0, 0},
      {{{0, 0}, {1, 10}}, 1, 10, 10},
      {{{0, 0}, {1, 10}}, 5, 10, 10},
      {{{0, 0}, {1, 10}}, 0.5f, 5, 0},
      {{{0, 0}, {1, 10}, {2, 0}}, 1, 10, 10},  // exact hit
      {{{0, 0}, {1, 10}, {2, 0}}, 1.5f, 5, 0},
      {{{0, 4}, {1, 10}, {2, 20}}, 1.5f, 15, 15},
      {{{3, 7}}, 1, 7, 7},
      {{{3, 7}}, 9, 7, 7},
      {{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, 3, 4, 4},  // an exact hit on an inner probe
  };
  for (const auto& c : cases) {
    bpf_Container* container = make(c.points);
    EXPECT_EQ(bpf_getValue(container, c.x), c.value) << c.x;
    EXPECT_EQ(bpf_getValueZeroGaps(container, c.x), c.zeroGapsValue) << c.x;
    bpf_free(container);
  }
  bpf_Container* two = make({{0, 3}, {1, 10}});
  EXPECT_EQ(bpf_getValue(two, std::nanf("")), 3);  // NaN is not greater than the first time
  bpf_free(two);
  bpf_Container* empty = bpf_new(4);
  EXPECT_EQ(bpf_getValue(empty, 1), 0);
  EXPECT_EQ(bpf_getValueZeroGaps(empty, 1), 0);
  EXPECT_EQ(bpf_getMean(empty, 0, 1), 0);
  bpf_removeNearest(empty, 1);
  EXPECT_EQ(bpf_getSize(empty), 0);
  bpf_free(empty);
}

TEST(BpfLookup, AgreesWithAPlainScanOverManyPoints) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> step(0.01f, 1.0f);
  std::uniform_real_distribution<float> value(-100, 100);
  for (int n : {2, 3, 4, 7, 64, 257}) {
    Points points;
    float x = -5;
    for (int i = 0; i < n; ++i) {
      points.emplace_back(x, value(random));
      x += step(random);
    }
    bpf_Container* c = make(points);
    std::uniform_real_distribution<float> probe(-6, x + 1);
    for (int k = 0; k < 500; ++k) {
      const float at = probe(random);
      const long double expected = naiveValue(points, at);
      // Single-precision interpolation: a few float ulps of the values' scale.
      EXPECT_NEAR(bpf_getValue(c, at), static_cast<double>(expected), 100 * 4e-6) << n << " " << at;
    }
    for (const auto& [px, py] : points) EXPECT_EQ(bpf_getValue(c, px), py);
    bpf_free(c);
  }
}

TEST(BpfLookup, MeanOverAnInterval) {
  const Points points = {{0, 0}, {1, 10}, {2, 0}, {4, 4}};
  bpf_Container* c = make(points);
  // The exact mean by fine midpoint integration of the plain-scan function.
  auto exactMean = [&](float a, float b) {
    if (a > b) std::swap(a, b);
    const int steps = 200000;
    long double sum = 0;
    const long double h = (static_cast<long double>(b) - a) / steps;
    for (int i = 0; i < steps; ++i) sum += naiveValue(points, a + (i + 0.5L) * h);
    return static_cast<double>(sum / steps);
  };
  const std::pair<float, float> spans[] = {
      {0, 2}, {0.5f, 1.5f}, {1.5f, 0.5f}, {-1, 5}, {0.25f, 3.75f}, {1, 2}, {0, 1}, {2.5f, 3.5f},
  };
  for (const auto& [a, b] : spans) {
    const double expected = exactMean(a, b);
    EXPECT_NEAR(bpf_getMean(c, a, b), expected, 1e-5 * std::max(1.0, std::fabs(expected)))
        << a << " " << b;
  }
  // Outside the points the end values hold.
  EXPECT_EQ(bpf_getMean(c, -3, -1), 0);
  EXPECT_EQ(bpf_getMean(c, -3, 0), 0);
  EXPECT_EQ(bpf_getMean(c, 4, 9), 4);
  // A span without an inner point: the mean of its two end values.
  EXPECT_EQ(bpf_getMean(c, 0.25f, 0.75f), 5);
  // A span too short for the area: the mean of the end values as well.
  EXPECT_EQ(bpf_getMean(c, 1.0f, std::nextafter(1.0f, 2.0f)),
            (10 + bpf_getValue(c, std::nextafter(1.0f, 2.0f))) / 2);
  bpf_free(c);
}

// ---- Container
// -----------------------------------------------------------------------------------

TEST(BpfContainer, InsertKeepsTimeOrder) {
  const struct {
    Points before;
    std::pair<float, float> point;
    Points after;
  } cases[] = {
      {{}, {1, 1}, {{1, 1}}},
      {{{0, 1}, {1, 2}}, {0, 9}, {{0, 9}, {0, 1}, {1, 2}}},          // equal first time: in front
      {{{0, 1}, {1, 2}}, {1, 9}, {{0, 1}, {1, 2}, {1, 9}}},          // equal last time: after
      {{{0, 1}, {1, 2}, {2, 3}}, {1, 9}, {{0, 1}, {1, 9}, {2, 3}}},  // inner: replaced
      {{{0, 1}, {1, 2}, {2, 3}}, {0.5f, 9}, {{0, 1}, {0.5f, 9}, {1, 2}, {2, 3}}},
      {{{0, 1}, {1, 2}, {2, 3}}, {1.5f, 9}, {{0, 1}, {1, 2}, {1.5f, 9}, {2, 3}}},
      {{{0, 1}, {1, 2}}, {-1, 9}, {{-1, 9}, {0, 1}, {1, 2}}},
      {{{0, 1}, {1, 2}}, {5, 9}, {{0, 1}, {1, 2}, {5, 9}}},
  };
  for (const auto& c : cases) {
    bpf_Container* container = make(c.before, 8);
    EXPECT_EQ(bpf_insert(container, c.point.first, c.point.second), 1);
    EXPECT_EQ(pointsOf(container), c.after) << c.point.first;
    bpf_free(container);
  }
}

TEST(BpfContainer, InsertGrowsBy256Points) {
  for (const auto& [capacity, grown] : {std::pair<int, int>{1, 257}, {0, 256}, {3, 259}}) {
    bpf_Container* c = bpf_new(capacity);
    for (int i = 0; i <= capacity; ++i) ASSERT_EQ(bpf_insert(c, static_cast<float>(i), 1.0f), 1);
    EXPECT_EQ(c->capacity, grown);
    EXPECT_EQ(bpf_getSize(c), capacity + 1);
    bpf_free(c);
  }
}

TEST(BpfContainer, RemoveNearest) {
  const Points start = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  const struct {
    float x;
    float removed;
  } cases[] = {
      {-5, 0}, {0, 0}, {3, 3}, {9, 3}, {2, 2}, {1.2f, 1}, {1.7f, 2}, {1.5f, 2},  // a tie: later
  };
  for (const auto& c : cases) {
    bpf_Container* container = make(start);
    bpf_removeNearest(container, c.x);
    Points expected;
    for (const auto& p : start) {
      if (p.first != c.removed) expected.push_back(p);
    }
    EXPECT_EQ(pointsOf(container), expected) << c.x;
    bpf_free(container);
  }
}

TEST(BpfContainer, NewResizeAndAccess) {
  EXPECT_EQ(bpf_new(-1), nullptr);
  bpf_Container* c = bpf_new(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->capacity, 0);
  EXPECT_EQ(bpf_getSize(c), 0);
  bpf_free(c);

  c = bpf_new(5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c->x[i], 0.0f);  // zero-filled
  for (int i = 0; i < 4; ++i) bpf_insert(c, static_cast<float>(i), static_cast<float>(10 * i));
  float x = -1;
  float y = -1;
  EXPECT_EQ(bpf_getPoint(c, 4, &x, &y), 0);
  EXPECT_EQ(bpf_getPoint(c, -1, &x, &y), 0);
  EXPECT_EQ(bpf_getPoint(c, 3, &x, &y), 1);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 30);
  EXPECT_EQ(bpf_getX(c)[2], 2);
  EXPECT_EQ(bpf_getY(c)[2], 20);

  EXPECT_EQ(bpf_resize(c, 100), c);
  EXPECT_EQ(c->capacity, 100);
  EXPECT_EQ(pointsOf(c), (Points{{0, 0}, {1, 10}, {2, 20}, {3, 30}}));
  EXPECT_EQ(bpf_resize(c, 2), c);  // points beyond the capacity go
  EXPECT_EQ(pointsOf(c), (Points{{0, 0}, {1, 10}}));
  EXPECT_EQ(bpf_resize(c, -1), nullptr);
  EXPECT_EQ(c->capacity, 2);
  bpf_free(c);

  c = bpf_resize(nullptr, 3);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->capacity, 3);
  bpf_free(c);
  bpf_free(nullptr);
}

// ---- Text and binary files
// -----------------------------------------------------------------------

class BpfFiles : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(BpfFiles, TextLinesWithTwoNumbersArePoints) {
  const struct {
    std::string content;
    Points points;
  } cases[] = {
      {"0 1\n# comment 5 6\n\n0.5\t2\n", {{0, 1}, {0.5f, 2}}},
      {"-1 +2\n.5 5.\n1e1 1E-1\n", {{-1, 2}, {0.5f, 5}, {10, 0.1f}}},
      {"1 2\r\n3 4\r\n", {{1, 2}, {3, 4}}},
      {"1 2\r3 4\r", {{1, 2}, {3, 4}}},
      // A run of blanks of any length separates two numbers as one blank does.
      {"1" + std::string(5000, ' ') + "2\n" + std::string(3000, '\t') + "\n3 4", {{1, 2}, {3, 4}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.write("t.txt", c.content);
    BPFFormat format = BPF_UNKNOWN;
    bpf_Container* container = bpf_readFileFormat(path.c_str(), &format, -1);
    if (c.content.empty()) {
      EXPECT_EQ(container, nullptr);
      continue;
    }
    ASSERT_NE(container, nullptr) << c.content;
    EXPECT_EQ(format, BPF_TEXT_DETECTED);
    EXPECT_EQ(pointsOf(container), c.points) << c.content;
    bpf_free(container);
  }
  // Every other line is refused, never read in part or passed over: its number and its fault are
  // told once. A point beyond the float range would be an infinity.
  using R = trv_2_99_115::ParamLineRefusal;
  const struct {
    std::string content;
    R::Kind kind;
    int line;
    std::string word;  // kExtra: the rest of the line from the extra word on
  } damaged[] = {
      {"0 1\n# x\n1e50 2\n2 3\n", R::kNotNumber, 3, ""},
      {"0 1\nnan 1\n", R::kNotNumber, 2, ""},
      {"0 1\n1 -infinity\n", R::kNotNumber, 2, ""},
      {"0 1\n1,2\n", R::kNotNumber, 2, ""},
      {"0 1\n1 2,5\n", R::kNotNumber, 2, ""},
      {"0 1\n1x 2\n", R::kNotNumber, 2, ""},
      {"0 1\n0x10 5\n", R::kNotNumber, 2, ""},
      {"0 1\n2 --100\n", R::kNotNumber, 2, ""},
      {"0 1\n2 -\n", R::kNotNumber, 2, ""},
      {"time value\n", R::kNotNumber, 1, ""},
      {std::string("\xef\xbb\xbf") + "0 1\n", R::kByteOrderMark, 1, ""},
      {"0 1\n2 \xe2\x88\x92"
       "100\n",
       R::kNotNumber, 2, ""},
      {"0 1\n2 +-100\n", R::kNotNumber, 2, ""},
      {"0 1\n2 100\v\n", R::kControl, 2, ""},
      {"0 1\n2\f100\n", R::kControl, 2, ""},
      {"0 1\n5\n", R::kShort, 2, ""},
      {"0 1\n2 100 7\n", R::kExtra, 2, "7"},
      {"0 1\r2 100 # note\r", R::kExtra, 2, "# note"},
      {std::string("0 1\n2\0 100\n", 12), R::kZeroByte, 2, ""},
      {"0 1\n" + std::string(3000, '7') + "\n", R::kTooLong, 2, ""},
  };
  for (const auto& d : damaged) {
    const std::string path = dir_.write("t.txt", d.content);
    EXPECT_EQ(bpf_readFile(path.c_str(), -1), nullptr) << d.content;
    R refusal;
    ASSERT_TRUE(bpf_takeTextRefusal(&refusal)) << d.content;
    EXPECT_EQ(refusal.kind, d.kind) << d.content;
    EXPECT_EQ(refusal.line, d.line) << d.content;
    EXPECT_EQ(refusal.word, d.word) << d.content;
    EXPECT_FALSE(bpf_takeTextRefusal(&refusal));
  }
}

TEST_F(BpfFiles, AStreamThatNeverEndsIsRefusedAtThePointLimit) {
  // Zero bytes read as binary float pairs never end: the reader stops at its point limit.
  void* handle = bpf_open("/dev/zero", 0, BPF_BINARY, nullptr);
  ASSERT_NE(handle, nullptr);
  bpf_Container* c = bpf_new(0);
  EXPECT_EQ(bpf_readStream(handle, c, BPF_BINARY, -1), -1);
  EXPECT_EQ(c->capacity, bpf_detail::kMaxReadPoints);
  bpf_close(handle, BPF_BINARY);
  bpf_free(c);
  EXPECT_EQ(bpf_readFile("/dev/zero", -1), nullptr);
}

TEST_F(BpfFiles, ReadersGrowTheContainerByDoubling) {
  std::string content;
  for (int i = 0; i < 25; ++i) content += std::to_string(i) + " " + std::to_string(2 * i) + "\n";
  const std::string path = dir_.write("many.txt", content);
  bpf_Container* c = bpf_readFile(path.c_str(), -1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(bpf_getSize(c), 25);
  EXPECT_EQ(c->capacity, 40);  // 10, 20, 40
  bpf_free(c);

  // A container of capacity 0 grows as well.
  for (BPFFormat format : {BPF_TEXT, BPF_TEXT_DETECTED}) {
    bpf_Container* empty = bpf_new(0);
    void* handle = bpf_open(path.c_str(), 0, format, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(bpf_readStream(handle, empty, format, -1), 25);
    bpf_close(handle, format);
    EXPECT_EQ(empty->capacity, 40);
    EXPECT_EQ(empty->y[24], 48);
    bpf_free(empty);
  }
}

TEST_F(BpfFiles, FormatDetectionLooksAtTheFirst100Bytes) {
  const struct {
    std::string content;
    bool detected;
    BPFFormat format;
  } cases[] = {
      {"0 1\n\t2 3\r\n", true, BPF_TEXT_DETECTED},
      {std::string(100, '1') + std::string(1, '\0'), true, BPF_TEXT_DETECTED},
      // A stray zero byte in text, or a byte-order mark before it: text, which the text reader
      // then refuses naming the line.
      {std::string(99, '1') + std::string(1, '\0'), true, BPF_TEXT_DETECTED},
      {std::string("\xef\xbb\xbf") + "0 1\n", true, BPF_TEXT_DETECTED},
      // Float pairs of simple values hold zero bytes and printable ones only: (0, 2), (2, 3).
      {std::string("\0\0\0\0\0\0\0@\0\0\0@\0\0@@", 16), true, BPF_BINARY_DETECTED},
      {std::string("1 2\x7f", 4), true, BPF_BINARY_DETECTED},
      // Bytes that make no UTF-8 outside a comment line: float pairs.
      {std::string("\xe9"
                   "A",
                   2),
       true, BPF_BINARY_DETECTED},
      {std::string("\xcd\xcc\xcc\x3d\x9a\x99\x99\x3e", 8), true, BPF_BINARY_DETECTED},
      // Text with a character of another script (U+2212, é) in UTF-8, any bytes on a comment
      // line (Latin-1), a vertical tab or a form feed, which the text reader refuses naming the
      // line.
      {"0 \xe2\x88\x92"
       "1\n",
       true, BPF_TEXT_DETECTED},
      {std::string("\xc3\xa9", 2), true, BPF_TEXT_DETECTED},
      {"# caf\xe9\n0 1\n", true, BPF_TEXT_DETECTED},
      {"0 1\v\n1\f2\n", true, BPF_TEXT_DETECTED},
      // Any other control byte in a text, whatever the file's length (16 bytes here, as many as
      // two float pairs): text, refused by the text reader naming its line.
      {"0 100\n0.5 50\001\n\n\n", true, BPF_TEXT_DETECTED},
      {"0 100\n0.5 50\033[0m\n", true, BPF_TEXT_DETECTED},
      // Float pairs of small values (about 3.6e-35) whose high bytes are control bytes, no zero
      // byte and no byte above 127 among them: a quarter of the bytes.
      {"CBA\x06"
       "CBA\x06"
       "CBA\x06"
       "CBA\x06",
       true, BPF_BINARY_DETECTED},
      {"", false, BPF_UNKNOWN},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.write("d.bin", c.content);
    BPFFormat format = BPF_TEXT;
    EXPECT_EQ(bpf_detectFormat(path.c_str(), &format), c.detected);
    EXPECT_EQ(format, c.format);
  }
  BPFFormat format = BPF_TEXT;
  EXPECT_FALSE(bpf_detectFormat(dir_.file("missing").c_str(), &format));
  EXPECT_FALSE(bpf_detectFormat(nullptr, &format));
}

TEST_F(BpfFiles, ReadFileFailuresAndEmptyResults) {
  EXPECT_EQ(bpf_readFile(dir_.write("empty.txt", "").c_str(), -1), nullptr);
  EXPECT_EQ(bpf_readFile(dir_.file("missing.txt").c_str(), -1), nullptr);
  EXPECT_EQ(bpf_readFile("", -1), nullptr);
  EXPECT_EQ(bpf_readFile(nullptr, -1), nullptr);
  // Words are no points: refused, not passed over (the caller names the line).
  EXPECT_EQ(bpf_readFile(dir_.write("words.txt", "no numbers\nhere\n").c_str(), -1), nullptr);
  trv_2_99_115::ParamLineRefusal refusal;
  EXPECT_TRUE(bpf_takeTextRefusal(&refusal));
  // Comment lines alone give no point.
  bpf_Container* none = bpf_readFile(dir_.write("comments.txt", "# no numbers\n\n").c_str(), -1);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(bpf_getSize(none), 0);
  bpf_free(none);
}

TEST_F(BpfFiles, ReadFileOrValue) {
  const struct {
    const char* text;
    bool isValue;
    float value;
  } cases[] = {
      {"3.5", true, 3.5f}, {"  -2e1", true, -20}, {"+.25", true, 0.25f}, {"0", true, 0},
      {"3.5x", false, 0},  {"nan", false, 0},     {"inf", false, 0},     {"0x10", false, 0},
      {"1-2", false, 0},   {"1e39", false, 0},    {"3.5 ", false, 0},    {"", false, 0},
  };
  util_test::ScopedWorkingDirectory cwd(dir_.path());
  for (const auto& c : cases) {
    bpf_Container* container = bpf_readFileOrValue(c.text, -1);
    if (c.isValue) {
      ASSERT_NE(container, nullptr) << c.text;
      EXPECT_EQ(pointsOf(container), (Points{{0, c.value}})) << c.text;
      EXPECT_EQ(container->capacity, 1);
    } else {
      EXPECT_EQ(container, nullptr) << c.text;  // no file of that name
    }
    bpf_free(container);
  }
  // A text that is not a number names a file.
  dir_.write("3.5x", "1 2\n");
  bpf_Container* fromFile = bpf_readFileOrValue("3.5x", -1);
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(pointsOf(fromFile), (Points{{1, 2}}));
  bpf_free(fromFile);
}

TEST_F(BpfFiles, TextWritingPrintsSixDecimals) {
  const Points points = {{0, 1}, {0.1f, -2.5f}, {1234.5678f, 1e-7f}, {0.0078125f, 3}};
  bpf_Container* c = make(points);
  const std::string path = dir_.file("w.txt");
  ASSERT_EQ(bpf_writeFile(path.c_str(), c, BPF_TEXT), 1);
  std::string expected;
  char line[128];
  for (const auto& [x, y] : points) {
    std::snprintf(line, sizeof line, "%f\t%f\n", x, y);
    expected += line;
  }
  EXPECT_EQ(readFile(path), expected);

  // Read back: the values as the six-decimal texts give them.
  bpf_Container* back = bpf_readFile(path.c_str(), -1);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(bpf_getSize(back), 4);
  for (int i = 0; i < 4; ++i) {
    std::snprintf(line, sizeof line, "%f", points[i].first);
    EXPECT_EQ(back->x[i], std::strtof(line, nullptr));
    std::snprintf(line, sizeof line, "%f", points[i].second);
    EXPECT_EQ(back->y[i], std::strtof(line, nullptr));
  }
  bpf_free(back);
  bpf_free(c);

  // Points and frames through an open handle.
  const std::string framePath = dir_.file("frames.txt");
  void* handle = bpf_open(framePath.c_str(), 1, BPF_TEXT, nullptr);
  ASSERT_NE(handle, nullptr);
  const float values[3] = {2, 3.5f, -4};
  bpf_writeFrame(handle, 1, 3, values, BPF_TEXT, 0);
  bpf_writePoint(handle, 0.5f, 7, BPF_TEXT, 0);
  bpf_writeFrame(handle, 2, 0, nullptr, BPF_TEXT, 0);
  bpf_close(handle, BPF_TEXT);
  EXPECT_EQ(readFile(framePath),
            "1.000000\t2.000000\t3.500000\t-4.000000\n0.500000\t7.000000\n2.000000\n");
}

TEST_F(BpfFiles, BinaryFilesAreFloatPairs) {
  const Points points = {{0, 1}, {0.5f, -2}, {1, 1e-30f}, {2, 3.25f}};
  bpf_Container* c = make(points);
  const std::string path = dir_.file("b.bin");
  ASSERT_EQ(bpf_writeFile(path.c_str(), c, BPF_BINARY), 1);
  std::vector<float> flat;
  for (const auto& [x, y] : points) {
    flat.push_back(x);
    flat.push_back(y);
  }
  EXPECT_EQ(readFile(path),
            std::string(reinterpret_cast<const char*>(flat.data()), flat.size() * sizeof(float)));

  BPFFormat format = BPF_UNKNOWN;
  bpf_Container* back = bpf_readFileFormat(path.c_str(), &format, -1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(format, BPF_BINARY_DETECTED);
  EXPECT_EQ(pointsOf(back), points);
  bpf_free(back);
  bpf_free(c);

  // A file that ends inside a pair (a trailing x without its y, stray bytes) is cut short: it is
  // refused, not read without its last point.
  for (size_t extra : {1u, 4u, 6u}) {
    std::string bytes(reinterpret_cast<const char*>(flat.data()), flat.size() * sizeof(float));
    bytes += std::string(reinterpret_cast<const char*>(flat.data()), extra);
    const std::string odd = dir_.write("odd.bin", bytes);
    EXPECT_EQ(bpf_readFile(odd.c_str(), -1), nullptr) << extra;
  }

  // A frame is its time followed by its values.
  const std::string framePath = dir_.file("frame.bin");
  void* handle = bpf_open(framePath.c_str(), 2, BPF_BINARY, nullptr);
  const float values[2] = {5, 6};
  bpf_writeFrame(handle, 4, 2, values, BPF_BINARY, 0);
  bpf_writePoint(handle, 7, 8, BPF_BINARY, 0);
  bpf_close(handle, BPF_BINARY);
  const float expected[5] = {4, 5, 6, 7, 8};
  EXPECT_EQ(readFile(framePath), std::string(reinterpret_cast<const char*>(expected), 20));
}

TEST_F(BpfFiles, OpenCloseAndBadFormats) {
  EXPECT_EQ(bpf_open(dir_.file("x").c_str(), 3, BPF_TEXT, nullptr), nullptr);
  EXPECT_EQ(bpf_open(dir_.file("x").c_str(), -1, BPF_BINARY, nullptr), nullptr);
  EXPECT_EQ(bpf_open(dir_.file("x").c_str(), 1, BPF_UNKNOWN, nullptr), nullptr);
  EXPECT_EQ(bpf_open(dir_.file("x").c_str(), 1, static_cast<BPFFormat>(-1), nullptr), nullptr);
  EXPECT_EQ(bpf_open(dir_.file("missing").c_str(), 0, BPF_TEXT, nullptr), nullptr);
  EXPECT_EQ(bpf_open("-", 0, BPF_TEXT, nullptr), stdin);
  EXPECT_EQ(bpf_open("", 1, BPF_BINARY, nullptr), stdout);
  EXPECT_EQ(bpf_open(nullptr, 2, BPF_TEXT, nullptr), stdout);
  // Standard streams stay usable after closing.
  bpf_close(stdout, BPF_TEXT);
  EXPECT_NE(std::fflush(stdout), EOF);

  bpf_Container* c = make({{0, 1}});
  EXPECT_EQ(bpf_readStream(stdin, c, BPF_UNKNOWN, -1), -1);
  EXPECT_EQ(bpf_readStream(stdin, c, static_cast<BPFFormat>(-3), -1), -1);
  EXPECT_EQ(bpf_readStream(nullptr, c, BPF_TEXT, -1), -1);
  EXPECT_EQ(bpf_writeFile(dir_.file("u").c_str(), c, BPF_UNKNOWN), 0);
  bpf_writePoint(stdout, 1, 2, BPF_UNKNOWN, 0);  // writes nothing

  ::testing::internal::CaptureStderr();
  bpf_close(stdout, BPF_UNKNOWN);
  bpf_close(nullptr, static_cast<BPFFormat>(9));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unknown BPFFormatunknown BPFFormat");

  // A file that cannot be created is reported with its name.
  const std::string unwritable = dir_.file("no/such/dir/f.txt");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(bpf_writeFile(unwritable.c_str(), c, BPF_TEXT), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(unwritable), std::string::npos);
  // A write that fails is no success either.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(bpf_writeFile("/dev/full", c, BPF_TEXT), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("/dev/full"), std::string::npos);
  bpf_free(c);
}

TEST(BpfVersion, Banner) {
  const std::string version = bpf_version();
  EXPECT_EQ(version.rfind("bpf library version 1.0  Compiled ", 0), 0u) << version;
  EXPECT_NE(version.find(" by "), std::string::npos);
  EXPECT_EQ(version.substr(version.size() - 2), ".\n");
}

}  // namespace
