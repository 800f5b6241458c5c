#include "engine/util/bpflib.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/input_files.h"
#include "engine/util/number_text.h"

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

// Lines of text files are read in pieces of at most 1023 characters; the rest of a longer line
// is read as a piece of its own.
constexpr size_t kTextPiece = 1023;

bool readPiece(std::FILE* file, std::string& piece) {
  piece.clear();
  while (piece.size() < kTextPiece) {
    const int c = std::fgetc(file);
    if (c == EOF) break;
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !piece.empty();
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skipSpace(const char* p, const char* end) {
  while (p != end && isSpace(*p)) ++p;
  return p;
}

// Whether a number read ends its token: at white space or at the end of the piece.
bool endsToken(const char* p, const char* end) {
  return p != nullptr && (p == end || isSpace(*p));
}

// A point from a text line: white space, a number, white space, a number, in decimal notation
// only, each read whole (up to white space or the line's end), with finite values; whatever
// follows the second number after white space is ignored.
bool parsePoint(const std::string& piece, float* x, float* y) {
  const char* end = piece.data() + piece.size();
  const char* p = skipSpace(piece.data(), end);
  p = trv_2_99_115::readDecimal(p, end, x);
  if (!endsToken(p, end)) return false;
  p = skipSpace(p, end);
  p = trv_2_99_115::readDecimal(p, end, y);
  return endsToken(p, end) && std::isfinite(*x) && std::isfinite(*y);
}

// True when the piece begins with a number that is not read whole as the time of a point (a
// decimal comma, letters after the digits) or whose value is not: such a line is a damaged point,
// not text to skip. A line of one number stays text.
bool partialPoint(const std::string& piece) {
  const char* end = piece.data() + piece.size();
  const char* p = skipSpace(piece.data(), end);
  if (trv_2_99_115::numberFormAt(p, end) != trv_2_99_115::NumberForm::kDecimal) return false;
  double x = 0.0;
  p = trv_2_99_115::readDecimal(p, end, &x);
  if (!endsToken(p, end)) return true;
  p = skipSpace(p, end);
  if (p == end) return false;
  if (trv_2_99_115::numberFormAt(p, end) != trv_2_99_115::NumberForm::kDecimal) return false;
  double y = 0.0;
  return !endsToken(trv_2_99_115::readDecimal(p, end, &y), end);
}

bool storePoint(bpf_Container* c, float x, float y) {
  if (c->count >= c->capacity && !bpf_detail::growForReading(c)) return false;
  c->x[c->count] = x;
  c->y[c->count] = y;
  ++c->count;
  return true;
}

// The line of the last text point whose numbers lie beyond a float's range, on this thread.
thread_local int overflowLine = 0;
thread_local std::string overflowText;

// True when the piece holds two decimal numbers of which one lies beyond a float's range.
bool beyondFloat(const std::string& piece) {
  const char* end = piece.data() + piece.size();
  double x = 0.0;
  double y = 0.0;
  const char* p = trv_2_99_115::readDecimal(skipSpace(piece.data(), end), end, &x);
  if (p == nullptr) return false;
  p = trv_2_99_115::readDecimal(skipSpace(p, end), end, &y);
  if (p == nullptr) return false;
  return !std::isfinite(static_cast<float>(x)) || !std::isfinite(static_cast<float>(y));
}

// True when the piece begins as a point does but holds a word that is no finite number (nan,
// inf) in place of its time or its value: such a line is a damaged point, not text to skip.
bool nonFinitePoint(const std::string& piece) {
  const char* end = piece.data() + piece.size();
  const char* p = skipSpace(piece.data(), end);
  const trv_2_99_115::NumberForm first = trv_2_99_115::numberFormAt(p, end);
  if (first == trv_2_99_115::NumberForm::kNonFinite) return true;
  if (first != trv_2_99_115::NumberForm::kDecimal) return false;
  double x = 0.0;
  p = trv_2_99_115::readDecimal(p, end, &x);
  if (p == nullptr) return false;
  p = skipSpace(p, end);
  return trv_2_99_115::numberFormAt(p, end) == trv_2_99_115::NumberForm::kNonFinite;
}

int readText(std::FILE* file, bpf_Container* c) {
  std::string piece;
  int line = 1;
  overflowLine = 0;
  while (readPiece(file, piece)) {
    float x = 0;
    float y = 0;
    if (parsePoint(piece, &x, &y)) {
      if (!storePoint(c, x, y)) return -1;
    } else if (beyondFloat(piece) || nonFinitePoint(piece) || partialPoint(piece)) {
      // A point that would be an infinity, holds one or is not read whole: the file is refused,
      // not read without it.
      overflowLine = line;
      overflowText = piece.substr(0, piece.find_last_not_of(" \t\r\n") + 1);
      return -1;
    }
    if (!piece.empty() && piece.back() == '\n') ++line;
  }
  return c->count;
}

int readBinary(std::FILE* file, bpf_Container* c) {
  for (;;) {
    float x = 0;
    if (std::fread(&x, sizeof x, 1, file) != 1) break;
    float y = 0;
    // A trailing x without its y is not a point.
    if (std::fread(&y, sizeof y, 1, file) != 1) break;
    if (!storePoint(c, x, y)) return -1;
  }
  return c->count;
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
  *format = BPF_TEXT_DETECTED;
  for (size_t i = 0; i < read; ++i) {
    const unsigned char b = bytes[i];
    if (!((b >= 32 && b <= 126) || b == '\t' || b == '\n' || b == '\r')) {
      *format = BPF_BINARY_DETECTED;
      break;
    }
  }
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
    handle = meansStandardStream(path) ? stdin : std::fopen(path, "r");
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

bool bpf_takeTextOverflow(int* line, std::string* text) {
  if (overflowLine == 0) return false;
  *line = overflowLine;
  *text = overflowText;
  overflowLine = 0;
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
  if (meansStandardStream(path)) return mode == 0 ? stdin : stdout;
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
