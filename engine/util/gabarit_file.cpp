/*
 * Writes amplitude frames to an SDIF file, one per call. The public overloads differ only in the
 * container of values and pass through one template, which tests whether the entity is open: if
 * not, the file is set up and its header written first. The caller's frame object carries state
 * from call to call, since its two matrices stay in place and only the time and the data matrix
 * change.
 */
#include "engine/util/gabarit_file.h"

#include "engine/core/input_files.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "sdif/data_type.h"
#include "sdif/matrix.h"

namespace trv_2_99_115 {

namespace {

// The frame index of the 1GB1 matrix in the prepared data frame (after IGBF).
constexpr int kDataMatrix = 1;

// Declares the types, opens the file, writes the header frame and prepares `frame` for the data
// frames of n values each.
void startFile(Dorsa::SDIFEntity& entity, const char* fileName, Dorsa::SDIFFrame& frame,
               double sampleRate, int n) {
  entity.AddMatrixType("IGBG", "gabmode,samplerate,nchannels,fftsize,numframes");
  entity.AddMatrixType("IGBF", "windowsize,framesize");
  entity.AddFrameType("IGBG", "IGBG gabaritinfo");
  entity.AddMatrixType("1GB1", "amplitude");
  entity.AddFrameType("1GB1", "IGBF frameinfo; 1GB1 fftdata");
  // Checked before OpenWrite, so a name refused here is not opened for writing. A null name goes
  // straight to the fatal message, with an empty name.
  if (fileName != nullptr) refuseOutputOverInput(fileName);
  if (fileName == nullptr || !entity.OpenWrite(fileName)) {
    fatalMessage(getMessage("util:gabaritopenerror"), fileName != nullptr ? fileName : "");
  }

  frame.ClearData();
  frame.SetHeader("IGBG", 0, -1.0);
  frame.AddMatrix(Dorsa::SDIFMatrix("IGBG", 1, 5, eFloat8));
  Dorsa::SDIFMatrix& info = frame.GetMatrix(0);
  info.Set(0, 0, 1.0);
  info.Set(0, 1, sampleRate);
  info.Set(0, 2, 1);
  // A real FFT of even size N has N/2 + 1 bins, so n bins give N = 2n - 2: 513 values are recorded
  // as 1024.
  info.Set(0, 3, 2.0 * n - 2.0);
  info.Set(0, 4, -1);
  entity.WriteFrame(frame);

  // The header frame must be written before this point, because the same frame object is now
  // emptied and rebuilt for the data frames.
  frame.ClearData();
  frame.SetHeader("1GB1", 0, -1.0);
  frame.AddMatrix(Dorsa::SDIFMatrix("IGBF", 1, 2, eUInt4));
  Dorsa::SDIFMatrix& sizes = frame.GetMatrix(0);
  sizes.Set(0, 0, -1);  // stored modulo 2^32: no window or frame size given
  sizes.Set(0, 1, -1);
  frame.AddMatrix(Dorsa::SDIFMatrix("1GB1", n, 1, eFloat8));
}

template <class Values>
void writeFrame(Dorsa::SDIFEntity& entity, const char* fileName, Dorsa::SDIFFrame& frame,
                double sampleRate, double time, const Values& values) {
  const int n = values.size();
  if (!entity.IsOpen()) startFile(entity, fileName, frame, sampleRate, n);
  frame.SetTime(time);
  Dorsa::SDIFMatrix& data = frame.GetMatrix(kDataMatrix);
  // The row count follows the n of each call, while the fftsize in the header stays that of the
  // first.
  data.Resize(n, 1);
  for (int i = 0; i < n; ++i) data.Set(i, 0, static_cast<double>(values[i]));
  entity.WriteFrame(frame);
}

}  // namespace

void writeGabaritFrame(Dorsa::SDIFEntity& entity, const char* fileName, Dorsa::SDIFFrame& frame,
                       double sampleRate, double time, const kelvo::KelvoVectorDC<double>& values) {
  writeFrame(entity, fileName, frame, sampleRate, time, values);
}

void writeGabaritFrame(Dorsa::SDIFEntity& entity, const char* fileName, Dorsa::SDIFFrame& frame,
                       double sampleRate, double time, const kelvo::KelvoVectorDC<float>& values) {
  writeFrame(entity, fileName, frame, sampleRate, time, values);
}

void writeGabaritFrame(Dorsa::SDIFEntity& entity, const char* fileName, Dorsa::SDIFFrame& frame,
                       double sampleRate, double time, const kelvo::KelvoVectorDC<int>& values) {
  writeFrame(entity, fileName, frame, sampleRate, time, values);
}

void writeGabaritFrame(Dorsa::SDIFEntity& entity, const char* fileName, Dorsa::SDIFFrame& frame,
                       double sampleRate, double time,
                       const kelvo::Container::VectorSlice<float>& values) {
  writeFrame(entity, fileName, frame, sampleRate, time, values);
}

}  // namespace trv_2_99_115
