/*
 * Compares the printed help, plain and marked up, with expected text. help() loads the messages,
 * runs printUsage under a capture and returns what was printed; banner() does the same for the
 * version lines that precede plain help. The program path matters because references to other
 * topics are printed with the program's name. The last test goes through readCommandLine instead
 * and shows that a help word ends the reading.
 */
#include <string>

#include "engine/cmdline/tests/reader_test_support.h"
#include "engine/core/quiet_mode.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/util/show_version.h"

namespace {

using namespace trv_test;
using trv_2_99_115::getMessage;
using trv_2_99_115::printUsage;

std::string banner() {
  // The capture lives only inside this function, so the banner is collected apart from the output
  // of help() even when both stand in one expectation.
  PrintCapture capture;
  trv_2_99_115::showVersion();
  return capture.take();
}

std::string help(const char* path, const char* word) {
  loadMessages();
  PrintCapture capture;
  printUsage(path, word);
  return capture.take();
}

// The search moves on by one character after each hit, so overlapping hits count too: aa occurs
// twice in aaa.
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

TEST(HelpPrinter, ShortUsageAndIntroduction) {
  loadMessages();
  const std::string usage = std::string("\n") + getMessage("leccmd:usagehelp") + "\n";
  EXPECT_EQ(help("/usr/bin/trv", "-h"), banner() + usage);
  // With neither a path nor a word the result is the same short usage.
  EXPECT_EQ(help(nullptr, nullptr), banner() + usage);
  EXPECT_EQ(help("trv", "-hh"),
            banner() +
                "\ntrv 2.99.115, the phase-vocoder engine. Help topics: -hA analysis methods, -hp "
                "processing, -hi input, -he spectral envelope, -hf filters, -hr phase "
                "randomisation, -hs shape invariance, -ht transients, -hv voiced/unvoiced "
                "frequency, -ho output, -ha everything. Add html to a topic (-hAhtml) for "
                "marked-up output. Numbers are written whole: a point for decimals and an optional "
                "exponent (2.5, 1e-3), counts in digits alone; a value with other characters "
                "after its number (1,5 or 2abc) is refused.\n\n");
  // The marked-up form has no banner. Cutting banner().size() characters from the plain output
  // leaves the body, which both forms share here.
  EXPECT_EQ(help("trv", "-hhhtml"), "\n[HEAD \"trv help, version 2.99.115\"]\n" +
                                        help("trv", "-hh").substr(banner().size()) + "\n[FOOT]\n");
  // Only an exact "html" from the fourth character on selects the marked-up form.
  EXPECT_EQ(help("trv", "-hhtml"), help("trv", "-hh"));
  EXPECT_EQ(help("trv", "-hAhtmlx"), help("trv", "-hA"));
  EXPECT_EQ(help("trv", "-hAx"), help("trv", "-hA"));
  // An unknown topic prints the banner alone, or the head and foot alone.
  EXPECT_EQ(help("trv", "-hq"), banner());
  EXPECT_EQ(help("trv", "-hqhtml"), "\n[HEAD \"trv help, version 2.99.115\"]\n\n[FOOT]\n");
}

// Golden output of the shape topic, with the message texts of the engine's message files.
TEST(HelpPrinter, ShapeTopicPlainAndMarkedUp) {
  // The three pieces are the same in both forms and contain no link or anchor. What differs
  // between plain and marked-up output is spelled out only in the two expectations below, so a
  // change of wording is made once.
  const std::string intro =
      "Shape-invariant processing keeps the waveform of voiced sound under transposition and "
      "time stretch; it uses the voiced/unvoiced frequency (see ";
  const std::string shape =
      "-shape n: on with the factor n, the lag-search steps per sample (0 off; 1, 2 or a power of "
      "two up to 256 and up to 2097152 divided by the FFT size; the time grows with n and with "
      "the voiced frames analysed: at 256 about 1.5 s per second of sound voiced throughout (a "
      "chord, a held note, tuned drums such as toms), one channel at 44.1 kHz with the default "
      "window (a voice with its pauses less, noise little), about twice that at 96 kHz, 1.3 to "
      "1.5 times that stretched by two, 1.2 times with a window of 4096 samples); the window "
      "should hold four periods "
      "of the lowest f0 (-M); it lowers noise above the voiced/unvoiced frequency (on a voice "
      "with noise above 3 kHz by 1.8 dB under a stretch of 1.5, 5.6 dB under one of 0.7 and 7.2 "
      "dB under a transposition of 300 cents, against 1.0, 1.4 and 2.0 dB without it); see ";
  const std::string options =
      "-sh_rand v|file: randomisation of the shape-invariant phases\n"
      "  -sh_intth v: share of the best lag's correlation that a second lag must exceed for the "
      "lag search to interpolate between the two, from 0 to below 1 (0.9); acts only with "
      "-shape\n"
      "  -sh_ampsumth v: share of the sinusoids' amplitude whose strongest sinusoids the lag "
      "search of -shape uses, 0 to 1 (0.999); acts only with -shape, and leaves the result as it "
      "is where a few partials carry the sound; lower values search faster\n"
      "  -sh_ovmod n: overlap method, 0 to 3 (2)\n"
      "  -keepUV letters: in the unvoiced stretches of shape-invariant processing, T leaves the "
      "sound untransposed (its duration kept), D keeps their duration under a stretch (-D): "
      "they are not stretched\n\n";
  // The directory is cut from the path, so /opt/trv appears as trv in the references. Where the
  // other form has an anchor, the plain text has a blank, which explains the indentation.
  EXPECT_EQ(help("/opt/trv", "-hs"),
            banner() + "\n " + intro +
                "\"trv -hv\") and phase randomisation (see \"trv -hr\").\n  " + shape +
                "\"trv -hv\", \"trv -hr\"\n  " + options);
  // Each plain reference to a topic becomes a link to the page of that topic, with a title in
  // place of the command.
  EXPECT_EQ(help("/opt/trv", "-hshtml"),
            "\n[HEAD \"trv help, version 2.99.115\"]\n"
            "\n[TAG \"-hs\"]" +
                intro +
                "[REF \"trvhelpVUF.html#-hv\">VUF Estimation ]) and phase randomisation (see "
                "[REF \"trvhelpRand.html#-hr\">Phase randomization ]).\n [TAG \"-shape\"]" +
                shape +
                "[REF \"trvhelpVUF.html#-hv\">VUF Estimation ], "
                "[REF \"trvhelpRand.html#-hr\">Phase randomization ]\n [TAG \"-sh_rand\"]" +
                options + "\n[FOOT]\n");
}

TEST(HelpPrinter, AnalysisTopicArguments) {
  const std::string plain = help("trv", "-hA");
  // Anchors print a blank, list marks nothing, detail links "(see details)".
  EXPECT_NE(plain.find("\n Analysis methods (-A for the first input, -a for the second).\n"),
            std::string::npos);
  EXPECT_NE(plain.find("\n  -Afft (see details)\n  -Areasfft (see details)"), std::string::npos);
  // None of the marks may show up anywhere in the plain topic, so this searches the whole text and
  // not only the lines compared above.
  for (const char* mark : {"[TAG", "[REF", "[start", "[end"})
    EXPECT_EQ(plain.find(mark), std::string::npos) << mark;
  const std::string marked = help("trv", "-hAhtml");
  EXPECT_NE(marked.find("[TAG \"-hA\"]Analysis methods"), std::string::npos);
  EXPECT_NE(marked.find("[startLIST]\n  -Afft [REF \"trvhelpZuzoror.html#-Afft\">(see details)]"),
            std::string::npos);
}

TEST(HelpPrinter, TopicsSelectTheirEntries) {
  loadMessages();
  const std::string lpcorder = "-lpcorder n[::n]: LPC order of each track";
  const std::string envf0max = "-envf0max f[::f]: maximal f0 of each track";
  const std::string withdrawnJ = "-J: withdrawn";
  const std::string env = help("trv", "-he");
  // If the left text were absent, find would return npos, the largest value, and the comparison
  // would fail.
  EXPECT_LT(env.find(envf0max), env.find(lpcorder));
  const std::string proc = help("trv", "-hp");
  EXPECT_LT(proc.find(withdrawnJ), proc.find(lpcorder));
  EXPECT_NE(proc.find("Filters (-F<kind> file"), std::string::npos);  // also opens topic f
  const std::string all = help("trv", "-ha");
  // The entry belongs to topics e and p but is printed once in topic a. The count also proves that
  // it is present, so the comparisons after it work on real positions.
  EXPECT_EQ(count(all, lpcorder), 1u);
  EXPECT_LT(all.find(withdrawnJ), all.find(lpcorder));
  EXPECT_GT(all.find(lpcorder), all.find(envf0max));

  // In topic a every link points to the one page, except the transient link of -P.
  const std::string marked = help("trv", "-hahtml");
  // The first count takes in every link, the second those to the single page; the one left over is
  // the transient link checked next.
  EXPECT_EQ(count(marked, "[REF \""), count(marked, "[REF \"trvhelpAll.html#") + 1);
  EXPECT_EQ(count(marked, "[REF \"trvhelpTransients.html#-ht\">Transients ]"), 1u);
}

TEST(HelpPrinter, EmptyProgramNameAndQuietOutput) {
  // A path ending in "/" leaves the program name empty: topic references print as the anchor.
  EXPECT_NE(help("x/", "-hp").find("see -ho"), std::string::npos);
  EXPECT_NE(help("x/", "-hphtml").find("see [REF \"trvhelpOutput.html#-ho\">-ho]"),
            std::string::npos);
  EXPECT_NE(help("x/trv", "-hp").find("see \"trv -ho\""), std::string::npos);

  // Quiet mode suppresses the banner along with the topic. It is shared state, so it has to be
  // switched off again for the tests that follow.
  trv_2_99_115::quietOn();
  EXPECT_EQ(help("trv", "-ha"), "");
  trv_2_99_115::quietOff();
}

TEST(HelpPrinter, ReaderStopsAtTheHelpWord) {
  loadMessages();
  PrintCapture capture;
  trv_2_99_115::P_handle h;
  {
    Args args({});
    // True tells the caller that help was printed and the run should go no further. Here there are
    // no words at all, and the short usage appears.
    EXPECT_TRUE(trv_2_99_115::readCommandLine(args.argc(), args.argv(), h, true));
    EXPECT_NE(capture.take().find(getMessage("leccmd:usagehelp")), std::string::npos);
  }
  {
    // The words after the help word are not read (the bad word would fail).
    Args args({"-hA", "-K", "out.aif"});
    EXPECT_TRUE(trv_2_99_115::readCommandLine(args.argc(), args.argv(), h, false));
    // The default name shows that out.aif was not reached.
    EXPECT_EQ(h.synthesis.outputArg, "stdout");
  }
  {
    Args args({"-psn"});  // prints topic s
    EXPECT_TRUE(trv_2_99_115::readCommandLine(args.argc(), args.argv(), h, false));
    EXPECT_NE(capture.take().find("Shape-invariant processing"), std::string::npos);
  }
}

}  // namespace
