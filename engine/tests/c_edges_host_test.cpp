// The C interface at its edges, as a host linked against libtrvk_float alone meets them: damaged
// samples in a stream, values the setters refuse, released handles, and the answers the header
// promises.
#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/trv_c_api.h"
#include "engine/public/trv_setup.h"
#include "tests/support/watchdog.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

extern "C" {
int trv_c_edges_stream(void* handle, int frames, int at, float damaged, float* out, int capacity);
void* trv_c_edges_transform(void);
void trv_c_edges_set(void* handle, int which, double v);
}

namespace {

constexpr int kEdgeFrames = 44100;
constexpr int kEdgeCapacity = 4 * kEdgeFrames;

std::string edgesErrorText() {
  char text[1024] = {0};
  trv_getErrorMessage(text, sizeof text);
  return text;
}

// The output of a fresh transformation handle streaming the tone with sample `at` = `damaged`.
std::vector<float> edgeStream(int at, float damaged, void* handle = nullptr) {
  void* h = handle != nullptr ? handle : trv_c_edges_transform();
  EXPECT_NE(h, nullptr) << edgesErrorText();
  std::vector<float> out(kEdgeCapacity);
  const int got = trv_c_edges_stream(h, kEdgeFrames, at, damaged, out.data(), kEdgeCapacity);
  EXPECT_GT(got, 0) << edgesErrorText();
  out.resize(static_cast<std::size_t>(std::max(got, 0)));
  if (handle == nullptr) trv_deinit(h);
  return out;
}

double edgeRms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(CEdgesHost, ASampleTheEngineCannotCarryEntersAsSilence) {
  const std::vector<float> reference = edgeStream(20000, 0.0f);
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(kEdgeFrames));
  const float inf = std::numeric_limits<float>::infinity();
  // Finite samples beyond 1e6, too large for the engine's single-precision spectra, enter the
  // same way (from 1e20 on they used to turn thousands of output samples non-finite); one just
  // inside is carried, and its click dies away.
  for (const float damaged : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e20f, -1.0e25f,
                              1.0e30f, 3.0e38f, 1.01e6f}) {
    SCOPED_TRACE(damaged);
    EXPECT_TRUE(edgeStream(20000, damaged) == reference);
  }
  // The same through the time-domain transposition with a longer window.
  const auto resampling = [] {
    return trv_init_transform(1, 2048, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 0, 0);
  };
  void* clean = resampling();
  void* spiked = resampling();
  ASSERT_TRUE(clean != nullptr && spiked != nullptr) << edgesErrorText();
  EXPECT_TRUE(edgeStream(20000, 1.0e25f, spiked) == edgeStream(20000, 0.0f, clean));
  trv_deinit(clean);
  trv_deinit(spiked);
  const std::vector<float> inside = edgeStream(20000, 1.0e6f);
  ASSERT_EQ(inside.size(), reference.size());
  for (std::size_t i = 0; i < inside.size(); ++i) ASSERT_TRUE(std::isfinite(inside[i])) << i;
  EXPECT_FALSE(inside == reference);
  const double level = edgeRms(reference, 30000, 44100);
  EXPECT_NEAR(edgeRms(inside, 30000, 44100), level, 0.01 * level);
  // A handle that streamed a damaged sample streams the next sound after trv_reset whole: every
  // sample a number, at the level a fresh handle gives, and the very samples it gives.
  void* h = trv_c_edges_transform();
  ASSERT_NE(h, nullptr);
  edgeStream(20000, std::numeric_limits<float>::quiet_NaN(), h);
  trv_reset(h);
  const std::vector<float> again = edgeStream(-1, 0.0f, h);
  trv_deinit(h);
  ASSERT_EQ(again.size(), reference.size());
  for (std::size_t i = 0; i < again.size(); ++i) ASSERT_TRUE(std::isfinite(again[i])) << i;
  EXPECT_NEAR(edgeRms(again, 30000, 44100), level, 0.01 * level);
  EXPECT_TRUE(again == edgeStream(-1, 0.0f));
}

// trv_reset leaves nothing of the stream before: a reset handle gives the samples of a fresh
// one, for the set-ups whose analysis or synthesis carries phases and spectra from frame to
// frame. The stream before holds a NaN and runs under the same controls (f0 points among them,
// and a refused f0 point the fresh handle is not given). The reset handle runs under the host's
// rounding mode of the row, or flush-to-zero; the fresh one, streamed afterwards, at the
// defaults: every call keeps the engine's own rounding, and gives the host its own back.
enum class HostRounding { nearest, upward, downward, towardZero, flushToZero };

