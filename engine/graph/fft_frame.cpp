#include "engine/graph/fft_frame.h"

#include <algorithm>
#include <new>

namespace trv_2_99_115 {

namespace {

using FloatSlice = kelvo::Container::VectorSlice<float>;
using ComplexRange = kelvo::Container::VectorRange<ComplexFloat>;

// A view is re-pointed by building it anew: assigning a view writes the viewed elements.
template <class View>
void repoint(View& view, const View& fresh) {
  view.~View();
  ::new (static_cast<void*>(&view)) View(fresh);
}

// A strided view of `count` elements from `data` with step 2; an empty one with step 1 for 0.
FloatSlice everyOther(float* data, int count, bool col, bool chr) {
  if (count <= 0) return FloatSlice(data, 0, 1, col, chr);
  return FloatSlice(data, 2 * (count - 1) + 1, 2, col, chr);
}

}  // namespace

FftFrame::FftFrame() : DataFrame(true) {
  mFrameTag = eFftFrameTag;
  mCode = eMULTI_REP;
}

FftFrame::FftFrame(int size) : DataFrame(size, 0, true) {
  mFrameTag = eFftFrameTag;
  mCode = eMULTI_REP;
}

FftFrame::FftFrame(const FftFrame& other) : DataFrame(other.fhead.hasExt) {
  mFrameTag = eFftFrameTag;
  FftFrame::assignTo(other);
}

DataFrame* FftFrame::clone() const {
  return new FftFrame(*this);
}

// The vectors go in reverse order of declaration (mDD first, mComplex last), then the base part.
FftFrame::~FftFrame() = default;

DataFrame& FftFrame::assignTo(const DataFrame& source) {
  if (&source == this) return *this;
  DataFrame::assignTo(source);
  // Only a frame that is an FftFrame in fact carries the six vectors; the tag alone is not
  // trusted, since a frame of another class may carry tag 2.
  const FftFrame* fft =
      source.mFrameTag == eFftFrameTag ? dynamic_cast<const FftFrame*>(&source) : nullptr;
  if (fft != nullptr) {
    // Flags, size, then values; equal sizes reuse the storage.
    mComplex = fft->mComplex;
    mComplexTrend = fft->mComplexTrend;
    mAmpPha = fft->mAmpPha;
    mFR = fft->mFR;
    mTR = fft->mTR;
    mDD = fft->mDD;
    mNormFactEnergy = fft->mNormFactEnergy;
    pointViews(fft->mCplx.size(), fft->mAmp.size() > 0, fft->mPha.size() > 0);
  } else {
    mComplex.resize(0);
    mComplexTrend.resize(0);
    mAmpPha.resize(0);
    mFR.resize(0);
    mTR.resize(0);
    mDD.resize(0);
    mNormFactEnergy = -1.0f;
    pointViews(0, false, false);
  }
  return *this;
}

void FftFrame::updateFftViews() {
  pointViews(mComplex.size(), true, true);
}

void FftFrame::pointViews(int complexLength, bool amp, bool pha) {
  // The source's view may be longer than its mComplex (a view left on the base data): the view
  // never reaches past the vector it is pointed into.
  const int length = std::max(0, std::min(complexLength, mComplex.size()));
  repoint(mCplx, ComplexRange(mComplex.data(), length, mComplex.iscol(), mComplex.ischar()));
  const int n = mAmpPha.size();
  const bool col = mAmpPha.iscol();
  const bool chr = mAmpPha.ischar();
  float* data = mAmpPha.data();
  if (n == 0) {
    mAmpPha.resize(0);
    repoint(mAmp, FloatSlice(data, 0, 1, col, chr));
    repoint(mPha, FloatSlice(data, 0, 1, col, chr));
    return;
  }
  repoint(mAmp, amp ? everyOther(data, (n + 1) / 2, col, chr) : FloatSlice(data, 0, 1, col, chr));
  repoint(mPha,
          pha && n >= 2 ? everyOther(data + 1, n / 2, col, chr) : FloatSlice(data, 0, 1, col, chr));
}

}  // namespace trv_2_99_115
