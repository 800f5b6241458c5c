#include "engine/io/ocanal_son.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/core/abort_count.h"
#include "engine/core/input_files.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/util/horloge.h"

namespace trv_2_99_115 {

float integerOutputScale(int packing, int sampleBytes) {
  if (packing == 0) return 1.0f;
  switch (sampleBytes) {
    case 1:
      return static_cast<float>(128.0 / 127.0);
    case 2:
    case 8:
      return static_cast<float>(32768.0 / 32767.0);
    case 3:
      return static_cast<float>(8388608.0 / 8388607.0);
    default:
      return 1.0f;
  }
}

Ocanal_Son::Ocanal_Son(P_handle* handle, int channel) : Module_OCanal(handle, channel, kKind) {
  try {
    construct();
  } catch (...) {
    releaseOwned();
    throw;
  }
}

void Ocanal_Son::construct() {
  P_handle* handle = mHandle;
  const P_handle& h = *handle;
  const OutputSettings& out = h.output[0];
  sampleBytes = out.sampleBytes;
  packing = out.formatExtra;
  numChannels = h.numChannels;
  channelMode = out.channelLayout;
  format = out.format;
  normalize = out.normalise[0] != 0;
  normLevel = h.reader.normLevel;
  inPlace = out.inPlace != 0;
  refChannel = h.reader.keepOtherChannels ? h.reader.keptChannel : -1;
  if (refChannel < 0) refChannel = -1;
  info = out.info;
  meta = out.meta;
  headerUpdateInterval = h.soundOutput.headerUpdates ? 0.5 : 0.0;
  intScale = integerOutputScale(packing, sampleBytes);

  if (inPlace) {
    if (out.filePatterns.size() > 0 && !h.reader.ofilepat.empty()) {
      // The input file is the only destination: one file cannot be split.
      throw ParameterError(
          "-inplace writes its result into the input file alone: it cannot split the output into "
          "several files (-ofilepat)\n",
          -1);
    }
    // The last channel's module writes the result and closes the input file: it alone takes
    // the file over, with the lock that holds it. Messages name the file.
    SoundOutputState& shared = handle->soundOutput;
    if (shared.inPlaceFile != nullptr && isLastChannel()) {
      inPlaceSource = static_cast<SNDFILE*>(shared.inPlaceFile);
      inPlaceLock = shared.inPlaceLock;
      shared.inPlaceFile = nullptr;
      shared.inPlaceLock = -1;
    }
    if (!shared.inPlacePath.empty()) fileName = shared.inPlacePath;
  }
  if (normalize || inPlace) {
    tempName = "is used";
    if (isLastChannel()) openTempFile();
  }

  const int timeChannel = refChannel >= 0 ? refChannel : h.numChannels - 1;
  if (!h.reader.tirel.empty() && mChannel == timeChannel) {
    refuseOutputOverInput(h.reader.tirel);
    // Written to a temporary beside its name, which finish() puts in place.
    std::string reason;
    try {
      timeRelationOutput = std::make_unique<platform::OutputFile>(h.reader.tirel, false,
                                                                  abortCheckSince(h.abortBehind));
      timeRelationFile = platform::streamOnCopy(timeRelationOutput->descriptor(), "w");
    } catch (const std::runtime_error& e) {
      reason = e.what();
    }
    if (timeRelationFile == nullptr) {
      timeRelationOutput.reset();
      printMessage("\n*** WARNING: %s\n", "Could not open time relation output file\n");
      if (!reason.empty()) printMessage(getMessage("lib-sf:systemreason"), reason.c_str());
    }
  }

  if (fileName.find(kPlayMarker) != std::string::npos) {
    setupPlayback();
  }
}

std::string temporaryFolder(const char** originKey) {
  // The system's temporary folder, as for a temporary file of the C library, unless TRVTMPDIR
  // names another: the current folder may be one the user cannot write to (or one on a small
  // disk), and nothing of it is the output's.
  const struct {
    const char* variable;
    const char* key;
  } sources[] = {{"TRVTMPDIR", "ocanal-son:tempfromtrvtmpdir"},
                 {"TMPDIR", "ocanal-son:tempfromtmpdir"}};
  for (const auto& source : sources) {
    const char* dir = std::getenv(source.variable);
    if (dir != nullptr && *dir != '\0') {
      if (originKey != nullptr) *originKey = source.key;
      return dir;
    }
  }
  if (originKey != nullptr) *originKey = "ocanal-son:tempfromsystem";
  return P_tmpdir;
}

std::FILE* openNamelessTempFile(std::vector<std::string>& leftovers, int* error) {
  const std::string folder = temporaryFolder();
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string path = folder + "/tmp_trvnorm_XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    // Where the file system makes no file without a name: the name is held while it is there.
    fd = mkstemp(name.data());
    if (fd >= 0) {
      const platform::HeldName held(name.data());
      if (unlink(name.data()) != 0) leftovers.emplace_back(name.data());
    }
  }
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    *error = errno;
    close(fd);
  }
  return file;
}