// Sets the calling thread's floating-point state to `r`.
void setHostRounding(HostRounding r) {
  static const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST};
  std::fesetround(modes[static_cast<int>(r)]);
#if defined(__SSE__)
  const unsigned flushToZero = 0x8000u;
  _mm_setcsr(r == HostRounding::flushToZero ? (_mm_getcsr() | flushToZero)
                                            : (_mm_getcsr() & ~flushToZero));
#endif
}

// The state `r` is still the thread's.
bool hostRoundingKept(HostRounding r) {
  static const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST};
  bool kept = std::fegetround() == modes[static_cast<int>(r)];
#if defined(__SSE__)
  kept = kept && ((_mm_getcsr() & 0x8000u) != 0) == (r == HostRounding::flushToZero);
#endif
  return kept;
}

TEST(CEdgesHost, AResetHandleStreamsAsAFreshOne) {
  struct Row {
    const char* name;
    void* (*make)();
    void* (*fresh)();  // the handle a reset one streams as
    bool transposes;   // the set-up gives its engine transposition options
    HostRounding rounding;
  };
  const auto spectral = [] {
    return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0);
  };
  const std::vector<Row> rows = {
      // Its reset under an upward rounding mode used to fail every later block.
      {"spectral transposition", spectral, spectral, true, HostRounding::upward},
      {"shape invariance and voicing",
       [] { return trv_init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, 4.0, 512, 0x42, 2); },
       nullptr, true, HostRounding::downward},
      // This set-up stretches but cannot transpose.
      {"shape-invariant variant", [] { return vomtrel098(1, 1024, 1, 44100, 0, 4.0, 1, 1, 0, 1); },
       nullptr, false, HostRounding::towardZero},
      {"envelope, transients, voicing remix",
       [] { return trv_init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, 4.0, 512, 0xede, 2); },
       nullptr, true, HostRounding::flushToZero},
      // Transient preservation with 16 windows a window length: the detection's history of
      // the stream before would still reach into the first frames of the new one.
      {"transients kept sharp (peak mode 1), oversampling 16",
       [] { return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 16.0, 1, 512, 0, 2, 0); }, nullptr,
       true, HostRounding::nearest},
      {"transients kept sharp (peak mode 2), oversampling 16",
       [] { return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 16.0, 2, 512, 0, 2, 0); }, nullptr,
       true, HostRounding::upward},
      // A preroll belongs to the set-up: a reset handle starts with a delay of 0, as one made
      // without it.
      {"preroll",
       [] { return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 1); }, spectral,
       true, HostRounding::downward},
      // Envelope preservation with the f0 limit of a slot: the f0 points a host gives.
      {"envelope preservation, f0 points",
       [] { return vtrv_init_cf_transform(1, 2048, 1, 48000, 1.0, 4.0, 512, 0x1e, 2); }, nullptr,
       true, HostRounding::towardZero},
  };
  // The tone of edgeStream, made before the host's rounding changes (the host's own samples
  // would follow it), and a copy holding a NaN.
  std::vector<float> tone(kEdgeFrames);
  for (int i = 0; i < kEdgeFrames; ++i) {
    tone[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
  }
  std::vector<float> damaged = tone;
  damaged[12345] = std::numeric_limits<float>::quiet_NaN();
  const auto streamTone = [](void* h, const std::vector<float>& in) {
    std::vector<float> out(kEdgeCapacity);
    int got = 0;
    for (int at = 0; at < kEdgeFrames; at += 512) {
      if (trv_process_f(h, in.data() + at, std::min(512, kEdgeFrames - at)) < 0) return out;
      for (int r; (r = trv_getOutput_f(h, out.data() + got, kEdgeCapacity - got)) > 0;) got += r;
    }
    for (int rounds = 0; rounds < 1000; ++rounds) {
      const int level = trv_finish(h, 0);
      const int r = trv_getOutput_f(h, out.data() + got, kEdgeCapacity - got);
      if (level < 0 || r < 0) break;
      got += r;
      if (level == 0 && r == 0) break;
    }
    out.resize(static_cast<std::size_t>(got));
    return out;
  };
  const double f0Times[2] = {0.2, 0.4};
  const double f0Values[2] = {150.0, 180.0};
  const double refusedTimes[2] = {0.6, std::numeric_limits<double>::infinity()};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool controls : {false, true}) {
      const auto control = [controls, &row, &f0Times, &f0Values](void* h) {
        if (!controls) return;
        if (row.transposes) trv_set_transpose(h, 300.0);
        trv_set_stretch(h, 1.5);
        trv_setMBpF0(h, 0, 2, f0Times, f0Values);
      };
      setHostRounding(row.rounding);
      void* h = row.make();
      ASSERT_NE(h, nullptr) << edgesErrorText();
      control(h);
      if (controls) {
        trv_setMBpF0(h, 0, 2, refusedTimes, f0Values);
        EXPECT_NE(edgesErrorText().find("trv_setMBpF0: the time of break point 1, inf, is not a "
                                        "finite number"),
                  std::string::npos)
            << edgesErrorText();
      }
      streamTone(h, damaged);
      trv_reset(h);
      EXPECT_EQ(trv_getDelay(h), 0);
      const std::vector<float> again = streamTone(h, tone);
      EXPECT_TRUE(hostRoundingKept(row.rounding));
      trv_deinit(h);
      setHostRounding(HostRounding::nearest);
      void* fresh = (row.fresh != nullptr ? row.fresh : row.make)();
      ASSERT_NE(fresh, nullptr) << edgesErrorText();
      control(fresh);
      const std::vector<float> expected = streamTone(fresh, tone);
      EXPECT_GE(expected.size(), static_cast<std::size_t>(kEdgeFrames));
      EXPECT_TRUE(again == expected) << "controls " << controls;
      trv_deinit(fresh);
    }
  }
  // Two channels with phase sync and shape invariance, a tone entering after silence with
  // clicks in noise: the frames past the end of the sound used to end the stream in an internal
  // error at finish, and the handle stayed dead after a reset.
  const auto stereo = [] { return vomtrel098(2, 1024, 1, 44100, 0, 4.0, 1, 1, 1, 1); };
  std::vector<float> in(2 * 44100);
  unsigned seed = 3;
  for (int i = 0; i < 44100; ++i) {
    for (int c = 0; c < 2; ++c) {
      seed = seed * 1103515245u + 12345u;
      double x = (i > 11025 ? 0.5 : 0.0) * std::sin(2.0 * M_PI * 300.0 * (i - 3 * c) / 44100.0) +
                 0.02 * (((seed >> 16) & 0x7fff) / 32768.0 - 0.5);
      if (i % 11025 < 30) x += 0.3;
      in[static_cast<std::size_t>(2 * i + c)] = static_cast<float>(x);
    }
  }
  const auto streamStereo = [&in](void* h) {
    std::vector<float> out, chunk(2 * 8192);
    for (int at = 0; at < 44100; at += 512) {
      if (trv_process_f(h, in.data() + 2 * at, std::min(512, 44100 - at)) < 0) return out;
      for (int got; (got = trv_getOutput_f(h, chunk.data(), 8192)) > 0;) {
        out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * got);
      }
    }
    for (int rounds = 0; rounds < 1000; ++rounds) {
      const int level = trv_finish(h, 0);
      const int got = trv_getOutput_f(h, chunk.data(), 8192);
      if (level < 0 || got < 0) {
        ADD_FAILURE() << "finish: " << edgesErrorText();
        return out;
      }
      out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * got);
      if (level == 0 && got == 0) break;
    }
    return out;
  };
  void* h = stereo();
  void* fresh = stereo();
  ASSERT_TRUE(h != nullptr && fresh != nullptr) << edgesErrorText();
  trv_set_stretch(h, 1.3);
  trv_set_stretch(fresh, 1.3);
  const std::vector<float> first = streamStereo(h);
  EXPECT_NEAR(static_cast<double>(first.size()), 2 * 1.3 * 44100, 2 * 1024.0);
  trv_reset(h);
  EXPECT_TRUE(streamStereo(h) == streamStereo(fresh));
  trv_deinit(h);
  trv_deinit(fresh);
}

