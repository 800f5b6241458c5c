#include "engine/api/stream/trv_handle_s.h"

#include <algorithm>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/driver/p_handle.h"

namespace trv_2_99_115 {

TRV_handleS::TRV_handleS(P_handle* main, int kind) : mMainHandle(main), mKind(kind) {
  mHandles.reserve(10);
  if (main != nullptr)
    mChannelFrames.reserve(static_cast<std::size_t>(std::max(main->numChannels, 0)));
}

TRV_handleS::~TRV_handleS() {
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

// The frame hand-over between the front engine and the analysis engines belongs to the
// multi-analysis set-up; until it exists a multi-analysis handle reports its level.
int processMultiZuzorors(TRV_handleS* h) {
  return streamOutputLevel(*h);
}

int finishMultiZuzorors(TRV_handleS* h, int n) {
  for (const TRV_handleEntry& e : h->mHandles) {
    if (processToEOF(e.handle, n) < 0) return -1;
  }
  return streamOutputLevel(*h);
}

}  // namespace trv_2_99_115
