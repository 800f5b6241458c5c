// The f0, formant, peak, amplitude/phase and mask writers of the analysis-data outputs.
#include "engine/io/ocanal_data_writers.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/io/ocanal_data_factories.h"
#include "engine/util/numeric_constants.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

// The analysis kind of the f0 of pitched percussion (-Af0p).
constexpr int kPitchedPercussionKind = 274;

// The index column of the peak and mask writers: the frequency in bins, rounded to even.
float binIndex(float frequency, float binWidth) {
  // In the default rounding mode halves go to the even neighbour: 20.5 bins give 20 and 21.5 give
  // 22. With no known bin width the index is 0.
  return binWidth > 0.0f ? static_cast<float>(std::nearbyint(frequency / binWidth)) : 0.0f;
}

float realPart(float a, float phase) {
  // The product is formed in double and rounded to float once, at the end.
  return static_cast<float>(static_cast<double>(a) * std::cos(static_cast<double>(phase)));
}

float imagPart(float a, float phase) {
  return static_cast<float>(static_cast<double>(a) * std::sin(static_cast<double>(phase)));
}

// Runs a writer's factory, turning running out of memory into a fatal error.
template <class Make>
Module* makeWriter(Make&& make) {
  try {
    // The factory runs inside the try, so both reading the settings and constructing the writer
    // are covered. Nothing is returned after the catch, which relies on fatalException not coming
    // back.
    return make();
  } catch (const std::bad_alloc&) {
    fatalException("general:bad_alloc", "the data output", nullptr);
  }
}

}  // namespace

// ---- F0 --------------------------------------------------------------------------------------

Ocanal_Data_F0::Ocanal_Data_F0(P_handle* handle, int channel, const DataOutputSettings& s)
    : Ocanal_Data(handle, channel, s, true) {
  writeInfoMatrix = false;
  // The clamp keeps between one and four columns: a request for 1 omits 3, for 4 omits 0, while 0
  // is treated like 1 and 6 like 4.
  if (sdif) omittedColumns = std::min(std::max(4 - s.f0Columns, 0), 3);
  if (defaultColumns) {
    // The default layout brings its own time column, which also starts the line, so the usual
    // frame prefix is dropped.
    framePrefix.reset();
    addColumn(kLeadTime, "\n%f", leadColumns);
    addColumn(eColFreq, "\t%f", valueColumns);
  }
  // Four floats make one record. getNB() divides by this value, so changing it changes how many
  // estimates are read.
  rowBytes = 16;
}

int Ocanal_Data_F0::getNB(const DataFrame& frame) {
  if (!frame.fhead.hasExt) frame.fhead.throwError("Ocanal_Data_F0::getNB", kNoExtendedHeaderInfo);
  // The unsigned division drops an incomplete last record: 9 floats are 36 bytes, which make 2
  // records of 16.
  const unsigned bytes = static_cast<unsigned>(frame.fhead.extInfo.mSpecInfo.size()) * 4u;
  return static_cast<int>(bytes / static_cast<unsigned>(rowBytes));
}

void Ocanal_Data_F0::printInfo() {
  printMessage("\n%s\n", getMessage("oca-data-f0:moduletype"));
  Module_OCanal::printInfo();
  if (sdif) {
    printParameter(getMessage("oca-data-f0:formatsdif"), 4 - omittedColumns);
  } else {
    printParameter("%s", getMessage(ascii ? "oca-data-f0:formatascii" : "oca-data-f0:formatbin"));
  }
}

DataFrame* Ocanal_Data_F0::connect(DataFrame* in) {
  DataFrame* result = Ocanal_Data::connect(in);
  if (sdif) {
    guardConnect([&] {
      sdifFrame.ClearData();
      sdifFrame.SetHeader("1FQ0", sdifStream(), -1.0);
      // The matrix starts with one row; fct_run() resizes it to the number of estimates in each
      // frame.
      sdifFrame.AddMatrix(Dorsa::SDIFMatrix("1FQ0", 1, 4 - omittedColumns, sdifElementType()));
      // Every channel prepares its own frame, but the last one alone adds the name-value entries
      // and opens the file.
      if (!isLastChannel()) return;
      addFileNameValues(in->fhead.sampleRate);
      openSdifFile();
    });
  }
  return result;
}

