// The library's exception and the functions that raise it.
#ifndef KELVO_KELVO_ERROR_H
#define KELVO_KELVO_ERROR_H

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>

namespace kelvo {

// The only exception class of the library. `text` holds the complete message as what() returns
// it; the throw functions below fill it after construction. `label` is an optional tag that
// detail() returns; it stays empty unless the two-argument constructor sets it.
class error : public std::exception {
 public:
  error() = default;
  // what() = "kelvo error: " followed by `message`; the label stays empty.
  explicit error(const std::string& message) : text("kelvo error: " + message) {}
  // what() = "kelvo error: " followed by `message`; detail() = `label_text`.
  error(const std::string& label_text, const std::string& message)
      : text("kelvo error: " + message), label(label_text) {}
  ~error() override = default;

  const char* what() const noexcept override { return text.c_str(); }
  virtual const char* detail() const noexcept { return label.c_str(); }

  // Appends the decimal form of `value` to the text: no leading zeros, no plus sign, "-" before
  // a negative value, "0" for zero. The magnitude is taken as unsigned so that the most negative
  // value converts without overflow.
  void addIntAsString(int value) {
    const bool negative = value < 0;
    unsigned magnitude =
        negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    std::string digits;
    do {
      digits.push_back(static_cast<char>('0' + magnitude % 10u));
      magnitude /= 10u;
    } while (magnitude > 0u);
    if (negative) digits.push_back('-');
    text.append(digits.rbegin(), digits.rend());
  }

  std::string text;
  std::string label;
};

// Throws a kelvo::error whose text is "kelvo error: " followed by `message` unchanged.
[[noreturn]] inline void KelvoError(const std::string& message) {
  error e;
  e.text = "kelvo error: ";
  e.text += message;
  throw e;
}

[[noreturn]] inline void KelvoError(const char* message) {
  KelvoError(std::string(message != nullptr ? message : ""));
}

// The file-and-line form: "kelvo error: in file <file> <line>\n<message>".
[[noreturn]] inline void KelvoErrorAt(const char* message, int line, const char* file) {
  error e;
  e.text = "kelvo error: in file ";
  e.text += (file != nullptr ? file : "");
  e.text += ' ';
  e.addIntAsString(line);
  e.text += '\n';
  e.text += (message != nullptr ? message : "");
  throw e;
}

// Writes a formatted diagnostic to the standard error stream, without prefix or added newline;
// returns the number of characters written (negative on an output error). Never throws.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline int
VEPRINTF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(stderr, format, args);
  va_end(args);
  return written;
}

namespace detail {

// The `errout` of containers and views: "kelvo error: " + class prefix + message + detail,
// composed in a growable string so that no message length can overrun a buffer.
[[noreturn]] inline void raise_prefixed(const char* prefix, const char* message,
                                        const char* detail) {
  std::string text(prefix);
  text += (message != nullptr ? message : "");
  text += (detail != nullptr ? detail : "");
  KelvoError(text);
}

// The text of a size check that compares element counts: "<what>: <a> and <b> elements".
inline std::string count_mismatch_text(const char* what, long long a, long long b) {
  std::string text(what);
  text += ": ";
  text += std::to_string(a);
  text += " and ";
  text += std::to_string(b);
  text += " elements";
  return text;
}

}  // namespace detail

}  // namespace kelvo

#endif  // KELVO_KELVO_ERROR_H
