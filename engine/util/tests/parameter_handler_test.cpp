/*
 * Exercises ParameterHandler by setting mParamString, calling init and reading the result back
 * through getValue. A string can become a decimal constant, a numbered slot of a real-time vector,
 * or breakpoints read from a text, binary or SDIF file, and the tests pin which spelling leads to
 * which source. The fixture shares one vector and one temporary directory named by TRVPARAMS, so a
 * file must be written before the handler that reads it is made. Refusals either throw
 * ParameterError or ParameterFileError, or end the run with a message that fatalText captures.
 */
#include "engine/util/parameter_handler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/driver/tests/registered_signatures.h"
#include "engine/util/tests/handler_messages.h"
#include "engine/util/tests/sdif_bytes.h"
#include "engine/util/tests/test_support.h"

namespace {

using trv_2_99_115::KernelExit;
using trv_2_99_115::ParameterError;
using trv_2_99_115::ParameterFileError;
using trv_2_99_115::ParameterHandler;
using util_test::ScopedEnv;
using util_test::TempDir;
using RtVector = kelvo::KelvoVectorDC<double>;

// Packs the points as raw native floats, time then value, with no header: 8 bytes a point. This
// carries NaN, infinity and neighbouring floats into a file unchanged, with no decimal text in
// between.
std::string binaryPoints(const std::vector<std::pair<float, float>>& points) {
  std::string bytes;
  for (const auto& [x, y] : points) {
    bytes.append(reinterpret_cast<const char*>(&x), sizeof x);
    bytes.append(reinterpret_cast<const char*>(&y), sizeof y);
  }
  return bytes;
}

class ParameterHandlerTest : public ::testing::Test {
 protected:
  // Tests compare the wording of errors, such as "not a number <", so the messages are loaded
  // before each one.
  void SetUp() override { util_test::loadHandlerMessages(); }

  // A handler initialised from `text` against the fixture's real-time vector.
  ParameterHandler made(const std::string& text, int channel = 0, float defaultValue = 0.0f) {
    ParameterHandler handler;
    handler.mParamString = text;
    // A refused string leaves through this call, by exception or fatal exit, before the return.
    // Tests that inspect a handler after a refusal therefore build it themselves.
    handler.init(rt_, channel, defaultValue);
    return handler;
  }

  // Must stay declared before params_, whose initialiser calls dir_.path(), because members are
  // built in declaration order.
  TempDir dir_;
  // Parameter files are searched in the test's own directory.
  ScopedEnv params_{"TRVPARAMS", dir_.path()};
  // Empty at the start of each test, since gtest builds a new fixture object per test. Checks of
  // its size rely on this.
  RtVector rt_;
};

// ---- Constants ----------------------------------------------------------------------------------

TEST_F(ParameterHandlerTest, ConstantsAreWholeDecimalNumbers) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"0.5", 0.5f},   {"1e-3", 0.001f}, {"+2", 2.0f}, {"-7.25", -7.25f},
      {"1E2", 100.0f}, {".5", 0.5f},     {"3.", 3.0f}, {"0.1", static_cast<float>(0.1)},
  };
  for (const auto& c : cases) {
    ParameterHandler handler = made(c.text);
    EXPECT_TRUE(handler.isValid()) << c.text;
    EXPECT_EQ(handler.getValue(0.0, rt_), c.value) << c.text;
    // A constant ignores the time, so 0 and 1e6 must give exactly the same float.
    EXPECT_EQ(handler.getValue(1e6, rt_), c.value) << c.text;
    // -1 means that the handler has no slot; 0 would be a valid one.
    EXPECT_EQ(handler.rtSlot(), -1);
  }
  EXPECT_EQ(rt_.size(), 0) << "constants leave the real-time vector alone";
}

