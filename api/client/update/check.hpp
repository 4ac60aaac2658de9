#pragma once
// Asking the update service whether a newer build exists for this platform.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "api/client/product.hpp"
#include "api/client/update/info.hpp"

namespace api::client::update {

// The most of an answer the check reads: a manifest takes well under a kibibyte, so anything
// longer is refused before it can fill memory.
inline constexpr std::size_t max_answer = std::size_t{64} << 10;

// The service's answer when its build time is strictly later than this build's, none when it
// is not; the HTTP client's or the reader's error text otherwise. Blocks for up to the shared
// client's time-out.
std::expected<std::optional<UpdateInfo>, std::string> check(const Product& product);

// The error text of an answer with a status from 400 to 599.
std::string status_error(long status);

}  // namespace api::client::update
