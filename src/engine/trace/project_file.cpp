#include "src/engine/trace/project_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "src/engine/trace/session.hpp"
#include "src/kvn/kvn.hpp"
#include "src/kvn/messages.hpp"
#include "src/kvn/unicode.hpp"

namespace engine::trace {
namespace {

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

// A raw deflate stream at level 1, wrapped by hand so the header is exactly ours.
std::expected<std::vector<std::uint8_t>, std::string> gzip(std::string_view text) {
  z_stream z{};
  int rc = deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return std::unexpected(zlib_error(z, rc));
  std::vector<std::uint8_t> out(gzip_header, gzip_header + sizeof gzip_header);
  out.resize(sizeof gzip_header + deflateBound(&z, static_cast<uLong>(text.size())) + 8);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.next_out = out.data() + sizeof gzip_header;
  // Fed in pieces, since avail_in and avail_out are 32-bit.
  std::size_t left = text.size();
  for (;;) {
    const uInt step = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    z.avail_in = step;
    const std::size_t room = out.size() - 8 - static_cast<std::size_t>(z.next_out - out.data());
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
    left -= step;
    rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    left += z.avail_in;
    if (rc == Z_STREAM_END) break;
    // The output has room for the whole stream, so anything else means no progress.
    if (rc != Z_OK) {
      std::string error = zlib_error(z, rc);
      deflateEnd(&z);
      return std::unexpected(std::move(error));
    }
  }
  out.resize(static_cast<std::size_t>(z.next_out - out.data()));
  deflateEnd(&z);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t at = 0; at < text.size();) {
    const uInt step = static_cast<uInt>(std::min<std::size_t>(text.size() - at, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data() + at), step);
    at += step;
  }
  put_le32(out, static_cast<std::uint32_t>(crc));
  put_le32(out, static_cast<std::uint32_t>(text.size()));
  return out;
}

// The member's own record of its length, as far as deflate's best ratio (1032:1) allows it:
// a hint for the size of the output, never more than `limit`.
std::size_t expected_size(std::span<const std::uint8_t> bytes, std::size_t limit) {
  if (bytes.size() < 18) return 0;
  const std::uint8_t* t = bytes.data() + bytes.size() - 4;
  const std::size_t stated =
      std::size_t(t[0]) | std::size_t(t[1]) << 8 | std::size_t(t[2]) << 16 | std::size_t(t[3]) << 24;
  return std::min({stated, bytes.size() * 1032, limit});
}

// The first gzip member's content, at most `limit` bytes of it.
std::expected<std::string, std::string> gunzip(std::span<const std::uint8_t> bytes, std::size_t limit) {
  z_stream z{};
  int rc = inflateInit2(&z, 16 + MAX_WBITS);
  if (rc != Z_OK) return std::unexpected(zlib_error(z, rc));
  std::string out;
  out.reserve(expected_size(bytes, limit));
  // Inflated through a small buffer, so the output's memory is touched once.
  std::vector<char> buf(std::size_t{1} << 18);
  std::size_t in_at = 0;
  while (out.size() < limit) {
    const uInt in_step = static_cast<uInt>(std::min<std::size_t>(bytes.size() - in_at, 1u << 30));
    const uInt out_step = static_cast<uInt>(std::min(buf.size(), limit - out.size()));
    z.next_in = const_cast<Bytef*>(bytes.data() + in_at);
    z.avail_in = in_step;
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = out_step;
    rc = inflate(&z, Z_NO_FLUSH);
    in_at += in_step - z.avail_in;
    out.append(buf.data(), out_step - z.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_out == 0)) continue;
    // Z_BUF_ERROR with room left: the input ran out before the member's end.
    std::string error = zlib_error(z, rc);
    inflateEnd(&z);
    return std::unexpected(std::move(error));
  }
  inflateEnd(&z);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_project(const Session& session) {
  auto text = kvn::to_compact(session);
  if (!text) return std::unexpected(std::move(text.error()));
  return gzip(*text);
}

std::expected<std::string, std::string> project_text(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) {
    auto text = gunzip(bytes, max_inflated + 1);
    if (!text) return std::unexpected("gzip: " + text.error());
    if (!kvn::detail::is_utf8(*text))
      return std::unexpected(std::string("gzip: stream did not contain valid UTF-8"));
    if (text->size() > max_inflated) return std::unexpected(std::string("gzip: inflates past 512 MB"));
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
    out.insert(out.end(), buf, buf + got);
  }
  ::close(fd);
  if (ec) return std::unexpected(ec);
  return out;
}

}  // namespace engine::trace
