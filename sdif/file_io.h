// Reading and writing SDIF files at the byte level: the file header ("SDIF", size 8,
// format version 3, standard-types version 1), the informational chunks (name-value
// tables as "1NVT" frames holding text matrices, type declarations as a "1TYP" text chunk,
// "1IDS" chunks passed over) and the frames.
//
// Every count and size read from a file is checked against the bytes left before anything is
// allocated; malformed content raises SDIFBadFormat (or SDIFAsciiChunkError for texts) naming
// the file and the byte offset.
#ifndef SDIF_FILE_IO_H
#define SDIF_FILE_IO_H

#include <memory>
#include <string>
#include <vector>

#include "sdif/file.h"
#include "sdif/matrix.h"
#include "sdif/name_value_table.h"
#include "sdif/text_chunks.h"

namespace Dorsa {
namespace detail {

// Where one matrix of a frame lies in the file.
struct MatrixLayout {
  SdifSignature signature = 0;
  SdifDataTypeET type = eFloat4;
  int rows = 0;
  int columns = 0;
  long long dataPos = 0;
  unsigned long long dataBytes = 0;
};

// Where one frame lies in the file and what its header says.
struct FrameLayout {
  long long pos = 0;
  SdifSignature signature = 0;
  long long size = 0;  // bytes after the size field
  SdifFloat8 time = 0.0;
  SdifUInt4 streamID = 0;
  std::vector<MatrixLayout> matrices;
  long long next() const { return pos + 8 + size; }
};

// Opens `path` for reading and reads its header chunks into `tables` and `declarations`.
// Returns null when the file cannot be opened (after the file-opening warning) or does not begin
// with an SDIF file signature; raises the layer's exceptions for malformed content.
std::unique_ptr<SdifFileT> openForReading(const std::string& path, SdifSelectionT selection,
                                          std::vector<SDIFNameValueTable>& tables,
                                          std::vector<TypeDeclaration>& declarations);

// Creates `path` and writes the file header, the name-value tables and the type declarations.
// Returns null when the file cannot be created (after the file-opening warning).
std::unique_ptr<SdifFileT> openForWriting(const std::string& path, SdifSelectionT selection,
                                          const std::vector<SDIFNameValueTable>& tables,
                                          const std::vector<TypeDeclaration>& declarations);

// The same on a stream opened for writing by the caller (a pipe, the standard output), which the
// returned record owns from then on; `name` names it in messages.
std::unique_ptr<SdifFileT> startWriting(FILE* stream, const std::string& name,
                                        SdifSelectionT selection,
                                        const std::vector<SDIFNameValueTable>& tables,
                                        const std::vector<TypeDeclaration>& declarations);

// The layout of the first frame at or after `pos`, passing over informational chunks; false
// when the file ends first.
bool readFrameLayout(SdifFileT& file, long long pos, FrameLayout& layout);

// Reads the data of one matrix into `matrix`, which takes the layout's signature, size and type.
void readMatrix(SdifFileT& file, const MatrixLayout& layout, SDIFMatrix& matrix);

// Moves the stream to `pos`; raises SDIFFileError when it cannot.
void seekTo(SdifFileT& file, long long pos);

// Writes encoded frame bytes: over the first frame when a rewrite is pending (same size only,
// SDIFFrameHeaderSizeError otherwise), else at the end.
void writeFrameBytes(SdifFileT& file, const std::vector<unsigned char>& bytes);

// Prepares the rewrite of the first frame; false when the stream cannot be positioned.
bool rewindForWriting(SdifFileT& file);

// Flushes and closes the stream; raises SDIFFileError when the data could not be written out.
void closeFile(SdifFileT& file);

}  // namespace detail
}  // namespace Dorsa

#endif  // SDIF_FILE_IO_H
