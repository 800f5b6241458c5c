// An output file that takes its name only once it is complete, so that a failure, a cancel or an
// abrupt end never leaves a partial file under the name, and whatever was there stays as it was.
//
// What the path names decides how it is written:
// - nothing, or a regular file: the data goes to a file without a name created in the same folder
//   (where the file system has no such files, to a fresh name created exclusively, no link
//   followed), which replaces the path in one step on commit(); a file it replaces keeps its
//   permissions;
// - a device or a pipe (/dev/null, a fifo): it is written through and never replaced (a fifo
//   once a reader has opened it; with `stop` given, a fifo or a socket through a relay, so that
//   a stop ends a wait on a reader that does not read: platform/pipe_relay.h);
// - one of the process's open files (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N): it
//   is written through a copy of that descriptor, as the stream it is, whatever it leads to (a
//   pipe or a socket through a relay when `stop` is given, as a fifo);
// - a symbolic link: what the link leads to is the output, as above; a link that leads nowhere is
//   refused, and so is a directory or a file the user may not write.
// A temporary that has a name is held (held_names.h) for as long as it has it, so that an end at
// once removes it too.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/held_names.h"

namespace platform {

class PipeRelay;

class OutputFile {
 public:
  // Throws std::runtime_error with the reason (a system error text such as "Is a directory") when
  // the output cannot be made.
  // `named`: the temporary gets a name of its own from the start (for writers that open files by
  // name only); temporaryPath() gives it.
  // `stop`, when given, is asked while a FIFO waits for its reader; once it answers true the
  // output is not made (std::runtime_error with the text of EINTR).
  explicit OutputFile(const std::string& path, bool named = false, std::function<bool()> stop = {});
  // Without commit(): closes and removes what was created; the path is left as it was.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The path the output was made for.
  const std::string& path() const { return path_; }
  // The name of the temporary that receives the data; empty while it has none (a file without a
  // name, or a device or pipe written through).
  const std::string& temporaryPath() const { return temporary_; }
  // Where the data is written (open for writing).
  int descriptor() const { return descriptor_; }
  // Puts the written file in place of the path. Throws std::runtime_error with the reason when it
  // cannot; the path is then left as it was.
  void commit();

 private:
  enum class Kind { kUnnamed, kNamed, kThrough };
  void createNamed();
  // Puts descriptor_, a pipe or a socket, behind a relay that `stop` ends; descriptor_ becomes
  // the relay's end.
  void relayThrough(const std::function<bool()>& stop);
  // Gives the data a fresh name beside the target through `make` (which creates that name or
  // fails with errno); the name is held before it exists. False with errno when `make` failed
  // otherwise than on a name already taken.
  bool nameTemporary(const std::function<bool(const std::string&)>& make);

  std::string path_;       // as given
  std::string target_;     // the file that receives the data (a link's destination)
  std::string temporary_;  // the name the data has before commit(); empty while unnamed
  Kind kind_ = Kind::kThrough;
  int descriptor_ = -1;
  bool replacing_ = false;
  unsigned permissions_ = 0;  // of the file replaced
  bool committed_ = false;
  std::unique_ptr<HeldName> held_;    // temporary_ while it names a file
  std::unique_ptr<PipeRelay> relay_;  // a fifo's or socket's relay; descriptor_ is its end
};

// Why an OutputFile for `path` would not be made, without making anything: the system's text
// or the refusal's own ("is a symbolic link that leads to no file"); empty when nothing stands
// in the way that can be seen beforehand.
std::string outputProblem(const std::string& path);

// `path` with its last component cut, at a character boundary of UTF-8 text, so that
// `suffixBytes` more still make a name its folder takes; unchanged when they fit. The temporaries
// made beside a file take their names so, also beside a file whose name is about as long as a
// name may be.
std::string roomForSuffix(const std::string& path, std::size_t suffixBytes);

// A stream of its own (fdopen `mode`) on a copy of `descriptor`, so that closing the stream
// leaves the descriptor to its owner; nullptr with errno set when it cannot be made.
std::FILE* streamOnCopy(int descriptor, const char* mode);

}  // namespace platform