int Ocanal_Data_F0::fct_run() {
  const DataFrame& in = *mInput;
  const int n = getNB(in);
  // A frame without estimates writes neither a row nor an empty SDIF frame.
  if (n == 0) return 0;
  if (!in.fhead.hasExt) in.fhead.throwError("Ocanal_Data_F0::fct_run", kNoExtendedHeaderInfo);
  const float* rec = in.fhead.extInfo.mSpecInfo.data();
  if (sdif) {
    guardRun([&] {
      Dorsa::SDIFMatrix& m = sdifFrame.GetMatrix(0);
      const int columns = 4 - omittedColumns;
      m.Resize(n, columns);
      for (int i = 0; i < n; ++i) {
        const float* r = rec + 4 * i;
        // The record holds frequency, score, amplitude, coefficient, while the SDIF row wants the
        // coefficient before the amplitude, so the last two swap. Columns are dropped from the
        // right: with three columns the amplitude goes first, and with one the frequency is left
        // alone.
        const float row[4] = {r[0], r[1], r[3], r[2]};
        for (int c = 0; c < columns; ++c) m.Set(i, c, row[c]);
      }
      if (in.mWriterKind != kPitchedPercussionKind) {
        sdifFile->WriteFrame(sdifFrame);
        return;
      }
      // The f0 of pitched percussion is stamped with the time of its note, known only once the
      // note has been heard for a while, and the channels' notes come in any order: the values
      // wait, in time order (a value after those of its time already waiting), and the end of
      // the run writes them.
      DataOutputShared& waiting = shared();
      auto at = waiting.deferred.begin();
      while (at != waiting.deferred.end() && (*at)->GetTime() <= sdifFrame.GetTime()) ++at;
      // The queue gets a copy, because sdifFrame is filled again by the next call.
      waiting.deferred.insert(at, std::make_unique<Dorsa::SDIFFrame>(sdifFrame));
    });
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    const float* r = rec + 4 * i;
    // The array is indexed by column id and starts at zero, so a column this record has no value
    // for reads as 0. The same pattern serves the other row writers below.
    float v[kColumnCount] = {};
    v[eColFreq] = r[0];
    v[eColMidicents] = freqToMidicent(r[0]);
    v[eColAmp] = r[2];
    v[eColAmpDb] = amplitudeToDb(r[2]);
    v[eColScore] = r[1];
    v[eColCoeff] = r[3];
    writeRow(v);
  }
  return 0;
}

// ---- Formants --------------------------------------------------------------------------------

Ocanal_Data_Formant::Ocanal_Data_Formant(P_handle* handle, int channel, const DataOutputSettings& s)
    : Ocanal_Data(handle, channel, s, true) {
  writeInfoMatrix = false;
  if (defaultColumns) appendColumns(valueColumns, {eColFreq, eColAmp, eColWidth});
  // Three floats per record: frequency, amplitude and bandwidth.
  rowBytes = 12;
}

int Ocanal_Data_Formant::getNB(const DataFrame& frame) {
  if (!frame.fhead.hasExt) {
    frame.fhead.throwError("Ocanal_Data_Formant::getNB", kNoExtendedHeaderInfo);
  }
  // Whole records only: an incomplete last record is never read.
  return static_cast<int>(frame.fhead.extInfo.mSpecInfo.size()) / 3;
}

DataFrame* Ocanal_Data_Formant::connect(DataFrame* in) {
  DataFrame* result = Ocanal_Data::connect(in);
  if (sdif) {
    guardConnect([&] {
      sdifFrame.ClearData();
      sdifFrame.SetHeader("1REB", sdifStream(), -1.0);
      sdifFrame.AddMatrix(Dorsa::SDIFMatrix("1RES", 1, 1, sdifElementType()));
      sdifFrame.AddMatrix(Dorsa::SDIFMatrix("1CHA", 1, 1, sdifElementType()));
      // The channel matrix stays 1 by 1 with this value; fct_run() touches matrix 0 only.
      sdifFrame.GetMatrix(1).Set(0, 0, 1);
      if (!isLastChannel()) return;
      addFileNameValues(in->fhead.sampleRate);
      openSdifFile();
    });
  }
  return result;
}

