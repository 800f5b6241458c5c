#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/filters/filtre_mode.h"
#include "sdif/selection.h"

namespace trv_2_99_115 {

// One break point of a template: frequency in Hz, linear amplitude, phase in radians.
struct GabaritPoint {
  double freq = 0.0;
  float amp = 0.0f;
  float phase = 0.0f;
};

// One template frame on the filter's bin grid: per bin an amplitude and a phase, interleaved in
// `values`; for a template with phases, in the next frame, the wrapped phase change from the
// current frame (`phaseStep`).
struct GabaritFrame {
  explicit GabaritFrame(int bins);
  float& amp(int k) { return values[2 * static_cast<std::size_t>(k)]; }
  float& phase(int k) { return values[2 * static_cast<std::size_t>(k) + 1]; }
  float amp(int k) const { return values[2 * static_cast<std::size_t>(k)]; }
  float phase(int k) const { return values[2 * static_cast<std::size_t>(k) + 1]; }

  int resampled = 0;
  int count = 0;
  std::vector<GabaritPoint> points;  // bins + 1
  std::vector<float> values;         // 2 x bins
  std::vector<float> phaseStep;      // bins
};

// Template kinds.
enum GabaritModeE : int {
  eGabAmplitude = 1,
  eGabPhase = 2,
  eGabAmpPhase = 3,
  eGabReplace = 6,
  eGabAverageDensity = 99,
  eGabCepstrum = 999,
  eGabAutoregressive = 9999,
};

// The spectral-template filter (kind 513, "gabarit"): time-ordered template frames read from a
// binary or SDIF template file, each brought onto the bin grid when read, interpolated at the
// frame time (amplitudes geometrically, phases linearly the short way) and applied to the
// spectrum in the filter's combine mode. Base of the template-driven filters.
class Gabarit_Filtre : public Module_Filtre_Mode {
 public:
  Gabarit_Filtre(const char* fileName, std::vector<float>* sharedTemplate,
                 std::uint8_t* sharedPhaseFlag, bool apply, int combine, bool readTemplateHeader,
                 bool mayGoBack, P_handle* handle, bool extrapolate, bool transparent, int channel,
                 int inputIndex, int kindCode);
  ~Gabarit_Filtre() override;

  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int run_ad() override;
  // Whether bin k is left as it is (the break-point filter's transparent level).
  virtual bool transparentBin(int /*k*/) const { return false; }
  int fct_init() override;
  int fct_read() override;
  int fct_copy() override;
  int fct_interpol() override;
  bool do_fseek(long pos, double time) override;

  // Brings `count` sorted break points onto the bin grid of `target` (n bins up to the Nyquist
  // frequency `nyquistFreq`); returns 1.
  int resampleTemplate(const GabaritPoint* source, int count, GabaritFrame& target,
                       float nyquistFreq, int n);
  // Wraps every element into [-pi, pi].
  static void wrapPhases(std::vector<float>& values);
  // Unwraps phases along the bins (element 0 unchanged).
  static void unwrapPhases(GabaritFrame& frame);

  GabaritFrame* current = nullptr;
  GabaritFrame* next = nullptr;
  GabaritFrame* interpolated = nullptr;
  int gabMode = -1;
  double gabSampleRate = 0.0;
  double gabStep = 0.0;
  std::vector<float> readBuffer;

 protected:
  // Merges the interpolated frame into the shared template, or applies it in Direct.
  int mergeOrApply();
  // The frame's time and point count; false at the end of the file. Values go to readBuffer.
  bool readBinaryFrame(double& time, int& rows);
  bool readSdifFrame(double& time, int& rows, float& gain);
  // Turns the values of readBuffer into `next` according to gabMode.
  void convertFrame(int rows, float gain);
  // Resamples the point template of readBuffer onto `next` (amplitudes and/or phases).
  void resamplePoints(int rows, int valuesPerPoint, bool amplitudes, bool phases);
  void setResampled();
  void computePhaseStep();
  void fromCoefficients(int rows, float gain);

 private:
  void readBinaryHeader(long position);
  void readSdifHeader();
  // Whether an SDIF frame passes the stream search's test.
  bool sdifFrameQualifies(const Dorsa::SDIFFrame& frame);
  int findSdifStream();

  long headerSkip_ = 0;             // bytes after the binary header
  unsigned int dataSignature_ = 0;  // SDIF frame and matrix type of the data
  unsigned int stream_ = 0;         // SDIF stream read
  bool igenSearch_ = false;         // the stream search decides the coefficient kind
  // Coefficient files: the file name's selected streams and the stream found, all read.
  Dorsa::SelectionSet<unsigned int> keptStreams_;
  bool readKeptStreams_ = false;
};

}  // namespace trv_2_99_115
