// The reuse rule: before each step, whether its result is computed anew or read back from the
// step files an earlier run left in the PSO directory. Nothing is printed or written here.
#ifndef EPOCHSCAN_REUSE_H
#define EPOCHSCAN_REUSE_H

#include <string>
#include <vector>

#include "epochscan/cmdline1_macosx.h"
#include "sdif/entity.h"

namespace epochscan {

// The keys a step compares beyond the f0 entries and the epoch method.
struct StepKeys {
  bool force_fcmax = false;
  bool voice_threshold = false;
  bool trans_threshold = false;
  bool mark_parameters = false;
  std::string segment_type;  // compared with the segment-type table when not empty
};

// True when the f0 step file can be read back: it is SDIF, was not made from an external f0 file
// and holds the current f0 range. Only asked when neither -O nor -I is given.
bool reuse_f0(Dorsa::SDIFEntity& entity, const std::string& file, const gengetopt_args_info& args);

// True when one step file's tables match the current options (the common check and the step's
// own keys). A file that cannot be opened or lacks a table or key does not match.
bool file_matches(Dorsa::SDIFEntity& entity, const std::string& file,
                  const gengetopt_args_info& args, const StepKeys& keys);

// The decision for one step of the epoch step onwards: true (read back) when every file of
// `sdif_files` is an SDIF file and every file of `compared` matches. For the voiced/unvoiced
// zones only the first compared file is opened when it does not match.
bool reuse_step(Dorsa::SDIFEntity& entity, const std::vector<std::string>& sdif_files,
                const std::vector<std::string>& compared, const gengetopt_args_info& args,
                const StepKeys& keys);

}  // namespace epochscan

#endif  // EPOCHSCAN_REUSE_H
