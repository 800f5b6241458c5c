// The periodicity analysis: 8-second windows of the onset curve every 0.5 s, each described by
// the product of its autocorrelation and its DFT magnitude on one merged tempo axis.
#ifndef BEAT_PERIODICITY_H
#define BEAT_PERIODICITY_H

#include "beat/onset_context.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

struct lf_FFTPlan;

namespace oscorbeat {

using klvspecgram::SampleView;

// The window geometry for n onset frames.
struct PeriodicityWindows {
  int windowLength = 0;  // N, odd
  int hop = 0;           // H
  int half = 0;
  int firstCentre = 0;  // 1-based frame index
  int lastCentre = 0;
  int count = 0;
};
// Returns false when the curve is too short (a duration of 1 s or less).
bool periodicityWindows(int n, double frameRate, double windowSeconds, double hopSeconds,
                        PeriodicityWindows& windows);

// Where the periodicity analysis puts its columns, one per window.
class PeriodicityColumns {
 public:
  virtual ~PeriodicityColumns() = default;
  // Before the first window: the merged tempo axis (`rows` values, BPM) and the window count.
  virtual void begin(const double* axis, int rows, int windows) = 0;
  // Room for the `rows` values of window k; done(k) once they are written.
  virtual double* column(int k) = 0;
  virtual void done(int k) = 0;
};

// The analysis with its columns handed to `columns` as each window is done (the matrix need not
// be held); windowTimes and tempoAxis as below.
int computePeriodicity(SampleView onset, double frameRate, double windowSeconds, double hopSeconds,
                       kelvo::KelvoVector<double>& windowTimes,
                       kelvo::KelvoVector<double>& tempoAxis, PeriodicityColumns& columns,
                       lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress);

// Fills windowTimes (one centre time per window), tempoAxis (the merged axis in BPM) and
// periodicityMatrix (axis rows x windows). Returns 0, with nothing changed, when the onset curve
// is too short; 1 otherwise.
int computePeriodicity(SampleView onset, double frameRate, double windowSeconds, double hopSeconds,
                       kelvo::KelvoVector<double>& windowTimes,
                       kelvo::KelvoVector<double>& tempoAxis,
                       kelvo::KelvoMatrix<double>& periodicityMatrix, lf_FFTPlan* plan,
                       oscorcommon::ProgressSegment& progress);

}  // namespace oscorbeat

#endif  // BEAT_PERIODICITY_H
