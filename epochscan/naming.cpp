// The input search and the names the run derives from the input.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "epochscan/run.h"
#include "epochscan/text_format.h"

namespace epochscan {

// The directory keeps its final slash, so directory + file gives the name back. "a/b.c.wav" splits
// into "a/", "b.c.wav" and the base "b.c".
InputName split_input(const std::string& name) {
  InputName parts;
  const std::size_t slash = name.rfind('/');
  parts.directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  parts.file = slash == std::string::npos ? name : name.substr(slash + 1);
  // Searched in the file part alone, so that a dot in a folder's name is not taken for an
  // extension.
  const std::size_t dot = parts.file.rfind('.');
  parts.has_extension = dot != std::string::npos;
  parts.base = parts.has_extension ? parts.file.substr(0, dot) : parts.file;
  return parts;
}

namespace {

bool opens_for_reading(const std::string& path) {
  // A pipe, a FIFO or a device is read once, by the sound reader: opening it here too would
  // wait for a writer, and closing it again would lose what the writer had sent.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return access(path.c_str(), R_OK) == 0;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

// The first candidate that opens wins. A name that starts with a dot and does not open as given is
// still tried under sfdir and "./"; an absolute name is tried only as it stands.
FoundInput find_input(const std::string& name, const SfDir& sfdir) {
  FoundInput found;
  const bool absolute = !name.empty() && name[0] == '/';
  const bool dotted = !name.empty() && name[0] == '.';
  // Fills the result only after the path has opened, so a failed candidate leaves nothing behind
  // in it.
  auto take = [&found](const std::string& path, const std::string& prefix) {
    if (!opens_for_reading(path)) return false;
    found.found = true;
    found.path = path;
    found.prefix = prefix;
    return true;
  };
  if ((absolute || dotted) && take(name, std::string())) return found;
  if (!absolute) {
    if (sfdir.set && take(sfdir.value + "/" + name, sfdir.value + "/")) return found;
    if (take("./" + name, "./")) return found;
  }
  return found;
}

// The folder and base are joined as they are, so pso_dir must bring its own final slash: "d/" and
// "a" give "d/a.1FQ0.sdif".
StepPaths step_paths(const std::string& pso_dir, const std::string& base) {
  const std::string p = pso_dir + base;
  StepPaths paths;
  paths.f0 = p + ".1FQ0.sdif";
  paths.ecs = p + ".1ECS.sdif";
  paths.ecl = p + ".1ECL.sdif";
  paths.voi = p + ".1VOI.sdif";
  paths.uvi = p + ".1UVI.sdif";
  paths.tra = p + ".1TRA.sdif";
  paths.vuf = p + ".1VUF.sdif";
  paths.vun = p + ".1VUN.sdif";
  paths.vut = p + ".1VUT.sdif";
  paths.mrk = p + ".1MRK.sdif";
  paths.pso = p + ".1PSO.sdif";
  return paths;
}

std::vector<std::string> output_files(const StepPaths& paths, const std::string& pso_dir) {
  return {paths.f0,  paths.ecs, paths.ecl, paths.voi, paths.uvi, paths.tra,
          paths.vuf, paths.vun, paths.vut, paths.mrk, paths.pso, pso_dir + "history"};
}

// The window is the longer of about 0.02 s and four periods of fmin, in samples: at sr = 44100 and
// fmin = 50 these are 882 and 3528, so 3528 is taken. The band is 2.5 fmax, capped at sr.
Hv7Command hv7_command(const std::string& input_path, const std::string& output, double fmin,
                       double fmax, double sr) {
  // 0.02 as the nearest single-precision float, widened.
  const double a = static_cast<double>(0.02f) * sr;
  const double b = 4 * sr / fmin;
  const double window = a > b ? a : b;
  const double c = 2.5 * fmax;
  const double band = c > sr ? sr : c;
  Hv7Command command;
  command.args = {"hv7",
                  "-Af0",
                  "-S" + input_path,
                  "--f0min=" + format_fixed(fmin, 2),
                  "--f0max=" + format_fixed(fmax, 2),
                  "-M" + format_fixed(window, 2),
                  "--f0ana=" + format_fixed(band, 2),
                  output};
  // The same arguments joined without quoting; a path with spaces stays whole only in args.
  command.text = "hv7 -Af0 -S" + input_path + " --f0min=" + format_fixed(fmin, 2) +
                 " --f0max=" + format_fixed(fmax, 2) + "  -M" + format_fixed(window, 2) +
                 "  --f0ana=" + format_fixed(band, 2) + " " + output;
  // Kept unrounded, while the command carries two decimals.
  command.window = window;
  return command;
}

// Equal neighbours pass, and so do tables of no or one row. A NaN time fails, because the
// comparison is negated.
bool times_ascend(const kelvo::KelvoMatrix<double>& bp) {
  for (int j = 1; j < bp.nrows(); ++j) {
    if (!(bp(j - 1, 0) <= bp(j, 0))) return false;
  }
  return true;
}

// Finds the segment by bisection instead of a scan. The caller passes the result of times_ascend
// for this same table: on unsorted times the bisection could land in a wrong segment.
double breakpoint_value(const kelvo::KelvoMatrix<double>& bp, double t, bool ascending) {
  const int m = bp.nrows();
  if (!ascending || m == 0 || std::isnan(t)) return breakpoint_value(bp, t);
  if (t < bp(0, 0)) return bp(0, 1);
  if (t > bp(m - 1, 0)) return bp(m - 1, 1);
  // With the last time handled here, t lies strictly before it, so the bisection always finds a
  // later row.
  if (t == bp(m - 1, 0)) return bp(m - 1, 1);
  // The first row after t: the row before it is the last one the scan below would take, at its
  // time or as the start of the segment that holds t.
  int lo = 0;
  int hi = m;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (bp(mid, 0) > t) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  // Here 1 <= lo <= m - 1, so rows j and j + 1 both exist. With times 0, 1, 1, 2 and t = 1, lo is
  // 3 and j is 2, the later of the equal rows, as in the scan.
  const int j = lo - 1;
  if (t == bp(j, 0)) return bp(j, 1);
  const double x0 = bp(j, 0), x1 = bp(j + 1, 0);
  const double y0 = bp(j, 1), y1 = bp(j + 1, 1);
  // x0 < t < x1 holds here, so the divisor is not zero. Rows (1, 10) and (3, 20) at t = 2 give s =
  // 5, an intercept of 5 and the value 15.
  const double s = (y1 - y0) / (x1 - x0);
  return (y1 - x1 * s) + t * s;
}

// Goes through all segments without stopping, so rows need not ascend and the last match wins. A
// NaN t matches nothing and gives 0.
double breakpoint_value(const kelvo::KelvoMatrix<double>& bp, double t) {
  const int m = bp.nrows();
  if (m == 0) return 0.0;
  if (t < bp(0, 0)) return bp(0, 1);
  if (t > bp(m - 1, 0)) return bp(m - 1, 1);
  double value = 0.0;
  for (int j = 0; j + 1 < m; ++j) {
    const double x0 = bp(j, 0), x1 = bp(j + 1, 0);
    const double y0 = bp(j, 1), y1 = bp(j + 1, 1);
    if (t == x0) {
      value = y0;
    } else if (x0 < t && t < x1) {
      const double s = (y1 - y0) / (x1 - x0);
      value = (y1 - x1 * s) + t * s;
    }
  }
  // The loop compares t only with segment starts, which leaves out the last row.
  if (t == bp(m - 1, 0)) value = bp(m - 1, 1);
  return value;
}

}  // namespace epochscan
