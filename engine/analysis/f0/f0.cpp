/*
 * Keeps all pitch-estimation settings and per-frame data in one F0State, which the setters fill
 * and the f0_ functions work on. setEvalParams, setVI and setDIPr write the same switches, so the
 * last one called decides how candidates are evaluated. setWindow reads the sizes stored by
 * setFFTSize and therefore has to follow it. Results come from estimate, after which aboveRange
 * and belowRange read flags held in the same state.
 */
#include "engine/analysis/f0/f0.h"

#include <cmath>
#include <stdexcept>

#include "engine/analysis/f0/f0_frame.h"
#include "engine/analysis/f0/f0_output.h"

namespace trv_2_99_115 {

namespace {

// Keeps the count within 1 to 3: 0 gives 1, 2 stays 2 and 7 gives 3.
int limiteNbF0(unsigned n) {
  if (n == 0) return 1;
  return n > 3 ? 3 : static_cast<int>(n);
}

}  // namespace

F0::F0() : mState(std::make_unique<F0State>()) {
  f0_valeurs_defaut(*mState);
}

// Defined here because std::unique_ptr can destroy F0State only where that type is complete.
F0::~F0() = default;

void F0::resetDefaults() {
  f0_valeurs_defaut(*mState);
}

void F0::setHistoMode(bool on) {
  mState->mode_histo = on ? 1 : 0;
}
bool F0::getHistoMode() const {
  return mState->mode_histo != 0;
}
void F0::setSalienceMode(bool on) {
  mState->mode_salience = on ? 1 : 0;
}
bool F0::getSalienceMode() const {
  return mState->mode_salience != 0;
}
void F0::setDebug(bool on) {
  mState->debug = on ? 1 : 0;
}
void F0::setVerbose(bool on) {
  mState->verbose = on ? 1 : 0;
}
void F0::setDeltaF0(float delta) {
  mState->delta_f0 = delta;
}
void F0::setSampleRate(double rate) {
  mState->freq_ech = static_cast<float>(rate);
}

void F0::setFFTSize(int fftsize, int bins) {
  mState->fftsize = fftsize;
  mState->nb_pts_fft = bins;
}

// The maximum comes first and freqMin last, so arguments are easy to swap. Values are held as
// float, so the getters may return a slightly rounded number.
void F0::setFreqRange(double freqMax, double f0Min, double f0Max, double freqMin) {
  mState->freq_maximum = static_cast<float>(freqMax);
  mState->f0_minimum = static_cast<float>(f0Min);
  mState->f0_maximum = static_cast<float>(f0Max);
  mState->freq_minimum = static_cast<float>(freqMin);
}

double F0::getF0Min() const {
  return mState->f0_minimum;
}
double F0::getF0Max() const {
  return mState->f0_maximum;
}
double F0::getFreqMax() const {
  return mState->freq_maximum;
}
double F0::getFreqMin() const {
  return mState->freq_minimum;
}
void F0::setHarmoThreshold(double threshold) {
  mState->seuil_harmo = static_cast<float>(threshold);
}
double F0::getHarmoThreshold() const {
  return mState->seuil_harmo;
}
void F0::setSubdivision(double subdivision) {
  mState->subdivision = static_cast<float>(subdivision);
}

// Stores the level as a linear amplitude ratio: 0 dB becomes 1, 20 dB becomes 10 and -40 dB
// becomes 0.01.
void F0::setNormThresholdDb(double db) {
  mState->seuil_normalisation_inv = static_cast<float>(std::exp(db * std::log(10.0) / 20.0));
}

double F0::getNormThresholdDb() const {
  const float value = mState->seuil_normalisation_inv;
  // Keeps the logarithm away from zero; ratios under 1e-20, that is below -400 dB, read back as 0
  // dB.
  if (value < 1e-20f) return 0.0;
  return static_cast<float>(20.0 * std::log10(static_cast<double>(value)));
}

void F0::setEvalParams(double m, double e, double cgn, int n, double preProcessExp) {
  F0State& s = *mState;
  s.poids_M = static_cast<float>(m);
  s.poids_E = static_cast<float>(e);
  s.cgn = static_cast<float>(cgn);
  s.pre_process_exp = static_cast<float>(preProcessExp);
  s.nb_f0 = limiteNbF0(static_cast<unsigned>(n));
  // Clears whatever setDIPr or setVI switched on earlier, so that only the weights given here stay
  // selected.
  s.use_iprimes = 0;
  s.iprimes_weight = 1.f;
  s.use_diff_stat = 0;
  s.diff_stat_weight = 1.f;
  s.mode_vi = 0;
}

void F0::setPreProcessExp(double exponent) {
  mState->pre_process_exp = static_cast<float>(exponent);
}

// Switches mode_vi on and the two setDIPr weights off. The pre-processing exponent is left as it
// was and has to be set through setPreProcessExp.
void F0::setVI(double dfStd, double maxAbsFreqDif, double paramVi, double wfexp, unsigned n) {
  F0State& s = *mState;
  s.df_std = static_cast<float>(dfStd);
  s.max_abs_freq_dif = static_cast<float>(maxAbsFreqDif);
  s.param_vi = static_cast<float>(paramVi);
  s.wfexp = static_cast<float>(wfexp);
  s.nb_f0 = limiteNbF0(n);
  s.use_iprimes = 0;
  s.iprimes_weight = 1.f;
  s.use_diff_stat = 0;
  s.diff_stat_weight = 1.f;
  s.mode_vi = 1;
}

void F0::setDIPr(double iprimesWeight, double diffStatWeight, double preProcessExp,
                 double antiHarmonicPeakWeight, double wfexp, double erbfreq, unsigned n) {
  F0State& s = *mState;
  // A weight of zero, below zero or NaN turns its criterion off.
  s.use_iprimes = iprimesWeight > 0.0 ? 1 : 0;
  s.iprimes_weight = static_cast<float>(iprimesWeight);
  s.use_diff_stat = diffStatWeight > 0.0 ? 1 : 0;
  s.diff_stat_weight = static_cast<float>(diffStatWeight);
  s.pre_process_exp = static_cast<float>(preProcessExp);
  s.anti_harmonic_peak_weight = static_cast<float>(antiHarmonicPeakWeight);
  // Thrown after the weights are stored but before mode_vi, wfexp, erbfreq and nb_f0 change, so a
  // caller that catches it has a partly updated state and should set the parameters again.
  if (!s.use_iprimes && !s.use_diff_stat)
    throw std::runtime_error(
        "F0::setDIPr at least one of the weights for iprimes and freq_diff_stat has to be > 0");
  s.mode_vi = 0;
  s.wfexp = static_cast<float>(wfexp);
  s.erbfreq = static_cast<float>(erbfreq);
  s.nb_f0 = limiteNbF0(n);
}

double F0::getPoidsM() const {
  return mState->poids_M;
}
double F0::getPoidsE() const {
  return mState->poids_E;
}
double F0::getCgn() const {
  return mState->cgn;
}
bool F0::usesDIPWeights() const {
  return mState->use_iprimes || mState->use_diff_stat;
}
// Reports 0 while the criterion is off, not the stored weight, which setEvalParams and setVI leave
// at 1.
double F0::getIprimesWeight() const {
  return mState->use_iprimes ? mState->iprimes_weight : 0.0;
}
double F0::getDiffStatWeight() const {
  return mState->use_diff_stat ? mState->diff_stat_weight : 0.0;
}
double F0::getWfexp() const {
  return mState->wfexp;
}
double F0::getErbFreq() const {
  return mState->erbfreq;
}
int F0::getNbF0() const {
  return mState->nb_f0;
}
void F0::printParams() const {
  affiche_param(*mState);
}

void F0::prepare() {
  f0_prepare(*mState);
}
void F0::allocate() {
  f0_alloue(*mState);
}

void F0::setWindow(const float* window, int size) {
  F0State& s = *mState;
  // Without an FFT size, the length is derived from the bin count: 513 bins give 4 * 256 = 1024.
  // The integer division drops the extra bin of an odd count.
  s.reponse_fenetre.set(window, size, s.fftsize != 0 ? s.fftsize : 4 * (s.nb_pts_fft / 2));
}

int F0::windowSize() const {
  return mState->reponse_fenetre.windowSize();
}

void F0::setFrameSpan(int first, int last) {
  mState->trame_debut = first;
  mState->trame_fin = last;
}

void F0::setFrameTime(double seconds) {
  mState->lecture.temps = seconds;
}

// Replaces the whole reading state, including the time stored by setFrameTime, so that time must
// be set again afterwards.
void F0::forgetFrames() {
  mState->lecture = F0Lecture{};
}

// The row is checked before the array is indexed, so a row out of bounds answers false.
bool F0::aboveRange(int row) const {
  return row >= 0 && row < kF0ResultRows && mState->au_dessus[row];
}

bool F0::belowRange(int row) const {
  return row >= 0 && row < kF0ResultRows && mState->au_dessous[row];
}

// The spectrum is passed on as writable memory, so callers should not count on its contents
// afterwards.
void F0::estimate(double x, float* spectrum, F0Result* res, F0Result* res2) {
  f0_estime(*mState, x, spectrum, res, res2);
}

}  // namespace trv_2_99_115
