// The frame API: frames a host creates and edits, their transposition and filtering, and the
// frames it takes out of analysis handles.
#include "engine/api/frame/frame_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/analysis/envelope_processor.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/ana_frame.h"
#include "engine/io/output_items.h"
#include "kelvo/kelvo_error.h"

using namespace trv_2_99_115;

namespace {

// Lets a unique_ptr give a frame back through destroyDataFrame, the counterpart of
// createDataFrame, instead of a plain delete. Frames are then released on every way out of a test,
// including a failed ASSERT.
struct FrameDeleter {
  void operator()(DataFrame* f) const { destroyDataFrame(f); }
};
using FramePtr = std::unique_ptr<DataFrame, FrameDeleter>;

// The caller owns the frame. It comes out as an analysis frame without bins, so a test that needs
// data calls allocateFrameContent first.
FramePtr newFrame() {
  return FramePtr(createDataFrame());
}

// An unchecked downcast: it holds only for frames whose real type is DataFrameAna, such as those
// from newFrame. Plain DataFrame objects in these tests must not go through it.
DataFrameAna& ana(const FramePtr& f) {
  return static_cast<DataFrameAna&>(*f);
}

// Replaces the old content, since the vector is resized to the number of values before they are
// written. The size and the index are int here, hence the cast and the separate counter.
void setVector(kelvo::KelvoVectorDC<double>& v, const std::vector<double>& values) {
  v.resize(static_cast<int>(values.size()));
  int i = 0;
  for (double x : values) v[i++] = x;
}

// Returns the whole message, trailing newline included, so callers can compare it exactly. Only
// TRVError is caught; an exception of an unrelated type leaves the function and fails the test.
// The fallback text matches no expected message, so a call that does not throw shows up as a
// readable mismatch.
std::string thrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const TRVError& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// An engine whose only use is to carry a transposition mode, slots and user data.
TRV_handleS* plainHandle() {
  // The message files are read once per process. The flag is set only after loading has returned,
  // so a load that throws is tried again by the next caller.
  static bool loaded = false;
  if (!loaded) {
    std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
    loadMessageFiles(directory, "english");
    loaded = true;
  }
  // The result can be null, so each test asserts it before use, and the test that receives the
  // handle must end it with deinit.
  return startTransform(resampleArgs(1, 256, 44100, 22050, 50), 256, 0);
}

TEST(Frames, CreatedFramesAreEmptyAnalysisFrames) {
  // Destroying a null frame must be harmless.
  destroyDataFrame(nullptr);
  FramePtr f = newFrame();
  EXPECT_EQ(f->mFrameTag, eDataFrameAnaTag);
  EXPECT_TRUE(f->fhead.hasExt);
  EXPECT_EQ(f->mBD.size(), 0);
  EXPECT_FALSE(isZeroFrame(f.get()));
  EXPECT_FALSE(isTransientFrame(f.get()));
  double out[5];
  EXPECT_EQ(getUserData(f.get(), out, 5), 0);
  EXPECT_EQ(getEnvAmp<float>(f.get()).mvPart.size(), 0);
  EXPECT_EQ(getUserDataCapacity(), 5);
  FramePtr g(createDataFrame(nullptr));
  EXPECT_EQ(g->mFrameTag, eDataFrameAnaTag);

  // The count covers amplitudes and phases together: 10 values make 5 bins of each.
  allocateFrameContent(f.get(), 10);
  EXPECT_EQ(f->mBD.size(), 10);
  EXPECT_EQ(getAmp<float>(f.get()).size(), 5);
  EXPECT_EQ(getPha<float>(f.get()).size(), 5);
  allocateFrameContent(f.get(), -4);  // negative counts as 0
  EXPECT_EQ(f->mBD.size(), 0);
}

TEST(Frames, ZeroingCopyingAndUserData) {
  // The neutral envelope depends on the representation: a gain of 1 is stored as 1 when linear and
  // as ln 1 = 0 when logarithmic. Both forms are run because zeroing must not write 0 into a
  // linear envelope.
  for (bool log : {true, false}) {
    FramePtr f = newFrame();
    allocateFrameContent(f.get(), 8);
    // The data, the envelopes and the complex values all start away from their zeroed state, so a
    // part that setToZero skipped would be noticed.
    for (int i = 0; i < 8; ++i) f->mBD[i] = 1.0f + i;
    DataFrameAna& a = ana(f);
    a.mEnv.mLogRep = log;
    a.mEnv.mvPart.resize(5, 3.0f);
    a.mEnvPha.mvPart.resize(5, 2.0f);
    a.mvOriCplx.resize(4, ComplexFloat(1.0f, 2.0f));
    a.mOriCplxRefPos = 7;
    setToZero(f.get());
    EXPECT_TRUE(isZeroFrame(f.get()));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f->mBD[i], 0.0f);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.mEnv.mvPart[i], log ? 0.0f : 1.0f);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.mEnvPha.mvPart[i], 0.0f);
    // Zeroing clears the values but keeps the length, while the reference position goes back to
    // -1, its unset state.
    EXPECT_EQ(a.mvOriCplx.size(), 4);
    EXPECT_EQ(a.mvOriCplx[3].re, 0.0f);
    EXPECT_EQ(a.mvOriCplx[3].im, 0.0f);
    EXPECT_EQ(a.mOriCplxRefPos, -1);
    // The flag stays: a second call leaves changed data alone.
    f->mBD[2] = 9.0f;
    setToZero(f.get());
    EXPECT_EQ(f->mBD[2], 9.0f);
  }
  // A plain spectrum frame: only the data.
  DataFrame fft(6, 0, false);
  fft.mFrameTag = eFftFrameTag;
  fft.mBD[1] = 4.0f;
  setToZero(&fft);
  EXPECT_EQ(fft.mBD[1], 0.0f);
  EXPECT_TRUE(fft.mZeroFrame);

  FramePtr src = newFrame();
  allocateFrameContent(src.get(), 4);
  src->mBD[3] = 0.5f;
  // Five values fill the user data to its capacity, and their distinct numbers show that the copy
  // keeps the order.
  src->fhead.mvUserData.resize(5);
  for (int i = 0; i < 5; ++i) src->fhead.mvUserData[i] = 10.0 + i;
  src->fhead.inSegEndTime = 1.25;
  src->fhead.frameStep = 256.0;
  src->fhead.inframeStep = 128.0;
  src->fhead.extInfo.windowSize = 1024;
  FramePtr dst = newFrame();
  EXPECT_EQ(copyDataFrame(src.get(), dst.get()), dst.get());
  EXPECT_EQ(dst->mBD[3], 0.5f);
  EXPECT_EQ(getInTime(dst.get()), 1.25);
  EXPECT_EQ(getFrameStep(dst.get()), 256.0);
  EXPECT_EQ(getInFrameStep(dst.get()), 128.0);
  EXPECT_EQ(getWindowSize(dst.get()), 1024);
  double out[10] = {0};
  // The count returned is the smaller of the room offered and the values held: room for 2 gives 2,
  // room for 10 gives the 5 present, and a negative room counts as 0.
  EXPECT_EQ(getUserData(dst.get(), out, 2), 2);
  EXPECT_EQ(out[1], 11.0);
  EXPECT_EQ(getUserData(dst.get(), out, 10), 5);
  EXPECT_EQ(out[4], 14.0);
  EXPECT_EQ(getUserData(dst.get(), out, -3), 0);
  // A frame built with false has no extended header. The window size then reads as 0, but user
  // data has nowhere to live, so asking for it throws.
  DataFrame plain(false);
  EXPECT_EQ(getWindowSize(&plain), 0);
  EXPECT_EQ(thrownText([&] { getUserData(&plain, out, 1); }),
            "getUserData: the frame has no extended header to hold user data\n");
  EXPECT_EQ(thrownText([&] { getUserData(nullptr, out, 1); }), "getUserData: the frame is null\n");
}

