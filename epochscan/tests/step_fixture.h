// In-process helpers of the epochscan tests: command lines settled as the program settles them,
// and SDIF files written the way hv7 or an outside program writes them.
#ifndef EPOCHSCAN_TESTS_STEP_FIXTURE_H
#define EPOCHSCAN_TESTS_STEP_FIXTURE_H

#include <string>
#include <utility>
#include <vector>

#include "epochscan/cmdline1_macosx.h"
#include "epochscan/run_settings.h"
#include "kelvo/kelvo_dense_vector.h"
#include "sdif/name_value_table.h"

namespace epochscan_test {

// Parses `words` (without the program name) and runs the checks, as the program does.
epochscan::RunSettings settle(std::vector<std::string> words, gengetopt_args_info& args,
                              const epochscan::SfDir& sfdir = epochscan::SfDir{});

// An SDIF file of 1FQ0 frames (time, f0), with the given name-value tables first.
void write_f0_file(const std::string& path, const std::vector<std::pair<double, double>>& frames,
                   const std::vector<Dorsa::SDIFNameValueTable>& tables);

// The name-value tables of an SDIF file.
std::vector<Dorsa::SDIFNameValueTable> tables_of(const std::string& path);

// A column vector of the values.
kelvo::KelvoVector<double> vec(const std::vector<double>& v);

}  // namespace epochscan_test

#endif  // EPOCHSCAN_TESTS_STEP_FIXTURE_H
