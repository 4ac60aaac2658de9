#include "src/engine/trace/project_file.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "channel/side_by_side.hpp"
#include "src/engine/trace/session.hpp"
#include "src/kvn/kvn.hpp"
#include "src/kvn/messages.hpp"
#include "src/kvn/unicode.hpp"

namespace engine::trace {
namespace {

// Text deflated per block; every block but the first is primed with the window before it.
constexpr std::size_t deflate_block_size = std::size_t{256} << 10;
constexpr std::size_t deflate_window = std::size_t{32} << 10;
// Threads deflating one text: enough to bring a show's save well under its budget while the
// analysis keeps running.
constexpr std::size_t most_deflate_threads = 4;

// Magic, deflate, no flags, time 0, fastest compression, unknown system.
constexpr std::uint8_t gzip_header[10] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xff};

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::string zlib_error(const z_stream& z, int code) {
  if (z.msg != nullptr) return z.msg;
  switch (code) {
    case Z_MEM_ERROR:
      return "out of memory";
    case Z_BUF_ERROR:
      return "unexpected end of stream";
    case Z_STREAM_ERROR:
      return "stream error";
    case Z_NEED_DICT:
      return "a preset dictionary is needed";
    default:
      return "error " + std::to_string(code);
  }
}

// Deflate's best ratio: no member inflates to more than this many bytes per byte of it.
constexpr std::size_t most_inflated_per_byte = 1032;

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

// One block of the text deflated on its own: primed with the 32 KiB before it, so it finds
// the same matches a single stream would, and ended on a byte boundary by a sync flush (the
// last block ends the stream instead), so the blocks join into one deflate stream.
std::expected<std::vector<std::uint8_t>, std::string> deflate_block(std::string_view text, std::size_t from,
                                                                     std::size_t to) {
  z_stream z{};
  int rc = deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return std::unexpected(zlib_error(z, rc));
  const std::unique_ptr<z_stream, int (*)(z_streamp)> end(&z, deflateEnd);
  const auto* bytes = reinterpret_cast<const Bytef*>(text.data());
  if (from > 0) {
    const std::size_t primed = std::min(deflate_window, from);
    rc = deflateSetDictionary(&z, bytes + from - primed, static_cast<uInt>(primed));
    if (rc != Z_OK) return std::unexpected(zlib_error(z, rc));
  }
  const bool last = to == text.size();
  // The bound, with room for the flush's empty stored block, so one call does it all.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(to - from)) + 16);
  z.next_in = const_cast<Bytef*>(bytes + from);
  z.avail_in = static_cast<uInt>(to - from);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool done = last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0 && z.avail_out > 0;
  if (!done) return std::unexpected(std::string("compression failed"));
  out.resize(out.size() - z.avail_out);
  return out;
}

struct Block {
  std::expected<std::vector<std::uint8_t>, std::string> bytes = std::unexpected(std::string());
  std::uint32_t crc = 0;
};

}  // namespace

// Blocks deflated side by side (the way pigz does), joined into one member with one CRC made
// from the blocks' own.
std::expected<std::vector<std::uint8_t>, std::string> gzip(std::string_view text) {
  const std::size_t count = std::max<std::size_t>(1, (text.size() + deflate_block_size - 1) / deflate_block_size);
  std::vector<Block> blocks(count);
  channel::side_by_side(count, most_deflate_threads, [&](std::size_t b) {
    const std::size_t from = b * deflate_block_size;
    const std::size_t to = std::min(text.size(), from + deflate_block_size);
    try {
      blocks[b].bytes = deflate_block(text, from, to);
      blocks[b].crc = libdeflate_crc32(0, text.data() + from, to - from);
    } catch (const std::bad_alloc&) {
      blocks[b].bytes = std::unexpected(std::string("out of memory"));
    }
  });

  std::size_t size = sizeof gzip_header + 8;
  for (const Block& b : blocks) {
    if (!b.bytes) return std::unexpected(b.bytes.error());
    size += b.bytes->size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(size);
  out.insert(out.end(), std::begin(gzip_header), std::end(gzip_header));
  uLong crc = 0;
  for (std::size_t b = 0; b < count; ++b) {
    out.insert(out.end(), blocks[b].bytes->begin(), blocks[b].bytes->end());
    const std::size_t length = std::min(text.size() - b * deflate_block_size, deflate_block_size);
    crc = crc32_combine(crc, blocks[b].crc, static_cast<z_off_t>(length));
  }
  put_le32(out, static_cast<std::uint32_t>(crc));
  put_le32(out, static_cast<std::uint32_t>(text.size()));
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_project(const Session& session) {
  auto text = kvn::to_compact(session);
  if (!text) return std::unexpected(std::move(text.error()));
  return gzip(*text);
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
  std::error_code ec;
  std::vector<std::uint8_t> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      ec = std::error_code(errno, std::system_category());
      break;
    }
    if (got == 0) break;
    try {
      out.insert(out.end(), buf, buf + got);
    } catch (const std::bad_alloc&) {
      ec = std::make_error_code(std::errc::not_enough_memory);
      break;
    }
  }
  ::close(fd);
  if (ec) return std::unexpected(ec);
  return out;
}

}  // namespace engine::trace
