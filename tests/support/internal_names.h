// The words of a program's inside that a report to its user must not carry: class and function
// names, "::" paths, source files.
#pragma once

#include <regex>
#include <string>

namespace test_support {

// The first such word in `text`, or an empty text when there is none. A "::" between words is
// a path of the program's inside; the track selector of option values ("1::0", "[::n]") stands
// between values and brackets, not between names.
inline std::string internalName(const std::string& text) {
  static const std::regex inside(
      R"([A-Za-z_)>]::[A-Za-z_<]|Module_|InternalError|Tarvel::|std::|\b(run|connect|new|delete)_[a-z]|\.cpp\b|<<[A-Za-z])");
  std::smatch m;
  if (!std::regex_search(text, m, inside)) return {};
  const std::size_t at = static_cast<std::size_t>(m.position(0));
  const std::size_t from = at > 40 ? at - 40 : 0;
  return "\"" + text.substr(from, 100) + "\"";
}

}  // namespace test_support
