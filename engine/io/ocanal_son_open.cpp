#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/frame_count.h"
#include "engine/core/abort_count.h"
#include "engine/core/input_files.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_settings.h"
#include "engine/core/p_handle.h"
#include "engine/core/standard_streams.h"
#include "engine/graph/connexion.h"
#include "engine/io/ocanal_son.h"
#include "engine/util/lib-sf.h"
#include "engine/util/show_version.h"
#include "engine/util/util.h"
#include "platform/output_file.h"

namespace trv_2_99_115 {

namespace {

constexpr int kRaw = 0x40000;
constexpr int kWav = 0x10000;
constexpr std::size_t kBroadcast256Size = 864;
constexpr std::size_t kBroadcast9216Size = 9824;
constexpr std::size_t kInstrumentSize = sizeof(SF_INSTRUMENT);

// Word length that the coding history states for a libsndfile subtype; 0: none matches.
int wordLength(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_FLOAT:
      return 24;
    case SF_FORMAT_PCM_32:
      return 32;
    case SF_FORMAT_DOUBLE:
      return 53;
    default:
      return 0;
  }
}

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string commentText(const std::string& commandLine) {
  std::string text = "Command:" + commandLine + ";";
  text += formatString(" Created by: Tarvel 2.99.115 (compiled by tesmar for Clayform on %s )",
                       getBuildDate());
  text += " (Float prec)";
  if (text.size() % 2 != 0) text += ' ';
  for (char& c : text) {
    if (static_cast<unsigned char>(c) >= 128) c = '?';
  }
  return text;
}

std::string dateText() {
  const std::time_t now = std::time(nullptr);
  char buffer[64] = {};
  ctime_r(&now, buffer);
  std::string text = buffer;
  if (text.size() % 2 != 0) text += ' ';
  return text;
}

// libsndfile writes an AIFF file's header to a pipe before it finds that it cannot finish the
// file there: refuse it before the library is asked, so that nothing reaches the reader. The
// other types it cannot write to a pipe it refuses before any byte.
void refuseAiffOnPipe(int descriptor, int format, const std::string& name) {
  if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF || !isPipe(descriptor)) return;
  fatalMessage("%s", (formatString(getMessage("ocanal-son:openerror"), name.c_str()) +
                      getMessage("lib-sf:aiffpipe"))
                         .c_str());
}

// The extensions of the types the output names by extension that hold the samples of `info`,
// comma-separated ("none" when none does).
std::string typesHolding(const SF_INFO& info) {
  const struct {
    const char* extension;
    int type;
  } types[] = {{"wav", kFormatWav}, {"aif", kFormatAiff},  {"au", kFormatAu},
               {"caf", kFormatCaf}, {"flac", kFormatFlac}, {"sf", kFormatBicsf}};
  std::string list;
  for (const auto& t : types) {
    SF_INFO probe = info;
    probe.format = t.type | (info.format & SF_FORMAT_SUBMASK);
    if (sf_format_check(&probe) == SF_FALSE) continue;
    if (!list.empty()) list += ", ";
    list += t.extension;
  }
  return list.empty() ? "none" : list;
}

}  // namespace

std::string resourceForkOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return "._" + path;
  return path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
}

int soundOutputFormatWord(int format, int packing, int sampleBytes, const char** warningKey) {
  *warningKey = nullptr;
  const int major = format == 0 ? kRaw : (format & ~0xffff);
  if (packing == 1) {
    switch (sampleBytes) {
      case 1:
        return major == kWav ? (kWav | SF_FORMAT_PCM_U8) : (major | SF_FORMAT_PCM_S8);
      case 2:
        return major | SF_FORMAT_PCM_16;
      case 3:
        return major | SF_FORMAT_PCM_24;
      case 4:
        return major | SF_FORMAT_PCM_32;
      case 8:
        *warningKey = "ocanal-son:useshort";
        return major | SF_FORMAT_PCM_16;
      default:
        return 0;
    }
  }
  if (packing == 0) {
    switch (sampleBytes) {
      case 4:
        return major | SF_FORMAT_FLOAT;
      case 8:
        return major | SF_FORMAT_DOUBLE;
      case 1:
      case 2:
      case 3:
        *warningKey = "ocanal-son:usefloat";
        return major | SF_FORMAT_FLOAT;
      default:
        return 0;
    }
  }
  return 0;
}

