#include "epochscan/tests/step_fixture.h"

#include <gtest/gtest.h>

#include "sdif/entity.h"
#include "sdif/frame.h"

namespace epochscan_test {

epochscan::RunSettings settle(std::vector<std::string> words, gengetopt_args_info& args,
                              const epochscan::SfDir& sfdir) {
  words.insert(words.begin(), "epochscan");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  EXPECT_EQ(cmdline_parser(static_cast<int>(words.size()), argv.data(), &args), 0);
  return epochscan::check_options(args, sfdir);
}

void write_f0_file(const std::string& path, const std::vector<std::pair<double, double>>& frames,
                   const std::vector<Dorsa::SDIFNameValueTable>& tables) {
  Dorsa::SDIFEntity file;
  for (const auto& t : tables) file.AddNVT(t);
  ASSERT_TRUE(file.OpenWrite(path));
  for (const auto& [time, f0] : frames) {
    Dorsa::SDIFFrame frame;
    frame.SetHeader("1FQ0", 0, time);
    Dorsa::SDIFMatrix matrix("1FQ0", 1, 1, eFloat4);
    matrix.Set(0, 0, f0);
    frame.AddMatrix(matrix);
    frame.Write(file);
  }
  file.Close();
}

std::vector<Dorsa::SDIFNameValueTable> tables_of(const std::string& path) {
  Dorsa::SDIFEntity file;
  std::vector<Dorsa::SDIFNameValueTable> tables;
  if (!file.OpenRead(path)) return tables;
  for (int i = 0; i < file.GetNbNVT(); ++i) tables.push_back(file.GetNVT(i));
  file.Close();
  return tables;
}

kelvo::KelvoVector<double> vec(const std::vector<double>& v) {
  kelvo::KelvoVector<double> out(static_cast<int>(v.size()), 0.0);
  for (int i = 0; i < out.size(); ++i) out[i] = v[static_cast<std::size_t>(i)];
  return out;
}

}  // namespace epochscan_test
