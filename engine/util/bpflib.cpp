#include "engine/util/bpflib.h"

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/input_files.h"
#include "engine/core/standard_streams.h"
#include "engine/util/number_text.h"
#include "engine/util/util.h"

#ifndef TRV_BUILDER
#define TRV_BUILDER "trv"
#endif

// ---- Container
// ------------------------------------------------------------------------------------

namespace {

// Zero-filled arrays of `capacity` floats (at least one, so that a capacity of 0 still has
// valid arrays).
float* newArray(int capacity) {
  return static_cast<float*>(
      std::calloc(static_cast<size_t>(std::max(capacity, 1)), sizeof(float)));
}

// Gives the container arrays of `capacity` points holding its first min(count, capacity)
// points. False, with the container unchanged, when memory runs out.
bool reallocateArrays(bpf_Container* container, int capacity) {
  float* x = newArray(capacity);
  float* y = newArray(capacity);
  if (x == nullptr || y == nullptr) {
    std::free(x);
    std::free(y);
    return false;
  }
  const int kept = std::min(container->count, capacity);
  if (kept > 0) {
    std::memcpy(x, container->x, static_cast<size_t>(kept) * sizeof(float));
    std::memcpy(y, container->y, static_cast<size_t>(kept) * sizeof(float));
  }
  std::free(container->x);
  std::free(container->y);
  container->x = x;
  container->y = y;
  container->capacity = capacity;
  container->count = kept;
  return true;
}

// The binary search shared by the lookups, insertion and removal, for x strictly between the
// first and the last point: either the index of a point whose x equals x (`hit`), or the two
// neighbours lo and hi with x[lo] < x < x[hi].
struct Bracket {
  bool hit;
  int index;
  int lo;
  int hi;
};

Bracket bracket(const bpf_Container* c, float x) {
  int lo = 0;
  int hi = c->count - 1;
  int m = c->count / 2;
  while (hi - lo > 1) {
    if (x > c->x[m]) {
      lo = m;
      m = (hi + m) / 2;
    } else if (x == c->x[m]) {
      return {true, m, lo, hi};
    } else {
      hi = m;
      m = (lo + m) / 2;
    }
  }
  return {false, -1, lo, hi};
}

float lookup(const bpf_Container* c, float x, bool zeroGaps) {
  const int n = c != nullptr ? c->count : 0;
  if (n <= 0) return 0.0f;
  if (!(x > c->x[0])) return c->y[0];
  if (x >= c->x[n - 1]) return c->y[n - 1];
  const Bracket b = bracket(c, x);
  if (b.hit) return c->y[b.index];
  const float ylo = c->y[b.lo];
  const float yhi = c->y[b.hi];
  if (zeroGaps && (ylo == 0.0f || yhi == 0.0f)) return 0.0f;
  const float t = (x - c->x[b.lo]) / (c->x[b.hi] - c->x[b.lo]);
  return (1.0f - t) * ylo + t * yhi;
}

}  // namespace

bpf_Container* bpf_new(int capacity) {
  if (capacity < 0) return nullptr;
  auto* container = static_cast<bpf_Container*>(std::malloc(sizeof(bpf_Container)));
  if (container == nullptr) return nullptr;
  container->capacity = capacity;
  container->count = 0;
  container->x = newArray(capacity);
  container->y = newArray(capacity);
  if (container->x == nullptr || container->y == nullptr) {
    bpf_free(container);
    return nullptr;
  }
  return container;
}

void bpf_free(bpf_Container* container) {
  if (container == nullptr) return;
  std::free(container->x);
  std::free(container->y);
  std::free(container);
}

bpf_Container* bpf_resize(bpf_Container* container, int capacity) {
  if (container == nullptr) return bpf_new(capacity);
  if (capacity < 0 || !reallocateArrays(container, capacity)) return nullptr;
  return container;
}

int bpf_getSize(const bpf_Container* container) {
  return container != nullptr ? container->count : 0;
}

float* bpf_getX(bpf_Container* container) {
  return container->x;
}

