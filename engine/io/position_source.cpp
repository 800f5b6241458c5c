#include "engine/io/position_source.h"

#include <poll.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/util/numeric_constants.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

constexpr double kFar = 4611686018427387904.0;
constexpr int kLineLength = 2048;
constexpr const char* kLocation = "Canal_Num_Pos::get_depl::\n";

// Blanks and tabs separate the words of a line, which ends at its line feed or carriage return.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One line of at most kLineLength - 1 characters, its line end (a line feed or a carriage return)
// kept (a longer line is read on by the next call); false at the end of the source. `hasZero`
// tells that the line holds a zero byte.
bool readLine(std::FILE* stream, std::string& line, bool& hasZero) {
  line.clear();
  hasZero = false;
  int c = 0;
  while (line.size() < static_cast<std::size_t>(kLineLength - 1) &&
         (c = std::getc(stream)) != EOF) {
    if (c == 0) hasZero = true;
    line.push_back(static_cast<char>(c));
    if (c == '\n' || c == '\r') break;
  }
  return !line.empty();
}

bool endsLine(char c) {
  return c == '\n' || c == '\r';
}

}  // namespace

bool parseWholeNumber(const char* text, double* value) {
  while (*text != '\0' && isBlank(*text)) ++text;
  const char* end = text;
  while (*end != '\0' && !isBlank(*end)) ++end;
  const char* first = text;
  // One sign at most: "+-8000" is no number.
  if (first < end && *first == '+') ++first;
  if (first == end || *first == '+' || (first != text && *first == '-')) return false;
  double v = 0.0;
  const auto [stop, error] = std::from_chars(first, end, v, std::chars_format::general);
  if (error != std::errc() || stop != end || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

PosReader::PosReader(const std::string& name) : mName(name) {
  mStream = openParamFile(mName.c_str(), false);
  mIsFile = !isPipe(mStream);
  if (!mIsFile) std::setbuf(mStream, nullptr);
}

PosReader::~PosReader() {
  if (mStream != nullptr) std::fclose(mStream);
  mStream = nullptr;
}

bool PosReader::ended() const {
  return !mMoving && (mStream == nullptr || std::feof(mStream) != 0);
}

bool PosReader::ready() const {
  if (mStream == nullptr) return false;
  pollfd p{};
  p.fd = fileno(mStream);
  p.events = POLLIN;
  // Ready, end of file or an error: in each case the read below has something to say.
  return ::poll(&p, 1, 0) != 0;
}

bool PosReader::interpret(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  // Blank lines and comment lines ('#' first) say nothing.
  if (i == line.size() || line[0] == '#') return false;
  std::string what;
  if (const char* key = refusedLineBytes(line, what)) {
    const std::string text =
        what.empty() ? formatString(getMessage(key), mName.c_str(), mLineNumber)
                     : formatString(getMessage(key), mName.c_str(), mLineNumber, what.c_str());
    throw ParameterError(kLocation, text, -1);
  }
  const char c = line[i];
  std::string shown = line;
  while (!shown.empty() && endsLine(shown.back())) shown.pop_back();
  const auto refuse = [&]() { refuseLine(shown); };
  // After a command's word and its number the line ends: a further word is refused.
  const auto rest = [&](std::size_t from) {
    while (from < line.size() && !isBlank(line[from])) ++from;
    while (from < line.size() && isBlank(line[from])) ++from;
    if (from != line.size()) refuse();
  };
  auto number = [&](std::size_t from) {
    double v = 0.0;
    if (!parseWholeNumber(line.c_str() + from, &v)) refuse();
    while (from < line.size() && isBlank(line[from])) ++from;
    rest(from);
    if (!(std::fabs(v) <= mLimit)) {
      throw ParameterError(kLocation,
                           formatString(getMessage("ica-num-pos:posrange"), mName.c_str(),
                                        mLineNumber, v, mLimit, mLimit),
                           -1);
    }
    return v;
  };
  switch (c) {
    case 'c':
    case 'C': {
      const double v = number(i + 1);
      mTarget = mCurrent = mMark = v;
      mMarkSet = true;
      return false;
    }
    case 'u':
    case 'U':
      mMoving = true;
      mTarget = number(i + 1);
      mDirection = mTarget >= mCurrent ? 1 : -1;
      return true;
    case 'f':
    case 'F':
      rest(i);
      mTarget = kFar;
      mDirection = 1;
      return true;
    case 'b':
    case 'B':
      rest(i);
      mTarget = -kFar;
      mDirection = -1;
      return true;
    default:
      // A position alone, or a word that is no command.
      if (std::isdigit(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-' && c != '+') {
        refuse();
      }
      mTarget = number(i);
      return true;
  }
}

void PosReader::refuseLine(const std::string& shown) const {
  throw ParameterError(kLocation,
                       formatString(getMessage("ica-num-pos:posfile-read"), mName.c_str(),
                                    mLineNumber, shown.c_str()),
                       -1);
}

PosReader::Poll PosReader::poll(bool firstFrame) {
  mMarkSet = false;
  if (mMoving) {
    const double s = mTarget < 0.0 ? -1.0 : 1.0;
    const bool done = mDirection == 1 ? (1.0 - s * kEps52) * mTarget <= mCurrent
                                      : mCurrent <= (1.0 + s * kEps52) * mTarget;
    if (!done) return Poll::kContinue;
    mMoving = false;
    mDirection = 0;
  }
  if (!ready()) return Poll::kContinue;
  mDirection = 0;
  std::string line;
  for (;;) {
    bool hasZero = false;
    const bool continuing = !mAtLineStart;
    if (mAtLineStart) ++mLineNumber;
    const bool got = readLine(mStream, line, hasZero);
    // The line feed of a carriage return and line feed ends the line the return ended.
    if (got && mAfterReturn && line == "\n") {
      mAfterReturn = false;
      --mLineNumber;
      continue;
    }
    mAtLineStart = got && endsLine(line.back());
    mAfterReturn = got && line.back() == '\r';
    if (!got) {
      if (firstFrame) {
        throw ParameterError(
            kLocation, formatString(getMessage("ica-num-pos:posfile-empty"), mName.c_str()), -1);
      }
      return Poll::kEnd;
    }
    // A zero byte is no text: refused, so that a source such as /dev/zero, whose lines would all
    // be ignored, does not hold the frame forever.
    if (hasZero) {
      throw ParameterError(
          kLocation,
          formatString(getMessage("ica-num-pos:posfile-binary"), mName.c_str(), mLineNumber), -1);
    }
    // The rest of a line longer than the buffer: a comment's is passed over, and so are blanks;
    // no command is that long.
    const bool blank = line.find_first_not_of(" \t\n\r") == std::string::npos;
    if (continuing) {
      if (mInComment || blank) continue;
      refuseLine(line.substr(0, 64) + "...");
    }
    mInComment = line[0] == '#';
    const bool cut =
        line.size() == static_cast<std::size_t>(kLineLength - 1) && !endsLine(line.back());
    if (cut && !mInComment && !blank) refuseLine(line.substr(0, 64) + "...");
    if (interpret(line)) return Poll::kContinue;
  }
}

}  // namespace trv_2_99_115
