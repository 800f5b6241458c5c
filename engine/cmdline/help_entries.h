#pragma once

#include <vector>

namespace trv_2_99_115 {

// One argument of a help entry. Its printed form depends on the output mode (plain or marked
// up), the program name and the page a link points to.
struct HelpArgument {
  enum Kind {
    kAnchor,       // T x
    kListStart,    // LS
    kListEnd,      // LE
    kIndentStart,  // IS
    kIndentEnd,    // IE
    kRef,          // R x: link named by the anchor
    kRefDetails,   // Rd x: "(see details)"
    kRefHelp,      // Rh x: "(see help)"
    kRefText,      // Rt x t: link with the fixed text t
    kCommand,      // C x: command line
    kTopic,        // S x t: topic reference titled t
    kOption,       // V x: option reference
    kText          // a fixed text
  };
  Kind kind;
  const char* target;  // anchor, or the fixed text of kText
  const char* title;   // text of kRefText and kTopic
};

// One paragraph of the help: a message key, the topic letters that print it besides "a", and
// its arguments; a text-only entry is printed as its message alone.
struct HelpEntry {
  const char* key;
  const char* topics;
  bool textOnly;
  std::vector<HelpArgument> arguments;
};

// The help paragraphs in printing order.
const std::vector<HelpEntry>& helpEntries();

// The page that holds an anchor's paragraph (null for an anchor without one).
const char* helpHomePage(const char* anchor);

}  // namespace trv_2_99_115
