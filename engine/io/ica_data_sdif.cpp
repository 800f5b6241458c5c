// The SDIF side of the analysis-data input: the leader's set-up (selections, header frames,
// stream map, stored analysis settings, first frames, end of the data) and the collection of one
// frame per channel in every pass.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "engine/core/brkpoint.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_window.h"
#include "engine/io/ica_data.h"
#include "engine/util/util.h"
#include "sdif/file.h"
#include "sdif/selection.h"
#include "sdif/signature.h"

namespace trv_2_99_115 {

namespace {

// Channel frames hold at most this many: more is a file this engine did not write.
constexpr int kDataMaxChannels = 1024;

[[noreturn]] void sdifSetupFatal(const char* key, const std::string& path) {
  fatalMessage("%s", formatString(getMessage(key), path.c_str()).c_str());
}

bool dataEntryHas(const Dorsa::SDIFEntity::FRIterator& it, SdifSignature frame,
                  SdifSignature matrix) {
  return it.GetSignature() == frame && it.MatrixExists(matrix);
}

// The transposition a full-frame file leaves to the run that reads it: the frames were
// analysed for it but not transposed, so the reading run ends its chains with a transposing
// resampler, with the pitch modulation's lowest rate and largest depth, and the range of the
// summed transposition curves, which becomes the second curve (its low end at 0 s, its high end
// at 1 s) while the first curve is emptied to a single 0. Values that are no numbers are
// refused: they would reach the resampler as factors.
void dataSdifReadTransposition(const Dorsa::SDIFMatrix& g, P_handle& h, const std::string& path) {
  double v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = g.GetDouble(0, 13 + i);
    if (!std::isfinite(v[i])) sdifSetupFatal("ica-data:unsupportedsdiffile", path);
  }
  h.reader.transpositionGiven = true;
  h.reader.transpositionOn = true;
  HandleVector<double>& pitch = h.synthesis.trmdlp;
  if (pitch.size() > 3) {
    pitch[0] = v[0];
    pitch[3] = v[1];
  }
  BPF& first = (*h.bpfSet.table)[eTranspose];
  first.clear();
  first.push_back({0.0, 0.0});
  BPF& second = (*h.bpfSet.table)[eTransposeNc];
  second.clear();
  second.push_back({0.0, v[2]});
  second.push_back({1.0, v[3]});
}

// Frames transposed in the spectral domain need no resampler: a transposition of the reading
// command line alone (no -H rate, no -transnc curve) is not applied to them a second time.
void dataSdifSpectralTransposition(P_handle& h) {
  ReaderSettings& r = h.reader;
  if (r.mTransposeMode != 2 || !r.transpositionOn || r.newSampleRateGiven) return;
  BPF& second = (*h.bpfSet.table)[eTransposeNc];
  if (second.size() == 1 && second.getValue(0.0, true) == 0.0) r.transpositionOn = false;
}

// Channel frames lie at finite times from 0 on, later in each stream than the one before: a
// time outside that would make the synthesis step over an unbounded or backward stretch.
// Walks the frame directory, which holds every frame's time, before any frame is used.
// The header gives the frames each channel wrote (-1 when the file was written through a pipe):
// a channel frame whose frame or matrix signature is damaged is passed over by the selection, so
// a stream that holds fewer is refused, rather than read short with its channels out of step.
// Stored spectra name a stream that ends before the others where its frames stop, as they are
// read (`untilLast` false); full frames read on without it, so they are refused here.
void checkDataSdifTimes(Dorsa::SDIFEntity& e, SdifSignature channelSig, SdifSignature igbf,
                        double sampleRate, long long framesPerChannel, bool untilLast,
                        const std::string& path) {
  std::map<unsigned, double> last;
  std::map<unsigned, long long> counts;
  for (Dorsa::SDIFEntity::FRIterator it = e.begin(); !it.IsAtEnd(); ++it) {
    // A channel frame holds its frame information and its spectrum, each under the signature it
    // was written with.
    for (const SdifSignature wanted : {igbf, channelSig}) {
      if (it.GetSignature() == channelSig && !it.MatrixExists(wanted)) {
        fatalMessage("%s", formatString(getMessage("ica-data:framewithout"), path.c_str(),
                                        it.GetTime(), static_cast<long long>(it.GetPos()),
                                        SdifSignatureToString(wanted).c_str())
                               .c_str());
      }
    }
    if (!dataEntryHas(it, channelSig, igbf)) continue;
    ++counts[it.GetStreamID()];
    const double t = it.GetTime();
    const auto before = last.find(it.GetStreamID());
    const double previous = before != last.end() ? before->second : 0.0;
    if (!std::isfinite(t) || t < 0.0 || t * sampleRate >= kDataUnsetTime) {
      fatalMessage("%s", formatString(getMessage("ica-data:badframetime"), path.c_str(), t,
                                      static_cast<long long>(it.GetPos()))
                             .c_str());
    }
    if (before != last.end() && !(t > previous)) {
      fatalMessage("%s", formatString(getMessage("ica-data:framesnotincreasing"), path.c_str(), t,
                                      static_cast<long long>(it.GetPos()), previous)
                             .c_str());
    }
    last[it.GetStreamID()] = t;
  }
  if (framesPerChannel < 0) return;
  double latest = 0.0;
  for (const auto& [stream, t] : last) latest = std::max(latest, t);
  for (const auto& [stream, count] : counts) {
    if (count != framesPerChannel && (untilLast || last[stream] == latest)) {
      fatalMessage("%s", formatString(getMessage("ica-data:framecount"), path.c_str(), stream,
                                      count, framesPerChannel)
                             .c_str());
    }
  }
}

void takeDataWindow(Dorsa::SDIFEntity& e, AnalysisSettings& a, const std::string& path) {
  std::string recorded;
  for (int i = 0; i < e.GetNbNVT() && recorded.empty(); ++i)
    e.GetNVT(i).GetValue("Window", recorded);
  const char* name = windowTypeName(windowTypeFromName(recorded.c_str()));
  if (name == nullptr) {
    if (!a.windowGiven) {
      printMessage(getMessage("ica-data:windowassumed"), path.c_str(), a.windowName.c_str());
    }
  } else if (!a.windowGiven) {
    a.windowName = name;
  } else if (a.windowName != name) {
    printMessage(getMessage("ica-data:windowdiffers"), path.c_str(), name, a.windowName.c_str());
  }
}

}  // namespace

