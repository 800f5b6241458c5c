#pragma once

#include <string>

namespace trv_2_99_115 {

class MBPF;

// The settings of the automatic window size (-M auto): the window lasts `periodFac` periods of
// the f0, the f0 clamped to [minF0, maxF0], read from the f0 stream of `masterChannel`.
struct AutoWindowSettings {
  float periodFac = 4.0f;
  float minF0 = -1.0f;
  float maxF0 = -1.0f;
  int masterChannel = -1;
  // Where deriveAutoWindowLimits found the limits it took from the f0 file: the time, in the
  // file, of the lowest and of the highest f0 (-1 for a limit given or not found).
  double minF0Time = -1.0;
  double maxF0Time = -1.0;
};

// Reads the option text: tokens separated by ",", ";" or "/", each a key (fm, f0min, pf,
// periodfac, fM, f0max, mc, masterchannel; case-sensitive prefixes) and a value after blanks or
// "=": one token up to the next blank, a whole finite number in the C locale. Refusals throw
// ParameterError ("icanal:badparam" for a text without tokens, "icanal:badautoMPar" naming the
// token otherwise).
void parseAutoWindowOptions(const std::string& text, AutoWindowSettings& settings);

// Derives the f0 limits over [t0, t1] from row `row` of the f0 curve where they were not given
// and checks them (ParameterError for incoherent or missing limits, and for a lowest f0 no
// single-precision window size can follow, named with its time and the file).
void deriveAutoWindowLimits(MBPF& f0, int row, double t0, double t1, AutoWindowSettings& settings);

}  // namespace trv_2_99_115
