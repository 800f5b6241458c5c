// The per-frame run of the analysis-data outputs: segment averaging, the frame's leading part,
// the row-order hooks and the writer's rows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/io/ocanal_data.h"
#include "engine/util/horloge.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

// Number of whole rows in the frame, at four bytes per float: 1026 floats with 8-byte rows give
// 4104 / 8 = 513. A partial row is dropped, and a row size not yet set gives 0.
int Ocanal_Data::getNB(const DataFrame& frame) {
  if (rowBytes <= 0) return 0;
  const unsigned bytes = static_cast<unsigned>(frame.mBD.size()) * 4u;
  return static_cast<int>(bytes / static_cast<unsigned>(rowBytes));
}

// `values` is indexed by column id, not by position in the row, so it must cover kColumnCount
// entries. An id outside that range writes 0, which keeps the number of columns constant.
void Ocanal_Data::writeRow(const float* values) {
  if (file == nullptr) return;
  for (const ColumnSpec& c : valueColumns) {
    const float v = c.id >= 0 && c.id < kColumnCount ? values[c.id] : 0.0f;
    if (ascii) {
      std::fprintf(file, c.format.c_str(), static_cast<double>(v));
    } else {
      writeFloats(&v, 1, file, fileName);
    }
  }
}

// Adds one frame to the running segment. avAccum holds three floats per pair of input values: the
// sum of squares, the sum and the maximum; run must have sized it for the frame beforehand.
void Ocanal_Data::accumulate(const DataFrame& frame) {
  avTimeSum += frame.fhead.inSegEndTime;
  avCount += 1;
  float* data = const_cast<float*>(frame.mBD.data());
  const int size = static_cast<int>(frame.mBD.size());
  const int pairs = size / 2;
  // The unpacking changes the input frame itself. With 1026 floats, element 1 moves to 1024 while
  // 1025 and 1 become 0, so bin 0 and bin 512 are both purely real. A second pass over the same
  // frame would overwrite the Nyquist value with 0.
  if ((frame.mCode & kRepresentationMask) == eCOMPLEX_REP && size >= 2) {
    // Packed real-FFT layout: the Nyquist value sits in element 1.
    data[size - 2] = data[1];
    data[size - 1] = 0.0f;
    data[1] = 0.0f;
    for (int k = 0; k < pairs; ++k) {
      const float re = data[2 * k];
      const float im = data[2 * k + 1];
      const float p = re * re + im * im;
      const float a = std::sqrt(p);
      float* acc = &avAccum[3 * static_cast<std::size_t>(k)];
      acc[2] = std::max(acc[2], a);
      acc[1] += a;
      acc[0] += p;
    }
  } else {
    // Other representations keep their value in the first float of each pair; the second is not
    // read.
    for (int k = 0; k < pairs; ++k) {
      const float v = data[2 * k];
      float* acc = &avAccum[3 * static_cast<std::size_t>(k)];
      acc[2] = std::max(acc[2], v);
      acc[1] += v;
      acc[0] += v * v;
    }
  }
}

// Replaces the frame's data by the segment's statistics: the mean, or the maximum when avmode is
// 2, followed by the standard deviation. `time` becomes the mean time of the averaged frames, but
// is left as it was when there were none.
void Ocanal_Data::segmentResult(DataFrame& frame, double& time) {
  float* data = frame.mBD.data();
  const int size = static_cast<int>(frame.mBD.size());
  if (avCount == 0) {
    printMessage("\n*** WARNING: %s\n", getMessage("ocanal-data:averagedatamissing"));
    std::fill(data, data + size, 0.0f);
  } else {
    const int n = avCount;
    const float m = 1.0f / static_cast<float>(n);
    // Divides by n - 1, with 1 as the floor so that a single frame gives a deviation of 0 and no
    // division by zero.
    const float w = static_cast<float>(1.0 / std::max(n - 1, 1));
    const int pairs = std::min(size / 2, static_cast<int>(avAccum.size() / 3));
    for (int k = 0; k < pairs; ++k) {
      const float* acc = &avAccum[3 * static_cast<std::size_t>(k)];
      const float q = acc[0];
      const float s = acc[1];
      // For values 1, 2 and 3, q is 14 and s is 6, so (14 - 36 / 3) / 2 = 1 and the deviation is
      // 1. Rounding can push the difference just below zero, which max keeps away from the square
      // root.
      const float d = std::sqrt(std::max((q - s * s * m) * w, 0.0f));
      data[2 * k] = avmode == 2 ? acc[2] : s * m;
      data[2 * k + 1] = d;
    }
    time = avTimeSum / n;
  }
  // The result fills (value, deviation) pairs in the places of real and imaginary parts, so the
  // frame is marked as complex.
  frame.mCode = eCOMPLEX_REP;
}

