#pragma once
// A whole file's bytes in a test, such as a log another process wrote.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

// Empty when the file cannot be read.
inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace test_support
