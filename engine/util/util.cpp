#include "engine/util/util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <locale>
#include <map>
#include <mutex>

#include "engine/core/abort_count.h"
#include "engine/core/input_files.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/util/number_text.h"
#include "engine/util/parameter_words.h"
#include "platform/cpu_time.h"
#include "platform/fifo_open.h"

namespace trv_2_99_115 {

// ---- Parameter and break-point files -----------------------------------------------------------

namespace {

// The parameter files open for reading (by openParamFile), so that a line that holds no valid
// number is refused naming its file and its line.
struct OpenParamFile {
  std::string path;
  int lines = 0;  // the lines read so far
  dev_t device = 0;
  ino_t inode = 0;
};
std::mutex openParamFilesMutex;
std::map<std::FILE*, OpenParamFile> openParamFiles;

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The file `path` of the parameter word `name` cannot be opened: the run ends naming the option
// that gave the word and the system's reason.
[[noreturn]] void cannotOpen(const char* name, const std::string& path) {
  refuseNamedParameterWord(name, path, std::strerror(errno), false);
  fatalMessage(getMessage("util:bpopenerror"), path.c_str());
}

}  // namespace

std::string parameterFilePath(const char* name) {
  const bool isExplicit = startsWith(name, "./") || startsWith(name, "../") || name[0] == '/';
  const char* directory = std::getenv("TRVPARAMS");
  if (directory != nullptr && !isExplicit) return std::string(directory) + "/" + name;
  return name;
}

void openParamStream(const char* name, std::ifstream& stream, bool binary) {
  if (name == nullptr || name[0] == '\0') return;
  const std::string path = parameterFilePath(name);
  noteInputFile(path);
  stream.imbue(std::locale::classic());
  stream.open(path, binary ? std::ios::in | std::ios::binary : std::ios::in);
  if (!stream.is_open()) cannotOpen(name, path);
  stream.clear();
}

std::FILE* openParamFile(const char* name, bool binary) {
  if (name == nullptr) return nullptr;
  if (name[0] == '\0') fatalMessage("%s", getMessage("util:bpopenerror_empty"));
  const std::string path = parameterFilePath(name);
  noteInputFile(path);
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    fatalMessage(getMessage("brkpf:notafile"), path.c_str());
  std::FILE* file = nullptr;
  if (platform::isFifo(path)) {
    // The system's open would wait for a writer without end, deaf to a signal that asks the
    // run to stop; this wait gives way to one.
    const int descriptor = platform::openFifoWaiting(path, false, abortCheck());
    if (descriptor >= 0) file = fdopen(descriptor, binary ? "rb" : "r");
    if (descriptor >= 0 && file == nullptr) ::close(descriptor);
  } else {
    file = std::fopen(path.c_str(), binary ? "rb" : "r");
  }
  if (file == nullptr) cannotOpen(name, path);
  std::lock_guard<std::mutex> lock(openParamFilesMutex);
  // Entries of closed files are not taken out (a file is closed in many places): the table is
  // emptied now and then, which costs at most the naming in a later refusal.
  if (openParamFiles.size() >= 1024) openParamFiles.clear();
  struct stat opened {};
  const bool known = ::fstat(fileno(file), &opened) == 0;
  openParamFiles[file] =
      OpenParamFile{path, 0, known ? opened.st_dev : 0, known ? opened.st_ino : 0};
  return file;
}

namespace {

// The entry of an open parameter file, or null. The table keeps the entries of closed files, and
// a later file may be given the same address: an entry counts only while the file it describes
// is the one open there. Called with the table's lock held.
OpenParamFile* openParamFileEntry(std::FILE* file) {
  const auto found = openParamFiles.find(file);
  if (found == openParamFiles.end()) return nullptr;
  struct stat now {};
  if (::fstat(fileno(file), &now) != 0 || now.st_dev != found->second.device ||
      now.st_ino != found->second.inode) {
    return nullptr;
  }
  return &found->second;
}

}  // namespace

// ---- Module kind names
// ----------------------------------------------------------------------------

namespace {

struct KindName {
  const char* name;
  int code;
};

// Removes the first occurrence of each word in turn.
std::string strip(std::string text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    const std::string::size_type at = text.find(word);
    if (at != std::string::npos) text.erase(at, std::strlen(word));
  }
  return text;
}

// Kinds whose names take no option words.
constexpr KindName kPlainKinds[] = {
    {"num-num", 1}, {"num-mem", 3},    {"num-pos", 2},   {"tremolo", 1539},
    {"gain", 1537}, {"envelop", 1536}, {"filter", 1538},
};

// Kinds compared, in this order, after the option words have been removed.
constexpr KindName kAnalysisAndMixerKinds[] = {
    {"vconv", 526},   {"fft", 256},         {"freeze", 262},      {"newfreeze", 264},
    {"lpc", 260},     {"reasfft", 266},     {"ced", 257},         {"tenv", 267},
    {"pic", 265},     {"mask", 263},        {"f0p", 274},         {"f0", 258},
    {"raw", 2560},    {"formant_lpc", 261}, {"formant_ced", 259}, {"formant_tenv", 268},
    {"lpc_inv", 276}, {"ced_inv", 273},     {"tenv_inv", 283},    {"cross", 768},
    {"mul", 770},     {"amul", 786},        {"pmul", 802},        {"add", 769},
};

}  // namespace

