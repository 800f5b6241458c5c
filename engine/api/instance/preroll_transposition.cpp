#include "engine/api/instance/preroll_transposition.h"

#include <algorithm>
#include <cmath>

#include "engine/core/break_point_set.h"
#include "engine/core/p_handle.h"
#include "engine/graph/patch.h"
#include "engine/graph/resampler_kernel.h"
#include "engine/io/resampler.h"

namespace trv_2_99_115 {

namespace {

// The resampler of the first channel's patch that transposes along the synthesis' time map;
// null without one.
const Module_Resampler* transposingResampler(const P_handle& h) {
  for (const Patch* patch : h.patches) {
    if (patch == nullptr) continue;
    for (const ModuleRef& ref : patch->mModules) {
      const Module* m = ref.get();
      if (m == nullptr || m->mKind != kResamplerKind) continue;
      const auto* r = dynamic_cast<const Module_Resampler*>(m);
      return r != nullptr && r->mTranspMode ? r : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

double lowestResampledTransposition(const P_handle& h) {
  const int mode = h.reader.mTransposeMode;
  if (mode == 2 || h.synthesisOn == 0) return 0.0;
  const Module_Resampler* r = transposingResampler(h);
  if (r == nullptr) return 0.0;
  // The design's rate for no transposition, and the highest rate it serves: that of the lowest
  // transposition (an upward transposition lowers the rate the resampler serves).
  const double rate = r->mNewRate > 0.0 ? r->mNewRate : r->mOldRate;
  if (!(rate > 0.0) || !(r->mHighRate > 0.0) || !std::isfinite(r->mHighRate)) return 0.0;
  const double cents = -1200.0 * std::log2(r->mHighRate / rate);
  // Mode 1 resamples only downwards; the rest of its range is spectral.
  if (!std::isfinite(cents) || (mode != 0 && cents > 0.0)) return 0.0;
  // The design's rates come back from the cents through a power and a logarithm: a whole
  // number of cents is taken as such.
  const double whole = std::nearbyint(cents);
  return std::fabs(cents - whole) < 1e-6 ? whole : cents;
}

PrerollTranspositionScope::PrerollTranspositionScope(P_handle& engine) : mEngine(engine) {
  if (!engine.bpfSet.table || engine.reader.mTransposeMode == 2 ||
      transposingResampler(engine) == nullptr) {
    return;
  }
  auto& table = *engine.bpfSet.table;
  BPF& curve = table[eTranspose];
  if (curve.empty() || curve.isLocked()) return;
  // The resampler reads the curve's total with -transnc; the preroll holds the part of -trans.
  const double nc = table[eTransposeNc].empty() ? 0.0 : table[eTransposeNc].getValue(0.0, true);
  double lowest = curve.front().y;
  for (const BreakPoint& p : curve) lowest = std::min(lowest, p.y);
  lowest = std::min(lowest, lowestResampledTransposition(engine) - nc);
  mCents = lowest + nc;
  // A constant curve at the lowest already: the preroll runs along it as it is.
  if (curve.size() == 1 && curve.front().y == lowest) return;
  for (const BreakPoint& p : curve) mSaved.push_back(p);
  curve.clear();
  curve.push_back(BreakPoint{0.0, lowest});
  mChanged = true;
}

PrerollTranspositionScope::~PrerollTranspositionScope() {
  if (!mChanged) return;
  BPF& curve = (*mEngine.bpfSet.table)[eTranspose];
  try {
    curve.clear();
    for (const BreakPoint& p : mSaved) curve.push_back(p);
  } catch (...) {
    // The saved points were in order and the curve's nodes are recycled: nothing to report.
  }
}

}  // namespace trv_2_99_115
