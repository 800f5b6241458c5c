/*
 * Reads command lines built mainly from the options A to J and checks the refusal text they raise
 * or the fields they leave behind. The refusal test pairs word lists with the exact expected
 * message, while the other tests pass accepted words to readOk and inspect the reader, synthesis,
 * input and curve table of the returned handle. A later readOk result replaces the handle in h, so
 * expectations describe the latest command line. Some words consume the words after them, and many
 * cases fix whether a following word is taken or stays behind as the output name.
 */
#include <fstream>
#include <string>
#include <vector>

#include "engine/cmdline/tests/reader_test_support.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"

namespace {

using namespace trv_test;
using trv_2_99_115::P_handle;

// The method name is formatted into the sentence first, then the sentence is wrapped with the
// "leccmd::\n" prefix. For "foo" the inner text reads "Invalid analysis method <foo> selected for
// analysis in track 1".
std::string invalidMethod(const char* method) {
  return parameterErrorText(
      "leccmd::\n", trv_2_99_115::formatString(
                        "Invalid analysis method <%s> selected for analysis in track 1\n", method));
}

TEST(LetterOptionsAToJ, RefusedWords) {
  struct Case {
    // An initializer_list does not own its strings. The backing arrays live as long as the table
    // because it is brace-initialised in place; a Case copied out to somewhere longer-lived would
    // leave words dangling.
    std::initializer_list<std::string> words;
    std::string error;
  };
  // Must come before the table: missingTail looks up its message text while the rows are being
  // built.
  loadMessages();
  // The option with no value is named in the message (no literal "%s" left in it).
  auto missingTail = [](const char* option) {
    return parameterErrorText(
        "leccmd::\n",
        trv_2_99_115::formatString(trv_2_99_115::getMessage("leccmd:parametermissing"), option));
  };
  // The optional third argument is the part refused when it is shorter than the word: "-B1,5s"
  // loses its s and "1,5" is refused, "n5x" loses its n and "5x" is refused. For -B and -e a point
  // or a final s selects seconds, hence notNumber for "1.5x" but notWhole for "1x" and "1e3". The
  // remaining rows cover unknown flags, absent values and zero steps.
  const Case cases[] = {
      {{"-"}, unknownFlag("-")},
      {{"-K"}, unknownFlag("-K")},
      {{"--x.aif", "out"}, unknownFlag("--x.aif")},
      {{"-Afoo"}, invalidMethod("foo")},
      {{"-Afreeze"}, invalidMethod("freeze")},
      {{"-Afreeze", "-x"}, invalidMethod("freeze")},
      {{"-Anewfreeze"}, invalidMethod("newfreeze")},
      {{"-Bs"}, unknownFlag("-Bs")},
      {{"-B1x"}, notWhole("-B", "1x")},
      {{"-B1.5x"}, notNumber("-B", "1.5x")},
      {{"-e1e3"}, notWhole("-e", "1e3")},
      {{"-B1,5s"}, notNumber("-B", "1,5s", "1,5")},
      {{"-E99999999999999999999"}, beyondRange("-E", "99999999999999999999")},
      {{"-B"}, missingTail("-B")},
      {{"-e"}, missingTail("-e")},
      {{"-H44.1k"}, notWhole("-H", "44.1k")},
      {{"-H44100.5"}, notWhole("-H", "44100.5")},
      {{"-Hfoo"}, unknownFlag("-Hfoo")},
      {{"-D2abc"}, notNumber("-D", "2abc")},
      {{"-D1,5"}, notNumber("-D", "1,5")},
      {{"-C2x"}, notWhole("-C", "2x")},
      {{"-Ck2x"}, notWhole("-Ck", "2x")},
      {{"-Afreeze", "20x"}, notWhole("-Afreeze", "20x")},
      {{"-Afreeze", "1e3"}, notWhole("-Afreeze", "1e3")},
      {{"-Afft", "40tx"}, notWhole("-Afft", "40tx", "40t")},
      {{"-Aced", "4000Hzx"}, notWhole("-Aced", "4000Hzx")},
      {{"-Atenv", "40,2x"}, notNumber("-Atenv", "40,2x", "2x")},
      {{"-Apic", "20dB"}, notNumber("-Apic", "20dB")},
      {{"-Apic", "n5x"}, notWhole("-Apic", "n5x", "5x")},
      {{"-Aformant_lpc", "n4.6"}, notWhole("-Aformant_lpc", "n4.6", "4.6")},
      {{"-I10x"}, notNumber("-I", "10x")},
      {{"-I0.01xs"}, notNumber("-I", "0.01xs", "0.01x")},
      {{"-Fcross", "x"}, unknownFlag("-Fcross")},
      {{"-Gbande"}, keyed("leccmd:unknow_mixer", "bande")},
      {{"-Gmul", "a.aiff", "out.aiff"}, keyed("leccmd:mixaddfromfile", "a.aiff")},
      {{"-I0"}, keyed("leccmd:zshift1")},
      {{"-I0ms"}, keyed("leccmd:zshift1")},
      {{"-I"}, keyed("leccmd:shift1")},
      {{"-Inum", "0"}, keyed("leccmd:zshift1")},
      {{"-Ipos"}, keyed("leccmd:shift1")},
      {{"-Ipos", "+x"}, keyed("leccmd:shift1")},
  };
  // The first word labels a failure. Rows sharing it, such as the -Apic ones, are told apart by
  // the expected text.
  for (const Case& c : cases) EXPECT_EQ(readError(c.words), c.error) << *c.words.begin();
  // The table row for -B builds its expected text with the same formatting, so a placeholder left
  // in both would compare equal. This looks for it directly.
  EXPECT_EQ(readError({"-B"}).find("%s"), std::string::npos);

  // These words end in the fatal path, so they are compared through fatalText and fatalKey.
  // Channels count from 1, which makes "-C0" the same error as "-Ck" with no number; a following
  // "-x" is not accepted as the filter file and gives the same message as no word.
  EXPECT_EQ(fatalText({"-C0"}), fatalKey("leccmd:Cflagwithoutnumber"));
  EXPECT_EQ(fatalText({"-Ck"}), fatalKey("leccmd:Cflagwithoutnumber"));
  EXPECT_EQ(fatalText({"-Fbande"}), fatalKey("leccmd:needfilterfile1"));
  EXPECT_EQ(fatalText({"-Fbande", "-x"}), fatalKey("leccmd:needfilterfile1"));
  EXPECT_EQ(fatalText({"-Amask", "xyz"}), fatalKey("leccmd:badmasktype"));
}

TEST(LetterOptionsAToJ, AnalysisMethods) {
  auto h = readOk({"-Afft", "40"});
  EXPECT_EQ(h->reader.analysisType, 260);
  EXPECT_EQ(h->reader.envelope[0].orderText, "40");
  // The t changes the analysis type from 260 to 267 and is not part of the number: the order is
  // still 40.
  h = readOk({"-Afft", "40t"});  // the letter marks a true-envelope order
  EXPECT_EQ(h->reader.analysisType, 267);
  EXPECT_EQ(h->reader.envelopeOrder, 40);
  EXPECT_TRUE(h->reader.trueEnvelope);
  // Three parts are split from one word: Hz makes 200 a frequency, t asks for the true envelope,
  // and the 3 after the comma goes to envelopeSecond.
  h = readOk({"-Afft", "200Hzt,3"});
  EXPECT_EQ(h->reader.envelopeF0, 200.0);
  EXPECT_EQ(h->reader.envelopeSecond, 3.0f);
  h = readOk({"-Afft", "3000Hz,3"});
  EXPECT_EQ(h->reader.envelopeF0, 3000.0);
  EXPECT_EQ(h->reader.envelopeSecond, 3.0f);
  h = readOk({"-Afft", "x.aif"});  // a word beginning with a letter stays for the loop
  EXPECT_EQ(h->synthesis.outputArg, "x.aif");
  EXPECT_EQ(h->reader.analysisMethod, "fft");
  EXPECT_TRUE(h->reader.analysisRequested);

  h = readOk({"-Aced", "4000Hz"});
  EXPECT_EQ(h->reader.envelopeF0, 4000.0);
  // Without Hz the same option reads an order instead of a frequency.
  h = readOk({"-Aced", "40"});
  EXPECT_EQ(h->reader.envelopeOrder, 40);
  EXPECT_EQ(h->reader.dataOutputMode, 1);
  EXPECT_TRUE(h->dataOutputRequested && h->reader.dataOutputSdif);

  // The leading plus sets envelopePlus and is not kept in the order; the number after the comma is
  // the second value.
  h = readOk({"-Atenv", "+40,2"});
  EXPECT_EQ(h->reader.envelopeOrder, 40);
  EXPECT_EQ(h->reader.envelopeSecond, 2.0f);
  EXPECT_TRUE(h->reader.envelopePlus && h->reader.trueEnvelope);

  h = readOk({"-Alpc", "24"});
  EXPECT_EQ(h->reader.envelope[0].orderText, "24");
  EXPECT_EQ(h->reader.dataOutputMode, 3);

  h = readOk({"-Af0", "x"});  // directly before the last word: taken as the f0 text
  EXPECT_EQ(h->reader.f0AnalysisText, "x");
  // With x consumed, no word is left for the output name.
  EXPECT_EQ(h->synthesis.outputArg, "stdout");

  // The first number is an attenuation in decibels turned into a linear threshold: 10^(-20/20) =
  // 0.1, and 0 gives 1.0 below. The words beginning with n and w are then consumed as peakCount
  // and picW.
  h = readOk({"-Apic", "20", "n5", "w3"});
  EXPECT_FLOAT_EQ(h->reader.peakThreshold, 0.1f);
  EXPECT_EQ(h->reader.peakCount, 5);
  EXPECT_EQ(h->reader.picW, 3);
  h = readOk({"-Apic", "0"});
  EXPECT_EQ(h->reader.peakThreshold, 1.0f);
  EXPECT_EQ(readError({"-Apic", "-6"}), unknownFlag("-6"));  // left for the loop

  h = readOk({"-Amask", "weight"});
  EXPECT_EQ(h->reader.maskType, 4);
  // A word of n plus digits selects mask type 6 and stores its number in peakCount, where a name
  // such as weight just selects a type.
  h = readOk({"-Amask", "n4"});
  EXPECT_EQ(h->reader.maskType, 6);
  EXPECT_EQ(h->reader.peakCount, 4);

  h = readOk({"-Aformant_lpc", "n4"});
  EXPECT_EQ(h->reader.formantCount, 4.0f);
  EXPECT_EQ(h->reader.peakCount, 4);
  h = readOk({"-Aformant_ced", "20"});
  EXPECT_EQ(h->reader.envelopeOrder, 20);
  h = readOk({"-Araw"});
  EXPECT_EQ(h->rawFft[0], 2);
  h = readOk({"-Afreeze", "12"});
  EXPECT_EQ(h->reader.freezeValue, 12);

  // A lone dash as the method sets analysisDash and leaves the request off, whereas a bare -A
  // makes the request without naming a method.
  h = readOk({"-A-"});
  EXPECT_TRUE(h->reader.analysisDash);
  EXPECT_FALSE(h->reader.analysisRequested);
  h = readOk({"-A"});
  EXPECT_TRUE(h->reader.analysisRequested);
  EXPECT_FALSE(h->reader.analysisMethodGiven);
}

TEST(LetterOptionsAToJ, BoundsChannelsAndRates) {
  // Capital letters fill index 0 and small letters index 1. "-E44100" is a sample position, while
  // "-e1e3s" is a time because of its s. Channels are stored from zero, so "-C2" becomes 1.
  auto h = readOk({"-B1.5", "-E44100", "-b2s", "-e1e3s", "-C2", "-H48000"});
  EXPECT_EQ(h->reader.startTime[0], 1.5);
  EXPECT_EQ(h->reader.endSample[0], 44100);
  EXPECT_EQ(h->reader.startTime[1], 2.0);
  EXPECT_EQ(h->reader.endTime[1], 1000.0);  // a time in seconds with an exponent
  EXPECT_EQ(h->reader.channel, 1);
  EXPECT_EQ(h->reader.outputChannel, 1);
  EXPECT_TRUE(h->reader.outputChannelGiven);
  EXPECT_EQ(h->reader.newSampleRate, 48000.0);
  EXPECT_TRUE(h->reader.transpositionOn && h->reader.newSampleRateGiven);
  // The k form stores the zero-based channel in both channel and keptChannel, and marks the other
  // channels to be kept.
  h = readOk({"-Ck3"});
  EXPECT_EQ(h->reader.channel, 2);
  EXPECT_EQ(h->reader.keptChannel, 2);
  EXPECT_TRUE(h->reader.keepOtherChannels);
}

TEST(LetterOptionsAToJ, DilationMultiplies) {
  // Repeated numbers multiply into a single curve point: 2 * 3 * 0.5 * -2 = -6.
  auto h = readOk({"-D2", "-D3", "-D.5", "-D-2"});
  // The reference points into the table reached through the current handle, so it is read before h
  // is replaced below.
  const auto& curve = (*h->bpfSet.table)[trv_2_99_115::eDilate];
  ASSERT_EQ(curve.size(), 1u);
  EXPECT_EQ(curve.front().y, -6.0);
  EXPECT_TRUE(h->reader.dilationOn);

  TempDirectory dir;
  const std::string file = dir.path() + "/dil.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the option reads it.
  std::ofstream(file) << "0 2\n1 4\n";
  // A factor given before a curve file scales the points of the file: 2 and 4 become 6 and 12.
  h = readOk({"-D3", "-D" + file});
  std::vector<double> values;
  for (const auto& p : (*h->bpfSet.table)[trv_2_99_115::eDilate]) values.push_back(p.y);
  EXPECT_EQ(values, (std::vector<double>{6, 12}));
}

TEST(LetterOptionsAToJ, FiltersMixersStepsAndOutputWords) {
  // -Ffshift accepts "-100" as its parameter although the word starts with a dash. -Gadd takes
  // a.aiff as its file because another word follows it.
  auto h = readOk({"-Fbande", "x.txt", "-Ffshift", "-100", "-Gadd", "a.aiff", "out.aiff"});
  const auto& list = h->reader.filterRequests[0];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].kind, "bande");
  EXPECT_EQ(list[0].parameter, "x.txt");
  EXPECT_EQ(list[1].parameter, "-100");
  EXPECT_EQ(list[1].value, 1);
  EXPECT_EQ(h->synthesis.addParams, std::optional<std::string>("a.aiff"));
  EXPECT_EQ(h->reader.mixerFileGiven, 1);
  EXPECT_EQ(h->synthesis.mixKind, 769);
  EXPECT_EQ(h->synthesis.outputArg, "out.aiff");
  // With a single word left, -Gadd leaves it as the output name and addParams stays empty.
  h = readOk({"-Gadd", "out.aiff"});
  EXPECT_FALSE(h->synthesis.addParams.has_value());
  EXPECT_EQ(h->synthesis.outputArg, "out.aiff");

  // A plain number is a step in samples; with ms it is a time, so "10ms" below gives 0.01 seconds.
  // The word forms num and pos read their values from the following words.
  h = readOk({"-I256"});
  EXPECT_EQ(h->reader.stepSamples, 256.0);
  EXPECT_FALSE(h->reader.mlUnlock);
  h = readOk({"-I10ms"});
  EXPECT_DOUBLE_EQ(h->reader.stepSeconds, 0.01);
  h = readOk({"-Imem"});
  EXPECT_EQ(h->input[0].name, std::optional<std::string>("-"));
  h = readOk({"-Inum", "128"});
  EXPECT_EQ(h->reader.stepSamples, 128.0);
  h = readOk({"-Ipos", "marks.txt", "64"});
  EXPECT_EQ(h->input[0].shiftType, "pos");
  EXPECT_EQ(h->reader.stepFile, "marks.txt");
  EXPECT_EQ(h->reader.stepSamples, 64.0);

  // Capturing starts before the read because the -J notice is printed while the words are being
  // read.
  PrintCapture capture;
  h = readOk({"-Jx", "-output_vuf", "-output_env", "--data_frame"});
  EXPECT_EQ(capture.take(), "-J flag has been discontinued, will use analysis window instead\n");
  EXPECT_TRUE(h->reader.outputVuf && h->reader.outputEnv && h->reader.dataFrame);
  EXPECT_EQ(h->synthesis.outputArg, "-");
  // One dash is dropped and the rest becomes the output name, so "--" gives "-". The refusal test
  // shows that the form is an unknown flag when another word follows.
  h = readOk({"--x.aiff"});
  EXPECT_EQ(h->synthesis.outputArg, "-x.aiff");
  h = readOk({"--"});
  EXPECT_EQ(h->synthesis.outputArg, "-");
}

}  // namespace
