// The analysis-data file input: construction (binary and SDIF files), print-out, run and reset.
#include "engine/io/ica_data.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/brkpoint.h"
#include "engine/core/engine_limits.h"
#include "engine/core/input_files.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/standard_streams.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/util/horloge.h"
#include "engine/util/lib-sf.h"
#include "engine/util/segdescr.h"
#include "engine/util/util.h"
#include "engine/util/window_tables.h"
#include "sdif/exceptions.h"

namespace trv_2_99_115 {

namespace {

// Reads stored analysis spectra and hands them to the synthesis as output frames, one frame per
// call of run. new_canal_data opens an SDIF file or a plain binary file, checks its sizes and
// rate, sets up windows and output frame, and leaves the first frame pending. run takes that
// pending frame first, then reads further records, works out their sample positions and time
// segments, and lets convertSpectrum write the values in the representation the output frame asks
// for. SDIF channels share one reader, whose frames channel 0 collects, so channel 0 has to run
// before the others at each time step. reset goes back to the first frame, and the end of the data
// is reported as -1.
constexpr int kDataNameLimit = 4096;

// Being noreturn, it lets callers write a check as a single if, with no path to handle after it.
[[noreturn]] void dataFatal(const char* key) {
  fatalMessage("\n*** ERROR: %s\n", getMessage(key));
}

// The message is built first and then printed through "%s", so a percent sign in the path is not
// taken for a conversion.
[[noreturn]] void dataFatalPath(const char* key, const std::string& path) {
  fatalMessage("%s", formatString(getMessage(key), path.c_str()).c_str());
}

// Whether the command line asks to stretch or transpose the input: a dilation curve with a
// factor other than 1, a transposition curve with a value other than 0, or a modulation.
bool transformationAsked(const P_handle& h) {
  // An empty curve asks for nothing, and neither does a dilation of 1 or a transposition of 0 at
  // every point. Of the modulation settings just the first value counts, and it has to be above 0.
  const auto& table = *h.bpfSet.table;
  for (const BreakPoint& p : table[eDilate])
    if (p.y != 1.0) return true;
  for (const int type : {eTranspose, eTransposeNc, eTransposeKe})
    for (const BreakPoint& p : table[type])
      if (p.y != 0.0) return true;
  const auto& p = h.synthesis.trmdlp;
  const auto& e = h.synthesis.trmdle;
  return (p.size() > 0 && p[0] > 0.0) || (e.size() > 0 && e[0] > 0.0);
}

// A null file and a short read both give false, so callers need one test for either. After a short
// read the buffer may be partly filled.
bool dataReadExactly(std::FILE* f, void* to, std::size_t bytes) {
  return f != nullptr && std::fread(to, 1, bytes, f) == bytes;
}

// Reads the 16-byte record header of a binary data file.
bool dataReadRecord(std::FILE* f, CanalFrameInfo& info) {
  // Time is a 4-byte float, followed by three 4-byte integers: bins, window size and frame size.
  // They are copied in the byte order of the machine. On a short read info keeps its former
  // values.
  unsigned char b[16];
  if (!dataReadExactly(f, b, 16)) return false;
  std::memcpy(&info.time, b, 4);
  std::memcpy(&info.bins, b + 4, 4);
  std::memcpy(&info.windowSize, b + 8, 4);
  std::memcpy(&info.frameSize, b + 12, 4);
  return true;
}

// The end of the data from the last record (time, window size, frame size).
void dataEnd(double t, int w, int z, double sr, double& endTime, std::int64_t& endSample) {
  // An unset time leaves both results as the caller had them.
  if (t == kDataUnsetTime) return;
  endTime = t;
  endSample = dataSamplePosition(t * sr);
  // A frame holding fewer samples than its window ends before the window does, so the end is
  // counted from the window's first sample. With w = 1001 and z = 800 it lies 800 - 500 = 300
  // samples after the frame's time. A full frame keeps its own time as the end.
  if (z < w) {
    endTime += (z - 0.5 * (w - 1)) / sr;
    endSample = dataSamplePosition(endTime * sr);
    if (endSample == kDataUnsetSample) endTime = kDataUnsetTime;
  }
}

// "the analysis data file <name>", for the errors that reading it meets.
std::string dataFileText(const std::string& name) {
  return "the analysis data file <" + name + ">";
}

// Runs a step of the file input, turning the exceptions it raises into the fatal errors that
// name what was read.
template <class F>
void dataGuard(const std::string& where, F&& step) {
  // The order of the handlers matters: KernelExit passes through unchanged, so a stop already
  // under way is not wrapped in a second message, and the SDIF exception is matched before the
  // general one. Guards may nest; the inner one then names the more exact source.
  try {
    step();
  } catch (const KernelExit&) {
    throw;
  } catch (const Dorsa::SDIFException& e) {
    fatalMessage(
        "%s", formatString(getMessage("general:sdifexception"), where.c_str(), e.what()).c_str());
  } catch (const std::exception& e) {
    fatalMessage("%s",
                 formatString(getMessage("general:exception"), where.c_str(), e.what()).c_str());
  }
}

// The file's first four bytes are the SDIF magic.
bool beginsAsSdif(const std::string& path) {
  // A file that cannot be opened, or that has fewer than four bytes, counts as not SDIF.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char magic[4] = {0, 0, 0, 0};
  const bool read = std::fread(magic, 1, 4, f) == 4;
  std::fclose(f);
  return read && std::memcmp(magic, "SDIF", 4) == 0;
}

}  // namespace

Module_Canal_Data::Module_Canal_Data(P_handle* handle, int channel, int track)
    : Module_Canal_Base(handle, kKind, channel, track) {
  mName = "module canal data";
}

// Closes what this module opened itself. The SDIF reader is held by a shared pointer, so it lives
// on while another channel's module still uses it.
Module_Canal_Data::~Module_Canal_Data() {
  if (mClock != nullptr) horlogeFree(mClock);
  mClock = nullptr;
  if (mFile != nullptr) std::fclose(mFile);
}

// Builds the input for one channel of one track. For SDIF, slot carries the shared reader between
// calls: the call that finds it empty opens the file and fills it, and later calls attach to that
// reader. A binary file is opened separately by each module. The caller receives ownership of the
// result.
Module* new_canal_data(P_handle* handle, InputSettings* params, AnalysisSettings* analysis,
                       AnalysisDataReader** slot, int channel, int track) {
  P_handle& h = *handle;
  // Settings are kept for two tracks, so any track other than 0 uses the second entry.
  const int t = track == 0 ? 0 : 1;
  std::unique_ptr<Module_Canal_Data> m;
  try {
    m = std::make_unique<Module_Canal_Data>(handle, channel, track);
  } catch (const std::bad_alloc& e) {
    fatalMessage("%s",
                 formatString(getMessage("general:bad_alloc"), "the analysis data input").c_str());
  }
  // What the command line asks of the data, before a full-frame file's own settings replace
  // its -syntr and transposition.
  const bool transformAsked = transformationAsked(h) || analysis->synthesisOfTransients;
  // The whole set-up runs inside the guard while m still owns the module, so an exception leaving
  // it also destroys the module and closes its file.
  dataGuard("the analysis data input", [&] {
    const std::string name = params->name ? *params->name : std::string("stdin");
    if (name == "stdin") {
      m->mFileName = name;
      useStandardStream(STDIN_FILENO);
    } else {
      resolveSoundPath(name.c_str(), m->mFileName);
    }
    const ReaderSettings& r = h.reader;
    // A rate of -1 means not known yet. The file or the leader is expected to replace it, and the
    // check on the derived values refuses it if none did.
    m->mSampleRate = r.inputRateGiven[t] ? r.inputRate[t] : -1.0;
    m->mFftSize = analysis->fftSizeArg;

    // Leader and file kind.
    AnalysisDataReader* leader = slot != nullptr ? *slot : nullptr;
    bool leading = false;
    if (leader != nullptr) {
      // Shares ownership with the leader, because slot holds just a raw pointer that keeps nothing
      // alive.
      m->mReader = leader->shared_from_this();
      if (channel >= static_cast<int>(leader->frames.size())) {
        fatalMessage("%s",
                     formatString(getMessage("ica-data:nochannel"), channel + 1,
                                  static_cast<int>(leader->frames.size()), m->mFileName.c_str())
                         .c_str());
      }
      // This pointer goes into the leader's frames, so the number of frames must not change while
      // a module is attached.
      m->mFrame = &leader->frames[static_cast<std::size_t>(channel)];
      m->mGabMode = leader->gabMode;
      m->mSampleRate = leader->sampleRate;
    } else {
      auto reader = std::make_shared<AnalysisDataReader>();
      noteInputFile(m->mFileName);
      bool sdif = false;
      std::string sdifProblem;
      // OpenRead can refuse a file by returning false or by throwing. Both mean not readable as
      // SDIF, and the text of the exception is kept for the message on damaged files.
      try {
        sdif = reader->entity.OpenRead(m->mFileName);
      } catch (const Dorsa::SDIFException& e) {
        sdif = false;
        sdifProblem = e.what();
      }
      // A file that begins as SDIF does and then fails is damaged SDIF, not another kind.
      if (!sdif && m->mFileName != "stdin" && beginsAsSdif(m->mFileName)) {
        if (sdifProblem.empty()) sdifProblem = "its header cannot be read";
        fatalMessage("%s", formatString(getMessage("ica-data:damagedsdif"), m->mFileName.c_str(),
                                        sdifProblem.c_str())
                               .c_str());
      }
      if (sdif) {
        reader->fileName = m->mFileName;
        m->mReader = reader;
        leading = true;
        setUpDataSdif(*m, *reader, h, *analysis, t);
        m->mFrame = &reader->frames[0];
      } else {
        // Standard input is accepted for SDIF data alone: the binary path seeks to the end of the
        // file and back.
        if (m->mFileName == "stdin") dataFatal("ica-data:open_stdin_error");
        m->mFile = std::fopen(m->mFileName.c_str(), "rb");
        if (m->mFile == nullptr) dataFatalPath("ica-data:openerror", m->mFileName);
      }
    }

    // Binary header.
    if (m->mFile != nullptr) {
      // The binary header is a 4-byte mode, a 4-byte float rate and the 4-byte length of the sound
      // name, which follows directly.
      unsigned char head[12];
      if (!dataReadExactly(m->mFile, head, 12)) dataFatalPath("ica-data:fileerror", m->mFileName);
      std::int32_t format = 0;
      float rate = 0.0f;
      std::int32_t length = 0;
      std::memcpy(&format, head, 4);
      std::memcpy(&rate, head + 4, 4);
      std::memcpy(&length, head + 8, 4);
      m->mGabMode = format;
      m->mSampleRate = rate;
      // Neither SDIF nor a binary header of a data mode this input reads.
      if (format < 0 || format > 7 || length < 0) {
        dataFatalPath("ica-data:notdatafile", m->mFileName);
      }
      // The length comes from the file, so it is bounded before a string of that size is
      // allocated.
      if (length > kDataNameLimit) {
        fatalMessage("%s", formatString(getMessage("ica-data:fileheadersflentobig"),
                                        m->mFileName.c_str(), kDataNameLimit)
                               .c_str());
      }
      if (length > 0) {
        std::string soundName(static_cast<std::size_t>(length), '\0');
        if (!dataReadExactly(m->mFile, soundName.data(), soundName.size())) {
          dataFatalPath("ica-data:fileerror", m->mFileName);
        }
        // Cuts the name at its first zero byte: a stored length of 5 holding "abc" and two zeros
        // gives a name of 3 characters.
        soundName.resize(std::strlen(soundName.c_str()));
        params->nameString = soundName;
      }
      // A binary file's header does not give the window that analysed the spectra.
      if (channel == 0 && !analysis->windowGiven) {
        printMessage(getMessage("ica-data:windowassumed"), m->mFileName.c_str(),
                     analysis->windowName.c_str());
      }
    }

    // Format.
    const int g = m->mGabMode;
    // Narrower than the header check above: a binary mode of 6 passes there and is refused here.
    // Mode 7, the full frames, is accepted from an SDIF reader but not from a binary file.
    if (!(g == 3 || g == 4 || g == 5 || (g == 7 && m->mReader != nullptr))) {
      fatalMessage(
          "\n*** ERROR: %s\n",
          formatString(getMessage("ica-data:formaterror"), m->mFileName.c_str(), g).c_str());
    }
    // Stored spectra hold no frequencies: the synthesis puts them back as they are, and a
    // stretch or transposition of them would come out at a wrong pitch. Full frames written
    // without -syntr keep the factors of their own analysis (the file's setting holds over the
    // command line's): say that the command line's have no effect.
    if (channel == 0 && transformAsked) {
      if (g != 7) {
        fatalMessage("%s", formatString(getMessage("ica-data:spectranotransform"),
                                        m->mFileName.c_str(), dataEncodingName(g))
                               .c_str());
      }
      // The flag is read again instead of relying on transformAsked, since by now it can hold the
      // file's own setting.
      if (!analysis->synthesisOfTransients) {
        printMessage(
            "%s",
            formatString(getMessage("ica-data:framesnotprepared"), m->mFileName.c_str()).c_str());
      }
    }

    // First frame.
    CanalFrameInfo first;
    if (m->mFile != nullptr) {
      if (!dataReadRecord(m->mFile, first)) dataFatalPath("ica-data:fileerror", m->mFileName);
      // Sizes are checked before anything is allocated from them.
      if (first.bins < 2 || first.bins > (1 << 24)) {
        dataFatalPath("ica-data:fileerror", m->mFileName);
      }
    } else {
      const Dorsa::SDIFFrame& f = *m->mFrame;
      // The matrix name carries the mode, so mode 5 looks for "1GB5". Its rows are the bins.
      const Dorsa::SDIFMatrix& data = f.GetMatrix(formatString("1GB%d", g));
      first.time = static_cast<float>(f.GetTime());
      first.bins = data.GetNbRows();
      if (first.bins < 2 || first.bins > (1 << 24)) {
        dataFatalPath("ica-data:fileerror", m->mFileName);
      }
      dataGuard(dataFileText(m->mFileName),
                [&] { readFrameSizes(f, 2 * first.bins - 2, first.windowSize, first.frameSize); });
      // The header's FFT size and the rows of the first matrix must agree: a size of 4096 needs
      // 2049 rows. The 64-bit arithmetic keeps the sum from overflowing on a large header value.
      // Modules that attach later skip this test, as the leader made it.
      if (leading && 2LL * first.bins != m->mReader->headerFftSize + 2LL) {
        fatalMessage("%s",
                     formatString(getMessage("ica-data:fftsizeinconsistent"), m->mFileName.c_str(),
                                  2 * first.bins - 2, m->mReader->headerFftSize)
                         .c_str());
      }
      if (first.bins < 2) dataFatalPath("ica-data:fileerror", m->mFileName);
    }
    const int fileFft = 2 * first.bins - 2;
    const int w = first.windowSize;
    if (w < 1) dataFatalPath("ica-data:fileerror", m->mFileName);
    // The engine's range of sizes holds for analysis data as for sound (its tables grow with them).
    if (fileFft > kMaxFftSize || w > kMaxWindowSamples) {
      fatalMessage("%s", formatString(getMessage("ica-data:sizerange"), m->mFileName.c_str(),
                                      fileFft, w, kMaxFftSize)
                             .c_str());
    }

    // Selection.
    if (r.startTime[t] != kDataUnsetTime || r.startSample[t] != kDataUnsetSample ||
        r.endTime[t] != kDataUnsetTime || r.endSample[t] != kDataUnsetSample) {
      dataFatal("ica-data:noselection");
    }

    // Derived values.
    const double sr = m->mSampleRate;
    // Written as a negated comparison so that a rate that is not a number fails too.
    if (!(sr > 0.0) || !std::isfinite(sr)) dataFatalPath("ica-data:fileerror", m->mFileName);
    // A rate the engine takes from no other source would reach the synthesis and the sound
    // output as the file's fault (frame steps beyond the window, an output that cannot be made).
    if (sr < kMinSampleRate || sr > kMaxSampleRate) {
      fatalMessage("%s", formatString(getMessage("ica-data:raterange"), m->mFileName.c_str(), sr,
                                      kMinSampleRate, kMaxSampleRate)
                             .c_str());
    }
    if (g != 7) {
      // An even window has its centre between two samples, so half a sample is taken off before
      // rounding; for an odd window the term is 0. run uses the same correction for the centre of
      // a frame.
      const std::int64_t s = dataSamplePosition(first.time * sr - 0.5 * ((w + 1) % 2));
      if (s != kDataUnsetSample) {
        m->mStartSample = s;
        m->mStartTime = static_cast<double>(s) / sr;
      }
    } else if (m->mReader) {
      m->mStartTime = m->mReader->startTime;
      m->mStartSample = m->mReader->startSample;
    }
    m->mWindowSize = w;
    // Stands for a frame one step before one centred on sample 0: with w = 1024 and an
    // oversampling of 8 this gives -512 - 128 = -640. run stores the first frame's real start here
    // before it takes a difference between frames.
    m->mPrevSample = -static_cast<std::int64_t>(std::nearbyint((w - 1) * 0.5)) -
                     static_cast<std::int64_t>(std::nearbyint(w / h.oversampling));
    // An eighth of the window, for instance 128 samples for a window of 1024.
    m->mDefaultStep = static_cast<float>(std::nearbyint(w * 0.125));
    const int asked = analysis->fftSizeArg;
    // The file decides the FFT size. Channel 0 reports a differing request and goes on with the
    // file's size, which is stored in the settings below. A later channel given the same settings
    // is therefore compared with channel 0's size, and a difference is fatal.
    if (fileFft != asked) {
      if (channel == 0) {
        if (asked > 0) {
          printParameter(getMessage("ica-data:fftsizeneqparafile"), asked, fileFft, fileFft);
        }
      } else {
        fatalMessage("%s", formatString(getMessage("ica-data:fftsizeinconsistent"),
                                        m->mFileName.c_str(), fileFft, asked)
                               .c_str());
      }
    }
    m->mFftSize = fileFft;
    analysis->fftSizeArg = fileFft;
    h.fftSize[t] = fileFft;
    // The first record has already been read, so it is kept here and run uses it in place of a new
    // read while mFramePending is set.
    m->mPending = {first.time, fileFft / 2 + 1, w, first.frameSize};
    m->mFramePending = 1;
    (t == 0 ? h.reader.stepSamples : h.reader.stepSamples2) = m->mDefaultStep;
    h.reader.windowSamples[t] = w;
    // A window longer than the FFT is refused here, before the tables and the output frame are
    // made.
    if (fileFft < w) {
      fatalMessage(
          "the analysis data file <%s> gives an FFT size of %d, below its window size of %d\n",
          m->mFileName.c_str(), fileFft, w);
    }

    // End of the data (before anything is allocated from the file's sizes: a binary file
    // too short for its records is refused here).
    if (m->mReader && !leading) {
      const AnalysisDataReader& lr = *m->mReader;
      m->mEndTime = lr.endTime;
      m->mEndSample = lr.endSample;
      m->mDurationSamples = lr.durationSamples;
    } else if (m->mReader) {
      m->mEndTime = m->mReader->endTime;
      m->mEndSample = m->mReader->endSample;
      m->mDurationSamples = m->mReader->durationSamples;
      // The reader may give an end without a duration. The span is then taken from the start
      // derived above from the first frame.
      if (g != 7 && m->mDurationSamples == kDataUnsetSample && m->mEndSample != kDataUnsetSample) {
        m->mDurationSamples = dataSampleSpan(m->mStartSample, m->mEndSample);
      }
    } else {
      // A record is its 16-byte header plus two 4-byte floats per bin: 2049 bins take 16 + 16392 =
      // 16408 bytes. Stepping back that far from the end finds the last record, provided that it
      // has as many bins as the first. A seek before the start of the file fails and is reported.
      const long recordBytes = 16 + 8L * first.bins;
      const long header = std::ftell(m->mFile) - 16;
      CanalFrameInfo last;
      if (std::fseek(m->mFile, -recordBytes, SEEK_END) != 0 || !dataReadRecord(m->mFile, last)) {
        dataFatalPath("ica-data:fileerror", m->mFileName);
      }
      dataEnd(last.time, last.windowSize, last.frameSize, sr, m->mEndTime, m->mEndSample);
      if (m->mEndSample != kDataUnsetSample) {
        m->mDurationSamples = dataSampleSpan(m->mStartSample, m->mEndSample);
      }
      // This is the offset of the first spectrum, just after its record header. With a sound name
      // of 10 bytes it is 12 + 10 + 16 = 38. The file has to be left there, because the pending
      // header is not read again.
      m->mDataStart = header + 16;
      if (std::fseek(m->mFile, m->mDataStart, SEEK_SET) != 0) {
        dataFatalPath("ica-data:fileerror", m->mFileName);
      }
    }
    if (m->mStartSample != kDataUnsetSample && m->mReader && leading && g == 7 &&
        m->mEndSample != kDataUnsetSample) {
      m->mDurationSamples = dataSampleSpan(m->mStartSample, m->mEndSample);
    }

    // Windows.
    BPF& curve = (*h.bpfSet.table)[eWindowSize + t];
    // The track's window size curve is replaced by a single point holding the file's window in
    // seconds: 1024 samples at 44100 Hz give about 0.0232. This has to come before the windows are
    // set up from here on.
    curve.clear();
    curve.push_back(BreakPoint{0.0, w / sr});
    Globals::initWindows(h, t, sr);

    // Publication and output frame.
    if (channel == 0 && t == 0) {
      // The first frame's time stands in when no start could be derived. Channel 0 of the first
      // track alone sets these shared limits.
      h.bpfSet.startTime = m->mStartTime != kDataUnsetTime ? m->mStartTime : first.time;
      h.bpfSet.endTime = m->mEndTime;
      h.soundOutput.progressStart = h.bpfSet.startTime;
      h.soundOutput.progressEnd = m->mEndTime;
    }
    if (channel == 0) h.inputSampleRate = sr;
    // Two values per bin: an FFT size of 4096 has 2049 bins and needs 4098 values.
    const int size = fileFft + 2;
    DataFrame* out = g == 7 ? new DataFrameAna(size, analysis->kindCode)
                            : new_dataframe(size, analysis->kindCode, true);
    // mOutput is a raw pointer, so the frame it held is deleted before the new one takes its
    // place.
    delete m->mOutput;
    m->mOutput = out;
    out->fhead.sampleRate = sr;
    out->mWriter = m.get();
    out->mWriterKind = Module_Canal_Data::kKind;
    m->mSex = eMale;
    m->mConnected = 1;

    // Clock and modulation.
    if (t == 0 && r.inputProgressStep != 0.0 && channel == 0) {
      const double span = m->mEndTime != kDataUnsetTime && m->mStartTime != kDataUnsetTime
                              ? m->mEndTime - m->mStartTime
                              : kDataUnsetTime;
      m->mClock = horlogeNew(m->mStartTime, span, 0, r.inputProgressStep);
    }
    const HandleVector<double>& p = h.synthesis.trmdlp;
    const HandleVector<double>& e = h.synthesis.trmdle;
    // A modulator needs five values, and one of the two sets must have a first value above 0. Once
    // that holds, both sets that are complete get a modulator, even one whose own first value is
    // 0.
    if ((p.size() >= 5 && p[0] > 0.0) || (e.size() >= 5 && e[0] > 0.0)) {
      m->mModulation = std::make_unique<ModulationParams>();
      if (p.size() >= 5)
        m->mModulation->pitch = makeModulator(p[0], p[1], p[2], p[3], p[4], "pitch");
      if (e.size() >= 5) {
        m->mModulation->envelope = makeModulator(e[0], e[1], e[2], e[3], e[4], "envelope");
      }
    }
    // Published last, so a set-up that fails never leaves slot pointing to a reader that is
    // destroyed with the module.
    if (leading && slot != nullptr) *slot = m->mReader.get();
  });
  return m.release();
}

void Module_Canal_Data::printInfo() {
  printMessage("\n%s\n", getMessage("ica-data:moduletype"));
  printParameter(getMessage("ica:datafilename"), mFileName.c_str());
  printParameter(getMessage("ica:increment"), static_cast<double>(mDefaultStep));
  printParameter(getMessage("ica:track"), mTrack + 1);
  printParameter(getMessage("ica:M"), mWindowSize);
  printParameter(getMessage("ica-data:nchans"), mFftSize / 2 + 1);
  // Avoids a division by zero or by the unset rate of -1; the duration then prints as a number of
  // samples.
  const double sr = mSampleRate > 0.0 ? mSampleRate : 1.0;
  printParameter(getMessage("icanal:duration"), static_cast<double>(mDurationSamples) / sr,
                 static_cast<long long>(mDurationSamples));
  printParameter(getMessage("icanal:start"), mStartTime, static_cast<long long>(mStartSample));
  printParameter(getMessage("icanal:end"), mEndTime, static_cast<long long>(mEndSample));
}

void Module_Canal_Data::reset() {
  // The record kept in mPending is valid again, so the next run starts with it.
  mFramePending = 1;
  mHandle->frameSoundPos[mTrack == 0 ? 0 : 1] = 0.0;
  if (mFile != nullptr) {
    // Back to the data of the first record, whose header is the pending record.
    std::fseek(mFile, mDataStart, SEEK_SET);
  } else if (mReader && mChannel == 0) {
    // Back to the first time step: the directory walk and the buffers start again.
    AnalysisDataReader& r = *mReader;
    r.entity.Rewind();
    r.dirIter = r.entity.begin();
    // The frames are emptied but their number stays the same, because the modules of the channels
    // point to them.
    r.frames.assign(r.frames.size(), Dorsa::SDIFFrame());
    // The frames just emptied have to be collected again although one is marked as pending.
    // Without this flag run would skip collectFrames and meet empty frames.
    mRecollect = true;
  }
  if (mModulation) {
    for (Modulator* mod : {&mModulation->pitch, &mModulation->envelope}) {
      mod->phase = 0.0;
      mod->factor = 1.0;
      // A modulator without a redraw period starts with a countdown of 1, the others with 0.
      mod->countdown = mod->redrawPeriod <= 0.0 ? 1.0 : 0.0;
    }
  }
  mEof = false;
}

int Module_Canal_Data::endOfData() {
  // With mEof set, later calls of run on a binary file return the end again without reading. The
  // flag in the frame header tells those who read the output.
  mEof = true;
  mOutput->fhead.eof = true;
  return -1;
}

// Returns 0 when a frame was written and -1 at the end of the data.
int Module_Canal_Data::run(bool) {
  DataFrame& out = *mOutput;
  FrameHeader& head = out.fhead;
  CanalFrameInfo info;
  // 1. The frame record.
  if (mFile != nullptr) {
    if (mFramePending != 0) {
      info = mPending;
    } else if (mEof || !dataReadRecord(mFile, info)) {
      return endOfData();
    }
  } else {
    // Channel 0 collects the frames for all channels. The first call after construction skips
    // this, since the set-up already collected the first ones; after a reset mRecollect forces it.
    if ((mFramePending == 0 || mRecollect) && mChannel == 0) {
      mRecollect = false;
      bool more = true;
      dataGuard(dataFileText(mFileName), [&] { more = collectFrames(); });
      if (!more) return endOfData();
    }
    // A frame without matrices means that this channel received nothing at this time step, which
    // ends its data.
    if (mFramePending == 0 && mFrame->GetNbMatrix() == 0) return endOfData();
    if (mGabMode == 7) {
      dataGuard(dataFileText(mFileName), [&] { readDataFrameAna(info); });
    } else {
      info.time = static_cast<float>(mFrame->GetTime());
      info.bins = mFrame->GetMatrix(formatString("1GB%d", mGabMode)).GetNbRows();
      dataGuard(dataFileText(mFileName),
                [&] { readFrameSizes(*mFrame, mFftSize, info.windowSize, info.frameSize); });
    }
  }
  // 2. Position of the frame.
  if (info.bins < 2 || info.bins > (1 << 24)) dataFatalPath("ica-data:fileerror", mFileName);
  // The buffers and the output frame were sized from the first record, so a later frame of another
  // size cannot be read into them. The error is thrown inside the guard so that the message also
  // names the file.
  if (mFftSize != 2 * info.bins - 2) {
    // A later frame of another size: the file's, named with the frame (the run stops).
    dataGuard(dataFileText(mFileName), [&] {
      throw RunTimeError(formatString("the frame at %g s: its spectrum has an FFT size of %d, not "
                                      "the %d of the frames before it\n",
                                      static_cast<double>(info.time), 2 * info.bins - 2, mFftSize),
                         eRunTime, -1);
    });
  }
  const double t = info.time;
  const double sr = mSampleRate;
  // First sample of the window: a time falling on sample 44100 with a window of 1001 gives 44100 -
  // 500 = 43600.
  const std::int64_t start = dataSamplePosition(t * sr - (info.windowSize - 1) * 0.5);
  if (start == kDataUnsetSample) dataFatalPath("ica-data:fileerror", mFileName);
  if (mGabMode != 7) {
    head.eof = false;
    head.inSegEndTime = t;
    // The window size below is written to the extended header, so the frame must have one.
    if (!out.fhead.hasExt) out.fhead.throwError("Module_Canal_Data::run", kNoExtendedHeaderInfo);
    out.fhead.extInfo.windowSize = info.windowSize;
    head.frameSize = info.frameSize;
    const double centre = info.windowSize % 2 == 0 ? t * sr - 0.5 : t * sr;
    // The first frame has no predecessor: its segment starts and ends at its own centre, with
    // length 0, and its step is set to an eighth of the window.
    if (mFramePending != 0) {
      head.origTimes.resize(2);
      head.origTimes[0] = centre / sr;
      head.origTimes[1] = centre / sr;
      head.inframeStep = head.frameStep = 0.125 * info.windowSize;
      head.vSegEndTime = head.origTimes[1];
    } else {
      // Read before the array is rewritten: the new segment begins where the last one ended, which
      // keeps the segments joined.
      const double previous = head.origTimes[head.origTimes.size() - 1];
      head.origTimes.resize(2);
      head.origTimes[0] = previous;
      const double end = static_cast<double>(start + info.frameSize);
      // A short frame ends its segment at its last sample rather than at its centre. With a start
      // of 9500, a centre of 10000 and 300 samples held, the segment ends at 9800; a full frame of
      // 1001 samples ends at 10000.
      head.origTimes[1] = std::min(centre, end) / sr;
      head.inframeStep = static_cast<double>(start - mPrevSample);
      head.frameStep = std::fabs(head.inframeStep);
      // Frames as far apart as their window leave samples that no window of the resynthesis
      // covers: a file analysed with a step of its window, or a damaged time or sample rate.
      if (head.frameStep >= info.windowSize) {
        dataGuard(dataFileText(mFileName), [&] {
          throw RunTimeError(
              formatString("the frame at %g s: it lies %.0f samples after the frame before, not "
                           "fewer than its window of %d samples: the resynthesis cannot join "
                           "frames that far apart\n",
                           t, head.frameStep, info.windowSize),
              eRunTime, -1);
        });
      }
      // Adds the length of the segment as a positive amount, so this time never runs backwards
      // even if the frame times do.
      head.vSegEndTime += std::fabs(head.origTimes[1] - head.origTimes[0]);
    }
    segmentFactors();
  } else if (mHandle->analysis[0].synthesisOfTransients) {
    // A full frame may carry more than two times, which need the multi-point form; with fewer than
    // two there is no segment and no factors are computed.
    if (head.origTimes.size() > 2) {
      segmentFactorsMultiPoint();
    } else if (head.origTimes.size() == 2) {
      segmentFactors();
    }
  }
  // Set after the step was taken from the former value; moved earlier, it would make each step 0.
  mPrevSample = start;
  // 3. Spectrum data.
  if (mGabMode != 7) {
    const int rows = mFftSize / 2 + 1;
    bool doubles = false;
    if (mFile != nullptr) {
      mFloatScratch.resize(static_cast<std::size_t>(2 * rows));
      // A spectrum cut short is treated as the end of the data, not as an error, and the
      // incomplete frame is not converted.
      if (!dataReadExactly(mFile, mFloatScratch.data(), sizeof(float) * mFloatScratch.size())) {
        return endOfData();
      }
    } else {
      const Dorsa::SDIFMatrix& data = mFrame->GetMatrix(formatString("1GB%d", mGabMode));
      if (data.GetNbCols() < 2) dataFatalPath("ica-data:fileerror", mFileName);
      // Double data stay in double until the conversion, so polar and complex values are computed
      // before they are rounded to float.
      doubles = data.GetType() == eFloat8;
      if (doubles) {
        mDoubleScratch.resize(static_cast<std::size_t>(2 * rows));
        for (int k = 0; k < rows; ++k) {
          mDoubleScratch[2 * k] = data.GetDouble(k, 0);
          mDoubleScratch[2 * k + 1] = data.GetDouble(k, 1);
        }
      } else {
        mFloatScratch.resize(static_cast<std::size_t>(2 * rows));
        for (int k = 0; k < rows; ++k) {
          mFloatScratch[2 * k] = data.GetFloat(k, 0);
          mFloatScratch[2 * k + 1] = data.GetFloat(k, 1);
        }
      }
    }
    // A value that is no finite number would reach the synthesis and end the run there, far
    // from the file: it is the file's fault, named with its frame.
    for (int i = 0; i < 2 * rows; ++i) {
      const double v = doubles ? mDoubleScratch[static_cast<std::size_t>(i)]
                               : static_cast<double>(mFloatScratch[static_cast<std::size_t>(i)]);
      if (std::isfinite(v)) continue;
      dataGuard(dataFileText(mFileName), [&] {
        throw RunTimeError(formatString("the frame at %g s: its spectrum holds the value %g at bin "
                                        "%d, not a finite number\n",
                                        t, v, i / 2),
                           eRunTime, -1);
      });
    }
    convertSpectrum(rows, doubles);
  }
  // 4. Completion.
  if (mClock != nullptr && head.origTimes.size() > 0) {
    horlogeSetTime(mClock, static_cast<float>(head.origTimes[head.origTimes.size() - 1]));
    horlogeUpdate(mHandle->progressContext(), mClock);
  }
  // Cleared last, because the choice of record and the first-frame segment above both depend on
  // it.
  mFramePending = 0;
  return 0;
}

// Writes the spectrum from the scratch buffer that run filled, float or double as doubles says,
// into the output frame. The stored mode and the representation asked for together choose the
// conversion; pairs that reach notYet stop the run.
void Module_Canal_Data::convertSpectrum(int rows, bool doubles) {
  DataFrame& out = *mOutput;
  const auto value = [&](int i) {
    return doubles ? mDoubleScratch[static_cast<std::size_t>(i)]
                   : static_cast<double>(mFloatScratch[static_cast<std::size_t>(i)]);
  };
  const int code = out.mCode & kRepresentationMask;
  const auto notYet = [&] {
    fatalMessage("%s", formatString(getMessage("ica-data:notyet"),
                                    spectrumEncodingName(static_cast<unsigned>(out.mCode)),
                                    dataEncodingName(static_cast<unsigned>(mGabMode)))
                           .c_str());
  };
  // The other representations use no separate frequency array, so one left from before is emptied
  // and marked as not in use.
  const auto clearFrequencies = [&] {
    out.mFre.resize(0);
    out.mFreInUse = false;
  };
  // The buffer grows when needed and is never shrunk here. The data pointer is taken afterwards,
  // as a resize may move the storage.
  if (static_cast<int>(out.mBD.size()) < 2 * rows) out.resize(2 * rows, true);
  float* d = out.mBD.data();
  switch (mGabMode) {
    case 3:
      if (code == eCOMPLEX_REP) {
        clearFrequencies();
        for (int k = 0; k < rows; ++k) {
          const double a = value(2 * k);
          const double phi = value(2 * k + 1);
          d[2 * k] = static_cast<float>(a * std::cos(phi));
          d[2 * k + 1] = static_cast<float>(a * std::sin(phi));
        }
        // The last bin starts at index mFftSize, since 2 * (rows - 1) equals it. Its real part is
        // copied into the imaginary place of bin 0, the packed layout in which a real spectrum
        // keeps both end bins in the first pair.
        d[1] = d[mFftSize];
      } else if (code == eAMPPHASE_REP) {
        clearFrequencies();
        for (int i = 0; i < 2 * rows; ++i) d[i] = static_cast<float>(value(i));
      } else if (code == eAMPFREQ_REP || code == eAMPFREQPHASE_REP) {
        notYet();
      }
      return;
    case 4:
      if (code == eAMPFREQ_REP || code == eAMPFREQPHASE_REP) {
        // The stored data hold frequency and amplitude but no phase, so a request that includes
        // phase is lowered to amplitude and frequency.
        out.mCode = eAMPFREQ_REP;
        if (!out.mFreInUse) {
          out.mFre.resize(static_cast<int>(out.mAmp.size()));
          out.mFreInUse = true;
        }
        if (static_cast<int>(out.mFre.size()) < rows) out.mFre.resize(rows);
        for (int k = 0; k < rows; ++k) {
          // The first column is the frequency and goes to its own array; the second is the
          // amplitude. The place of the phase is filled with 0 so that no value of an earlier
          // frame stays there.
          out.mFre[k] = static_cast<float>(value(2 * k));
          d[2 * k] = static_cast<float>(value(2 * k + 1));
          d[2 * k + 1] = 0.0f;
        }
      } else if (code == eCOMPLEX_REP || code == eAMPPHASE_REP) {
        notYet();
      }
      return;
    case 5:
      if (code == eCOMPLEX_REP) {
        clearFrequencies();
        for (int i = 0; i < 2 * rows; ++i) d[i] = static_cast<float>(value(i));
        // Same packing of the last bin's real part as for the polar data of mode 3.
        d[1] = d[mFftSize];
      } else if (code == eAMPPHASE_REP) {
        clearFrequencies();
        for (int k = 0; k < rows; ++k) {
          // Float data are computed in float and double data in double. Sending both through
          // value() could change the last digits of the float results.
          if (doubles) {
            const double re = value(2 * k);
            const double im = value(2 * k + 1);
            d[2 * k] = static_cast<float>(std::sqrt(re * re + im * im));
            d[2 * k + 1] = static_cast<float>(std::atan2(im, re));
          } else {
            const float re = mFloatScratch[2 * static_cast<std::size_t>(k)];
            const float im = mFloatScratch[2 * static_cast<std::size_t>(k) + 1];
            d[2 * k] = std::sqrt(re * re + im * im);
            d[2 * k + 1] = std::atan2(im, re);
          }
        }
      } else if (code == eAMPFREQ_REP || code == eAMPFREQPHASE_REP) {
        notYet();
      }
      return;
    default:
      fatalMessage(
          "\n*** ERROR: %s\n",
          formatString(getMessage("ica-data:formaterror"), mFileName.c_str(), mGabMode).c_str());
  }
}

}  // namespace trv_2_99_115