// A frame of the data holds numbers where the input reads them: a matrix of text or bytes in
// their place is refused with its time.
void checkDataSdifMatrixTypes(const Dorsa::SDIFFrame& f, const std::string& path) {
  for (int i = 0; i < f.GetNbMatrix(); ++i) {
    const Dorsa::SDIFMatrix& matrix = f.GetMatrix(i);
    const int type = static_cast<int>(matrix.GetType());
    const int kind = type >> 8;  // 0 floating point, 1 signed and 2 unsigned integers
    if (kind > 2) {
      fatalMessage("%s", formatString(getMessage("ica-data:badmatrixtype"), path.c_str(),
                                      static_cast<double>(f.GetTime()),
                                      SdifSignatureToString(matrix.GetSignature()).c_str(), type)
                             .c_str());
    }
  }
}

void setUpDataSdif(Module_Canal_Data& m, AnalysisDataReader& r, P_handle& h, AnalysisSettings& a,
                   int track) {
  Dorsa::SDIFEntity& e = r.entity;
  const std::string& path = r.fileName;
  // 1. Frame selection.
  Dorsa::SelectionSet<unsigned int> frames;
  for (const char* s : {"IGBG", "1GB7", "1GB5", "1GB4", "1GB3", "XIG7", "XICP"}) {
    frames.insert(SdifStringToSignature(s));
  }
  e.RestrictFrameSelection(frames);
  // 2. Streams selected in the file name.
  Dorsa::SelectionSet<unsigned int> streams;
  e.GetStreamSelection(streams);
  // 3. Frame directory.
  e.EnableFrameDir();
  r.dirIter = e.begin();
  // 4. Header frame.
  const SdifSignature igbg = SdifStringToSignature("IGBG");
  while (!r.dirIter.IsAtEnd() && !dataEntryHas(r.dirIter, igbg, igbg)) ++r.dirIter;
  if (r.dirIter.IsAtEnd()) sdifSetupFatal("ica-data:unsupportedsdiffile", path);
  Dorsa::SDIFFrame& header = r.dirIter.GetFrame();
  const Dorsa::SDIFMatrix& info = header.GetMatrixWithSig(igbg);
  if (info.GetNbCols() < 4) sdifSetupFatal("ica-data:unsupportedsdiffile", path);
  r.gabMode = info.GetInt(0, 0);
  r.sampleRate = info.GetDouble(0, 1);
  int channels = info.GetInt(0, 2);
  r.headerFftSize = info.GetInt(0, 3);
  // The frame count of each channel, when the writer could give it.
  const double count = info.GetNbCols() >= 5 ? info.GetDouble(0, 4) : -1.0;
  const long long framesPerChannel =
      count >= 0.0 && count <= 1e15 ? static_cast<long long>(count) : -1;  // -1 unknown
  if (!streams.empty()) {
    const int k = r.gabMode == 7 ? 1 : 0;
    channels = std::min(channels, static_cast<int>(streams.size()) - 1 - k);
  }
  // A channel count the file cannot hold is refused before buffers are made for it.
  if (channels < 1 || channels > kDataMaxChannels) {
    sdifSetupFatal("ica-data:unsupportedsdiffile", path);
  }
  r.frames.assign(static_cast<std::size_t>(channels), Dorsa::SDIFFrame());
  r.channelsInFile = channels;
  if (h.numChannels < channels) h.numChannels = channels;
  // 5. Sound name and stream map.
  std::string sound = "unknown";
  for (int i = 0; i < e.GetNbNVT(); ++i) {
    std::string value;
    if (e.GetNVT(i).GetValue("Soundfile", value)) {
      sound = value;
      break;
    }
  }
  h.input[track].nameString = sound;
  // Stored spectra are resynthesised with the window that analysed them, which the data says
  // (full frames say it among their settings, below); a -W of the reading run names another.
  if (r.gabMode != 7) takeDataWindow(e, a, path);
  if (header.MatrixExists(std::string("XS2C"))) {
    const Dorsa::SDIFMatrix& map = header.GetMatrix(std::string("XS2C"));
    if (map.GetNbRows() == channels && map.GetNbCols() >= 2) {
      std::vector<std::pair<int, unsigned>> rows;
      for (int i = 0; i < map.GetNbRows(); ++i) {
        rows.emplace_back(map.GetInt(i, 1), static_cast<unsigned>(map.GetInt(i, 0)));
      }
      std::stable_sort(rows.begin(), rows.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      for (std::size_t k = 0; k < rows.size(); ++k) {
        r.streamToChannel[rows[k].second] = static_cast<int>(k);
      }
    }
  }
  // 6. Stored analysis settings (full frames).
  if (r.gabMode == 7) {
    const SdifSignature xig7 = SdifStringToSignature("XIG7");
    while (!r.dirIter.IsAtEnd() && !dataEntryHas(r.dirIter, xig7, xig7)) ++r.dirIter;
    if (r.dirIter.IsAtEnd()) sdifSetupFatal("ica-data:unsupportedsdiffile", path);
    Dorsa::SDIFFrame& global = r.dirIter.GetFrame();
    const Dorsa::SDIFMatrix& g = global.GetMatrixWithSig(xig7);
    const int columns = g.GetNbCols();
    if (columns < 13) sdifSetupFatal("ica-data:unsupportedsdiffile", path);
    const double begin = g.GetDouble(0, 0);
    if (begin != kDataUnsetTime) {
      r.startTime = begin;
      r.startSample = dataSamplePosition(begin * r.sampleRate);
    }
    h.reader.stdpv = g.GetInt(0, 1) != 0;
    h.reader.icps = g.GetDouble(0, 2);
    h.synthesis.shape = std::min(g.GetInt(0, 3), h.synthesis.shape);
    h.reader.mlKeepVuf = g.GetInt(0, 4) != 0;
    h.reader.mlKeepVufFromFile = true;
    (track == 0 ? h.reader.mlUnlock : h.reader.mlUnlock2) = g.GetInt(0, 5) != 0;
    const double oversampling = g.GetDouble(0, 6);
    if (oversampling > 0.0 && std::isfinite(oversampling)) h.oversampling = oversampling;
    a.synthesisOfTransients = g.GetInt(0, 7) != 0;
    h.reader.mlPreserveTransients[track] = g.GetInt(0, 8) != 0;
    a.vuResidual = g.GetInt(0, 9) != 0;
    h.reader.mTransposeMode = g.GetInt(0, 10);
    const char* window = windowTypeName(g.GetInt(0, 11));
    if (window != nullptr) a.windowName = window;
    (track == 0 ? h.reader.trueEnvelope : h.reader.trueEnvelope2) = g.GetInt(0, 12) != 0;
    if (columns == 17 && g.GetInt(0, 7) == 0) {
      dataSdifReadTransposition(g, h, path);
    } else {
      dataSdifSpectralTransposition(h);
    }
    if (global.MatrixExists(std::string("XICP"))) {
      const Dorsa::SDIFMatrix& list = global.GetMatrix(std::string("XICP"));
      h.synthesis.icpsChannels.resize(static_cast<std::size_t>(list.GetNbRows()));
      for (int i = 0; i < list.GetNbRows(); ++i) {
        h.synthesis.icpsChannels[static_cast<std::size_t>(i)] = list.GetInt(i, 0);
      }
    } else {
      h.synthesis.icpsChannels.resize(0);
    }
  }
  // 7. Stream restriction.
  if (!streams.empty()) e.RestrictStreamSelection(streams);
  m.mGabMode = r.gabMode;
  m.mSampleRate = r.sampleRate;
  if (!(r.gabMode == 3 || r.gabMode == 4 || r.gabMode == 5 || r.gabMode == 7)) {
    fatalMessage("\n*** ERROR: %s\n",
                 formatString(getMessage("ica-data:formaterror"), path.c_str(), r.gabMode).c_str());
  }
  // 8. First frames.
  const SdifSignature channelSig = SdifStringToSignature(formatString("1GB%d", r.gabMode));
  const SdifSignature igbf = SdifStringToSignature("IGBF");
  if (!(r.sampleRate > 0.0) || !std::isfinite(r.sampleRate)) {
    sdifSetupFatal("ica-data:unsupportedsdiffile", path);
  }
  const SdifFileT* seekable = e.GetFile();
  if (seekable != nullptr && seekable->Seekable) {
    checkDataSdifTimes(e, channelSig, igbf, r.sampleRate, framesPerChannel, r.gabMode == 7, path);
    r.dirIter = e.begin();
  }
  // One frame of each of the file's channels: a file of fewer channels than the run (a mono
  // second input beside a stereo first) serves them all from its own, and reading one frame for
  // every channel of the run would have started it that many frames late.
  const bool assign = r.streamToChannel.empty();
  int remaining = channels;
  while (remaining > 0) {
    if (r.dirIter.IsAtEnd()) sdifSetupFatal("ica-data:noframes", path);
    if (dataEntryHas(r.dirIter, channelSig, igbf)) {
      const unsigned stream = r.dirIter.GetStreamID();
      if (assign) r.streamToChannel[stream] = channels - remaining;
      const auto found = r.streamToChannel.find(stream);
      if (found != r.streamToChannel.end()) {
        const int channel = found->second;
        if (channel < 0 || channel >= channels) sdifSetupFatal("ica-data:noframes", path);
        r.frames[static_cast<std::size_t>(channel)] = r.dirIter.GetFrame();
        checkDataSdifMatrixTypes(r.frames[static_cast<std::size_t>(channel)], path);
        --remaining;
      }
    }
    ++r.dirIter;
  }
  if (h.numChannels > 1) {
    for (const Dorsa::SDIFFrame& f : r.frames) {
      if (f.GetTime() != r.frames[0].GetTime()) sdifSetupFatal("ica-data:nosync", path);
    }
  }
  // 10. End of the data: the last channel frame of the file.
  const SdifFileT* file = e.GetFile();
  if (file != nullptr && file->Seekable) {
    Dorsa::SDIFEntity::FRIterator last = e.end();
    --last;
    while (!last.IsBeforeBegin() && !last.IsAtEnd() && !dataEntryHas(last, channelSig, igbf))
      --last;
    if (last.IsBeforeBegin() || last.IsAtEnd()) sdifSetupFatal("ica-data:fileerror", path);
    const double t = last.GetTime();
    Dorsa::SDIFFrame& lf = last.GetFrame();
    const Dorsa::SDIFMatrix& li = lf.GetMatrixWithSig(igbf);
    const int w = li.GetInt(0, 0);
    const int z = li.GetInt(0, 1);
    if (t != kDataUnsetTime) {
      r.endTime = t;
      r.endSample = dataSamplePosition(t * r.sampleRate);
      if (z < w) {
        r.endTime += (z - 0.5 * (w - 1)) / r.sampleRate;
        r.endSample = dataSamplePosition(r.endTime * r.sampleRate);
      }
      r.durationSamples = dataSampleSpan(r.startSample, r.endSample);
    }
    // The walk loaded another frame: the reading continues after the first frames.
    if (!r.dirIter.IsAtEnd()) r.dirIter.GotoPos(r.dirIter.GetPos());
  }
}

bool Module_Canal_Data::collectFrames() {
  AnalysisDataReader& r = *mReader;
  const SdifSignature wanted = SdifStringToSignature(formatString("1GB%d", mGabMode));
  const SdifSignature igbf = SdifStringToSignature("IGBF");
  if (mGabMode == 7) {
    for (Dorsa::SDIFFrame& f : r.frames) f.ClearData();
  }
  int missing = r.channelsInFile;
  std::vector<bool> filled(r.frames.size(), false);
  for (;;) {
    if (r.dirIter.IsAtEnd()) {
      if (missing > 0) {
        for (Dorsa::SDIFFrame& f : r.frames) f.ClearData();
        return false;
      }
      break;
    }
    if (missing == 0) break;
    if (dataEntryHas(r.dirIter, wanted, igbf)) {
      const unsigned stream = r.dirIter.GetStreamID();
      int channel = 0;
      const auto found = r.streamToChannel.find(stream);
      if (found == r.streamToChannel.end()) {
        // A stream beyond the channels the header gives would be read over channel 1's frames,
        // the sound of two streams in one channel: named instead.
        if (!r.streamToChannel.empty()) {
          fatalMessage("%s",
                       formatString(getMessage("ica-data:extrastream"), r.fileName.c_str(), stream,
                                    r.dirIter.GetTime(), static_cast<int>(r.frames.size()))
                           .c_str());
        }
        r.streamToChannel[stream] = 0;
      } else {
        channel = found->second;
      }
      if (channel < 0 || channel >= static_cast<int>(r.frames.size())) {
        fatalMessage("%s", formatString(getMessage("ica-data:nochannel"), channel + 1,
                                        static_cast<int>(r.frames.size()), r.fileName.c_str())
                               .c_str());
      }
      Dorsa::SDIFFrame& buffer = r.frames[static_cast<std::size_t>(channel)];
      if (mGabMode == 7 && buffer.GetNbMatrix() != 0) {
        r.channelsInFile -= missing;
        break;
      }
      // A channel whose frame comes again before every channel has one of this time: the
      // stream of another channel has no frame here (its frames end early or are lost).
      if (mGabMode != 7 && filled[static_cast<std::size_t>(channel)]) {
        for (std::size_t c = 0; c < filled.size(); ++c) {
          if (filled[c]) continue;
          unsigned lacking = static_cast<unsigned>(c);
          for (const auto& [id, ch] : r.streamToChannel) {
            if (ch == static_cast<int>(c)) lacking = id;
          }
          fatalMessage("%s", formatString(getMessage("ica-data:streamends"), r.fileName.c_str(),
                                          lacking, static_cast<int>(c) + 1, r.frames[0].GetTime())
                                 .c_str());
        }
      }
      buffer = r.dirIter.GetFrame();
      checkDataSdifMatrixTypes(buffer, r.fileName);
      filled[static_cast<std::size_t>(channel)] = true;
      --missing;
    }
    ++r.dirIter;
  }
  if (mGabMode != 7 && mHandle->numChannels > 1) {
    for (const Dorsa::SDIFFrame& f : r.frames) {
      if (f.GetTime() != r.frames[0].GetTime()) {
        fatalMessage("%s", formatString(getMessage("ica-data:nosync"), mFileName.c_str()).c_str());
      }
    }
  }
  return true;
}

}  // namespace trv_2_99_115
