// The history file of a PSO directory: one record per run, appended.
#ifndef EPOCHSCAN_WRITE_HISTORY_H
#define EPOCHSCAN_WRITE_HISTORY_H

#include <string>

// Appends one record (user, start time, end time, command) to `pso_dir` + "history". 0 when it
// was written; -1 after a warning on the standard output when the file cannot be written.
int write_history(const std::string& pso_dir, const std::string& command,
                  const std::string& start_time, const std::string& end_time);

namespace epochscan {
// The login name of the process, "unknow" when none can be found.
std::string login_name();
// ctime's text of the current moment (24 characters and a line end).
std::string now_text();
}  // namespace epochscan

#endif  // EPOCHSCAN_WRITE_HISTORY_H
