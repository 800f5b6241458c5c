#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_queue.h"
#include "engine/public/trv_stream_records.h"
#include "sdif/entity.h"
#include "sdif/frame.h"
#include "sdif/matrix.h"
#include "sdif/selection.h"

namespace trv_2_99_115 {

struct BreakPointSet;

// One point of a break-point function; a default point lies at time -2^62 with value 0.
struct BreakPoint {
  double x = -4611686018427387904.0;  // time in seconds, -2^62
  double y = 0.0;
};

// A break-point function: points (x, y) in non-decreasing time, read between the points by
// linear interpolation and held at the first and last values outside them. Several points may
// share one time (a jump). A cursor on the last bracketing point makes lookups at slowly
// advancing times cheap; readers that walk the points themselves register cursors of their own.
// Every change of the point list through clear, readTextFile or an arithmetic operator moves
// all cursors to the end position ("no position"). One thread at a time.
class BPF : public TRVQueue<BreakPoint> {
 public:
  BPF() : mCurrent(end()) {}
  BPF(const BPF&) = delete;
  BPF& operator=(const BPF&) = delete;

  // Moves every point to the recycled nodes and resets all cursors.
  void clear() {
    TRVQueue<BreakPoint>::clear();
    resetCursors();
  }
  // Appends a point; a time before the last point's time throws InternalError and adds nothing.
  void push_back(const BreakPoint& point) {
    if (!empty() && point.x < back().x) {
      mMessage = formatString("a break point at x=%f comes before the last one, at x=%f\n", point.x,
                              back().x);
      throw InternalError(mMessage, -1);
    }
    TRVQueue<BreakPoint>::push_back(point);
  }
  // Replaces the points by the (time, value) pairs of a text parameter file, searched in
  // TRVPARAMS. Decreasing times and a file without a point end the run (KernelExit).
  void readTextFile(const char* name);
  // The same, with every value checked against a range as it is read: a value below `lowest`
  // (or equal to it, when `aboveLowest`) or above `highest` ends the run naming the file, the
  // line, `what` the value is and the value.
  void readTextFile(const char* name, const char* what, double lowest, bool aboveLowest,
                    double highest);
  // The value at x. Where several points share x, the left mode (true) gives the first of them,
  // the right mode the last. An empty function gives 0. Moves the lookup cursor.
  double getValue(double x, bool left);

  // Combine the other function into this one over the union of both time sets.
  BPF& operator*=(const BPF& other);
  BPF& operator-=(const BPF& other);
  BPF& operator+=(const BPF& other);

  // Registers a cursor initialised with the lookup cursor; the returned handle stays valid for
  // the life of the function and the reader moves it itself.
  iterator* addCursor();
  // Where the lookup cursor of getValue stands (end(): no position).
  iterator currentPosition() {
    std::lock_guard<std::mutex> lock(mLookup);
    return mCurrent;
  }
  // Removes every point before `keep` (a point of this function): their nodes are recycled. The
  // lookup cursor, when it stood on one of them, and every registered cursor, when one stood on
  // a point no later than `keep`, move to the end position (they restart at their next use).
  void dropBefore(iterator keep) {
    if (keep == end()) return;
    std::lock_guard<std::mutex> lock(mLookup);
    const double limit = keep->x;
    bool resetAll = false;
    for (const iterator& cursor : mCursors)
      resetAll = resetAll || (cursor != end() && cursor->x <= limit);
    for (iterator it = begin(); it != keep;) {
      if (mCurrent == it) mCurrent = end();
      it = recycle(it);
    }
    if (resetAll) {
      for (iterator& cursor : mCursors) cursor = end();
    }
  }

  static const char* revision();

  std::string mMessage;  // scratch text for error messages
  // The parameter file readTextFile read the points from; empty for points set otherwise.
  std::string mFileName;

 private:
  template <class Op>
  void combine(const BPF& other, Op op);
  void resetCursors() {
    mCurrent = end();
    for (iterator& cursor : mCursors) cursor = end();
  }

