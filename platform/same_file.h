// Whether two paths name one file: the same device and inode, whatever the names say (a "./"
// in front, another way through the directories, a symbolic or a hard link). The programs use it
// to refuse an output that would write over one of their inputs before they write anything.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The identity of the file `path` names, symbolic links followed; false when there is none (the
// path leads nowhere or cannot be looked at).
bool fileIdentity(const std::string& path, FileIdentity& identity);

// True when both paths name existing files and those are one file.
bool sameFile(const std::string& a, const std::string& b);

// The index of the first of `inputs` that is the same file as `output`; -1 when none is (also
// when nothing is at `output` yet).
int inputAtOutput(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace platform
