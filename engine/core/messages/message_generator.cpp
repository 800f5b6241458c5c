// Build-time generator of the engine's message files. From the registry and the category list it
// writes one message file per category into the language folder under the output directory, and
// a C++ source holding the category list and every key's signature for the loader.
//
//   message_generator <categories.txt> <registry.tsv> <language folder> <signatures.cpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "engine/core/messages/message_registry.h"

using namespace trv_2_99_115;

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  out.close();
  if (!out) {
    std::cerr << "message_generator: cannot write " << path << "\n";
    return false;
  }
  return true;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: message_generator <categories.txt> <registry.tsv> <language folder> "
                 "<signatures.cpp>\n";
    return 2;
  }
  std::vector<std::string> categories;
  std::string error;
  if (!readMessageCategories(argv[1], &categories, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  std::vector<RegistryEntry> entries;
  if (!readMessageRegistry(argv[2], categories, &entries, &error)) {
    std::cerr << error;
    return 1;
  }

  const std::string language = "english";
  const std::filesystem::path folder =
      std::filesystem::path(argv[3]) / (language + ".messages") / "trv2.99";
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  if (code) {
    std::cerr << "message_generator: cannot create " << folder << ": " << code.message() << "\n";
    return 1;
  }
  std::map<std::string, std::string> files;
  for (const std::string& category : categories) files[category];
  for (const RegistryEntry& entry : entries) {
    files[entry.category] += entry.key + " = " + encodeMessageText(entry.text) + "~\n";
  }
  for (const auto& [category, contents] : files) {
    if (!writeFile(folder / ("trv" + category + "." + language + ".msg"), contents)) return 1;
  }

  std::sort(entries.begin(), entries.end(),
            [](const RegistryEntry& a, const RegistryEntry& b) { return a.key < b.key; });
  std::string source =
      "// Generated from engine/core/messages by message_generator. Do not edit.\n"
      "#include \"engine/core/message_signatures.h\"\n\n"
      "namespace trv_2_99_115 {\n\n"
      "const char* const kMessageCategoryNames[] = {\n";
  for (const std::string& category : categories) source += "    " + quoted(category) + ",\n";
  source += "};\nconst std::size_t kMessageCategoryCount = " + std::to_string(categories.size()) +
            ";\n\nconst RegisteredMessage kRegisteredMessages[] = {\n";
  for (const RegistryEntry& entry : entries) {
    source += "    {" + quoted(entry.key) + ", " + quoted(entry.signature) + "},\n";
  }
  if (entries.empty()) source += "    {\"\", \"-\"},  // an array needs one element\n";
  source += "};\nconst std::size_t kRegisteredMessageCount = " + std::to_string(entries.size()) +
            ";\n\n}  // namespace trv_2_99_115\n";
  return writeFile(argv[4], source) ? 0 : 1;
}
