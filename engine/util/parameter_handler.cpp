#include "engine/util/parameter_handler.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/util/bpflib.h"
#include "engine/util/number_text.h"
#include "engine/util/parameter_words.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

constexpr const char kLocation[] = "<<ParameterHandler>>";
constexpr double kTimeNotSet = -4611686018427387904.0;  // -2^62

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool onlyCharactersOf(const std::string& text, const char* allowed) {
  return text.find_first_not_of(allowed) == std::string::npos;
}

// "@n@": starts and ends with '@' and holds nothing but '@', blanks and digits.
bool isSlotForm(const std::string& text) {
  return !text.empty() && text.front() == '@' && text.back() == '@' &&
         onlyCharactersOf(text, "@ 0123456789");
}

// The slot number as the C library's atoi reads the text after the first '@': leading blanks,
// then the digits up to the first other character (none: slot 0). A number above `limit` gives
// limit + 1, so that no digit run can overflow.
int slotNumber(const std::string& text, int limit) {
  std::size_t i = 1;
  while (i < text.size() && text[i] == ' ') ++i;
  long long slot = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    slot = slot * 10 + (text[i] - '0');
    if (slot > limit) return limit + 1;
  }
  return static_cast<int>(slot);
}

// The path under which a parameter file is read: a relative name that does not begin with "./"
// or "../" lies in the directory TRVPARAMS names, when that variable is set (the empty value
// included), whatever the form of the file.
std::string searchedPath(const std::string& name) {
  const bool isExplicit = name.compare(0, 2, "./") == 0 || name.compare(0, 3, "../") == 0 ||
                          (!name.empty() && name[0] == '/');
  const char* directory = std::getenv("TRVPARAMS");
  if (directory == nullptr || isExplicit) return name;
  return std::string(directory) + "/" + name;
}

template <class RtVector>
void growRtVector(RtVector& rtParams, int slot, float defaultValue) {
  const long long wanted = static_cast<long long>(slot) + 1;
  if (static_cast<long long>(rtParams.size()) < wanted) {
    rtParams.resize(static_cast<decltype(rtParams.size())>(wanted),
                    std::numeric_limits<double>::quiet_NaN());
  }
  rtParams[slot] = static_cast<double>(defaultValue);
}

bpf_Container* copyContainer(const bpf_Container* source) {
  if (source == nullptr) return nullptr;
  bpf_Container* copy = bpf_new(source->count > 0 ? source->count : 1);
  if (copy == nullptr) throw std::bad_alloc();
  for (int i = 0; i < source->count; ++i) {
    copy->x[i] = source->x[i];
    copy->y[i] = source->y[i];
  }
  copy->count = source->count;
  return copy;
}

}  // namespace

ParameterHandler::ParameterHandler() = default;

ParameterHandler::ParameterHandler(const ParameterHandler& other)
    : mParamString(other.mParamString),
      mBreakPoints(copyContainer(other.mBreakPoints)),
      mNumX(other.mNumX),
      mNumY(other.mNumY),
      mRtSlot(other.mRtSlot),
      mConstant(other.mConstant),
      mValid(other.mValid),
      mMessage(other.mMessage),
      mCursor(other.mCursor),
      mLastTime(other.mLastTime) {
  if (mBreakPoints != nullptr) {
    mX = mBreakPoints->x;
    mY = mBreakPoints->y;
  }
}

