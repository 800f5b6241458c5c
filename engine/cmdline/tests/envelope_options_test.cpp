/*
 * Tests how the envelope options split their words and which track each piece reaches. A double
 * colon separates the first track from the second, commas separate the parts within a track, and
 * what a missing piece means differs from option to option. Each test reads a command line and
 * inspects the handle, or compares the refusal text when the words are not accepted.
 */
#include <string>

#include "engine/cmdline/tests/reader_test_support.h"

namespace {

using namespace trv_test;

TEST(EnvelopeOptions, RefusedWords) {
  EXPECT_EQ(readError({"-envscal-foo", "x"}), unknownFlag("-envscal-foo"));
  EXPECT_EQ(readError({"-envscal"}), missing("-envscal"));
  // -1 starts with a dash, so it is not taken as the value and the option counts as having none.
  EXPECT_EQ(readError({"-envpl", "-1"}), missing("-envpl"));
  // The value is held as a float before it goes into the message as a double, so the expected
  // number has to pass through 2.01f; the double 2.01 is a slightly different number.
  EXPECT_EQ(readError({"-envf0sc", "2.01"}),
            keyed("leccmd:parameterrangef", 0.0, 2.0, "-envf0sc", static_cast<double>(2.01f)));
  EXPECT_EQ(readError({"-envf0sc", "-0.1"}),
            keyed("leccmd:parameterrangef", 0.0, 2.0, "-envf0sc", static_cast<double>(-0.1f)));
  // Not taken by the whole-word option: it reaches the letter e, whose bound it is not.
  EXPECT_EQ(readError({"-envorderx"}), unknownFlag("-envorderx"));
  EXPECT_EQ(readError({"-envrdx", "a"}), unknownFlag("-envrdx"));
}

TEST(EnvelopeOptions, TrackSplitsAndCommaChains) {
  // Both options write the same text field. -envf0max ::300 has nothing before the colons, so the
  // first track keeps 40 from -envorder while the second changes from 60 to 300 and is marked as a
  // maximal f0. -lpcorder 20, without colons, reaches the first track only.
  auto h = readOk({"-envorder", "40::60", "-envf0max", "::300", "-lpcorder", "20"});
  // This reference points into the handle that h holds now. Once h is assigned again it must not
  // be used, which is why a new one is taken below.
  const auto& e = h->reader.envelope;
  EXPECT_EQ(e[0].orderOrF0Max, "40");
  EXPECT_FALSE(e[0].f0MaxGiven);
  EXPECT_EQ(e[1].orderOrF0Max, "300");
  EXPECT_TRUE(e[1].f0MaxGiven);
  EXPECT_EQ(e[0].orderText, "20");
  EXPECT_EQ(e[1].orderText, "");

  h = readOk({"-envscal", "a,b::c,d", "-envrd", "a,1::b,0", "-envgl", "p,q,r,1", "-envglnew",
              "x,y::z", "-envrdnew", "a::b", "-envwarp", "w", "-envrd_par", "rp"});
  const auto& f = h->reader.envelope;
  EXPECT_EQ(f[0].scal, "a");
  EXPECT_EQ(f[0].scalSecond, "b");
  EXPECT_EQ(f[1].scal, "c");
  EXPECT_EQ(f[1].scalSecond, "d");
  EXPECT_EQ(f[0].rd, "a");
  EXPECT_EQ(f[1].rd, "b");
  EXPECT_FALSE(f[1].rdSwitch);
  EXPECT_EQ(f[0].gl[0], "p");
  EXPECT_EQ(f[0].gl[1], "q");
  EXPECT_EQ(f[0].gl[2], "r");
  EXPECT_TRUE(f[0].rdSwitch);
  EXPECT_EQ(f[0].glNew[0], "x");
  EXPECT_EQ(f[0].glNew[1], "y");
  EXPECT_EQ(f[1].glNew[0], "z");
  EXPECT_EQ(f[0].rdNew, "a");
  EXPECT_EQ(f[1].rdNew, "b");
  EXPECT_EQ(f[0].warp, "w");
  EXPECT_EQ(h->reader.envrdPar, "rp");

  // An empty piece before the colons leaves the text of the first track empty.
  h = readOk({"-envscal", "::c"});
  EXPECT_EQ(h->reader.envelope[0].scal, "");
  EXPECT_EQ(h->reader.envelope[1].scal, "c");
  // Parts missing from the comma chain stay empty.
  h = readOk({"-envgl", "p"});
  EXPECT_EQ(h->reader.envelope[0].gl[0], "p");
  EXPECT_EQ(h->reader.envelope[0].gl[1], "");
}

TEST(EnvelopeOptions, ScalingModes) {
  struct Case {
    const char* word;
    int mode;
    double dl;
  };
  // The letters after the dash choose the mode, and the bare option has mode 0 like pw. Only dl
  // carries a number, and only after a comma: -envscal-dl,300 gives 300, while -envscal-dlx keeps
  // mode 3 with the default 700.
  const Case cases[] = {{"-envscal-dl,300", 3, 300}, {"-envscal-dl", 3, 700},
                        {"-envscal-dlx", 3, 700},    {"-envscal-pw", 0, 700},
                        {"-envscal-en", 1, 700},     {"-envscal-ml", 2, 700},
                        {"-envscal", 0, 700}};
  for (const Case& c : cases) {
    auto h = readOk({c.word, "x"});
    // The mode goes to both tracks, although the text x names no second one.
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(h->reader.envelope[t].scalMode, c.mode) << c.word;
      EXPECT_EQ(h->reader.envelope[t].scalDl, c.dl) << c.word;
    }
  }
}

