#include <cmath>
#include <iostream>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "epochscan/process_end.h"
#include "epochscan/readers.h"
#include "sdif/entity.h"
#include "sdif/exceptions.h"
#include "sdif/frame.h"

namespace {

// Opens `file` and applies the selection; false when it cannot be opened.
bool open_selected(Dorsa::SDIFEntity& entity, const std::string& file,
                   const std::string& selection) {
  if (!entity.OpenRead(file)) return false;
  entity.ChangeSelection(selection);
  return true;
}

// The (time, value) pairs read as the rows of a two-column matrix.
void to_time_value_matrix(const std::vector<double>& times, const std::vector<double>& values,
                          kelvo::KelvoMatrix<double>& result) {
  const int n = static_cast<int>(times.size());
  result.resize(n, 2);
  for (int i = 0; i < n; ++i) {
    result(i, 0) = times[static_cast<std::size_t>(i)];
    result(i, 1) = values[static_cast<std::size_t>(i)];
  }
}

// Whether a 1FQ0 matrix holds an f0: its first row's first column, the frequency, before the
// confidence, score and amplitude that wider layouts add; further rows hold other candidates.
bool holds_f0(const Dorsa::SDIFMatrix& matrix) {
  return matrix.GetNbRows() > 0 && matrix.GetNbCols() > 0;
}

// A step file whose data cannot be read ends the run; the layer's words name the file and the
// byte offset of the damage.
[[noreturn]] void reader_failure(const std::string& file, const Dorsa::SDIFException& e) {
  epochscan::report(epochscan::error_text("the step file " + file + " is damaged: " + e.what() +
                                          "; remove it to have its step computed anew"));
  epochscan::end_process(1);
}

// The stream of an f0 file that is read: hv7 writes one stream per channel of the sound it
// analyses, their frames side by side at every time; the first frame's stream is taken.
class FirstStream {
 public:
  // Whether `frame` belongs to the stream taken; counts the others.
  bool takes(const Dorsa::SDIFFrame& frame) {
    if (!chosen_) {
      chosen_ = true;
      stream_ = frame.GetStreamID();
    }
    if (frame.GetStreamID() == stream_) return true;
    others_.insert(frame.GetStreamID());
    return false;
  }
  // Tells, once the file is read, that its other streams were left out.
  void report(const std::string& file) const {
    if (others_.empty()) return;
    epochscan::report_warning(
        "the f0 file " + file + " holds " + std::to_string(others_.size() + 1) +
        " streams (hv7 writes one for every channel of the sound it analyses): the f0 of its "
        "first, stream " +
        std::to_string(stream_) + ", is taken");
  }

 private:
  bool chosen_ = false;
  unsigned stream_ = 0;
  std::set<unsigned> others_;
};

// Reads the points (frame time, last column of each matrix row; with `streams`, the f0 of each
// 1FQ0 matrix) of the selected frames whose time passes `keep`. `stop_on_error` makes an SDIF
// error end the read, with a warning, instead of the process. With `streams`, only the frames of
// the first stream are read.
template <class Keep>
int read_points(const std::string& file, kelvo::KelvoMatrix<double>& result,
                const std::string& selection, bool stop_on_error, Keep keep,
                FirstStream* streams = nullptr) {
  Dorsa::SDIFEntity entity;
  std::vector<double> times;
  std::vector<double> values;
  try {
    if (!open_selected(entity, file, selection)) return 1;
    Dorsa::SDIFFrame frame;
    for (;;) {
      if (entity.ReadNextFrame(frame) == 0) continue;
      if (streams != nullptr && !streams->takes(frame)) continue;
      if (!keep(frame.GetTime())) continue;
      for (int m = 0; m < frame.GetNbMatrix(); ++m) {
        const Dorsa::SDIFMatrix& matrix = frame.GetMatrix(m);
        if (streams != nullptr) {
          if (!holds_f0(matrix)) continue;
          times.push_back(frame.GetTime());
          values.push_back(matrix.GetDouble(0, 0));
          continue;
        }
        if (matrix.GetNbCols() == 0) continue;
        for (int r = 0; r < matrix.GetNbRows(); ++r) {
          times.push_back(frame.GetTime());
          values.push_back(matrix.GetDouble(r, matrix.GetNbCols() - 1));
        }
      }
    }
  } catch (const Dorsa::SDIFEof&) {
  } catch (const Dorsa::SDIFException& e) {
    if (!stop_on_error) reader_failure(file, e);
    epochscan::report_warning("the f0 file " + file + " is damaged: " + e.what() + "; its " +
                              std::to_string(times.size()) + " frames before the damage are taken");
  }
  to_time_value_matrix(times, values, result);
  return 0;
}

}  // namespace

int sdiftomatrix(const std::string& file, kelvo::KelvoMatrix<double>& result,
                 const std::string& selection) {
  return read_points(file, result, selection, false, [](double) { return true; });
}

