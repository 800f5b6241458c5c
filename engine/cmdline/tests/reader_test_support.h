#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/cmdline/leccmd.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"

namespace trv_test {

// Loads the engine's generated message files once, so that expected texts can be built from the
// same keys and arguments the reader must use.
inline void loadMessages() {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  trv_2_99_115::loadMessageFiles(directory, "english");
}

// An argument vector that lives as long as the object: "trv" followed by the words.
struct Args {
  explicit Args(std::initializer_list<std::string> words) : storage{"trv"} {
    storage.insert(storage.end(), words.begin(), words.end());
    for (const std::string& s : storage) pointers.push_back(s.c_str());
  }
  int argc() const { return static_cast<int>(pointers.size()); }
  const char* const* argv() const { return pointers.data(); }
  std::vector<std::string> storage;
  std::vector<const char*> pointers;
};

// Reads the words into a fresh handle and returns it; fails the test on an exception.
inline std::unique_ptr<trv_2_99_115::P_handle> readOk(std::initializer_list<std::string> words,
                                                      bool informational = false) {
  loadMessages();
  auto handle = std::make_unique<trv_2_99_115::P_handle>();
  Args args(words);
  try {
    EXPECT_EQ(trv_2_99_115::readCommandLine(args.argc(), args.argv(), *handle, informational),
              informational);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected error: " << e.what();
  }
  return handle;
}

// The message of a ParameterError raised at the location with the given text: the text alone,
// the location being no part of what the user reads.
inline std::string parameterErrorText(const std::string& location, const std::string& text) {
  (void)location;
  return text;
}

// The text the reader's ParameterError carries for a key formatted with arguments.
template <class... A>
std::string keyed(const char* key, A... arguments) {
  loadMessages();
  return parameterErrorText(
      "leccmd::\n", trv_2_99_115::formatString(trv_2_99_115::getMessage(key), arguments...));
}
inline std::string unknownFlag(const std::string& word,
                               const std::string& location = "leccmd::\n") {
  loadMessages();
  return parameterErrorText(
      location, trv_2_99_115::formatString(
                    "%s: %s\n", trv_2_99_115::getMessage("leccmd:unknownflag"), word.c_str()));
}
inline std::string missing(const char* name) {
  return keyed("leccmd:parametermissing", name);
}
// The refusals of a malformed number: the option, its value word and, for a value of several
// parts, the part that is no number.
inline std::string notNumber(const char* option, const char* value) {
  return keyed("leccmd:notanumber", option, value);
}
inline std::string notNumber(const char* option, const char* value, const char* part) {
  return keyed("leccmd:notanumberin", option, value, part);
}
inline std::string notWhole(const char* option, const char* value) {
  return keyed("leccmd:notawholenumber", option, value);
}
inline std::string notWhole(const char* option, const char* value, const char* part) {
  return keyed("leccmd:notawholenumberin", option, value, part);
}
inline std::string beyondRange(const char* option, const char* value) {
  return keyed("leccmd:numberbeyond", option, value);
}

// Reads the words and returns the message of the ParameterError they raise ("" if none).
inline std::string readError(std::initializer_list<std::string> words) {
  loadMessages();
  trv_2_99_115::P_handle handle;
  Args args(words);
  try {
    trv_2_99_115::readCommandLine(args.argc(), args.argv(), handle, false);
  } catch (const trv_2_99_115::ParameterError& e) {
    return e.what();
  }
  return "";
}

// The text of the fatal message a word list ends with ("" when it does not end in one).
inline std::string fatalText(std::initializer_list<std::string> words) {
  loadMessages();
  trv_2_99_115::P_handle h;
  Args args(words);
  try {
    trv_2_99_115::readCommandLine(args.argc(), args.argv(), h, false);
  } catch (const trv_2_99_115::KernelExit& e) {
    EXPECT_EQ(e.getCode(), -42);
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other error: ") + e.what();
  }
  return "";
}
// The fatal message of a key as the reader prints it.
inline std::string fatalKey(const char* key) {
  return trv_2_99_115::formatString("\n*** ERROR: %s\n", trv_2_99_115::getMessage(key));
}

// The (time, value) points of one of the handle's curves.
using Points = std::vector<std::pair<double, double>>;
inline Points points(trv_2_99_115::P_handle& h, trv_2_99_115::BPTypeE type) {
  Points out;
  for (const auto& p : (*h.bpfSet.table)[type]) out.emplace_back(p.x, p.y);
  return out;
}

}  // namespace trv_test
