/*
 * Sends one command-line word to the reader of its option, chosen by the character after the dash.
 * Two whole-word options are tested first; the remaining words go through a switch that hands the
 * text behind the letter to a reader, which works on the shared context. Plain switches are
 * written straight into the handle's settings. The result tells the caller whether to stop: help
 * gives true, the verbose reader decides for itself, and a letter without a case is refused by a
 * throw.
 */
#include "engine/cmdline/letter_options.h"

#include <cstring>

#include "engine/cmdline/leccmd.h"
#include "engine/cmdline/long_options.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {

// The word must hold at least one character, since word[1] is read unchecked. For a lone "-" that
// is the terminator, so the default case refuses it and the tail is never dereferenced.
bool readLetterOption(OptionContext& c) {
  const char* word = c.word();
  ReaderSettings& r = c.handle.reader;
  // Both names begin with "-o", so they must be matched before the switch, where case 'o' would
  // end them with an error.
  if (std::strcmp(word, "-output_vuf") == 0) {
    r.outputVuf = true;
    return false;
  }
  if (std::strcmp(word, "-output_env") == 0) {
    r.outputEnv = true;
    return false;
  }
  const char* tail = word + 2;
  switch (word[1]) {
    case '-':
      readDoubleDash(c);
      return false;
    case 'A':
      readAnalysisMethod(c, tail);
      return false;
    case 'B':
      readBound(c, tail, false, 0);
      return false;
    case 'b':
      readBound(c, tail, false, 1);
      return false;
    case 'E':
      readBound(c, tail, true, 0);
      return false;
    case 'e':
      readBound(c, tail, true, 1);
      return false;
    case 'C':
      readChannel(c, tail);
      return false;
    case 'D':
      readDilation(c, tail);
      return false;
    case 'F':
      readFilterRequest(c, tail, 0);
      return false;
    case 'G':
      readMixer(c, tail);
      return false;
    case 'H':
      readSampleRate(c, tail);
      return false;
    case 'I':
      readStep(c, tail);
      return false;
    // Whatever follows the letter is ignored, and no setting changes.
    case 'J':
      printMessage("-J flag has been discontinued, will use analysis window instead\n");
      return false;
    case 'O':
      readOutputFormat(c);
      return false;
    case 'M':
      readWindowSize(c, tail, 0);
      return false;
    case 'm':
      readWindowSize(c, tail, 1);
      return false;
    case 'N':
      readFftSize(c, tail);
      return false;
    case 'n':
      readFftSize2(c, tail);
      return false;
    case 'P':
      readPreserveTransients(c, tail, 0);
      return false;
    case 'p':
      readPreserveTransients(c, tail, 1);
      return false;
    case 'R':
      readInputRate(c, tail, 0);
      return false;
    case 'r':
      readInputRate(c, tail, 1);
      return false;
    case 'S':
      readInputName(c, tail, 0);
      return false;
    case 's':
      readInputName(c, tail, 1);
      return false;
    case 'T':
      readProgressStep(c, tail, true);
      return false;
    case 't':
      readProgressStep(c, tail, false);
      return false;
    case 'U':
    case 'u':
    case 'Z':
      // These three take no value: "-Zx" is refused before any setting is touched.
      if (*tail != '\0') throwUnknownFlag(word);
      if (word[1] == 'Z')
        c.handle.synthesisOn = 1;
      else
        r.stdpvInput[word[1] == 'U' ? 0 : 1] = false;
      return false;
    case 'W':
      readWindowType(c, tail, 0);
      return false;
    case 'w':
      readWindowType(c, tail, 1);
      return false;
    case 'X':
    case 'x':
    case 'Y':
    case 'y':
    case 'q':
      // Five letters share one reader, so the letter itself is passed along to tell them apart.
      readMixerValue(c, tail, word[1]);
      return false;
    case 'a':
      readAnalysisMethod2(c, tail);
      return false;
    case 'c':
      readChannel2(c, tail);
      return false;
    case 'f':
      readFilterRequest(c, tail, 1);
      return false;
    case 'g':
      readAmplifier(c, tail);
      return false;
    case 'h':
      // A help word whose topic letter names no topic would print the banner alone and end the
      // run as a success without processing anything (a typing slip such as -hq): refused with
      // the topics.
      if (word[2] != '\0' && std::strchr("ahApiefrstvo", word[2]) == nullptr) {
        // The topics start a line of their own, also when the refusal's text is a key that
        // message files of another version lack (and then stands for itself).
        std::string refusal = formatString(getMessage("leccmd:unknownhelptopic"), word);
        if (refusal.empty() || refusal.back() != '\n') refusal += '\n';
        fatalMessage("\n*** ERROR: %s%s\n", refusal.c_str(), getMessage("leccmd:usagehelp"));
      }
      // The whole word is passed because printUsage reads the topic from word[2] and compares the
      // rest with "html": "-hthtml" prints topic 't' marked up.
      printUsage(c.programName(), word);
      return true;
    case 'i':
      readStep2(c, tail);
      return false;
    case 'o':
      // Relies on fatalMessage not returning; otherwise control would run on into case 'v'.
      fatalMessage("\n*** ERROR: %s\n", getMessage("leccmd:nooutfromchannel2"));
    case 'v':
      return readVerbose(c, tail);
    default:
      break;
  }
  throwUnknownFlag(word);
}

}  // namespace trv_2_99_115
