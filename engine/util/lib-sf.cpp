#include "engine/util/lib-sf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/frame_count.h"
#include "common/sound_header.h"
#include "engine/core/abort_count.h"
#include "engine/core/engine_limits.h"
#include "engine/core/input_files.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/standard_streams.h"
#include "platform/fifo_open.h"
#include "platform/open_problem.h"
#include "platform/output_file.h"

namespace trv_2_99_115 {

bool isExplicitPath(const std::string& name) {
  return name.compare(0, 2, "./") == 0 || name.compare(0, 3, "../") == 0 ||
         (!name.empty() && name[0] == '/');
}

bool isAbsolutePath(const std::string& name) {
  return !name.empty() && name[0] == '/';
}

void resolveSoundPath(const char* name, std::string& path) {
  path = name != nullptr ? name : "";
  const char* directory = std::getenv("SFDIR");
  if (directory != nullptr && !isExplicitPath(path)) path = std::string(directory) + "/" + path;
}

void makeAbsoluteSoundPath(const char* name, std::string& path) {
  resolveSoundPath(name, path);
  if (isAbsolutePath(path)) return;
  std::error_code error;
  std::string directory = std::filesystem::current_path(error).native();
  if (error) return;
  std::string rest = path;
  if (rest.compare(0, 2, "./") == 0) {
    rest.erase(0, 2);
  } else if (rest.compare(0, 3, "../") == 0) {
    rest.erase(0, 3);
    const std::string::size_type slash = directory.rfind('/');
    if (slash != std::string::npos) directory.erase(slash);
  }
  path = directory + "/" + rest;
}

namespace {

struct SoundFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFileHandle = std::unique_ptr<SNDFILE, SoundFileCloser>;

// libsndfile's raw container with 32-bit float samples.
constexpr int kRawFloatFormat = SF_FORMAT_RAW | SF_FORMAT_FLOAT;
static_assert(kRawFloatFormat == 0x40006, "raw float format word");

[[noreturn]] void fail(const char* key, const std::string& path) {
  fatalMessage(getMessage(key), path.c_str());
}

// What sf_open left as the reason of its last failure.
std::string soundLibraryReason() {
  const char* text = sf_strerror(nullptr);
  return text != nullptr ? text : "";
}

// The standard input is a pipe or a socket: a stream that cannot seek.
bool stdinIsPipe() {
  struct stat st {};
  if (fstat(0, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// The integer part of a raw sample rate; 0 (which the sound-file library refuses) when it does
// not fit an int.
int truncatedRate(double rate) {
  const double whole = std::trunc(rate);
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return 0;
  return static_cast<int>(whole);
}

bool sameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The sound file of an in-place run, opened for reading: the result is written beside it and
// replaces it in one step at the end, so the run needs a regular file in a folder that takes a
// new one. The run holds the file with an advisory lock on `*lock` (a descriptor of its own,
// which the caller closes once the file was replaced or the run ended): a second in-place run on
// the same file is refused at once instead of mixing its work with this one's or silently
// dropping it. A file replaced between the open and the lock (by the run that held it) is opened
// anew, so that the work goes on from the other run's result.
SNDFILE* openInPlaceFile(const std::string& path, SF_INFO& info, int* lock) {
  const std::string problem = platform::outputProblem(path);
  if (!problem.empty()) {
    fatalMessage("%s", (formatString(getMessage("lib-sf:openerror"), path.c_str()) +
                        formatString(getMessage("lib-sf:systemreason"), problem.c_str()))
                           .c_str());
  }
  constexpr int kAttempts = 20;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) failSoundFileOpen("lib-sf:openerror", path, path, false);
    struct stat held {};
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      fail("lib-sf:inplacenotfile", path);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      close(fd);
      fail("lib-sf:inplacebusy", path);
    }
    // Opened by name (a Sound Designer II file is read with its resource fork beside it), and
    // the name must still lead to the file held before and after.
    struct stat named {};
    SNDFILE* file = nullptr;
    if (stat(path.c_str(), &named) == 0 && sameIdentity(named, held)) {
      file = sf_open(path.c_str(), SFM_READ, &info);
      if (file == nullptr) {
        close(fd);
        failSoundFileOpen("lib-sf:openerror", path, path, false);
      }
      if (stat(path.c_str(), &named) == 0 && sameIdentity(named, held)) {
        *lock = fd;
        return file;
      }
      sf_close(file);
    }
    close(fd);
    info = SF_INFO{};
  }
  fail("lib-sf:inplacebusy", path);
}

// The container whose signature the first four bytes of a stream hold, as a sound-file library
// format (0: none known here). Only the containers it reads from a file it can seek in are told
// apart, the ones a pipe cannot carry.
int containerOfSignature(const std::string& head) {
  static const struct {
    const char* signature;
    int format;
  } kinds[] = {{"fLaC", SF_FORMAT_FLAC}, {"caff", SF_FORMAT_CAF}, {"RF64", SF_FORMAT_RF64}};
  for (const auto& k : kinds) {
    if (head.compare(0, 4, k.signature) == 0) return k.format;
  }
  return 0;
}

}  // namespace

void failSoundFileOpen(const char* key, const std::string& name, const std::string& path,
                       bool forWriting) {
  const std::string library = soundLibraryReason();
  const std::string system = path.empty() ? std::string() : platform::openProblem(path, forWriting);
  std::string text = formatString(getMessage(key), name.c_str());
  if (!system.empty()) {
    text += formatString(getMessage("lib-sf:systemreason"), system.c_str());
  } else {
    text += formatString(getMessage(forWriting ? "lib-sf:cannotwrite" : "lib-sf:notsound"),
                         library.c_str());
  }
  fatalMessage("%s", text.c_str());
}

void openSoundFile(SoundFileInput& input, const char* name, bool inPlace) {
  const std::string given = name != nullptr ? name : "";
  const bool fromStdin = given == "stdin";
  if (fromStdin) {
    input.mPath = "stdin";
  } else {
    resolveSoundPath(given.c_str(), input.mPath);
  }
  const std::string& path = input.mPath;
  if (!fromStdin) noteInputFile(path);
  if (!fromStdin) {
    const std::string damage = soundframes::misreadHeaderProblem(path);
    if (!damage.empty()) {
      fatalMessage(getMessage("lib-sf:damagedheader"), path.c_str(), damage.c_str());
    }
  }
  if (input.mEngine != nullptr && input.mEngine->mInputSoundPath.empty()) {
    makeAbsoluteSoundPath(given.c_str(), input.mEngine->mInputSoundPath);
  }

  SF_INFO info{};
  const int rawRate = truncatedRate(input.mSampleRate);
  if (rawRate != -1) {
    info.format = kRawFloatFormat;
    info.samplerate = rawRate;
    info.channels = input.mEngine != nullptr ? input.mEngine->mChannelCount : 1;
  }

  SoundFileHandle file;
  std::unique_ptr<platform::PipeRelay> relay;  // a named pipe's, which the reader takes
  // In place: the lock that holds the file, closed on every way out until the reader takes it.
  struct Lock {
    int descriptor = -1;
    ~Lock() {
      if (descriptor >= 0) close(descriptor);
    }
  } lock;
  if (fromStdin) {
    useStandardStream(STDIN_FILENO);
    // Asked before the library opens the stream: a failed open closes it.
    const bool pipe = stdinIsPipe();
    // An in-place result replaces a file by its name, which the standard input does not have.
    if (inPlace) fail(pipe ? "lib-sf:inplacenonseek" : "lib-sf:inplacenotfile", path);
    // The library reads the header at once: on a pipe, that waits for the writer's first bytes
    // in a way a signal ends.
    if (pipe && !platform::waitReadable(STDIN_FILENO, abortCheck())) {
      fatalMessage("%s", formatString(getMessage("lib-sf:openerror"), path.c_str()).c_str());
    }
    // The container's signature, left in the pipe for the library: a kind the library reads
    // only from a file it seeks in is named as such instead of with the decoder's complaint.
    const std::string head = pipe ? platform::peekPipe(STDIN_FILENO, 4) : std::string();
    file.reset(sf_open("-", SFM_READ, &info));
    if (file == nullptr && pipe) {
      const int container = containerOfSignature(head);
      if (container != 0 && soundframes::needsSeekableFile(container)) {
        fatalMessage(getMessage("lib-sf:pipecontainer"), path.c_str(),
                     soundframes::containerName(container).c_str());
      }
      const std::string library = soundLibraryReason();
      fatalMessage("%s%s%s", formatString(getMessage("lib-sf:openerror"), path.c_str()).c_str(),
                   formatString(getMessage("lib-sf:notsound"), library.c_str()).c_str(),
                   getMessage("lib-sf:pipehint"));
    }
    if (file == nullptr) failSoundFileOpen("lib-sf:openerror", path, "", false);
    // A pipe never seeks, whatever the library makes of the container read from it.
    if (pipe) info.seekable = 0;
  } else if (inPlace) {
    file.reset(openInPlaceFile(path, info, &lock.descriptor));
  } else if (platform::isFifo(path)) {
    // The system's open would wait for a writer without end, deaf to a signal that asks the
    // run to stop; the wait gives way to one, which then ends the run before it begins.
    // The library reads the header at once: that read waits for the writer's first bytes.
    const int descriptor = platform::openFifoWithData(path, abortCheck());
    if (descriptor < 0 && errno == EINTR) {
      fatalMessage("%s", formatString(getMessage("lib-sf:openerror"), path.c_str()).c_str());
    }
    // The container's signature, left in the pipe for the library, as on the standard input.
    const std::string head = descriptor >= 0 ? platform::peekPipe(descriptor, 4) : std::string();
    // The library waits for a slow writer in reads a signal does not end: it reads a relay,
    // which gives the end of the sound once a signal asks the run to stop.
    if (descriptor >= 0) {
      try {
        relay = std::make_unique<platform::PipeRelay>(
            descriptor, platform::PipeRelay::Direction::kIn, abortCheck(), true);
      } catch (const std::system_error& e) {
        ::close(descriptor);
        fatalMessage("%s", (formatString(getMessage("lib-sf:openerror"), path.c_str()) +
                            formatString(getMessage("lib-sf:systemreason"), e.what()))
                               .c_str());
      }
      platform::waitReadable(relay->descriptor(), abortCheck());
      file.reset(sf_open_fd(relay->descriptor(), SFM_READ, &info, SF_FALSE));
    }
    if (file == nullptr) {
      const int container = containerOfSignature(head);
      if (container != 0 && soundframes::needsSeekableFile(container)) {
        fatalMessage(getMessage("lib-sf:fifocontainer"), path.c_str(),
                     soundframes::containerName(container).c_str());
      }
      failSoundFileOpen("lib-sf:openerror", path, path, false);
    }
  } else {
    file.reset(sf_open(path.c_str(), SFM_READ, &info));
    if (file == nullptr) failSoundFileOpen("lib-sf:openerror", path, path, false);
  }

  // The result of an in-place run is written anew in the file's own type.
  if (inPlace) {
    SF_INFO written{};
    written.samplerate = info.samplerate;
    written.channels = info.channels;
    written.format = info.format;
    if (sf_format_check(&written) == SF_FALSE) fail("lib-sf:inplacecannotwrite", path);
  }
  input.mInfo = info;
  input.mFormat = info.format;
  input.mFileObj = std::make_unique<readsnd::FileObj>(file.release(), info);
  input.mFileObj->mName = path;
  input.mFileObj->mLockDescriptor = lock.descriptor;
  lock.descriptor = -1;
  input.mFileObj->mRelay = std::move(relay);
  if (info.format == 0) fail("lib-sf:unsupportedsoundformat", path);

  input.mSampleRate = info.samplerate;
  input.mChannels = info.channels;
  // Beyond its range of rates a run's windows, steps and resampling would take unbounded work.
  if (!(info.samplerate >= kMinSampleRate && info.samplerate <= kMaxSampleRate)) {
    fatalMessage(getMessage("lib-sf:badsamplerate"), info.samplerate, path.c_str(),
                 static_cast<int>(kMinSampleRate), static_cast<int>(kMaxSampleRate));
  }
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
      input.mIntegerSamples = 1;
      input.mBytesPerSample = 1;
      break;
    case SF_FORMAT_PCM_16:
      input.mIntegerSamples = 1;
      input.mBytesPerSample = 2;
      break;
    case SF_FORMAT_PCM_24:
      input.mIntegerSamples = 1;
      input.mBytesPerSample = 3;
      break;
    case SF_FORMAT_PCM_32:
      input.mIntegerSamples = 1;
      input.mBytesPerSample = 4;
      break;
    case SF_FORMAT_FLOAT:
      input.mIntegerSamples = 0;
      input.mBytesPerSample = 4;
      break;
    case SF_FORMAT_DOUBLE:
      input.mIntegerSamples = 0;
      input.mBytesPerSample = 8;
      break;
    default:
      // 8-bit unsigned, mu-law, A-law and the compressed codings are decoded exactly; what
      // changes is the coding an output that follows the input is written with, which the
      // caller tells when there is such an output.
      input.mDecodedCoding = soundframes::codingName(info.format);
      input.mIntegerSamples = 1;
      input.mBytesPerSample = 2;
      break;
  }