TEST(Frames, HeaderAccessorsAndNullFrames) {
  // The header getters for GCI, Rd and the voiced/unvoiced frequency throw on a frame without
  // extended header rather than return a number that could pass for a result. Each message names
  // the function that was called.
  DataFrame plain(false);
  EXPECT_EQ(thrownText([&] { getGCI(&plain); }),
            "getGCI: the frame has no extended header, and so no GCI analysis\n");
  EXPECT_EQ(thrownText([&] { getRd(&plain); }),
            "getRd: the frame has no extended header, and so no Rd analysis\n");
  EXPECT_EQ(thrownText([&] { getVUFreq(&plain); }),
            "getVUFreq: the frame has no extended header, and so no voiced/unvoiced frequency\n");
  EXPECT_EQ(thrownText([&] { getFre<float>(nullptr); }), "getFre: the frame is null\n");
  EXPECT_EQ(thrownText([&] { getPha<float>(nullptr); }), "getPha: the frame is null\n");
  EXPECT_EQ(thrownText([&] { getEnvPha<float>(nullptr); }), "getEnvPha: the frame is null\n");
  // This frame is not null but has the wrong class, so the message differs from the null case.
  EXPECT_EQ(thrownText([&] { getEnvAmp<float>(&plain); }),
            "getEnvAmp: the frame holds no envelope (it is no analysis frame)\n");
  EXPECT_THROW(getInTime(nullptr), TRVError);
  EXPECT_THROW(setToZero(nullptr), TRVError);
  EXPECT_THROW(allocateFrameContent(nullptr, 4), TRVError);
  EXPECT_THROW(copyDataFrame(nullptr, &plain), TRVError);
  EXPECT_THROW(getEnvTransposition(nullptr), TRVError);
  EXPECT_THROW(filterFrame<float>(nullptr, nullptr, 0), TRVError);

  FramePtr f = newFrame();
  f->fhead.extInfo.mGCI = 0.3;
  f->fhead.extInfo.mRd = 1.2;
  f->fhead.extInfo.mVUFreq = 3000.0;
  EXPECT_EQ(getGCI(f.get()), 0.3);
  EXPECT_EQ(getRd(f.get()), 1.2);
  EXPECT_EQ(getVUFreq(f.get()), 3000.0);
  // Starts at 7 so that the check for 0 proves the function writes the output argument even when
  // the frame has no factors.
  double first = 7.0;
  EXPECT_EQ(getPitchTransposition(f.get(), &first), 0.0);  // no factors
  EXPECT_EQ(first, 0.0);
  // The factors are frequency ratios and the results are cents, 1200 * log2(factor). The first
  // factor, 2.0, gives 1200 through the pointer, and the last one, 0.5, gives the returned -1200.
  setVector(f->fhead.transp_factors, {2.0, 0.5});
  EXPECT_DOUBLE_EQ(getPitchTransposition(f.get(), &first), -1200.0);
  EXPECT_DOUBLE_EQ(first, 1200.0);
  // The output pointer is optional; the return value is the same without it.
  EXPECT_DOUBLE_EQ(getPitchTransposition(f.get(), nullptr), -1200.0);

  // A frame carries a transient when its phases restart on marked bins, whatever its class.
  AnaFrame transient(8, 0, false);
  EXPECT_FALSE(isTransientFrame(&transient));
  transient.mTrPeakTime = 0.5;  // a localised peak alone is not a transient frame
  EXPECT_FALSE(isTransientFrame(&transient));
  // All marks are 0 here and the frame still counts as transient: the presence of the restart
  // vector decides, not its content.
  transient.mvPhRestart.resize(5, std::uint8_t{0});
  EXPECT_TRUE(isTransientFrame(&transient));
  DataFrameAna decoded(8, eAMPFREQPHASE_REP);
  EXPECT_FALSE(isTransientFrame(&decoded));
  decoded.mvPhRestart.resize(5, std::uint8_t{1});
  EXPECT_TRUE(isTransientFrame(&decoded));
}

