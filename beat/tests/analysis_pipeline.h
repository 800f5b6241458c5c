// Runs the onset and periodicity stages on a generated signal, as the analysis driver does.
#ifndef BEAT_TESTS_ANALYSIS_PIPELINE_H
#define BEAT_TESTS_ANALYSIS_PIPELINE_H

#include <vector>

#include "beat/onset_function.h"
#include "beat/periodicity.h"

namespace beattest {

// Holds the outputs of both stages, so a test can check the onset function as well as the
// periodicity matrix.
struct Periodicities {
  kelvo::KelvoVector<double> frameTimes, onset, windowTimes, tempoAxis;
  kelvo::KelvoMatrix<double> matrix;
  double frameRate = 0.0;
};

// The signal is taken as sampled at 11025 Hz. The onset stage must run first, because its curve
// and the frame rate it returns are the input of the periodicity stage.
inline Periodicities analyse(const std::vector<double>& signal) {
  Periodicities p;
  oscorcommon::ProgressSegment progress;
  p.frameRate = oscorbeat::computeOnsetFunction(
      oscorbeat::SampleView{signal.data(), static_cast<int>(signal.size())}, 11025.0, p.frameTimes,
      p.onset, nullptr, progress);
  oscorbeat::computePeriodicity(oscorbeat::SampleView{p.onset.data(), p.onset.size()}, p.frameRate,
                                8.0, 0.5, p.windowTimes, p.tempoAxis, p.matrix, nullptr, progress);
  return p;
}

}  // namespace beattest

#endif  // BEAT_TESTS_ANALYSIS_PIPELINE_H
