// The source-filter set-up: its command lines and slot numbers word by word, its start-up error
// and the filter-side setters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/setup/source_filter_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/tests/api_test_support.h"
#include "engine/core/p_handle.h"

namespace {

using namespace trv_2_99_115;
using SourceFilterWords = std::vector<std::string>;

// These 17 words are the same for each row. The list stops at -Afft because the word after it
// depends on the source record, so the tail has to supply it.
const SourceFilterWords kSourceFilterHead = {
    "trv", "-quiet", "-Z",    "-nmt", "-Imem",   "-imem",     "-Pn",      "-pn",  "-numC",
    "2",   "-M1024", "-m512", "-Np1", "-R44100", "-oversamp", "4.000000", "-Afft"};

// The tail is added to a copy, so the shared head stays unchanged for the next row.
SourceFilterWords sourceFilterWordsWith(const SourceFilterWords& tail) {
  SourceFilterWords w = kSourceFilterHead;
  w.insert(w.end(), tail.begin(), tail.end());
  return w;
}

TEST(SourceFilterSetup, WordListsAndSlotsAreExact) {
  // The first member chooses the kind of envelope: false uses the LPC order at the end, true uses
  // the two numbers in between.
  const EnvelopeParams lpc{false, 0.0, 0.0, 30};
  const EnvelopeParams tenv{true, 300.0, 0.5, 0};
  const SourceRescalingParams sourceTenv{true, 250.0, 0.25, 0, 1.5, 0.5, false};
  const SourceRescalingParams sourceLpc{false, 0.0, 0.0, 20, 1.0, 1.0, true};
  struct Case {
    const char* what;
    const SourceRescalingParams* source;
    const EnvelopeParams* envelope;
    FilterFeatureSelectorE selector;
    SourceFilterWords tail;
    int slots;
  };
  // In a placeholder word the part before "::" belongs to the source and the part after it to the
  // filter. With a source, slot 0 is the source's envelope value, 1 the filter's, 2 and 3 the
  // filter's scaling and 4 and 5 the source's. The third row shows that numbers follow the side
  // and not the word order: "::@1@" comes before "@0@". Without a source the filter's slots start
  // at 0.
  const Case cases[] = {
      {"no source, LPC filter",
       nullptr,
       &lpc,
       static_cast<FilterFeatureSelectorE>(2),
       {"-alpc", "-lpcorder", "::@0@", "-Gmul", "-envscal", "::@1@,@2@", "--"},
       3},
      {"true envelopes on both sides",
       &sourceTenv,
       &tenv,
       eFilterAmul,
       {"1t,0.250000", "-atenv", "1,0.500000", "-envf0max", "@0@::@1@", "-Gamul", "-envscal",
        "@4@,@5@::@2@,@3@", "--"},
       6},
      {"LPC source, true-envelope filter",
       &sourceLpc,
       &tenv,
       eFilterPmul,
       {"-atenv", "1,0.500000", "-envf0max", "::@1@", "-lpcorder", "@0@", "-Gpmul", "-envscal",
        "@4@,@5@::@2@,@3@", "--"},
       6},
      {"true-envelope source, LPC filter",
       &sourceTenv,
       &lpc,
       static_cast<FilterFeatureSelectorE>(5),
       {"1t,0.250000", "-alpc", "-envf0max", "@0@", "-lpcorder", "::@1@", "-Gmul", "-envscal",
        "@4@,@5@::@2@,@3@", "--"},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SourceFilterPlan p =
        sourceFilterPlan(2, 1024, 512, 1, 44100, 4.0, c.selector, c.source, *c.envelope);
    EXPECT_EQ(p.args.words(), sourceFilterWordsWith(c.tail));
    EXPECT_EQ(p.args.slotCounter, c.slots);
  }
  // The sizes are the 17 head words plus tails of 7, 9 and 10.
  EXPECT_EQ(sourceFilterPlan(2, 1024, 512, 1, 44100, 4.0, eFilterMul, nullptr, lpc).args.size(),
            24);
  EXPECT_EQ(
      sourceFilterPlan(2, 1024, 512, 1, 44100, 4.0, eFilterMul, &sourceTenv, tenv).args.size(), 26);
  EXPECT_EQ(sourceFilterPlan(2, 1024, 512, 1, 44100, 4.0, eFilterMul, &sourceLpc, tenv).args.size(),
            27);
}

TEST(SourceFilterSetup, StartFailureOrInitialValuesAndFilterSetters) {
  api_test::loadMessages();
  const EnvelopeParams lpc{false, 0.0, 0.0, 30};
  TRV_handleS* h = init_source_filter(1, 1024, 1024, 0, 44100, 4.0, eFilterMul, nullptr, lpc,
                                      nullptr, 1024, false);
  if (h == nullptr) {
    // The filter's envelope analysis is not in every build: the start says why.
    EXPECT_NE(errorMessageText(), "");
  } else {
    const auto& v = h->mMainHandle->rtParams;
    // The size must be certain before the elements are read. Slot 0 starts with the filter's order
    // of 30, and the two scaling slots with the neutral 1.0.
    ASSERT_GE(v.size(), 3u);
    EXPECT_EQ(v[0], 30.0);
    EXPECT_EQ(v[1], 1.0);
    EXPECT_EQ(v[2], 1.0);
    deinit(h);
  }
  // The C entry point reports a missing envelope record by returning null and leaving a message,
  // and does not let an exception reach the caller.
  EXPECT_EQ(
      trv_init_source_filter(1, 1024, 1024, 1, 44100, 4.0, 2, nullptr, nullptr, nullptr, 1024, 0),
      nullptr);
  EXPECT_NE(errorMessageText().find("envelope record"), std::string::npos);

  // The setters write the filter's slots only, on any streaming handle.
  P_handle* e = api_test::startEngine(api_test::passThroughWords(1));
  // A plain pass-through engine is used so that this part also runs where the set-up above could
  // not start. The slot numbers are then assigned by hand.
  ASSERT_NE(e, nullptr);
  TRV_handleS* s = new TRV_handleS(e, 1);
  // Six values cover the highest slot used below, 5. Starting from zero makes each write visible.
  e->rtParams.resize(6, 0.0);
  s->mEnvScaleSlot1 = 4;
  s->mEnvScaleSlot2 = 5;
  s->mMAEnvF0MaxSlot = 1;
  s->mMAEnvScaleSlot1 = 2;
  s->mMAEnvScaleSlot2 = 3;
  set_filter_env_rescale(s, 2.0, 0.5);
  set_tenv_filter_f0max(s, 350.0);
  set_lpc_filter_order(s, 12);  // no LPC slot on this handle: nothing changes
  trv_set_filter_env_rescale(nullptr, 1.0, 1.0);
  // Only slots 1 to 3 may change. Slots 4 and 5 belong to the source's scaling and must still be
  // 0, and the order 12 must not appear anywhere.
  EXPECT_EQ(std::vector<double>(e->rtParams.begin(), e->rtParams.end()),
            (std::vector<double>{0.0, 350.0, 2.0, 0.5, 0.0, 0.0}));
  deinit(s);
}

}  // namespace
