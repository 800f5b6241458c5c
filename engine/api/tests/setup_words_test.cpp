// The engine command lines of the transformation set-ups, word by word, and their slot numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/api/setup/transform_setup.h"
#include "engine/core/trv_error.h"

using namespace trv_2_99_115;

namespace {

using WordList = std::vector<std::string>;

// Value-initialising the record first leaves the rates, flags and channel list that are not set
// here at their empty defaults. Tests switch on only what they examine, and a test that needs a
// second rate sets processingRate itself.
BasicProcessingParams plainBasic(int channels = 1) {
  BasicProcessingParams b{};
  b.windowType = 2;
  b.windowSize = 1024;
  b.oversamplingSteps = 0;
  b.inputRate = 44100;
  b.channels = channels;
  b.transpositionMode = eTransNone;
  return b;
}

// The three factors end up in one word, "4.000000/4.000000,,5.000000": the first two are joined by
// a slash and the third follows two commas. The first two are equal, so this record cannot show
// which of them lands on which side of the slash.
const OSControlParams kOs{4.0, 4.0, 5.0};

// ---- Plain transposition and stretch

struct TransformCase {
  // The fields are filled by position in the table below, so their order must match the
  // initialisers. An outRate of 0 means that no output rate was asked for, and no -H word is
  // expected then.
  const char* name;
  int channels, window, steps, rate, outRate;
  bool ics;
  WordList words;
};

// The whole list is compared, so a moved, added or reformatted word fails the test. In the first
// row the window of 1000 rounds up to 1024 and two further doublings give -N4096. The -H word is
// expected only when the output rate is set and differs from the input rate: 48000 against 44100
// writes it, 22050 against 22050 does not.
TEST(SetupWords, TransformWordListsAreExact) {
  const std::vector<TransformCase> cases = {
      {"stereo with inter-channel sync",
       2,
       1000,
       2,
       44100,
       0,
       true,
       {"trv",     "-A",    "-resS",    "50",     "-Z", "-N4096",    "-M1000",   "-nmt",  "-quiet",
        "-Imem",   "-P1",   "-D1",      "-numC",  "2",  "-oversamp", "4.000000", "-icps", "1500",
        "-R44100", "-resM", "1.500000", "-trans", "0",  "-transmo",  "2",        "--"}},
      {"mono ignores the sync, other output rate",
       1,
       3,
       0,
       44100,
       48000,
       true,
       {"trv",       "-A",       "-resS",   "50",      "-Z",    "-N4",      "-M3",
        "-nmt",      "-quiet",   "-Imem",   "-P1",     "-D1",   "-numC",    "1",
        "-oversamp", "4.000000", "-R44100", "-H48000", "-resM", "1.500000", "-trans",
        "0",         "-transmo", "2",       "--"}},
      {"output rate equal to the input rate",
       1,
       1024,
       0,
       22050,
       22050,
       false,
       {"trv",     "-A",    "-resS",    "50",     "-Z",    "-N1024",   "-M1024",    "-nmt",
        "-quiet",  "-Imem", "-P1",      "-D1",    "-numC", "1",        "-oversamp", "4.000000",
        "-R22050", "-resM", "1.500000", "-trans", "0",     "-transmo", "2",         "--"}},
  };
  for (const TransformCase& c : cases) {
    // The arguments that are the same for each row are fixed here: 1.5 comes back as the -resM
    // value and 4.0 as the -oversamp value, both with six decimals.
    const ArgList a =
        transformArgs(c.channels, c.window, c.steps, c.rate, c.outRate, 1.5, 4.0, 1, c.ics, 2);
    EXPECT_EQ(a.words(), c.words) << c.name;
    // The words hold literal values and no "@n@" placeholder, so the counter that hands out
    // run-time slots must not have moved.
    EXPECT_EQ(a.slotCounter, 0) << c.name;
  }
}

TEST(SetupWords, VomtrelWordListsAreExact) {
  // An output rate equal to the input rate gives no -H word, and one channel gives no -icps pair.
  EXPECT_EQ(vomtrelArgs(1, 2048, 0, 44100, 44100, 4.0, 1, 0, 1, 1).words(),
            (WordList{"trv",       "-A",       "-Z",      "-N2048", "-M2048", "-nmt",     "-quiet",
                      "-Imem",     "-P0",      "-D1",     "-numC",  "1",      "-sync_pc", "1",
                      "-oversamp", "4.000000", "-R44100", "-shape", "1",      "--"}));
  // Here 1000 rounds up to 1024 and one doubling gives -N2048, while 32000 against 44100 brings in
  // -H32000. The two channels add -icps 1500. The 7 that is passed appears nowhere in the words,
  // so it acts as a switch and is not printed as a number.
  EXPECT_EQ(vomtrelArgs(2, 1000, 1, 44100, 32000, 2.0, 0, 7, 1, 0).words(),
            (WordList{"trv", "-A", "-Z", "-N2048", "-M1000", "-nmt", "-quiet", "-Imem", "-P1",
                      "-D1", "-numC", "2", "-oversamp", "2.000000", "-icps", "1500", "-R44100",
                      "-H32000", "--"}));
}

TEST(SetupWords, FftSizesAndRefusedNumbers) {
  // The size is the smallest power of two that is not below the window, doubled once per step:
  // 1000 becomes 1024, and two steps make it 4096. A window that is already a power of two stays
  // as it is (4 gives 4), while one frame more than 1024 jumps to 2048.
  EXPECT_EQ(transformFftSize(1000, 0), 1024);
  EXPECT_EQ(transformFftSize(1000, 2), 4096);
  EXPECT_EQ(transformFftSize(3, 0), 4);
  EXPECT_EQ(transformFftSize(4, 0), 4);
  EXPECT_EQ(transformFftSize(1025, 0), 2048);
  // Refused are an empty window, a negative step count and results that do not fit an int. Forty
  // doublings of 1024 would be 2 to the power 50, and 2147483647 would have to round up to 2 to
  // the power 31, one more than a 32-bit int can hold.
  EXPECT_THROW(transformFftSize(0, 0), TRVError);
  EXPECT_THROW(transformFftSize(1024, -1), TRVError);
  EXPECT_THROW(transformFftSize(1024, 40), TRVError);
  EXPECT_THROW(transformFftSize(2147483647, 0), TRVError);
  EXPECT_THROW(transformArgs(0, 1024, 0, 44100, 0, 1.0, 4.0, 1, false, 2), TRVError);
  EXPECT_THROW(vomtrelArgs(1, 0, 0, 44100, 0, 4.0, 0, 0, 0, 0), TRVError);
  // The text is compared to the last character, with the prefix trv_init_transform and the closing
  // newline. The same call was already required to throw above, so this block needs no branch for
  // the case without an exception.
  try {
    transformArgs(0, 1024, 0, 44100, 0, 1.0, 4.0, 1, false, 2);
  } catch (const TRVError& e) {
    EXPECT_STREQ(e.what(), "trv_init_transform::the channel count 0 is outside 1 to 1024\n");
    EXPECT_EQ(e.getType(), eUnspecified);
  }
}

TEST(SetupWords, ResampleFrontEndWords) {
  // The window word is the block length as given, and the list has no FFT size word. The target
  // rate goes into -H and the source rate into -R, so swapping the two arguments would show up at
  // once. The 50 is written without decimals.
  EXPECT_EQ(resampleArgs(2, 256, 44100, 22050, 50).words(),
            (WordList{"trv", "-M256", "-nmt", "-H22050", "-resS", "50", "-Imem", "-numC", "2",
                      "-quiet", "-R44100", "--"}));
  // A block length of zero is refused before any word list is returned.
  EXPECT_THROW(resampleArgs(2, 0, 44100, 22050, 50), TRVError);
}

// ---- Command-line fragments

TEST(SetupWords, EnvelopeGroups) {
  ArgList a;
  MA_EnvelopeParams env{2.0, 513, 0, false, false, false, false};
  // With true as the last argument the group opens with the -envf0max placeholder and writes the
  // mode, 513. The LPC order is then not part of the command line, and its slot stays at -1, which
  // marks a word that was not written.
  EnvelopeSlots s = appendEnvelopeArgs(a, env, 0, true);
  EXPECT_EQ(a.words(), (WordList{"-envf0max", "@0@", "-envmo", "513"}));
  EXPECT_EQ(a.slotCounter, 1);
  EXPECT_EQ(s.f0Max, 0);
  EXPECT_EQ(s.lpcOrder, -1);

  const char* const kWords[] = {"-envscal-pw", "-envscal-en", "-envscal-ml"};
  for (int type = 0; type < 3; ++type) {
    // A fresh list for each pass makes the slot numbers start again at 0, which the fixed "@0@" to
    // "@4@" below depend on.
    ArgList b;
    // The record says type 2 on each pass while the loop passes 0, 1 and 2. The expected word
    // follows the loop, so it is the separate argument and not the record's field that picks the
    // scaling word.
    MA_EnvelopeParams lpc{2.0, 513, 2, true, true, true, true};
    s = appendEnvelopeArgs(b, lpc, type, false);
    // The LPC form replaces -envf0max by -lpcorder and leaves out -envmo, although the record
    // still holds 513. The scaling pair takes two slots inside a single word, so the warp value
    // lands in slot 3, not 2. The -envp pair is expected twice.
    EXPECT_EQ(b.words(),
              (WordList{"-lpcorder", "@0@", "-envp", "1", kWords[type], "@1@,@2@", "-envwarp",
                        "@3@", "-envrd", "@4@", "-envglmrk", "1", "-envp", "1"}));
    EXPECT_EQ(s.lpcOrder, 0);
    EXPECT_EQ(s.f0Max, -1);
    EXPECT_EQ(s.scale1, 1);
    EXPECT_EQ(s.scale2, 2);
    EXPECT_EQ(s.warp, 3);
    EXPECT_EQ(s.rd, 4);
  }
  // A scaling type the engine has no word for is refused instead of leaving a bare value.
  ArgList c;
  MA_EnvelopeParams scaled{2.0, 513, 0, false, true, false, false};
  // The values 3 and -1 lie just outside the accepted range of 0 to 2 on either side.
  EXPECT_THROW(appendEnvelopeArgs(c, scaled, 3, true), TRVError);
  EXPECT_THROW(appendEnvelopeArgs(c, scaled, -1, true), TRVError);
  // Without the scaling flag the type is not looked at.
  EXPECT_NO_THROW(appendEnvelopeArgs(c, env, 7, true));
}

TEST(SetupWords, VufAndTransientGroups) {
  ArgList a;
  // A first value of 0.0 drops the -Vuf pair altogether. The two frequencies share one
  // comma-joined word, so the five values that remain give eight words, not ten.
  appendVufArgs(a, VufParams{0.0, 6.0, 0.3, 4000.0, 12000.0, 1.0});
  EXPECT_EQ(a.words(), (WordList{"-vu_nument", "6.000000", "-vu_rth", "0.300000", "-vu_fr",
                                 "4000.000000,12000.000000", "-vu_fac", "1.000000"}));
  ArgList b;
  // The defaults carry -4 as their first value, so the -Vuf pair leads the group and the size
  // grows from eight words to ten.
  appendVufArgs(b, defaultVufParams());
  EXPECT_EQ(b.words().at(0), "-Vuf");
  EXPECT_EQ(b.words().at(1), "-4.000000");
  EXPECT_EQ(b.size(), 10);

  ArgList t;
  // This pins the defaults as well as the layout. -td_nosync stands alone without a value, the
  // band limits share one word and -td_harmbd packs six numbers into one. The values of -td_int
  // and -td_evstre are written as integers, and so is the first number of -td_harmbd.
  appendTransDetectArgs(t, defaultTransDetectParams());
  EXPECT_EQ(t.words(), (WordList{"-td_nosync",
                                 "-td_hoff",
                                 "0.400000",
                                 "-td_thresh",
                                 "1.400000",
                                 "-td_G",
                                 "2.500000",
                                 "-td_minren",
                                 "0.000000",
                                 "-td_minoff",
                                 "0.000000",
                                 "-td_band",
                                 "0.000000,-1.000000",
                                 "-td_nument",
                                 "10.000000",
                                 "-td_mina",
                                 "0.000000",
                                 "-td_int",
                                 "5",
                                 "-td_evstre",
                                 "1",
                                 "-td_his",
                                 "-1.000000",
                                 "-td_evexp",
                                 "2.000000",
                                 "-td_durfac",
                                 "1.000000",
                                 "-td_harmbd",
                                 "0,1.500000,-1.000000,1.000000,0.900000,0.000000"}));
}

TEST(SetupWords, InterChannelLists) {
  const int list[] = {1, 2, 3};
  struct Case {
    ChannelSet set;
    WordList words;
  };
  // The pair is written only if there is more than one channel, a list that is not null and a
  // count above zero. Each of the last three rows breaks one of these conditions, and then nothing
  // is appended and nothing is thrown.
  const std::vector<Case> cases = {
      {{3, list, 3}, {"-icps", "1500,1,2,3"}},
      {{3, list, 0}, {}},
      {{1, list, 3}, {}},
      {{2, nullptr, 3}, {}},
  };
  for (const Case& c : cases) {
    ArgList a;
    addICPSArg(a, c.set);
    EXPECT_EQ(a.words(), c.words);
  }
  // "1500" and ",1" to ",3" need 11 characters and the zero.
  ArgList fits;
  // The limit includes the closing zero: "1500,1,2,3" is ten characters long, so 11 is just enough
  // and 10 is one too few.
  addICPSArg(fits, {3, list, 3}, 11);
  EXPECT_EQ(fits.size(), 2);
  ArgList full;
  try {
    addICPSArg(full, {3, list, 3}, 10);
    ADD_FAILURE() << "no exception";
  } catch (const TRVError& e) {
    EXPECT_STREQ(e.what(), "addICPSArg::interchannel string storage exhausted\n");
  }
  // A refused list must leave the arguments untouched. If -icps had been appended before the
  // length check, the engine would later take the next option for its value.
  EXPECT_EQ(full.size(), 0);
  // Two hundred entries of ",12" after "1500" make 604 characters, which is more than the default
  // limit takes.
  std::vector<int> many(200, 12);
  ArgList big;
  EXPECT_THROW(addICPSArg(big, {200, many.data(), 200u}), TRVError);
}

// ---- Real-time transformation

TEST(SetupWords, CfTransformWithoutRecordsHasNineteenWordsAndNoSlots) {
  // Each null record drops its whole group of words, and eTransNone keeps -transmo out. Two
  // channels alone do not bring in -icps here, because the base record has no channel list.
  const CfTransformPlan p = cfTransformPlan(plainBasic(2), kOs, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(p.args.words(),
            (WordList{"trv", "-quiet", "-M1024", "-N1024", "-A", "-D1", "-Z", "-Imem", "-nmt",
                      "-numC", "2", "-oversamp", "4.000000/4.000000,,5.000000", "-synsub", "4",
                      "-P0", "-D1", "-R44100", "--"}));
  EXPECT_FALSE(p.frontEnd);
  // Slot 0 is a real slot, so an option that is absent has to report -1. A caller that took 0 for
  // "absent" would write into another option's value.
  for (int s : {p.env.f0Max, p.env.lpcOrder, p.env.scale1, p.env.scale2, p.env.warp, p.env.rd,
                p.vuRemixSlot1, p.vuRemixSlot2, p.vuErrLevSlot, p.tdAmpFacSlot, p.tdRelaxSlot,
                p.tdRelaxToSlot}) {
    EXPECT_EQ(s, -1);
  }
}

TEST(SetupWords, CfTransformSlotsFollowTheOrderOfTheOptions) {
  BasicProcessingParams b = plainBasic(2);
  b.shapeInvariant = true;
  b.vuRemixMode = 2;
  b.transientRemix = true;
  b.transpositionMode = eTransSpectral;
  const int list[] = {1, 2};
  // The cast is needed because the record holds a pointer to non-const int. The array itself is
  // const, so code that receives the record may only read through that pointer, and the array must
  // outlive the call below.
  b.interChannelList = TRVIntArray{const_cast<int*>(list), 2, 2};
  const TransposeParams tp{1.0, 50.0};
  const MA_EnvelopeParams env{2.0, 513, 0, true, true, true, false};
  // Slots are numbered in the order in which the options are written: the envelope group takes 0
  // to 4, -vu_errlev 5, the remix pair 6 and 7, and the transient options 8 to 10. Moving an
  // option or dropping one renumbers those after it, so callers must use the indices in the plan
  // and not fixed numbers.
  const CfTransformPlan p = cfTransformPlan(b, kOs, &tp, nullptr, nullptr, &env);
  EXPECT_EQ(p.args.words(), (WordList{"trv",         "-quiet",
                                      "-M1024",      "-N1024",
                                      "-Afft",       "1t,2.000000",
                                      "-envf0max",   "@0@",
                                      "-envmo",      "513",
                                      "-envp",       "1",
                                      "-envscal-pw", "@1@,@2@",
                                      "-envwarp",    "@3@",
                                      "-envrd",      "@4@",
                                      "-D1",         "-Z",
                                      "-Imem",       "-nmt",
                                      "-numC",       "2",
                                      "-oversamp",   "4.000000/4.000000,,5.000000",
                                      "-synsub",     "4",
                                      "-P1",         "-D1",
                                      "-icps",       "1500,1,2",
                                      "-R44100",     "-resS",
                                      "50.000000",   "-resM",
                                      "1.000000",    "-trans",
                                      "0",           "-transke",
                                      "0",           "-transmo",
                                      "2",           "-tr_filt",
                                      "50",          "-vu_errlev",
                                      "@5@",         "-shape",
                                      "1",           "-sh_ovmod",
                                      "1",           "-vu_remix",
                                      "@6@,@7@",     "-vu_res",
                                      "1",           "-td_ampfac",
                                      "@8@",         "-td_relax",
                                      "@9@",         "-td_relaxto",
                                      "@10@",        "--"}));
  EXPECT_EQ(p.env.f0Max, 0);
  EXPECT_EQ(p.env.scale1, 1);
  EXPECT_EQ(p.env.scale2, 2);
  EXPECT_EQ(p.env.warp, 3);
  EXPECT_EQ(p.env.rd, 4);
  EXPECT_EQ(p.vuErrLevSlot, 5);
  EXPECT_EQ(p.vuRemixSlot1, 6);
  EXPECT_EQ(p.vuRemixSlot2, 7);
  EXPECT_EQ(p.tdAmpFacSlot, 8);
  EXPECT_EQ(p.tdRelaxSlot, 9);
  EXPECT_EQ(p.tdRelaxToSlot, 10);
}

TEST(SetupWords, CfTransformRatesFrontEndAndWindow) {
  BasicProcessingParams b = plainBasic();
  b.windowSize = 2048;
  // Half the input rate needs resampling in front of the engine. The window shrinks with the rate,
  // 2048 * 22050 / 44100 = 1024, and the block is that window over the oversampling factor of 4,
  // which is 256.
  b.processingRate = 22050;
  CfTransformPlan p = cfTransformPlan(b, kOs, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(p.frontEnd);
  EXPECT_EQ(p.frontEndBlock, 256);
  EXPECT_EQ(p.windowSize, 1024);
  EXPECT_EQ(p.engineRate, 22050);
  EXPECT_EQ(p.args.words().at(2), "-M1024");
  EXPECT_EQ(p.args.words().at(p.args.size() - 2), "-R22050");
  // The engine still runs at 22050, and the added -H word asks it to deliver 44100. The new word
  // sits between -R and the closing "--", so -R moves one place further from the end.
  b.outputAtInputRate = true;
  p = cfTransformPlan(b, kOs, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(p.args.words().at(p.args.size() - 3), "-R22050");
  EXPECT_EQ(p.args.words().at(p.args.size() - 2), "-H44100");
  // Tiny windows keep a block and a window of 10.
  b.windowSize = 20;
  p = cfTransformPlan(b, kOs, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(p.frontEndBlock, 10);
  EXPECT_EQ(p.windowSize, 10);
  // An oversampling of 0 would divide the block by zero.
  b.windowSize = 2048;
  EXPECT_THROW(
      cfTransformPlan(b, OSControlParams{0.0, 0.0, 0.0}, nullptr, nullptr, nullptr, nullptr),
      TRVError);
  // Transposition modes: 3 writes nothing, unknown values are written as -1.
  BasicProcessingParams m = plainBasic();
  m.transpositionMode = 7;
  p = cfTransformPlan(m, kOs, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(p.args.words().at(p.args.size() - 2), "-1");
  EXPECT_EQ(p.args.words().at(p.args.size() - 3), "-transmo");
}

TEST(SetupWords, CfTransformFlagWordsBuildTheDefaultRecords) {
  CfTransformRecords r;
  // This sets the flag bits up to 0x800 except 0x80. The second rate, 22050, goes to
  // processingRate and outputRate stays 0. The factor 1.25 becomes resM, while resS and the
  // envelope mode are filled with the defaults 50 and 513.
  cfTransformRecords(r, 2, 1024, 1, 44100, 22050, 1.25,
                     0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x100 | 0x200 | 0x400 | 0x800, 2,
                     false);
  EXPECT_EQ(r.basic.processingRate, 22050);
  EXPECT_EQ(r.basic.outputRate, 0);
  EXPECT_EQ(r.basic.interChannelList.count, 2);
  EXPECT_EQ(r.basic.interChannelList.data[1], 2);
  EXPECT_EQ(r.basic.vuRemixMode, 2);
  EXPECT_TRUE(r.basic.transientRemix && r.basic.shapeInvariant);
  EXPECT_TRUE(r.hasTranspose && r.hasTd && r.hasVuf && r.hasEnv && r.preroll);
  EXPECT_EQ(r.transpose.resM, 1.25);
  EXPECT_EQ(r.transpose.resS, 50.0);
  EXPECT_EQ(r.env.type, 2);
  EXPECT_TRUE(r.env.preserve && r.env.scale);
  EXPECT_EQ(r.env.mode, 513);

  // The same record is reused on purpose. The first call switched on hasTd, hasVuf, preroll and
  // the envelope scaling, so the checks below prove that each call starts from a clean state. With
  // true as the last argument the second rate goes to outputRate instead.
  cfTransformRecords(r, 1, 1024, 0, 44100, 48000, 1.0, 0x82, 1, true);
  EXPECT_EQ(r.basic.processingRate, 0);
  EXPECT_EQ(r.basic.outputRate, 48000);
  EXPECT_TRUE(r.hasEnv);
  EXPECT_FALSE(r.env.scale);
  EXPECT_EQ(r.env.type, 0);
  EXPECT_EQ(r.basic.transpositionMode, 1);
  EXPECT_FALSE(r.hasTd || r.hasVuf || r.preroll);

  // The domain selection is looked at only when bit 0x2 is set. Without the bit, 9 passes and the
  // mode becomes eTransNone; with it, 5 is refused in the call below.
  cfTransformRecords(r, 1, 1024, 0, 44100, 44100, 1.0, 0x80, 9, false);
  EXPECT_FALSE(r.hasEnv);
  EXPECT_EQ(r.basic.transpositionMode, eTransNone);
  try {
    cfTransformRecords(r, 1, 1024, 0, 44100, 44100, 1.0, 0x2, 5, false);
    ADD_FAILURE() << "no exception";
  } catch (const TRVError& e) {
    EXPECT_STREQ(e.what(), "init_cf_transform::unknown transposition domain selection");
  }
}

TEST(SetupWords, RecordLayoutIsTheHostsLayout) {
  // The static assertions in the header fix the layout; this shows the ABI the host sees.
  EXPECT_EQ(sizeof(BasicProcessingParams), 48 + sizeof(TRVIntArray));
  EXPECT_EQ(sizeof(TransDetectParams), 152u);
  EXPECT_EQ(sizeof(MA_EnvelopeParams), 24u);
}

}  // namespace

#include "engine/api/setup/variant_setup.h"

namespace {

TEST(SetupWords, FixedTranspositionWords) {
  // The FFT size is handed in ready-made as 2048 and is not derived from the window. The 300.0
  // goes to -trans, while -resM is the fixed text 1200. One channel still gets the -icps pair
  // here, with the value 0.
  const ArgList a = transposeArgs(1, 1000, 2048, 44100, 300.0, 4.0, 1, 1);
  EXPECT_EQ(a.words(), (WordList{"trv", "-A",     "-resM",      "1200",      "-resS",    "50",
                                 "-Z",  "-N2048", "-M1000",     "-nmt",      "-quiet",   "-Imem",
                                 "-P1", "-numC",  "1",          "-oversamp", "4.000000", "-icps",
                                 "0",   "-trans", "300.000000", "-R44100",   "--"}));
  // Word 18 is the value after -icps. It is 1500 for two channels and falls back to 0 for three,
  // as it does for one.
  EXPECT_EQ(transposeArgs(2, 1000, 2048, 44100, 0.0, 4.0, 0, 1).words().at(18), "1500");
  EXPECT_EQ(transposeArgs(3, 1000, 2048, 44100, 0.0, 4.0, 0, 1).words().at(18), "0");
  // An FFT size of 512 cannot hold a window of 1000 frames, so it is refused.
  EXPECT_THROW(transposeArgs(1, 1000, 512, 44100, 0.0, 4.0, 0, 0), TRVError);
  EXPECT_THROW(transposeArgs(0, 1000, 2048, 44100, 0.0, 4.0, 0, 0), TRVError);
}

TEST(SetupWords, CompactRealTimeTransformWordsAndSlots) {
  // With no flag bits set, and a factor of 1.0, neither the resampling nor the transposition words
  // after -R are written. One step takes the rounded window of 1024 to -N2048.
  VtrvCfPlan p = vtrvCfTransformPlan(1, 1000, 1, 44100, 1.0, 4.0, 0, 0);
  EXPECT_EQ(p.args.words(),
            (WordList{"trv", "-A", "-resS", "50", "-Z", "-Imem", "-nmt", "-quiet", "-numC", "1",
                      "-oversamp", "4.000000", "-M1000", "-N2048", "-P0", "-D1", "-R44100", "--"}));
  EXPECT_EQ(p.envF0MaxSlot, -1);
  // The order in which the bits are combined has no effect; the words come in the builder's own
  // order. The remix pair is written before -vu_errlev here, so it takes slots 1 and 2 and the
  // error level 3. cfTransformPlan writes these two options the other way round, so slot numbers
  // do not carry over between the two plans.
  p = vtrvCfTransformPlan(2, 1024, 0, 44100, 1.5, 4.0, 0x01 | 0x02 | 0x08 | 0x10 | 0x04 | 0x20, 7);
  EXPECT_EQ(p.args.words(),
            (WordList{"trv",       "-Afft",     "1t",         "-envf0max", "@0@",    "-resS",
                      "50",        "-Z",        "-Imem",      "-nmt",      "-quiet", "-numC",
                      "2",         "-oversamp", "4.000000",   "-M1024",    "-N1024", "-P0",
                      "-D1",       "-icps",     "1500",       "-R44100",   "-resM",  "1.500000",
                      "-trans",    "0",         "-transke",   "0",         "-envmo", "513",
                      "-transmo",  "2",         "-shape",     "1",         "-Vuf",   "-4",
                      "-vu_remix", "@1@,@2@",   "-vu_errlev", "@3@",       "--"}));
  EXPECT_EQ(p.envF0MaxSlot, 0);
  EXPECT_EQ(p.vuRemixSlot1, 1);
  EXPECT_EQ(p.vuRemixSlot2, 2);
  EXPECT_EQ(p.vuErrLevSlot, 3);
  EXPECT_TRUE(p.preroll);
  // Without the envelope word nothing takes slot 0 first, so the remaining slots move down by one:
  // the remix pair starts at 0 and the error level gets 2 instead of 3.
  p = vtrvCfTransformPlan(1, 1024, 0, 44100, 1.5, 4.0, 0x04, 1);
  EXPECT_EQ(p.vuRemixSlot1, 0);
  EXPECT_EQ(p.vuErrLevSlot, 2);
  EXPECT_EQ(p.envF0MaxSlot, -1);
  EXPECT_FALSE(p.preroll);
}

}  // namespace

#include "engine/api/setup/cross_setup.h"

namespace {

TEST(SetupWords, CrossSynthesisWords) {
  // Only the words between the head and the tail depend on the phase setting, so the two fixed
  // parts are shared by all rows. The -Gcross placeholder names five slots in one word, which is
  // why the next free one, used by -cross_exp, is 5.
  const WordList head = {"trv",       "-quiet",   "-A",      "-a",          "-Z",    "-nmt",
                         "-Imem",     "-imem",    "-Gcross", "@0,1,2,3,4@", "-numC", "2",
                         "-oversamp", "4.000000", "-M1000",  "-m512",       "-N1024"};
  // The four weights differ from each other, so two swapped arguments cannot go unnoticed.
  const WordList tail = {"-R44100",    "-X1.000000", "-x0.500000", "-Y0.250000", "-y0.125000",
                         "-q2.000000", "-cross_exp", "@5@",        "--"};
  struct Case {
    int psMode;
    double ps;
    WordList middle;
  };
  // The amount is held to the range 0 to 0.5: 0.7 becomes 0.5, -0.2 becomes 0 and 0.25 stays. NaN
  // must come out as 0 too, which a limit built from plain comparisons can miss, because each
  // ordering comparison with NaN is false. Modes 0 and 3 write no -cross_ps, so the amount has no
  // effect there.
  const std::vector<Case> cases = {
      {0, 0.3, {}},
      {1, 0.7, {"-P0", "-cross_ps", "0.500000"}},
      {2, -0.2, {"-P1", "-cross_ps", "0.000000"}},
      {1, 0.25, {"-P0", "-cross_ps", "0.250000"}},
      {1, std::nan(""), {"-P0", "-cross_ps", "0.000000"}},
      {3, 0.25, {"-Pn"}},
  };
  for (const Case& c : cases) {
    WordList want = head;
    want.insert(want.end(), c.middle.begin(), c.middle.end());
    want.insert(want.end(), tail.begin(), tail.end());
    // The call takes the amount before the mode, the reverse of the order in the table.
    const ArgList a =
        crossArgs(2, 1000, 512, 0, 44100, 4.0, 1.0, 0.5, 0.25, 0.125, 2.0, c.ps, c.psMode);
    EXPECT_EQ(a.words(), want) << c.psMode;
  }
  // Word 16 is the FFT size. The windows 1000 and 512 give 1024, and one step doubles it to 2048;
  // the windows 3 and 2 give 4.
  EXPECT_EQ(crossArgs(1, 1000, 512, 1, 44100, 4.0, 0, 0, 0, 0, 0, 0, 0).words().at(16), "-N2048");
  EXPECT_EQ(crossArgs(1, 3, 2, 0, 44100, 4.0, 0, 0, 0, 0, 0, 0, 0).words().at(16), "-N4");
  // Mode 0 adds no middle part, so the 17 words of the head and the 9 of the tail make 26.
  EXPECT_EQ(crossArgs(1, 3, 2, 0, 44100, 4.0, 0, 0, 0, 0, 0, 0, 0).size(), 26);
  EXPECT_THROW(crossArgs(0, 1000, 512, 0, 44100, 4.0, 0, 0, 0, 0, 0, 0, 0), TRVError);
}

}  // namespace

#include "engine/api/setup/analysis_setup.h"

namespace {

TEST(SetupWords, TransientDetectionWordsAndRate) {
  // The band limit of 8000 needs only 2.2 * 8000 = 17600 Hz, and the input rate is above 2.5 *
  // 8000 = 20000, so resampling is worth its while. The window follows as 2048 * 17600 / 44100 =
  // 817 with the fraction cut off, and its FFT size is 1024. The front-end block is a quarter of
  // the original window, 512. The 0.4 after -td_hoff is not among the arguments; the plan supplies
  // it.
  const AnalysisPlan p =
      transdetectPlan(1, 2048, 0, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 0.0, 8000.0, 10, 5, 1, 0.05);
  EXPECT_TRUE(p.rate.frontEnd);
  EXPECT_EQ(p.rate.frontEndBlock, 512);
  EXPECT_EQ(p.rate.rate, 17600);
  EXPECT_EQ(p.args.words(), (WordList{"trv",
                                      "-A",
                                      "-N1024",
                                      "-M817",
                                      "-nmt",
                                      "-td_G",
                                      "2.50000",
                                      "-td_thresh",
                                      "1.400000",
                                      "-td_minoff",
                                      "0.200000",
                                      "-td_band",
                                      "0.000000,8000.000000",
                                      "-td_evstre",
                                      "1",
                                      "-td_hoff",
                                      "0.400000",
                                      "-td_int",
                                      "5",
                                      "-td_mina",
                                      "0.050000",
                                      "-td_minren",
                                      "0.100000",
                                      "-td_nument",
                                      "10",
                                      "-Imem",
                                      "-td_nosync",
                                      "-quiet",
                                      "-numC",
                                      "1",
                                      "-oversamp",
                                      "4.000000",
                                      "-OT",
                                      "-R17600",
                                      "--"}));
  // The input rate of 16000 is below 2.5 * 8000, so the signal keeps its rate and the window its
  // length. The FFT size is 1000 rounded up to 1024 and doubled once.
  const AnalysisPlan keep =
      transdetectPlan(1, 1000, 1, 16000, 4.0, 1.4, 2.5, 0, 0, 0, 8000.0, 10, 5, 1, 0);
  EXPECT_FALSE(keep.rate.frontEnd);
  EXPECT_EQ(keep.args.words().at(2), "-N2048");
  EXPECT_EQ(
      transdetectPlan(1, 10, 0, 16000, 4.0, 1, 1, 0, 0, 0, 8000, 1, 1, 1, 0).args.words().at(2),
      "-N16");
  // A band limit that is not positive asks for the whole band.
  EXPECT_FALSE(analysisRate(44100, 1024, -1.0).frontEnd);
  // NaN has to be treated like a limit that is not positive, otherwise it would end up in the rate
  // calculation.
  EXPECT_FALSE(analysisRate(44100, 1024, std::nan("")).frontEnd);
  EXPECT_FALSE(analysisRate(10000, 1024, 4000.0).frontEnd);  // exactly 2.5 F
  // The new rate is 2.2 * 5000 = 11000. The block is 1024 / 4 = 256, taken from the window before
  // scaling, and the window becomes 1024 * 11000 / 48000 = 234.67, cut to 234.
  const AnalysisRate r = analysisRate(48000, 1024, 5000.0);
  EXPECT_EQ(r.rate, 11000);
  EXPECT_EQ(r.frontEndBlock, 256);
  EXPECT_EQ(r.window, 234);
  EXPECT_EQ(analysisRate(44100, 43, 4000.0).frontEndBlock, 10);
  EXPECT_THROW(transdetectPlan(0, 1024, 0, 44100, 4, 1, 1, 0, 0, 0, 8000, 1, 1, 1, 0), TRVError);
  EXPECT_THROW(transdetectPlan(1, 1024, 40, 44100, 4, 1, 1, 0, 0, 0, 8000, 1, 1, 1, 0), TRVError);
}

TEST(SetupWords, PitchAndF0Words) {
  // The rate follows the larger of the band limit and the highest pitch: 5000 outweighs 3000, so
  // 2.2 * 5000 gives 11000. Scaling to the band limit alone would cut off pitches that the search
  // still has to find. The two steps are passed on as -Np2 and not turned into an FFT size.
  const AnalysisPlan a = pitchPercPlan(1, 2048, 2, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 0.0, 3000.0, 10,
                                       5, 1, 50.0, 5000.0, 0.5, 0.3);
  EXPECT_EQ(a.args.size(), 45);
  EXPECT_EQ(a.rate.rate, 11000);
  EXPECT_EQ(a.args.words().at(1), "-Np2");
  EXPECT_EQ(a.args.words().at(19), "@0@");
  EXPECT_EQ(a.args.words().at(32), "@1@");
  EXPECT_EQ(a.args.words().at(a.args.size() - 2), "fm50.000000,fM5000.000000,D0.500000,T1.00");
  EXPECT_EQ(a.args.words().at(a.args.size() - 4), "-R11000");
  EXPECT_EQ(a.args.words().at(a.args.size() - 5), "-quiet");

  const std::vector<double> freqs = {100.0, 200.0};
  // There is one weight for two frequencies on purpose: a frequency without a weight gets 1.000,
  // as the second entry below shows.
  const std::vector<double> weights = {0.5};
  // A negative offset means "not given" and leaves the off field out, whereas 0.0 in the next call
  // is a real value and is written as off0.0000.
  EXPECT_EQ(pitchPercSpec(50, 500, 4000, 0.5, -1.0, freqs, weights, 2.0, 0.25),
            "fm50.00,fM500.00,D0.50,b2.00,F4000.00,p100.00*0.500,p200.00*1.000,cm0.250");
  EXPECT_EQ(pitchPercSpec(50, 500, 4000, 0.5, 0.0, freqs, weights, 2.0, 0.25),
            "fm50.00,fM500.00,D0.50,off0.0000,b2.00,F4000.00,p100.00*0.500,p200.00*1.000,"
            "cm0.250");
  // Each entry reads "p1000.00*1.000" and takes 15 characters with its comma, so a hundred need
  // 1500. A specification that long is refused, not cut short, since a shortened list would search
  // for other partials than the caller asked for.
  EXPECT_THROW(
      pitchPercSpec(50, 500, 4000, 0.5, 0.0, std::vector<double>(100, 1000.0), {}, 2.0, 0.25),
      TRVError);
  // Three frequencies compete for the rate here: the band limit 3000, the highest pitch 500 and
  // the analysis limit 4000. The largest wins, and 2.2 * 4000 gives 8800.
  const AnalysisPlan b =
      pitchPercPlan2(1, 2048, 2, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 0.0, 3000.0, 10, 5, 1, 0.3, 0.7,
                     2.0, 1.5, 50.0, 500.0, 4000.0, 0.5, -1.0, 0.3, {}, {}, 2.0, 0.25);
  EXPECT_EQ(b.args.size(), 49);
  EXPECT_EQ(b.rate.rate, 8800);
  EXPECT_EQ(b.args.words().at(b.args.size() - 2), "-quiet");
  EXPECT_EQ(b.args.words().at(b.args.size() - 3), "fm50.000000,fM500.000000,D0.500000,T1.00");

  // At 8000 Hz the input is already below 2.5 * 4000, so -R and -M keep the given values. Window
  // type 2 becomes -Whanning.
  const AnalysisPlan f =
      f0EstimatePlan(1, 2048, 1, 8000, 4.0, 2, 50.0, 800.0, 4000.0, 1.0, 2.0, 3.0, 4.0);
  EXPECT_EQ(f.args.words(),
            (WordList{"trv", "-Np1", "-Whanning", "-M2048", "-nmt", "-oversamp", "4.000000",
                      "-R8000", "-numC", "1", "-Imem", "-Af0",
                      "fm50.000000,fM800.000000,F4000.000000,sn1.000000,smooth1,M2.000000,"
                      "E3.000000,C,cgn4.000000",
                      "--"}));
  // Window type 4 is refused.
  EXPECT_THROW(f0EstimatePlan(1, 2048, 1, 16000, 4.0, 4, 50, 800, 4000, 1, 2, 3, 4), TRVError);
}

}  // namespace

#include "engine/api/setup/synthesis_setup.h"
#include "tests/support/setup_records.h"

namespace {

// The synthesis rows' record: one channel at 44.1 kHz, a 2048-frame Hann window.
AnaSyntCommonParams synthCommon() {
  return trv_test::monoCommonParams(2048);
}

TEST(SetupWords, SynthesisWordsAndSlots) {
  // Without the optional records the envelope controls are still written, so their four slots
  // exist from the start: 0 and 1 for scaling, 2 for warping and 3 for the last one. The remix
  // slots report -1.
  SynthesisPlan p = synthesisPlan(synthCommon(), nullptr, nullptr, 0.0);
  EXPECT_EQ(p.args.words(), (WordList{"trv", "-nmt", "-numC", "1", "-Np1", "-R44100", "-M2048",
                                      "-Whanning", "-Z", "-synsub", "4", "-memana", "-envscal-pw",
                                      "@0@,@1@", "-envwarp", "@2@", "-envrdnew", "@3@", "--"}));
  EXPECT_EQ(p.scaleSlot, 0);
  EXPECT_EQ(p.vuRemix1, -1);
  AnaSyntCommonParams c = synthCommon();
  c.synthesisRemix = true;
  c.transientRemix = true;
  c.vuRemixMode = 2;
  c.transpositionMode = 7;
  const TransposeParams tp{1.5, 60.0};
  const SynthParams sy{0.3, 2000.0, 0.1, 0.2, 2};
  // The remix options are written before the envelope controls, so they take slots 0 to 4 and push
  // the scaling pair from 0 to 5. The 2000.0 in the synthesis record is written as 2.000000 after
  // -rnd_ff, a thousandth of its value. NaN as the last argument is accepted, while -1.0 is
  // refused further down.
  p = synthesisPlan(c, &sy, &tp, std::nan(""));
  EXPECT_EQ(
      p.args.words(),
      (WordList{"trv",         "-nmt",      "-numC",       "1",        "-Np1",       "-R44100",
                "-M2048",      "-Whanning", "-syntr",      "-P1",      "-td_ampfac", "@0@",
                "-td_relax",   "@1@",       "-td_relaxto", "@2@",      "-vu_remix",  "@3@,@4@",
                "-vu_res",     "1",         "-Z",          "-synsub",  "4",          "-memana",
                "-rnd_stval",  "0.300000",  "-rnd_ff",     "2.000000", "-rnd_sin",   "0.100000",
                "-rnd_voi",    "0.200000",  "-sh_ovmod",   "2",        "-transmo",   "-1",
                "-resS",       "60.000000", "-resM",       "1.500000", "-transke",   "0",
                "-envscal-pw", "@5@,@6@",   "-envwarp",    "@7@",      "-envrdnew",  "@8@",
                "--"}));
  EXPECT_EQ(p.scaleSlot, 5);
  EXPECT_EQ(p.tdRelaxTo, 2);
  EXPECT_EQ(p.vuRemix2, 4);

  // Taking a new record clears the remix flags and the mode set above, so that word 5 is the rate
  // and word 6 the window again.
  c = synthCommon();
  c.processingRate = 22050;
  p = synthesisPlan(c, nullptr, nullptr, 0.0);
  EXPECT_EQ(p.args.words().at(5), "-R22050");
  EXPECT_EQ(p.args.words().at(6), "-M1024");
  // Word 5 now names the output rate with -H. The explicit outputRate set next wins over this
  // flag, which stays on: the word becomes -H32000 and not -H44100.
  c.outputAtInputRate = true;
  EXPECT_EQ(synthesisPlan(c, nullptr, nullptr, 0.0).args.words().at(5), "-H44100");
  c.outputRate = 32000;
  EXPECT_EQ(synthesisPlan(c, nullptr, nullptr, 0.0).args.words().at(5), "-H32000");
  c = synthCommon();
  c.inputRate = 48000;
  c.processingRate = 8000;
  // Scaled to a sixth, 50 frames would leave 8, which is raised to the minimum of 10. The 60
  // frames below give exactly 10 without help.
  c.windowSize = 50;
  EXPECT_EQ(synthesisPlan(c, nullptr, nullptr, 0.0).windowSize, 10);
  c.windowSize = 60;
  EXPECT_EQ(synthesisPlan(c, nullptr, nullptr, 0.0).windowSize, 10);
  c = synthCommon();
  EXPECT_THROW(synthesisPlan(c, nullptr, nullptr, -1.0), TRVError);
  c.envScalingMode = 3;
  EXPECT_THROW(synthesisPlan(c, nullptr, nullptr, 0.0), TRVError);
  c = synthCommon();
  c.windowType = 4;
  EXPECT_THROW(synthesisPlan(c, nullptr, nullptr, 0.0), TRVError);
  c = synthCommon();
  // A factor of 1.0 changes nothing, so -resS is left out even though the record holds 50.
  // cfTransformPlan does write both words for the same record.
  const TransposeParams tp2{1.0, 50.0};
  const WordList none = synthesisPlan(c, nullptr, &tp2, 0.0).args.words();
  EXPECT_EQ(std::count(none.begin(), none.end(), "-resS"), 0);
}

}  // namespace
