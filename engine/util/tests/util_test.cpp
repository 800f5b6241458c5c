/*
 * Exercises the engine's utility functions: finding and reading text parameter files, scanning
 * numbers from a line, naming encodings, editing option strings, and small file, memory and clock
 * helpers. The fixtures first load a message table with known texts, so a fatal error can be
 * compared letter by letter through fatalText and a warning through PrintCapture. Many tests walk
 * a table of cases, and functions that come in two forms are run over the same table, which holds
 * both forms to one behaviour. The environment, the working directory and the global locale belong
 * to the whole process, so the tests that change them put them back before the next test runs.
 */
#include "engine/util/util.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "engine/util/tests/test_support.h"

namespace {

using namespace trv_2_99_115;
using util_test::fatalText;
using util_test::PrintCapture;
using util_test::ScopedEnv;
using util_test::TempDir;

// Base of the fixtures here. The expected error texts exist only in the test message table, so it
// has to be loaded before a test body runs; loading is done once per process, so repeating the
// call for each test costs nothing.
class UtilTest : public ::testing::Test {
 protected:
  void SetUp() override { util_test::loadTestMessages(); }
};

// ---- Parameter-file search ---------------------------------------------------------------------

// Candidate files with distinct contents: <root>/cwd/f.txt is in the working directory,
// <root>/p is the parameter directory.
class ParamFileSearch : public UtilTest {
 protected:
  // The files carry different contents, so the text read back tells which candidate was opened.
  // The working directory changes last, because cwd must exist by then: writing cwd/f.txt creates
  // it.
  void SetUp() override {
    UtilTest::SetUp();
    dir_.write("cwd/f.txt", "cwd");
    dir_.write("cwd/g.txt", "cwd-g");
    dir_.write("p/f.txt", "p");
    dir_.write("p/sub/f.txt", "p-sub");
    dir_.write("f.txt", "parent");
    cwd_.emplace(dir_.file("cwd"));
  }
  // Leaves the temporary directory before dir_ deletes it, so the process is not left standing in
  // a removed directory.
  void TearDown() override { cwd_.reset(); }

  // One lookup. An unset trvparams (nullopt) and an empty one are different cases: the first
  // removes the variable, the second sets it to an empty string.
  struct Case {
    std::optional<std::string> trvparams;  // "<p>" stands for the parameter directory
    std::string name;                      // "<root>" stands for the temporary root
    std::string content;                   // of the file opened; empty when opening fails
    std::string failedPath;                // named by the error
  };

  // Replaces the first occurrence of each mark and leaves other text alone. With a temporary root
  // R, "<p>/g.txt" becomes R/p/g.txt and "<root>/cwd/f.txt" becomes R/cwd/f.txt. The paths are
  // known only at run time, hence the marks in the table.
  std::string expand(std::string text) const {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"<p>", dir_.file("p")}, {"<root>", dir_.path()}}) {
      const auto at = text.find(mark);
      if (at != std::string::npos) text.replace(at, mark.size(), value);
    }
    return text;
  }

  // With the variable set, a plain name is looked up as value + "/" + name, without tidying:
  // "<p>/" and "g.txt" give "<p>//g.txt", and an empty value still counts as set and gives
  // "/g.txt". "./f.txt" and an absolute name bypass the parameter directory. With the variable
  // unset the name is used as it stands, relative to the working directory.
  std::vector<Case> cases() const {
    return {
        {std::nullopt, "f.txt", "cwd", ""},
        {"<p>", "f.txt", "p", ""},
        {"<p>", "sub/f.txt", "p-sub", ""},
        {"<p>", "./f.txt", "cwd", ""},
        {"<p>", "../f.txt", "parent", ""},
        {"<p>", "<root>/cwd/f.txt", "cwd", ""},
        {"<p>/", "f.txt", "p", ""},  // opened as <p>//f.txt
        // Looked up in the parameter directory only, even though the working directory has it.
        {"<p>", "g.txt", "", "<p>/g.txt"},
        {"<p>/", "g.txt", "", "<p>//g.txt"},
        {"", "g.txt", "", "/g.txt"},
        {std::nullopt, "missing.txt", "", "missing.txt"},
    };
  }

  // Declared before cwd_, so that destruction, which runs in reverse order, also leaves the
  // directory before removing it.
  TempDir dir_;
  std::optional<util_test::ScopedWorkingDirectory> cwd_;
};