TEST(CEdgesHost, SettersRefuseValuesOutsideTheirRanges) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    int which;
    double value;
    const char* call;
    const char* says = nullptr;  // the text after the call's name, where the row checks it
  };
  const std::vector<Row> rows = {
      {0, nan, "set_stretch"},
      {0, inf, "set_stretch", "the stretch inf is not a finite number"},
      {0, 0.0, "set_stretch", "the stretch 0 lies outside the range above 0 to 1000"},
      {0, -2.0, "set_stretch"},
      {0, 1.0e4, "set_stretch"},
      {1, nan, "set_transpose"},
      {1, 4801.5, "set_transpose", "the transposition 4801.5 lies outside -4800 to 4800"},
      {1, -1.0e5, "set_transpose"},
      {2, -inf, "set_transpose_keepenv"},
      {3, nan, "set_glottis_Rd"},
      {4, inf, "set_env_rescale"},
      {5, nan, "set_f0max"},
      {6, nan, "setSNReMixVal"},
      {7, -inf, "setTrReMixVal"},
      {8, nan, "set_crossx_params"},
  };
  const std::vector<float> reference = edgeStream(-1, 0.0f);
  // A refused stretch used to hang the stream: a hang ends the test program.
  trv_test::Watchdog watchdog(std::chrono::seconds(120));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " " + std::to_string(row.value));
    void* h = trv_c_edges_transform();
    ASSERT_NE(h, nullptr);
    trv_c_edges_set(h, row.which, row.value);
    const std::string text = edgesErrorText();
    EXPECT_NE(text.find("trv_" + std::string(row.call) + ": "), std::string::npos) << text;
    if (row.says != nullptr) {
      EXPECT_NE(text.find(row.says), std::string::npos) << text;
    }
    // The handle streams as if the setter had not been called.
    EXPECT_TRUE(edgeStream(-1, 0.0f, h) == reference);
    trv_deinit(h);
  }
  // The ends of the ranges are taken.
  void* h = trv_c_edges_transform();
  ASSERT_NE(h, nullptr);
  trv_set_transpose(h, -4800.0);
  trv_set_stretch(h, 2.0);
  EXPECT_NEAR(static_cast<double>(edgeStream(-1, 0.0f, h).size()), 2.0 * kEdgeFrames, 1024.0);
  trv_deinit(h);
}