int parseModuleKind(const std::string& name) {
  for (const KindName& kind : kPlainKinds) {
    if (name == kind.name) return kind.code;
  }

  std::string w = strip(name, {"-noex", "-transp"});
  if (w == "gabarit") return 513;
  if (w == "comgab") return 520;
  if (strip(w, {"-noex", "-transp"}) == "breakpt") return 515;
  if (strip(w, {"-noex", "-ml", "-en"}) == "envscal") return 525;
  if (w == "surface") return 517;
  if (w == "harmony") return 514;

  w = strip(w, {"-noex", "-transp"});
  if (w == "bande") return 512;
  if (w == "ar") return 516;
  const std::string withoutNoex = strip(w, {"-noex"});
  if (withoutNoex == "fifof") return 518;
  if (withoutNoex == "fof") return 519;
  if (strip(w, {"-norm"}) == "clip") return 521;
  if (w == "denoise") return 522;
  if (strip(w, {"-noex", "-det"}) == "sub") return 524;
  if (withoutNoex == "fshift") return 523;

  for (const KindName& kind : kAnalysisAndMixerKinds) {
    if (w == kind.name) return kind.code;
  }
  return kUnknownModuleKind;
}

int parseMaskType(const char* name) {
  if (name == nullptr) return kMaskInvalid;
  if (std::strcmp(name, "amp") == 0) return kMaskAmplitude;
  if (std::strcmp(name, "freq") == 0) return kMaskFrequency;
  if (std::strcmp(name, "weight") == 0) return kMaskWeight;
  if (std::strcmp(name, "all") == 0) return kMaskAll;
  return kMaskInvalid;
}

// ---- Names of encodings
// --------------------------------------------------------------------------

const char* dataEncodingName(unsigned code) {
  static const char* const kNames[] = {
      "8-bit log-amp", "Amplitude only",           "Phase only", "amp+phase", "freq+amp",
      "real/imag",     "Amplitude only (replace)", "full frame"};
  if (code < sizeof kNames / sizeof kNames[0]) return kNames[code];
  return getMessage("util:invalid");
}

const char* spectrumEncodingName(unsigned flags) {
  switch (flags & 0x1f00u) {
    case 0x100:
      return getMessage("util:enc_complex");
    case 0x200:
      return getMessage("util:enc_ampphas");
    case 0x400:
      return getMessage("util:enc_ampfreq");
    case 0x800:
      return getMessage("util:enc_ampfreps");
    default:
      return getMessage("util:invalid");
  }
}

int parseTremoloShape(const char* name) {
  if (name != nullptr) {
    if (std::strcmp(name, "sinus") == 0) return 0;
    if (std::strcmp(name, "carre") == 0) return 1;
    if (std::strcmp(name, "scie") == 0) return 2;
    if (std::strcmp(name, "triangle") == 0) return 3;
  }
  printMessage("\n*** WARNING: %s\n", getMessage("ampli:badtremtype"));
  return 0;
}

double getCpuTime() {
  return platform::userCpuTime();
}

