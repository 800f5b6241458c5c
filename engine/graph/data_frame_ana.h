#pragma once

#include <cstdint>

#include "engine/graph/complex_float.h"
#include "engine/graph/connexion.h"
#include "engine/graph/env_component.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// The frame of one analysed spectrum: the data of a DataFrame plus what the analysis computes
// for the frame and the synthesis consumes. It always has the extended header. Frame tag 1; its
// subclass AnaFrame sets 3. Every vector owns its storage: two frames never share one.
class DataFrameAna : public DataFrame {
 public:
  // A frame of `size` zero floats with the given code and the extended header; the analysis
  // vectors get their capacity (reserveAnalysisData) without changing any length.
  DataFrameAna(std::int32_t size, std::int32_t code);
  // An empty frame with the extended header (limit 0, code 0); nothing reserved.
  DataFrameAna();
  // As the default constructor, then DataFrameAna::assignTo(other).
  DataFrameAna(const DataFrameAna& other);
  DataFrameAna& operator=(const DataFrameAna&) = delete;

  // A new DataFrameAna copied from this frame.
  DataFrame* clone() const override;
  ~DataFrameAna() override;
  // Copies the DataFrame part (DataFrame::assignTo). From an analysis frame (a DataFrameAna or
  // AnaFrame) it then copies the analysis members, the four envelope components with their
  // component sets mCont; from any other frame it resets them (resetAnalysisData). Nothing
  // happens when the source is this frame.
  DataFrame& assignTo(const DataFrame& source) override;

  // Capacity for a frame of n floats in the analysis vectors (no length changes): with
  // h = n / 2 and q = n / 4, when mCode has bit 0x400 or 0x800 or is 0: h in mvOriCplx,
  // mvOriCplx_Sin and mvOriCplx_Res, n in mEnv, h + 1 in mEnvPha, mExSourceFilAmp, mExSourcePha
  // and mvIsTransC, q in the four sinusoid-parameter vectors; for every code q + 3 in mvMaxPos
  // and q + 4 in mvMinPos and mvMinPosAdj. A negative n raises std::length_error.
  void reserveAnalysisData(std::int32_t n);

  // Empties the analysis vectors (length 0, char flag cleared, capacity and column flag kept) and
  // puts the energies and levels back to their defaults. The envelope components keep their
  // mCont, log flag and energy factor.
  void resetAnalysisData();

  // Corrects the bin frequencies mFre around each peak by whole unwrapping steps
  // u = sampleRate / |inframeStep| so that the bins of a peak agree with their neighbours nearer
  // the peak: walking down from the peak bin b to mvMinPosAdj[k], a bin lying more than a
  // tolerance below its upper neighbour rises by u; walking up to mvMinPosAdj[k+1] - 1 (never the
  // last bin), a bin lying more than the tolerance above its lower neighbour falls by u. Peaks no
  // wider than w / |2 inframeStep| on both sides are left alone, and so is the first peak when it
  // sits on the first minimum. Nothing changes when mFre or mvMaxPos is empty or the extended
  // header's mBoolFlag1 is set. A peak whose bounds lie outside mFre or the bound vectors is
  // skipped.
  void unwrapPeakFrequencies(int w);

  float mEnergyNormFact = -1.0f;
  kelvo::KelvoVectorDC<ComplexFloat> mvOriCplx;  // original complex spectrum
  std::int32_t mOriCplxRefPos = 0;
  kelvo::KelvoVectorDC<ComplexFloat> mvOriCplx_Sin;  // its sinusoidal part
  kelvo::KelvoVectorDC<ComplexFloat> mvOriCplx_Res;  // its residual part
  kelvo::KelvoVectorDC<double> mvSinParFre;          // per sinusoid
  kelvo::KelvoVectorDC<double> mvSinParAmp;
  kelvo::KelvoVectorDC<double> mvSinParPha;
  kelvo::KelvoVectorDC<double> mvSinParSlo;
  EnvComponent<float, false> mEnv;             // spectral envelope, amplitude
  EnvComponent<float, true> mEnvPha;           // spectral envelope, phase
  EnvComponent<float, false> mExSourceFilAmp;  // excitation source, amplitude
  EnvComponent<float, true> mExSourcePha;      // excitation source, phase
  float mSourceNoiseLevel = -1.0f;
  kelvo::KelvoVectorDC<std::int32_t> mvMaxPos;     // bin of each spectral peak
  kelvo::KelvoVectorDC<std::int32_t> mvMinPos;     // minima bounding the peaks (one more)
  kelvo::KelvoVectorDC<std::int32_t> mvMinPosAdj;  // adjusted minima
  kelvo::KelvoVectorDC<std::uint8_t> mvIsTransC;   // transient flags (0 or 1)
  float mVoiced_Energy_Before_Envelope = -1.0f;
  float mFirstPartialAmpRatio = -1.0f;
  float mFirstPartialAmpPos = 0.0f;
  float mMixed_Energy_Before_Envelope = -1.0f;
  float mUnvoiced_Energy_Before_Envelope = -1.0f;
  float mLoudnessWeighted_Energy_Before_Envelope = -1.0f;
  float mSonie = -1.0f;
  float mVUFreqRaw = 0.0f;  // raw voiced/unvoiced frequency, Hz; -1 kept out of smoothing
  float mVUFreqMin = 0.0f;  // its lower bound from the forced harmonics, Hz
};

}  // namespace trv_2_99_115