TEST_F(ParameterHandlerTest, PartlyNumericAndOutOfRangeConstantsAreRefused) {
  // These texts use only characters a decimal number may contain, so they are refused as numbers
  // and not looked up as files. The two with 39 are well formed but exceed the largest float,
  // about 3.4e38.
  for (const char* text : {"1-2", "-", "e", "1e", "+-1", "1..2", ".", "1e39", "-1e39", "2e+"}) {
    ParameterHandler handler;
    handler.mParamString = text;
    // A number written whole beyond a float's range is said to be one.
    const bool beyond = std::string(text).find("39") != std::string::npos;
    try {
      handler.init(rt_, 0, 1.0f);
      ADD_FAILURE() << text << " was accepted";
    } catch (const ParameterError& error) {
      if (beyond) {
        EXPECT_NE(std::strstr(error.what(), "paramfloatrange"), nullptr) << error.what();
      } else {
        EXPECT_NE(std::strstr(error.what(), (std::string("not a number <") + text + ">").c_str()),
                  nullptr)
            << error.what();
      }
    }
    EXPECT_FALSE(handler.isValid()) << text;
  }
}

TEST_F(ParameterHandlerTest, NonFiniteAndHexadecimalSpellingsAreNotNumbers) {
  // Outside the characters of a decimal number these name files, which do not exist here.
  for (const char* text : {"nan", "inf", "-inf", "0x10", "0X1p3"}) {
    // The channel given to made, 2 here, comes back in the message as the stream number.
    const std::string message = util_test::fatalText([&] { made(text, 2); });
    EXPECT_NE(message.find(std::string("cannot read <") + text + "> stream <2>"), std::string::npos)
        << message;
  }
}

// ---- Real-time slots ---------------------------------------------------------------------------

