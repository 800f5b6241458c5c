#pragma once

#include <vector>

#include "engine/graph/data_frame_ana.h"
#include "engine/core/io_data_tag.h"
#include "engine/io/output_records.h"
#include "engine/graph/fft_frame.h"

namespace trv_2_99_115 {

// Tags of the queued output items.
enum OutputItemTag : int {
  eComplexSpecItem = 0,
  eAmPhFrSpecItem = 1,
  eF0Item = 2,
  eFormantItem = 3,
  eTransientItem = 6,
  eVufItem = 7,
  eDataFrameItem = 8,
  eFftFrameItem = 9,
};

struct F0InfoTagged : IODataTag {
  F0InfoTagged() : IODataTag(eF0Item) {}
  F0Info info{};
};

struct FormantInfoTagged : IODataTag {
  FormantInfoTagged() : IODataTag(eFormantItem) {}
  FormantInfo info{};
};

struct VufInfoTagged : IODataTag {
  VufInfoTagged() : IODataTag(eVufItem) {}
  VufInfo info{};
};

// A transient and its frequency regions: rows of (lower edge, upper edge), in Hz.
struct TransientInfoTagged : IODataTag {
  TransientInfoTagged() : IODataTag(eTransientItem) {}
  TransientInfo info{};
  std::vector<float> regions;  // 2 floats per region
  int numRegions() const { return static_cast<int>(regions.size() / 2); }
};

struct AmPhFrSpecInfoTagged : IODataTag {
  AmPhFrSpecInfoTagged() : IODataTag(eAmPhFrSpecItem) {}
  AmPhFrSpecInfo info{};
};

struct ComplexSpecInfoTagged : IODataTag {
  ComplexSpecInfoTagged() : IODataTag(eComplexSpecItem) {}
  ComplexSpecInfo info{};
};

// A whole analysis frame, embedded in the item.
struct DataFrameTagged : IODataTag {
  explicit DataFrameTagged(int size) : IODataTag(eDataFrameItem), frame(size, 0) {}
  DataFrameAna frame;
};

struct FftFrameTagged : IODataTag {
  explicit FftFrameTagged(int size) : IODataTag(eFftFrameItem), frame(size) {}
  FftFrame frame;
};

// Copies a queued item into the caller's record; false (nothing copied) when the item carries
// another kind. The extended transient copies min(numRegions, capacity) edges into each array
// that is not null.
bool copyItem(const IODataTag& item, F0Info& out);
bool copyItem(const IODataTag& item, FormantInfo& out);
bool copyItem(const IODataTag& item, TransientInfo& out);
bool copyItem(const IODataTag& item, ExtendedTransientInfo& out);
bool copyItem(const IODataTag& item, VufInfo& out);
bool copyItem(const IODataTag& item, AmPhFrSpecInfo& out);
bool copyItem(const IODataTag& item, ComplexSpecInfo& out);
bool copyItem(const IODataTag& item, DataFrame& out);

}  // namespace trv_2_99_115
