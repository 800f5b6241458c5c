#pragma once

// A rig that drives the output modules of every channel of a handle the way the run loop does:
// frames the test makes, one pass per call, the end of data, then finish and release.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/graph/connexion.h"
#include "engine/graph/module.h"
#include "engine/io/output_factories.h"

namespace io_test {

using namespace trv_2_99_115;

// Loads the engine's own message files once per program.
inline void loadEngineMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    trv_test::PrintCapture quiet;
    std::string where = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
    loadMessageFiles(where, "english");
  });
}

class OutputRig {
 public:
  using Factory = Module* (*)(P_handle*, int);

  explicit OutputRig(int channels, double sampleRate = 44100.0, int frameLimit = 256)
      : handle(std::make_unique<P_handle>()), sampleRate_(sampleRate), limit_(frameLimit) {
    loadEngineMessages();
    handle->numChannels = channels;
    handle->output[0].format = SF_FORMAT_WAV;
    handle->output[0].sampleBytes = 2;
    handle->output[0].formatExtra = 1;
  }
  ~OutputRig() { release(); }

  // Makes and connects one module per channel.
  void build(Factory factory = &new_ocanal_son) {
    for (int c = 0; c < handle->numChannels; ++c) {
      modules.push_back(factory(handle.get(), c));
      frames.push_back(std::make_unique<DataFrame>(limit_, 0, false));
      frames.back()->fhead.sampleRate = sampleRate_;
    }
    for (int c = 0; c < handle->numChannels; ++c) modules[c]->connect(frames[c].get());
  }

  // One pass: channel c gets samples[c] (an empty vector: an empty frame). The frame's original
  // times run from t0 to t1.
  std::vector<int> pass(const std::vector<std::vector<float>>& samples, double t0 = 0.0,
                        double t1 = 0.0) {
    std::vector<int> results;
    for (int c = 0; c < handle->numChannels; ++c) {
      DataFrame& f = *frames[c];
      const std::vector<float>& s = samples[static_cast<std::size_t>(c)];
      f.fhead.eof = false;
      f.fhead.frameSize = static_cast<int>(s.size());
      if (s.size() > static_cast<std::size_t>(f.mBD.size())) {
        f.resize(static_cast<std::int32_t>(s.size()), true);
      }
      for (std::size_t i = 0; i < s.size(); ++i) f.mBD.data()[i] = s[i];
      f.fhead.origTimes.resize(2);
      f.fhead.origTimes.data()[0] = t0;
      f.fhead.origTimes.data()[1] = t1;
      f.fhead.inSegEndTime = t1;
      results.push_back(modules[c]->run(true));
    }
    return results;
  }

  // Passes with the end-of-data frame until every channel returns -1 (at most `limit` passes);
  // returns the number of passes.
  int end(int limit = 100) {
    for (int n = 1; n <= limit; ++n) {
      bool all = true;
      for (int c = 0; c < handle->numChannels; ++c) {
        DataFrame& f = *frames[c];
        f.fhead.eof = true;
        f.fhead.frameSize = 0;
        if (modules[c]->run(true) != -1) all = false;
      }
      if (all) return n;
    }
    return -1;
  }

  // The graph release: finish every module, channel 0 first, then delete them.
  void finish() {
    for (Module* m : modules) m->finish();
  }
  void release() {
    for (Module* m : modules) delete m;
    modules.clear();
  }

  std::unique_ptr<P_handle> handle;
  std::vector<Module*> modules;
  std::vector<std::unique_ptr<DataFrame>> frames;

 private:
  double sampleRate_;
  int limit_;
};

// A sound file read back with libsndfile.
struct ReadBack {
  SF_INFO info{};
  std::vector<float> samples;  // interleaved
  std::vector<short> shorts;   // interleaved, read as 16-bit integers
};

inline ReadBack readSound(const std::string& path) {
  ReadBack r;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
  if (f == nullptr) return r;
  r.samples.resize(static_cast<std::size_t>(r.info.frames * r.info.channels));
  sf_readf_float(f, r.samples.data(), r.info.frames);
  sf_seek(f, 0, SEEK_SET);
  r.shorts.resize(r.samples.size());
  sf_readf_short(f, r.shorts.data(), r.info.frames);
  sf_close(f);
  return r;
}

}  // namespace io_test