TEST(CEdgesHost, ReleasedHandlesAreRefusedUnread) {
  void* h = trv_c_edges_transform();
  ASSERT_NE(h, nullptr);
  trv_deinit(h);
  trv_deinit(h);
  EXPECT_NE(edgesErrorText().find("trv_deinit: the handle is not a live"), std::string::npos);
  float block[64] = {};
  EXPECT_EQ(trv_process_f(h, block, 64), -1);
  EXPECT_NE(edgesErrorText().find("trv_process_f: the handle is not a live"), std::string::npos);
  EXPECT_EQ(trv_getOutput_f(h, block, 64), -1);
  EXPECT_EQ(trv_getDelay(h), INT_MIN);
  EXPECT_EQ(trv_finish(h, 0), -1);
  trv_reset(h);
  trv_set_stretch(h, 2.0);
  EXPECT_NE(edgesErrorText().find("trv_set_stretch: the handle is not a live"), std::string::npos);
  // The engine instance of the C++ interface: a second shutdown is refused the same way.
  const char* words[] = {"trv", "-Imem", "-numC", "1", "-R44100", "-nmt", "-quiet", "--"};
  // Through the stable namespace name the headers give callers.
  trv::P_handle* engine = nullptr;
  ASSERT_FALSE(trv::trvinit(8, words, &engine, 256, 0, nullptr)) << edgesErrorText();
  trv::shutdown(engine);
  trv::shutdown(engine);
  EXPECT_NE(edgesErrorText().find("shutdown: the handle is not a live engine handle"),
            std::string::npos);
  EXPECT_EQ(trv::processToEOF(engine, 0), -1);
}

// `frames` frames of the 440 Hz tone (and, for a handle of two inputs, a 660 Hz one as the second)
// streamed through h and finished; the output, empty on a failure.
// "<call>: <argument> <value>", the value as the refusals print it: whole numbers whole, others
// in the %g form.
std::string refusalHead(const char* call, const char* argument, double v) {
  char value[64];
  std::snprintf(value, sizeof value,
                std::isfinite(v) && v == std::nearbyint(v) && std::fabs(v) < 1e15 ? "%.0f" : "%g",
                v);
  return std::string(call) + ": " + argument + " " + value;
}