TEST_F(ParameterHandlerTest, SlotsGrowTheRealTimeVectorWithNaN) {
  // Slot 3 needs indices 0 to 3, so the empty vector grows to four entries. The skipped ones
  // become NaN and slot 3 starts with the default, 0.25.
  ParameterHandler three = made("@3@", 0, 0.25f);
  EXPECT_TRUE(three.isValid());
  EXPECT_EQ(three.rtSlot(), 3);
  ASSERT_EQ(rt_.size(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(rt_[i])) << i;
  EXPECT_EQ(rt_[3], 0.25);

  // Slot 1 already exists, so the size stays 4. Its NaN is replaced by this handler's default and
  // slot 3 keeps its value.
  ParameterHandler one = made("@1@", 0, 7.0f);
  ASSERT_EQ(rt_.size(), 4);
  EXPECT_EQ(rt_[1], 7.0);
  EXPECT_EQ(rt_[3], 0.25);

  // Lookups read the values they are given, at any time.
  rt_[3] = 0.75;
  EXPECT_EQ(three.getValue(12.0, rt_), 0.75f);
  EXPECT_EQ(one.getValue(-1.0, rt_), 7.0f);
  // Values that do not reach the slot give the handler's default.
  const RtVector shortValues;
  EXPECT_EQ(three.getValue(0.0, shortValues), 0.25f);
  EXPECT_EQ(three.getValue(0.0, nullptr, 0), 0.25f);
}

TEST_F(ParameterHandlerTest, SlotSpellingsAndTheHandlesVectorType) {
  // Blanks and leading zeros are accepted, and a second number after a blank is ignored, so "@1
  // 2@" is slot 1. With no digits after the first at sign the slot is 0: "@@5@" does not give 5,
  // and a lone "@" counts as a slot too.
  const struct {
    const char* text;
    int slot;
  } cases[] = {{"@7@", 7},   {"@ 7 @", 7}, {"@@", 0}, {"@007@", 7},
               {"@1 2@", 1}, {"@@5@", 0},  {"@", 0}};
  for (const auto& c : cases) {
    std::vector<double> handleSlots;  // the engine handle keeps its slots in a std::vector
    ParameterHandler handler;
    handler.mParamString = c.text;
    EXPECT_TRUE(handler.init(handleSlots, 0, 2.0f)) << c.text;
    EXPECT_EQ(handler.rtSlot(), c.slot) << c.text;
    // ASSERT and not EXPECT, because the next lines index the vector at this slot.
    ASSERT_EQ(handleSlots.size(), static_cast<size_t>(c.slot + 1)) << c.text;
    EXPECT_EQ(handleSlots[c.slot], 2.0) << c.text;
    handleSlots[c.slot] = -3.5;
    EXPECT_EQ(handler.getValue(0.0, handleSlots), -3.5f) << c.text;
  }
}

TEST_F(ParameterHandlerTest, SlotNumbersAreBounded) {
  // 4095 is the last slot allowed, which makes the vector 4096 entries long.
  ParameterHandler last = made("@4095@", 0, 1.0f);
  EXPECT_EQ(last.rtSlot(), ParameterHandler::kMaxRtSlot);
  EXPECT_EQ(rt_.size(), ParameterHandler::kMaxRtSlot + 1);

  // The first is one past the limit, the second is too large for a 64-bit integer, and the third
  // is 2^31, one more than a 32-bit int holds. None may wrap round to a small, valid slot.
  for (const char* text : {"@4096@", "@99999999999999999999999@", "@ 2147483648 @"}) {
    RtVector slots;
    ParameterHandler handler;
    handler.mParamString = text;
    try {
      handler.init(slots, 0, 1.0f);
      ADD_FAILURE() << text << " was accepted";
    } catch (const ParameterError& error) {
      EXPECT_NE(
          std::strstr(error.what(), (std::string("slot of <") + text + "> beyond <4095>").c_str()),
          nullptr)
          << error.what();
    }
    EXPECT_FALSE(handler.isValid());
    EXPECT_EQ(slots.size(), 0) << "a refused slot leaves the vector as it was";
  }
}

TEST_F(ParameterHandlerTest, NearSlotSpellingsAreFileNames) {
  // A slot needs an at sign at both ends and no letter or minus sign between them. Each of these
  // breaks one of those conditions and is looked up as a file.
  for (const char* text : {"@3", "3@", "@3x@", "@-3@", "x@3@"}) {
    const std::string message = util_test::fatalText([&] { made(text, 1); });
    EXPECT_NE(message.find(std::string("cannot read <") + text + ">"), std::string::npos)
        << message;
  }
  // The failed file lookups must not have grown the vector.
  EXPECT_EQ(rt_.size(), 0);
}

// ---- Files --------------------------------------------------------------------------------------

TEST_F(ParameterHandlerTest, TextFileLookupsInterpolateAndHoldTheEnds) {
  // The comment line and the blank line are skipped, so five lines give three points.
  dir_.write("ramp.txt", "# time value\n0 0\n1 10\n\n2 20\n");
  ParameterHandler handler = made("ramp.txt");
  ASSERT_TRUE(handler.isValid());
  EXPECT_EQ(handler.numBreakPoints(), 3);
  // Between points the value is linear: 1.75 lies three quarters of the way from 10 to 20, giving
  // 17.5. Outside them the nearest end holds, so -1 gives 0 and 3 gives 20. NaN is expected to
  // give 0, which is the first point's value here.
  const struct {
    double time;
    float value;
  } lookups[] = {{-1.0, 0.0f},  {0.0, 0.0f},          {0.5, 5.0f},  {1.0, 10.0f}, {1.5, 15.0f},
                 {1.75, 17.5f}, {2.0, 20.0f},         {3.0, 20.0f}, {1.5, 15.0f}, {0.5, 5.0f},
                 {0.25, 2.5f},  {std::nan(""), 0.0f}, {1.25, 12.5f}};
  // Times go forward, then back (the cursor restarts), then NaN, then forward again.
  for (const auto& l : lookups) {
    EXPECT_FLOAT_EQ(handler.getValue(l.time, rt_), l.value) << l.time;
  }
}

TEST_F(ParameterHandlerTest, LookupsMatchPlainInterpolationOverManyPoints) {
  std::string text;
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < 200; ++i) {
    // The remainder applies to i * i and is at most 4, less than the step of 10, so the spacing is
    // uneven but times still increase: i = 3 gives 0.32 and i = 4 gives 0.42.
    const float x = 0.01f * static_cast<float>(i * i % 7 + 10 * i);
    const float y = std::sin(0.1f * static_cast<float>(i));
    points.emplace_back(x, y);
  }
  dir_.write("many.bin", binaryPoints(points));
  ParameterHandler handler = made("many.bin");
  ASSERT_EQ(handler.numBreakPoints(), 200);
  // Times run from about -0.097 to 20.99, beyond both ends of the points, which span 0 to 19.92.
  // The offset of 0.0031 keeps them off the points themselves.
  for (int k = -10; k < 2100; k += 3) {
    const double t = 0.01 * k + 0.0031;
    // The reference value starts as the last point's, which stands when the scan below finds no
    // later point.
    long double expected = points.back().second;
    if (t < points.front().first) {
      expected = points.front().second;
    } else {
      // A plain scan from the start in long double, with no state kept between lookups, so it
      // cannot share a cursor error with the handler.
      for (size_t i = 1; i < points.size(); ++i) {
        if (t < points[i].first) {
          const long double x0 = points[i - 1].first;
          const long double x1 = points[i].first;
          expected = (points[i - 1].second * (x1 - t) + points[i].second * (t - x0)) / (x1 - x0);
          break;
        }
      }
    }
    EXPECT_NEAR(handler.getValue(t, rt_), static_cast<double>(expected), 1e-6) << t;
  }
}

