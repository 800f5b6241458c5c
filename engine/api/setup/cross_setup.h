#pragma once

#include "engine/api/setup/arg_list.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/public/trv_setup.h"

namespace trv_2_99_115 {

// The cross-synthesis command line. psMode: 0 no "-P"/"-cross_ps", 1 "-P0" with "-cross_ps",
// 2 "-P1" with "-cross_ps", 3 the single word "-Pn" (the compact variant without its flag).
// Its refusals name `call`, the set-up the host called.
ArgList crossArgs(int channels, int windowSize, int windowSize2, int oversamplingSteps,
                  int sampleRate, double oversampling, double crossX, double crossx, double crossY,
                  double crossy, double crossQ, double crossPs, int psMode,
                  const char* call = "trv_init_crossX");
// Refuses, naming `call`, mixer values (X, x, Y, y, q) or a cross exponent outside their ranges.
void requireCrossValues(const char* call, const double (&v)[6]);
// crossPs within [0, 0.5] (NaN: 0).
double clampCrossPs(double v);

}  // namespace trv_2_99_115
