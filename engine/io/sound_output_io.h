// How the sound-file library writes an output file's descriptor: through calls of our own that
// keep the first write that failed. The library does not report every failed write: the last
// frames and the header of a FLAC file, written as it closes, fail without a word, and the run
// would say it succeeded.
#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <string>

namespace trv_2_99_115 {

struct SoundOutputIo {
  int descriptor = -1;  // open for writing (and reading); not owned
  std::string name;     // the output's name, as the run's messages give it
  int error = 0;        // errno of the first write that failed; 0 while none did
  off_t start = 0;      // where the descriptor stood when the writer was opened
  // A stream that cannot seek (a pipe, a device), written front to back: `written` counts its
  // bytes, and a seek is refused unless it goes where the stream stands. What the library writes
  // after a refused seek (the header of a FLAC file rewritten at its end, which would land after
  // the last frame, where no reader looks for it) is dropped: the stream keeps its header as
  // written first, which says that its length is not known.
  bool stream = false;
  sf_count_t written = 0;
  bool wentBack = false;
};

// Opens the library's writer with `info` on io.descriptor, a regular file: its writes, reads and
// seeks go through `io`, which must outlive the writer. As the library does on a descriptor, the
// sound file begins where the descriptor stands (a standard output that already holds bytes).
// Null when the library refuses it.
SNDFILE* openSoundOutputWriter(SoundOutputIo& io, SF_INFO& info);

// The same on a stream (io.stream set): a pipe or a device, or the standard output.
SNDFILE* openSoundStreamWriter(SoundOutputIo& io, SF_INFO& info);

// Whether the library writes a sound of `info` (type, coding, rate, channels): a writer opened on
// a nameless temporary file, some of whose refusals (a rate a type cannot hold) the library's
// format check does not give.
bool soundOutputAccepts(SF_INFO info);

}  // namespace trv_2_99_115
