/*
 * Stores closed polygons in the time-frequency plane, intersects them with a line, measures
 * distances to their outlines, and reads numbers from a region file. Points of all curves share
 * one array, with a first and a last index per curve; the closing edge from last to first is
 * implied, not stored. A line is set with setProbe and then used by intersectLine, which returns
 * its crossings in order along the line. Surface builds on this: it tracks which curves are
 * currently entered, and samples the left and right boundary around a target time into three
 * parallel arrays sorted by frequency. The reader's real and integer both go through token, which
 * separates end of input from a malformed word.
 */
#include "engine/filters/filtre-region.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

// Appends a point to the current curve, or opens a new curve on startsCurve or when nothing is
// stored yet. A point within kRegionEps of its predecessor in both coordinates is dropped, unless
// it starts a curve, so that consecutive points do not form a near-zero edge.
void JordanCurves::addPoint(const CurvePoint& p) {
  const std::size_t n = points.size();
  if (n > 0 && !p.startsCurve) {
    const CurvePoint& last = points[n - 1];
    if (std::fabs(p.time - last.time) <= kRegionEps && std::fabs(p.freq - last.freq) <= kRegionEps)
      return;
  }
  const int index = static_cast<int>(n);
  if (n == 0 || p.startsCurve) {
    curveFirst.push_back(index);
    curveLast.push_back(index);
    points.push_back(p);
  } else {
    const CurvePoint& last = points[n - 1];
    bool merged = false;
    if (n >= 2 && !last.startsCurve) {
      const CurvePoint& prev = points[n - 2];
      // Twice the signed area of the triangle prev, last, p: near zero means the three are in
      // line, and p replaces last. Adding (0,0), (1,1), (2,2) gives 1*1 - 1*1 = 0 and leaves
      // (0,0), (2,2). The test on last.startsCurve keeps prev from belonging to the curve before.
      const double cross = (p.freq - last.freq) * (last.time - prev.time) -
                           (p.time - last.time) * (last.freq - prev.freq);
      if (std::fabs(cross) < 4.440892098500626e-16) {
        points[n - 1] = p;
        merged = true;
      }
    }
    if (!merged) {
      curveLast.back() = index;
      points.push_back(p);
    }
  }
  // Set after either path, since a merge overwrites the whole point, its curve number included.
  points.back().curve = static_cast<int>(curveFirst.size()) - 1;
}

void JordanCurves::clear() {
  points.clear();
  curveFirst.clear();
  curveLast.clear();
  crossingList.clear();
}

void JordanCurves::setProbe(double originTime, double originFreq, double dx, double dy) {
  probeDirection[0] = dx;
  probeDirection[1] = dy;
  probeOrigin = CurvePoint{originTime, originFreq, false, -1};
}

// Intersects the stored line with the curve `selector`, or with every curve when it is negative.
// Returns 0 with `out` empty if a point's curve number disagrees with the index ranges; otherwise
// 1, even when nothing is crossed.
int JordanCurves::intersectLine(std::vector<CurvePoint>& out, int selector) {
  out.clear();
  crossingList.clear();
  const double dx = probeDirection[0];
  const double dy = probeDirection[1];
  const CurvePoint& o = probeOrigin;
  for (int k = 0; k < curveCount(); ++k) {
    if (selector >= 0 && k != selector) continue;
    const int first = curveFirst[k];
    const int last = curveLast[k];
    // Fewer than three points enclose no area, so such a curve gives no crossings.
    if (last < first + 2) continue;
    for (int i = first; i <= last; ++i) {
      const CurvePoint& P = points[i];
      const CurvePoint& Q = points[i == last ? first : i + 1];
      if (Q.curve != P.curve || P.curve != k) {
        out.clear();
        return 0;
      }
      const double st = Q.time - P.time;
      const double sf = Q.freq - P.freq;
      const double wt = o.time - P.time;
      const double wf = o.freq - P.freq;
      // Solves P + s*(Q - P) = o + g*(dx, dy), where c is the determinant. For the edge
      // (2,0)-(2,2) and a line from (1,1) along (1,0): c = 2, nn = 1, s = 0.5 and g = 1, which is
      // the crossing (2,1).
      const double c = sf * dx - st * dy;
      const double nn = wf * dx - wt * dy;
      double g = 0.0;
      bool crossed = false;
      if (std::fabs(c) > kRegionEps) {
        const double s = nn / c;
        // The range is half open, so a vertex shared by two edges is counted with the edge that
        // starts there and not twice.
        if (s >= 0.0 && s < 1.0) {
          g = (st * wf - sf * wt) / c;
          crossed = true;
        }
      } else if (P.time == o.time && P.freq == o.freq) {
        g = 0.0;
        crossed = true;
      } else if (!(std::fabs(nn) > kRegionEps)) {
        // The edge runs along the line itself, so its start P stands for it. The larger offset
        // picks the coordinate used to recover g.
        g = std::fabs(wt) > std::fabs(wf) ? -wt / dx : -wf / dy;
        crossed = true;
      }
      // Here the time field holds the position g along the line, not a time; the sort below relies
      // on it, and the real coordinates are worked out afterwards.
      if (crossed) crossingList.push_back(CurvePoint{g, g, false, k});
    }
  }
  std::stable_sort(crossingList.begin(), crossingList.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.time < b.time; });
  for (const CurvePoint& c : crossingList) {
    out.push_back(CurvePoint{o.time + c.time * dx, o.freq + c.time * dy, false, c.curve});
  }
  return 1;
}

