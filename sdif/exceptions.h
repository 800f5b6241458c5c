// The exceptions of the SDIF layer. Every failure of the layer is a Dorsa::SDIFException or one
// of its subclasses; the classes below classify them:
//
//   SDIFException
//     SDIFFileError                 opening, reading and writing files
//       SDIFWriteError              a write that failed (a full disk, a file-size limit)
//       SDIFReading                 reading a file
//         SDIFEof                   a read at the end of the file
//         SDIFBadFormat             malformed file content (file name and byte offset given)
//       SDIFAsciiChunkError         malformed name-value or type-declaration text
//         SDIFUnDefined             a declaration keyword the layer does not know
//     SDIFSelectionError            a selection text the layer does not accept
//     SDIFMatrixDataError           matrix contents
//       SDIFArrayPosition           a row or column outside the matrix
//       SDIFMatrixNotAvailable      a frame without the requested matrix
//     SDIFFrameDataError            frame contents
//       SDIFFrameHeaderSizeError    a frame too large for its header, or a rewrite of another size
#ifndef SDIF_EXCEPTIONS_H
#define SDIF_EXCEPTIONS_H

#include <exception>
#include <string>
#include <utility>

struct SdifFileT;

namespace Dorsa {

class SDIFException : public std::exception {
 public:
  // A failure described by its text alone; `sourceFile` and `sourceLine` locate the code that
  // raised it.
  explicit SDIFException(const std::string& message, const char* sourceFile = "",
                         int sourceLine = 0);
  // A failure of the given level and error number concerning an open SDIF file (may be null).
  SDIFException(int level, const std::string& message, const SdifFileT* file, int errorNumber,
                const char* sourceFile, int sourceLine);
  // A failure at a byte offset of a named file (offset -1 when no position applies).
  SDIFException(const std::string& message, const std::string& fileName, long long offset,
                const char* sourceFile, int sourceLine);
  ~SDIFException() override = default;

  // The full description: the text, then the file name and the byte offset when known.
  const char* what() const noexcept override { return mWhat.c_str(); }
  // The text alone.
  const std::string& GetMessage() const { return mMessage; }
  // The SDIF file concerned; empty when none.
  const std::string& GetFileName() const { return mFileName; }
  // The byte offset in that file; -1 when none.
  long long GetOffset() const { return mOffset; }
  int GetLevel() const { return mLevel; }
  int GetErrorNumber() const { return mErrorNumber; }
  const std::string& GetSourceFile() const { return mSourceFile; }
  int GetSourceLine() const { return mSourceLine; }
  // Writes "Exception: " and the text, then the source file and line when known, to the
  // standard error stream.
  void ErrorMessage() const;

 private:
  void compose();

  std::string mMessage;
  std::string mFileName;
  long long mOffset = -1;
  int mLevel = 1;
  int mErrorNumber = 0;
  std::string mSourceFile;
  int mSourceLine = 0;
  std::string mWhat;
};

#define SDIF_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {               \
   public:                                 \
    using Base::Base;                      \
  };

SDIF_DECLARE_EXCEPTION(SDIFFileError, SDIFException)
SDIF_DECLARE_EXCEPTION(SDIFReading, SDIFFileError)
SDIF_DECLARE_EXCEPTION(SDIFEof, SDIFReading)
SDIF_DECLARE_EXCEPTION(SDIFBadFormat, SDIFReading)
SDIF_DECLARE_EXCEPTION(SDIFAsciiChunkError, SDIFFileError)
SDIF_DECLARE_EXCEPTION(SDIFUnDefined, SDIFAsciiChunkError)
SDIF_DECLARE_EXCEPTION(SDIFSelectionError, SDIFException)
SDIF_DECLARE_EXCEPTION(SDIFMatrixDataError, SDIFException)
SDIF_DECLARE_EXCEPTION(SDIFArrayPosition, SDIFMatrixDataError)
SDIF_DECLARE_EXCEPTION(SDIFMatrixNotAvailable, SDIFMatrixDataError)
SDIF_DECLARE_EXCEPTION(SDIFFrameDataError, SDIFException)
SDIF_DECLARE_EXCEPTION(SDIFFrameHeaderSizeError, SDIFFrameDataError)

#undef SDIF_DECLARE_EXCEPTION

class SDIFWriteError : public SDIFFileError {
 public:
  // `reason`: the system's reason ("No space left on device").
  SDIFWriteError(const std::string& message, std::string reason, const char* sourceFile,
                 int sourceLine)
      : SDIFFileError(message, sourceFile, sourceLine), mReason(std::move(reason)) {}
  const std::string& GetReason() const { return mReason; }

 private:
  std::string mReason;
};

}  // namespace Dorsa

#endif  // SDIF_EXCEPTIONS_H