// ---- Text parameter files ----------------------------------------------------------------------

namespace {

constexpr std::size_t kParamLineLimit = 2047;

bool isBlankOrTab(int c) {
  return c == ' ' || c == '\t';
}

// The last line a thread read from a parameter file: its text and where it came from.
struct LastParamLine {
  const char* begin = nullptr;
  std::size_t size = 0;
  std::string text;  // a copy, so that a buffer reused for other text is not taken for the line
  std::string path;
  int number = 0;
};
thread_local LastParamLine lastParamLine;

// Notes `line` as the last line read from `file`, after `read` more lines of it (the skipped
// blank and comment lines and this one), under one lock of the table of open files.
void noteParamLine(std::FILE* file, const std::string& line, int read) {
  lastParamLine.begin = line.data();
  lastParamLine.size = line.size();
  lastParamLine.text = line;
  std::lock_guard<std::mutex> lock(openParamFilesMutex);
  OpenParamFile* entry = openParamFileEntry(file);
  if (entry == nullptr) {
    lastParamLine.begin = nullptr;
    return;
  }
  entry->lines += read;
  lastParamLine.path = entry->path;
  lastParamLine.number = entry->lines;
}

// Where the line being read lies: the path of its parameter file (empty for a file not opened
// by openParamFile) and its number, counting every line read of it before.
struct LinePlace {
  std::string path;
  int number = 0;
};
LinePlace placeOfNextLine(std::FILE* file, int readBefore) {
  std::lock_guard<std::mutex> lock(openParamFilesMutex);
  const OpenParamFile* entry = openParamFileEntry(file);
  if (entry == nullptr) return {};
  return {entry->path, entry->lines + readBefore + 1};
}

// The beginning of a line as it can be shown: at most 32 characters, those that are not
// printable as '?'.
std::string shownStart(const std::string& line) {
  std::string start;
  for (std::size_t i = 0; i < line.size() && start.size() < 32; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    start.push_back(c >= 32 && c < 127 ? static_cast<char>(c) : '?');
  }
  return start;
}

// A line longer than the reader allows ends the run like any other text that holds no valid
// number, naming its file, its number and its beginning. A file without line ends (or one that
// never ends, such as a device) is so refused after kParamLineLimit characters instead of being
// read whole.
[[noreturn]] void refuseLongLine(std::FILE* file, const std::string& line, int readBefore) {
  const LinePlace place = placeOfNextLine(file, readBefore);
  if (!place.path.empty()) {
    fatalMessage(getMessage("general:paramfilelong"), place.path.c_str(), place.number,
                 static_cast<int>(kParamLineLimit), (shownStart(line) + "...").c_str());
  }
  fatalMessage(getMessage("general:nomatchparams"), (shownStart(line) + "...").c_str());
}

// A zero byte makes no text: the file is refused naming it and the line, rather than read up to
// the byte (the rest of the line unseen) or taken for a blank line.
[[noreturn]] void refuseZeroByte(std::FILE* file, const std::string& line, int readBefore) {
  const LinePlace place = placeOfNextLine(file, readBefore);
  if (!place.path.empty()) {
    fatalMessage(getMessage("general:paramfilezero"), place.path.c_str(), place.number);
  }
  fatalMessage(getMessage("general:nomatchparams"), (shownStart(line + '?') + "...").c_str());
}

bool beginsWithByteOrderMark(const std::string& line) {
  return line.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

// The first control character of `line` other than a tab (which the reader turned into a blank),
// or -1: a vertical tab, a form feed or an escape separates no words and is part of no number.
int controlCharacterIn(const std::string& line) {
  for (const char ch : line) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) return c;
  }
  return -1;
}

// A control character as a refusal names it.
std::string controlCharacterName(int c) {
  if (c == '\v') return "a vertical tab (byte 11)";
  if (c == '\f') return "a form feed (byte 12)";
  return "the control character of byte " + std::to_string(c);
}

[[noreturn]] void refuseByteOrderMark(std::FILE* file, const std::string& line, int readBefore) {
  const LinePlace place = placeOfNextLine(file, readBefore);
  if (!place.path.empty()) {
    fatalMessage(getMessage("general:paramfilebom"), place.path.c_str(), place.number);
  }
  fatalMessage(getMessage("general:nomatchparams"), (shownStart(line) + "...").c_str());
}

