#include "engine/io/ocanal_data_mem.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/io/output_items.h"
#include "engine/io/tests/output_test_support.h"

namespace {

using namespace trv_2_99_115;

// One channel's memory data output fed with analysis frames the test fills.
class DataRig {
 public:
  explicit DataRig(int writerKind = 0, int code = 0, int channels = 1) {
    io_test::loadEngineMessages();
    handle.numChannels = channels;
    frame = std::make_unique<DataFrameAna>(64, code);
    frame->mWriterKind = writerKind;
    frame->fhead.sampleRate = 1000.0;
  }
  ~DataRig() { delete module; }

  void build() {
    module = new_ocanal_data_mem(&handle, handle.numChannels - 1);
    module->connect(frame.get());
  }
  // Runs one frame of info kind `info` with these analysis floats.
  int run(int info, const std::vector<float>& spec, double time = 0.5) {
    ExtendedHeaderInfo& e = frame->fhead.extInfo;
    e.mInfo = info;
    e.mSpecInfo.resize(static_cast<int>(spec.size()));
    for (std::size_t i = 0; i < spec.size(); ++i) e.mSpecInfo.data()[i] = spec[i];
    frame->fhead.inSegEndTime = time;
    frame->fhead.vSegEndTime = time + 1.0;
    return module->run(true);
  }
  // Takes every queued item as the host's getOutput does: its node goes to the free list.
  std::vector<IODataTag*> consume() {
    std::vector<IODataTag*> taken;
    while (!handle.outItems.empty()) {
      taken.push_back(handle.outItems.front());
      handle.outItems.pop_front();
    }
    return taken;
  }

