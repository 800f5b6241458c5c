/*
 * Holds the message registry, the engine's sources and the generated message files to one another.
 * registry() reads the category list and then the rows, and the tests compare the result with keys
 * scanned from source text, with the signature table and with the message table loaded from disk.
 * Both source scans walk the folders from configuredFolders(), skip tests and end with a count
 * that fails if too little was found. The last two tests feed small texts of their own to the
 * encoder, parser and reader.
 */
#include "engine/core/messages/message_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "engine/core/message_signatures.h"
#include "engine/core/message_table.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"
#include "tests/support/internal_names.h"

namespace {

using namespace trv_2_99_115;

const std::string kMessagesDir = std::string(TRV_ENGINE_SOURCE_DIR) + "/core/messages";

// The categories are read first because the registry reader takes them as the list of file names a
// row may use. EXPECT is used since ASSERT needs a function returning void, so after a failed read
// the caller still gets whatever entries holds.
std::vector<RegistryEntry> registry() {
  std::vector<std::string> categories;
  std::string error;
  EXPECT_TRUE(readMessageCategories(kMessagesDir + "/categories.txt", &categories, &error))
      << error;
  std::vector<RegistryEntry> entries;
  EXPECT_TRUE(readMessageRegistry(kMessagesDir + "/registry.tsv", categories, &entries, &error))
      << error;
  return entries;
}

// The engine folders this build compiles, from a comma-separated list.
std::vector<std::string> configuredFolders() {
  std::vector<std::string> folders;
  const std::string list = TRV_ENGINE_CONFIGURED_FOLDERS;
  for (std::size_t start = 0; start <= list.size();) {
    // A find that fails gives npos, which min turns into the end of the list. "core,driver" yields
    // "core" from 0 to 4, then "driver" from 5 to 11, and start 12 ends the loop; empty names are
    // dropped.
    const std::size_t end = std::min(list.find(',', start), list.size());
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// Every message key written as a string literal in the sources of the engine folders this build
// compiles (tests excluded) must be in the registry.
TEST(MessageRegistry, EveryKeyTheEngineUsesIsRegistered) {
  std::set<std::string> registered;
  for (const RegistryEntry& entry : registry()) registered.insert(entry.key);

  std::map<std::string, std::string> missing;  // key -> first file using it
  std::size_t keysSeen = 0;
  const std::vector<std::string> folders = configuredFolders();
  ASSERT_FALSE(folders.empty());
  for (const std::string& folder : folders) {
    const std::filesystem::path root = std::string(TRV_ENGINE_SOURCE_DIR) + "/" + folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::filesystem::path& path = entry.path();
      const std::string ext = path.extension().string();
      if (!entry.is_regular_file() ||
          (ext != ".cpp" && ext != ".h" && ext != ".cc" && ext != ".hpp"))
        continue;
      // Made relative first, so a directory called "tests" above the engine folder does not
      // exclude the whole tree. The comparison is by whole path component.
      const std::filesystem::path relative = path.lexically_relative(root);
      if (std::find(relative.begin(), relative.end(), "tests") != relative.end()) continue;
      std::ifstream in(path);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      // Every quote may open a literal: the text up to the next quote is a key when it has the
      // key's form.
      for (std::size_t open = text.find('"'); open != std::string::npos;
           open = text.find('"', open + 1)) {
        // The search resumes at open + 1, so a closing quote is tried as an opening one too. An
        // escaped or lone quote therefore cannot put the scan out of step, and a stretch between
        // two literals is dropped unless it has the form of a key.
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string::npos) break;
        const std::string key = text.substr(open + 1, close - open - 1);
        if (!isMessageKey(key)) continue;
        ++keysSeen;
        // emplace leaves an existing entry alone, so a key missing in several files is reported
        // once.
        if (registered.count(key) == 0) missing.emplace(key, path.string());
      }
    }
  }
  EXPECT_GT(keysSeen, 0u);
  for (const auto& [key, file] : missing) ADD_FAILURE() << key << " (used in " << file << ")";
}

// The texts tell the user what went wrong in their terms: none carries a class, function or
// source-file name or a "::" path of the program's inside.
TEST(MessageRegistry, NoTextNamesTheProgramsInside) {
  for (const RegistryEntry& entry : registry()) {
    EXPECT_EQ(test_support::internalName(entry.text), "") << entry.key;
  }
}

// printParameter cuts the label before the first ':' of its text at 31 characters: the texts the
// engine prints that way keep their labels within it, so that no two lines read alike.
TEST(MessageRegistry, ParameterLinesKeepTheirLabelsWhole) {
  std::map<std::string, std::string> texts;
  for (const RegistryEntry& entry : registry()) texts[entry.key] = entry.text;
  std::size_t lines = 0;
  for (const std::string& folder : configuredFolders()) {
    const std::filesystem::path root = std::string(TRV_ENGINE_SOURCE_DIR) + "/" + folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::filesystem::path& path = entry.path();
      if (!entry.is_regular_file() || path.extension() != ".cpp") continue;
      const std::filesystem::path relative = path.lexically_relative(root);
      if (std::find(relative.begin(), relative.end(), "tests") != relative.end()) continue;
      std::ifstream in(path);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      // The key of each printParameter call that looks its text up: the first literal of the
      // call's parentheses that has the form of a key.
      const std::string call = "printParameter(";
      for (std::size_t at = text.find(call); at != std::string::npos;
           at = text.find(call, at + 1)) {
        // The search for the key stays before the next semicolon; with none left, end is npos and
        // the rest of the text counts.
        const std::size_t end = text.find(';', at);
        for (std::size_t open = text.find('"', at); open != std::string::npos && open < end;
             open = text.find('"', open + 1)) {
          const std::size_t close = text.find('"', open + 1);
          const std::string key = text.substr(open + 1, close - open - 1);
          // Moving to the closing quote pairs the literals up, unlike in the key scan above, and
          // the next round starts behind it.
          open = close;
          const auto found = texts.find(key);
          if (!isMessageKey(key) || found == texts.end()) continue;
          ++lines;
          const std::size_t colon = found->second.find(':');
          // A missing newline is npos and so greater than the colon's index: such a text is
          // checked. When a newline comes first, the text is left out of the length check though
          // still counted.
          if (colon != std::string::npos && found->second.find('\n') > colon) {
            // Being zero-based, the index of the colon is the label's length, so 31 is the longest
            // label that stays uncut.
            EXPECT_LE(colon, 31u) << key << ": " << found->second;
          }
          break;
        }
      }
    }
  }
  EXPECT_GT(lines, 100u);
}

