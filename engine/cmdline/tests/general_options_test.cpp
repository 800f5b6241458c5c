/*
 * Tests the options that are not tied to one analysis method: counts, duplicate and oversampling
 * lists, file patterns, threads and vector paths. Refused words are compared with their full error
 * text, accepted ones with the fields they set in the handle. Several options take a value only if
 * it looks right, and a word they leave alone goes back to the reader, which may store it as the
 * output name. One withdrawn option ends the run with a KernelExit instead of a refusal.
 */
#include <string>
#include <vector>

#include "engine/cmdline/tests/reader_test_support.h"
#include "engine/core/trv_error.h"
#include "platform/processor_count.h"

namespace {

using namespace trv_test;
using trv_2_99_115::P_handle;

TEST(GeneralOptions, RefusedValuesCarryTheirKeyAndArguments) {
  struct Case {
    std::initializer_list<std::string> words;
    std::string error;
  };
  // Each bound is tried just outside here, and StoredValues accepts the limits themselves, such as
  // 128 for -parover and 100 for -synsub. Counts take digits alone, so 1e3 is no whole number, and
  // 99999999999 gets its own message because it does not fit the type, before any range is looked
  // at. A list with one bad part names the part: 8x,4 reports 8x. In -oversamp, 8/16 fails because
  // the start-up value 16 exceeds 8, and 8,16 because synthesis exceeds analysis.
  const Case cases[] = {
      {{"-dup", "1,2,3,4"}, keyed("leccmd:baddupspec", "1,2,3,4")},
      {{"-dup", "1 2"}, keyed("leccmd:baddupspec", "1 2")},
      {{"-parover", "0"}, keyed("leccmd:parameterranged", 1, 128, "-parover", 0)},
      {{"-parover", "129"}, keyed("leccmd:parameterranged", 1, 128, "-parover", 129)},
      {{"-synsub", "-1"}, keyed("leccmd:parameterranged", 0, 100, "-synsub", -1)},
      {{"-synsub", "101"}, keyed("leccmd:parameterranged", 0, 100, "-synsub", 101)},
      {{"-winn", "0"}, keyed("leccmd:parameterranged", 1, 256, "-winn", 0)},
      {{"-winn", "100000000"}, keyed("leccmd:parameterranged", 1, 256, "-winn", 100000000)},
      {{"-winn", "12abc"}, notWhole("-winn", "12abc")},
      {{"-winn", "1e3"}, notWhole("-winn", "1e3")},
      {{"-numC", "-1"}, keyed("leccmd:parameterranged", 0, 1024, "-numC", -1)},
      {{"-numC", "99999999999"}, beyondRange("-numC", "99999999999")},
      {{"-numC", "1e308"}, notWhole("-numC", "1e308")},
      {{"-numC", "2,5"}, notWhole("-numC", "2,5")},
      {{"-isdata", "x"}, keyed("leccmd:isdataerror")},
      {{"-isdata"}, keyed("leccmd:isdataerror")},
      {{"-oversamp", "8/16"},
       parameterErrorText("leccmd::\n",
                          "refuse to set analyzer oversampling for startup larger than standard "
                          "analyzer oversampling")},
      {{"-oversamp", "8,16"},
       parameterErrorText("leccmd::\n",
                          "refused to set synthesizer oversampling larger than analyzer "
                          "oversampling")},
      {{"-oversamp", "8/8,4/5"},
       parameterErrorText("leccmd::\n",
                          "refuse to set synthesizer oversampling for startup larger than "
                          "standard  synthesizer oversampling")},
      {{"-oversamp", "8,1"},
       keyed("leccmd:parameterrangef", 1.5, 64.0, "-oversamp x,minsynt,x", 1.0)},
      {{"-oversamp", "1"}, keyed("leccmd:parameterrangef", 2.0, 64.0, "-oversamp", 1.0)},
      {{"-oversamp", "abc"}, notNumber("-oversamp", "abc")},
      {{"-oversamp", "8x,4"}, notNumber("-oversamp", "8x,4", "8x")},
      {{"-oversamp", "8,4x"}, notNumber("-oversamp", "8,4x", "4x")},
      {{"-parover", "4.5"}, notWhole("-parover", "4.5")},
      {{"-resM", "300Hz"}, notNumber("-resM", "300Hz")},
      {{"-oversamp", "8,,2"},
       keyed("leccmd:parameterrangef", 3.0, 64.0, "-oversamp x,syntskip", 2.0)},
      {{"-filterFreqLimFac", "-2.5"},
       keyed("leccmd:parameterrangef", -2.0, 1e10, "-filterFreqLimFac", -2.5)},
  };
  for (const Case& c : cases) EXPECT_EQ(readError(c.words), c.error) << *c.words.begin();
}

TEST(GeneralOptions, DuplicateLists) {
  // Entries are separated by a slash or a semicolon, blanks around them are ignored, and a
  // repeated -dup appends. An entry is a time with an optional gain and third value, which default
  // to 1 and 0. The entry 0.3,0 has gain 0 and leaves no trace in the lists.
  auto h = readOk({"-dup", "0.1,0.5/0.25", "-dup", "0.3,0", "-dup", " 2,3,4 ; 5"});
  const auto& r = h->reader;
  // The first numbers are read as floats and stored as doubles, so the expected value is 0.1f;
  // comparing with the double 0.1 would fail.
  EXPECT_EQ(r.dup, (std::vector<double>{0.1f, 0.25f, 2.0, 5.0}));
  EXPECT_EQ(r.dupGain, (std::vector<float>{0.5f, 1.0f, 3.0f, 1.0f}));
  EXPECT_EQ(r.dupValue3, (std::vector<double>{0.0, 0.0, 4.0, 0.0}));
}

TEST(GeneralOptions, OversamplingLists) {
  struct Case {
    const char* word;
    double expected[5];  // analysis, its start-up, synthesis, its start-up, skip
  };
  // Missing fields are derived from those given. For 8/2,4 the synthesis start-up is the analysis
  // start-up scaled by synthesis over analysis: 2 * 4 / 8 = 1. The skip value is 1.33 times the
  // analysis value but at least 6: 8 gives 10.64, while 4 would give 5.32 and ends at 6. A
  // start-up of -1 is kept for analysis, and the synthesis start-up then equals the synthesis
  // value.
  const Case cases[] = {
      {"8", {8, 8, 8, 8, 1.33 * 8}},
      {"4", {4, 4, 4, 4, 6}},
      {"8/4,,6", {8, 4, 8, 4, 6}},
      {"8/-1", {8, -1, 8, 8, 1.33 * 8}},
      {"8,4,3/2", {8, 2, 8, 2, 1.33 * 8}},
      {"64.00005", {64.00005, 64.00005, 64.00005, 64.00005, 1.33 * 64.00005}},
      {"8,4", {8, 8, 4, 4, 1.33 * 8}},
      {"8/2,4", {8, 2, 4, 1, 1.33 * 8}},
  };
  for (const Case& c : cases) {
    auto h = readOk({"-oversamp", c.word});
    const auto& r = h->reader;
    const double got[5] = {h->oversampling, r.oversampStartup, r.oversampSynth,
                           r.oversampSynthStartup, r.oversampSynthSkip};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(got[i], c.expected[i]) << c.word << " #" << i;
  }
}

TEST(GeneralOptions, StoredValues) {
  // One long command line, which also shows that no option swallows the word belonging to the
  // next. Sound counts as S, since only its first letter decides, and the second -isdata adds the
  // other input without clearing the first.
  auto h = readOk({"-ns",
                   "-numC",
                   "2",
                   "-info",
                   "0",
                   "-meta",
                   "3",
                   "-isdata",
                   "Sound",
                   "-isdata",
                   "s",
                   "-ramp",
                   "-resM",
                   "300",
                   "-resS",
                   "90",
                   "-parover",
                   "128",
                   "-filterFreqLimFac",
                   "-2",
                   "-inplace",
                   "-mixlist",
                   "a,b,c",
                   "-nmt",
                   "-syntr",
                   "-synsub",
                   "100",
                   "-memfullfft",
                   "-memfft",
                   "-filepat",
                   "x=1,,2::y=3",
                   "-ofilepat",
                   "o=4,",
                   "-winn",
                   "1",
                   "-logfile",
                   "log.txt",
                   "-quiet",
                   "-norm",
                   "3"});
  EXPECT_TRUE(h->reader.ns[0] && h->reader.ns[1]);
  EXPECT_EQ(h->numChannels, 2);
  EXPECT_FALSE(h->output[0].info);
  EXPECT_TRUE(h->output[0].meta);
  EXPECT_TRUE(h->dataInput[0] && h->dataInput[1]);
  EXPECT_TRUE(h->reader.ramp);
  EXPECT_EQ(h->synthesis.resM, 300.0);
  EXPECT_EQ(h->synthesis.resS, 90.0);
  EXPECT_EQ(h->input[1].parOver, 128);
  EXPECT_EQ(h->filterFreqLimFac, -2.0f);
  EXPECT_EQ(h->output[0].inPlace, 1);
  EXPECT_EQ(h->reader.mixlist[0], "a");
  // Only the first comma splits this list; the rest stays together.
  EXPECT_EQ(h->reader.mixlist[1], "b,c");
  EXPECT_EQ(h->synthesis.threadLimit, 1);
  EXPECT_TRUE(h->analysis[0].synthesisOfTransients);
  EXPECT_EQ(h->synthesis.synSub, 100);
  EXPECT_EQ(h->memInputKind, 2);
  EXPECT_EQ(h->input[0].filePattern, "x");
  // An empty piece between two commas is kept as an entry, whereas the trailing comma in o=4, adds
  // none.
  EXPECT_EQ(h->input[0].filePatterns, (std::vector<std::string>{"1", "", "2"}));
  EXPECT_EQ(h->input[1].filePattern, "y");
  EXPECT_EQ(h->input[1].filePatterns, (std::vector<std::string>{"3"}));
  EXPECT_EQ(h->reader.ofilepat, "o");
  EXPECT_EQ(h->output[0].filePatterns, (std::vector<std::string>{"4"}));
  EXPECT_EQ(h->numWindowSizes[0], 1);
  EXPECT_EQ(h->numWindowSizes[1], 1);
  EXPECT_EQ(h->output[0].normalise[0], 1);
  EXPECT_EQ(h->reader.normLevel, 3.0f);

  h = readOk({"-filepat", "::y", "-memana"});
  // With nothing before the colons the first input keeps the whole word, colons included, while
  // the second gets the part after them.
  EXPECT_EQ(h->input[0].filePattern, "::y");
  EXPECT_EQ(h->input[1].filePattern, "y");
  EXPECT_EQ(h->memInputKind, 3);
  EXPECT_TRUE(h->dataInput[0]);
}

TEST(GeneralOptions, OptionalValuesAreTakenOnlyInTheirForm) {
  // -norm takes digits and points only; -mt digits only. A taken word is read whole: an empty
  // one is no number.
  EXPECT_EQ(readError({"-norm", ""}), notNumber("-norm", ""));
  EXPECT_EQ(readError({"-norm", "3.1.2"}), notNumber("-norm", "3.1.2"));
  // The letters keep 3dB from being taken as a level, so the level stays 0.
  auto h = readOk({"-norm", "3dB"});  // not taken: the word becomes the output name
  EXPECT_EQ(h->reader.normLevel, 0.0f);
  EXPECT_EQ(h->synthesis.outputArg, "3dB");
  EXPECT_EQ(readError({"-mt", ""}), notWhole("-mt", ""));
  h = readOk({"-mt", "x"});
  // Without a number -mt allows as many threads as there are logical processors.
  EXPECT_EQ(h->synthesis.threadLimit, platform::logicalProcessorCount());
  EXPECT_EQ(h->synthesis.outputArg, "x");
}

TEST(GeneralOptions, VectorPathsCanOnlyBeSwitchedOff) {
  for (int n : {0, 1, 2, 3}) {
    // A handle the reader has not touched shows what this machine offers, so the expectations hold
    // on any processor. Bit 2 of the value switches off the two support flags and bit 1 the two
    // simple ones: 1 leaves support alone, 3 clears all four.
    P_handle probed;
    auto h = readOk({"-nvec", std::to_string(n)});
    EXPECT_EQ(h->sseSupport, probed.sseSupport && (n & 2) == 0) << n;
    EXPECT_EQ(h->sse2Support, probed.sse2Support && (n & 2) == 0) << n;
    EXPECT_EQ(h->sseSimple, probed.sseSimple && (n & 1) == 0) << n;
    EXPECT_EQ(h->sse2Simple, probed.sse2Simple && (n & 1) == 0) << n;
  }
  // A negative value has every bit set: all off, never on.
  auto h = readOk({"-nvec", "-1"});
  EXPECT_FALSE(h->sseSupport || h->sse2Support || h->sseSimple || h->sse2Simple);
}

TEST(GeneralOptions, WithdrawnResamplerWindowEndsTheRun) {
  loadMessages();
  // The second word shows that a longer word beginning with -resW ends the run in the same way.
  for (const char* word : {"-resW", "-resWx"}) {
    P_handle h;
    Args args({word});
    try {
      trv_2_99_115::readCommandLine(args.argc(), args.argv(), h, false);
      ADD_FAILURE() << word;
    } catch (const trv_2_99_115::KernelExit& e) {
      EXPECT_EQ(e.getCode(), -42);
      // Searches for the message instead of comparing, because the exception text may hold more
      // than the message.
      EXPECT_NE(std::string(e.what()).find(trv_2_99_115::getMessage("leccmd:reswindow")),
                std::string::npos);
    }
  }
}

}  // namespace
