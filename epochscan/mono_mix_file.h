// A temporary sound file of one channel, for an outside program that reads every channel of the
// file it is given.
#ifndef EPOCHSCAN_MONO_MIX_FILE_H
#define EPOCHSCAN_MONO_MIX_FILE_H

#include <string>

#include "epochscan/unnamed_file.h"
#include "kelvo/kelvo_dense_vector.h"

namespace epochscan {

// Writes `signal` as one channel of 32-bit floats at `rate` into a file without a name in
// `folder` (unnamed_file.h), which goes with the object. Reports name it as `shown`.
class MonoMixFile {
 public:
  MonoMixFile(const std::string& folder, const kelvo::KelvoVector<double>& signal, int rate,
              const std::string& shown);

  // The file's path (/dev/fd/N) and descriptor, for the program that reads it.
  const std::string& path() const { return file_.path(); }
  int descriptor() const { return file_.descriptor(); }
  // Why the file could not be written; empty when it was.
  const std::string& error() const { return error_; }

 private:
  UnnamedFile file_;
  std::string error_;
};

}  // namespace epochscan

#endif  // EPOCHSCAN_MONO_MIX_FILE_H
