/*
 * Reads the automatic window options from text and then fills in the f0 limits that the text left
 * open. Parsing comes first: a limit that is still zero or negative afterwards counts as not given
 * and is taken from the f0 curve over the span. The lower limit is settled before the upper one,
 * because the upper one is checked against it. Refused input leaves through ParameterError, and
 * settings written before the throw stay written.
 */
#include "engine/io/auto_window.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <tuple>

#include "engine/core/brkpoint.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/io/position_source.h"

namespace trv_2_99_115 {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

[[noreturn]] void badToken(const std::string& token) {
  // Cutting the token to 127 characters keeps the message short however long the option text is.
  const std::string shown = token.substr(0, 127);
  throw ParameterError("icanal::", formatString(getMessage("icanal:badautoMPar"), shown.c_str()),
                       -1);
}

}  // namespace

void parseAutoWindowOptions(const std::string& text, AutoWindowSettings& s) {
  struct Key {
    const char* name;
    int field;  // 0 min, 1 period factor, 2 max, 3 master channel
  } keys[] = {{"fm", 0}, {"f0min", 0}, {"pf", 1}, {"periodfac", 1},
              {"fM", 2}, {"f0max", 2}, {"mc", 3}, {"masterchannel", 3}};
  std::size_t i = 0;
  bool any = false;
  while (i < text.size()) {
    i = text.find_first_not_of(",;/ ", i);
    if (i == std::string::npos) break;
    // Blanks are skipped before a token but do not end it: "fm 50, pf 4" gives "fm 50" and "pf 4".
    // After the last token the search returns npos, which min turns into the length of the text.
    const std::size_t end = std::min(text.find_first_of(",;/", i), text.size());
    const std::string token = text.substr(i, end - i);
    i = end;
    any = true;
    const Key* key = nullptr;
    for (const Key& k : keys) {
      // Only the start has to match, so "fm50" reads like "fm=50". The first match wins; no
      // present key is the beginning of another, and a new one that is must stand after the longer
      // key.
      if (token.compare(0, std::strlen(k.name), k.name) == 0) {
        key = &k;
        break;
      }
    }
    if (key == nullptr) badToken(token);
    std::size_t v = std::strlen(key->name);
    while (v < token.size() && std::strchr("= \t", token[v]) != nullptr) ++v;
    if (v >= token.size()) badToken(token);
    const char c = token[v];
    // A sign or point counts only with a digit right after it: "-2" and ".5" go on to the parser,
    // "-.5" and "inf" are refused.
    const bool startsNumber = digit(c) || ((c == '+' || c == '-' || c == '.') &&
                                           v + 1 < token.size() && digit(token[v + 1]));
    double value = 0.0;
    if (!startsNumber || !parseWholeNumber(token.c_str() + v, &value)) badToken(token);
    // A key given twice keeps its last value.
    switch (key->field) {
      case 0:
        s.minF0 = static_cast<float>(value);
        break;
      case 1:
        s.periodFac = static_cast<float>(value);
        break;
      case 2:
        s.maxF0 = static_cast<float>(value);
        break;
      default:
        // The clamp comes before the cast because converting a double outside the range of int is
        // undefined; 1.9 becomes channel 1.
        s.masterChannel = static_cast<int>(std::trunc(std::clamp(value, -1.0e9, 1.0e9)));
        break;
    }
  }
  if (!any) {
    throw ParameterError("icanal::\n", formatString(getMessage("icanal:badparam"), text.c_str()),
                         -1);
  }
}

void deriveAutoWindowLimits(MBPF& f0, int row, double t0, double t1, AutoWindowSettings& s) {
  auto candidates = [&](bool smallest) {
    f0.getValue(row, t1);
    const std::size_t r = static_cast<std::size_t>(row);
    const bool data = r < f0.mTimes.size() && !f0.mTimes[r].empty();
    double best = smallest ? 0.0 : -DBL_MAX;
    double at = -1.0;
    bool found = false;
    if (!data) return std::make_tuple(false, best, at);
    auto consider = [&](double v, double t) {
      if (smallest) {
        // Zero and negative values are passed over when the lowest f0 is sought: 0, 110, 98 gives
        // 98.
        if (v > 0.0 && (!found || v < best)) {
          best = v;
          at = t;
          found = true;
        }
      } else {
        // The strict comparison keeps the time of the first of several equal maxima.
        if (!found || v > best) at = t;
        best = std::max(best, v);
        found = true;
      }
    };
    // The file's points first, so that an extreme they share with the ends of the span (held
    // there) is named at its own time.
    const std::vector<double>& x = f0.mTimes[r];
    const std::vector<double>& y = f0.mValues[r];
    for (std::size_t i = 0; i < x.size(); ++i) {
      // Stopping here relies on the times being in ascending order.
      if (x[i] > t1) break;
      if (x[i] > t0) consider(y[i], x[i]);
    }
    // The span's ends may fall between points: with points at 0 s and 10 s and a span from 4 s to
    // 6 s, these two reads are the only candidates.
    consider(f0.getValue(row, t0), t0);
    consider(f0.getValue(row, t1), t1);
    return std::make_tuple(found, best, at);
  };
  if (s.minF0 > 0.0f) {
    if (s.maxF0 > 0.0f && s.minF0 > s.maxF0) {
      throw ParameterError(
          "icanal::", "-Mauto: the lowest f0 of the window must not lie above the highest\n", -1);
    }
  } else {
    const auto [found, v, at] = candidates(true);
    // An f0 so low that a float holds it as no normal number (1e-40 Hz) asks for a window no
    // size can give: named as the file holds it.
    if (found && !(static_cast<float>(v) >= FLT_MIN)) {
      throw ParameterError(
          "icanal::",
          formatString("-Mauto: the f0 file <%s> holds an f0 of %g Hz (at %g s), too low for any "
                       "window; give the lowest f0 of the window explicitly (fm)\n",
                       f0.mPath.c_str(), v, at),
          -1);
    }
    s.minF0 = found ? static_cast<float>(v) : 0.0f;
    s.minF0Time = at;
    // A value that was found has passed the FLT_MIN test, so this refuses only a span without any
    // positive f0.
    if (!(s.minF0 > 0.0f)) {
      throw ParameterError(
          "icanal::",
          "-Mauto: the f0 file holds no f0 above 0 Hz in the part of the sound that "
          "is read; give the lowest f0 of the window explicitly\n",
          -1);
    }
  }
  if (s.maxF0 > 0.0f) {
    // A given pair in the wrong order was refused above, so only a derived minimum is lowered:
    // lowest f0 120 with a given maximum of 100 makes both 100.
    if (s.minF0 > s.maxF0) s.minF0 = s.maxF0;
  } else {
    const auto [found, d, at] = candidates(false);
    // With a given minimum of 150 and a highest f0 of 120, the maximum becomes 150 too and
    // maxF0Time is left alone.
    s.maxF0 = found && d >= s.minF0 ? static_cast<float>(d) : s.minF0;
    if (found && d >= s.minF0) s.maxF0Time = at;
  }
}

}  // namespace trv_2_99_115