std::vector<float> shortStream(void* h, bool twoInputs, int frames = 8192) {
  std::vector<float> in1(512), in2(512), out, block(4096);
  int done = 0;
  const auto drain = [&] {
    int r;
    while ((r = trv_getOutput_f(h, block.data(), 4096)) > 0)
      out.insert(out.end(), block.begin(), block.begin() + r);
    return r >= 0;
  };
  while (done < frames) {
    for (int i = 0; i < 512; ++i) {
      in1[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440.0 * (done + i) / 44100.0));
      in2[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 660.0 * (done + i) / 44100.0));
    }
    const int level = twoInputs ? trv_process2_f(h, in1.data(), in2.data(), 512)
                                : trv_process_f(h, in1.data(), 512);
    if (level < 0 || !drain()) return {};
    done += 512;
  }
  for (int rounds = 0; rounds < 1000; ++rounds) {
    const int level = trv_finish(h, 0);
    const std::size_t before = out.size();
    if (level < 0 || !drain()) return {};
    if (level == 0 && out.size() == before) break;
  }
  return out;
}

// Every setter and set-up against its range: NaN, the infinities, a huge finite value and values
// just outside are refused with a text naming the call, the argument and the value (a setter
// leaving the handle as it was, a set-up giving NULL); the ends of the ranges are taken and give
// output whose every sample is a number.
TEST(CEdgesHost, SettersAndSetUpsKeepTheirRanges) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  using Make = void* (*)();
  const Make envelope = [] {
    return trv_init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, 4.0, 512, 0x200, 2);
  };
  const Make lpc = [] {
    return trv_init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, 4.0, 512, 0xa00, 2);
  };
  const Make voicing = [] {
    return trv_init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, 4.0, 512, 0x012, 2);
  };
  const Make transients = [] {
    return trv_init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, 4.0, 512, 0x00e, 2);
  };
  const Make compact = [] {
    return vtrv_init_cf_transform(1, 1024, 1, 44100, 1.0, 4.0, 512, 0x16, 2);
  };
  const Make cross = [] {
    return trv_init_crossX(1, 1024, 1024, 0, 44100, 4.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 512, 0.3, 0);
  };
  struct Setter {
    const char* call;
    const char* argument;  // as the text names it
    Make make;
    void (*set)(void*, double);
    double lower, upper;
    bool twoInputs;
  };
  const std::vector<Setter> setters = {
      {"trv_set_env_rescale", "envelope scaling a", envelope,
       [](void* h, double v) { trv_set_env_rescale(h, v, 1.0); }, -4, 4, false},
      {"trv_set_env_rescale", "envelope scaling b", envelope,
       [](void* h, double v) { trv_set_env_rescale(h, 1.0, v); }, -4, 4, false},
      {"trv_set_f0max", "f0 limit", envelope, [](void* h, double v) { trv_set_f0max(h, v); }, 0,
       768000, false},
      {"trv_set_lpcorder", "LPC order", lpc,
       [](void* h, double v) { trv_set_lpcorder(h, static_cast<int>(v)); }, 1, 1000, false},
      {"trv_setSNReMixVal", "remix factor a", voicing,
       [](void* h, double v) { trv_setSNReMixVal(h, v, 1.0, 0.5); }, -100, 100, false},
      {"vtrv_setSNReMixVal", "remix factor b", compact,
       [](void* h, double v) { vtrv_setSNReMixVal(h, 1.0, v, 0.5); }, -100, 100, false},
      {"trv_setTrReMixVal", "transient amplitude factor a", transients,
       [](void* h, double v) { trv_setTrReMixVal(h, v, 10.0, 1.0); }, -100, 100, false},
      {"trv_setTrReMixVal", "relaxation time r", transients,
       [](void* h, double v) { trv_setTrReMixVal(h, 1.0, v, 1.0); }, -1e6, 1e6, false},
      {"trv_setTrReMixVal", "relaxation target t", transients,
       [](void* h, double v) { trv_setTrReMixVal(h, 1.0, 10.0, v); }, -100, 100, false},
      {"trv_set_transpose_ke", "f0 limit", envelope,
       [](void* h, double v) { trv_set_transpose_ke(h, 0.0, v); }, 0, 768000, false},
      {"trv_set_glottis_Rd", "Rd value", envelope,
       [](void* h, double v) { trv_set_glottis_Rd(h, v); }, 0, 10, false},
      {"trv_set_filter_env_rescale", "envelope scaling 1", envelope,
       [](void* h, double v) { trv_set_filter_env_rescale(h, v, 1.0); }, -4, 4, false},
      {"trv_set_crossx_params", "mixer value x", cross,
       [](void* h, double v) { trv_set_crossx_params(h, 0.0, v, 1.0, 0.0, 1.0, 1.0); }, -1000, 1000,
       true},
      {"vtrv_set_crossx_params", "cross exponent", cross,
       [](void* h, double v) { vtrv_set_crossx_params(h, 0.0, 0.0, 1.0, 0.0, 1.0, v); }, 0, 4,
       true},
  };
  trv_test::Watchdog watchdog(std::chrono::seconds(300));
  for (const Setter& row : setters) {
    SCOPED_TRACE(std::string(row.call) + " " + row.argument);
    const double span = row.upper - row.lower;
    const bool integral = row.call == std::string("trv_set_lpcorder");
    const double outside = integral ? 1.0 : 1e-3 * span;
    void* h = row.make();
    ASSERT_NE(h, nullptr) << edgesErrorText();
    const std::vector<float> reference = shortStream(h, row.twoInputs);
    ASSERT_FALSE(reference.empty()) << edgesErrorText();
    for (const double v : {nan, inf, -inf, 1e30, row.upper + outside, row.lower - outside}) {
      if (integral && !(std::fabs(v) < 2e9)) continue;  // no int holds it
      SCOPED_TRACE(v);
      trv_reset(h);
      row.set(h, v);
      const std::string text = edgesErrorText();
      EXPECT_NE(text.find(refusalHead(row.call, row.argument, v)), std::string::npos) << text;
      EXPECT_TRUE(shortStream(h, row.twoInputs) == reference);
    }
    for (const double v : {row.lower, row.upper}) {
      SCOPED_TRACE(v);
      trv_reset(h);
      row.set(h, v);
      const std::vector<float> out = shortStream(h, row.twoInputs);
      ASSERT_FALSE(out.empty()) << edgesErrorText();
      for (const float x : out) ASSERT_TRUE(std::isfinite(x));
    }
    trv_deinit(h);
  }
}