[[noreturn]] void refuseControl(std::FILE* file, const std::string& line, int readBefore) {
  const LinePlace place = placeOfNextLine(file, readBefore);
  if (!place.path.empty()) {
    fatalMessage(getMessage("general:paramfilecontrol"), place.path.c_str(), place.number,
                 controlCharacterName(controlCharacterIn(line)).c_str());
  }
  fatalMessage(getMessage("general:nomatchparams"), (shownStart(line) + "...").c_str());
}

// Reads the characters of one line into `line` (cleared first), without its line end; `atEnd`
// tells that the end of the file ended it. A line ends at a line feed, a carriage return or both.
// A run of blanks and tabs is kept as one blank, so that however long it is, it separates words
// as one blank does (a line of blanks alone stays blank). A line longer than kParamLineLimit so,
// or one holding a zero byte, stops the reading there with that status.
ParamLineStatus readBoundedLine(std::FILE* file, std::string& line, bool& atEnd) {
  line.clear();
  atEnd = false;
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      atEnd = true;
      return ParamLineStatus::kLine;
    }
    if (c == '\r') {
      // A carriage return and the line feed after it end one line.
      const int next = std::fgetc(file);
      if (next != '\n' && next != EOF) std::ungetc(next, file);
      return ParamLineStatus::kLine;
    }
    if (c == '\n') return ParamLineStatus::kLine;
    if (c == '\0') return ParamLineStatus::kZeroByte;
    if (isBlankOrTab(c) && !line.empty() && line.back() == ' ') continue;
    if (line.size() == kParamLineLimit) return ParamLineStatus::kTooLong;
    line.push_back(isBlankOrTab(c) ? ' ' : static_cast<char>(c));
  }
}

// The next line that holds words (blank lines and comment lines, '#' first, are passed over),
// counting in `lineNumber` every line read; `read` counts the lines this call read. kEnd at the
// end of the file.
ParamLineStatus readWordLine(std::FILE* file, std::string& line, int& lineNumber, int& read) {
  read = 0;
  for (;;) {
    bool atEnd = false;
    ++lineNumber;
    ++read;
    const ParamLineStatus status = readBoundedLine(file, line, atEnd);
    if (status != ParamLineStatus::kLine) return status;
    if (line.empty() && atEnd) return ParamLineStatus::kEnd;
    // A byte-order mark hides the line's first character, a comment's '#' too.
    if (beginsWithByteOrderMark(line)) return ParamLineStatus::kByteOrderMark;
    const bool blank = line.find_first_not_of(' ') == std::string::npos;
    if (blank || line[0] == '#') {
      if (atEnd) return ParamLineStatus::kEnd;
      continue;
    }
    if (controlCharacterIn(line) >= 0) return ParamLineStatus::kControl;
    return ParamLineStatus::kLine;
  }
}

// The reading of a parameter file stops at a line the rule refuses: the run ends naming it.
[[noreturn]] void refuseLine(std::FILE* file, ParamLineStatus status, const std::string& line,
                             int read) {
  if (status == ParamLineStatus::kZeroByte) refuseZeroByte(file, line, read - 1);
  if (status == ParamLineStatus::kByteOrderMark) refuseByteOrderMark(file, line, read - 1);
  if (status == ParamLineStatus::kControl) refuseControl(file, line, read - 1);
  refuseLongLine(file, line, read - 1);
}

}  // namespace

ParamLineStatus readParamTextLine(std::FILE* file, std::string& line, int& lineNumber) {
  int read = 0;
  return readWordLine(file, line, lineNumber, read);
}

char* readParamLine(std::FILE* file) {
  // One buffer per thread, so that threads reading different files do not overwrite each
  // other's lines.
  thread_local std::string line;
  if (file == nullptr) return nullptr;
  line.reserve(kParamLineLimit + 1);
  int lineNumber = 0;
  int read = 0;
  const ParamLineStatus status = readWordLine(file, line, lineNumber, read);
  if (status == ParamLineStatus::kEnd) return nullptr;
  if (status != ParamLineStatus::kLine) refuseLine(file, status, line, read);
  noteParamLine(file, line, read);
  return &line[0];
}

