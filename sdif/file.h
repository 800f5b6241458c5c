// SdifFileT: the record of one open SDIF file, as SDIFEntity::GetFile hands it out and the
// C-style functions take it.
#ifndef SDIF_FILE_H
#define SDIF_FILE_H

#include <cstdio>
#include <string>

#include "sdif/selection.h"

enum SdifFileModeE { eSdifFileClosed = 0, eReadFile = 1, eWriteFile = 2 };

struct SdifFileT {
  SdifFileT() = default;
  SdifFileT(const SdifFileT&) = delete;
  SdifFileT& operator=(const SdifFileT&) = delete;
  // Closes the stream when it is still open, ignoring errors (SDIFEntity::Close reports them).
  ~SdifFileT();

  // The path, without the selection that followed "::" in the name given.
  std::string Name;
  SdifFileModeE Mode = eSdifFileClosed;
  // The open stream. Its position is the file position: after a read or a write it stands just
  // after the frame concerned (ftell gives the offset).
  FILE* Stream = nullptr;
  // The selection parsed from the name. Changing these lists changes what later reads deliver
  // (when no SDIFEntity::Restrict... set is in force).
  SdifSelectionT Selection;
  // True for a regular file, whose position can be changed.
  bool Seekable = false;

  // Reading: the file's size when it was opened, and the offset of its first frame (after the
  // file header and the name-value and type-declaration chunks).
  long long Size = 0;
  long long FirstFramePos = 0;

  // Writing: the size of the first frame written (-1 before it), whether the next frame is to
  // go over it (after SDIFEntity::Rewind), and whether the stream stands at the end of the data.
  long long FirstFrameSize = -1;
  bool RewritePending = false;
  bool AtEnd = true;
};

#endif  // SDIF_FILE_H
