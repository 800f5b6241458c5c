#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/ocanal.h"
#include "engine/io/ocanal_son_ring.h"
#include "engine/io/sound_output_io.h"
#include "platform/output_file.h"

namespace platform {
struct PlaybackStream;
class AudioPlaybackBackend;
}  // namespace platform

namespace trv_2_99_115 {

class TRVIOBuffer;

// The sound output: writes the resynthesised sound of all channels to a sound file (or one mono
// file per channel), to the standard output, or plays it live. Every channel's module stores
// its samples into the handle's output buffer; the last channel's module opens the destination,
// hands whole frames over and finishes the output. Normalised and in-place output go through a
// nameless temporary file first. A named output file is written to a temporary beside it, which
// takes the name once finish() has completed it (a device or a pipe is written through). In place,
// that file is the input sound file's result (the frames before the processed segment, the
// processed frames, then the rest of the input), which replaces the input in one step.
class Ocanal_Son : public Module_OCanal {
 public:
  static constexpr int kKind = 1792;
  static constexpr int kBlockFrames = 32768;  // frames per block of the end-of-run passes

  Ocanal_Son(P_handle* handle, int channel);
  ~Ocanal_Son() override;

  int run(bool lastFrame) override;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  // Completes the output: normalisation pass or in-place copy, playback drain, last progress
  // report, closing of the files and stream. Errors leave as exceptions; called once.
  void finish() override;

  // Moves frames every channel has stored to the destination; returns the frames available on
  // entry (0 when nothing moved).
  std::int64_t process_IObuffer(TRVIOBuffer& buffer);
  // Writes a block of interleaved frames to the file(s), or one mono file per channel.
  sf_count_t writeFrames(const float* block, sf_count_t frames);
  void writeNormalised(float peak);
  // In place: writes the result beside the input file (see the class comment), into sndFiles
  // and outputFiles, which finish() closes and puts in the input's place.
  void copy_in_place(float peak);
  void updateProgressClock(std::int64_t target);
  void startPlaybackIfReady();

  // Settings, fixed at construction.
  int sampleBytes = 2;
  int packing = 1;  // 1 integer samples, 0 floating point
  int numChannels = 1;
  int channelMode = 1;
  int format = 0;
  bool normalize = false;
  float normLevel = 0.0f;
  bool inPlace = false;
  int refChannel = -1;
  bool info = true;
  bool meta = false;
  double headerUpdateInterval = 0.0;
  float intScale = 1.0f;
  bool playing = false;
  int device = -1;
  double playBufSize = 0.0;

  // State.
  std::vector<SNDFILE*> sndFiles;
  // In place: the input sound file (open for reading) and the descriptor of the lock that holds
  // it for the run, both closed once the result has replaced it or the run failed.
  SNDFILE* inPlaceSource = nullptr;
  int inPlaceLock = -1;
  // The named output files, each written to a temporary that finish() puts in place of the name
  // once complete; released before that (a failed run), they leave the names as they were.
  std::vector<std::unique_ptr<platform::OutputFile>> outputFiles;
  // How the library writes the output files that are regular files, with the first write of each
  // that failed; they outlive the writers in sndFiles.
  std::vector<std::unique_ptr<SoundOutputIo>> outputIo;
  // The resource forks of Sound Designer II outputs: the temporary's, and where it goes.
  std::vector<std::pair<std::string, std::string>> resourceForks;
  std::vector<std::unique_ptr<platform::HeldName>> heldForks;  // the temporaries' forks
  double lastHeaderUpdate = 0.0;
  bool notSeekable = false;
  bool framesWritten = false;  // some frames went to the files (sndFiles)
  PlaybackRing ring;
  platform::PlaybackStream* stream = nullptr;
  bool started = false;
  bool audioInitialised = false;  // this module initialised the audio library
  std::FILE* timeRelationFile = nullptr;
  std::unique_ptr<platform::OutputFile> timeRelationOutput;  // where timeRelationFile goes
  int timeRelationError = 0;  // errno of the first write to timeRelationFile that failed
  std::vector<float> splitBuffer;
  std::FILE* tempFile = nullptr;
  const char* tempName = "";
  std::string tempFolder;              // where tempFile lies (see temporaryFolder())
  std::string tempFolderOrigin;        // the words saying where that folder comes from
  std::vector<std::string> tempNames;  // temporary files whose removal failed at creation
  float peak = 0.0f;
  bool finished = false;

