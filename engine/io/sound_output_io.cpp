/*
 * Lets the sound-file library write through a descriptor: the library calls five static functions,
 * and each finds its SoundOutputIo through the user pointer. On a regular file, positions are
 * counted from `start`; on a stream, the byte count `written` serves as both position and length.
 * The first write failure stays in `error`, which can still be read after the writer is closed.
 */
#include "engine/io/sound_output_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace trv_2_99_115 {

namespace {

SoundOutputIo& ioOf(void* user) {
  return *static_cast<SoundOutputIo*>(user);
}

sf_count_t fileLength(void* user) {
  const SoundOutputIo& io = ioOf(user);
  if (io.stream) return io.written;
  struct stat status {};
  if (fstat(io.descriptor, &status) != 0) return -1;
  // With `start` 100 and a file of 144 bytes the library is told 44.
  return status.st_size > io.start ? static_cast<sf_count_t>(status.st_size - io.start) : 0;
}

sf_count_t seekTo(sf_count_t offset, int whence, void* user) {
  SoundOutputIo& io = ioOf(user);
  if (io.stream) {
    // On a stream the current position and the end are the same place. With 44 bytes written,
    // SEEK_SET 44 and SEEK_CUR 0 succeed, while SEEK_SET 0 is refused.
    const sf_count_t to = whence == SEEK_SET ? offset : io.written + offset;
    if (to == io.written) return to;
    io.wentBack = true;
    return -1;
  }
  // Only an absolute offset needs `start` added; the other two are relative to real places in the
  // file.
  const off_t to =
      whence == SEEK_SET ? io.start + static_cast<off_t>(offset) : static_cast<off_t>(offset);
  const off_t at = lseek(io.descriptor, to, whence);
  return at < 0 ? -1 : static_cast<sf_count_t>(at - io.start);
}

sf_count_t readInto(void* data, sf_count_t count, void* user) {
  SoundOutputIo& io = ioOf(user);
  if (io.stream) return 0;
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n = read(io.descriptor, static_cast<char*>(data) + done,
                           static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

sf_count_t writeFrom(const void* data, sf_count_t count, void* user) {
  SoundOutputIo& io = ioOf(user);
  // Claims the full count, so the library sees no failure; `written` and `error` stay as they
  // were.
  if (io.stream && io.wentBack) return count;
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n = write(io.descriptor, static_cast<const char*>(data) + done,
                            static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO marks it.
      if (io.error == 0) io.error = n < 0 ? errno : EIO;
      break;
    }
    done += n;
  }
  // Bytes sent before a failure count too, keeping `written` equal to what the stream received.
  io.written += done;
  return done;
}

sf_count_t position(void* user) {
  const SoundOutputIo& io = ioOf(user);
  if (io.stream) return io.written;
  const off_t at = lseek(io.descriptor, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<sf_count_t>(at - io.start);
}

SF_VIRTUAL_IO calls = {&fileLength, &seekTo, &readInto, &writeFrom, &position};

}  // namespace

SNDFILE* openSoundOutputWriter(SoundOutputIo& io, SF_INFO& info) {
  const off_t at = lseek(io.descriptor, 0, SEEK_CUR);
  io.start = at > 0 ? at : 0;
  return sf_open_virtual(&calls, SFM_WRITE, &info, &io);
}

SNDFILE* openSoundStreamWriter(SoundOutputIo& io, SF_INFO& info) {
  // Set before the open call, since the library may already seek or write during it.
  io.stream = true;
  io.written = 0;
  return sf_open_virtual(&calls, SFM_WRITE, &info, &io);
}

bool soundOutputAccepts(SF_INFO info) {
  std::FILE* probe = std::tmpfile();
  if (probe == nullptr) return sf_format_check(&info) == SF_TRUE;
  SoundOutputIo io;
  io.descriptor = fileno(probe);
  SNDFILE* writer = openSoundOutputWriter(io, info);
  if (writer != nullptr) sf_close(writer);
  // Closed after the writer, because sf_close may still write through this descriptor.
  std::fclose(probe);
  return writer != nullptr;
}

}  // namespace trv_2_99_115
