#include "engine/api/stream/front_end_timeline.h"

#include <algorithm>

#include "engine/api/instance/engine_instance.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {

namespace {

// How far past the frames asked about the twin may run looking for the deliveries: far beyond
// any block and kernel of a front end.
constexpr std::int64_t kLookAheadLimit = std::int64_t{1} << 24;

}  // namespace

std::unique_ptr<FrontEndTimeline> FrontEndTimeline::start(const std::vector<std::string>& words,
                                                          int blockFrames) {
  if (words.empty()) return nullptr;
  std::vector<const char*> argv;
  argv.reserve(words.size());
  for (const std::string& w : words) argv.push_back(w.c_str());
  // The failure of the twin's start would replace the error text of the host's last failure.
  const ErrorTextState text = saveErrorText();
  P_handle* twin = nullptr;
  int latency = 0;
  if (startEngineInstance(static_cast<int>(argv.size()), argv.data(), &twin, blockFrames, 0,
                          &latency, true)) {
    restoreErrorText(text);
    return nullptr;
  }
  return std::unique_ptr<FrontEndTimeline>(new FrontEndTimeline(twin));
}

FrontEndTimeline::FrontEndTimeline(P_handle* twin) : twin_(twin) {}

FrontEndTimeline::~FrontEndTimeline() {
  shutdown(twin_);
}

std::int64_t FrontEndTimeline::deliveredAt(std::int64_t fed) const {
  std::int64_t delivered = 0;
  for (const auto& [at, count] : marks_) {
    if (at > fed) break;
    delivered = count;
  }
  return delivered;
}

bool FrontEndTimeline::feed(std::int64_t frames) {
  const int n = static_cast<int>(frames);
  if (process<const float, const float>(twin_, nullptr, n, nullptr, 0) < 0) return false;
  fed_ += n;
  const std::int64_t before = delivered_;
  const int channels = std::max(1, twin_->numChannels);
  for (;;) {
    const int level = getOBufLevel(twin_);
    if (level <= 0) break;
    scratch_.resize(static_cast<std::size_t>(level) * static_cast<std::size_t>(channels));
    const int got = getOutput<float>(twin_, scratch_.data(), level, nullptr);
    if (got <= 0) break;
    delivered_ += got;
  }
  if (delivered_ > before) marks_.emplace_back(fed_, delivered_);
  return true;
}

bool FrontEndTimeline::step(std::int64_t limit) {
  const std::int64_t asked = std::max(1, getRequiredFrames(twin_, 0));
  return feed(std::min(asked, std::max<std::int64_t>(1, limit - fed_)));
}

std::int64_t FrontEndTimeline::framesBefore(std::int64_t fed, std::int64_t delivered,
                                            std::int64_t wanted) {
  while (fed_ < fed) {
    if (!step(fed)) return -1;
  }
  if (deliveredAt(fed) != delivered) return -1;
  // What the twin delivered before `fed` is of no further use, but for the last mark before it.
  while (marks_.size() > 1 && marks_[1].first <= fed) marks_.pop_front();
  const std::int64_t target = delivered + wanted;
  for (;;) {
    for (const auto& [at, count] : marks_) {
      if (at > fed && count >= target) return at - fed;
    }
    if (fed_ - fed > kLookAheadLimit || !step(kLookAheadLimit + fed + 1)) return -1;
  }
}

}  // namespace trv_2_99_115
