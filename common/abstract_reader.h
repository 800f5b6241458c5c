// The sound reader interface of the analysis engines: a sound is a sequence of frames addressed
// by index, each frame one double per channel; a read always delivers the whole requested range,
// with 0.0 wherever it lies outside the sound.
#ifndef COMMON_ABSTRACT_READER_H
#define COMMON_ABSTRACT_READER_H

namespace oscorcommon {

class AbstractReader {
 public:
  virtual ~AbstractReader() = default;

  // Opens a sound file; true when a file is open afterwards.
  virtual bool open(const char* path, int channels, int format) = 0;
  virtual void close(bool force) = 0;
  // Writes count * channels() doubles to dst, interleaved by frame, from frame `first` on;
  // frames outside the sound are 0.0. The result counts the frames of the range that lie inside
  // the sound, as each implementation defines it.
  virtual int read(double* dst, int first, int count) = 0;
  // -1 when no file is open.
  virtual int sampleRate() = 0;
  virtual int channels() = 0;
  virtual int frames() = 0;
};

}  // namespace oscorcommon

#endif  // COMMON_ABSTRACT_READER_H
