#include "src/engine/trace/project_file.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "api/client/read_file.hpp"
#include "channel/side_by_side.hpp"
#include "src/engine/trace/gzip_writer.hpp"
#include "src/engine/trace/session.hpp"
#include "src/engine/trace/zlib_error.hpp"
#include "src/kvn/kvn.hpp"
#include "src/kvn/messages.hpp"
#include "src/kvn/unicode.hpp"

namespace engine::trace {
namespace {

// Threads deflating a project: each processor the call may run on, up to a bound that
// leaves a large machine's analysis room while a show's project saves.
constexpr std::size_t most_deflate_threads = 8;

std::size_t deflate_workers() { return std::min(channel::usable_processors(), most_deflate_threads); }

// The member's own record of its length, as far as deflate's best ratio allows it, at most
// `limit`: the room the output starts with.
std::size_t stated_size(std::span<const std::uint8_t> bytes, std::size_t limit) {
  if (bytes.size() < 18) return 0;
  const std::uint8_t* t = bytes.data() + bytes.size() - 4;
  const std::size_t stated =
      std::size_t(t[0]) | std::size_t(t[1]) << 8 | std::size_t(t[2]) << 16 | std::size_t(t[3]) << 24;
  return std::min({stated, bytes.size() * most_inflated_per_byte, limit});
}

// Gives `out` exactly `size` bytes of room, keeping its first `used` bytes; the rest is left
// for the inflater to fill. A fresh string takes exactly the capacity it is asked for, where
// growing one in place may take twice what it had.
void room(std::string& out, std::size_t used, std::size_t size) {
  std::string bigger;
  bigger.reserve(size);
  bigger.resize_and_overwrite(size, [&](char* p, std::size_t n) {
    std::copy_n(out.data(), used, p);
    return n;
  });
  out.swap(bigger);
}

// A member whose trailer states its length truly, inflated at once into that much room by
// libdeflate, which checks the length and the CRC; nothing for any other member.
std::optional<std::string> gunzip_stated(std::span<const std::uint8_t> bytes, std::size_t room) {
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!inflater) return std::nullopt;
  std::string out;
  std::size_t size = 0;
  libdeflate_result result = LIBDEFLATE_BAD_DATA;
  out.resize_and_overwrite(room, [&](char* p, std::size_t n) {
    std::size_t in_size = 0;
    result = libdeflate_gzip_decompress_ex(inflater.get(), bytes.data(), bytes.size(), p, n, &in_size, &size);
    return result == LIBDEFLATE_SUCCESS ? size : 0;
  });
  if (result != LIBDEFLATE_SUCCESS) return std::nullopt;
  return out;
}

// The first gzip member's content, at most `limit` bytes of it. The output is inflated in
// place into room that starts at the stated length and, when the trailer understated it,
// doubles, never past `limit` nor past what the input can inflate to.
std::expected<std::string, std::string> gunzip(std::span<const std::uint8_t> bytes, std::size_t limit) {
  z_stream z{};
  int rc = inflateInit2(&z, 16 + MAX_WBITS);
  if (rc != Z_OK) return std::unexpected(zlib_error(z, rc));
  const std::unique_ptr<z_stream, int (*)(z_streamp)> end(&z, inflateEnd);
  const std::size_t most = std::min(limit, std::max<std::size_t>(bytes.size(), 1) * most_inflated_per_byte);
  std::string out;
  std::size_t used = 0;
  room(out, used, std::max<std::size_t>(stated_size(bytes, most), 1));
  std::size_t in_at = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() >= most) break;
      room(out, used, std::min(most, out.size() * 2));
    }
    const uInt in_step = static_cast<uInt>(std::min<std::size_t>(bytes.size() - in_at, 1u << 30));
    const uInt out_step = static_cast<uInt>(std::min<std::size_t>(out.size() - used, 1u << 30));
    z.next_in = const_cast<Bytef*>(bytes.data() + in_at);
    z.avail_in = in_step;
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = out_step;
    rc = inflate(&z, Z_NO_FLUSH);
    in_at += in_step - z.avail_in;
    used += out_step - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_out == 0)) continue;
    // Z_BUF_ERROR with room left: the input ran out before the member's end.
    return std::unexpected(zlib_error(z, rc));
  }
  out.resize(used);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> gzip(std::string_view text) {
  GzipWriter writer(deflate_workers());
  writer.append(text);
  return writer.finish();
}

std::expected<std::vector<std::uint8_t>, std::string> encode_project(const Session& session) {
  // The text is deflated while it is written: blocks as soon as the traces before them are done.
  GzipWriter writer(deflate_workers());
  auto written = kvn::to_compact(session, [&](std::string_view piece) { writer.append(piece); });
  if (!written) return std::unexpected(std::move(written.error()));
  return writer.finish();
}

std::expected<std::string, std::string> project_text(std::span<const std::uint8_t> bytes, std::size_t cap) {
  if (bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) {
    // Every member the writer makes states its length; anything else, damaged or hostile,
    // takes the streaming inflater with its exact errors and bounded growth.
    std::expected<std::string, std::string> text;
    if (auto whole = gunzip_stated(bytes, stated_size(bytes, cap + 1)))
      text = std::move(*whole);
    else
      text = gunzip(bytes, cap + 1);
    if (!text) return std::unexpected("gzip: " + text.error());
    if (!kvn::detail::is_utf8(*text))
      return std::unexpected(std::string("gzip: stream did not contain valid UTF-8"));
    if (text->size() > cap) return std::unexpected(fmt::format("gzip: inflates past {} MB", cap >> 20));
    return text;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto bad = kvn::detail::check_utf8(text);
  if (bad.index != std::string_view::npos)
    return std::unexpected(bad.len == 0 ? kvn::detail::incomplete_utf8(bad.index)
                                        : kvn::detail::invalid_utf8(bad.len, bad.index));
  return std::string(text);
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_bytes(const std::filesystem::path& path) {
  return api::client::read_file_bytes(path, max_inflated);
}

}  // namespace engine::trace
