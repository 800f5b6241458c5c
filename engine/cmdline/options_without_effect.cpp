// The warnings for options that act only together with another: the reader accepts each by
// itself, but the graph built without the other option never reads them. The run goes on; the
// warning names the option that is missing.
#include "engine/cmdline/options_without_effect.h"

#include <optional>
#include <string>
#include <utility>

#include "engine/core/brkpoint.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {
namespace {

void warnWith(const char* key, const std::string& option) {
  printMessage("\n*** WARNING: %s\n", formatString(getMessage(key), option.c_str()).c_str());
}

// The mixing options that the mixer of kind `kind` reads: the gains of both inputs for the
// addition; every one for the cross synthesis; none for the multiplications.
bool mixerReads(int kind, const std::string& option) {
  if (kind == 768) return true;
  if (kind == 769) return option == "-X" || option == "-x";
  return false;
}

}  // namespace

void warnOptionsWithoutEffect(P_handle& h) {
  const ReaderSettings& r = h.reader;

  // -envtr holds the envelope fixed below a limit while the envelope is transposed on its own:
  // without an envelope-kept transposition there is nothing to hold, and a warp map of
  // -envwarp takes the place of the limit.
  if (r.envtr > 0.0f) {
    const bool kept =
        readBPminval(h.bpfSet, eTransposeKe) != 0.0 || readBPmaxval(h.bpfSet, eTransposeKe) != 0.0;
    if (!r.envelope[0].warp.empty()) {
      printMessage("\n*** WARNING: %s\n", getMessage("leccmd:envtrwithenvwarp"));
    } else if (!kept) {
      printMessage("\n*** WARNING: %s\n", getMessage("leccmd:envtrwithouttranske"));
    }
  }

  // -p is the -P of the second input: with one input it changes nothing.
  if (!r.secondTransientsWord.empty() && !r.secondInputGiven) {
    warnWith("leccmd:pwithoutsecondinput", r.secondTransientsWord);
  }

  // The mixing values act in the mixer of two inputs, and only in the kinds that read them.
  const bool mixing = r.secondInputGiven;
  std::string warned;
  for (const std::string& option : r.mixingOptionsGiven) {
    if (warned.find(option + " ") != std::string::npos) continue;
    if (!mixing) {
      warnWith("leccmd:mixvaluewithoutmixer", option);
    } else if (!mixerReads(h.synthesis.mixKind, option)) {
      warnWith(option == "-X" || option == "-x" ? "leccmd:mixvaluenotadded"
                                                : "leccmd:mixvaluenotcrossed",
               option);
    } else {
      continue;
    }
    warned += option + " ";
  }
  // A file in place of a number is kept but read by no mixer.
  const std::pair<const char*, const std::optional<std::string>*> files[] = {
      {"-x", &r.mixerFileSmallX},
      {"-Y", &r.mixerFileY},
      {"-y", &r.mixerFileSmallY},
      {"-q", &r.mixerFileQ}};
  for (const auto& [option, file] : files) {
    if (file->has_value()) warnWith("leccmd:mixvaluefilenotread", option);
  }
  // -X's file is the adding file: a cross synthesis reads its file after -Gcross.
  if (mixing && h.synthesis.mixKind == 768 && r.mixerFileX.has_value()) {
    warnWith("leccmd:mixaddfilenotcrossed", *r.mixerFileX);
  }
}

}  // namespace trv_2_99_115