// Shortest distance from a point to the outline of curve c, with time and frequency first divided
// by their units so that they can be combined. It is unsigned, the same inside and outside; -1
// means an index out of range or a curve of fewer than three points. The units are raised to at
// least kRegionEps to keep the divisions finite.
double JordanCurves::distance(double time, double freq, double timeUnit, double freqUnit,
                              int c) const {
  if (c < 0 || c >= curveCount()) return -1.0;
  const int first = curveFirst[c];
  const int last = curveLast[c];
  if (last < first + 2) return -1.0;
  const double tu = timeUnit < kRegionEps ? kRegionEps : timeUnit;
  const double fu = freqUnit < kRegionEps ? kRegionEps : freqUnit;
  const double px = time / tu;
  const double py = freq / fu;
  auto pointDistance = [&](int i) {
    return std::hypot(px - points[i].time / tu, py - points[i].freq / fu);
  };
  auto edgeDistance = [&](int a, int b) {
    const double ax = points[a].time / tu;
    const double ay = points[a].freq / fu;
    const double vx = points[b].time / tu - ax;
    const double vy = points[b].freq / fu - ay;
    const double wx = px - ax;
    const double wy = py - ay;
    const double c1 = vx * wx + vy * wy;
    // c1 / c2 is the position of the point's projection on the edge: before the start, the
    // distance is to a; past the end, to b; between them, to the foot of the perpendicular. For
    // the edge (0,0)-(4,0) and the point (1,3), c1 = 4, c2 = 16, r = 0.25 and the distance is 3.
    // An edge of zero length has c1 = 0 and returns here, before the division.
    if (c1 <= 0.0) return std::hypot(wx, wy);
    const double c2 = vx * vx + vy * vy;
    if (c1 >= c2) return std::hypot(px - points[b].time / tu, py - points[b].freq / fu);
    const double r = c1 / c2;
    return std::hypot(wx - r * vx, wy - r * vy);
  };
  double best = pointDistance(first);
  for (int i = first; i <= last; ++i) {
    best = std::min(best, edgeDistance(i, i == last ? first : i + 1));
  }
  return best;
}

// ---- Surface

void Surface::resetInside() {
  insideFlags.assign(static_cast<std::size_t>(region.curveCount()), 0);
}

// Flips the flag of curve c and returns the highest flagged index, -1 when none is left; `top`
// must be the value returned before. With curves 0 and 2 flagged and top 2, toggling 2 rescans and
// gives 0, while toggling 0 leaves 2. Needs resetInside first, which sizes the flags.
int Surface::toggleInside(int c, int top) {
  if (c < 0 || c >= static_cast<int>(insideFlags.size())) return top;
  insideFlags[c] = insideFlags[c] == 0 ? 1 : 0;
  if (insideFlags[c] == 1) return std::max(top, c);
  if (c != top) return top;
  for (int k = static_cast<int>(insideFlags.size()) - 1; k >= 0; --k) {
    if (insideFlags[k] != 0) return k;
  }
  return -1;
}

namespace {

constexpr float kRegionEta = 1.1920928955078125e-07f;

// Moves v downwards whatever its sign: the factor shrinks a positive value and enlarges a negative
// one, and the subtracted term also moves zero. 1000 becomes about 999.99988.
double regionNudgeDown(double v) {
  const float e = kRegionEta;
  return v > 0.0 ? v * static_cast<double>(1.0f - e) - e : v * static_cast<double>(1.0f + e) - e;
}

double regionNudgeUp(double v) {
  const float e = kRegionEta;
  return v > 0.0 ? v * static_cast<double>(1.0f + e) + e : v * static_cast<double>(1.0f - e) + e;
}

}  // namespace

