#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trv_2_99_115 {

class P_handle;

// When a resampling engine (the front end of a handle whose input rate differs from its
// processing rate) delivers its frames. The host frames it takes before a delivery, and how many
// it then delivers, follow from its kernel, its block and where each block falls against the
// ratio, never from the samples: a twin of the engine, made from the same command line and fed
// silence ahead of the real one, tells them exactly.
class FrontEndTimeline {
 public:
  // The twin of the engine of `words`, its output in blocks of `blockFrames` frames as the
  // engine's; null when it does not start.
  static std::unique_ptr<FrontEndTimeline> start(const std::vector<std::string>& words,
                                                 int blockFrames);
  ~FrontEndTimeline();
  FrontEndTimeline(const FrontEndTimeline&) = delete;
  FrontEndTimeline& operator=(const FrontEndTimeline&) = delete;

  // The host frames beyond `fed` after which the engine, which has delivered `delivered` frames
  // of the `fed` it took, has delivered `wanted` frames more; -1 when the twin's account of the
  // first `fed` frames differs from `delivered` (then it tells nothing) or it delivers nothing.
  std::int64_t framesBefore(std::int64_t fed, std::int64_t delivered, std::int64_t wanted);

 private:
  explicit FrontEndTimeline(P_handle* twin);
  // Frames the twin delivered when it had taken `fed`; only for a `fed` it has reached.
  std::int64_t deliveredAt(std::int64_t fed) const;
  // Gives the twin `frames` frames of silence (one pass at most), taking what it delivers.
  bool feed(std::int64_t frames);
  // Gives the twin what it asks for before its next pass, never going beyond `limit` frames.
  bool step(std::int64_t limit);

  P_handle* twin_;
  std::int64_t fed_ = 0;
  std::int64_t delivered_ = 0;
  // (frames taken, frames delivered) after each pass that delivered, in order.
  std::deque<std::pair<std::int64_t, std::int64_t>> marks_;
  std::vector<float> scratch_;
};

}  // namespace trv_2_99_115
