#include "engine/graph/mixercross2.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"

namespace trv_2_99_115 {

namespace {

constexpr float kEpsilon = FLT_EPSILON;  // 1.1920929e-7

using Codes = kelvo::KelvoVectorDC<std::int8_t>;
using Flags = kelvo::KelvoVectorDC<std::uint8_t>;

void requireSize(int have, int need, const char* what) {
  if (have < need) {
    throw InternalError(
        "mixercross2::",
        formatString("%s holds %d bins, fewer than the %d needed\n", what, have, need), -1);
  }
}

// The elements lo to hi of a vector in the matrix library's text form: the element count as rows
// "x" columns, a line end, then "[", the elements separated by ", " (a row) or by ";" and a line
// end (a column), "]", a line end.
template <class Vector>
std::string vectorText(const Vector& v, int lo, int hi) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  const int count = std::max(0, std::min(hi, static_cast<int>(v.size()) - 1) - lo + 1);
  const bool column = v.iscol();
  if (column) {
    os << count << "x1\n[";
  } else {
    os << "1x" << count << "\n[";
  }
  for (int i = 0; i < count; ++i) {
    if (i > 0) os << (column ? ";\n" : ", ");
    const auto value = v[lo + i];
    if constexpr (sizeof(value) == 1) {
      os << static_cast<int>(value);
    } else {
      os << value;
    }
  }
  os << "]\n";
  return os.str();
}

// A negative phase-lock code before the centre of its region: the codes are inconsistent. Prints
// the neighbourhood of bin k and ends the run.
[[noreturn]] void phaseCodingError(int k, const DataFrame& source, const DataFrame& out) {
  const int last = source.mPha.size() - 1;
  std::fprintf(stderr, "mixercross 2 : phase coding error center missing: %d end %d\n", k, last);
  const int lo = std::max(k - 5, 0);
  const int hi = std::min(k + 5, last);
  std::string dump;
  dump += "pha " + vectorText(source.mPha, lo, hi) + "\n";
  dump += "phasync " + vectorText(source.mvPhSyncOffset, lo, hi) + "\n";
  dump += "restarti " + vectorText(source.mvPhRestart, lo, hi) + "\n";
  dump += "restarto " + vectorText(out.mvPhRestart, lo, hi) + "\n";
  std::fputs(dump.c_str(), stderr);
  std::fflush(stderr);
  fatalMessage("\n*** ERROR: %s\n", getMessage("mixer:mixercross2"));
}

// Writes the phase-lock codes of the source into the output, narrowing each locked region to the
// bins whose distance to its centre is at most r times the side's width (rounded to nearest,
// ties to even); outer bins become unlocked (code 0).
class CodeWalk {
 public:
  CodeWalk(const Codes& source, Codes& out, float r) : src_(source), out_(out), r_(r) {}

  // The left run src[s..k): its first code is the largest; codes above m = rint(first * r)
  // become 0, from the run's start on.
  void closeLeft(int s, int k) {
    const float m = std::nearbyint(static_cast<float>(src_[s]) * r_);
    int j = s;
    for (; j<k&& static_cast<float>(src_[j])> m; ++j) write(0);
    for (; j < k; ++j) write(src_[j]);
  }

  // The right run src[s..k): its last code is the most negative; codes from the run's start
  // that are not below m = rint(last * r) stay, the rest become 0.
  void closeRight(int s, int k) {
    const float m = std::nearbyint(static_cast<float>(src_[k - 1]) * r_);
    int j = s;
    for (; j < k && static_cast<float>(src_[j]) >= m; ++j) write(src_[j]);
    for (; j < k; ++j) write(0);
  }

  void write(std::int8_t code) { out_[next_++] = code; }

  // The output codes beyond the source's: unlocked. The output frame may be one a thread
  // junction hands back, whose codes belong to some earlier frame.
  void unlockRest() {
    for (; next_ < out_.size(); ++next_) out_[next_] = 0;
  }

