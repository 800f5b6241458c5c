// Settings of the analysis-data outputs: column formats, column lists, format files, averaging
// segments and index ranges, and the shared conversions.

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/message_table.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/io/ocanal_data_factories.h"
#include "engine/io/ocanal_data_format.h"
#include "engine/io/tests/data_output_test_support.h"

namespace {

using namespace trv_2_99_115;
using data_test::DataRig;
using data_test::ScratchDir;

// The return value of checkFormat is the number of conversions, 0 for plain text and -1 for a
// refused format. It also rewrites its argument in place, turning written escapes into characters:
// the backslash and n in the first case become a real newline. The refused cases fix the accepted
// grammar: conversions such as f, e, E and g pass with a minus or zero flag, width and precision,
// while other flags, other letters, a doubled percent sign, unknown escapes and unfinished
// conversions do not.
TEST(ColumnFormat, ChecksConvertsAndCounts) {
  struct Case {
    const char* text;
    int count;
    const char* converted;  // null: not checked
  };
  const Case cases[] = {
      {"%f\\n%e", 2, "%f\n%e"},    {"no conversion", 0, "no conversion"},
      {"%-8.3f", 1, "%-8.3f"},     {"a\\tb %05.2E|", 1, "a\tb %05.2E|"},
      {"%8 f", -1, nullptr},       {"%%", -1, nullptr},
      {"%d", -1, nullptr},         {"%s", -1, nullptr},
      {"%+f", -1, nullptr},        {"%#f", -1, nullptr},
      {"%G", -1, nullptr},         {"x\\qy", -1, nullptr},
      {"%", -1, nullptr},          {"%5", -1, nullptr},
      {"%.2", -1, nullptr},        {"%-", -1, nullptr},
      {"trailing\\", -1, nullptr},
  };
  for (const Case& c : cases) {
    // Each case works on a fresh copy because checkFormat changes the string it is given; the
    // untouched literal stays available for the failure message.
    std::string text = c.text;
    EXPECT_EQ(checkFormat(text), c.count) << c.text;
    if (c.converted != nullptr) {
      EXPECT_EQ(text, c.converted) << c.text;
    }
  }
}

// Text before the first conversion belongs to piece 0, and each later piece starts at its own
// percent sign, so joining the three pieces gives back the whole format. An index past the last
// conversion, or a format without one, yields an empty string.
TEST(ColumnFormat, PiecesRunFromOneConversionToTheNext) {
  const std::string format = "x=%f a %g b %e c";
  EXPECT_EQ(formatPiece(format, 0), "x=%f a ");
  EXPECT_EQ(formatPiece(format, 1), "%g b ");
  EXPECT_EQ(formatPiece(format, 2), "%e c");
  EXPECT_EQ(formatPiece(format, 3), "");
  EXPECT_EQ(formatPiece("none", 0), "");
}

// A base output of data kind 3 (peaks) writing text, with the given column list.
struct ColumnsCase {
  const char* list;
  // Pairs hold the column id and its final format. Lead columns and value columns are kept in
  // separate lists, each in the order the names were given.
  std::vector<std::pair<int, std::string>> lead;
  std::vector<std::pair<int, std::string>> value;
  const char* printedKey;  // a message key whose text is printed, or null
};

// Reduces the writer's column records to plain pairs, which can be compared with the expected
// tables by one equality test.
std::vector<std::pair<int, std::string>> columnsOf(const std::vector<ColumnSpec>& list) {
  std::vector<std::pair<int, std::string>> out;
  for (const ColumnSpec& c : list) out.emplace_back(c.id, c.format);
  return out;
}

// Names are matched without regard to case and may be separated by commas, semicolons, blanks or
// tabs. The first column of each list gets a format that begins with a newline and the following
// ones do not: for "T, Amp;FREQ", T leads alone and Amp starts the value row that FREQ continues.
// An unknown name is dropped with a warning, so amp after bogus still counts as first; weight is
// warned about yet keeps its column.
TEST(DataOutputSettings, ColumnListsBuildLeadAndValueColumns) {
  const ColumnsCase cases[] = {
      {"T, Amp;FREQ", {{2, "\n%f\t"}}, {{8, "\n%f\t"}, {4, "%f\t"}}, nullptr},
      {"index n", {{1, "\n%g\t"}}, {{0, "\n%g\t"}}, nullptr},
      {"bogus\tamp", {}, {{8, "\n%f\t"}}, "ocanal-data:unknownpar"},
      {"amp weight", {}, {{8, "\n%f\t"}, {15, "%f\t"}}, "ocanal-data:wrongpar"},
  };
  ScratchDir dir;
  for (const ColumnsCase& c : cases) {
    // Capturing starts before the build, since the column list is parsed there and its warnings
    // are printed during that call.
    trv_test::PrintCapture capture;
    DataRig rig(1, dir.file("out.txt"));
    DataOutputSettings s = data_test::settingsFor(3, 'a');
    s.columns = c.list;
    rig.build(data_test::baseMaker(), s);
    Ocanal_Data& w = rig.writer<Ocanal_Data>();
    EXPECT_EQ(columnsOf(w.leadColumns), c.lead) << c.list;
    EXPECT_EQ(columnsOf(w.valueColumns), c.value) << c.list;
    // The prefix is optional, so its presence is asserted before the next line dereferences it; a
    // missing value ends the test at this point.
    ASSERT_TRUE(w.framePrefix.has_value());
    EXPECT_EQ(*w.framePrefix, "\n");
    EXPECT_FALSE(w.defaultColumns);
    const std::string printed = capture.take();
    if (c.printedKey != nullptr) {
      EXPECT_NE(printed.find("WARNING"), std::string::npos) << c.list;
      // The first letter of the list tells which name the warning must mention: only the list
      // starting with bogus begins with b, and the other warned list must name weight.
      EXPECT_NE(printed.find(c.list[0] == 'b' ? "bogus" : "weight"), std::string::npos);
    } else {
      EXPECT_EQ(printed, "") << c.list;
    }
  }
}

// Without a column list or format file both lists stay empty and defaultColumns is set, while the
// frame prefix still receives its newline.
TEST(DataOutputSettings, NoLayoutLeavesTheDefaultsToTheWriter) {
  ScratchDir dir;
  DataRig rig(1, dir.file("out.txt"));
  rig.build(data_test::baseMaker(), data_test::settingsFor(3, 'a'));
  Ocanal_Data& w = rig.writer<Ocanal_Data>();
  EXPECT_TRUE(w.defaultColumns);
  EXPECT_EQ(*w.framePrefix, "\n");
  EXPECT_TRUE(w.valueColumns.empty());
  EXPECT_TRUE(w.leadColumns.empty());
}

struct FormatFileCase {
  const char* name;
  const char* text;
  std::vector<std::pair<int, std::string>> lead;
  std::vector<std::pair<int, std::string>> value;
  const char* warning;  // key of the printed warning, or null
  const char* fatal;    // key of the fatal error, or null
};

// A quoted format is split with one piece per name: the first case gives amp everything up to the
// second percent sign and freq the rest. If the number of names differs from the number of
// conversions, or the format is refused, a warning is printed and every column falls back to its
// standard format. In the prefixes case, lines starting with # supply the frame and rows prefixes,
// and the blank line separates lead names from value names. An unknown name is fatal here, whereas
// a column list only warns.
TEST(DataOutputSettings, FormatFilesGiveFormatsPrefixesAndRefusals) {
  const FormatFileCase cases[] = {
      {"two pieces",
       "\"a=%f;\\tb=%.2g|\" amp freq\n",
       {},
       {{8, "a=%f;\tb="}, {4, "%.2g|"}},
       nullptr,
       nullptr},
      {"too many names",
       "\"a=%f;b=%g|\" amp freq phase\n",
       {},
       {{8, "\n%f\t"}, {4, "%f\t"}, {11, "%f\t"}},
       "ocanal-data:numberargs",
       nullptr},
      {"bad escape", "\"%f\\q\" amp\n", {}, {{8, "\n%f\t"}}, "ocanal-data:formaterror", nullptr},
      {"a long quoted format", nullptr, {}, {{8, ""}}, nullptr, nullptr},
      {"prefixes",
       "#FRAME\nt\n\n#ROWS\n\"%e \" amp\n",
       {{2, "\n%f\t"}},
       {{8, "%e "}},
       nullptr,
       nullptr},
      {"no closing quote", "\"%f amp\n", {}, {}, nullptr, "ocanal-data:parserror"},
      {"unknown name", "amp bogus\n", {}, {}, nullptr, "ocanal-data:unknownpar"},
  };
  ScratchDir dir;
  for (const FormatFileCase& c : cases) {
    trv_test::PrintCapture capture;
    std::string text = c.text != nullptr ? c.text : "";
    std::string longFormat;
    // A null text marks the one case whose input is built at run time; its expected format is
    // filled in further down.
    if (c.text == nullptr) {
      // A quoted format far beyond any fixed buffer: 600 literal characters and one conversion.
      longFormat = std::string(600, 'x') + "%f";
      text = "\"" + longFormat + "\" amp\n";
    }
    data_test::writeFile(dir.file("format.txt"), text);
    DataRig rig(1, dir.file("out.txt"));
    DataOutputSettings s = data_test::settingsFor(3, 'a');
    s.formatFile = dir.file("format.txt");
    const std::string error = data_test::errorOf([&] { rig.build(data_test::baseMaker(), s); });
    if (c.fatal != nullptr) {
      // Only the first 20 characters of the table text are searched for, so the thrown message may
      // differ after that point. A refused build leaves no columns to compare, hence the early
      // continue.
      const std::string key = getMessage(c.fatal);
      EXPECT_NE(error.find(key.substr(0, 20)), std::string::npos) << c.name << ": " << error;
      continue;
    }
    ASSERT_EQ(error, "") << c.name;
    Ocanal_Data& w = rig.writer<Ocanal_Data>();
    auto value = c.value;
    // The table holds an empty placeholder for this case, so the expected format is put into a
    // copy. All 602 characters must come back unshortened.
    if (c.text == nullptr) value[0].second = longFormat;
    EXPECT_EQ(columnsOf(w.leadColumns), c.lead) << c.name;
    EXPECT_EQ(columnsOf(w.valueColumns), value) << c.name;
    if (std::strcmp(c.name, "prefixes") == 0) {
      EXPECT_EQ(*w.framePrefix, "FRAME");
      EXPECT_EQ(*w.rowsPrefix, "ROWS");
    }
    const std::string printed = capture.take();
    if (c.warning != nullptr) {
      EXPECT_NE(printed.find(getMessage(c.warning)), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(printed, "") << c.name;
    }
  }
}

// The path is never written to in this test, so opening it must fail, and the error has to name
// the file.
TEST(DataOutputSettings, MissingFormatFileIsRefused) {
  ScratchDir dir;
  DataRig rig(1, dir.file("out.txt"));
  DataOutputSettings s = data_test::settingsFor(3, 'a');
  s.formatFile = dir.file("absent.txt");
  const std::string error = data_test::errorOf([&] { rig.build(data_test::baseMaker(), s); });
  EXPECT_NE(error.find("absent.txt"), std::string::npos) << error;
}

TEST(DataOutputSettings, AveragingSegmentsAndTheirRefusals) {
  // This is 2 to the power 62, which a double holds exactly, so the open ends of a segment can be
  // compared for equality.
  constexpr double kFar = 4611686018427387904.0;
  struct Case {
    const char* name;
    std::string text;
    const char* file;  // contents of a segment file named by the text, or null
    std::vector<std::pair<double, double>> segments;
    const char* fatal;
  };
  ScratchDir dir;
  const std::string segFile = dir.file("segments.txt");
  // One number means from there onwards, and no text means a single segment covering everything. A
  // segment must start before it ends, so both "1.5,0.5" and "3 3" are refused rather than
  // reordered. Segments in a file may not even share an end point: 0 to 1 followed by 1 to 2
  // counts as overlapping. Three numbers cannot form pairs and are refused as well.
  const Case cases[] = {
      {"two numbers", "0.5 1.5", nullptr, {{0.5, 1.5}}, nullptr},
      {"one number", "2", nullptr, {{2.0, kFar}}, nullptr},
      {"separators", "1;/,3", nullptr, {{1.0, 3.0}}, nullptr},
      {"reversed", "1.5,0.5", nullptr, {}, "ocanal-data:av_invalidsegmentinfo"},
      {"no text", "", nullptr, {{-kFar, kFar}}, nullptr},
      {"file", segFile, "0 1\n2.5 3\n", {{0.0, 1.0}, {2.5, 3.0}}, nullptr},
      {"touching", segFile, "0 1\n1 2\n", {}, "ocanal-data:avsegoverlap"},
      {"odd count", segFile, "0 1 2\n", {}, "leccmd:avsegfileinpair"},
      {"empty pair in file", segFile, "3 3\n", {}, "ocanal-data:av_invalidsegmentinfo"},
  };
  for (const Case& c : cases) {
    // All file cases share one path, so the contents must be replaced before each build reads
    // them.
    if (c.file != nullptr) data_test::writeFile(segFile, c.file);
    DataRig rig(1, dir.file("out.txt"));
    DataOutputSettings s = data_test::settingsFor(2, 'a');
    s.averageMode = 1;
    s.averageSegments = c.text;
    const std::string error = data_test::errorOf([&] { rig.build(data_test::baseMaker(), s); });
    if (c.fatal != nullptr) {
      const std::string text = getMessage(c.fatal);
      EXPECT_NE(error.find(text.substr(0, 15)), std::string::npos) << c.name << ": " << error;
      if (std::strcmp(c.name, "reversed") == 0) {
        // A bad segment given directly as text is reported with the command line as its source.
        EXPECT_NE(error.find("commandline"), std::string::npos);
      }
      continue;
    }
    ASSERT_EQ(error, "") << c.name;
    const auto& segs = rig.writer<Ocanal_Data>().avsegs;
    const std::vector<std::pair<double, double>> got(segs.begin(), segs.end());
    EXPECT_EQ(got, c.segments) << c.name;
  }
}

// Reversed limits are swapped, so 10 and 3 become 3 to 10. A high limit of -1 means no limit and
// is not swapped below the low one: it becomes 512, the highest index in this rig. A limit of 700
// is cut to the same 512, and 100 is left alone.
TEST(DataOutputSettings, IndexRangeIsOrderedAndCompletedAtConnection) {
  struct Case {
    int low, high, expectMin, expectMax;
  };
  const Case cases[] = {{10, 3, 3, 10}, {0, -1, 0, 512}, {0, 700, 0, 512}, {0, 100, 0, 100}};
  ScratchDir dir;
  for (const Case& c : cases) {
    DataRig rig(1, dir.file("out.txt"), 1026);
    DataOutputSettings s = data_test::settingsFor(2, 'a');
    s.indexLow = c.low;
    s.indexHigh = c.high;
    rig.build(data_test::baseMaker(), s);
    EXPECT_EQ(rig.writer<Ocanal_Data>().indexMin, c.expectMin);
    EXPECT_EQ(rig.writer<Ocanal_Data>().indexMax, c.expectMax);
  }
}

// The amplitude and phase writer refuses the 's' format, in-place output and a path in a directory
// that does not exist. Where a file is involved, the message must name it.
TEST(DataOutputSettings, RefusedRequests) {
  ScratchDir dir;
  {
    DataRig rig(1, dir.file("spectrum.sdif"));
    const std::string error = data_test::errorOf([&] {
      rig.build(data_test::maker<Ocanal_Data_Ampphase>(), data_test::settingsFor(2, 's'));
    });
    EXPECT_NE(error.find("spectrum.sdif"), std::string::npos) << error;
  }
  {
    DataRig rig(1, dir.file("out.txt"));
    DataOutputSettings s = data_test::settingsFor(2, 'a');
    s.inPlace = true;
    EXPECT_THROW(rig.build(data_test::maker<Ocanal_Data_Ampphase>(), s), ParameterError);
  }
  {
    DataRig rig(1, dir.file("missing-dir/out.txt"));
    const std::string error = data_test::errorOf([&] {
      rig.build(data_test::maker<Ocanal_Data_Ampphase>(), data_test::settingsFor(2, 'a'));
    });
    EXPECT_NE(error.find("missing-dir/out.txt"), std::string::npos) << error;
  }
}

TEST(DataConversions, MidicentsDecibelsAndPhaseAdvance) {
  // Results are cut down to whole midicents, not rounded: 466.16 Hz lies just under 7000 and gives
  // 6999. An octave is 1200, so 880 Hz gives 6900 + 1200 = 8100. Zero and negative frequencies
  // give 0 instead of reaching the logarithm.
  const std::pair<float, float> midi[] = {{440.0f, 6900.0f}, {880.0f, 8100.0f},  {220.0f, 5700.0f},
                                          {0.0f, 0.0f},      {466.16f, 6999.0f}, {-5.0f, 0.0f}};
  for (const auto& m : midi) EXPECT_EQ(freqToMidicent(m.first), m.second) << m.first;
  // Silence maps to a fixed -400 dB, because the logarithm of zero has no finite value.
  EXPECT_EQ(amplitudeToDb(0.0f), -400.0f);
  EXPECT_FLOAT_EQ(amplitudeToDb(0.1f), -20.0f);
  // A phase advance of exactly k*c/s gives k*c, and the phase is remembered.
  const float s = 1000.0f / (2.0f * 3.14159265f * 64.0f);
  const float c = 1000.0f / 16.0f;
  float previous = 0.25f;
  const float advance = 3.0f * c / s;
  // Here c is 62.5, so the target is 187.5 and the full advance is 12 turns. One turn is taken off
  // the phase, and the function must restore it from the bin number 3; leaving it out would give a
  // result 15.625 too low, far outside the tolerance.
  const float phase = static_cast<float>(0.25 + advance - 2.0 * 3.141592653589793);
  EXPECT_NEAR(phaseAdvanceToFreq(phase, &previous, s, c, 3), 3.0f * c, 1e-3);
  EXPECT_EQ(previous, phase);
  float p2 = 0.0f;
  // The pair (0, 1) has an angle of a quarter turn, and with scale 1, offset 0 and a previous
  // phase of 0 that angle, pi / 2, is the result.
  EXPECT_NEAR(phaseDiffToFreq(0.0f, 1.0f, &p2, 1.0f, 0.0f, 0), 1.5707963f, 1e-6);
}

}  // namespace

namespace {

// The search resumes one character after each hit, so overlapping occurrences are counted too.
int countOf(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

// Lines of one kind of writer must not leak into another's report: the f0, transient and voicing
// writers leave out the index range that the base writer prints.
TEST(DataOutputPrintOut, EachWriterPrintsItsOwnLines) {
  struct Case {
    const char* name;
    data_test::WriterMaker make;
    DataOutputSettings settings;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  DataOutputSettings f0 = data_test::settingsFor(5, 's');
  f0.f0Columns = 3;
  DataOutputSettings base = data_test::settingsFor(3, 'a');
  base.averageMode = 2;
  base.averageSegments = "1 2";
  DataOutputSettings transient = data_test::settingsFor(7, 's');
  transient.transientMode = 5;
  const Case cases[] = {
      {"f0",
       data_test::maker<Ocanal_Data_F0>(),
       f0,
       {"oca-data-f0:moduletype", "ocanal:filename"},
       {"ocanal-data:format", "ocanal-data:indexMin"}},
      {"base",
       data_test::baseMaker(),
       base,
       {"ocanal-data:moduletype", "ocanal-data:ascii", "ocanal-data:indexMax"},
       {"oca-data-f0:moduletype"}},
      {"transient",
       data_test::maker<Ocanal_Data_Transient>(),
       transient,
       {"oca-data-transient:transient-mode-trans-extended"},
       {"ocanal-data:indexMin", "ocanal-data:format"}},
      {"voicing",
       data_test::maker<Ocanal_Data_Vuf>(),
       data_test::settingsFor(8, 's'),
       {"oca-data-vuf:moduletype", "ocanal:filename"},
       {"ocanal-data:indexMin"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    DataRig rig(1, dir.file("out.data"));
    rig.build(c.make, c.settings);
    // Capturing begins after the build, so that only the output of printInfo is counted.
    trv_test::PrintCapture capture;
    rig.modules[0]->printInfo();
    const std::string printed = capture.take();
    for (const char* key : c.present) {
      const std::string text = getMessage(key);
      // The text up to the colon serves as the label, since the values printed after it vary.
      // Exactly one hit is required, which also catches a line printed twice.
      const std::string label = text.substr(0, text.find(':'));
      EXPECT_EQ(countOf(printed, label), 1) << c.name << " " << key << "\n" << printed;
    }
    for (const char* key : c.absent) {
      const std::string text = getMessage(key);
      // The absent label runs up to the first conversion, as a printed line would have that part
      // replaced by a value.
      const std::string label = text.substr(0, text.find('%'));
      EXPECT_EQ(printed.find(label), std::string::npos) << c.name << " " << key;
    }
    if (std::strcmp(c.name, "f0") == 0) {
      EXPECT_NE(printed.find("3 columns"), std::string::npos);
    }
    if (std::strcmp(c.name, "base") == 0) {
      EXPECT_NE(printed.find("averaging segment 1"), std::string::npos) << printed;
    }
    rig.finish();
  }
}

}  // namespace

namespace {

// Builds the writers straight from a handle, without the rig, to check that the factories carry
// the handle's fields over. The same rules apply as for direct settings: limits 4 and 2 arrive as
// 2 and 4, and "t freq score" splits into one lead and two value columns.
TEST(DataOutputSettings, FactoriesReadTheCommandLineSettingsOfTheHandle) {
  ScratchDir dir;
  io_test::loadEngineMessages();
  P_handle h;
  h.numChannels = 1;
  h.output[0].name = dir.file("f0.txt");
  h.dataOutputKind = 5;
  h.reader.dataOutputText = true;
  h.reader.dataOutputColumns = std::string("t freq score");
  h.reader.dataOutputIndexMin = 4;
  h.reader.dataOutputIndexMax = 2;
  h.reader.f0OutputMode = 3;
  h.commandLine = "trv -Af0 -Oa";
  std::unique_ptr<Module> m(new_oca_data_f0(&h, 0));
  // The cast is unchecked and relies on the factory returning exactly this writer type.
  auto& w = static_cast<Ocanal_Data_F0&>(*m);
  EXPECT_TRUE(w.ascii);
  EXPECT_FALSE(w.sdif);
  EXPECT_EQ(w.dataKind, 5);
  EXPECT_EQ(w.valueColumns.size(), 2u);
  EXPECT_EQ(w.leadColumns.size(), 1u);
  EXPECT_EQ(w.indexMin, 2);
  EXPECT_EQ(w.indexMax, 4);
  EXPECT_EQ(w.commandLine, "trv -Af0 -Oa");
  // The text writer already has its file open once construction is over; the SDIF writer below
  // leaves this member null.
  EXPECT_NE(w.file, nullptr);
  m->finish();
  // The SDIF-only writers write SDIF whatever format flag came with them.
  h.output[0].name = dir.file("vuf.sdif");
  h.dataOutputKind = 8;
  // The handle still asks for text output from the first half of the test, which is what makes the
  // SDIF result below meaningful.
  std::unique_ptr<Module> v(new_oca_data_vuf(&h, 0));
  EXPECT_TRUE(static_cast<Ocanal_Data&>(*v).sdif);
  EXPECT_EQ(static_cast<Ocanal_Data&>(*v).file, nullptr);
}

// An SDIF output that cannot be opened must fail during the build, with a message that both says
// it concerns the data output and gives the path.
TEST(DataOutputSettings, SdifFileThatCannotBeOpenedEndsTheRun) {
  ScratchDir dir;
  DataRig rig(1, dir.file("no-such-dir/f0.sdif"));
  const std::string error = data_test::errorOf(
      [&] { rig.build(data_test::maker<Ocanal_Data_F0>(), data_test::settingsFor(5, 's')); });
  EXPECT_NE(error.find("the data output <"), std::string::npos) << error;
  EXPECT_NE(error.find("no-such-dir/f0.sdif"), std::string::npos) << error;
}

}  // namespace
