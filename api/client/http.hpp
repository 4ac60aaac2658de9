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

struct Response {
  long status = 0;
  std::string body;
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
  std::expected<Response, std::string> get(const std::string& url);

 private:
  friend Http http(std::chrono::milliseconds);
  explicit Http(void* handle) : handle_(handle) {}
  void* handle_;
};

// A new client with an overall time-out per request and certificate verification on; the
// plain client without the time-out when that one cannot be built.
Http http(std::chrono::milliseconds timeout = overall_timeout);

}  // namespace api::client
