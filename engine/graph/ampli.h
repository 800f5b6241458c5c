#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/graph/module.h"
#include "kelvo/kelvo_views.h"

namespace trv_2_99_115 {

class Module_Amplifier;

// Kind codes of the amplifier's four models.
constexpr int kAmpliEnvelopeKind = 1536;
constexpr int kAmpliGainKind = 1537;
constexpr int kAmpliIirKind = 1538;
constexpr int kAmpliTremoloKind = 1539;

// The time before every parameter-file entry: -2^62 seconds. A segment start at this time means
// the first entry's value also holds before that entry.
constexpr double kAmpliTimeBeforeAll = -4611686018427387904.0;

// Most samples the IIR filter's delay line may hold (256 MiB of floats): a longer one is refused
// before anything is allocated.
constexpr std::int64_t kAmpliMaxTableLength = std::int64_t{1} << 26;

// A view on the samples of a frame handed to a model.
using AmpliSamples = kelvo::Container::VectorRange<float>;

// An amplitude model hosted by Module_Amplifier. Most models follow a parameter file of
// time-stamped entries: the file is read lazily, one entry at a time, as the frames advance; the
// entry read last is the end of the current segment (t1), the one before it its start (t0), and
// the model's value is interpolated between them.
class AmpliModel {
 public:
  // `paramSource`: the parameter-file name (or, for the IIR model, the coefficient text); null
  // when none was given.
  explicit AmpliModel(const char* paramSource);
  AmpliModel(const AmpliModel&) = delete;
  AmpliModel& operator=(const AmpliModel&) = delete;
  // Closes the parameter file when it is open.
  virtual ~AmpliModel();

  // Processes one frame of `module.frameSize` samples from `in` into `out` (both views hold
  // that many samples). Returns the module's status, 0.
  virtual int fct_run(Module_Amplifier& module, AmpliSamples& in, AmpliSamples& out) = 0;
  // Prints the model's settings.
  virtual void print_params(Module_Amplifier& module);
  // Reads the first entries of the parameter file. The base does nothing and returns 1.
  virtual int fct_init(Module_Amplifier& module);
  // Reads the next entry into the segment end; -1 at the end of the file. The base returns 1.
  virtual int fct_read(Module_Amplifier& module);
  // Moves the segment end to the segment start. The base returns 1.
  virtual int fct_copy();
  // Interpolates the model's value at module.curTime. The base returns 1.
  virtual int fct_interpol(Module_Amplifier& module);
  // Called once at connection, when the module knows its sample rate. The base does nothing.
  virtual void fct_connect(Module_Amplifier& module);
  // Back to the state the model had once its module connected, for a new stream through the
  // same module (an engine reset, the end of a preroll): the next frame is processed as the
  // first frame of a new handle is. The base reads the parameter file again from its start
  // (fct_init) when there is one.
  virtual void restart(Module_Amplifier& module);

  // The parameter source as a text ("" when there is none), for messages.
  const char* sourceText() const { return paramSource ? paramSource->c_str() : ""; }

  std::optional<std::string> paramSource;  // file name or coefficient text
  std::FILE* paramFile = nullptr;          // the open parameter file; owned
  bool atEnd = false;                      // the parameter file has no further entry
  double t0 = kAmpliTimeBeforeAll;         // time of the segment start, seconds
  double t1 = kAmpliTimeBeforeAll;         // time of the segment end (the entry read last)
  std::string messageBuffer;               // text of a formatted error message

 protected:
  // Reads one follower entry, a line of a time and a value, into `time` and `value`, by the rule
  // of the text parameter files (blank lines and '#' comment lines passed over). Returns 2 when
  // both were read, -1 at the end of the file. Each number is read whole; a word that is no
  // number (a decimal comma, letters after the digits), a nan or an infinity, a time without its
  // value or a word after the value is refused naming the file and line. Numbers are read
  // independently of the process locale.
  int readFollowerEntry(double& time, double& value);

 private:
  int followerLine_ = 0;      // line of the parameter file read last
  std::string followerText_;  // that line
};

// The time-domain module that applies an amplitude model to the samples of each frame. It copies
// the input frame's header into its own output frame and lets its model write the samples.
class Module_Amplifier : public Module {
 public:
  // A module of `kind` named `name` (constant text) that owns `model`.
  Module_Amplifier(P_handle* handle, int kind, int channel, const char* name,
                   std::unique_ptr<AmpliModel> model);
  // Deletes the model (closing its parameter file), then the base members.
  ~Module_Amplifier() override;

  // Copies the input header and size limit; -1 when the frame is at end of data or carries no
  // original times, else the model's fct_run result. A frame size larger than the input frame's
  // data is refused with InternalError.
  int run(bool newInput) override;
  // The model's settings.
  void printInfo() override;
  // Refuses an input that is not time-domain samples (fatal "ampli:connectformaterror"), makes
  // the output frame, attaches the module, records the sample rate, lets the model connect and
  // sets prevTime to the input's start position in seconds. Returns the input frame.
  DataFrame* connect(DataFrame* in) override;
  // Back to the start of the input, as connect leaves the module, with the model restarted.
  void reset() override;

  AmpliModel* getModel() const { return model.get(); }
  // prevTime at the input's start position, curTime 0.
  void rewindTime();

  double prevTime = 0.0;    // time reached by the previous frame, seconds
  double curTime = 0.0;     // time of the current sample, seconds
  double sampleRate = 0.0;  // the input frame's sample rate, Hz
  std::int32_t frameSize = 0;
  std::unique_ptr<AmpliModel> model;
};

// Opens `params` as the model's text parameter file (fatal when it cannot be opened) and lets the
// model read its first entries; does nothing for a null source.
void openAmpliParamFile(Module_Amplifier& module, const char* params);

}  // namespace trv_2_99_115
