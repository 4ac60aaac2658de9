/*
 * Makes signed releases and serves them over plain HTTP from one background thread. A test creates
 * a ReleaseKey, builds an answer with signed_release() and answer_json(), and hands it to the
 * UpdateService, whose serve() loop reads a request and passes its target to reply(), which sends
 * through send_served(). Connections are handled one at a time, so a delayed reply holds up the
 * next one. The mutex guards the answers and records shared with the test's thread and is released
 * before any sleep or send.
 */
#include "tests/support/update_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "api/base64.hpp"
#include "api/client/product.hpp"
#include "api/client/update/verify.hpp"
#include "api/digest.hpp"

namespace test_support {

namespace {

EVP_PKEY* as_key(void* key) { return static_cast<EVP_PKEY*>(key); }

// The bytes sent before the peer went away.
std::uint64_t send_all(int socket, std::string_view text) {
  std::uint64_t sent = 0;
  while (!text.empty()) {
    // send() may take only part of the text, so the loop goes on with the rest. MSG_NOSIGNAL turns
    // a closed connection into an error here instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::uint64_t>(n);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return sent;
}

}  // namespace

ReleaseKey::ReleaseKey() {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_keygen(ctx, &key) <= 0)
    throw std::runtime_error("no Ed25519 key");
  EVP_PKEY_CTX_free(ctx);
  key_ = key;
  // A raw Ed25519 public key is 32 bytes long.
  std::array<std::uint8_t, 32> raw{};
  std::size_t len = raw.size();
  EVP_PKEY_get_raw_public_key(key, raw.data(), &len);
  public_b64_ = api::base64_encode(raw);
}

ReleaseKey::~ReleaseKey() { EVP_PKEY_free(as_key(key_)); }

std::string ReleaseKey::sign(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::array<std::uint8_t, 64> signature{};
  std::size_t len = signature.size();
  // Ed25519 hashes internally and signs in one call, so no digest is named here and there is no
  // update step.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, as_key(key_));
  EVP_DigestSign(ctx, signature.data(), &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(ctx);
  return api::base64_encode(signature);
}

api::UpdateInfo signed_release(const ReleaseKey& key, std::uint64_t version_epoch, std::string version_display,
                               std::string filename, std::string_view file, std::string notes) {
  api::UpdateInfo info;
  info.version_epoch = version_epoch;
  info.version_display = std::move(version_display);
  info.filename = std::move(filename);
  info.size = file.size();
  const api::Digest digest = api::sha256_bytes(file);
  info.sha256 = api::hex(digest);
  // Signed over the raw 32 bytes of the digest, not over the hex text in `sha256`.
  info.signature = key.sign(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  info.notes = std::move(notes);
  info.platform = api::client::product.platform;
  // Comes last because the manifest is built from `info`, whose other fields must be filled by
  // then. Changing one of them afterwards can leave this signature stale.
  info.manifest_signature = key.sign(api::client::update::release_manifest(info, *info.platform));
  return info;
}

std::string answer_json(const api::UpdateInfo& info) {
  // The ordered type keeps the fields in the order written here.
  nlohmann::ordered_json j;
  j["version_epoch"] = info.version_epoch;
  j["version_display"] = info.version_display;
  j["filename"] = info.filename;
  j["size"] = info.size;
  j["sha256"] = info.sha256;
  j["signature"] = info.signature;
  j["notes"] = info.notes;
  // A missing platform or manifest signature is written as null, so the field is still there.
  j["platform"] = info.platform ? nlohmann::ordered_json(api::name(*info.platform)) : nlohmann::ordered_json();
  j["manifest_signature"] =
      info.manifest_signature ? nlohmann::ordered_json(*info.manifest_signature) : nlohmann::ordered_json();
  return j.dump();
}

UpdateService::UpdateService() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
    throw std::runtime_error("the update service cannot listen");
  // The address was bound with port 0, so the kernel chose a free port; it is read back for url().
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

UpdateService::~UpdateService() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  // A reply still in progress, with its delays, is finished before the join returns.
  thread_.join();
}

std::string UpdateService::url() const { return fmt::format("http://127.0.0.1:{}", port_); }

void UpdateService::answer(std::string body, int status, std::chrono::milliseconds delay) {
  // Read before the body is moved from on its way into `answer_`.
  const std::uint64_t length = body.size();
  std::lock_guard lock(mutex_);
  answer_ = {std::move(body), length};
  status_ = status;
  // This delay comes before the head, while a ServedFile's own delay falls between head and body.
  answer_delay_ = delay;
}

void UpdateService::answer(ServedFile served, int status) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(served);
  status_ = status;
  // Clears a delay left by the other overload.
  answer_delay_ = {};
}

void UpdateService::file(const std::string& path, ServedFile served) {
  std::lock_guard lock(mutex_);
  // The key is compared with the whole request target, query included; a second call for the same
  // path replaces the first.
  files_[path] = std::move(served);
}

std::vector<std::string> UpdateService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::uint64_t UpdateService::last_body_sent() const {
  std::lock_guard lock(mutex_);
  return last_body_sent_;
}

void UpdateService::serve() {
  for (;;) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string head;
    char chunk[4096];
    // Reads until the blank line that ends the head, which may take several chunks. A peer that
    // closes early leaves what came so far.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(client, chunk, sizeof chunk);
      if (n <= 0) break;
      head.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    const auto first = line.find(' ');
    const auto last = line.rfind(' ');
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(line);
    }
    // For "GET /a HTTP/1.1" the spaces are at 3 and 15, so the target is the 11 characters from 4,
    // less those a shorter line lacks: here "/a". A line with fewer than two spaces gets no reply.
    if (first != std::string::npos && last > first) reply(client, line.substr(first + 1, last - first - 1));
    ::shutdown(client, SHUT_WR);
    ::close(client);
  }
}

void UpdateService::reply(int socket, const std::string& target) {
  // Each path copies what it needs and unlocks before sending: send_served() locks the same mutex
  // again, which would deadlock, and the test can set new answers during a delay.
  std::unique_lock lock(mutex_);
  if (target.starts_with("/api/update/latest?platform=")) {
    const ServedFile served = answer_;
    const int status = status_;
    const auto delay = answer_delay_;
    lock.unlock();
    std::this_thread::sleep_for(delay);
    send_served(socket, served, fmt::format("HTTP/1.1 {} X\r\nContent-Type: application/json\r\n", status));
    return;
  }
  const auto it = files_.find(target);
  if (it == files_.end()) {
    lock.unlock();
    send_all(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const ServedFile served = it->second;
  lock.unlock();
  send_served(socket, served, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n");
}

void UpdateService::send_served(int socket, const ServedFile& served, std::string head) {
  head += "Connection: close\r\n";
  // The declared length is sent as given, even when it differs from the body's size, so a test can
  // act out a download that breaks off.
  if (served.declared_length) head += fmt::format("Content-Length: {}\r\n", *served.declared_length);
  send_all(socket, head + "\r\n");
  std::this_thread::sleep_for(served.delay);
  const std::uint64_t sent = send_all(socket, served.body);
  // Stored only once sending has ended, so a test reading it earlier sees the previous body's
  // count.
  std::lock_guard relock(mutex_);
  last_body_sent_ = sent;
}

}  // namespace test_support
