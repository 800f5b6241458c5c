#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/trv_queue.h"

namespace trv_2_99_115 {

// One point of the time relation of the sound output: an output frame position and the input
// time, in seconds, that produced it.
struct TimeRelation {
  std::int64_t position = 0;
  double time = 0.0;
};

// What the sound input learned of the input file's metadata, for the sound output to copy.
// The records are kept as libsndfile lays them out; an empty vector is a record the file lacks.
struct InputSoundMetadata {
  bool read = false;                         // the input's metadata was read
  bool peakChunk = false;                    // the input file has a peak chunk
  std::vector<unsigned char> broadcast256;   // SF_BROADCAST_INFO, 256-byte coding history
  std::vector<unsigned char> broadcast9216;  // the same with a 9216-byte coding history
  std::vector<unsigned char> instrument;     // SF_INSTRUMENT
  std::string software;
};

// The per-handle state the sound and memory outputs of all channels share. Written only by the
// output modules, which run one after the other (or under the output mutex), except the memory
// output's results, which the host reads between calls.
struct SoundOutputState {
  TRVQueue<TimeRelation> timeRelations;  // time relation of the sound output, position order
  float outputPeak = 0.0f;               // largest magnitude stored by a normalised output
  bool outputClipped = false;            // a stored memory sample exceeded magnitude 1
  double outputSampleRate = 0.0;         // sample rate of the memory output, Hz
  bool headerUpdates = false;            // rewrite the sound-file header every half second
  bool positionTimes = false;            // the time relation uses segment end times
  double progressStart = 0.0;            // start and end of the progress clock, seconds
  double progressEnd = 0.0;
  // Per channel, the samples beyond full scale and the largest of their magnitudes, which one
  // warning gives for the channels with any.
  std::vector<std::int64_t> overflowCount;
  std::vector<float> overflowPeak;
  InputSoundMetadata inputMeta;  // filled by the sound input
  // In place: the sound file the result replaces, which the sound input opened for reading and
  // hands to the sound output; the descriptor whose advisory lock holds the file for the run
  // (closed with the file); the file's path; the frames before the processed segment (kept as
  // they are); whether the result has replaced the file.
  void* inPlaceFile = nullptr;  // SNDFILE*
  int inPlaceLock = -1;
  std::string inPlacePath;
  std::int64_t inPlaceStart = 0;
  bool inPlaceReplaced = false;
  // In place: the output position and input time of the ends of the last frames the time
  // channel gave out (the processed one under -Ck, else the last), the last 256.
  std::deque<std::pair<std::int64_t, double>> inPlaceTimes;
  // Every part of the graph ran to the end of its data before any signal came: the output is
  // the whole result, whatever a signal during its completion does.
  bool graphEnded = false;
  bool droppedBySignal = false;  // a signal came before any sample was written: no file was made
  bool anaStartupDone = true;    // the analysis left its start-up oversampling
  bool synStartupDone = true;    // the synthesis left its start-up oversampling
};

}  // namespace trv_2_99_115
