// Reads a similarity result file back through the SDIF layer.
#ifndef STRUCTURE_TESTS_RESULT_FILE_H
#define STRUCTURE_TESTS_RESULT_FILE_H

#include <string>
#include <utility>
#include <vector>

namespace structuretest {

struct DataFrame {
  double time = 0.0;
  unsigned streamID = 0;
  std::vector<double> frameInfo;  // IGBF: windowsize, framesize
  std::vector<int> values;        // 1GB0 column
  int dataType = 0;
};

struct ResultFile {
  std::vector<std::pair<std::string, std::string>> table;
  unsigned tableStream = 0;
  // Declared types: signature and its columns or component "matrix:name" texts, in file order.
  std::vector<std::pair<std::string, std::vector<std::string>>> matrixTypes;
  std::vector<std::pair<std::string, std::vector<std::string>>> frameTypes;
  std::string headerSignature;
  unsigned headerStream = 0;
  double headerTime = 0.0;
  std::vector<double> header;                  // IGBG values
  std::vector<std::pair<int, int>> streamMap;  // XS2C rows
  int headerTypes[2] = {0, 0};
  std::vector<DataFrame> frames;
};

ResultFile readResultFile(const std::string& path);

}  // namespace structuretest

#endif  // STRUCTURE_TESTS_RESULT_FILE_H
