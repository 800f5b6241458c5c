#include "engine/api/instance/rt_slot_rules.h"

#include <cstring>
#include <string>

#include "engine/api/stream/value_checks.h"
#include "engine/core/message_printers.h"
#include "engine/util/parameter_handler.h"

namespace trv_2_99_115 {

namespace {

struct OptionRange {
  const char* option;
  const char* quantity;
  double lower;
  double upper;
  const char* unit;
};

// The options whose slots the set-ups' setters write, with the ranges of those setters.
const OptionRange kOptionRanges[] = {
    {"-envf0max", "f0 limit", 0.0, kMaxF0Limit, "Hz"},
    {"-lpcorder", "LPC order", 1.0, kMaxLpcOrder, ""},
    {"-envscal", "envelope scaling", -kMaxEnvScale, kMaxEnvScale, ""},
    {"-envscal-pw", "envelope scaling", -kMaxEnvScale, kMaxEnvScale, ""},
    {"-envscal-en", "envelope scaling", -kMaxEnvScale, kMaxEnvScale, ""},
    {"-envscal-ml", "envelope scaling", -kMaxEnvScale, kMaxEnvScale, ""},
    {"-envrd", "Rd value", 0.0, kMaxGlottisRd, ""},
    {"-envrdnew", "Rd value", 0.0, kMaxGlottisRd, ""},
    {"-vu_remix", "remix factor", -kMaxRemixFactor, kMaxRemixFactor, ""},
    {"-td_ampfac", "transient amplitude factor", -kMaxRemixFactor, kMaxRemixFactor, ""},
    {"-td_relax", "relaxation time", -kMaxRelaxMs, kMaxRelaxMs, "ms"},
    {"-td_relaxto", "relaxation target", -kMaxRemixFactor, kMaxRemixFactor, ""},
    {"-Gcross", "mixer value", -kMaxCrossValue, kMaxCrossValue, ""},
    {"-cross_exp", "cross exponent", 0.0, kMaxCrossExponent, ""},
};

RtSlotRule ruleFor(const std::string& option, int slot) {
  RtSlotRule rule;
  rule.slot = slot;
  rule.option = option;
  rule.lower = -kLargestFloat;
  rule.upper = kLargestFloat;
  for (const OptionRange& r : kOptionRanges) {
    if (option != r.option) continue;
    rule.quantity = r.quantity;
    rule.lower = r.lower;
    rule.upper = r.upper;
    rule.unit = r.unit;
  }
  return rule;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The slot numbers of the slot groups in `word`: "@", then digits, blanks and commas, then "@".
// A number above the largest slot stands as that slot plus one (the engine refuses it).
std::vector<int> slotsIn(const char* word) {
  std::vector<int> slots;
  const std::size_t n = std::strlen(word);
  std::size_t at = 0;
  while (at < n) {
    if (word[at] != '@') {
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    while (end < n && (isDigit(word[end]) || word[end] == ' ' || word[end] == ',')) ++end;
    if (end >= n || word[end] != '@') {
      ++at;
      continue;
    }
    for (std::size_t i = at + 1; i < end;) {
      if (!isDigit(word[i])) {
        ++i;
        continue;
      }
      long long slot = 0;
      for (; i < end && isDigit(word[i]); ++i) {
        if (slot <= ParameterHandler::kMaxRtSlot) slot = slot * 10 + (word[i] - '0');
      }
      slots.push_back(slot > ParameterHandler::kMaxRtSlot ? ParameterHandler::kMaxRtSlot + 1
                                                          : static_cast<int>(slot));
    }
    at = end + 1;
  }
  return slots;
}

}  // namespace

std::vector<RtSlotRule> rtSlotRules(int argc, const char* const* argv) {
  std::vector<RtSlotRule> rules;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (word == nullptr) continue;
    const std::vector<int> slots = slotsIn(word);
    if (slots.empty()) continue;
    // "-option@3@" names its own slot; "@3@" is the value of the word before it.
    const char* at = std::strchr(word, '@');
    std::string option = word[0] == '-' && at != word ? std::string(word, at) : std::string();
    if (option.empty() && i > 1 && argv[i - 1] != nullptr) option = argv[i - 1];
    for (const int slot : slots) rules.push_back(ruleFor(option, slot));
  }
  return rules;
}

void checkRtValues(const std::vector<RtSlotRule>& rules, const std::vector<double>& values,
                   std::size_t count) {
  for (const RtSlotRule& rule : rules) {
    if (rule.slot < 0 || static_cast<std::size_t>(rule.slot) >= count) continue;
    const std::string name =
        formatString("slot %d, the %s of %s,", rule.slot, rule.quantity, rule.option.c_str());
    requireArgument("setRtParams", name.c_str(), values[static_cast<std::size_t>(rule.slot)],
                    rule.lower, rule.upper, rule.unit);
  }
}

}  // namespace trv_2_99_115
