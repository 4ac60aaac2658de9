#pragma once
// The Compass settings file of a Galileo output's equalisation: a small header and the
// parameter nodes as one zlib-compressed tree.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/engine/design/parts.hpp"
#include "src/engine/design/source.hpp"

namespace engine::compass {

// Appends a text16 field: a big-endian u32 byte count, then the UTF-16 code units big-endian
// (characters beyond the basic plane as surrogate pairs).
void put_utf16(std::string& out, std::string_view text);

// The node records of a parameter listing (lines "galileo.<path> = <value>") and their count.
struct Nodes {
  std::string records;
  std::uint32_t count = 0;
};

// Errors: "Compass file: no class for '{}'", "Compass file: bad value '{}' for {}".
std::expected<Nodes, std::string> nodes_of(std::string_view listing);

struct Export {
  std::string bytes;      // the whole file
  std::string file_name;  // "{channel}.galileoOutputEqualization"
  std::vector<std::string> notes;
};

// The strip as Source::flat returns it for one position, with the parts it returns.
std::expected<Export, std::string> settings_file(const design::Source& strip, design::Parts parts);

// Writes the file the user chose (the old file stays whole when that fails): "Saved {}{}" with
// the path and the notes, or "Save failed: {}".
std::string save(const std::filesystem::path& path, const Export& file);

}  // namespace engine::compass