  P_handle handle;
  std::unique_ptr<DataFrameAna> frame;
  Module* module = nullptr;
};

TEST(MemoryDataOutput, WholeRecordsBecomeItems) {
  DataRig rig;
  rig.build();
  EXPECT_TRUE(rig.handle.memOutput);
  EXPECT_TRUE(rig.handle.itemOutput);
  EXPECT_EQ(rig.run(5, {100, 1, 10, 200, 2, 20, 7}), 0);  // 7 floats: 2 formants
  ASSERT_EQ(rig.handle.outItems.size(), 2);
  FormantInfo formant{};
  ASSERT_TRUE(copyItem(*rig.handle.outItems.back(), formant));
  EXPECT_EQ(formant.channel, 0);
  EXPECT_EQ(formant.time, 0.5);
  EXPECT_EQ(formant.frequency, 200.0f);
  EXPECT_EQ(formant.amplitude, 2.0f);
  EXPECT_EQ(formant.bandwidth, 20.0f);
  F0Info f0{};
  EXPECT_FALSE(copyItem(*rig.handle.outItems.back(), f0));
  rig.consume();
  rig.run(6, {110, 0.9f, 0.3f, 0.7f, 220, 0.8f, 0.2f, 0.6f, 9});  // 9 floats: 2 estimates
  ASSERT_EQ(rig.handle.outItems.size(), 2);
  ASSERT_TRUE(copyItem(*rig.handle.outItems.back(), f0));
  EXPECT_EQ(f0.f0, 220.0f);
  EXPECT_EQ(f0.coefficient, 0.6f);
  rig.consume();
  rig.run(1, {0.1f, 0.2f, 0.3f});  // a transient needs four floats
  EXPECT_EQ(rig.handle.outItems.size(), 0);
  rig.run(1, {0.1f, 0.2f, 0.3f, 0.4f, 9, 9, 9, 9});
  ASSERT_EQ(rig.handle.outItems.size(), 1);
  TransientInfo tr{};
  ASSERT_TRUE(copyItem(*rig.handle.outItems.front(), tr));
  EXPECT_EQ(tr.time, 1.5);
  EXPECT_DOUBLE_EQ(tr.start, 1.5 + 0.1f);
  EXPECT_DOUBLE_EQ(tr.end, 1.5 + 0.2f);
  EXPECT_EQ(tr.relMaxAmp, 0.4f);
  // The end of data appends nothing; queued items stay.
  rig.frame->fhead.eof = true;
  EXPECT_EQ(rig.module->run(true), -1);
  EXPECT_EQ(rig.handle.outItems.size(), 1);
}

// A transient summary keeps about 2^62 for a start or peak time the analysis never set: the
// record's begin and end are then the frame's time, the begin never after the end.
TEST(MemoryDataOutput, TransientTimesNeverSetAreTheFrameTime) {
  DataRig rig;
  rig.build();
  constexpr float kNone = 4.6116860e18f;
  struct Case {
    float start, peak;
    double begin, end;
  };
  const Case cases[] = {{kNone, -kNone, 1.5, 1.5},
                        {-kNone, 0.2f, 1.5, 1.5 + 0.2f},
                        {-kNone, -0.2f, 1.5 - 0.2f, 1.5 - 0.2f},
                        {-0.05f, -kNone, 1.5 - 0.05f, 1.5}};
  for (const Case& c : cases) {
    rig.run(1, {c.start, c.peak, 0.3f, 0.4f});
    ASSERT_EQ(rig.handle.outItems.size(), 1);
    TransientInfo tr{};
    ASSERT_TRUE(copyItem(*rig.handle.outItems.front(), tr));
    EXPECT_DOUBLE_EQ(tr.start, c.begin) << c.start << " " << c.peak;
    EXPECT_DOUBLE_EQ(tr.end, c.end) << c.start << " " << c.peak;
    rig.consume();
  }
}

TEST(MemoryDataOutput, VoicingSpectraAndCodesOutsideTheTable) {
  DataRig rig(0, 0x200);
  rig.handle.dataOutputKind = 8;
  rig.build();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double v : {-1.0, nan, 1234.5}) {
    rig.frame->fhead.extInfo.mVUFreq = v;
    rig.run(3, {});
  }
  ASSERT_EQ(rig.handle.outItems.size(), 3);
  VufInfo vuf{};
  std::vector<float> seen;
  for (IODataTag* item : rig.consume()) {
    ASSERT_TRUE(copyItem(*item, vuf));
    seen.push_back(vuf.vuf);
  }
  EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.0f, 1234.5f}));
  rig.run(5, {1, 2, 3});  // the formant branch wins over the voicing output
  ASSERT_EQ(rig.handle.outItems.size(), 1);
  EXPECT_EQ(rig.handle.outItems.front()->tag, eFormantItem);
  rig.consume();
  // Without the voicing output an amplitude/phase frame gives a spectrum item.
  rig.handle.dataOutputKind = 0;
  for (int i = 0; i < 64; ++i) rig.frame->mBD.data()[i] = static_cast<float>(i);
  rig.run(3, {});
  AmPhFrSpecInfo spec;
  ASSERT_TRUE(copyItem(*rig.handle.outItems.front(), spec));
  EXPECT_EQ(spec.ampFreqPhase, 0);
  EXPECT_TRUE(spec.frequencies.empty());
  ASSERT_EQ(spec.amplitudes.size(), 32u);
  EXPECT_EQ(spec.amplitudes[3], 6.0f);
  EXPECT_EQ(spec.phases[3], 7.0f);
  rig.consume();
  rig.frame->mCode = 0;
  EXPECT_EQ(rig.run(3, {}), 0);
  EXPECT_EQ(rig.handle.outItems.size(), 0);
}