int Ocanal_Data_Formant::fct_run() {
  const DataFrame& in = *mInput;
  const int n = getNB(in);
  // Set before the empty return, so that a frame without formants does not leave the count of an
  // earlier one behind.
  nbValues = n;
  if (n == 0) return 0;
  if (!in.fhead.hasExt) {
    in.fhead.throwError("Ocanal_Data_Formant::fct_run", kNoExtendedHeaderInfo);
  }
  // Under a row limit the first maxValues records are written.
  const int rows = maxValues > 0 && maxValues < n ? maxValues : n;
  const float* rec = in.fhead.extInfo.mSpecInfo.data();
  if (sdif) {
    guardRun([&] {
      Dorsa::SDIFMatrix& m = sdifFrame.GetMatrix(0);
      m.Resize(rows, 4);
      for (int r = 0; r < rows; ++r) {
        const float* f = rec + 3 * r;
        // The SDIF column takes pi times the bandwidth, so 100 Hz is stored as about 314.16. The
        // text and binary rows below keep the plain 100.
        const float row[4] = {f[0], f[1], static_cast<float>(kPi * f[2]), 0.0f};
        m.SetRow(row, r);
      }
      sdifFile->WriteFrame(sdifFrame);
    });
    return 0;
  }
  for (int r = 0; r < rows; ++r) {
    const float* f = rec + 3 * r;
    float v[kColumnCount] = {};
    v[eColFreq] = f[0];
    v[eColMidicents] = freqToMidicent(f[0]);
    v[eColAmp] = f[1];
    v[eColAmpDb] = amplitudeToDb(f[1]);
    v[eColWidth] = f[2];
    writeRow(v);
  }
  return 0;
}

// ---- Peaks -----------------------------------------------------------------------------------

Ocanal_Data_Ampfreq::Ocanal_Data_Ampfreq(P_handle* handle, int channel, const DataOutputSettings& s)
    : Ocanal_Data(handle, channel, s, true) {
  writeInfoMatrix = false;
  if (defaultColumns) appendColumns(valueColumns, {eColAmp, eColFreq});
  rowBytes = 8;
}

// The data holds amplitude and phase in pairs, so 5 frequencies with 8 data values give 4 peaks.
int Ocanal_Data_Ampfreq::getNB(const DataFrame& frame) {
  // One peak per frequency, as long as its amplitude and phase are in the data.
  return std::min(static_cast<int>(frame.mFre.size()), static_cast<int>(frame.mBD.size()) / 2);
}

DataFrame* Ocanal_Data_Ampfreq::connect(DataFrame* in) {
  DataFrame* result = Ocanal_Data::connect(in);
  // At 44100 Hz and 1024 points a bin is about 43.07 Hz wide. Without an FFT size the width is 0,
  // and binIndex() then yields 0.
  binWidth = settings.fftSize > 0 ? sampleRate / static_cast<float>(settings.fftSize) : 0.0f;
  if (sdif) {
    guardConnect([&] {
      sdifFrame.ClearData();
      sdifFrame.SetHeader("1PIC", sdifStream(), -1.0);
      sdifFrame.AddMatrix(Dorsa::SDIFMatrix("1PIC", 1, 1, sdifElementType()));
      if (!isLastChannel()) return;
      addFileNameValues(in->fhead.sampleRate);
      openSdifFile();
    });
  }
  return result;
}

// Fills rowOrder with peak numbers and brings the loudest maxValues of them to the front.
// partial_sort needs maxValues to be no larger than nbValues, which holds in the limited case, the
// one in which fct_run() reads rowOrder.
void Ocanal_Data_Ampfreq::selectRows() {
  const float* amp = mInput->mBD.data();
  rowOrder.resize(static_cast<std::size_t>(std::max(nbValues, 0)));
  std::iota(rowOrder.begin(), rowOrder.end(), 0);
  // Amplitudes sit at the even positions, with the phases between them.
  const auto louder = [amp](int a, int b) { return amp[2 * a] > amp[2 * b]; };
  std::partial_sort(rowOrder.begin(), rowOrder.begin() + maxValues, rowOrder.end(), louder);
}

// Sorts only the kept front part, so selectRows() must have run for this frame. With amplitudes
// 0.2, 0.9, 0.5 at 100, 300, 200 Hz and a limit of 2, selection leaves peaks 1, 2 and this turns
// them into 2, 1.
void Ocanal_Data_Ampfreq::orderRows() {
  const float* fre = mInput->mFre.data();
  std::sort(rowOrder.begin(), rowOrder.begin() + maxValues,
            [fre](int a, int b) { return fre[a] < fre[b]; });
}

