#pragma once

#include <cstdint>

#include "engine/graph/module.h"
#include "engine/graph/zuzoror_method.h"

namespace trv_2_99_115 {

// Kind codes of the analyses whose method still runs on the frame that carries the end of data,
// so that it can flush the frames it holds: FFT, f0, new freeze, reassigned FFT, true envelope,
// f0 of pitched percussion.
bool analysisFlushesAtEnd(int kind);

// The graph-facing part of every analysis: a one-input, one-output module that copies the input
// frame's header into its output frame, lets the hosted AnalysisMethod fill the output and maps
// the method's status onto the run loop's. The host owns the method.
//
// The input index (mTrack) selects the input's analysis settings and window table; a host of
// the second input therefore never becomes a restart point of the run loop.
class Module_Zuzororur : public Module {
 public:
  // A host without method and without name: sex bi, the kind, channel and input index given,
  // the window name and the two spectral-normalisation switches of the input taken from the
  // handle (a null handle leaves the switches off and the window name null).
  Module_Zuzororur(P_handle* handle, const AnalysisSettings& settings, int channel, int inputIndex,
                   int kind);
  // Deletes the method, then the output frame and the own header (Module's destructor).
  ~Module_Zuzororur() override;

  // One pass: see the .cpp. Returns 0, -1, 1, 2 or 4 for the run loop. InternalError when the
  // host has no method or is not connected; the method's exceptions pass through.
  int run(bool newInput) override;
  // The method's parameters, then the "zuzoror:specnorm" line (on when both switches are set).
  void printInfo() override;
  // Records the input's sample rate, builds the input's window table unless it exists, lets the
  // method create the output frame, then attaches the module as Module::connect does. Returns
  // the input frame. InternalError for a null frame, a missing method or handle, or a method
  // that made no output frame.
  DataFrame* connect(DataFrame* in) override;
  // Back to the first-frame state; resets the method when one is attached.
  void reset() override;

  double sampleRate = 0.0;           // of the input frame, recorded at connection
  double inputFrameStep = 0.0;       // inframeStep of the last new input frame
  const char* runName = nullptr;     // run name of the kind ("run_fft"), set by the factory
  AnalysisMethod* method = nullptr;  // owned
  const char* windowName = nullptr;  // the input's window name (the settings' text)
  bool specNorm = false;             // first spectral-normalisation switch
  bool firstFrame = true;            // no frame analysed since construction or reset
  bool specNormGate = false;         // second spectral-normalisation switch
};

// A new host as the constructor makes it; the kind's factory then sets mName and runName,
// attaches the method and calls its init. Out of memory ends the run with the fatal
// "zuzoror:modallocerror" message (KernelExit -42).
Module_Zuzororur* new_analyseur(const AnalysisSettings& settings, P_handle* handle,
                                std::int32_t channel, std::int32_t inputIndex,
                                std::int32_t kindCode);

}  // namespace trv_2_99_115
