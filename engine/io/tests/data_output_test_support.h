#pragma once

// A rig for the analysis-data writers: one writer per channel, built with the settings the test
// gives, fed with analysis frames the test fills, finished and released as the graph release
// does; and readers of what the writers left on disk.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/io/ocanal_data.h"
#include "engine/io/ocanal_data_writers.h"
#include "engine/io/ocanal_fullframe.h"
#include "engine/io/tests/output_test_support.h"
#include "sdif/entity.h"

namespace data_test {

using namespace trv_2_99_115;

// A scratch directory removed with its files when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/trv_data_outXXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~ScratchDir() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (path_ != "/tmp") (void)std::system(command.c_str());
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The settings of a writer of `kind` in the given format.
inline DataOutputSettings settingsFor(int kind, char format) {
  DataOutputSettings s;
  s.dataKind = kind;
  s.ascii = format == 'a';
  s.gabarit = format == 'g';
  s.sdif = format == 's';
  return s;
}

using WriterMaker = std::function<Module*(P_handle*, int, const DataOutputSettings&)>;

template <class W>
WriterMaker maker() {
  return [](P_handle* h, int c, const DataOutputSettings& s) { return new W(h, c, s); };
}

// The base output itself, with SDIF allowed.
inline WriterMaker baseMaker() {
  return [](P_handle* h, int c, const DataOutputSettings& s) {
    return new Ocanal_Data(h, c, s, true);
  };
}

class DataRig {
 public:
  DataRig(int channels, const std::string& output, int frameSize = 16, int code = eAMPPHASE_REP,
          double sampleRate = 1000.0)
      : handle(std::make_unique<P_handle>()), code_(code) {
    io_test::loadEngineMessages();
    handle->numChannels = channels;
    handle->output[0].name = output;
    for (int c = 0; c < channels; ++c) {
      frames.push_back(std::make_unique<DataFrameAna>(frameSize, code));
      frames.back()->fhead.sampleRate = sampleRate;
    }
  }
  ~DataRig() { release(); }

  void build(const WriterMaker& make, const DataOutputSettings& settings) {
    for (int c = 0; c < handle->numChannels; ++c) {
      modules.push_back(make(handle.get(), c, settings));
    }
    for (int c = 0; c < handle->numChannels; ++c) modules[c]->connect(frames[c].get());
  }
  template <class W>
  W& writer(int c = 0) {
    return *static_cast<W*>(modules[static_cast<std::size_t>(c)]);
  }
  DataFrameAna& frame(int c = 0) { return *frames[static_cast<std::size_t>(c)]; }

  // Sets a frame's time (inSegEndTime and its single original time) and its analysis floats.
  void setFrame(int c, double time, const std::vector<float>& spec = {}, int info = 0) {
    DataFrameAna& f = frame(c);
    f.fhead.eof = false;
    f.fhead.inSegEndTime = time;
    f.fhead.origTimes.resize(1);
    f.fhead.origTimes.data()[0] = time;
    ExtendedHeaderInfo& e = f.fhead.extInfo;
    e.mInfo = info;
    e.mSpecInfo.resize(static_cast<int>(spec.size()));
    for (std::size_t i = 0; i < spec.size(); ++i) e.mSpecInfo.data()[i] = spec[i];
  }
  // Fills a frame's data as its analysis would, representation code included.
  void setData(int c, const std::vector<float>& data, const std::vector<float>& freqs = {}) {
    DataFrameAna& f = frame(c);
    f.mCode = code_;
    f.resize(static_cast<std::int32_t>(data.size()), true);
    for (std::size_t i = 0; i < data.size(); ++i) f.mBD.data()[i] = data[i];
    f.mFre.resize(static_cast<int>(freqs.size()));
    for (std::size_t i = 0; i < freqs.size(); ++i) f.mFre.data()[i] = freqs[i];
  }
  int run(int c) { return modules[static_cast<std::size_t>(c)]->run(true); }
  int runEof(int c) {
    frame(c).fhead.eof = true;
    return run(c);
  }
  void finish() {
    for (Module* m : modules) m->finish();
  }
  void release() {
    for (Module* m : modules) delete m;
    modules.clear();
  }

  std::unique_ptr<P_handle> handle;
  std::vector<std::unique_ptr<DataFrameAna>> frames;
  std::vector<Module*> modules;

 private:
  int code_;
};

// Everything an SDIF file holds, read back through the SDIF layer.
struct SdifContent {
  bool opened = false;
  std::vector<Dorsa::SDIFNameValueTable> tables;
  std::vector<Dorsa::MatrixType> matrixTypes;
  std::vector<Dorsa::FrameType> frameTypes;
  std::vector<Dorsa::SDIFFrame> frames;
};

inline SdifContent readSdif(const std::string& path) {
  SdifContent c;
  Dorsa::SDIFEntity e;
  c.opened = e.OpenRead(path);
  if (!c.opened) return c;
  for (int i = 0; i < e.GetNbNVT(); ++i) c.tables.push_back(e.GetNVT(i));
  c.matrixTypes = e.GetMatrixTypes();
  c.frameTypes = e.GetFrameTypes();
  for (;;) {
    Dorsa::SDIFFrame f;
    if (e.ReadNextSelectedFrame(f) == 0) break;
    c.frames.push_back(f);
  }
  e.Close();
  return c;
}

// The names of a name-value table, in order.
inline std::vector<std::string> names(const Dorsa::SDIFNameValueTable& t) {
  std::vector<std::string> out;
  for (const auto& e : t.GetEntries()) out.push_back(e.first);
  return out;
}

// The text of the error a call raises ("" when none).
inline std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}

}  // namespace data_test