TEST_F(ParameterHandlerTest, PointsCloserThanTheFloatEpsilonGiveTheLaterValue) {
  const float next = std::nextafter(1.0f, 2.0f);  // 1 + 2^-23
  dir_.write("close.bin", binaryPoints({{0.0f, 0.0f}, {1.0f, 4.0f}, {next, 8.0f}, {3.0f, 8.0f}}));
  ParameterHandler handler = made("close.bin");
  // The time is halfway between the two close points, where interpolation would give 6; the later
  // point's 8 is expected instead. It has to be a double, since 1 + 2^-24 rounds to 1 as a float.
  EXPECT_EQ(handler.getValue(1.0 + std::ldexp(1.0, -24), rt_), 8.0f);
  EXPECT_EQ(handler.getValue(0.5, rt_), 2.0f);  // a wide gap interpolates
}

TEST_F(ParameterHandlerTest, TimesMustNotDecrease) {
  // Going from 2 back to 1 is refused, while the repeated time 1 in jump.txt is allowed and makes
  // a step from 2 to 5. Before the step the first segment applies, so 0.5 gives 1.5.
  dir_.write("back.txt", "0 1\n2 2\n1 3\n");
  dir_.write("jump.txt", "0 1\n1 2\n1 5\n2 5\n");
  try {
    made("back.txt");
    ADD_FAILURE() << "decreasing times were accepted";
  } catch (const ParameterFileError& error) {
    EXPECT_EQ(error.getType(), trv_2_99_115::eParameterFile);
    EXPECT_EQ(error.getCode(), -1);
    EXPECT_EQ(std::string(error.what()), "times decrease in <back.txt>");
  }
  ParameterHandler jump = made("jump.txt");
  EXPECT_EQ(jump.getValue(0.5, rt_), 1.5f);
  EXPECT_EQ(jump.getValue(1.0, rt_), 5.0f);  // at the jump, the later point
}

TEST_F(ParameterHandlerTest, FilesWithoutAFinitePointAreErrors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  dir_.write("comments.txt", "# nothing\n\n# here\n");
  dir_.write("words.txt", "time value\n");
  // One bad point refuses the whole file: here, and in nantime.bin, a good point comes first.
  dir_.write("nanvalue.bin", binaryPoints({{0.0f, 1.0f}, {1.0f, nan}}));
  dir_.write("inftime.bin", binaryPoints({{inf, 1.0f}}));
  dir_.write("nantime.bin", binaryPoints({{0.0f, 1.0f}, {nan, 1.0f}}));
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"comments.txt", "no point in <comments.txt>"},
      {"nanvalue.bin", "not finite in <nanvalue.bin>"},
      {"inftime.bin", "not finite in <inftime.bin>"},
      {"nantime.bin", "not finite in <nantime.bin>"},
  };
  for (const auto& c : cases) {
    ParameterHandler handler;
    handler.mParamString = c.name;
    try {
      handler.init(rt_, 0, 3.0f);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const ParameterFileError& error) {
      EXPECT_NE(std::strstr(error.what(), c.text), nullptr) << error.what();
    }
    EXPECT_FALSE(handler.isValid()) << c.name;
  }
  // Words are no point: the run ends naming the line.
  ParameterHandler words;
  words.mParamString = "words.txt";
  EXPECT_NE(util_test::fatalText([&] { words.init(rt_, 0, 3.0f); }).find("paramfileline"),
            std::string::npos);
  // A file that cannot be read at all ends the run.
  dir_.write("empty.txt", "");
  // A file of zero length counts as unreadable, unlike comments.txt, which is read and then found
  // to have no point.
  const std::string message = util_test::fatalText([&] { made("empty.txt", 4); });
  EXPECT_NE(message.find("cannot read <empty.txt> stream <4>"), std::string::npos) << message;
}

