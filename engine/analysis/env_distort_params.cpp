/*
 * Supplies a time-varying vector parameter to frames, either from a text file of timed entries or
 * from the vector controls each frame carries. For a file, initialisation reads ahead so that two
 * neighbouring entries are held, and interpolation moves this pair forward as frame times grow, or
 * rewinds to the first recorded entry when time goes back. The held value is reused while the
 * frame time stays the same. Initialisation has to come before reading or interpolating, because
 * it sets the entry count that sizes the records.
 */
#include "engine/analysis/env_distort_params.h"

#include <cmath>
#include <limits>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/frame_header.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

// Lies before any real frame time, so a current entry stamped with it never triggers the rewind in
// fct_interpol.
constexpr double kNoEntryTime = -4611686018427387904.0;

void distortCopyVector(kelvo::KelvoVectorDC<float>& to, const kelvo::KelvoVectorDC<float>& from) {
  if (to.size() != from.size()) to.resize(from.size());
  for (int i = 0; i < from.size(); ++i) to[i] = from[i];
  to.setcol(from.iscol());
  to.setchar(from.ischar());
}

// Overloads let the template bind both record types alike; only the scaling record keeps a handle.
void bindRecord(FBpf_Distortion& /*record*/, P_handle* /*handle*/) {}
void bindRecord(FBpf_DynScale& record, P_handle* handle) {
  record.mHandle = handle;
}

const char* oddRecordText(const FBpf_Distortion&) {
  return "FBpf_Distortion::number of breakpoints has to be even";
}
const char* oddRecordText(const FBpf_DynScale&) {
  return "FBpf_DynScale::number of parameters of scaling vector has to be a multiple of 3";
}

}  // namespace

FBpf_Distortion& FBpf_Distortion::operator=(const FBpf_Distortion& other) {
  if (this == &other) return *this;
  time = other.time;
  distortCopyVector(original, other.original);
  distortCopyVector(target, other.target);
  count = other.count;
  return *this;
}

template <class FBPF>
EnvDistortFreqParams<FBPF>::EnvDistortFreqParams(P_handle* handle) : mHandle(handle) {
  bindRecord(mCurrent, handle);
  bindRecord(mValue, handle);
  bindRecord(mNext, handle);
}

template <class FBPF>
EnvDistortFreqParams<FBPF>::~EnvDistortFreqParams() {
  if (mFile != nullptr) std::fclose(mFile);
}

template <class FBPF>
void EnvDistortFreqParams<FBPF>::resizeRecord(FBPF& record) {
  // Both reading and interpolation write by index into these vectors, so each must hold mCount
  // elements beforehand.
  for (int j = 0; j < FBPF::kValuesPerElement; ++j) {
    if (record.component(j).size() != mCount) record.component(j).resize(mCount);
  }
}

template <class FBPF>
long EnvDistortFreqParams<FBPF>::tell() const {
  return mFile != nullptr ? std::ftell(mFile) : -1L;
}

template <class FBPF>
int EnvDistortFreqParams<FBPF>::fct_init(const std::string& text, bool recordIndex) {
  mName = text;
  if (text.empty()) return 0;
  // A text such as "@12@" selects slot 12. A lone "@" satisfies both tests with the same
  // character, hence the separate length check.
  if (text.front() == '@' && text.back() == '@') {
    if (text.size() == 1) {
      throw InternalError(
          "the real-time slot of the envelope distortion gives no parameter position\n", -1);
    }
    int slot = 0;
    // The bound on slot stops the loop before the multiplication could overflow an int; the value
    // can reach 999999 at most.
    for (std::size_t i = 1; i < text.size() && text[i] >= '0' && text[i] <= '9' && slot < 100000;
         ++i) {
      slot = slot * 10 + (text[i] - '0');
    }
    mRtPosition = slot;
    // Slot 3 needs at least 4 entries. Added ones start as NaN, which marks them as not yet given,
    // and existing ones keep their values.
    if (mHandle != nullptr && static_cast<int>(mHandle->rtParams.size()) < slot + 1) {
      mHandle->rtParams.resize(static_cast<std::size_t>(slot) + 1,
                               std::numeric_limits<double>::quiet_NaN());
    }
    return 1;
  }
  mFile = openParamFile(text.c_str(), false);
  mSeekable = !isPipe(mFile);
  const char* first = readParamLineString(mFile, mLine, mLineNumber);
  if (first == nullptr) {
    throw ParameterFileError(
        "EnvDistortFreqParams::fct_init",
        formatString(getMessage("envelope-warp:paramfileempty"), mName.c_str()), -1);
  }
  mCursor = mLine.c_str();
  int k = 0;
  scanParam(&mCursor, &k, kScanInt, true);
  // The count sizes the entries before any is read: it is bounded (an envelope has at most
  // half an FFT of bins to map), and an entry without pairs would change nothing.
  if (k < 1 || k > kMaxEntryCount) {
    throw ParameterFileError(
        "EnvDistortFreqParams::fct_init",
        formatString(getMessage("envelope-warp:badcount"), mName.c_str(), k, kMaxEntryCount), -1);
  }
  mCount = k;
  mExpectTime = true;  // numbers after the count start the first entry
  resizeRecord(mValue);
  mAtEnd = false;
  mRecordIndex = recordIndex;
  // Loads the first entry into mNext; mCurrent holds nothing useful until the step below.
  if (fct_read() == -1) {
    throw ParameterFileError(
        "EnvDistortFreqParams::fct_init ",
        formatString(getMessage("envelope-warp:incomplete_entry"), mName.c_str(), mEntryLine), -1);
  }
  // When the first entry lies after time 0, a copy of it is placed at the sentinel time, so
  // earlier frames interpolate between equal values and get the first entry unchanged. Otherwise a
  // second read moves the first entry into mCurrent; with just one entry in the file, that read
  // leaves it in both.
  if (mNext.time > 0.0) {
    mCurrent = mNext;
    mCurrent.time = kNoEntryTime;
  } else {
    fct_read();
  }
  return 1;
}

