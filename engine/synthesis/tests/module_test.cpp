// The synthesis module's construction, connection and reset, its window lookup and generator, the
// mean factors and header segments of a frame, and the two ways of priming with the first frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/peak_processor.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/synthesis/tests/synth_rig.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace synth_test;

// An empty list gives a vector of size zero, which the mean factor tests rely on for the case
// without factors.
kelvo::KelvoVectorDC<double> vec(std::initializer_list<double> values) {
  kelvo::KelvoVectorDC<double> v;
  for (double x : values) v.push_back(x);
  return v;
}

TEST(SynthesisConnect, SizesAndStartState) {
  Rig rig(512, 1024, 44100.0);
  // The source is replaced before connecting because connection takes its sizes from it: 1026
  // values are the 513 bins of a 1024-point FFT as pairs, 1024 / 2 + 1 = 513.
  rig.source = std::make_unique<DataFrame>(1026, 512, true);
  rig.source->fhead.sampleRate = 44100.0;
  rig.connect();
  Module_Synthese& m = rig.synth();
  EXPECT_EQ(m.mFftSize, 1024);
  EXPECT_DOUBLE_EQ(m.mBinWidth, 44100.0 / 1024);
  ASSERT_NE(m.mOutput, nullptr);
  EXPECT_EQ(m.mOutput->mBD.size(), 1026);
  EXPECT_EQ(m.mOutput->mCode, 4096);
  EXPECT_EQ(m.mOutput->mWriter, &m);
  EXPECT_EQ(m.mOutput->mWriterKind, 1024);
  EXPECT_TRUE(std::all_of(m.mOutput->mBD.elbegin(), m.mOutput->mBD.elend(),
                          [](float v) { return v == 0.0f; }));
  EXPECT_EQ(m.mvOlaSum.size(), 1024);
  EXPECT_EQ(m.mvOlaWinSum.size(), 1024);
  EXPECT_EQ(m.mMaxBlockSegments, 20);  // -parover 1
  EXPECT_EQ(m.mIcpsNumBins, 0);
  EXPECT_EQ(m.mInput, rig.source.get());
  // The squared windows are the table's windows squared, and shared through the handle.
  const auto& win = rig.handle->windows[0][0].win;
  // The sizes are asserted before the loop, since a shorter vector would make the indexed
  // comparison below read past its end.
  ASSERT_EQ(m.mvWinSquare.size(), 1);
  ASSERT_EQ(m.mvWinSquare[0].size(), win.size());
  // Exact equality holds only if the module squares the same float values in the same precision,
  // so a change to double arithmetic there could fail here.
  for (int i = 0; i < win.size(); ++i) EXPECT_EQ(m.mvWinSquare[0][i], win[i] * win[i]);
  ASSERT_NE(rig.handle->windowData[0][0], nullptr);
  EXPECT_EQ(rig.handle->windowData[0][0]->squaredWindow.size(), static_cast<std::size_t>(512));
}

TEST(SynthesisConnect, ParoverRaisesTheSegmentsPerBlock) {
  auto h = makeHandle(512, 44100.0);
  // Settings go into the handle before the rig takes ownership of it. After the move h is empty
  // and must not be used.
  h->input[0].parOver = 10;
  Rig rig(512, 1024, 44100.0, 1, 0, std::move(h));
  rig.connect();
  EXPECT_EQ(rig.synth().mMaxBlockSegments, 25);
  // A run of 25 consecutive segments is bounded by 26 times, hence room for one more time than
  // there are segments.
  EXPECT_GE(rig.synth().mOutput->fhead.origTimes.capacity(), 26);
}

TEST(SynthesisConnect, TimeSignalInputIsRefused) {
  Rig rig(512, 1024, 44100.0);
  rig.source->mCode = 4096;
  try {
    rig.connect();
    // FAIL returns from the test function, so the accepted code further down is checked only once
    // the refusal has worked.
    FAIL() << "no error";
  } catch (const ParameterError& e) {
    EXPECT_NE(std::string(e.what()).find("<connectformaterror>"), std::string::npos) << e.what();
  }
  // 4096 combined with further bits is a spectrum code and accepted.
  Rig other(512, 1024, 44100.0);
  other.source->mCode = 4096 | 256;
  EXPECT_NO_THROW(other.connect());
}

