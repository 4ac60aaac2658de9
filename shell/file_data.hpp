#pragma once
// A file the user chose or dropped, known by its native path. Nothing is read when it is
// made: each operation asks the file system when it runs.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vexa_desktop::events {

struct DesktopFileData {
  std::filesystem::path path;
  bool operator==(const DesktopFileData&) const = default;

  // The last component as text (bytes that are not UTF-8 become U+FFFD); empty for a path
  // without one, such as "/" or one ending in "..".
  std::string name() const;
  // The length in bytes, links followed; 0 when it cannot be read.
  std::uint64_t size() const;
  // Whole seconds since 1970 of the last change; 0 when unreadable or before 1970.
  std::uint64_t last_modified() const;
  // From the name's extension alone.
  std::string_view content_type() const;
  // The whole file. One bigger than `limit` is refused without being read, so a caller
  // never holds more than it can pass on; errors are texts for the user.
  std::expected<std::string, std::string> read_bytes(std::size_t limit) const;
  // The whole file, which must be UTF-8 text.
  std::expected<std::string, std::string> read_text(std::size_t limit) const;
};

// Shared between every copy of an event's data; the record never changes.
using FileHandle = std::shared_ptr<const DesktopFileData>;

}  // namespace vexa_desktop::events
