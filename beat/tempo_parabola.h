// The parabolic refinement of a grid tempo shared by both tempo estimators.
#ifndef BEAT_TEMPO_PARABOLA_H
#define BEAT_TEMPO_PARABOLA_H

#include <vector>

namespace oscorbeat {

// Fits y = p0 x^2 + p1 x + p2 by least squares through the five points (tempi[c - 2 + j] - T,
// y[j]), T = tempi[c], and returns the vertex p1 / (-2 p0) + T when the parabola opens downward
// and the vertex lies within tempi[max(c - 3, 0)] .. tempi[min(c + 3, n - 1)]; otherwise T.
// Requires 2 <= c <= n - 3.
double refineTempoByParabola(const std::vector<double>& tempi, int c, const double y[5]);

// The tempo of candidate c, chosen in the block of a forced meter, read on the beat's own
// periodicity `levels` (one per candidate): from c uphill on the levels to their peak, at most
// kForcedMeterReach candidates away, then refined by the parabola through the levels. A meter
// the music does not have subtracts the periodicity of its own multiples, which a duple beat
// holds too: its observation dips at the beat's tempo (a notch at 76 BPM between two side peaks
// on drums at 76 taken for 3/4), and a tempo read there would drift off the beats.
double tempoOnOwnLevel(const std::vector<double>& tempi, int c, const double* levels);
constexpr int kForcedMeterReach = 7;

}  // namespace oscorbeat

#endif  // BEAT_TEMPO_PARABOLA_H
