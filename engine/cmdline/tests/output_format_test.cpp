/*
 * Checks the -O family, which selects data output, its columns, sample type and file, or the sound
 * format when the word continues with s. The letters after -O choose the form and further
 * characters refine it, so the tests walk through those tails and compare the fields they set.
 * Later cases combine -O with -A, -F0 and -avseg, where the result depends on which option came
 * first or on what else was given.
 */
#include <string>

#include "engine/cmdline/tests/reader_test_support.h"
#include "engine/driver/tests/print_capture.h"

namespace {

using namespace trv_test;

TEST(OutputFormat, RefusedWords) {
  struct Case {
    std::initializer_list<std::string> words;
    std::string error;
  };
  // Newton's method, chosen by n, needs an even order: "-OL41n" is refused with this text, while
  // "-OL41" without the n is accepted further down.
  const std::string oddOrder = parameterErrorText(
      "leccmd::\n", "LSF computation: Odd order with Newton's method is not yet implemented\n\n");
  // The -OM value is one character minus '0', so "3" gives 3 and an absent digit gives the
  // terminating null, 0 - 48 = -48. The last row has a word left between the option and the output
  // name, which is refused by position.
  const Case cases[] = {
      {{"-Og8"}, keyed("leccmd:gabmodeerror", "-Og8", 7)},
      {{"-OS9"}, keyed("leccmd:gabmodeerror", "-OS9", 7)},
      {{"-OFx"}, keyed("leccmd:unknowndataformat", "-OFx")},
      {{"-OF:x"}, keyed("leccmd:unknowndataformat", "-OF:x")},
      {{"-OM3"}, keyed("leccmd:parameterranged", 1, 2, "-OM", 3)},
      {{"-OM"}, keyed("leccmd:parameterranged", 1, 2, "-OM", -48)},
      {{"-OL41n"}, oddOrder},
      {{"-OL40x"}, parameterErrorText("leccmd::\n", "LSF computation: Unknown method 'x'\n\n")},
      {{"-Ox"}, keyed("leccmd:unknowndataformat", "-Ox")},
      {{"-O"}, keyed("leccmd:unknowndataformat", "-O")},
      {{"-Osa16", "x", "out.aiff"}, keyed("leccmd:outputfilepos", "x")},
  };
  for (const Case& c : cases) EXPECT_EQ(readError(c.words), c.error) << *c.words.begin();
}

TEST(OutputFormat, DataForms) {
  auto h = readOk({"-Oa:t,amp"});
  // The pointer leads into the current handle and has to be set again after h is replaced, as the
  // next case does.
  const auto* r = &h->reader;
  EXPECT_TRUE(h->dataOutputRequested && r->dataOutputText && r->envelope[0].envp);
  EXPECT_EQ(r->dataOutputColumns, std::optional<std::string>("t,amp"));

  h = readOk({"-Og3"});
  r = &h->reader;
  EXPECT_TRUE(r->dataOutputGabarit && r->envelope[0].envp);
  EXPECT_EQ(r->dataOutputMode, 3);
  EXPECT_EQ(r->dataOutputColumns, std::optional<std::string>("t,amp,phase"));
  {
    PrintCapture capture;
    // This form has fixed columns, so the requested "t,amp" is replaced by "t,amp,phase" with a
    // warning instead of a refusal.
    h = readOk({"-Og3:t,amp"});
    EXPECT_EQ(h->reader.dataOutputColumns, std::optional<std::string>("t,amp,phase"));
    EXPECT_EQ(capture.take(),
              trv_2_99_115::formatString("\n*** WARNING: %s\n",
                                         trv_2_99_115::getMessage("leccmd:gabaritformaterror")));
  }
  h = readOk({"-OS7"});
  EXPECT_TRUE(h->reader.dataFrame);
  // The digit selects the mode and with it the columns; the letter after it sets the sample type.
  h = readOk({"-OS2d"});
  EXPECT_EQ(h->reader.dataOutputMode, 2);
  EXPECT_EQ(h->reader.dataOutputColumns, std::optional<std::string>("t,phase"));
  EXPECT_EQ(h->dataOutputType, 'd');

  struct F0Case {
    const char* word;
    int mode;
    char type;
  };
  // Both the digit and the type letter may be left out. The defaults are mode 1 and type f, so
  // "-Ofd" changes the type alone.
  for (const F0Case& c : {F0Case{"-Of", 1, 'f'}, F0Case{"-Of3", 3, 'f'}, F0Case{"-Of3d", 3, 'd'},
                          F0Case{"-Ofd", 1, 'd'}}) {
    h = readOk({c.word});
    EXPECT_EQ(h->dataOutputKind, 5) << c.word;
    EXPECT_EQ(h->reader.f0OutputMode, c.mode) << c.word;
    EXPECT_EQ(h->dataOutputType, c.type) << c.word;
  }

  // The sign after F selects the transient sign, 1 or -1, and a type letter may follow it.
  h = readOk({"-OF+d"});
  EXPECT_EQ(h->reader.transientOutputSign, 1);
  EXPECT_EQ(h->dataOutputType, 'd');
  h = readOk({"-OF-"});
  EXPECT_EQ(h->reader.transientOutputSign, -1);
  h = readOk({"-OFdf"});
  EXPECT_EQ(h->dataOutputType, 'f');
  EXPECT_EQ(h->reader.dataCode, 512);

  // The glottis output needs an f0 file, and closure marks a true-envelope analysis.
  EXPECT_EQ(readError({"-OGd"}),
            parameterErrorText("leccmd::\n", "f0 file is necessary for any glottis analysis"));
  EXPECT_EQ(readError({"-F0", "f0.txt", "-OGc"}),
            parameterErrorText("leccmd::\n", "True-env analysis is necessary for GCI detection"));
  // Both conditions refused above are now met. The marks go to both envelopes although -Atenv
  // names the first track.
  h = readOk({"-F0", "f0.txt", "-Atenv", "-OGc"});
  EXPECT_TRUE(h->reader.glottisOutputGci && h->reader.envelope[0].glmrk &&
              h->reader.envelope[1].glmrk);
  EXPECT_EQ(h->reader.envelope[0].rd, "-1");
  EXPECT_EQ(h->reader.envelope[0].rdNew, "+0");
  h = readOk({"-F0", "f0.txt", "-OGd"});
  EXPECT_FALSE(h->reader.glottisOutputGci);
  EXPECT_EQ(h->dataOutputType, 'd');

  // In this form the letter a selects text with optional columns after the colon, while a type
  // letter such as d selects SDIF.
  h = readOk({"-ONa:t,amp"});
  EXPECT_TRUE(h->reader.dataOutputText);
  EXPECT_EQ(h->dataOutputKind, 9);
  EXPECT_EQ(h->reader.dataOutputColumns, std::optional<std::string>("t,amp"));
  h = readOk({"-ONd"});
  EXPECT_TRUE(h->reader.dataOutputSdif);
  EXPECT_EQ(h->dataOutputType, 'd');

  h = readOk({"-OM2"});
  EXPECT_EQ(h->averageMode, 2);
  h = readOk({"-OTE"});
  // The letter after T picks the format; a bare -OT gives format 1.
  EXPECT_EQ(h->reader.transientOutputFormat, 5);
  h = readOk({"-OT"});
  EXPECT_EQ(h->reader.transientOutputFormat, 1);
  EXPECT_EQ(h->reader.dataCode, 2048);
  EXPECT_TRUE(h->reader.dataOutputTFlag);
  h = readOk({"-OV"});
  EXPECT_TRUE(h->reader.vufDataOutput);
  EXPECT_EQ(h->reader.dataCode, 1024);
}

TEST(OutputFormat, LineSpectralFrequencies) {
  struct Case {
    const char* word;
    int order, method;
    char type;
  };
  // The tail is read as type letter, order digits, method letter, and each may be absent. The
  // defaults are type f, order 44 and method 1; n selects method 2 and c selects method 1. So
  // "-OLd30c" gives d, 30 and 1, and "-OLdn" keeps order 44.
  for (const Case& c :
       {Case{"-OL", 44, 1, 'f'}, Case{"-OL40n", 40, 2, 'f'}, Case{"-OL41", 41, 1, 'f'},
        Case{"-OLd30c", 30, 1, 'd'}, Case{"-OLdn", 44, 2, 'd'}}) {
    auto h = readOk({c.word});
    EXPECT_EQ(h->reader.lsfOrder, c.order) << c.word;
    EXPECT_EQ(h->reader.lsfMethod, c.method) << c.word;
    EXPECT_EQ(h->dataOutputType, c.type) << c.word;
    EXPECT_TRUE(h->reader.lsfOutput && h->reader.envelopeOutput) << c.word;
  }
  auto h = readOk({"-OE"});
  EXPECT_FALSE(h->reader.lsfOutput);
}

TEST(OutputFormat, FileWordsIndexRangesAndSoundFormats) {
  // Two words follow, so the first becomes the data file and the last stays as the output name.
  // The small k sets the lower index and the capital K the upper one.
  auto h = readOk({"-Ok10", "data.txt", "out.aiff"});
  EXPECT_EQ(h->reader.dataOutputIndexMin, 10);
  EXPECT_EQ(h->reader.dataOutputFileName, std::optional<std::string>("data.txt"));
  h = readOk({"-OK20"});
  EXPECT_EQ(h->reader.dataOutputIndexMax, 20);
  // The word null fills the place of the data file without naming one. When a single word remains,
  // as in the next command, it goes to the sound output.
  h = readOk({"-Oa", "null", "out.aiff"});
  EXPECT_FALSE(h->reader.dataOutputFileName.has_value());
  EXPECT_EQ(h->synthesis.outputArg, "out.aiff");
  h = readOk({"-Oa", "out.aiff"});
  EXPECT_FALSE(h->reader.dataOutputFileName.has_value());
  EXPECT_EQ(h->synthesis.outputArg, "out.aiff");

  // The bit count is stored as bytes, 24 / 8 = 3. With f below, the samples are 4-byte floats and
  // the integer mark is 0.
  h = readOk({"-Osw24"});
  EXPECT_EQ(h->output[0].format, 0x10000);
  EXPECT_EQ(h->output[0].sampleBytes, 3);
  EXPECT_TRUE(h->reader.soundFormatGiven);
  EXPECT_FALSE(h->reader.dataOutputFormatGiven);
  h = readOk({"-Oswf"});
  EXPECT_EQ(h->output[0].sampleBytes, 4);
  EXPECT_EQ(h->reader.soundSampleInteger, 0);

  // A data format before -A keeps its fields; -Os clears the mark so that -A sets them again.
  h = readOk({"-Oa", "-Alpc"});
  EXPECT_TRUE(h->reader.dataOutputText);
  h = readOk({"-Oa", "-Osw", "-Alpc"});
  EXPECT_FALSE(h->reader.dataOutputText);
  EXPECT_TRUE(h->reader.dataOutputSdif);
  // -avseg chooses SDIF only while no format was given.
  h = readOk({"-Oa", "-avseg", "0,1.5"});
  EXPECT_TRUE(h->reader.dataOutputText);
  EXPECT_EQ(h->averageMode, 1);
  // The later -OM replaces the average mode 1 that -avseg sets.
  h = readOk({"-avseg", "0,1.5", "-OM2"});
  EXPECT_EQ(h->averageMode, 2);
}

}  // namespace