int steptomatrix(const std::string& file, kelvo::KelvoMatrix<double>& result,
                 const std::string& selection, const StepFileCheck& check) {
  const int read = sdiftomatrix(file, result, selection);
  if (read != 0) return read;
  for (int i = 0; i < result.nrows(); ++i) {
    const double time = result(i, 0);
    const double value = result(i, 1);
    const bool outside = !std::isfinite(time) || time < 0 || time > check.latest;
    const bool back =
        i > 0 && (time < result(i - 1, 0) || (check.strict && time == result(i - 1, 0)));
    const bool badValue = !(value >= check.lowest && value <= check.highest) ||
                          (check.whole && value != std::floor(value));
    if (!outside && !back && !badValue) continue;
    std::ostringstream problem;
    problem.imbue(std::locale::classic());
    problem << "its frame " << i << " (time " << time << " s) ";
    if (outside) {
      problem << "lies outside the sound and its last windows (0 to " << check.latest << " s)";
    } else if (back) {
      problem << (time == result(i - 1, 0) ? "has the time of the frame before it"
                                           : "goes back in time");
    } else {
      problem << "holds " << check.what << " " << value << ": it is a "
              << (check.whole ? "whole number" : "number") << " from " << check.lowest << " to "
              << check.highest;
    }
    epochscan::report(epochscan::error_text("the step file " + file +
                                            " is damaged: " + problem.str() +
                                            "; remove it to have its step computed anew"));
    epochscan::end_process(1);
  }
  return 0;
}

int FQ0tomatrix(const std::string& file, kelvo::KelvoMatrix<double>& result,
                const std::string& selection, const double& limit, F0FileCheck* check) {
  FirstStream streams;
  if (check == nullptr) {
    return read_points(
        file, result, selection, true, [limit](double time) { return time <= limit; }, &streams);
  }
  Dorsa::SDIFEntity entity;
  std::vector<double> times;
  std::vector<double> values;
  const auto refuse = [&](const std::string& problem) {
    check->problem = "the f0 file " + file + " " + problem;
    result.resize(0, 2);
    return 2;
  };
  long frame_number = 0;
  double last_time = -HUGE_VAL;
  bool any_f0 = false;
  try {
    if (!open_selected(entity, file, selection)) return 1;
    Dorsa::SDIFFrame frame;
    for (;;) {
      if (entity.ReadNextFrame(frame) == 0) continue;
      if (!streams.takes(frame)) continue;
      const double time = frame.GetTime();
      // The frame's place in a refusal, only formatted for one.
      const auto where = [&, number = frame_number] {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << "frame " << number << " (time " << time << " s)";
        return text.str();
      };
      ++frame_number;
      if (!std::isfinite(time))
        return refuse("is impossible: its " + where() + " has a time that is no finite number");
      if (time < last_time) return refuse("is impossible: its " + where() + " goes back in time");
      // Two f0 values at one time make a period of no length between them, and marks as close.
      if (time == last_time) {
        return refuse("is impossible: its " + where() + " has the time of the frame before it");
      }
      last_time = time;
      for (int m = 0; m < frame.GetNbMatrix(); ++m) {
        const Dorsa::SDIFMatrix& matrix = frame.GetMatrix(m);
        if (!holds_f0(matrix)) continue;
        if ((static_cast<int>(matrix.GetType()) >> 8) == 3) {
          return refuse("is impossible: its " + where() + " holds text where its f0 is due");
        }
        const double f0 = matrix.GetDouble(0, 0);
        if (!std::isfinite(f0) || f0 < 0 || f0 > check->highest) {
          std::ostringstream text;
          text.imbue(std::locale::classic());
          text << "is impossible: its " << where() << " holds an f0 of " << f0
               << " Hz; f0 values lie from 0 (no f0) to half the sampling rate (" << check->highest
               << " Hz)";
          return refuse(text.str());
        }
        if (f0 > 0) any_f0 = true;
        if (time > limit) continue;
        times.push_back(time);
        values.push_back(f0);
      }
    }
  } catch (const Dorsa::SDIFEof&) {
  } catch (const Dorsa::SDIFException& e) {
    return refuse("is damaged: " + std::string(e.what()));
  }
  if (frame_number > 0 && !any_f0) return refuse("holds no f0 above 0 Hz");
  streams.report(file);
  to_time_value_matrix(times, values, result);
  return 0;
}

int EPCtovector(const std::string& file, kelvo::KelvoVector<double>& result,
                const std::string& selection) {
  Dorsa::SDIFEntity entity;
  std::vector<double> values;
  try {
    if (!open_selected(entity, file, selection)) return 1;
    Dorsa::SDIFFrame frame;
    for (;;) {
      if (entity.ReadNextFrame(frame) == 0) continue;
      if (frame.GetNbMatrix() == 0) continue;
      const Dorsa::SDIFMatrix& matrix = frame.GetMatrix(0);
      if (matrix.GetNbCols() == 0) continue;
      for (int r = 0; r < matrix.GetNbRows(); ++r) values.push_back(matrix.GetDouble(r, 0));
    }
  } catch (const Dorsa::SDIFEof&) {
  } catch (const Dorsa::SDIFException& e) {
    reader_failure(file, e);
  }
  result.resize(static_cast<int>(values.size()));
  for (int i = 0; i < result.size(); ++i) result[i] = values[static_cast<std::size_t>(i)];
  return 0;
}

int MRKtovector(const std::string& file, kelvo::KelvoVector<double>& result,
                const std::string& selection) {
  Dorsa::SDIFEntity entity;
  result.resize(0);
  try {
    if (!open_selected(entity, file, selection)) return 1;
    Dorsa::SDIFFrame frame;
    for (;;) {
      if (entity.ReadNextFrame(frame) == 0) continue;
      result.push_back(frame.GetTime());
    }
  } catch (const Dorsa::SDIFEof&) {
  } catch (const Dorsa::SDIFException& e) {
    reader_failure(file, e);
  }
  return 0;
}
