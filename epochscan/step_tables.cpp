/*
 * Builds the two name-value tables from the parsed arguments, one saying who made a step file,
 * when and from which sound, the other the settings behind its data, and words the reports of a
 * step file that cannot be written. Tables are made afresh on each call and hold text only, so
 * numbers are formatted and switches become Yes or No.
 */
#include "epochscan/step_tables.h"

#include "epochscan/report.h"
#include "epochscan/text_format.h"
#include "epochscan/write_history.h"
#include "platform/open_problem.h"

namespace epochscan {

std::string table_time_text() {
  std::string text;
  for (char c : now_text()) {
    // Stopping here keeps the line end out; a day padded by ctime, as in "Jan  1", gives two
    // underscores.
    if (c == '\n' || c == '\0') break;
    text.push_back(c == ' ' ? '_' : c);
  }
  return text;
}

Dorsa::SDIFNameValueTable information_table(const gengetopt_args_info& args) {
  Dorsa::SDIFNameValueTable table;
  table.AddNameValue("Program", "EpochScan");
  table.AddNameValue("Version", "1.0");
  table.AddNameValue("UserName", login_name());
  table.AddNameValue("FileName", args.input_arg);
  table.AddNameValue("Time", table_time_text());
  table.AddNameValue("WrittenBy", "DorsaLibrary");
  return table;
}

Dorsa::SDIFNameValueTable parameter_table(const gengetopt_args_info& args, bool with_force_fcmax) {
  Dorsa::SDIFNameValueTable table;
  // With an external f0 file both bounds read None, so a change of the f0 range alone leaves the
  // table equal.
  const bool external = args.f0_file_given != 0;
  table.AddNameValue("External_f0", external ? "Yes" : "No");
  table.AddNameValue("f0_fmin", external ? "None" : format_fixed(args.fmin_arg, 6));
  table.AddNameValue("f0_fmax", external ? "None" : format_fixed(args.fmax_arg, 6));
  table.AddNameValue("MethodEpocs", args.method_epocs_arg);
  // The order counts for "frob" only: under another method, runs that differ just in it get equal
  // tables.
  table.AddNameValue("LpcOrder",
                     args.method_epocs_arg == "frob" ? format_int(args.orderLPC_arg) : "None");
  // When left out, the name is absent from the table, not set to No.
  if (with_force_fcmax) table.AddNameValue("Force_fcmax", args.forcefc_given ? "Yes" : "No");
  table.AddNameValue("VoiceThreshold", format_fixed(args.voice_threshold_arg, 6));
  table.AddNameValue("TransThreshold", format_fixed(args.trans_threshold_arg, 6));
  table.AddNameValue("MarkAlpha", format_fixed(args.alpha_arg, 6));
  table.AddNameValue("MarkBeta", format_fixed(args.beta_arg, 6));
  table.AddNameValue("MarkGamma", format_fixed(args.gamma_arg, 6));
  return table;
}

void report_cannot_create(const std::string& file) {
  const std::string system = platform::openProblem(file, true);
  report(error_text("cannot create " + file + (system.empty() ? std::string() : ": " + system)));
}

void report_cannot_hold(const std::string& file, const std::string& why) {
  report(error_text("cannot write " + file + ": " + why));
}

}  // namespace epochscan
