#pragma once

#include <string>

#include "engine/util/trv_queue.h"

// Placeholders of the break-point functions of the engine utilities, holding only what the engine
// handle builds and destroys. The engine utilities replace this header with the full classes.

namespace trv_2_99_115 {

// One point of a break-point function; a default point lies at time -2^62 with value 0.
struct BreakPoint {
  double x = -4611686018427387904.0;  // time in seconds, -2^62
  double y = 0.0;
};

// Index of the handle's table of built-in break-point functions.
enum BPTypeE : int {
  eTranspose = 0,    // transposition in cents
  eTransposeNc = 1,  // second transposition in cents
  eTransposeKe = 2,  // envelope-kept transposition share in cents
  eDilate = 3,       // time dilation factor
  eWindowSize = 4,   // window size of the first input in seconds, -1 when not given
  eWindowSize2 = 5,  // window size of the second input
  eBPTypeSix = 6,    // read by no module; reachable through the handle API by index
  eNumBPTypes = 7
};

// A break-point function: its points in time order in a queue that recycles its nodes.
class BPF : public TRVQueue<BreakPoint> {
 public:
  std::string mMessage;  // scratch text for error messages
};

// A multi-stream break-point function, one row of points per stream.
struct MBPF {
  bool mAllowNaN = false;        // a NaN read from the file is stored as 0
  bool mZeroIsUnvoiced = false;  // a value 0 marks an unvoiced stretch
};

}  // namespace trv_2_99_115
