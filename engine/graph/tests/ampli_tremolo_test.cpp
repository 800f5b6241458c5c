#include "engine/graph/ampli_tremolo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/synthesis_settings.h"
#include "engine/graph/ampli_factories.h"
#include "engine/graph/tests/ampli_test_support.h"

namespace {

using namespace trv_2_99_115;
using ampli_test::Rig;

class TremoloModel : public ::testing::Test {
 protected:
  void SetUp() override { ampli_test::loadMessages(); }
  trv_test::TempDirectory dir_;
};

SynthesisSettings tremoloSettings(int shape, float frequency, float depth) {
  SynthesisSettings settings;
  settings.tremoloShape = shape;
  settings.tremoloFrequency = frequency;
  settings.tremoloDepth = depth;
  return settings;
}

const Tremolo& model(const Rig& rig) {
  return static_cast<const Tremolo&>(*rig.module->getModel());
}

TEST_F(TremoloModel, SineTableHoldsOnePeriod) {
  SynthesisSettings settings = tremoloSettings(0, 6.0f, 1.0f);
  Rig rig(new_tremolo(nullptr, nullptr, &settings, 0), 16, 44100.0);
  const Tremolo& tremolo = model(rig);
  ASSERT_EQ(tremolo.tableSize, 7350);
  ASSERT_EQ(tremolo.table.size(), 7350u);
  for (int i = 0; i < 7350; i += 7) {
    const long double expected = std::sin(2.0L * 3.14159265358979323846264338327950288L * i / 7350);
    EXPECT_NEAR(tremolo.table[i], static_cast<double>(expected), 1e-7) << i;
  }
}

// Square, saw and triangle tables, each against its closed form.
TEST_F(TremoloModel, OtherShapes) {
  const struct {
    int shape;
    double sampleRate;  // with 1000 Hz: the table size is sampleRate / 1000
    std::vector<float> table;
  } cases[] = {
      {1, 7000.0, {1, 1, 1, -1, -1, -1, -1}},  // odd size: the first (N - 1) / 2 entries are 1
      {1, 8000.0, {1, 1, 1, 1, -1, -1, -1, -1}},
      {2, 8000.0, {-1, -0.75f, -0.5f, -0.25f, 0, 0.25f, 0.5f, 0.75f}},
      {3, 8000.0, {-1, -0.5f, 0, 0.5f, 1, 0.5f, 0, -0.5f}},
      {3, 2000.0, {-1, 1}},
      {3, 1000.0, {-1}},
  };
  for (const auto& c : cases) {
    SynthesisSettings settings = tremoloSettings(c.shape, 1000.0f, 1.0f);
    Rig rig(new_tremolo(nullptr, nullptr, &settings, 0), 16, c.sampleRate);
    const Tremolo& tremolo = model(rig);
    ASSERT_EQ(tremolo.tableSize, static_cast<int>(c.table.size()));
    for (std::size_t i = 0; i < c.table.size(); ++i) {
      EXPECT_NEAR(tremolo.table[i], c.table[i], 1e-6) << "shape " << c.shape << " entry " << i;
    }
  }
  // An odd triangle stays within [-1, 1], rising to its peak and falling back.
  SynthesisSettings settings = tremoloSettings(3, 1000.0f, 1.0f);
  Rig rig(new_tremolo(nullptr, nullptr, &settings, 0), 16, 7000.0);
  const std::vector<float>& t = model(rig).table;
  const float c = 4.0f / 7.0f;
  const float expected[] = {-1, c - 1, 2 * c - 1, 3 * c - 1, 2 * c - 1, c - 1, -1};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(t[i], expected[i], 1e-6) << i;
}

TEST_F(TremoloModel, ConnectionRefusesAnUnusableTable) {
  const struct {
    int shape;
    float frequency;
    const char* text;
  } cases[] = {
      {5, 6.0f, "\n*** ERROR: <ampli-tremolo.badtype>\n"},
      {-1, 6.0f, "\n*** ERROR: <ampli-tremolo.badtype>\n"},
      {0, 2000.0f, "\n*** ERROR: <ampli-tremolo.tablesize 2000 1000>\n"},  // table size 0
      {0, 0.0f, "\n*** ERROR: <ampli-tremolo.tablesize 0 1000>\n"},
      {0, -6.0f, "\n*** ERROR: <ampli-tremolo.tablesize -6 1000>\n"},
      {0, 1e-7f, "\n*** ERROR: <ampli-tremolo.tablesize 1e-07 1000>\n"},  // beyond 2^31 - 1
  };
  for (const auto& c : cases) {
    SynthesisSettings settings = tremoloSettings(c.shape, c.frequency, 1.0f);
    std::unique_ptr<Module> module(new_tremolo(nullptr, nullptr, &settings, 0));
    std::unique_ptr<DataFrame> in = ampli_test::sampleFrame(8, 1000.0);
    EXPECT_EQ(ampli_test::fatalText([&] { module->connect(in.get()); }), c.text);
  }
}

// Without a file the configured depth applies; the phase runs on across frames and wraps at the
// end of the table.
TEST_F(TremoloModel, ConstantDepthAndPhaseAcrossFrames) {
  SynthesisSettings settings = tremoloSettings(0, 6.0f, 0.5f);
  Rig rig(new_tremolo(nullptr, nullptr, &settings, 0), 16, 100.0);
  ASSERT_EQ(model(rig).tableSize, 16);
  const std::vector<float> in = {1.0f, -2.0f, 0.5f, 3.0f, 1.0f, 1.0f, -1.0f, 0.25f, 2.0f, 1.0f};
  int j = 0;
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_EQ(rig.run(in, frame * 0.1), 0);
    const std::vector<float> out = rig.out(10);
    for (int i = 0; i < 10; ++i, ++j) {
      const double w = std::sin(2.0 * M_PI * (j % 16) / 16.0);
      const double expected = in[i] * (w * 0.5 + 1.0);
      EXPECT_NEAR(out[i], expected, 1e-6 * std::fabs(expected) + 1e-7) << "sample " << j;
    }
  }
  EXPECT_EQ(model(rig).phase, 50 % 16);
}

