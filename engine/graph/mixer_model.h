#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace trv_2_99_115 {

class DataFrame;
class SpectralMixer;

// Number of mixing parameters a model drives: ampconst1, ampconst2, phaseconst1, phaseconst2,
// cofactor, in this order.
constexpr int kMixerParameterCount = 5;

// Offset of the sentinel breakpoint before the first one read from a parameter file (2^62 s):
// before the first breakpoint's time the parameters equal its values.
constexpr double kMixerSentinelOffset = 4611686018427387904.0;

// The strategy hosted by a SpectralMixer: it holds the mixer's time-varying parameters (from a
// parameter file, from real-time slots or constant) and computes the output frame from the two
// input frames. The mixer's run drives the breakpoints: when the frame time reaches the next
// breakpoint it calls advance and readNextBreakpoint, then interpolate.
//
// A model owns its parameter file and closes it when it is destroyed.
class MixerModel {
 public:
  // `name`: the parameter text handed to the factory (a file name or a slot list), or null.
  explicit MixerModel(const char* name);
  MixerModel(const MixerModel&) = delete;
  MixerModel& operator=(const MixerModel&) = delete;
  virtual ~MixerModel();

  // Reads the next breakpoint into nextTime and nextValues; 1, or -1 when the file has no
  // further line. The base reads nothing and returns 1.
  virtual int readNextBreakpoint(SpectralMixer& mixer);
  // Prints the model's description; the base prints nothing.
  virtual void printInfo(SpectralMixer& mixer);
  // Moves the next breakpoint into the previous one; returns 1. The base does nothing.
  virtual int advance();
  // Sets the mixer's parameters for its frame time; returns 1. The base does nothing.
  virtual int interpolate(SpectralMixer& mixer);
  // Computes `out` from the two input frames and returns the mixer's run status. The base does
  // nothing and returns 0.
  virtual int process(SpectralMixer& mixer, const DataFrame& in1, const DataFrame& in2,
                      DataFrame& out);

  // Makes the previous breakpoint (the file's last) the next one too, so that an interpolation
  // gives its values at any frame time.
  void holdLastBreakpoint();

  // The parameter text as given, or an empty text when none was.
  const char* nameText() const { return name ? name->c_str() : ""; }

  std::FILE* paramFile = nullptr;   // open parameter file (text mode), owned; null when none
  std::optional<std::string> name;  // parameter text handed to the factory
  bool atEnd = false;               // the parameter file has no further breakpoint
  double prevValues[kMixerParameterCount] = {};
  double prevTime = 0.0;  // seconds: the breakpoint at or before the frame time
  double nextValues[kMixerParameterCount] = {};
  double nextTime = 0.0;  // seconds: the breakpoint after it

 protected:
  // Opens the parameter file `name` (fatal "util:bpopenerror" when it cannot be opened).
  void openFile();
  // Reads the first breakpoint: `count` numbers (the time, then count - 1 values) from the first
  // line that holds anything but blanks. A file that ends before any number is fatal
  // "mixer:fileempty"; a line with fewer numbers is fatal "general:nomoreparams", an unreadable
  // number "general:nomatchparams". Makes that breakpoint both the previous (at its time minus
  // kMixerSentinelOffset) and the next one.
  void readFirstBreakpoint(int count);
  // Reads the next non-blank, non-comment line into the next breakpoint: `count` numbers as in
  // readFirstBreakpoint. Returns false at the end of the file (nothing changed).
  bool readBreakpointLine(int count);
  // prevTime and prevValues take the next breakpoint's.
  void advanceBreakpoints();
  // The first `count` parameters of the mixer, interpolated linearly at its frame time between
  // the previous and the next breakpoint; the next breakpoint's values when both stand at one
  // time.
  void interpolateParameters(SpectralMixer& mixer, int count);
};

}  // namespace trv_2_99_115
