// The polyphase sample-rate converter of the analysis engines: up by `up`, low-pass, down by
// `down`, computed one block at a time with the filter's delay removed, so that F input samples
// give exactly ceil(F * up / down) output samples, sample m lying at input time m * down / up.
#ifndef COMMON_RESAMPLER_H
#define COMMON_RESAMPLER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix.h"

namespace kelvo {

// Calling order: construct, setRates; then for each block write its samples at blockInput(),
// call outputLength and processBlock; then call flushTail once. One resampler serves one signal.
class Resampler {
 public:
  // Input blocks hold at most this many samples unless setRates is told otherwise.
  static constexpr std::uint32_t kDefaultBlockSize = 16384;

  Resampler();

  // Reduces outRate / inRate to up / down and designs the filter. A ratio whose reduced factors
  // reach 262144 is served by nearbyRatio's instead, when it has one. A zero rate raises
  // kelvo::error ("The resampler can't operate with sampling rates equal to zero. ..."), and so
  // do a negative rate and a ratio beyond 262144 without a nearby one. Equal rates, or a 1/1
  // ratio, leave the resampler inactive (it then passes its input through).
  void setRates(int inRate, int outRate, std::uint32_t blockSize = kDefaultBlockSize);

  // Before the first block: widens the blocks so that a first block of blockSize input samples
  // yields at least one output sample past the filter's delay (the first block of a short
  // sound read in short blocks would yield none).
  void fitFirstBlock();

  // The number of output samples that the next block of n input samples yields. While the first
  // block is pending a result of 0 raises kelvo::error ("The resampling ratio is too low for
  // this frame size: increase the frame size").
  std::uint32_t outputLength(std::uint32_t n) const;

  // Where the caller writes the next block of input (history from position taps - 1 on).
  double* blockInput() { return history.data() + (taps > 0 ? taps - 1 : 0); }

  // The caller has written n samples at blockInput(); writes outputLength(n) samples to out,
  // which has room for outSize samples ("Output vector too small." otherwise, nothing written).
  void processBlock(std::uint32_t n, double* out, std::size_t outSize);

  // After the last block: the last `delay` output samples, the block step continued over zeros.
  void flushTail(double* out, std::size_t outSize);

  engine::KelvoVector<double> history;
  KelvoMatrix<double> coeffs;
  KelvoMatrix<double> coeffsShifted;
  std::uint32_t up = 0;
  std::uint32_t down = 0;
  std::uint32_t phase = 0;
  std::uint32_t taps = 0;
  std::uint32_t filterLength = 0;
  std::uint32_t delay = 0;
  std::int32_t skipRemaining = 0;
  bool firstBlock = true;
  bool active = false;
  std::uint32_t blockSize = kDefaultBlockSize;

 private:
  double dot(std::uint32_t i, std::uint32_t ph) const;
  void dotPair(std::uint32_t i, std::uint32_t ph, std::uint32_t j, std::uint32_t ph2, double& a,
               double& b) const;
  // The first outputs of a block of an integer decimation (up 1, down even) of the `count` whose
  // history positions were found, in groups (common/decimation.h), each summed exactly as dot()
  // sums it. Returns how many it computed.
  std::uint32_t decimateGroups(std::uint32_t n, std::uint32_t count, double* out);
  // The history positions and phases of the outputs of the block being processed.
  std::vector<std::uint32_t> pendingInput;
  std::vector<std::uint32_t> pendingPhase;
  // For decimateGroups: the history split into its `down` phases (phase p holds positions
  // p, p + down, ...), and per tap where its samples start in that store.
  std::vector<double> phases;
  std::vector<std::uint32_t> tapStarts;
};

// Designs the resampler's prototype low-pass (a Kaiser-windowed least-squares FIR of
// 20 * max(up, down) + 1 taps, led by zeros that put its centre on a multiple of `down`) and
// stores it in polyphase form: sets filterLength, delay, taps, coeffs and coeffsShifted.
// `up` and `down` must be set, both at least 1 and not both 1.
void designResamplerFilter(Resampler& r);

// The ratio up / down nearest outRate / inRate whose terms both lie below 65536, when it is
// within 1e-5 of it (relatively); false otherwise. Every pair of rates from 1000 to 768000 Hz has
// one, within 8e-6.
bool nearbyRatio(int inRate, int outRate, std::uint32_t& up, std::uint32_t& down);

// The reduced fraction num / den of x by continued fractions, to a tolerance of
// max(1e-12, eps(x)); both converted to unsigned 32-bit with saturation. x not finite raises
// kelvo::error.
void continuedFraction(double x, std::uint32_t& num, std::uint32_t& den);

// A real-valued count as unsigned 32-bit: below 0 (and NaN) gives 0, above 4294967295 gives
// 4294967295, fractions are truncated.
std::uint32_t saturateCount(double value);

}  // namespace kelvo

#endif  // COMMON_RESAMPLER_H
