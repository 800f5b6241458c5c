#pragma once

#include <cstdint>

namespace trv_2_99_115 {

class DataFrame;
class Module_Zuzororur;
struct AnalysisSettings;

// An analysis of the engine (STFT, cepstrum, f0, formants, LPC, freeze, masks, peaks ...) as the
// analysis host module sees it. The host (Module_Zuzororur) owns one method and drives it: the
// kind's factory makes the host with new_analyseur, creates the method with the host as its
// `module`, stores it in the host and calls init; connection calls fct_connect once; every pass
// calls run_analysis.
class AnalysisMethod {
 public:
  explicit AnalysisMethod(Module_Zuzororur* host) : module(host) {}
  AnalysisMethod(const AnalysisMethod&) = delete;
  AnalysisMethod& operator=(const AnalysisMethod&) = delete;
  virtual ~AnalysisMethod() = default;

  // Reads the method's settings from the input's analysis settings; called once by the kind's
  // factory after the method is attached to its host.
  virtual void init(AnalysisSettings& settings) = 0;
  // Analyses the input frame (null when the host is resumed without new input) into the host's
  // output frame. Returns -1 end of data, 0 or 1 a frame is ready, 2 nothing to pass on in this
  // pass, 3 a frame is ready and more are pending, 4 call again before anything downstream.
  virtual int run_analysis(DataFrame* in, DataFrame* out) = 0;
  // Called once when the host connects: creates the host's output frame (its mOutput), makes
  // the host its writer and allocates what frames of the input's size need.
  virtual void fct_connect(Module_Zuzororur* host, DataFrame* in) = 0;
  // Prints the method's settings through the message table.
  virtual void print_params(Module_Zuzororur* host) = 0;
  // Clears queued frames and running state: the next input frame is analysed as a first one.
  virtual void reset() = 0;

  // What the processing-delay bound of the engine handle asks of an analysis. The defaults are
  // those of an analysis without transient preservation and without the voicing setting.
  // Transients are preserved (the delay adds the transient span).
  virtual bool preservesTransients() const { return false; }
  // Transients are detected: the decision holds frames back while it looks ahead (the handle's
  // analysis reach tells how far).
  virtual bool detectsTransients() const { return false; }
  // The transient span factor, computed with the analysis windows.
  virtual double transientSpanFactor() const { return 0.0; }
  // The analysis reads the voicing setting of its input (-Vuf).
  virtual bool usesVoicingSetting() const { return false; }

  Module_Zuzororur* module;   // the hosting module
  std::int32_t dataCode = 0;  // spectrum encoding of the frames written (bits 8 to 12 of mCode)
};

}  // namespace trv_2_99_115