TEST_F(ParamFileSearch, OpenParamFileResolvesAgainstTrvparams) {
  for (const Case& c : cases()) {
    std::optional<std::string> value;
    // Stays nullopt when the case has no value, which makes ScopedEnv unset the variable instead
    // of setting it empty. A TRVPARAMS from the caller's environment therefore cannot influence
    // the result.
    if (c.trvparams) value = expand(*c.trvparams);
    ScopedEnv env("TRVPARAMS", value);
    const std::string name = expand(c.name);
    if (c.content.empty()) {
      EXPECT_EQ(fatalText([&] { openParamFile(name.c_str(), false); }),
                "cannot open parameter file <" + expand(c.failedPath) + ">")
          << name;
      continue;
    }
    std::FILE* file = openParamFile(name.c_str(), true);
    ASSERT_NE(file, nullptr) << name;
    // Zero-filled, and read with one byte less than its size, so the text is terminated whatever
    // the length read.
    char text[16] = {0};
    std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text), c.content) << name;
  }
}

// Runs the table of the FILE form through the stream form, including the error texts, so a change
// to the search rules must reach both functions.
TEST_F(ParamFileSearch, OpenParamStreamResolvesTheSameWay) {
  for (const Case& c : cases()) {
    std::optional<std::string> value;
    if (c.trvparams) value = expand(*c.trvparams);
    ScopedEnv env("TRVPARAMS", value);
    const std::string name = expand(c.name);
    std::ifstream stream;
    if (c.content.empty()) {
      EXPECT_EQ(fatalText([&] { openParamStream(name.c_str(), stream, false); }),
                "cannot open parameter file <" + expand(c.failedPath) + ">")
          << name;
      continue;
    }
    openParamStream(name.c_str(), stream, false);
    ASSERT_TRUE(stream.is_open()) << name;
    std::string text;
    stream >> text;
    EXPECT_EQ(text, c.content) << name;
  }
}

// A null name means that no file is wanted: both forms accept it silently. An empty name is fatal
// in the FILE call made here with false, while the stream call made with true leaves the stream
// unopened and in a good state. The capture spans the fatal call too, so its text travels in the
// exception and is not printed.
TEST_F(ParamFileSearch, NullAndEmptyNames) {
  PrintCapture printed;
  EXPECT_EQ(openParamFile(nullptr, false), nullptr);
  EXPECT_EQ(fatalText([] { openParamFile("", false); }), "empty parameter file name");

  std::ifstream stream;
  openParamStream(nullptr, stream, false);
  openParamStream("", stream, true);
  EXPECT_FALSE(stream.is_open());
  EXPECT_TRUE(stream.good());
  EXPECT_EQ(printed.take(), "");
}

// A numeric punctuation with a comma as the decimal point, as a host's locale may have.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

// The file holds the same number in both notations. Under the comma locale a stream reading "0.5"
// would stop at the period and give 0, so getting 0.5 shows that openParamStream gives its stream
// a locale of its own.
TEST_F(ParamFileSearch, StreamReadsNumbersWithAPeriodWhateverTheGlobalLocale) {
  dir_.write("cwd/half.txt", "0.5 0,5");
  // Must precede the construction of the streams, since a stream takes the global locale when it
  // is constructed. The new locale owns the facet and deletes it.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  double viaParamStream = 0;
  double viaPlainStream = 0;
  {
    ScopedEnv env("TRVPARAMS", std::nullopt);
    std::ifstream stream;
    openParamStream("half.txt", stream, false);
    stream >> viaParamStream;
    std::ifstream plain("half.txt");
    // Takes "0.5" as a word, so that the number extraction starts at "0,5".
    std::string first;
    plain >> first >> viaPlainStream;  // the test's locale is in force for ordinary streams
  }
  std::locale::global(previous);
  EXPECT_EQ(viaParamStream, 0.5);
  EXPECT_EQ(viaPlainStream, 0.5);
}

// ---- Text parameter files ----------------------------------------------------------------------