// Frames of the fundamental-frequency form: stream 1 rises from 100, stream 2 from 200.
std::string twoStreamFile() {
  std::vector<sdif_bytes::Frame> frames;
  for (int i = 0; i < 3; ++i) {
    // The streams alternate at times 0, 1 and 2, so the reader has to pick frames by stream id.
    // Stream 1 holds 100, 101, 102 and stream 2 holds 200, 210, 220.
    frames.push_back(sdif_bytes::valueFrame("1FQ0", 1, i, {100.0 + i}));
    frames.push_back(sdif_bytes::valueFrame("1FQ0", 2, i, {200.0 + 10 * i}));
  }
  return sdif_bytes::encodeFile(frames);
}

TEST_F(ParameterHandlerTest, SdifFilesGiveTheChannelsStreamElseTheFirst) {
  dir_.write("f0.sdif", twoStreamFile());
  // Channel 7 matches no stream in the file, so it gets the same values as stream 1, which comes
  // first.
  const struct {
    int channel;
    float atHalf;
    float atTwo;
  } cases[] = {{1, 100.5f, 102.0f}, {2, 205.0f, 220.0f}, {7, 100.5f, 102.0f}};
  for (const auto& c : cases) {
    ParameterHandler handler = made("f0.sdif", c.channel);
    ASSERT_TRUE(handler.isValid()) << c.channel;
    // Three points and not six: the other stream's frames are left out.
    EXPECT_EQ(handler.numBreakPoints(), 3) << c.channel;
    EXPECT_FLOAT_EQ(handler.getValue(0.5, rt_), c.atHalf) << c.channel;
    EXPECT_FLOAT_EQ(handler.getValue(2.0, rt_), c.atTwo) << c.channel;
  }
}

TEST_F(ParameterHandlerTest, EveryFileFormIsSearchedInTheParameterDirectory) {
  // The same function (0, 1), (1, 3) in the three forms, all under TRVPARAMS.
  dir_.write("p.txt", "0 1\n1 3\n");
  dir_.write("p.bin", binaryPoints({{0.0f, 1.0f}, {1.0f, 3.0f}}));
  dir_.write("p.sdif", sdif_bytes::encodeFile({sdif_bytes::valueFrame("1FQ0", 0, 0.0, {1.0}),
                                               sdif_bytes::valueFrame("1FQ0", 0, 1.0, {3.0})}));
  // A name with a directory in it is still looked up under TRVPARAMS, unlike one that starts with
  // "./" or an absolute path.
  dir_.write("sub/p.txt", "0 1\n1 3\n");
  for (const char* name : {"p.txt", "p.bin", "p.sdif", "sub/p.txt"}) {
    ParameterHandler handler = made(name);
    // A quarter of the way from 1 to 3 is 1.5 in each form.
    EXPECT_FLOAT_EQ(handler.getValue(0.25, rt_), 1.5f) << name;
  }
  // An explicit path is taken as it is, not searched.
  TempDir elsewhere;
  elsewhere.write("q.sdif", sdif_bytes::encodeFile({sdif_bytes::valueFrame("1FQ0", 0, 0, {9})}));
  // A single point gives its value at other times too, here 5 with the point at 0.
  EXPECT_EQ(made(elsewhere.file("q.sdif")).getValue(5.0, rt_), 9.0f);
  {
    // Inside this block q.sdif exists in the working directory but not under TRVPARAMS, which
    // tells the two lookups apart.
    util_test::ScopedWorkingDirectory here(elsewhere.path());
    EXPECT_EQ(made("./q.sdif").getValue(5.0, rt_), 9.0f);
    // A bare name is only searched under TRVPARAMS, never in the working directory.
    const std::string message = util_test::fatalText([&] { made("q.sdif"); });
    EXPECT_NE(message.find("cannot read <q.sdif>"), std::string::npos) << message;
  }
}

