#include "src/logging/daily_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <tuple>
#include <vector>

#include <fmt/format.h>

namespace logging {
namespace {

int open_append(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

// Creation time where the file system keeps one, else the modification time.
std::tuple<std::int64_t, std::uint32_t> age_of(const std::filesystem::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0) return {0, 0};
  const auto& t = (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_mtime;
  return {t.tv_sec, t.tv_nsec};
}

}  // namespace

std::string daily_file_name(std::string_view log_name, std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  return fmt::format("{}.{:04}-{:02}-{:02}.log", log_name, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

void prune_logs(const std::filesystem::path& folder, std::string_view log_name, std::size_t kept) {
  struct Old {
    std::tuple<std::int64_t, std::uint32_t> age;
    std::filesystem::path path;
  };
  std::vector<Old> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(ec) || !name.starts_with(log_name) || !name.ends_with("log")) continue;
    files.push_back({age_of(entry.path()), entry.path()});
  }
  if (files.size() < kept) return;
  // Equal times (coarse clocks) fall back to the name, whose date sorts oldest first.
  std::ranges::sort(
      files, [](const Old& a, const Old& b) { return std::tie(a.age, a.path) < std::tie(b.age, b.path); });
  const std::size_t excess = files.size() - (kept - 1);
  for (std::size_t i = 0; i < excess; ++i) std::filesystem::remove(files[i].path, ec);
}

std::unique_ptr<DailyFile> DailyFile::open(std::filesystem::path folder, std::string log_name,
                                           std::chrono::system_clock::time_point now) {
  prune_logs(folder, log_name, kept_files);
  std::string file_name = daily_file_name(log_name, now);
  const int fd = open_append(folder / file_name);
  if (fd < 0) return nullptr;
  return std::make_unique<DailyFile>(std::move(folder), std::move(log_name), std::move(file_name), fd);
}

DailyFile::DailyFile(std::filesystem::path folder, std::string log_name, std::string file_name, int fd)
    : folder_(std::move(folder)), log_name_(std::move(log_name)), file_name_(std::move(file_name)), fd_(fd) {}

DailyFile::~DailyFile() { ::close(fd_); }

void DailyFile::write(std::chrono::system_clock::time_point time, std::string_view line) {
  std::string name = daily_file_name(log_name_, time);
  // Only a later date begins a file: a line stamped just before midnight that reaches the
  // queue after the first of the new day joins the newer file instead of reopening the old.
  // The names differ only in their dates, which sort as the days do.
  if (name > file_name_) {
    prune_logs(folder_, log_name_, kept_files);
    // When the new day's file cannot be opened the line goes on to the old one.
    if (const int fd = open_append(folder_ / name); fd >= 0) {
      ::close(fd_);
      fd_ = fd;
      file_name_ = std::move(name);
    }
  }
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace logging