int Ocanal_Data_Ampfreq::fct_run() {
  const DataFrame& in = *mInput;
  const bool limited = maxValues > 0 && maxValues < nbValues;
  const int rows = limited ? maxValues : nbValues;
  const float* data = in.mBD.data();
  const float* fre = in.mFre.data();
  // Without a limit the row number is the peak number, and rowOrder is not looked at, as it may
  // hold the peaks of another frame.
  const auto peak = [&](int r) { return limited ? rowOrder[static_cast<std::size_t>(r)] : r; };
  if (sdif) {
    guardRun([&] {
      Dorsa::SDIFMatrix& m = sdifFrame.GetMatrix(0);
      m.Resize(rows, 4);
      for (int r = 0; r < rows; ++r) {
        const int k = peak(r);
        // The columns are frequency, amplitude, phase and a constant 1.
        const float row[4] = {fre[k], data[2 * k], data[2 * k + 1], 1.0f};
        m.SetRow(row, r);
      }
      sdifFile->WriteFrame(sdifFrame);
    });
    return 0;
  }
  for (int r = 0; r < rows; ++r) {
    const int k = peak(r);
    const float a = data[2 * k];
    const float ph = data[2 * k + 1];
    float v[kColumnCount] = {};
    v[eColIndex] = binIndex(fre[k], binWidth);
    v[eColReal] = realPart(a, ph);
    v[eColImag] = imagPart(a, ph);
    v[eColFreq] = fre[k];
    v[eColMidicents] = freqToMidicent(fre[k]);
    v[eColAmp] = a;
    v[eColAmpDb] = amplitudeToDb(a);
    v[eColPhase] = ph;
    writeRow(v);
  }
  return 0;
}

// ---- Amplitude/phase spectra -------------------------------------------------------------------

Ocanal_Data_Ampphase::Ocanal_Data_Ampphase(P_handle* handle, int channel,
                                           const DataOutputSettings& s)
    : Ocanal_Data_Ampphase(handle, channel, s, false) {}

Ocanal_Data_Ampphase::Ocanal_Data_Ampphase(P_handle* handle, int channel,
                                           const DataOutputSettings& s, bool sdifSupported)
    : Ocanal_Data(handle, channel, s, sdifSupported) {
  if (defaultColumns) appendColumns(valueColumns, {eColAmp, eColPhase});
  // Looked up after the defaults are added, so it covers both default and requested columns. The
  // defaults need no frequency, which spares the phase history altogether.
  needsFrequency = std::any_of(valueColumns.begin(), valueColumns.end(), [](const ColumnSpec& c) {
    return c.id == eColFreq || c.id == eColMidicents;
  });
  rowBytes = 8;
}

DataFrame* Ocanal_Data_Ampphase::connect(DataFrame* in) {
  if (needsFrequency) {
    try {
      // Two data values make one bin, hence the half. The phases start at zero, so the first frame
      // measures its phase advance from 0.
      previousPhases.assign(static_cast<std::size_t>(std::max(in->mLimit / 2, 0)), 0.0f);
    } catch (const std::bad_alloc&) {
      fatalMessage("\n*** ERROR: %s\n", getMessage("ocanal-data:allocerror"));
    }
  }
  return Ocanal_Data::connect(in);
}

