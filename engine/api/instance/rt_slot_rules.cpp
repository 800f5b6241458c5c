#include "engine/api/instance/rt_slot_rules.h"

#include <cctype>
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

// The options whose value the engine reads through a real-time slot when it is one, beyond the
// ranged ones above (each a number the slot stands for; -envwarp a vector slot: the number of a
// block of break points in the engine's block store).
const char* const kSlotOptions[] = {
    "-envorder",  "-envscal-no", "-envgl",   "-envglnew", "-td_mina", "-td_minren",
    "-vu_errlev", "-sh_rand",    "-Ffshift", "-ffshift",  "-avdet",   "-avalpha",
    "-avbeta",    "-avsfac",     "-avrelax", "-envwarp",
};
constexpr const char* kBlockSlotOption = "-envwarp";

bool takesSlots(const std::string& option) {
  for (const OptionRange& r : kOptionRanges) {
    if (option == r.option) return true;
  }
  for (const char* o : kSlotOptions) {
    if (option == o) return true;
  }
  return false;
}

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

bool isOptionWord(const char* word) {
  return word != nullptr && word[0] == '-' &&
         std::isalpha(static_cast<unsigned char>(word[1])) != 0;
}

// The option a word with slots is the value of: "-option@3@" names its own; "@3@", "1,@2@" or
// "-0.5,@1@" are the value of the nearest option word before it ("-gtremolo sinus @0@").
std::string slotOption(int i, const char* const* argv) {
  const char* word = argv[i];
  const char* at = std::strchr(word, '@');
  if (isOptionWord(word) && at != word) return std::string(word, at);
  for (int j = i - 1; j >= 1; --j) {
    if (isOptionWord(argv[j])) return argv[j];
  }
  return std::string();
}

// The word's value (after an attached option) is slots alone, with the numbers and separators a
// list of values may hold between them ("@1@,@2@", "1,@2@", "@0@::@1@", "@0,1,2,3,4@"): a
// word that holds anything else (a file name with "@1@" in it) is not a slot value.
bool isSlotValue(const char* word, std::size_t from) {
  bool inside = false;
  bool any = false;
  for (std::size_t i = from; word[i] != '\0'; ++i) {
    const char c = word[i];
    if (c == '@') {
      inside = !inside;
      any = true;
      continue;
    }
    if (inside ? std::strchr("0123456789, ", c) == nullptr
               : std::strchr("0123456789.,:+-eE ", c) == nullptr) {
      return false;
    }
  }
  return any && !inside;
}

// The options whose value may be a real-time slot, as a text for messages: "-envf0max,
// -lpcorder, ...".
std::string slotOptionList() {
  std::string list;
  for (const OptionRange& r : kOptionRanges)
    list += std::string(list.empty() ? "" : ", ") + r.option;
  for (const char* o : kSlotOptions) list += std::string(", ") + o;
  return list;
}

}  // namespace

std::string slotWordProblem(int argc, const char* const* argv, bool blockSlots) {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (word == nullptr || slotsIn(word).empty()) continue;
    const std::string option = slotOption(i, argv);
    // A word that names its own option ("-option@3@") holds its value after the name.
    if (!isSlotValue(word, isOptionWord(word) ? option.size() : 0)) continue;
    if (!takesSlots(option)) {
      return formatString(
          "%s takes no real-time slot (\"%s\"); the options whose value may be one "
          "are %s (trv -ha, \"Real-time slots\")%s\n",
          option.empty() ? "the word" : option.c_str(), word, slotOptionList().c_str(),
          option == "-trans" || option == "-D" || option == "-transke"
              ? "; set_const_transpose and set_const_dilate change the "
                "transposition and the stretch of a running engine"
              : "");
    }
    if (!blockSlots && option == kBlockSlotOption) {
      return formatString(
          "-envwarp \"%s\": a warp slot stands for break points that a streaming "
          "handle gives with set_env_warp_array (the set-ups of trv_setup.h "
          "with envelope scaling); an engine instance has no call that gives "
          "them: name a warp file instead\n",
          word);
    }
  }
  return std::string();
}

std::vector<RtSlotRule> rtSlotRules(int argc, const char* const* argv) {
  std::vector<RtSlotRule> rules;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (word == nullptr) continue;
    const std::vector<int> slots = slotsIn(word);
    if (slots.empty()) continue;
    const std::string option = slotOption(i, argv);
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