  if (info.seekable == 0 && soundframes::needsSeekableFile(info.format)) {
    // The standard input can be replaced by the file itself; a named pipe only by a file the
    // stream is written into first.
    fatalMessage(getMessage(fromStdin ? "lib-sf:pipecontainer" : "lib-sf:fifocontainer"),
                 path.c_str(), soundframes::containerName(info.format).c_str());
  }
  // The frames the file holds: the header's count where it holds, otherwise counted, so that
  // a count the library cannot know never drives the run. A stream's count stays the header's,
  // or 2^62 (unknown) when the header has none; its reading stops where its data stop.
  const soundframes::FrameCount count = soundframes::countFrames(input.mFileObj->mFile, info);
  if (!count.readError.empty()) {
    fatalMessage(getMessage("lib-sf:readerror"), path.c_str(), static_cast<long long>(count.frames),
                 static_cast<double>(count.frames) / info.samplerate, count.readError.c_str());
  }
  int64_t frames = count.frames;
  if (count.known && info.frames > kMaxSoundFrames) {
    printMessage("\n*** WARNING: %s\n", formatString(getMessage("lib-sf:fakenumframes"),
                                                     path.c_str(), static_cast<long long>(frames))
                                            .c_str());
  }
  // A length that cannot be known stays unknown (the largest count, which the inputs read as
  // none): the run reports no duration and its progress in seconds.
  if (frames > kMaxSoundFrames || !count.known) frames = kMaxSoundFrames;
  input.mFrameCount = frames;
}

}  // namespace trv_2_99_115
