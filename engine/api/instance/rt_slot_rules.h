#pragma once

#include <cstddef>
#include <vector>

#include "engine/core/rt_slot_rule.h"

namespace trv_2_99_115 {

// The rules of the real-time slots that the words argv[1 .. argc-1] name: one per slot a word
// names ("@3@", "@1@,@2@", "@0,1,2,3,4@", "@a@::@b@"), for the option the word is the value of
// (the word before it, or the word itself up to its first '@'). An option whose value the
// engine's own controls bound (the envelope's f0 limit and LPC order, its scalings and Rd, the
// remix, transient and cross-synthesis values) takes the range of its setter; any other the
// finite values single precision carries, as its number on the command line.
std::vector<RtSlotRule> rtSlotRules(int argc, const char* const* argv);

// Why the command line cannot start with the slots it names, or empty: a slot ("@n@") given to
// an option that takes none, or, unless `blockSlots` (the set-ups, which fill the block store
// themselves), to the envelope warp, whose slot names break points that only a streaming
// handle's set_env_warp_array gives. The text names the word, the option and the options that
// take slots.
std::string slotWordProblem(int argc, const char* const* argv, bool blockSlots);

// Refuses, before any slot changes, a value of values[0 .. count) that the rule of its slot does
// not take: a TRVError "setRtParams: slot <n>, the <quantity> of <option>, <value> is ...".
void checkRtValues(const std::vector<RtSlotRule>& rules, const std::vector<double>& values,
                   std::size_t count);

}  // namespace trv_2_99_115
