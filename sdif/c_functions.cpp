/*
 * Wraps the C++ frame and file code in C-style calls. The format check and the frame writer catch
 * every exception and return 0, because one leaving a noexcept function would end the process. The
 * name-value functions put an underscore for each unfit character, in place or in a copy.
 */
#include "sdif/c_functions.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "sdif/exceptions.h"
#include "sdif/file_io.h"
#include "sdif/frame.h"
#include "sdif/frame_codec.h"

int SdifCheckFileFormat(const char* name) noexcept {
  if (name == nullptr) return 0;
  try {
    std::string path(name);
    const char* selection = SdifSelectFindSelection(name);
    // The selection pointer lies within `name`, so the difference is the length of the path before
    // it.
    if (selection != nullptr) path.resize(static_cast<size_t>(selection - name));
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) return 0;
    unsigned char magic[4];
    const bool complete = std::fread(magic, 1, 4, stream) == 4;
    std::fclose(stream);
    // A file shorter than four bytes fails on `complete`, before the partly filled array is
    // compared.
    return complete && std::memcmp(magic, "SDIF", 4) == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

namespace {

bool invalidInNameValue(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and be caught by
  // the test for 0x20 and below.
  const unsigned char u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F || c == ';' || c == '{' || c == '}' || c == '\\';
}

}  // namespace

char* SdifStringToNV(char* text) noexcept {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != '\0'; ++p) {
    if (invalidInNameValue(*p)) *p = '_';
  }
  return text;
}

std::string SdifStringToNV(const char* text) {
  return text == nullptr ? std::string() : SdifStringToNV(std::string(text));
}

std::string SdifStringToNV(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (invalidInNameValue(c)) c = '_';
  }
  return out;
}

void SdifPrintVersion() noexcept {
  std::fprintf(stderr, "SDIF file layer 1.0 (format version 3, standard types version 1)\n");
}

size_t SdifFWriteFrameAndOneMatrix(SdifFileT* file, SdifSignature frameSignature,
                                   SdifUInt4 streamID, SdifFloat8 time,
                                   SdifSignature matrixSignature, SdifDataTypeET type,
                                   SdifUInt4 rows, SdifUInt4 columns, const void* data) noexcept {
  try {
    // The matrix takes int dimensions, so larger counts are refused before the casts.
    if (file == nullptr || file->Mode != eWriteFile || rows > INT_MAX || columns > INT_MAX) {
      return 0;
    }
    Dorsa::SDIFMatrix matrix(matrixSignature, static_cast<int>(rows), static_cast<int>(columns),
                             type);
    if (matrix.GetDataSize() > 0) {
      // Null data is refused only when there are bytes to copy; an empty matrix needs none.
      if (data == nullptr) return 0;
      std::memcpy(matrix.GetData(), data, matrix.GetDataSize());
    }
    Dorsa::SDIFFrame frame;
    frame.SetHeader(frameSignature, streamID, time);
    frame.AddMatrix(matrix);
    // The whole frame is encoded before any of it is written, so a failure in encoding leaves the
    // file untouched.
    const std::vector<unsigned char> bytes = Dorsa::detail::encodeFrame(frame);
    Dorsa::detail::writeFrameBytes(*file, bytes);
    return bytes.size();
  } catch (...) {
    return 0;
  }
}