TEST(MessageRegistry, TheLoadersSignatureTableIsTheRegistrys) {
  const std::vector<RegistryEntry> entries = registry();
  // The loop alone would not notice a signature for a key the registry lacks, hence the count.
  ASSERT_EQ(kRegisteredMessageCount, entries.size());
  for (const RegistryEntry& entry : entries) {
    const char* signature = registeredSignature(entry.key);
    ASSERT_NE(signature, nullptr) << entry.key;
    EXPECT_EQ(std::string(signature), entry.signature) << entry.key;
  }
  EXPECT_EQ(registeredSignature("no:such-key"), nullptr);
}

TEST(MessageRegistry, GeneratedFilesLoadBackToTheRegistryTexts) {
  trv_test::PrintCapture capture;
  MessageDirectories where;
  where.directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  where.site = "/nonexistent";
  const MessageTable table = loadMessageTable(where, "english");
  EXPECT_EQ(capture.take(), "");  // every file present, no text refused
  const std::vector<RegistryEntry> entries = registry();
  EXPECT_EQ(table.entries().size(), entries.size());
  for (const RegistryEntry& entry : entries) {
    const char* text = table.find(entry.key);
    ASSERT_NE(text, nullptr) << entry.key;
    EXPECT_EQ(std::string(text), entry.text) << entry.key;
  }
}

TEST(MessageRegistry, EncodedTextsSurviveTheLoader) {
  const std::string texts[] = {"plain",        " leading blank", "\nleading newline",
                               "\ttab",        "tilde ~ inside", "back\\slash",
                               "two\nlines\n", "\r carriage",    "trailing blank "};
  std::string file;
  // Each record is closed by "~" and a newline, which is why a tilde, a newline or a blank at
  // either end of a text has to survive encoding.
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    file += "k:" + std::to_string(i) + " = " + encodeMessageText(texts[i]) + "~\n";
  }
  MessageTable table;
  parseMessageFile(file, "/test", table);
  ASSERT_EQ(table.entries().size(), std::size(texts));
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(table.entries()[i].text, texts[i]) << i;
  }
}

TEST(MessageRegistry, ReaderRefusesBadRows) {
  trv_test::TempDirectory dir;
  const std::vector<std::string> categories = {"TRV", "General"};
  // Apart from the named fault each row is well formed, "-" being the signature of a text without
  // arguments. The duplicate case puts its two rows in different categories: a key must be unique
  // across all of them.
  const struct {
    const char* what;
    std::string row;
  } cases[] = {
      {"three fields", "trv:x\tTRV\t-"},
      {"malformed key", "Trv:x\tTRV\t-\ttext"},
      {"key without name", "trv:\tTRV\t-\ttext"},
      {"unknown file", "trv:x\tNone\t-\ttext"},
      {"bad signature", "trv:x\tTRV\ts\ttext"},
      {"text with a conversion the signature lacks", "trv:x\tTRV\t-\ttext %s"},
      {"missing argument", "trv:x\tTRV\t%s %d\ttext %s"},
      {"unknown escape", "trv:x\tTRV\t-\ttext \\q"},
      {"empty text", "trv:x\tTRV\t-\t"},
      {"duplicate key", "trv:x\tTRV\t-\tone\ntrv:x\tGeneral\t-\ttwo"},
  };
  for (const auto& c : cases) {
    const std::string path =
        dir.write("registry.tsv", "key\tfile\tsignature\ttext\n" + c.row + "\n");
    std::vector<RegistryEntry> entries;
    std::string errors;
    EXPECT_FALSE(readMessageRegistry(path, categories, &entries, &errors)) << c.what;
    EXPECT_FALSE(errors.empty()) << c.what;
  }
  // The escaped backslash puts a backslash and an n in the row, and the reader turns the two into
  // one newline. The comment line ahead of the header is passed over.
  const std::string good = dir.write(
      "registry.tsv", "# comment\nkey\tfile\tsignature\ttext\ntrv:x\tTRV\t%s %d\t%s is %d\\n\n");
  std::vector<RegistryEntry> entries;
  std::string errors;
  ASSERT_TRUE(readMessageRegistry(good, categories, &entries, &errors)) << errors;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "%s is %d\n");
}

}  // namespace
