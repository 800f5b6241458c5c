/*
 * Keeps one thread's command words so that a refused parameter word can be traced to the option
 * that gave it. noteCommandWords has to run first on the same thread, since optionGiving searches
 * that thread's list and finds nothing in an empty one. refuseNamedParameterWord joins the option
 * with the note from numberLookalikeNote and ends the run, or returns when both are empty.
 */
#include "engine/util/parameter_words.h"

#include <vector>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"

namespace trv_2_99_115 {

namespace {

thread_local std::vector<std::string> commandWords;

bool isOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-';
}

}  // namespace

void noteCommandWords(int argc, const char* const* argv) {
  commandWords.clear();
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr) commandWords.emplace_back(argv[i]);
  }
}

std::string optionGiving(const std::string& word) {
  if (word.empty()) return {};
  const std::vector<std::string>& w = commandWords;
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (w[i] == word && isOption(w[i - 1])) return w[i - 1];
  }
  // A separate word after an option wins over this suffix test. The strict size comparison keeps a
  // word that equals an option from giving an empty name.
  for (const std::string& option : w) {
    if (isOption(option) && option.size() > word.size() &&
        option.compare(option.size() - word.size(), word.size(), word) == 0) {
      return option.substr(0, option.size() - word.size());
    }
  }
  for (std::size_t i = 1; i < w.size(); ++i) {
    // The added commas let only whole parts match: ",2,abc," holds ",abc," but not ",ab,".
    const std::string parts = "," + w[i] + ",";
    if (isOption(w[i - 1]) && parts.find("," + word + ",") != std::string::npos) return w[i - 1];
  }
  return {};
}

std::string numberLookalikeNote(const std::string& word) {
  if (word.find("\xE2\x88\x92") != std::string::npos) return getMessage("general:unicodeminus");
  for (const char c : word) {
    if (static_cast<unsigned char>(c) >= 0x80) return getMessage("general:notascii");
  }
  return {};
}

void refuseNamedParameterWord(const std::string& word, const std::string& path,
                              const std::string& reason, bool numberOrFile) {
  const std::string option = optionGiving(word);
  const std::string note = numberLookalikeNote(word);
  if (option.empty()) {
    if (note.empty()) return;
    fatalMessage(getMessage("general:paramwordnofile"), path.c_str(), reason.c_str(), note.c_str());
  }
  fatalMessage(getMessage(numberOrFile ? "general:optionwordnofile" : "general:optionfilenoopen"),
               option.c_str(), word.c_str(), reason.c_str(), note.c_str());
}

}  // namespace trv_2_99_115