const char* readParamLineString(std::FILE* file, std::string& line) {
  int lineNumber = 0;
  return readParamLineString(file, line, lineNumber);
}

const char* readParamLineString(std::FILE* file, std::string& line, int& lineNumber) {
  if (file == nullptr) return nullptr;
  int read = 0;
  const ParamLineStatus status = readWordLine(file, line, lineNumber, read);
  if (status == ParamLineStatus::kEnd) return nullptr;
  if (status != ParamLineStatus::kLine) refuseLine(file, status, line, read);
  noteParamLine(file, line, read);
  return line.c_str();
}

void refuseParamLine(const std::string& name, const ParamLineRefusal& refusal) {
  const char* file = name.c_str();
  const char* text = refusal.text.c_str();
  switch (refusal.kind) {
    case ParamLineRefusal::kShort:
      fatalMessage(getMessage("general:paramfileshort"), file, refusal.line, text);
    case ParamLineRefusal::kExtra:
      fatalMessage(getMessage("general:paramfileextra"), file, refusal.line, refusal.word.c_str(),
                   text);
    case ParamLineRefusal::kZeroByte:
      fatalMessage(getMessage("general:paramfilezero"), file, refusal.line);
    case ParamLineRefusal::kTooLong:
      fatalMessage(getMessage("general:paramfilelong"), file, refusal.line,
                   static_cast<int>(kParamLineLimit), (shownStart(refusal.text) + "...").c_str());
    case ParamLineRefusal::kByteOrderMark:
      fatalMessage(getMessage("general:paramfilebom"), file, refusal.line);
    case ParamLineRefusal::kControl:
      fatalMessage(getMessage("general:paramfilecontrol"), file, refusal.line,
                   controlCharacterName(controlCharacterIn(refusal.text)).c_str());
    case ParamLineRefusal::kPairCut:
      fatalMessage(getMessage("general:paramfilepaircut"), file, refusal.line);
    default:
      fatalMessage(getMessage("general:paramfileline"), file, refusal.line, text);
  }
}

bool isControlByte(int c) {
  return (c >= 0 && c < 32 && c != '\t' && c != '\n' && c != '\r') || c == 127;
}

const char* refusedLineBytes(const std::string& line, std::string& what) {
  if (beginsWithByteOrderMark(line)) return "general:paramfilebom";
  for (const char ch : line) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (isControlByte(c)) {
      what = controlCharacterName(c);
      return "general:paramfilecontrol";
    }
  }
  return nullptr;
}

const char* soundFileKind(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  char magic[12] = {};
  const std::size_t got = std::fread(magic, 1, sizeof magic, file);
  std::fclose(file);
  if (got < 4) return nullptr;
  const auto is = [&](const char* word) { return std::memcmp(magic, word, 4) == 0; };
  if (is("RIFF") || is("RIFX") || is("RF64")) return "a WAV sound file";
  if (is("FORM")) return "an AIFF sound file";
  if (is(".snd")) return "an AU sound file";
  if (is("fLaC")) return "a FLAC sound file";
  if (is("caff")) return "a CAF sound file";
  if (is("OggS")) return "an Ogg sound file";
  return nullptr;
}

void refuseSoundFile(const std::string& path, const char* option, const char* wanted) {
  if (const char* kind = soundFileKind(path)) {
    fatalMessage(getMessage("general:soundfilegiven"), path.c_str(), option, kind, wanted);
  }
}

int lineOfLastRead(std::FILE* file) {
  if (file == nullptr) return 0;
  const long position = std::ftell(file);
  if (position < 0) return 0;
  // Read past the file's own buffer, which the count must not disturb.
  const int descriptor = fileno(file);
  int line = 1;
  char block[4096];
  for (long at = 0; at < position - 1;) {
    const long want = std::min<long>(static_cast<long>(sizeof block), position - 1 - at);
    const ssize_t got = ::pread(descriptor, block, static_cast<std::size_t>(want), at);
    if (got <= 0) return 0;
    for (ssize_t i = 0; i < got; ++i) line += block[i] == '\n' ? 1 : 0;
    at += got;
  }
  return line;
}

