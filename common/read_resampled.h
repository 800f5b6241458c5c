// A whole reader read as one mono signal at an analysis rate.
#ifndef COMMON_READ_RESAMPLED_H
#define COMMON_READ_RESAMPLED_H

#include <cstddef>

#include "common/abstract_reader.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace oscorcommon {

// Reads every frame of `reader` in blocks of 16384 frames, mixes the channels (their mean) and
// converts the signal to trunc(targetRate) with the polyphase resampler; `out` receives
// ceil(F * up / down) samples (F without resampling). `clip` clamps to [-1, 1] when the peak
// exceeds 1; otherwise `normalize` scales the peak to 1. Progress: `scale` = `span` / F, one
// report after every block; a refused report throws cancel_exception (out keeps what was
// written). A reader whose rate, channel count or length is not valid, or a target that is not a
// positive finite rate, is refused before anything is read. A file that ends before its header
// says gives zeros for the missing frames. Allocation failures propagate.
void readResampled(AbstractReader& reader, double targetRate, bool clip, bool normalize,
                   kelvo::engine::KelvoVector<double>* out, ProgressSegment* progress);

// Where streamResampled puts the samples: room for the next `count` samples (at least that many
// doubles), then how many of them were written there, in order.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual double* room(std::size_t count) = 0;
  virtual void commit(std::size_t count) = 0;
};

// The reading of readResampled without clipping or normalising, handed to `sink` block by block
// as it is read, so that the whole signal need not be held: the same samples, the same progress
// reports, the same refusals. Returns the number of samples delivered.
std::size_t streamResampled(AbstractReader& reader, double targetRate, SampleSink& sink,
                            ProgressSegment* progress);

}  // namespace oscorcommon

#endif  // COMMON_READ_RESAMPLED_H