// ---- Initialisation -----------------------------------------------------------------------------

TEST_F(ParameterHandlerTest, EmptyStringsAndDefaults) {
  ParameterHandler handler;
  // With no string init returns false without throwing and does not take up its default. Only
  // initOrDefault turns the 30 into a value.
  EXPECT_FALSE(handler.init(rt_, 0, 30.0f));
  EXPECT_FALSE(handler.isValid());
  EXPECT_TRUE(handler.initOrDefault(rt_, 0, 30.0f));
  EXPECT_EQ(handler.getValue(0.0, rt_), 30.0f);
  // A valid handler keeps its value; an empty string changes nothing for init either.
  EXPECT_TRUE(handler.initOrDefault(rt_, 0, 40.0f));
  EXPECT_EQ(handler.getValue(0.0, rt_), 30.0f);
  // The result tells whether the handler is valid, not whether it changed: it is true here
  // although the 50 is ignored.
  EXPECT_TRUE(handler.init(rt_, 0, 50.0f));
  EXPECT_EQ(handler.getValue(0.0, rt_), 30.0f);
  // initOrDefault with a string interprets it as init does.
  ParameterHandler slot;
  slot.mParamString = "@2@";
  EXPECT_TRUE(slot.initOrDefault(rt_, 0, 6.0f));
  EXPECT_EQ(rt_[2], 6.0);
}

TEST_F(ParameterHandlerTest, ANewSourceReplacesTheEarlierOne) {
  dir_.write("ramp.txt", "0 0\n1 10\n");
  ParameterHandler handler = made("ramp.txt");
  EXPECT_EQ(handler.getValue(0.5, rt_), 5.0f);
  handler.mParamString = "2.5";
  handler.init(rt_, 0, 0.0f);
  // The points of the earlier file must be gone once a constant takes over.
  EXPECT_EQ(handler.numBreakPoints(), 0);
  EXPECT_EQ(handler.getValue(0.5, rt_), 2.5f);
  handler.mParamString = "@0@";
  handler.init(rt_, 0, 4.0f);
  EXPECT_EQ(handler.getValue(0.5, rt_), 4.0f);
  handler.mParamString = "ramp.txt";
  handler.init(rt_, 0, 0.0f);
  // Slot 0 of the vector still holds 4, so a handler that kept its slot would answer 4 below and
  // not 2.5.
  EXPECT_EQ(handler.rtSlot(), -1);
  EXPECT_EQ(handler.getValue(0.25, rt_), 2.5f);
}

TEST_F(ParameterHandlerTest, CopiesOwnTheirPoints) {
  dir_.write("ramp.txt", "0 0\n1 10\n");
  // Holds one handler made by copy, one by move and one by way of assignment. The originals are
  // destroyed before the lookups, so points shared with them would be read after being freed.
  std::vector<ParameterHandler> handlers;
  {
    ParameterHandler original = made("ramp.txt");
    handlers.push_back(original);  // a copy
    handlers.push_back(std::move(original));
    ParameterHandler assigned;
    assigned = handlers[0];
    handlers.push_back(assigned);
  }
  handlers.reserve(100);  // moves them again
  for (ParameterHandler& h : handlers) EXPECT_EQ(h.getValue(0.5, rt_), 5.0f);
}

// ---- Messages -----------------------------------------------------------------------------------

TEST(ParameterHandlerMessages, KeysAreRegisteredWithTheArgumentsTheCodePasses) {
  // A plain TEST is enough, since this check needs neither the fixture's directory nor its vector.
  trv_test::expectRegisteredSignatures({
      {"general:bpffilereaderror", "%s %d"},
      {"general:badtimeorder", "%s"},
      {"general:paramfileempty", "%s"},
      {"general:paramnotfinite", "%s"},
      {"general:badparamvalue", "%s"},
      {"general:rtslotrange", "%s %d"},
      {"util:gabaritopenerror", "%s"},
  });
}

}  // namespace
