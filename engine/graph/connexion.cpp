/*
 * Builds, copies and resizes the frames that carry samples or spectra between modules.
 * Construction and resize meet in one path: the length is checked against the limit, the storage
 * is set, the side vectors follow the representation code, and the views are derived last. Copying
 * takes the source's vectors and limit as they are, without that check, and ends in the same view
 * update. That last step matters because the views hold bare pointers into mBD, which a change of
 * storage can leave dangling.
 */
#include "engine/graph/connexion.h"

#include <new>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

constexpr std::int32_t kFrequencyCodes = eAMPFREQ_REP | eAMPFREQPHASE_REP;

// Views are re-pointed by building them anew: assigning a view writes the viewed elements.
template <class View>
void repoint(View& view, const View& fresh) {
  // The old view is destroyed before the copy is made, so `fresh` must not be `view` itself.
  view.~View();
  ::new (static_cast<void*>(&view)) View(fresh);
}

}  // namespace

// The limit is set before resize runs; with the default limit of 0, any positive size would be
// refused.
DataFrame::DataFrame(std::int32_t size, std::int32_t code, bool hasExt)
    : fhead(hasExt), mLimit(size), mCode(code) {
  mReaders.reserve(2);
  resize(size, false);
}

DataFrame::DataFrame(bool hasExt) : fhead(hasExt) {
  mReaders.reserve(2);
}

DataFrame::DataFrame(const DataFrame& other) : fhead(other.fhead.hasExt) {
  DataFrame::assignTo(other);
}

void DataFrame::print() const {
  printMessage(getMessage("connexion:header"), fhead.inSegEndTime, fhead.frameStep);
  printMessage(getMessage("connexion:moreparams"), static_cast<int>(mCode), fhead.sampleRate);
  printMessage("mBD size %d data %p\n", mBD.size(), static_cast<const void*>(mBD.data()));
  printMessage("mAmp size %d data %p\n", mAmp.size(), static_cast<const void*>(mAmp.data()));
  printMessage("mPha size %d data %p\n", mPha.size(), static_cast<const void*>(mPha.data()));
}

DataFrame* DataFrame::clone() const {
  return new DataFrame(*this);
}

DataFrame::~DataFrame() = default;

DataFrame& DataFrame::assignTo(const DataFrame& source) {
  if (&source == this) return *this;
  // Only the base part of the header is assigned, which leaves this frame's own hasExt untouched.
  static_cast<FrameHeader&>(fhead) = static_cast<const FrameHeader&>(source.fhead);
  if (fhead.hasExt) fhead.extInfo = source.fhead.extInfo;
  mCode = source.mCode;
  mWriterKind = source.mWriterKind;
  mLimit = source.mLimit;
  mWriter = source.mWriter;
  mReaders = source.mReaders;
  mZeroFrame = source.mZeroFrame;
  mZeroAmpBins = source.mZeroAmpBins;
  mFreInUse = source.mFreInUse;
  mBD = source.mBD;
  mFre = source.mFre;
  mvPhSyncOffset = source.mvPhSyncOffset;
  mvPhSyncChanOffset = source.mvPhSyncChanOffset;
  mvPhRestart = source.mvPhRestart;
  mvIsSin = source.mvIsSin;
  updateViews();
  return *this;
}

void DataFrame::resize(std::int32_t n, bool grow) {
  // An unchanged length skips the limit check but not the rest, so calling resize with the current
  // length after a change of mCode still prepares the side vectors.
  if (n != mBD.size()) {
    if (!grow && n > mLimit) {
      throw TRVError(formatString("a frame of %d values exceeds the %d values its connection "
                                  "carries\n",
                                  n, mLimit),
                     eUnspecified, -1);
    }
    // The storage first, so that a failed allocation leaves the limit as it was.
    mBD.resize(n);
    if (grow && n > mLimit) mLimit = n;
  }
  // One entry per bin: an FFT of size 1024 gives n = 1026 and h = 513.
  const std::int32_t h = n >> 1;
  const bool frequencyCode = (mCode & kFrequencyCodes) != 0;
  if (frequencyCode || mFreInUse) {
    if (h != mFre.size()) mFre.resize(h);
    mFreInUse = true;
  } else if (mCode == 0) {
    // With the code still unknown, only capacity is set aside; the length stays as it is until a
    // frequency code arrives.
    mFre.reserve(h);
  }
  if ((mCode & eAMPFREQPHASE_REP) != 0) {
    if (h != mvPhSyncOffset.size()) mvPhSyncOffset.resize(h);
  } else if (mCode == 0) {
    mvPhSyncOffset.reserve(h);
  }
  if (frequencyCode || mCode == 0) {
    mvIsSin.reserve(h);
    mvPhRestart.reserve(h);
    mvPhSyncOffset.reserve(h);
    mvPhSyncChanOffset.reserve(h);
    if (fhead.hasExt) {
      ExtendedHeaderInfo& ext = fhead.extInfo;
      ext.mvBinOffset.reserve(h);
      ext.mSpecInfo.reserve(h);
      ext.mSinCplx.reserve(h);
      ext.mSinPha.reserve(h);
      ext.mSinFre.reserve(h);
    }
  }
  updateViews();
}

void DataFrame::updateViews() {
  const std::int32_t n = mBD.size();
  float* data = mBD.data();
  const bool col = mBD.iscol();
  const bool chr = mBD.ischar();
  // A strided view takes the span from its first to its last element plus one.
  const std::int32_t ampCount = (n + 1) / 2;
  // For n = 5 there are 3 amplitudes at 0, 2 and 4, so the extent is 5; the 2 phases at 1 and 3
  // span 3.
  const std::int32_t ampExtent = ampCount > 0 ? 2 * (ampCount - 1) + 1 : 0;
  repoint(mAmp, kelvo::Container::VectorSlice<float>(data, ampExtent, 2, col, chr));
  if (n >= 2) {
    const std::int32_t phaCount = n / 2;
    repoint(mPha,
            kelvo::Container::VectorSlice<float>(data + 1, 2 * (phaCount - 1) + 1, 2, col, chr));
  } else {
    repoint(mPha, kelvo::Container::VectorSlice<float>(data, 0, 2, col, chr));
  }
  // The last bin is left out: n = 1026 holds 513 pairs, but the view covers 512.
  const std::int32_t complexCount = n >= 4 ? n / 2 - 1 : 0;
  repoint(mCplx, kelvo::Container::VectorRange<ComplexFloat>(reinterpret_cast<ComplexFloat*>(data),
                                                             complexCount, false, false));
}

DataFrame* new_dataframe(std::int32_t size, std::int32_t code, bool hasExt) {
  try {
    return new DataFrame(size, code, hasExt);
  } catch (const std::bad_alloc&) {
    // Nothing is returned after this call, so it must not come back.
    fatalMessage("\n*** ERROR: %s\n", getMessage("connexion:allocerror"));
  }
}

}  // namespace trv_2_99_115
