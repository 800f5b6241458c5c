#pragma once

#include <string>
#include <vector>

namespace trv_2_99_115 {

// One row of the message registry.
struct RegistryEntry {
  std::string key;        // category, colon, name
  std::string category;   // the message file that holds it
  std::string signature;  // conversions of the arguments the engine passes; "-" for none
  std::string text;       // the text, escapes decoded
  int line = 0;           // line in the registry file
};

// Reads the category list (one name a line, in loading order). Returns false with a reason.
bool readMessageCategories(const std::string& path, std::vector<std::string>* categories,
                           std::string* error);

// Reads and checks the registry: four tab-separated fields a row after a header row, '#'
// comments; keys well formed and unique, categories from the list, signatures well formed,
// texts non-empty, printable and taking exactly the signature's arguments. Returns false with
// every problem found, one a line.
bool readMessageRegistry(const std::string& path, const std::vector<std::string>& categories,
                         std::vector<RegistryEntry>* entries, std::string* errors);

// True for a well-formed key: a lower-case category, a colon and a name of letters, digits,
// '_' and '-'.
bool isMessageKey(const std::string& key);

// The text as a message file writes it, the "~" that ends it excluded.
std::string encodeMessageText(const std::string& text);

}  // namespace trv_2_99_115
