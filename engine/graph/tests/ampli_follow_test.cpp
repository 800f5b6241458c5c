#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/core/synthesis_settings.h"
#include "engine/core/trv_error.h"
#include "engine/graph/ampli_factories.h"
#include "engine/graph/ampli_gain.h"
#include "engine/graph/tests/ampli_test_support.h"
#include "engine/graph/tests/graph_test_support.h"

namespace {

using namespace trv_2_99_115;
using ampli_test::Rig;

class Followers : public ::testing::Test {
 protected:
  void SetUp() override { ampli_test::loadMessages(); }
  std::string file(const std::string& name, const std::string& text) {
    return dir_.write(name, text);
  }
  trv_test::TempDirectory dir_;
};

// Each output sample against the value a closed form gives at its time, relative tolerance 1e-6
// (the interpolation fraction is rounded to single precision).
void expectScaled(const std::vector<float>& out, const std::vector<float>& in,
                  const std::vector<double>& factors) {
  ASSERT_EQ(out.size(), factors.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double expected = in[i] * factors[i];
    EXPECT_NEAR(out[i], expected, 1e-6 * std::fabs(expected) + 1e-12) << "sample " << i;
  }
}

TEST_F(Followers, WithoutAFileTheSettingsGainScalesEverySample) {
  const std::vector<float> in = {1.0f, -0.5f, 0.25f, 3.0f};
  for (const float gain : {1.0f, 0.5f}) {
    SynthesisSettings settings;
    settings.ampGain = gain;
    for (auto factory : {new_gainfollow, new_envfollow}) {
      Rig rig(factory(nullptr, nullptr, &settings, 0), 8, 1000.0);
      ASSERT_EQ(rig.run(in, 0.004), 0);
      expectScaled(rig.out(4), in, std::vector<double>(4, gain));
    }
  }
}

// Sample k (1 to n) of a frame between the previous frame's time a and its own time b is taken at
// a + k (b - a) / (n + 1); the first frame starts from the input's start position. A gain file
// whose gain equals the time shows the times.
TEST_F(Followers, GainFileIsAppliedAtTheSampleTimes) {
  const std::string ramp = file("ramp.txt", "0 0\n10 10\n");
  P_handle handle;
  InputPositionRecord position;
  position.start = 1000;
  handle.inputPosition[0] = &position;
  for (auto factory : {new_gainfollow, new_envfollow}) {
    Rig rig(factory(ramp.c_str(), &handle, nullptr, 0), 8, 1000.0);
    const std::vector<float> ones(4, 1.0f);
    ASSERT_EQ(rig.run(ones, 2.0), 0);  // from 1.0 s to 2.0 s
    expectScaled(rig.out(4), ones, {1.2, 1.4, 1.6, 1.8});
    ASSERT_EQ(rig.run({1.0f}, 2.6), 0);
    expectScaled(rig.out(1), {1.0f}, {2.3});
    EXPECT_EQ(rig.module->prevTime, 2.6);
  }
}

TEST_F(Followers, GainInterpolatesThenHoldsItsLastValue) {
  const std::string path = file("gain.txt", "0 1\n1 0.5\n");
  Rig rig(new_gainfollow(path.c_str(), nullptr, nullptr, 0), 16, 1000.0);
  const std::vector<float> in = {1.0f, 2.0f, -1.0f, 0.5f, 4.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<double> gains;
  for (int k = 1; k <= 9; ++k) gains.push_back(1.0 - 0.5 * (0.05 * k));
  ASSERT_EQ(rig.run(in, 0.5), 0);
  expectScaled(rig.out(9), in, gains);
  gains.clear();
  for (int k = 1; k <= 9; ++k) gains.push_back(1.0 - 0.5 * (0.5 + 0.05 * k));
  ASSERT_EQ(rig.run(in, 1.0), 0);
  expectScaled(rig.out(9), in, gains);
  // Past the last entry the gain stays at its value of 0.95 s, just above 0.5.
  ASSERT_EQ(rig.run(in, 1.5), 0);
  expectScaled(rig.out(9), in, std::vector<double>(9, 0.525));
  EXPECT_TRUE(rig.module->getModel()->atEnd);
}

TEST_F(Followers, FirstEntryHoldsBeforeItsTime) {
  const std::string path = file("late.txt", "2 0.25\n3 0.75\n");
  for (auto factory : {new_gainfollow, new_envfollow}) {
    Rig rig(factory(path.c_str(), nullptr, nullptr, 0), 8, 1000.0);
    const std::vector<float> ones(3, 1.0f);
    ASSERT_EQ(rig.run(ones, 2.0), 0);  // 0.5, 1.0, 1.5 s
    expectScaled(rig.out(3), ones, {0.25, 0.25, 0.25});
    ASSERT_EQ(rig.run(ones, 3.0), 0);  // 2.25, 2.5, 2.75 s
    expectScaled(rig.out(3), ones, {0.375, 0.5, 0.625});
  }
}

// A frame earlier than the previous one reads the file again from its start, and the entries
// apply again even after the end of the file had been reached.
TEST_F(Followers, TimeGoingBackRewindsTheFile) {
  const std::string path = file("gain.txt", "0 1\n1 0.5\n");
  for (auto factory : {new_gainfollow, new_envfollow}) {
    Rig rig(factory(path.c_str(), nullptr, nullptr, 0), 8, 1000.0);
    const std::vector<float> ones(3, 1.0f);
    ASSERT_EQ(rig.run(ones, 1.6), 0);  // 0.4, 0.8, 1.2 s: the end is passed
    EXPECT_TRUE(rig.module->getModel()->atEnd);
    ASSERT_EQ(rig.run({1.0f}, 0.1), 0);  // back to 0.85 s
    EXPECT_FALSE(rig.module->getModel()->atEnd);
    expectScaled(rig.out(1), {1.0f}, {1.0 - 0.5 * 0.85});
    ASSERT_EQ(rig.run(ones, 0.5), 0);  // 0.2, 0.3, 0.4 s
    expectScaled(rig.out(3), ones, {0.9, 0.85, 0.8});
  }
}

TEST_F(Followers, EnvelopeFollowerAppliesItsInterpolatedFactor) {
  const std::string path = file("env.txt", "0 2\n1 4\n");
  Rig rig(new_envfollow(path.c_str(), nullptr, nullptr, 0), 8, 1000.0);
  const std::vector<float> in = {1.0f, -1.0f, 0.5f};
  ASSERT_EQ(rig.run(in, 0.4), 0);
  expectScaled(rig.out(3), in, {2.2, 2.4, 2.6});
}

// An entry that is not two numbers read whole is refused naming the file, the line and the word
// (a decimal comma, letters after the digits, a word that is no number, a word too long for a
// number), as is a time without its value; none is read up to the part that reads.
TEST_F(Followers, MalformedEntryIsRefusedNamingTheLine) {
  const struct {
    std::string text;
    std::string says;  // after the file's name
  } cases[] = {
      {"0 1\n0.5 abc\n1 0.5\n", " 2 abc>"},
      {"0 1\n1,5 2\n", " 2 1,5>"},
      {"0 1\n\n1 0.5x\n", " 3 0.5x>"},
      {"0 1\n1 +0.5\n2 1e\n", " 3 1e>"},
      {"0 " + std::string(100, '1') + "x\n", " 1 " + std::string(100, '1') + "x>"},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string path = file("bad" + std::to_string(index++) + ".txt", c.text);
    for (auto factory : {new_gainfollow, new_envfollow}) {
      graph_test::runWithWatchdog(std::chrono::seconds(20), [&] {
        SynthesisSettings settings;
        settings.ampGain = 1.0f;
        const std::string text = ampli_test::fatalText([&] {
          Rig rig(factory(path.c_str(), nullptr, &settings, 0), 8, 1000.0);
          const std::vector<float> in(3, 2.0f);
          rig.run(in, 2.0);
          rig.run(in, 4.0);
        });
        EXPECT_EQ(text, "<ampli.badentry " + path + c.says) << c.text;
      });
    }
  }
  const std::string path = file("novalue.txt", "0 1\n0.5");
  const std::string text = ampli_test::fatalText([&] {
    Rig rig(new_gainfollow(path.c_str(), nullptr, nullptr, 0), 8, 1000.0);
    rig.run(std::vector<float>(3, 2.0f), 4.0);
  });
  EXPECT_EQ(text, "<ampli.novalue " + path + " 2 0.5>");
  // A zero byte makes no text.
  const std::string zero = file("zero.txt", std::string("0 1\n1 0.\0"
                                                        "5\n",
                                                        11));
  EXPECT_EQ(ampli_test::fatalText([&] {
              Rig rig(new_envfollow(zero.c_str(), nullptr, nullptr, 0), 8, 1000.0);
              rig.run(std::vector<float>(3, 2.0f), 4.0);
            }),
            "<general.paramfilezero " + zero + " 2>");
}

TEST_F(Followers, FileErrors) {
  const std::string empty = file("empty.txt", " \n\n");
  try {
    std::unique_ptr<Module> module(new_gainfollow(empty.c_str(), nullptr, nullptr, 0));
    FAIL() << "no error";
  } catch (const ParameterFileError& error) {
    EXPECT_EQ(error.getType(), eParameterFile);
    EXPECT_EQ(error.getCode(), -1);
    const std::string what = error.what();
    EXPECT_NE(what.find("ampli-gain:empty"), std::string::npos) << what;
  }
  EXPECT_EQ(ampli_test::fatalText([&] { new_envfollow(empty.c_str(), nullptr, nullptr, 0); }),
            "\n*** ERROR: <ampli-envelop.empty " + empty + ">\n");

  const std::string backwards = file("backwards.txt", "0 1\n2 0.5\n1 0.25\n");
  Rig rig(new_gainfollow(backwards.c_str(), nullptr, nullptr, 0), 8, 1000.0);
  ASSERT_EQ(rig.run({1.0f}, 2.0), 0);  // 1.0 s
  try {
    rig.run({1.0f}, 6.0);  // 4.0 s: passes the entry at 2 s and meets the one at 1 s
    FAIL() << "no error";
  } catch (const ParameterFileError& error) {
    const std::string what = error.what();
    EXPECT_NE(what.find("<general.badtimeorder " + backwards + ">"), std::string::npos) << what;
  }

  EXPECT_NE(ampli_test::fatalText([&] {
              new_gainfollow((dir_.path() + "/missing.txt").c_str(), nullptr, nullptr, 0);
            }).find("util.bpopenerror"),
            std::string::npos);
}

TEST_F(Followers, GainPrintsItsFileOrItsGain) {
  const std::string path = file("gain.txt", "0 1\n");
  std::unique_ptr<Module> withFile(new_gainfollow(path.c_str(), nullptr, nullptr, 0));
  trv_test::PrintCapture capture;
  withFile->printInfo();
  const std::string text = capture.take();
  EXPECT_NE(text.find("<ampli.paramfile " + path + ">"), std::string::npos) << text;
  EXPECT_EQ(text.find("ampli-gain.gain"), std::string::npos) << text;
}

}  // namespace