TEST(Frames, UserDataReachesTheEngine) {
  TRV_handleS* h = plainHandle();
  ASSERT_NE(h, nullptr) << errorMessageText();
  const double v[6] = {1, 2, 3, 4, 5, 6};
  setUserData(h, v, 3);
  EXPECT_EQ(h->mMainHandle->userData.size(), 3);
  // The size is checked before anything is stored, so after the refusal the engine still holds the
  // three earlier values.
  EXPECT_EQ(thrownText([&] { setUserData(h, v, 6); }),
            "setUserData: 6 values are more than the 5 a frame holds\n");
  EXPECT_EQ(h->mMainHandle->userData.size(), 3);
  setUserData(h, v, 5);
  EXPECT_EQ(h->mMainHandle->userData[4], 5.0);
  // A negative count acts as 0 and clears the user data, which gives a host a way to stop
  // attaching it.
  setUserData(h, v, -2);
  EXPECT_EQ(h->mMainHandle->userData.size(), 0);
  EXPECT_EQ(thrownText([&] { setUserData(nullptr, v, 1); }), "setUserData: the handle is null\n");
  deinit(h);
}

// ---- Transposition

struct EnvCase {
  std::vector<double> times;
  std::vector<double> factors;
  double keFactor;
  double cents;
};

TEST(FrameTransposition, EnvelopeTranspositionOfTheTable) {
  // In the second row the factors 1 and 4 average 2.5, and 1200 * log2(2.5) is about 1586.31
  // cents. In the third row both times are equal, so there is no span to average over and the
  // first factor counts: 1200 * log2(1 / 2) = -1200. In the last row the factor 2 is fully
  // compensated by keFactor 2, which leaves 0.
  const std::vector<EnvCase> cases = {
      {{0.0, 0.01}, {2.0, 2.0}, 1.0, 1200.0},
      {{0.0, 0.01}, {1.0, 4.0}, 1.0, -1200.0 * std::log2(0.4)},
      {{0.5, 0.5}, {1.0, 4.0}, 2.0, -1200.0},
      {{0.2}, {2.0}, 1.0, 1200.0},
      {{0.0, 0.01}, {2.0, 2.0}, 2.0, 0.0},
  };
  for (const EnvCase& c : cases) {
    FramePtr f = newFrame();
    f->fhead.sampleRate = 44100.0;
    setVector(f->fhead.origTimes, c.times);
    setVector(f->fhead.transp_factors, c.factors);
    f->fhead.transp_ke_factor = c.keFactor;
    EXPECT_NEAR(getEnvTransposition(f.get()), c.cents, 1e-9);
  }
  EXPECT_NEAR(-1200.0 * std::log2(0.4), 1586.31, 0.01);
  // A frame without times and factors has no defined shift; HUGE_VAL marks that, since 0 would
  // mean "not transposed".
  FramePtr empty = newFrame();
  EXPECT_EQ(getEnvTransposition(empty.get()), HUGE_VAL);
}