// Shifts mNext into mCurrent and reads a new mNext, so two calls are needed to replace the pair
// completely.
template <class FBPF>
int EnvDistortFreqParams<FBPF>::fct_read() {
  // Taken before further lines are read; -1 keeps the entry out of the seek index.
  const long offset = mRecordIndex && mSeekable ? tell() : -1L;
  mCurrent = mNext;
  resizeRecord(mNext);
  mNext.count = 0;
  const int wanted = FBPF::kValuesPerElement * mCount;
  bool lineHadNumber = false;  // this entry has begun
  for (;;) {
    // Every word is a number read whole: the entry's time, then its pairs, which may go on over
    // the lines that follow (each beginning with the time).
    while (mCursor != nullptr && !(mNext.count >= wanted && lineHadNumber)) {
      while (*mCursor == ' ' || *mCursor == '\t') ++mCursor;
      if (*mCursor == '\0') break;
      if (mExpectTime) {
        double t = 0.0;
        scanParam(&mCursor, &t, kScanDouble, true);
        mNext.time = t;
        mEntryLine = mLineNumber;
        lineHadNumber = true;
        mExpectTime = false;
        continue;
      }
      float v = 0.0f;
      scanParam(&mCursor, &v, kScanFloat, true);
      const int j = mNext.count;
      // File values are interleaved: for pairs, the value with j = 3 goes to component 1, element
      // 1, the target of the second pair.
      mNext.component(j % FBPF::kValuesPerElement)[j / FBPF::kValuesPerElement] = v;
      ++mNext.count;
    }
    if (mNext.count >= wanted && lineHadNumber) {
      // The entry ends its line; the next entry starts on the next line.
      scanLineEnd(mCursor);
      // Without a cursor the next call starts by fetching a new line.
      mCursor = nullptr;
      if (mEntryCheck) mEntryCheck(mNext, mEntryLine);
      // The index takes only entries whose time does not fall behind the last one recorded, so its
      // times never decrease.
      if (offset >= 0 && (mSeekIndex.empty() || mNext.time >= mSeekIndex.back().second)) {
        mSeekIndex.emplace_back(offset, mNext.time);
      }
      return 1;
    }
    if (readParamLineString(mFile, mLine, mLineNumber) == nullptr) break;
    mCursor = mLine.c_str();
    // A line that goes on with an entry begins with its time again.
    mExpectTime = true;
  }
  // The file ended inside an entry that had begun, which is an error and not a clean end.
  if (lineHadNumber) {
    throw ParameterFileError(
        "EnvDistortFreqParams::fct_read ",
        formatString(getMessage("envelope-warp:incomplete_entry"), mName.c_str(), mEntryLine), -1);
  }
  // At the clean end both records hold the last entry, so later frames keep its value.
  mAtEnd = true;
  mNext = mCurrent;
  return -1;
}

template <class FBPF>
void EnvDistortFreqParams<FBPF>::checkEntries(const EntryCheck& check) const {
  if (mFile == nullptr || !mSeekable) return;
  EnvDistortFreqParams reading(mHandle);
  // Set before fct_init, which already reads the first entries; set later, those would escape the
  // check.
  reading.mEntryCheck = check;
  reading.fct_init(mName, false);
  while (reading.fct_read() == 1) {
  }
}

