/*
 * Supplies reference SDIF bytes for the tests, as fixed arrays and as small builders that wrap a
 * text in a frame or chunk. Numbers are stored high byte first, and data is zero-padded to a
 * multiple of 8. The builders append text and padding first and then fill in the size field, which
 * does not count its own 8 bytes of signature and size. The byte vectors are built at program
 * start, so use them from running tests and not from initialisers of globals in other source
 * files.
 */
#include "sdif/tests/golden_files.h"

#include "sdif/tests/test_files.h"

namespace sdif_test {

const Bytes kFileHeader = {'S', 'D', 'I', 'F', 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0, 1};

// The size 40 is 16 for time, stream and count, 16 for the matrix header and 8 for the padded
// value.
const Bytes kF0Frame = {'1',  'F',  'Q', '0', 0, 0, 0, 40,  // signature, size after this field
                        0x3F, 0xE0, 0,   0,   0, 0, 0, 0,   // time 0.5
                        0,    0,    0,   0,                 // stream 0
                        0,    0,    0,   1,                 // one matrix
                        '1',  'F',  'Q', '0', 0, 0, 0, 4,  0, 0, 0, 1, 0, 0, 0, 1,  // float4, 1 x 1
                        0x43, 0xDC, 0,   0,   0, 0, 0, 0};  // 440.0f and 4 padding bytes

const Bytes kByteFrame = {'1',  'G',  'B', '0', 0,   0,   0,   40,  0x3F, 0xF4,
                          0,    0,    0,   0,   0,   0,  // time 1.25
                          0,    0,    0,   7,            // stream 7
                          0,    0,    0,   1,   '1', 'G', 'B', '0', 0,    0,
                          0x02, 0x01, 0,   0,   0,   3,   0,   0,   0,    1,  // uint1, 3 x 1
                          1,    2,    255, 0,   0,   0,   0,   0};  // three bytes padded to 8

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The text is a matrix of one column with one row per character, so the row count is the unpadded
// length: 49 for kTableText.
Bytes nameValueFrame(const std::string& text) {
  Bytes frame = {'1',  'N',  'V',  'T',  0,   0,   0,   0,  // size patched below
                 0,    0,    0,    0,    0,   0,   0,   0,  // time 0
                 0xFF, 0xFF, 0xFF, 0xFD,                    // stream -3
                 0,    0,    0,    1,    '1', 'N', 'V', 'T',
                 0,    0,    0x03, 0x01, 0,   0,   0,   static_cast<unsigned char>(text.size()),
                 0,    0,    0,    1};
  const size_t data = frame.size();
  appendText(frame, text);
  padTo8(frame, data);
  // For kTableText the frame has 40 + 56 = 96 bytes, so 88 is stored.
  frame[7] = static_cast<unsigned char>(frame.size() - 8);
  return frame;
}

Bytes typesChunk(const std::string& text) {
  Bytes chunk = {'1', 'T', 'Y', 'P', 0, 0, 0, 0};
  appendText(chunk, text);
  padTo8(chunk, 8);
  // The size is spread over the two low bytes. kTypesText has 146 characters, padded to 152, so
  // here the upper one is 0.
  chunk[6] = static_cast<unsigned char>((chunk.size() - 8) >> 8);
  chunk[7] = static_cast<unsigned char>(chunk.size() - 8);
  return chunk;
}

const char kTableText[] = "{\nTableName\tFundamentalFrequency;\nVersion\t1.0;\n}\n";
const char kTypesText[] =
    "{\n"
    "  1MTD XGRD {RdShapeGlottalParameter, RdShapeConfidence}\n"
    "  1FTD XGLO\n"
    "  {\n"
    "    1FQ0 FundamentalFrequency;\n"
    "    XGRD RdShapeGlottalParameter;\n"
    "  }\n"
    "}\n";

}  // namespace sdif_test
