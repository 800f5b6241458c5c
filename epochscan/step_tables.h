// What the writers of the step files share: the name-value tables every step file carries (the
// information table and the parameter table that the reuse rule compares), and their reports.
#ifndef EPOCHSCAN_STEP_TABLES_H
#define EPOCHSCAN_STEP_TABLES_H

#include <string>

#include "epochscan/cmdline1_macosx.h"
#include "sdif/name_value_table.h"

namespace epochscan {

// The current local time as ctime writes it, blanks turned into "_" and the line end removed.
std::string table_time_text();

Dorsa::SDIFNameValueTable information_table(const gengetopt_args_info& args);
// `with_force_fcmax` is false only for the f0 step file.
Dorsa::SDIFNameValueTable parameter_table(const gengetopt_args_info& args, bool with_force_fcmax);

// The report of a step file that cannot be created, with the system's reason when it has one.
void report_cannot_create(const std::string& file);
// The report of a step file whose data the writer cannot hold: `why` says what is wrong.
void report_cannot_hold(const std::string& file, const std::string& why);

}  // namespace epochscan

#endif  // EPOCHSCAN_STEP_TABLES_H
