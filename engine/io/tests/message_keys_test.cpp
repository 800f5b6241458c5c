// Every message key the sound inputs and the resampler use is registered with the arguments the
// code passes with it; an input's print-out finds every text it asks for.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/registered_signatures.h"
#include "engine/io/canal_num_num.h"

namespace trv_2_99_115 {
namespace {

// Each pair holds a message key and the conversions of its arguments in the order they are passed,
// with "-" for a key that takes none. For example, "icanal:duration" goes with a floating-point
// value and then a long long, so "%f %lld". When a call gains, loses or reorders an argument, its
// row here has to change with it.
TEST(IoMessageKeys, RegisteredWithTheArgumentsTheCodePasses) {
  trv_test::expectRegisteredSignatures({
      {"resampler:moduletype", "-"},
      {"resampler:stopattrange", "%f %f"},
      {"resampler:oldrate", "%f"},
      {"resampler:newrate", "%f"},
      {"window:windowtype", "%s"},
      {"resampler:windowsize", "%d"},
      {"resampler:stopatt", "%f"},
      {"resampler:filterover", "%d"},
      {"resampler:bufsize", "-"},
      {"resampler:connectformaterror", "-"},
      {"resampler:cacheoverflow", "-"},
      {"resampler:cacheoverflowappend", "-"},
      {"resampler:cacheoverflowatend", "-"},
      {"resampler:antialiasingoverrun", "-"},
      {"icanal:soundpattern", "%s"},
      {"icanal:soundname", "%s"},
      {"icanal:samplerate", "%f"},
      {"icanal:duration", "%f %lld"},
      {"icanal:duration_unknown", "-"},
      {"icanal:chanexceed", "%d %d %s %s"},
      {"icanal:emptysound", "%s"},
      {"icanal:f0filereaderror", "%s %d"},
      {"icanal:vuffilereaderror", "%s %d"},
      {"icanal:start", "%f %lld"},
      {"icanal:end", "%f %lld"},
      {"icanal:eduration", "%f %lld"},
      {"icanal:processchan", "%d"},
      {"icanal:keepmultitrue", "-"},
      {"icanal:keepmultifalse", "-"},
      {"icanal:processall", "-"},
      {"icanal:f0file", "%s"},
      {"icanal:f0_channel_to_stream", "%d"},
      {"icanal:vuffile", "%s"},
      {"icanal:vuf_channel_to_stream", "%d"},
      {"icanal:mixfile", "%s"},
      {"icanal:mixfileopenerror", "%s"},
      {"lib-sf:stdinterminal", "-"},
      {"icanal:mixfilereaderror", "%s %d %s"},
      {"icanal:mixfilelongline", "%s %d %d"},
      {"icanal:mixfilezero", "%s %d"},
      {"icanal:mixfileempty", "%s"},
      {"icanal:mixsourceopenerror", "%s %d %s"},
      {"icanal:mixfilechannelrange", "%s %d %d %d"},
      {"icanal:mixsourcechannel", "%d %s"},
      {"icanal:badparam", "%s"},
      {"icanal:badautoMPar", "%s"},
      {"ica:track", "%d"},
      {"ica:Mminmax", "%d %d"},
      {"ica:M", "%d"},
      {"ica:position", "%s"},
      {"ica-num-num:moduletype", "-"},
      {"ica-num-num:moduletype-slave", "-"},
      {"ica-num-num:increment", "%f"},
      {"ica-num-num:incrementlimits", "%f %f"},
      {"ica-num-num:autodeplacementnotsupp", "-"},
      {"ica-num-mem:moduletype", "-"},
      {"ica-num-mem:moduletype-slave", "-"},
      {"ica-num-mem:oversampling_ana", "%f"},
      {"ica-num-mem:oversampling_synth_skip", "%f"},
      {"ica-num-mem:increment-auto", "%f"},
      {"ica-num-pos:moduletype", "-"},
      {"ica-num-pos:moduletype-slave", "-"},
      {"ica-num-pos:posfile-empty", "%s"},
      {"ica-num-pos:posfile-read", "%s %d %s"},
      {"ica-num-pos:posfile-binary", "%s %d"},
      {"leccmd:Mtoobig", "%d %d %d"},
      {"general:unset", "-"},
      {"general:bad_alloc", "%s"},
      {"ocanal-son:nchans", "%s"},
      {"ocanal-son:packingformat", "%s"},
      {"ocanal-son:float", "%d"},
      {"ocanal-son:short", "%d"},
      {"ocanal-son:soundformat", "%s"},
      {"ocanal-son:mono", "-"},
      {"ocanal-son:stereo", "-"},
      {"ocanal-son:quad", "-"},
      {"ocanal-son:many", "-"},
      {"ocanal-son:wav", "-"},
      {"ocanal-son:aiff", "-"},
      {"ocanal-son:next", "-"},
      {"ocanal-son:raw", "-"},
      {"ocanal-son:carloscor", "-"},
      {"ocanal-son:sdii", "-"},
      {"ocanal-son:flac", "-"},
      {"ocanal-son:diskfull", "%s"},
      {"ocanal-son:writeerror", "%s"},
      {"ocanal-son:tempdiskfull", "%s %s %s"},
      {"ocanal-son:tempwriteerror", "%s %s %s"},
      {"trv:inplaceunchanged", "%s"},
  });
}

// Writes a small sound file, builds a numeric-increment input on it and searches the captured
// print-out for texts that follow from the file's properties. The English messages are loaded
// first because the expected strings are English wording.
TEST(IoMessageKeys, AnInputPrintsItsParametersWithRegisteredTexts) {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
  // mkstemp replaces the six X characters in place, so the name must be a writable array and not a
  // pointer to a literal. The file it creates only supplies a unique stem; the sound goes to a
  // second path ending in .wav.
  char pattern[] = "/tmp/trv_io_printXXXXXX";
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  const std::string path = std::string(pattern) + ".wav";
  std::remove(pattern);
  SF_INFO info{};
  // These settings decide the expected texts: the WAV container, 16-bit PCM samples and two
  // channels giving "stereo".
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // The buffer counts single values, 2 * 44100 = 88200, while sf_writef_short counts frames of two
  // values, 44100.
  std::vector<short> data(2 * 44100, 100);
  sf_writef_short(f, data.data(), 44100);
  // Closing completes the file and its header, so this has to precede the input's construction.
  sf_close(f);
  // The handle is declared before the module that receives its raw pointer; destruction runs in
  // reverse order, so the module goes first.
  auto h = std::make_unique<P_handle>();
  h->input[0].inputType = "num-num";
  h->input[0].name = path;
  h->numChannels = 1;
  ModuleRef m(new_canal_num_num(h.get(), &h->input[0], 0, 0));
  // Capture starts after construction, so the text holds only what is printed from here on.
  trv_test::PrintCapture capture;
  m->printInfo();
  const std::string text = capture.take();
  std::remove(path.c_str());
  EXPECT_NE(text.find("sound input, numeric increment"), std::string::npos) << text;
  EXPECT_NE(text.find("WAV"), std::string::npos) << text;
  EXPECT_NE(text.find("16-bit integer"), std::string::npos) << text;
  EXPECT_NE(text.find("stereo"), std::string::npos) << text;
  // The length is given in samples per channel: 44100, not the 88200 values written.
  EXPECT_NE(text.find("44100 samples"), std::string::npos) << text;
  EXPECT_EQ(text.find("No message"), std::string::npos) << text;
  // The search for "stereo" above would also succeed on the bare key "ocanal-son:stereo", so this
  // check is what shows that such keys were replaced by their texts.
  EXPECT_EQ(text.find("ocanal-son:"), std::string::npos) << text;
}

}  // namespace
}  // namespace trv_2_99_115
