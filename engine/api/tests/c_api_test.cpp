// The C interface: null handles and arrays, errors as texts, a C host streaming through a
// handle, and every name resolving in the delivered library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/api/stream/stream_api.h"
#include "engine/api/tests/api_test_support.h"
#include "engine/api/trv_c_api.h"
#include "engine/core/p_handle.h"

// Drives the C entry points from both languages: callers compiled as C run the null-handle sweep
// and the streaming, while the tests build handles, provoke failures and check results. A handle
// is made here by wrapping an engine from the test support. A failing call shows in its return
// value, where it has one, and leaves a text that trv_getErrorMessage fetches, so a text must be
// read before another failure replaces it. The last test calls through dlopen and dlsym instead of
// the linked functions.
extern "C" int trv_c_caller_null_handle_failures(void);
extern "C" int trv_c_caller_stream(void* handle, const float* in, int frames, int block, float* out,
                                   int capacity);

namespace {

using namespace trv_2_99_115;

// Gives null when the engine does not start, so the tests assert on the result before going on.
TRV_handleS* cHandle(const api_test::Words& words) {
  P_handle* engine = api_test::startEngine(words);
  return engine != nullptr ? new TRV_handleS(engine, eKindTransform) : nullptr;
}

TEST(CInterface, EveryEntryRefusesANullHandleWithAText) {
  setErrorMessage("");
  EXPECT_EQ(trv_c_caller_null_handle_failures(), 0);
  char text[128];
  // The C caller has already fetched the message once, so this second fetch also shows that
  // reading does not clear it.
  ASSERT_EQ(trv_getErrorMessage(text, sizeof text), 1);
  EXPECT_NE(std::string(text).find("null"), std::string::npos) << text;
  // The filler reveals any write by the refused calls below: the first character must still be x
  // afterwards.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(trv_getErrorMessage(text, 0), 0);
  EXPECT_EQ(trv_getErrorMessage(text, -3), 0);
  EXPECT_EQ(trv_getErrorMessage(nullptr, 10), 0);
  EXPECT_EQ(text[0], 'x');
}

TEST(CInterface, ACHostGetsWhatTheCppHostGets) {
  const std::vector<float> input = api_test::sineFrames(20000, 1);
  P_handle* reference = api_test::startEngine(api_test::resamplerWords(1));
  ASSERT_NE(reference, nullptr);
  const std::vector<float> expected =
      api_test::streamThrough(reference, input, 1, [] { return 500; });
  shutdown(reference);
  TRV_handleS* h = cHandle(api_test::resamplerWords(1));
  ASSERT_NE(h, nullptr);
  // Must exceed the expected output: once the capacity is used up, the C caller asks for 0 frames
  // and stops early with a short count.
  std::vector<float> out(40000);
  const int got = trv_c_caller_stream(h, input.data(), 20000, 300, out.data(), 40000);
  // Has to stop the test on a mismatch, because a got of -1 would turn into a huge size in the
  // resize below.
  ASSERT_EQ(got, static_cast<int>(expected.size()));
  out.resize(static_cast<std::size_t>(got));
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(trv_getOutput_f(h, nullptr, 10), -1);  // a null array is refused
  // Asking for 0 frames is not a failure, even with a null array.
  EXPECT_EQ(trv_getOutput_f(h, nullptr, 0), 0);
  trv_deinit(h);
}

TEST(CInterface, FailuresOfTheCppFormsBecomeTextsAndFailureValues) {
  TRV_handleS* h = cHandle(api_test::passThroughWords(1));
  ASSERT_NE(h, nullptr);
  h->mFrontEnd = cHandle(api_test::resamplerWords(1));
  ASSERT_NE(h->mFrontEnd, nullptr);
  float block[2048] = {};
  ASSERT_GE(trv_process_f(h, block, 2048), 0);
  // Cleared only after a block has gone through, so that processing succeeds and the rate query is
  // what fails.
  h->mMainHandle->soundOutput.outputSampleRate = 0.0;  // no rate information
  EXPECT_EQ(trv_getRequiredSampleFrames(h, 0), -1);
  char text[256];
  trv_getErrorMessage(text, sizeof text);
  EXPECT_NE(std::string(text).find("getRequiredFrames no sample rate info in resampler"),
            std::string::npos)
      << text;
  // Serves as both times and values; the times fall from 1.0 to 0.5, so the second point is the
  // one refused.
  const double x[2] = {1.0, 0.5};
  // Failure is 0 for this entry, not -1.
  EXPECT_EQ(trv_setBPFEntries(h, 3, 0, 2, x, x), 0);
  trv_getErrorMessage(text, sizeof text);
  // A time before the point before it, refused in the caller's terms.
  EXPECT_EQ(
      std::string(text).rfind("trv_setBPFEntries: the break point at x=0.500000 comes before", 0),
      0u)
      << text;
  // Returns nothing, so the text is the only sign that -2 was refused.
  trv_setMBpF0(h, -2, 1, x, x);
  trv_getErrorMessage(text, sizeof text);
  EXPECT_NE(std::string(text).find("stream id"), std::string::npos) << text;
  EXPECT_EQ(trv_getBPFSize(h, 3), 1);
  EXPECT_EQ(trv_getBPFSize(h, 9), -1);
  trv_deinit(h);
}

TEST(CInterface, EveryNameResolvesInTheDeliveredLibrary) {
  const std::string path = std::string(TRV_ENGINE_LIBRARY_DIR) + "/libtrvk_float.so";
  // RTLD_NOW resolves the library's undefined symbols at once, so a missing one fails here and not
  // at a later call.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : {"trv_getErrorMessage", "trv_process_f",
                           "trv_process",         "trv_process2_f",
                           "trv_process2",        "trv_process_frame_f",
                           "trv_process_frame",   "trv_finish",
                           "trv_getOutput_f",     "trv_getOutput",
                           "trv_getOBufSize",     "trv_getDelay",
                           "trv_getMaxDelay",     "trv_getRequiredSampleFrames",
                           "trv_getFFTSize",      "trv_getWindowSize",
                           "trv_reset",           "trv_deinit",
                           "trv_set_transpose",   "trv_set_stretch",
                           "trv_set_glottis_Rd",  "trv_setquiet",
                           "trv_getBPFSize",      "trv_getBPFEntries",
                           "trv_setBPFEntries",   "trv_set_env_warp_array",
                           "trv_setMBpF0"}) {
    // Carries on after a miss, so one run lists every unresolved name.
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
  // The library's own error text, reached through the library.
  auto deinitFn = reinterpret_cast<void (*)(void*)>(dlsym(lib, "trv_deinit"));
  // dlsym yields an untyped pointer, so the compiler cannot check these signatures against the
  // header; they must be kept in step by hand.
  auto processFn = reinterpret_cast<int (*)(void*, const float*, int)>(dlsym(lib, "trv_process_f"));
  auto errorFn = reinterpret_cast<int (*)(char*, int)>(dlsym(lib, "trv_getErrorMessage"));
  ASSERT_TRUE(deinitFn != nullptr && processFn != nullptr && errorFn != nullptr);
  deinitFn(nullptr);
  EXPECT_EQ(processFn(nullptr, nullptr, 1), -1);
  char text[64];
  EXPECT_EQ(errorFn(text, sizeof text), 1);
  EXPECT_STREQ(text, "trv_process_f: the handle is null\n");
  // The library stays loaded: what its static objects hold is still reachable at exit.
}

}  // namespace
