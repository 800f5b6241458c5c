#include "engine/core/brkpoint.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "engine/core/break_point_set.h"
#include "engine/core/input_files.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/trv_error.h"
#include "engine/util/number_text.h"
#include "engine/util/util.h"
#include "sdif/c_functions.h"
#include "sdif/exceptions.h"
#include "sdif/signature.h"

namespace trv_2_99_115 {

namespace {

constexpr double kTinySpan = 2.220446049250313e-16;  // 2^-52

// Reads the (time, value) pairs of a text parameter file, calling `add` for each in order (with
// the number of its line);
// `last` gives the time of the last point so far or NaN when there is none.
template <class Last, class Add>
void readTextPairs(ParamFilePtr file, const char* name, Last last, Add add) {
  std::string line;
  int lineNumber = 0;
  while (readParamLineString(file.get(), line, lineNumber) != nullptr) {
    const char* cursor = line.c_str();
    double x = 0.0;
    double y = 0.0;
    // A line whose time or value is not a finite number read whole is refused naming the file
    // and the line, as is one whose value is missing ("2" alone) or that holds more ("2 1 7").
    scanParam(&cursor, &x, kScanDouble, true);
    scanParam(&cursor, &y, kScanDouble, true);
    scanLineEnd(cursor);
    const double previous = last();
    if (previous > x) fatalMessage(getMessage("general:badtimeorder2"), name, previous, x);
    add(x, y, lineNumber);
  }
}

// The path under which a parameter file of this name is searched: a relative name that does not
// begin with "./" or "../" lies in the directory TRVPARAMS names, when that variable is set.
std::string searchedPath(const char* name) {
  const char* directory = std::getenv("TRVPARAMS");
  const bool isExplicit =
      name[0] == '/' || std::strncmp(name, "./", 2) == 0 || std::strncmp(name, "../", 3) == 0;
  if (directory == nullptr || isExplicit) return name;
  return std::string(directory) + "/" + name;
}

}  // namespace

const char* BPF::revision() {
  return "brkpoint 2.99.115";
}

void BPF::readTextFile(const char* name) {
  readTextFile(name, nullptr, 0.0, false, 0.0);
}

void BPF::readTextFile(const char* name, const char* what, double lowest, bool aboveLowest,
                       double highest) {
  // Open first: a file that cannot be opened leaves the points as they were. The file opened is
  // the one read, so that a pipe is opened once.
  ParamFilePtr file(openParamFile(name, false));
  clear();
  mFileName = name;
  readTextPairs(
      std::move(file), name, [this] { return empty() ? std::nan("") : back().x; },
      [&](double x, double y, int lineNumber) {
        // The curves are used in single precision: a value above the lowest that a float holds
        // as the lowest (1e-320 above 0) is that lowest.
        const bool atLowest = y == lowest || static_cast<float>(y) == static_cast<float>(lowest);
        if (what != nullptr && (y < lowest || (aboveLowest && atLowest) || y > highest)) {
          fatalMessage(getMessage("general:paramfilerange"), name, lineNumber, what, y,
                       aboveLowest ? "above " : "", lowest, highest);
        }
        TRVQueue<BreakPoint>::push_back(BreakPoint{x, y});
      });
  if (empty()) {
    fatalMessage("\n*** ERROR: %s\n", formatString(getMessage("brkpf:fileempty"), name).c_str());
  }
}

double BPF::getValue(double x, bool left) {
  if (empty()) return 0.0;
  std::lock_guard<std::mutex> lock(mLookup);
  if (mCurrent == end()) mCurrent = begin();
  iterator c = mCurrent;
  iterator p = (c == begin()) ? c : std::prev(c);
  if (left) {
    while (c != end() && x > c->x) p = c++;
    while (p != begin() && p->x >= x) c = p--;
  } else {
    while (c != end() && x >= c->x) p = c++;
    while (p != begin() && p->x > x) c = p--;
  }
  mCurrent = c;
  if (x < front().x) return front().y;
  if (c == end()) return p->y;
  if (p->x == c->x) return left ? p->y : c->y;
  if (x > c->x) return c->y;
  if (x < p->x) return p->y;
  return ((x - p->x) * c->y + (c->x - x) * p->y) / (c->x - p->x);
}

template <class Op>
void BPF::combine(const BPF& other, Op op) {
  if (other.empty()) return;
  if (empty()) {
    for (const BreakPoint& point : other) push_back(point);
    resetCursors();
    return;
  }
  iterator n = begin();
  double xp = n->x;
  double yp = n->y;
  const_iterator q = other.begin();
  for (const_iterator s = other.begin(); s != other.end(); ++s) {
    while (n != end() && n->x < s->x) {
      const double o =
          (n->x <= q->x) ? q->y : ((s->x - n->x) * q->y + (n->x - q->x) * s->y) / (s->x - q->x);
      xp = n->x;
      yp = n->y;
      n->y = op(n->y, o);
      ++n;
    }
    if (n != end() && n->x == s->x) {
      xp = n->x;
      yp = n->y;
      n->y = op(n->y, s->y);
      ++n;
    } else {
      const double v =
          (n == end() || s->x <= xp) ? yp : ((s->x - xp) * n->y + (n->x - s->x) * yp) / (n->x - xp);
      insert(n, BreakPoint{s->x, op(v, s->y)});
    }
    q = s;
  }
  const double last = other.back().y;
  for (; n != end(); ++n) n->y = op(n->y, last);
  resetCursors();
}

BPF& BPF::operator*=(const BPF& other) {
  combine(other, [](double a, double b) { return a * b; });
  return *this;
}

BPF& BPF::operator-=(const BPF& other) {
  combine(other, [](double a, double b) { return a - b; });
  return *this;
}

BPF& BPF::operator+=(const BPF& other) {
  combine(other, [](double a, double b) { return a + b; });
  return *this;
}

BPF::iterator* BPF::addCursor() {
  mCursors.push_back(mCurrent);
  return &mCursors.back();
}

double valueAtLeft(const BPF& bpf, double t) {
  auto c = bpf.begin();
  if (c == bpf.end()) return 0.0;
  if (t <= c->x) return c->y;
  auto p = c;
  while (c != bpf.end() && c->x < t) p = c++;
  if (c == bpf.end()) return p->y;
  if (p->x == c->x) return p->y;
  return ((t - p->x) * c->y + (c->x - t) * p->y) / (c->x - p->x);
}

namespace {

template <class Better>
double extremeOverRange(const BreakPointSet& set, BPTypeE type, const char* location,
                        Better better) {
  const BPF& bpf = (*set.table)[type];
  if (bpf.empty()) throw InternalError(location, "called for empty BPF type", -1);
  const double s = set.startTime;
  const double e = set.endTime;
  double result = valueAtLeft(bpf, s);
  const double atEnd = valueAtLeft(bpf, e);
  if (better(atEnd, result)) result = atEnd;
  for (const BreakPoint& point : bpf) {
    if (point.x >= s && point.x < e && better(point.y, result)) result = point.y;
  }
  return result;
}

}  // namespace

double readBPminval(const BreakPointSet& set, BPTypeE type) {
  return extremeOverRange(set, type, "readBPminval(BPTypeE type)",
                          [](double a, double b) { return a < b; });
}

double readBPmaxval(const BreakPointSet& set, BPTypeE type) {
  return extremeOverRange(set, type, "readBPmaxval(BPTypeE type)",
                          [](double a, double b) { return a > b; });
}

double readBPminvalOverSpan(BreakPointSet& set, BPTypeE type, double t, double r, bool forwards) {
  BPF& bpf = (*set.table)[type];
  if (bpf.empty()) {
    throw InternalError("readBPminvalOverSpan(BPTypeE type)", "called for empty BPF type", -1);
  }
  if (!(r > 0.0)) {
    throw InternalError("readBPminvalOverSpan(BPTypeE type)", "span divisor is not positive", -1);
  }
  const double a = bpf.getValue(t, true);
  double m = a;
  double big = a;
  // The lookup left its cursor at the first point at or after t (or at the end); the walks
  // below use a position of their own.
  const BPF::iterator start = bpf.currentPosition();
  if (forwards) {
    for (BPF::iterator it = start; it != bpf.end() && it->x <= t + big / r; ++it) {
      m = std::min(m, it->y);
      big = std::max(big, it->y);
    }
  } else {
    BPF::iterator it = (start == bpf.end()) ? std::prev(bpf.end()) : start;
    while (it->x >= t - big / r) {
      m = std::min(m, it->y);
      big = std::max(big, it->y);
      if (it == bpf.begin()) break;
      --it;
    }
  }
  return m;
}

void printTranspositionMode(int mode, const BreakPointSet& set) {
  const char* modeKey = mode == 0   ? "zuzoror-fft:resampling"
                        : mode == 2 ? "zuzoror-fft:spectraldomain"
                                    : "zuzoror-fft:automatic";
  printParameter(getMessage("zuzoror-fft:transpmode"), getMessage(modeKey));
  for (BPTypeE type : {eTranspose, eTransposeNc}) {
    const double low = readBPminval(set, type);
    const double high = readBPmaxval(set, type);
    const bool nc = type == eTransposeNc;
    if (!(low < high) && !(low > high)) {
      printParameter(getMessage(nc ? "resampler:changepitchnc" : "resampler:changepitch"), low);
    } else {
      printParameter(getMessage(nc ? "resampler:changepitch2nc" : "resampler:changepitch2"), low,
                     high);
    }
  }
}

// ---- MBPF ----------------------------------------------------------------------------------

bool MBPF::isSdifFile(const char* name) {
  return name != nullptr && SdifCheckFileFormat(name) != 0;
}

void MBPF::addRow(int streamId) {
  mStreamIds.push_back(streamId);
  mTimes.resize(mStreamIds.size());
  mValues.resize(mStreamIds.size());
}

void MBPF::checkFrameTime(double time, const std::vector<double>& row) const {
  // A time that is not a number, or one before the stream's previous one, cannot place a point.
  if (!std::isfinite(time)) {
    fatalMessage(getMessage("brkpf:sdifdamaged"), mPath.c_str(),
                 formatString("a frame time is %g", time).c_str());
  }
  if (!row.empty() && time < row.back()) {
    fatalMessage(getMessage("brkpf:sdifdamaged"), mPath.c_str(),
                 formatString("the frame times decrease: %g follows %g", time, row.back()).c_str());
  }
  // An f0 analysis writes one frame of a stream at each time: a second at the same time hides
  // the first (601 frames at 0 s read as one f0 for the whole sound).
  if (mF0Frames && !row.empty() && time == row.back()) {
    fatalMessage(getMessage("brkpf:sdifdamaged"), mPath.c_str(),
                 formatString("two frames of one stream at %g s", time).c_str());
  }
}

void MBPF::refuseSdifValue(double value) const {
  if (std::isnan(value)) {
    fatalMessage(getMessage("brkpf:sdifnan"), mPath.c_str(), mFrame.GetTime(), mRangeWhat);
  }
  fatalMessage(getMessage("brkpf:sdifrange"), mPath.c_str(), mFrame.GetTime(), mRangeWhat, value,
               mRangeLowest, mRangeHighest);
}

void MBPF::refuseOtherFrames() {
  Dorsa::SDIFEntity probe;
  std::string kind = "none";
  try {
    Dorsa::SDIFFrame frame;
    if (probe.OpenRead(mPath) && !probe.eof() && probe.ReadNextSelectedFrame(frame) != 0) {
      kind = SdifSignatureToString(frame.GetSignature());
    }
  } catch (const Dorsa::SDIFException&) {
  }
  fatalMessage(getMessage("brkpf:nof0frames"), mPath.c_str(), kind.c_str());
}

void MBPF::checkMatrixType(const Dorsa::SDIFMatrix& matrix, double time) const {
  // Characters read as numbers would give values no file holds.
  if ((static_cast<int>(matrix.GetType()) >> 8) == 3) {
    fatalMessage(getMessage("brkpf:sdifdamaged"), mPath.c_str(),
                 formatString("the matrix %s of the frame at %g s holds text, not numbers",
                              SdifSignatureToString(matrix.GetSignature()).c_str(), time)
                     .c_str());
  }
}

bool MBPF::ReadSdifBreakPoint() {
  for (;;) {
    if (!mEntity) return false;
    if (mHeldFrame) {
      mHeldFrame = false;  // the frame that ended the first-point scan, already in mFrame
    } else {
      if (mEntity->eof()) return false;
      if (mEntity->ReadNextSelectedFrame(mFrame) == 0) return false;
    }
    if (mFrame.GetNbMatrix() == 0) continue;
    mMatrix = mFrame.GetMatrix(0);
    if (mMatrix.GetNbRows() == 0 || mMatrix.GetNbCols() == 0) continue;
    checkMatrixType(mMatrix, mFrame.GetTime());
    const int id = static_cast<int>(mFrame.GetStreamID());
    const auto found = std::find(mStreamIds.begin(), mStreamIds.end(), id);
    if (found == mStreamIds.end()) {
      mMessage = formatString("found unselected streamid %d in parameterfile \n", id);
      throw InternalError("MBPF::ReadSdifBreakPoint::", mMessage, -1);
    }
    const size_t row = static_cast<size_t>(found - mStreamIds.begin());
    double value = mMatrix.GetValue<double>(0, 0);
    if (std::isnan(value)) {
      // A curve with a range names the frame below; another ends here.
      if (!mAllowNaN && mRangeWhat == nullptr) {
        throw ParameterFileError("readSdifBreakPoint::", "bpf value is nan", -1);
      }
      if (mAllowNaN) value = 0.0;
    }
    if (outsideRange(value)) refuseSdifValue(value);
    checkFrameTime(mFrame.GetTime(), mTimes[row]);
    mTimes[row].push_back(mFrame.GetTime());
    mValues[row].push_back(value);
    return true;
  }
}

double MBPF::getValue(int row, double x) {
  const size_t r = static_cast<size_t>(row);
  while (!mTimes[r].empty() && x > mTimes[r].back() && ReadSdifBreakPoint()) {
  }
  while (mTimes[r].empty() && ReadSdifBreakPoint()) {
  }
  const std::vector<double>& X = mTimes[r];
  const std::vector<double>& Y = mValues[r];
  if (X.empty()) return 0.0;
  const size_t last = X.size() - 1;
  if (last == 0 || x >= X[last]) return Y[last];
  if (x <= X[0]) return Y[0];
  size_t lo = 0;
  size_t hi = last;
  if (x >= X[last - 1]) {
    lo = last - 1;
  } else {
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      if (x > X[mid]) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
  }
  const double px = X[lo];
  const double py = Y[lo];
  const double cx = X[hi];
  const double cy = Y[hi];
  if (mZeroIsUnvoiced && (py == 0.0 || cy == 0.0)) {
    const double d = 0.2 * (cx - px);
    if (py == 0.0) return (cy != 0.0 && cx - x < d) ? cy : 0.0;
    return (x - px < d) ? py : 0.0;
  }
  if (cx - px > kTinySpan) return ((cx - x) * py + (x - px) * cy) / (cx - px);
  return py;
}

double MBPF::getNonZeroValue(int index, double a, double b) {
  if (index < 0 || static_cast<size_t>(index) >= mRowIndex.size()) {
    throw InternalError("MBPF::getNonZeroValue::", "index without a row\n", -1);
  }
  const int k = mRowIndex[static_cast<size_t>(index)];
  if (k < 0 || static_cast<size_t>(k) >= mTimes.size()) {
    throw InternalError("MBPF::getNonZeroValue::", "row index out of range\n", -1);
  }
  const size_t row = static_cast<size_t>(k);
  bool havePrevious = false;
  double tp = 0.0;
  double vp = 0.0;
  {
    const std::vector<double>& X = mTimes[row];
    const std::vector<double>& Y = mValues[row];
    // Points with time below a: [0, below).
    const size_t below = static_cast<size_t>(std::lower_bound(X.begin(), X.end(), a) - X.begin());
    for (size_t i = below; i-- > 0;) {
      if (Y[i] != 0.0 && !std::isnan(Y[i])) {
        if (Y[i] > 0.0) {
          havePrevious = true;
          tp = X[i];
          vp = Y[i];
        }
        break;
      }
    }
  }
  bool haveNext = false;
  double tn = 0.0;
  double vn = 0.0;
  {
    const std::vector<double>& X = mTimes[row];
    const std::vector<double>& Y = mValues[row];
    for (size_t i = static_cast<size_t>(std::upper_bound(X.begin(), X.end(), b) - X.begin());
         i < X.size(); ++i) {
      if (Y[i] > 0.0) {
        haveNext = true;
        tn = X[i];
        vn = Y[i];
        break;
      }
    }
  }
  if (!haveNext) {
    while (ReadSdifBreakPoint()) {
      if (mTimes[row].empty()) continue;
      const double t = mTimes[row].back();
      const double v = mValues[row].back();
      if (t > b && v != 0.0) {
        if (v > 0.0) {
          haveNext = true;
          tn = t;
          vn = v;
        }
        break;
      }
    }
  }
  if (!havePrevious) return haveNext ? vn : 0.0;
  if (!haveNext) return vp;
  if (tn - tp <= kTinySpan) return vp;
  const double t = vp < vn ? b : a;
  return (vp * (tn - t) + vn * (t - tp)) / (tn - tp);
}

bool MBPF::outsideRange(double value) const {
  return mRangeWhat != nullptr && !(value >= mRangeLowest && value <= mRangeHighest);
}

void MBPF::readTextForm(const char* name) {
  // A whole decimal number is a constant; anything else (hexadecimal, infinities, NaN, trailing
  // characters) names a text file.
  const size_t length = std::strlen(name);
  double constant = 0.0;
  const char* after = readDecimal(name, name + length, &constant);
  if (length > 0 && after == name + length && std::isfinite(constant)) {
    if (outsideRange(constant)) {
      fatalMessage(getMessage("brkpf:constantrange"), mRangeWhat, constant, mRangeOption,
                   mRangeLowest, mRangeHighest);
    }
    mTimes[0].push_back(0.0);
    mValues[0].push_back(constant);
    return;
  }
  readTextPairs(
      ParamFilePtr(openParamFile(name, false)), name,
      [this] { return mTimes[0].empty() ? std::nan("") : mTimes[0].back(); },
      [this, name](double x, double y, int lineNumber) {
        if (outsideRange(y)) {
          fatalMessage(getMessage("general:paramfilerange"), name, lineNumber, mRangeWhat, y, "",
                       mRangeLowest, mRangeHighest);
        }
        mTimes[0].push_back(x);
        mValues[0].push_back(y);
      });
}

void MBPF::init(const char* name) {
  if (name == nullptr) throw ParameterError("BPF::init(const char *fname)", "no file name\n", -1);
  std::string libraryMessage;
  // The form is told from the file's first bytes: an SDIF file is read as SDIF only (a damaged
  // one is refused as such, never read again as text), anything else as text. Telling them
  // apart takes a second opening, which a pipe or a device cannot give: those are refused.
  const std::string path = searchedPath(name);
  mPath = path;
  bool sdif = false;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    noteInputFile(path);
    if (const char* key = notRegularFileKey(path)) fatalMessage(getMessage(key), path.c_str());
    char magic[4] = {};
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
      sdif = std::fread(magic, 1, 4, probe) == 4 && std::memcmp(magic, "SDIF", 4) == 0;
      std::fclose(probe);
    }
  }
  mEntity = std::make_unique<Dorsa::SDIFEntity>();
  try {
    if (!sdif || !mEntity->OpenRead(path)) {
      mEntity.reset();
      if (sdif) fatalMessage(getMessage("brkpf:sdifdamaged"), path.c_str(), "no SDIF header");
    } else {
      bool held = false;
      bool told = false;
      if (mF0Frames) {
        mFrameSelection.insert(SdifStringToSignature("1FQ0"));
        mFrameSelection.SetInUse(true);
        mEntity->RestrictFrameSelection(mFrameSelection);
      }
      while (!held && !mEntity->eof()) {
        if (mEntity->ReadNextSelectedFrame(mFrame) == 0) break;
        // The frame's point is read from one matrix: the one of the frame's own type (the f0
        // of a 1FQ0 frame) when the frame holds one with values, else the first with values.
        const int count = mFrame.GetNbMatrix();
        int chosen = -1;
        for (int k = 0; k < count; ++k) {
          const Dorsa::SDIFMatrix& m = mFrame.GetMatrix(k);
          if (m.GetNbRows() == 0 || m.GetNbCols() == 0) continue;
          if (chosen < 0 || (m.GetSignature() == mFrame.GetSignature() &&
                             mFrame.GetMatrix(chosen).GetSignature() != mFrame.GetSignature())) {
            chosen = k;
          }
        }
        if (chosen < 0) continue;
        mMatrix = mFrame.GetMatrix(chosen);
        if (count > 1 && !told) {
          printMessage(
              "warning: the frames of the SDIF file <%s> hold more than one matrix; the "
              "matrix %s is read\n",
              path.c_str(), SdifSignatureToString(mMatrix.GetSignature()).c_str());
          told = true;
        }
        if (mFrameSelection.empty()) {
          mFrameSelection.insert(mFrame.GetSignature());
          mFrameSelection.SetInUse(true);
          mEntity->RestrictFrameSelection(mFrameSelection);
        }
        if (mMatrixSelection.empty()) {
          mMatrixSelection.insert(mMatrix.GetSignature());
          mMatrixSelection.SetInUse(true);
          mEntity->RestrictMatrixSelection(mMatrixSelection);
        }
        const unsigned id = mFrame.GetStreamID();
        checkMatrixType(mMatrix, mFrame.GetTime());
        if (mStreamSelection.IsInUse() && mStreamSelection.Contains(id)) {
          // This frame ends the scan: the lazy reader takes the frame's point first, so that it
          // is not lost. Its time is checked now: a first time beyond every later one (1e308)
          // would otherwise answer every lookup, the frames after it never read.
          const auto row = std::find(mStreamIds.begin(), mStreamIds.end(), static_cast<int>(id));
          if (row != mStreamIds.end()) {
            checkFrameTime(mFrame.GetTime(),
                           mTimes[static_cast<std::size_t>(row - mStreamIds.begin())]);
          }
          held = true;
          mHeldFrame = true;
          break;
        }
        mStreamSelection.SetInUse(true);
        mStreamSelection.insert(id);
        addRow(static_cast<int>(id));
        checkFrameTime(mFrame.GetTime(), mTimes.back());
        const double value = mMatrix.GetValue<double>(0, 0);
        if (outsideRange(value) && !(mAllowNaN && std::isnan(value))) refuseSdifValue(value);
        mTimes.back().push_back(mFrame.GetTime());
        mValues.back().push_back(value);
      }
      mEntity->RestrictStreamSelection(mStreamSelection);
      if (mF0Frames && mStreamIds.empty()) refuseOtherFrames();
      return;
    }
  } catch (const Dorsa::SDIFException& error) {
    libraryMessage = error.what();
    mEntity.reset();
    mHeldFrame = false;
    fatalMessage(getMessage("brkpf:sdifdamaged"), path.c_str(), libraryMessage.c_str());
  }
  addRow(0);
  readTextForm(name);
  if (mTimes.empty() || mTimes[0].empty()) {
    if (!libraryMessage.empty() && quietMode.load() == 0) {
      printMessageLocked("%s", libraryMessage.c_str());
    }
    fatalMessage("\n*** ERROR: %s\n", formatString(getMessage("brkpf:fileempty"), name).c_str());
  }
}

}  // namespace trv_2_99_115
