#pragma once

#include <string>

#include "engine/core/engine_limits.h"

namespace trv_2_99_115 {

// The ranges of the real-time controls (setters and the set-ups' initial values). Beyond them the
// engine's single-precision spectra overflow: the output would hold values that are not numbers.
// Envelope scalings multiply natural-log amplitudes (contrast and level): 4 raises the envelope's
// ratios to the fourth power.
constexpr double kMaxEnvScale = 4.0;
// Linear amplitude factors of the voiced/unvoiced and transient remix (+-40 dB).
constexpr double kMaxRemixFactor = 100.0;
// Transient relaxation time in ms (negative: no relaxation).
constexpr double kMaxRelaxMs = 1.0e6;
// The cross mixer's five values (amplitude and phase weights) and its exponent.
constexpr double kMaxCrossValue = 1000.0;
constexpr double kMaxCrossExponent = 4.0;
// The f0 limit of an envelope estimate: up to half the largest sample rate.
constexpr double kMaxF0Limit = kMaxSampleRate / 2;
// The glottal source's shape parameter Rd (the LF model spans about 0.3 to 2.7).
constexpr double kMaxGlottisRd = 10.0;
// The quality of a resampling front end: the stop-band attenuation of its kernel in dB.
constexpr double kMinResampleQuality = 10.0;
constexpr double kMaxResampleQuality = kMaxStopBandAttenuation;

// Refuse a value a host hands to a setter before anything changes: a TRVError whose text names
// the call ("<call>: ", e.g. "set_stretch: "), the value's name, the value and what is accepted.
void requireFinite(const char* call, const char* name, double value);
void requireInRange(const char* call, const char* name, double value, double lower, double upper);
// A transposition in cents within ±kMaxTranspositionCents.
void requireTransposition(const char* call, const char* name, double cents);
// A stretch factor above 0, at most kMaxStretchFactor.
void requireStretch(const char* call, double stretch);
// The text of a value that is not above 0 and at most `upper` (a NaN or an infinity included):
// "<call>: the <name> <value> ...\n"; empty for one in range.
std::string aboveZeroProblem(const char* call, const char* name, double value, double upper);
// A value the engine reads in single precision (a real-time value, a threshold): a finite
// number no larger in magnitude than the largest float.
void requireSinglePrecision(const char* call, const char* name, double value);
constexpr double kLargestFloat = 3.4028234663852886e38;
// The weights of the f0 estimate's candidate evaluation, as the arguments (or record fields)
// `mName`, `eName` and `cgnName` of `call` give them: the harmonic match m above 0 and at most 1
// (the one term that reads a candidate's harmonics), the amplitude smoothness e from 0 to 1, and
// the normalisation cgn of the harmonics' centre of gravity a finite number.
void checkF0Weights(const char* call, const char* mName, double m, const char* eName, double e,
                    const char* cgnName, double cgn);
// The f0 range of an f0 analysis, as the arguments `minName` and `maxName` of `call` give it:
// finite numbers above 0, the maximum above the minimum; TRVError "<call>: ..." naming the
// values.
void checkF0Range(const char* call, const char* minName, double f0Min, const char* maxName,
                  double f0Max);

// The transposition a delay bound is asked for: false, with the error text "<call>: the
// transposition (cents) <value> ..." naming what is wrong, for one that is not a finite number or
// lies beyond the transpositions the engine takes.
bool delayTranspositionUsable(const char* call, double cents);

// "the channel count <channels> is outside 1 to 1024\n" for a count the engine cannot take, else
// empty.
std::string channelCountProblem(int channels);

// Refuses an argument of a call in the caller's terms before anything changes: a TRVError
// "<call>: <name> <value> is outside <lower> to <upper> <unit>", or "... is not a finite number".
void requireArgument(const char* call, const char* name, double value, double lower, double upper,
                     const char* unit = "");
// An analysis oversampling argument (windows per window length), 2 to 64 as the engine reads it.
void requireOversamplingArgument(const char* call, double oversampling);
// A sample rate argument within the engine's range (0 allowed when zeroMeansInputRate).
void requireRateArgument(const char* call, const char* name, double rate,
                         bool zeroMeansInputRate = false);

}  // namespace trv_2_99_115
