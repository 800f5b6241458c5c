/*
 * Settles the destination of an output module, sets up its progress clock and takes its sample
 * rate from the upstream frame. The constructor reads the handle's first output entry, so that
 * entry must be filled in beforehand; run produces nothing at this level. A separate helper words
 * an error cause from the handle's settings.
 */
#include "engine/io/ocanal.h"

#include <string>
#include <vector>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/io/module_canal.h"
#include "engine/util/horloge.h"
#include "engine/util/lib-sf.h"

namespace trv_2_99_115 {

// With both settings given, the text joins them with "or"; with neither, it blames the settings or
// input in general.
std::string nonFiniteCause(const P_handle& handle) {
  std::vector<std::string> given;
  const auto& e = handle.reader.envelope;
  if (!e[0].scal.empty() || !e[1].scal.empty()) given.push_back("the envelope scaling -envscal");
  if (!handle.synthesis.crossExp.empty()) given.push_back("the cross exponent -cross_exp");
  if (given.empty()) return "the settings or the input drive them beyond what the engine carries";
  std::string cause = given[0];
  if (given.size() > 1) cause += " or " + given[1];
  return cause + " may drive them beyond what the engine carries";
}

// A name shorter than the marker compares unequal, so an empty or short name needs no length
// check.
bool isPlaybackDestination(const std::string& name) {
  return name.compare(0, 6, kPlayMarker) == 0;
}

Module_OCanal::Module_OCanal(P_handle* handle, int channel, int kind)
    : Module(handle, kind, channel, 0) {
  mSex = eFemale;
  const std::string& name = handle->output[0].name;
  if (name == "stdout" || isPlaybackDestination(name)) {
    fileName = name;
  } else {
    resolveSoundPath(name.c_str(), fileName);
  }
  const float step = handle->reader.outputProgressStep;
  // One clock serves all channels: with two channels, only channel 1 makes it.
  if (step != 0.0f && isLastChannel()) {
    const SoundOutputState& s = handle->soundOutput;
    // An input of unknown length gives no span: the progress then goes by time alone.
    const double span = s.progressEnd != kNoTime ? s.progressEnd - s.progressStart : -1.0;
    clock = horlogeNew(s.progressStart, span, 4, step);
  }
}

Module_OCanal::~Module_OCanal() {
  // stdout belongs to the process, so it stays open.
  if (file != nullptr && file != stdout) std::fclose(file);
  horlogeFree(clock);
}

bool Module_OCanal::isLastChannel() const {
  return mChannel == mHandle->numChannels - 1;
}

int Module_OCanal::run(bool) {
  return 0;
}

void Module_OCanal::printInfo() {
  if (fileName.find(kPlayMarker) != std::string::npos) return;
  printParameter(getMessage("ocanal:filename"), fileName.c_str());
}

// A null frame leaves the earlier rate in place.
DataFrame* Module_OCanal::connect(DataFrame* in) {
  if (in != nullptr) sampleRate = static_cast<float>(in->fhead.sampleRate);
  return Module::connect(in);
}

}  // namespace trv_2_99_115
