#include "engine/graph/fft_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

using trv_2_99_115::ComplexFloat;
using trv_2_99_115::DataFrame;
using trv_2_99_115::FftFrame;

template <class Vector>
std::vector<typename Vector::value_type> elementsOf(const Vector& v) {
  return std::vector<typename Vector::value_type>(v.data(), v.data() + v.size());
}

// Complex values as (real, imaginary) pairs, for comparisons.
std::vector<std::pair<float, float>> partsOf(const kelvo::KelvoVectorDC<ComplexFloat>& v) {
  std::vector<std::pair<float, float>> out;
  for (int i = 0; i < v.size(); ++i) out.emplace_back(v[i].real(), v[i].imag());
  return out;
}

template <class View>
std::vector<float> viewed(const View& view) {
  std::vector<float> out;
  for (int i = 0; i < view.size(); ++i) out.push_back(view[i]);
  return out;
}

void fill(kelvo::KelvoVectorDC<float>& v, int n, float base) {
  v.resize(n);
  for (int i = 0; i < n; ++i) v[i] = base + static_cast<float>(i);
}

// An FftFrame with every representation filled with distinct values and its views pointed.
std::unique_ptr<FftFrame> filledFrame(int bins, int ampPha) {
  auto frame = std::make_unique<FftFrame>();
  frame->mComplex.resize(bins);
  frame->mComplexTrend.resize(bins);
  for (int i = 0; i < bins; ++i) {
    frame->mComplex[i] = ComplexFloat(static_cast<float>(i), -static_cast<float>(i));
    frame->mComplexTrend[i] = ComplexFloat(0.5f * static_cast<float>(i), 2.0f);
  }
  fill(frame->mAmpPha, ampPha, 0.0f);
  fill(frame->mFR, bins + 1, 100.0f);
  fill(frame->mTR, bins + 1, 200.0f);
  fill(frame->mDD, bins + 1, 300.0f);
  frame->mTR.setcol(true);
  frame->mDD.setchar(true);
  frame->mNormFactEnergy = 6.0f;
  frame->fhead.inSegEndTime = 1.25;
  frame->mWriterKind = 2560;
  frame->updateFftViews();
  return frame;
}

void expectSameRepresentations(const FftFrame& copy, const FftFrame& source) {
  EXPECT_EQ(partsOf(copy.mComplex), partsOf(source.mComplex));
  EXPECT_EQ(partsOf(copy.mComplexTrend), partsOf(source.mComplexTrend));
  EXPECT_EQ(elementsOf(copy.mAmpPha), elementsOf(source.mAmpPha));
  EXPECT_EQ(elementsOf(copy.mFR), elementsOf(source.mFR));
  EXPECT_EQ(elementsOf(copy.mTR), elementsOf(source.mTR));
  EXPECT_EQ(elementsOf(copy.mDD), elementsOf(source.mDD));
  EXPECT_EQ(copy.mTR.iscol(), source.mTR.iscol());
  EXPECT_EQ(copy.mDD.ischar(), source.mDD.ischar());
  EXPECT_EQ(copy.mNormFactEnergy, source.mNormFactEnergy);
  // Storage of its own.
  if (source.mComplex.size() > 0) {
    EXPECT_NE(copy.mComplex.data(), source.mComplex.data());
  }
  if (source.mAmpPha.size() > 0) {
    EXPECT_NE(copy.mAmpPha.data(), source.mAmpPha.data());
  }
}

TEST(FftFrame, NewFramesCarryEveryRepresentationCodeAndNoData) {
  FftFrame empty;
  FftFrame sized(1026);
  for (const FftFrame* frame : {&empty, &sized}) {
    EXPECT_EQ(frame->mFrameTag, 2);
    EXPECT_EQ(frame->mCode, 7936);
    EXPECT_TRUE(frame->fhead.hasExt);
    EXPECT_EQ(frame->mNormFactEnergy, -1.0f);
    EXPECT_EQ(frame->mComplex.size() + frame->mComplexTrend.size() + frame->mAmpPha.size() +
                  frame->mFR.size() + frame->mTR.size() + frame->mDD.size(),
              0);
  }
  EXPECT_EQ(empty.mBD.size(), 0);
  EXPECT_EQ(sized.mBD.size(), 1026);
  EXPECT_EQ(sized.mLimit, 1026);
}

TEST(FftFrame, CopiesAreDeepAndPointTheBaseViewsIntoTheirOwnVectors) {
  auto source = filledFrame(4, 10);
  FftFrame copy(*source);
  EXPECT_EQ(copy.mFrameTag, 2);
  EXPECT_EQ(copy.fhead.inSegEndTime, 1.25);
  EXPECT_EQ(copy.mWriterKind, 2560);
  expectSameRepresentations(copy, *source);
  EXPECT_EQ(copy.mCplx.data(), copy.mComplex.data());
  EXPECT_EQ(copy.mCplx.size(), 4);
  EXPECT_EQ(copy.mAmp.data(), copy.mAmpPha.data());
  EXPECT_EQ(copy.mPha.data(), copy.mAmpPha.data() + 1);

  // The clone is an FftFrame with the same content; changing the source changes neither.
  std::unique_ptr<DataFrame> clone(source->clone());
  auto* cloned = dynamic_cast<FftFrame*>(clone.get());
  ASSERT_NE(cloned, nullptr);
  expectSameRepresentations(*cloned, *source);
  const std::vector<float> before = elementsOf(copy.mAmpPha);
  source->mAmpPha[0] = -99.0f;
  source->mComplex[1] = ComplexFloat(-1.0f, -1.0f);
  EXPECT_EQ(elementsOf(copy.mAmpPha), before);
  EXPECT_EQ(elementsOf(cloned->mAmpPha), before);
  EXPECT_EQ(copy.mComplex[1].real(), 1.0f);
  EXPECT_EQ(copy.mComplex[1].imag(), -1.0f);
}

