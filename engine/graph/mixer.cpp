#include "engine/graph/mixer.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/synthesis_settings.h"
#include "engine/core/trv_error.h"
#include "engine/graph/frame_header.h"
#include "fft/libfft.h"

namespace trv_2_99_115 {

namespace {

[[noreturn]] void mixerError(const char* key) {
  fatalMessage("\n*** ERROR: %s\n", getMessage(key));
}

std::int32_t encodingOf(const DataFrame& frame) {
  return frame.mCode & kRepresentationMask;
}

std::int32_t withEncoding(std::int32_t code, std::int32_t encoding) {
  return (code & ~kRepresentationMask) | encoding;
}

bool isFrequencyEncoding(std::int32_t encoding) {
  return encoding == eAMPFREQ_REP || encoding == eAMPFREQPHASE_REP;
}

// The per-bin data beyond the encoding (phase-synchronisation offsets, restart and sinusoid
// flags) of input 1 into the output frame. A copy into the output's own storage: input 1 keeps
// its data, which the cross model still reads.
void copyFurtherData(const DataFrame& in1, DataFrame& out) {
  out.mvPhSyncOffset = in1.mvPhSyncOffset;
  out.mvPhSyncChanOffset = in1.mvPhSyncChanOffset;
  out.mvPhRestart = in1.mvPhRestart;
  out.mvIsSin = in1.mvIsSin;
}

template <class Vector>
void zeroElements(Vector& v) {
  std::fill(v.elbegin(), v.elend(), typename Vector::value_type());
}

}  // namespace

SpectralMixer::SpectralMixer(P_handle* handle, const SynthesisSettings& settings, int kind,
                             int channel)
    : Module_Mixer(handle, kind, channel),
      ampconst1(settings.ampconst1),
      ampconst2(settings.ampconst2),
      phaseconst1(settings.phaseconst1),
      phaseconst2(settings.phaseconst2),
      cofactor(settings.cofactor) {
  mSex = eMixer;
  mFormat = kModuleFormat;
}

SpectralMixer::~SpectralMixer() = default;

Module* SpectralMixer::castTo(ClassTag tag) {
  if (tag == classTag()) return this;
  return Module_Mixer::castTo(tag);
}

float& SpectralMixer::parameter(int i) {
  switch (i) {
    case 0:
      return ampconst1;
    case 1:
      return ampconst2;
    case 2:
      return phaseconst1;
    case 3:
      return phaseconst2;
    case 4:
      return cofactor;
    default:
      throw InternalError("SpectralMixer::parameter::", formatString("no mixing parameter %d\n", i),
                          -1);
  }
}

void SpectralMixer::printAmplitudeLines() const {
  printParameter(getMessage("mixer:ampconst1"), static_cast<double>(ampconst1));
  printParameter(getMessage("mixer:ampconst2"), static_cast<double>(ampconst2));
}

void SpectralMixer::printPhaseLines() const {
  printParameter(getMessage("mixer:phaseconst1"), static_cast<double>(phaseconst1));
  printParameter(getMessage("mixer:phaseconst2"), static_cast<double>(phaseconst2));
}

void SpectralMixer::printCofactorLine() const {
  printParameter(getMessage("mixer:cofactor"), static_cast<double>(cofactor));
}

void SpectralMixer::printInfo() {
  if (model) model->printInfo(*this);
}

void SpectralMixer::takeHeader(const DataFrame& in1, DataFrame& out) {
  static_cast<FrameHeader&>(out.fhead) = static_cast<const FrameHeader&>(in1.fhead);
  if (out.fhead.hasExt) out.fhead.extInfo = in1.fhead.extInfo;
  out.mLimit = in1.mLimit;
  out.mWriterKind = in1.mWriterKind;
  frameTime = in1.fhead.inSegEndTime;
}

DataFrame& SpectralMixer::ownCopy(DataFrame& work, const DataFrame*& frame) {
  if (frame != &work) {
    work.mCode = frame->mCode;
    work.mWriterKind = frame->mWriterKind;
    work.mZeroFrame = frame->mZeroFrame;
    work.mBD = frame->mBD;
    work.updateViews();
    frame = &work;
  }
  return work;
}

const DataFrame* SpectralMixer::silence(const DataFrame& in2) {
  DataFrame& w = mWork2;
  w.mCode = in2.mCode;
  w.mWriterKind = in2.mWriterKind;
  // The analysis of a silent window: a zero frame, its frequencies zero as well (a cross
  // synthesis weighs them into the output's).
  w.mZeroFrame = true;
  w.mBD.resize(in2.mBD.size());
  w.mBD.setcol(in2.mBD.iscol());
  zeroElements(w.mBD);
  w.mFre.resize(in2.mFre.size());
  w.mFre.setcol(in2.mFre.iscol());
  zeroElements(w.mFre);
  w.mvPhSyncOffset.resize(in2.mvPhSyncOffset.size());
  zeroElements(w.mvPhSyncOffset);
  w.mvPhRestart.resize(in2.mvPhRestart.size());
  zeroElements(w.mvPhRestart);
  w.updateViews();
  return &w;
}

bool SpectralMixer::prepareCross(const DataFrame& in1, const DataFrame& in2, DataFrame& out) {
  const std::int32_t e1 = encodingOf(in1);
  const std::int32_t e2 = encodingOf(in2);
  if (!isFrequencyEncoding(e1) || !isFrequencyEncoding(e2)) {
    mixerError("mixer:crossneedsampfrequ");
  }
  const bool phases = e1 == eAMPFREQPHASE_REP || e2 == eAMPFREQPHASE_REP;
  out.mCode = withEncoding(in1.mCode, phases ? eAMPFREQPHASE_REP : eAMPFREQ_REP);
  if (in1.mZeroFrame && in2.mZeroFrame) {
    out.mZeroFrame = true;
    return false;
  }
  out.mZeroFrame = false;
  return true;
}

bool SpectralMixer::prepareAdd(const DataFrame*& in1, const DataFrame*& in2, DataFrame& out) {
  if (in1->mZeroFrame && in2->mZeroFrame) {
    out.mZeroFrame = true;
    return false;
  }
  out.mZeroFrame = false;
  const std::int32_t code1 = in1->mCode;
  // Amplitude/phase spectra become packed complex spectra in the mixer's own frames.
  const auto toComplex = [](DataFrame& work, const DataFrame*& frame) {
    switch (encodingOf(*frame)) {
      case eAMPPHASE_REP: {
        DataFrame& w = ownCopy(work, frame);
        libfft::poltocarpac(w.mBD.elbegin(), w.mBD.elend(), w.mBD.elbegin());
        w.mCode = withEncoding(w.mCode, eCOMPLEX_REP);
        break;
      }
      case eCOMPLEX_REP:
        break;
      case eAMPFREQ_REP:
      case eAMPFREQPHASE_REP:
        mixerError("mixer:nomuladdwithampfrequ");
      default:
        mixerError("mixer:badffttype");
    }
  };
  toComplex(mWork1, in1);
  toComplex(mWork2, in2);
  out.mCode = withEncoding(code1, eCOMPLEX_REP);
  return true;
}

bool SpectralMixer::prepareMul(const DataFrame*& in1, const DataFrame*& in2, DataFrame& out) {
  out.mCode = in1->mCode;
  const bool amplitudes = mKind == eMixerMul || mKind == eMixerAmul;
  if (in1->mZeroFrame || (amplitudes && in2->mZeroFrame)) {
    out.mZeroFrame = true;
    return false;
  }
  out.mZeroFrame = false;
  // Packed complex spectra become amplitude/phase spectra in the mixer's own frames.
  const auto toPolar = [this, &out](DataFrame& work, const DataFrame*& frame, bool first) {
    switch (encodingOf(*frame)) {
      case eAMPPHASE_REP:
        break;
      case eCOMPLEX_REP: {
        DataFrame& w = ownCopy(work, frame);
        // The packed spectrum fills all but the last two floats; its N/2 + 1 amplitude/phase
        // pairs fill them all.
        if (w.mBD.size() >= 2) {
          libfft::carpactopol(w.mBD.elbegin(), w.mBD.elend() - 2, w.mBD.elbegin());
        }
        w.mCode = withEncoding(w.mCode, eAMPPHASE_REP);
        if (first) out.mCode = withEncoding(out.mCode, eAMPPHASE_REP);
        break;
      }
      case eAMPFREQ_REP:
      case eAMPFREQPHASE_REP:
        if (mKind != eMixerAmul) mixerError("mixer:nomuladdwithampfrequ");
        break;
      default:
        mixerError("mixer:badffttype");
    }
  };
  toPolar(mWork1, in1, true);
  toPolar(mWork2, in2, false);
  return true;
}

void SpectralMixer::updateParameters(const DataFrame& in1) {
  if (model && model->paramFile != nullptr) {
    MixerModel& m = *model;
    if (frameTime < m.prevTime) m.prevTime = frameTime - 1.0;
    while (m.nextTime <= frameTime) {
      if (m.atEnd) break;
      m.advance();
      if (m.readNextBreakpoint(*this) == -1) {
        // The last line's values hold from its time to the end: the frame that passes it takes
        // them whole, not what the frames between the last two lines had reached.
        m.atEnd = true;
        m.holdLastBreakpoint();
        m.interpolate(*this);
        return;
      }
    }
    if (!m.atEnd) m.interpolate(*this);
    return;
  }
  const kelvo::KelvoVectorDC<double>& values = in1.fhead.mvAuxValues;
  const int count = std::min(static_cast<int>(rtSlots.size()), kMixerParameterCount);
  for (int i = 0; i < count; ++i) {
    const int slot = rtSlots[i];
    if (slot >= 0 && slot < values.size()) parameter(i) = static_cast<float>(values[slot]);
  }
}

int SpectralMixer::run(bool) {
  if (mInput == nullptr || mInput2 == nullptr || mOutput == nullptr) {
    throw InternalError("Module_Mixer::run::", "the mixer has no inputs or no output frame\n", -1);
  }
  const std::unique_ptr<DataFrame> held = takeHeldSecondInput();
  const DataFrame& in1 = *mInput;
  const DataFrame& in2 = held != nullptr ? *held : *mInput2;
  DataFrame& out = *mOutput;

  takeHeader(in1, out);

  // End of data: input 1 ends every mixer, input 2 only the multiplications.
  const bool multiplication = mKind == eMixerMul || mKind == eMixerAmul || mKind == eMixerPmul;
  if (in1.fhead.eof || (multiplication && in2.fhead.eof)) {
    out.fhead.eof = true;
    return -1;
  }
  out.fhead.frameSize = in1.fhead.frameSize;

  // An ended input 2 mixes as silence for as long as input 1 runs.
  const DataFrame* a = &in1;
  const DataFrame* b = in2.fhead.eof ? silence(in2) : &in2;

  bool runModel = false;
  switch (mKind) {
    case eMixerCross:
      runModel = prepareCross(in1, *b, out);
      break;
    case eMixerAdd:
      runModel = prepareAdd(a, b, out);
      break;
    case eMixerMul:
    case eMixerAmul:
    case eMixerPmul:
      runModel = prepareMul(a, b, out);
      break;
    default:
      mixerError("mixer:badmixer");
  }
  if (!runModel) return 0;

  if ((in1.mCode & ~kRepresentationMask) != 0) copyFurtherData(in1, out);

  // The bin frequencies follow the output's encoding.
  if (isFrequencyEncoding(encodingOf(out))) {
    if (!out.mFreInUse) {
      out.mFre.resize(out.mAmp.size());
      out.mFreInUse = true;
    }
  } else if (out.mFreInUse) {
    out.mFreInUse = false;
    out.mFre.resize(0);
  }

  updateParameters(in1);
  return model ? model->process(*this, *a, *b, out) : 0;
}

SpectralMixer* new_mixer(P_handle* handle, const SynthesisSettings& settings, int channel) {
  try {
    return new SpectralMixer(handle, settings, settings.mixKind, channel);
  } catch (const std::bad_alloc&) {
    mixerAllocationError();
  }
}

void mixerAllocationError() {
  fatalMessage("\n*** ERROR: %s\n", getMessage("zuzoror:modallocerror"));
}

void printParameterText(const char* key) {
  printMessage("%s", parameterLineFormat(getMessage(key)).c_str());
}

}  // namespace trv_2_99_115
