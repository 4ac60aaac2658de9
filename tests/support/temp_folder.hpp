#pragma once
// A fresh temporary folder for one test, removed with all it holds at the end.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace test_support {

struct TempFolder {
  std::filesystem::path path;

  // Named <prefix>-XXXXXX below the system's temporary folder.
  explicit TempFolder(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    path = ::mkdtemp(pattern.data());
  }
  // A process of the test's that is still ending (an engine's web role writing its token) may add
  // or take away a file while the folder goes: removal is tried again until the folder is gone.
  ~TempFolder() {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      std::error_code error;
      std::filesystem::remove_all(path, error);
      if (!error || std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(20ms);  // a poll step within the deadline above
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace test_support
