#include "engine/api/stream/trv_handle_s.h"

#include <algorithm>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/api/stream/front_end_timeline.h"
#include "engine/core/p_handle.h"
#include "engine/io/output_items.h"
#include "platform/live_registry.h"

namespace trv_2_99_115 {

namespace {}  // namespace

bool TRV_handleS::isLive(const TRV_handleS* handle) {
  return handle != nullptr && platform::liveRegistryOf<TRV_handleS>().contains(handle);
}

TRV_handleS::TRV_handleS(P_handle* main, int kind) : mMainHandle(main), mKind(kind) {
  mHandles.reserve(10);
  if (main != nullptr)
    mChannelFrames.reserve(static_cast<std::size_t>(std::max(main->numChannels, 0)));
  platform::liveRegistryOf<TRV_handleS>().add(this);
}

TRV_handleS::~TRV_handleS() {
  platform::liveRegistryOf<TRV_handleS>().remove(this);
  mTimeline.reset();
  for (auto it = mHandles.rbegin(); it != mHandles.rend(); ++it) shutdown(it->handle);
  mHandles.clear();
  delete mFrontEnd;
  mFrontEnd = nullptr;
  shutdown(mMainHandle);
  mMainHandle = nullptr;
}

namespace {

// A level term of an engine whose output is one frame per channel, counted per channel.
int perChannel(int level, const P_handle& main) {
  return main.numChannels > 0 ? level / main.numChannels : level;
}

}  // namespace

int streamOutputLevel(const TRV_handleS& h) {
  P_handle& main = *h.mMainHandle;
  if (h.mHandles.empty()) {
    const int level = outputLevel(main);
    return (h.mKind & 6) != 0 ? perChannel(level, main) : level;
  }
  int sum = 0;
  for (std::size_t i = 0; i < h.mHandles.size(); ++i) {
    const TRV_handleEntry& e = h.mHandles[i];
    const int level = outputLevel(*e.handle);
    bool frames;
    if (h.mCleanState != nullptr) {
      frames = (e.kind & 6) != 0;
    } else {
      frames = static_cast<int>(i) == h.mSpectrumIndex || static_cast<int>(i) == h.mEnvelopeIndex;
    }
    sum += frames ? perChannel(level, main) : level;
  }
  return sum;
}

// Hands the front engine's frames, one time step (one item per channel) at a time, to every
// analysis engine and runs it; the step's items then go back to the front engine for reuse.
int processMultiZuzorors(TRV_handleS* h) {
  P_handle& front = *h->mMainHandle;
  const int channels = front.numChannels;
  // Without a channel no time step is ever complete.
  if (channels <= 0) return streamOutputLevel(*h);
  const std::size_t c = static_cast<std::size_t>(channels);
  if (h->mChannelFrames.size() != c) h->mChannelFrames.assign(c, nullptr);
  while (static_cast<std::size_t>(front.outItems.size()) >= c) {
    auto item = front.outItems.begin();
    for (std::size_t k = 0; k < c; ++k, ++item) {
      // Only an FFT-frame item holds a frame; any other item gives that channel no frame.
      IODataTag* tagged = *item;
      h->mChannelFrames[k] = tagged != nullptr && tagged->tag == eFftFrameItem
                                 ? &static_cast<FftFrameTagged*>(tagged)->frame
                                 : nullptr;
    }
    for (const TRV_handleEntry& e : h->mHandles) {
      std::vector<const DataFrame*>& table = e.handle->inputFrameTable[0];
      table.assign(h->mChannelFrames.begin(), h->mChannelFrames.end());
      pumpGraph(*e.handle);
    }
    for (std::size_t k = 0; k < c; ++k) front.outItems.pop_front();
  }
  return streamOutputLevel(*h);
}

int finishMultiZuzorors(TRV_handleS* h, int n) {
  for (const TRV_handleEntry& e : h->mHandles) {
    if (processToEOF(e.handle, n) < 0) return -1;
  }
  return streamOutputLevel(*h);
}

}  // namespace trv_2_99_115
