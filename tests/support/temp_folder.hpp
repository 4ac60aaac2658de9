#pragma once
// A fresh temporary folder for one test, removed with all it holds at the end.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

struct TempFolder {
  std::filesystem::path path;

  // Named <prefix>-XXXXXX below the system's temporary folder.
  explicit TempFolder(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace test_support
