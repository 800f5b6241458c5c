/*
 * Moves a frame through a filter and settles which parameters are in force when run_ad sees it.
 * run fills the output's header and side vectors, converts the spectrum, takes the frame time and,
 * when a parameter file is in use, calls advanceParams before run_ad. connect must come first,
 * since it makes the output frame, and fct_init must load the first parameters before
 * advanceParams is used. Reading forward fills posIndex, and going back in time searches it.
 */
#include "engine/filters/filtre.h"

#include <algorithm>
#include <cmath>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"
#include "engine/graph/connexion.h"
#include "engine/util/util.h"
#include "fft/libfft.h"

namespace trv_2_99_115 {

namespace {

// Time before every parameter frame: -2^62.
constexpr double kFiltreBeforeAll = -4611686018427387904.0;

[[noreturn]] void missingParameterStep(const char* key) {
  throw InternalError("Module_Filtre::", formatString("%s\n", key), -1);
}

}  // namespace

Module_Filtre::Module_Filtre(const char* name, bool goBack, P_handle* handle, bool extra,
                             bool transp, int channel, int inputIndex, int kindCode)
    : Module(handle, kindCode, channel, inputIndex),
      mayGoBack(goBack),
      extrapolate(extra),
      transparent(transp) {
  mSex = eBi;
  mFormat = kModuleFormat;
  if (name != nullptr) {
    paramFileName = name;
    hasParamFile = true;
    paramFile = openParamFile(name, false);
    // A pipe cannot be repositioned, so frame times that go back are fatal for it in
    // advanceParams.
    seekable = paramFile != nullptr && !isPipe(paramFile);
    paramEof = false;
  }
}

Module_Filtre::~Module_Filtre() {
  if (hasParamFile && paramFile != nullptr) std::fclose(paramFile);
  paramFile = nullptr;
}

void printFilterText(const char* key) {
  printMessage("%s", parameterLineFormat(getMessage(key)).c_str());
}

void Module_Filtre::printInfo() {
  if (!paramFileName.empty()) printParameter(getMessage("filtre:paramfile"), paramName());
  printParameter(getMessage("filtre:spectrum"), nBins);
  printParameter(getMessage("filtre:def"), static_cast<double>(binWidth));
}

DataFrame* Module_Filtre::connect(DataFrame* in) {
  if (in == nullptr) throw InternalError("Module_Filtre::connect::", "no input frame\n", -1);
  DataFrame* out = new_dataframe(in->mLimit, 0, true);
  delete mOutput;
  mOutput = out;
  out->mWriter = this;
  out->mWriterKind = mKind;
  mSex = eBi;
  Module::connect(in);
  // mLimit counts two values per bin, Nyquist included: 1026 gives 513 bins and, at 44100 Hz, a
  // width of 44100 / 1024, about 43.07 Hz.
  nBins = in->mLimit / 2;
  sampleRate = in->fhead.sampleRate;
  binWidth = static_cast<float>(sampleRate / (in->mLimit - 2));
  nyquist = sampleRate * 0.5;
  return mInput;
}

int Module_Filtre::fct_read() {
  missingParameterStep("filtre:fct_read");
}
int Module_Filtre::fct_copy() {
  missingParameterStep("filtre:fct_copy");
}
int Module_Filtre::fct_interpol() {
  missingParameterStep("filtre:fct_interpol");
}

bool Module_Filtre::do_fseek(long pos, double /*time*/) {
  if (paramFile != nullptr) return std::fseek(paramFile, pos, SEEK_SET) == 0;
  // An SDIF source restarts from its first selected frame, or goes to the frame that begins at
  // `pos` through its frame directory (an unknown position raises the SDIF layer's error).
  if (pos < 1) return paramEntity.Rewind();
  Dorsa::SDIFEntity::FRIterator at = paramEntity.begin();
  at.GotoPos(pos);
  return true;
}

long Module_Filtre::do_ftell() {
  return paramFile != nullptr ? std::ftell(paramFile) : 0;
}

void Module_Filtre::add_index(long pos, double time) {
  if (paramFile == nullptr) return;
  // Times must not fall along the index, because advanceParams searches it from the end. Frames
  // read again after a step back are left out when older than the last entry.
  if (posIndex.empty() || time >= posIndex.back().time) posIndex.push_back({pos, time});
}

int Module_Filtre::fct_init() {
  const bool first = posIndex.empty() && seekable && mayGoBack;
  long pos = -1;
  if (first && !sdifParams) pos = do_ftell();
  curParamTime = kFiltreBeforeAll;
  if (fct_read() == -1) {
    throw ParameterFileError("Module_Filtre::fct_init",
                             formatString(getMessage("filtre:fileempty"), paramName()), -1);
  }
  if (first && !sdifParams) add_index(pos, nextParamTime);
  firstParamTime = nextParamTime;
  if (nextParamTime > 0.0) {
    // The first parameter frame holds from the beginning of time.
    fct_copy();
    // Set again because fct_copy moves it to the frame's own time. No second frame is read here,
    // so a first frame at 0.5 fills both slots until curTime reaches 0.5.
    curParamTime = kFiltreBeforeAll;
  } else {
    fct_copy();
    if (first) {
      const long p = do_ftell();
      fct_read();
      if (!sdifParams) add_index(p, nextParamTime);
    } else {
      fct_read();
    }
  }
  return 1;
}

bool Module_Filtre::advanceParams() {
  double t = curTime;
  if (!(t > 0.0)) curParamTime = t;
  // Negative frame times count as 0 here, so a frame at -0.01 is still filtered when the
  // parameters begin at 0.
  if (!extrapolate && std::fmax(t, 0.0) < firstParamTime) return false;
  if (t < curParamTime) {
    if (!seekable || !mayGoBack) {
      fatalMessage(getMessage("filtre:cantseek"), paramName());
    }
    if (sdifParams) {
      do_fseek(0, t);
      fct_init();
    } else {
      const PosIndexEntry* found = nullptr;
      // Finds the latest entry not after t. With entries at 0, 1, 2 and 3 and t = 1.4 the source
      // goes back to 1 and fct_read puts that frame in the next slot; the loop below then promotes
      // it and reads 2, leaving t between the two.
      for (auto it = posIndex.rbegin(); it != posIndex.rend(); ++it) {
        if (it->time <= t) {
          found = &*it;
          break;
        }
      }
      if (found == nullptr) {
        do_fseek(0, t);
        fct_init();
      } else {
        const PosIndexEntry entry = *found;
        do_fseek(entry.pos, entry.time);
        curParamTime = entry.time;
        fct_read();
      }
    }
    paramEof = false;
    t = curTime;
  }
  while (t >= nextParamTime && !paramEof) {
    fct_copy();
    long pos = -1;
    if (!paramEof && seekable && mayGoBack && !sdifParams) pos = do_ftell();
    const int r = fct_read();
    if (r == -1) {
      paramEof = true;
      if (extrapolate) {
        // The last frame is now the current one. A next time one second ahead keeps the span
        // positive for fct_interpol; later passes skip the loop and the interpolation and keep the
        // parameters computed here.
        nextParamTime = curTime + 1.0;
        fct_interpol();
      }
      break;
    }
    if (seekable && mayGoBack) add_index(pos, nextParamTime);
  }
  if (!paramEof) {
    fct_interpol();
    return true;
  }
  return extrapolate;
}

void Module_Filtre::takeFrameTime(const DataFrame& in, const char* location) {
  curTime = in.fhead.inSegEndTime;
  if (!in.fhead.hasExt) in.fhead.throwError(location, kNoExtendedHeaderInfo);
  ampNorm = in.fhead.extInfo.mNormFact;
  const int windowSize = in.fhead.extInfo.windowSize;
  // The window is centred on curTime: at 44100 Hz, time 1.0 and 1025 samples it starts at 44100 -
  // 512 = 43588.
  frameStartSample = std::llrint(sampleRate * curTime + (windowSize - 1) * -0.5);
}

int Module_Filtre::run(bool /*newInput*/) {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  // The cast copies only the FrameHeader part; the extension follows separately, when the output
  // has one.
  static_cast<FrameHeader&>(out.fhead) = in.fhead;
  if (out.fhead.hasExt) out.fhead.extInfo = in.fhead.extInfo;
  if (out.fhead.eof) {
    if (mPublishedHeader != nullptr) mPublishedHeader->origTimes.resize(0);
    return -1;
  }
  if (in.mFreInUse) {
    if (!out.mFreInUse) {
      out.mFre.resize(out.mAmp.size());
      std::fill(out.mFre.elbegin(), out.mFre.elend(), 0.0f);
      out.mFreInUse = true;
    }
    // The input receives the output's old buffer in exchange, so its frequencies must not be read
    // after this. The output is given storage first so that the input gets a buffer of full size.
    out.mFre.swap(in.mFre);
  }
  out.mLimit = in.mLimit;
  out.mWriterKind = in.mWriterKind;
  out.mCode = in.mCode;
  if (out.mBD.size() != in.mBD.size()) out.resize(in.mBD.size(), true);
  out.mvPhSyncOffset.swap(in.mvPhSyncOffset);
  out.mvPhSyncChanOffset.swap(in.mvPhSyncChanOffset);
  out.mvPhRestart.swap(in.mvPhRestart);
  out.mvIsSin.swap(in.mvIsSin);
  // Keeps the form the spectrum arrived in; the conversions below update out.mCode but not this.
  spectrumKind = in.mCode & kRepresentationMask;

  const int size = in.mBD.size();
  // Kind 523 works on complex values, the other kinds on amplitudes. Conversion overwrites the
  // input's own buffer, so run_ad finds the converted values in mInput->mBD.
  if (mKind == 523) {
    if (spectrumKind == eAMPPHASE_REP) {
      libfft::poltocarpac(in.mBD.elbegin(), in.mBD.elbegin() + size, in.mBD.elbegin());
      out.mCode = (out.mCode & ~kRepresentationMask) | eCOMPLEX_REP;
    } else if (spectrumKind == eAMPFREQ_REP || spectrumKind == eAMPFREQPHASE_REP) {
      fatalMessage("\n*** ERROR: %s\n", getMessage("filtre:fshiftnophase"));
    } else if (spectrumKind != eCOMPLEX_REP) {
      fatalMessage("\n*** ERROR: %s\n", getMessage("filtre:badffttype"));
    }
  } else {
    if (spectrumKind == eCOMPLEX_REP) {
      libfft::carpactopol(in.mBD.elbegin(), in.mBD.elbegin() + size - 2, in.mBD.elbegin());
      out.mCode = (out.mCode & ~kRepresentationMask) | eAMPPHASE_REP;
    } else if (spectrumKind == eAMPFREQ_REP || spectrumKind == eAMPFREQPHASE_REP) {
      if (!phaseOptional && warnNoPhase) {
        printMessage(getMessage("filtre:nophase"), moduleKindName(mKind));
        warnNoPhase = false;
      }
      phaseOptional = true;
    } else if (spectrumKind != eAMPPHASE_REP) {
      fatalMessage("\n*** ERROR: %s\n", getMessage("filtre:badffttype"));
    }
  }
  if (mPublishedHeader != nullptr) *mPublishedHeader = out.fhead;
  takeFrameTime(in, "Module_Filtre::run");
  // Without a parameter file the frame goes straight to run_ad.
  if (hasParamFile && useParamFrames && !advanceParams()) {
    // Outside the parameters' span without extrapolation the frame is not filtered: it passes
    // as it came, rather than leaving the previous frame's data in the output.
    std::copy(in.mBD.elbegin(), in.mBD.elend(), out.mBD.elbegin());
    return 0;
  }
  run_ad();
  return 0;
}

}  // namespace trv_2_99_115
