#pragma once

#include <cstdint>
#include <string>

#include "engine/core/handle_vector.h"

namespace trv_2_99_115 {

// The analysis settings of one input of the engine handle (index 0 the first input, 1 the
// second), with the same defaults for both. The command-line reader writes them; the analysis
// factories and the analyses of the input's chain read them. The fields here are those the
// options set directly; the analysis modules add the ones only they read.
struct AnalysisSettings {
  std::int32_t kindCode = 256;                     // 2048 with -meta, 1024 with -isdata
  std::string windowName = "hanning";              // the window tables are built by this name
  bool windowGiven = false;                        // -W (-w) named the window
  std::int32_t fftSizeArg = 0;                     // -N: FFT size asked for the input
  std::int32_t trueLpc = 0;                        // -truelpc
  std::int32_t tdMinOffset = 0;                    // -td_minoff
  bool tdForceRelax = false;                       // -td_forcerelax
  std::int32_t tdEventStrength = 1;                // -td_evstre
  std::int32_t tdKsc = 0;                          // -td_ksc
  std::int32_t trFilter = 0;                       // -tr_filt
  float trVuRelation = 1.0f;                       // -tr_vure
  std::int32_t trVuRelationMode = 0;               // -tr_vure
  std::int32_t metaValue = 0;                      // -meta
  bool synthesisOfTransients = false;              // -syntr
  double tdMaxKeep = -1.0;                         // -td_maxkeep
  float tdBeatPosition[3] = {1.0f, 0.1f, 0.015f};  // -td_beatpos
  bool envPreLimit = false;                        // -envpl
  float tdEventExponent = 2.0f;                    // -td_evexp
  float tdG = -1.0f;                               // -td_G, -td_conf: detection threshold
  std::int32_t tdHarmBandPartials = 1;             // -td_harmbd
  float tdHarmBandWidth = -1.0f;                   // -td_harmbd
  float tdHarmBandThreshold = 0.9f;                // -td_harmbd
  float tdNumEntries = 10.0f;                      // -td_nument
  float tdThreshold = 1.4f;                        // -td_thresh
  std::int32_t tdIntegration = 5;                  // -td_int
  float tdDurationFactor = 1.0f;                   // -td_durfac
  float tdActivation = 2.0f;                       // -td_act
  float tdHoldOff = 0.5f;                          // -td_hoff
  float tdHysteresis = -1.0f;                      // -td_his
  float psFactor = 0.5f;                           // -ps_fac
  float pdMinMax = 1.0f;                           // -pd_minmax
  float tdBand[2] = {0.0f, -1.0f};                 // -td_band
  float tdHarmBandLimits[2] = {0.0f, 1.5f};        // -td_harmbd
  std::int32_t tdHarmBandLimitMode = 0;            // -td_harmbd
  bool vuResidual = false;                         // -vu_res
  std::int32_t vuPeakStatCount = 200;              // -vu_peakst
  double vuPeakStatLevel = 5.0;                    // -vu_peakst
  std::int32_t vuPeakStatMode = 2;                 // -vu_peakst
  std::int32_t vuDemodulation = 0;                 // -vu_dem
  float tdDeclick = -1.0f;                         // -td_declick
  std::string vuRemixParams;                       // -vu_remix
  bool tdNoSync = false;                           // -td_nosync
  std::int32_t envModel = 513;                     // -envmo
  std::int32_t envAnalysisKind = 260;              // envelope analysis kind
  float envF0Scale = 1.0f;                         // -envf0sc
  bool envTransposition = false;                   // -envtr
  std::int32_t envTranspositionMode = 0;           // -envtr
  bool envOrderIsF0Max = false;                    // -envorder, -envf0max
  std::int32_t envMode = 0;                        // -envscal, -en, -ml, -pw, -dl
  double envLimit = 700.0;                         // -dl
  bool envGlottal = false;                         // -envgl, -envglmrk
  bool envRd = false;                              // -envrd
  bool keepUnvoiced[2] = {false, false};           // -keepUV
  float vuNumEntries = 6.0f;                       // -vu_nument
  float vuRelThreshold = 0.3f;                     // -vu_rth
  float vuFactor = 1.0f;                           // -vu_fac
  float vuFreqRange[2] = {4000.0f, 12000.0f};      // -vu_fr
  bool vuFreqRangeGiven = false;                   // -vu_fr
  bool vuRepetition = false;                       // -vu_rep
  float vuRepetitionLimit = 10.0f;                 // -vu_rep
  HandleVector<float> vuRepetitionPartials;        // -vu_repset: partial numbers, each at least 1
};

}  // namespace trv_2_99_115
