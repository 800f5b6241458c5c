// A temporary sound file of one channel, for an outside program that reads every channel of the
// file it is given.
#ifndef EPOCHSCAN_MONO_MIX_FILE_H
#define EPOCHSCAN_MONO_MIX_FILE_H

#include <string>

#include "epochscan/held_temporary.h"
#include "kelvo/kelvo_dense_vector.h"

namespace epochscan {

// Writes `signal` as one channel of 32-bit floats at `rate` into a file of a fresh name that
// starts with `prefix`, made exclusively (never an existing file or link). The file is removed
// with the object, or by a signal that ends the process at once. Reports name it as `shown`.
class MonoMixFile {
 public:
  MonoMixFile(const std::string& prefix, const kelvo::KelvoVector<double>& signal, int rate,
              const std::string& shown);

  // The file's path.
  const std::string& path() const { return file_.path(); }
  // Why the file could not be written; empty when it was.
  const std::string& error() const { return error_; }

 private:
  HeldTemporary file_;
  std::string error_;
};

}  // namespace epochscan

#endif  // EPOCHSCAN_MONO_MIX_FILE_H
