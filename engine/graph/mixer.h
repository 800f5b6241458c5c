#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "engine/graph/connexion.h"
#include "engine/graph/mixer_model.h"
#include "engine/graph/module_mixer.h"

namespace trv_2_99_115 {

class P_handle;
struct SynthesisSettings;

// Kind codes of the mixers.
enum MixerKindE : int {
  eMixerCross = 768,
  eMixerAdd = 769,
  eMixerMul = 770,   // complete multiplication
  eMixerAmul = 786,  // amplitudes only
  eMixerPmul = 802,  // phases only
};

// The two-input mixer of the graph. It joins a channel's chain (input 1, mInput) with the chain
// of a second input (input 2, mInput2) and writes, once per pass, one output frame computed from
// the two current input frames by the model it hosts. add_patch wires it (inputs, output frame,
// role). Time, header and end of data come from input 1; input 2 contributes its data, its
// zero-frame flag and, for the multiplications, its end of data.
//
// The mixer never writes its input frames: a second input may be read by the mixers of several
// channels. Conversions between encodings, and the silence that stands in for an ended second
// input, are made in frames of the mixer's own.
class SpectralMixer : public Module_Mixer {
 public:
  // A mixer of `kind` (the full kind code) with the parameters of `settings`, no model, no
  // inputs and no output frame.
  SpectralMixer(P_handle* handle, const SynthesisSettings& settings, int kind, int channel);
  ~SpectralMixer() override;

  static ClassTag classTag() { return &kTag; }
  Module* castTo(ClassTag tag) override;

  // One output frame from the two input frames: the header of input 1, the end-of-data rule of
  // the kind, the encodings and zero frames of the kind, the parameters for the frame time, then
  // the model. Returns -1 at the end of data, else the model's result. `newInput` is not read.
  int run(bool newInput) override;
  // The model's description.
  void printInfo() override;

  // Parameter i (0 to 4) in the order ampconst1, ampconst2, phaseconst1, phaseconst2, cofactor.
  float& parameter(int i);

  // The parameter lines the models share: "mixer:ampconst1" and "mixer:ampconst2", then
  // "mixer:phaseconst1" and "mixer:phaseconst2", then "mixer:cofactor", with the current values.
  void printAmplitudeLines() const;
  void printPhaseLines() const;
  void printCofactorLine() const;

  std::unique_ptr<MixerModel> model;
  double frameTime = 0.0;  // seconds: time of input 1's current frame
  float ampconst1;
  float ampconst2;
  float phaseconst1;
  float phaseconst2;
  float cofactor;
  // Real-time slot of each parameter, in the order above; empty unless the parameters come from
  // real-time slots.
  std::vector<int> rtSlots;

 private:
  // The header of input 1 into the output frame; frameTime.
  void takeHeader(const DataFrame& in1, DataFrame& out);
  // The checks and conversions of step "encodings" for each kind. Returns false when the output
  // is a zero frame and the model is not to run.
  bool prepareCross(const DataFrame& in1, const DataFrame& in2, DataFrame& out);
  bool prepareAdd(const DataFrame*& in1, const DataFrame*& in2, DataFrame& out);
  bool prepareMul(const DataFrame*& in1, const DataFrame*& in2, DataFrame& out);
  // The parameters for the frame: from the model's parameter file, else from the real-time
  // values of input 1's header.
  void updateParameters(const DataFrame& in1);
  // Makes `work` hold the data of *frame (code, writer kind, zero flag, mBD) unless *frame is
  // already `work`, and points frame at it.
  static DataFrame& ownCopy(DataFrame& work, const DataFrame*& frame);
  // Makes mWork2 a silent copy of the ended `in2`, as a window of zeros is analysed: a zero
  // frame of zero data, frequencies, phase-synchronisation offsets and restart flags.
  const DataFrame* silence(const DataFrame& in2);

  DataFrame mWork1{false};  // converted input 1
  DataFrame mWork2{false};  // converted or silenced input 2

  static inline const char kTag = 0;
};

// A new mixer with reference count 0, the parameters and the kind code of `settings`, no model.
// Out of memory is fatal ("zuzoror:modallocerror" with "new_mixer").
SpectralMixer* new_mixer(P_handle* handle, const SynthesisSettings& settings, int channel);

// Ends the run for an allocation failure: fatal "zuzoror:modallocerror".
[[noreturn]] void mixerAllocationError();

// Prints a parameter line that takes no value: the message text of `key`, aligned as
// printParameter aligns its lines.
void printParameterText(const char* key);

}  // namespace trv_2_99_115
