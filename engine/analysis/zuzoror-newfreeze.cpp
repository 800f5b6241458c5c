// The new freeze analysis: freeze points inserted into a running analysis, with bin frequencies
// drawn along their recent time paths.
#include "engine/analysis/zuzoror-newfreeze.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/analysis/analysis_module_factory.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/ana_frame.h"
#include "engine/util/number_text.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

bool nfreezeDirectText(const std::string& text) {
  return text.find_first_not_of("0123456789.,-e") == std::string::npos;
}

bool nfreezeNumberStart(int c) {
  return std::isdigit(c) != 0 || c == '.' || c == '-';
}

// The transient marks of a frame (empty when it has none).
kelvo::KelvoVectorDC<std::uint8_t>* nfreezeMarks(DataFrame& frame) {
  auto* ana = dynamic_cast<AnaFrame*>(&frame);
  return ana != nullptr && ana->mvTransMark.size() > 0 ? &ana->mvTransMark : nullptr;
}

const ExtendedHeaderInfo& nfreezeExt(const DataFrame& frame, const char* location) {
  if (!frame.fhead.hasExt) frame.fhead.throwError(location, kNoExtendedHeaderInfo);
  return frame.fhead.extInfo;
}

}  // namespace

NFreeze::~NFreeze() {
  for (FrameDescr* f : delayQueue) delete f;
  delayQueue.clear();
}

void NFreeze::readFreezePoints(const std::string& parameters) {
  if (nfreezeDirectText(parameters)) {
    std::string text = parameters;
    // Each value is one finite number written whole up to its comma (or the end of the text).
    const auto number = [&](const std::string& piece) {
      double v = 0.0;
      const char* end = piece.data() + piece.size();
      if (!readWholeDecimal(piece.data(), end, &v)) {
        fatalMessage(getMessage("zuzoror-newfreeze:paramsstrerr"), parameters.c_str());
      }
      // Beyond the float range a time is infinite: a hold of it is refused below.
      return std::fabs(v) <= FLT_MAX ? static_cast<float>(v) : std::copysign(HUGE_VALF, v);
    };
    const auto piece = [&]() {
      const std::size_t comma = text.find(',');
      if (comma == std::string::npos) {
        fatalMessage(getMessage("zuzoror-newfreeze:paramsstrerr"), parameters.c_str());
      }
      const float v = number(text.substr(0, comma));
      text.erase(0, comma + 1);
      return v;
    };
    while (!text.empty()) {
      startTimes.push_back(piece());
      durations.push_back(piece());
      if (text.find(',') != std::string::npos) {
        statLens.push_back(piece());
      } else {
        if (text.empty() || !nfreezeNumberStart(static_cast<unsigned char>(text[0]))) {
          fatalMessage(getMessage("zuzoror-newfreeze:paramsstrerr"), parameters.c_str());
        }
        statLens.push_back(number(text));
        text.clear();
      }
      if (!text.empty() && text[0] == 'e') {
        simpleEnd = true;
        text.clear();
      }
    }
  } else {
    // The file is read as every text parameter file is: its numbers read whole, in points of a
    // start time, a duration and a statistics length (a point may go on over lines). The word e
    // after the last point, the file's last word, asks for the simple end; any other word is
    // refused, naming its line.
    const ParamFilePtr file(openParamFile(parameters.c_str(), false));
    int endLine = 0;  // the line of the end marker
    std::vector<float> values;
    const int lastLine = forEachParamWord(file.get(), [&](const char*& cursor, int lineNumber) {
      if (endLine != 0) {
        fatalMessage(getMessage("zuzoror-newfreeze:endnotlast"), parameters.c_str(), lineNumber,
                     endLine);
      }
      if (cursor[0] == 'e' && (cursor[1] == ' ' || cursor[1] == '\0') && values.size() % 3 == 0 &&
          !values.empty()) {
        endLine = lineNumber;
        ++cursor;
        return;
      }
      float v = 0.0f;
      scanParam(&cursor, &v, kScanFloat, true);
      values.push_back(v);
    });
    // A file without a point would run as if no freeze were asked, without a word.
    if (values.empty()) fatalMessage(getMessage("zuzoror-newfreeze:nopoint"), parameters.c_str());
    if (values.size() % 3 != 0) {
      fatalMessage(getMessage("zuzoror-newfreeze:paramsfileerr"), parameters.c_str(), lastLine);
    }
    for (std::size_t i = 0; i < values.size(); i += 3) {
      startTimes.push_back(values[i]);
      durations.push_back(values[i + 1]);
      statLens.push_back(values[i + 2]);
    }
    simpleEnd = endLine != 0;
  }
  const struct {
    const std::deque<float>& values;
    const char* name;
  } lists[] = {{startTimes, "starttime"}, {durations, "duration"}, {statLens, "statlen"}};
  for (const auto& list : lists) {
    if (!list.values.empty() && *std::min_element(list.values.begin(), list.values.end()) < 0.0f) {
      fatalMessage(getMessage("zuzoror-newfreeze:paramnegative"), list.name, parameters.c_str());
    }
  }
  // The holds add their durations to the sound: bounded, so that a mistyped duration cannot
  // write for hours or without end.
  double held = 0.0;
  for (const float d : durations) held += d;
  if (!(held <= kMaxAddedSeconds)) {
    fatalMessage(getMessage("zuzoror-newfreeze:holdbound"), parameters.c_str(), held,
                 kMaxAddedSeconds);
  }
}

