// Phase synchronisation of locked bins within a channel and across the channels of a handle.

#include <algorithm>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/synthesis/synthese.h"
#include "engine/synthesis/synthese_kernels.h"
#include "fft/plans/fft_plans.h"

namespace trv_2_99_115 {

namespace {

// Turns per-bin offset marks into synthesis phases in two stages. Within a channel, a tied bin
// takes the named bin's synthesis phase plus their analysed phase difference; if the named bin
// carries a channel mark, the difference is parked in mvAnaPhase instead. The cross-channel step
// later aligns marked bins between waiting channels, adds the parked differences and completes the
// frames, down to windowed samples where mlUse is set. Step counters kept per module decide when
// that step runs.
constexpr const char kNoIntraSync[] =
    "InterChannel sync without intra channel sync is not supported\n";

// Past the end of the marks a bin reads as 0, meaning not tied, so mark vectors may be shorter
// than the spectrum.
template <class V>
int markAt(const V& v, int k) {
  return k >= 0 && k < v.size() ? static_cast<int>(v[k]) : 0;
}

}  // namespace

void checkPhaseSyncMarks(const DataFrame& frame, int numBins, const char* location) {
  const auto& c = frame.mvPhSyncOffset;
  if (c.size() > numBins || frame.mvPhSyncChanOffset.size() > numBins ||
      frame.mvPhRestart.size() > numBins) {
    throw InternalError(location, "phase-synchronisation marks longer than the spectrum\n", -1);
  }
  // An offset lies in -128 .. 127, so only the bins within 128 of either end can name a bin
  // outside the spectrum.
  const int n = c.size();
  auto check = [&](int from, int to) {
    for (int k = from; k < to; ++k) {
      const int target = k + static_cast<int>(c[k]);
      if (target < 0 || target >= numBins) {
        throw InternalError(location, "phase-synchronisation offset outside the spectrum\n", -1);
      }
    }
  };
  const int low = std::min(n, 128);
  check(0, low);
  // With 1025 bins and as many marks this tests bins 898 to 1024; bin 897 plus 127 still lands on
  // 1024, the last bin. The max avoids testing bins twice in a short spectrum.
  check(std::max(low, numBins - 127), n);
}

void Module_Synthese::syncInterChannelPhase(SynthFrame& f, const DataFrame& src,
                                            kelvo::KelvoVectorDC<float>& p, bool phaseOnly,
                                            bool intraOnly) {
  checkPhaseSyncMarks(src, p.size(), "Module_Synthese::syncInterChannelPhase");
  const auto& c = src.mvPhSyncOffset;
  const auto& e = src.mvPhSyncChanOffset;
  const int ni = c.size();
  const int ne = e.size();
  auto a = [&](int k) { return k < src.mPha.size() ? src.mPha[k] : 0.0f; };
  const float s = src.fhead.back ? -1.0f : 1.0f;
  int d = 0;
  if (ne > 0 && !intraOnly) {
    if (ni == 0) fatalMessage("%s", kNoIntraSync);
    f.mvAnaPhase.resize(ne);
    // Untied bins keep their analysed phase here for the cross-channel difference; a tied bin
    // whose target has a channel mark is overwritten below with its difference to that target.
    for (int k = 0; k < ne; ++k) f.mvAnaPhase[k] = a(k);
    for (int k = 0; k < ne; ++k) {
      const int ck = markAt(c, k);
      if (ck == 0) continue;
      const float x = (a(k) - a(k + ck)) * s;
      if (markAt(e, k + ck) != 0) {
        f.mvAnaPhase[k] = x;
      } else {
        p[k] = princargEven(x + p[k + ck]);
      }
    }
    d = ne;
    // Bins past the channel marks can still hang on a marked bin below them. With ne = 10 and bin
    // 9 marked, offsets -1 and -2 at bins 10 and 11 are parked too, and d ends at 12. Each push
    // lands at index d because the vector starts with ne entries.
    while (d < ni && markAt(c, d) < 0 && markAt(e, d + markAt(c, d)) != 0) {
      f.mvAnaPhase.push_back((a(d) - a(d + markAt(c, d))) * s);
      p[d] = a(d);
      ++d;
    }
  }
  // The kernels index raw pointers, so they run only when each mark has an analysed phase and the
  // marks span the spectrum. Otherwise the loop below reads missing phases as 0.
  if (ni <= src.mPha.size() && ni == p.size()) {
    // Every offset names a bin of the spectrum (checked above).
    auto sync = useSse() ? &syncTiedPhasesSse : &syncTiedPhases;
    sync(c.data(), d, ni, src.mPha.data(), src.mPha.stride(), s, p.data());
  } else {
    for (int k = d; k < ni; ++k) {
      const int ck = markAt(c, k);
      if (ck != 0) p[k] = princargEven((a(k) - a(k + ck)) * s + p[k + ck]);
    }
  }
  const auto& restart = src.mvPhRestart;
  // Runs after the tying so that a restarted bin ends with its analysed phase, whatever its offset
  // gave it.
  for (int k = 0; k < restart.size(); ++k) {
    if (restart[k] != 0) p[k] = a(k);
  }
  if (!phaseOnly) {
    decodeAmpPhase(f, src, p, mvShapeInvPha);
    return;
  }
  if (intraOnly) return;
  f.mvPhSyncChanOffset = e;
  if (ne == 0) return;
  // Only the first d offsets can still matter: later bins already have their final tie.
  f.mvPhSyncOffset.resize(d);
  for (int k = 0; k < d; ++k) f.mvPhSyncOffset[k] = c[k];
}

// Second half of the parked ties: the target's phase is now aligned across channels, so the stored
// difference can be added. A target at 2.0 and a difference of 1.5 give 3.5, wrapped to about
// -2.78.
void decodeIcpsLockedBins(Module_Synthese& m, SynthFrame& f) {
  auto& p = m.mvSynPha;
  const auto& r = f.mvAnaPhase;
  const auto& c = f.mvPhSyncOffset;
  const auto& e = f.mvPhSyncChanOffset;
  const int ni = c.size();
  const int ne = e.size();
  auto locked = [&](int k) {
    const int ck = markAt(c, k);
    if (ck == 0 || markAt(e, k + ck) == 0) return;
    // Every index was checked against the spectrum when the marks were copied; r may be shorter
    // only for a frame whose marks did not come from the synchronisation step.
    if (k >= r.size() || k >= p.size() || k + ck >= p.size() || k + ck < 0) {
      throw InternalError("decodeIcpsLockedBins", "phase-synchronisation marks out of range\n", -1);
    }
    p[k] = princargEven(p[k + ck] + r[k]);
  };
  for (int k = 0; k < ne; ++k) locked(k);
  for (int k = ne; k < ni && markAt(c, k) < 0; ++k) locked(k);
}

void syncMCPhaseDecode(Module_Synthese& t) {
  P_handle& h = *t.mHandle;
  const auto& list = t.mvIcpsChannels;
  const int n = list.size();
  // The module of a channel, found by its channel number, when its newest frame waits for this
  // step; a channel that went on alone (it ended, or left the step) takes no part.
  auto waitingModule = [&](int ch) -> Module_Synthese* {
    for (Module_Synthese* m : h.synthModules) {
      if (m != nullptr && m->mChannel == ch) {
        return m->mIcpsWaiting && !m->mFrameQueue.empty() ? m : nullptr;
      }
    }
    return nullptr;
  };
  for (int fi = 0; fi < n; ++fi) {
    const int chA = list[fi];
    Module_Synthese* mA = waitingModule(chA);
    if (mA == nullptr) continue;
    // The waiting frame is the newest in the queue, so nothing may be queued behind it before this
    // step.
    SynthFrame& fA = *mA->mFrameQueue.back();
    for (int j = fi + 1; j < n; ++j) {
      const int chB = list[j];
      Module_Synthese* mB = waitingModule(chB);
      if (mB == nullptr) continue;
      SynthFrame& fB = *mB->mFrameQueue.back();
      if (fA.mCode != eAMPPHASE_REP || fB.mCode != eAMPPHASE_REP) {
        fatalMessage("%s",
                     "internal error: a frame carries an unknown coding of its inter-channel phase "
                     "synchronisation\n");
      }
      const int neA = fA.mvPhSyncChanOffset.size();
      const int neB = fB.mvPhSyncChanOffset.size();
      if (neA == 0 || neB == 0) continue;
      if (fA.mvPhSyncOffset.size() == 0 || fB.mvPhSyncOffset.size() == 0) {
        fatalMessage("%s", kNoIntraSync);
      }
      auto& pA = mA->mvSynPha;
      auto& pB = mB->mvSynPha;
      const int common = std::min(neA, neB);
      if (common > pA.size() || common > pB.size() || common > fA.mvAnaPhase.size() ||
          common > fB.mvAnaPhase.size()) {
        throw InternalError("syncMCPhaseDecode", "phase-synchronisation marks out of range\n", -1);
      }
      for (int k = 0; k < common; ++k) {
        // A mark is the distance to the channel followed: between channels 0 and 2, channel 0
        // holds 2 and channel 2 holds -2. If both name each other, the second assignment gives B
        // its own phase back, up to wrapping.
        if (fA.mvPhSyncChanOffset[k] == chB - chA) {
          pA[k] = princargEven((fA.mvAnaPhase[k] - fB.mvAnaPhase[k]) + pB[k]);
        }
        if (fB.mvPhSyncChanOffset[k] == chA - chB) {
          pB[k] = princargEven((fB.mvAnaPhase[k] - fA.mvAnaPhase[k]) + pA[k]);
        }
      }
    }
    // Earlier turns handled the pairs with earlier channels, so A's marked bins are settled here
    // and its tied bins can follow them.
    decodeIcpsLockedBins(*mA, fA);
  }
  for (Module_Synthese* m : h.synthModules) {
    if (m == nullptr || !m->mIcpsWaiting || m->mFrameQueue.empty()) continue;
    // Cleared so that a later step does not decode this frame again.
    m->mIcpsWaiting = false;
    SynthFrame& f = *m->mFrameQueue.back();
    decodeAmpPhase(f, f, m->mvSynPha, m->mvShapeInvPha);
    if (!t.mFirstCall) m->updateLastSinPhaseDecoded();
    if (f.mlUse) {
      if (!f.mZeroFrame) {
        // The buffer holds two floats more than the transform length, for the packed half
        // spectrum: 4098 floats give 4096 samples, transformed in place.
        const int nfft = f.mBD.size() - 2;
        if (!libfft::realfft(f.mBD.elbegin(), f.mBD.elbegin(), nfft, -1, nullptr)) {
          throw InternalError("syncMCPhaseDecode", "inverse FFT failed\n", -1);
        }
        const SWindow& window = m->synthesisWindow(f.mWinIndex);
        if (window.win.size() > nfft) {
          throw InternalError("syncMCPhaseDecode", "synthesis window longer than the FFT size\n",
                              -1);
        }
        f.windowGrain(window);
      }
      f.mCode = eSAMPLES_REP;
    }
    // The duplicates the insertion held back repeat the completed grain.
    if (m->mIcpsCopiesOwed) {
      m->mIcpsCopiesOwed = false;
      m->queueCopies(f);
    }
  }
}

bool Module_Synthese::icpsChannelBehind() const {
  for (const Module_Synthese* m : mHandle->synthModules) {
    if (m != nullptr && m != this && m->mIcpsSteps < mIcpsSteps) return true;
  }
  return false;
}

void Module_Synthese::enterIcpsStep() {
  mIcpsWaiting = true;
  // Counted before the comparison; otherwise a channel one step behind would look level with this
  // one.
  ++mIcpsSteps;
  mIcpsHeldPasses = 0;
  if (mChannel == mHandle->numChannels - 1 && !icpsChannelBehind()) syncMCPhaseDecode(*this);
}

void Module_Synthese::leaveIcpsStep() {
  bool waiting = false;
  for (Module_Synthese* m : mHandle->synthModules) {
    if (m == nullptr) continue;
    // Every module is marked before any waiting frame is completed, and one call then serves all
    // of them.
    m->mIcpsApart = true;
    waiting = waiting || m->mIcpsWaiting;
  }
  if (waiting) syncMCPhaseDecode(*this);
}

}  // namespace trv_2_99_115
