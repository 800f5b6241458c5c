// Envelope options: most take one value word with a part for each analysis track, separated by
// "::", and some cut each part further at its commas.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/cmdline/long_options.h"
#include "engine/cmdline/number_words.h"
#include "engine/cmdline/option_context.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/util/number_text.h"

namespace trv_2_99_115 {
namespace {

// The sum of every option bit of -envmo (1 to 1024).
constexpr int kMaxEnvelopeModel = 2047;

// Cut form: the whole word goes to track 1; with "::", the text after it goes to track 2 and
// track 1 keeps the text before it.
void cutSplit(const std::string& word, std::string& first, std::string& second) {
  first = word;
  const std::size_t sep = word.find("::");
  if (sep == std::string::npos) return;
  second = word.substr(sep + 2);
  first.erase(sep);
}

// Keep form: with "::" at p, track 2 takes the text after it and track 1 the text before it
// only when p > 0. Returns which tracks were written.
void keepSplit(const std::string& word, std::string& first, std::string& second, bool written[2]) {
  written[0] = written[1] = false;
  const std::size_t sep = word.find("::");
  if (sep == std::string::npos) {
    first = word;
    written[0] = true;
    return;
  }
  second = word.substr(sep + 2);
  written[1] = true;
  if (sep > 0) {
    first = word.substr(0, sep);
    written[0] = true;
  }
}

// Comma chain link: moves the text after the first comma into `next` and cuts `text` before
// it. False when the text holds no comma (the later parameters keep their values).
bool chain(std::string& text, std::string& next) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  next = text.substr(comma + 1);
  text.erase(comma);
  return true;
}
// A switch link: whether the integer after the first comma is not 0.
void chainSwitch(std::string& text, bool& flag, const char* option) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return;
  // The switch is a number, 0 for off; a word that is not a finite number (nan, inf, text) is
  // refused rather than read as on.
  const char* word = text.c_str() + comma + 1;
  const char* end = text.c_str() + text.size();
  double value = 0.0;
  const char* after = readDecimal(word, end, &value);
  if (after != end || !std::isfinite(value)) {
    throwReaderError(formatString(getMessage("leccmd:glottswitch"), word, option));
  }
  flag = value != 0.0;
  text.erase(comma);
}

// Three-text glottal chains, optionally ending in the Rd switch.
void glottalChain(std::string (&texts)[3], bool* rdSwitch) {
  if (!chain(texts[0], texts[1])) return;
  if (!chain(texts[1], texts[2])) return;
  if (rdSwitch != nullptr) chainSwitch(texts[2], *rdSwitch, "-envgl");
}

// Mode of the -envscal word from its suffix.
void readScalingMode(const char* word, EnvelopeTrackSettings (&env)[2]) {
  const char* suffix = word + 8;
  int mode = 0;
  double dl = env[0].scalDl;
  if (*suffix == '\0' || std::strcmp(suffix, "-pw") == 0) {
    mode = 0;
  } else if (std::strcmp(suffix, "-en") == 0) {
    mode = 1;
  } else if (std::strcmp(suffix, "-ml") == 0) {
    mode = 2;
  } else if (std::strncmp(suffix, "-dl", 3) == 0) {
    mode = 3;
    dl = suffix[3] == ',' ? wordToDouble(suffix + 4) : 700.0;
  } else {
    throwUnknownFlag(word);
  }
  env[0].scalMode = env[1].scalMode = mode;
  env[0].scalDl = env[1].scalDl = dl;
}

bool isSwitch(char ch) {
  return ch == '0' || ch == '1';
}

// -envp: an optional value 0, 1, x::, x::y or ::y; any other next word is left to the loop.
void readEnvp(OptionContext& c) {
  EnvelopeTrackSettings(&env)[2] = c.handle.reader.envelope;
  ReadingState& st = c.state;
  const char* w = c.peek();
  if (w != nullptr) {
    const std::size_t n = std::strlen(w);
    const bool one = n == 1 && isSwitch(w[0]);
    const bool oneOpen = n == 3 && isSwitch(w[0]) && w[1] == ':' && w[2] == ':';
    const bool both = n == 4 && isSwitch(w[0]) && w[1] == ':' && w[2] == ':' && isSwitch(w[3]);
    const bool second = n == 3 && w[0] == ':' && w[1] == ':' && isSwitch(w[2]);
    if (one || oneOpen) {
      env[0].envp = w[0] == '1';
      st.envpGivenTrack1 = true;
      c.take();
      return;
    }
    if (both || second) {
      if (both) env[0].envp = w[0] == '1';
      env[1].envp = w[n - 1] == '1';
      st.envpGivenTrack1 = st.envpGivenTrack2 = true;
      c.take();
      return;
    }
  }
  env[0].envp = env[1].envp = true;
  st.envpGivenTrack1 = st.envpGivenTrack2 = true;
}

}  // namespace