void NFreeze::init(AnalysisSettings& settings) {
  Freeze::init(settings);
  simpleEnd = false;
  const ReaderSettings& r = module->mHandle->reader;
  readFreezePoints(module->mTrack == 0 ? r.newfreezeText : r.newfreezeText2);
  nframes = kRingLength;
  freqTable.resize(nbins, kRingLength);
  ringTimes.fill(0.0f);
  ringCount = 0;
  statStart = 0;
  tailTotal = 0.0f;
  lastStep = 0.0;
  heldTime = 0.0;
  holdLeft = 0.0;
  lastInputTime = 0.0;
}

void NFreeze::appendCopy(const DataFrame& out, int result) {
  auto* copy = new FrameDescr(out, result);
  try {
    delayQueue.push_back(copy);
  } catch (...) {
    delete copy;
    throw;
  }
}

int NFreeze::takeHead(DataFrame& out, bool remove) {
  FrameDescr* head = delayQueue.front();
  out.assignTo(*head);
  // The frame keeps its own place on the output's time line, moved on by the time the holds
  // before it added: the sound grows by the held durations, whatever frames the end of the input
  // gives (a memory input ends with one frame more than a file).
  out.fhead.vSegEndTime = head->fhead.vSegEndTime + heldTime;
  const int result = head->resultCode;
  lastStep = out.fhead.frameStep;
  if (remove) {
    delayQueue.pop_front();
    delete head;
  }
  return result;
}

