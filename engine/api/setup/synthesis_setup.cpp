// The spectral synthesis handle: resynthesis of frames the host hands over.
#include "engine/api/setup/synthesis_setup.h"

#include <cmath>
#include <limits>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/command_fragments.h"
#include "engine/api/setup/owned_handles.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/stream/value_checks.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"

namespace trv_2_99_115 {

namespace {

[[noreturn]] void refuseSynthesis(const std::string& text) {
  throw TRVError("initSynthesis::", text.c_str(), eUnspecified, -1);
}

}  // namespace

SynthesisPlan synthesisPlan(const AnaSyntCommonParams& common, const SynthParams* synth,
                            const TransposeParams* transpose, double pool) {
  SynthesisPlan p;
  ArgList& a = p.args;
  a.add("trv");
  a.add("-nmt");
  a.add("-numC");
  a.addf("%d", common.channels);
  a.addf("-Np%d", common.oversamplingSteps);
  if (pool != 0.0 && !std::isnan(pool)) refuseSynthesis("fixed pool_allocator not available");
  const std::string channelProblem = channelCountProblem(common.channels);
  if (!channelProblem.empty()) refuseSynthesis(channelProblem);
  if (common.windowSize < 1) {
    refuseSynthesis(formatString("the window size %d is below 1\n", common.windowSize));
  }
  if (common.inputRate < 1)
    refuseSynthesis(formatString("the input rate %d is below 1\n", common.inputRate));
  const char* name = windowTypeName(common.windowType);
  if (name == nullptr)
    refuseSynthesis(formatString("the window type %d has no name\n", common.windowType));
  if (common.envScalingMode < 0 || common.envScalingMode > 2) {
    refuseSynthesis(
        formatString("the envelope scaling mode %d is not 0, 1 or 2\n", common.envScalingMode));
  }
  const int sr = common.inputRate;
  const int pr = common.processingRate;
  int m = common.windowSize;
  const int h = common.outputRate != 0     ? common.outputRate
                : common.outputAtInputRate ? sr
                : pr != 0                  ? pr
                                           : sr;
  int r = sr;
  if (pr != 0 && pr != sr) {
    if (pr < 0) refuseSynthesis("the processing rate is negative\n");
    const double v = static_cast<double>(pr) * m / sr;
    m = v <= 10.0 ? 10 : static_cast<int>(v);
    r = pr;
  }
  p.windowSize = m;
  if (h != r) a.addf("-H%d", h);
  a.addf("-R%d", r);
  a.addf("-M%d", m);
  a.addf("-W%s", name);
  const ChannelSet set{common.channels, common.interChannelList.data,
                       common.interChannelList.count > 0
                           ? static_cast<unsigned>(common.interChannelList.count)
                           : 0u};
  addICPSArg(a, set, kIcpsStoreSize);
  if (common.shapeInvariant) {
    a.add("-shape");
    a.add("1");
  }
  if (common.synthesisRemix) {
    a.add("-syntr");
    if (common.transientRemix) {
      a.add("-P1");
      a.add("-td_ampfac");
      p.tdAmpFac = a.addSlot();
      a.add("-td_relax");
      p.tdRelax = a.addSlot();
      a.add("-td_relaxto");
      p.tdRelaxTo = a.addSlot();
    } else {
      a.add("-P0");
    }
    if (common.vuRemixMode != 0) {
      a.add("-vu_remix");
      a.addSlotPair(&p.vuRemix1, &p.vuRemix2);
      if (common.vuRemixMode == 2) {
        a.add("-vu_res");
        a.add("1");
      }
    }
  }
  for (const char* w : {"-Z", "-synsub", "4", "-memana"}) a.add(w);
  if (synth != nullptr) {
    a.add("-rnd_stval");
    a.addf("%f", synth->rndStval);
    a.add("-rnd_ff");
    a.addf("%f", synth->rndFf * 0.001);
    a.add("-rnd_sin");
    a.addf("%f", synth->rndSin);
    a.add("-rnd_voi");
    a.addf("%f", synth->rndVoi);
    a.add("-sh_ovmod");
    a.addf("%d", synth->shOvMod);
  }
  const int mode = common.transpositionMode;
  if (mode != eTransNone) {
    a.add("-transmo");
    a.addf("%d", mode == 0 || mode == 1 || mode == 2 ? mode : -1);
    if (transpose != nullptr) {
      a.add("-resS");
      a.addf("%f", transpose->resS);
      a.add("-resM");
      a.addf("%f", transpose->resM);
      a.add("-transke");
      a.add("0");
    }
  }
  static const char* const kScaling[] = {"-envscal-pw", "-envscal-en", "-envscal-ml"};
  a.add(kScaling[common.envScalingMode]);
  int second = 0;
  a.addSlotPair(&p.scaleSlot, &second);
  a.add("-envwarp");
  a.addSlot();
  a.add("-envrdnew");
  a.addSlot();
  a.add("--");
  return p;
}

TRV_handleS* initSynthesis(const AnaSyntCommonParams& common, const SynthParams* synth,
                           const TransposeParams* transpose, double pool) {
  const FpuStateGuard guard("initSynthesis");
  requireRateArgument("initSynthesis", "input rate", common.inputRate);
  requireRateArgument("initSynthesis", "processing rate", common.processingRate, true);
  setquiet(1);
  const SynthesisPlan p = synthesisPlan(common, synth, transpose, pool);
  HandlePtr h(startTransform(p.args, p.windowSize, 0));
  if (!h) return nullptr;
  // Every slot of the command line exists from the start (unset until a value is written), so
  // the setters reach it whether or not a module of this build reads it yet.
  HandleVector<double>& slots = h->mMainHandle->rtParams;
  if (static_cast<int>(slots.size()) < p.args.slotCounter) {
    slots.resize(static_cast<std::size_t>(p.args.slotCounter),
                 std::numeric_limits<double>::quiet_NaN());
  }
  const int s = p.scaleSlot;
  h->mEnvScaleSlot1 = s;
  h->mEnvScaleSlot2 = s + 1;
  h->mEnvRdSlot = s + 3;
  h->mVuRemixSlot1 = p.vuRemix1;
  h->mVuRemixSlot2 = p.vuRemix2;
  h->mTdAmpFacSlot = p.tdAmpFac;
  h->mTdRelaxSlot = p.tdRelax;
  h->mTdRelaxToSlot = p.tdRelaxTo;
  h->mEnvWarpSlot = s + 2;
  h->mEnvWarpBlock = 0;
  if (!armEnvWarpControls(*h, common.inputRate)) {
    // A handle whose warp control reads nothing would fail on its first frame.
    setErrorMessage("initSynthesis::the engine holds no value for the envelope-warp slot");
    return nullptr;
  }
  return h.release();
}

}  // namespace trv_2_99_115
