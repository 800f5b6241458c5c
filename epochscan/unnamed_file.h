// A file of the run's own that has no name in its folder, for an outside program that reads or
// writes a file by name: the program is started with the file's descriptor (outside_program.h)
// and given its name /dev/fd/N. However the run ends, a SIGKILL of epochscan included, nothing of
// the file is left in the folder.
#ifndef EPOCHSCAN_UNNAMED_FILE_H
#define EPOCHSCAN_UNNAMED_FILE_H

#include <string>

namespace epochscan {

class UnnamedFile {
 public:
  // A new empty file in `folder`, open for reading and writing. On failure descriptor() is -1,
  // path() is empty and errno says why.
  explicit UnnamedFile(const std::string& folder);
  ~UnnamedFile();
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  int descriptor() const { return descriptor_; }
  // "/dev/fd/N": the file's name in this process, and in a program started with the descriptor.
  const std::string& path() const { return path_; }

 private:
  int descriptor_ = -1;
  std::string path_;
};

}  // namespace epochscan

#endif  // EPOCHSCAN_UNNAMED_FILE_H