TEST(FrameTransposition, PitchTranspositionRampsAndCorrectsStretch) {
  TRV_handleS* h = plainHandle();
  ASSERT_NE(h, nullptr) << errorMessageText();
  // The start and end shifts are in cents; factors, keFactor and stretch are the header values
  // expected after the call. Each frame begins with all factors at 1.
  struct Case {
    int mode;
    double start, end;
    std::vector<double> times;
    std::vector<double> factors;
    double keFactor;
    double stretch;
  };
  // The mode decides whether the stretch factors follow the shift. Mode 0 scales them by 2 for an
  // octave up, and mode 2 leaves them at 1. Mode 1 follows the octave down with 0.5 but leaves the
  // octave up at 1. The last row is a ramp: the factors run linearly, so the middle is 1.5 and not
  // the 1.414 that 600 cents would give, and keFactor becomes their average, 1.5.
  const std::vector<Case> cases = {
      {0, 1200.0, 1200.0, {0.0, 0.01}, {2.0, 2.0}, 2.0, 2.0},
      {2, 1200.0, 1200.0, {0.0, 0.01}, {2.0, 2.0}, 2.0, 1.0},
      {1, -1200.0, -1200.0, {0.0, 0.01}, {0.5, 0.5}, 0.5, 0.5},
      {1, 1200.0, 1200.0, {0.0, 0.01}, {2.0, 2.0}, 2.0, 1.0},
      {2, 0.0, 1200.0, {0.0, 0.5, 1.0}, {1.0, 1.5, 2.0}, 1.5, 1.0},
  };
  for (const Case& c : cases) {
    h->mMainHandle->reader.mTransposeMode = c.mode;
    FramePtr f = newFrame();
    f->fhead.sampleRate = 44100.0;
    setVector(f->fhead.origTimes, c.times);
    // One factor per time has to exist before the call, because setPitchTransposition refuses a
    // frame whose factors are fewer than its times.
    f->fhead.transp_factors.resize(static_cast<int>(c.times.size()), 1.0);
    setVector(f->fhead.pc_stretch_factors, {1.0, 1.0});
    const double before = getEnvTransposition(f.get());
    setPitchTransposition(h, f.get(), c.start, c.end);
    ASSERT_EQ(f->fhead.transp_factors.size(), static_cast<int>(c.factors.size()));
    for (std::size_t i = 0; i < c.factors.size(); ++i) {
      EXPECT_NEAR(f->fhead.transp_factors[static_cast<int>(i)], c.factors[i], 1e-12);
    }
    EXPECT_NEAR(f->fhead.transp_ke_factor, c.keFactor, 1e-12) << c.mode;
    EXPECT_NEAR(f->fhead.pc_stretch_factors[0], c.stretch, 1e-12) << c.mode;
    EXPECT_NEAR(f->fhead.pc_stretch_factors[1], c.stretch, 1e-12) << c.mode;
    // With a constant shift the factors and the ke factor are multiplied by the same number, so
    // their ratio, and with it the envelope shift read before the call, must not move: 2 / 2 is
    // still 0 cents.
    if (c.start == c.end) {
      EXPECT_NEAR(getEnvTransposition(f.get()), before, 1e-9);
    }
  }
  // Too few factors: refused before the frame changes.
  FramePtr f = newFrame();
  setVector(f->fhead.origTimes, {0.0, 0.5, 1.0});
  setVector(f->fhead.transp_factors, {1.0});
  EXPECT_THROW(setPitchTransposition(h, f.get(), 0.0, 1200.0), kelvo::error);
  EXPECT_EQ(f->fhead.transp_ke_factor, 1.0);
  // A frame without times gives the ramp nothing to run over, and this is reported as a TRVError,
  // unlike the size mismatch above.
  FramePtr none = newFrame();
  EXPECT_THROW(setPitchTransposition(h, none.get(), 0.0, 1200.0), TRVError);
  EXPECT_EQ(thrownText([&] { setPitchTransposition(nullptr, f.get(), 0.0, 0.0); }),
            "setPitchTransposition: the handle is null\n");
  deinit(h);
}