int NFreeze::freezeFrame(DataFrame& out, double tv, int result) {
  if (frameCount == 0) {
    statStart = std::max(0, ringCount - kRingLength);
    const int entries = std::min(ringCount - 1, kRingLength);
    for (int k = 0, r = ringCount - 1; k < entries; ++k, --r) {
      if (statLens.front() <= tv - ringTimes[static_cast<std::size_t>(r % kRingLength)]) {
        statStart = r;
        break;
      }
    }
    // Entry 0 holds the analysis's first frame, whose bin frequencies were estimated against no
    // earlier phase and measure nothing; a freeze always has a later entry to draw from.
    if (ringCount > 1) statStart = std::max(statStart, 1);
    // A positive duration holds at least a sample.
    holdLeft =
        std::max(1.0, std::nearbyint(static_cast<double>(durations.front()) * module->sampleRate));
  }
  ++frameCount;
  result = takeHead(out, false);
  // The hold is counted in output samples, in double precision, and its last frame steps only
  // as far as the hold still reaches: the sound grows by the duration asked, to the sample, also
  // for holds of an hour.
  const double step = std::min(out.fhead.frameStep, holdLeft);
  out.fhead.frameStep = step;
  out.fhead.vSegEndTime = step / module->sampleRate + lastTime;
  heldTime += step / module->sampleRate;
  holdLeft -= step;
  durations.front() = holdLeft > 0.0 ? static_cast<float>(holdLeft / module->sampleRate) : 0.0f;
  if (out.fhead.lastBeforeEof && durations.front() > 0.0f) {
    out.fhead.lastBeforeEof = false;
    out.fhead.frameSize = nfreezeExt(out, "NFreeze::run_analysis in freeze").windowSize;
  }

  const bool full = fullPeakData();
  const auto& codes = out.mvPhSyncOffset;
  const bool hasCodes = full && codes.size() >= nbins;
  auto* marks = full ? nfreezeMarks(out) : nullptr;
  const auto marked = [&](int b) { return marks != nullptr && b < marks->size() && (*marks)[b]; };
  if (full) {
    nfreezeExt(out, "NFreeze::run_analysis");
    // Phase repair: every bin of a peak region takes the phase of its centre.
    if (hasCodes) {
      int b = 1;
      while (b < nbins) {
        while (b < nbins && marked(b)) ++b;
        int c = b;
        while (c < nbins && codes[c] > 0) ++c;
        if (c >= nbins) break;
        if (codes[c] < 0) {
          fatalMessage(getMessage("zuzoror-newfreeze:codingerror"), c,
                       static_cast<double>(out.mPha[c]));
        }
        const float phase = out.mPha[c];
        for (int j = b; j < c; ++j) out.mPha[j] = phase;
        int j = c + 1;
        for (; j < nbins && codes[j] < 0; ++j) out.mPha[j] = phase;
        b = j;
      }
    }
  }

  if (out.mFre.size() < nbins) out.mFre.resize(nbins);
  const int n = (ringCount - 1) - statStart;
  const bool preserve = mPreserveTrans;
  if (n < 2) {
    const int column = statStart % kRingLength;
    for (int i = 0; i < nbins; ++i) {
      if (full && preserve) {
        if (marks != nullptr && i < marks->size()) (*marks)[i] = 0;
        if (hasCodes && codes[i] != 0) continue;
      }
      out.mFre[i] = freqTable(i, column);
    }
  } else {
    const double span = static_cast<double>(n - 1) - 1e-8;
    for (int i = 0; i < nbins; ++i) {
      if (full) {
        if (marks != nullptr && i < marks->size()) (*marks)[i] = 0;
        if (hasCodes && codes[i] != 0) continue;
      }
      const float u = static_cast<float>(rng.next()) * rngScale;
      const double p = u * span + statStart;
      const int k = static_cast<int>(p);
      const double f = p - k;
      out.mFre[i] = static_cast<float>(freqTable(i, k % kRingLength) * (1.0 - f) +
                                       freqTable(i, (k + 1) % kRingLength) * f);
    }
  }
  if (durations.front() <= 0.0f) {
    startTimes.pop_front();
    durations.pop_front();
    statLens.pop_front();
    frameCount = 0;
    inFreeze = false;
  } else {
    result = 3;
    inFreeze = true;
  }
  return result;
}

void NFreeze::enterRing(DataFrame& out, double tv) {
  const int q = ((ringCount - 1) % kRingLength + kRingLength) % kRingLength;
  const int c = ringCount % kRingLength;
  ++ringCount;
  if (out.fhead.eof) return;
  ringTimes[static_cast<std::size_t>(c)] = static_cast<float>(tv);
  const int available = std::min(nbins, out.mFre.size());
  if (!fullPeakData()) {
    for (int i = 0; i < available; ++i) freqTable(i, c) = out.mFre[i];
    return;
  }
  const auto& codes = out.mvPhSyncOffset;
  const bool hasCodes = codes.size() >= nbins;
  auto* marks = nfreezeMarks(out);
  int b = 1;
  while (b < nbins) {
    if (marks != nullptr && b < marks->size() && (*marks)[b]) {
      if (!mPreserveTrans) fatalMessage("%s", getMessage("zuzoror-newfreeze:codingerror2"));
      freqTable(b, c) = module->firstFrame ? static_cast<float>(b) * mSpecDef : freqTable(b, q);
      ++b;
      continue;
    }
    const int start = b;
    int next = b + 1;
    float value = b < available ? out.mFre[b] : 0.0f;
    if (hasCodes) {
      int centre = b;
      while (centre < nbins && codes[centre] > 0) ++centre;
      if (centre >= nbins) break;  // a region without its centre: nothing more to enter
      if (codes[centre] != 0) {
        fatalMessage(getMessage("zuzoror-newfreeze:codingerror3"), centre,
                     static_cast<int>(codes[centre]));
      }
      value = centre < available ? out.mFre[centre] : 0.0f;
      next = centre + 1;
      while (next < nbins && codes[next] < 0) ++next;
    }
    for (int j = start; j <= std::min(next, nbins - 1); ++j) freqTable(j, c) = value;
    b = next;
  }
}

