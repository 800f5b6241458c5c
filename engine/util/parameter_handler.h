#pragma once

#include <string>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"

struct bpf_Container;

namespace trv_2_99_115 {

// One time-varying parameter of a module, made from one parameter string:
// - a constant number ("0.5", "1e-3");
// - a real-time slot, the slot number between two '@' ("@3@"), whose value the host sets while
//   the engine runs;
// - the name of a break-point file (text, binary or SDIF), giving the value as a function of
//   time, linearly interpolated between the points and held outside them.
//
// The owning module sets mParamString, calls init or initOrDefault once during set-up and then
// asks getValue for the value at each frame's time. A handler belongs to one module and is used
// by one thread at a time: getValue moves a cursor.
class ParameterHandler {
 public:
  // The largest real-time slot number a parameter string may name.
  static constexpr int kMaxRtSlot = 4095;

  ParameterHandler();
  // Deep copies: the copy owns its own break points.
  ParameterHandler(const ParameterHandler& other);
  ParameterHandler& operator=(const ParameterHandler& other);
  ParameterHandler(ParameterHandler&& other) noexcept;
  ParameterHandler& operator=(ParameterHandler&& other) noexcept;
  ~ParameterHandler();

  // Interprets mParamString and returns the valid flag.
  // - Empty string: nothing changes.
  // - "@n@" (only '@', blanks and digits, starting and ending with '@'): real-time slot n. The
  //   real-time vector grows to at least n + 1 entries (new entries NaN) and entry n becomes
  //   `defaultValue`. A slot above kMaxRtSlot throws ParameterError.
  // - A string of digits, '.', 'e', 'E', '+' and '-' only: a constant. It must be one decimal
  //   number as a whole, else ParameterError.
  // - Anything else: a break-point file, searched like parameter files (TRVPARAMS), read with the
  //   SDIF stream `channel`, else with any stream. A file that cannot be read ends the run
  //   ("general:bpffilereaderror"); a file without a point, with a point that is not finite or
  //   with decreasing times throws ParameterFileError.
  // A new source replaces the handler's earlier one.
  bool init(kelvo::KelvoVectorDC<double>& rtParams, int channel, float defaultValue);
  bool init(std::vector<double>& rtParams, int channel, float defaultValue);
  // As init, except that an empty string makes `defaultValue` the constant of a handler that is
  // not valid yet.
  bool initOrDefault(kelvo::KelvoVectorDC<double>& rtParams, int channel, float defaultValue);
  bool initOrDefault(std::vector<double>& rtParams, int channel, float defaultValue);

  // The value at `time` seconds. A real-time slot reads entry slot of `rtValues` (the handler's
  // default when the values do not reach the slot); a constant gives the constant; a file gives
  // the interpolated value. Moves the cursor forward; a time before the previous one (or NaN)
  // restarts it from the first point.
  float getValue(double time, const double* rtValues, int rtCount);
  float getValue(double time, const kelvo::KelvoVectorDC<double>& rtValues);
  float getValue(double time, const std::vector<double>& rtValues);

  // True once the handler has a source for its value.
  bool isValid() const { return mValid; }
  // The real-time slot, -1 when the parameter is not a real-time slot.
  int rtSlot() const { return mRtSlot; }
  // The number of break points read from the parameter file (0 when it is not a file).
  int numBreakPoints() const { return mNumX; }
  // The values of the break points (numBreakPoints() of them) and the constant.
  const float* breakPointValues() const { return mY; }
  // The times of the break points (numBreakPoints() of them), ascending.
  const float* breakPointTimes() const { return mX; }
  float constant() const { return mConstant; }

  // The parameter string; set by the owning module before initialisation.
  std::string mParamString;

 private:
  template <class RtVector>
  bool interpret(RtVector& rtParams, int channel, float defaultValue);
  void useSlot(int slot, float defaultValue);
  void useConstant(float value);
  void useFile(int channel, float defaultValue);
  void releaseBreakPoints();

  bpf_Container* mBreakPoints = nullptr;  // owned; null unless the parameter is a file
  const float* mX = nullptr;              // view of the container's times
  int mNumX = 0;
  const float* mY = nullptr;  // view of the container's values
  int mNumY = 0;
  int mRtSlot = -1;
  float mConstant = 0.0f;
  bool mValid = false;
  std::string mMessage;
  int mCursor = 0;                            // first point after the last lookup time
  double mLastTime = -4611686018427387904.0;  // -2^62: no lookup yet
};

}  // namespace trv_2_99_115