void Ocanal_Son::openTempFile() {
  int error = 0;
  const char* originKey = nullptr;
  tempFolder = temporaryFolder(&originKey);
  tempFolderOrigin = getMessage(originKey);
  tempFile = openNamelessTempFile(tempNames, &error);
  if (tempFile == nullptr) {
    formatString(getMessage("ocanal-son:tempopenerror2"), fileName.c_str(), tempFolder.c_str(),
                 tempFolderOrigin.c_str(), std::strerror(error))
        .swap(mErrorText);
    throw RunTimeError(mErrorText, eRunTime, -1);
  }
}

// Only releases: the output was completed by finish(). A module released without finish() (a
// failed run) closes what it holds and leaves the output names as they were.
Ocanal_Son::~Ocanal_Son() {
  releaseOwned();
}

void Ocanal_Son::releaseOwned() noexcept {
  if (timeRelationFile != nullptr) std::fclose(timeRelationFile);
  if (tempFile != nullptr) std::fclose(tempFile);
  for (const std::string& name : tempNames) unlink(name.c_str());
  tempNames.clear();
  timeRelationFile = nullptr;
  timeRelationOutput.reset();
  tempFile = nullptr;
  closeStream();
  closeSoundFiles();
  outputIo.clear();
  // Files that finish() did not complete go with their temporaries.
  outputFiles.clear();
  for (const auto& fork : resourceForks) unlink(fork.first.c_str());
  resourceForks.clear();
  heldForks.clear();
  // In place, the input file stays as it was (or has been replaced by the result).
  if (inPlaceSource != nullptr) sf_close(inPlaceSource);
  inPlaceSource = nullptr;
  if (inPlaceLock >= 0) close(inPlaceLock);
  inPlaceLock = -1;
}

void Ocanal_Son::printInfo() {
  printMessage("\n%s\n", getMessage("ocanal-son:moduletype"));
  Module_OCanal::printInfo();
  if (playing) {
    printParameter("%s", getMessage("ocanal-son:playing"));
    printParameter(getMessage("ocanal-son:playbufsize"), playBufSize);
  } else if (!inPlace) {
    const char* name;
    switch (format & 0x0fff0000) {
      case 0:
      case 0x40000:
        name = getMessage("ocanal-son:raw");
        break;
      case 0x10000:
        name = getMessage("ocanal-son:wav");
        break;
      case 0x20000:
        name = getMessage("ocanal-son:aiffaifc");
        break;
      case 0x30000:
        name = getMessage("ocanal-son:next");
        break;
      case 0xa0000:
        name = getMessage("ocanal-son:carloscor");
        break;
      case 0x160000:
        name = "Sound Designer II";
        break;
      case 0x170000:
        name = getMessage("ocanal-son:flac");
        break;
      default:
        name = getMessage("ocanal-son:unknown");
    }
    printParameter(getMessage("ocanal-son:soundformat"), name);
  }
  const char* mode = getMessage("ocanal-son:many");
  if (channelMode == 1) mode = getMessage("ocanal-son:mono");
  if (channelMode == 2) mode = getMessage("ocanal-son:stereo");
  if (channelMode == 4) mode = getMessage("ocanal-son:quad");
  printParameter(getMessage("ocanal-son:nchans"), mode);
  if (!playing) {
    const std::string packingText = formatString(
        getMessage(packing == 0 ? "ocanal-son:float" : "ocanal-son:short"), sampleBytes * 8);
    printParameter(getMessage("ocanal-son:packingformat"), packingText.c_str());
  }
  printParameter(getMessage("ocanal-son:srate"), sampleRate * 0.001);
  if (normalize) {
    printParameter(getMessage("ocanal-son:normalizationlevel"), static_cast<double>(normLevel));
    printParameter(getMessage("ocanal-son:printtempname"), tempName);
  }
  printParameter(getMessage("ocanal-son:info"), info ? 1 : 0);
  printParameter(getMessage("ocanal-son:meta"), meta ? 1 : 0);
}

Module* new_ocanal_son(P_handle* handle, int channel) {
  Ocanal_Son* module = nullptr;
  try {
    module = new Ocanal_Son(handle, channel);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(formatString(getMessage("general:bad_alloc"), "the sound output").c_str());
  }
  module->mName = "ocanal-son module";
  return module;
}

}  // namespace trv_2_99_115