TEST(CEdgesHost, AnswersKeepTheHeadersWord) {
  char one[1] = {'x'};
  EXPECT_EQ(trv_getErrorMessage(one, 1), 1);
  EXPECT_EQ(one[0], '\0');
  void* h = trv_c_edges_transform();
  void* zeros = trv_c_edges_transform();
  ASSERT_TRUE(h != nullptr && zeros != nullptr);
  // A null input is silence: the same output as zeros.
  std::vector<float> silence(3000, 0.0f), a(8192), b(8192);
  EXPECT_EQ(trv_process_f(h, nullptr, 3000), trv_process_f(zeros, silence.data(), 3000));
  EXPECT_EQ(trv_finish(h, 0), trv_finish(zeros, 0));
  const int n = trv_getOutput_f(h, a.data(), 8192);
  ASSERT_EQ(n, trv_getOutput_f(zeros, b.data(), 8192));
  EXPECT_GT(n, 0);
  EXPECT_TRUE(a == b);
  trv_deinit(zeros);
  // A second input the handle does not have is refused, not dropped.
  EXPECT_EQ(trv_process2_f(h, silence.data(), silence.data(), 100), -1);
  EXPECT_NE(edgesErrorText().find("trv_process2_f: the handle has one input"), std::string::npos);
  // Null arrays ask only whether the points exist; points beyond the curve are refused.
  EXPECT_EQ(trv_getBPFEntries(h, 1, 0, 1, nullptr, nullptr), 1);
  double x[4], y[4];
  EXPECT_EQ(trv_getBPFEntries(h, 1, 0, 4, x, y), 0);
  EXPECT_NE(edgesErrorText().find("trv_getBPFEntries"), std::string::npos);
  EXPECT_EQ(trv_getRequiredSampleFrames(h, 5), 0);
  // A failing call leaves its own text, not the one before it.
  EXPECT_EQ(trv_set_env_warp_array(h, 2, x, y), -1);
  EXPECT_NE(
      edgesErrorText().find("trv_set_env_warp_array: the handle has no envelope-warp control"),
      std::string::npos);
  trv_deinit(h);
  // A preroll puts the output ahead of the input: a negative delay, not the refusal value.
  void* pre = trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 1);
  ASSERT_NE(pre, nullptr) << edgesErrorText();
  EXPECT_LT(trv_getDelay(pre), 0);
  EXPECT_GT(trv_getDelay(pre), INT_MIN);
  trv_deinit(pre);
  // trv_init_transpose rounds its FFT size up to a power of two; the window stays as given.
  void* transpose = trv_init_transpose(1, 3000, 3000, 44100, 0.0, 4.0, 0, 512, 0, 0);
  ASSERT_NE(transpose, nullptr) << edgesErrorText();
  EXPECT_EQ(trv_getFFTSize(transpose, 0), 4096);
  EXPECT_EQ(trv_getWindowSize(transpose, 0), 3000);
  trv_deinit(transpose);
  // A processing rate other than the input's: the output comes at the processing rate, with
  // the window rescaled to it.
  void* front = trv_init_cf_transform(1, 2048, 1, 44100, 22050, 1.0, 4.0, 512, 0x2, 0);
  ASSERT_NE(front, nullptr) << edgesErrorText();
  EXPECT_EQ(trv_getWindowSize(front, 0), 1024);
  std::vector<float> tone(44100);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<float>(0.3 * std::sin(0.05 * i));
  long frames = 0;
  std::vector<float> out(1 << 16);
  for (std::size_t at = 0; at < tone.size(); at += 4410) {
    ASSERT_GE(trv_process_f(front, tone.data() + at, 4410), 0) << edgesErrorText();
    for (int got; (got = trv_getOutput_f(front, out.data(), 1 << 16)) > 0;) frames += got;
  }
  for (int level = 1, rounds = 0; level != 0 && rounds < 1000; ++rounds) {
    level = trv_finish(front, 0);
    for (int got; (got = trv_getOutput_f(front, out.data(), 1 << 16)) > 0;) frames += got;
  }
  EXPECT_NEAR(static_cast<double>(frames), 22050.0, 256.0);
  trv_deinit(front);
}

