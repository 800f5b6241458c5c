// The command line: every message with its stream and exit status (the program run as users run
// it), and the defaults and request flags the checks derive (in process).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epochscan/cmdline1_macosx.h"
#include "epochscan/process_end.h"
#include "epochscan/run_settings.h"
#include "epochscan/tests/step_fixture.h"
#include "epochscan/tests/test_support.h"

namespace {

using epochscan_test::Installation;
using epochscan_test::TempDir;

// One command line with its complete expected outcome. The stream not selected by on_stderr must
// stay empty, so a message that also leaks to the other stream fails.
struct MessageCase {
  std::vector<std::string> args;
  bool on_stderr;
  std::string text;  // the whole output of that stream
  int status;
};

// kMustGive calls this while the globals of the file are being initialised, in their order of
// definition, so it has to stay above it.
const auto refusal = epochscan_test::error_report;

// Shared by the command lines that ask for no step: an input alone, an input with parameters only,
// and the run with --verbose. Parameters such as -f or --forcefc do not count as a step.
const std::string kMustGive = refusal(
    "no step is asked for: give at least one of -O (or -I), -E, -U (or --voice, --trans), -T, -M "
    "and -S; the other options only set the steps' parameters");

// Every refusal names the option, the value as given and what is wrong, on the standard error,
// with status 1; the standard output holds only the verbose banner.
TEST(Options, EveryRefusalHasItsMessageStreamAndStatus) {
  TempDir dir;
  // One installation and one folder serve all the cases. No a.aiff is ever written there, so a
  // command line whose options are all accepted ends with the refusal of the missing input.
  Installation inst(dir.path());
  // The upper limit is the largest signed 32-bit integer, so 2147483648 is the first value refused
  // above it. The lower limit is included: 0 is refused and 1 gets through to the input search.
  const std::string kOrder = ": the LPC order is a whole number from 1 to 2147483647";
  // Both ends are refused, for -v with 0 and with 1, while 0.999 is accepted. Voice and transient
  // thresholds share the rule and its wording.
  const std::string kThreshold = ": the threshold lies between 0 and 1, both excluded";
  // The table also fixes the order of the checks. A repeated -O is reported even though -i is
  // missing. The options and the f0 file of -I are examined before the input is searched, since
  // a.aiff does not exist and yet the option is what gets reported. The missing extension of "a"
  // likewise comes before its absence. Defaults take part in the comparison of fmin and fmax: -f
  // 1000 alone meets the default fmax of 1000 and is refused, because equal limits leave no range.
  const std::vector<MessageCase> cases = {
      {{"-V"}, false, "epoch scan 1.2\n", 0},
      {{"-O"}, true, "epoch scan: '--input' ('-i') option required\n", 1},
      {{"-O", "-O"}, true, "epoch scan: `--f0' (`-O') option given more than once\n", 1},
      {{"-i", "a.aiff"}, true, kMustGive, 1},
      {{"-i", "a.aiff", "-f", "60", "--forcefc"}, true, kMustGive, 1},
      {{"-i", "a.aiff", "-O", "-I", "f.sdif"},
       true,
       refusal("-O (--f0) and -I (--f0-file f.sdif) are given together: the f0 is either "
               "computed or read from a file"),
       1},
      {{"-i", "a.aiff", "-E", "-e", "Frob"},
       true,
       refusal("--method-epocs (-e) is Frob: the methods are realloc, frob and ener"),
       1},
      {{"-i", "a.aiff", "-E", "-o", "2.5", "-e", "frob"},
       true,
       refusal("--orderLPC (-o) is 2.5" + kOrder),
       1},
      {{"-i", "a.aiff", "-E", "-o", "7x"}, true, refusal("--orderLPC (-o) is 7x" + kOrder), 1},
      {{"-i", "a.aiff", "-E", "-o", "0"}, true, refusal("--orderLPC (-o) is 0" + kOrder), 1},
      {{"-i", "a.aiff", "-E", "-o", "-3"}, true, refusal("--orderLPC (-o) is -3" + kOrder), 1},
      // An order beyond the record's range is refused, not taken as its largest value.
      {{"-i", "a.aiff", "-E", "-e", "frob", "-o", "11111111111111"},
       true,
       refusal("--orderLPC (-o) is 11111111111111" + kOrder),
       1},
      {{"-i", "a.aiff", "-E", "-o", "2147483648"},
       true,
       refusal("--orderLPC (-o) is 2147483648" + kOrder),
       1},
      {{"-i", "a.aiff", "-E", "-v", "1"},
       true,
       refusal("--voice-threshold (-v) is 1" + kThreshold),
       1},
      {{"-i", "a.aiff", "-E", "-v", "0"},
       true,
       refusal("--voice-threshold (-v) is 0" + kThreshold),
       1},
      {{"-i", "a.aiff", "-E", "-t", "1"},
       true,
       refusal("--trans-threshold (-t) is 1" + kThreshold),
       1},
      // Values that are no number or infinite are outside every range.
      {{"-i", "a.aiff", "-E", "-v", "nan"},
       true,
       refusal("--voice-threshold (-v) is nan" + kThreshold),
       1},
      {{"-i", "a.aiff", "-E", "-t", "nan"},
       true,
       refusal("--trans-threshold (-t) is nan" + kThreshold),
       1},
      {{"-i", "a.aiff", "-E", "-a", "inf"},
       true,
       refusal("--alpha (-a) is inf: alpha is a finite number above 2"),
       1},
      {{"-i", "a.aiff", "-E", "-a", "nan"},
       true,
       refusal("--alpha (-a) is nan: alpha is a finite number above 2"),
       1},
      {{"-i", "a.aiff", "-E", "-b", "inf"},
       true,
       refusal("--beta (-b) is inf: beta is a number above 0 and at most 1e6"),
       1},
      {{"-i", "a.aiff", "-E", "-g", "nan"},
       true,
       refusal("--gamma (-g) is nan: gamma is a number above 0 and at most 1e8"),
       1},
      {{"-i", "a.aiff", "-E", "-a", "2"},
       true,
       refusal("--alpha (-a) is 2: alpha is a finite number above 2"),
       1},
      {{"-i", "a.aiff", "-E", "-a", "abc"},
       true,
       refusal("--alpha (-a) is abc: the value is one number written whole, with a point for "
               "decimals and nothing after it"),
       1},
      {{"-i", "a.aiff", "-E", "-b", "0"},
       true,
       refusal("--beta (-b) is 0: beta is a number above 0 and at most 1e6"),
       1},
      {{"-i", "a.aiff", "-E", "-g", "0"},
       true,
       refusal("--gamma (-g) is 0: gamma is a number above 0 and at most 1e8"),
       1},
      // Weights beyond their bounds would place marks at infinite times (gamma times a mark's
      // time overflows); numbers are read whole, not as the number their text begins with.
      {{"-i", "a.aiff", "-M", "-g", "1e308"},
       true,
       refusal("--gamma (-g) is 1e308: gamma is a number above 0 and at most 1e8"),
       1},
      {{"-i", "a.aiff", "-M", "-b", "2e6"},
       true,
       refusal("--beta (-b) is 2e6: beta is a number above 0 and at most 1e6"),
       1},
      {{"-i", "a.aiff", "-M", "-a", "4x"},
       true,
       refusal("--alpha (-a) is 4x: the value is one number written whole, with a point for "
               "decimals and nothing after it"),
       1},
      {{"-i", "a.aiff", "-T", "-v", "0,6"},
       true,
       refusal("--voice-threshold (-v) is 0,6: the value is one number written whole, with a "
               "point for decimals and nothing after it"),
       1},
      {{"-i", "a.aiff", "-O", "-f", "60Hz"},
       true,
       refusal("--fmin (-f) is 60Hz: the value is one number written whole, with a point for "
               "decimals and nothing after it"),
       1},
      {{"-i", "a.aiff", "-O", "-F", "1e3x"},
       true,
       refusal("--fmax (-F) is 1e3x: the value is one number written whole, with a point for "
               "decimals and nothing after it"),
       1},
      {{"-i", "a.aiff", "-T", "-t", "0.2.1"},
       true,
       refusal("--trans-threshold (-t) is 0.2.1: the value is one number written whole, with a "
               "point for decimals and nothing after it"),
       1},
      // hv7 would be given --f0min=0.00 below 1 Hz.
      {{"-i", "a.aiff", "-O", "-f", "0"},
       true,
       refusal("--fmin (-f) is 0: the lowest f0 searched is a number of Hz from 1"),
       1},
      {{"-i", "a.aiff", "-O", "-f", "1e-300"},
       true,
       refusal("--fmin (-f) is 1e-300: the lowest f0 searched is a number of Hz from 1"),
       1},
      {{"-i", "a.aiff", "-O", "-f", "0.99"},
       true,
       refusal("--fmin (-f) is 0.99: the lowest f0 searched is a number of Hz from 1"),
       1},
      {{"-i", "a.aiff", "-O", "-f", "500", "-F", "400"},
       true,
       refusal("--fmin (-f) is 500 and --fmax (-F) is 400: the highest f0 searched lies above "
               "the lowest"),
       1},
      {{"-i", "a.aiff", "-O", "-f", "1000"},
       true,
       refusal("--fmin (-f) is 1000 and --fmax (-F) is 1000 (the default): the highest f0 "
               "searched lies above the lowest"),
       1},
      {{"-i", "a.aiff", "-O", "-F", "-5"},
       true,
       refusal("--fmin (-f) is 50 (the default) and --fmax (-F) is -5: the highest f0 searched "
               "lies above the lowest"),
       1},
      {{"-i", "a.aiff", "-E", "-I", "missing.sdif"},
       true,
       refusal("the f0 file missing.sdif (-I) doesn't exist or is not an SDIF file"),
       1},
      // Accepted values reach the input search.
      {{"-i", "a.aiff", "-E", "-v", "0.999", "-a", "2.01", "-o", "1", "extra", "words"},
       true,
       refusal("the input file a.aiff (-i) doesn't exist"),
       1},
      {{"-i", "a.aiff", "-E", "--force"},
       true,
       "\n *** Warning ***\n -> --force acts only with an external f0 file (-I): it is "
       "ignored\n\n" +
           refusal("the input file a.aiff (-i) doesn't exist"),
       1},
      {{"-i", "a", "-E"},
       true,
       refusal("the input file a (-i) has no extension: its step files are named after the name "
               "without it"),
       1},
  };
  for (const MessageCase& c : cases) {
    // The command line is put together as text so that a failure shows which case it belongs to.
    std::string words;
    for (const std::string& a : c.args) words += a + " ";
    SCOPED_TRACE(words);
    const epochscan_test::Result r = inst.run(c.args, dir.path());
    EXPECT_EQ(r.status, c.status);
    // The whole stream is compared, not searched, so an additional line or a missing final newline
    // fails as well.
    EXPECT_EQ(c.on_stderr ? r.err : r.out, c.text);
    EXPECT_EQ(c.on_stderr ? r.out : r.err, "");
    EXPECT_EQ(epochscan_test::code_name_in(r.err), "");
  }
  // --verbose puts its banner on the standard output, the refusal still on the standard error.
  const epochscan_test::Result r = inst.run({"-i", "a.aiff", "--verbose"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n *********** Epoch Scan ************* \n\n");
  // The same text as without --verbose: the banner must neither replace the refusal nor mix with
  // it.
  EXPECT_EQ(r.err, kMustGive);
}

// Apart from the first case, the command lines here have no -i. The repetition must therefore be
// reported while the words are being read, before the check for required options could complain.
TEST(Options, EveryRepeatedOptionIsNamed) {
  TempDir dir;
  Installation inst(dir.path());
  // The words that give an option once, and the name the message must use for it. Options without
  // a letter, such as --force, are named by their long form alone.
  struct Repeat {
    std::vector<std::string> once;
    std::string named;
  };
  // An option that is added to the program needs a row here, as the loop tests just what is
  // listed. -h and -V have no row.
  const std::vector<Repeat> repeats = {
      {{"-i", "a.aiff"}, "`--input' (`-i')"},
      {{"-O"}, "`--f0' (`-O')"},
      {{"-I", "x"}, "`--f0-file' (`-I')"},
      {{"-f", "60"}, "`--fmin' (`-f')"},
      {{"-F", "600"}, "`--fmax' (`-F')"},
      {{"--force"}, "`--force'"},
      {{"-E"}, "`--epocs' (`-E')"},
      {{"-e", "ener"}, "`--method-epocs' (`-e')"},
      {{"-o", "3"}, "`--orderLPC' (`-o')"},
      {{"-U"}, "`--v-u-tr' (`-U')"},
      {{"--voice"}, "`--voice'"},
      {{"--forcefc"}, "`--forcefc'"},
      {{"--trans"}, "`--trans'"},
      {{"-T"}, "`--threshold' (`-T')"},
      {{"-v", "0.5"}, "`--voice-threshold' (`-v')"},
      {{"-t", "0.5"}, "`--trans-threshold' (`-t')"},
      {{"-M"}, "`--mark-positionning' (`-M')"},
      {{"-a", "3"}, "`--alpha' (`-a')"},
      {{"-b", "1"}, "`--beta' (`-b')"},
      {{"-g", "1"}, "`--gamma' (`-g')"},
      {{"-S"}, "`--PSO-file' (`-S')"},
      {{"--verbose"}, "`--verbose'"},
  };
  for (const Repeat& rep : repeats) {
    SCOPED_TRACE(rep.named);
    std::vector<std::string> args = rep.once;
    // Appends the same words again, so {"-f", "60"} becomes -f 60 -f 60. The source is rep.once
    // and not args, because a vector must not be given a range of its own elements to insert.
    args.insert(args.end(), rep.once.begin(), rep.once.end());
    const epochscan_test::Result r = inst.run(args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "epoch scan: " + rep.named + " option given more than once\n");
  }
}

TEST(Options, GetoptDiagnosticsAndHelp) {
  TempDir dir;
  Installation inst(dir.path());
  epochscan_test::Result r = inst.run({"-i", "a.aiff", "--bogus"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // Only the option's name is looked for, since the wording and quotes of this message come from
  // getopt and differ between C libraries.
  EXPECT_NE(r.err.find("bogus"), std::string::npos);
  r = inst.run({"-i"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("requires an argument"), std::string::npos);
  // -h acts at once: the repeated -O after it is never examined.
  r = inst.run({"-h", "-O", "-O"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Searching backwards from position 0 can match only at the start, so this checks that the help
  // begins with the version and the purpose. Text that follows does not matter.
  EXPECT_EQ(r.out.rfind("epoch scan 1.2\n\nPurpose:\n  This program does a epoch scan of an audio "
                        "file. \n",
                        0),
            0u);
  for (const char* title :
       {"1. Fondamental frequency", "2. Epocs calculation", "5. Mark Positionning",
        "6. Creation of the 1PSO sdiff file", "Usage: epoch scan [OPTIONS]... [FILES]...\n"}) {
    EXPECT_NE(r.out.find(title), std::string::npos) << title;
  }
  EXPECT_NE(r.out.find("Its sampling rate must lie between 1000 and 768000 Hz"), std::string::npos);
  EXPECT_NE(r.out.find("may hold at most 4194304 frames"), std::string::npos);
  EXPECT_NE(r.out.find("Exit status: 0 done, 1 an error (its report says what is wrong), 130, 143, "
                       "129 or 131\n  after SIGINT, SIGTERM, SIGHUP or SIGQUIT, 141 after SIGPIPE"),
            std::string::npos);
  EXPECT_NE(r.out.find("\n   -iSTRING   --input=STRING            Input file\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\n              --verbose                 Verbose (default=off)\n"),
            std::string::npos);
  // Counts the help lines that start with a letter option. Lines of options with a long form only
  // are indented further and do not match. The 17 options with a letter in the repetition test,
  // with -h and -V, make 19.
  EXPECT_EQ(epochscan_test::count(r.out, "\n   -"), 19u);
  // Every limit the option check enforces is in the help.
  for (const char* limit : {"--fmin=DOUBLE             minimal frequency, from 1 hz and below fmax",
                            "--fmax=DOUBLE             maximal frequency, below half the sampling "
                            "rate",
                            "--orderLPC=INT            Lpc Order, a whole number from 1 to "
                            "2147483647",
                            "--voice-threshold=DOUBLE  Voiced/unvoiced threshold, in ]0,1[",
                            "--trans-threshold=DOUBLE  Transient threshold, in ]0,1[",
                            "--alpha=DOUBLE            Alpha for mark positionning, > 2 ",
                            "--beta=DOUBLE             Beta for mark positionning, > 0 ",
                            "--gamma=DOUBLE            Gamma for mark positionning, > 0 "}) {
    // The spaces between the option and its description are part of the text searched for, so a
    // change in the help's column layout fails here too.
    EXPECT_NE(r.out.find(limit), std::string::npos) << limit;
  }
}

using epochscan_test::settle;

// settle fills args with the parsed options and returns the settings derived from them. The same
// args record is passed to each call, so every call has to overwrite what the one before left in
// it, such as the gamma of 7.
TEST(Options, DefaultsAreWrittenIntoTheRecord) {
  gengetopt_args_info args;
  epochscan::RunSettings s = settle({"-i", "a.aiff", "-M"}, args);
  EXPECT_EQ(args.fmin_arg, 50.0);
  EXPECT_EQ(args.fmax_arg, 1000.0);
  EXPECT_EQ(args.method_epocs_arg, "ener");
  EXPECT_EQ(s.method, epochscan::EpochMethod::ener);
  // -1 stands for no order imposed on frob. It is also the value when another method is chosen, as
  // here.
  EXPECT_EQ(s.frob_order, -1);
  EXPECT_EQ(args.voice_threshold_arg, 0.6);
  EXPECT_EQ(args.trans_threshold_arg, 0.2);
  EXPECT_EQ(args.alpha_arg, 4.0);
  EXPECT_EQ(args.beta_arg, 0.05);
  // Not a constant of its own: without -g, gamma is 100 times beta, and the default beta of 0.05
  // gives 5.
  EXPECT_EQ(args.gamma_arg, 5.0);
  EXPECT_EQ(s.fcmax, 6000.0);
  EXPECT_FALSE(s.verbose);

  s = settle({"-i", "a.aiff", "-M", "-b", "0.1", "--forcefc"}, args);
  // Written as the product and not as 10, so that the exact comparison repeats the computation
  // that is expected. With -b 0.1 and no -g, gamma follows beta.
  EXPECT_EQ(args.gamma_arg, 100 * 0.1);
  // --forcefc turns the default limit of 6000 into -1.
  EXPECT_EQ(s.fcmax, -1.0);
  s = settle({"-i", "a.aiff", "-M", "-b", "0.1", "-g", "7"}, args);
  // A gamma that is given wins over the one derived from beta, which would be 10 here.
  EXPECT_EQ(args.gamma_arg, 7.0);

  // -e frob without -o: frob chooses its order, the record holds 10 for the tables.
  s = settle({"-i", "a.aiff", "-E", "-e", "frob"}, args);
  EXPECT_EQ(s.method, epochscan::EpochMethod::frob);
  EXPECT_EQ(s.frob_order, -1);
  EXPECT_EQ(args.orderLPC_arg, 10);
  s = settle({"-i", "a.aiff", "-E", "-o", "12"}, args);
  // Giving -o without -e selects frob, although the default method is ener; the record is changed
  // to say so.
  EXPECT_EQ(args.method_epocs_arg, "frob");
  EXPECT_EQ(s.frob_order, 12);
  s = settle({"-i", "a.aiff", "-E", "-e", "realloc", "-o", "12"}, args);
  // An explicit method is kept even when -o is present. The order of 12 is then not passed on, and
  // frob_order stays at -1.
  EXPECT_EQ(s.method, epochscan::EpochMethod::realloc);
  EXPECT_EQ(s.frob_order, -1);
  // Numbers are read with "." whatever the locale, after leading blanks and a sign, and whole
  // (a text with more after its number is refused above).
  s = settle({"-i", "a.aiff", "-E", "-f", " +62.5", "-F", "1e3"}, args);
  // The word is " +62.5", with its blank and sign, as one argument. The value has an exact binary
  // form, so comparing for equality is sound.
  EXPECT_EQ(args.fmin_arg, 62.5);
  EXPECT_EQ(args.fmax_arg, 1000.0);
}

// Each option sets the flag of its own step alone: -M, for instance, does not also request the f0
// or the epochs it may need. -U stands for voicing and transients together. Of -U, --voice and
// --trans exactly one must be given to have an effect; two or three of them leave both flags off.
TEST(Options, RequestFlags) {
  // The booleans follow the order of the steps, and the rows of the table are filled by position,
  // so a field moved here silently changes the meaning of each row.
  struct FlagCase {
    std::vector<std::string> words;
    bool f0, epochs, voicing, transients, zones, marks, pso;
  };
  const std::vector<FlagCase> cases = {
      {{"-O"}, true, false, false, false, false, false, false},
      {{"-E"}, false, true, false, false, false, false, false},
      {{"-U"}, false, false, true, true, false, false, false},
      {{"--voice"}, false, false, true, false, false, false, false},
      {{"--trans"}, false, false, false, true, false, false, false},
      {{"-U", "--voice"}, false, false, false, false, false, false, false},
      {{"-U", "--trans"}, false, false, false, false, false, false, false},
      {{"--voice", "--trans"}, false, false, false, false, false, false, false},
      {{"-U", "--voice", "--trans"}, false, false, false, false, false, false, false},
      {{"-T"}, false, false, false, false, true, false, false},
      {{"-M"}, false, false, false, false, false, true, false},
      {{"-S"}, false, false, false, false, false, false, true},
  };
  for (const FlagCase& c : cases) {
    std::vector<std::string> words = {"-i", "a.aiff"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    // The size is tested first because most rows have a single word and no c.words[1] to read.
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    gengetopt_args_info args;
    const epochscan::RequestFlags r = settle(words, args).request;
    EXPECT_EQ(r.f0, c.f0);
    EXPECT_EQ(r.epochs, c.epochs);
    EXPECT_EQ(r.voicing, c.voicing);
    EXPECT_EQ(r.transients, c.transients);
    // -T asks for both kinds of zones at once, so one expected value is compared with two flags.
    EXPECT_EQ(r.vu_zones, c.zones);
    EXPECT_EQ(r.tr_zones, c.zones);
    EXPECT_EQ(r.marks, c.marks);
    EXPECT_EQ(r.pso, c.pso);
  }
}

}  // namespace
