#pragma once

#include <deque>
#include <vector>

#include "engine/graph/frame_header.h"
#include "engine/io/ocanal_data.h"
#include "engine/util/parameter_handler.h"

namespace trv_2_99_115 {

// F0 estimates: text or binary rows, or SDIF 1FQ0 frames of 1 to 4 columns.
class Ocanal_Data_F0 : public Ocanal_Data {
 public:
  Ocanal_Data_F0(P_handle* handle, int channel, const DataOutputSettings& settings);
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int fct_run() override;
  int getNB(const DataFrame& frame) override;

  int omittedColumns = 0;  // 1FQ0 columns left out at the right
};

// Formants: rows, or SDIF 1REB frames with 1RES (frequency, amplitude, pi x bandwidth, 0) and
// 1CHA. Only whole three-float records are read.
class Ocanal_Data_Formant : public Ocanal_Data {
 public:
  Ocanal_Data_Formant(P_handle* handle, int channel, const DataOutputSettings& settings);
  DataFrame* connect(DataFrame* in) override;
  int fct_run() override;
  int getNB(const DataFrame& frame) override;
};

// Spectral peaks: rows, or SDIF 1PIC frames. Under a row limit the loudest peaks are kept and
// written in ascending frequency.
class Ocanal_Data_Ampfreq : public Ocanal_Data {
 public:
  Ocanal_Data_Ampfreq(P_handle* handle, int channel, const DataOutputSettings& settings);
  DataFrame* connect(DataFrame* in) override;
  int fct_run() override;
  void selectRows() override;
  void orderRows() override;
  int getNB(const DataFrame& frame) override;

  float binWidth = 0.0f;
};

// Amplitude/phase spectra, one row per bin, with the instantaneous frequency from the phase
// advance when a frequency column asks for it. No SDIF form.
class Ocanal_Data_Ampphase : public Ocanal_Data {
 public:
  Ocanal_Data_Ampphase(P_handle* handle, int channel, const DataOutputSettings& settings);
  DataFrame* connect(DataFrame* in) override;
  int fct_run() override;

  std::vector<float> previousPhases;  // one per bin; grows with the frame
  bool needsFrequency = false;
  // Complex frames (real and imaginary parts) are written as their amplitude and phase.
  bool readsComplex = false;

 protected:
  // For a subclass that also writes SDIF.
  Ocanal_Data_Ampphase(P_handle* handle, int channel, const DataOutputSettings& settings,
                       bool sdifSupported);
};

// Mask-analysis peaks with their perceptual features: rows, or SDIF 1PIC frames with XPER.
// Under a row limit the heaviest records are kept.
class Ocanal_Data_Mask : public Ocanal_Data {
 public:
  Ocanal_Data_Mask(P_handle* handle, int channel, const DataOutputSettings& settings);
  DataFrame* connect(DataFrame* in) override;
  int fct_run() override;
  void selectRows() override;
  void orderRows() override;

  float binWidth = 0.0f;
};

// Transients as SDIF 1MRK markers (modes 1 and 5), or spectral-difference onsets (mode 2).
class Ocanal_Data_Transient : public Ocanal_Data {
 public:
  static constexpr int kHistory = 10;

  Ocanal_Data_Transient(P_handle* handle, int channel, const DataOutputSettings& settings);
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int fct_run() override;

  std::vector<float> beforeSum;
  std::vector<float> afterSum;
  std::vector<std::vector<float>> spectrumHistory;
  int historyPos = 0;
  float prevDistance = 0.0f;
  float prevPrevDistance = 0.0f;
  int markerId = 0;
  std::vector<float> historyTimes;
  float lastSpecInfo[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  ParameterHandler minAmplitude;
  int transientMode = 0;
  int distanceDirection = 1;

 private:
  void markers(DataFrame& in);
  void spectralDifference(DataFrame& in);
  std::unique_ptr<Dorsa::SDIFFrame> takeRecycled();
};

// The voiced/unvoiced boundary frequency as SDIF 1VUV frames, for values >= 0.
class Ocanal_Data_Vuf : public Ocanal_Data {
 public:
  Ocanal_Data_Vuf(P_handle* handle, int channel, const DataOutputSettings& settings);
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int fct_run() override;
};

// Glottal parameters as SDIF XGLO frames, per frame or per glottal cycle after the Rd
// candidate selection.
class Ocanal_Data_Glottis : public Ocanal_Data {
 public:
  Ocanal_Data_Glottis(P_handle* handle, int channel, const DataOutputSettings& settings);
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int fct_run() override;
  // Writes the candidates still pending, then the base finish.
  void finish() override;

  void writeCandidate(double time, const ExtendedHeaderInfo& info);
  void selectRdCandidates(const ExtendedHeaderInfo& candidate, double releaseTime,
                          std::deque<ExtendedHeaderInfo>& released);

  bool candidateMode = false;
  std::deque<ExtendedHeaderInfo> pending;   // latest closure instant at the front
  std::deque<ExtendedHeaderInfo> released;  // earliest at the back
};

}  // namespace trv_2_99_115