// ---- Filtering

TEST(FrameFiltering, GainsReachEveryRepresentation) {
  // 513 bins belong to a 1024-point FFT. Data and gains are sized from this number, since
  // filterFrame takes exactly one gain per bin.
  const int bins = 513;
  FramePtr f = newFrame();
  allocateFrameContent(f.get(), 2 * bins);
  for (int i = 0; i < 2 * bins; ++i) f->mBD[i] = 1.0f;
  DataFrameAna& a = ana(f);
  a.mEnv.mvPart.resize(bins, 2.0f);
  a.mEnv.mvPart[5] = 1e-38f;  // below the floor
  // Partial frequencies are fractions of the sample rate, so a partial lies on bin fre * 1024.
  // 0.25 falls on bin 256, and 0.2505 on 256.512, between two gains. -0.1 lies below the first bin
  // and 0.6 above the last, so they take the end gains. 0.2 follows 0.6 and is expected to take
  // the last gain as well, so the outcome depends on the order of the list, not on each frequency
  // alone.
  setVector(a.mvSinParFre, {-0.1, 0.25, 0.2505, 0.6, 0.2});
  setVector(a.mvSinParAmp, {1.0, 1.0, 1.0, 1.0, 1.0});
  // One element fewer than there are bins: element 0 carries bin 0 in its real part and the last
  // bin in its imaginary part. It therefore needs two gains, here 1.0 and 1.512, while each other
  // element uses one gain for both parts.
  a.mvOriCplx.resize(bins - 1, ComplexFloat(1.0f, 1.0f));
  std::vector<float> g(bins);
  for (int i = 0; i < bins; ++i) g[i] = 1.0f + i / 1000.0f;
  // A gain of 0 silences the amplitude and leaves the phase alone, but the envelope stops at a
  // small positive floor, so that its logarithm stays finite.
  g[7] = 0.0f;
  filterFrame<float>(f.get(), g.data(), bins);
  EXPECT_EQ(f->mAmp[7], 0.0f);
  EXPECT_EQ(f->mPha[7], 1.0f);
  EXPECT_FLOAT_EQ(f->mAmp[100], g[100]);
  EXPECT_EQ(a.mEnv.mvPart[7], 1.1754944e-36f);
  EXPECT_FLOAT_EQ(a.mEnv.mvPart[5], 1.1754944e-36f);
  EXPECT_FLOAT_EQ(a.mEnv.mvPart[9], 2.0f * g[9]);
  EXPECT_DOUBLE_EQ(a.mvSinParAmp[0], g[0]);
  EXPECT_NEAR(a.mvSinParAmp[1], g[256], 1e-6);
  // Linear interpolation at position 256.512: weight 0.488 for bin 256 and 0.512 for bin 257.
  EXPECT_NEAR(a.mvSinParAmp[2], 0.488 * g[256] + 0.512 * g[257], 1e-5);
  EXPECT_DOUBLE_EQ(a.mvSinParAmp[3], g[bins - 1]);
  EXPECT_DOUBLE_EQ(a.mvSinParAmp[4], g[bins - 1]);
  EXPECT_FLOAT_EQ(a.mvOriCplx[0].re, g[0]);
  EXPECT_FLOAT_EQ(a.mvOriCplx[0].im, g[bins - 1]);
  EXPECT_FLOAT_EQ(a.mvOriCplx[3].im, g[3]);

  // A log envelope: ln(gain) is added, floored.
  FramePtr l = newFrame();
  allocateFrameContent(l.get(), 8);
  ana(l).mEnv.mLogRep = true;
  ana(l).mEnv.mvPart.resize(4, -1.0f);
  // From a log value of -1, gain 1 adds 0, gain e adds 1 and gives 0, and gain 0 ends at the
  // logarithm of the floor instead of minus infinity. The gains are double although the frame
  // stores float.
  std::vector<double> gd = {1.0, 0.0, std::exp(1.0), 1.0};
  filterFrame<double>(l.get(), gd.data(), 4);
  EXPECT_FLOAT_EQ(ana(l).mEnv.mvPart[0], -1.0f);
  EXPECT_FLOAT_EQ(ana(l).mEnv.mvPart[1], std::log(1.1754944e-36f));
  EXPECT_FLOAT_EQ(ana(l).mEnv.mvPart[2], 0.0f);

  // A plain spectrum frame: only the amplitudes.
  DataFrame fft(8, 0, false);
  fft.mFrameTag = eFftFrameTag;
  for (int i = 0; i < 8; ++i) fft.mBD[i] = 1.0f;
  std::vector<float> half = {0.5f, 0.5f, 0.5f, 0.5f};
  filterFrame<float>(&fft, half.data(), 4);
  // The first value is an amplitude and is halved; the second is not, and keeps its 1.
  EXPECT_EQ(fft.mBD[0], 0.5f);
  EXPECT_EQ(fft.mBD[1], 1.0f);

  // A size mismatch throws before anything changes.
  EXPECT_EQ(thrownText([&] { filterFrame<float>(f.get(), g.data(), 512); }),
            "filterFrame: 512 gains for a frame of 513 bins: one gain per bin\n");
  EXPECT_FLOAT_EQ(f->mAmp[100], g[100]);

  std::vector<float> pha = {1.0f, -2.0f};
  EXPECT_EQ(scalePhaEnv<float>(pha.data(), 2, 0.5), pha.data());
  EXPECT_EQ(pha[1], -1.0f);
}

