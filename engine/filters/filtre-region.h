#pragma once

// Time-frequency regions bounded by closed polygonal curves, shared by the denoise and the
// surface filters: the boundary points, the closed curves they form, the crossings of a straight
// probe line with those curves, and the per-region data both filters attach to a region.

#include <cstdio>
#include <string>
#include <vector>

namespace trv_2_99_115 {

// Absolute tolerance of the region geometry: 2^-52.
constexpr double kRegionEps = 2.220446049250313e-16;
// Time after every region and before every region: 2^62 and -2^62.
constexpr double kRegionFar = 4611686018427387904.0;

// One boundary point (time in seconds, frequency in Hz); `startsCurve` opens a new closed curve,
// `curve` is the index of the curve that holds the point (-1: none). A crossing of a probe line
// is returned in the same record.
struct CurvePoint {
  double time = 0.0;
  double freq = 0.0;
  bool startsCurve = false;
  int curve = -1;
};

// The boundary of one region: closed curves, stored point after point; curve k runs from
// points[curveFirst[k]] to points[curveLast[k]] and closes back to its first point. The probe
// line is probeOrigin + g * probeDirection for real g.
class JordanCurves {
 public:
  double probeDirection[2] = {0.0, 1.0};
  CurvePoint probeOrigin;
  std::vector<CurvePoint> points;
  std::vector<int> curveFirst;
  std::vector<int> curveLast;
  std::vector<CurvePoint> crossingList;

  // Appends a point: a point equal (within 2^-52) to the last point of its curve is dropped, a
  // point collinear with the two last points of its curve replaces the last one, a point with
  // `startsCurve` (or the first point) opens a new curve.
  void addPoint(const CurvePoint& p);

  // The crossings of the probe line with the curves (all when `selector` < 0, else only curve
  // `selector`), ordered by line parameter, as points of the line. Curves of fewer than three
  // points are skipped. An edge owns its start point and not its end point. Returns 0 (with
  // `out` empty) when a point's curve index disagrees with its curve, 1 otherwise.
  int intersectLine(std::vector<CurvePoint>& out, int selector);

  // Distance from (time, freq) to curve `curve`, times measured in `timeUnit` seconds and
  // frequencies in `freqUnit` Hz (units below 2^-52 count as 2^-52); -1 when the curve does not
  // exist or has fewer than three points.
  double distance(double time, double freq, double timeUnit, double freqUnit, int curve) const;

  int curveCount() const { return static_cast<int>(curveFirst.size()); }
  // Empties the points, the curve indexes and the crossing scratch.
  void clear();
  // Sets the probe line through (originTime, originFreq) along (dx, dy).
  void setProbe(double originTime, double originFreq, double dx, double dy);
};

// One region of a denoise or surface filter.
struct Surface {
  int type = 0;  // 0 denoise; 1 plain, 2 ramp widths, 3 ramp target (surface filter)
  double begin = 0.0;
  double end = 0.0;
  JordanCurves region;
  std::vector<double> gradientLeft;
  std::vector<double> gradientRight;
  std::vector<double> gradientScratch;
  std::vector<int> gradientOrder;
  std::vector<double> gradientFreq;
  std::vector<CurvePoint> probeCrossings;
  std::vector<int> insideFlags;
  std::vector<float> attenuation;     // linear level per curve (denoise: the clip level)
  std::vector<float> logAttenuation;  // natural logarithm of each level (surface filter)
  bool hasTimeTarget = false;
  bool hasRampUnits = false;
  double targetTime = 0.0;
  double targetFreq = 0.0;
  double rampTime = 0.0;
  double rampFreq = 0.0;

  // Every curve's inside flag becomes 0 (one flag per curve).
  void resetInside();
  // Flips the flag of curve c; returns the new topmost (highest-index) curve whose flag is set,
  // -1 when none, given the current topmost curve `top`.
  int toggleInside(int c, int top);
  // Sets the ramp flags and, for a surface with a ramp target, builds the gradient table.
  // A ramp target whose vertical line misses the first curve ends the run.
  void initGradientInfo();
  // Appends the gradient row of the horizontal line through (time, freq), meeting the curve of
  // point `pointIndex` only, and widens the four trackers.
  void probeRow(double time, double freq, int pointIndex, double& minLeft, double& maxLeft,
                double& minRight, double& maxRight);
  // Smallest and largest frequency over the boundary points (+inf and -inf without points).
  void frequencyRange(double& lo, double& hi) const;
  // Prints the region's lines to standard error: `head` takes begin, end, the level (or the
  // curve count when `attenuationLine` is given) and the point or curve count.
  void dumpRegion(const char* head, const char* attenuationLine) const;
};

// Reads the numbers of the region parameter files, in the classic notation whatever the process
// locale, by the rule of every text parameter file: blanks, tabs, line ends and comment lines
// ('#' first) are skipped, a control character is refused naming the file `name` and its line, a
// number is the longest run of number characters, and the character after it is left unread.
class RegionFileReader {
 public:
  enum Result { eNumber, eEnd, eBad };
  RegionFileReader(std::FILE* file, const char* name) : file_(file), name_(name) {}
  Result real(double& value);
  Result integer(int& value);
  // Skips white space; the next character, or EOF.
  int nextNonSpace();
  void putBack(int c);
  bool atEof() const { return file_ == nullptr || std::feof(file_) != 0; }
  std::FILE* file() const { return file_; }
  // The word that made the last read eBad, as it can be shown; empty when none did.
  const std::string& badWord() const { return bad_; }

 private:
  Result token(std::string& text, const char* allowed);
  std::FILE* file_;
  const char* name_;
  std::string bad_;
};

// Linear level of a level in dB: 10^(0.05 dB) in double precision, kept in single precision.
inline float regionLevel(double db) {
  return static_cast<float>(__builtin_pow(10.0, 0.05 * db));
}

}  // namespace trv_2_99_115
