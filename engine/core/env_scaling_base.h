#pragma once

#include <atomic>

#include "engine/core/analysis_shared.h"
#include "engine/core/equal_loudness_tables.h"

namespace trv_internal {

// The envelope scaling base of one engine handle: what the envelope scaling reads of the
// handle's equal-loudness tables and its shared scaling state. The handle's envelope processors
// complete the tables once (the per-bin weights) and publish the level-scaling mode once; from
// then on the base is only read, by any thread. Hosts receive its address through the frame
// API and hand it back to the exported envelope scaling.
struct EnvScalingBase {
  EnvScalingBase(const trv_2_99_115::EqualLoudnessTables* tablesOf,
                 const trv_2_99_115::AnalysisShared* sharedOf)
      : tables(tablesOf), shared(sharedOf) {}

  int flags() const {
    return shared != nullptr ? shared->envScalingInitFlags.load(std::memory_order_acquire) : 0;
  }
  // Both the per-bin weights and the mode are set.
  bool ready() const { return flags() == 3; }
  // The number of per-bin weights: the size of the base; 0 until they are built.
  int size() const {
    return tables != nullptr && (flags() & 1) != 0
               ? static_cast<int>(tables->binLevelWeights.size())
               : 0;
  }
  // Power weights per bin (summing to 1) and the level-scaling mode 0 .. 3.
  const float* powerWeights() const { return tables->binWeights.data(); }
  int scalingMode() const { return shared != nullptr ? shared->envLevelScalingMode : 0; }

  const trv_2_99_115::EqualLoudnessTables* tables;
  const trv_2_99_115::AnalysisShared* shared;
};

}  // namespace trv_internal
