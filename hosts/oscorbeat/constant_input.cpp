/*
 * Reads the inputs a second time as one reader and turns the verdict of a scan over the clamped
 * time range into a phrase for the notice that no beat was found.
 */
#include "hosts/oscorbeat/constant_input.h"

#include <exception>

#include "common/constant_signal.h"
#include "common/create_reader.h"
#include "common/ranged_reader.h"

namespace oscorbeat_host {

std::string constantInputReason(const std::vector<std::string>& paths, double start, double end) {
  try {
    std::vector<const char*> names;
    for (const auto& p : paths) names.push_back(p.c_str());
    const auto reader = oscorcommon::createReader(static_cast<int>(names.size()), names.data());
    int first = 0;
    int last = -1;
    oscorcommon::clampTimeRange(*reader, start, end, first, last);
    bool constant = false;
    bool silent = false;
    oscorcommon::watchConstantRange(*reader, first, last, constant, silent);
    // Silence is tested first because it is also one value held throughout, and its text says
    // more.
    if (silent) return "it holds only silence (every sample is 0), with no onset to follow";
    if (constant) return "it holds one constant value throughout, with no onset to follow";
  } catch (const std::exception&) {
  }
  // A failed read ends here too, so the notice goes out without a reason.
  return "";
}

}  // namespace oscorbeat_host
