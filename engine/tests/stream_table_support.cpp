// The generated sounds, the streaming loop and the checks of the rows of the streaming table.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "engine/api/trv_c_api.h"
#include "engine/tests/stream_table.h"
#include "tests/support/sound_measures.h"

namespace stream_table {

// Value-initialised first, so a member left out below still has a defined value. The caller gets
// its own copy and may adjust it, as runMulti does with history.
trv_2_99_115::TransDetectParams transientParams() {
  trv_2_99_115::TransDetectParams td{};
  td.threshold = 1.4;
  td.gain = 2.5;
  td.bandHigh = -1.0;
  td.numEntries = 10.0;
  td.hopFactor = 0.4;
  td.history = -1.0;
  td.eventExponent = 2.0;
  td.durationFactor = 1.0;
  td.harmBandBwFac = 1.5;
  td.harmBandThresh = -1.0;
  td.harmBandCriterion = 1.0;
  td.harmBandCoverage = 0.9;
  td.integrationMode = 5;
  td.eventStrength = 1;
  td.noSync = true;
  return td;
}

// Copies one channel out of the interleaved samples: in stereo, channel 1 is samples 1, 3, 5 and
// so on. c has to be below channels, as nothing here checks it.
std::vector<double> Sound::channel(int c) const {
  std::vector<double> x(static_cast<std::size_t>(frames()));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = samples[i * channels + c];
  return x;
}

// Three harmonics in every channel, with silence before the onset. Channels after the first are
// quieter and three frames late, so they differ from channel 0.
Sound tone(int channels, int rate, double seconds, double onsetSeconds) {
  Sound s;
  s.channels = channels;
  s.rate = rate;
  const int frames = static_cast<int>(std::lround(seconds * rate));
  const int onset = static_cast<int>(std::lround(onsetSeconds * rate));
  // 5 ms in frames: 220 at 44100 Hz.
  const int fade = rate / 200;
  s.samples.assign(static_cast<std::size_t>(frames) * channels, 0.0f);
  for (int c = 0; c < channels; ++c) {
    const double gain = c == 0 ? 1.0 : 0.8;
    const int delay = c == 0 ? 0 : 3;
    for (int i = onset + delay; i < frames; ++i) {
      // Time runs from the start of the sound, not from the onset, so a late tone can begin in
      // mid-cycle.
      const double t = static_cast<double>(i - delay) / rate;
      double v = 0.3 * std::sin(2.0 * trv_test::kPi * kToneHz * t) +
                 0.12 * std::sin(2.0 * trv_test::kPi * 2.0 * kToneHz * t) +
                 0.06 * std::sin(2.0 * trv_test::kPi * 3.0 * kToneHz * t);
      const int fromStart = i - delay - onset;
      const int toEnd = frames - 1 - i;
      // Only a tone from the very start is faded in. One with a later onset begins at full
      // amplitude, which gives transient detection an abrupt edge.
      if (onset == 0 && fromStart < fade) v *= static_cast<double>(fromStart) / fade;
      if (toEnd < fade) v *= static_cast<double>(toEnd) / fade;
      s.samples[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(gain * v);
    }
  }
  return s;
}

// White noise through a two-pole resonator at 1200 Hz, the same on every run because the seed is
// fixed.
Sound resonantNoise(int channels, int rate, double seconds) {
  Sound s;
  s.channels = channels;
  s.rate = rate;
  const int frames = static_cast<int>(std::lround(seconds * rate));
  s.samples.assign(static_cast<std::size_t>(frames) * channels, 0.0f);
  // The pole radius sets a bandwidth of about 150 Hz. It is below 1 (about 0.989 at 44100 Hz), so
  // the recursion decays.
  const double r = std::exp(-trv_test::kPi * 150.0 / rate);
  const double a1 = 2.0 * r * std::cos(2.0 * trv_test::kPi * 1200.0 / rate);
  const double a2 = -r * r;
  std::uint32_t seed = 12345u;
  // The filter state restarts for each channel but the seed runs on, so the channels get different
  // noise.
  for (int c = 0; c < channels; ++c) {
    double y1 = 0.0;
    double y2 = 0.0;
    for (int i = 0; i < frames; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // The upper 24 bits of the seed become a value from -0.025 up to, but not including, 0.025.
      const double x = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.05;
      const double y = x + a1 * y1 + a2 * y2;
      y2 = y1;
      y1 = y;
      s.samples[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(y);
    }
  }
  return s;
}

namespace {

// A text on one line: a row's process reports each row in lines of their own.
std::string oneLine(const std::string& text) {
  std::string s = text;
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

}  // namespace

void Report::note(const std::string& text) {
  if (!measured.empty()) measured += "; ";
  measured += oneLine(text);
}

// Problems add up and nothing is thrown, so a caller that cannot go on has to return by itself.
void Report::fail(const std::string& text) {
  if (!problem.empty()) problem += "; ";
  problem += oneLine(text);
}

std::string errorText() {
  char text[2048] = {0};
  trv_getErrorMessage(text, sizeof text);
  std::string s(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void checkRefused(void* h, const std::vector<std::string>& says, Report& r) {
  // Read before trv_deinit, so that the release cannot change the message being checked.
  const std::string text = errorText();
  if (h != nullptr) {
    trv_deinit(h);
    r.fail("the set-up started");
    return;
  }
  for (const std::string& s : says) {
    if (text.find(s) == std::string::npos) {
      r.fail("refused with the text \"" + text + "\", which does not say \"" + s + "\"");
      return;
    }
  }
  r.note("refused: " + text);
}

// Feeds the sound block by block, drains the output after each block, then calls finish until
// nothing more comes. After a failure it returns what it has so far. The handle stays with the
// caller, who releases it.
std::vector<float> streamSound(const SoundCalls& calls, const Sound& in, const Sound* in2,
                               int block, int outChannels, Report& r) {
  std::vector<float> out;
  std::vector<float> chunk(static_cast<std::size_t>(1024 * outChannels));
  // Reads what is ready; false after a failure.
  auto readAll = [&](int& got) {
    got = 0;
    for (;;) {
      const int n = calls.read(chunk.data(), 1024);
      if (n < 0) {
        r.fail("getOutput failed: " + errorText());
        return false;
      }
      if (n == 0) return true;
      // Reads count frames while the buffer counts samples, hence the factor outChannels.
      out.insert(out.end(), chunk.begin(), chunk.begin() + n * outChannels);
      got += n;
    }
  };
  const int frames = in.frames();
  for (int at = 0; at < frames; at += block) {
    // The last block may be shorter: 1000 frames in blocks of 256 end with one of 232.
    const int n = std::min(block, frames - at);
    // The second sound is read at the same frame position, so it needs at least as many frames as
    // the first.
    const float* second = in2 != nullptr ? in2->samples.data() + at * in2->channels : nullptr;
    if (calls.feed(in.samples.data() + at * in.channels, second, n) < 0) {
      r.fail("process failed at frame " + std::to_string(at) + ": " + errorText());
      return out;
    }
    int got = 0;
    if (!readAll(got)) return out;
  }
  for (int round = 0;; ++round) {
    const int level = calls.finish();
    if (level < 0) {
      r.fail("finish failed: " + errorText());
      return out;
    }
    int got = 0;
    if (!readAll(got)) return out;
    // Level 0 alone does not end the loop: if that round still gave output, finish is called once
    // more.
    if (level == 0 && got == 0) break;
    if (round == 100000) {
      r.fail("finish never reached level 0");
      return out;
    }
  }
  return out;
}

namespace {

std::string fixed(double v, int digits = 1) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(digits);
  s << v;
  return s.str();
}

}  // namespace

// Checks length, finite samples, level and pitch in turn. A wrong length is noted as a problem but
// the later checks still run.
void checkSound(const std::vector<float>& out, const Sound& in, const SoundWanted& want,
                Report& r) {
  const int ch = want.channels;
  if (out.size() % static_cast<std::size_t>(ch) != 0) {
    r.fail("the output is not whole frames of " + std::to_string(ch) + " channels");
    return;
  }
  const double frames = static_cast<double>(out.size() / ch);
  r.note(fixed(frames, 0) + " frames (expected " + fixed(want.frames, 0) + " +- " +
         fixed(want.frameStep, 0) + ")");
  if (std::fabs(frames - want.frames) > want.frameStep) {
    r.fail("output of " + fixed(frames, 0) + " frames, expected " + fixed(want.frames, 0) +
           " within a frame step of " + fixed(want.frameStep, 0));
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!std::isfinite(out[i])) {
      r.fail("sample " + std::to_string(i) + " is not finite");
      return;
    }
  }
  // Measures from 20 % to 85 % of the output, away from the start and the closing fade: frames
  // 20000 to 85000 of 100000. An empty output ends at the length test below.
  const auto begin = static_cast<std::size_t>(frames * 0.2);
  const auto end = static_cast<std::size_t>(frames * 0.85);
  if (end - begin < 8192) {
    r.fail("too short to measure");
    return;
  }
  std::vector<double> x(static_cast<std::size_t>(frames));
  for (int c = 0; c < ch; ++c) {
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = out[i * ch + c];
    if (c == 0) {
      const std::vector<double> source = in.channel(0);
      // The same fractions of the input, so the two stretches correspond even when the output has
      // another rate.
      const double inLevel =
          trv_test::rms(source, source.size() / 5, static_cast<std::size_t>(source.size() * 0.85));
      const double db = 20.0 * std::log10(trv_test::rms(x, begin, end) / inLevel);
      r.note(fixed(db) + " dB");
      // Written as a negation so that a NaN level fails too. A silent output gives minus infinity
      // and fails any finite minimum.
      if (!(db >= want.minLevelDb && db <= want.maxLevelDb)) {
        r.fail("level " + fixed(db) + " dB against the input, expected " + fixed(want.minLevelDb) +
               " to " + fixed(want.maxLevelDb));
      }
    }
    // Pitch is checked in every channel, level only in the first. A pitchHz of 0 or less skips the
    // pitch.
    if (want.pitchHz > 0.0) {
      const double f = trv_test::toneFrequency(x, begin, end, want.pitchHz, want.rate);
      // Without a usable frequency the deviation becomes huge, so the comparison below fails.
      const double off = std::isfinite(f) && f > 0.0 ? trv_test::cents(f, want.pitchHz) : 1e9;
      r.note("channel " + std::to_string(c) + " " + fixed(f, 2) + " Hz");
      if (!(std::fabs(off) <= want.pitchCents)) {
        r.fail("channel " + std::to_string(c) + " at " + fixed(f, 2) + " Hz, expected " +
               fixed(want.pitchHz, 2));
      }
    }
  }
}

}  // namespace stream_table
