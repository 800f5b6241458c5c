// Phase re-mapping: the table built from a frame whose peaks were moved, and the state moved by
// a later frame's change of shift.
#include "engine/graph/phase_remap.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/graph/tests/frame_test_support.h"

namespace {

using graph_test::ErrCapture;

using namespace trv_2_99_115;
using IntVector = kelvo::KelvoVectorDC<std::int32_t>;
using FloatVector = kelvo::KelvoVectorDC<float>;
using SharedFloatVector = kelvo::engine::KelvoVector<float>;

// A frame of `bins` bins with one sinusoidal peak at `peak` owning bins lo .. hi, every bin of
// the region shifted by `shift`.
void onePeak(DataFrameAna& f, int bins, int peak, int lo, int hi, int shift) {
  // The offsets are zeroed before the region is written, so bins outside lo .. hi carry shift 0
  // and add nothing to the table.
  f.fhead.extInfo.mvBinOffset.resize(bins);
  for (int i = 0; i < bins; ++i) f.fhead.extInfo.mvBinOffset[i] = 0;
  for (int i = lo; i <= hi; ++i) f.fhead.extInfo.mvBinOffset[i] = shift;
  f.mvOriCplx_Sin.resize(bins);
  // A non-zero value at the peak bin is what makes the peak count as sinusoidal; the tests below
  // zero this one bin to switch the peak off.
  f.mvOriCplx_Sin[peak] = ComplexFloat(0.5f, -0.25f);
  f.mvMaxPos.resize(1);
  f.mvMaxPos[0] = peak;
  // The bounds are half-open: the region runs from entry 0 up to, but not including, entry 1. For
  // lo 10 and hi 14 the entries are 10 and 15.
  f.mvMinPosAdj.resize(2);
  f.mvMinPosAdj[0] = lo;
  f.mvMinPosAdj[1] = hi + 1;
}

// Each value names the bin it started in (100 + i), so a moved value shows its source: 112 found
// in bin 10 came from bin 12.
template <class V>
V ramp(int n) {
  V v;
  v.resize(n);
  for (int i = 0; i < n; ++i) v[i] = 100.0f + static_cast<float>(i);
  return v;
}

// Copies into a std::vector so that both vector types can be compared with the same expected
// values.
template <class V>
std::vector<float> floatValues(const V& v) {
  std::vector<float> out;
  for (int i = 0; i < v.size(); ++i) out.push_back(v[i]);
  return out;
}

TEST(PhaseReMap, BuildRecordsShiftAndApplyMovesStateByTheDifference) {
  DataFrameAna built;
  onePeak(built, 20, 12, 10, 14, 3);
  IntVector table;
  prepPhaseReMap(built, table);
  ASSERT_EQ(table.size(), 20);
  // The table is indexed by destination bin and holds the negated shift. Bins 10 .. 14 shifted by
  // 3 land on 13 .. 17, so those entries are -3 and the rest 0.
  for (int j = 0; j < 20; ++j) EXPECT_EQ(table[j], (j >= 13 && j <= 17) ? -3 : 0) << j;

  // The later frame shifts the same peak by 5: d = 5 + T[17] = 2, so bins 10 .. 14 take the
  // state of bins 12 .. 16; every other bin keeps its own.
  DataFrameAna later;
  onePeak(later, 20, 12, 10, 14, 5);
  std::vector<float> expected = floatValues(ramp<FloatVector>(18));
  for (int j = 10; j <= 14; ++j) expected[j] = 100.0f + static_cast<float>(j + 2);

  FloatVector state = ramp<FloatVector>(18);
  FloatVector work;
  prepPhaseReMap(later, table, state, work);
  EXPECT_EQ(floatValues(state), expected);
  // The work vector ends up equal to the whole new state, including the bins outside the region.
  EXPECT_EQ(floatValues(work), expected);

  // The shared vector type goes through the same frame and table again, so the first call must
  // have left both usable.
  SharedFloatVector shared = ramp<SharedFloatVector>(18);
  SharedFloatVector sharedWork;
  prepPhaseReMap(later, table, shared, sharedWork);
  EXPECT_EQ(floatValues(shared), expected);
}

TEST(PhaseReMap, UnmovedNonSinusoidalAndOutOfRangePeaksLeaveStateAlone) {
  struct Case {
    std::string what;
    int buildShift;
    int applyShift;
    bool sinusoidal;
    int stateLength;
  };
  // The difference is the new shift plus the table entry at the peak's new bin. Same shift: 3 +
  // T[15] = 3 - 3 = 0, so nothing moves. Past the state: the difference is 2, so bins 10 .. 14
  // would read 12 .. 16, but a state of 15 ends at bin 14 and the whole region is left alone.
  // Outside the table: the peak would land on 12 + 30 = 42, beyond the 20 entries.
  const Case cases[] = {
      {"no shift at all", 0, 0, true, 18},
      {"same shift as recorded", 3, 3, true, 18},
      {"peak not sinusoidal", 3, 5, false, 18},
      {"region would read past the state", 3, 5, true, 15},
      {"destination outside the table", 0, 30, true, 18},
  };
  for (const Case& c : cases) {
    DataFrameAna built;
    onePeak(built, 20, 12, 10, 14, c.buildShift);
    IntVector table;
    {
      ErrCapture quiet;
      prepPhaseReMap(built, table);
    }
    DataFrameAna later;
    onePeak(later, 20, 12, 10, 14, c.applyShift);
    if (!c.sinusoidal) {
      later.mvOriCplx_Sin[12] = ComplexFloat(0.0f, 0.0f);
      later.mvOriCplx_Sin[0] = ComplexFloat(1.0f, 0.0f);  // keeps the vector non-empty
    }
    FloatVector state = ramp<FloatVector>(c.stateLength);
    FloatVector work;
    prepPhaseReMap(later, table, state, work);
    EXPECT_EQ(floatValues(state), floatValues(ramp<FloatVector>(c.stateLength))) << c.what;
  }
  // A peak that is not sinusoidal records nothing.
  DataFrameAna quiet;
  onePeak(quiet, 20, 12, 10, 14, 3);
  // The spectrum still has its 20 entries, so the frame is accepted and only the peak is skipped;
  // an empty spectrum is refused, as the last test shows.
  quiet.mvOriCplx_Sin[12] = ComplexFloat(0.0f, 0.0f);
  IntVector table;
  prepPhaseReMap(quiet, table);
  for (int j = 0; j < 20; ++j) EXPECT_EQ(table[j], 0) << j;
}

TEST(PhaseReMap, OffsetsPointingOutsideAreReportedAndTheBuildGoesOn) {
  DataFrameAna f;
  onePeak(f, 20, 12, 10, 14, 3);
  // Both bad offsets lie outside the peak's region 10 .. 14, so the check covers every bin of the
  // frame and not just those owned by a peak.
  f.fhead.extInfo.mvBinOffset[1] = -4;  // 1 - 4 = -3
  f.fhead.extInfo.mvBinOffset[19] = 2;  // 21
  IntVector table;
  ErrCapture err;
  prepPhaseReMap(f, table);
  // The number reported is the destination bin, not the offset. The exact match also shows that
  // the valid destinations 13 .. 17 print nothing.
  EXPECT_EQ(err.text(), "pP binoffset -3 exceeds size 20\npP binoffset 21 exceeds size 20\n");
  // Bin 10 still records its shift at 10 + 3 = 13, although bin 1 was reported before it.
  EXPECT_EQ(table[13], -3);
}

TEST(PhaseReMap, FramesWithoutExtensionOrSinusoidsAreRefusedUnchanged) {
  struct Case {
    bool ext;
    std::string text;
  };
  const Case cases[] = {
      {false, "an analysis frame lacks its extended header"},
      {true, "an analysis frame lacks its sinusoid spectrum"},
  };
  for (const Case& c : cases) {
    DataFrameAna f;
    onePeak(f, 20, 12, 10, 14, 3);
    f.fhead.hasExt = c.ext;
    // Each case breaks one condition only: without the extension the spectrum stays filled, and
    // with it the spectrum is emptied.
    if (c.ext) f.mvOriCplx_Sin.clear();
    IntVector table;
    // A size other than the frame's 20 bins and a marker value reveal a build that resizes or
    // clears the table before it checks the frame.
    table.resize(3);
    table[1] = 7;
    FloatVector state = ramp<FloatVector>(18);
    FloatVector work;
    // Form 0 builds the table and form 1 applies it; both must refuse the frame with the same
    // error.
    for (int form = 0; form < 2; ++form) {
      try {
        if (form == 0) {
          prepPhaseReMap(f, table);
        } else {
          prepPhaseReMap(f, table, state, work);
        }
        ADD_FAILURE() << c.text;
      } catch (const InternalError& e) {
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
      }
    }
    // Checked after both forms have thrown, so neither may have touched the table or the state.
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table[1], 7);
    EXPECT_EQ(floatValues(state), floatValues(ramp<FloatVector>(18)));
  }
}

}  // namespace