bool readEnvelopeOption(OptionContext& c, const char* name) {
  P_handle& h = c.handle;
  ReaderSettings& r = h.reader;
  EnvelopeTrackSettings(&env)[2] = r.envelope;
  if (sameOption(name, "-truelpc")) {
    h.analysis[0].trueLpc = h.analysis[1].trueLpc = 1;
  } else if (sameOption(name, "-lpcorder")) {
    bool written[2];
    keepSplit(c.value(name), env[0].orderText, env[1].orderText, written);
  } else if (sameOption(name, "-envorder") || sameOption(name, "-envf0max")) {
    bool written[2];
    keepSplit(c.value(name), env[0].orderOrF0Max, env[1].orderOrF0Max, written);
    const bool f0Max = sameOption(name, "-envf0max");
    for (int t = 0; t < 2; ++t)
      if (written[t]) env[t].f0MaxGiven = f0Max;
  } else if (sameOption(name, "-envscal") || sameOption(name, "-envscal-no")) {
    const bool scale = sameOption(name, "-envscal");
    if (scale) readScalingMode(c.word(), env);
    cutSplit(c.value(scale ? "-envscal" : "-envscal-no"), env[0].scal, env[1].scal);
    chain(env[0].scal, env[0].scalSecond);
    chain(env[1].scal, env[1].scalSecond);
    c.state.envscalChoice = scale ? ReadingState::EnvScal::kScale : ReadingState::EnvScal::kNoScale;
  } else if (sameOption(name, "-envwarp")) {
    cutSplit(c.value(name), env[0].warp, env[1].warp);
  } else if (sameOption(name, "-envtr")) {
    const char* v = c.value(name);
    const std::size_t n = std::strlen(v);
    r.envtrHz =
        n > 2 && (v[n - 2] == 'h' || v[n - 2] == 'H') && (v[n - 1] == 'z' || v[n - 1] == 'Z');
    r.envtr = wordToFloat(std::string(v, r.envtrHz ? n - 2 : n).c_str());
  } else if (sameOption(name, "-envf0sc")) {
    const float v = wordToFloat(c.value(name));
    if (!(v >= 0.0f && v <= 2.0f)) throwRangeF(0.0, 2.0, name, v);
    h.analysis[0].envF0Scale = v;
  } else if (sameOption(name, "-envmo")) {
    const char* v = c.value(name);
    const char* sep = std::strstr(v, "::");
    // A sum of the options' bits, 1 to 1024: a negative value or one beyond them sets bits that
    // mean nothing.
    const auto model = [name](const char* word) {
      const int n = wordToInt(word);
      if (n < 0 || n > kMaxEnvelopeModel) throwRangeD(0, kMaxEnvelopeModel, name, n);
      return n;
    };
    if (sep == nullptr) {
      h.analysis[0].envModel = h.analysis[1].envModel = model(v);
    } else {
      h.analysis[1].envModel = model(sep + 2);
      if (sep > v) h.analysis[0].envModel = model(std::string(v, sep).c_str());
    }
  } else if (sameOption(name, "-envp")) {
    readEnvp(c);
  } else if (sameOption(name, "-envpl")) {
    const char* v = c.value(name);
    if (!isDigit(v[0]) && v[0] != ':') throwParameterMissing(name);
    // "::n" sets the second track and switches the first off.
    const char* sep = std::strstr(v, "::");
    env[0].envpl =
        sep != v &&
        wordToInt(std::string(v, sep != nullptr ? sep : v + std::strlen(v)).c_str()) != 0;
    if (sep != nullptr) env[1].envpl = wordToInt(sep + 2) != 0;
  } else if (sameOption(name, "-envglmrk")) {
    env[0].glmrk = env[1].glmrk = wordToInt(c.value(name)) != 0;
  } else if (sameOption(name, "-envrd")) {
    cutSplit(c.value(name), env[0].rd, env[1].rd);
    chainSwitch(env[0].rd, env[0].rdSwitch, "-envrd");
    chainSwitch(env[1].rd, env[1].rdSwitch, "-envrd");
  } else if (sameOption(name, "-envrd_par")) {
    r.envrdPar = c.value(name);
  } else if (sameOption(name, "-envrdnew")) {
    cutSplit(c.value(name), env[0].rdNew, env[1].rdNew);
  } else if (sameOption(name, "-envgl")) {
    cutSplit(c.value(name), env[0].gl[0], env[1].gl[0]);
    glottalChain(env[0].gl, &env[0].rdSwitch);
    glottalChain(env[1].gl, &env[1].rdSwitch);
  } else if (sameOption(name, "-envglnew")) {
    cutSplit(c.value(name), env[0].glNew[0], env[1].glNew[0]);
    glottalChain(env[0].glNew, nullptr);
    glottalChain(env[1].glNew, nullptr);
  }
  return false;
}

}  // namespace trv_2_99_115