// ---- Analysis output

TEST(FrameOutput, WholeChannelGroupsAreCopiedFromTheSpectrumEngine) {
  TRV_handleS* h = plainHandle();
  ASSERT_NE(h, nullptr) << errorMessageText();
  P_handle& e = *h->mMainHandle;
  e.itemOutput = true;
  e.numChannels = 2;
  auto queue = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // The queue takes over the pointer, and the test never deletes it. The time and one data
      // value carry the item's number, so the order can be checked after the copy.
      auto* item = new DataFrameTagged(8);
      item->frame.fhead.inSegEndTime = i;
      item->frame.mBD[1] = static_cast<float>(i);
      e.outItems.push_back(item);
    }
  };
  std::vector<FramePtr> owned;
  std::vector<DataFrame*> frames;
  // Room for 10 groups of 2 channels: the output calls count groups, while the array holds one
  // frame per channel.
  for (int i = 0; i < 20; ++i) {
    owned.push_back(newFrame());
    frames.push_back(owned.back().get());
  }
  h->mKind = eKindSpectrum;
  // Seven items make three whole groups and one item over. The envelope getter does not serve a
  // spectrum handle and must leave the queue as it is. The spectral getter then fills frames 0 to
  // 5 and keeps the seventh item until its partner arrives.
  queue(7);
  EXPECT_EQ(getEnvelopeOutput(h, frames.data(), 10), 0);
  EXPECT_EQ(getSpectralOutput(h, frames.data(), 10), 3);
  EXPECT_EQ(getInTime(frames[5]), 5.0);
  EXPECT_EQ(frames[5]->mBD[1], 5.0f);
  EXPECT_EQ(static_cast<int>(e.outItems.size()), 1);
  queue(4);  // five queued now
  // The limit counts groups too: two groups take four of the five items, and one stays.
  EXPECT_EQ(getSpectralOutput(h, frames.data(), 2), 2);
  EXPECT_EQ(static_cast<int>(e.outItems.size()), 1);
  EXPECT_EQ(getSpectralOutput(h, frames.data(), 0), 0);
  EXPECT_EQ(getSpectralOutput(h, frames.data(), -5), 0);
  EXPECT_THROW(getSpectralOutput(nullptr, frames.data(), 1), TRVError);
  e.numChannels = 1;
  deinit(h);
}