// Writes what precedes a frame's rows, in one of three forms: a binary record, the SDIF time and
// info matrix, or the leading columns. `t` is the mean segment time when averaging.
void Ocanal_Data::writeLeadingPart(DataFrame& frame, double t) {
  const ExtendedHeaderInfo& ext = frame.fhead.extInfo;
  if (gabarit) {
    if (!frame.fhead.hasExt) frame.fhead.throwError("Ocanal_Data::run", kNoExtendedHeaderInfo);
    if (file == nullptr) return;
    // The record is 16 bytes in the machine's byte order: the time as a float, then three 32-bit
    // integers for the row count, the window size and the frame size. An averaged result gives the
    // window size twice.
    unsigned char record[16];
    const float time = static_cast<float>(t);
    const std::int32_t values[3] = {nbValues, ext.windowSize,
                                    averaging ? ext.windowSize : frame.fhead.frameSize};
    std::memcpy(record, &time, 4);
    std::memcpy(record + 4, values, 12);
    writeChecked(record, 1, 16, file, fileName);
  } else if (sdif) {
    if (!frame.fhead.hasExt) frame.fhead.throwError("Ocanal_Data::run", kNoExtendedHeaderInfo);
    sdifFrame.SetTime(t);
    if (writeInfoMatrix && sdifFrame.GetNbMatrix() > 0) {
      Dorsa::SDIFMatrix& info = sdifFrame.GetMatrix(0);
      // The size check keeps both Set calls inside the matrix.
      if (info.GetNbRows() >= 1 && info.GetNbCols() >= 2) {
        info.Set(0, 0, ext.windowSize);
        info.Set(0, 1, averaging ? ext.windowSize : frame.fhead.frameSize);
      }
    }
  } else if (file != nullptr) {
    if (framePrefix && ascii) std::fprintf(file, "\n%s", framePrefix->c_str());
    for (const ColumnSpec& c : leadColumns) {
      float v = 0.0f;
      if (c.id == kLeadCount) {
        // Without a limit the count is the inclusive index range, so indexes 10 to 19 give 10.
        // With a limit of 20 and 513 rows it is 20.
        v = static_cast<float>(maxValues < 1 ? indexMax - indexMin + 1
                                             : std::min(maxValues, nbValues));
      } else if (c.id == kLeadTime) {
        v = static_cast<float>(t);
      }
      if (ascii) {
        std::fprintf(file, c.format.c_str(), static_cast<double>(v));
      } else {
        writeFloats(&v, 1, file, fileName);
      }
    }
  }
}

// A segment of -avseg that the sound's frames never reach (one that begins past its end) would
// give no average without a word (-Fsub later read the file as silence). A segment within the
// sound that holds no frame gives zeros, with a warning.
void Ocanal_Data::refuseEmptySegment(const std::pair<double, double>& segment) const {
  fatalMessage(getMessage("ocanal-data:avsegnoframe"), segment.first, segment.second, lastFrameTime,
               frameGap);
}