std::vector<std::string> allLines(const std::string& path) {
  // Opened in binary mode with plain fopen: line ends reach the reader untouched, and errors
  // raised while reading carry no file name or line number, unlike those for a file from
  // openParamFile.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<std::string> lines;
  while (const char* line = readParamLine(file)) lines.push_back(line);
  // After the end every further call gives null as well.
  EXPECT_EQ(readParamLine(file), nullptr);
  std::fclose(file);
  return lines;
}

// Counterpart of allLines for the form that fills the caller's string. The pointer returned must
// be that string's own text, so it is valid only until the string changes; hence the copy into the
// vector.
std::vector<std::string> allLinesAsStrings(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<std::string> lines;
  std::string line;
  while (const char* text = readParamLineString(file, line)) {
    EXPECT_EQ(text, line.c_str());
    lines.push_back(line);
  }
  std::fclose(file);
  return lines;
}

TEST_F(UtilTest, ParamLinesSkipBlankAndCommentLines) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  // Blanks are merged before the length limit applies: the line with 5000 blanks is accepted as "1
  // 2" although a line may hold only 2047 characters. A leading run also shrinks to one blank but
  // is not dropped, which is why " #x" comes back as data.
  const std::vector<Case> cases = {
      {"\n  \t\n# comment\n #x\n1 2\n", {" #x", "1 2"}},
      {"1 2\n3 4", {"1 2", "3 4"}},  // a last line without line end
      {"  \n# a\n\t\n#\n", {}},
      {"", {}},
      {"1\r\n2\r3\n\n", {"1", "2", "3"}},  // CR LF ends one line, CR alone another
      {"#1\n# 2\n\t#3", {" #3"}},          // only column 1 marks a comment
      // A run of blanks and tabs reads as one blank, however long: a line of them is blank.
      {"1" + std::string(5000, ' ') + "\t2\n" + std::string(3000, '\t') + "\n3", {"1 2", "3"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write("lines.txt", c.content);
    EXPECT_EQ(allLines(path), c.lines) << c.content;
    EXPECT_EQ(allLinesAsStrings(path), c.lines) << c.content;
  }
}

TEST_F(UtilTest, ParamLinesLongerThan2047CharactersAreRefused) {
  TempDir dir;
  // 2047 characters still make a line, with or without a line end after them.
  const std::string longest = std::string(2047, 'a');
  // With "\r\n" the carriage return belongs to the line end and does not count towards the 2047
  // characters.
  for (const char* end : {"\n", "\r\n"}) {
    const std::string path = dir.write("longest.txt", longest + end + "1 2\n");
    EXPECT_EQ(allLines(path), (std::vector<std::string>{longest, "1 2"}));
    EXPECT_EQ(allLinesAsStrings(path), (std::vector<std::string>{longest, "1 2"}));
  }
  const std::string atEnd = dir.write("last.txt", longest);
  EXPECT_EQ(allLines(atEnd), std::vector<std::string>{longest});
  // One more character, a file without line ends, or zero bytes without end: refused at once,
  // naming the beginning of the line.
  const std::string refusedA = "no number at <" + std::string(32, 'a') + "...>";
  // A zero byte ends the line there: it shows as '?' after the characters before it.
  const std::string refusedZero = "no number at <?...>";
  struct Case {
    std::string content;
    std::string text;
  };
  // The error quotes the first 32 characters of the refused line, then "...". In the second case
  // "1 2" is returned normally and only the line after it is refused, so the loops below read on
  // until the error comes.
  const std::vector<Case> cases = {
      {std::string(2048, 'a') + "\n1 2\n", refusedA},
      {"1 2\n" + std::string(5000, 'a'), refusedA},
      {std::string(3000, '\0'), refusedZero},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write("long.txt", c.content);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(fatalText([&] {
                while (readParamLine(file) != nullptr) {
                }
              }),
              c.text);
    std::fclose(file);
    // Opened afresh, because the first reader was interrupted somewhere inside the file and its
    // position is of no use to the second.
    file = std::fopen(path.c_str(), "rb");
    std::string line;
    EXPECT_EQ(fatalText([&] {
                while (readParamLineString(file, line) != nullptr) {
                }
              }),
              c.text);
    std::fclose(file);
  }
  // A device that never ends is refused after one line's worth of reading.
  std::FILE* zero = std::fopen("/dev/zero", "rb");
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(fatalText([&] { readParamLine(zero); }), refusedZero);
  std::fclose(zero);
  // A file opened as a parameter file is named with the line, counting the lines skipped.
  const std::vector<Case> named = {
      {"1 2\n\n# c\n" + std::string(2048, '7'), "<" + dir.file("named.txt") +
                                                    "> line 4: longer than 2047 <" +
                                                    std::string(32, '7') + "...>"},
      {"1 2\n3 " + std::string(1, '\0') + "4\n",
       "<" + dir.file("named.txt") + "> line 2: zero byte"},
      {"1 2\n3 4\n5\n", "<" + dir.file("named.txt") + "> line 3: short <5>"},
  };
  for (const Case& c : named) {
    const std::string path = dir.write("named.txt", c.content);
    for (const bool asString : {false, true}) {
      std::FILE* file = openParamFile(path.c_str(), false);
      EXPECT_EQ(fatalText([&] {
                  // Must outlive the scans of each line, since text points into it in the string
                  // form.
                  std::string line;
                  for (;;) {
                    const char* text =
                        asString ? readParamLineString(file, line) : readParamLine(file);
                    if (text == nullptr) break;
                    double a = 0;
                    scanParam(&text, &a, kScanDouble, true);
                    scanParam(&text, &a, kScanDouble, true);
                  }
                }),
                c.text);
      std::fclose(file);
    }
  }
}

// One call of scanParam. The kind decides which type the output pointer must refer to, and the
// cursor offset is counted from the start of the text.
struct ScanCase {
  const char* text;
  int kind;
  bool mandatory;
  bool stored;
  double value;      // expected value when stored
  int cursorOffset;  // expected cursor position afterwards
};

TEST_F(UtilTest, ScanParamReadsNumbersSeparatedByBlanksAndTabs) {
  // The cursor ends directly behind the number, not behind the separator: in "  1.5\t2" two blanks
  // and three characters give 5. An optional word that is no number is stepped over and reported
  // as not stored, so "a 4" leaves the cursor at 1, whereas blanks alone do not move it.
  const ScanCase cases[] = {
      {"  1.5\t2", kScanDouble, true, true, 1.5, 5},
      {"\t2", kScanDouble, true, true, 2.0, 2},
      {"-12", kScanInt, true, true, -12, 3},
      {"+0.25", kScanFloat, false, true, 0.25, 5},
      {"1e-3", kScanDouble, false, true, 1e-3, 4},
      {".5", kScanFloat, false, true, 0.5, 2},
      {"a 4", kScanDouble, false, false, 0, 1},  // not a number: skipped
      {"nan", kScanInt, false, false, 0, 3},
      {"   ", kScanDouble, false, false, 0, 0},  // end of text: cursor unchanged
      {"", kScanInt, false, false, 0, 0},
      {"1e-50", kScanFloat, false, true, 0, 5},  // below the float range: zero, as C reads it
  };
  for (const ScanCase& c : cases) {
    const char* cursor = c.text;
    double asDouble = -99;
    float asFloat = -99;
    int asInt = -99;
    // scanParam writes through an untyped pointer, so the variable must match the kind; a mismatch
    // would store the wrong number of bytes.
    void* out = c.kind == kScanDouble  ? static_cast<void*>(&asDouble)
                : c.kind == kScanFloat ? static_cast<void*>(&asFloat)
                                       : static_cast<void*>(&asInt);
    EXPECT_EQ(scanParam(&cursor, out, c.kind, c.mandatory), c.stored) << c.text;
    EXPECT_EQ(cursor - c.text, c.cursorOffset) << c.text;
    if (!c.stored) continue;
    const double got = c.kind == kScanDouble  ? asDouble
                       : c.kind == kScanFloat ? static_cast<double>(asFloat)
                                              : static_cast<double>(asInt);
    // Rounds the expected value to float as well for the float kind; a decimal such as 0.1 would
    // otherwise differ from the stored float once both are compared as double.
    const double expected =
        c.kind == kScanFloat ? static_cast<double>(static_cast<float>(c.value)) : c.value;
    EXPECT_EQ(got, expected) << c.text;
  }
}

TEST_F(UtilTest, ScanParamAdvancesThroughALine) {
  char line[] = "  1.5\t2 x 3";
  // A cursor over mutable text; the other scanning tests use const text, so both pointer types
  // have to be accepted. In this line it moves to offset 5 after 1.5, to 7 after 2 and to 9 after
  // the skipped "x".
  char* cursor = line;
  double value = 0;
  std::vector<double> read;
  while (scanParam(&cursor, &value, kScanDouble, false)) read.push_back(value);
  // "x" stops the loop; the cursor stands after it.
  EXPECT_EQ(read, (std::vector<double>{1.5, 2}));
  EXPECT_STREQ(cursor, " 3");
  ASSERT_TRUE(scanParam(&cursor, &value, kScanDouble, true));
  EXPECT_EQ(value, 3);
  // This error arrives framed by "\n*** ERROR: " and a line end, while the "no number at" errors
  // come as bare text. Both are compared exactly.
  EXPECT_EQ(fatalText([&] { scanParam(&cursor, &value, kScanDouble, true); }),
            "\n*** ERROR: no more parameters\n");
}

// Being optional does not excuse everything. A plain word is skipped when optional and fatal when
// mandatory, but text that starts like a number and is malformed or out of range is fatal either
// way. "nan" depends on the kind: fatal for the floating kinds, a skippable word for an optional
// int.
TEST_F(UtilTest, ScanParamRefusesWhatIsNoFiniteDecimalNumber) {
  struct Case {
    const char* text;
    int kind;
    bool mandatory;
    const char* rest;  // named by the error
  };
  const Case cases[] = {
      {"nan", kScanFloat, false, "nan"},
      {" inf 2", kScanDouble, false, "inf 2"},
      {"-Infinity", kScanFloat, false, "-Infinity"},
      {"0x10", kScanDouble, false, "0x10"},
      {"0x10", kScanInt, false, "0x10"},
      {"1e39", kScanFloat, false, "1e39"},     // beyond the float range
      {"1e400", kScanDouble, false, "1e400"},  // beyond the double range
      {"99999999999", kScanInt, false, "99999999999"},
      {"abc 4", kScanDouble, true, "abc 4"},
      {"nan", kScanInt, true, "nan"},
      // A number is read whole: a decimal comma, letters after the digits, a point or an
      // exponent where an int is meant are refused, not read up to them.
      {"1,5 2", kScanDouble, false, "1,5 2"},
      {"3.5abc 4", kScanFloat, false, "3.5abc 4"},
      {"1-2", kScanDouble, true, "1-2"},
      {"7.9 x", kScanInt, true, "7.9 x"},
      {"1e3", kScanInt, false, "1e3"},
  };
  for (const Case& c : cases) {
    const char* cursor = c.text;
    // Large enough for each of the three kinds, so one variable serves them all; its value is not
    // looked at, because these calls end in an error.
    double out = 0;
    EXPECT_EQ(fatalText([&] { scanParam(&cursor, &out, c.kind, c.mandatory); }),
              std::string("no number at <") + c.rest + ">")
        << c.text;
  }
  // No text at all.
  double out = 0;
  // The cursor exists but points to no text: fatal with an empty quotation when a number is
  // mandatory, simply false when it is optional. A null cursor address is also accepted in the
  // optional case; the cast gives that null a definite pointer type.
  const char* none = nullptr;
  EXPECT_EQ(fatalText([&] { scanParam(&none, &out, kScanDouble, true); }), "no number at <>");
  EXPECT_FALSE(scanParam(&none, &out, kScanDouble, false));
  EXPECT_FALSE(scanParam(static_cast<const char**>(nullptr), &out, kScanDouble, false));
}

// ---- Names, shapes, keywords, scaling ----------------------------------------------------------

TEST_F(UtilTest, EncodingNames) {
  // Codes 0 to 7 have names; 8, the first beyond them, and the largest unsigned value check that a
  // code outside the range gets the fallback text.
  const std::pair<unsigned, const char*> data[] = {
      {0, "8-bit log-amp"},
      {1, "Amplitude only"},
      {2, "Phase only"},
      {3, "amp+phase"},
      {4, "freq+amp"},
      {5, "real/imag"},
      {6, "Amplitude only (replace)"},
      {7, "full frame"},
      {8, "invalid encoding"},
      {0xFFFFFFFFu, "invalid encoding"},
  };
  for (const auto& [code, name] : data) EXPECT_STREQ(dataEncodingName(code), name) << code;

  // Only the bits under 0x1f00 are compared, and they must match one encoding exactly: 0x4ff
  // reduces to 0x400 and is named, while 0x300 has two bits set and is invalid. 0x1000 lies inside
  // the mask, so it makes the value invalid instead of being ignored.
  const std::pair<unsigned, const char*> spectrum[] = {
      {0x100, "complex spectrum"},
      {0x200, "amplitude and phase"},
      {0x10200, "amplitude and phase"},  // bits outside 8 to 12 do not count
      {0x4ff, "amplitude and frequency"},
      {0x800, "amplitude, frequency and phase"},
      {0x300, "invalid encoding"},
      {0x1000, "invalid encoding"},
      {0, "invalid encoding"},
  };
  for (const auto& [flags, name] : spectrum) {
    EXPECT_STREQ(spectrumEncodingName(flags), name) << std::hex << flags;
  }
}

// Names are matched with case, and an unknown, empty or null name falls back to shape 0. As
// "sinus" is 0 too, only the warning tells a fallback from a real match.
TEST_F(UtilTest, TremoloShapes) {
  const struct {
    const char* name;
    int shape;
    bool warns;
  } cases[] = {
      {"sinus", 0, false}, {"carre", 1, false}, {"scie", 2, false}, {"triangle", 3, false},
      {"Sinus", 0, true},  {"square", 0, true}, {"", 0, true},      {nullptr, 0, true},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps one case's warning from being counted for the next.
    PrintCapture printed;
    EXPECT_EQ(parseTremoloShape(c.name), c.shape);
    EXPECT_EQ(printed.take(), c.warns ? "\n*** WARNING: unknown tremolo shape\n" : "")
        << (c.name != nullptr ? c.name : "null");
  }
}

// Only the word itself is cut out and the blanks around it stay, so "-noex -en" without "-en"
// keeps its trailing blank. In "x-normy" the five characters from index 1 go, leaving "xy".
TEST_F(UtilTest, RemoveKeywordErasesTheFirstOccurrenceOnly) {
  const struct {
    const char* options;
    const char* word;
    const char* left;
    bool found;
  } cases[] = {
      {"-noex -en", "-en", "-noex ", true},
      {"-noex -en", "-ml", "-noex -en", false},
      {"-noex-noex", "-noex", "-noex", true},
      {"x-normy", "-norm", "xy", true},  // a plain substring search
      {"", "-en", "", false},
  };
  for (const auto& c : cases) {
    std::string options = c.options;
    // Starts as the opposite of the expected answer, so the function has to write the flag whether
    // or not it finds the word.
    bool found = !c.found;
    std::string& result = removeKeyword(options, c.word, found);
    EXPECT_EQ(&result, &options);
    EXPECT_EQ(options, c.left) << c.options << " " << c.word;
    EXPECT_EQ(found, c.found) << c.options << " " << c.word;
  }
}

// With scaling on, the result is value / divisor, raised to the lower bound: 5 / 2 = 2.5 stays
// above 2. Comparisons with a NaN are false, so the order of the comparison decides whether 0/0
// yields the bound, as required here, or the NaN itself.
TEST_F(UtilTest, ScaledBound) {
  const struct {
    bool scale;
    float divisor;
    float value;
    float lower;
    float expected;
  } cases[] = {
      {true, 2, 3, 2, 2},  // 1.5 is raised to the bound
      {true, 2, 5, 2, 2.5f},      {false, 2, 5, 2, 5},
      {false, 0, 1, 2, 1},   // unscaled values are not bounded
      {true, 0, 0, -1, -1},  // 0/0 is not a number: the bound
      {true, 0, 1, -1, INFINITY},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scaledBound(c.scale, c.divisor, c.value, c.lower), c.expected)
        << c.scale << " " << c.divisor << " " << c.value;
  }
}

