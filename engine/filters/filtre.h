#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/graph/module.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "sdif/entity.h"
#include "sdif/frame.h"

namespace trv_2_99_115 {

class DataFrame;

// One entry of a filter's position index: where a parameter frame begins in the parameter
// source (for a text file the ftell value before it was read) and that frame's time.
struct PosIndexEntry {
  long pos;
  double time;
};

// Base of every filter module (kind codes 512 to 526). A filter stands between the analysis and
// the synthesis of a channel: each pass it hands the input frame's header and side vectors over
// to its own output frame, brings the spectrum into the form the filter works on, keeps its
// time-varying parameter source in step with the frame time and calls run_ad.
//
// The parameter source is read by the subclass: fct_read reads the next parameter frame (the
// "next" slot) and sets nextParamTime, fct_copy promotes it to the current slot and sets
// curParamTime, fct_interpol computes the parameters at curTime. The base decides when each is
// called (advanceParams), keeps a position index so that the source can be repositioned when
// frame times go back, and extrapolates the first and last parameters unless told not to.
//
// Ownership: the filter owns paramFile, paramEntity, paramSdifFrame, the index and `work`; the
// output frame made by connect is owned through Module.
class Module_Filtre : public Module {
 public:
  // Opens the parameter file (text mode) when a name is given; a missing file ends the run.
  Module_Filtre(const char* paramFileName, bool mayGoBack, P_handle* handle, bool extrapolate,
                bool transparent, int channel, int inputIndex, int kindCode);
  ~Module_Filtre() override;

  int run(bool newInput) override;
  void printInfo() override;
  // Makes the output frame (the input's size, with extended header) and reads the input's
  // geometry: nBins, sampleRate, binWidth, nyquist. Subclasses call fct_init afterwards.
  DataFrame* connect(DataFrame* in) override;

  // Filters the current frame; called once per pass when the frame is to be filtered.
  virtual int run_ad() = 0;
  // Reads the first parameter frame(s). Returns 1.
  virtual int fct_init();
  // The three steps of the parameter advance; a filter that uses the advance replaces all three.
  // The base versions raise InternalError naming the missing step.
  virtual int fct_read();
  virtual int fct_copy();
  virtual int fct_interpol();
  // Repositions the parameter source so that the next fct_read reads the frame at `pos`.
  virtual bool do_fseek(long pos, double time);
  virtual long do_ftell();
  virtual void add_index(long pos, double time);

  // Brings the parameter source in step with curTime; true when the frame is to be filtered.
  bool advanceParams();

  // Checks that `in` carries its extended header and takes curTime, ampNorm and
  // frameStartSample from it; `location` names the caller in the error.
  void takeFrameTime(const DataFrame& in, const char* location);

  std::string paramFileName;  // empty when the filter has none
  std::FILE* paramFile = nullptr;
  bool paramEof = false;
  double curParamTime = -1000000.0;
  double nextParamTime = 0.0;
  bool sdifParams = false;
  int subInt1 = -1;
  int subInt2 = -1;
  double subDouble1 = 0.0;
  double subDouble2 = 0.0;
  std::vector<PosIndexEntry> posIndex;
  bool mayGoBack;
  bool seekable = false;
  bool hasParamFile = false;
  int nBins = 0;
  float binWidth = 0.0f;
  double curTime = -1.0;
  double sampleRate = 0.0;
  double nyquist = 0.0;
  float ampNorm = 1.0f;
  int spectrumKind = 0;
  Dorsa::SDIFEntity paramEntity;
  Dorsa::SDIFFrame paramSdifFrame;
  bool warnNoPhase = true;
  bool phaseOptional = true;
  bool useParamFrames = true;
  long frameStartSample = 0;
  kelvo::KelvoVectorDC<float> work;
  double firstParamTime = -1.0;
  bool extrapolate;
  bool transparent;

 protected:
  // The name as a C text for messages.
  const char* paramName() const { return paramFileName.c_str(); }
};

// Phase wrapping into [-pi, pi] in single precision, halves rounded away from zero.
inline float wrapPhaseFloat(float x) {
  return x - 6.2831855f * __builtin_roundf(0.15915494f * x);
}

// Prints the message text of `key` as a parameter line without arguments.
void printFilterText(const char* key);

// Exchanges two frames' vectors (data, size, flags and shared storage), copying no values.
template <class V>
void exchangeVectors(V& a, V& b) {
  a.swap(b);
}

}  // namespace trv_2_99_115