// Adds one row to the three gradient arrays: the frequency y and the outermost crossings of the
// curve on either side of x. A side without a crossing beyond x gets x itself, hence zero width.
// The min and max arguments widen when that side has a boundary at y; y is passed by value, so
// callers may pass one of them as y too.
void Surface::probeRow(double x, double y, int pointIndex, double& minLeft, double& maxLeft,
                       double& minRight, double& maxRight) {
  region.setProbe(x, y, 1.0, 0.0);
  region.intersectLine(probeCrossings, region.points[pointIndex].curve);
  gradientFreq.push_back(y);
  if (probeCrossings.empty()) {
    gradientRight.push_back(x);
    gradientLeft.push_back(x);
    return;
  }
  const CurvePoint& a = probeCrossings.front();
  const CurvePoint& b = probeCrossings.back();
  const CurvePoint& R = b.time > a.time ? b : a;
  const CurvePoint& L = b.time > a.time ? a : b;
  const double rt = R.time;
  const double lt = L.time;
  if (rt > x) {
    minRight = std::min(minRight, y);
    maxRight = std::max(maxRight, y);
    gradientRight.push_back(rt);
  } else {
    gradientRight.push_back(x);
  }
  if (lt < x) {
    minLeft = std::min(minLeft, y);
    maxLeft = std::max(maxLeft, y);
    gradientLeft.push_back(lt);
  } else {
    gradientLeft.push_back(x);
  }
}

void Surface::initGradientInfo() {
  hasTimeTarget = false;
  hasRampUnits = false;
  if (type == 2) hasRampUnits = rampFreq > kRegionEps || rampTime > kRegionEps;
  if (type == 3 && !region.points.empty()) {
    double lo = kRegionFar;
    double hi = -kRegionFar;
    for (const CurvePoint& p : region.points) {
      lo = std::min(lo, p.time);
      hi = std::max(hi, p.time);
    }
    hasTimeTarget = lo <= targetTime && targetTime <= hi;
  }
  if (!hasTimeTarget) return;
  gradientLeft.clear();
  gradientFreq.clear();
  gradientRight.clear();
  region.setProbe(targetTime, 0.0, 0.0, 1.0);
  region.intersectLine(probeCrossings, region.points[0].curve);
  if (probeCrossings.empty()) {
    fatalMessage("%s", "the ramp target of the surface filter does not meet its curve\n");
  }
  // Copied out because probeRow refills probeCrossings. The line runs upwards in frequency, so
  // front is the lowest crossing and back the highest.
  const double firstTime = probeCrossings.front().time;
  const double lastTime = probeCrossings.back().time;
  const double lo = regionNudgeDown(probeCrossings.front().freq);
  const double hi = regionNudgeUp(probeCrossings.back().freq);
  double minLeft = lo, maxLeft = hi, minRight = lo, maxRight = hi;
  probeRow(firstTime, lo, 0, minLeft, maxLeft, minRight, maxRight);
  probeRow(lastTime, hi, 0, minLeft, maxLeft, minRight, maxRight);
  for (std::size_t i = 0; i < region.points.size(); ++i) {
    probeRow(targetTime, region.points[i].freq, static_cast<int>(i), minLeft, maxLeft, minRight,
             maxRight);
  }
  // A vertex below the range crossed at the target time still has a boundary on this side, so one
  // more row is sampled just beyond it. The three tests that follow do the same for the other
  // ends.
  if (minLeft < lo) {
    minLeft = regionNudgeDown(minLeft);
    probeRow(targetTime, minLeft, 0, minLeft, maxLeft, minRight, maxRight);
  }
  if (maxLeft > hi) {
    maxLeft = regionNudgeUp(maxLeft);
    probeRow(targetTime, maxLeft, 0, minLeft, maxLeft, minRight, maxRight);
  }
  if (minRight < lo) {
    minRight = regionNudgeDown(minRight);
    probeRow(targetTime, minRight, 0, minLeft, maxLeft, minRight, maxRight);
  }
  if (maxRight > hi) {
    maxRight = regionNudgeUp(maxRight);
    probeRow(targetTime, maxRight, 0, minLeft, maxLeft, minRight, maxRight);
  }
  // Rows sorted by frequency, equal frequencies (and those that do not compare) in the order
  // they were added.
  const int n = static_cast<int>(gradientFreq.size());
  gradientOrder.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) gradientOrder[i] = i;
  std::stable_sort(gradientOrder.begin(), gradientOrder.end(),
                   [this](int a, int b) { return gradientFreq[a] < gradientFreq[b]; });
  // The same order goes to all three arrays, or a frequency would lose its boundaries. Sorting
  // must be finished first, as its comparison reads gradientFreq.
  auto permute = [this, n](std::vector<double>& v) {
    gradientScratch.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) gradientScratch[i] = v[gradientOrder[i]];
    v.swap(gradientScratch);
  };
  permute(gradientFreq);
  permute(gradientLeft);
  permute(gradientRight);
}