  std::deque<iterator> mCursors;  // stable addresses: handles survive later registrations
  iterator mCurrent;
  // The lookup cursor is a search hint that getValue moves; the input channels of several
  // threads (two inputs of a mix, channels analysed apart) read the handle's functions at once.
  std::mutex mLookup;
};

// The value of `bpf` at t without touching its cursors: the first of several points at t.
double valueAtLeft(const BPF& bpf, double t);

// The smallest (largest) value of the handle's function `type` over the input time range: the
// values at both ends and every point inside. InternalError for an empty function.
double readBPminval(const BreakPointSet& set, BPTypeE type);
double readBPmaxval(const BreakPointSet& set, BPTypeE type);

// The smallest value met from t over a span of (largest value met) / r seconds, forwards or
// backwards. r must be positive (InternalError otherwise); the function must not be empty.
double readBPminvalOverSpan(BreakPointSet& set, BPTypeE type, double t, double r, bool forwards);

// Lists the transposition mode (0 resampling, 2 spectral domain, else automatic) and the range
// of the transposition curves 0 and 1 over the input time range through printParameter.
void printTranspositionMode(int mode, const BreakPointSet& set);

// A multi-stream break-point function: one row of points per SDIF stream of a parameter file,
// read lazily from the file, or one row (stream 0) read whole from a text file or a number.
class MBPF {
 public:
  // The handle builds its curves empty; they are defined here so that it needs no more.
  MBPF() : mMatrix(eFloat4) {}
  ~MBPF() = default;
  MBPF(const MBPF&) = delete;
  MBPF& operator=(const MBPF&) = delete;

  // Loads the first point of every stream of an SDIF file, or the whole text file or constant.
  void init(const char* name);
  // Reads the next usable frame and appends its point to its row; false when nothing is left.
  bool ReadSdifBreakPoint();
  // The value of row `row` at x, reading further frames as needed. The row must hold a point.
  double getValue(int row, double x);
  // The value for [a, b] from the nearest positive points before a and after b of the row
  // mRowIndex[index], bridging unvoiced (zero) stretches. May read further frames.
  double getNonZeroValue(int index, double a, double b);
  static bool isSdifFile(const char* name);

  std::unique_ptr<Dorsa::SDIFEntity> mEntity;
  Dorsa::SDIFFrame mFrame;
  Dorsa::SDIFMatrix mMatrix;
  Dorsa::SelectionSet<unsigned int> mStreamSelection;
  Dorsa::SelectionSet<unsigned int> mFrameSelection;
  Dorsa::SelectionSet<unsigned int> mMatrixSelection;
  std::vector<int> mRowIndex;
  std::vector<int> mStreamIds;
  std::vector<std::vector<double>> mTimes;
  std::vector<std::vector<double>> mValues;
  std::string mMessage;
  std::string mPath;  // the SDIF file being read
  bool mAllowNaN = false;
  bool mZeroIsUnvoiced = false;
  // The voiced/unvoiced frequency curve of an input given with `option`: the engine keeps its
  // values as floats, so a value beyond a float's range is refused when it is read.
  void limitToVoicingRange(const char* option) {
    mRangeWhat = "the voiced/unvoiced frequency";
    mRangeOption = option;
    mRangeLowest = -3.4028234663852886e38;
    mRangeHighest = 3.4028234663852886e38;
  }
  // The f0 curve of an input given with `option`: a value that is no number, below 0 (no
  // frequency: interpolated with its neighbours it gave f0s no frame has) or beyond a million
  // hertz is damage, refused when it is read (0 marks an unvoiced stretch).
  // An SDIF f0 file is one of f0 frames (1FQ0, as -Af0, hv7 and epochscan write them), one frame
  // of a stream at each time: a NaN f0, two frames of a stream at one time and a file of other
  // frames (transient marks read as f0s of a few hertz) are refused too.
  void limitToF0Range(const char* option) {
    mRangeWhat = "the f0";
    mRangeOption = option;
    mRangeLowest = 0.0;
    mRangeHighest = 1e6;
    mAllowNaN = false;
    mF0Frames = true;
  }
  // When `mRangeWhat` is set, init refuses a value outside [mRangeLowest, mRangeHighest],
  // naming the file and line (a text file), the option (a constant) or the frame time (SDIF).
  const char* mRangeWhat = nullptr;
  const char* mRangeOption = nullptr;
  double mRangeLowest = 0.0;
  double mRangeHighest = 0.0;

 private:
  void addRow(int streamId);
  // Ends the run when an SDIF frame's time is not finite or comes before the row's last one.
  void checkFrameTime(double time, const std::vector<double>& row) const;
  // Ends the run when an SDIF matrix holds text where a value is read.
  void checkMatrixType(const Dorsa::SDIFMatrix& matrix, double time) const;
  void readTextForm(const char* name);
  bool outsideRange(double value) const;
  // The point of the frame that ended the first-point scan, kept for the lazy reader.
  bool mHeldFrame = false;
  bool mF0Frames = false;  // an f0 file (limitToF0Range)
  // For an f0 file: ends the run when the file holds no f0 frame, naming the frame type it
  // holds instead.
  void refuseOtherFrames();
  // Ends the run for the value of the frame in mFrame outside the range (a NaN named as such).
  [[noreturn]] void refuseSdifValue(double value) const;
};

}  // namespace trv_2_99_115
