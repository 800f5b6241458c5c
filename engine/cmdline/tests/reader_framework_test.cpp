#include <cstring>
#include <set>
#include <string>

#include "engine/cmdline/long_options.h"
#include "engine/cmdline/tests/reader_test_support.h"
#include "platform/processor_count.h"

namespace {

using namespace trv_test;
using trv_2_99_115::LongOption;
using trv_2_99_115::OptionMatch;

// Word routing: which words a long option takes, which fail as unknown, and which go on down the
// order. Each row is a command line and the error it must raise ("" for none).
TEST(ReaderFramework, RoutesWordsByTheMatchingRule) {
  struct Case {
    std::initializer_list<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"-vu_repx"}, unknownFlag("-vu_repx")},  // -vu_rep is its prefix: refused, not passed on
      {{"-mt4"}, unknownFlag("-mt4")},          // not read as -m with the value t4
      {{"-psn_0_1"}, unknownFlag("-psn_0_1")},
      // Whole-word options pass longer words on down: here to the window types of -w.
      {{"-winnx"}, keyed("window:unknown", "innx")},
      {{"-xp_pipe_anything"}, ""},  // accepted in any word that begins with it
      {{"-mt", "4", "out.aif"}, ""},
      {{"a", "b"}, keyed("leccmd:outputfilepos", "a")},
      {{"-"}, unknownFlag("-")},
  };
  for (const Case& c : cases) EXPECT_EQ(readError(c.words), c.error) << *c.words.begin();
}

// Longer words of whole-word options reach the single letters: -memfftx the window-size file of
// -m, -sh_ovmodx the second input's name of -s.
TEST(ReaderFramework, WholeWordOptionsPassLongerWordsToTheLetters) {
  loadMessages();
  trv_2_99_115::P_handle h;
  Args args({"-memfftx"});
  try {
    trv_2_99_115::readCommandLine(args.argc(), args.argv(), h, false);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("emfftx"), std::string::npos) << e.what();
  }
  auto handle = readOk({"-sh_ovmodx"});
  EXPECT_EQ(handle->input[1].name, std::optional<std::string>("h_ovmodx"));
  EXPECT_TRUE(handle->reader.secondInputGiven);
}

TEST(ReaderFramework, LongOptionOrderKeepsLongerNamesFirst) {
  std::size_t count = 0;
  const LongOption* options = trv_2_99_115::longOptions(&count);
  ASSERT_EQ(count, 138u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    names.insert(options[i].name);
    // A prefix-matched name that is the prefix of a later name would swallow the later one.
    for (std::size_t j = i + 1; j < count; ++j) {
      const std::size_t n = std::strlen(options[i].name);
      const bool prefix = std::strncmp(options[j].name, options[i].name, n) == 0;
      EXPECT_FALSE(prefix && options[i].match != OptionMatch::kWholeWord)
          << options[i].name << " before " << options[j].name;
    }
  }
  EXPECT_EQ(names.size(), count);
}

TEST(ReaderFramework, MissingValueAtTheEndNamesTheOption) {
  for (const char* option : {"-resM", "-tirel", "-rnd_sin", "-rnd_voi", "-numC", "-oversamp"})
    EXPECT_EQ(readError({option}), missing(option)) << option;
  EXPECT_EQ(readError({"-dup", "-1"}), missing("-dup"));
  // Each of the two names is named as given.
  EXPECT_EQ(readError({"-cross_ps"}), missing("-cross_ps"));
  EXPECT_EQ(readError({"-ps_cross"}), missing("-ps_cross"));
}

TEST(ReaderFramework, LastPositionalWordIsTheOutputAndIsOwned) {
  auto h = std::make_unique<trv_2_99_115::P_handle>();
  {
    loadMessages();
    Args args({"-ns", "result.aif"});
    EXPECT_FALSE(trv_2_99_115::readCommandLine(args.argc(), args.argv(), *h, false));
  }  // the argument vector is gone; the handle keeps its own copy
  EXPECT_EQ(h->synthesis.outputArg, "result.aif");
}

TEST(ReaderFramework, InformationalRunAndThreadCount) {
  auto h = readOk({"-mt", "4"}, true);
  EXPECT_EQ(h->synthesis.threadLimit, 4);
  h = readOk({"-ns"});
  EXPECT_EQ(h->synthesis.threadLimit, platform::logicalProcessorCount());
}

}  // namespace
