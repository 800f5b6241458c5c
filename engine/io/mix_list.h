#pragma once

#include <sndfile.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/util/sound_block_reader.h"

namespace trv_2_99_115 {

// One source of a mix: a channel of a mix file, placed at an output position and scaled.
struct MixElement {
  int sourceChannel = 0;    // 0-based channel of the entry's file
  std::int64_t offset = 0;  // output position (input samples) of the source's first sample
  float gain = 1.0f;
};

// One file of a mix list and, per output channel, the sources it feeds into that channel.
struct MixFileEntry {
  std::string path;
  std::unique_ptr<readsnd::FileObj> reader;  // null until the file is opened
  std::vector<std::list<MixElement>> channels;
  int listLine = 0;  // the line of the mix file that names it; 0 for a file of a pattern

  // Opens the file for reading; false when libsndfile cannot.
  bool open();
  bool isOpen() const { return reader != nullptr && reader->mFile != nullptr; }
  int fileChannels() const { return isOpen() ? reader->mInfo.channels : -1; }
  bool empty() const;
};

using MixList = std::list<MixFileEntry>;

// Highest output channel (1-based) a mix file may name.
constexpr int kMaxMixChannel = 1024;

// Appends one entry per further value of a file pattern (values 1, 2, ...): the sound name with
// the pattern replaced by the value, opened at once, its channels following the channels
// counted so far (`channels` grows by each file's count). A file that cannot be opened throws
// ParameterError naming it.
void expandFilePattern(MixList& list, const std::string& soundName, const std::string& pattern,
                       const std::vector<std::string>& values, int& channels);

// Reads a mix file: file lines, each followed by mapping lines of groups
// "[o /time,channel[,gain] /time,channel[,gain] ...]" feeding output channel o (from 1) with the
// given channels (from 1) of the file from the time (seconds) on, at the gain (1 until given;
// a gain holds for the following sources of its group). Blank lines and lines starting with "#"
// are skipped; a file name may be quoted. Returns the highest output channel named. Refusals
// end the run through fatalMessage: a malformed line or one longer than 2047 characters
// ("icanal:mixfilereaderror"), an output
// channel outside 1..kMaxMixChannel or a source channel outside the main file's
// ("icanal:mixfilechannelrange").
int readMixFile(MixList& list, const std::string& name, double sampleRate, int mainChannels);

// Opens every source that the mix file `name` named in `list` and that is not open yet; one that
// cannot be opened ends the run ("icanal:mixsourceopenerror", naming the line that names it).
void openMixSources(MixList& list, const std::string& name);

// Parses one group's text (between the brackets). Exposed for the tests.
struct MixGroup {
  int output = 0;
  std::vector<MixElement> sources;
};
// False with `error` naming the fault when the text is malformed.
bool parseMixGroup(const std::string& text, double sampleRate, MixGroup& group, std::string& error);

}  // namespace trv_2_99_115
