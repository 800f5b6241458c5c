#pragma once

// Segment records of the input modules and the slow sinusoidal modulation of pitch and spectral
// envelope that the inputs can apply, with rate and depth redrawn at random.

#include <cstdint>
#include <list>

#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// One segment of an input's time map.
struct SegmentDescriptor {
  double start = 0.0;
  double end = 0.0;
  double o2vs = 1.0;  // ori-to-vseg factor
  kelvo::KelvoVectorDC<double> stretch;
  kelvo::KelvoVectorDC<double> transposition;
  kelvo::KelvoVectorDC<double> time;
};

using SegmentDescriptorList = std::list<SegmentDescriptor*>;

// Writes one line per descriptor to standard error: its bounds, `factor` times its first and
// last time (-1 for an empty time vector), the first and last stretch and transposition factors
// and o2vs; "<list empty>" for an empty list. Descriptors with empty stretch or transposition
// vectors print -1 for those values.
void printSegmentDescriptors(const SegmentDescriptorList& list, double factor);

// The 48-bit linear congruential generator of the drand48 family.
struct ModulationRandom {
  std::uint64_t state = 0x1330E;  // the state that seeding with 1 gives
  ModulationRandom* generator = this;
  double scale = 1.0 / 2147483648.0;  // 2^-31

  ModulationRandom() = default;
  ModulationRandom(const ModulationRandom& other) : state(other.state), scale(other.scale) {}
  ModulationRandom& operator=(const ModulationRandom& other) {
    state = other.state;
    scale = other.scale;
    return *this;
  }

  // The next 31-bit draw (bits 47 to 17 of the new state).
  long next();
};

// One sinusoidal modulator.
struct Modulator {
  double baseRate = 0.0;      // Hz
  double rateRange = 0.0;     // <= 0: fixed rate
  double baseDepth = 0.0;     // cents
  double depthRange = 0.0;    // <= 0: fixed depth
  double redrawPeriod = 0.0;  // time between redraws
  double rate = 0.0;          // angular frequency, 2 pi Hz
  double depth = 0.0;         // cents
  double phase = 0.0;         // at the start of the next block, in [-pi, pi]
  double factor = 1.0;        // the last factor applied
  double countdown = 1.0;     // time left until the next redraw
};

// A modulator in its starting state, from the input's settings. A random range (a maximum above
// its minimum) needs a positive redraw period: otherwise ParameterError naming the setting.
Modulator makeModulator(double minFrequency, double maxFrequency, double minDepth, double maxDepth,
                        double redrawPeriod, const char* what);

struct ModulationParams {
  ModulationRandom random;
  Modulator pitch;
  Modulator envelope;
};

// Prints the settings of the modulators whose rate is not 0 through printParameter.
void printModulationParams(const ModulationParams& params);

// Redraws the rate (when rateRange > 0) and then the depth (when depthRange > 0), and adds the
// redraw period to the countdown until it is positive. A period that is not positive is added
// once only, so the countdown cannot loop for ever.
void updateRandomModulation(Modulator& modulator, ModulationRandom& random);

// Multiplies the transposition factors T and envelope factors V (one per time point) by the
// modulation at the block's time points (`times`, in samples; a the sample rate, b the block's
// time factor) and advances the modulators' phases and countdowns. A time point equal to (or
// before) the previous one repeats the previous factors.
void applyModulation(ModulationParams& params, const kelvo::KelvoVectorDC<double>& times, double a,
                     double b, double* transposition, double* envelope);

}  // namespace trv_2_99_115
