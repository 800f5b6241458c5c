// Beat placement: beat candidates found by correlating the onset function with a rendered bar
// template along the tempo path, and the best sequence of beats (and, on request, of bar
// positions) chosen among them by dynamic programming.
#ifndef BEAT_BEAT_PLACEMENT_H
#define BEAT_BEAT_PLACEMENT_H

#include <vector>

#include "beat/back_pointers.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

struct lf_FFTPlan;

namespace oscorbeat {

// A beat placed this little (s) before the first sound of a sound still falls on its first onset:
// the onset and band-energy frames that show the sound span some 20 ms on either side of their
// centres. Earlier beats fall in the silence before the sound.
constexpr double kBeforeTheSound = 0.05;

// One possible beat: its time (s), the local beat period (s) and the log match score.
struct BeatCandidate {
  double time = 0.0;
  double period = 0.0;
  double score = 0.0;
};

// The tempo (beats per second) of a tempo path (rows: time s ascending, tempo) at time t:
// linear between rows, the first or last tempo outside them.
double interpolateTempoPath(const kelvo::KelvoMatrix<double>& tempoPath, double t);

// Full linear convolution A = B * C (len(B) + len(C) - 1 values, B's orientation): a transposed
// FIR filter with the shorter vector as its coefficients. A shorter A is refused.
void conv(const kelvo::KelvoVector<double>& B, const kelvo::KelvoVector<double>& C,
          kelvo::KelvoVector<double>& A);

// The tempo-free pattern of expected onsets over `templateBars` bars of a one-second bar, and its
// rendering for a bar duration.
class BarTemplate {
 public:
  BarTemplate(double frameRate, int beatsPerBar, int subdivision, double templateBars);

  // The smoothed comb of one value per onset frame over the template's bars.
  void render(double barDuration, kelvo::KelvoVector<double>& out);

  double frameRate;
  double spanFrames;
  double downbeatWeight = 0.45;
  double evenBeatWeight = 0.45;
  double oddBeatWeight = 0.45;
  double preBeatWeight = -0.2;
  double subdivisionWeight;
  double midpointWeight;
  std::vector<double> beatGrid;
  std::vector<double> preBeatGrid;
  std::vector<double> subdivisionGrid;
  std::vector<double> midpointGrid;
  kelvo::KelvoVector<double> smoothingWindow;
  kelvo::KelvoVector<double> convolutionBuffer;
  double templateBars;
  int wholeBars;
};

// Onset frames between candidate steps: round(stepSeconds x frameRate).
int candidateHop(double stepSeconds, double frameRate);
// Template starts examined at a step: round(round(frameRate x period) / searchDivisor), or
// roundf(1.5 x hop) when that is not above the hop.
int candidateSearchSpan(double frameRate, double period, int searchDivisor, int hop);

// The candidate list: one candidate per `stepSeconds` step of the onset function, sorted by time
// and thinned to neighbours at least 1 ms apart. Reports one progress unit per step.
void computeBeatCandidates(const kelvo::KelvoVector<double>& onset, double frameRate,
                           const kelvo::KelvoMatrix<double>& tempoPath, double stepSeconds,
                           int searchDivisor, int beatsPerBar, int subdivision, double templateBars,
                           std::vector<BeatCandidate>& candidates, double timeOffset,
                           double scoreFloor, lf_FFTPlan* plan,
                           oscorcommon::ProgressSegment& progress);

// Sorts the candidates by time and merges neighbours less than 1 ms apart (of two, the one of the
// higher score stays, the later one on equal scores).
void mergeCloseCandidates(std::vector<BeatCandidate>& candidates);

class LowBandRises;

// Whether the energy below 150 Hz rises half a beat away from `beats` (within an eighth of a
// beat of the midpoints between them) more than kLowBandPhaseRatio times as much as on them
// (within an eighth of a beat): the beat of a bass or a kick on every beat under chords struck
// on every "and" (polka, ska), which the onset function's largest rises put on the "ands".
bool lowBandBeatLiesHalfABeatAway(const kelvo::KelvoVector<double>& beats,
                                  const LowBandRises& rises);
constexpr double kLowBandPhaseRatio = 3.0;
// Moves every candidate half its period later, and adds those of the first period half a period
// earlier too, so that the first beats keep candidates.
void moveCandidatesHalfABeat(std::vector<BeatCandidate>& candidates);

// The dynamic-programming state of one placement call.
struct BeatPlacementState {
  double gaussCoef = 0.0;
  std::vector<BeatCandidate> candidates;
  std::vector<double> transitionLogNorm;
  int prevWindowStart = -1;
  int prevWindowSecond = -1;
  std::vector<double> transitionScores;
  int transitionCount = 0;  // values of the last scoreTransitions call
  int beatsPerBar = 4;
  int stepCount = 0;
  int rows = 0;  // R: states per step
  // The scores of the step being searched and of the one before (step k in column k mod 2): a
  // step reads only the one before it, and later only each step's best state is needed.
  std::vector<double> pathScores;  // R x 2
  BackPointerTable backPointers;   // R x stepCount
  std::vector<int> windowStart;    // stepCount
  std::vector<int> stateCount;     // stepCount
  std::vector<int> bestRow;        // stepCount: the first best state of each closed step
  std::vector<double> bestScore;   // stepCount: its score
  double windowEnd = -1.0;

