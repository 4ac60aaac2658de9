#pragma once
// Reading a whole file that anyone could have put in place: a preference file, a project, the
// autosave. Only a regular file no larger than the caller's limit is read, so that a FIFO, a
// device or a huge file where one is expected neither stalls the reader nor exhausts its memory.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace api::client {

// The refusal of an entry that is neither a regular file nor a folder: "not a regular file".
std::error_code not_a_regular_file();

// The file's bytes, or why not: the system's error of opening it (ENOENT when it is missing),
// EISDIR for a folder, not_a_regular_file() for any other entry that is no regular file, EFBIG
// when it holds more than `limit` bytes, ENOMEM when memory runs out.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path, std::size_t limit);
std::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes(const std::filesystem::path& path,
                                                                           std::size_t limit);

}  // namespace api::client
