// Temporary files for the SDIF layer's tests.
#ifndef SDIF_TESTS_TEST_FILES_H
#define SDIF_TESTS_TEST_FILES_H

#include <string>
#include <vector>

namespace sdif_test {

// A fresh path in this process's scratch directory, named after `stem`.
std::string tempPath(const std::string& stem);

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readBytes(const std::string& path);

// Appends the characters of `text` (no terminating zero).
void appendText(std::vector<unsigned char>& bytes, const std::string& text);
// Appends zero bytes up to the next multiple of 8 counted from `from`.
void padTo8(std::vector<unsigned char>& bytes, size_t from);

}  // namespace sdif_test

#endif  // SDIF_TESTS_TEST_FILES_H