ParameterHandler& ParameterHandler::operator=(const ParameterHandler& other) {
  if (this != &other) {
    ParameterHandler copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ParameterHandler::ParameterHandler(ParameterHandler&& other) noexcept
    : mParamString(std::move(other.mParamString)),
      mBreakPoints(std::exchange(other.mBreakPoints, nullptr)),
      mX(std::exchange(other.mX, nullptr)),
      mNumX(std::exchange(other.mNumX, 0)),
      mY(std::exchange(other.mY, nullptr)),
      mNumY(std::exchange(other.mNumY, 0)),
      mRtSlot(other.mRtSlot),
      mConstant(other.mConstant),
      mValid(other.mValid),
      mMessage(std::move(other.mMessage)),
      mCursor(other.mCursor),
      mLastTime(other.mLastTime) {}

ParameterHandler& ParameterHandler::operator=(ParameterHandler&& other) noexcept {
  if (this != &other) {
    releaseBreakPoints();
    mParamString = std::move(other.mParamString);
    mBreakPoints = std::exchange(other.mBreakPoints, nullptr);
    mX = std::exchange(other.mX, nullptr);
    mNumX = std::exchange(other.mNumX, 0);
    mY = std::exchange(other.mY, nullptr);
    mNumY = std::exchange(other.mNumY, 0);
    mRtSlot = other.mRtSlot;
    mConstant = other.mConstant;
    mValid = other.mValid;
    mMessage = std::move(other.mMessage);
    mCursor = other.mCursor;
    mLastTime = other.mLastTime;
  }
  return *this;
}

ParameterHandler::~ParameterHandler() {
  releaseBreakPoints();
  mValid = false;
}

void ParameterHandler::releaseBreakPoints() {
  if (mBreakPoints != nullptr) bpf_free(mBreakPoints);
  mBreakPoints = nullptr;
  mX = nullptr;
  mY = nullptr;
  mNumX = 0;
  mNumY = 0;
}

bool ParameterHandler::init(kelvo::KelvoVectorDC<double>& rtParams, int channel,
                            float defaultValue) {
  return interpret(rtParams, channel, defaultValue);
}

bool ParameterHandler::init(std::vector<double>& rtParams, int channel, float defaultValue) {
  return interpret(rtParams, channel, defaultValue);
}

bool ParameterHandler::initOrDefault(kelvo::KelvoVectorDC<double>& rtParams, int channel,
                                     float defaultValue) {
  if (mParamString.empty()) {
    if (!mValid) useConstant(defaultValue);
    return mValid;
  }
  return interpret(rtParams, channel, defaultValue);
}

bool ParameterHandler::initOrDefault(std::vector<double>& rtParams, int channel,
                                     float defaultValue) {
  if (mParamString.empty()) {
    if (!mValid) useConstant(defaultValue);
    return mValid;
  }
  return interpret(rtParams, channel, defaultValue);
}

template <class RtVector>
bool ParameterHandler::interpret(RtVector& rtParams, int channel, float defaultValue) {
  const std::string& text = mParamString;
  if (text.empty()) return mValid;

  if (isSlotForm(text)) {
    const int slot = slotNumber(text, kMaxRtSlot);
    if (slot > kMaxRtSlot) {
      mMessage = formatString(getMessage("general:rtslotrange"), text.c_str(), kMaxRtSlot);
      throw ParameterError(kLocation, mMessage, -1);
    }
    growRtVector(rtParams, slot, defaultValue);
    useSlot(slot, defaultValue);
    return mValid;
  }

  if (onlyCharactersOf(text, "0123456789.eE+-")) {
    // The whole text must be one finite decimal number: "1-2", "-" or "1e" are refused rather
    // than read as far as they go.
    const char* begin = text.data();
    const char* end = begin + text.size();
    double value = 0.0;
    const char* after = readDecimal(begin, end, &value);
    const float constant = static_cast<float>(value);
    if (after == end && std::isfinite(value) && !std::isfinite(constant)) {
      // A number written whole, beyond what a float holds (-lpcorder 1e300).
      const std::string option = optionGiving(text);
      mMessage = formatString(getMessage("general:paramfloatrange"),
                              option.empty() ? "" : (option + " ").c_str(), text.c_str());
      throw ParameterError(kLocation, mMessage, -1);
    }
    if (after != end || !std::isfinite(constant)) {
      mMessage = formatString(getMessage("general:badparamvalue"), text.c_str());
      throw ParameterError(kLocation, mMessage, -1);
    }
    useConstant(constant);
    return mValid;
  }

  useFile(channel, defaultValue);
  return mValid;
}

void ParameterHandler::useSlot(int slot, float defaultValue) {
  releaseBreakPoints();
  mRtSlot = slot;
  // Answered when the real-time values a lookup is given do not reach the slot.
  mConstant = defaultValue;
  mValid = true;
}

void ParameterHandler::useConstant(float value) {
  releaseBreakPoints();
  mRtSlot = -1;
  mConstant = value;
  mValid = true;
}

void ParameterHandler::useFile(int channel, float defaultValue) {
  const std::string path = searchedPath(mParamString);
  // The form is told from the first bytes and the file read again (for another stream when the
  // channel's gives no point), which a pipe or a device cannot give.
  if (const char* key = notRegularFileKey(path)) {
    mMessage = formatString(getMessage(key), path.c_str());
    throw ParameterFileError(kLocation, mMessage, -1);
  }
  // The channel's stream first (SDIF), then any stream when that one gives no point.
  bpf_Container* points = bpf_readFile(path.c_str(), channel);
  if (points == nullptr || points->count == 0) {
    if (points != nullptr) bpf_free(points);
    points = bpf_readFile(path.c_str(), -1);
  }
  if (points == nullptr) {
    ParamLineRefusal refusal;
    if (bpf_takeTextRefusal(&refusal)) refuseParamLine(mParamString, refusal);
    // A word that names no file is no number either (abc, a minus sign U+2212).
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
      std::fclose(probe);
    } else {
      refuseNamedParameterWord(mParamString, path, std::strerror(errno), true);
    }
    fatalMessage(getMessage("general:bpffilereaderror"), mParamString.c_str(), channel);
  }
  const char* failure = nullptr;
  if (points->count == 0) {
    failure = "general:paramfileempty";
  } else {
    for (int i = 0; i < points->count && failure == nullptr; ++i) {
      if (!std::isfinite(points->x[i]) || !std::isfinite(points->y[i])) {
        failure = "general:paramnotfinite";
      } else if (i > 0 && !(points->x[i] >= points->x[i - 1])) {
        failure = "general:badtimeorder";
      }
    }
  }
  if (failure != nullptr) {
    bpf_free(points);
    mMessage = formatString(getMessage(failure), mParamString.c_str());
    throw ParameterFileError(kLocation, mMessage, -1);
  }
  releaseBreakPoints();
  mBreakPoints = points;
  mX = points->x;
  mY = points->y;
  mNumX = points->count;
  mNumY = points->count;
  mRtSlot = -1;
  mConstant = defaultValue;
  mCursor = 0;
  mLastTime = kTimeNotSet;
  mValid = true;
}

float ParameterHandler::getValue(double time, const double* rtValues, int rtCount) {
  if (mNumX == 0) {
    // A slot that the given values do not reach answers the default kept in the constant.
    if (mRtSlot >= 0 && rtValues != nullptr && mRtSlot < rtCount) {
      return static_cast<float>(rtValues[mRtSlot]);
    }
    return mConstant;
  }
  if (!(time >= mLastTime)) mCursor = 0;
  int i = mCursor;
  while (i < mNumX && static_cast<double>(mX[i]) <= time) ++i;
  mCursor = i;
  mLastTime = time;
  if (i == 0) return mY[0];
  if (i == mNumX) return mY[mNumX - 1];
  const float x0 = mX[i - 1];
  const float x1 = mX[i];
  const float gap = x1 - x0;
  if (gap > FLT_EPSILON * x1) {
    const double value = ((time - x0) * static_cast<double>(mY[i]) +
                          (static_cast<double>(x1) - time) * static_cast<double>(mY[i - 1])) /
                         (static_cast<double>(x1) - static_cast<double>(x0));
    return static_cast<float>(value);
  }
  return mY[i];
}

float ParameterHandler::getValue(double time, const kelvo::KelvoVectorDC<double>& rtValues) {
  return getValue(time, rtValues.data(), rtValues.size());
}

float ParameterHandler::getValue(double time, const std::vector<double>& rtValues) {
  const std::size_t count = rtValues.size();
  const int bounded = count > static_cast<std::size_t>(std::numeric_limits<int>::max())
                          ? std::numeric_limits<int>::max()
                          : static_cast<int>(count);
  return getValue(time, rtValues.data(), bounded);
}

}  // namespace trv_2_99_115