int Ocanal_Data_Ampphase::fct_run() {
  const DataFrame& in = *mInput;
  const int n = nbValues;
  const float* data = in.mBD.data();
  float factor = 0.0f;
  float binStep = 0.0f;
  if (needsFrequency) {
    const double rate = in.fhead.sampleRate;
    const double hop = in.fhead.inframeStep;
    // Turns radians per hop into Hz: at 44100 Hz with a hop of 441 samples, one radian is about
    // 15.9 Hz. Without a hop the factor is 0, and each bin then reports its centre frequency.
    factor = hop > 0.0 ? static_cast<float>(rate / (6.283185307179586 * hop)) : 0.0f;
    // The bin spacing, with n bins standing for a transform of 2n - 2 points: 513 bins give 44100
    // / 1024, about 43.07 Hz.
    binStep = n > 1 ? static_cast<float>(rate / (2.0 * n - 2.0)) : 0.0f;
    // Every bin keeps its own previous phase, however large the frame grows.
    if (previousPhases.size() < static_cast<std::size_t>(n)) {
      // The new bins start at phase 0 and the existing ones keep theirs.
      previousPhases.resize(static_cast<std::size_t>(n), 0.0f);
    }
  }
  // Both conditions are needed: with readsComplex off, the pairs are taken as amplitude and phase
  // whatever the frame says it holds.
  const bool complex = readsComplex && (in.mCode & kRepresentationMask) == eCOMPLEX_REP;
  // An amplitude/phase spectrum that carries its bin frequencies (the reassigned spectrogram,
  // whose phases are all zero) gives them as they are: a phase advance says nothing there.
  const bool ownFrequencies =
      (in.mCode & kRepresentationMask) == eAMPPHASE_REP && in.mFreInUse && in.mFre.size() >= n;
  for (int k = 0; k < n; ++k) {
    float a = data[2 * k];
    float ph = data[2 * k + 1];
    if (complex) {
      const double re = a;
      const double im = ph;
      // The pair 3, 4 becomes amplitude 5 and phase 0.927. This comes before the frequency step,
      // which needs the phase and not the imaginary part.
      a = static_cast<float>(std::hypot(re, im));
      ph = static_cast<float>(std::atan2(im, re));
    }
    float frequency = 0.0f;
    if (needsFrequency && ownFrequencies) {
      frequency = in.mFre.data()[k];
    } else if (needsFrequency) {
      // The bin's own history slot is passed by address, so each bin is compared with its own
      // phase and never with a neighbour's.
      frequency = factor > 0.0f ? phaseAdvanceToFreq(ph, &previousPhases[k], factor, binStep, k)
                                : static_cast<float>(k) * binStep;
    }
    float v[kColumnCount] = {};
    v[eColReal] = realPart(a, ph);
    v[eColImag] = imagPart(a, ph);
    v[eColFreq] = frequency;
    v[eColMidicents] = freqToMidicent(frequency);
    v[eColAmp] = a;
    v[eColAmpDb] = amplitudeToDb(a);
    v[eColPhase] = ph;
    writeRow(v);
  }
  return 0;
}

// ---- Mask ------------------------------------------------------------------------------------

Ocanal_Data_Mask::Ocanal_Data_Mask(P_handle* handle, int channel, const DataOutputSettings& s)
    : Ocanal_Data(handle, channel, s, true) {
  writeInfoMatrix = false;
  if (defaultColumns) {
    // A mask type other than these four adds no value columns.
    switch (s.maskType) {
      case kMaskAmplitude:
        appendColumns(valueColumns, {eColFreq, eColSpl, eColAmpDb});
        break;
      case kMaskFrequency:
        appendColumns(valueColumns, {eColFreq, eColTruePitch, eColAmpDb});
        break;
      case kMaskWeight:
        appendColumns(valueColumns, {eColFreq, eColAmpDb, eColWeight});
        break;
      case kMaskAll:
        appendColumns(valueColumns, {eColFreq, eColTruePitch, eColAmpDb, eColWeight});
        break;
      default:
        break;
    }
  }
  // Five floats per record. The selection, the sort and fct_run() all step through the data by
  // five, so they have to change together with this.
  rowBytes = 20;
}

DataFrame* Ocanal_Data_Mask::connect(DataFrame* in) {
  DataFrame* result = Ocanal_Data::connect(in);
  // As in the peak writer, an unknown FFT size gives a width of 0 and an index column of 0.
  binWidth = settings.fftSize > 0 ? sampleRate / static_cast<float>(settings.fftSize) : 0.0f;
  if (sdif) {
    guardConnect([&] {
      sdifFrame.ClearData();
      sdifFrame.SetHeader("1PIC", sdifStream(), -1.0);
      if (isLastChannel()) {
        addFileNameValues(in->fhead.sampleRate);
        // XPER is not a standard matrix, so it and its place in the 1PIC frame are declared before
        // the file is opened.
        sdifFile->AddMatrixType("XPER", "sndpressexcess,truepitch,weight");
        sdifFile->AddFrameType("1PIC", "XPER Perceptual_features");
        openSdifFile();
      }
      // The order matters: fct_run() reaches the peaks as matrix 0 and the features as matrix 1.
      sdifFrame.AddMatrix(Dorsa::SDIFMatrix("1PIC", 1, 1, sdifElementType()));
      sdifFrame.AddMatrix(Dorsa::SDIFMatrix("XPER", 1, 1, sdifElementType()));
    });
  }
  return result;
}

// Keeps the maxValues heaviest records, the weight being the fifth value of each. As with the
// peaks, maxValues must not exceed nbValues.
void Ocanal_Data_Mask::selectRows() {
  const float* data = mInput->mBD.data();
  rowOrder.resize(static_cast<std::size_t>(std::max(nbValues, 0)));
  std::iota(rowOrder.begin(), rowOrder.end(), 0);
  const auto heavier = [data](int a, int b) { return data[5 * a + 4] > data[5 * b + 4]; };
  std::partial_sort(rowOrder.begin(), rowOrder.begin() + maxValues, rowOrder.end(), heavier);
}

