// The help printer: the short usage note, or one topic of the option reference (or all of it),
// plain or marked up. Every paragraph is a message of the table, printed with the arguments
// made here.
#include <cstring>
#include <string>
#include <vector>

#include "engine/cmdline/help_entries.h"
#include "engine/cmdline/leccmd.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_callbacks.h"
#include "engine/util/show_version.h"

namespace trv_2_99_115 {
namespace {

constexpr const char* kVersion = "2.99.115";

// The message text of `key` with each "%s" replaced by the next argument and "%%" by "%": the
// help texts take text arguments only, and their number varies from entry to entry.
std::string fillText(const char* key, const std::vector<std::string>& arguments) {
  const char* text = getMessage(key);
  std::string out;
  std::size_t next = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next < arguments.size()) out += arguments[next++];
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// "\n", the key's text with its arguments, "\n".
void printMessageBlock(const char* key, const std::vector<std::string>& arguments) {
  printMessage("\n");
  printMessage("%s", fillText(key, arguments).c_str());
  printMessage("\n");
}

struct Style {
  bool markup;
  std::string program;
  char topic;
};

std::string link(const std::string& page, const char* anchor, const std::string& text) {
  return formatString("[REF \"%s#%s\">%s]", page.c_str(), anchor, text.c_str());
}

std::string argumentText(const Style& s, const HelpEntry& entry, const HelpArgument& a) {
  using K = HelpArgument::Kind;
  std::string page;
  if (a.kind != K::kAnchor && a.kind != K::kText && a.target != nullptr) {
    const char* home = helpHomePage(a.target);
    page = s.topic == 'a' ? "trvhelpAll.html" : (home != nullptr ? home : "");
    if (std::strcmp(entry.key, "leccmd:usage-P") == 0 && std::strcmp(a.target, "-ht") == 0)
      page = "trvhelpTransients.html";
  }
  const bool named = !s.program.empty();
  switch (a.kind) {
    case K::kAnchor:
      return s.markup ? formatString("[TAG \"%s\"]", a.target) : " ";
    case K::kListStart:
      return s.markup ? "[startLIST]" : "";
    case K::kListEnd:
      return s.markup ? "[endLIST]" : "";
    case K::kIndentStart:
      return s.markup ? "[startIndent]" : "";
    case K::kIndentEnd:
      return s.markup ? "[endIndent]" : "";
    case K::kRef:
      return s.markup ? link(page, a.target, a.target) : a.target;
    case K::kRefDetails:
      return s.markup ? link(page, a.target, "(see details)") : "(see details)";
    case K::kRefHelp:
      return s.markup ? link(page, a.target, "(see help)") : "(see help)";
    case K::kRefText:
      return s.markup ? link(page, a.target, a.title) : a.title;
    case K::kCommand:
    case K::kTopic:
    case K::kOption: {
      if (!named) return s.markup ? link(page, a.target, a.target) : a.target;
      // In plain text an option is named as it stands: only topics and commands are command
      // lines of their own ("trv -hv").
      if (!s.markup && a.kind == K::kOption) return a.target;
      if (!s.markup) return formatString("\"%s %s\"", s.program.c_str(), a.target);
      const std::string shown = a.kind == K::kCommand ? s.program + " " + a.target
                                : a.kind == K::kTopic ? std::string(a.title) + " "
                                                      : std::string(a.target) + " ";
      return link(page, a.target, shown);
    }
    case K::kText:
      return a.target;
  }
  return "";
}

}  // namespace

void printUsage(const char* path, const char* word) {
  std::string program = "tarvel";
  if (path != nullptr) {
    const char* slash = std::strrchr(path, '/');
    program = slash != nullptr ? slash + 1 : path;
  }
  if (word == nullptr || *word == '\0') {
    showVersion();
    printMessage("\n%s\n", getMessage("leccmd:usagehelp"));
    return;
  }
  // Help that a word asked for goes to standard output, so that it can be paged or searched;
  // the usage note of a command line that holds nothing stays with the diagnostics.
  const StandardOutputPrints toStandardOutput;
  const std::size_t length = std::strlen(word);
  const bool markup = length > 2 && std::strcmp(word + 3, "html") == 0;
  if (markup)
    printMessageBlock("leccmd:helphtml_head", {program, kVersion});
  else
    showVersion();
  if (length <= 2) {
    printMessage("\n%s\n", getMessage("leccmd:usagehelp"));
    return;
  }
  const Style style{markup, program, word[2]};
  for (const HelpEntry& entry : helpEntries()) {
    if (style.topic != 'a' && std::strchr(entry.topics, style.topic) == nullptr) continue;
    if (entry.textOnly) {
      printMessage("\n%s\n", getMessage(entry.key));
      continue;
    }
    std::vector<std::string> arguments;
    for (const HelpArgument& a : entry.arguments)
      arguments.push_back(argumentText(style, entry, a));
    printMessageBlock(entry.key, arguments);
  }
  if (markup) printMessage("\n%s\n", getMessage("leccmd:helphtml_food"));
}

}  // namespace trv_2_99_115
