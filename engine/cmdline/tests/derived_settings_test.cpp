/*
 * Covers the settings that the reader works out from several options together, after or besides
 * storing the words themselves. Each test reads a command line with readOk and looks at the
 * resulting handle, often adding one option at a time to show which combination changes a field.
 * Values for the second track matter as much as those for the first, since many of them are copied
 * from it or filled in by default.
 */
#include <string>
#include <vector>

#include "engine/cmdline/tests/reader_test_support.h"

namespace {

using namespace trv_test;

TEST(DerivedSettings, EnvelopeScalingDefaults) {
  struct Case {
    std::initializer_list<std::string> words;
    const char* second;
  };
  // The second value is a text and is compared as one. Left out, it depends on the method and on
  // the -no form: -Alpc gives 0 and -Afft gives 1, and -envscal-no turns 0 into 1 for -Alpc. A
  // value written after the comma, as in x,7, takes the place of the default.
  const Case cases[] = {
      {{"-Alpc", "-envscal", "x"}, "0"},    {{"-Afft", "-envscal", "x"}, "1"},
      {{"-Alpc", "-envscal-no", "x"}, "1"}, {{"-envscal-no", "x"}, "0"},
      {{"-envscal", "x,7"}, "7"},
  };
  for (const Case& c : cases) {
    auto h = readOk(c.words);
    EXPECT_EQ(h->reader.envelope[0].scalSecond, c.second) << *c.words.begin();
  }
}

TEST(DerivedSettings, WindowCurvesAndMaxima) {
  // The later -M wins completely: a window in seconds fills the curve and sets the sample count to
  // 0. A window in samples does the reverse, with 0.0 in the curve and 2048 as the count.
  auto h = readOk({"-M2048", "-M0.05s"});
  EXPECT_EQ(points(*h, trv_2_99_115::eWindowSize), (Points{{0, 0.05}}));
  EXPECT_EQ(h->reader.windowSamples[0], 0);
  EXPECT_GE(h->reader.maxWindowSeconds[0], 0.05);
  h = readOk({"-M2048"});
  EXPECT_EQ(points(*h, trv_2_99_115::eWindowSize), (Points{{0, 0.0}}));
  EXPECT_EQ(h->reader.windowSamples[0], 2048);
  // Only -M for the first track was given, yet the maximum of the second track follows it.
  EXPECT_EQ(h->reader.maxWindowSamples[1], 2048);
  h = readOk({"-M4096", "-a"});  // the second track takes the first one's window
  EXPECT_EQ(h->reader.windowSamples[1], 4096);
}

TEST(DerivedSettings, FilterTextsReachEveryRequest) {
  // -avsfac comes before and between the two filters. Both requests end with 0.7, so the last text
  // counts for filters named earlier too, and -avdet, given after both, reaches them as well.
  auto h = readOk({"-avgamma", "2", "-avsfac", "0.5", "-Fbande", "a.txt", "-fbande", "b.txt",
                   "-avsfac", "0.7", "-avdet", "d"});
  for (int track = 0; track < 2; ++track) {
    // at(0) throws when a track has no request, so a lost filter fails the test instead of reading
    // past the end.
    const auto& request = h->reader.filterRequests[track].at(0);
    EXPECT_EQ(request.value, 2);
    EXPECT_EQ(request.texts[0], "0.7");
    EXPECT_EQ(request.texts[1], "");
    EXPECT_EQ(request.texts[4], "d");
  }
}

TEST(DerivedSettings, TranspositionModesAndFrameOutput) {
  // With mode 2, -trans alone switches on neither dilation nor transposition. Adding -transnc 0
  // switches on the transposition, adding -D2 the dilation.
  auto h = readOk({"-transmo", "2", "-trans", "100"});
  EXPECT_EQ(h->reader.mTransposeMode, 2);
  EXPECT_FALSE(h->reader.dilationOn || h->reader.transpositionOn);
  h = readOk({"-transmo", "2", "-trans", "100", "-transnc", "0"});
  EXPECT_TRUE(h->reader.transpositionOn);
  h = readOk({"-transmo", "2", "-trans", "100", "-D2"});
  EXPECT_TRUE(h->reader.dilationOn);
  // -transenv moves the envelope alone: the sound stays at 0 and the envelope curve gets the
  // opposite sign, -300. -transke 300 puts 300 into the transposition curve itself.
  h = readOk({"-transenv", "300"});
  EXPECT_EQ(points(*h, trv_2_99_115::eTranspose), (Points{{0, 0}}));
  EXPECT_EQ(points(*h, trv_2_99_115::eTransposeKe), (Points{{0, -300}}));
  h = readOk({"-transke", "300"});
  EXPECT_EQ(points(*h, trv_2_99_115::eTranspose), (Points{{0, 300}}));

  // The frame output turns synthesis off again despite -Z and moves the transposition from its
  // usual switch to dataFrameTransposition.
  h = readOk({"-Z", "-trans", "100", "-OF", "--data_frame"});
  EXPECT_FALSE(h->reader.transpositionOn);
  EXPECT_EQ(h->synthesisOn, 0);
  EXPECT_TRUE(h->reader.dataFrameTransposition);
  EXPECT_EQ(h->reader.dataCode, 2048);  // set by the dilation of -trans, kept
  h = readOk({"-ON", "--data_frame"});
  EXPECT_EQ(h->reader.dataCode, 1024);  // 512 becomes 1024
}

TEST(DerivedSettings, SpectrumCodesRangesCopiesAndDefaults) {
  auto h = readOk({"-D2"});
  EXPECT_EQ(h->reader.dataCode, 2048);
  h = readOk({"-D2", "-Pn"});
  EXPECT_EQ(h->reader.dataCode, 1024);
  h = readOk({"-s", "b.aif", "-Afreeze", "3"});
  EXPECT_EQ(h->reader.dataCode, 1024);  // cross mixing without -P: rule A gives 1024
  EXPECT_EQ(h->reader.dataCode2, 2048);
  h = readOk({"-OS4"});
  EXPECT_EQ(h->reader.dataCode, 1024);

  // With positions read from a file, -B1.5 and -E2.5 have no effect: the start is 0 and the end is
  // 2^62, a power of two that a double holds exactly.
  h = readOk({"-Ipos", "marks.txt", "-B1.5", "-E2.5", "-Z"});
  EXPECT_EQ(h->reader.startTime[0], 0.0);
  EXPECT_EQ(h->reader.endTime[0], 4611686018427387904.0);
  EXPECT_EQ(h->reader.startSample[0], 0);
  EXPECT_TRUE(h->reader.posStepOutput);

  h = readOk({"-N1024", "-s", "b.aif"});
  EXPECT_EQ(h->analysis[1].fftSizeArg, 1024);
  h = readOk({"-isdata", "S"});
  EXPECT_EQ(h->analysis[0].fftSizeArg, -1);
  h = readOk({"-R44100", "-imem"});
  EXPECT_EQ(h->reader.inputRate[1], 44100.0);

  // Without -oversamp the synthesis oversampling depends on other options: 7 under -ns, 6 under
  // -shape 4.
  h = readOk({"-ns"});
  EXPECT_EQ(h->reader.oversampSynth, 7.0);
  EXPECT_EQ(h->reader.oversampSynthSkip, 10.0);
  h = readOk({"-shape", "4"});
  EXPECT_EQ(h->reader.oversampSynth, 6.0);

  struct EnvpCase {
    const char* mixer;
    bool second;
  };
  // -envp 0 switches the flag off for both tracks, but the mixers -Gmul and -Gpmul switch it on
  // again for the second; -Gamul and -Gadd leave it off.
  for (const EnvpCase& c : {EnvpCase{"-Gmul", true}, EnvpCase{"-Gpmul", true},
                            EnvpCase{"-Gamul", false}, EnvpCase{"-Gadd", false}}) {
    h = readOk({"-s", "b.aif", c.mixer, "-envp", "0"});
    EXPECT_EQ(h->reader.envelope[1].envp, c.second) << c.mixer;
  }
}

}  // namespace