int NFreeze::run_analysis(DataFrame* in, DataFrame* outFrame) {
  int result = 1;
  bool got = false;
  if (!inFreeze) {
    result = Fft::run_analysis(in, outFrame);
    if (result == 4 || result == 2) return result;
    got = true;
    if (result == -1 && delayQueue.empty()) {
      // A hold whose start the sound never reached would be dropped without a word; a sound
      // that ended early because an interrupt or a stop ended the run holds no such fault.
      const P_handle* h = module->mHandle;
      if (h != nullptr && (h->interrupted() || h->stopRequest.load())) return -1;
      for (std::size_t i = 0; i < startTimes.size(); ++i) {
        if (durations[i] > 0.0f) {
          fatalMessage(getMessage("zuzoror-newfreeze:pastend"), static_cast<double>(startTimes[i]),
                       static_cast<double>(durations[i]), lastInputTime);
        }
      }
      return -1;
    }
  }
  DataFrame& out = *outFrame;
  const DataFrame& considered = delayQueue.empty() ? out : *delayQueue.front();
  double t = considered.fhead.inSegEndTime;
  if (considered.fhead.lastBeforeEof) {
    const ExtendedHeaderInfo& ext = nfreezeExt(considered, "NFreeze::run_analysis");
    t = std::min(t, t + (considered.fhead.frameSize - (ext.windowSize - 1) * 0.5) /
                            considered.fhead.sampleRate);
  }
  lastInputTime = std::max(lastInputTime, t);
  const double tv = considered.fhead.vSegEndTime;
  const bool applies = startTimes.empty() || (ringCount > 1 && startTimes.front() <= t);

  if (applies) {
    if (got && !out.fhead.eof) appendCopy(out, result);
    if (durations.empty() || durations.front() <= 0.0f) {
      inFreeze = false;
      if (delayQueue.empty() || (startTimes.empty() && simpleEnd)) {
        std::fill(out.mBD.elbegin(), out.mBD.elend(), 0.0f);
        out.mZeroFrame = true;
        // The silence continues the output's time line, which the freezes have moved ahead of
        // the input's: with the input's own time the next output block would run backwards.
        out.fhead.vSegEndTime = out.fhead.frameStep / out.fhead.sampleRate + lastTime;
        tailTotal = static_cast<float>(tailTotal + lastStep);
        const bool tailGoesOn =
            simpleEnd && tailTotal <= nfreezeExt(out, "NFreeze::run_analysis").windowSize * 0.5;
        if (!tailGoesOn) out.fhead.eof = true;
      } else {
        result = takeHead(out, true);
      }
    } else {
      result = freezeFrame(out, tv, result);
    }
  } else {
    if (!delayQueue.empty()) {
      if (got && !out.fhead.eof) appendCopy(out, result);
      result = takeHead(out, true);
    }
    enterRing(out, tv);
    inFreeze = false;
  }
  lastTime = out.fhead.vSegEndTime;
  return result;
}

void NFreeze::print_params(Module_Zuzororur* host) {
  Fft::print_params(host);
  printMessage("\n%s\n", getMessage("zuzoror-newfreeze:moduletype"));
  for (std::size_t i = 0; i < startTimes.size(); ++i) {
    printParameter(getMessage("zuzoror-newfreeze:freezepoint"), static_cast<double>(startTimes[i]),
                   static_cast<double>(durations[i]), static_cast<double>(statLens[i]));
  }
  printParameter("%s", getMessage(simpleEnd ? "zuzoror-newfreeze:freezesimpleend"
                                            : "zuzoror-newfreeze:freezenaturalend"));
}

Module* new_newfreeze(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  return newAnalysisModule<NFreeze>(
      *settings, handle, channel, inputIndex, kNewFreezeAnalysisModuleKind,
      {"new_newfreeze", "NEW FREEZE analysis module", "run_newfreeze"});
}

}  // namespace trv_2_99_115