TEST(FftFrame, AmplitudeAndPhaseViewsFollowTheSourcesViews) {
  const struct {
    int values;
    bool ampView;
    bool phaView;
    std::vector<float> amp;
    std::vector<float> pha;
  } cases[] = {
      {6, true, true, {0, 2, 4}, {1, 3, 5}},
      {5, true, true, {0, 2, 4}, {1, 3}},
      {1, true, true, {0}, {}},
      {6, true, false, {0, 2, 4}, {}},
      {6, false, true, {}, {1, 3, 5}},
      {0, true, true, {}, {}},
  };
  for (const auto& c : cases) {
    auto source = filledFrame(3, c.values);
    using Slice = kelvo::Container::VectorSlice<float>;
    if (!c.ampView) {
      source->mAmp.~Slice();
      new (&source->mAmp) Slice(source->mAmpPha.data(), 0, 1, false, false);
    }
    if (!c.phaView) {
      source->mPha.~Slice();
      new (&source->mPha) Slice(source->mAmpPha.data(), 0, 1, false, false);
    }
    FftFrame copy;
    copy.assignTo(*source);
    EXPECT_EQ(viewed(copy.mAmp), c.amp) << c.values << c.ampView << c.phaView;
    EXPECT_EQ(viewed(copy.mPha), c.pha) << c.values << c.ampView << c.phaView;
    EXPECT_EQ(copy.mAmpPha.size(), c.values);
  }
}

TEST(FftFrame, FramesOfOtherKindsEmptyTheRepresentationsButKeepTheirStorage) {
  DataFrame plain(8, trv_2_99_115::eAMPPHASE_REP, true);
  for (int i = 0; i < 8; ++i) plain.mBD[i] = static_cast<float>(i);
  plain.fhead.inSegEndTime = 3.5;
  // A plain frame carrying the FFT frame's tag is still not an FftFrame.
  DataFrame tagged(8, 0, true);
  tagged.mFrameTag = 2;
  for (const DataFrame* source : {&plain, &tagged}) {
    auto frame = filledFrame(4, 10);
    const int capacity = frame->mAmpPha.capacity();
    frame->assignTo(*source);
    EXPECT_EQ(frame->mFrameTag, 2);
    EXPECT_EQ(frame->mCode, source->mCode);
    EXPECT_EQ(frame->fhead.inSegEndTime, source->fhead.inSegEndTime);
    EXPECT_EQ(elementsOf(frame->mBD), elementsOf(source->mBD));
    EXPECT_EQ(frame->mComplex.size() + frame->mComplexTrend.size() + frame->mAmpPha.size() +
                  frame->mFR.size() + frame->mTR.size() + frame->mDD.size(),
              0);
    EXPECT_EQ(frame->mAmpPha.capacity(), capacity);
    EXPECT_EQ(frame->mNormFactEnergy, -1.0f);
    EXPECT_EQ(frame->mCplx.size(), 0);
    EXPECT_EQ(frame->mAmp.size(), 0);
    EXPECT_EQ(frame->mPha.size(), 0);
  }
}

TEST(FftFrame, ASourceViewLongerThanItsSpectrumIsCutToTheSpectrum) {
  // A sized frame's base views lie on its base data, while its complex spectrum is empty.
  FftFrame sized(1026);
  ASSERT_EQ(sized.mCplx.size(), 512);
  FftFrame copy;
  copy.assignTo(sized);
  EXPECT_EQ(copy.mCplx.size(), 0);
  EXPECT_EQ(copy.mAmp.size(), 0);
  sized.mComplex.resize(3);
  copy.assignTo(sized);
  EXPECT_EQ(copy.mCplx.size(), 3);
  EXPECT_EQ(copy.mCplx.data(), copy.mComplex.data());
}

TEST(FftFrame, HeaderPresenceSelfAssignmentAndStorageReuse) {
  auto source = filledFrame(4, 10);
  source->fhead.hasExt = false;
  FftFrame withoutExt(*source);
  EXPECT_FALSE(withoutExt.fhead.hasExt);

  FftFrame& self = *source;
  const float* amp = source->mAmpPha.data();
  EXPECT_EQ(&source->assignTo(self), source.get());
  EXPECT_EQ(source->mAmpPha.data(), amp);
  EXPECT_EQ(source->mAmpPha[3], 3.0f);

  // Copies of frames of unchanged size write into the storage the vectors already have.
  FftFrame target;
  target.assignTo(*source);
  const void* pointers[] = {target.mComplex.data(), target.mComplexTrend.data(),
                            target.mAmpPha.data(),  target.mFR.data(),
                            target.mTR.data(),      target.mDD.data()};
  auto next = filledFrame(4, 10);
  next->mAmpPha[2] = 42.0f;
  target.assignTo(*next);
  const void* after[] = {target.mComplex.data(), target.mComplexTrend.data(), target.mAmpPha.data(),
                         target.mFR.data(),      target.mTR.data(),           target.mDD.data()};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i], pointers[i]) << i;
  EXPECT_EQ(target.mAmpPha[2], 42.0f);
}

}  // namespace
