#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trv_2_99_115 {

// One message: its key (category, colon, name, for example "lib-sf:openerror") and its text.
struct MessageEntry {
  std::string key;
  std::string text;
};

// The texts of the engine's messages, in loading order; with duplicate keys the entry loaded
// first wins.
class MessageTable {
 public:
  // The text of the key, or null when the table has none.
  const char* find(std::string_view key) const;
  void append(std::string key, std::string text);
  const std::vector<MessageEntry>& entries() const { return entries_; }

 private:
  std::vector<MessageEntry> entries_;
};

// The message categories, one file each, in loading order.
const std::vector<std::string>& messageCategories();

// Path of a category's message file relative to a base directory, for example
// "/english.messages/trv2.99/trvLib-sf.english.msg".
std::string messageFilePath(const std::string& category, const std::string& language);

// Parses one message file (format: key, blank, "=", text up to "~", with the escapes \n, \t and
// \<byte>) and appends its entries to the table. A text whose printf conversions do not fit the
// arguments the engine passes with its key is refused with a warning. A missing "=" or an end
// of file where "=" or a text must start is a fatal message (KernelExit -42); an entry cut off
// by the end of the file is dropped silently.
void parseMessageFile(std::string_view bytes, const std::string& relativePath, MessageTable& table);

// Where the loader looks for the message files.
struct MessageDirectories {
  std::string directory;  // the engine's directory, ending in "/" (or empty)
  std::string admin;      // the TRVADMIN directory; empty when not set
  std::string site;       // the built-in site directory
};

// Loads every category file for the language: from the admin directory first when one is set
// (then the base directory), else from the base directory (then the site directory). The base
// directory is the language folder beside the engine's directory, or the site directory when
// only that holds the language (an installed engine). Missing files are announced once and
// skipped.
MessageTable loadMessageTable(const MessageDirectories& where, const std::string& language);

// Loads the process-wide table once: the first call's arguments count, later calls return at
// once. Appends "/" to the directory when it does not end with one. TRVADMIN names the admin
// directory. After a parse error nothing is loaded and the next call loads again.
void loadMessageFiles(std::string& directory, const char* language);

// The text of the key in the process-wide table, or the key itself when there is none (after
// printing the "message:nomessage" text with the key's first 20 characters, or "No message %s
// defined" when no table is loaded). The text lives as long as the process.
const char* getMessage(const char* key);

// True once the process-wide table is loaded.
bool messageTableLoaded();

// The built-in site directory, a build-time setting: the installation's message directory,
// relative to the directory of the installed library (or absolute when it starts with "/").
const char* messageSiteDirectory();

}  // namespace trv_2_99_115