TEST(CEdgesHost, SetUpsRefuseValuesOutsideTheEnginesRanges) {
  struct Row {
    void* (*make)();
    const char* named;  // a part of the error text
  };
  const std::vector<Row> rows = {
      {[] { return trv_init_transpose(1, 1024, 2048, 44100, std::nan(""), 4.0, 1, 512, 0, 0); },
       "trv_init_transpose: transposition nan is not a finite number"},
      {[] { return trv_init_transpose(1, 1024, 2048, 44100, 4801.0, 4.0, 1, 512, 0, 0); },
       "trv_init_transpose: transposition 4801 is outside -4800 to 4800 cents"},
      {[] { return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, std::nan(""), 1, 512, 0, 2, 0); },
       "trv_init_transform: oversampling nan is not a finite number"},
      {[] { return trv_init_transform(1, 1024, 1, 50, 0, 1.0, 4.0, 1, 512, 0, 2, 0); },
       "trv_init_transform: sample rate 50 is outside 100 to 1536000 Hz"},
      // Refused by the engine the set-up starts: the text names the set-up, and the size.
      {[] { return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 1, 0, 0, 2, 0); },
       "trv_init_transform: outputBlockFrames: the block length must be at least 1 frame, not 0"},
      {[] { return trv_init_transform(1, 1024, 1, 44100, 4000000, 1.0, 4.0, 1, 512, 0, 2, 0); },
       "trv_init_transform: output rate 4000000 is outside 100 to 1536000 Hz"},
      // Window and FFT sizes: a window of 2^20 samples used to take minutes and gigabytes to
      // set up; the one doubled by an oversampling step beyond the limit is refused too.
      {[] { return trv_init_transform(1, 1 << 20, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0); },
       "window and FFT sizes range from 1 to 262144 samples"},
      {[] { return trv_init_transform(1, 1 << 18, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0); },
       "trv_init_transform: window 262144 with 1 oversampling steps needs an FFT of more than "
       "262144 samples"},
      {[] { return trv_init_transpose(1, 1024, 1 << 19, 44100, 0.0, 4.0, 1, 512, 0, 0); },
       "range 0 to 262144: -N"},
  };
  trv_test::Watchdog watchdog(std::chrono::seconds(120));
  for (const Row& row : rows) {
    void* h = row.make();
    const std::string text = edgesErrorText();
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(text.find(row.named), std::string::npos) << text;
    EXPECT_EQ(text.find("parameter file"), std::string::npos) << text;
    trv_deinit(h);
  }
  // The largest sizes are taken (with the resampling transposition, which needs no peak-shape
  // tables, so that the set-up is quick) and the handle streams.
  void* h = trv_init_transform(1, 1 << 17, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 0, 0);
  ASSERT_NE(h, nullptr) << edgesErrorText();
  EXPECT_EQ(trv_getFFTSize(h, 0), 1 << 18);
  EXPECT_EQ(trv_getWindowSize(h, 0), 1 << 17);
  EXPECT_EQ(edgeStream(-1, 0.0f, h).size(), static_cast<std::size_t>(kEdgeFrames));
  trv_deinit(h);
}