// The lines 0 6 0.5 and 1 6 1: the depth rises from 0.5 to 1 over the first second, then the end
// of the file is announced and the last depth holds.
TEST_F(TremoloModel, DepthFollowsTheFile) {
  const std::string path = dir_.write("trem.txt", "# time frequency depth\n0 6 0.5\n\n1 6 1\n");
  SynthesisSettings settings = tremoloSettings(1, 6.0f, 0.0f);  // square: entries of +-1
  Rig rig(new_tremolo(path.c_str(), nullptr, &settings, 0), 64, 100.0);
  ASSERT_EQ(model(rig).tableSize, 16);
  const std::vector<float> ones(50, 1.0f);
  trv_test::PrintCapture capture;
  int j = 0;
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(rig.run(ones, frame * 0.5), 0);
    const std::vector<float> out = rig.out(50);
    for (int i = 0; i < 50; ++i, ++j) {
      const double w = (j % 16) < 8 ? 1.0 : -1.0;
      const double depth = 0.5 + 0.5 * (j * 0.01);
      EXPECT_NEAR(out[i], w * depth + 1.0, 1e-6) << "sample " << j;
    }
  }
  EXPECT_EQ(capture.take(), "");
  ASSERT_EQ(rig.run(ones, 1.0), 0);
  EXPECT_EQ(capture.take(), "<ampli.endoffile " + path + " 1>");
  const std::vector<float> out = rig.out(50);
  const double held = model(rig).depth;
  EXPECT_NEAR(held, 0.995, 1e-6);
  for (int i = 0; i < 50; ++i, ++j) {
    const double w = (j % 16) < 8 ? 1.0 : -1.0;
    EXPECT_NEAR(out[i], w * held + 1.0, 1e-6) << "sample " << j;
  }
}

TEST_F(TremoloModel, FileErrors) {
  const auto make = [&](const std::string& name, const std::string& text) {
    const std::string path = dir_.write(name, text);
    SynthesisSettings settings = tremoloSettings(0, 6.0f, 1.0f);
    return std::unique_ptr<Module>(new_tremolo(path.c_str(), nullptr, &settings, 0));
  };
  EXPECT_EQ(ampli_test::fatalText([&] { make("empty.txt", "# nothing\n"); }),
            "\n*** ERROR: ampli-tremolo:empty\n");
  // A rate of 0 or less is refused naming the file and the line.
  EXPECT_EQ(ampli_test::fatalText([&] { make("neg.txt", "# rate 0\n0 0 1\n"); }),
            "<general.paramfilerange " + dir_.path() +
                "/neg.txt 2 the tremolo rate in Hz 0 above 0 3.40282e+38>");
  // A line short of a number is named with its file.
  EXPECT_EQ(ampli_test::fatalText([&] { make("short.txt", "0 6\n"); }),
            "<general.paramfileshort " + dir_.path() + "/short.txt 1 0 6>");

  const std::string varying = dir_.write("vary.txt", "0 6 1\n1 7 1\n");
  SynthesisSettings settings = tremoloSettings(0, 6.0f, 1.0f);
  Rig vary(new_tremolo(varying.c_str(), nullptr, &settings, 0), 8, 100.0);
  EXPECT_EQ(ampli_test::fatalText([&] { vary.run({1.0f}, 0.5); }),
            "\n*** ERROR: <ampli-tremolo.varfreq>\n");

  const std::string backwards = dir_.write("back.txt", "0 6 1\n2 6 1\n1 6 1\n");
  Rig back(new_tremolo(backwards.c_str(), nullptr, &settings, 0), 8, 100.0);
  ASSERT_EQ(back.run({1.0f}, 0.5), 0);
  EXPECT_EQ(ampli_test::fatalText([&] { back.run({1.0f}, 2.5); }),
            "<general.badtimeorder " + backwards + ">");
}

TEST_F(TremoloModel, PrintsItsSettings) {
  SynthesisSettings settings = tremoloSettings(3, 5.0f, 0.25f);
  std::unique_ptr<Module> module(new_tremolo(nullptr, nullptr, &settings, 0));
  trv_test::PrintCapture capture;
  module->printInfo();
  const std::string text = capture.take();
  for (const char* fragment :
       {"<ampli-tremolo.moduletype>", "<ampli-tremolo.triangle>", "<ampli-tremolo.frequency",
        ": 5>", "<ampli-tremolo.depth", ": 0.25>"}) {
    EXPECT_NE(text.find(fragment), std::string::npos) << fragment << " in\n" << text;
  }
}

}  // namespace