 private:
  void construct();
  void releaseOwned() noexcept;
  void setupPlayback();
  void openPlaybackStream();
  void openSoundFiles();
  void writeStrings();
  void copyMetadata();
  void openTempFile();
  void drainPlayback();
  void forcedProgressReport(std::int64_t position);
  void closeSoundFiles() noexcept;
  // Makes the files that got no frames whole, empty sounds of their type before they close.
  void writeHeadersOfEmptyFiles();
  // One warning naming every channel whose samples exceeded full scale, if any did.
  void warnOverflow() const;
  void commitOutputFiles();
  void closeStream() noexcept;
  [[noreturn]] void throwWriteError(const std::string& name, int savedErrno);
  // A failed write of tempFile: names the output and the folder the temporary lies in.
  [[noreturn]] void throwTempWriteError(int savedErrno);
  // Makes the output file for `name` (into outputFiles: a temporary beside the name, which
  // commitOutputFiles() puts in its place) and opens the library's writer on it with `info`. A
  // Sound Designer II file is opened by name, its resource fork held and paired with the name's.
  // The output file's std::runtime_error passes on; null when the library refuses the file.
  SNDFILE* openOutputSound(const std::string& name, SF_INFO& info);
  // Opens the library's writer on `descriptor`, a pipe, a device or the standard output, which
  // is written front to back. A FLAC stream goes through calls of our own
  // (sound_output_io.h): the library would write the header it rewrites at the end after the
  // last frame, where no reader looks for it.
  SNDFILE* openStreamOutput(int descriptor, const std::string& name, SF_INFO& info);
  // Opens the in-place result beside the input (into outputFiles and sndFiles).
  SNDFILE* openInPlaceResult(const SF_INFO& input);
  platform::AudioPlaybackBackend& audio();
};

Module* new_ocanal_son(P_handle* handle, int channel);

// The file beside `path` that holds a Sound Designer II file's resource fork ("._" + its name).
std::string resourceForkOf(const std::string& path);

// The folder of the sound output's temporary files: the one TRVTMPDIR names, or the system's
// temporary folder (the one TMPDIR names, else /tmp); with `originKey`, the key of the words that
// say where it comes from, for the messages that name it.
std::string temporaryFolder(const char** originKey = nullptr);
// A temporary file with no name in the file system, in temporaryFolder(): made without one where
// the file system can, otherwise made with mkstemp and removed at once (held meanwhile, so that
// an end at once removes it too); a path whose removal failed is added to `leftovers` for later.
// Null with *error set when no file can be made.
std::FILE* openNamelessTempFile(std::vector<std::string>& leftovers, int* error);

// The libsndfile format word of the output for a format word, packing and sample size, and the
// key of the warning to print (null for none). 0: no subtype fits.
int soundOutputFormatWord(int format, int packing, int sampleBytes, const char** warningKey);
// The gain applied to the samples of an integer output before libsndfile scales them.
float integerOutputScale(int packing, int sampleBytes);
// Makes libsndfile hold full scale in a file of 32-bit integer samples: it scales floats by 2^31
// there, where +1.0 does not fit and would wrap to -1.0. Other sizes keep the plain conversion,
// which the integer gain makes exact.
void limitToFullScale(SNDFILE* file, int packing, int sampleBytes);
// The four-character type code of a sound file of this format word and sample size.
const char* soundFileTypeCode(int format, int sampleBytes);
// Removes the input's last coding-history line when it describes the same output (see the
// broadcast copy); returns the offset of that line, or -1 when it does not match.
long matchingCodingHistoryLine(const char* history, std::size_t size, int sampleRate, int channels,
                               int subtype);

}  // namespace trv_2_99_115
