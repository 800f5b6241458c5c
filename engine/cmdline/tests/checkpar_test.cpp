/*
 * Exercises the rules that weigh settings against each other once a command line has been read.
 * checkError reads words into a handle, calls checkpar on it and returns the text of the refusal,
 * empty when the settings pass; one test skips the reader and sets the fields itself. Besides
 * refusing, checkpar can change the handle and print a warning, so some tests keep the handle and
 * capture the printed text. Expected texts are built by checkKey and warning from the loaded
 * messages, so the tests follow the keys and not the wording.
 */
#include "engine/cmdline/checkpar.h"

#include <cmath>
#include <string>

#include "engine/cmdline/tests/reader_test_support.h"
#include "engine/driver/tests/print_capture.h"

namespace {

using namespace trv_test;
using trv_2_99_115::P_handle;

// Reads the words (they must read without error) and runs the checks; returns the message of
// the ParameterError they raise, "" when none.
std::string checkError(std::initializer_list<std::string> words, P_handle* keep = nullptr) {
  loadMessages();
  P_handle local;
  // With keep, the settings land in the caller's handle and can be inspected even after a refusal,
  // because checkpar works on that object directly. Without it the local handle is dropped on
  // return.
  P_handle& h = keep != nullptr ? *keep : local;
  Args args(words);
  // The reader returns true when it has stopped for help, so false shows that the words were read
  // as options. A failed expectation does not leave the helper; checkpar still runs.
  EXPECT_FALSE(trv_2_99_115::readCommandLine(args.argc(), args.argv(), h, false));
  try {
    trv_2_99_115::checkpar(h);
  } catch (const trv_2_99_115::ParameterError& e) {
    return e.what();
  }
  return "";
}

template <class... A>
std::string checkKey(const char* key, A... arguments) {
  // The messages have to be loaded before getMessage looks up the key in the return statement. The
  // arguments go to the format with the types the caller wrote, 128.0 as a double and 1024 as an
  // int, so a row must keep the type its message expects.
  loadMessages();
  return parameterErrorText(
      "checkpar::\n", trv_2_99_115::formatString(trv_2_99_115::getMessage(key), arguments...));
}
// The line breaks count: callers compare the whole captured text with this string, so an
// additional warning fails the test just as a missing one does.
std::string warning(const char* key) {
  loadMessages();
  return trv_2_99_115::formatString("\n*** WARNING: %s\n", trv_2_99_115::getMessage(key));
}

TEST(CrossOptionChecks, EachRefusalFromACommandLine) {
  struct Case {
    // An initializer_list does not own its words. Initialising the rows directly in the array
    // below keeps the words alive as long as the array; copying rows into a longer-lived container
    // would leave them dangling.
    std::initializer_list<std::string> words;
    std::string error;
  };
  // For the step rows the limit is seven eighths of the window. 3600 cents are a factor of 2^3 =
  // 8, so a step of 128 grows to 1024, above 896, and the message names 896 / 8 = 112 as the
  // longest step. With -D4, 10 ms become 40 ms against a limit of 35 ms, and 35 / 4 = 8.75. The
  // last row expects the prefix leccmd instead of checkpar, so it is built without checkKey.
  const Case cases[] = {
      {{"-inplace", "out.aif"}, checkKey("leccmd:inplaceandoutputfile", "out.aif")},
      {{"-Imem", "-S", "in.aif"}, checkKey("leccmd:callbackiowfile")},
      {{"-Ifoo", "marks.txt"}, checkKey("leccmd:badshifttype1")},
      {{"-s", "b.aif", "-ifoo", "marks.txt"}, checkKey("leccmd:badshifttype2")},
      {{"-Z", "-Afft", "-I128", "-M1024", "-trans", "3600"},
       checkKey("leccmd:shift>windowsize", 128.0, 8.0, 1024, 112.0)},
      {{"-Z", "-Afft", "-I10ms", "-M40ms", "-D4"},
       checkKey("leccmd:shifts>windowsizes", 10.0, 4.0, 40.0, 8.75)},
      {{"-Z"}, checkKey("leccmd:synthfromsnd1")},
      {{"-Z", "-Afft", "-s", "b.aif"}, checkKey("leccmd:synthfromsnd2")},
      {{"-Afft", "-isdata", "S"}, checkKey("leccmd:analysiswithdataU")},
      {{"-a", "-isdata", "s"}, checkKey("leccmd:analysiswithdataD")},
      {{"-Afft", "-Osw"}, checkKey("leccmd:dataoutputsndrequest")},
      {{"-Z", "-Af0"}, checkKey("leccmd:sndoutputdatarequest")},
      {{"-isdata", "S", "-C2"}, checkKey("leccmd:Cflagana")},
      {{"-isdata", "s", "-c2", "-Afft"}, checkKey("leccmd:cflagana")},
      {{"-Afft", "-s", "b.aif"}, checkKey("leccmd:mixsndandanalysis")},
      {{"-Afft", "-trans", "100"}, checkKey("leccmd:analysedatafromaudio")},
      {{"-D2"}, checkKey("leccmd:nodilationwithanalysisdata")},
      {{"-Z", "-Afft", "-D0"}, checkKey("leccmd:baddilate")},
      {{"-Z", "-Afft", "-Gadd"}, checkKey("leccmd:cannotmix")},
      {{"-Z", "-Afft", "-afft", "-s", "b.aif", "-Gamul"}, ""},  // a multiplying kind
      {{"-isdata", "S", "-D2", "-Oa"}, checkKey("leccmd:dilimpossible")},
      {{"-Afft", "-OM1", "--data_frame"},
       parameterErrorText("leccmd::\n", trv_2_99_115::getMessage("leccmd:framenoaverage"))},
  };
  for (const Case& c : cases) EXPECT_EQ(checkError(c.words), c.error) << *c.words.begin();
}

// Refusals that no command line reaches (an earlier rule always decides first), shown on
// settings made directly.
TEST(CrossOptionChecks, RefusalsOnlyReachableThroughTheSettings) {
  struct Case {
    // A plain function pointer, which a lambda converts to only while it captures nothing; a row
    // therefore has to work on the handle it is given.
    void (*set)(P_handle&);
    const char* key;
  };
  const Case cases[] = {
      {[](P_handle& h) { h.input[0].windowType = "x"; }, "leccmd:badwindowtype1"},
      {[](P_handle& h) { h.input[1].windowType = "x"; }, "leccmd:badwindowtype2"},
      {[](P_handle& h) {
         h.synthesisOn = 1;
         h.reader.analysisRequested = true;
         h.reader.analysisMethod = "pic";
       },
       "leccmd:synthesimp"},
      {[](P_handle& h) {
         h.reader.secondInputGiven = true;
         h.reader.analysisRequested2 = true;
         h.reader.analysisMethod2 = "mask";
       },
       "leccmd:nomaskch2"},
      {[](P_handle& h) {
         h.reader.secondInputGiven = true;
         h.synthesis.mixKind = 771;
       },
       "leccmd:badmixtype"},
  };
  for (const Case& c : cases) {
    loadMessages();
    // A fresh handle for each row, so that the refusal comes from the fields set by this row on
    // top of the defaults.
    P_handle h;
    c.set(h);
    try {
      trv_2_99_115::checkpar(h);
      ADD_FAILURE() << c.key;
    } catch (const trv_2_99_115::ParameterError& e) {
      EXPECT_EQ(std::string(e.what()), checkKey(c.key)) << c.key;
    }
  }
}

TEST(CrossOptionChecks, StepAgainstWindowUnderTheStrongestTransformation) {
  // 118 samples * 2^(3500/1200) = 891 passes seven eighths of 1024 = 896; 119 (898) is refused
  // naming 118, the longest step taken; a step derived from the window is never tested.
  EXPECT_EQ(checkError({"-Z", "-Afft", "-I118", "-M1024", "-trans", "3500"}), "");
  // The message gets the factor 2^(3500/1200), about 7.55, and the limit 896 / 7.55 = 118.7 cut to
  // 118 whole samples.
  EXPECT_EQ(checkError({"-Z", "-Afft", "-I119", "-M1024", "-trans", "3500"}),
            checkKey("leccmd:shift>windowsize", 119.0, std::exp2(3500.0 / 1200.0), 1024, 118.0));
  EXPECT_EQ(checkError({"-Z", "-Afft", "-M1024", "-trans", "3600"}), "");
  P_handle h;
  EXPECT_EQ(checkError({"-Z", "-Afft", "-D2", "-trans", "1200"}, &h), "");
  // The handle was kept from the check above: -D2 stretches by 2 and 1200 cents transpose by 2,
  // and the two multiply to 4.
  EXPECT_DOUBLE_EQ(trv_2_99_115::maxTransformationFactor(h), 4.0);
}

TEST(CrossOptionChecks, WarningsChangeTheSettings) {
  PrintCapture capture;
  P_handle h;
  // Neither -Z nor an -O option is given, so checkpar warns and fills in the output settings
  // tested below. The rows that add -Oa do not get this warning.
  EXPECT_EQ(checkError({"-Afft"}, &h), "");
  EXPECT_EQ(capture.take(), warning("leccmd:nosynthesis"));
  EXPECT_TRUE(h.reader.dataOutputFormatGiven);
  EXPECT_EQ(h.input[0].inputType, "num-num");
  EXPECT_TRUE(h.reader.channelGiven);

  struct Case {
    std::initializer_list<std::string> words;
    const char* key;
  };
  const Case cases[] = {
      {{"-Z", "-Afft", "-Ck2"}, nullptr},
      {{"-Afft", "-Ck2", "-Oa"}, "leccmd:keepchannelana"},
      {{"-Z", "-Areasfft", "-afft", "-s", "b.aif"}, "leccmd:mixcrosslpc"},
      {{"-Z", "-Afft", "-alpc", "-s", "b.aif"}, "leccmd:mixcrosslpc2"},
      {{"-Z", "-Afft", "-aced", "-s", "b.aif"}, "leccmd:mixcrosslpc3"},
      {{"-Z", "-Areasfft", "-alpc", "-s", "b.aif", "-Gadd"}, "leccmd:mixaddlpc"},
      {{"-Z", "-Areasfft", "-afreeze", "3", "-s", "b.aif", "-Gmul"}, "leccmd:mixmullpc"},
      {{"-Amask", "-Oa"}, "leccmd:normalistionexpected"},
  };
  for (const Case& c : cases) {
    P_handle handle;
    // Empties the capture first, so that the comparison after the check sees the output of this
    // row alone.
    capture.take();
    EXPECT_EQ(checkError(c.words, &handle), "") << *c.words.begin();
    EXPECT_EQ(capture.take(), c.key == nullptr ? std::string() : warning(c.key))
        << *c.words.begin();
    // Some warnings come with a changed setting. Under -Gadd both methods, given as reasfft and
    // lpc, end up as fft.
    if (c.key != nullptr && std::string(c.key) == "leccmd:mixaddlpc") {
      EXPECT_EQ(handle.reader.analysisMethod, "fft");
      EXPECT_EQ(handle.reader.analysisMethod2, "fft");
    }
    if (c.key != nullptr && std::string(c.key) == "leccmd:mixcrosslpc2") {
      EXPECT_EQ(handle.synthesis.ampconst2, 0.0f);
    }
    if (c.key != nullptr && std::string(c.key) == "leccmd:normalistionexpected") {
      EXPECT_TRUE(handle.reader.ns[0] && handle.reader.ns[1]);
    }
  }

  // Envelope and peak methods of -A write analysis data, so resynthesising them alone warns and
  // is then refused as a data output beside the sound.
  for (const auto& [method, key] : {std::pair<const char*, const char*>{"-Alpc", "leccmd:nolpc"},
                                    {"-Amask", "leccmd:nomask"}}) {
    P_handle handle;
    EXPECT_EQ(checkError({"-Z", method}, &handle), checkKey("leccmd:sndoutputdatarequest"));
    EXPECT_EQ(capture.take(), warning(key));
    // The replacement made along with the warning stays in the handle although checkpar then
    // throws; nothing is rolled back.
    EXPECT_EQ(handle.reader.analysisMethod, "fft");
  }

  // Glottal-model texts without an f0 file: a plain notice.
  EXPECT_EQ(checkError({"-envgl", "p", "-Afft", "-Oa"}), "");
  loadMessages();
  // The notice is printed as the bare message, without the frame that warning() adds.
  EXPECT_EQ(capture.take(), trv_2_99_115::getMessage("leccmd:envgl_not_used"));
  // An input name "-" turns the step mode into "mem".
  EXPECT_EQ(checkError({"-S", "-", "-Afft", "-Oa"}, &h), "");
  EXPECT_EQ(h.input[0].inputType, "num-mem");
}

}  // namespace

namespace {

TEST(CrossOptionChecks, AnalysisWithoutSynthesisKeepsEveryChannelOnlyWhenRaw) {
  // An analysis written without synthesis reads channel 0 only; the raw analysis delivers the
  // frames of every channel and keeps them all.
  struct Case {
    std::initializer_list<std::string> words;
    bool oneChannel;
  };
  const Case cases[] = {
      {{"-Imem", "-numC", "2", "-A"}, true},
      {{"-Imem", "-numC", "2", "-Araw", "2"}, false},
      {{"-Imem", "-numC", "2", "-Araw", "28"}, false},
  };
  for (const Case& k : cases) {
    // Takes up what the check prints; the text is not compared here.
    PrintCapture capture;
    P_handle h;
    EXPECT_EQ(checkError(k.words, &h), "");
    EXPECT_EQ(h.reader.channelGiven, k.oneChannel);
  }
}

}  // namespace
