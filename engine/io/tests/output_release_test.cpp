#include <filesystem>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "engine/core/trv_error.h"
#include "engine/graph/patch.h"
#include "engine/io/tests/output_test_support.h"

namespace {

using namespace trv_2_99_115;
using io_test::OutputRig;

int openDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// The graph release of a run: the handle lets its outputs finish, then drops the patches. A
// final write that fails reaches the releaser, and the release still closes every file and
// leaves no file of the failed run.
TEST(OutputRelease, AFailedFinalWriteReachesTheReleaserAndFilesAreClosed) {
  const trv_test::TempDirectory dir;
  setenv("TRVTMPDIR", dir.path().c_str(), 1);
  const int before = openDescriptors();
  {
    OutputRig rig(2, 8000.0, 1024);
    rig.handle->output[0].name = "/dev/full";
    rig.handle->output[0].format = SF_FORMAT_RAW;
    rig.handle->output[0].normalise[0] = 1;
    rig.handle->reader.tirel = dir.path() + "/tirel.txt";
    rig.build();
    for (int p = 0; p < 40; ++p)
      rig.pass({std::vector<float>(1024, 0.2f), std::vector<float>(1024, -0.2f)});
    rig.end();
    P_handle& h = *rig.handle;
    for (Module* m : rig.modules) {
      auto* patch = new Patch;
      patch->mModules.emplace_back(m);
      patch->mCount = 1;
      h.patches.push_back(patch);
    }
    rig.modules.clear();  // the patches own them now
    try {
      h.finishOutputs();
      FAIL() << "no error";
    } catch (const RunTimeError& e) {
      EXPECT_NE(std::string(e.what()).find("the disk is full while writing </dev/full>"),
                std::string::npos)
          << e.what();
    }
    h.releasePatches();
    EXPECT_EQ(openDescriptors(), before);
  }
  unsetenv("TRVTMPDIR");
  // The time-relation file of the failed run was closed and took no name: only complete outputs
  // of a run that ends well appear.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/tirel.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
