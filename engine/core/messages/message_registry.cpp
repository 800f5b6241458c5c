#include "engine/core/messages/message_registry.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "engine/core/format_signature.h"

namespace trv_2_99_115 {

namespace {

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool decodeText(const std::string& written, std::string* text, std::string* error) {
  text->clear();
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
      *error = "a byte outside printable ASCII";
      return false;
    }
    if (c != '\\') {
      *text += c;
      continue;
    }
    if (++i == written.size()) {
      *error = "a backslash at the end";
      return false;
    }
    switch (written[i]) {
      case 'n':
        *text += '\n';
        break;
      case 't':
        *text += '\t';
        break;
      case '\\':
        *text += '\\';
        break;
      default:
        *error = std::string("unknown escape \\") + written[i];
        return false;
    }
  }
  return true;
}

bool isLower(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
// Names may hold ">" as well (the reader's keys "leccmd:shift>windowsize" and
// "leccmd:shifts>windowsizes").
bool isName(char c) {
  return isLower(c) || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || c == '>';
}

}  // namespace

bool isMessageKey(const std::string& key) {
  const std::string::size_type colon = key.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == key.size()) return false;
  if (!(key[0] >= 'a' && key[0] <= 'z')) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!isLower(key[i]) && key[i] != '_' && key[i] != '-') return false;
  }
  for (std::size_t i = colon + 1; i < key.size(); ++i) {
    if (!isName(key[i])) return false;
  }
  return true;
}

bool readMessageCategories(const std::string& path, std::vector<std::string>* categories,
                           std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  categories->clear();
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (std::find(categories->begin(), categories->end(), line) != categories->end() ||
        line.find_first_of(" \t/\\.") != std::string::npos) {
      *error = path + ": bad or repeated category '" + line + "'";
      return false;
    }
    categories->push_back(line);
  }
  if (categories->empty()) {
    *error = path + ": no categories";
    return false;
  }
  return true;
}

bool readMessageRegistry(const std::string& path, const std::vector<std::string>& categories,
                         std::vector<RegistryEntry>* entries, std::string* errors) {
  std::ifstream in(path);
  if (!in) {
    *errors = "cannot read " + path + "\n";
    return false;
  }
  entries->clear();
  errors->clear();
  std::set<std::string> keys;
  std::string line;
  int number = 0;
  bool headerSeen = false;
  auto problem = [&](const std::string& what) {
    *errors += path + ":" + std::to_string(number) + ": " + what + "\n";
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = splitTabs(line);
    if (!headerSeen) {
      headerSeen = true;
      if (fields != std::vector<std::string>{"key", "file", "signature", "text"}) {
        problem("the first row must be the header: key, file, signature, text");
      }
      continue;
    }
    if (fields.size() != 4) {
      problem("expected 4 tab-separated fields, found " + std::to_string(fields.size()));
      continue;
    }
    RegistryEntry entry;
    entry.key = fields[0];
    entry.category = fields[1];
    entry.signature = fields[2];
    entry.line = number;
    std::string reason;
    if (!isMessageKey(entry.key)) problem("malformed key '" + entry.key + "'");
    if (!keys.insert(entry.key).second) problem("key '" + entry.key + "' appears twice");
    if (std::find(categories.begin(), categories.end(), entry.category) == categories.end()) {
      problem("unknown message file '" + entry.category + "'");
    }
    if (!decodeText(fields[3], &entry.text, &reason)) {
      problem("text of '" + entry.key + "': " + reason);
    } else if (entry.text.empty()) {
      problem("empty text for '" + entry.key + "'");
    } else if (!textMatchesSignature(entry.text, entry.signature, &reason)) {
      problem("text of '" + entry.key + "': " + reason);
    }
    entries->push_back(entry);
  }
  if (!headerSeen) problem("no header row");
  return errors->empty();
}

std::string encodeMessageText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '~':
        out += "\\~";
        break;
      default:
        // The loader skips blanks before a text, so a leading blank or carriage return is
        // escaped; after the first byte they stand for themselves.
        if (i == 0 && (c == ' ' || c == '\r')) out += '\\';
        out += c;
    }
  }
  return out;
}

}  // namespace trv_2_99_115
