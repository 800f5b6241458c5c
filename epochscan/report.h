// What epochscan tells its user outside its verbose progress: error reports, warnings and
// notices, on the standard error, in the user's terms: a temporary file of the run is named as
// the file the user will see in its place, or as what it holds.
#ifndef EPOCHSCAN_REPORT_H
#define EPOCHSCAN_REPORT_H

#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace epochscan {

// The names under which a report shows the run's own temporary files: the file the user will
// see in the temporary's place, or what it holds.
inline std::vector<std::pair<std::string, std::string>>& shown_names() {
  static std::vector<std::pair<std::string, std::string>> names;
  return names;
}

// Reports name the temporary file `path` as `shown` from now on.
inline void show_as(const std::string& path, const std::string& shown) {
  if (!path.empty()) shown_names().emplace_back(path, shown);
}

// `text` with every temporary file named as the user knows it.
inline std::string in_user_terms(std::string text) {
  for (const auto& [path, shown] : shown_names()) {
    for (std::size_t at = text.find(path); at != std::string::npos;
         at = text.find(path, at + shown.size())) {
      text.replace(at, path.size(), shown);
    }
  }
  return text;
}

// Writes `message` and a line end on the standard error, after what the run has printed on the
// standard output.
inline void report(const std::string& message) {
  std::cout.flush();
  std::cerr << in_user_terms(message) << std::endl;
}

// The report of a fatal error: what is wrong, framed as every error of epochscan is.
inline std::string error_text(const std::string& what) {
  return "\n *** Error ***\n -> " + what + "\n *** Exiting program ***\n";
}

// Reports a warning (what the run does otherwise than asked) or a notice (what the run found
// that the user may not expect), framed as every one of epochscan is.
inline void report_warning(const std::string& what) {
  report("\n *** Warning ***\n -> " + what + "\n");
}
inline void report_notice(const std::string& what) {
  report("\n *** Notice ***\n -> " + what + "\n");
}

}  // namespace epochscan

#endif  // EPOCHSCAN_REPORT_H
