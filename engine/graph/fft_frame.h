#pragma once

#include "engine/graph/complex_float.h"
#include "engine/graph/connexion.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// The frame written by the FFT pre-processing module: one analysis frame's spectrum in several
// representations side by side. Frame tag 2 (eFftFrameTag); a default or sized frame has the
// code eMULTI_REP. An empty vector means that its representation is absent. The base views
// (mCplx, mAmp, mPha) are pointed into the frame's own vectors by assignTo and updateFftViews, so
// readers that know only DataFrame see the FFT data through them. Every vector owns its storage;
// a copy never shares storage with its source.
class FftFrame : public DataFrame {
 public:
  // An empty frame with the extended header, six empty vectors and no energy factor.
  FftFrame();
  // A base frame of `size` zero floats (with the extended header) and six empty vectors.
  explicit FftFrame(int size);
  // A frame with the extended header exactly when `other` has one, then assignTo(other).
  FftFrame(const FftFrame& other);
  FftFrame& operator=(const FftFrame&) = delete;

  // A new FftFrame copied from this one; the caller owns it.
  DataFrame* clone() const override;
  ~FftFrame() override;
  // Makes this frame a copy of `source`, a frame of any class: the DataFrame part always; the six
  // vectors and the energy factor from an FftFrame, else they are emptied (storage kept) and the
  // factor becomes -1. Then points the base views into this frame's vectors: mCplx at mComplex
  // (with the source's view length, at most mComplex's size), mAmp at the even and mPha at the
  // odd elements of mAmpPha where the source's own view is not empty. Nothing happens when the
  // source is this frame. Returns this frame.
  DataFrame& assignTo(const DataFrame& source) override;

  // Points mCplx at all of mComplex, mAmp at the even and mPha at the odd elements of mAmpPha.
  // For the writer once it has filled the vectors.
  void updateFftViews();

  kelvo::KelvoVectorDC<ComplexFloat> mComplex;       // complex spectrum, N/2 values
  kelvo::KelvoVectorDC<ComplexFloat> mComplexTrend;  // second complex spectrum ("trend")
  kelvo::KelvoVectorDC<float> mAmpPha;  // amplitude (even) and phase (odd) of bins 0 to N/2
  kelvo::KelvoVectorDC<float> mFR;      // frequency reassignment, N/2 + 1 values
  kelvo::KelvoVectorDC<float> mTR;      // time reassignment, N/2 + 1 values
  kelvo::KelvoVectorDC<float> mDD;      // component "DD", N/2 + 1 values
  // 4 times the analysis window's energy normalisation factor; -1 (not positive) when absent.
  float mNormFactEnergy = -1.0f;

 private:
  void pointViews(int complexLength, bool amp, bool pha);
};

}  // namespace trv_2_99_115