void Ocanal_Data_Mask::orderRows() {
  // Weight descending, then amplitude descending: a strict order that agrees with "heavier or
  // louder" wherever that holds one way only.
  const float* data = mInput->mBD.data();
  // Only the kept front part is sorted. Weights 0.5, 0.8, 0.5 with amplitudes 0.1, 0.2, 0.3 come
  // out as records 1, 2, 0. Unlike the peaks, the rows do not end up in order of frequency.
  std::sort(rowOrder.begin(), rowOrder.begin() + maxValues, [data](int a, int b) {
    const float wa = data[5 * a + 4];
    const float wb = data[5 * b + 4];
    if (wa != wb) return wa > wb;
    return data[5 * a] > data[5 * b];
  });
}

int Ocanal_Data_Mask::fct_run() {
  const DataFrame& in = *mInput;
  const bool limited = maxValues > 0 && maxValues < nbValues;
  const int rows = limited ? maxValues : nbValues;
  const float* data = in.mBD.data();
  const int frequencies = static_cast<int>(in.mFre.size());
  // The frequencies are stored apart from the records and may be fewer; a record without one gets
  // 0.
  const auto frequencyOf = [&](int k) { return k < frequencies ? in.mFre.data()[k] : 0.0f; };
  const auto record = [&](int r) { return limited ? rowOrder[static_cast<std::size_t>(r)] : r; };
  if (sdif) {
    guardRun([&] {
      Dorsa::SDIFMatrix& pic = sdifFrame.GetMatrix(0);
      Dorsa::SDIFMatrix& per = sdifFrame.GetMatrix(1);
      // Both matrices get the same number of rows, so row r of the features describes row r of the
      // peaks.
      pic.Resize(rows, 4);
      per.Resize(rows, 3);
      for (int r = 0; r < rows; ++r) {
        const int k = record(r);
        const float* d = data + 5 * k;
        const float a[4] = {frequencyOf(k), d[0], d[1], 1.0f};
        pic.SetRow(a, r);
        // The last three values of the record already lie in the declared column order, so they
        // are passed straight from the input without a copy.
        per.SetRow(d + 2, r);
      }
      sdifFile->WriteFrame(sdifFrame);
    });
    return 0;
  }
  // These rows carry the same records as the SDIF branch, in the same order, with the derived
  // index, midicent and dB values added.
  for (int r = 0; r < rows; ++r) {
    const int k = record(r);
    const float* d = data + 5 * k;
    const float f = frequencyOf(k);
    float v[kColumnCount] = {};
    v[eColIndex] = binIndex(f, binWidth);
    v[eColFreq] = f;
    v[eColMidicents] = freqToMidicent(f);
    v[eColAmp] = d[0];
    v[eColAmpDb] = amplitudeToDb(d[0]);
    v[eColSpl] = d[2];
    v[eColTruePitch] = d[3];
    v[eColWeight] = d[4];
    writeRow(v);
  }
  return 0;
}

// ---- Factories -------------------------------------------------------------------------------

Module* new_oca_data_f0(P_handle* handle, int channel) {
  // The settings are read inside the lambda, so running out of memory there is caught by
  // makeWriter() as well.
  return makeWriter(
      [&] { return new Ocanal_Data_F0(handle, channel, dataOutputSettings(*handle)); });
}

Module* new_oca_data_formant(P_handle* handle, int channel) {
  return makeWriter(
      [&] { return new Ocanal_Data_Formant(handle, channel, dataOutputSettings(*handle)); });
}

Module* new_oca_data_ampfreq(P_handle* handle, int channel) {
  return makeWriter(
      [&] { return new Ocanal_Data_Ampfreq(handle, channel, dataOutputSettings(*handle)); });
}

Module* new_oca_data_ampphase(P_handle* handle, int channel) {
  // This picks the public constructor, which passes false for SDIF support.
  return makeWriter(
      [&] { return new Ocanal_Data_Ampphase(handle, channel, dataOutputSettings(*handle)); });
}

Module* new_oca_data_mask(P_handle* handle, int channel) {
  return makeWriter(
      [&] { return new Ocanal_Data_Mask(handle, channel, dataOutputSettings(*handle)); });
}

}  // namespace trv_2_99_115
