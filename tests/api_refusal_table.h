// The table of refusals of the libraries' exported functions: every function the five libraries
// export, called with null, released and hostile arguments by a host linked against the shared
// libraries. A row calls one or a few functions and checks what must come of each call (the
// result, the error text, the exception, the data left untouched); it returns what went wrong,
// or nothing. The rows of a group run one after another in a child process, so that a crash
// fails the row that crashed and the rest go on in a new child.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace refusal_table {

struct Row {
  std::string group;
  // The exported functions the row calls, named as the libraries' export lists name them, with
  // "trv::" for the engine's versioned namespace, std::string and std::vector<T> for the
  // standard library's long names and without return types and ABI tags.
  std::vector<std::string> covers;
  std::string what;
  // Empty when every check of the row held; otherwise the failed checks.
  std::function<std::string()> check;
};

class Table {
 public:
  void add(const std::string& group, std::vector<std::string> covers, const std::string& what,
           std::function<std::string()> check) {
    rows_.push_back(Row{group, std::move(covers), what, std::move(check)});
  }
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

// The failed checks of one row.
class Verdict {
 public:
  // Records `what` when `ok` is false.
  void expect(bool ok, const std::string& what) {
    if (!ok) failures_ += (failures_.empty() ? "" : "; ") + what;
  }
  template <class A, class B>
  void equal(const A& got, const B& expected, const std::string& what) {
    expect(got == expected, what + ": got " + text(got) + ", expected " + text(expected));
  }
  // The engine's error text (trv_getErrorMessage) holds `part`.
  void says(const std::string& part, const std::string& what);
  // `call` throws an exception derived from std::exception whose what() holds `part`.
  void throws(const std::function<void()>& call, const std::string& part, const std::string& what);
  // The same, of the class E (derived from std::exception) the header names for the refusal.
  template <class E>
  void throwsOf(const std::function<void()>& call, const std::string& part,
                const std::string& what) {
    try {
      call();
      expect(false, what + ": not refused");
    } catch (const E& e) {
      expect(std::string(e.what()).find(part) != std::string::npos,
             what + ": \"" + e.what() + "\" does not hold \"" + part + "\"");
    } catch (const std::exception& e) {
      expect(false, what + ": not of the class the header names: " + e.what());
    }
  }
  std::string result() const { return failures_; }

 private:
  template <class T>
  static std::string text(const T& v) {
    if constexpr (std::is_same_v<std::decay_t<T>, const char*> ||
                  std::is_same_v<std::decay_t<T>, char*>) {
      return v == nullptr ? "null" : "\"" + std::string(v) + "\"";
    } else if constexpr (std::is_arithmetic_v<T>) {
      return std::to_string(v);
    } else if constexpr (std::is_pointer_v<T>) {
      return v == nullptr ? "null" : "a pointer";
    } else {
      return std::string(v);
    }
  }
  std::string failures_;
};

// The engine's error text as trv_getErrorMessage gives it.
std::string engineError();
// Sets the engine's error text to a mark: the refusal of a null handle by trv_setBPFEntries,
// which no other call writes.
void markEngineError();
// What the calls of `body` wrote to standard output and standard error.
std::string printedBy(const std::function<void()>& body);
// A folder of this run's files (made once, in the parent), and the test sounds in it: one second
// of a 440 Hz tone with noise, mono, 44.1 kHz, and a path where nothing is.
const std::string& scratchFolder();
const std::string& toneFile();
std::string missingFile();

void addFftRows(Table& t);
void addEngineRows(Table& t);
void addStreamRows(Table& t);
void addSetupRows(Table& t);
void addFrameRows(Table& t);
void addAnalysisRows(Table& t);

}  // namespace refusal_table