// ---- Files and memory
// ----------------------------------------------------------------------------

TEST_F(UtilTest, CheckedWritesStoreTheBytesAndStopTheRunWhenShort) {
  TempDir dir;
  const std::string path = dir.file("out.bin");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const float values[3] = {1.5f, -2.0f, 3.25f};
  EXPECT_EQ(writeFloats(values, 3, file, "out.bin"), 3);
  const short shorts[2] = {7, -8};
  writeChecked(shorts, sizeof(short), 2, file, "out.bin");
  // A count of zero adds nothing to the file and is not taken for a short write.
  writeChecked(shorts, sizeof(short), 0, file, "out.bin");
  // Closing flushes the buffered bytes; the file is read back only after that.
  std::fclose(file);
  std::string expected(reinterpret_cast<const char*>(values), sizeof values);
  expected.append(reinterpret_cast<const char*>(shorts), sizeof shorts);
  EXPECT_EQ(util_test::readFile(path), expected);

  // A stream opened for reading makes each write fail with a known system reason, without needing
  // a full disk.
  std::FILE* readOnly = std::fopen(path.c_str(), "rb");
  // The output named, and the system's reason.
  EXPECT_EQ(fatalText([&] { writeFloats(values, 3, readOnly, "out.bin"); }),
            "\n*** ERROR: cannot write <out.bin>: Bad file descriptor\n");
  EXPECT_EQ(fatalText([&] { writeChecked(shorts, 2, 2, readOnly, "out.bin"); }),
            "\n*** ERROR: cannot write <out.bin>: Bad file descriptor\n");
  std::fclose(readOnly);
}

