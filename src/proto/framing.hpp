#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

namespace proto {

// Longest line before its line feed: 64 MiB.
inline constexpr std::size_t max_line = 64u << 20;
// Most bytes read for one line, its line feed included.
inline constexpr std::size_t max_read = max_line + 1;
// Largest project file an Import carries in one line: its Base64 (4 characters for every 3
// bytes) leaves 64 KiB of the line to the command's own text and a name made from a file name
// of up to 255 bytes, however escaped.
inline constexpr std::size_t max_import_file = (max_line - (64u << 10)) / 4 * 3;
// A reader keeps its line's buffer from line to line up to this size; a huge line's buffer is
// let go rather than held for the connection's life.
inline constexpr std::size_t kept_line_capacity = 1u << 20;

// The over-long-line error "a line over 64 MiB" (invalid data), also for readers that
// count bytes themselves; for another limit it names that limit.
std::error_code over_cap(std::size_t limit = max_line);

// A read buffer in front of a connection (any Asio stream with async_read_some). 64 KiB takes
// a whole frames line (about 55 KB) in one or two reads instead of seven of 8 KiB: a relay
// with eight browsers reads thirty of them a second per browser.
template <class Stream>
class BufReader {
 public:
  explicit BufReader(Stream& stream) : stream_(stream) {}

  Stream& stream() { return stream_; }

  // Bytes received and not yet taken.
  std::string_view buffered() const { return {buffer_.data() + begin_, end_ - begin_}; }
  void consume(std::size_t n) { begin_ += n; }

  // Waits for more bytes when none are buffered: the count now buffered, 0 at the end.
  // Once the peer has closed, the end is remembered: a second read after the end can
  // wait forever for a readiness edge that never comes.
  boost::asio::awaitable<std::expected<std::size_t, std::error_code>> fill() {
    if (begin_ < end_) co_return end_ - begin_;
    if (ended_) co_return 0;
    boost::system::error_code ec;
    const std::size_t n = co_await stream_.async_read_some(
        boost::asio::buffer(buffer_), boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    begin_ = 0;
    end_ = n;
    if (ec == boost::asio::error::eof) {
      ended_ = true;
      co_return 0;
    }
    if (ec) co_return std::unexpected(std::error_code(ec));
    co_return n;
  }

 private:
  Stream& stream_;
  std::array<char, 64 * 1024> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

// Appends one line, its line feed included, to `line`, reading at most `longest` + 1 bytes
// less what `line` already holds. The count appended; 0 when the peer has closed; a last
// line without line feed at the end of the stream is returned as it stands. Callers clear
// `line` before each line. Running out of memory for the line is an error (not enough
// memory), like an over-long line.
template <class Stream>
boost::asio::awaitable<std::expected<std::size_t, std::error_code>> read_line(
    BufReader<Stream>& reader, std::string& line, std::size_t longest = max_line) {
  const std::size_t most = longest + 1;
  const std::size_t limit = line.size() < most ? most - line.size() : 0;
  std::size_t appended = 0;
  while (appended < limit) {
    auto filled = co_await reader.fill();
    if (!filled) co_return std::unexpected(filled.error());
    if (*filled == 0) break;
    std::string_view chunk = reader.buffered();
    chunk = chunk.substr(0, std::min(chunk.size(), limit - appended));
    const auto feed = chunk.find('\n');
    if (feed != std::string_view::npos) chunk = chunk.substr(0, feed + 1);
    try {
      line.append(chunk);
    } catch (const std::bad_alloc&) {
      co_return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
    reader.consume(chunk.size());
    appended += chunk.size();
    if (feed != std::string_view::npos) break;
  }
  if (line.size() > longest && line.back() != '\n') co_return std::unexpected(over_cap(longest));
  co_return appended;
}

}  // namespace proto
