#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/handle_vector.h"

namespace trv_2_99_115 {

// Processing, mixing, amplitude, randomisation, shape-invariance, resampling and thread settings
// of the engine handle. The command-line reader writes them and graph construction completes
// them before any worker thread starts; afterwards they are only read.
//
// Texts are owned copies. A text that may be absent (a parameter file that was not named) is
// empty as std::nullopt, which stays distinct from an empty name given on the command line.
struct SynthesisSettings {
  float ampconst1 = 1.0f;    // -X: gain of input 1 in the two-input mixer
  float ampconst2 = 0.0f;    // -x: gain of input 2
  float phaseconst1 = 1.0f;  // -Y: frequency/phase weight of input 1
  float phaseconst2 = 0.0f;  // -y: frequency/phase weight of input 2
  float cofactor = 0.0f;     // -q: weight of the cross term
  // The output named on the command line: "-" the memory output (also --data_frame), otherwise
  // a file name; "stdout" until one is named.
  std::string outputArg = "stdout";
  std::optional<std::string> crossParams;  // parameter file of the cross-synthesis mixer
  std::string mixModel = "cross";          // -G: model of the two-input mixer
  std::optional<std::string> addParams;    // parameter file of the addition mixer
  std::optional<std::string> ampParams;    // parameter text of the amplifier
  std::string ampModel = "gainfollow";     // amplitude model of the amplifier
  float ampGain = 1.0f;                    // amplification gain of the amplifier
  float rndStartValue = 0.3f;              // -rnd_stval
  float rndMaxFreq = 22000.0f;             // -rnd_ff, -rnd_nfbp: highest randomised frequency
  std::int32_t rndSinusoidal = 0;          // -rnd_sin
  std::int32_t rndVoiced = 0;              // -rnd_voi
  std::int32_t rndCalcPoly = 0;            // -rnd_calcpoly
  std::int32_t tremoloShape = 0;           // 0 sine, 1 square, 2 saw, 3 triangle
  float tremoloFrequency = 6.0f;           // Hz
  float tremoloDepth = 1.0f;
  std::int32_t shOverlapMode = 2;      // -sh_ovmod
  std::int32_t shape = 0;              // -shape: shape-invariant processing
  float shIntThreshold = 0.9f;         // -sh_intth
  float shAmpSumThreshold = 0.999f;    // -sh_ampsumth
  double resS = 70.0;                  // -resS
  double resM = 0.0;                   // -resM
  std::int32_t threadLimit = 1;        // most thread parts per channel (-mt, -nmt)
  std::int32_t icps = 0;               // -icps, -syntr
  HandleVector<std::int32_t> icpsChannels;
  bool rndVufke[2] = {true, false};  // -rnd_vufke
  bool rndForce = false;             // -rnd_force
  bool forceOrigPhases = false;      // -force_orig_phases
  // Mixer kind; masked with 0xf0f it selects 768 cross-synthesis, 769 addition or 770
  // multiplication.
  std::int32_t mixKind = 768;
  float psCross = 0.3f;     // -ps_cross
  std::string crossExp;     // -cross_exp: cross exponent text; empty for the constant 0.5
  std::int32_t synSub = 0;  // -synsub
  // -trmdlp and -trmdle (also written by -male, -female, -age): five values each.
  HandleVector<double> trmdlp = {0.0, 0.0, 0.0, 0.0, 0.2};
  HandleVector<double> trmdle = {0.0, 0.0, 0.0, 0.0, 0.2};
};

}  // namespace trv_2_99_115
