// A deliberately plain decoder of SDIF bytes, written from the public layout alone and sharing
// no code with the layer: the tests use it as an independent oracle for what the layer writes.
// It raises std::runtime_error on anything it does not expect.
#ifndef SDIF_TESTS_REFERENCE_DECODER_H
#define SDIF_TESTS_REFERENCE_DECODER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sdif_test {

struct RefMatrix {
  std::string signature;
  int32_t type = 0;
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<unsigned char> data;  // big-endian, without padding
  // Element (r, c) decoded from its type, as a double.
  double at(int r, int c) const;
  std::string text() const { return std::string(data.begin(), data.end()); }
};

struct RefFrame {
  std::string signature;
  int32_t size = 0;
  double time = 0.0;
  uint32_t stream = 0;
  std::vector<RefMatrix> matrices;
};

struct RefFile {
  int32_t formatVersion = 0;
  int32_t typesVersion = 0;
  std::vector<RefFrame> nameValueFrames;  // "1NVT" frames before the data
  std::vector<std::string> typeTexts;     // "1TYP" chunk texts, padding removed
  std::vector<RefFrame> frames;           // the data frames
};

RefFile decodeReference(const std::vector<unsigned char>& bytes);

// The entries of a name-value text written as "{\n" + "name\tvalue;\n"... + "}\n" (no escapes).
std::vector<std::pair<std::string, std::string>> nameValueEntries(const std::string& text);

}  // namespace sdif_test

#endif  // SDIF_TESTS_REFERENCE_DECODER_H