float* bpf_getY(bpf_Container* container) {
  return container->y;
}

int bpf_getPoint(const bpf_Container* container, int index, float* x, float* y) {
  if (container == nullptr || index < 0 || index >= container->count) return 0;
  *x = container->x[index];
  *y = container->y[index];
  return 1;
}

namespace {

// Opens a gap at `index` and stores the point there.
void insertAt(bpf_Container* c, int index, float x, float y) {
  const size_t moved = static_cast<size_t>(c->count - index);
  std::memmove(c->x + index + 1, c->x + index, moved * sizeof(float));
  std::memmove(c->y + index + 1, c->y + index, moved * sizeof(float));
  c->x[index] = x;
  c->y[index] = y;
  ++c->count;
}

void removeAt(bpf_Container* c, int index) {
  const size_t moved = static_cast<size_t>(c->count - index - 1);
  std::memmove(c->x + index, c->x + index + 1, moved * sizeof(float));
  std::memmove(c->y + index, c->y + index + 1, moved * sizeof(float));
  --c->count;
}

constexpr int kInsertGrowth = 256;

}  // namespace

int bpf_insert(bpf_Container* c, float x, float y) {
  if (c == nullptr) return 0;
  if (c->count >= c->capacity) {
    if (c->capacity > INT_MAX - kInsertGrowth) return 0;
    if (!reallocateArrays(c, c->capacity + kInsertGrowth)) return 0;
  }
  const int n = c->count;
  if (n == 0 || !(x > c->x[0])) {
    insertAt(c, 0, x, y);
  } else if (x >= c->x[n - 1]) {
    insertAt(c, n, x, y);
  } else {
    const Bracket b = bracket(c, x);
    if (b.hit) {
      c->y[b.index] = y;
    } else {
      insertAt(c, b.hi, x, y);
    }
  }
  return 1;
}

void bpf_removeNearest(bpf_Container* c, float x) {
  if (c == nullptr || c->count <= 0) return;
  const int n = c->count;
  if (!(x > c->x[0])) {
    removeAt(c, 0);
  } else if (x >= c->x[n - 1]) {
    removeAt(c, n - 1);
  } else {
    const Bracket b = bracket(c, x);
    if (b.hit) {
      removeAt(c, b.index);
    } else {
      removeAt(c, x - c->x[b.lo] >= c->x[b.hi] - x ? b.hi : b.lo);
    }
  }
}

float bpf_getValue(const bpf_Container* container, float x) {
  return lookup(container, x, false);
}

float bpf_getValueZeroGaps(const bpf_Container* container, float x) {
  return lookup(container, x, true);
}

float bpf_getMean(const bpf_Container* c, float a, float b) {
  const int n = c != nullptr ? c->count : 0;
  if (n <= 0) return 0.0f;
  if (a > b) std::swap(a, b);
  if (!(b > c->x[0])) return c->y[0];
  if (a >= c->x[n - 1]) return c->y[n - 1];
  const float va = bpf_getValue(c, a);
  const float vb = bpf_getValue(c, b);
  // f: the first point after a; l: the last point before b.
  const int f = static_cast<int>(std::upper_bound(c->x, c->x + n, a) - c->x);
  const int l = static_cast<int>(std::lower_bound(c->x, c->x + n, b) - c->x) - 1;
  const float span = b - a;
  if (l >= f && span >= FLT_EPSILON * std::max(std::fabs(a), std::fabs(b))) {
    // Trapezoids under the polygon (a, va), the points f to l, (b, vb).
    double area = 0.0;
    double px = a;
    double py = va;
    for (int i = f; i <= l; ++i) {
      area += (c->x[i] - px) * (py + c->y[i]) * 0.5;
      px = c->x[i];
      py = c->y[i];
    }
    area += (b - px) * (py + vb) * 0.5;
    return static_cast<float>(area / span);
  }
  return (va + vb) * 0.5f;
}

// ---- Reading ------------------------------------------------------------------------------------

