/*
 * Builds the settings file in memory and writes it out as a separate step. settings_file renders
 * the strip as a text listing, has nodes_of turn that into binary records, wraps the records in a
 * tree and compresses it, then puts the uncompressed header in front. A failing step returns its
 * error text before anything reaches the disk, and save only writes the bytes of a finished
 * Export. Length and count fields are big-endian u32 throughout.
 */
#include "src/engine/compass/file.hpp"

#include <zlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "api/client/write_atomic.hpp"
#include "src/engine/compass/listing.hpp"
#include "src/kvn/unicode.hpp"

namespace engine::compass {

namespace {

constexpr std::string_view FILE_MAGIC = "Compass Settings File\r\n1AY&";
// The explicit lengths here and for TREE_FIXED keep the zero bytes: measured as a C string, this
// text would be empty.
constexpr std::string_view FILE_FIXED{"\x00\x04", 2};
constexpr std::string_view VERSION = "Compass 3.12.1 /4823/5527/1268/108/Jul  7 2017 05:23:20";
constexpr std::string_view NODE_CLASS = "GalileoOutputEqualizationNode";
constexpr std::string_view NODE_NAME = "Equalization";
constexpr std::string_view TREE_MAGIC = "TreeNodeFile\r\n1AY&";
constexpr std::string_view TREE_FIXED{"\x00\x02\x01", 3};
constexpr int COMPRESSION_LEVEL = 6;
constexpr std::string_view EXTENSION = ".galileoOutputEqualization";

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// A length-prefixed byte string: TREE_MAGIC has 18 bytes, so it starts with 00 00 00 12.
void put_magic(std::string& out, std::string_view magic) {
  put_u32(out, static_cast<std::uint32_t>(magic.size()));
  out += magic;
}

void put_unit(std::string& out, char16_t u) {
  out += static_cast<char>(u >> 8);
  out += static_cast<char>(u & 0xff);
}

std::expected<std::string, std::string> compressed(const std::string& tree) {
  // compressBound gives the worst case, so the buffer can't be too small; compress2 then replaces
  // size with the length really used, and the resize cuts off the rest.
  uLongf size = compressBound(static_cast<uLong>(tree.size()));
  std::string out(size, '\0');
  const int rc =
      compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(tree.data()),
                static_cast<uLong>(tree.size()), COMPRESSION_LEVEL);
  if (rc != Z_OK) return std::unexpected(fmt::format("Compass file: {}", zError(rc)));
  out.resize(size);
  return out;
}

std::string notes_text(const std::vector<std::string>& notes) {
  std::string out;
  for (const auto& n : notes) out += ", " + n;
  return out;
}

}  // namespace

void put_utf16(std::string& out, std::string_view text) {
  const std::string valid = kvn::detail::is_utf8(text) ? std::string(text) : kvn::detail::lossy_utf8(text);
  // Built aside because the byte count goes first and is known only after the surrogates are
  // split.
  std::string units;
  for (std::size_t i = 0; i < valid.size();) {
    std::size_t len = 1;
    const char32_t c = kvn::detail::decode_utf8(valid, i, len);
    i += len;
    if (c < 0x10000) {
      put_unit(units, static_cast<char16_t>(c));
    } else {
      // U+1F600 leaves v = 0xF600, which gives the pair D83D DE00 and counts as four bytes.
      const char32_t v = c - 0x10000;
      put_unit(units, static_cast<char16_t>(0xd800 + (v >> 10)));
      put_unit(units, static_cast<char16_t>(0xdc00 + (v & 0x3ff)));
    }
  }
  put_u32(out, static_cast<std::uint32_t>(units.size()));
  out += units;
}

std::expected<Export, std::string> settings_file(const design::Source& strip, design::Parts parts) {
  const Listing listing = render(strip, parts);
  const auto nodes = nodes_of(listing.text);
  if (!nodes) return std::unexpected(nodes.error());

  std::string tree;
  put_magic(tree, TREE_MAGIC);
  tree += TREE_FIXED;
  put_u32(tree, nodes->count);
  tree += nodes->records;
  // The tree closes with the same magic it opens with, and both lie inside the compressed part.
  put_magic(tree, TREE_MAGIC);
  const auto packed = compressed(tree);
  if (!packed) return std::unexpected(packed.error());

  Export out;
  put_magic(out.bytes, FILE_MAGIC);
  out.bytes += FILE_FIXED;
  put_magic(out.bytes, VERSION);
  put_utf16(out.bytes, NODE_CLASS);
  put_utf16(out.bytes, NODE_NAME);
  put_utf16(out.bytes, fmt::format("Galileo: Korvane\nOutput Channel: {}", listing.channel));
  out.bytes += '\1';
  put_u32(out.bytes, static_cast<std::uint32_t>(packed->size()));
  out.bytes += *packed;

  // A file name never leads into another folder.
  std::string name = listing.channel;
  // Only the file name changes: channel "A/B" saves as "A-B.galileoOutputEqualization", while the
  // header above keeps the slash.
  std::replace(name.begin(), name.end(), '/', '-');
  out.file_name = name + std::string(EXTENSION);
  out.notes = listing.notes;
  return out;
}

std::string save(const std::filesystem::path& path, const Export& file) {
  const auto written = api::client::write_atomic(path, std::string_view(file.bytes));
  if (!written) return fmt::format("Save failed: {}", written.error().message());
  return fmt::format("Saved {}{}", path.string(), notes_text(file.notes));
}

}  // namespace engine::compass
