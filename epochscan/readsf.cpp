#include "epochscan/readsf.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <locale>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/frame_count.h"
#include "common/sound_header.h"
#include "epochscan/interrupt.h"
#include "epochscan/level_floor.h"
#include "epochscan/process_end.h"
#include "epochscan/report.h"
#include "platform/fifo_open.h"
#include "platform/open_problem.h"
#include "platform/pipe_relay.h"

namespace {

// The loudest sample analysed: beyond it the engine that computes the f0 (hv7) reads samples as
// silence, and their squares would leave a float's range in the epoch curves.
constexpr float kLoudestSample = 1e6f;
// A mix of channels whose power lies this far under theirs (20 dB) is one in which they cancel:
// channels of one sound in opposite polarity. Channels that only differ lose 3 dB at most.
constexpr double kCancelledShare = 0.01;

[[noreturn]] void refuse(const std::string& what) {
  epochscan::report(epochscan::error_text(what));
  epochscan::end_process(1);
}

// One frame of `channels` samples as one value, libaudiofile's default mix: the sum is taken in
// double and rounded once to a float.
float mono(const float* frame, int channels) {
  switch (channels) {
    case 2:
      return static_cast<float>((static_cast<double>(frame[0]) + frame[1]) * 0.5);
    case 4:
      return static_cast<float>((static_cast<double>(frame[0]) + frame[1] + frame[2] + frame[3]) *
                                0.5);
    default:
      return frame[0];
  }
}

}  // namespace

kelvo::KelvoVector<double> readsf(const std::string& path, double& sr, int* channels) {
  // libsndfile checks the header's sizes and counts against the file before it reads anything,
  // so a header that claims more than the file holds ends at the file's end.
  const std::string damage = soundframes::misreadHeaderProblem(path);
  if (!damage.empty()) refuse("the sound file " + path + " is damaged: " + damage);
  SF_INFO info{};
  SNDFILE* file = nullptr;
  // A FIFO is read through a relay that gives the end of the sound once a signal came: the
  // library's reads wait for a slow writer in a way no signal ends.
  std::unique_ptr<platform::PipeRelay> relay;
  if (platform::isFifo(path)) {
    // A FIFO is waited for, its writer and the header's first bytes, in a way a signal ends.
    const auto signalled = [] { return epochscan::pending_signal() != 0; };
    const int fd = platform::openFifoWithData(path, signalled);
    epochscan::interrupt_point();
    if (fd >= 0) {
      try {
        relay = std::make_unique<platform::PipeRelay>(fd, platform::PipeRelay::Direction::kIn,
                                                      signalled, true);
      } catch (const std::system_error& e) {
        close(fd);
        refuse("cannot read the sound file " + path + ": " + e.what());
      }
      platform::waitReadable(relay->descriptor(), signalled);
      epochscan::interrupt_point();
      file = sf_open_fd(relay->descriptor(), SFM_READ, &info, SF_FALSE);
    }
  } else {
    file = sf_open(path.c_str(), SFM_READ, &info);
  }
  if (file == nullptr) {
    const std::string system = platform::openProblem(path, false);
    refuse("cannot read the sound file " + path + ": " +
           (system.empty() ? std::string(sf_strerror(nullptr)) : system));
  }
  if (info.samplerate < epochscan::kLowestRate || info.samplerate > epochscan::kHighestRate) {
    sf_close(file);
    refuse("the sampling rate of " + path + " is " + std::to_string(info.samplerate) +
           " Hz: epochscan analyses sounds from " + std::to_string(epochscan::kLowestRate) +
           " to " + std::to_string(epochscan::kHighestRate) + " Hz");
  }
  sr = info.samplerate;
  if (channels != nullptr) *channels = info.channels;
  const auto too_long = [&file, &path, &sr](const std::string& length) {
    sf_close(file);
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "the sound file " << path << " is too long: it holds " << length
         << " frames, epochscan analyses at most " << epochscan::kMostFrames << " frames ("
         << static_cast<double>(epochscan::kMostFrames) / sr << " s at " << sr << " Hz)";
    refuse(text.str());
  };
  // A length the file bears out is checked before anything is read (a header's count is only a
  // claim: a compressed file's is checked by decoding it through); one that cannot be known (a
  // pipe), while reading.
  const soundframes::FrameCount count = soundframes::countFrames(file, info);
  if (!count.readError.empty()) {
    sf_close(file);
    refuse("reading " + path + " failed at frame " + std::to_string(count.frames) + ": " +
           count.readError);
  }
  if (count.known && count.frames > epochscan::kMostFrames) {
    too_long(std::to_string(count.frames));
  }

  constexpr int kBlock = 1024;
  const int width = info.channels;
  const bool mixed = width == 2 || width == 4;
  // The powers of the mix and of the channels (their mean), summed over the frames.
  double mix_power = 0.0, channel_power = 0.0;
  std::vector<float> block(static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(width));
  std::vector<double> samples;
  for (;;) {
    const sf_count_t n = sf_readf_float(file, block.data(), kBlock);
    // A short or failed read ends the sound where the library stopped.
    if (n <= 0) break;
    if (samples.size() + static_cast<std::size_t>(n) >
        static_cast<std::size_t>(epochscan::kMostFrames)) {
      too_long("more than " + std::to_string(epochscan::kMostFrames));
    }
    for (sf_count_t i = 0; i < n; ++i) {
      const float value = mono(&block[static_cast<std::size_t>(i * width)], width);
      // One sample that is no number, infinite or so loud that its square overflows would spread
      // through the curves of every window that covers it: such a file is refused, with the
      // sample's place. The bound is the one beyond which hv7 reads samples as silence.
      if (!(std::fabs(value) <= kLoudestSample)) {
        sf_close(file);
        const std::size_t at = samples.size();
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << "frame " << at << " (" << static_cast<double>(at) / sr << " s) of " << path;
        if (std::isnan(value)) {
          text << " is not a number: epochscan analyses finite samples only";
        } else if (std::isinf(value)) {
          text
              << " is infinite (or beyond a float's range): epochscan analyses finite samples only";
        } else {
          text << " has a magnitude of " << std::fabs(value)
               << ": epochscan analyses samples up to " << kLoudestSample;
        }
        refuse(text.str());
      }
      samples.push_back(value);
      if (mixed) {
        const float* frame = &block[static_cast<std::size_t>(i * width)];
        for (int c = 0; c < width; ++c) channel_power += static_cast<double>(frame[c]) * frame[c];
        mix_power += static_cast<double>(value) * value;
      }
    }
  }
  if (sf_close(file) != 0) {
    refuse("cannot read the sound file " + path + " to its end: " + sf_strerror(nullptr));
  }
  // A signal that ended the reading of a pipe ends the run, not the sound.
  epochscan::interrupt_point();
  channel_power /= width;
  const long frames = static_cast<long>(samples.size());
  if (mixed && !epochscan::below_level_floor(channel_power, frames) &&
      mix_power < kCancelledShare * channel_power) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "the " << width << " channels of " << path << " cancel in their mix, which epochscan "
         << "analyses: ";
    if (mix_power > 0.0) {
      text << "it lies " << std::lround(10.0 * std::log10(channel_power / mix_power))
           << " dB under the channels";
    } else {
      text << "it is silence";
    }
    text << " (a channel in opposite polarity to another); invert that channel or give one "
            "channel alone";
    epochscan::report_notice(text.str());
  }
  kelvo::KelvoVector<double> signal(static_cast<int>(samples.size()), 0.0);
  for (int i = 0; i < signal.size(); ++i) signal[i] = samples[static_cast<std::size_t>(i)];
  return signal;
}
