#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace logging {

// Most files kept per log name, the one just begun included.
inline constexpr std::size_t kept_files = 15;

// "<log name>.<YYYY-MM-DD>.log" for the UTC date of `time`.
std::string daily_file_name(std::string_view log_name, std::chrono::system_clock::time_point time);

// Deletes the oldest files of `log_name` in `folder` (names that begin with it and end with
// "log"; oldest by creation time, modification time where the system keeps none) until
// fewer than `kept` remain, leaving room for the file about to be begun.
void prune_logs(const std::filesystem::path& folder, std::string_view log_name, std::size_t kept);

// Appends complete lines to the file of each line's own UTC date: the first line stamped
// after midnight begins the next day's file (after pruning); a line stamped earlier than the
// current file's date stays in it. Used by one thread.
class DailyFile {
 public:
  // Prunes and opens the file for the date of `now`; none when it cannot be opened.
  static std::unique_ptr<DailyFile> open(std::filesystem::path folder, std::string log_name,
                                         std::chrono::system_clock::time_point now);

  DailyFile(std::filesystem::path folder, std::string log_name, std::string file_name, int fd);
  DailyFile(const DailyFile&) = delete;
  DailyFile& operator=(const DailyFile&) = delete;
  ~DailyFile();

  void write(std::chrono::system_clock::time_point time, std::string_view line);

 private:
  std::filesystem::path folder_;
  std::string log_name_;
  std::string file_name_;
  int fd_;
};

}  // namespace logging
