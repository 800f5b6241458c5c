// A C++ host of the installed phase-vocoder engine that uses its own sample buffer and spectral
// frames through the installed headers alone (trv::trvk_float of the CMake package):
//   - a two-channel buffer: frames stored per channel and interleaved come back in order, as
//     float, double, short and int, with the positions and counts the calls report; a null
//     buffer is refused with a TRVError;
//   - frames: a 440 Hz tone is analysed into spectral frames (initMultiZuzorors), which step by
//     the analysis hop; copies keep their time; the frames, fed to a synthesis handle
//     (initSynthesis, processSpectralInput), give back the tone at its frequency and level.
// Exit status 0 when every check holds; each failed check prints what it found.
#include <trv_errors.h>
#include <trv_frame.h>
#include <trv_handle.h>
#include <trv_iobuffer.h>
#include <trv_setup.h>
#include <trv_stream.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace trv;  // the stable name of the versioned namespace

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "frame_host: %s\n", what.c_str());
    ++failures;
  }
}

std::string errorText() {
  char text[1024];
  return getErrorMessage(text, sizeof text) ? text : "(no error text)";
}

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;
constexpr int kWindow = 1024;
constexpr int kHop = kWindow / 4;

// |DFT| of x at frequency f, in long double.
long double magnitudeAt(const std::vector<float>& x, double f) {
  long double re = 0.0L, im = 0.0L;
  const long double w = 2.0L * kPi * f / kRate;
  for (std::size_t i = 0; i < x.size(); ++i) {
    re += x[i] * std::cos(w * static_cast<long double>(i));
    im -= x[i] * std::sin(w * static_cast<long double>(i));
  }
  return std::sqrt(re * re + im * im);
}

void bufferChecks() {
  TRVIOBuffer* iob = createIOBuffer(4, 2, nullptr);
  check(iob != nullptr && getBufferFrames(iob) == 4 && getNumChannels(iob) == 2,
        "createIOBuffer(4, 2) does not give a 2-channel buffer of 4-frame blocks");
  // Channel 0 runs ahead of channel 1: only the frames both hold are available.
  const float left[6] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  const double right[6] = {-0.0, -0.1, -0.2, -0.3, -0.4, -0.5};
  storeData(iob, left, 6, 0);
  storeData(iob, right, 3, 1);
  check(writePos(iob, 0) == 6 && writePos(iob, 1) == 3 && getNumAvailableFrames(iob) == 3,
        "per-channel stores: positions " + std::to_string(writePos(iob, 0)) + ", " +
            std::to_string(writePos(iob, 1)) + ", available " +
            std::to_string(getNumAvailableFrames(iob)));
  storeData(iob, right + 3, 3, 1);
  const float interleaved[4] = {0.6f, -0.6f, 0.7f, -0.7f};
  storeData(iob, interleaved, 2);  // across the block boundary
  check(getNumAvailableFrames(iob) == 8,
        "8 frames stored, " + std::to_string(getNumAvailableFrames(iob)) + " available");
  float f[4];
  check(getData(iob, f, 2) == 2 && f[0] == 0.0f && f[1] == -0.0f && f[2] == 0.1f &&
            f[3] == static_cast<float>(-0.1),
        "the first two frames as float");
  check(readPos(iob) == 2 && skipData(iob, 3) == 3, "read position or skip");
  double d[2];
  check(getData(iob, d, 1) == 1 && d[0] == static_cast<double>(0.5f) &&
            d[1] == static_cast<double>(static_cast<float>(-0.5)),
        "the sixth frame as double");
  short s[4];
  // Samples in [-1, 1] scale by 32767: 0.6f and -0.7f in single precision, rounded.
  check(getData(iob, s, 5) == 2 && s[0] == 19660 && s[1] == -19660 && s[3] == -22937,
        "the last two frames as short");
  check(getData(iob, s, 1) == 0, "an empty buffer gives frames");
  resetIOBuffer(iob, 16);
  check(getNumAvailableFrames(iob) == 0 && readPos(iob) == 0, "reset leaves frames behind");
  const double full[4] = {1.0, -1.0, 0.5, -0.5};
  storeData(iob, full, 2);
  int i[4];
  check(getData(iob, i, 2) == 2 && i[0] == 2147483647 && i[1] == -2147483647 - 1 &&
            i[2] == 1073741824,
        "full scale as int");
  deleteIOBuffer(iob);

  try {
    getBufferFrames(nullptr);
    check(false, "a null buffer is accepted");
  } catch (const TRVError& e) {
    check(std::string(e.what()).find("uninitialized iob pointer") != std::string::npos &&
              e.getType() == eUnspecified,
          std::string("a null buffer is refused with ") + e.what());
  }
}

AnaSyntCommonParams monoCommon() {
  AnaSyntCommonParams c{};
  c.windowType = 2;  // Hann
  c.windowSize = kWindow;
  c.oversamplingSteps = 0;
  c.inputRate = kRate;
  c.channels = 1;
  c.transpositionMode = eTransNone;
  return c;
}

