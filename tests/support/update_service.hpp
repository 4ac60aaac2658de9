#pragma once
// An update service of the test on 127.0.0.1: a fresh signing key, releases signed with it,
// and a loopback HTTP server answering the latest-build request and the file's download.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/client/update/info.hpp"

namespace test_support {

// An Ed25519 key pair made for one test; the public half as the product's key text.
class ReleaseKey {
 public:
  ReleaseKey();
  ~ReleaseKey();
  ReleaseKey(const ReleaseKey&) = delete;
  ReleaseKey& operator=(const ReleaseKey&) = delete;

  const std::string& public_b64() const { return public_b64_; }
  // Base64 of the signature over `message`.
  std::string sign(std::string_view message) const;

 private:
  void* key_;
  std::string public_b64_;
};

// An answer for `file` as the maker would publish it: size, digest, both signatures.
api::UpdateInfo signed_release(const ReleaseKey& key, std::uint64_t version_epoch, std::string version_display,
                               std::string filename, std::string_view file, std::string notes = {});

// The answer as a JSON object with every field.
std::string answer_json(const api::UpdateInfo& info);

// A download's answer: the body, and the length it declares (none: the connection's end ends it).
struct ServedFile {
  std::string body;
  std::optional<std::uint64_t> declared_length;
  std::chrono::milliseconds delay{0};  // held back this long after the head
};

// Serves the latest-build answer at /api/update/latest?platform=... and files at their
// download paths; anything else is a 404. Set the environment with `url()` as the service.
class UpdateService {
 public:
  UpdateService();
  ~UpdateService();

  std::string url() const;
  // The latest-build answer, sent `delay` after the request (other requests wait meanwhile).
  void answer(std::string body, int status = 200, std::chrono::milliseconds delay = {});
  // The latest-build answer as a served body: without a declared length it ends with the
  // connection, and last_body_sent() tells how much of it the peer took.
  void answer(ServedFile served, int status = 200);
  void file(const std::string& path, ServedFile served);
  // The request lines received, in order.
  std::vector<std::string> requests() const;
  // The bytes of the last body the peer took before it closed the connection.
  std::uint64_t last_body_sent() const;

 private:
  void serve();
  void reply(int socket, const std::string& target);
  void send_served(int socket, const ServedFile& served, std::string head);

  int fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  ServedFile answer_;
  int status_ = 404;
  std::chrono::milliseconds answer_delay_{0};
  std::map<std::string, ServedFile> files_;
  std::vector<std::string> requests_;
  std::uint64_t last_body_sent_ = 0;
  std::thread thread_;
};

}  // namespace test_support