namespace {

// A zero byte or another control character read from the file `name`: the run ends naming it and
// its line.
[[noreturn]] void refuseWordByte(int c, std::FILE* file, const char* name) {
  if (c == 0) fatalMessage(getMessage("general:paramfilezero"), name, lineOfLastRead(file));
  fatalMessage(getMessage("general:paramfilecontrol"), name, lineOfLastRead(file),
               controlCharacterName(c).c_str());
}

}  // namespace

int paramWordStart(std::FILE* file, const char* name) {
  if (file == nullptr) return EOF;
  // A file read from its start (or one that cannot tell its place, a pipe read from its start)
  // begins a line; a reader goes on after a word, whose end it has put back.
  bool lineStart = std::ftell(file) <= 0;
  for (;;) {
    int c = std::fgetc(file);
    if (c == ' ' || c == '\t') {
      lineStart = false;
    } else if (c == '\n' || c == '\r') {
      lineStart = true;
    } else if (c == '#' && lineStart) {
      while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(file);
      if (c == EOF) return EOF;
    } else {
      if (isControlByte(c)) refuseWordByte(c, file, name);
      return c;
    }
  }
}

bool paramWordEnds(int c, std::FILE* file, const char* name) {
  if (c == EOF || c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
  if (isControlByte(c)) refuseWordByte(c, file, name);
  return false;
}

namespace {

// Only blanks and tabs separate numbers: a vertical tab or a form feed stays part of the token.
bool isScanSpace(char c) {
  return c == ' ' || c == '\t';
}

// The last line read from a parameter file when `rest` is a part of it (its text up to the end).
const LastParamLine* lineHolding(const char* rest) {
  const LastParamLine& l = lastParamLine;
  if (l.begin != nullptr && rest >= l.begin && rest <= l.begin + l.size &&
      std::strcmp(rest, l.text.c_str() + (rest - l.begin)) == 0) {
    return &l;
  }
  return nullptr;
}

[[noreturn]] void noMatch(const char* rest) {
  // A text from the line last read from a parameter file names the file and the line.
  if (const LastParamLine* l = lineHolding(rest)) {
    fatalMessage(getMessage("general:paramfileline"), l->path.c_str(), l->number, l->text.c_str());
  }
  fatalMessage(getMessage("general:nomatchparams"), rest);
}

[[noreturn]] void noMoreNumbers(const char* rest) {
  if (const LastParamLine* l = lineHolding(rest)) {
    fatalMessage(getMessage("general:paramfileshort"), l->path.c_str(), l->number, l->text.c_str());
  }
  fatalMessage("\n*** ERROR: %s\n", getMessage("general:nomoreparams"));
}

// The text after the numbers of a line: a word there is refused, naming the file and the line
// of a parameter file's line.
[[noreturn]] void extraWord(const char* rest) {
  if (const LastParamLine* l = lineHolding(rest)) {
    fatalMessage(getMessage("general:paramfileextra"), l->path.c_str(), l->number, rest,
                 l->text.c_str());
  }
  fatalMessage(getMessage("general:nomatchparams"), rest);
}

const char* endOfToken(const char* p) {
  while (*p != '\0' && !isBlankOrTab(*p)) ++p;
  return p;
}

bool scanParamText(const char** cursor, void* out, int kind, bool mandatory) {
  if (cursor == nullptr || *cursor == nullptr) {
    if (mandatory) noMatch("");
    return false;
  }
  const char* token = *cursor;
  while (isBlankOrTab(*token)) ++token;
  if (*token == '\0') {
    if (mandatory) noMoreNumbers(token);
    return false;
  }

  // The token runs up to the next blank, tab or end; its number is read whole (a decimal comma
  // or letters after the digits would otherwise leave a part of it unread, and the run would go
  // on with another value than the one written).
  const char* tokenEnd = endOfToken(token);
  const char* number = token;
  while (number != tokenEnd && isScanSpace(*number)) ++number;
  const NumberForm form = numberFormAt(number, tokenEnd);
  // Infinities, NaN and hexadecimal numbers are refused outright, whatever the kind.
  if (form == NumberForm::kHexadecimal) noMatch(token);
  if (form == NumberForm::kNonFinite && (kind == kScanFloat || kind == kScanDouble)) {
    noMatch(token);
  }

  const auto whole = [&](const char* after) {
    if (after == nullptr) return false;
    while (after != tokenEnd && isScanSpace(*after)) ++after;
    return after == tokenEnd;
  };
  bool stored = false;
  if (form == NumberForm::kDecimal) {
    if (kind == kScanFloat) {
      float value = 0;
      if (!whole(readDecimal(number, tokenEnd, &value)) || !std::isfinite(value)) noMatch(token);
      if (out != nullptr) *static_cast<float*>(out) = value;
    } else if (kind == kScanDouble) {
      double value = 0;
      if (!whole(readDecimal(number, tokenEnd, &value)) || !std::isfinite(value)) noMatch(token);
      if (out != nullptr) *static_cast<double*>(out) = value;
    } else {
      // Digits only: a point or an exponent is no whole number, and digits that do not fit an
      // int give a value that cannot be represented.
      int value = 0;
      if (!whole(readDecimal(number, tokenEnd, &value))) noMatch(token);
      if (out != nullptr) *static_cast<int*>(out) = value;
    }
    stored = true;
  }

  if (!stored && mandatory) noMatch(token);
  *cursor = tokenEnd;
  return stored;
}

}  // namespace

bool scanParam(const char** cursor, void* out, int kind, bool mandatory) {
  return scanParamText(cursor, out, kind, mandatory);
}

bool scanParam(char** cursor, void* out, int kind, bool mandatory) {
  if (cursor == nullptr) return scanParamText(nullptr, out, kind, mandatory);
  const char* position = *cursor;
  const bool stored = scanParamText(&position, out, kind, mandatory);
  *cursor = const_cast<char*>(position);
  return stored;
}

void scanLineEnd(const char* cursor) {
  if (cursor == nullptr) return;
  while (isBlankOrTab(*cursor)) ++cursor;
  if (*cursor != '\0') extraWord(cursor);
}

std::string& removeKeyword(std::string& options, const char* word, bool& found) {
  found = false;
  if (word == nullptr) return options;
  const std::string::size_type at = options.find(word);
  if (at != std::string::npos) {
    options.erase(at, std::strlen(word));
    found = true;
  }
  return options;
}

// ---- Files
// ---------------------------------------------------------------------------------------

void failWrite(const std::string& name, int error) {
  fatalMessage("\n*** ERROR: %s\n", formatString(getMessage("util:writeerror"), name.c_str(),
                                                 std::strerror(error != 0 ? error : EIO))
                                        .c_str());
}

void writeChecked(const void* data, std::size_t itemSize, int count, std::FILE* file,
                  const std::string& name) {
  if (count <= 0 || itemSize == 0) return;
  const std::size_t items = static_cast<std::size_t>(count);
  errno = 0;
  if (file == nullptr || data == nullptr || std::fwrite(data, itemSize, items, file) != items) {
    failWrite(name, errno);
  }
}

int writeFloats(const float* values, int count, std::FILE* file, const std::string& name) {
  static_assert(sizeof(float) == 4, "floats are written as 4-byte items");
  writeChecked(values, sizeof(float), count, file, name);
  return count;
}

const char* notRegularFileKey(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return nullptr;
  return S_ISDIR(status.st_mode) ? "brkpf:notafile" : "brkpf:notregular";
}

bool isPipe(int descriptor) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0) return true;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

bool isPipe(std::FILE* file) {
  return file == nullptr || isPipe(fileno(file));
}

void SetFileAttribute(const char*, const char*, bool) {}

// ---- Memory and arithmetic
// ------------------------------------------------------------------------

char* strnew(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) fatalMessage("\n*** ERROR: %s\n", getMessage("util:strnewalloc"));
  std::memcpy(copy, text, length + 1);
  return copy;
}

void strfree(void* block) {
  std::free(block);
}

float scaledBound(bool scale, float divisor, float value, float lower) {
  if (!scale) return value;
  const float quotient = value / divisor;
  if (!(quotient >= lower)) return lower;
  return quotient;
}

}  // namespace trv_2_99_115
