// Files typed byte by byte from the public SDIF layout (not produced by the layer's writer).
#ifndef SDIF_TESTS_GOLDEN_FILES_H
#define SDIF_TESTS_GOLDEN_FILES_H

#include <initializer_list>
#include <string>
#include <vector>

namespace sdif_test {

using Bytes = std::vector<unsigned char>;

// "SDIF", header size 8, format version 3, standard-types version 1.
extern const Bytes kFileHeader;
// One 1FQ0 frame at time 0.5 on stream 0 holding a 1 x 1 float4 matrix 440.0.
extern const Bytes kF0Frame;
// One 1GB0 frame at time 1.25 on stream 7 holding a 3 x 1 uint1 matrix (1, 2, 255).
extern const Bytes kByteFrame;
// A name-value table ("TableName" = "FundamentalFrequency", "Version" = "1.0") and type
// declarations (matrix type XGRD, frame type XGLO) as the layer writes their texts.
extern const char kTableText[];
extern const char kTypesText[];

Bytes concat(std::initializer_list<Bytes> parts);
// A 1NVT frame on stream 0xFFFFFFFD at time 0 holding `text` (under 256 bytes) as a text matrix.
Bytes nameValueFrame(const std::string& text);
// A 1TYP chunk holding `text` zero-padded to 8 bytes.
Bytes typesChunk(const std::string& text);

}  // namespace sdif_test

#endif  // SDIF_TESTS_GOLDEN_FILES_H