void frameChecks() {
  // A frame of the host's own.
  DataFrame* own = createDataFrame();
  allocateFrameContent(own, 16);
  double first = -1.0;
  check(getPitchTransposition(own, &first) == 0.0 && first == 0.0,
        "a new frame carries a transposition");
  check(getUserDataCapacity() > 0, "frames carry no user data");

  // Analysis: 2 s of a 440 Hz tone at half scale into spectral frames.
  const SpectrumParams spectrum{nullptr, nullptr, -1.0, nullptr};
  TRV_handleS* analysis =
      initMultiZuzorors(monoCommon(), 4.0, &spectrum, nullptr, nullptr, nullptr, nullptr, 0.0);
  setquiet(0);
  if (analysis == nullptr) {
    check(false, "the analysis does not start: " + errorText());
    destroyDataFrame(own);
    return;
  }
  std::vector<float> tone(2 * kRate);
  for (std::size_t n = 0; n < tone.size(); ++n) {
    tone[n] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 440.0 * n / kRate));
  }
  std::vector<DataFrame*> frames;
  DataFrame* slot[8];
  for (DataFrame*& f : slot) f = createDataFrame();
  auto collect = [&] {
    int got;
    while ((got = getSpectralOutput(analysis, slot, 8)) > 0) {
      for (int k = 0; k < got; ++k) {
        frames.push_back(createDataFrame());
        copyDataFrame(slot[k], frames.back());
        check(getInTime(frames.back()) == getInTime(slot[k]), "a copy changes the frame's time");
      }
    }
  };
  for (std::size_t done = 0; done < tone.size(); done += 512) {
    if (process(analysis, tone.data() + done, 512) < 0) {
      check(false, "the analysis stops: " + errorText());
      break;
    }
    collect();
  }
  finish(analysis, 0);
  collect();
  deinit(analysis);
  for (DataFrame* f : slot) destroyDataFrame(f);
  check(frames.size() > 300,
        std::to_string(frames.size()) + " frames for 2 s at a hop of " + std::to_string(kHop));
  int steps = 0;
  for (std::size_t k = 1; k < frames.size(); ++k) {
    const double step = getInTime(frames[k]) - getInTime(frames[k - 1]);
    steps += std::fabs(step - static_cast<double>(kHop) / kRate) < 1e-9;
  }
  check(frames.size() > 1 && steps == static_cast<int>(frames.size()) - 1,
        std::to_string(steps) + " of " + std::to_string(frames.size() - 1) +
            " frame steps are the hop");
  check(!frames.empty() && getWindowSize(frames[frames.size() / 2]) == kWindow,
        "the frames do not carry the analysis window");

  // Synthesis of the frames.
  TRV_handleS* synthesis = initSynthesis(monoCommon(), nullptr, nullptr, 0.0);
  setquiet(0);
  if (synthesis == nullptr) {
    check(false, "the synthesis does not start: " + errorText());
  } else {
    std::vector<float> out;
    float chunk[4096];
    auto drain = [&] {
      int n;
      while ((n = getOutput(synthesis, chunk, 4096)) > 0) out.insert(out.end(), chunk, chunk + n);
    };
    for (DataFrame* f : frames) {
      const DataFrame* group[1] = {f};
      if (processSpectralInput(synthesis, group, 1) < 0) {
        check(false, "the synthesis refuses a frame: " + errorText());
        break;
      }
      drain();
    }
    finish(synthesis, 0);
    drain();
    deinit(synthesis);
    check(out.size() > tone.size() / 2, std::to_string(out.size()) + " samples synthesised");
    if (out.size() > 3 * 8192) {
      // The middle of the sound: the tone at its level, nothing else.
      const std::vector<float> middle(out.begin() + 8192, out.begin() + 3 * 8192);
      double power = 0.0;
      for (float x : middle) power += static_cast<double>(x) * x;
      const double rms = std::sqrt(power / middle.size());
      check(std::fabs(rms / (0.5 / std::sqrt(2.0)) - 1.0) < 0.05,
            "synthesised level " + std::to_string(rms) + " for a tone of RMS 0.354");
      std::printf("frame_host: %zu frames of 2 s, resynthesised at RMS %.4f (tone 0.3536)\n",
                  frames.size(), rms);
      const long double at = magnitudeAt(middle, 440.0);
      for (double other : {220.0, 660.0, 880.0, 1500.0}) {
        check(magnitudeAt(middle, other) < at * 0.01L,
              "the synthesis holds " + std::to_string(other) + " Hz");
      }
    }
  }
  for (DataFrame* f : frames) destroyDataFrame(f);

  setToZero(own);
  check(isZeroFrame(own), "a zeroed frame is not a zero frame");
  try {
    DataFrame* target[1] = {own};
    getSpectralOutput(nullptr, target, 1);
    check(false, "a null handle gives frames");
  } catch (const TRVError&) {
  }
  destroyDataFrame(own);
}

}  // namespace

int main() {
  bufferChecks();
  frameChecks();
  if (failures == 0) std::printf("frame_host: buffer and frame checks hold\n");
  return failures == 0 ? 0 : 1;
}
