#pragma once

#include <string>

namespace trv_2_99_115 {

// The words of the command line read last on this thread, kept so that a refusal of a parameter
// word (a number or a parameter file's name) can name the option that gave it.
void noteCommandWords(int argc, const char* const* argv);

// The option whose value `word` is: the option word before it ("-lpcorder abc"), the option of a
// word that ends with it ("-D2x.txt"), or the option before a word of which it is a part between
// commas ("-vu_remix 2,abc"); empty when the command line holds no such word.
std::string optionGiving(const std::string& word);

// Why `word` is no number where the eye may take it for one, after a blank ("" when it holds no
// such character): a minus sign U+2212 as word processors write it, or another character of
// another script.
std::string numberLookalikeNote(const std::string& word);

// Ends the run for the parameter word `word` that names no parameter file that can be opened
// (`path`, where it was looked for; `reason`, the system's words), naming the option that gave it
// and what the word holds instead of a number. `numberOrFile`: the option takes a number too.
// Returns, for the caller's own refusal, when the command line names no option for the word and
// the word holds nothing a number is mistaken for.
void refuseNamedParameterWord(const std::string& word, const std::string& path,
                              const std::string& reason, bool numberOrFile);

}  // namespace trv_2_99_115