TEST(FrameOutput, MultiAnalysisControlsWriteTheirSlots) {
  TRV_handleS* h = plainHandle();
  ASSERT_NE(h, nullptr) << errorMessageText();
  auto& v = h->mMainHandle->rtParams;
  v.resize(3);
  // No setter under test writes -7, so any write before a slot has been assigned would show.
  for (int i = 0; i < 3; ++i) v[static_cast<std::size_t>(i)] = -7.0;
  setMVufNoiseErrorLevel(h, 0.5);
  setMEnvF0Max(h, 300.0);
  setMEnvLPCOrder(h, 24);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v[static_cast<std::size_t>(i)], -7.0);
  h->mMAVuErrLevSlot = 0;
  h->mMAEnvF0MaxSlot = 1;
  h->mMALpcOrderSlot = 2;
  // The noise error level is limited to 0 .. 1 before it is stored: -0.5 becomes 0 and 3.0 becomes
  // 1.
  setMVufNoiseErrorLevel(h, -0.5);
  EXPECT_EQ(v[0], 0.0);
  setMVufNoiseErrorLevel(h, 3.0);
  EXPECT_EQ(v[0], 1.0);
  setMEnvF0Max(h, 300.0);
  EXPECT_EQ(v[1], 300.0);
  setMEnvLPCOrder(h, 24);
  EXPECT_EQ(v[2], 24.0);
  h->mMALpcOrderSlot = 40;  // beyond the values: nothing
  setMEnvLPCOrder(h, 1);
  deinit(h);
}

}  // namespace

// ---- Envelope scaling for hosts

