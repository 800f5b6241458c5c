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
#ifndef BEAT_TEMPO_MULTIPLE_H
#define BEAT_TEMPO_MULTIPLE_H

#include <vector>

namespace oscorbeat {

// The share of a reading's observations that those of its multiple must reach to count as alike.
constexpr double kMultipleAlike = 0.8;
// The share of a reading's own level of periodicity below which its multiple's counts as empty.
constexpr double kMultipleLevel = 0.1;
// A reading moves to a multiple only while it lies below this share of the preferred tempo (in
// every window of a path).
constexpr double kMultipleBelowPreferred = 0.9;

// `path`: one state per window (state b * n + c: candidate c of meter block b, n candidates).
// `observations`: column-major, rows = blocks x n, one column per window; `levels`: column-major,
// n rows (each candidate's own normalised periodicity), one column per window. The path moves,
// as a whole, to the multiple (double or triple, in the meter block that reads it best) whose
// observations and levels summed over the windows pass the tests above, the one read best when
// both do, and again from there as long as one does. Each window's state then stands for the
// candidate nearest to the multiple of its tempo, or one of the two on either side of it that
// reads better. A constant tempo is a path of one window over the row sums.
void chooseTempoMultiple(const std::vector<double>& tempoRange, const double* observations,
                         int rows, const double* levels, int windows, double preferredTempo,
                         std::vector<int>& path);

}  // namespace oscorbeat

#endif  // BEAT_TEMPO_MULTIPLE_H
