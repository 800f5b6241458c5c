/*
 * Builds the text of the layer's exceptions once, at construction: each constructor stores its
 * details and then calls compose, which joins message, file name and byte offset into mWhat.
 * ErrorMessage prints that text, followed by the source position when one is known.
 */
#include "sdif/exceptions.h"

#include <cstdio>

#include "sdif/file.h"

namespace Dorsa {

namespace {

// Keeps only the last component of a source path, so messages do not carry build directories.
std::string baseName(const char* path) {
  // A null path yields an empty name, which makes ErrorMessage leave out the source lines.
  if (path == nullptr) return std::string();
  const std::string text(path);
  const size_t slash = text.find_last_of('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

SDIFException::SDIFException(const std::string& message, const char* sourceFile, int sourceLine)
    : mMessage(message), mSourceFile(baseName(sourceFile)), mSourceLine(sourceLine) {
  compose();
}

SDIFException::SDIFException(int level, const std::string& message, const SdifFileT* file,
                             int errorNumber, const char* sourceFile, int sourceLine)
    : mMessage(message),
      mFileName(file != nullptr ? file->Name : std::string()),
      mLevel(level),
      mErrorNumber(errorNumber),
      mSourceFile(baseName(sourceFile)),
      mSourceLine(sourceLine) {
  compose();
}

SDIFException::SDIFException(const std::string& message, const std::string& fileName,
                             long long offset, const char* sourceFile, int sourceLine)
    : mMessage(message),
      mFileName(fileName),
      mOffset(offset),
      mSourceFile(baseName(sourceFile)),
      mSourceLine(sourceLine) {
  compose();
}

// A negative offset means that none is known. "bad frame\n" with file a.sdif and offset 12 becomes
// "bad frame [file 'a.sdif', byte offset 12]"; with neither detail the message stays as given,
// trailing newline included.
void SDIFException::compose() {
  mWhat = mMessage;
  if (mFileName.empty() && mOffset < 0) return;
  while (!mWhat.empty() && (mWhat.back() == '\n' || mWhat.back() == ' ')) mWhat.pop_back();
  mWhat += " [";
  if (!mFileName.empty()) mWhat += "file '" + mFileName + "'";
  if (mOffset >= 0) {
    if (!mFileName.empty()) mWhat += ", ";
    mWhat += "byte offset " + std::to_string(mOffset);
  }
  mWhat += "]";
}

void SDIFException::ErrorMessage() const {
  std::fprintf(stderr, "Exception: %s\n", mWhat.c_str());
  if (!mSourceFile.empty()) {
    std::fprintf(stderr, "Source file : %s\nat line : %d\n", mSourceFile.c_str(), mSourceLine);
  }
  std::fflush(stderr);
}

}  // namespace Dorsa