int Ocanal_Data::run(bool) {
  DataFrame& in = *mInput;
  const bool eof = in.fhead.eof;
  double t = in.fhead.inSegEndTime;
  if (!eof) {
    // The last time and gap are remembered for the message of refuseEmptySegment.
    if (t > lastFrameTime) frameGap = t - lastFrameTime;
    lastFrameTime = t;
  }
  // At the end of the data, a front segment that no frame reached is refused. Frames are gathered
  // for the front segment alone, so any segment behind it was not reached either.
  if (eof && userSegments && !avsegs.empty()) {
    if (segFrames == 0) refuseEmptySegment(avsegs.front());
    if (avsegs.size() > 1) refuseEmptySegment(avsegs[1]);
  }
  if (eof && !(!avsegs.empty() && avCount > 1)) return -1;
  if (averaging && avsegs.empty()) return 0;
  const int size = static_cast<int>(in.mBD.size());
  nbValues = getNB(in);
  if (!eof) {
    if (size > workSize && averaging) {
      avAccum.assign(3 * static_cast<std::size_t>(size / 2), 0.0f);
      workSize = size;
    }
    // Frames before the segment are skipped and those within it, both limits included, are
    // gathered without output. The first frame past its end goes on and triggers the result. Zero
    // frames count as seen but not as averaged, so a segment can end with avCount at 0.
    if (averaging) {
      const auto& seg = avsegs.front();
      if (t < seg.first) return 0;
      if (t <= seg.second) {
        ++segFrames;
        if (!in.mZeroFrame) accumulate(in);
        return 0;
      }
    }
  }
  // A value that is not a number would be written as one into the data while the run ends
  // well: the run fails instead, naming the time.
  if (!eof && !in.mZeroFrame &&
      !std::all_of(in.mBD.data(), in.mBD.data() + size, [](float v) { return std::isfinite(v); })) {
    fatalMessage("%s", formatString(getMessage("ocanal-data:nonfinite"), t,
                                    fileName.empty() ? "stdout" : fileName.c_str(),
                                    nonFiniteCause(*mHandle).c_str())
                           .c_str());
  }
  if (averaging && !avsegs.empty() && (t > avsegs.front().second || eof)) {
    // The end-of-data frame carries no data: it is given room for the pending result.
    if (size < workSize) in.resize(workSize, true);
    // Also changes t to the segment's mean time, which writeLeadingPart and the clock then use.
    segmentResult(in, t);
    // The resize may have changed the data size, so the row count is taken again before anything
    // is written.
    nbValues = getNB(in);
  }
  writeLeadingPart(in, t);
  if (ascii && file != nullptr) textWritten = true;
  if (rowsPrefix && ascii && file != nullptr) std::fprintf(file, "\n%s", rowsPrefix->c_str());
  // Selection is needed just when there are more rows than allowed, and the rows chosen are put in
  // order afterwards.
  if (maxValues > 0 && maxValues < nbValues) {
    selectRows();
    orderRows();
  }
  if (!settings.fullFrame && valueColumns.empty()) return eof ? -1 : 0;
  // The derived writer's step; Ocanal_Data_Vuf, for one, writes its SDIF frame here, after
  // writeLeadingPart has run.
  fct_run();
  // Clears the sums so that the next segment starts from zero. pop_front has an element to remove,
  // since averaging with no segment left returned earlier.
  if (averaging) {
    avTimeSum = 0.0;
    avCount = 0;
    segFrames = 0;
    std::fill(avAccum.begin(), avAccum.end(), 0.0f);
    avsegs.pop_front();
  }
  if (clock != nullptr) {
    // On the last frame before the end, the last channel sets the clock to the final original
    // time, not the segment time; the other channels leave it unchanged.
    if (in.fhead.lastBeforeEof) {
      if (isLastChannel() && in.fhead.origTimes.size() > 0) {
        horlogeSetTime(
            clock, static_cast<float>(in.fhead.origTimes.data()[in.fhead.origTimes.size() - 1]));
        clock->mLastReported = kUnsetTime;
      }
    } else {
      horlogeSetTime(clock, static_cast<float>(t));
    }
    horlogeUpdate(mHandle->progressContext(), clock);
  }
  return eof ? -1 : 0;
}

}  // namespace trv_2_99_115
