#include "epochscan/write_history.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "epochscan/report.h"
#include "platform/open_problem.h"

namespace epochscan {

std::string login_name() {
  const char* name = getlogin();
  return name != nullptr && *name != '\0' ? std::string(name) : std::string("unknow");
}

std::string now_text() {
  const std::time_t now = std::time(nullptr);
  char buffer[64];
  // ctime_r's text is fixed (English names, C digits) whatever the locale.
  if (ctime_r(&now, buffer) == nullptr) return "\n";
  return buffer;
}

}  // namespace epochscan

int write_history(const std::string& pso_dir, const std::string& command,
                  const std::string& start_time, const std::string& end_time) {
  errno = 0;
  std::ofstream file(pso_dir + "history", std::ios::out | std::ios::app | std::ios::binary);
  if (file) {
    file << " #### user:\t" << epochscan::login_name() << "\n ## begining:\t" << start_time
         << " ## ending:\t" << end_time << command << "\n\n";
    file.flush();
  }
  if (!file) {
    // The reason a write gave (a full disk, a file-size limit), else why the file does not open.
    const int error = errno;
    std::string system = platform::openProblem(pso_dir + "history", true);
    if (system.empty() && error != 0) system = std::strerror(error);
    epochscan::report_warning("cannot write the history file " + pso_dir + "history" +
                              (system.empty() ? std::string() : ": " + system));
    return -1;
  }
  return 0;
}