void limitToFullScale(SNDFILE* file, int packing, int sampleBytes) {
  if (packing == 1 && sampleBytes == 4) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

const char* soundFileTypeCode(int format, int sampleBytes) {
  switch (format & 0x0fff0000) {
    case 0x10000:
      return "WAVE";
    case 0x20000:
      return (format & ~(0x0fff0000 + sampleBytes)) == 0 ? "AIFF" : "AIFC";
    case 0x30000:
      return "NEXT";
    case 0x160000:
      return "Sd2f";
    default:
      return "KBIN";
  }
}

long matchingCodingHistoryLine(const char* history, std::size_t size, int sampleRate, int channels,
                               int subtype) {
  std::size_t end = size;
  while (end > 0 &&
         (history[end - 1] == '\0' || history[end - 1] == '\r' || history[end - 1] == '\n')) {
    --end;
  }
  if (end == 0) return -1;
  std::size_t start = end;
  while (start > 0 && history[start - 1] != '\r' && history[start - 1] != '\n') --start;
  const std::string line(history + start, end - start);
  bool seen[5] = {false, false, false, false, false};  // A F W M T
  long f = -1, w = -1, m = -1;
  std::size_t fieldEnd = line.size();
  while (true) {
    const std::size_t comma = fieldEnd == 0 ? std::string::npos : line.rfind(',', fieldEnd - 1);
    const std::size_t fieldStart = comma == std::string::npos ? 0 : comma + 1;
    const std::string field = line.substr(fieldStart, fieldEnd - fieldStart);
    if (field.size() < 3 || field[1] != '=' || field[0] < 'A' || field[0] > 'W') return -1;
    const std::string value = field.substr(2);
    int slot;
    switch (field[0]) {
      case 'A':
        slot = 0;
        if (value != "PCM") return -1;
        break;
      case 'F':
        slot = 1;
        if (!allDigits(value)) return -1;
        f = std::strtol(value.c_str(), nullptr, 10);
        break;
      case 'W':
        slot = 2;
        if (!allDigits(value)) return -1;
        w = std::strtol(value.c_str(), nullptr, 10);
        break;
      case 'M':
        slot = 3;
        if (value == "mono") {
          m = 1;
        } else if (value == "stereo") {
          m = 2;
        } else if (value.size() > 3 && value.compare(value.size() - 3, 3, "chn") == 0 &&
                   allDigits(value.substr(0, value.size() - 3))) {
          m = std::strtol(value.c_str(), nullptr, 10);
        } else {
          return -1;
        }
        break;
      case 'T':
        slot = 4;
        if (value != sf_version_string()) return -1;
        break;
      default:
        return -1;
    }
    if (seen[slot]) return -1;
    seen[slot] = true;
    if (fieldStart == 0) break;
    fieldEnd = fieldStart - 1;
  }
  for (bool s : seen) {
    if (!s) return -1;
  }
  const int length = wordLength(subtype);
  if (f != sampleRate || m != channels || length == 0 || w != length) return -1;
  return static_cast<long>(start);
}

DataFrame* Ocanal_Son::connect(DataFrame* in) {
  DataFrame* result = Module_OCanal::connect(in);
  if (isLastChannel() && !inPlace) {
    if (playing) {
      openPlaybackStream();
    } else {
      openSoundFiles();
      writeStrings();
      copyMetadata();
    }
  }
  if (isLastChannel() && !playing && !notSeekable && !inPlace) {
    for (SNDFILE* f : sndFiles) sf_command(f, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  }
  TRVIOBuffer& buffer = mHandle->outBuffer;
  if (buffer.usedBlocks() == 0 && in != nullptr) {
    buffer.setup(in->mLimit, mHandle->numChannels);
  }
  return result;
}

SNDFILE* Ocanal_Son::openOutputSound(const std::string& name, SF_INFO& info) {
  // libsndfile writes Sound Designer II files by name only.
  const bool byName = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_SD2;
  outputFiles.push_back(
      std::make_unique<platform::OutputFile>(name, byName, abortCheckSince(mHandle->abortBehind)));
  const platform::OutputFile& output = *outputFiles.back();
  if (!byName) {
    refuseAiffOnPipe(output.descriptor(), info.format, name);
    // A file keeps the first write that fails, which the library may not report; a pipe or a
    // device is left to the library, which writes it as a stream.
    struct stat status {};
    if (fstat(output.descriptor(), &status) != 0 || !S_ISREG(status.st_mode)) {
      return openStreamOutput(output.descriptor(), name, info);
    }
    outputIo.push_back(std::make_unique<SoundOutputIo>());
    outputIo.back()->descriptor = output.descriptor();
    outputIo.back()->name = name;
    return openSoundOutputWriter(*outputIo.back(), info);
  }
  const std::string& temporary = output.temporaryPath();
  // Its resource fork goes to a file of its own beside it, "._" before the name: that of the
  // temporary follows it into place. It is held before the library makes it.
  if (!temporary.empty()) {
    resourceForks.emplace_back(resourceForkOf(temporary), resourceForkOf(name));
    heldForks.push_back(std::make_unique<platform::HeldName>(resourceForks.back().first));
  }
  return sf_open(temporary.empty() ? name.c_str() : temporary.c_str(), SFM_WRITE, &info);
}

SNDFILE* Ocanal_Son::openStreamOutput(int descriptor, const std::string& name, SF_INFO& info) {
  if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC) {
    return sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
  }
  outputIo.push_back(std::make_unique<SoundOutputIo>());
  outputIo.back()->descriptor = descriptor;
  outputIo.back()->name = name;
  return openSoundStreamWriter(*outputIo.back(), info);
}

void Ocanal_Son::openSoundFiles() {
  const char* warning = nullptr;
  const int word = soundOutputFormatWord(format, packing, sampleBytes, &warning);
  if (warning != nullptr) printMessage("\n*** WARNING: %s\n", getMessage(warning));
  SF_INFO sfinfo{};
  sfinfo.samplerate = static_cast<int>(sampleRate);
  sfinfo.format = word;
  // Integer samples reach libsndfile already limited to full scale (the stores and the final
  // passes clip them), so its default scaling by 32767 (and the like) never wraps: with the
  // integer gain this gives back input samples unchanged.
  auto afterOpen = [&](SNDFILE* f, const std::string& name) {
    if (f == nullptr) failSoundFileOpen("ocanal-son:openerror", name, name, true);
    limitToFullScale(f, packing, sampleBytes);
    sndFiles.push_back(f);
    // sf_open leaves the record's seekable field alone in write mode: ask the open file.
    SF_INFO current{};
    sf_command(f, SFC_GET_CURRENT_SF_INFO, &current, sizeof current);
    // A stream of our own calls cannot seek, whatever the library makes of them.
    notSeekable = current.seekable == 0 || (!outputIo.empty() && outputIo.back()->stream);
    if (!notSeekable) SetFileAttribute(name.c_str(), soundFileTypeCode(format, sampleBytes), false);
  };
  // Opens one output file. A format the file type cannot hold is refused before anything is
  // created. A file or a new name gets its samples in a temporary beside it, which takes the name
  // only once finish() has completed it: a failed run leaves nothing new and a file that was
  // there as it was. A device or a pipe is written through.
  auto openFile = [&](const std::string& name) {
    refuseOutputOverInput(name);
    if (sf_format_check(&sfinfo) == SF_FALSE) {
      fatalMessage("%s", (formatString(getMessage("ocanal-son:openerror"), name.c_str()) +
                          formatString(getMessage("lib-sf:formatunfit"),
                                       soundframes::codingName(sfinfo.format).c_str(),
                                       typesHolding(sfinfo).c_str()))
                             .c_str());
    }
    SNDFILE* f = nullptr;
    try {
      f = openOutputSound(name, sfinfo);
    } catch (const std::runtime_error& e) {
      fatalMessage("%s", (formatString(getMessage("ocanal-son:openerror"), name.c_str()) +
                          formatString(getMessage("lib-sf:systemreason"), e.what()))
                             .c_str());
    }
    if (f == nullptr) {
      outputFiles.pop_back();
      failSoundFileOpen("ocanal-son:openerror", name, name, true);
    }
    afterOpen(f, name);
  };
  const std::string& pattern = mHandle->reader.ofilepat;
  const std::vector<std::string>& names = mHandle->output[0].filePatterns;
  if (fileName == "stdout") {
    refuseStdoutOverLog();
    sfinfo.channels = numChannels;
    refuseAiffOnPipe(1, sfinfo.format, fileName);
    useStandardStream(STDOUT_FILENO);
    SNDFILE* f = openStreamOutput(STDOUT_FILENO, fileName, sfinfo);
    if (f == nullptr) failSoundFileOpen("ocanal-son:openerror", fileName, "", true);
    limitToFullScale(f, packing, sampleBytes);
    sndFiles.push_back(f);
    // A stream: no header can be rewritten.
    notSeekable = true;
  } else if (!pattern.empty() && !names.empty()) {
    for (const std::string& part : names) {
      std::string name = fileName;
      for (std::size_t at = name.find(pattern); at != std::string::npos;
           at = name.find(pattern, at + part.size())) {
        name.replace(at, pattern.size(), part);
      }
      sfinfo.channels = 1;
      sfinfo.seekable = 0;
      openFile(name);
    }
  } else {
    sfinfo.channels = numChannels;
    sfinfo.seekable = 0;
    openFile(fileName);
  }
}

void Ocanal_Son::writeStrings() {
  if (!info || sndFiles.empty()) return;
  const std::string date = dateText();
  for (SNDFILE* f : sndFiles) sf_set_string(f, SF_STR_DATE, date.c_str());
  std::string comment = commentText(mHandle->commandLine);
  for (SNDFILE* f : sndFiles) {
    if (sf_set_string(f, SF_STR_COMMENT, comment.c_str()) != 0) {
      comment.resize(comment.size() / 2);
      sf_set_string(f, SF_STR_COMMENT, comment.c_str());
    }
  }
}

void Ocanal_Son::copyMetadata() {
  const InputSoundMetadata& m = mHandle->soundOutput.inputMeta;
  if (!meta || sndFiles.empty() || !m.read) {
    for (SNDFILE* f : sndFiles) sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return;
  }
  const std::vector<unsigned char>* record = nullptr;
  std::size_t recordSize = 0;
  if (m.broadcast256.size() >= kBroadcast256Size) {
    record = &m.broadcast256;
    recordSize = kBroadcast256Size;
  } else if (m.broadcast9216.size() >= kBroadcast9216Size) {
    record = &m.broadcast9216;
    recordSize = kBroadcast9216Size;
  }
  if (record != nullptr) {
    // The history and its size field lie after the fixed fields of SF_BROADCAST_INFO.
    const std::size_t sizeOffset = offsetof(SF_BROADCAST_INFO, coding_history_size);
    const std::size_t historyOffset = offsetof(SF_BROADCAST_INFO, coding_history);
    for (SNDFILE* f : sndFiles) {
      std::vector<unsigned char> copy(*record);
      std::uint32_t historySize = 0;
      std::memcpy(&historySize, copy.data() + sizeOffset, sizeof historySize);
      const std::size_t capacity = recordSize - historyOffset;
      if (historySize > capacity) historySize = static_cast<std::uint32_t>(capacity);
      char* history = reinterpret_cast<char*>(copy.data() + historyOffset);
      SF_INFO current{};
      sf_command(f, SFC_GET_CURRENT_SF_INFO, &current, sizeof current);
      const long line =
          matchingCodingHistoryLine(history, historySize, current.samplerate, current.channels,
                                    current.format & SF_FORMAT_SUBMASK);
      if (line >= 0) {
        history[line] = '\0';
        const std::uint32_t cut = static_cast<std::uint32_t>(line);
        std::memcpy(copy.data() + sizeOffset, &cut, sizeof cut);
      }
      sf_command(f, SFC_SET_BROADCAST_INFO, copy.data(), static_cast<int>(recordSize));
    }
  }
  if (m.instrument.size() >= kInstrumentSize) {
    for (SNDFILE* f : sndFiles) {
      std::vector<unsigned char> copy(m.instrument);
      sf_command(f, SFC_SET_INSTRUMENT, copy.data(), static_cast<int>(kInstrumentSize));
    }
  }
  if (!m.software.empty()) {
    for (SNDFILE* f : sndFiles) sf_set_string(f, SF_STR_SOFTWARE, m.software.c_str());
  }
  for (SNDFILE* f : sndFiles) {
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, m.peakChunk ? SF_TRUE : SF_FALSE);
  }
}

}  // namespace trv_2_99_115
