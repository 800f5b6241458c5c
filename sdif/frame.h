// Dorsa::SDIFFrame: one SDIF frame, a header (signature, stream id, time) and its matrices in
// order. Matrices are held individually, so a reference from GetMatrix stays valid while further
// matrices are added.
#ifndef SDIF_FRAME_H
#define SDIF_FRAME_H

#include <memory>
#include <string>
#include <vector>

#include "sdif/matrix.h"
#include "sdif/signature.h"

namespace Dorsa {

class SDIFEntity;

class SDIFFrame {
 public:
  SDIFFrame() = default;
  SDIFFrame(const SDIFFrame& other);
  SDIFFrame& operator=(const SDIFFrame& other);
  SDIFFrame(SDIFFrame&&) noexcept = default;
  SDIFFrame& operator=(SDIFFrame&&) noexcept = default;
  ~SDIFFrame() = default;

  // Removes every matrix and resets the header to signature 0, stream 0, time 0.
  void ClearData();

  void SetHeader(SdifSignature signature, SdifUInt4 streamID, SdifFloat8 time);
  // `signature` must have exactly four characters (SDIFException otherwise).
  void SetHeader(const std::string& signature, SdifUInt4 streamID, SdifFloat8 time);
  void SetSignature(SdifSignature signature) { mSignature = signature; }
  void SetSignature(const std::string& signature);
  void SetStreamID(SdifUInt4 streamID) { mStreamID = streamID; }
  void SetTime(SdifFloat8 time) { mTime = time; }

  SdifSignature GetSignature() const { return mSignature; }
  std::string GetStringSignature() const { return SdifSignatureToString(mSignature); }
  SdifUInt4 GetStreamID() const { return mStreamID; }
  SdifFloat8 GetTime() const { return mTime; }
  int GetNbMatrix() const { return static_cast<int>(mMatrices.size()); }

  // Appends a copy of `matrix`.
  void AddMatrix(const SDIFMatrix& matrix);
  // Sets the matrix count: extra matrices are removed, new ones are empty 0 x 0 float4 matrices
  // with signature 0 (to be set up in place through GetMatrix).
  void Resize(int count);

  // The matrix at a position (matrices in the order added or read); raises
  // SDIFMatrixNotAvailable outside 0 .. GetNbMatrix() - 1.
  SDIFMatrix& GetMatrix(int index);
  const SDIFMatrix& GetMatrix(int index) const;
  // The first matrix of a signature; raises SDIFMatrixNotAvailable when the frame has none.
  SDIFMatrix& GetMatrix(const std::string& signature);
  const SDIFMatrix& GetMatrix(const std::string& signature) const;
  SDIFMatrix& GetMatrixWithSig(SdifSignature signature);
  const SDIFMatrix& GetMatrixWithSig(SdifSignature signature) const;
  bool MatrixExists(SdifSignature signature) const;
  // False for a text that is not exactly four characters long.
  bool MatrixExists(const std::string& signature) const;

  // Writes the frame with entity.WriteFrame; returns the bytes written.
  int Write(SDIFEntity& entity) const;

 private:
  const SDIFMatrix* find(SdifSignature signature) const;

  SdifSignature mSignature = 0;
  SdifUInt4 mStreamID = 0;
  SdifFloat8 mTime = 0.0;
  std::vector<std::unique_ptr<SDIFMatrix>> mMatrices;
};

}  // namespace Dorsa

#endif  // SDIF_FRAME_H
