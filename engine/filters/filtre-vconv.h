#pragma once

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/filtre_mode.h"
#include "engine/filters/vconv/conversion_model.h"
#include "engine/filters/vconv/vconv_envelope.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// The voice-conversion filter (kind 526, "-Fvconv"): every frame's spectral envelope is converted
// with a trained Gaussian-mixture conversion model and the frame is multiplied by the ratio of
// converted to source envelope.
//
// Per frame: the true envelope of the amplitudes (kept on a frequency axis that is linear below
// 1 kHz and logarithmic above), its autocorrelation, prediction polynomials of the recognition
// and transformation orders and their line spectral frequencies (LSF); the recognition feature
// (gain, LSFs) weighs the recognition components, the LSFs are mapped through the
// transformation components with those weights and through the global normalisation; the
// converted LSFs are rebuilt into an all-pole envelope, both envelopes are read back on the
// linear bin axis, and their ratio is the per-bin gain (Direct: applied to the frame; Mul and
// Max: merged into the shared template).
//
// The entry text is "model[,option...]": c (companion-matrix LSFs, the default), n (Newton LSFs),
// ord=[a]F (maximum f0 that fixes the envelope order; with `a` the order follows the frame's f0
// above F), f0sc=S (order scale), prec=P (envelope precision in dB), mode=M (estimator mode word)
// and a bare number (global normalisation coefficient).
class VConv_Filtre : public Module_Filtre_Mode {
 public:
  // Parses the options (when `parse`), prints the settings and loads the model.
  VConv_Filtre(const std::string& entry, std::vector<float>* sharedTemplate,
               std::uint8_t* sharedPhaseFlag, bool apply, int combine, bool parse, bool mayGoBack,
               P_handle* handle, int channel, int inputIndex);
  ~VConv_Filtre() override;

  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int run_ad() override;
  int fct_init() override;
  int fct_read() override { return 1; }
  int fct_copy() override { return 1; }

  // Everything that depends on the sample rate, the FFT size and the model's dimensions: the
  // linear and warped bin grids, the estimator's mode and timing, the Leja order and the Newton
  // start grids.
  void initSpectrumSize(int rate, int fftSize);

  // The cepstral order of the frame's envelope for the sample rate and the frame's f0 (-1 when
  // it has none).
  int envelopeOrder(int rate, double f0) const;

  // The two halves of run_ad: the source analysis (envelope, autocorrelation, polynomials,
  // LSFs, feature; returns the transformation gain) and the conversion (posteriors, converted
  // LSFs and envelope, per-bin gain).
  float analyseSource(const DataFrame& in, int bins);
  void convert(float gain);

  std::string mModelPath;
  float mNormOption = 0.0f;  // the bare-number option; 0 when none was given
  std::unique_ptr<ConversionModel> mModel;
  VConvEnvelope mTrueEnv;
  kelvo::KelvoVectorDC<float> mAmpInput;
  kelvo::KelvoVectorDC<float> mBinIndex;
  kelvo::KelvoVectorDC<float> mWarpedBins;
  kelvo::KelvoVectorDC<float> mEnvelope;
  kelvo::KelvoVectorDC<float> mEnvelopeWarped;
  kelvo::KelvoVectorDC<double> mPolySource;
  kelvo::KelvoVectorDC<double> mPolyTarget;
  kelvo::KelvoVectorDC<double> mPolyConverted;
  kelvo::KelvoVectorDC<double> mLsfSource;
  kelvo::KelvoVectorDC<double> mLsfTarget;
  kelvo::KelvoVectorDC<double> mLsfConverted;
  kelvo::KelvoVectorDC<float> mConvEnvelope;
  kelvo::KelvoVectorDC<float> mConvEnvelopeWarped;
  kelvo::KelvoVectorDC<double> mAutocorrInput;
  kelvo::KelvoVectorDC<double> mNewtonStartSource1;
  kelvo::KelvoVectorDC<double> mNewtonStartSource2;
  kelvo::KelvoVectorDC<double> mNewtonStartTarget1;
  kelvo::KelvoVectorDC<double> mNewtonStartTarget2;
  std::vector<std::complex<double>> mAutocorr;
  std::vector<std::complex<float>> mConvSpectrum;
  // Scratch of the conversion, kept from frame to frame: log-likelihoods, a feature's distance
  // to a component mean, the target LSFs' distance to a mean, the polynomial's transform.
  std::vector<double> mLogLikelihood;
  std::vector<float> mRecoDistance;
  std::vector<double> mTransfoDistance;
  std::vector<std::complex<double>> mPolySpectrum;
  kelvo::KelvoVectorDC<int> mLejaOrder;
  kelvo::KelvoVectorDC<float> mFeature;
  kelvo::KelvoVectorDC<float> mGain;
  int mLsfMethod = 1;
  float mOrderParam = 140.0f;
  float mPrecision = 2.0f;
  float mOrderScale = 1.0f;
  int mEnvMode = 4611;
  bool mAutoOrder = false;

 private:
  void parseOptions(const std::string& options);
  void printSettings() const;
  // Warns when the global normalisation stretches the converted LSFs far beyond the target's.
  void tellNormalisationStretch() const;
  // The LSFs of `poly` into `lsf` by the selected method; a failed Newton search falls back on
  // the companion-matrix method after a line on the standard error stream.
  void computeLsf(const kelvo::KelvoVectorDC<double>& poly, kelvo::KelvoVectorDC<double>& lsf,
                  const kelvo::KelvoVectorDC<double>& start1,
                  const kelvo::KelvoVectorDC<double>& start2, double time);
};

}  // namespace trv_2_99_115
