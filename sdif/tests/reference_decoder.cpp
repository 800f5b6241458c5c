/*
 * Decodes a byte vector into a RefFile in one forward pass: the file header, then leading 1NVT
 * frames, then 1TYP chunks, then all remaining frames. A Cursor holds the single read position,
 * and each read advances it, so the calls must follow the byte layout exactly. Matrix data is kept
 * as raw big-endian bytes and decoded on demand by RefMatrix::at. Name-value texts are split
 * separately by nameValueEntries.
 */
#include "sdif/tests/reference_decoder.h"

#include <cstring>
#include <stdexcept>

namespace sdif_test {

namespace {

class Cursor {
 public:
  // Keeps a reference, so the vector must outlive the cursor.
  explicit Cursor(const std::vector<unsigned char>& bytes) : b(bytes) {}
  bool done() const { return at >= b.size(); }
  size_t left() const { return b.size() - at; }
  void need(size_t n) const {
    if (left() < n) throw std::runtime_error("reference decoder: file too short");
  }
  uint32_t u32() {
    need(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v * 256u + b[at++];
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  double f64() {
    need(8);
    // Building the integer first and copying its bits makes the result independent of the host's
    // byte order.
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v * 256u + b[at++];
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  std::string sig() {
    need(4);
    std::string s(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    at += 4;
    return s;
  }
  // Leaves the position alone, so the caller can choose a branch before consuming anything.
  std::string peekSig() const {
    need(4);
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
  }
  std::vector<unsigned char> take(size_t n) {
    need(n);
    std::vector<unsigned char> out(b.begin() + static_cast<long>(at),
                                   b.begin() + static_cast<long>(at + n));
    at += n;
    return out;
  }
  size_t at = 0;

 private:
  const std::vector<unsigned char>& b;
};

RefFrame frame(Cursor& c) {
  RefFrame f;
  f.signature = c.sig();
  f.size = c.i32();
  // The size counts what follows it: 16 bytes of time, stream and count, then the matrices with
  // their padding.
  const size_t end = c.at + static_cast<size_t>(f.size);
  f.time = c.f64();
  f.stream = c.u32();
  const int32_t count = c.i32();
  for (int32_t i = 0; i < count; ++i) {
    RefMatrix m;
    m.signature = c.sig();
    m.type = c.i32();
    m.rows = c.i32();
    m.columns = c.i32();
    // The low byte of the type is the element size: 0x0104 gives 4.
    const size_t bytes = static_cast<size_t>(m.rows) * static_cast<size_t>(m.columns) *
                         static_cast<size_t>(m.type & 0xFF);
    m.data = c.take(bytes);
    // Data is filled up to a multiple of 8: 4 bytes take 4 more, and the outer remainder turns 8
    // into 0 for 16 bytes.
    const size_t padding = (8 - bytes % 8) % 8;
    for (unsigned char z : c.take(padding)) {
      if (z != 0) throw std::runtime_error("reference decoder: padding not zero");
    }
    f.matrices.push_back(m);
  }
  if (c.at != end) throw std::runtime_error("reference decoder: frame size disagrees");
  return f;
}

}  // namespace

// Positions outside the data make data.at throw std::out_of_range.
double RefMatrix::at(int r, int c) const {
  const size_t size = static_cast<size_t>(type & 0xFF);
  const size_t index =
      (static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)) * size;
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) v = v * 256u + data.at(index + i);
  switch (type) {
    case 0x0004: {
      const uint32_t bits = static_cast<uint32_t>(v);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    case 0x0008: {
      double d;
      std::memcpy(&d, &v, 8);
      return d;
    }
    case 0x0101:
      // Narrowing to the signed type restores the sign: 0xFF becomes -1.
      return static_cast<int8_t>(v);
    case 0x0102:
      return static_cast<int16_t>(v);
    case 0x0104:
      return static_cast<int32_t>(v);
    case 0x0108:
      return static_cast<double>(static_cast<int64_t>(v));
    default:
      // Remaining types count as unsigned, so 0x0204 with all bits set gives 4294967295.
      return static_cast<double>(v);
  }
}

RefFile decodeReference(const std::vector<unsigned char>& bytes) {
  Cursor c(bytes);
  RefFile file;
  if (c.sig() != "SDIF") throw std::runtime_error("reference decoder: no SDIF signature");
  if (c.i32() != 8) throw std::runtime_error("reference decoder: header size not 8");
  file.formatVersion = c.i32();
  file.typesVersion = c.i32();
  while (!c.done() && c.peekSig() == "1NVT") file.nameValueFrames.push_back(frame(c));
  while (!c.done() && c.peekSig() == "1TYP") {
    c.sig();
    const int32_t size = c.i32();
    const std::vector<unsigned char> text = c.take(static_cast<size_t>(size));
    std::string t(text.begin(), text.end());
    while (!t.empty() && t.back() == '\0') t.pop_back();
    file.typeTexts.push_back(t);
  }
  while (!c.done()) file.frames.push_back(frame(c));
  return file;
}

std::vector<std::pair<std::string, std::string>> nameValueEntries(const std::string& text) {
  // The shortest accepted text has 4 characters and no entries. The length test comes before
  // size() - 2, which would wrap on shorter texts.
  if (text.compare(0, 2, "{\n") != 0 || text.size() < 4 ||
      text.compare(text.size() - 2, 2, "}\n") != 0) {
    throw std::runtime_error("reference decoder: name-value text not framed by braces");
  }
  std::vector<std::pair<std::string, std::string>> entries;
  size_t at = 2;
  while (at < text.size() - 2) {
    const size_t tab = text.find('\t', at);
    // A missing tab is npos, and searching from there also yields npos, so one check covers both.
    const size_t end = text.find(";\n", tab);
    if (tab == std::string::npos || end == std::string::npos) {
      throw std::runtime_error("reference decoder: bad name-value entry");
    }
    entries.emplace_back(text.substr(at, tab - at), text.substr(tab + 1, end - tab - 1));
    // Skips the semicolon and newline. In "{\na\tb;\n}\n" this moves from 2 to 7, where the
    // closing brace ends the loop.
    at = end + 2;
  }
  return entries;
}

}  // namespace sdif_test