TEST(MemoryDataOutput, ConsumedItemsAreReusedAndOthersAreReplaced) {
  DataRig rig(258);  // written by the f0 analysis: ten f0 items made at connection
  rig.build();
  auto* mem = static_cast<Ocanal_Data_Mem*>(rig.module);
  EXPECT_EQ(mem->pools[2].size(), 10);
  std::vector<float> eleven;
  for (int i = 0; i < 11; ++i) eleven.insert(eleven.end(), {100.0f + i, 1, 1, 1});
  rig.run(6, eleven);
  EXPECT_EQ(mem->pools[2].size(), 0);
  const std::vector<IODataTag*> first = rig.consume();
  ASSERT_EQ(first.size(), 11u);
  rig.run(6, eleven);  // the consumed items come back, in order
  const std::vector<IODataTag*> second = rig.consume();
  EXPECT_EQ(second, first);
  // Consumed f0 items wait while formants come: they are replaced, not an error.
  rig.run(5, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(rig.handle.outItems.size(), 2);
  EXPECT_EQ(rig.handle.outItems.front()->tag, eFormantItem);
}

TEST(MemoryDataOutput, ResetFlushesItemsThatTheNextFramesReuse) {
  DataRig rig;
  rig.build();
  rig.run(5, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  std::vector<IODataTag*> waiting(rig.handle.outItems.begin(), rig.handle.outItems.end());
  ASSERT_EQ(waiting.size(), 3u);
  rig.module->reset();
  EXPECT_EQ(rig.handle.outItems.size(), 0);  // the host's next read finds nothing
  rig.run(5, {7, 8, 9, 1, 2, 3, 4, 5, 6});
  const std::vector<IODataTag*> reused(rig.handle.outItems.begin(), rig.handle.outItems.end());
  EXPECT_EQ(reused, waiting);
}

TEST(MemoryDataOutput, TransientRegionsAndTheirCopyIntoTheCallersArrays) {
  DataRig rig(0, 0x200);
  rig.handle.reader.transientOutputFormat = 5;
  rig.build();
  DataFrameAna& f = *rig.frame;
  f.resize(160, true);  // 80 amplitude bins
  const int peaks = 5;
  f.mvMaxPos.resize(peaks);
  f.mvMinPosAdj.resize(peaks + 1);
  f.mvIsTransC.resize(64, std::uint8_t{0});
  const int flags[peaks] = {0, 1, 1, 0, 1};
  for (int i = 0; i < peaks; ++i) {
    f.mvMaxPos.data()[i] = 15 + 10 * i;
    f.mvIsTransC.data()[15 + 10 * i] = static_cast<std::uint8_t>(flags[i]);
  }
  for (int i = 0; i <= peaks; ++i) f.mvMinPosAdj.data()[i] = 10 + 10 * i;
  rig.run(1, {0.0f, 0.1f, 0.5f, 0.5f});
  ASSERT_EQ(rig.handle.outItems.size(), 1);
  const double hz = 1000.0 / (2.0 * 80 - 2.0);
  float starts[2] = {-1, -1}, ends[2] = {-1, -1};
  ExtendedTransientInfo ext{};
  ext.startFreqs = starts;
  ext.endFreqs = ends;
  ext.capacity = 1;
  ASSERT_TRUE(copyItem(*rig.handle.outItems.front(), ext));
  EXPECT_EQ(ext.numRegions, 2);
  EXPECT_FLOAT_EQ(starts[0], static_cast<float>(19.5 * hz));
  EXPECT_FLOAT_EQ(ends[0], static_cast<float>(40.5 * hz));
  EXPECT_EQ(starts[1], -1.0f);  // beyond the capacity
  ext.capacity = 2;
  ASSERT_TRUE(copyItem(*rig.handle.outItems.front(), ext));
  EXPECT_FLOAT_EQ(starts[1], static_cast<float>(49.5 * hz));
  EXPECT_FLOAT_EQ(ends[1], static_cast<float>(59.5 * hz));
  ExtendedTransientInfo bare{};
  ASSERT_TRUE(copyItem(*rig.handle.outItems.front(), bare));
  EXPECT_EQ(bare.numRegions, 2);
  rig.consume();
  for (int i = 0; i < 64; ++i) f.mvIsTransC.data()[i] = 0;
  rig.run(1, {0.0f, 0.1f, 0.5f, 0.5f});
  ASSERT_TRUE(copyItem(*rig.handle.outItems.front(), ext));
  EXPECT_EQ(ext.numRegions, 0);
}

TEST(MemoryDataOutput, RefusesAnFftWriterWithoutAllRepresentations) {
  DataRig rig(2560, 0x100);
  EXPECT_THROW(rig.build(), LogicError);
  DataRig fft(2560, 0x1f00);
  fft.build();
  EXPECT_EQ(static_cast<Ocanal_Data_Mem*>(fft.module)->pools[1].size(), 10);
}

}  // namespace
