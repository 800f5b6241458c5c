#pragma once

#include <string>
#include <vector>

#include "engine/core/trv_export.h"

namespace trv_2_99_115 {

// An engine command line under construction: it owns its words, so nothing depends on caller
// buffers, and it carries the real-time slot counter of the set-up call that builds it.
class ArgList {
 public:
  void add(const char* word) { words_.emplace_back(word); }
  void add(std::string word) { words_.push_back(std::move(word)); }
  // Appends printf-formatted text as one word. A floating-point argument that is not a finite
  // number is refused with a TRVError at `owner`, naming the word before it (the option).
  void addf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Takes the next real-time slot number and appends it as "@n@"; returns the number.
  int addSlot();
  // Takes two consecutive slots and appends them as "@a@,@b@".
  void addSlotPair(int* first, int* second);

  // Replaces the word at `index` (an index the list holds).
  void set(int index, std::string word) {
    words_.at(static_cast<std::size_t>(index)) = std::move(word);
  }
  int size() const { return static_cast<int>(words_.size()); }
  const std::vector<std::string>& words() const { return words_; }
  // An argument vector into the words; valid while this list lives unchanged.
  std::vector<const char*> argv() const;

  int slotCounter = 0;
  // The set-up that builds the words, as the location of its refusals.
  const char* owner = "set-up::";

 private:
  std::vector<std::string> words_;
};

}  // namespace trv_2_99_115
