#pragma once

#include <cstdint>

namespace trv_2_99_115 {

class P_handle;

// The streaming ring of a memory input, kept in the engine handle (one per input): the newest
// frames the host gave, interleaved, and how many frames the input still needs before the next
// pass. Host frame k is input sample k; the ring holds samples [written - size, written), and
// samples before 0 read as zeros. Frames the host gives before the input asks for them wait in a
// queue behind the ring. The handle API feeds it; the memory input cuts its windows out of it.
// This type works on the handle's fields and holds nothing itself.
class InputRing {
 public:
  InputRing(P_handle& handle, int track);

  // Empties the ring and its queue and sizes the ring for `frames` frames of `channels` channels
  // (all zero).
  void reset(int frames, int channels);
  // Appends up to the requested number of frames, the queued ones first, then from
  // `interleaved` (zeros when null), and lowers the request by as many. Returns the frames taken
  // from `interleaved`: none while frames stay queued.
  int feed(const float* interleaved, int frames);
  // Moves queued frames into the ring, up to the request, and lowers the request by as many.
  // Returns the frames moved.
  int feedQueued();
  // Keeps `frames` frames of `interleaved` (zeros when null) after those already queued, for
  // when the input asks for them. False, keeping nothing, when the queue would grow beyond
  // maxQueuedFrames().
  bool queue(const float* interleaved, int frames);
  // Appends `frames` zero frames, whatever the request (the end of the input).
  void padZeros(int frames);
  // Frames written into the ring since the last reset.
  std::int64_t framesWritten() const;
  // Frames queued, not yet in the ring.
  int queuedFrames() const;
  // The most frames the queue keeps: 64 rings, at least 65536 frames.
  int maxQueuedFrames() const;
  // Samples of `channel` for input samples start .. start + n - 1: zeros before sample 0 and at
  // or after framesWritten(); samples older than the ring holds read as zeros too.
  void copyChannel(int channel, std::int64_t start, int n, float* out) const;
  int channels() const;
  int sizeFrames() const;
  std::int32_t& requested();

 private:
  void append(const float* interleaved, int frames);

  P_handle& handle_;
  int track_;
};

}  // namespace trv_2_99_115
