#include "engine/core/p_handle.h"

#include <algorithm>
#include <cstring>

#include "engine/core/abort_count.h"
#include "platform/live_registry.h"
#include "platform/processor_features.h"

namespace trv_2_99_115 {

namespace {}  // namespace

bool P_handle::isLive(const P_handle* handle) {
  return handle != nullptr && platform::liveRegistryOf<P_handle>().contains(handle);
}

P_handle::P_handle() : abortBehind(abortCountBehindNewEngine()) {
  platform::liveRegistryOf<P_handle>().add(this);
  // In the f0 curves a value 0 marks an unvoiced stretch, and a NaN read from a file is stored as
  // 0, unvoiced.
  for (MBPF& curve : f0Bpf) {
    curve.mAllowNaN = true;
    curve.mZeroIsUnvoiced = true;
  }
  const platform::ProcessorFeatures features = platform::probeProcessorFeatures();
  sseSupport = features.sse;
  sse2Support = features.sse2;
  sseSimple = sseSupport;
  sse2Simple = sse2Support;
}

bool P_handle::interrupted() const {
  return abortRequestedSince(abortBehind);
}

void P_handle::applyVectorOption(int n) {
  if ((n & 2) != 0) {
    sseSupport = false;
    sse2Support = false;
  }
  if ((n & 1) != 0) {
    sseSimple = false;
    sse2Simple = false;
  }
}

int P_handle::trackChannels(int track) const {
  const int channels = std::max(1, numChannels);
  if (track == 0) return channels;
  if (reader.channelGiven2) return 1;
  return std::clamp(input[1].channels, 1, channels);
}

void P_handle::setCommandLine(int argc, const char* const* argv) {
  std::string text;
  for (int i = 0; i < argc && argv != nullptr; ++i) {
    const char* argument = argv[i];
    if (argument == nullptr) continue;
    if (std::strchr(argument, ' ') != nullptr) {
      text += '"';
      text += argument;
      text += '"';
    } else {
      text += argument;
    }
    text += ' ';
  }
  commandLine = std::move(text);
}

P_handle::~P_handle() {
  platform::liveRegistryOf<P_handle>().remove(this);
  if (graphRelease != nullptr) graphRelease(*this);
  // The window data first; the other members are destroyed in the reverse of their order, the
  // API layer last.
  for (auto& table : windowData) table.clear();
}

}  // namespace trv_2_99_115
