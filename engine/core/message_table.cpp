#include "engine/core/message_table.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/core/format_signature.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_signatures.h"
#include "engine/core/once_unless_failed.h"

#ifndef TRV_MESSAGE_SITE_DIR
#error "TRV_MESSAGE_SITE_DIR (the installed message directory) is set by the build"
#endif

namespace trv_2_99_115 {

namespace {

// The process-wide table, visible to lookups only once it is complete. It lives until the
// process ends.
std::atomic<const MessageTable*> publishedTable{nullptr};
OnceUnlessFailed loading;

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The largest message file read; a longer one (or a device that never ends) counts as one that
// cannot be read.
constexpr std::size_t kMaxMessageFileBytes = 1 << 20;

bool readWholeFile(const std::string& path, std::string* bytes) {
  if (isDirectory(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->clear();
  char block[8192];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes->append(block, static_cast<std::size_t>(in.gcount()));
    if (bytes->size() > kMaxMessageFileBytes) {
      bytes->clear();
      return false;
    }
  }
  return true;
}

// Reads the bytes of one message file.
class MessageFileParser {
 public:
  MessageFileParser(std::string_view bytes, const std::string& relativePath, MessageTable& table)
      : bytes_(bytes), relativePath_(relativePath), table_(table) {}

  void run() {
    for (;;) {
      skipBlanks();
      if (atEnd()) return;
      std::string key;
      while (!atEnd() && !isBlank(peek())) key += static_cast<char>(next());
      if (atEnd()) return;  // the file ends inside a key
      skipBlanks();
      int c = atEnd() ? kEnd : next();
      if (c == kEnd || c == 0xFF) prematureEnd();
      if (c != '=') {
        fatalMessage(
            "Expected '%c' delimeter after variable name \"%s\" when loading the message "
            "file <%s>.\n",
            '=', key.c_str(), relativePath_.c_str());
      }
      skipBlanks();
      c = atEnd() ? kEnd : next();
      if (c == kEnd || c == 0xFF) prematureEnd();
      std::string text;
      bool complete = false;
      for (;;) {
        if (c == '~') {
          complete = true;
          break;
        }
        if (c == '\\') {
          if (atEnd()) break;
          const int escaped = next();
          text += escaped == 't' ? '\t' : escaped == 'n' ? '\n' : static_cast<char>(escaped);
        } else {
          text += static_cast<char>(c);
        }
        if (atEnd()) break;
        c = next();
      }
      if (!complete) return;  // the file ends inside a text: the entry is dropped
      store(std::move(key), std::move(text));
    }
  }

 private:
  static constexpr int kEnd = -1;

  bool atEnd() const { return position_ >= bytes_.size(); }
  int peek() const { return static_cast<unsigned char>(bytes_[position_]); }
  int next() { return static_cast<unsigned char>(bytes_[position_++]); }
  void skipBlanks() {
    while (!atEnd() && isBlank(peek())) ++position_;
  }

  [[noreturn]] void prematureEnd() {
    fatalMessage("ERROR: prematurely found end of file when loading in the message file.\n");
  }

  // Texts are used as printf formats with the arguments registered for their key; a text that
  // would read other arguments is refused and the key stands for it.
  void store(std::string key, std::string text) {
    const char* signature = registeredSignature(key);
    std::string reason;
    if (signature != nullptr && !textMatchesSignature(text, signature, &reason)) {
      printMessage("message file <%s>: text of \"%s\" refused: %s\n", relativePath_.c_str(),
                   key.c_str(), reason.c_str());
      return;
    }
    table_.append(std::move(key), std::move(text));
  }

  std::string_view bytes_;
  const std::string& relativePath_;
  MessageTable& table_;
  std::size_t position_ = 0;
};

}  // namespace

const char* MessageTable::find(std::string_view key) const {
  for (const MessageEntry& entry : entries_) {
    if (entry.key == key) return entry.text.c_str();
  }
  return nullptr;
}

void MessageTable::append(std::string key, std::string text) {
  entries_.push_back(MessageEntry{std::move(key), std::move(text)});
}

const std::vector<std::string>& messageCategories() {
  static const std::vector<std::string> categories(kMessageCategoryNames,
                                                   kMessageCategoryNames + kMessageCategoryCount);
  return categories;
}

std::string messageFilePath(const std::string& category, const std::string& language) {
  return "/" + language + ".messages/trv2.99/trv" + category + "." + language + ".msg";
}

void parseMessageFile(std::string_view bytes, const std::string& relativePath,
                      MessageTable& table) {
  MessageFileParser(bytes, relativePath, table).run();
}

MessageTable loadMessageTable(const MessageDirectories& where, const std::string& language) {
  const std::string& directory = where.directory;
  const std::string besideParent = directory + "../Resources/English.lproj";
  const std::string beside = directory + "Contents/Resources/English.lproj";
  std::string base;
  bool announced = false;
  if (isDirectory(besideParent + "/" + language + ".messages")) {
    base = besideParent;
  } else if (isDirectory(beside + "/" + language + ".messages")) {
    base = beside;
  } else if (!where.site.empty() && isDirectory(where.site + "/" + language + ".messages")) {
    // An installed engine: its files lie in the installation's site directory, and the output
    // is not cryptic, so there is nothing to warn about.
    base = where.site;
  } else if (!where.admin.empty() && isDirectory(where.admin + "/" + language + ".messages")) {
    // The folder TRVADMIN names holds the files, and it is read first: nothing to warn about
    // (a category it lacks is still looked for in the installation's folder, and announced).
    base = std::filesystem::path(where.site.empty() ? directory : where.site).lexically_normal();
  } else {
    // Named by the folders an installation has: its share/trv (the site directory) and the
    // folder TRVADMIN names, which is read first.
    const std::string site =
        std::filesystem::path(where.site.empty() ? directory : where.site).lexically_normal();
    if (where.admin.empty()) {
      printMessage("cannot open the message folder \"%s/%s.messages\" (TRVADMIN names another)!!\n",
                   site.c_str(), language.c_str());
    } else {
      printMessage("cannot open the message folder \"%s/%s.messages\" or \"%s/%s.messages\"!!\n",
                   where.admin.c_str(), language.c_str(), site.c_str(), language.c_str());
    }
    printMessage("be prepared output will be cryptic!!\n");
    announced = true;
    base = site;
  }

  MessageTable table;
  for (const std::string& category : messageCategories()) {
    const std::string relative = messageFilePath(category, language);
    const std::string first = where.admin.empty() ? base + relative : where.admin + relative;
    const std::string second = where.admin.empty() ? where.site + relative : base + relative;
    std::string bytes;
    if (!readWholeFile(first, &bytes) && !readWholeFile(second, &bytes)) {
      if (!announced) {
        const std::string& other = where.admin.empty() ? second : first;
        // Where the installation's folder is the base as well, the file is named once.
        if (other == base + relative) {
          printMessage("cannot open language file \"%s\" for messages!!\n", other.c_str());
        } else {
          printMessage("cannot open language file \"%s\" or \"%s\" for messages!!\n",
                       (base + relative).c_str(), other.c_str());
        }
        printMessage(
            "output will be cryptic - further missing message files will not be announced!!\n");
        announced = true;
      }
      continue;
    }
    parseMessageFile(bytes, relative, table);
  }
  return table;
}

void loadMessageFiles(std::string& directory, const char* language) {
  // A fatal parse error leaves the table unloaded, so the next call loads again.
  loading.run([&directory, language] {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    MessageDirectories where;
    where.directory = directory;
    const char* admin = std::getenv("TRVADMIN");
    if (admin != nullptr && admin[0] != '\0' && std::string_view(admin) != "-") where.admin = admin;
    // A relative site directory lies relative to the engine's own directory: an installed
    // engine finds its files wherever the installation was put.
    const std::string site = messageSiteDirectory();
    where.site = !site.empty() && site[0] == '/' ? site : directory + site;
    auto table = std::make_unique<MessageTable>(
        loadMessageTable(where, language != nullptr ? language : "english"));
    publishedTable.store(table.release(), std::memory_order_release);
  });
}

bool messageTableLoaded() {
  return publishedTable.load(std::memory_order_acquire) != nullptr;
}

const char* getMessage(const char* key) {
  if (key == nullptr) return "";
  const MessageTable* table = publishedTable.load(std::memory_order_acquire);
  if (table == nullptr) {
    printMessage("No message %s defined\n", key);
    return key;
  }
  if (const char* text = table->find(key)) return text;
  // The key is named whole: a shortened one would name a key that does not exist.
  for (const MessageEntry& entry : table->entries()) {
    if (entry.key == "message:nomessage") printMessage(entry.text.c_str(), key);
  }
  return key;
}

const char* messageSiteDirectory() {
  return TRV_MESSAGE_SITE_DIR;
}

}  // namespace trv_2_99_115
