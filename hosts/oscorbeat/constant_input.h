// Why a run found no beat in inputs that hold one value throughout: digital silence and constant
// offsets have no onset to follow, and the engine gives them no beat.
#ifndef HOSTS_OSCORBEAT_CONSTANT_INPUT_H
#define HOSTS_OSCORBEAT_CONSTANT_INPUT_H

#include <string>
#include <vector>

namespace oscorbeat_host {

// The inputs (several are mixed into one signal, as the engine reads them) from `start` to `end`
// seconds (an end of 0 or less: the end of the sound), read again: "it holds only silence (every
// sample is 0), ..." or "it holds one constant value throughout, ..." when they do not vary; ""
// when they vary or cannot be read.
std::string constantInputReason(const std::vector<std::string>& paths, double start, double end);

}  // namespace oscorbeat_host

#endif  // HOSTS_OSCORBEAT_CONSTANT_INPUT_H
