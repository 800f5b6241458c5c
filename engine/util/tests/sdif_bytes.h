/*
 * Builds SDIF byte strings in memory and takes them apart again, using only the standard library.
 * Encoding nests: encodeFile writes the header and appends each encodeFrame, which appends each
 * encodeMatrix, with put32 and put64 fixing the byte order. decodeFile walks the same layout
 * through get32 and get64 and returns the same Frame and Matrix structs, throwing
 * std::runtime_error when sizes do not fit the bytes. nameValues is separate and splits the
 * content of a text matrix.
 */
#pragma once

// A plain encoder and decoder of SDIF files for the tests, written from the public description
// of the format: big-endian numbers; the file header "SDIF", size 8, specification version 3,
// types version 1; then frames: signature, size (of the rest of the frame), time (float64),
// stream id (int32), matrix count (int32); each matrix: signature, data type, rows, columns and
// the data row by row, padded with zeros to a multiple of 8 bytes.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sdif_bytes {

// The encoder writes rows and columns as given, without comparing them with the data. The caller
// must keep rows * columns equal to the number of values, or to the number of bytes in text for
// type 0x301.
struct Matrix {
  std::string signature;
  int32_t type = 4;  // 4 float32, 8 float64, 0x301 text
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<double> values;  // numeric types, row by row
  std::string text;            // text type
};

struct Frame {
  std::string signature;
  double time = 0;
  uint32_t stream = 0;
  std::vector<Matrix> matrices;
};

// Shifting makes the result independent of the host's byte order: 0x01020304 is appended as 01 02
// 03 04.
inline void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xff));
}
inline void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v >> 32));
  put32(out, static_cast<uint32_t>(v));
}
inline uint32_t get32(const std::string& in, size_t at) {
  if (at + 4 > in.size()) throw std::runtime_error("SDIF bytes end early");
  uint32_t v = 0;
  // Without the cast, a byte such as 0xff would be sign-extended where char is signed and
  // overwrite the higher bits of v.
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}
inline uint64_t get64(const std::string& in, size_t at) {
  return (static_cast<uint64_t>(get32(in, at)) << 32) | get32(in, at + 4);
}

