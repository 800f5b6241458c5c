// Runs of trv with filters on generated sounds, for the end-to-end filter tests: the sound is
// written to a scratch folder, trv runs through an argument vector with the filter options
// between the analysis and the output, and the written sound is read back.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_measures.h"

namespace filter_trv {

// Runs trv with `args`; standard error is collected, standard output dropped.
inline test_support::ProgramRun runTrv(const std::vector<std::string>& args) {
  test_support::RunOptions options;
  options.keepOutput = false;
  return test_support::runProgram(TRV_PROGRAM, args, options);
}

class TrvFilterTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // Writes `input`, runs trv with `options` between the analysis and the output, reads the
  // result back (channel 0).
  std::vector<double> process(const trv_test::Sound& input,
                              const std::vector<std::string>& options) {
    const std::string in = path("in.wav");
    EXPECT_TRUE(trv_test::writeSound(in, input, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    std::vector<std::string> args{"-S" + in, "-A"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-Z");
    args.push_back(path("out.wav"));
    const test_support::ProgramRun r = runTrv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    trv_test::Sound out;
    EXPECT_TRUE(trv_test::readSound(path("out.wav"), out)) << r.err;
    EXPECT_EQ(out.frames(), input.frames());
    return out.channel(0);
  }

  trv_test::TempDirectory dir;
};

}  // namespace filter_trv
