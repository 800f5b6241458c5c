// The choice between a tempo and its double or triple, made after the estimators' own choice.
//
// A beat accented in twos (a kick on the first and third beats, a snare on the others) shows
// three levels of periodicity: the accent cycle, the beat and the beat's subdivision. The
// observation of a tempo T reads them as T grouped in twos and subdivided in twos, that of T / 2
// as T / 2 subdivided in twos (the accent cycle its beat, the beat its subdivision), and where
// the subdivision is faint the two come out alike; a beat accented in threes ties T with T / 3
// in the same way. The prior then decides alone, and a Gaussian in BPM around the preferred tempo
// gives T / 2 the larger weight for every T above four thirds of the preferred tempo (160 BPM by
// default): fast material would be read at half its tempo.
//
// So a reading moves to its double (or triple) when the double's observations are alike to its
// own, the double's own level of periodicity is not empty (a click track at T ties T with 2 T
// too, but every other beat of 2 T falls on nothing), and the reading lies clearly below the
// preferred tempo (a tempo near the preferred one is kept, however its double reads, and -t
// keeps its say over which of the two readings is heard).
//
// A preferred tempo well above the reading speaks for the double as well: the double then also
// counts as alike when its observations, each weighted by the prior of its candidate, come near
// the reading's, weighted the same way. The double of a groove at 100 BPM with eighths on its
// hats has about half the observations of the groove's tempo (it lacks the accent cycle at
// 50 BPM), and a Gaussian of 80 BPM around a preferred 200 BPM weighs 100 BPM at 0.46: weighted,
// the two come out alike, and 200 BPM is taken. Around the default 120 BPM the prior weighs the
// double of a reading at 60 BPM only 1.3 times as much, so the observations decide: drums with a
// kick on the first and third beats and a snare on the others keep 60 BPM, a chord and a bass
// note on every beat read at 120.
//
// A double at the preferred tempo (within the share kMultipleBelowPreferred of it either way)
// whose own level of periodicity exceeds the reading's is taken whatever its observations: the
// reading's then come from the double's level and from the accent cycle. A kick on the first beat
// of four under soft snares on the second and fourth, at 90 BPM, reads at 45 BPM under a prior
// around 90 (which weighs 45 BPM more, against 90, than the default does), its own level a tenth
// of the double's.
//
// A snare as loud as the kick, or louder, makes the kicks between the snares faint: the double's
// level falls to a few hundredths of the reading's, as low as noise over a click track puts on
// that track's double. Such a faint level counts when it holds in every window, as the kicks do;
// the level that noise gives comes and goes.
#ifndef BEAT_TEMPO_MULTIPLE_H
#define BEAT_TEMPO_MULTIPLE_H

#include <vector>

namespace oscorbeat {

// The share of a reading's observations that those of its multiple must reach to count as alike.
constexpr double kMultipleAlike = 0.8;
// The share of the observations of a reading, each weighted by the prior of its candidate, that
// those of its multiple must reach, weighted alike, to count as alike.
constexpr double kMultiplePreferred = 0.9;
// The share of a reading's own level of periodicity that its multiple's must reach not to count
// as empty.
constexpr double kMultipleLevel = 0.1;
// The same share for a multiple whose level holds in every window.
constexpr double kMultipleSteadyLevel = 0.005;
// A reading moves to a multiple only while it lies below this share of the preferred tempo (in
// every window of a path).
constexpr double kMultipleBelowPreferred = 0.9;

// What the choice reads of the observations of n candidates and `windows` windows.
struct MultipleReadings {
  const std::vector<double>& tempoRange;  // the n candidates
  // Column-major, rows = blocks x n (state b * n + c: candidate c of meter block b), one column
  // per window.
  const double* observations;
  int rows;
  // Column-major, n rows (each candidate's own normalised periodicity), one column per window.
  const double* levels;
  // n flags: whether a candidate's level is positive in every window of the sound; null when
  // each column above is one window (the levels themselves tell).
  const unsigned char* steady;
  int windows;
  const std::vector<double>& prior;  // the n prior weights
};

// `path`: one state per window. The path moves, as a whole, to the multiple (double or triple,
// in the meter block that reads it best) whose observations and levels summed over the windows
// pass the tests above, the one read best when both do, and again from there as long as one
// does. Each window's state then stands for the candidate nearest to the multiple of its tempo,
// or one of the two on either side of it that reads better. A constant tempo is a path of one
// window over the row sums.
void chooseTempoMultiple(const MultipleReadings& readings, double preferredTempo,
                         std::vector<int>& path);

}  // namespace oscorbeat

#endif  // BEAT_TEMPO_MULTIPLE_H
