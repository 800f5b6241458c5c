// Generated voiced sounds for the epochscan tests: glottal-like pulse trains through formant
// resonators, with their pulses, the energy centres of the pulses' responses and their f0.
#ifndef EPOCHSCAN_TESTS_VOICE_GENERATOR_H
#define EPOCHSCAN_TESTS_VOICE_GENERATOR_H

#include <utility>
#include <vector>

namespace epochscan_test {

struct Generated {
  std::vector<double> samples;
  std::vector<double> pulses;                 // the glottal closures: pulse times, seconds
  std::vector<double> instants;               // energy centres of the pulses' responses, seconds
  std::vector<std::pair<double, double>> f0;  // (time, f0) every 5 ms
  double noise_begin = -1, noise_end = -1;    // the unvoiced stretch, if any
};

// `duration` seconds at rate sr: pulses at f0(t), linear from fa to fb, through the glottal
// low-pass and three formant resonators, white noise instead of pulses over [nb, ne); scaled to
// a peak of 0.5.
Generated generate(double sr, double duration, double fa, double fb, double nb = -1,
                   double ne = -1);

}  // namespace epochscan_test

#endif  // EPOCHSCAN_TESTS_VOICE_GENERATOR_H
