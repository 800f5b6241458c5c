#pragma once

#include <cstdint>
#include <vector>

#include "engine/io/ocanal_data_writers.h"
#include "sdif/frame.h"

namespace trv_2_99_115 {

class DataFrameAna;

// The whole-frame output of an analysis: one row per bin of the chosen columns in the text and
// binary forms (real and imaginary parts by default), one record per frame in the binary
// gabarit form, and in the SDIF form one gabarit file: an IGBG header frame with the stream map,
// then one 1GBn frame per channel and analysis frame. Gabarit mode 7 writes every per-frame
// analysis result (header, extended header, analysis vectors) so that a later run can read the
// frames back and resynthesise them without analysing the sound again.
class Ocanal_Data_Complex : public Ocanal_Data_Ampphase {
 public:
  Ocanal_Data_Complex(P_handle* handle, int channel, const DataOutputSettings& settings);

  DataFrame* connect(DataFrame* in) override;
  int fct_run() override;
  // The last channel puts the number of frames it wrote into the header frame, then the base
  // closes the shared file.
  void finish() override;

  // Fills the channel frame from the current input frame and writes it.
  int run_oca_data_complex_sdif();
  // The text, binary and binary gabarit forms of the current input frame: its spectrum unpacked
  // in place to complex bins, then the bin rows or the gabarit record.
  int run_oca_data_complex();

  unsigned sdifCalls = 0;  // writer calls, the failed ones included
  int bins = 0;            // bins of the frames, fixed at connect
  Dorsa::SDIFFrame headerFrame;
  Dorsa::SDIFFrame coefficientFrame;  // envelope files: 1ARA, 1CEC or XLSF
  int envelopeKind = 0;               // envelope files: 2 AR, 3 cepstrum, 4 LSF
  std::vector<float> sdifPhases;      // previous phase per bin (mode 4 without frequencies)
  std::vector<float> floatScratch;
  std::vector<double> doubleScratch;
  std::vector<int> intScratch;
  std::vector<std::uint8_t> byteScratch;
  bool amplitudeColumns = false;  // a column of amplitude, amplitude in dB or 8-bit level
  // The binary gabarit record, sized at the first frame (count -1: the mode writes none).
  int gabaritCount = 0;
  int gabaritElementSize = 0;
  std::vector<unsigned char> gabaritRecord;

 private:
  void writeFileHeader(const DataFrame& in);
  void writeGlobalInfo();
  void openAndWriteHeader(int channels, SdifUInt4 stream);
  void writeAverageHeader(double rate, int channels);
  void writeEnvelopeHeader(double rate, int channels);
  void fillEnvelope(const DataFrame& in);
  void prepareChannelFrame();
  void fillSpectrum(const DataFrame& in);
  void fillFullFrame(DataFrame& in);
  // The number of envelope coefficients the coefficient column may write.
  static int textFormCoefficients(DataFrame& in);
  float textFormBinStep(const DataFrame& in, int nb) const;
  float textFormPhaseFactor(const DataFrame& in) const;
  float textFormFrequency(const DataFrame& in, int k, float re, float im, float factor,
                          float binStep);
  void writeComplexRows(DataFrame& in, int nb, int coefficients);
  void writeGabaritRecord(DataFrame& in, int nb);
};

// The 8-bit level of a power: 10 log10(power) in dB mapped from -116..0 dB onto 0..255, by a
// polynomial approximation of log2.
std::uint8_t powerToLevelByte(float power);

}  // namespace trv_2_99_115
