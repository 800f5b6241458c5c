// The records and codes a host fills to set up the phase-vocoder engine's streaming handles
// (trv_setup.h). Hosts compile against their layout, so it is part of the binary interface.
#ifndef TRV_SETUP_RECORDS_H
#define TRV_SETUP_RECORDS_H

#include <cstddef>

#include "trv_namespace.h"

// Transposition domain of a transformation set-up: 0 by resampling, 1 automatic, 2 in the
// spectral domain; 3 no transposition options at all.
enum Transposition_Mode_E : int {
  eTransResample = 0,
  eTransAuto = 1,
  eTransSpectral = 2,
  eTransNone = 3,
};

namespace trv_2_99_115 {

// A growable list of channel numbers (host owned).
struct TRVIntArray {
  int* data;
  int count;
  int capacity;
};

// Rates, window, channels and switches of a transformation set-up. Hosts fill these records
// themselves, so their layout is part of the binary interface.
struct BasicProcessingParams {
  int windowType;                // analysis window (the set-up keeps the engine's Hann)
  int windowSize;                // "-M" after rescaling to the processing rate
  int oversamplingSteps;         // doublings of the FFT size
  int inputRate;                 // rate of the host's samples
  int processingRate;            // 0 or inputRate: no resampling front end
  int outputRate;                // "-H"; 0 derives it
  bool outputAtInputRate;        // deliver at inputRate when a processing rate is set
  int channels;                  // "-numC"
  TRVIntArray interChannelList;  // "-icps" channel numbers
  bool shapeInvariant;           // "-shape" "1" "-sh_ovmod" "1" "-tr_filt" "50"
  int transpositionMode;         // Transposition_Mode_E
  int vuRemixMode;               // 0 off, 1 "-vu_remix", 2 also "-vu_res" "1"
  bool transientRemix;           // "-P1" and the transient remix slots
};

// The three "-oversamp" values. The C set-ups give {v, v, v x 4/3} for their oversampling v.
struct OSControlParams {
  double analysisOversampling;  // analysis windows per window length, 2 to 64 (4: a hop of a
                                // quarter window); also divides the front end's block
  double startupOversampling;   // the analysis oversampling of the first frames, at most the above
  double synthesisSkip;         // the synthesis skip factor, 3 to 64
};

struct TransposeParams {
  double resM;  // "-resM"
  double resS;  // "-resS"
};

struct TransDetectParams {
  double threshold;       // "-td_thresh"
  double gain;            // "-td_G"
  double minRenewal;      // "-td_minren"
  double minOffset;       // "-td_minoff"
  double bandLow;         // "-td_band" first value
  double bandHigh;        // "-td_band" second value
  double numEntries;      // "-td_nument"
  double minAmplitude;    // "-td_mina"
  double hopFactor;       // "-td_hoff"
  double history;         // "-td_his"
  double eventExponent;   // "-td_evexp"
  double durationFactor;  // "-td_durfac"
  double harmBandBwFac;   // "-td_harmbd" values 2 to 6
  double harmBandThresh;
  double harmBandCriterion;
  double harmBandCoverage;
  double harmBandIntegration;
  int integrationMode;  // "-td_int"
  int eventStrength;    // "-td_evstre"
  int harmBandMode;     // "-td_harmbd" value 1
  bool noSync;          // "-td_nosync"
  bool outputEvents;    // multi-analysis only
};

struct VufParams {
  double vuf;         // "-Vuf", written only when negative
  double numEntries;  // "-vu_nument"
  double rth;         // "-vu_rth"
  double frLow;       // "-vu_fr" first value
  double frHigh;      // "-vu_fr" second value
  double fac;         // "-vu_fac"
};

struct MA_EnvelopeParams {
  double param;         // after "1t," in the true-envelope analysis argument
  int mode;             // "-envmo"
  int type;             // 0 true envelope, 1 inverse, 2 LPC, 3 inverse LPC
  bool preserve;        // "-envp" "1"
  bool scale;           // scaling word, two slots, "-envwarp" slot
  bool rd;              // "-envrd" slot
  bool glottalMarkers;  // "-envglmrk" "1" "-envp" "1"
};

// The layout hosts compile against (LP64 and ILP32 with 4-byte int, 1-byte bool).
static_assert(sizeof(bool) == 1 && sizeof(int) == 4, "host ABI assumes 4-byte int, 1-byte bool");
static_assert(offsetof(BasicProcessingParams, windowSize) == 4, "ABI");
static_assert(offsetof(BasicProcessingParams, outputRate) == 20, "ABI");
static_assert(offsetof(BasicProcessingParams, outputAtInputRate) == 24, "ABI");
static_assert(offsetof(BasicProcessingParams, channels) == 28, "ABI");
static_assert(offsetof(BasicProcessingParams, interChannelList) == 32, "ABI");
static_assert(offsetof(BasicProcessingParams, shapeInvariant) == 32 + sizeof(TRVIntArray), "ABI");
static_assert(offsetof(BasicProcessingParams, transpositionMode) == 36 + sizeof(TRVIntArray),
              "ABI");
static_assert(offsetof(BasicProcessingParams, vuRemixMode) == 40 + sizeof(TRVIntArray), "ABI");
static_assert(offsetof(BasicProcessingParams, transientRemix) == 44 + sizeof(TRVIntArray), "ABI");
static_assert(sizeof(BasicProcessingParams) == 48 + sizeof(TRVIntArray), "ABI");
static_assert(sizeof(OSControlParams) == 24 && sizeof(TransposeParams) == 16, "ABI");
static_assert(offsetof(TransDetectParams, integrationMode) == 136, "ABI");
static_assert(offsetof(TransDetectParams, harmBandMode) == 144, "ABI");
static_assert(offsetof(TransDetectParams, noSync) == 148, "ABI");
static_assert(offsetof(TransDetectParams, outputEvents) == 149, "ABI");
static_assert(sizeof(TransDetectParams) == 152, "ABI");
static_assert(sizeof(VufParams) == 48, "ABI");
static_assert(offsetof(MA_EnvelopeParams, mode) == 8, "ABI");
static_assert(offsetof(MA_EnvelopeParams, type) == 12, "ABI");
static_assert(offsetof(MA_EnvelopeParams, preserve) == 16, "ABI");
static_assert(offsetof(MA_EnvelopeParams, glottalMarkers) == 19, "ABI");
static_assert(sizeof(MA_EnvelopeParams) == 24, "ABI");

// Settings every engine of an analysis/synthesis chain shares. The fields up to transientRemix
// are those of BasicProcessingParams, in the same order.
struct AnaSyntCommonParams {
  int windowType;  // "-W" with the window's name
  int windowSize;
  int oversamplingSteps;  // "-Np"
  int inputRate;
  int processingRate;
  int outputRate;
  bool outputAtInputRate;
  int channels;
  TRVIntArray interChannelList;
  bool shapeInvariant;
  int transpositionMode;
  int vuRemixMode;
  bool transientRemix;
  bool synthesisRemix;  // remix controls belong to the synthesis handle ("-syntr")
  int envScalingMode;   // 0 "-envscal-pw", 1 "-envscal-en", 2 "-envscal-ml"
};

struct SpectrumParams {
  const TransDetectParams* transDetect;     // transient detection inside the spectrum engine
  const VufParams* vufParams;               // voiced/unvoiced analysis with its own output
  double vufFrequency;                      // without vufParams: "-Vuf" when not negative
  const MA_EnvelopeParams* envelopeParams;  // envelope delivered with the spectrum (type 0 or 2)
};

struct F0Params {
  double minF0;         // "fm"
  double maxF0;         // "fM"
  double maxFrequency;  // "F"
  double snValue;       // "sn"
  double mValue;        // "M" (long form)
  double eValue;        // "E" (long form)
  double cgnValue;      // "cgn" (long form)
  int smoothing;        // "smooth"
  int shortForm;        // nonzero: without "M", "E" and "cgn"
  bool cFlag;           // ",C"
};

static_assert(offsetof(AnaSyntCommonParams, transientRemix) ==
                  offsetof(BasicProcessingParams, transientRemix),
              "ABI: the common prefix matches BasicProcessingParams");
static_assert(offsetof(AnaSyntCommonParams, synthesisRemix) == 45 + sizeof(TRVIntArray), "ABI");
static_assert(offsetof(AnaSyntCommonParams, envScalingMode) == 48 + sizeof(TRVIntArray), "ABI");
static_assert(sizeof(AnaSyntCommonParams) == 52 + sizeof(TRVIntArray) + sizeof(void*) - 4 ||
                  sizeof(AnaSyntCommonParams) == 52 + sizeof(TRVIntArray),
              "ABI");
static_assert(offsetof(SpectrumParams, vufFrequency) == 2 * sizeof(void*), "ABI");
static_assert(offsetof(SpectrumParams, envelopeParams) == 2 * sizeof(void*) + 8, "ABI");
static_assert(offsetof(F0Params, smoothing) == 56 && offsetof(F0Params, shortForm) == 60, "ABI");
static_assert(offsetof(F0Params, cFlag) == 64 && sizeof(F0Params) == 72, "ABI");

// Randomisation and shape settings of the spectral synthesis.
struct SynthParams {
  double rndStval;  // "-rnd_stval"
  double rndFf;     // "-rnd_ff" (written scaled by 0.001)
  double rndSin;    // "-rnd_sin"
  double rndVoi;    // "-rnd_voi"
  int shOvMod;      // "-sh_ovmod"
};
static_assert(sizeof(SynthParams) == 40 && offsetof(SynthParams, shOvMod) == 32, "ABI");

// The envelope estimate of one input: true envelope with an f0 limit, or LPC with an order.
struct EnvelopeParams {
  bool useTrueEnvelope;
  double f0Max;              // initial f0 limit in Hz ("-envf0max" slot; 0: the envelope follows
                             // the harmonics themselves, so give the sound's highest f0)
  double trueEnvelopeValue;  // written after "1," (filter) or "1t," (source)
  int lpcOrder;              // initial LPC-order value ("-lpcorder" slot)
};

// The source's envelope estimate and its rescaling.
struct SourceRescalingParams {
  bool useTrueEnvelope;
  double f0Max;
  double trueEnvelopeValue;
  int lpcOrder;
  double envScale1;
  double envScale2;
  bool sourceFlag;  // no effect on the engine
};

// The filter's envelope rescaling.
struct RescalingFactors {
  double envScale1;
  double envScale2;
};

// The mixer that multiplies source and filter: 0 "amul", 1 "pmul", otherwise "mul".
enum FilterFeatureSelectorE : int { eFilterAmul = 0, eFilterPmul = 1, eFilterMul = 2 };

// Window type codes of the cleaning set-up (the codes the engine's window names map to).
enum lf_WindowType : int {
  lf_rectangle = 0,
  lf_triangle = 1,
  lf_hanning = 2,
  lf_hamming = 3,
  lf_kaiser = 5,
  lf_blackman = 6,
  lf_exactblackman = 7,
};

}  // namespace trv_2_99_115

#endif  // TRV_SETUP_RECORDS_H
