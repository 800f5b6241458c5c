/*
 * Hands queued analysis results to a caller, one overload of copyItem per record type. Each
 * overload first checks the item's tag through a shared helper, then copies the payload and
 * reports success, so a caller can try an item against a record type and learn from the result
 * whether it matched.
 */
#include "engine/io/output_items.h"

#include <algorithm>

namespace trv_2_99_115 {

namespace {
template <class Item>
const Item* as(const IODataTag& item, int tag) {
  // The tag alone vouches for the cast, so it must be the one that the constructor of Item sets.
  return item.tag == tag ? static_cast<const Item*>(&item) : nullptr;
}
}  // namespace

bool copyItem(const IODataTag& item, F0Info& out) {
  const auto* i = as<F0InfoTagged>(item, eF0Item);
  if (i != nullptr) out = i->info;
  return i != nullptr;
}

bool copyItem(const IODataTag& item, FormantInfo& out) {
  const auto* i = as<FormantInfoTagged>(item, eFormantItem);
  if (i != nullptr) out = i->info;
  return i != nullptr;
}

bool copyItem(const IODataTag& item, TransientInfo& out) {
  const auto* i = as<TransientInfoTagged>(item, eTransientItem);
  if (i != nullptr) out = i->info;
  return i != nullptr;
}

bool copyItem(const IODataTag& item, ExtendedTransientInfo& out) {
  const auto* i = as<TransientInfoTagged>(item, eTransientItem);
  if (i == nullptr) return false;
  // Assigns the base part only, so the caller's capacity and array pointers survive.
  static_cast<TransientInfo&>(out) = i->info;
  // Reports the full count even when fewer regions fit: with 5 regions and a capacity of 2,
  // numRegions is 5 and two edges go into each array. A negative capacity counts as 0.
  out.numRegions = i->numRegions();
  const int n = std::min(out.numRegions, std::max(out.capacity, 0));
  for (int r = 0; r < n; ++r) {
    if (out.startFreqs != nullptr) out.startFreqs[r] = i->regions[2 * r];
    if (out.endFreqs != nullptr) out.endFreqs[r] = i->regions[2 * r + 1];
  }
  return true;
}

bool copyItem(const IODataTag& item, VufInfo& out) {
  const auto* i = as<VufInfoTagged>(item, eVufItem);
  if (i != nullptr) out = i->info;
  return i != nullptr;
}

bool copyItem(const IODataTag& item, AmPhFrSpecInfo& out) {
  const auto* i = as<AmPhFrSpecInfoTagged>(item, eAmPhFrSpecItem);
  if (i != nullptr) out = i->info;
  return i != nullptr;
}

bool copyItem(const IODataTag& item, ComplexSpecInfo& out) {
  const auto* i = as<ComplexSpecInfoTagged>(item, eComplexSpecItem);
  if (i != nullptr) out = i->info;
  return i != nullptr;
}

bool copyItem(const IODataTag& item, DataFrame& out) {
  const auto* i = as<DataFrameTagged>(item, eDataFrameItem);
  if (i != nullptr) out.assignTo(i->frame);
  return i != nullptr;
}

}  // namespace trv_2_99_115
