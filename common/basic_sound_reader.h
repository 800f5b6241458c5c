// The reader of one sound file.
#ifndef COMMON_BASIC_SOUND_READER_H
#define COMMON_BASIC_SOUND_READER_H

#include <memory>
#include <string>

#include "common/abstract_reader.h"
#include "common/file_obj.h"

namespace oscorcommon {

class BasicSoundReader : public AbstractReader {
 public:
  BasicSoundReader();
  ~BasicSoundReader() override;

  // A file that opens but cannot be analysed whole throws (FileObj::requireWholeSound).
  bool open(const char* path, int channels, int format) override;
  void close(bool force) override;
  // A sample that is not a finite number or beyond 1e12 is refused (checkUsableSamples).
  int read(double* dst, int first, int count) override;
  int sampleRate() override;
  int channels() override;
  // The frames the file holds, checked when it was opened.
  int frames() override;

 private:
  std::unique_ptr<readsnd::FileObj> file_;
  std::string path_;
};

}  // namespace oscorcommon

#endif  // COMMON_BASIC_SOUND_READER_H
