// Progress reports through a segment, and the cancellation that a refused report raises.
#include "common/progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/tests/progress_sink.h"

namespace {

using common_test::record;
using common_test::Sink;

TEST(Progress, CountedReportsEndAtOffsetPlusSpan) {
  Sink sink;
  oscorcommon::ProgressCallback callback{record, &sink};
  // The last field is the step per counted unit, so report k lands at 0.25 + k * 0.125. These
  // values are exact in binary and need no tolerance.
  oscorcommon::ProgressSegment segment{&callback, 0.25, 0.5, 0.5 / 4};
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(oscorcommon::reportProgress(segment, k));
  EXPECT_EQ(sink.positions, (std::vector<double>{0.375, 0.5, 0.625, 0.75}));
}

TEST(Progress, ARefusedReportCancels) {
  Sink sink;
  sink.refuseAt = 2;
  oscorcommon::ProgressCallback callback{record, &sink};
  oscorcommon::ProgressSegment segment{&callback, 0.0, 1.0, 1.0};
  EXPECT_TRUE(oscorcommon::reportProgress(segment, 0.5));
  // This is the sink's second call: record stores the position, then returns false, and
  // reportProgress turns that into the exception.
  EXPECT_THROW(oscorcommon::reportProgress(segment, 0.75), oscorcommon::cancel_exception);
}

}  // namespace