namespace bpf_detail {

bool growForReading(bpf_Container* container) {
  // A stream that never ends (a pipe, a device) must not grow the points without bound.
  if (container->capacity >= kMaxReadPoints) return false;
  int capacity = container->capacity > 0 ? container->capacity * 2 : 10;
  if (capacity > kMaxReadPoints) capacity = kMaxReadPoints;
  return bpf_resize(container, capacity) != nullptr;
}

}  // namespace bpf_detail

namespace {

bool isTextFormat(int format) {
  return format == BPF_TEXT || format == BPF_TEXT_DETECTED;
}
bool isBinaryFormat(int format) {
  return format == BPF_BINARY || format == BPF_BINARY_DETECTED;
}
bool isSdifFormat(int format) {
  return format == BPF_SDIF_F0 || format == BPF_SDIF_GENERIC;
}

bool isStandardStream(std::FILE* file) {
  return file == stdin || file == stdout || file == stderr;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skipSpace(const char* p, const char* end) {
  while (p != end && isSpace(*p)) ++p;
  return p;
}

bool storePoint(bpf_Container* c, float x, float y) {
  if (c->count >= c->capacity && !bpf_detail::growForReading(c)) return false;
  c->x[c->count] = x;
  c->y[c->count] = y;
  ++c->count;
  return true;
}

// The line that stopped the last text read of this thread, for bpf_takeTextRefusal.
thread_local trv_2_99_115::ParamLineRefusal textRefusal;

// The value of a point's word: a finite decimal number, read whole, that a float holds.
bool pointValue(const std::string& word, float* value) {
  double v = 0.0;
  if (!trv_2_99_115::readWholeDecimal(word.data(), word.data() + word.size(), &v)) return false;
  *value = static_cast<float>(v);
  return std::isfinite(*value);
}

// Text files are read by the rule of every text parameter file: lines end at a line feed, a
// carriage return or both; blank lines and lines that begin with '#' are passed over; every
// other line holds a point, two numbers (time and value) read whole and nothing else. A line
// that does not is refused (-1, its line kept for bpf_takeTextRefusal), never passed over.
int readText(std::FILE* file, bpf_Container* c) {
  using trv_2_99_115::ParamLineRefusal;
  using trv_2_99_115::ParamLineStatus;
  textRefusal = ParamLineRefusal{};
  std::string line;
  int number = 0;
  const auto refuse = [&](ParamLineRefusal::Kind kind, std::string word = {}) {
    textRefusal = ParamLineRefusal{kind, number, line, std::move(word)};
    return -1;
  };
  for (;;) {
    const ParamLineStatus status = trv_2_99_115::readParamTextLine(file, line, number);
    if (status == ParamLineStatus::kEnd) return c->count;
    if (status == ParamLineStatus::kZeroByte) return refuse(ParamLineRefusal::kZeroByte);
    if (status == ParamLineStatus::kTooLong) return refuse(ParamLineRefusal::kTooLong);
    if (status == ParamLineStatus::kByteOrderMark) return refuse(ParamLineRefusal::kByteOrderMark);
    if (status == ParamLineStatus::kControl) return refuse(ParamLineRefusal::kControl);
    // The words of the line (it holds one at least), each with where it starts.
    std::vector<std::pair<std::size_t, std::string>> words;
    for (std::size_t at = line.find_first_not_of(' '); at != std::string::npos;
         at = line.find_first_not_of(' ', at)) {
      const std::size_t end = line.find(' ', at);
      words.emplace_back(at, line.substr(at, end == std::string::npos ? end : end - at));
      at = end;
    }
    float x = 0;
    float y = 0;
    if (!pointValue(words[0].second, &x)) return refuse(ParamLineRefusal::kNotNumber);
    if (words.size() < 2) return refuse(ParamLineRefusal::kShort);
    if (!pointValue(words[1].second, &y)) return refuse(ParamLineRefusal::kNotNumber);
    if (words.size() > 2) return refuse(ParamLineRefusal::kExtra, line.substr(words[2].first));
    if (!storePoint(c, x, y)) return -1;
  }
}

int readBinary(std::FILE* file, bpf_Container* c) {
  textRefusal = trv_2_99_115::ParamLineRefusal{};
  for (long bytes = 0;; bytes += 8) {
    float pair[2] = {0, 0};
    const size_t got = std::fread(pair, 1, sizeof pair, file);
    if (got == 0) break;
    // A file that ends inside a pair is cut short, not a curve without its last point.
    if (got != sizeof pair) {
      textRefusal = trv_2_99_115::ParamLineRefusal{
          trv_2_99_115::ParamLineRefusal::kPairCut,
          static_cast<int>(std::min<long>(bytes + static_cast<long>(got), INT_MAX)),
          {},
          {}};
      return -1;
    }
    if (!storePoint(c, pair[0], pair[1])) return -1;
  }
  return c->count;
}

// The length of the UTF-8 sequence at `p` (at most `left` bytes there), 0 when none starts
// there; a sequence cut by the end of the bytes looked at counts as whole.
size_t utf8Sequence(const unsigned char* p, size_t left) {
  const unsigned char b = p[0];
  const size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                   : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4
                                            : 0;
  if (n == 0) return 0;
  for (size_t i = 1; i < n && i < left; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return n;
}

// Whether the first bytes of a file are those of a text: printable characters, blanks, tabs and
// line ends, with the characters of other scripts written in UTF-8 (a minus sign U+2212, an
// accent), any bytes on a comment line ('#' first: Latin-1 too), a byte-order mark at the start,
// and the odd zero byte or other control byte (a vertical tab, a form feed, a stray byte 1),
// which the text reader then refuses naming the line. Float pairs are told by bytes that make no
// UTF-8, or by zero and control bytes in numbers (the low bytes of simple values, the high bytes
// of small ones), a quarter of the bytes and more.
bool looksLikeText(const unsigned char* bytes, size_t read) {
  const size_t start =
      read >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  size_t controls = 0;
  bool lineStart = true;
  bool comment = false;
  for (size_t i = start; i < read;) {
    const unsigned char b = bytes[i];
    if (lineStart) comment = b == '#';
    lineStart = b == '\n' || b == '\r';
    if (b >= 0x80 && !comment) {
      const size_t n = utf8Sequence(bytes + i, read - i);
      if (n == 0) return false;
      i += n;
      continue;
    }
    if (trv_2_99_115::isControlByte(b)) ++controls;
    ++i;
  }
  return controls * 4 < read - start;
}

}  // namespace

bool bpf_detectFormat(const char* path, BPFFormat* format) {
  if (path == nullptr || format == nullptr) return false;
  *format = BPF_UNKNOWN;
  if (bpf_SdifCheckFileFormat(path)) return bpf_detail::detectSdifForm(path, format);
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  unsigned char bytes[100];
  const size_t read = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  if (read == 0) return false;
  *format = looksLikeText(bytes, read) ? BPF_TEXT_DETECTED : BPF_BINARY_DETECTED;
  return true;
}

int bpf_readStream(void* handle, bpf_Container* container, BPFFormat format, int stream) {
  if (handle == nullptr || container == nullptr) return -1;
  if (isSdifFormat(format)) {
    return bpf_SdifReadBreakPoint(static_cast<Dorsa::SDIFEntity*>(handle), container, format,
                                  stream);
  }
  if (!isTextFormat(format) && !isBinaryFormat(format)) return -1;
  container->count = 0;
  auto* file = static_cast<std::FILE*>(handle);
  return isTextFormat(format) ? readText(file, container) : readBinary(file, container);
}

namespace {

bool meansStandardStream(const char* path) {
  return path == nullptr || path[0] == '\0' || std::strcmp(path, "-") == 0;
}

}  // namespace

bpf_Container* bpf_readFileFormat(const char* path, BPFFormat* format, int stream) {
  BPFFormat detected = BPF_UNKNOWN;
  if (!meansStandardStream(path)) trv_2_99_115::noteInputFile(path);
  if (!bpf_detectFormat(path, &detected)) return nullptr;
  if (format != nullptr) *format = detected;
  void* handle = nullptr;
  if (isSdifFormat(detected)) {
    handle = bpf_SdifOpenRead(path, detected);
  } else if (isTextFormat(detected) || isBinaryFormat(detected)) {
    if (meansStandardStream(path)) {
      trv_2_99_115::useStandardStream(STDIN_FILENO);
      handle = stdin;
    } else {
      handle = std::fopen(path, "r");
    }
  }
  if (handle == nullptr) return nullptr;
  bpf_Container* container = bpf_new(10);
  // A file that cannot be held whole (the arrays cannot grow, or a stream that never ends passed
  // the point limit) gives null rather than a curve silently cut short.
  if (container != nullptr && bpf_readStream(handle, container, detected, stream) < 0 &&
      !isSdifFormat(detected)) {
    bpf_free(container);
    container = nullptr;
  }
  bpf_close(handle, detected);
  return container;
}

bool bpf_takeTextRefusal(trv_2_99_115::ParamLineRefusal* refusal) {
  if (textRefusal.kind == trv_2_99_115::ParamLineRefusal::kNone) return false;
  *refusal = textRefusal;
  textRefusal = trv_2_99_115::ParamLineRefusal{};
  return true;
}

bpf_Container* bpf_readFile(const char* path, int stream) {
  return bpf_readFileFormat(path, nullptr, stream);
}

bpf_Container* bpf_readFileOrValue(const char* pathOrNumber, int stream) {
  if (pathOrNumber != nullptr) {
    const char* end = pathOrNumber + std::strlen(pathOrNumber);
    double value = 0;
    const char* after = trv_2_99_115::readDecimal(skipSpace(pathOrNumber, end), end, &value);
    if (after == end && std::isfinite(static_cast<float>(value))) {
      bpf_Container* container = bpf_new(1);
      if (container == nullptr) return nullptr;
      container->x[0] = 0.0f;
      container->y[0] = static_cast<float>(value);
      container->count = 1;
      return container;
    }
  }
  return bpf_readFile(pathOrNumber, stream);
}

// ---- Opening, closing, writing
// ----------------------------------------------------------------------

void* bpf_open(const char* path, int mode, BPFFormat format,
               const std::vector<std::string>* strings) {
  // A file read is an input of the run; one written may not be one.
  if (!meansStandardStream(path)) {
    if (mode == 0) {
      trv_2_99_115::noteInputFile(path);
    } else {
      trv_2_99_115::refuseOutputOverInput(path);
    }
  }
  if (isSdifFormat(format)) {
    if (mode == 0) return bpf_SdifOpenRead(path, format);
    return bpf_SdifOpenWrite(path, format, strings);
  }
  if (!isTextFormat(format) && !isBinaryFormat(format)) return nullptr;
  if (mode < 0 || mode > 2) return nullptr;
  if (meansStandardStream(path)) {
    trv_2_99_115::useStandardStream(mode == 0 ? STDIN_FILENO : STDOUT_FILENO);
    return mode == 0 ? stdin : stdout;
  }
  static const char* const kModes[] = {"r", "w", "w+"};
  return std::fopen(path, kModes[mode]);
}

namespace {

// Closes a text or binary file; standard streams are flushed and stay open, since the process
// may still use them. False when buffered data could not be written.
bool closeFile(std::FILE* file) {
  if (isStandardStream(file)) return file == stdin || std::fflush(file) == 0;
  return std::fclose(file) == 0;
}

bool writeFloatsTo(std::FILE* file, const float* values, size_t count) {
  return std::fwrite(values, sizeof(float), count, file) == count;
}

bool writeTextFrame(std::FILE* file, float time, int count, const float* values) {
  std::string line = trv_2_99_115::formatFixed6(time);
  for (int i = 0; i < count; ++i) {
    line += '\t';
    line += trv_2_99_115::formatFixed6(values[i]);
  }
  line += '\n';
  return std::fwrite(line.data(), 1, line.size(), file) == line.size();
}

bool writeFilePoint(std::FILE* file, float x, float y, int format) {
  if (isTextFormat(format)) return writeTextFrame(file, x, 1, &y);
  const float pair[2] = {x, y};
  return writeFloatsTo(file, pair, 2);
}

}  // namespace

void bpf_close(void* handle, BPFFormat format) {
  if (isSdifFormat(format)) {
    bpf_SdifClose(static_cast<Dorsa::SDIFEntity*>(handle));
  } else if (isTextFormat(format) || isBinaryFormat(format)) {
    if (handle != nullptr) closeFile(static_cast<std::FILE*>(handle));
  } else {
    std::fputs("unknown BPFFormat", stderr);
  }
}

void bpf_writePoint(void* handle, float x, float y, BPFFormat format, int stream) {
  if (handle == nullptr) return;
  if (isSdifFormat(format)) {
    Hv7SdifWriteOneBreakPoint(static_cast<Dorsa::SDIFEntity*>(handle), x, y, format, stream);
  } else if (isTextFormat(format) || isBinaryFormat(format)) {
    writeFilePoint(static_cast<std::FILE*>(handle), x, y, format);
  }
}

void bpf_writeFrame(void* handle, float time, int count, const float* values, BPFFormat format,
                    int stream) {
  if (handle == nullptr || count < 0 || (count > 0 && values == nullptr)) return;
  if (isSdifFormat(format)) {
    bpf_SdifWriteFrame(static_cast<Dorsa::SDIFEntity*>(handle), time, count, values, format,
                       stream);
  } else if (isTextFormat(format)) {
    writeTextFrame(static_cast<std::FILE*>(handle), time, count, values);
  } else if (isBinaryFormat(format)) {
    auto* file = static_cast<std::FILE*>(handle);
    if (writeFloatsTo(file, &time, 1)) writeFloatsTo(file, values, static_cast<size_t>(count));
  }
}

void bpf_writeStream(void* handle, const bpf_Container* container, BPFFormat format) {
  if (handle == nullptr || container == nullptr) return;
  if (isSdifFormat(format)) {
    bpf_SdifWriteStream(static_cast<Dorsa::SDIFEntity*>(handle), container, format, 0);
    return;
  }
  if (!isTextFormat(format) && !isBinaryFormat(format)) return;
  for (int i = 0; i < container->count; ++i) {
    writeFilePoint(static_cast<std::FILE*>(handle), container->x[i], container->y[i], format);
  }
}

int bpf_writeFile(const char* path, const bpf_Container* container, BPFFormat format) {
  const char* shown = path != nullptr ? path : "";
  if (!meansStandardStream(path)) trv_2_99_115::refuseOutputOverInput(path);
  if (isSdifFormat(format)) {
    Dorsa::SDIFEntity* entity = bpf_SdifOpenWrite(path, format, nullptr);
    if (entity == nullptr) return 0;
    const bool written =
        container == nullptr || bpf_detail::writeSdifStream(entity, container, format, 0);
    const bool closed = bpf_detail::closeSdif(entity);
    return written && closed ? 1 : 0;
  }
  if (!isTextFormat(format) && !isBinaryFormat(format)) return 0;
  if (meansStandardStream(path)) trv_2_99_115::useStandardStream(STDOUT_FILENO);
  std::FILE* file = meansStandardStream(path) ? stdout : std::fopen(path, "w");
  if (file == nullptr) {
    std::fprintf(stderr, "bpf_writeFile: cannot open the file <%s> for writing\n", shown);
    return 0;
  }
  bool written = true;
  for (int i = 0; container != nullptr && i < container->count && written; ++i) {
    written = writeFilePoint(file, container->x[i], container->y[i], format);
  }
  written = !std::ferror(file) && written;
  written = closeFile(file) && written;
  if (!written) {
    std::fprintf(stderr, "bpf_writeFile: could not write the file <%s>\n", shown);
    return 0;
  }
  return 1;
}

const char* bpf_version() {
  static const std::string text = std::string("bpf library version 1.0  Compiled ") + __DATE__ +
                                  " " + __TIME__ + " by " + TRV_BUILDER + ".\n";
  return text.c_str();
}
