// A time range of a sound, read as a mono signal at an analysis rate.
#ifndef COMMON_RANGED_READER_H
#define COMMON_RANGED_READER_H

#include "common/abstract_reader.h"
#include "common/progress.h"
#include "common/read_resampled.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace oscorcommon {

// Shows the frames [windowFirst, windowEnd) of another reader as a sound that begins at frame
// 0. The source is not owned.
class RangedSoundReader : public AbstractReader {
 public:
  RangedSoundReader(AbstractReader* source, int windowFirst, int windowEnd)
      : source(source), windowFirst(windowFirst), windowEnd(windowEnd) {}
  ~RangedSoundReader() override = default;

  // Errors of the program: std::logic_error.
  bool open(const char* path, int channels, int format) override;
  void close(bool force) override;
  // Zeros outside the window; returns the frames taken from inside it.
  int read(double* dst, int pos, int n) override;
  int sampleRate() override { return source->sampleRate(); }
  int channels() override { return source->channels(); }
  int frames() override { return windowEnd - windowFirst; }

  AbstractReader* source;
  int windowFirst;
  int windowEnd;
};

// Turns start and end times (seconds) into the inclusive frame range [first, last] of the
// reader; last = first - 1 is an empty range. start and end are rewritten as described in the
// code. Never fails.
void clampTimeRange(AbstractReader& reader, double& start, double& end, int& first, int& last);

// Reads the frames [first, last] as one mono signal at `rate` into out (a column vector).
void readRangeResampled(AbstractReader& reader, double rate, ProgressSegment* progress, int first,
                        int last, kelvo::engine::KelvoVector<double>* out);
// The same frames handed to `sink` as they are read (streamResampled); returns the number of
// samples delivered.
std::size_t streamRangeResampled(AbstractReader& reader, double rate, ProgressSegment* progress,
                                 int first, int last, SampleSink& sink);

}  // namespace oscorcommon

#endif  // COMMON_RANGED_READER_H
