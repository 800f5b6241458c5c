// The command line of epochscan: the options record, its parser and the help and version texts.
#ifndef EPOCHSCAN_CMDLINE1_MACOSX_H
#define EPOCHSCAN_CMDLINE1_MACOSX_H

#include <string>
#include <vector>

#define CMDLINE_PARSER_PACKAGE "epoch scan"
#define CMDLINE_PARSER_VERSION "1.2"

// One value per option (texts are empty until given; numbers are 0 until given or defaulted),
// then one given count per option, then the words that are neither options nor their arguments.
struct gengetopt_args_info {
  std::string input_arg;
  int f0_flag = 0;
  std::string f0_file_arg;
  double fmin_arg = 0.0;
  std::string fmin_orig;  // the texts given, for the messages (so are the other _orig)
  std::string fmax_orig;
  double fmax_arg = 0.0;
  int force_flag = 0;
  int epocs_flag = 0;
  std::string method_epocs_arg;
  int orderLPC_arg = 0;
  std::string orderLPC_orig;  // the text given, for the messages
  int v_u_tr_flag = 0;
  int voice_flag = 0;
  int forcefc_flag = 0;
  int trans_flag = 0;
  int threshold_flag = 0;
  double voice_threshold_arg = 0.0;
  std::string voice_threshold_orig;
  double trans_threshold_arg = 0.0;
  std::string trans_threshold_orig;
  int mark_positionning_flag = 0;
  double alpha_arg = 0.0;
  std::string alpha_orig;
  double beta_arg = 0.0;
  std::string beta_orig;
  double gamma_arg = 0.0;
  std::string gamma_orig;
  int PSO_file_flag = 0;
  int verbose_flag = 0;

  int help_given = 0;
  int version_given = 0;
  int input_given = 0;
  int f0_given = 0;
  int f0_file_given = 0;
  int fmin_given = 0;
  int fmax_given = 0;
  int force_given = 0;
  int epocs_given = 0;
  int method_epocs_given = 0;
  int orderLPC_given = 0;
  int v_u_tr_given = 0;
  int voice_given = 0;
  int forcefc_given = 0;
  int trans_given = 0;
  int threshold_given = 0;
  int voice_threshold_given = 0;
  int trans_threshold_given = 0;
  int mark_positionning_given = 0;
  int alpha_given = 0;
  int beta_given = 0;
  int gamma_given = 0;
  int PSO_file_given = 0;
  int verbose_given = 0;

  std::vector<std::string> inputs;
  unsigned inputs_num = 0;
};

// Fills `args` from the command line; 0 after a complete parse. Every parse error, -h and -V end
// the process (epochscan::ProcessEnd with status 1, or 0 for -h and -V).
int cmdline_parser(int argc, char* const* argv, gengetopt_args_info* args);
void cmdline_parser_print_help();
void cmdline_parser_print_version();

#endif  // EPOCHSCAN_CMDLINE1_MACOSX_H