  double& score(int r, int k) { return pathScores[static_cast<std::size_t>(k % 2) * rows + r]; }
  int back(int r, int k) const { return backPointers.get(r, k); }
  void setBack(int r, int k, int from) { backPointers.set(r, k, from); }
  // Step k's states are final: its first best state (a later one replaces it only when strictly
  // greater) is kept.
  void closeStep(int k);
};

// Natural log of the summed transition weights leaving every candidate.
void computeTransitionNormalizers(BeatPlacementState& state);

// Builds the state: candidates, normalisers, tables and the scores of the first step. Leaves
// the state with no candidates or no steps when there is nothing to place. With `lowBand`, the
// candidates are moved half a beat where the low band's beat lies half a beat from the beats a
// plain search lays on them.
void placeBeatsCore(BeatPlacementState& state, const kelvo::KelvoVector<double>& onset,
                    double frameRate, double timeOffset, int meterCode, double sigma,
                    double templateBars, const kelvo::KelvoMatrix<double>& tempoPath,
                    bool withBarPositions, lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress,
                    const LowBandRises* lowBand = nullptr);

// The tables of the search and the scores of its first step, for the candidates of `state`.
void prepareSearch(BeatPlacementState& state, bool withBarPositions);
// The plain search (one state a candidate) on a prepared state, and its beats; with `progress`,
// one report after the first step and one after each step.
void searchPlainPath(BeatPlacementState& state, kelvo::KelvoVector<double>& beats,
                     oscorcommon::ProgressSegment* progress);

// Opens window k around the candidate at offset m of window k - 1; returns its first candidate
// or the candidate count when the search must stop.
int advanceCandidateWindow(BeatPlacementState& state, int k, int m);

// Log transition scores from the previous window's candidates to candidate `idx`.
void scoreTransitions(BeatPlacementState& state, int idx, int maxPred);

// Row of the first best state of step k (closed); an empty step is refused.
int bestStateInStep(BeatPlacementState& state, int k);

// The shortest distance (s) a last beat of `period` s keeps from the beat before it: 0.3 s, or 0.6
// of the period for beats faster than 120 per minute, so that a fast regular beat is not taken
// for a stray one.
double minimumLastBeatSpacing(double period);

// The final step of the best path and its row: trailing beats that are unreachable or closer to
// the best beat of the step before than minimumLastBeatSpacing are dropped, and the last beat
// stays only if it raises the mean score per beat. `statesPerCandidate` rows make one candidate.
void selectPathEnd(BeatPlacementState& state, int statesPerCandidate, int& finalStep,
                   int& finalRow);

// Beat times (s, ascending); with `lowBand`, on the low band's beat (see placeBeatsCore).
void placeBeats(const kelvo::KelvoVector<double>& onset, double frameRate, double timeOffset,
                int meterCode, double sigma, double templateBars,
                const kelvo::KelvoMatrix<double>& tempoPath, kelvo::KelvoVector<double>& beats,
                lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress,
                const LowBandRises* lowBand = nullptr);

struct MeterSignalFrames;

// Beat times and one bar position (0 .. B - 1, 0 the downbeat) per beat.
void placeBeatsAndMeter(const kelvo::KelvoVector<double>& signal, double sampleRate,
                        const kelvo::KelvoVector<double>& onset, double frameRate,
                        double timeOffset, int meterCode, double sigma, double templateBars,
                        double shortBarProb, const kelvo::KelvoMatrix<double>& tempoPath,
                        kelvo::KelvoVector<double>& beats, kelvo::KelvoVector<int>& positions,
                        lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress);
// The same with the frames the bar-position features read computed beforehand from the signal
// (their progress reported in turn).
void placeBeatsAndMeter(MeterSignalFrames& frames, const kelvo::KelvoVector<double>& onset,
                        double frameRate, double timeOffset, int meterCode, double sigma,
                        double templateBars, double shortBarProb,
                        const kelvo::KelvoMatrix<double>& tempoPath,
                        kelvo::KelvoVector<double>& beats, kelvo::KelvoVector<int>& positions,
                        lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress);

}  // namespace oscorbeat

#endif  // BEAT_BEAT_PLACEMENT_H
