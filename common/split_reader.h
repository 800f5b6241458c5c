// Several sound files of equal rate and length read as one mono signal: per frame, the mean of
// all channels of all files.
#ifndef COMMON_SPLIT_READER_H
#define COMMON_SPLIT_READER_H

#include <memory>
#include <string>
#include <vector>

#include "common/abstract_reader.h"
#include "common/file_obj.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace oscorcommon {

class SplitReader : public AbstractReader {
 public:
  // Opens every path and checks it against the first: the same sampling rate, then the same
  // frame count. Throws std::logic_error for fewer than two paths, std::invalid_argument for a
  // null path, std::runtime_error for a file that cannot be opened or that differs; every part
  // opened so far is closed again.
  SplitReader(int pathCount, const char* const* paths);
  ~SplitReader() override;

  // A split reader exists only open: both throw std::logic_error and change nothing.
  bool open(const char* path, int channels, int format) override;
  void close(bool force) override;
  // One value per frame; returns the first part's count. A later part whose count differs
  // throws "error reading split files: inconsistent eof"; a sample that is not a finite number
  // or beyond 1e12 is refused (checkUsableSamples).
  int read(double* dst, int first, int count) override;
  int sampleRate() override;
  int channels() override;
  int frames() override;

 private:
  void openPart(const char* path, int index);

  std::unique_ptr<readsnd::FileObj[]> parts;
  std::vector<std::string> paths_;
  kelvo::engine::KelvoVector<double> mixBuffer;
  double scale = 1.0;
  int partCount = 0;
  int maxChannels = 0;
};

}  // namespace oscorcommon

#endif  // COMMON_SPLIT_READER_H