TEST(CEdgesHost, SetUpArgumentsKeepTheirRanges) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct SetUp {
    const char* call;
    const char* argument;
    void* (*make)(double);
    double lower, upper;
    bool twoInputs;
  };
  const std::vector<SetUp> setups = {
      {"trv_init_transform", "sample rate",
       [](double v) {
         return trv_init_transform(1, 1024, 1, static_cast<int>(v), 0, 1.0, 4.0, 1, 512, 0, 2, 0);
       },
       100, 1536000, false},
      {"trv_init_transform", "oversampling",
       [](double v) { return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, v, 1, 512, 0, 2, 0); },
       2, 64, false},
      {"trv_init_transform", "resampler value",
       [](double v) { return trv_init_transform(1, 1024, 1, 44100, 0, v, 4.0, 1, 512, 0, 2, 0); },
       -4800, 4800, false},
      {"trv_init_cf_transform_sr", "output rate",
       [](double v) {
         return trv_init_cf_transform_sr(1, 1024, 1, 44100, static_cast<int>(v), 1.0, 4.0, 512, 0x2,
                                         2, 1);
       },
       100, 1536000, false},
      {"vomtrel098", "oversampling",
       [](double v) { return vomtrel098(1, 1024, 1, 44100, 0, v, 1, 1, 0, 1); }, 2, 64, false},
      {"trv_init_transpose", "transposition",
       [](double v) { return trv_init_transpose(1, 1024, 2048, 44100, v, 4.0, 1, 512, 0, 0); },
       -4800, 4800, false},
      {"vtrv_init_cf_transform", "resampler value",
       [](double v) { return vtrv_init_cf_transform(1, 1024, 1, 44100, v, 4.0, 512, 0x2, 2); },
       -4800, 4800, false},
      {"trv_init_crossX", "cross exponent",
       [](double v) {
         return trv_init_crossX(1, 1024, 1024, 0, 44100, 4.0, 0.0, 0.0, 1.0, 0.0, 1.0, v, 512, 0.3,
                                0);
       },
       0, 4, true},
      {"trv_init_source_filter", "oversampling",
       [](double v) {
         static const trv::EnvelopeParams envelope{true, 300.0, 0.5, 0};
         return trv_init_source_filter(1, 1024, 1024, 1, 44100, v, 2, nullptr, &envelope, nullptr,
                                       512, 0);
       },
       2, 64, true},
      {"vtrv_init_crossX", "mixer value q",
       [](double v) {
         return vtrv_init_crossX(1, 1024, 1024, 0, 44100, 4.0, 0.0, 0.0, 1.0, 0.0, v, 1.0, 512, 0.3,
                                 0);
       },
       -1000, 1000, true},
  };
  trv_test::Watchdog watchdog(std::chrono::seconds(300));
  for (const SetUp& row : setups) {
    SCOPED_TRACE(std::string(row.call) + " " + row.argument);
    const bool rate = std::string(row.argument).find("rate") != std::string::npos;
    const double outside = rate ? 1.0 : 1e-3 * (row.upper - row.lower);
    for (const double v : {nan, inf, -inf, 1e30, row.upper + outside, row.lower - outside}) {
      if (rate && !(std::fabs(v) < 2e9)) continue;  // no int holds it
      SCOPED_TRACE(v);
      void* h = row.make(v);
      const std::string text = edgesErrorText();
      EXPECT_EQ(h, nullptr);
      EXPECT_NE(text.find(refusalHead(row.call, row.argument, v)), std::string::npos) << text;
      if (rate) {
        EXPECT_NE(text.find("is outside 100 to 1536000 Hz"), std::string::npos) << text;
      }
      trv_deinit(h);
    }
    // The ends of the range start, and stream numbers (a rate at the lower end with a window of
    // ten seconds is set up only).
    for (const double v : {row.lower, row.upper}) {
      SCOPED_TRACE(v);
      void* h = row.make(v);
      ASSERT_NE(h, nullptr) << edgesErrorText();
      if (!rate || v == 1536000) {
        const std::vector<float> out = shortStream(h, row.twoInputs);
        ASSERT_FALSE(out.empty()) << edgesErrorText();
        for (const float x : out) ASSERT_TRUE(std::isfinite(x));
      }
      trv_deinit(h);
    }
  }
}

}  // namespace
