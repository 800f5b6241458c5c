/*
 * Forwards sound access to one owned file object, adding a check of the whole sound on opening and
 * of the samples on every read.
 */
#include "common/basic_sound_reader.h"

#include "common/finite_samples.h"

namespace oscorcommon {

BasicSoundReader::BasicSoundReader() : file_(new readsnd::FileObj()) {}

BasicSoundReader::~BasicSoundReader() = default;

bool BasicSoundReader::open(const char* path, int channels, int format) {
  // A null path is stored as empty text, since a std::string cannot be built from null.
  path_ = path != nullptr ? path : "";
  readsnd::FileObj::refuseStream(path);
  if (!file_->open(path, channels, format)) return false;
  file_->requireWholeSound();
  return true;
}

void BasicSoundReader::close(bool force) {
  file_->close(force);
}

int BasicSoundReader::read(double* dst, int first, int count) {
  const int inside = file_->read(dst, first, count);
  // The check runs after dst is filled, so a refused read has already overwritten the buffer.
  checkUsableSamples(dst, count, file_->channels(), first, file_->sampleRate(), path_);
  return inside;
}

int BasicSoundReader::sampleRate() {
  return file_->sampleRate();
}

int BasicSoundReader::channels() {
  return file_->channels();
}

int BasicSoundReader::frames() {
  return file_->frames();
}

}  // namespace oscorcommon
