/*
 * Turns the words of the command line into a filled gengetopt_args_info and prints the help and
 * version texts. cmdline_parser resets the record, lets getopt_long walk through the words and
 * stores each option's value beside its given mark. It fills in no defaults and compares no option
 * with another, so that is left to the caller, who can tell from the given marks what was typed.
 * Help, version, a repeated or unknown option and a missing --input end the process through
 * epochscan::end_process, so a return means a complete parse.
 */
#include "epochscan/cmdline1_macosx.h"

#include <getopt.h>

#include <cstdio>
#include <iostream>

#include "epochscan/process_end.h"
#include "epochscan/text_format.h"

namespace {

// This text is a printf format with a single %s, which cmdline_parser_print_help fills with the
// package name. A literal percent sign added to it must be doubled, or printf would look for an
// argument that is not passed.
const char* const kPurpose =
    "\nPurpose:\n"
    "  This program does a epoch scan of an audio file. \n"
    "  The analysis has six parts:\n"
    "   1. the fundamental frequency (f0), based upon Tonvel (the hv7 program);\n"
    "   2. the epochs, by one of three methods: reallocation, norm of Frobenius or energy;\n"
    "   3. the voiced/unvoiced coefficient and the voiced cut-off frequency, and the transients;\n"
    "   4. the voiced, unvoiced and transient zones, found with thresholds;\n"
    "   5. the positioning of the pitch marks;\n"
    "   6. the creation of the 1PSO sdif file.\n"
    "  The input sound is given with -i; a relative name is looked for in the directory named\n"
    "  by the SFDIR environment variable, then in the current directory. A sound of several\n"
    "  channels is analysed as one: the mean of two channels, half the sum of four, the first\n"
    "  channel of any other count (channels in opposite polarity cancel in the mix, which a\n"
    "  notice says). Its sampling rate must lie between 1000 and 768000 Hz, it\n"
    "  may hold at most 4194304 frames (about 8.7 minutes at 8 kHz) and its samples must be\n"
    "  finite numbers.\n"
    "  A number is written whole, with a point for decimals: a value with other characters\n"
    "  after its number (0,6 or 4x) is refused.\n"
    "  Giving the flag of a step also runs every earlier step and overwrites the data of that\n"
    "  step; earlier steps whose parameters did not change are only read back.\n"
    "\n1. Fondamental frequency\n"
    "========================\n"
    "  -O computes f0 with hv7 between --fmin (default 50 Hz) and --fmax (default 1000 Hz) and\n"
    "  writes name.1FQ0.sdif. hv7 analyses windows of 4 x the sampling rate / --fmin samples (at\n"
    "  least 0.02 s): it may refuse the long windows of a low --fmin (1 Hz at 44.1 kHz gives\n"
    "  176400 samples), and says so. Below 20 Hz, where no voice has its f0, the window (0.2 s\n"
    "  and longer) outlasts a voice's pitch and a moving f0 may read a fraction of itself: a\n"
    "  warning says so. Every frame with sound gets an f0, a whisper's too (hv7 makes no\n"
    "  voicing decision: the voicing of step 3 does). -I reads f0 from an external 1FQ0 sdif\n"
    "  file instead and writes no name.1FQ0.sdif: the other steps write their files as in any\n"
    "  run. With -I, the later steps are computed again unless --force lets their files be\n"
    "  read back. The external file is refused when it is damaged, when its times go back or\n"
    "  are no numbers, when an f0 is no number, below 0 or above half the sampling rate (0 is\n"
    "  a frame without f0, as hv7 writes it), or when it holds no f0 above 0; of a file that\n"
    "  holds several streams (hv7 writes one for every channel of a sound) the first is read.\n"
    "  Past its last frame its last f0 holds to the end of the sound, which a notice says.\n"
    "\n2. Epocs calculation\n"
    "====================\n"
    "  -E computes the epochs with the method of -e: realloc, frob (LPC order -o, default 10)\n"
    "  or ener (default), and writes name.1ECS.sdif.\n"
    "\n3. Voiced/Unvoiced coefficient and frequency, and Transients\n"
    "============================================================\n"
    "  -U computes both, --voice the voicing only (name.1VUN.sdif, name.1VUF.sdif), --trans the\n"
    "  transients only (name.1ECL.sdif). --forcefc sets the maximum voiced cut-off frequency to\n"
    "  half the sampling rate (default 6000 Hz).\n"
    "\n4. Threshold for voiced/unvoiced and transients\n"
    "===============================================\n"
    "  -T cuts the sound into voiced and unvoiced zones with the threshold -v (default 0.6) and\n"
    "  into transient zones with the threshold -t (default 0.2): name.1VOI.sdif, name.1UVI.sdif,\n"
    "  name.1TRA.sdif.\n"
    "\n5. Mark Positionning\n"
    "====================\n"
    "  -M places the pitch marks with alpha -a (default 4), beta -b (default 0.05) and gamma -g\n"
    "  (default 100*beta): name.1MRK.sdif and name.1VUT.sdif (flag voiced 1, unvoiced 0,\n"
    "  transient 2). Beta lies above 0 and at most 1e6, gamma above 0 and at most 1e8.\n"
    "\n6. Creation of the 1PSO sdiff file\n"
    "==================================\n"
    "  -S writes name.1PSO.sdif, one frame per mark with the columns Position,\n"
    "  Fundamentalfrequency, VoicingFlag, VoicingCoefficient, VoicingCuttingFrequency, Periods,\n"
    "  Mod and TransitoireFlag.\n"
    "\n  All files are written in the directory PSOname next to the input sound.\n"
    "  The file history in that directory keeps, for every run, the user login, the start and\n"
    "  end time and the command line. The step files of a run take their names only when it\n"
    "  succeeds: a run that fails, or that SIGINT, SIGTERM, SIGHUP or SIGQUIT (Ctrl-\\) ends\n"
    "  (status 128 + the signal's number, hv7 ended too), leaves the files an earlier run wrote\n"
    "  as they were and removes the files and the directory it created; a run whose output file\n"
    "  would be one of its input files is refused. Runs at once on one PSO directory write in it\n"
    "  one after the other: a later run says so and waits for the earlier to end.\n"
    "  Progress (--verbose) goes to the standard output; errors, warnings and notices go to the\n"
    "  standard error.\n"
    "  Exit status: 0 done, 1 an error (its report says what is wrong), 130, 143, 129 or 131\n"
    "  after SIGINT, SIGTERM, SIGHUP or SIGQUIT, 141 after SIGPIPE (the reader of the standard\n"
    "  output has gone: the run ends as after the other signals).\n"
    "  See the PSOLA analysis documentation for further reading.\n"
    "\nUsage: %s [OPTIONS]... [FILES]...\n";

// Each entry is printed through %s, so a percent sign needs no doubling here. Long entries are
// split into adjacent literals that the language joins: only the comma separates entries, and a
// lost one would run two options together on one line. A new option has to be entered here, in
// kLong and, if it has a letter, in the short option string.
const char* const kOptionLines[] = {
    "   -h         --help                    Print help and exit",
    "   -V         --version                 Print version and exit",
    "   -iSTRING   --input=STRING            Input file",
    "   -O         --f0                      f0 calcul (default=off)",
    "   -ISTRING   --f0-file=STRING          force reading a sdiff 1FQ0/1FQ0 file",
    "   -fDOUBLE   --fmin=DOUBLE             minimal frequency, from 1 hz and below fmax (default "
    "= 50 "
    "hz)",
    "   -FDOUBLE   --fmax=DOUBLE             maximal frequency, below half the sampling rate "
    "(default = 1000hz)",
    "              --force                   Force reading all sdiff files of each step of epoch "
    "scan while using an external f0 sdiff file (default=off)",
    "   -E         --epocs                   Epocs calcul (default=off)",
    "   -eSTRING   --method-epocs=STRING     method for the epocs : realloc, frob or ener (by "
    "default)",
    "   -oINT      --orderLPC=INT            Lpc Order, a whole number from 1 to 2147483647 (only "
    "for frobenius method)",
    "   -U         --v-u-tr                  Voice, UnVoice and transients calcul (default=off)",
    "              --voice                   Only Voice/UnVoice calcul (default=off)",
    "              --forcefc                 Force maximum voiced cut off frequency to (sampling "
    "rate)/2 (default=off)",
    "              --trans                   Only transients calcul (default=off)",
    "   -T         --threshold               Calcul voice, unvoice and transients aeras with "
    "threshold (default=off)",
    "   -vDOUBLE   --voice-threshold=DOUBLE  Voiced/unvoiced threshold, in ]0,1[ (default = 0.6)",
    "   -tDOUBLE   --trans-threshold=DOUBLE  Transient threshold, in ]0,1[ (default = 0.2)",
    "   -M         --mark-positionning       Mark positionning (default=off)",
    "   -aDOUBLE   --alpha=DOUBLE            Alpha for mark positionning, > 2 (default = 4)",
    "   -bDOUBLE   --beta=DOUBLE             Beta for mark positionning, > 0 and <= 1e6 (default = "
    "0.05)",
    "   -gDOUBLE   --gamma=DOUBLE            Gamma for mark positionning, > 0 and <= 1e8 (default "
    "= "
    "100*beta)",
    "   -S         --PSO-file                Create the 1PSO sdif file (default=off)",
    "              --verbose                 Verbose (default=off)",
};

// Long-only options are told apart by these codes.
enum : int { kForce = 1000, kVoice, kForcefc, kTrans, kVerbose };

// Standard output is flushed first so that text already printed there comes before the message
// when both streams go to one place. The option text carries its spellings, as in: epoch scan:
// `--input' (`-i') option given more than once.
[[noreturn]] void repeated(const char* option_text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s option given more than once\n", CMDLINE_PARSER_PACKAGE, option_text);
  std::fflush(stderr);
  epochscan::end_process(1);
}

// Marks an option as given; its second occurrence ends the run.
void give(int& given, const char* option_text) {
  // The mark belongs to the option and not to its spelling, so -O followed by --f0 is refused just
  // as -OO is. As repeated does not return, a mark is never more than 1.
  if (given) repeated(option_text);
  given = 1;
}

}  // namespace

