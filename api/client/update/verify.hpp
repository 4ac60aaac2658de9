#pragma once
// The checks an offered build passes before anything of it is written.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "api/client/product.hpp"
#include "api/client/update/info.hpp"
#include "api/ed25519.hpp"

namespace api::client::update {

// The text the manifest signature signs: a compact JSON object of the answer's platform,
// version_epoch, version_display, filename, size and sha256, in that order.
std::string release_manifest(const UpdateInfo& info, Platform platform);

// The checks that need no downloaded byte, in order: the release key, a strictly newer build,
// this build's platform, the manifest signature (required). Each failure is its fixed text.
std::expected<void, std::string> verify_answer(const UpdateInfo& info, const Product& product,
                                               std::string_view release_key = release_public_key);

// verify_answer, then the downloaded bytes' size, digest and digest signature; the name to
// store the file under (the last part of `filename`) or the first failure's fixed text.
std::expected<std::string, std::string> verify(const UpdateInfo& info, std::span<const std::uint8_t> bytes,
                                               const Product& product,
                                               std::string_view release_key = release_public_key);

}  // namespace api::client::update
