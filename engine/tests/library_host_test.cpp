// A host of libtrvk_float: it sees only what the library exports.
#include <gtest/gtest.h>

#include <typeinfo>

#include "engine/driver/library_init.h"
#include "engine/driver/trv_error.h"

namespace {

using namespace trv_2_99_115;

TEST(LibraryHost, InitialisesTheLibrary) {
  EXPECT_TRUE(initLibrary(false));
  EXPECT_TRUE(initLibrary(true));
}

TEST(LibraryHost, CatchesTheEnginesErrorsByTheirExportedClasses) {
  try {
    throw ParameterError("TRVmain::", "bad", -1);
  } catch (const TRVError& e) {
    EXPECT_EQ(typeid(e), typeid(ParameterError));
    EXPECT_EQ(e.getType(), eParameter);
    EXPECT_STREQ(e.what(), "Tarvel::Parameter Error::TRVmain::bad");
  }
  try {
    throw KernelExit(-42, "fatal");
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.getCode(), -42);
  }
  try {
    throw InternalError("x", -1);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Tarvel::InternalError::x");
  }
  const OutOfMemory source("new_x");
  TRVError* copy = source.clone();
  EXPECT_EQ(typeid(*copy), typeid(TRVError));
  EXPECT_EQ(copy->getType(), eOutOfMemory);
  delete copy;
}

}  // namespace
