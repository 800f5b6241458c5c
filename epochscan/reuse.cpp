/*
 * Decides whether step files from an earlier run still fit the current options, by comparing the
 * text stored in their name-value tables with the options formatted as text. The caller's one SDIF
 * entity is opened on a file, queried and closed again before the next file is taken. An SDIF
 * exception while a file is opened or compared counts as a mismatch, not as an error of the run.
 */
#include "epochscan/reuse.h"

#include "epochscan/text_format.h"
#include "sdif/c_functions.h"
#include "sdif/exceptions.h"

namespace epochscan {

namespace {

// The stored value of `key` in table `index`; false when the table or the key is missing.
bool stored(const Dorsa::SDIFEntity& entity, int index, const std::string& key,
            std::string& value) {
  // Tables count from 0: with one table in the file, index 1 gives 1 <= 1 and returns false before
  // GetNVT is asked for a table that is not there.
  if (entity.GetNbNVT() <= index) return false;
  return entity.GetNVT(index).GetValue(key, value);
}

bool same(const Dorsa::SDIFEntity& entity, const std::string& key, const std::string& current) {
  std::string value;
  return stored(entity, 1, key, value) && value == current;
}

bool f0_range_matches(const Dorsa::SDIFEntity& entity, const gengetopt_args_info& args) {
  return same(entity, "f0_fmin", format_fixed(args.fmin_arg, 6)) &&
         same(entity, "f0_fmax", format_fixed(args.fmax_arg, 6));
}

// The comparisons of one open step file; true when it can be read back.
bool tables_match(const Dorsa::SDIFEntity& entity, const gengetopt_args_info& args,
                  const StepKeys& keys) {
  const bool external = args.f0_file_given != 0;
  const bool forced = external && args.force_given;
  // An external f0 file rules out reuse unless reading is forced; then neither the stored origin
  // nor the f0 range is compared, but the keys below still are.
  if (external && !forced) return false;
  if (!external) {
    std::string origin;
    if (!stored(entity, 1, "External_f0", origin)) return false;
    if (origin == "Yes") return false;
    // A file from another program: taken as it is.
    if (origin != "No") return true;
    if (!f0_range_matches(entity, args)) return false;
  }
  if (!same(entity, "MethodEpocs", args.method_epocs_arg)) return false;
  // The LPC order counts for "frob" alone; under another method a different order does not prevent
  // reuse.
  if (args.method_epocs_arg == "frob" && !same(entity, "LpcOrder", format_int(args.orderLPC_arg))) {
    return false;
  }
  if (keys.force_fcmax) {
    std::string value;
    if (!stored(entity, 1, "Force_fcmax", value)) return false;
    // Only a plain contradiction refuses the file: any stored text other than "Yes" or "No"
    // passes.
    if (args.forcefc_given && value == "No") return false;
    if (!args.forcefc_given && value == "Yes") return false;
  }
  if (keys.voice_threshold &&
      !same(entity, "VoiceThreshold", format_fixed(args.voice_threshold_arg, 6))) {
    return false;
  }
  if (keys.trans_threshold &&
      !same(entity, "TransThreshold", format_fixed(args.trans_threshold_arg, 6))) {
    return false;
  }
  if (keys.mark_parameters && (!same(entity, "MarkAlpha", format_fixed(args.alpha_arg, 6)) ||
                               !same(entity, "MarkBeta", format_fixed(args.beta_arg, 6)) ||
                               !same(entity, "MarkGamma", format_fixed(args.gamma_arg, 6)))) {
    return false;
  }
  if (!keys.segment_type.empty()) {
    std::string value;
    if (!stored(entity, 2, "SegmentType", value) || value != keys.segment_type) return false;
  }
  return true;
}

// Runs once the decision is made, so an exception from Close must neither change it nor escape.
void close_quietly(Dorsa::SDIFEntity& entity) {
  try {
    if (entity.IsOpen()) entity.Close();
  } catch (const Dorsa::SDIFException&) {
  }
}

}  // namespace

bool reuse_f0(Dorsa::SDIFEntity& entity, const std::string& file, const gengetopt_args_info& args) {
  if (!SdifCheckFileFormat(file.c_str())) return false;
  bool reuse = false;
  try {
    if (entity.OpenRead(file)) {
      std::string origin;
      // Unlike in tables_match, an origin other than "Yes" or "No" must still hold the current f0
      // range.
      reuse = stored(entity, 1, "External_f0", origin) && origin != "Yes" &&
              f0_range_matches(entity, args);
    }
  } catch (const Dorsa::SDIFException&) {
    reuse = false;
  }
  close_quietly(entity);
  return reuse;
}

bool file_matches(Dorsa::SDIFEntity& entity, const std::string& file,
                  const gengetopt_args_info& args, const StepKeys& keys) {
  bool match = false;
  try {
    match = entity.OpenRead(file) && tables_match(entity, args, keys);
  } catch (const Dorsa::SDIFException&) {
    match = false;
  }
  close_quietly(entity);
  return match;
}

bool reuse_step(Dorsa::SDIFEntity& entity, const std::vector<std::string>& sdif_files,
                const std::vector<std::string>& compared, const gengetopt_args_info& args,
                const StepKeys& keys) {
  for (const std::string& file : sdif_files) {
    if (!SdifCheckFileFormat(file.c_str())) return false;
  }
  // Files listed only in `sdif_files` get no comparison beyond their format; an empty `compared`
  // therefore means a match.
  for (const std::string& file : compared) {
    if (!file_matches(entity, file, args, keys)) return false;
  }
  return true;
}

}  // namespace epochscan
