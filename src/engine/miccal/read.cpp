/*
 * Reads a calibration file into memory within the size limit and turns failures into message
 * texts. read_bytes refuses by file type and size before opening, then checks the size again on
 * what it really read; read_small adds the UTF-8 check on top.
 */
#include <fstream>
#include <iterator>
#include <system_error>

#include "src/engine/miccal/miccal.hpp"
#include "src/kvn/unicode.hpp"

namespace engine::miccal {

std::expected<std::string, std::string> read_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (!std::filesystem::is_regular_file(status)) return std::unexpected("not a calibration-sized file");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (size > MOST_BYTES) return std::unexpected("not a calibration-sized file");

  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  // The size may change under us: never take more than the limit.
  std::string text(MOST_BYTES + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reaching the end early sets the eof and fail bits but not bad, so a file shorter than the
  // buffer is no error.
  if (in.bad()) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  text.resize(static_cast<std::size_t>(in.gcount()));
  // The buffer's one extra byte shows that the file is now over the limit.
  if (text.size() > MOST_BYTES) return std::unexpected("not a calibration-sized file");
  return text;
}

std::expected<std::string, std::string> read_small(const std::filesystem::path& path) {
  auto text = read_bytes(path);
  if (text && !kvn::detail::is_utf8(*text)) return std::unexpected("stream did not contain valid UTF-8");
  return text;
}

}  // namespace engine::miccal
