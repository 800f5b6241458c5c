/*
 * Keeps a frame's header and its matrices, and looks matrices up by position or by signature. Each
 * matrix is an object of its own owned by the frame, so copying a frame or adding a matrix copies
 * the data. The lookups by signature meet in find, and the non-const getters go through the const
 * ones, so the checks and error texts exist once.
 */
#include "sdif/frame.h"

#include "sdif/entity.h"
#include "sdif/exceptions.h"

namespace Dorsa {

// Copies the matrices themselves, not the pointers, so changes to one frame do not show in the
// other.
SDIFFrame::SDIFFrame(const SDIFFrame& other)
    : mSignature(other.mSignature), mStreamID(other.mStreamID), mTime(other.mTime) {
  mMatrices.reserve(other.mMatrices.size());
  for (const auto& matrix : other.mMatrices)
    mMatrices.push_back(std::make_unique<SDIFMatrix>(*matrix));
}

SDIFFrame& SDIFFrame::operator=(const SDIFFrame& other) {
  if (this != &other) {
    // The copy is completed before this frame is touched; if copying raises, the old contents
    // remain.
    SDIFFrame copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void SDIFFrame::ClearData() {
  mMatrices.clear();
  mSignature = 0;
  mStreamID = 0;
  mTime = 0.0;
}

void SDIFFrame::SetHeader(SdifSignature signature, SdifUInt4 streamID, SdifFloat8 time) {
  mSignature = signature;
  mStreamID = streamID;
  mTime = time;
}

void SDIFFrame::SetHeader(const std::string& signature, SdifUInt4 streamID, SdifFloat8 time) {
  // The text is converted before the other overload runs, so a conversion that raises leaves all
  // three header fields as they were.
  SetHeader(detail::signatureFromText(signature, "frame signature"), streamID, time);
}

void SDIFFrame::SetSignature(const std::string& signature) {
  mSignature = detail::signatureFromText(signature, "frame signature");
}

void SDIFFrame::AddMatrix(const SDIFMatrix& matrix) {
  mMatrices.push_back(std::make_unique<SDIFMatrix>(matrix));
}

// Shrinking drops matrices from the end, and growing adds default ones. The matrices kept are not
// moved, so references to them stay valid.
void SDIFFrame::Resize(int count) {
  if (count < 0) {
    throw SDIFFrameDataError("negative matrix count " + std::to_string(count), __FILE__, __LINE__);
  }
  const size_t wanted = static_cast<size_t>(count);
  if (wanted < mMatrices.size()) mMatrices.resize(wanted);
  while (mMatrices.size() < wanted) mMatrices.push_back(std::make_unique<SDIFMatrix>());
}

SDIFMatrix& SDIFFrame::GetMatrix(int index) {
  // The cast only removes the const added on this line; the frame itself is not const here.
  return const_cast<SDIFMatrix&>(static_cast<const SDIFFrame&>(*this).GetMatrix(index));
}

const SDIFMatrix& SDIFFrame::GetMatrix(int index) const {
  // The negative test comes first, because a negative index cast to size_t would become a huge
  // number.
  if (index < 0 || static_cast<size_t>(index) >= mMatrices.size()) {
    throw SDIFMatrixNotAvailable("no matrix at position " + std::to_string(index) + " in frame " +
                                     GetStringSignature() + " of " +
                                     std::to_string(mMatrices.size()) + " matrices",
                                 __FILE__, __LINE__);
  }
  return *mMatrices[static_cast<size_t>(index)];
}

// Searches in frame order, so the first of several matrices with the same signature is found; the
// others can be reached by position.
const SDIFMatrix* SDIFFrame::find(SdifSignature signature) const {
  for (const auto& matrix : mMatrices) {
    if (matrix->GetSignature() == signature) return matrix.get();
  }
  return nullptr;
}

const SDIFMatrix& SDIFFrame::GetMatrixWithSig(SdifSignature signature) const {
  const SDIFMatrix* matrix = find(signature);
  if (matrix == nullptr) {
    throw SDIFMatrixNotAvailable(
        "no matrix " + SdifSignatureToString(signature) + " in frame " + GetStringSignature(),
        __FILE__, __LINE__);
  }
  return *matrix;
}

SDIFMatrix& SDIFFrame::GetMatrixWithSig(SdifSignature signature) {
  return const_cast<SDIFMatrix&>(static_cast<const SDIFFrame&>(*this).GetMatrixWithSig(signature));
}

const SDIFMatrix& SDIFFrame::GetMatrix(const std::string& signature) const {
  // A signature has four characters, so other lengths cannot match and are reported as a missing
  // matrix without being converted.
  if (signature.size() != 4) {
    throw SDIFMatrixNotAvailable("no matrix '" + signature + "' in frame " + GetStringSignature(),
                                 __FILE__, __LINE__);
  }
  return GetMatrixWithSig(SdifStringToSignature(signature));
}

SDIFMatrix& SDIFFrame::GetMatrix(const std::string& signature) {
  return const_cast<SDIFMatrix&>(static_cast<const SDIFFrame&>(*this).GetMatrix(signature));
}

bool SDIFFrame::MatrixExists(SdifSignature signature) const {
  return find(signature) != nullptr;
}

bool SDIFFrame::MatrixExists(const std::string& signature) const {
  // The length test runs first, so text of another length gives false instead of being converted.
  return signature.size() == 4 && MatrixExists(SdifStringToSignature(signature));
}

int SDIFFrame::Write(SDIFEntity& entity) const {
  return entity.WriteFrame(*this);
}

}  // namespace Dorsa
