/*
 * Checks the text, type number and code that the error classes give a catcher, and that copies and
 * clones keep message memory of their own. A table of factory functions builds the errors, and one
 * loop reads them back through the TRVError base. The other tests throw derived errors and catch
 * them by a base class, destroy one of two copies to see that the other keeps its text, and
 * rewrite a message in place.
 */
#include "engine/core/trv_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>

namespace {

using namespace trv_2_99_115;

// Typed out here rather than taken from the code under test.
const char kEmpty[] = "an error that came without a description\n";

struct Composition {
  const char* what;
  std::function<std::unique_ptr<TRVError>()> make;
  const char* message;
  // With plain numbers here, a renumbered enumerator fails the table: eUnspecified is 48,
  // eParameter 19.
  int type;
  int code;
};

// The base class joins location and text, so "TRVmain::" and "bad" appear in a row, while the
// derived classes drop the location: RunTimeError("a", "b") says "b". Null and empty count alike
// as missing, and the default text appears when nothing is left. InternalError and OutBufUnderflow
// put a prefix first, so an empty InternalError shows its bare prefix, not the default.
TEST(TRVError, MessagesTypesAndCodesOfEveryConstructor) {
  const Composition cases[] = {
      {"default", [] { return std::make_unique<TRVError>(); }, kEmpty, 48, -1},
      {"null location and text",
       [] { return std::make_unique<TRVError>(nullptr, nullptr, eUnspecified, -1); }, kEmpty, 48,
       -1},
      {"two empty strings", [] { return std::make_unique<TRVError>("", "", eUnspecified, -1); },
       kEmpty, 48, -1},
      {"location alone",
       [] { return std::make_unique<TRVError>("loc::", nullptr, eUnspecified, 7); }, "loc::", 48,
       7},
      {"text alone", [] { return std::make_unique<TRVError>(nullptr, "text", eUnspecified, -1); },
       "text", 48, -1},
      {"location and text",
       [] { return std::make_unique<TRVError>("TRVmain::", "bad\n", eUnspecified, -1); },
       "TRVmain::bad\n", 48, -1},
      {"empty string text", [] { return std::make_unique<TRVError>(std::string(), eParameter, 5); },
       kEmpty, 19, 5},
      {"run-time text", [] { return std::make_unique<RunTimeError>("t", eRunTime, -1); }, "t", 16,
       -1},
      {"run-time location and text",
       [] { return std::make_unique<RunTimeError>("a", "b", eRunTime, 3); }, "b", 16, 3},
      {"logic", [] { return std::make_unique<LogicError>("x", eLogic, -1); }, "x", 32, -1},
      {"internal empty", [] { return std::make_unique<InternalError>("", -1); },
       "internal error: ", 33, -1},
      {"internal location and text",
       [] {
         return std::make_unique<InternalError>("<<TRVmain::>>\n", "Thread creation failed\n", -1);
       },
       "internal error: Thread creation failed\n", 33, -1},
      {"kernel exit empty", [] { return std::make_unique<KernelExit>(0, ""); }, kEmpty, 17, 0},
      {"kernel exit", [] { return std::make_unique<KernelExit>(-42, "boom"); }, "boom", 17, -42},
      {"parameter", [] { return std::make_unique<ParameterError>("bad", -1); }, "bad", 19, -1},
      {"parameter location",
       [] { return std::make_unique<ParameterError>("TRVmain::", "bad", -1); }, "bad", 19, -1},
      {"parameter file", [] { return std::make_unique<ParameterFileError>("file", -1); }, "file",
       20, -1},
      {"parameter file location", [] { return std::make_unique<ParameterFileError>("l", "t", -1); },
       "t", 20, -1},
      {"out of memory", [] { return std::make_unique<OutOfMemory>("nomem"); }, "nomem", 21, -1},
      {"out of memory location",
       [] { return std::make_unique<OutOfMemory>("new_synthetiseur", "::failed"); }, "::failed", 21,
       -1},
      {"out of memory null", [] { return std::make_unique<OutOfMemory>(nullptr); }, kEmpty, 21, -1},
      {"underflow", [] { return std::make_unique<OutBufUnderflow>("t"); },
       "output buffer underflow: t", 16, -1},
      {"underflow location", [] { return std::make_unique<OutBufUnderflow>("l", "t"); },
       "output buffer underflow: t", 16, -1},
  };
  for (const Composition& c : cases) {
    const std::unique_ptr<TRVError> error = c.make();
    EXPECT_STREQ(error->what(), c.message) << c.what;
    EXPECT_EQ(error->getType(), c.type) << c.what;
    EXPECT_EQ(error->getCode(), c.code) << c.what;
  }
  // The newline counts towards the 41, the terminating zero does not.
  EXPECT_EQ(std::strlen(kEmpty), 41u);
}

TEST(TRVError, ClassesCatchThroughTheirBases) {
  try {
    throw KernelExit(3, "x");
  } catch (const RunTimeError& e) {
    // Catching by reference keeps the object whole, and its type is still the derived class's own,
    // not eRunTime.
    EXPECT_EQ(e.getType(), eKernelExit);
  }
  try {
    throw InternalError("x", -1);
  } catch (const LogicError& e) {
    EXPECT_EQ(e.getType(), eInternal);
  }
  try {
    throw ParameterFileError("x", -1);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "x");
  }
}

TEST(TRVError, CloneIsAPlainErrorKeepingKindMessageAndCode) {
  const ParameterError source("TRVmain::", "bad", 4);
  const std::unique_ptr<TRVError> copy(source.clone());
  // The typeid of the dereferenced pointer is that of the object itself. A clone of a
  // ParameterError is no ParameterError any more, and its kind survives only in getType.
  EXPECT_EQ(typeid(*copy), typeid(TRVError));
  EXPECT_EQ(copy->getType(), eParameter);
  EXPECT_EQ(copy->getCode(), 4);
  EXPECT_STREQ(copy->what(), source.what());
  EXPECT_NE(copy->what(), source.what());  // its own storage
}

TEST(TRVError, CopiesOwnTheirMessages) {
  auto source = std::make_unique<KernelExit>(-42, "fatal");
  {
    // Copying into the base slices off the KernelExit part; text and code belong to TRVError and
    // come along.
    const TRVError copy(*source);
    EXPECT_STREQ(copy.what(), "fatal");
    EXPECT_EQ(copy.getCode(), -42);
  }
  EXPECT_STREQ(source->what(), "fatal");  // destroying the copy left the source intact
  const std::unique_ptr<TRVError> clone(source->clone());
  // Were the buffer shared, the clone's text would be freed here and the next line would read dead
  // memory.
  source.reset();
  EXPECT_STREQ(clone->what(), "fatal");  // and the other way round
}

TEST(TRVError, CreateMsgReplacesTheMessage) {
  TRVError error("old", nullptr, eUnspecified, -1);
  // createMsg both stores the joined text and returns it; with both parts missing it falls back to
  // the default text, as the constructors do.
  EXPECT_STREQ(error.createMsg("new::", "text"), "new::text");
  EXPECT_STREQ(error.what(), "new::text");
  EXPECT_STREQ(error.createMsg(nullptr, ""), kEmpty);
}

}  // namespace