TEST(EnvelopeOptions, SwitchesAndNumbers) {
  struct EnvpCase {
    std::initializer_list<std::string> words;
    bool first, second;
    std::string output;  // the output name: a word -envp left to the loop
  };
  // Without a value the switch is on for both tracks, and a single 0 turns both off. Once colons
  // are present, an empty side is off. The word 2 is not accepted as a value, so the switch stays
  // on and 2 is read as the output name.
  const EnvpCase envp[] = {
      {{"-envp"}, true, true, "stdout"},          {{"-envp", "0"}, false, false, "stdout"},
      {{"-envp", "1::0"}, true, false, "stdout"}, {{"-envp", "::1"}, false, true, "stdout"},
      {{"-envp", "1::"}, true, false, "stdout"},  {{"-envp", "2"}, true, true, "2"},
  };
  for (const EnvpCase& c : envp) {
    auto h = readOk(c.words);
    EXPECT_EQ(h->reader.envelope[0].envp, c.first) << c.words.size();
    EXPECT_EQ(h->reader.envelope[1].envp, c.second) << c.words.size();
    EXPECT_EQ(h->synthesis.outputArg, c.output);
  }
  auto h = readOk({"-envpl", "1::0"});
  EXPECT_TRUE(h->reader.envelope[0].envpl);
  EXPECT_FALSE(h->reader.envelope[1].envpl);
  h = readOk({"-envpl", "::1"});
  EXPECT_FALSE(h->reader.envelope[0].envpl);
  EXPECT_TRUE(h->reader.envelope[1].envpl);

  // With nothing before the colons the first track keeps its default 513; a number without colons,
  // as in the last case, also reaches the second track.
  h = readOk({"-envmo", "::3"});
  EXPECT_EQ(h->analysis[0].envModel, 513);
  EXPECT_EQ(h->analysis[1].envModel, 3);
  h = readOk({"-envmo", "2::3"});
  EXPECT_EQ(h->analysis[0].envModel, 2);
  h = readOk({"-envmo", "4"});
  EXPECT_EQ(h->analysis[1].envModel, 4);

  struct TrCase {
    const char* word;
    float value;
    bool hz;
  };
  for (const TrCase& c :
       {TrCase{"300Hz", 300, true}, TrCase{"300hz", 300, true}, TrCase{"300", 300, false}}) {
    h = readOk({"-envtr", c.word});
    EXPECT_EQ(h->reader.envtr, c.value) << c.word;
    EXPECT_EQ(h->reader.envtrHz, c.hz) << c.word;
  }
  // The unit needs a number in front of it and nothing behind it.
  EXPECT_EQ(readError({"-envtr", "Hz"}), notNumber("-envtr", "Hz"));
  EXPECT_EQ(readError({"-envscal-dl,7x", "a"}), notNumber("-envscal-dl", "7x"));
  EXPECT_EQ(readError({"-envtr", "300Hzx"}), notNumber("-envtr", "300Hzx"));
  // For a split word the refusal carries the whole word and also the piece that failed.
  EXPECT_EQ(readError({"-envmo", "2x::3"}), notWhole("-envmo", "2x::3", "2x"));
  EXPECT_EQ(readError({"-envpl", "1x"}), notWhole("-envpl", "1x"));
  // The upper limit of -envf0sc is included: 2 is stored, whereas 2.01 is refused in the first
  // test.
  h = readOk({"-envglmrk", "2", "-truelpc", "-envf0sc", "2"});
  EXPECT_TRUE(h->reader.envelope[0].glmrk && h->reader.envelope[1].glmrk);
  EXPECT_EQ(h->analysis[1].trueLpc, 1);
  EXPECT_EQ(h->analysis[0].envF0Scale, 2.0f);
}

}  // namespace
