/*
 * Settles whether a response is gzipped and does the coding, with no state kept between calls.
 * accepts_gzip reads the browser's side, worth_compressing the response's type and size, and gzip
 * packs a complete body in one call.
 */
#include "src/web/gzip.hpp"

#include <zlib.h>

#include <charconv>

namespace web {

namespace {

constexpr std::size_t SMALLEST_COMPRESSED = 32;

std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool accepts_gzip(std::string_view accept_encoding) {
  while (!accept_encoding.empty()) {
    const auto comma = accept_encoding.find(',');
    std::string_view item = accept_encoding.substr(0, comma);
    // Cut off before the item is judged, so that each continue below still moves on to the next
    // item.
    accept_encoding =
        comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    const auto semicolon = item.find(';');
    const std::string_view name = trim(item.substr(0, semicolon));
    if (!same_ignoring_case(name, "gzip") && name != "*") continue;
    // An item without a weight counts as 1, and from_chars leaves this value alone when it finds
    // no number. "br, gzip;q=0.5" is accepted at its second item; "gzip;q=0" alone is not.
    double weight = 1;
    if (semicolon != std::string_view::npos) {
      const std::string_view parameter = trim(item.substr(semicolon + 1));
      if (parameter.starts_with("q=") || parameter.starts_with("Q=")) {
        std::from_chars(parameter.data() + 2, parameter.data() + parameter.size(), weight);
      }
    }
    if (weight > 0) return true;
  }
  return false;
}

bool worth_compressing(std::string_view content_type, std::size_t size) {
  if (size < SMALLEST_COMPRESSED) return false;
  if (content_type.starts_with("application/grpc") || content_type.starts_with("text/event-stream"))
    return false;
  // Prefix tests let parameters such as "; charset=utf-8" follow the type.
  return !content_type.starts_with("image/") || content_type.starts_with("image/svg+xml");
}

std::string gzip(std::string_view bytes) {
  // In the setup below, 15 is the largest window, and adding 16 asks for a gzip header and trailer
  // instead of zlib's.
  z_stream z{};
  ::deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Sized for the worst case, which lets a single deflate call with Z_FINISH complete the stream;
  // the bound depends on the settings, so it is asked for after the setup.
  std::string out(::deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  ::deflate(&z, Z_FINISH);
  // Trims the worst-case buffer to the bytes written, read from the stream before it is torn down.
  out.resize(z.total_out);
  ::deflateEnd(&z);
  return out;
}

}  // namespace web
