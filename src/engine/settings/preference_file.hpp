#pragma once
// Reading and writing one preference record as pretty object-notation text. Reading never
// fails: a file that cannot be used gives the record's defaults and a log event.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/kvn/kvn.hpp"

namespace engine::settings {

// A preference file longer than this is refused unread: the largest record in use, with a long
// list of recent projects, takes a few megabytes.
inline constexpr std::size_t max_preference_file = std::size_t{64} << 20;

namespace detail {
// The file's text; none, after logging why, when it is missing or unreadable (anything but a
// regular file of at most max_preference_file bytes counts as unreadable).
std::optional<std::string> read_preference_text(const std::filesystem::path& path, std::string_view label);
// Keeps a copy of a malformed file beside it and logs the reader's error.
void keep_malformed(const std::filesystem::path& path, std::string_view label, std::string_view error);
void log_loaded(std::string_view label);
// Replaces the file atomically; the failure's log text "{} not saved: {}" otherwise.
std::expected<void, std::string> write_preference_text(const std::filesystem::path& path,
                                                       const std::string& text);
// Creates the file with the text; false, leaving it as it is, when something is there.
std::expected<bool, std::string> create_preference_text(const std::filesystem::path& path,
                                                        const std::string& text);
std::string not_saved(const std::filesystem::path& path, std::string_view error);
void log_not_saved(std::string_view message);
}  // namespace detail

// Only a path that is plainly not there is absent: any other failure to look at it must not
// lead to writing over it.
bool absent(const std::filesystem::path& path);
// Whether the path can be looked at.
bool present(const std::filesystem::path& path);

// `label` names the file in the log ("settings", "engine settings").
template <class T>
T load_kvn(const std::filesystem::path& path, std::string_view label) {
  auto text = detail::read_preference_text(path, label);
  if (!text) return T{};
  auto value = kvn::from_text<T>(*text);
  if (!value) {
    detail::keep_malformed(path, label, value.error());
    return T{};
  }
  detail::log_loaded(label);
  return std::move(*value);
}

// Writes the record; on failure the text that save_kvn logs, for a caller that logs it itself.
template <class T>
std::expected<void, std::string> write_kvn(const std::filesystem::path& path, const T& record) {
  auto text = kvn::to_pretty(record);
  if (!text) return std::unexpected(detail::not_saved(path, text.error()));
  return detail::write_preference_text(path, *text);
}

template <class T>
void save_kvn(const std::filesystem::path& path, const T& record) {
  if (auto written = write_kvn(path, record); !written) detail::log_not_saved(written.error());
}

// Writes the record as a new file, never over one: false when something is already there.
template <class T>
std::expected<bool, std::string> create_kvn(const std::filesystem::path& path, const T& record) {
  auto text = kvn::to_pretty(record);
  if (!text) return std::unexpected(text.error());
  return detail::create_preference_text(path, *text);
}

}  // namespace engine::settings