// Prints one line, epoch scan 1.2, and flushes it so that the text is out before a caller ends the
// process.
void cmdline_parser_print_version() {
  std::printf("%s %s\n", CMDLINE_PARSER_PACKAGE, CMDLINE_PARSER_VERSION);
  std::fflush(stdout);
}

// Puts the version line first, then the purpose text and the option table. It returns normally; it
// is the -h case of cmdline_parser that ends the process.
void cmdline_parser_print_help() {
  cmdline_parser_print_version();
  std::printf(kPurpose, CMDLINE_PARSER_PACKAGE);
  std::printf("\n");
  for (const char* line : kOptionLines) std::printf("%s\n", line);
  std::fflush(stdout);
}

// Options are acted on one by one in the order given, so -h placed before a faulty option still
// prints the help, while after it the error ends the run first. Resetting the record at the start
// matters when it is used again: given marks left from an earlier call would make its options look
// repeated.
int cmdline_parser(int argc, char* const* argv, gengetopt_args_info* args) {
  *args = gengetopt_args_info();
  // With a null flag field getopt_long returns the last field, so a long option and its letter
  // reach the same case. The codes from 1000 up lie beyond any character and cannot clash with a
  // letter. An unambiguous beginning is accepted too: --verb is taken as --verbose, while --fm
  // fits both fmin and fmax and is an error. The entry of zeros ends the table.
  static const struct option kLong[] = {{"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {"input", required_argument, nullptr, 'i'},
                                        {"f0", no_argument, nullptr, 'O'},
                                        {"f0-file", required_argument, nullptr, 'I'},
                                        {"fmin", required_argument, nullptr, 'f'},
                                        {"fmax", required_argument, nullptr, 'F'},
                                        {"force", no_argument, nullptr, kForce},
                                        {"epocs", no_argument, nullptr, 'E'},
                                        {"method-epocs", required_argument, nullptr, 'e'},
                                        {"orderLPC", required_argument, nullptr, 'o'},
                                        {"v-u-tr", no_argument, nullptr, 'U'},
                                        {"voice", no_argument, nullptr, kVoice},
                                        {"forcefc", no_argument, nullptr, kForcefc},
                                        {"trans", no_argument, nullptr, kTrans},
                                        {"threshold", no_argument, nullptr, 'T'},
                                        {"voice-threshold", required_argument, nullptr, 'v'},
                                        {"trans-threshold", required_argument, nullptr, 't'},
                                        {"mark-positionning", no_argument, nullptr, 'M'},
                                        {"alpha", required_argument, nullptr, 'a'},
                                        {"beta", required_argument, nullptr, 'b'},
                                        {"gamma", required_argument, nullptr, 'g'},
                                        {"PSO-file", no_argument, nullptr, 'S'},
                                        {"verbose", no_argument, nullptr, kVerbose},
                                        {nullptr, 0, nullptr, 0}};

  // optind 0 makes glibc start a fresh scan (the parser may run more than once in one process).
  optind = 0;
  // Lets getopt_long write its own message to the standard error; the default case below relies on
  // this, as it prints nothing itself.
  opterr = 1;
  using epochscan::parse_double;
  using epochscan::parse_int;
  for (;;) {
    int index = 0;
    // A colon marks a letter that takes a value, which must agree with kLong. The value may be
    // attached or be the next word, even one that starts with a dash: -a -3 hands over -3. After a
    // letter an equals sign belongs to the value, so -b=0.1 gives =0.1, whereas --beta=0.1 gives
    // 0.1. Case matters: -t takes a threshold, -T asks for a step.
    const int c = getopt_long(argc, argv, "hVi:OI:f:F:Ee:o:UTv:t:Ma:b:g:S", kLong, &index);
    // No option is left, or a lone -- has ended them; optind now stands at the first remaining
    // word.
    if (c == -1) break;
    switch (c) {
      case 'h':
        cmdline_parser_print_help();
        // No break follows because end_process does not come back. Help works without --input,
        // since that is tested only after the loop.
        epochscan::end_process(0);
      case 'V':
        cmdline_parser_print_version();
        epochscan::end_process(0);
      case 'i':
        give(args->input_given, "`--input' (`-i')");
        // The text is copied into a std::string, so the record does not depend on argv afterwards.
        // Whether the file exists is not looked at here.
        args->input_arg = optarg;
        break;
      case 'O':
        give(args->f0_given, "`--f0' (`-O')");
        // For an option without a value, the flag and the given mark are set together and agree
        // after the parse.
        args->f0_flag = 1;
        break;
      case 'I':
        give(args->f0_file_given, "`--f0-file' (`-I')");
        // -O and -I may both be given: the parser records the two and does not choose between
        // them.
        args->f0_file_arg = optarg;
        break;
      case 'f':
        give(args->fmin_given, "`--fmin' (`-f')");
        // A text that is not a number ends the process, so fmin_orig is kept only for a value that
        // was read. The value is not compared with fmax here, which may still follow on the
        // command line. Without -f the record holds 0.0 and not the 50 of the help, so fmin_given
        // has to be consulted first.
        args->fmin_arg = parse_double(optarg);
        args->fmin_orig = optarg;
        break;
      case 'F':
        give(args->fmax_given, "`--fmax' (`-F')");
        args->fmax_arg = parse_double(optarg);
        args->fmax_orig = optarg;
        break;
      case kForce:
        give(args->force_given, "`--force'");
        args->force_flag = 1;
        break;
      case 'E':
        give(args->epocs_given, "`--epocs' (`-E')");
        args->epocs_flag = 1;
        break;
      case 'e':
        give(args->method_epocs_given, "`--method-epocs' (`-e')");
        // Kept as typed, without comparing it with realloc, frob or ener.
        args->method_epocs_arg = optarg;
        break;
      case 'o':
        give(args->orderLPC_given, "`--orderLPC' (`-o')");
        // The order is stored whatever the method, because -e may come after -o.
        args->orderLPC_arg = parse_int(optarg);
        args->orderLPC_orig = optarg;
        break;
      case 'U':
        give(args->v_u_tr_given, "`--v-u-tr' (`-U')");
        // Sets its own flag only and leaves voice_flag and trans_flag alone, so code that asks
        // whether voicing is wanted has to look at both -U and --voice.
        args->v_u_tr_flag = 1;
        break;
      case kVoice:
        give(args->voice_given, "`--voice'");
        args->voice_flag = 1;
        break;
      case kForcefc:
        give(args->forcefc_given, "`--forcefc'");
        args->forcefc_flag = 1;
        break;
      case kTrans:
        give(args->trans_given, "`--trans'");
        args->trans_flag = 1;
        break;
      case 'T':
        give(args->threshold_given, "`--threshold' (`-T')");
        args->threshold_flag = 1;
        break;
      case 'v':
        give(args->voice_threshold_given, "`--voice-threshold' (`-v')");
        args->voice_threshold_arg = parse_double(optarg);
        args->voice_threshold_orig = optarg;
        break;
      case 't':
        give(args->trans_threshold_given, "`--trans-threshold' (`-t')");
        args->trans_threshold_arg = parse_double(optarg);
        args->trans_threshold_orig = optarg;
        break;
      case 'M':
        give(args->mark_positionning_given, "`--mark-positionning' (`-M')");
        // A step option records just its own step; the earlier steps that the help says it implies
        // are not switched on in the record.
        args->mark_positionning_flag = 1;
        break;
      case 'a':
        give(args->alpha_given, "`--alpha' (`-a')");
        args->alpha_arg = parse_double(optarg);
        args->alpha_orig = optarg;
        break;
      case 'b':
        give(args->beta_given, "`--beta' (`-b')");
        args->beta_arg = parse_double(optarg);
        args->beta_orig = optarg;
        break;
      case 'g':
        give(args->gamma_given, "`--gamma' (`-g')");
        // The default of 100*beta cannot be filled in here, as -b may still follow. A gamma_given
        // of 0 tells that gamma was not typed; with the default beta of 0.05 the help's rule gives
        // 5.
        args->gamma_arg = parse_double(optarg);
        args->gamma_orig = optarg;
        break;
      case 'S':
        give(args->PSO_file_given, "`--PSO-file' (`-S')");
        args->PSO_file_flag = 1;
        break;
      case kVerbose:
        give(args->verbose_given, "`--verbose'");
        args->verbose_flag = 1;
        break;
      // Ending here keeps a mistyped option from being dropped while the run goes on without it.
      default:
        // getopt_long has printed its diagnostic (unknown option or missing argument).
        epochscan::end_process(1);
    }
  }
  // Tested after the whole scan, so --input may stand anywhere among the options. A bare file name
  // does not count as input and still leads here.
  if (!args->input_given) {
    std::fprintf(stderr, "%s: '--input' ('-i') option required\n", CMDLINE_PARSER_PACKAGE);
    std::fflush(stderr);
    epochscan::end_process(1);
  }
  // getopt_long moves words that are not options behind the others as it scans, so they stand
  // together from optind on. With a.wav -i b.wav c.wav, inputs receives a.wav and c.wav while
  // b.wav is in input_arg. If POSIXLY_CORRECT is set in the environment, the scan stops at the
  // first such word and any options after it land here as well.
  for (int i = optind; i < argc; ++i) args->inputs.emplace_back(argv[i]);
  args->inputs_num = static_cast<unsigned>(args->inputs.size());
  // The only value returned, since the failures above leave through end_process.
  return 0;
}
