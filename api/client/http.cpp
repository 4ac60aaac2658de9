/*
 * Performs blocking HTTP GETs through libcurl and collects status, headers and body in a Response.
 * The two factories initialise the library, build a handle with shared defaults and add their own
 * time limits, which stay on the handle for its later requests. During a transfer libcurl calls
 * on_header and on_body, which fill the Response on get's stack. on_body can end a transfer on
 * purpose, and get tells that apart from a real failure by the sink's stopped flag.
 */
#include "api/client/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>

namespace api::client {
namespace {

// Redirects followed before a request fails.
constexpr long max_redirects = 10;

// Taking unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a signed char could hold.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view space = " \t\r\n";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The facility's own defaults: http and https only, redirects followed, peers verified.
CURL* plain_handle() {
  CURL* h = curl_easy_init();
  if (h == nullptr) return nullptr;
  // NOSIGNAL keeps libcurl's time-outs from using signals, which are unsuitable in a threaded
  // program. VERIFYHOST 2 requires the certificate to match the host name, in addition to the
  // chain check of VERIFYPEER.
  const bool ok = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_MAXREDIRS, max_redirects) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!ok) {
    curl_easy_cleanup(h);
    return nullptr;
  }
  return h;
}

// Where the body goes, and how much of it is wanted.
struct BodySink {
  CURL* handle;
  Response* response;
  std::optional<std::size_t> limit;
  bool stopped = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  std::string& body = sink.response->body;
  const std::size_t n = size * count;
  if (!sink.limit) {
    body.append(data, n);
    return n;
  }
  curl_off_t declared = -1;
  // An empty body means the first chunk, the only moment this test is useful. The length stays
  // negative when the server declares none, and then only the count below applies.
  if (body.empty() && curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
      declared >= 0 && static_cast<std::uint64_t>(declared) > *sink.limit) {
    sink.stopped = true;
    return 0;
  }
  // Earlier calls left body.size() at or below the limit, so the subtraction cannot wrap. With a
  // limit of 10, 8 bytes held and 5 arriving, 3 are added; the resulting 11 show that the answer
  // was too long, while exactly 10 would still pass.
  body.append(data, std::min(n, *sink.limit + 1 - body.size()));
  if (body.size() > *sink.limit) {
    sink.stopped = true;
    return 0;  // ends the transfer: the rest is not wanted
  }
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& headers = static_cast<Response*>(user)->headers;
  const std::string_view line(data, size * count);
  // A new status line starts the headers of the next response after a redirect.
  if (line.starts_with("HTTP/")) {
    headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

void init_once() {
  // curl_global_init has to precede the first handle and run once, even when several threads
  // create clients at the same time.
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [n, value] : headers) {
    if (same_name(n, name)) return value;
  }
  return std::nullopt;
}

Http::Http(Http&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Http& Http::operator=(Http&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Http::~Http() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

std::expected<Response, std::string> Http::get(const std::string& url, std::optional<std::size_t> body_limit) {
  // The handle is null when both attempts in the factory failed, and also after this client has
  // been moved from.
  if (handle_ == nullptr) return std::unexpected("the HTTP client could not be built");
  CURL* h = handle_;
  Response response;
  BodySink sink{h, &response, body_limit};
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);

  const CURLcode code = curl_easy_perform(h);
  // The buffer lives on this stack frame while the handle outlives it, so the pointer must not
  // stay registered.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  // Returning 0 from on_body makes libcurl report a write error; with stopped set that is the
  // intended end, and the partial response is returned.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.stopped)) {
    return std::unexpected(*detail != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code)));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.past_limit = sink.stopped;
  return response;
}

Http http(std::chrono::milliseconds timeout) {
  init_once();
  if (CURL* h = plain_handle()) {
    if (curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK)
      return Http(h);
    curl_easy_cleanup(h);
  }
  return Http(plain_handle());
}

Http download_http() {
  init_once();
  if (CURL* h = plain_handle()) {
    const bool ok =
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(download_connect_timeout.count())) ==
            CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(download_stall_timeout)
                                               .count())) == CURLE_OK;
    if (ok) return Http(h);
    curl_easy_cleanup(h);
  }
  return Http(plain_handle());
}

}  // namespace api::client
