#pragma once

// Helpers of the f0 estimator's file tests: a fresh working directory for the files the
// estimator writes into the current directory, a reader of whole text files and a reader of
// the 1FQ0 frames of an SDIF file through the SDIF layer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sdif/entity.h"
#include "sdif/frame.h"
#include "sdif/matrix.h"

namespace f0_test {

// Makes a new empty directory the current one for its lifetime.
class RepertoireTemporaire {
 public:
  explicit RepertoireTemporaire(const std::string& name)
      : mPrevious(std::filesystem::current_path()),
        mPath(std::filesystem::path(::testing::TempDir()) / name) {
    std::filesystem::remove_all(mPath);
    std::filesystem::create_directories(mPath);
    std::filesystem::current_path(mPath);
  }
  ~RepertoireTemporaire() {
    std::error_code ignored;
    std::filesystem::current_path(mPrevious, ignored);
    std::filesystem::remove_all(mPath, ignored);
  }
  std::string file(const std::string& name) const { return (mPath / name).string(); }

 private:
  std::filesystem::path mPrevious;
  std::filesystem::path mPath;
};

inline std::string litTexte(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TrameF0 {
  std::string frameSignature, matrixSignature;
  unsigned stream;
  double time;
  int rows, columns;
  std::vector<float> values;
};

inline std::vector<TrameF0> litTramesSdif(const std::string& path) {
  std::vector<TrameF0> frames;
  Dorsa::SDIFEntity entity;
  if (!entity.OpenRead(path)) return frames;
  Dorsa::SDIFFrame frame;
  while (entity.ReadNextSelectedFrame(frame) > 0) {
    for (int m = 0; m < frame.GetNbMatrix(); ++m) {
      const Dorsa::SDIFMatrix& matrix = frame.GetMatrix(m);
      TrameF0 t{frame.GetStringSignature(),
                matrix.GetStringSignature(),
                frame.GetStreamID(),
                frame.GetTime(),
                matrix.GetNbRows(),
                matrix.GetNbCols(),
                {}};
      for (int r = 0; r < t.rows; ++r)
        for (int c = 0; c < t.columns; ++c) t.values.push_back(matrix.GetFloat(r, c));
      frames.push_back(t);
    }
  }
  return frames;
}

}  // namespace f0_test
