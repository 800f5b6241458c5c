/*
 * Turns the bytes of an SDIF file into header tables, frame layouts and matrices, and writes
 * encoded frames back out. Reading starts in openForReading, which checks the file header and
 * walks the leading chunks to find the first frame; readFrameLayout then maps one frame from its
 * headers alone, and readMatrix fetches the data of a mapped matrix. Writing starts in
 * startWriting, after which writeFrameBytes appends frames or goes over the first one. The
 * SdifFileT record carries the shared state: Size bounds the reads, while FirstFramePos,
 * FirstFrameSize, RewritePending and AtEnd steer the writes.
 */
#include "sdif/file_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "sdif/byte_order.h"
#include "sdif/exceptions.h"
#include "sdif/frame_codec.h"
#include "sdif/signature.h"
#include "sdif/warning.h"

// A record dropped without closeFile, for instance when an exception leaves openForReading, still
// gives its stream back here. closeFile sets Stream to null, so a closed file is not closed a
// second time.
SdifFileT::~SdifFileT() {
  if (Stream != nullptr) std::fclose(Stream);
}

namespace Dorsa {
namespace detail {

namespace {

// Four 32-bit words: the signature, the size of what follows the size field (8), the format
// version and the standard-types version.
constexpr int kHeaderSize = 16;
constexpr int kFormatVersion = 3;
constexpr int kStandardTypesVersion = 1;

// `offset` counts from the start of the file, so code working inside a chunk body has to add the
// chunk's position and its 8 header bytes. Because it never returns, the checks that call it need
// no return of their own.
[[noreturn]] void badFormat(const SdifFileT& file, long long offset, const std::string& why) {
  throw SDIFBadFormat(why, file.Name, offset, __FILE__, __LINE__);
}

// Reads errno, so it has to run before another library call can overwrite the value.
std::string systemError() {
  return std::strerror(errno);
}

// Chunks that are not data frames. readHeaderChunks stops at the first signature outside this set,
// and readFrameLayout steps over these chunks when they stand between frames.
bool isInformational(SdifSignature signature) {
  return signature == kNameValueSignature || signature == kTypesSignature ||
         signature == kIdsSignature;
}

// Reads `count` bytes at `pos`; the caller has checked that they lie inside the file.
void readAt(SdifFileT& file, long long pos, unsigned char* out, size_t count) {
  // The position is set for each read, so callers can fetch headers and data in any order without
  // tracking where the stream was left. With a count of zero only the seek takes place.
  seekTo(file, pos);
  if (count > 0 && std::fread(out, 1, count, file.Stream) != count) {
    badFormat(file, pos,
              "cannot read " + std::to_string(count) +
                  " bytes (the file is shorter than it was when opened)");
  }
}

void writeAll(SdifFileT& file, const unsigned char* data, size_t count) {
  if (count > 0 && std::fwrite(data, 1, count, file.Stream) != count) {
    // Taken before the message is built, since building strings may change errno. The exception
    // carries it twice: inside the text and on its own for GetReason.
    const std::string reason = systemError();
    throw SDIFWriteError("cannot write to '" + file.Name + "': " + reason, reason, __FILE__,
                         __LINE__);
  }
}

// The texts a name-value or type-declaration chunk holds, either in the frame form (a frame
// whose matrices are text) or in the plain chunk form (the text itself). For the frame form the
// frame's stream id goes to `streamID`.
std::vector<std::string> chunkTexts(const SdifFileT& file, long long pos,
                                    const std::vector<unsigned char>& body, SdifUInt4& streamID) {
  size_t first = 0;
  // strchr also matches the terminating zero of its list, so a zero byte needs its own test;
  // without it, zero bytes would be skipped as if they were white space.
  while (first < body.size() && std::strchr(" \t\n\r\v\f", body[first]) != nullptr &&
         body[first] != 0) {
    ++first;
  }
  std::vector<std::string> texts;
  // An opening brace marks the plain form. The whole body becomes one text, leading white space
  // and trailing padding included, and `streamID` keeps the value the caller put in.
  if (first < body.size() && body[first] == '{') {
    texts.emplace_back(reinterpret_cast<const char*>(body.data()), body.size());
    return texts;
  }
  const long long size = static_cast<long long>(body.size());
  if (size < 16) badFormat(file, pos, "informational chunk too short for a frame header");
  // The body starts after the signature and size, so the 8 bytes of the frame's time come first,
  // then the stream id at 8 and the matrix count at 12. The time is not used.
  streamID = loadBigEndian32(body.data() + 8);
  const int32_t count = loadBigEndianInt32(body.data() + 12);
  // Each matrix needs at least a 16-byte header, which bounds the count before the loop starts. A
  // body of 48 bytes leaves 32 after the frame header, so it can announce two matrices at most.
  if (count < 0 || count > (size - 16) / 16) {
    badFormat(file, pos + 20,
              "matrix count " + std::to_string(count) + " does not fit the informational frame");
  }
  long long off = 16;
  for (int32_t i = 0; i < count; ++i) {
    if (size - off < 16) badFormat(file, pos + 8 + off, "matrix header runs past the frame end");
    const int32_t type = loadBigEndianInt32(body.data() + off + 4);
    const int32_t rows = loadBigEndianInt32(body.data() + off + 8);
    const int32_t columns = loadBigEndianInt32(body.data() + off + 12);
    if (type != eText) {
      throw SDIFAsciiChunkError("informational frame holds a matrix of data type " +
                                    std::to_string(type) + " instead of text",
                                file.Name, pos + 8 + off + 4, __FILE__, __LINE__);
    }
    if (rows < 0 || columns < 0) {
      badFormat(file, pos + 8 + off + 8, "negative matrix size");
    }
    // Widened before multiplying: 65536 x 65536 is already beyond 32 bits, while the product of
    // two non-negative 32-bit integers always fits in 64.
    const unsigned long long bytes =
        static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(columns);
    if (paddedSize(bytes) > static_cast<unsigned long long>(size - off - 16)) {
      badFormat(file, pos + 8 + off, "text matrix runs past the frame end");
    }
    // The text takes the unpadded length, so padding bytes do not reach the parser; the step to
    // the next matrix uses the padded length.
    texts.emplace_back(reinterpret_cast<const char*>(body.data() + off + 16),
                       static_cast<size_t>(bytes));
    off += 16 + static_cast<long long>(paddedSize(bytes));
  }
  // The matrices have to fill the body exactly; bytes left over are refused like missing ones.
  if (off != size) {
    badFormat(file, pos + 4,
              "informational frame size " + std::to_string(size) +
                  " disagrees with its matrices (" + std::to_string(off) + " bytes)");
  }
  return texts;
}

// Walks the chunks between the file header and the first frame, adding to `tables` and
// `declarations` in file order. The position where the walk ends becomes FirstFramePos; in a file
// without frames that is the end of the file.
void readHeaderChunks(SdifFileT& file, std::vector<SDIFNameValueTable>& tables,
                      std::vector<TypeDeclaration>& declarations) {
  long long pos = kHeaderSize;
  while (pos < file.Size) {
    if (file.Size - pos < 8) badFormat(file, pos, "truncated chunk header");
    unsigned char head[8];
    readAt(file, pos, head, 8);
    const SdifSignature signature = loadBigEndian32(head);
    // The first other signature belongs to a frame and is left unread here, so `pos` still points
    // at its start.
    if (!isInformational(signature)) break;
    const int32_t size = loadBigEndianInt32(head + 4);
    // Checked before the body is allocated, so a damaged size cannot ask for more memory than the
    // file has bytes.
    if (size < 0 || size > file.Size - pos - 8) {
      badFormat(file, pos + 4,
                SdifSignatureToString(signature) + " chunk size " + std::to_string(size) +
                    " runs past the end of the file (" + std::to_string(file.Size - pos - 8) +
                    " bytes left)");
    }
    if (signature != kIdsSignature) {
      std::vector<unsigned char> body(static_cast<size_t>(size));
      readAt(file, pos + 8, body.data(), body.size());
      // The default holds for the plain form. chunkTexts replaces it for the frame form, before
      // the loop body runs, and all text matrices of that frame then become separate tables with
      // the same stream id.
      SdifUInt4 streamID = SDIFNameValueTable::kDefaultStreamID;
      for (const std::string& text : chunkTexts(file, pos, body, streamID)) {
        if (signature == kNameValueSignature) {
          SDIFNameValueTable table;
          table.SetStreamID(streamID);
          parseNameValueText(text, table, file.Name, pos);
          tables.push_back(std::move(table));
        } else {
          parseTypesText(text, declarations, file.Name, pos);
        }
      }
    }
    pos += 8 + size;
  }
  file.FirstFramePos = pos;
}

void appendHeader(std::vector<unsigned char>& out) {
  appendBigEndian32(out, kFileSignature);
  appendBigEndian32(out, 8);
  appendBigEndian32(out, kFormatVersion);
  appendBigEndian32(out, kStandardTypesVersion);
}

// The size field counts the padding, so a reader that adds it to the position lands on the next
// chunk. The padding itself is zero bytes.
void appendTextChunk(std::vector<unsigned char>& out, SdifSignature signature,
                     const std::string& text) {
  appendBigEndian32(out, signature);
  appendBigEndian32(out, static_cast<uint32_t>(paddedSize(text.size())));
  out.insert(out.end(), text.begin(), text.end());
  out.resize(out.size() + static_cast<size_t>(paddedSize(text.size()) - text.size()), 0);
}

}  // namespace

void seekTo(SdifFileT& file, long long pos) {
  if (fseeko(file.Stream, static_cast<off_t>(pos), SEEK_SET) != 0) {
    throw SDIFFileError(
        "cannot move to byte " + std::to_string(pos) + " of '" + file.Name + "': " + systemError(),
        file.Name, pos, __FILE__, __LINE__);
  }
}

std::unique_ptr<SdifFileT> openForReading(const std::string& path, SdifSelectionT selection,
                                          std::vector<SDIFNameValueTable>& tables,
                                          std::vector<TypeDeclaration>& declarations) {
  auto file = std::make_unique<SdifFileT>();
  file->Name = path;
  file->Selection = std::move(selection);
  file->Stream = std::fopen(path.c_str(), "rb");
  struct stat status;
  // The order matters: fstat needs an open stream, and `status` is only filled once fstat has
  // succeeded. Requiring a regular file gives a size to check against and a position that can be
  // moved.
  if (file->Stream == nullptr || fstat(fileno(file->Stream), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    const std::string why = file->Stream == nullptr ? systemError() : "not a regular file";
    file.reset();
    const std::string message = "cannot open '" + path + "' for reading: " + why;
    raiseWarning(eSdifFileOpenWarning, eSdifLevelWarning, message.c_str(), nullptr, __FILE__,
                 __LINE__);
    return nullptr;
  }
  file->Mode = eReadFile;
  file->Seekable = true;
  // Taken once. Later bounds checks use this value, so data appended to the file afterwards is not
  // seen.
  file->Size = static_cast<long long>(status.st_size);
  unsigned char header[kHeaderSize];
  // Four bytes are judged first, so that a file of another kind gives null whatever its length. A
  // 10-byte file that does begin with the signature passes this test and is reported as a
  // truncated header below.
  if (file->Size < 4) return nullptr;
  readAt(*file, 0, header, 4);
  if (loadBigEndian32(header) != kFileSignature) return nullptr;
  if (file->Size < kHeaderSize) {
    badFormat(*file, file->Size,
              "truncated file header (" + std::to_string(file->Size) + " of 16 bytes)");
  }
  readAt(*file, 0, header, kHeaderSize);
  const int32_t headerSize = loadBigEndianInt32(header + 4);
  if (headerSize != 8) {
    badFormat(*file, 4, "file header size " + std::to_string(headerSize) + " instead of 8");
  }
  const int32_t version = loadBigEndianInt32(header + 8);
  if (version != kFormatVersion) {
    badFormat(*file, 8, "unsupported format version " + std::to_string(version));
  }
  readHeaderChunks(*file, tables, declarations);
  // The header walk has read the beginning of the first frame, so the stream is put back to where
  // that frame starts.
  seekTo(*file, file->FirstFramePos);
  return file;
}

std::unique_ptr<SdifFileT> openForWriting(const std::string& path, SdifSelectionT selection,
                                          const std::vector<SDIFNameValueTable>& tables,
                                          const std::vector<TypeDeclaration>& declarations) {
  FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) {
    const std::string message = "cannot open '" + path + "' for writing: " + systemError();
    raiseWarning(eSdifFileOpenWarning, eSdifLevelWarning, message.c_str(), nullptr, __FILE__,
                 __LINE__);
    return nullptr;
  }
  return startWriting(stream, path, std::move(selection), tables, declarations);
}

std::unique_ptr<SdifFileT> startWriting(FILE* stream, const std::string& name,
                                        SdifSelectionT selection,
                                        const std::vector<SDIFNameValueTable>& tables,
                                        const std::vector<TypeDeclaration>& declarations) {
  auto file = std::make_unique<SdifFileT>();
  file->Name = name;
  file->Selection = std::move(selection);
  // From here the record owns the stream, and an exception raised further down closes it through
  // the destructor.
  file->Stream = stream;
  file->Mode = eWriteFile;
  struct stat status;
  file->Seekable = fstat(fileno(file->Stream), &status) == 0 && S_ISREG(status.st_mode);
  // The header and all chunks are gathered in memory and written in one go. Their total length
  // then gives FirstFramePos without asking the stream, which also works for a pipe. With no
  // tables and no declarations it is 16.
  std::vector<unsigned char> out;
  appendHeader(out);
  for (const SDIFNameValueTable& table : tables) {
    const std::string text = encodeNameValueText(table);
    SDIFFrame frame;
    frame.SetHeader(kNameValueSignature, table.GetStreamID(), 0.0);
    // The text is laid out as one column with a row for each byte, the shape chunkTexts turns back
    // into a string.
    SDIFMatrix matrix(kNameValueSignature, static_cast<int>(text.size()), 1, eText);
    std::memcpy(matrix.GetData(), text.data(), text.size());
    frame.AddMatrix(matrix);
    const std::vector<unsigned char> bytes = encodeFrame(frame);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  if (!declarations.empty()) appendTextChunk(out, kTypesSignature, encodeTypesText(declarations));
  writeAll(*file, out.data(), out.size());
  file->FirstFramePos = static_cast<long long>(out.size());
  return file;
}

// Reads headers only, checking each against the bytes left before relying on it, and leaves the
// stream just after the last header read. `layout` is filled along the way, so its contents are
// usable only after a return of true. Passing next() of one layout as `pos` walks the file frame
// by frame.
bool readFrameLayout(SdifFileT& file, long long pos, FrameLayout& layout) {
  while (pos < file.Size) {
    if (file.Size - pos < 8) {
      badFormat(file, pos,
                "truncated frame header (" + std::to_string(file.Size - pos) + " bytes left)");
    }
    unsigned char head[24];
    readAt(file, pos, head, 8);
    const SdifSignature signature = loadBigEndian32(head);
    const int32_t size = loadBigEndianInt32(head + 4);
    // Counted from after the size field, the same point from which the size itself counts.
    const long long left = file.Size - pos - 8;
    if (isInformational(signature)) {
      if (size < 0 || size > left) {
        badFormat(file, pos + 4,
                  SdifSignatureToString(signature) + " chunk size " + std::to_string(size) +
                      " runs past the end of the file");
      }
      pos += 8 + size;
      continue;
    }
    // A frame's type is four printable characters: a frame whose signature was overwritten
    // (zero bytes) is damage, not a frame of another type to pass over.
    for (int i = 0; i < 4; ++i) {
      if (head[i] < 0x20 || head[i] > 0x7E) {
        badFormat(file, pos,
                  "the frame signature holds the byte " + std::to_string(head[i]) +
                      ", which no frame type has");
      }
    }
    // The size covers 8 bytes of time, 4 of stream id and 4 of matrix count, so 16 is the size of
    // a frame without matrices.
    if (size < 16) {
      badFormat(file, pos + 4,
                "frame size " + std::to_string(size) +
                    " is smaller than its time, stream id and matrix count");
    }
    if (size > left) {
      badFormat(file, pos + 4,
                "frame of " + std::to_string(size) + " bytes runs past the end of the file (" +
                    std::to_string(left) + " bytes left)");
    }
    // The first 8 bytes are already in `head`; these 16 complete it, with the time at 8, the
    // stream id at 16 and the count at 20.
    readAt(file, pos + 8, head + 8, 16);
    const int32_t count = loadBigEndianInt32(head + 20);
    if (count < 0 || count > (size - 16) / 16) {
      badFormat(file, pos + 20,
                "matrix count " + std::to_string(count) + " does not fit the frame size " +
                    std::to_string(size));
    }
    layout.pos = pos;
    layout.signature = signature;
    layout.size = size;
    layout.time = loadBigEndianFloat64(head + 8);
    layout.streamID = loadBigEndian32(head + 16);
    // Cleared because callers may pass the same layout again for the next frame. The count was
    // bounded above, so the reservation stays in proportion to the frame's size.
    layout.matrices.clear();
    layout.matrices.reserve(static_cast<size_t>(count));
    const long long end = pos + 8 + size;
    // Example: a frame with one 3 x 4 matrix of 4-byte elements has size 16 + 16 + 48 = 80. `off`
    // starts at pos + 24, moves by 16 + 48 to pos + 88, and meets `end`, which is pos + 8 + 80.
    long long off = pos + 24;
    for (int32_t i = 0; i < count; ++i) {
      if (end - off < 16) {
        badFormat(file, off, "header of matrix " + std::to_string(i) + " runs past the frame end");
      }
      unsigned char matrixHead[16];
      readAt(file, off, matrixHead, 16);
      MatrixLayout matrix;
      matrix.signature = loadBigEndian32(matrixHead);
      const int32_t type = loadBigEndianInt32(matrixHead + 4);
      const int32_t rows = loadBigEndianInt32(matrixHead + 8);
      const int32_t columns = loadBigEndianInt32(matrixHead + 12);
      if (!SdifDataTypeKnown(type)) {
        badFormat(file, off + 4, "unknown matrix data type " + std::to_string(type));
      }
      if (rows < 0 || columns < 0) {
        badFormat(file, off + 8,
                  "negative matrix size " + std::to_string(rows) + " x " + std::to_string(columns));
      }
      matrix.type = static_cast<SdifDataTypeET>(type);
      // Rows without a column hold nothing: such a matrix reads as empty, so that a reader
      // walking its rows is not sent through up to 2^31 of them.
      matrix.rows = columns == 0 ? 0 : rows;
      matrix.columns = columns;
      const unsigned long long elements =
          static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(columns);
      const unsigned long long room = static_cast<unsigned long long>(end - off - 16);
      const unsigned long long elementSize = SdifSizeofDataType(matrix.type);
      // Dividing the room avoids a product that could overflow; the multiplication on the right is
      // reached only once the elements are known to fit. With 48 bytes of room and 4-byte
      // elements, 12 elements pass and 13 do not.
      if (elements > room / elementSize || elements * elementSize > SDIFMatrix::kMaxDataBytes) {
        badFormat(file, off + 8,
                  "matrix of " + std::to_string(rows) + " x " + std::to_string(columns) +
                      " elements runs past the end of its frame");
      }
      matrix.dataBytes = elements * elementSize;
      matrix.dataPos = off + 16;
      const unsigned long long padded = paddedSize(matrix.dataBytes);
      // The data may fit while its padding does not, so the padded length is checked separately
      // before `off` moves by it.
      if (padded > room) {
        badFormat(file, off + 8,
                  "padding of matrix " + std::to_string(i) + " runs past the end of its frame");
      }
      layout.matrices.push_back(matrix);
      off += 16 + static_cast<long long>(padded);
    }
    // An exact match ensures that next() and the end of the last matrix are the same position.
    if (off != end) {
      badFormat(file, pos + 4,
                "frame size " + std::to_string(size) + " disagrees with its matrices (" +
                    std::to_string(off - pos - 8) + " bytes)");
    }
    return true;
  }
  return false;
}

void readMatrix(SdifFileT& file, const MatrixLayout& layout, SDIFMatrix& matrix) {
  // Init comes first because it sets the size of the buffer that readAt then fills. The data
  // arrives in file byte order and is converted in place, element by element.
  matrix.Init(layout.signature, layout.rows, layout.columns, layout.type);
  readAt(file, layout.dataPos, matrix.GetData(), matrix.GetDataSize());
  const size_t elementSize = SdifSizeofDataType(layout.type);
  swapToFromBigEndian(matrix.GetData(), matrix.GetDataSize() / elementSize, elementSize);
}

// Handles three cases: going over the first frame, appending after a rewind, and plain appending.
// AtEnd spares a seek in the last case, which is what lets streams that cannot be positioned be
// written.
void writeFrameBytes(SdifFileT& file, const std::vector<unsigned char>& bytes) {
  if (file.Mode != eWriteFile || file.Stream == nullptr) {
    throw SDIFFileError("'" + file.Name + "' is not open for writing", __FILE__, __LINE__);
  }
  if (file.RewritePending && file.FirstFrameSize >= 0) {
    // Cleared before the size check, so a refused frame uses up the rewrite. AtEnd is still false
    // then, and the next frame goes to the end of the file.
    file.RewritePending = false;
    if (static_cast<long long>(bytes.size()) != file.FirstFrameSize) {
      throw SDIFFrameHeaderSizeError("the first frame of '" + file.Name + "' holds " +
                                         std::to_string(file.FirstFrameSize) +
                                         " bytes; a frame of " + std::to_string(bytes.size()) +
                                         " bytes cannot be written over it",
                                     file.Name, file.FirstFramePos, __FILE__, __LINE__);
    }
    seekTo(file, file.FirstFramePos);
    // Set before writing, so that if the write or the seek after it fails, a later call moves to
    // the end first.
    file.AtEnd = false;
    writeAll(file, bytes.data(), bytes.size());
    if (fseeko(file.Stream, 0, SEEK_END) != 0) {
      throw SDIFFileError("cannot move to the end of '" + file.Name + "': " + systemError(),
                          __FILE__, __LINE__);
    }
    file.AtEnd = true;
    return;
  }
  // Also reached when a rewind came before any frame was written: there is nothing to go over, so
  // the frame is appended and becomes the first one.
  file.RewritePending = false;
  if (!file.AtEnd) {
    if (fseeko(file.Stream, 0, SEEK_END) != 0) {
      throw SDIFFileError("cannot move to the end of '" + file.Name + "': " + systemError(),
                          __FILE__, __LINE__);
    }
    file.AtEnd = true;
  }
  writeAll(file, bytes.data(), bytes.size());
  // Recorded only once the write has succeeded, and kept from then on as the size that a rewrite
  // has to match.
  if (file.FirstFrameSize < 0) file.FirstFrameSize = static_cast<long long>(bytes.size());
}

// Leaves the flags untouched when it returns false, so writing goes on as before. The rewrite
// itself takes place in the next writeFrameBytes, which seeks again.
bool rewindForWriting(SdifFileT& file) {
  if (file.Mode != eWriteFile || file.Stream == nullptr || !file.Seekable) return false;
  if (fseeko(file.Stream, static_cast<off_t>(file.FirstFramePos), SEEK_SET) != 0) return false;
  file.AtEnd = false;
  file.RewritePending = true;
  return true;
}

void closeFile(SdifFileT& file) {
  if (file.Stream == nullptr) return;
  // Buffered data may reach the disk only now, so a full disk can show up here first. ferror also
  // catches a failure left over from an earlier write.
  const bool flushed = std::fflush(file.Stream) == 0 && !std::ferror(file.Stream);
  // Saved before fclose, which may change errno.
  const std::string flushError = flushed ? std::string() : systemError();
  const bool closed = std::fclose(file.Stream) == 0;
  // fclose ends the use of the stream even when it fails, so the pointer is cleared before
  // anything is raised. A second call then returns at once.
  file.Stream = nullptr;
  const SdifFileModeE mode = file.Mode;
  file.Mode = eSdifFileClosed;
  // Failures matter only for written data; a file opened for reading closes without a report.
  if (mode == eWriteFile && (!flushed || !closed)) {
    const std::string reason = flushed ? systemError() : flushError;
    throw SDIFWriteError("cannot finish writing '" + file.Name + "': " + reason, reason, __FILE__,
                         __LINE__);
  }
}

}  // namespace detail
}  // namespace Dorsa
