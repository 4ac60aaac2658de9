/*
 * Decides whether an offered build may be taken, in two stages. verify_answer judges the record
 * alone, with manifest_signed rebuilding the signed text through release_manifest to check its
 * signature. verify runs that stage first, then ties the downloaded bytes to the record by size,
 * digest and digest signature, and gives the name to store them under.
 */
#include "api/client/update/verify.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "api/base64.hpp"
#include "api/digest.hpp"

namespace api::client::update {

namespace {

bool manifest_signed(const UpdateInfo& info, const VerifyingKey& key) {
  // Without a signed manifest a signed file could be offered under another version or platform.
  if (!info.manifest_signature || !info.platform) return false;
  const auto signature = base64_decode(*info.manifest_signature);
  if (!signature || signature->size() != 64) return false;
  const std::string manifest = release_manifest(info, *info.platform);
  const auto* data = reinterpret_cast<const std::uint8_t*>(manifest.data());
  return verify_signature(std::span(data, manifest.size()), *signature, key);
}

}  // namespace

std::string release_manifest(const UpdateInfo& info, Platform platform) {
  // ordered_json keeps the order of insertion, where nlohmann::json would sort the keys. The
  // signature covers these exact bytes, so a changed order, key or space makes it fail.
  nlohmann::ordered_json manifest;
  manifest["platform"] = name(platform);
  manifest["version_epoch"] = info.version_epoch;
  manifest["version_display"] = info.version_display;
  manifest["filename"] = info.filename;
  manifest["size"] = info.size;
  manifest["sha256"] = info.sha256;
  return manifest.dump();
}

std::expected<void, std::string> verify_answer(const UpdateInfo& info, const Product& product,
                                               std::string_view release_key) {
  const auto key = verifying_key_from_b64(release_key);
  if (!key) return std::unexpected("no release public key baked into this build");
  // With 100 in this build, an offer of 100 or 99 is refused and 101 goes on.
  if (info.version_epoch <= product.version_epoch) return std::unexpected("update is not newer than this version");
  // A record without a platform passes here and fails in manifest_signed.
  if (info.platform && *info.platform != product.platform)
    return std::unexpected("update is for a different product or platform");
  if (!manifest_signed(info, *key)) return std::unexpected("update manifest signature verification failed");
  return {};
}

std::expected<std::string, std::string> verify(const UpdateInfo& info, std::span<const std::uint8_t> bytes,
                                               const Product& product, std::string_view release_key) {
  if (auto answer = verify_answer(info, product, release_key); !answer) return std::unexpected(answer.error());
  if (bytes.size() != info.size) return std::unexpected("update size mismatch");
  const Digest digest = sha256_bytes(bytes);
  // hex writes lower case, so upper-case digits in the record do not match.
  if (hex(digest) != info.sha256) return std::unexpected("update checksum mismatch");
  // verify_answer has already decoded this same key, so the result holds a value.
  if (!verify_digest(digest, info.signature, *verifying_key_from_b64(release_key)))
    return std::unexpected("update signature verification failed");
  // Keeps the last part only: "a/b.bin" gives "b.bin", while "a/" gives an empty name and is
  // refused.
  const std::filesystem::path name = std::filesystem::path(info.filename).filename();
  if (name.empty() || name == "." || name == "..") return std::unexpected("update has no usable file name");
  return name.string();
}

}  // namespace api::client::update
