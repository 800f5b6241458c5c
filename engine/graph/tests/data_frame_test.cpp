// Frames: the views on the data for every length, the vectors each code sizes or reserves, the
// size limit, and the copy rules (what is copied, what each frame keeps).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/graph/tests/graph_test_support.h"

namespace {

using namespace trv_2_99_115;
using graph_test::TestModule;

// The views must address the elements of mBD directly: amplitudes the even ones, phases the odd
// ones, complex values consecutive pairs from the start. The expected counts are found by walking
// the indices, independently of the length formulas.
void expectViews(const DataFrame& f, const std::string& what) {
  const int n = f.mBD.size();
  const float* base = f.mBD.data();
  int evens = 0;
  int odds = 0;
  for (int i = 0; i < n; ++i) (i % 2 == 0 ? evens : odds) += 1;
  ASSERT_EQ(f.mAmp.size(), evens) << what;
  ASSERT_EQ(f.mPha.size(), odds) << what;
  for (int k = 0; k < evens; ++k) EXPECT_EQ(&f.mAmp[k], base + 2 * k) << what << " amp " << k;
  for (int k = 0; k < odds; ++k) EXPECT_EQ(&f.mPha[k], base + 2 * k + 1) << what << " pha " << k;
  if (n < 2) {
    EXPECT_EQ(f.mPha.data(), base) << what;
  }
  // Packed real-FFT layout: the pairs before the last one, when there are at least two.
  const int pairs = n / 2;
  const int complexCount = pairs >= 2 ? pairs - 1 : 0;
  ASSERT_EQ(f.mCplx.size(), complexCount) << what;
  for (int k = 0; k < complexCount; ++k) {
    EXPECT_EQ(static_cast<const void*>(&f.mCplx[k]), static_cast<const void*>(base + 2 * k))
        << what << " cplx " << k;
  }
  EXPECT_FALSE(f.mCplx.iscol()) << what;
  EXPECT_FALSE(f.mCplx.ischar()) << what;
  EXPECT_EQ(f.mAmp.iscol(), f.mBD.iscol()) << what;
  EXPECT_EQ(f.mAmp.ischar(), f.mBD.ischar()) << what;
}

TEST(DataFrame, ViewsFollowTheDataForEveryLengthAndEncoding) {
  const std::int32_t codes[] = {
      0, eCOMPLEX_REP, eAMPPHASE_REP, eAMPFREQ_REP, eAMPFREQPHASE_REP, eSAMPLES_REP, eMULTI_REP};
  const std::int32_t sizes[] = {0, 1, 2, 3, 4, 5, 8, 9, 1026};
  for (std::int32_t code : codes) {
    for (std::int32_t size : sizes) {
      const std::string what = "code " + std::to_string(code) + " size " + std::to_string(size);
      DataFrame f(size, code, true);
      ASSERT_EQ(f.mBD.size(), size) << what;
      for (int i = 0; i < size; ++i) ASSERT_EQ(f.mBD[i], 0.0f) << what;
      expectViews(f, what);
      // The views are re-derived on every resize, to a shorter and back to a longer length.
      f.resize(size / 2, false);
      expectViews(f, what + " halved");
      f.resize(size, false);
      expectViews(f, what + " restored");
    }
  }
  // The spectrum of a 1024-point FFT: 513 bins, 512 packed complex values.
  DataFrame f(1026, eAMPPHASE_REP, false);
  EXPECT_EQ(f.mAmp.size(), 513);
  EXPECT_EQ(f.mPha.size(), 513);
  EXPECT_EQ(f.mCplx.size(), 512);
}

TEST(DataFrame, ViewsTakeTheFlagsOfTheData) {
  DataFrame f(6, eAMPPHASE_REP, false);
  f.mBD.setcol(true);
  f.mBD.setchar(true);
  f.updateViews();
  EXPECT_TRUE(f.mAmp.iscol());
  EXPECT_TRUE(f.mAmp.ischar());
  EXPECT_TRUE(f.mPha.iscol());
  EXPECT_TRUE(f.mPha.ischar());
  EXPECT_FALSE(f.mCplx.iscol());
}

// Lengths and capacities of the code-dependent vectors of a frame of 1026 floats (513 bins).
struct SideVectors {
  int fre, freCap, phSync, phSyncCap, isSinCap, restartCap, chanCap, extCap;
  bool freInUse;
};

SideVectors sideVectors(const DataFrame& f) {
  const ExtendedHeaderInfo& e = f.fhead.extInfo;
  int extCap = e.mvBinOffset.capacity();
  for (int c : {e.mSpecInfo.capacity(), e.mSinCplx.capacity(), e.mSinPha.capacity(),
                e.mSinFre.capacity()}) {
    extCap = std::min(extCap, c);
  }
  return {f.mFre.size(),
          f.mFre.capacity(),
          f.mvPhSyncOffset.size(),
          f.mvPhSyncOffset.capacity(),
          f.mvIsSin.capacity(),
          f.mvPhRestart.capacity(),
          f.mvPhSyncChanOffset.capacity(),
          extCap,
          f.mFreInUse};
}

TEST(DataFrame, EachCodeSizesOrReservesItsSideVectors) {
  const struct {
    std::int32_t code;
    bool hasExt;
    bool freSized;     // mFre and, for 0x800, the offsets hold 513 zeros
    bool phSized;      // mvPhSyncOffset holds 513 zeros
    bool reserved;     // the per-bin flag vectors (and the extended vectors) have room for 513
    bool freReserved;  // mFre has room for 513 without being sized
  } cases[] = {
      {0x200, true, false, false, false, false},  {0, true, false, false, true, true},
      {0, false, false, false, true, true},       {0x400, true, true, false, true, false},
      {0x800, true, true, true, true, false},     {0x100, true, false, false, false, false},
      {0x1000, true, false, false, false, false}, {eMULTI_REP, true, true, true, true, false},
  };
  for (const auto& c : cases) {
    const std::string what = "code " + std::to_string(c.code) + " ext " + std::to_string(c.hasExt);
    DataFrame f(1026, c.code, c.hasExt);
    const SideVectors s = sideVectors(f);
    EXPECT_EQ(s.fre, c.freSized ? 513 : 0) << what;
    EXPECT_EQ(s.freInUse, c.freSized) << what;
    if (c.freSized) {
      for (int i = 0; i < 513; ++i) ASSERT_EQ(f.mFre[i], 0.0f) << what;
    }
    EXPECT_EQ(s.freCap >= 513, c.freSized || c.freReserved) << what;
    EXPECT_EQ(s.phSync, c.phSized ? 513 : 0) << what;
    if (c.phSized) {
      for (int i = 0; i < 513; ++i) ASSERT_EQ(f.mvPhSyncOffset[i], 0) << what;
    }
    EXPECT_EQ(s.phSyncCap >= 513, c.phSized || c.reserved) << what;
    EXPECT_EQ(s.isSinCap >= 513, c.reserved) << what;
    EXPECT_EQ(s.restartCap >= 513, c.reserved) << what;
    EXPECT_EQ(s.chanCap >= 513, c.reserved) << what;
    EXPECT_EQ(s.extCap >= 513, c.reserved && c.hasExt) << what;
    EXPECT_EQ(f.mvIsSin.size() + f.mvPhRestart.size() + f.mvPhSyncChanOffset.size(), 0) << what;
    EXPECT_EQ(f.mReaders.capacity() >= 2, true) << what;
  }
}

// Everything resize may change, to check that a refused resize changed nothing.
struct Snapshot {
  std::int32_t limit, bd, fre, code;
  const float* data;
  int amp, pha, cplx;
  float first;
  bool freInUse;
  bool operator==(const Snapshot& o) const {
    return limit == o.limit && bd == o.bd && fre == o.fre && code == o.code && data == o.data &&
           amp == o.amp && pha == o.pha && cplx == o.cplx && first == o.first &&
           freInUse == o.freInUse;
  }
};

Snapshot snapshot(const DataFrame& f) {
  return {f.mLimit,      f.mBD.size(),  f.mFre.size(),  f.mCode,  f.mBD.data(),
          f.mAmp.size(), f.mPha.size(), f.mCplx.size(), f.mBD[0], f.mFreInUse};
}

TEST(DataFrame, ResizePastTheLimitIsRefusedAndLeavesTheFrameUnchanged) {
  DataFrame f(1026, 0x800, false);
  f.mBD[0] = 3.5f;
  const Snapshot before = snapshot(f);
  try {
    f.resize(2000, false);
    ADD_FAILURE() << "resize past the limit accepted";
  } catch (const TRVError& e) {
    EXPECT_EQ(e.getType(), 48);
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_STREQ(e.what(),
                 "a frame of 2000 values exceeds the 1026 values its connection carries\n");
  }
  EXPECT_TRUE(snapshot(f) == before);

  // With grow the limit follows.
  f.resize(2000, true);
  EXPECT_EQ(f.mLimit, 2000);
  EXPECT_EQ(f.mBD.size(), 2000);
  EXPECT_EQ(f.mBD[0], 3.5f);
  EXPECT_EQ(f.mBD[1999], 0.0f);
  EXPECT_EQ(f.mFre.size(), 1000);
  EXPECT_EQ(f.mvPhSyncOffset.size(), 1000);
  // A smaller length keeps the limit; growing back up to it needs no grow.
  f.resize(10, false);
  EXPECT_EQ(f.mLimit, 2000);
  EXPECT_EQ(f.mFre.size(), 5);
  f.resize(2000, false);
  EXPECT_EQ(f.mBD.size(), 2000);
  // A negative length is refused by the storage.
  EXPECT_THROW(f.resize(-2, false), std::length_error);
  EXPECT_THROW(f.resize(-2, true), std::length_error);
  EXPECT_EQ(f.mBD.size(), 2000);
  EXPECT_EQ(f.mLimit, 2000);
}

TEST(DataFrame, FrequenciesStaySizedOnceInUseWhateverTheCode) {
  DataFrame f(1026, 0x400, false);
  ASSERT_TRUE(f.mFreInUse);
  f.mCode = 0x100;
  for (std::int32_t n : {512, 7, 0, 1026}) {
    f.resize(n, false);
    EXPECT_EQ(f.mFre.size(), n / 2) << n;
    EXPECT_TRUE(f.mFreInUse);
  }
  // A frame that never had frequencies keeps them empty.
  DataFrame plain(1026, 0x100, false);
  plain.resize(512, false);
  EXPECT_EQ(plain.mFre.size(), 0);
  EXPECT_FALSE(plain.mFreInUse);
}

TEST(DataFrame, EmptyFrameHasNoDataAndUnknownWriterKind) {
  const DataFrame f(false);
  EXPECT_EQ(f.mFrameTag, 0);
  EXPECT_EQ(f.mLimit, 0);
  EXPECT_EQ(f.mCode, 0);
  EXPECT_EQ(f.mWriterKind, 2816);
  EXPECT_EQ(f.mWriter, nullptr);
  EXPECT_TRUE(f.mReaders.empty());
  EXPECT_GE(f.mReaders.capacity(), 2u);
  EXPECT_EQ(f.mBD.size(), 0);
  EXPECT_EQ(f.mBD.data(), nullptr);
  EXPECT_EQ(f.mFre.capacity(), 0);
  EXPECT_FALSE(f.mZeroFrame);
  EXPECT_FALSE(f.mZeroAmpBins);
  EXPECT_FALSE(f.mFreInUse);
  EXPECT_FALSE(f.fhead.hasExt);
}

// A frame with every copied member set.
void fillFrame(DataFrame& f, TestModule& writer, TestModule& reader) {
  f.fhead.sampleRate = 48000.0;
  f.fhead.inSegEndTime = 0.5;
  f.fhead.eof = true;
  f.fhead.origTimes.resize(2);
  f.fhead.origTimes[1] = 0.25;
  f.fhead.extInfo.mF0 = 440.0;
  f.fhead.extInfo.mSinFre.resize(2);
  f.mCode = 0x800;
  f.mWriterKind = 1024;
  f.mWriter = &writer;
  f.mReaders = {&reader, &writer};
  f.mZeroFrame = true;
  f.mZeroAmpBins = true;
  for (int i = 0; i < f.mBD.size(); ++i) f.mBD[i] = float(i) + 0.5f;
  f.mFre.resize(5);
  f.mFre[4] = 123.0f;
  f.mFreInUse = true;
  f.mvPhSyncOffset.resize(5);
  f.mvPhSyncOffset[0] = -3;
  f.mvPhSyncChanOffset.resize(1);
  f.mvPhSyncChanOffset[0] = 2;
  f.mvPhRestart.resize(2);
  f.mvPhRestart[1] = 1;
  f.mvIsSin.resize(3);
  f.mvIsSin[2] = 1;
}

TEST(DataFrame, AssignToCopiesContentsAndLinksButKeepsTagAndExtensionFlag) {
  TestModule writer("writer");
  TestModule reader("reader");
  DataFrameAna source(10, 0x800);
  fillFrame(source, writer, reader);

  for (bool targetExt : {false, true}) {
    DataFrame target(4, 0x100, targetExt);
    target.assignTo(source);
    const std::string what = targetExt ? "with extension" : "without extension";
    EXPECT_EQ(target.mFrameTag, 0) << what;
    EXPECT_EQ(target.fhead.hasExt, targetExt) << what;
    EXPECT_EQ(target.fhead.sampleRate, 48000.0) << what;
    EXPECT_TRUE(target.fhead.eof) << what;
    ASSERT_EQ(target.fhead.origTimes.size(), 2) << what;
    EXPECT_EQ(target.fhead.origTimes[1], 0.25) << what;
    // The extended part is copied only into a frame that has one.
    EXPECT_EQ(target.fhead.extInfo.mF0, targetExt ? 440.0 : -1.0) << what;
    EXPECT_EQ(target.fhead.extInfo.mSinFre.size(), targetExt ? 2 : 0) << what;
    EXPECT_EQ(target.mCode, 0x800) << what;
    EXPECT_EQ(target.mWriterKind, 1024) << what;
    EXPECT_EQ(target.mLimit, 10) << what;
    EXPECT_EQ(target.mWriter, &writer) << what;
    EXPECT_EQ(target.mReaders, source.mReaders) << what;
    EXPECT_TRUE(target.mZeroFrame && target.mZeroAmpBins && target.mFreInUse) << what;
    ASSERT_EQ(target.mBD.size(), 10) << what;
    EXPECT_NE(target.mBD.data(), source.mBD.data()) << what;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(target.mBD[i], float(i) + 0.5f) << what;
    EXPECT_EQ(target.mFre[4], 123.0f) << what;
    EXPECT_EQ(target.mvPhSyncOffset[0], -3) << what;
    EXPECT_EQ(target.mvPhSyncChanOffset[0], 2) << what;
    EXPECT_EQ(target.mvPhRestart[1], 1) << what;
    EXPECT_EQ(target.mvIsSin[2], 1) << what;
    expectViews(target, what);
    EXPECT_EQ(target.mAmp[1], 2.5f) << what;
    EXPECT_EQ(target.mPha[1], 3.5f) << what;
  }

  // Assigning a frame to itself changes nothing.
  const float* data = source.mBD.data();
  DataFrame& self = source;
  source.DataFrame::assignTo(self);
  EXPECT_EQ(source.mBD.data(), data);
  EXPECT_EQ(source.mBD[3], 3.5f);
}

TEST(DataFrame, CopiesAndClonesArePlainFramesWithTheSourcesLinksAndExtensionFlag) {
  TestModule writer("writer");
  TestModule reader("reader");
  DataFrameAna ana(10, 0x800);
  fillFrame(ana, writer, reader);
  ana.mvMaxPos.resize(1);

  const DataFrame copy(ana);
  EXPECT_EQ(copy.mFrameTag, 0);
  EXPECT_TRUE(copy.fhead.hasExt);
  EXPECT_EQ(copy.fhead.extInfo.mF0, 440.0);
  EXPECT_EQ(copy.mWriter, &writer);
  EXPECT_EQ(copy.mReaders, ana.mReaders);

  DataFrame plain(6, 0x200, false);
  fillFrame(plain, writer, reader);
  std::unique_ptr<DataFrame> clone(plain.clone());
  EXPECT_EQ(typeid(*clone), typeid(DataFrame));
  EXPECT_EQ(clone->mFrameTag, 0);
  EXPECT_FALSE(clone->fhead.hasExt);
  EXPECT_EQ(clone->mLimit, 6);
  EXPECT_EQ(clone->mWriter, &writer);
  EXPECT_EQ(clone->mBD[5], 5.5f);
  EXPECT_NE(clone->mBD.data(), plain.mBD.data());
  expectViews(*clone, "clone");
}

TEST(DataFrame, FactoryBuildsTheSizedFrameAndPassesOtherErrorsOn) {
  std::unique_ptr<DataFrame> f(new_dataframe(8, 0x400, true));
  EXPECT_EQ(f->mLimit, 8);
  EXPECT_EQ(f->mCode, 0x400);
  EXPECT_TRUE(f->fhead.hasExt);
  EXPECT_EQ(f->mFre.size(), 4);
  EXPECT_THROW(new_dataframe(-1, 0, false), std::length_error);
}

}  // namespace
