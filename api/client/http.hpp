#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace api::client {

// The longest a request may take, connect, send and the whole response together.
inline constexpr std::chrono::milliseconds overall_timeout{15'000};
// A download's limits instead: the connection, and the longest stall while receiving.
inline constexpr std::chrono::milliseconds download_connect_timeout{30'000};
inline constexpr std::chrono::milliseconds download_stall_timeout{30'000};

struct Response {
  long status = 0;
  std::string body;
  // Reading stopped at the request's body limit: the body is not the whole answer.
  bool past_limit = false;
  // Header lines of the final response, in the order received.
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name, compared without regard to letter case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// One client for one or a few requests; built by `http()`, never shared between threads.
class Http {
 public:
  Http(Http&& other) noexcept;
  Http& operator=(Http&& other) noexcept;
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;
  ~Http();

  // GET of `url`: any answer with a status is a response; no answer is the error text.
  // With `body_limit`, reading stops once the body has gone past it (the response then holds
  // the limit plus one byte), and a declared length past it stops reading before the body.
  std::expected<Response, std::string> get(const std::string& url,
                                           std::optional<std::size_t> body_limit = std::nullopt);

 private:
  friend Http http(std::chrono::milliseconds);
  friend Http download_http();
  explicit Http(void* handle) : handle_(handle) {}
  void* handle_;
};

// A new client with an overall time-out per request and certificate verification on; the
// plain client without the time-out when that one cannot be built.
Http http(std::chrono::milliseconds timeout = overall_timeout);

// A client for a large file: no limit on the whole transfer, but on connecting and on a stall;
// the plain client when that one cannot be built.
Http download_http();

}  // namespace api::client
