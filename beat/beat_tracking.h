// The beat stage: tempo estimation followed by beat placement (with or without bar positions).
#ifndef BEAT_BEAT_TRACKING_H
#define BEAT_BEAT_TRACKING_H

#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorbeat {

// Beat times (s from the start of the analysis signal) of the onset function `onset`, whose
// frames lie `timeOffset` s later than their index says.
void trackBeats(const kelvo::KelvoVector<double>& windowTimes,
                const kelvo::KelvoVector<double>& tempoAxis,
                const kelvo::KelvoMatrix<double>& periodicityMatrix,
                const kelvo::KelvoVector<double>& onset, double frameRate, double timeOffset,
                double preferredTempo, double tempoSigma, int meterCode, bool constantTempo,
                kelvo::KelvoVector<double>& beats, oscorcommon::ProgressSegment& progress);

// The same with one bar position (0 = downbeat) per beat, from the analysis signal as well.
void trackBeatsAndMeter(const kelvo::KelvoVector<double>& signal, double sampleRate,
                        const kelvo::KelvoVector<double>& windowTimes,
                        const kelvo::KelvoVector<double>& tempoAxis,
                        const kelvo::KelvoMatrix<double>& periodicityMatrix,
                        const kelvo::KelvoVector<double>& onset, double frameRate,
                        double timeOffset, double preferredTempo, double tempoSigma, int meterCode,
                        bool constantTempo, kelvo::KelvoVector<double>& beats,
                        kelvo::KelvoVector<int>& positions, oscorcommon::ProgressSegment& progress);

struct MeterSignalFrames;
class TempoObservations;
class LowBandRises;

// The two stages from the tempo observations built window by window (every window's column kept
// for a variable tempo) and, with bar positions, the frames the bar-position features read
// computed beforehand; the meter code is the observations'. Without bar positions, `lowBand` (the
// rises of the low band) moves the beats to its beat where it lies half a beat from theirs, as
// the bar-position frames do with them.
void trackBeats(const kelvo::KelvoVector<double>& windowTimes,
                const TempoObservations& observations, const kelvo::KelvoVector<double>& onset,
                double frameRate, double timeOffset, double preferredTempo, double tempoSigma,
                bool constantTempo, kelvo::KelvoVector<double>& beats,
                oscorcommon::ProgressSegment& progress, const LowBandRises* lowBand = nullptr);
void trackBeatsAndMeter(MeterSignalFrames& frames, const kelvo::KelvoVector<double>& windowTimes,
                        const TempoObservations& observations,
                        const kelvo::KelvoVector<double>& onset, double frameRate,
                        double timeOffset, double preferredTempo, double tempoSigma,
                        bool constantTempo, kelvo::KelvoVector<double>& beats,
                        kelvo::KelvoVector<int>& positions, oscorcommon::ProgressSegment& progress);

}  // namespace oscorbeat

#endif  // BEAT_BEAT_TRACKING_H