// With no points, lo stays +infinity and hi -infinity.
void Surface::frequencyRange(double& lo, double& hi) const {
  lo = std::numeric_limits<double>::infinity();
  hi = -std::numeric_limits<double>::infinity();
  for (const CurvePoint& p : region.points) {
    lo = std::min(lo, p.freq);
    hi = std::max(hi, p.freq);
  }
}

// `head` is a printf format whose arguments depend on attenuationLine: without it, the first
// attenuation and the point count follow begin and end; with it, the curve count does.
void Surface::dumpRegion(const char* head, const char* attenuationLine) const {
  double lo = 0.0;
  double hi = 0.0;
  frequencyRange(lo, hi);
  if (attenuationLine == nullptr) {
    std::fprintf(stderr, head, begin, end,
                 attenuation.empty() ? 0.0 : static_cast<double>(attenuation[0]),
                 static_cast<int>(region.points.size()));
  } else {
    std::fprintf(stderr, head, begin, end, region.curveCount());
    for (float a : attenuation) std::fprintf(stderr, attenuationLine, static_cast<double>(a));
  }
  std::fprintf(stderr, "minfreq: %f, maxfreq = %f\n", lo, hi);
}

// ---- number reader

RegionFileReader::Result RegionFileReader::token(std::string& text, const char* allowed) {
  if (file_ == nullptr) return eEnd;
  const int c0 = nextNonSpace();
  if (c0 == EOF) return eEnd;
  int c = c0;
  bad_.clear();
  // A number is never longer than this; a longer run is no number.
  while (c != EOF && std::strchr(allowed, c) != nullptr && c != '\0') {
    if (text.size() > 80) return eBad;
    text.push_back(static_cast<char>(c));
    c = std::fgetc(file_);
  }
  // A number ends at white space, a comma or the end; a word that goes on otherwise ("0x64",
  // "1.5dB") is no number, and is kept whole for the refusal.
  if (!paramWordEnds(c, file_, name_) && c != ',') {
    bad_ = text;
    std::string bytes = text;
    while (!paramWordEnds(c, file_, name_) && c != ',' && bad_.size() < 64) {
      bad_.push_back(c >= 32 && c < 127 ? static_cast<char>(c) : '?');
      bytes.push_back(static_cast<char>(c));
      c = std::fgetc(file_);
    }
    if (c != EOF) std::ungetc(c, file_);
    // A byte-order mark is named as such: it is invisible where the word is shown.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      fatalMessage(getMessage("general:paramfilebom"), name_, lineOfLastRead(file_));
    }
    return eBad;
  }
  if (c != EOF) std::ungetc(c, file_);
  return text.empty() ? eBad : eNumber;
}

RegionFileReader::Result RegionFileReader::real(double& value) {
  std::string text;
  const Result r = token(text, "0123456789+-.eE");
  if (r != eNumber) return r;
  const char* b = text.c_str();
  const char* e = b + text.size();
  // One sign at most: "+-6" is no number.
  if (*b == '+' && b[1] != '-') ++b;
  // from_chars takes no leading plus, which is why it is skipped above. The whole text must be
  // used up: "1-2" stops after the 1 and is refused, as is an out-of-range "1e999".
  const auto res = std::from_chars(b, e, value);
  if (res.ec != std::errc() || res.ptr != e || !std::isfinite(value)) {
    bad_ = text;
    return eBad;
  }
  return eNumber;
}

RegionFileReader::Result RegionFileReader::integer(int& value) {
  std::string text;
  const Result r = token(text, "0123456789+-");
  if (r != eNumber) return r;
  const char* b = text.c_str();
  const char* e = b + text.size();
  // One sign at most: "+-6" is no number.
  if (*b == '+' && b[1] != '-') ++b;
  const auto res = std::from_chars(b, e, value);
  if (res.ec != std::errc() || res.ptr != e) {
    bad_ = text;
    return eBad;
  }
  return eNumber;
}

int RegionFileReader::nextNonSpace() {
  return paramWordStart(file_, name_);
}

void RegionFileReader::putBack(int c) {
  if (file_ != nullptr && c != EOF) std::ungetc(c, file_);
}

}  // namespace trv_2_99_115
