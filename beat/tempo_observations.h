// The common start of both tempo estimators: candidate tempi (30 to 250 BPM), the observation of
// every candidate, window and meter hypothesis, and the Gaussian tempo prior.
#ifndef BEAT_TEMPO_OBSERVATIONS_H
#define BEAT_TEMPO_OBSERVATIONS_H

#include <memory>
#include <vector>

#include "beat/periodicity.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorbeat {

// Meter codes: first digit the grouping of beats, second the subdivision. 0 asks for an
// estimate; the three known meters come in this block order.
constexpr int kMeterCodes[3] = {22, 23, 32};

// Rows of the band (tempo strictly between 10 and 1200 BPM) as an inclusive range.
struct TempoBand {
  int lo = 0;
  int hi = -1;
};
TempoBand tempoBand(const kelvo::KelvoVector<double>& tempoAxis);
TempoBand tempoBand(const double* axis, int size);

// The tempo candidates and their observations, built window by window from the columns of the
// periodicity analysis, so that the periodicity matrix itself need not be held. Observations are
// those of buildTempoObservations; with `keepWindows` every window's column is kept (the
// variable tempo reads them), otherwise only each row's sum over the windows, summed in window
// order (all the constant tempo reads). With `heldOnly` the kept columns give the candidates
// their window does not hold (see holds) the observation 0: no state of the tempo path stands on
// them.
class TempoObservations {
 public:
  // `axis`: the merged tempo axis (`size` rows) of the columns to come; `windows`: their number.
  // A meter code other than 0, 22, 23 or 32 raises kelvo::error.
  TempoObservations(const double* axis, int size, int meterCode, bool keepWindows, int windows,
                    bool heldOnly = true);
  // One column of periodicity values, one per axis row.
  void addWindow(const double* column);
  // The Gaussian prior of every candidate around `preferredTempo`.
  void computePrior(double preferredTempo, double tempoSigma, std::vector<double>& prior) const;
  // The progress of the observations' computation: one unit per candidate, the scale set for
  // the candidate count.
  void reportCandidates(oscorcommon::ProgressSegment& progress) const;

  std::vector<double> tempoRange;  // the n candidate tempi, ascending
  int meterCode;
  int blocks = 1;  // 3 without a forced meter, else 1
  int rows = 0;    // blocks x n
  int windows;
  int windowsAdded = 0;
  kelvo::KelvoMatrix<double> observationMatrix;  // rows x windows, when kept
  std::vector<double> rowSums;                   // rows
  // Each candidate's own level: the window's normalised periodicity at the candidate's row (0
  // where the product is not positive), n x windows when kept, and its sums over the windows.
  kelvo::KelvoMatrix<double> levelMatrix;
  std::vector<double> levelSums;
  // Per candidate, 1 when its level is positive in every window added, else 0.
  std::vector<unsigned char> steadyLevels;
  // Whether the sound holds a candidate: the periodicity at the candidate, at its double or its
  // triple (its beats fall on the sound's) or at its half (it divides a beat of the sound in
  // two), the largest of the four above a thousandth of the largest such value among the
  // candidates. A candidate that holds none of them is read only from its third or its one and
  // a half, and most of its beats fall on nothing: the accent cycle of a beat in twos taken for
  // a bar of three (150 BPM on drums at 100). Over the whole sound from the sums of those values;
  // each window's own decides for its kept column.
  bool holds(int candidate) const;

 private:
  struct CandidateRows {
    int quarter, third, half, one, oneHalf, two, three;
  };
  TempoBand band_;
  std::vector<CandidateRows> targets_;
  bool heldOnly_;
  std::vector<double> supportSums_;  // n
  double peakSupportSum_ = 0.0;
  std::vector<double> column_;
};

// Fills tempoRange (the candidate tempi), observationMatrix (3n x K with blocks 22, 23, 32 when
// meterCode is 0, else n x K for the forced meter) and tempoPrior (n values). A meter code other
// than 0, 22, 23 or 32, or a matrix whose row count differs from the axis, raises kelvo::error.
std::vector<double>& buildTempoObservations(std::vector<double>& tempoRange,
                                            const kelvo::KelvoVector<double>& tempoAxis,
                                            const kelvo::KelvoMatrix<double>& periodicityMatrix,
                                            double preferredTempo, double tempoSigma, int meterCode,
                                            kelvo::KelvoMatrix<double>& observationMatrix,
                                            std::vector<double>& tempoPrior,
                                            oscorcommon::ProgressSegment* progress);

// The periodicity columns turned into tempo observations as each window is done; `observations`
// exists once the analysis has begun.
class ObservationColumns : public PeriodicityColumns {
 public:
  ObservationColumns(int meterCode, bool keepWindows)
      : meterCode_(meterCode), keepWindows_(keepWindows) {}
  void begin(const double* axis, int rows, int windows) override;
  double* column(int k) override;
  void done(int k) override;
  // The number of periodicity values the analysis produced (rows x windows).
  long long cells() const { return cells_; }

  std::unique_ptr<TempoObservations> observations;

 private:
  int meterCode_;
  bool keepWindows_;
  long long cells_ = 0;
  std::vector<double> column_;
};

// The observations of a whole periodicity matrix (axis rows x windows); a matrix whose row count
// differs from the axis (with at least one window) raises kelvo::error.
TempoObservations observeTempi(const kelvo::KelvoVector<double>& tempoAxis,
                               const kelvo::KelvoMatrix<double>& periodicityMatrix, int meterCode,
                               bool keepWindows, bool heldOnly = true);

}  // namespace oscorbeat

#endif  // BEAT_TEMPO_OBSERVATIONS_H