TEST_F(UtilTest, IsPipeTellsPipesAndSocketsFromFiles) {
  TempDir dir;
  std::FILE* regular = std::fopen(dir.write("f", "x").c_str(), "rb");
  EXPECT_FALSE(isPipe(regular));
  std::fclose(regular);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The stream takes over the descriptor, so fclose closes this end and only the other one needs a
  // separate close. The socket pair below is handled the same way.
  std::FILE* readEnd = fdopen(fds[0], "rb");
  EXPECT_TRUE(isPipe(readEnd));
  std::fclose(readEnd);
  close(fds[1]);

  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  std::FILE* socketFile = fdopen(sockets[0], "rb");
  EXPECT_TRUE(isPipe(socketFile));
  std::fclose(socketFile);
  close(sockets[1]);

  // A character device is neither a regular file nor a pipe, so isPipe cannot merely test for "not
  // a regular file".
  std::FILE* device = std::fopen("/dev/null", "rb");
  EXPECT_FALSE(isPipe(device));
  std::fclose(device);
}

TEST_F(UtilTest, StrnewCopiesToTheCHeap) {
  const char text[] = "some text";
  char* copy = strnew(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  strfree(copy);
  // Null gives null and is no error, whereas an empty string gives a real, terminated copy that
  // has to be released like any other.
  EXPECT_EQ(strnew(nullptr), nullptr);
  char* empty = strnew("");
  EXPECT_STREQ(empty, "");
  strfree(empty);
}

TEST_F(UtilTest, CpuTimeNeverGoesBack) {
  const double before = getCpuTime();
  // Volatile keeps the compiler from dropping the loop, so some processor time really is spent
  // between the two readings. They may still be equal if the clock is coarse, hence the comparison
  // with "greater or equal".
  volatile double sink = 0;
  for (int i = 0; i < 1000000; ++i) sink = sink + i;
  const double after = getCpuTime();
  EXPECT_GE(before, 0.0);
  EXPECT_GE(after, before);
}

// Covers both values of the last argument and a null path. The file must keep its contents and
// stay writable.
TEST_F(UtilTest, SetFileAttributeChangesNothing) {
  TempDir dir;
  const std::string path = dir.write("f.sdif", "data");
  SetFileAttribute(path.c_str(), "SDIF", true);
  SetFileAttribute(nullptr, "KBIN", false);
  EXPECT_EQ(util_test::readFile(path), "data");
  EXPECT_EQ(access(path.c_str(), W_OK), 0);
}

}  // namespace