namespace {

// Completes the envelope scaling base of `engine` for an FFT of 16 points in energy-mean mode.
void buildScalingBase(P_handle& engine) {
  engine.reader.envelope[0].scalMode = 1;
  // The processor is local, but the base it completes is stored in the engine, so it is still
  // there after the return. The scaling mode must be set before the processor is built.
  EnvelopeProcessor ep(&engine, engine.analysis[0], false, 0, 0);
  ep.setFftParams(16, 44100.0);
}

TEST(FrameEnvelopeScaling, ScalesAgainstTheEnginesBase) {
  EXPECT_THROW(getEnvScalingBase(nullptr), TRVError);
  EXPECT_NE(thrownText([] {
              float env[9] = {};
              scaleAmpEnv<float>(nullptr, env, 9, true, 1.0, 1.0);
            }).find("scaleAmpEnv: the handle is null"),
            std::string::npos);
  TRV_handleS* h = plainHandle();
  ASSERT_NE(h, nullptr) << errorMessageText();
  P_handle& e = *h->mMainHandle;
  // An FFT of 16 points has 16 / 2 + 1 = 9 bins, the only envelope length accepted here.
  e.fftSize[0] = 16;
  std::vector<float> env(9, 0.5f);
  // No engine has built its base yet: null, and the scaling refuses.
  EXPECT_EQ(getEnvScalingBase(h), nullptr);
  EXPECT_THROW(scaleAmpEnv<float>(h, env.data(), 9, true, 0.5, 1.0), TRVError);
  // A size that does not fit the engine's FFT.
  EXPECT_NE(thrownText([&] {
              scaleAmpEnv<float>(h, env.data(), 8, true, 0.5, 1.0);
            }).find("scaleAmpEnv: the envelope of 8 bins does not fit"),
            std::string::npos);
  // Both refusals came before the first write, so the envelope still holds its start values.
  EXPECT_EQ(env, std::vector<float>(9, 0.5f));
  buildScalingBase(e);
  EXPECT_EQ(getEnvScalingBase(h), &e.envScalingBase);
  // Linear amplitudes a_k: the result is the log envelope with half its contrast around the
  // log RMS amplitude m.
  std::vector<float> lin = {1, 2, 4, 8, 4, 2, 1, 0.5f, 0.25f};
  // The powers sum to 106.3125 over 9 bins, so m = 0.5 * ln(11.8125), about 1.235. For the peak of
  // 8, ln 8 = 2.079 lies 0.845 above m; half of that gives about 1.657. The result stays
  // logarithmic although the input was linear.
  double power = 0.0;
  for (float a : lin) power += static_cast<double>(a) * a;
  const double m = 0.5 * std::log(power / 9);
  // The scaling works in place and returns the same pointer, so the input has to be kept for the
  // comparison.
  const std::vector<float> before = lin;
  EXPECT_EQ(scaleAmpEnv<float>(h, lin.data(), 9, false, 0.5, 1.0), lin.data());
  for (int k = 0; k < 9; ++k) {
    EXPECT_NEAR(lin[k], 0.5 * (std::log(before[k]) - m) + m, 1e-5) << k;
  }
  deinit(h);
}

TEST(FrameEnvelopeScaling, TheFirstReadyEngineOfTheListServes) {
  TRV_handleS* h = plainHandle();
  ASSERT_NE(h, nullptr) << errorMessageText();
  h->mMainHandle->fftSize[0] = 16;
  P_handle other;
  buildScalingBase(other);
  // The null engine at the front of the list has to be skipped, not followed. The main engine's
  // own base is not built in this test.
  h->mHandles.push_back(TRV_handleEntry{nullptr, 0});
  h->mHandles.push_back(TRV_handleEntry{&other, 0});
  EXPECT_EQ(getEnvScalingBase(h), &other.envScalingBase);
  std::vector<float> env(9, -1.0f);
  scaleAmpEnv<float>(h, env.data(), 9, true, 2.0, 2.0);
  // A constant log envelope equals its own mean, so the contrast factor changes nothing, and the
  // level factor 2 turns -1 into -2.
  EXPECT_EQ(env, std::vector<float>(9, -2.0f));
  // The list points to an engine on this test's stack, so it is emptied before deinit can reach
  // that engine.
  h->mHandles.clear();
  deinit(h);
}

}  // namespace
