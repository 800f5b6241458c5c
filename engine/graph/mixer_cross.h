#pragma once

#include <string>
#include <vector>

#include "engine/graph/mixer_model.h"
#include "engine/util/parameter_handler.h"

namespace trv_2_99_115 {

class P_handle;
struct SynthesisSettings;

// Cross synthesis (kind "cross") of two amplitude/frequency spectra through mixercross2. The five
// mixing parameters are the settings' constants, follow a parameter file of lines "time
// ampconst1 ampconst2 phaseconst1 phaseconst2 cofactor", or come from five real-time slots
// named by a list "@s1,s2,s3,s4,s5@". The exponent of the cross term is a time-varying
// parameter of its own (crossExp, 0.5 unless the settings name one).
class SPCross : public MixerModel {
 public:
  // `text`: the parameter text (a file name or a slot list), or null.
  SPCross(const char* text, float phaseDominanceMargin)
      : MixerModel(text), psCross(phaseDominanceMargin) {}

  // The next line's time and five values (times are not checked for order). With the "lpc"
  // analysis on the second input, the breakpoint's ampconst2 and phaseconst2 are 0. -1 at the
  // end of the file.
  int readNextBreakpoint(SpectralMixer& mixer) override;
  void printInfo(SpectralMixer& mixer) override;
  int advance() override;
  // The five parameters at the mixer's frame time.
  int interpolate(SpectralMixer& mixer) override;
  // mixercross2 with the mixer's parameters, the exponent at the frame time (at least
  // FLT_EPSILON) and psCross. Returns 0.
  int process(SpectralMixer& mixer, const DataFrame& in1, const DataFrame& in2,
              DataFrame& out) override;

  // Sets up the exponent and the parameter source named by the text: none, a real-time slot
  // list (registered in the handle's real-time values) or a parameter file (its first
  // breakpoint read into the model and the mixer).
  void start(SpectralMixer& mixer, P_handle* handle, const SynthesisSettings& settings,
             int channel);

  float psCross;              // dominance margin of the phase choice, 0 to 0.5
  ParameterHandler crossExp;  // exponent of the cross term
  int exponentChannel = 0;    // the channel whose stream of an exponent file was read

 private:
  void printExponent();
};

// True when `text` is a real-time slot list: its first and last characters are '@' and it holds
// only the characters of "@ 0123456789,".
bool isCrossSlotList(const std::string& text);

// The slot numbers of a slot list read as "@%d,%d,%d,%d,%d@" reads them: as many as precede the
// first mismatch, at most 5. A number above `limit` is returned as limit + 1.
std::vector<int> crossSlotNumbers(const std::string& text, int limit);

}  // namespace trv_2_99_115
