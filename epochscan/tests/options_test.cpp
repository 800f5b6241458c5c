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

struct MessageCase {
  std::vector<std::string> args;
  bool on_stderr;
  std::string text;  // the whole output of that stream
  int status;
};

const std::string kMustGive =
    "\n *** Must give at least one flag for the different step of the analyse ('-O', '-E', '-U' "
    "('--voice' , '--thres'), '-T', '-M', '-S') or parameters.\n\n";

TEST(Options, EveryRefusalHasItsMessageStreamAndStatus) {
  TempDir dir;
  Installation inst(dir.path());
  const std::vector<MessageCase> cases = {
      {{"-V"}, false, "epoch scan 1.2\n", 0},
      {{"-O"}, true, "epoch scan: '--input' ('-i') option required\n", 1},
      {{"-O", "-O"}, true, "epoch scan: `--f0' (`-O') option given more than once\n", 1},
      {{"-i", "a.aiff"}, false, kMustGive, 1},
      {{"-i", "a.aiff", "-f", "60", "--forcefc"}, false, kMustGive, 1},
      {{"-i", "a.aiff", "--verbose"},
       false,
       "\n *********** Epoch Scan ************* \n\n" + kMustGive,
       1},
      {{"-i", "a.aiff", "-O", "-I", "f.sdif"},
       false,
       "\n *** Conflict! Must choose between calculating f0 or using an external file ***\n\n",
       1},
      {{"-i", "a.aiff", "-E", "-e", "Frob"},
       false,
       "\n *** Method error! ***\n -> --method-epocs (-e) is Frob: the methods are realloc, frob "
       "and ener\n\n",
       1},
      {{"-i", "a.aiff", "-E", "-o", "2.5", "-e", "frob"},
       false,
       "\n *** LPC order error. --orderLPC (-o) is 2.5: the order is a whole number > 0.\n\n",
       1},
      {{"-i", "a.aiff", "-E", "-o", "7x"},
       false,
       "\n *** LPC order error. --orderLPC (-o) is 7x: the order is a whole number > 0.\n\n",
       1},
      {{"-i", "a.aiff", "-E", "-o", "0"}, false, "\n *** LPC order must be > 0! ***\n\n", 1},
      {{"-i", "a.aiff", "-E", "-o", "-3"}, false, "\n *** LPC order must be > 0! ***\n\n", 1},
      {{"-i", "a.aiff", "-E", "-v", "1"},
       false,
       "\n *** Voice treshold error. Must be betwen ]0,1[.\n\n",
       1},
      {{"-i", "a.aiff", "-E", "-v", "0"},
       false,
       "\n *** Voice treshold error. Must be betwen ]0,1[.\n\n",
       1},
      {{"-i", "a.aiff", "-E", "-t", "1"},
       false,
       "\n *** Transitoires treshold error. Must be betwen ]0,1[.\n\n",
       1},
      // Values that are no number or infinite are outside every range.
      {{"-i", "a.aiff", "-E", "-v", "nan"},
       false,
       "\n *** Voice treshold error. Must be betwen ]0,1[.\n\n",
       1},
      {{"-i", "a.aiff", "-E", "-t", "nan"},
       false,
       "\n *** Transitoires treshold error. Must be betwen ]0,1[.\n\n",
       1},
      {{"-i", "a.aiff", "-E", "-a", "inf"}, false, "\n *** Alpha must be > 2. \n\n", 1},
      {{"-i", "a.aiff", "-E", "-a", "nan"}, false, "\n *** Alpha must be > 2. \n\n", 1},
      {{"-i", "a.aiff", "-E", "-b", "inf"}, false, "\n *** Beta must be > 0. \n\n", 1},
      {{"-i", "a.aiff", "-E", "-g", "nan"}, false, "\n *** Gamma must be > 0. \n\n", 1},
      {{"-i", "a.aiff", "-E", "-a", "2"}, false, "\n *** Alpha must be > 2. \n\n", 1},
      {{"-i", "a.aiff", "-E", "-a", "abc"}, false, "\n *** Alpha must be > 2. \n\n", 1},
      {{"-i", "a.aiff", "-E", "-b", "0"}, false, "\n *** Beta must be > 0. \n\n", 1},
      {{"-i", "a.aiff", "-E", "-g", "0"}, false, "\n *** Gamma must be > 0. \n\n", 1},
      {{"-i", "a.aiff", "-O", "-f", "0"},
       false,
       "\n *** f0 range error. Must have 0 < fmin < fmax.\n\n",
       1},
      {{"-i", "a.aiff", "-O", "-f", "500", "-F", "400"},
       false,
       "\n *** f0 range error. Must have 0 < fmin < fmax.\n\n",
       1},
      {{"-i", "a.aiff", "-O", "-f", "1000"},
       false,
       "\n *** f0 range error. Must have 0 < fmin < fmax.\n\n",
       1},
      // hv7 would be given --f0min=0.00.
      {{"-i", "a.aiff", "-O", "-f", "1e-300"},
       false,
       "\n *** f0 range error. Must have 0 < fmin < fmax.\n -> --fmin (-f) is 1e-300: the lowest "
       "fmin is 1 Hz\n\n",
       1},
      {{"-i", "a.aiff", "-O", "-f", "0.99"},
       false,
       "\n *** f0 range error. Must have 0 < fmin < fmax.\n -> --fmin (-f) is 0.99: the lowest "
       "fmin is 1 Hz\n\n",
       1},
      {{"-i", "a.aiff", "-O", "-F", "-5"},
       false,
       "\n *** f0 range error. Must have 0 < fmin < fmax.\n\n",
       1},
      {{"-i", "a.aiff", "-E", "-I", "missing.sdif"},
       false,
       "\n *** Error *** \n -> file : missing.sdif doesn't exist or is not a sdif file. \n *** "
       "Exiting from the program\n \n",
       1},
      // Accepted values reach the input search.
      {{"-i", "a.aiff", "-E", "-v", "0.999", "-a", "2.01", "-o", "1", "extra", "words"},
       false,
       "\n *** Error *** \n -> file : a.aiff doesn't exist! \n *** Exiting from the program\n \n",
       1},
      {{"-i", "a.aiff", "-E", "--force"},
       false,
       "\n *** Warning : --force flag useless ***\n\n\n *** Error *** \n -> file : a.aiff doesn't "
       "exist! \n *** Exiting from the program\n \n",
       1},
  };
  for (const MessageCase& c : cases) {
    std::string words;
    for (const std::string& a : c.args) words += a + " ";
    SCOPED_TRACE(words);
    const epochscan_test::Result r = inst.run(c.args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(c.on_stderr ? r.err : r.out, c.text);
    EXPECT_EQ(c.on_stderr ? r.out : r.err, "");
  }
}

TEST(Options, EveryRepeatedOptionIsNamed) {
  TempDir dir;
  Installation inst(dir.path());
  struct Repeat {
    std::vector<std::string> once;
    std::string named;
  };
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
  EXPECT_NE(r.err.find("bogus"), std::string::npos);
  r = inst.run({"-i"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("requires an argument"), std::string::npos);
  // -h acts at once: the repeated -O after it is never examined.
  r = inst.run({"-h", "-O", "-O"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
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
  EXPECT_NE(r.out.find("\n   -iSTRING   --input=STRING            Input file\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\n              --verbose                 Verbose (default=off)\n"),
            std::string::npos);
  EXPECT_EQ(epochscan_test::count(r.out, "\n   -"), 19u);
  // Every limit the option check enforces is in the help.
  for (const char* limit : {"--fmin=DOUBLE             minimal frequency, from 1 hz and below fmax",
                            "--fmax=DOUBLE             maximal frequency, below half the sampling "
                            "rate",
                            "--orderLPC=INT            Lpc Order, a whole number > 0",
                            "--voice-threshold=DOUBLE  Voiced/unvoiced threshold, in ]0,1[",
                            "--trans-threshold=DOUBLE  Transient threshold, in ]0,1[",
                            "--alpha=DOUBLE            Alpha for mark positionning, > 2 ",
                            "--beta=DOUBLE             Beta for mark positionning, > 0 ",
                            "--gamma=DOUBLE            Gamma for mark positionning, > 0 "}) {
    EXPECT_NE(r.out.find(limit), std::string::npos) << limit;
  }
}

using epochscan_test::settle;

TEST(Options, DefaultsAreWrittenIntoTheRecord) {
  gengetopt_args_info args;
  epochscan::RunSettings s = settle({"-i", "a.aiff", "-M"}, args);
  EXPECT_EQ(args.fmin_arg, 50.0);
  EXPECT_EQ(args.fmax_arg, 1000.0);
  EXPECT_EQ(args.method_epocs_arg, "ener");
  EXPECT_EQ(s.method, epochscan::EpochMethod::ener);
  EXPECT_EQ(s.frob_order, -1);
  EXPECT_EQ(args.voice_threshold_arg, 0.6);
  EXPECT_EQ(args.trans_threshold_arg, 0.2);
  EXPECT_EQ(args.alpha_arg, 4.0);
  EXPECT_EQ(args.beta_arg, 0.05);
  EXPECT_EQ(args.gamma_arg, 5.0);
  EXPECT_EQ(s.fcmax, 6000.0);
  EXPECT_FALSE(s.verbose);

  s = settle({"-i", "a.aiff", "-M", "-b", "0.1", "--forcefc"}, args);
  EXPECT_EQ(args.gamma_arg, 100 * 0.1);
  EXPECT_EQ(s.fcmax, -1.0);
  s = settle({"-i", "a.aiff", "-M", "-b", "0.1", "-g", "7"}, args);
  EXPECT_EQ(args.gamma_arg, 7.0);

  // -e frob without -o: frob chooses its order, the record holds 10 for the tables.
  s = settle({"-i", "a.aiff", "-E", "-e", "frob"}, args);
  EXPECT_EQ(s.method, epochscan::EpochMethod::frob);
  EXPECT_EQ(s.frob_order, -1);
  EXPECT_EQ(args.orderLPC_arg, 10);
  s = settle({"-i", "a.aiff", "-E", "-o", "12"}, args);
  EXPECT_EQ(args.method_epocs_arg, "frob");
  EXPECT_EQ(s.frob_order, 12);
  s = settle({"-i", "a.aiff", "-E", "-e", "realloc", "-o", "12"}, args);
  EXPECT_EQ(s.method, epochscan::EpochMethod::realloc);
  EXPECT_EQ(s.frob_order, -1);
  // Numbers are read with "." whatever the locale, and like strtod otherwise.
  s = settle({"-i", "a.aiff", "-E", "-f", " +62.5xyz", "-F", "1e3"}, args);
  EXPECT_EQ(args.fmin_arg, 62.5);
  EXPECT_EQ(args.fmax_arg, 1000.0);
}

TEST(Options, RequestFlags) {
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
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    gengetopt_args_info args;
    const epochscan::RequestFlags r = settle(words, args).request;
    EXPECT_EQ(r.f0, c.f0);
    EXPECT_EQ(r.epochs, c.epochs);
    EXPECT_EQ(r.voicing, c.voicing);
    EXPECT_EQ(r.transients, c.transients);
    EXPECT_EQ(r.vu_zones, c.zones);
    EXPECT_EQ(r.tr_zones, c.zones);
    EXPECT_EQ(r.marks, c.marks);
    EXPECT_EQ(r.pso, c.pso);
  }
}

}  // namespace