 private:
  const Codes& src_;
  Codes& out_;
  float r_;
  int next_ = 0;
};

enum class WalkState { start, left, centre, right };

// Step 4: phases, restart flags and phase-lock codes of the output from `source`, whose
// dominance of the frequency mix is `dominance`.
void transferPhaseLock(const DataFrame& source, DataFrame& out, float dominance, float spsScale) {
  const float r = (dominance - (1.0f - spsScale)) / spsScale;

  const int phases = out.mPha.size();
  requireSize(source.mPha.size(), phases, "the phase source");
  for (int i = 0; i < phases; ++i) out.mPha[i] = source.mPha[i];
  out.mvPhRestart = source.mvPhRestart;
  // The marks that tie each locked peak to the same peak of the other channels (-icps) go with
  // the phases they were made for.
  out.mvPhSyncChanOffset = source.mvPhSyncChanOffset;

  // Restart threshold: geometric interpolation between the smallest (r = 1) and the largest
  // (r = 0) amplitude among the restarting bins.
  const Flags& restartIn = source.mvPhRestart;
  const int amps = source.mAmp.size();
  float aMax = 0.0f;
  float aMin = 0.0f;
  bool haveMin = false;
  for (int k = 0; k < restartIn.size() && k < amps; ++k) {
    if (restartIn[k] == 0) continue;
    const float a = source.mAmp[k];
    aMax = std::max(aMax, a);
    aMin = haveMin ? std::min(aMin, a) : a;
    haveMin = true;
  }
  float threshold = 0.0f;
  if (aMax > 0.0f && haveMin && aMax > aMin) {
    const float low = ::logf(std::max(aMin, kEpsilon));
    threshold = ::expf(low + (1.0f - r) * (::logf(std::max(aMax, kEpsilon)) - low));
  }

  const Codes& codes = source.mvPhSyncOffset;
  Flags& restartOut = out.mvPhRestart;
  CodeWalk walk(codes, out.mvPhSyncOffset, r);
  WalkState state = WalkState::start;
  int runStart = 0;
  const int n = codes.size();
  for (int k = 0; k < n; ++k) {
    if (k < restartOut.size() && k < amps && restartOut[k] != 0 && !(threshold < source.mAmp[k])) {
      restartOut[k] = 0;
    }
    const int c = codes[k];
    switch (state) {
      case WalkState::start:
        if (c > 0) {
          runStart = k;
          state = WalkState::left;
        } else if (c == 0) {
          walk.write(0);
          state = WalkState::centre;
        } else {
          phaseCodingError(k, source, out);
        }
        break;
      case WalkState::left:
        if (c == 0) {
          walk.closeLeft(runStart, k);
          walk.write(0);
          state = WalkState::centre;
        } else if (c < 0) {
          phaseCodingError(k, source, out);
        }
        break;
      case WalkState::centre:
        if (c > 0) {
          runStart = k;
          state = WalkState::left;
        } else if (c == 0) {
          walk.write(0);
        } else {
          runStart = k;
          state = WalkState::right;
        }
        break;
      case WalkState::right:
        if (c > 0) {
          walk.closeRight(runStart, k);
          runStart = k;
          state = WalkState::left;
        } else if (c == 0) {
          walk.closeRight(runStart, k);
          walk.write(0);
          state = WalkState::centre;
        }
        break;
    }
  }
  // A run still open at the last bin is closed by the same rule, so that every output code is
  // written.
  if (state == WalkState::left) walk.closeLeft(runStart, n);
  if (state == WalkState::right) walk.closeRight(runStart, n);
  walk.unlockRest();
}

}  // namespace

void mixercross2(const DataFrame& in1, const DataFrame& in2, DataFrame& out, float ampConst1,
                 float ampConst2, float phaseConst1, float phaseConst2, float coFactor,
                 float ampExp, float spsScale) {
  // Step 1: amplitudes.
  const int bins = out.mAmp.size();
  requireSize(in1.mAmp.size(), bins, "input 1");
  requireSize(in2.mAmp.size(), bins, "input 2");
  if (::fabsf(ampExp - 1.0f) >= 10.0f * kEpsilon) {
    for (int i = 0; i < bins; ++i) {
      const float a1 = in1.mAmp[i];
      const float a2 = in2.mAmp[i];
      out.mAmp[i] = ampConst1 * a1 + ampConst2 * a2 + coFactor * ::powf(a1 * a2, ampExp);
    }
  } else {
    for (int i = 0; i < bins; ++i) {
      const float a1 = in1.mAmp[i];
      const float a2 = in2.mAmp[i];
      out.mAmp[i] = ampConst1 * a1 + ampConst2 * a2 + coFactor * a1 * a2;
    }
  }
  out.mAmp.take_flags(in2.mAmp.iscol(), out.mAmp.ischar());

  // Step 2: frequencies.
  const int freqs = in2.mFre.size();
  requireSize(in1.mFre.size(), freqs, "the frequencies of input 1");
  out.mFre.resize(freqs);
  out.mFre.setcol(in2.mFre.iscol());
  for (int i = 0; i < freqs; ++i) {
    out.mFre[i] = phaseConst1 * in1.mFre[i] + phaseConst2 * in2.mFre[i];
  }

  // Step 3: the phase source, if an input dominates the frequency mix.
  // Without a phase source no bin is locked and none restarts its phase: restart flags left in
  // the output frame belong to an earlier frame (behind a thread junction, to whichever frame
  // the junction handed back).
  const auto zeroPhases = [&out] {
    std::fill(out.mvPhSyncOffset.elbegin(), out.mvPhSyncOffset.elend(), std::int8_t(0));
    for (int i = 0; i < out.mPha.size(); ++i) out.mPha[i] = 0.0f;
    out.mvPhRestart.resize(0);
    out.mvPhSyncChanOffset.resize(0);
  };
  const float sum = phaseConst1 + phaseConst2;
  if ((in1.mCode & kRepresentationMask) != eAMPFREQPHASE_REP || !(sum > kEpsilon)) {
    zeroPhases();
  } else {
    out.mvPhSyncOffset.resize(std::max(in1.mvPhSyncOffset.size(), in2.mvPhSyncOffset.size()));
    const float w = phaseConst1 / sum;
    if (w > 1.0f - spsScale) {
      transferPhaseLock(in1, out, w, spsScale);
    } else if (w < spsScale) {
      transferPhaseLock(in2, out, 1.0f - w, spsScale);
      // The restart flags are the second input's: so is the summary of the transient they
      // belong to, which the synthesis reads with them (the header is the first input's).
      if (out.fhead.hasExt && in2.fhead.hasExt) {
        out.fhead.extInfo.mInfo = in2.fhead.extInfo.mInfo;
        out.fhead.extInfo.mSpecInfo = in2.fhead.extInfo.mSpecInfo;
      }
    } else {
      zeroPhases();
    }
  }

  // Step 5: bin 0's phase.
  if (out.mPha.size() > 0 && in1.mPha.size() > 0 && in2.mPha.size() > 0) {
    out.mPha[0] = phaseConst1 * in1.mPha[0] + phaseConst2 * in2.mPha[0];
  }
}

}  // namespace trv_2_99_115