template <class FBPF>
int EnvDistortFreqParams<FBPF>::fct_interpol(const FrameHeaderExt& head) {
  if (!head.hasExt) {
    head.throwError("EnvDistortFreqParams<FBPF>::fct_interpol",
                    "internal error: an analysis frame lacks its extended header\n");
  }
  const double t = head.inSegEndTime;
  if (mRtPosition >= 0) {
    const double slot = mRtPosition < head.mvAuxValues.size()
                            ? head.mvAuxValues[mRtPosition]
                            : std::numeric_limits<double>::quiet_NaN();
    const double index = std::nearbyint(slot);
    // The negated comparison also rejects NaN, which is what an absent slot yields.
    if (!(index >= 0.0) || index >= head.mvRtBlocks.size()) {
      throw InternalError(
          "the real-time slot of the envelope distortion names no vector parameter of the "
          "frame\n",
          -1);
    }
    const RtBlock& block = head.mvRtBlocks[static_cast<int>(index)];
    const int n = block.size();
    if (n % FBPF::kValuesPerElement != 0) throw InternalError(oddRecordText(mValue), -1);
    if (block.first < 0 || block.last >= head.mvRtBlockValues.size()) {
      throw InternalError(
          "the real-time vector parameter of the envelope distortion lies outside the frame's "
          "values\n",
          -1);
    }
    // The count comes from this frame's block and may change from frame to frame, so the record is
    // resized each time.
    mCount = n / FBPF::kValuesPerElement;
    resizeRecord(mValue);
    for (int j = 0; j < FBPF::kValuesPerElement; ++j) {
      for (int i = 0; i < mCount; ++i) {
        // Real-time values are stored one component after another, not interleaved as in the file:
        // with 3 pairs, element 2 of component 1 is at block.first + 3 + 2.
        mValue.component(j)[i] = head.mvRtBlockValues[block.first + j * mCount + i];
      }
    }
    mValue.time = t;
    return 1;
  }
  // The value's time doubles as a cache key, so repeated calls for one frame time cost nothing.
  if (mFile == nullptr || t == mValue.time) return 1;
  if (t < mCurrent.time) {
    if (mSeekIndex.empty()) {
      throw InternalError("the envelope distortion parameters have no position to go back to\n",
                          -1);
    }
    if (mSeekable && std::fseek(mFile, mSeekIndex.front().first, SEEK_SET) == 0) mAtEnd = false;
    mCursor = nullptr;
    mExpectTime = true;
    // Only the first position is kept, since the entries after it are read and recorded again.
    mSeekIndex.resize(1);
    // The first read brings the first entry into mNext, the second moves it to mCurrent.
    fct_read();
    fct_read();
  }
  while (t > mNext.time && !mAtEnd) fct_read();
  const double tc = mCurrent.time;
  const double tn = mNext.time;
  if (t <= tc) {
    // After a rewind the frame may still precede the first entry, which then applies unchanged.
    mValue = mCurrent;
  } else if (t >= tn || tn - tc <= 0.0) {
    // Covers frames past the last entry, and also keeps two entries of equal time from causing a
    // division by zero.
    mValue = mNext;
  } else {
    for (int j = 0; j < FBPF::kValuesPerElement; ++j) {
      const kelvo::KelvoVectorDC<float>& c = mCurrent.component(j);
      const kelvo::KelvoVectorDC<float>& n = mNext.component(j);
      kelvo::KelvoVectorDC<float>& v = mValue.component(j);
      v.resize(n.size());
      v.setcol(n.iscol());
      for (int i = 0; i < n.size(); ++i) {
        // Weights are the distances to the opposite entry: at t = 1.5 between entries at 1 and 3,
        // values 100 and 200 give 100 * 0.75 + 200 * 0.25 = 125.
        v[i] = static_cast<float>(c[i] * (tn - t) / (tn - tc) + n[i] * (t - tc) / (tn - tc));
      }
    }
  }
  // Overwrites the entry time copied above with the frame time that the cache test compares.
  mValue.time = t;
  return 1;
}

// The member definitions live in this source and the header declares these instances extern, so
// another record type needs a line in both places, plus its own bindRecord and oddRecordText.
template class EnvDistortFreqParams<FBpf_Distortion>;
template class EnvDistortFreqParams<FBpf_DynScale>;

}  // namespace trv_2_99_115