TEST(SynthesisConnect, InterChannelBinLimit) {
  struct Case {
    double freq;
    int channels;
    bool singleChannel;
    int want;
  };
  // A bin is 44100 / 2048 = 21.53 Hz wide, so 1000 Hz lies at 46.4 bins and bins 0 to 46 are
  // synchronised, 47 in all. 30000 Hz is above half the sample rate and is capped at 2048 / 2 + 1
  // = 1025 bins. One channel, a single selected channel or a zero frequency turns the
  // synchronisation off.
  const Case cases[] = {{1000.0, 2, false, 47},
                        {30000.0, 2, false, 1025},
                        {1000.0, 1, false, 0},
                        {1000.0, 2, true, 0},
                        {0.0, 2, false, 0}};
  for (const Case& c : cases) {
    auto h = makeHandle(1024, 44100.0, c.channels);
    h->reader.icps = c.freq;
    h->reader.channelGiven = c.singleChannel;
    Rig rig(1024, 2048, 44100.0, c.channels, 0, std::move(h));
    rig.connect();
    EXPECT_EQ(rig.synth().mIcpsNumBins, c.want) << c.freq << " Hz, " << c.channels;
  }
}

TEST(SynthesisModule, IcpsChannelList) {
  auto h = makeHandle(512, 44100.0, 2);
  h->reader.icps = 1000.0;
  Rig rig(512, 1024, 44100.0, 2, 0, std::move(h));
  // No channel list is set by this test, yet the module holds one zero-based entry for each of the
  // two channels. The size is asserted first because entry 1 is read next.
  ASSERT_EQ(rig.synth().mvIcpsChannels.size(), 2);
  EXPECT_EQ(rig.synth().mvIcpsChannels[1], 1);

  auto bad = makeHandle(512, 44100.0, 2);
  bad->reader.icps = 1000.0;
  // The list is zero-based but the error text counts from one: index 2 is reported as channel 3,
  // outside the range 1 to 2.
  bad->synthesis.icpsChannels = {0, 2};
  try {
    // The list is checked in construction, so the error comes without any connect call.
    new_synthetiseur(bad.get(), 0);
    FAIL() << "no error";
  } catch (const ParameterError& e) {
    EXPECT_NE(std::string(e.what()).find("<range 1 2 -icps channel list 3>"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(bad->synthModules.empty());  // a module that failed is never listed
}

TEST(SynthesisModule, ListOfModulesNeverNamesAReleasedOne) {
  auto h = makeHandle(512, 44100.0, 2);
  // The handle has to outlive both modules, because releasing a module takes its entry out of the
  // handle's list. The nested scopes release b before a, so the list is checked after each
  // removal.
  P_handle& handle = *h;
  {
    ModuleRef a(new_synthetiseur(&handle, 0));
    {
      ModuleRef b(new_synthetiseur(&handle, 1));
      ASSERT_EQ(handle.synthModules.size(), 2u);
      EXPECT_EQ(handle.synthModules[1], b.get());
    }
    ASSERT_EQ(handle.synthModules.size(), 1u);
    EXPECT_EQ(handle.synthModules[0], a.get());
  }
  EXPECT_TRUE(handle.synthModules.empty());
}

TEST(SynthesisModule, NearestWindowIndex) {
  auto h = makeHandle(512, 44100.0);
  ModuleRef m(new_synthetiseur(h.get(), 0));
  auto& s = *static_cast<Module_Synthese*>(m.get());
  // The lookup throws while the table has no window sizes, so callers never get an index into an
  // empty table.
  EXPECT_THROW(s.nearestWindowIndex(100), kelvo::error);
  // The sizes are set after the module was made and the lookup still sees them, so it reads the
  // handle's table at call time instead of a copy.
  h->windowSizes[0] = {256, 512, 1024};
  EXPECT_EQ(s.nearestWindowIndex(384), 0);  // equally near 256 and 512: the lower index
  // A length beyond the largest entry gives the last index. Below, 500 is 12 away from 512 but 244
  // away from 256, hence index 1.
  EXPECT_EQ(s.nearestWindowIndex(2000), 2);
  EXPECT_EQ(s.nearestWindowIndex(500), 1);
}

TEST(SynthesisModule, ResetKeepsConnectionAndRewindsTheStream) {
  const double sr = 8000.0;
  Rig rig(256, 256, sr);
  rig.connect();
  Module_Synthese& m = rig.synth();
  // The generator's first draws, new and after a reset.
  const float first[3] = {m.mRandGen.next(), m.mRandGen.next(), m.mRandGen.next()};
  // Braced initialisers are evaluated left to right, so first[0] really is the first draw. The
  // three draws also move the generator on, which gives the reset something to restore.
  EXPECT_NEAR(first[0], 0.0416303, 1e-6);
  EXPECT_NEAR(first[1], 0.4544924, 1e-6);
  EXPECT_NEAR(first[2], 0.8348172, 1e-6);

  FrameMaker fm;
  fm.pad = 1024;
  fm.x = testSignal(4096, fm.pad, sr);
  fm.w = 256;
  fm.nfft = 256;
  fm.hop = 64;
  fm.sr = sr;
  const auto& win = rig.handle->windows[0][0].win;
  fm.window.assign(win.elbegin(), win.elend());
  // Six frames at a quarter-window hop leave both queues filled. With empty queues the recycling
  // checks below would pass without testing anything.
  for (int k = 0; k < 6; ++k) {
    fm.fill(*rig.source, k, 512);
    rig.pass();
  }
  ASSERT_GT(m.mFrameQueue.size(), 0);
  ASSERT_GT(m.mHeaderQueue.size(), 0);
  // Live plus free entries is the whole pool. After the reset the free count alone must equal this
  // sum, otherwise entries were lost or released.
  const int frames = m.mFrameQueue.size() + m.mFrameQueue.freeCount();
  const int segments = m.mHeaderQueue.size() + m.mHeaderQueue.freeCount();
  // The pointer is kept to show that the reset reuses the output frame: a reader connected to it
  // would otherwise hold a dangling pointer.
  DataFrame* out = m.mOutput;
  m.reset();
  EXPECT_EQ(m.mFrameQueue.size(), 0);
  EXPECT_EQ(m.mFrameQueue.freeCount(), frames);  // recycled, none freed
  EXPECT_EQ(m.mHeaderQueue.size(), 0);
  EXPECT_EQ(m.mHeaderQueue.freeCount(), segments);
  EXPECT_TRUE(m.mFirstCall);
  EXPECT_FALSE(m.mEofSeen);
  EXPECT_EQ(m.mRandGen.state, 78606u);
  EXPECT_EQ(m.mRandGen.next(), first[0]);
  EXPECT_EQ(m.mFftSize, 256);
  EXPECT_EQ(m.mOutput, out);
  EXPECT_EQ(m.mvSynPha.size(), 0);
  // After the reset the stream starts again and reconstructs as before.
  rig.sink.clear();
  // The frame index starts at zero again, and the sink was emptied, so output sample 0 lines up
  // with signal sample 0 in the comparison.
  for (int k = 0; k < 40; ++k) {
    fm.fill(*rig.source, k, 512);
    rig.pass();
  }
  rig.finish();
  // 100 dB means a noise power of 1e-10 of the signal's, an error of about 1e-5 in amplitude.
  // Phases, sums or frames left over from before the reset would break this.
  EXPECT_GE(snrDb(rig.sink, fm, 0, rig.sink.size()), 100.0);
}

TEST(SynthesisRun, FirstCallWithEndOfInput) {
  Rig rig(256, 256, 8000.0);
  rig.connect();
  // With the end flag already set on the first call there is nothing to prime with: run returns
  // -1, passes the flag on to the output and takes no frame, not even into the free list.
  rig.source->fhead.eof = true;
  EXPECT_EQ(rig.module->run(true), -1);
  EXPECT_TRUE(rig.synth().mOutput->fhead.eof);
  EXPECT_EQ(rig.synth().mFrameQueue.size() + rig.synth().mFrameQueue.freeCount(), 0);
}

// ---- mean factors ----------------------------------------------------------------------------

TEST(MeanFactors, Examples) {
  // Each factor is weighted by the length of its interval: (0.01 * 2 + 0.02 * 3) / 0.03 = 2.6667.
  // With a single time there are no intervals, so the plain average (2 + 4) / 2 = 3 is used, and
  // no factors at all give 0.
  EXPECT_NEAR(meanStretch(vec({0.0, 0.01, 0.03}), vec({2, 3})), 2.6667, 1e-4);
  EXPECT_DOUBLE_EQ(meanStretch(vec({0.5}), vec({2, 4})), 3.0);
  EXPECT_DOUBLE_EQ(meanStretch(vec({0.5}), vec({})), 0.0);
  std::atomic<bool> flag{false};
  EXPECT_DOUBLE_EQ(meanInvTransposition(vec({0.5}), 1.0, vec({0.8}), flag), 0.8);
  EXPECT_DOUBLE_EQ(meanInvTransposition(vec({0.0, 1.0}), 1.0, vec({2.0, 2.0}), flag), 0.5);
  // The factors are averaged over the interval before inverting: 1 / ((1 + 2) / 2) = 2 / 3.
  // Averaging the inverses would give 0.75.
  EXPECT_NEAR(meanInvTransposition(vec({0.0, 1.0}), 1.0, vec({1.0, 2.0}), flag), 2.0 / 3.0, 1e-15);
  EXPECT_DOUBLE_EQ(meanTransposition(vec({0.0, 1.0}), 1.0, vec({0.5, 0.5}), flag), 0.5);
  // Two factors of 2 give 1.0 while two of 0.5 stay 0.5, so transposing upwards does not lift this
  // mean above one.
  EXPECT_DOUBLE_EQ(meanTransposition(vec({0.0, 1.0}), 1.0, vec({2.0, 2.0}), flag), 1.0);
  EXPECT_DOUBLE_EQ(meanTransposition(vec({0.3}), 1.0, vec({0.8}), flag), 0.8);
  // None of the ordinary factors above may set the flag, as it would then suppress a later,
  // justified warning.
  EXPECT_FALSE(flag);
}

TEST(MeanFactors, ReplacedWeightWarnsOncePerFlag) {
  trv_test::PrintCapture capture;
  std::atomic<bool> flag{false};
  // The average factor here is -1.5, which is no usable weight. The result falls back to -2.0, the
  // last factor, and the flag is set.
  EXPECT_DOUBLE_EQ(meanInvTransposition(vec({0.0, 1.0}), 1.0, vec({-1.0, -2.0}), flag), -2.0);
  EXPECT_DOUBLE_EQ(meanInvTransposition(vec({0.0, 1.0}), 1.0, vec({-1.0, -2.0}), flag), -2.0);
  // Both calls share one flag, so the captured text holds the warning exactly once although the
  // fallback was taken twice.
  EXPECT_EQ(capture.take(),
            "\n*** WARNING: extreme transposition settings detected, output may be noisy\n");
  EXPECT_TRUE(flag);
}

// ---- header segments of inserted frames -----------------------------------------------------

struct SegmentRig {
  // This initialiser runs before the constructor body and already makes a module with the default
  // settings. The body changes the handle and then makes the module anew, because a module copies
  // its settings when it is made.
  Rig rig{256, 256, 8000.0};
  SegmentRig(int synSub = 0) {
    rig.handle->synthesis.synSub = synSub;
    rig.handle->oversampling = 4.0;
    rig.module = ModuleRef(new_synthetiseur(rig.handle.get(), 0));
    rig.connect();
    rig.source->mCode = 256;
    rig.source->fhead.extInfo.windowSize = 256;
    rig.source->fhead.sampleRate = 8000.0;
  }
  Module_Synthese& m() { return rig.synth(); }
  // Primes with a frame at time 0, then inserts one frame with the given time map.
  void insert(std::initializer_list<double> times, std::initializer_list<double> stretch,
              double vSegEnd, double frameStep) {
    FrameHeaderExt& h = rig.source->fhead;
    h.origTimes = vec({0.0});
    h.pc_stretch_factors = vec({1.0});
    h.transp_factors = vec({1.0});
    h.frameStep = 0.0;
    h.vSegEndTime = 0.0;
    // In a helper a failed ASSERT leaves only the helper, so the test itself would run on with
    // whatever segments are queued.
    ASSERT_EQ(rig.module->run(true), 0);
    h.origTimes = vec(times);
    h.pc_stretch_factors = vec(stretch);
    kelvo::KelvoVectorDC<double> p;
    // One factor of 1 for each time keeps transposition out of the result, so the segments depend
    // on the time map alone.
    for (int i = 0; i < h.origTimes.size(); ++i) p.push_back(1.0);
    h.transp_factors = p;
    h.vSegEndTime = vSegEnd;
    h.frameStep = frameStep;
    h.inframeStep = frameStep;
    // insert is called directly and not through run, so the frame it works on is set by hand
    // first.
    m().mInFrame = rig.source.get();
    ASSERT_EQ(m().insert(false, true), 0);
  }
  // The vector holds plain pointers to segments that stay in the module's queue, so they are valid
  // only while the SegmentRig exists and the module is not run further.
  std::vector<HeaderSegment*> segments() {
    return std::vector<HeaderSegment*>(m().mHeaderQueue.begin(), m().mHeaderQueue.end());
  }
};

TEST(HeaderSegments, EqualOriginalTimesGiveOneSegmentWithFactorOne) {
  SegmentRig s;
  s.insert({0.01}, {1.0}, 0.01, 80.0);
  const auto segs = s.segments();
  ASSERT_EQ(segs.size(), 1u);
  // A single time spans no original duration, so no ratio can be formed from it and 1 is used. The
  // segment is still 80 samples long, 0.01 s at 8000 Hz.
  EXPECT_EQ(segs[0]->mOriToVSegFactor, 1.0);
  EXPECT_DOUBLE_EQ(segs[0]->mStart, 0.0);
  EXPECT_DOUBLE_EQ(segs[0]->mEnd, 80.0);
}

TEST(HeaderSegments, PiecesOfATimeMap) {
  SegmentRig s;
  // Three times with a zero-length second piece: one segment, ending at mSynPos + d.
  s.insert({0.0, 0.01, 0.01}, {2.0, 3.0}, 0.01, 40.0);
  const auto segs = s.segments();
  ASSERT_EQ(segs.size(), 1u);
  // The second piece has zero length and so zero weight: the mean stretch is 2 and not 2.5, and d
  // is 160 samples. The end follows the time map, not the frame step of 40.
  const double d = 2.0 * 0.01 * 8000.0;  // mean stretch 2
  EXPECT_DOUBLE_EQ(segs[0]->mEnd, d);
  EXPECT_DOUBLE_EQ(segs[0]->mOriToVSegFactor, 1.0);
  EXPECT_EQ(segs[0]->fhead.origTimes.size(), 2);
}

TEST(HeaderSegments, CutIntoEqualParts) {
  // n = 2, -synsub 4: thr = W / (oversampling * sr * synsub) = 256 / (4 * 8000 * 4) s.
  const double thr = 256.0 / (4.0 * 8000.0 * 4.0);
  struct Case {
    double a;
    int parts;
  };
  // thr is 0.002 s, or 16 samples. Just under one threshold stays whole, 2.5 thresholds round up
  // to 3 parts, and 10 thresholds are held to the 4 parts that synSub allows.
  for (const Case c : {Case{0.99 * thr, 1}, Case{2.5 * thr, 3}, Case{10.0 * thr, 4}}) {
    SegmentRig s(4);
    s.insert({0.0, c.a}, {1.0}, c.a, 64.0);
    const auto segs = s.segments();
    ASSERT_EQ(static_cast<int>(segs.size()), c.parts) << c.a / thr;
    EXPECT_DOUBLE_EQ(segs.back()->mEnd, c.a * 8000.0);
    for (std::size_t i = 1; i < segs.size(); ++i) {
      // Neighbouring parts share their borders both in output position and in original time. A gap
      // or overlap would make the output skip or repeat a stretch of the time map.
      EXPECT_DOUBLE_EQ(segs[i]->mStart, segs[i - 1]->mEnd);
      EXPECT_DOUBLE_EQ(segs[i]->fhead.origTimes[0], segs[i - 1]->fhead.origTimes[1]);
    }
  }
}

// ---- priming -----------------------------------------------------------------------------------

TEST(Priming, ModeAPlacesTheFirstGrainAtTheStartOffset) {
  Rig rig(256, 256, 8000.0);
  rig.connect();
  FrameMaker fm;
  fm.pad = 512;
  fm.x = testSignal(2048, fm.pad, 8000.0);
  fm.w = 256;
  fm.nfft = 256;
  fm.hop = 64;
  fm.sr = 8000.0;
  fm.window.assign(256, 1.0f);
  fm.fill(*rig.source, 0, 256);
  EXPECT_EQ(rig.module->run(true), 0);
  Module_Synthese& m = rig.synth();
  EXPECT_FALSE(m.mFirstCall);
  EXPECT_EQ(m.mOutput->mBD.size(), 0);
  EXPECT_FALSE(m.mOutput->fhead.eof);
  // Run has returned 0 with an empty block: the first grain is only queued, and its samples wait
  // for later frames. The size is asserted because front is read next.
  ASSERT_EQ(m.mFrameQueue.size(), 1);
  EXPECT_EQ(m.mHeaderQueue.size(), 0);  // no segment for the first frame
  const SynthFrame& f = *m.mFrameQueue.front();
  // The centre of 256 samples is 0.5 * 255 = 127.5, cut to 127. Starting at -127 puts sample 127
  // at output position 0, and reading from 127 skips the samples at negative positions.
  EXPECT_EQ(f.mStartPos, -127);  // centred at 0.5
  EXPECT_EQ(f.mReadPos, 127);    // the half before the start offset is never output
  EXPECT_EQ(f.mCode, 4096);
  EXPECT_DOUBLE_EQ(m.mWinCentre, 0.5);
}

TEST(Priming, ModeBLeadIn) {
  struct Case {
    double firstTime;
    double stretch;
    int leadIn;
  };
  // W 256, oversampling 4: hopIn = hopOut = 64 samples at stretch 1.
  for (const Case c : {Case{0.0, 1.0, 0}, Case{0.1, 1.0, 12}}) {
    auto h = makeHandle(256, 8000.0);
    // This selects the other way of priming, which fills the time before the first frame with
    // silent grains. It is set before the rig makes its module.
    h->reader.stdpvInput[0] = false;  // -U
    h->oversampling = 4.0;
    Rig rig(256, 256, 8000.0, 1, 0, std::move(h));
    rig.connect();
    DataFrame& in = *rig.source;
    in.mCode = 256;
    in.fhead.extInfo.windowSize = 256;
    in.fhead.origTimes = vec({c.firstTime});
    in.fhead.pc_stretch_factors = vec({c.stretch});
    in.fhead.transp_factors = vec({1.0});
    EXPECT_EQ(rig.module->run(true), 0);
    Module_Synthese& m = rig.synth();
    // p + 1.1 * 64 < 800 for p = 0, 64, ..., 704: 12 lead-in grains for a frame at 0.1 s.
    EXPECT_EQ(m.mFrameQueue.size(), c.leadIn + 1) << c.firstTime;
    EXPECT_EQ(m.mHeaderQueue.size(), c.leadIn + 1);
    const HeaderSegment* last = m.mHeaderQueue.back();
    // For 0.1 s the twelve lead-in grains cover 12 * 64 = 768 of the 800 samples, so the last
    // segment takes the remaining 32. At time 0 there is no lead-in and the segment has zero
    // length.
    EXPECT_DOUBLE_EQ(last->mEnd - last->mStart, c.firstTime * 8000.0 - c.leadIn * 64.0);
    int k = 0;
    for (const SynthFrame* f : m.mFrameQueue) {
      // The lead-in grains come first in the queue and are zero frames already marked as time
      // signal. The real frame follows them and is not checked here.
      if (k++ < c.leadIn) {
        EXPECT_TRUE(f->mZeroFrame);
        EXPECT_EQ(f->mCode, 4096);
      }
    }
    EXPECT_DOUBLE_EQ(m.mSynPos, c.firstTime * 8000.0);
  }
}

}  // namespace

namespace {

// Shape-invariant processing and synthesis-side peak processing are services this build does not
// hold: asking for them fails at connection with an error naming them.
TEST(SynthesisConnect, ShapeTablesAndPeakProcessingAtConnect) {
  {
    // The shape factor builds the frequency-interpolation tables of every window at connection.
    auto h = synth_test::makeHandle(256, 8000.0);
    h->synthesis.shape = 1;
    synth_test::Rig rig(256, 256, 8000.0, 1, 0, std::move(h));
    rig.connect();
    EXPECT_EQ(rig.synth().mvWinAcf.size(), 1);
    // The interpolation table has 512 entries, twice the window length of 256.
    EXPECT_EQ(rig.synth().mvWinAcfInterp[0].size(), 512);
  }
  // -syntr gives the module its peak and envelope processors, set up for the FFT at connection.
  auto h = synth_test::makeHandle(256, 8000.0);
  h->analysis[0].synthesisOfTransients = true;
  synth_test::Rig rig(256, 256, 8000.0, 1, 0, std::move(h));
  rig.connect();
  // Both pointers are asserted before the peak processor is read, since the module has these
  // processors only with this option.
  ASSERT_NE(rig.synth().mPeakProc, nullptr);
  ASSERT_NE(rig.synth().mEnvProc, nullptr);
  EXPECT_EQ(rig.synth().mPeakProc->mFftSize, 256);
  EXPECT_TRUE(rig.synth().mPeakProc->mFirstFrame);
}

}  // namespace

namespace {

TEST(SynthesisModule, VoicedUnvoicedRemixText) {
  struct Case {
    const char* text;
    bool sinValid, noiValid, belowVuf;
    float nf0;
  };
  // One number makes both mixes valid. The third field is V, or F with a number, and an unknown
  // letter such as X is ignored without an error. With an empty first field the second one is not
  // taken either, so both mixes stay invalid.
  const Case cases[] = {{"0.5", true, true, false, 0.0f},
                        {"0.5,0.2,V", true, true, true, 0.0f},
                        {"0.5,0.2,F2.5", true, true, false, 2.5f},
                        {"0.5,0.2,X", true, true, false, 0.0f},
                        {",0.2", false, false, false, 0.0f}};
  for (const Case& c : cases) {
    auto h = synth_test::makeHandle(256, 8000.0);
    // The remix text is read only with this option set, and the module is made after both settings
    // are in the handle.
    h->analysis[0].synthesisOfTransients = true;
    h->analysis[0].vuRemixParams = c.text;
    trv_2_99_115::ModuleRef ref(trv_2_99_115::new_synthetiseur(h.get(), 0));
    auto& m = *static_cast<trv_2_99_115::Module_Synthese*>(ref.get());
    EXPECT_EQ(m.mVuSinMix.isValid(), c.sinValid) << c.text;
    EXPECT_EQ(m.mVuNoiMix.isValid(), c.noiValid) << c.text;
    EXPECT_EQ(m.mVuMixBelowVuf, c.belowVuf) << c.text;
    // Exact comparison works because 0 and 2.5 are represented exactly in a float. A case such as
    // 0.1 would need the same float rounding on both sides.
    EXPECT_EQ(m.mVuMixBelowNf0, c.nf0) << c.text;
  }
  // Without -syntr the text is ignored.
  auto h = synth_test::makeHandle(256, 8000.0);
  h->analysis[0].vuRemixParams = "0.5,0.2,V";
  trv_2_99_115::ModuleRef ref(trv_2_99_115::new_synthetiseur(h.get(), 0));
  EXPECT_FALSE(static_cast<trv_2_99_115::Module_Synthese*>(ref.get())->mVuSinMix.isValid());
}

}  // namespace