inline std::string encodeMatrix(const Matrix& m) {
  // Signatures take exactly four bytes. A longer one is cut but a shorter one is not padded, so it
  // must have at least four characters.
  std::string out = m.signature.substr(0, 4);
  put32(out, static_cast<uint32_t>(m.type));
  put32(out, static_cast<uint32_t>(m.rows));
  put32(out, static_cast<uint32_t>(m.columns));
  // Padding is counted from here, where the data starts: three float32 values take 12 bytes and
  // get 4 zeros.
  const size_t start = out.size();
  if (m.type == 0x301) {
    out += m.text;
  } else {
    for (double v : m.values) {
      if (m.type == 4) {
        float f = static_cast<float>(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put32(out, bits);
      } else {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        put64(out, bits);
      }
    }
  }
  while ((out.size() - start) % 8 != 0) out.push_back('\0');
  return out;
}

inline std::string encodeFrame(const Frame& f) {
  // The body is built first because the size written before it must cover the time, stream, matrix
  // count and matrices. With one float32 value that is 16 + 16 + 8 = 40 bytes.
  std::string body;
  uint64_t timeBits;
  std::memcpy(&timeBits, &f.time, 8);
  put64(body, timeBits);
  put32(body, f.stream);
  put32(body, static_cast<uint32_t>(f.matrices.size()));
  for (const Matrix& m : f.matrices) body += encodeMatrix(m);
  std::string out = f.signature.substr(0, 4);
  put32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

inline std::string encodeFile(const std::vector<Frame>& frames) {
  std::string out = "SDIF";
  put32(out, 8);
  put32(out, 3);
  put32(out, 1);
  for (const Frame& f : frames) out += encodeFrame(f);
  return out;
}

// A frame of one float32 matrix of one row.
inline Frame valueFrame(const std::string& signature, uint32_t stream, double time,
                        std::vector<double> row, const std::string& matrixSignature = "") {
  Matrix m;
  m.signature = matrixSignature.empty() ? signature : matrixSignature;
  m.rows = 1;
  // The length must be read before row is moved from below.
  m.columns = static_cast<int32_t>(row.size());
  m.values = std::move(row);
  Frame f;
  f.signature = signature;
  f.stream = stream;
  f.time = time;
  f.matrices.push_back(m);
  return f;
}

inline std::vector<Frame> decodeFile(const std::string& bytes) {
  // Input shorter than four bytes also fails this comparison and throws.
  if (bytes.compare(0, 4, "SDIF") != 0) throw std::runtime_error("not an SDIF file");
  // The header's size field does not count the signature or itself, hence the 8; with a size of 8
  // the first frame starts at byte 16.
  size_t at = 8 + get32(bytes, 4);
  std::vector<Frame> frames;
  while (at < bytes.size()) {
    Frame f;
    f.signature = bytes.substr(at, 4);
    const size_t end = at + 8 + get32(bytes, at + 4);
    uint64_t timeBits = get64(bytes, at + 8);
    std::memcpy(&f.time, &timeBits, 8);
    f.stream = get32(bytes, at + 16);
    const uint32_t count = get32(bytes, at + 20);
    size_t p = at + 24;
    for (uint32_t i = 0; i < count; ++i) {
      Matrix m;
      m.signature = bytes.substr(p, 4);
      m.type = static_cast<int32_t>(get32(bytes, p + 4));
      m.rows = static_cast<int32_t>(get32(bytes, p + 8));
      m.columns = static_cast<int32_t>(get32(bytes, p + 12));
      p += 16;
      // The low byte of the type is the element size: 4, 8, or 1 for text, since 0x301 & 0xff is
      // 1.
      const size_t elementSize = static_cast<size_t>(m.type & 0xff);
      const size_t size =
          elementSize * static_cast<size_t>(m.rows) * static_cast<size_t>(m.columns);
      if (p + size > bytes.size()) throw std::runtime_error("matrix beyond the end");
      if (m.type == 0x301) {
        m.text = bytes.substr(p, size);
      } else {
        // Numeric types other than 4 and 8 add no values, but their bytes are still skipped below.
        for (size_t k = 0; k < size; k += elementSize) {
          if (m.type == 4) {
            const uint32_t bits = get32(bytes, p + k);
            float v;
            std::memcpy(&v, &bits, 4);
            m.values.push_back(v);
          } else if (m.type == 8) {
            const uint64_t bits = get64(bytes, p + k);
            double v;
            std::memcpy(&v, &bits, 8);
            m.values.push_back(v);
          }
        }
      }
      // Rounds up to the padded length: 12 bytes advance p by 16.
      p += (size + 7) / 8 * 8;
      f.matrices.push_back(m);
    }
    // Cross-checks the frame's own size field against the padded matrices just walked.
    if (p != end) throw std::runtime_error("frame size does not match its matrices");
    frames.push_back(f);
    at = end;
  }
  return frames;
}

// The name, value pairs of a name-value text ("{\n" then "name\tvalue;\n" lines then "}\n"),
// without unescaping.
inline std::vector<std::pair<std::string, std::string>> nameValues(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> entries;
  size_t at = text.find('{');
  if (at == std::string::npos) return entries;
  ++at;
  for (;;) {
    while (at < text.size() && (text[at] == '\n' || text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size() || text[at] == '}') break;
    const size_t tab = text.find_first_of("\t ", at);
    const size_t semicolon = text.find(';', at);
    // An entry with no separator or no semicolon ends the parse, and the pairs found so far are
    // returned.
    if (tab == std::string::npos || semicolon == std::string::npos) break;
    size_t valueStart = tab;
    // Only blanks before the value are dropped, so blanks inside it stay: "Gain\t0 dB;" gives
    // "Gain" and "0 dB".
    while (valueStart < semicolon && (text[valueStart] == '\t' || text[valueStart] == ' ')) {
      ++valueStart;
    }
    entries.emplace_back(text.substr(at, tab - at),
                         text.substr(valueStart, semicolon - valueStart));
    at = semicolon + 1;
  }
  return entries;
}

}  // namespace sdif_bytes
