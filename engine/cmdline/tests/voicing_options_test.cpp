/*
 * Checks the options that deal with voiced and unvoiced sound: refusals with their full texts, the
 * frequency range, the sets of replaced partials and the values stored for both inputs. Lists,
 * ranges and slash-separated values are taken apart during reading, and parts left out get
 * defaults. Options given twice follow different rules, which the tests pin down: a later list
 * replaces the earlier one, while a lone frequency limit replaces just its own half. Each list of
 * words is read into a fresh handle, so the order of the tests does not matter.
 */
#include <cmath>
#include <string>
#include <vector>

#include "engine/cmdline/tests/reader_test_support.h"

namespace {

using namespace trv_test;

// The refusal of a -vu_remix value `value`: what is wrong, then the option's form.
std::string remixRefusal(const std::string& value, const std::string& what) {
  // The reader's refusals of this option end with the same description of its form, so the long
  // text is kept here once. Only the value and the reason differ between rows, and a change to the
  // reader's wording has to be repeated here to the letter.
  return parameterErrorText(
      "leccmd::\n", "-vu_remix " + value + ": " + what +
                        "; the option takes s[,n[,V|Fm]]: the factors of the sinusoids and of the "
                        "rest (each a number, a real-time slot @k@ or a parameter file of (time, "
                        "factor) points), then V to remix below the voiced/unvoiced frequency "
                        "only or F and a number m to remix below m times f0 only\n");
}

TEST(VoicingOptions, RefusedValuesCarryTheirKeyAndArguments) {
  struct Case {
    std::initializer_list<std::string> words;
    std::string error;
  };
  // Unlike most of the other texts, this one and the next end without a line break, and the
  // comparison is exact.
  const std::string partialTooSmall =
      parameterErrorText("leccmd::\n", "-vu_repset: partial numbers must be 1 or more");
  const std::string badRange =
      parameterErrorText("leccmd::\n",
                         "-vu_repset: a range of partials reads first:last, the first not above "
                         "the last");
  // For -vu_dem the range is judged before the bits: 12 also contains bit 4 but gets the range
  // message, while 4 lies within 0 to 11 and gets the one about the bit. For -vu_repset both the
  // largest partial and the length of the whole list are limited, so 1:9000 twice fails with 18000
  // entries although each range would fit. A value of several parts, such as 2x/1, is reported
  // together with the part that is malformed.
  const Case cases[] = {
      {{"-vu_nument", "1.5"}, keyed("leccmd:parameterrangef", 2.0, 44000.0, "-vu_nument", 1.5)},
      {{"-vu_nument", "6k"}, notNumber("-vu_nument", "6k")},
      {{"-vu_nument", "6,5"}, notNumber("-vu_nument", "6,5")},
      {{"-vu_dem", "1.0"}, notWhole("-vu_dem", "1.0")},
      {{"-vu_peakst", "2x/1"}, notWhole("-vu_peakst", "2x/1", "2x")},
      {{"-vu_dem", "4"},
       parameterErrorText("leccmd::\n", "invalid parameter bit 4 set in -vu_dem 4\n")},
      {{"-vu_dem", "12"}, keyed("leccmd:parameterranged", 0, 11, "-vu_dem", 12)},
      {{"-vu_dem", "-1"}, keyed("leccmd:parameterranged", 0, 11, "-vu_dem", -1)},
      {{"-vu_fac", "40001"}, keyed("leccmd:parameterrangef", 0.0, 40000.0, "-vu_fac", 40001.0)},
      {{"-vu_rth", "1.5"}, keyed("leccmd:parameterrangef", 0.0, 1.0, "-vu_rth", 1.5)},
      {{"-pd_minmax", "0.5"}, keyed("leccmd:parameterrangef", 1.0, HUGE_VAL, "-pd_minmax", 0.5)},
      {{"-vu_f0lim", "f0.txt"}, notNumber("-vu_f0lim", "f0.txt")},
      {{"-vu_repset", "0"}, partialTooSmall},
      {{"-vu_repset", "2:x"}, badRange},
      {{"-vu_repset", "5:2"}, badRange},  // runs backwards
      {{"-vu_repset", "1:2000000000"},
       keyed("leccmd:parameterranged", 1, 10000, "-vu_repset", 2000000000)},
      {{"-vu_repset", "1:9000,1:9000"},
       keyed("leccmd:parameterranged", 0, 10000, "-vu_repset list length", 18000)},
      {{"-vu_peakst", "1//31"}, keyed("leccmd:parameterranged", 0, 30, "-vu_peakst exponent", 31)},
      {{"-F0x"}, unknownFlag("-F0x")},
      {{"-vu_fr", "8000,2000"},
       parameterErrorText("leccmd::\n",
                          "-vu_fr 8000,2000: the second frequency (2000 Hz) lies under the first "
                          "(8000 Hz); give low,high with low under high\n")},
      {{"-vu_remix", "abc"},
       remixRefusal("abc", "'abc' is neither a number, a real-time slot nor a parameter file")},
      {{"-vu_remix", "1,x.par"},
       remixRefusal("1,x.par",
                    "'x.par' is neither a number, a real-time slot nor a parameter "
                    "file")},
      {{"-vu_remix", ",1"}, remixRefusal(",1", "the sinusoids' factor is missing")},
      {{"-vu_remix", "1,1,W"}, remixRefusal("1,1,W", "'W' is neither V nor F and a number")},
      {{"-vu_remix", "1,1,F"}, remixRefusal("1,1,F", "'F' is neither V nor F and a number")},
  };
  for (const Case& c : cases) EXPECT_EQ(readError(c.words), c.error) << *c.words.begin();
}

TEST(VoicingOptions, VoicedRange) {
  struct Case {
    std::initializer_list<std::string> words;
    float low, high;
  };
  // An upper frequency too close to the lower one is moved up by one percent: 3020 becomes 3050.2,
  // while 6000 stays. A single 20000 serves as both ends, so its upper end becomes 20200.
  const Case cases[] = {
      {{"-vu_fr", "3000,3020"}, 3000.0f, static_cast<float>(1.01 * 3020.0)},
      {{"-vu_fr", "3000,6000"}, 3000.0f, 6000.0f},
      {{"-vu_fr", "20000"}, 20000.0f, static_cast<float>(1.01 * 20000.0)},
  };
  for (const Case& c : cases) {
    auto h = readOk(c.words);
    // Exact equality works because the expected product is formed in double and then narrowed to
    // float, as the stored one must be.
    EXPECT_EQ(h->analysis[0].vuFreqRange[0], c.low);
    EXPECT_EQ(h->analysis[0].vuFreqRange[1], c.high);
  }
}

TEST(VoicingOptions, ReplacementSetsAndGain) {
  // The range 1:3 includes both ends and expands to 1, 2 and 3, followed by the single 7.
  auto h = readOk({"-vu_repset", "1:3,7"});
  EXPECT_EQ(h->analysis[0].vuRepetitionPartials, (std::vector<float>{1, 2, 3, 7}));
  EXPECT_TRUE(h->analysis[0].vuRepetition);
  // With spaces around the colon the text does not count as a range: it gives the two numbers 3
  // and 5, without 4.
  h = readOk({"-vu_repset", "2,4:6 9", "-vu_repset", "3 : 5"});  // the later list replaces
  EXPECT_EQ(h->analysis[0].vuRepetitionPartials, (std::vector<float>{3, 5}));
  // A last partial exactly one below the first gives an empty list without an error, whereas 5:2
  // in the table above is refused. The empty list also leaves the replacement off.
  h = readOk({"-vu_repset", "3:2"});
  EXPECT_TRUE(h->analysis[0].vuRepetitionPartials.empty());
  EXPECT_FALSE(h->analysis[0].vuRepetition);

  h = readOk({"-vu_rep", "0"});
  // The value is a level in dB turned into an amplitude factor, 10 to the power of value / 20: 0
  // gives 1, 6 gives about 1.995 and -6 about 0.501. A value of 0 also leaves the replacement off.
  EXPECT_EQ(h->analysis[0].vuRepetitionLimit, 1.0f);
  EXPECT_FALSE(h->analysis[0].vuRepetition);
  h = readOk({"-vu_rep", "6"});
  EXPECT_EQ(h->analysis[0].vuRepetitionLimit, static_cast<float>(std::pow(10.0, 0.3)));
  EXPECT_TRUE(h->analysis[0].vuRepetition);
  h = readOk({"-vu_rep", "-6"});
  EXPECT_NEAR(h->analysis[0].vuRepetitionLimit, 0.501f, 1e-3f);
}

TEST(VoicingOptions, StoredValues) {
  auto h = readOk({"-F0",
                   "f0.txt",
                   "-f0",
                   "g0.txt",
                   "-Vuf",
                   "v1",
                   "-vuf",
                   "v2",
                   "-vu_nument",
                   "44000",
                   "-vu_f0lim",
                   "80,800",
                   "-vu_f0lim",
                   "90",
                   "-vu_dem",
                   "11",
                   "-vu_errlev",
                   "a,b",
                   "-pd_minmax",
                   "1",
                   "-FCombineMax",
                   "-FCombineMul",
                   "-fCombineMax",
                   "-vu_remix",
                   "0.5,@3@,F2.5",
                   "-vu_res",
                   "1",
                   "-vu_peakst",
                   "100//0"});
  // The case of the first letter selects the input: -F0 and -Vuf go to the first, -f0 and -vuf to
  // the second.
  EXPECT_EQ(h->input[0].f0File, "f0.txt");
  EXPECT_EQ(h->input[1].f0File, "g0.txt");
  EXPECT_EQ(h->input[0].vufFile, "v1");
  EXPECT_EQ(h->input[1].vufFile, "v2");
  EXPECT_EQ(h->analysis[0].vuNumEntries, 44000.0f);
  // The limits are kept as text. The later 90 replaces the lower one, and the 800 from the earlier
  // 80,800 stays.
  EXPECT_EQ(h->reader.vuF0Lim[0], "90");
  EXPECT_EQ(h->reader.vuF0Lim[1], "800");
  // The value 11 is 8 + 2 + 1, the upper limit, and does not contain the refused bit 4.
  EXPECT_EQ(h->analysis[0].vuDemodulation, 11);
  EXPECT_EQ(h->reader.vuErrLev, "a,b");
  EXPECT_EQ(h->analysis[0].pdMinMax, 1.0f);
  // For the first filter -FCombineMul came after -FCombineMax and sets the mode back to 0; the
  // lower-case option affects the second filter alone.
  EXPECT_EQ(h->filterCombineMode[0], 0);
  EXPECT_EQ(h->filterCombineMode[1], 1);
  // The parts are checked while reading, but the text is stored whole.
  EXPECT_EQ(h->analysis[0].vuRemixParams, "0.5,@3@,F2.5");
  EXPECT_TRUE(h->analysis[0].vuResidual);
  EXPECT_EQ(h->analysis[0].vuPeakStatCount, 100);
  // The third part is an exponent of two, so 0 gives 1, and the 3 further down gives 8.
  EXPECT_EQ(h->analysis[0].vuPeakStatMode, 1);

  h = readOk({"-vu_peakst", "/5.5"});
  // An empty first part selects a count of 200.
  EXPECT_EQ(h->analysis[0].vuPeakStatCount, 200);
  EXPECT_EQ(h->analysis[0].vuPeakStatLevel, 5.5);
  h = readOk({"-vu_peakst", "//3"});
  // An empty middle part leaves the level at 5.
  EXPECT_EQ(h->analysis[0].vuPeakStatLevel, 5.0);
  EXPECT_EQ(h->analysis[0].vuPeakStatMode, 8);
}

}  // namespace
